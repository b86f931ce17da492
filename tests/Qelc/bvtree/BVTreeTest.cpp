// The tree of a triangle mesh over small meshes: one triangle, two, an icosphere, a grid and
// stacked copies of one triangle. The layout (2n − 1 nodes in pre-order, each subtree one
// stretch), the leaves, boxes that hold their subtrees, node kinds by count and height, the flat
// one-triangle box, the vertex index, the memory a tree takes and a failed allocation.
#include "BVTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BVTreeTestMesh.h"
#include "ObbFinder.h"
#include "QelcCore.h"
#include "support/CountingMemoryAPI.h"
#include "support/LogCapture.h"

namespace {

using bvtest::Mesh;

lsVec3 row(const CxObb& b, int k) { return {b.axes[3 * k], b.axes[3 * k + 1], b.axes[3 * k + 2]}; }
double dot(const lsVec3& a, const lsVec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
lsVec3 cross(const lsVec3& a, const lsVec3& b) {
  lsVec3 c;
  lsVec3::cross(a, b, c);
  return c;
}

// Walks the subtree at index i, checking layout and boxes; returns its triangle count and appends
// its leaves' triangles.
int walk(const Mesh& m, const BVTree& tree, int i, const BVNode* parent, int height, std::vector<int>& leaves,
         std::vector<int>& counts) {
  const BVNode& node = tree.nodes[i];
  EXPECT_EQ(node.parent, parent) << "node " << i;
  const size_t first = leaves.size();
  int count;
  if (!node.left && !node.right) {
    EXPECT_GE(node.triangle, 0);
    leaves.push_back(node.triangle);
    count = 1;
  } else {
    EXPECT_EQ(node.triangle, -1);
    EXPECT_TRUE(node.left && node.right) << "node " << i << " has one child";
    if (!node.left || !node.right) return 0;
    EXPECT_EQ(node.left, &tree.nodes[i + 1]) << "left child follows its parent";
    const int left = walk(m, tree, i + 1, &node, height, leaves, counts);
    EXPECT_EQ(node.right, &tree.nodes[i + 2 * left]) << "right child after the left subtree's 2m − 1 nodes";
    count = left + walk(m, tree, i + 2 * left, &node, height, leaves, counts);
  }
  counts[i] = count;
  // Rows orthonormal, half extents sorted.
  const CxObb& b = node.box;
  for (int k = 0; k < 3; ++k)
    for (int l = 0; l < 3; ++l) EXPECT_NEAR(dot(row(b, k), row(b, l)), k == l ? 1.0 : 0.0, 1e-9) << "node " << i;
  EXPECT_GE(b.halfExtents[0], b.halfExtents[1]);
  EXPECT_GE(b.halfExtents[1], b.halfExtents[2]);
  // Every vertex of the subtree inside the box.
  for (size_t l = first; l < leaves.size(); ++l)
    for (int c = 0; c < 3; ++c) {
      const lsVec3& v = m.vertices[m.indices[3 * leaves[l] + c]];
      const lsVec3 d = {v.x - b.center[0], v.y - b.center[1], v.z - b.center[2]};
      for (int k = 0; k < 3; ++k) EXPECT_LE(std::fabs(dot(d, row(b, k))), b.halfExtents[k] + 1e-9) << "node " << i;
    }
  // Kinds: below 2^h oriented, up to 2^(h+1) the boundary kind, above it axis-aligned.
  const int level = 31 - __builtin_clz(unsigned(count));
  EXPECT_EQ(node.kind, level < height ? 0 : level == height ? 2 : 1) << "node " << i << " of " << count;
  if (node.kind != 0) {
    for (int k = 0; k < 3; ++k)
      EXPECT_EQ(std::fabs(row(b, k).x) + std::fabs(row(b, k).y) + std::fabs(row(b, k).z), 1.0) << "axis-aligned";
  }
  return count;
}

// The checks every tree passes; the node counts by index.
std::vector<int> expectSoundTree(const Mesh& m, int height) {
  const BVTree* tree = m.tree();
  const int n = m.count();
  EXPECT_NE(tree, nullptr);
  if (!tree || !tree->nodes) return {};
  EXPECT_EQ(tree->lastNode, 2 * n - 2);
  std::vector<int> leaves, counts(2 * n - 1, 0);
  EXPECT_EQ(walk(m, *tree, 0, nullptr, height, leaves, counts), n);
  std::sort(leaves.begin(), leaves.end());
  for (int i = 0; i < n; ++i) EXPECT_EQ(leaves[i], i) << "leaves are a permutation";
  return counts;
}

class BVTreeTest : public ::testing::Test {
 protected:
  void TearDown() override { QelcTerm(); }
};

}  // namespace

TEST_F(BVTreeTest, TreesOfEveryShapeAndHeightAreSound) {
  struct Case {
    const char* name;
    void (*make)(Mesh&);
    int options, height, expectedHeight;
  };
  const Case cases[] = {
      {"one triangle", [](Mesh& m) { bvtest::triangle(m, {0, 0, 0}, {2, 0, 0}, {0, 1, 0}); }, 0, -1, 999999999},
      {"two triangles", [](Mesh& m) { bvtest::grid(m, 1); }, 0, -1, 999999999},
      {"two, deformable", [](Mesh& m) { bvtest::grid(m, 1); }, 2, -1, 1},
      {"icosphere", [](Mesh& m) { bvtest::icosphere(m, 3); }, 0, -1, 999999999},
      {"icosphere, deformable", [](Mesh& m) { bvtest::icosphere(m, 3); }, 2, -1, 1},
      {"icosphere, height 0", [](Mesh& m) { bvtest::icosphere(m, 3); }, 0, 0, 0},
      {"icosphere, height 3", [](Mesh& m) { bvtest::icosphere(m, 3); }, 2, 3, 3},
      {"grid", [](Mesh& m) { bvtest::grid(m, 64); }, 0, -1, 999999999},
      {"grid, deformable", [](Mesh& m) { bvtest::grid(m, 64); }, 2, -1, 1},
      {"copies", [](Mesh& m) { bvtest::coincident(m, 5); }, 0, -1, 999999999},
      {"copies, height 0", [](Mesh& m) { bvtest::coincident(m, 5); }, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mesh m;
    c.make(m);
    ASSERT_EQ(m.build(c.options, c.height), 1);
    EXPECT_EQ(m.tree()->obbSubtreeHeight, c.expectedHeight);
    expectSoundTree(m, c.expectedHeight);
  }
  EXPECT_EQ(sizeof(BVNode), 152u);
}

TEST_F(BVTreeTest, CoincidentCopiesSplitByAlternationCeilHalfFirst) {
  Mesh m;
  bvtest::coincident(m, 5);
  ASSERT_EQ(m.build(), 1);
  const std::vector<int> counts = expectSoundTree(m, 999999999);
  // Root 5 → 3 + 2, 3 → 2 + 1, 2 → 1 + 1: the counts in pre-order.
  EXPECT_EQ(counts, (std::vector<int>{5, 3, 2, 1, 1, 1, 2, 1, 1}));
}

TEST_F(BVTreeTest, OneTriangleGetsTheFlatBoxAlongItsLongestEdge) {
  struct Case {
    lsVec3 a, b, c;
    int edge;  // e0 = a − b, e1 = b − c, e2 = c − a
  };
  const double h = std::sqrt(3.0) / 2;
  const Case cases[] = {
      {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 1},              // hypotenuse b − c
      {{0, 0, 0}, {3, 0, 0}, {1, 0.5, 0}, 0},            // a − b
      {{0, 1, 0}, {0, 0, 0}, {3, 0.2, 1}, 2},            // c − a: 10.64 against 10.04
      {{1, 0, 0}, {0, 0, 0}, {3, 0.2, 1}, 1},            // b − c: 10.04 against 5.04
      {{0, 0, 0}, {1, 0, 0}, {0.5, h, 0}, 0},            // all equal: e0
      {{0, 0, 0}, {1, 0, 0}, {0.5, 3, 0}, 1},            // e1 = e2: e1
      {{5, 1, 2}, {5, 3, 2}, {5, 2, 2 + 2 * h}, 0},      // equilateral in x = 5
  };
  const int saved = gQelcTriangleMeshFitTighter;
  gQelcTriangleMeshFitTighter = 1;
  for (const Case& c : cases) {
    Mesh m;
    bvtest::triangle(m, c.a, c.b, c.c);
    ASSERT_EQ(m.build(), 1);
    const BVNode& root = m.tree()->nodes[0];
    EXPECT_EQ(root.triangle, 0);
    EXPECT_EQ(root.kind, 0);
    const CxObb& b = root.box;
    const lsVec3 e[3] = {{c.a.x - c.b.x, c.a.y - c.b.y, c.a.z - c.b.z},
                         {c.b.x - c.c.x, c.b.y - c.c.y, c.b.z - c.c.z},
                         {c.c.x - c.a.x, c.c.y - c.a.y, c.c.z - c.a.z}};
    const double length = std::sqrt(dot(e[c.edge], e[c.edge]));
    lsVec3 n = cross(e[0], e[1]);
    n.normalize();
    EXPECT_NEAR(row(b, 0).x, e[c.edge].x / length, 1e-15);
    EXPECT_NEAR(row(b, 0).y, e[c.edge].y / length, 1e-15);
    EXPECT_NEAR(row(b, 0).z, e[c.edge].z / length, 1e-15);
    EXPECT_NEAR(dot(row(b, 2), n), 1.0, 1e-15);
    const lsVec3 r01 = cross(row(b, 0), row(b, 1));
    EXPECT_NEAR(dot(r01, row(b, 2)), 1.0, 1e-15) << "right-handed";
    EXPECT_EQ(b.halfExtents[2], 0.0);
    // Not turned by the rotation search: the extent along the longest edge is that edge.
    EXPECT_NEAR(b.halfExtents[0], length / 2, 1e-15);
  }
  gQelcTriangleMeshFitTighter = saved;
}

TEST_F(BVTreeTest, TheVertexIndexNumbersSharedVerticesByFirstAppearance) {
  Mesh m;
  bvtest::grid(m, 2);  // 9 vertices, 8 triangles
  ASSERT_EQ(m.build(2), 1);
  const BVTree* tree = m.tree();
  ASSERT_NE(tree->cornerVertexIds, nullptr);
  ASSERT_NE(tree->vertexMarks, nullptr);
  ASSERT_NE(tree->triangleIndex, nullptr);
  // Ids follow first appearance: the first corner met of each vertex gets the next id, and
  // corners sharing a position share the id.
  std::vector<int> idOf(m.vertices.size(), -1);
  int next = 0;
  for (size_t c = 0; c < m.indices.size(); ++c) {
    int& id = idOf[m.indices[c]];
    if (id < 0) id = next++;
    EXPECT_EQ(tree->cornerVertexIds[c], id) << "corner " << c;
  }
  EXPECT_EQ(next, 9);
  for (int v = 0; v < next; ++v) EXPECT_NE(tree->vertexMarks[v], tree->markStamp) << "mark " << v;
  // The triangle order is the leaves' order, and each node's range its stretch of it.
  for (int i = 0; i < 2 * m.count() - 1; ++i) {
    const BVNode& node = tree->nodes[i];
    if (node.triangle >= 0) {
      EXPECT_EQ(tree->nodeRanges[i].count, 1);
      EXPECT_EQ(*tree->nodeRanges[i].firstTriangle, node.triangle);
    }
  }
  EXPECT_EQ(tree->nodeRanges[0].firstTriangle, tree->triangleIndex);
  EXPECT_EQ(tree->nodeRanges[0].count, m.count());
}

TEST_F(BVTreeTest, AStaticTreeTakesItsRecordAndOneHundredFiftyTwoBytesANode) {
  CxTriangleMeshRegisterType();  // the framework's blocks are not the tree's
  Mesh m;
  bvtest::grid(m, 64);
  const int n = m.count();
  ZyTest::CountingMemoryAPI memory;
  ASSERT_EQ(m.build(), 1);
  // Live: the mesh record, its areas and flags, the tree record and its node array (the build's
  // index array is gone).
  EXPECT_EQ(memory.live, 5);
  const auto& requests = ZyTest::CountingMemoryAPI::requests;
  const size_t nodes = (2 * size_t(n) - 1) * sizeof(BVNode);
  EXPECT_NE(std::find(requests.begin(), requests.end(), sizeof(BVTree)), requests.end());
  EXPECT_NE(std::find(requests.begin(), requests.end(), nodes), requests.end());
  const double perTriangle = double(sizeof(BVTree) + nodes) / n;
  EXPECT_NEAR(perTriangle, 304.0, 0.1);
  CxTriangleMeshDestroy(m.geometry);
  m.geometry = nullptr;
  EXPECT_EQ(memory.live, 0) << "the build keeps nothing beyond what destroy frees";

  // Deformable: 16 B a node for the ranges and 4 B a triangle for the order through the table,
  // 12 B a triangle of vertex ids and 4 B a distinct vertex of marks by new.
  ZyTest::CountingMemoryAPI deformable;
  ASSERT_EQ(m.build(2), 1);
  EXPECT_EQ(deformable.live, 7);
  const size_t ranges = (2 * size_t(n) - 1) * sizeof(BVNodeRange), order = size_t(n) * sizeof(int);
  EXPECT_NE(std::find(requests.begin(), requests.end(), ranges), requests.end());
  EXPECT_NE(std::find(requests.begin(), requests.end(), order), requests.end());
  EXPECT_EQ(sizeof(BVNodeRange), 16u);
  const double withIndex = double(sizeof(BVTree) + nodes + ranges + order + 12 * size_t(n) + 4 * 65 * 65) / n;
  EXPECT_NEAR(withIndex, 354.0, 0.5);
  CxTriangleMeshDestroy(m.geometry);
  m.geometry = nullptr;
  EXPECT_EQ(deformable.live, 0);
}

TEST_F(BVTreeTest, AFailedAllocationLogsLeavesTheMeshUnbuiltAndLeaksNothing) {
  CxTriangleMeshRegisterType();
  for (int options : {0, 2}) {
    Mesh m;
    bvtest::grid(m, 4);
    ZyTest::CountingMemoryAPI memory;
    m.link(options);
    // The build's areas, flags, tree, nodes (and ranges) succeed; its triangle order fails.
    memory.failAfter = options ? 5 : 4;
    ZyTest::LogCapture log;
    EXPECT_EQ(CxTriangleMeshBuild(m.geometry), 0);
    EXPECT_TRUE(log.contains("BVTree::build: Allocation failed for the triangle order of 32 triangles.\n",
                             Zy::kLogError));
    EXPECT_FALSE(CxTriangleMeshIsBuilt(m.geometry));
    memory.failAfter = -1;
    CxTriangleMeshDestroy(m.geometry);
    m.geometry = nullptr;
    EXPECT_EQ(memory.live, 0);
  }
}

TEST_F(BVTreeTest, TotalVolumeSumsEveryNodeAndPrintingWritesNothing) {
  Mesh m;
  bvtest::cube(m);
  ASSERT_EQ(m.build(), 1);
  BVTree* tree = m.tree();
  double sum = 0.0;
  for (int i = 0; i < 23; ++i)
    sum += tree->nodes[i].box.halfExtents[0] * tree->nodes[i].box.halfExtents[1] * tree->nodes[i].box.halfExtents[2];
  EXPECT_EQ(tree->computeTotalVolume(), sum);
  EXPECT_NEAR(tree->nodes[0].box.halfExtents[0] * tree->nodes[0].box.halfExtents[1] *
                  tree->nodes[0].box.halfExtents[2],
              0.125, 1e-12)
      << "the cube's own box";
  testing::internal::CaptureStdout();
  tree->printTree();
  tree->printNode(tree->nodes, 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(BVTreeTest, ACollinearTriangleStillGetsAnOrthonormalFrameAroundItsLine) {
  Mesh m;
  bvtest::triangle(m, {0, 0, 0}, {4, 2, 0}, {2, 1, 0});  // no area: e0 = a − b is the longest
  ASSERT_EQ(m.build(), 1);
  const CxObb& b = m.tree()->nodes[0].box;
  const double l = std::sqrt(20.0);
  EXPECT_NEAR(row(b, 0).x, -4 / l, 1e-15);
  EXPECT_NEAR(row(b, 0).y, -2 / l, 1e-15);
  for (int k = 0; k < 3; ++k)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(dot(row(b, k), row(b, j)), k == j ? 1.0 : 0.0, 1e-15);
  EXPECT_NEAR(b.halfExtents[0], l / 2, 1e-15);
  EXPECT_NEAR(b.halfExtents[1], 0.0, 1e-15);
  EXPECT_NEAR(b.halfExtents[2], 0.0, 1e-15);
  EXPECT_NEAR(b.center[0], 2.0, 1e-15);
  EXPECT_NEAR(b.center[1], 1.0, 1e-15);
}
