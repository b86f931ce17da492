// Refit of deformable trees: a complete refit after the vertices grew by a tenth, a partial refit
// that meets no node and one over a moved bump, refusals of trees that cannot be refitted, the
// vertex marks of oriented inner nodes across the stamp's wrap, and leaf depths.
#include "BVTree.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "CxTriangleMesh.h"
#include "QelcTriangleMesh.h"
#include "support/LogCapture.h"
#include "support/MeshFixtures.h"
#include "support/MeshTreeChecks.h"

namespace {

using ZyTest::MeshFixture;

using ZyTest::badNodes;
using ZyTest::nodesOf;

bool sameBytes(const std::vector<BVNode>& a, const std::vector<BVNode>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(BVNode)) == 0;
}

class BVTreeRefitTest : public ::testing::Test {
 protected:
  void SetUp() override { QelcTerm(); }
  void TearDown() override {
    CxTriangleMeshDestroy(mMesh);
    QelcTerm();
  }
  QelcGeometry* mMesh = nullptr;
};

// Every vertex scaled by 1.1 in place: after Deform the boxes hold their triangles and (the inner
// nodes now fitted from their children) their children's boxes, the normals are unit and the local box grew by the same factor.
TEST_F(BVTreeRefitTest, ACompleteRefitBoundsTheGrownMeshAgain) {
  MeshFixture sphere = ZyTest::icosphereMesh(2);
  mMesh = sphere.makeMesh(2);
  const CxTriangleMesh* m = reinterpret_cast<CxTriangleMesh*>(mMesh);
  const double before = m->halfExtents[0];
  ASSERT_EQ(badNodes(mMesh, false), 0);
  for (lsVec3& v : sphere.vertices) v.x *= 1.1, v.y *= 1.1, v.z *= 1.1;
  EXPECT_GT(badNodes(mMesh, false), 0);  // the grown sphere sticks out of the old boxes
  for (lsVec3& n : sphere.normals) n = {0, 0, 7};
  QelcTriangleMeshDeform(mMesh);
  EXPECT_EQ(badNodes(mMesh, true), 0);
  for (const lsVec3& n : sphere.normals) EXPECT_NEAR(n.x * n.x + n.y * n.y + n.z * n.z, 1.0, 1e-12);
  EXPECT_NEAR(m->halfExtents[0], 1.1 * before, 1e-12);
}

// A partial refit over a box that meets no node leaves every node as it was, bit for bit, and
// still recomputes the local box.
TEST_F(BVTreeRefitTest, APartialRefitMeetingNoNodeChangesNoNodeButTheLocalBox) {
  MeshFixture grid = ZyTest::gridMesh(8, 8);
  mMesh = grid.makeMesh(2);
  for (lsVec3& v : grid.vertices) v.z += 0.5;
  const std::vector<BVNode> before = nodesOf(mMesh);
  QelcTriangleMeshDeformInBBox(mMesh, 20, 20, 20, 21, 21, 21);
  EXPECT_TRUE(sameBytes(nodesOf(mMesh), before));
  EXPECT_EQ(reinterpret_cast<CxTriangleMesh*>(mMesh)->centre[2], 0.5);
}

// A bump: the vertices within 1.5 of the grid's corner rise by 0.2. The partial refit over the
// moved vertices' box (flat, since they were flat before) refits the leaves that meet it: their
// triangles get new unit normals, every other triangle keeps its (marked) normal, and every box
// holds its subtree's triangles again.
TEST_F(BVTreeRefitTest, APartialRefitOverMovedVerticesRenewsOnlyTheLeavesItMeets) {
  MeshFixture grid = ZyTest::gridMesh(8, 8);
  mMesh = grid.makeMesh(2);
  for (lsVec3& n : grid.normals) n = {0, 0, 7};
  double lo[3] = {1e9, 1e9, 1e9}, hi[3] = {-1e9, -1e9, -1e9};
  for (lsVec3& v : grid.vertices) {
    if (v.x * v.x + v.y * v.y > 1.5 * 1.5) continue;
    const double p[3] = {v.x, v.y, v.z};
    for (int k = 0; k < 3; ++k) lo[k] = std::fmin(lo[k], p[k]), hi[k] = std::fmax(hi[k], p[k]);
    v.z += 0.2;
  }
  QelcTriangleMeshDeformInBBox(mMesh, lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]);
  EXPECT_EQ(badNodes(mMesh, false), 0);
  int renewed = 0;
  for (int t = 0; t < grid.count(); ++t) {
    const lsVec3& n = grid.normals[t];
    const bool unit = std::fabs(n.x * n.x + n.y * n.y + n.z * n.z - 1.0) < 1e-12;
    renewed += unit;
    // Triangles well away from the bump's box are in leaves that do not meet it.
    const lsVec3& a = grid.vertices[grid.triangles[3 * t]];
    if (a.x > 3 || a.y > 3) {
      EXPECT_EQ(n.z, 7.0) << t;
    }
  }
  EXPECT_GE(renewed, 4);
  EXPECT_LT(renewed, grid.count());
}

// Oriented inner nodes (option 2, height 3) re-measure their triangles through the vertex marks,
// which the build leaves unstamped. With the counter started one or two stamps before its last
// value the stamps reach the value of the unstamped marks and then wrap: the marks are cleared on
// the way, no vertex is skipped, and the boxes hold their triangles after each of three refits.
TEST_F(BVTreeRefitTest, OrientedInnerNodesBoundTheirTrianglesAcrossTheStampsWrap) {
  for (unsigned start : {UINT_MAX - 1, UINT_MAX}) {
    MeshFixture sphere = ZyTest::icosphereMesh(2);
    mMesh = sphere.makeMesh(2, 3);
    BVTree* tree = CxTriangleMeshGetBVTreePtr(mMesh);
    ASSERT_NE(tree->vertexMarks, nullptr);
    tree->markStamp = start;
    for (int round = 0; round < 3; ++round) {
      for (lsVec3& v : sphere.vertices) v.x *= 1.1, v.y *= 0.95;
      QelcTriangleMeshDeform(mMesh);
      EXPECT_EQ(badNodes(mMesh, false), 0) << "start " << start << " round " << round;
    }
    CxTriangleMeshDestroy(mMesh);
    mMesh = nullptr;
  }
}

TEST_F(BVTreeRefitTest, TreesThatCannotBeRefittedAreRefusedAndKept) {
  MeshFixture grid = ZyTest::gridMesh(2, 2);
  mMesh = grid.makeMesh(0);
  const std::vector<BVNode> before = nodesOf(mMesh);
  for (lsVec3& v : grid.vertices) v.z += 1.0;
  ZyTest::LogCapture log;
  QelcTriangleMeshDeform(mMesh);
  QelcTriangleMeshDeformInBBox(mMesh, -10, -10, -10, 10, 10, 10);
  EXPECT_TRUE(log.contains("QelcTriangleMeshDeform: The mesh was not built deformable (option 2).\n"));
  EXPECT_TRUE(log.contains("QelcTriangleMeshDeformInBBox: The mesh was not built deformable (option 2).\n"));
  EXPECT_TRUE(sameBytes(nodesOf(mMesh), before));
  EXPECT_EQ(reinterpret_cast<CxTriangleMesh*>(mMesh)->centre[2], 0.0);

  QelcGeometry* unbuilt = CxTriangleMeshCreate(1, 2);
  int lo = -5, hi = -5;
  QelcTriangleMeshGetDepth(unbuilt, &lo, &hi);
  QelcTriangleMeshDeform(unbuilt);
  QelcTriangleMeshDeform(nullptr);
  EXPECT_TRUE(log.contains("QelcTriangleMeshGetDepth: The mesh is not built.\n"));
  EXPECT_TRUE(log.contains("QelcTriangleMeshDeform: The mesh is not built.\n"));
  EXPECT_TRUE(log.contains("QelcTriangleMeshDeform: Geometry is null.\n"));
  EXPECT_EQ(lo, -5);
  CxTriangleMeshDestroy(unbuilt);
}

// A deformable 32 × 32 sheet (cells of 0.25) under a bump 0.2 high and 0.5 wide that moves 5 cm
// along x before each of 120 steps; each step refits over the box of the moved vertices, old and
// new places. After every step each box holds its subtree's triangles, and every node whose box
// stays clear of the refit box (by a margin) is the same, bit for bit, as before the step.
TEST_F(BVTreeRefitTest, AMovingBumpRefitOverItsBoxKeepsEveryBoxBoundingAndTheRestUntouched) {
  MeshFixture sheet = ZyTest::gridMesh(32, 32, 0.25);
  mMesh = sheet.makeMesh(2);
  const int nodes = 2 * sheet.count() - 1;
  const ZyTest::MovingBump bump{4.0};
  for (int step = 0; step < 120; ++step) {
    double lo[3], hi[3];
    bump.moveTo(sheet, 1.0 + 0.05 * step, lo, hi);
    const std::vector<BVNode> before = nodesOf(mMesh);
    QelcTriangleMeshDeformInBBox(mMesh, lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]);
    ASSERT_EQ(badNodes(mMesh, false), 0) << "step " << step;
    int changed = 0;
    const int clear = ZyTest::clearNodes(before, mMesh, lo, hi, 1e-3, &changed);
    EXPECT_EQ(changed, 0) << "step " << step;
    EXPECT_GT(clear, nodes / 2) << "step " << step;
  }
}

// One triangle: a root leaf at depth 0. Eight equal triangles in a row split evenly: every leaf at
// depth 3.
TEST_F(BVTreeRefitTest, LeafDepthsOfOneTriangleAndOfEightInARow) {
  MeshFixture one = ZyTest::oneTriangleMesh({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  mMesh = one.makeMesh();
  int lo = -1, hi = -1;
  QelcTriangleMeshGetDepth(mMesh, &lo, &hi);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 0);
  CxTriangleMeshDestroy(mMesh);

  MeshFixture row;
  for (int i = 0; i < 8; ++i) {
    row.vertices.insert(row.vertices.end(), {{2.0 * i, 0, 0}, {2.0 * i + 1, 0, 0}, {2.0 * i, 1, 0}});
    row.triangles.insert(row.triangles.end(), {3 * i, 3 * i + 1, 3 * i + 2});
  }
  row.link();
  mMesh = row.makeMesh();
  QelcTriangleMeshGetDepth(mMesh, &lo, &hi);
  EXPECT_EQ(lo, 3);
  EXPECT_EQ(hi, 3);
}

}  // namespace
