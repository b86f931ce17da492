// The triangle mesh over a unit cube: mass properties of a closed and an open surface, refused
// degenerate triangles, linked and owned corners as the mesh grows, neighbours across edges, the
// empty mesh, world boxes from the stored local box, the build (areas, flags, tree, culling
// thresholds), refusals and the type id across QelcTerm.
#include "CxTriangleMesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "BVTree.h"
#include "support/CountingMemoryAPI.h"
#include "support/LogCapture.h"
#include "support/RefusalTable.h"

namespace {

const char* const kOpenText = "TriangleMesh: mesh volume seems not to be closed. Mass properties might be inacurate.\n";

// The unit cube [0, 1]³: eight shared vertices, twelve triangles wound counter-clockwise seen from
// outside, as the mesh data lays them out (three corners per triangle, twins unknown).
struct UnitCube {
  lsVec3 vertices[8];
  std::vector<CxTriangleMeshCorner> corners;
  std::vector<lsVec3> normals;

  explicit UnitCube(int triangleCount = 12) {
    for (int i = 0; i < 8; ++i) vertices[i] = {double(i & 1), double((i >> 1) & 1), double((i >> 2) & 1)};
    const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& q : quads) {
      const int tris[2][3] = {{q[0], q[1], q[2]}, {q[0], q[2], q[3]}};
      for (const auto& t : tris)
        for (int k = 0; k < 3; ++k) corners.push_back({&vertices[t[k]], -1, -2.0f, -2.0f, 0});
    }
    corners.resize(3 * triangleCount);
    normals.assign(triangleCount, lsVec3{0, 0, 0});
  }
  int count() const { return int(normals.size()); }
};

class CxTriangleMeshTest : public ::testing::Test {
 protected:
  void SetUp() override { QelcTerm(); }
  void TearDown() override {
    CxTriangleMeshDestroy(mMesh);
    QelcTerm();
  }

  // A mesh linked to the cube's corners and normals, normals computed, built.
  QelcGeometry* linkCube(UnitCube& cube) {
    mMesh = CxTriangleMeshCreate(1, 0);
    CxTriangleMeshLinkData(mMesh, cube.corners.data(), reinterpret_cast<double(*)[3]>(cube.normals.data()),
                           cube.count());
    CxTriangleMeshComputeNormal(mMesh);
    CxTriangleMeshBuild(mMesh);
    return mMesh;
  }
  CxTriangleMesh_* record() const { return reinterpret_cast<CxTriangleMesh_*>(mMesh); }

  QelcGeometry* mMesh = nullptr;
};

const double kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

}  // namespace

TEST_F(CxTriangleMeshTest, ClosedCubeHasUnitVolumeAboutItsCentreAndOpenOneSaysSo) {
  UnitCube cube;
  linkCube(cube);
  ASSERT_TRUE(CxTriangleMeshIsBuilt(mMesh));
  double frame[4][4], inertia[3][3], volume = 0.0;
  {
    ZyTest::LogCapture log;
    ASSERT_EQ(QelcGeometryGetMassProperties(mMesh, frame, inertia, &volume), 1);
    EXPECT_EQ(log.size(), 0u);
  }
  EXPECT_NEAR(volume, 1.0, 1e-12);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(frame[3][k], 0.5, 1e-12) << k;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      EXPECT_NEAR(inertia[i][j], i == j ? 1.0 / 6.0 : 0.0, 1e-12) << i << j;
      EXPECT_EQ(frame[i][j], i == j ? 1.0 : 0.0);
    }
  CxTriangleMeshDestroy(mMesh);

  // Without the last face the surface does not close: the note, and the numbers still come.
  UnitCube open(10);
  linkCube(open);
  ZyTest::LogCapture log;
  EXPECT_EQ(CxTriangleMeshGetMassProperties(mMesh, frame, inertia, &volume), 1);
  EXPECT_TRUE(log.contains(kOpenText, Zy::kLogDebug));
  EXPECT_EQ(log.size(), 1u);
  EXPECT_TRUE(std::isfinite(volume));
}

TEST_F(CxTriangleMeshTest, TrianglesBelowTheMinimumAreaAreRefusedWithTheirCorners) {
  mMesh = CxTriangleMeshCreate(4, 0);
  // Legs 1e-7 and 1e-7: area 5e-15, below the default 1e-14.
  lsVec3 a = {0, 0, 0}, b = {1e-7, 0, 0}, c = {0, 1e-7, 0};
  char text[256];
  std::snprintf(text, sizeof text,
                "QelcTriangleMeshAddTriangle(): degenerate triangle ignored: \n [(%g, %g, %g), (%g, %g, %g), (%g, "
                "%g, %g)]\n",
                a.x, a.y, a.z, b.x, b.y, b.z, c.x, c.y, c.z);
  {
    ZyTest::LogCapture log;
    EXPECT_EQ(CxTriangleMeshAddTriangle(mMesh, &a, &b, &c), 0);
    EXPECT_TRUE(log.contains(text, Zy::kLogDebug));
    EXPECT_EQ(CxTriangleMeshGetTriangleCount(mMesh), 0);
  }
  CxTriangleMeshSetMinAreaEpsilon(mMesh, 1e-15);
  EXPECT_EQ(CxTriangleMeshAddTriangle(mMesh, &a, &b, &c), 1);
  EXPECT_EQ(CxTriangleMeshGetTriangleCount(mMesh), 1);
  EXPECT_DOUBLE_EQ(CxTriangleMeshGetTriangleArea(mMesh, 0), 5e-15);
}

TEST_F(CxTriangleMeshTest, GrowingCopiesLinkedCornersAndNeverTouchesThem) {
  CxTriangleMeshRegisterType();  // the framework's blocks are not the mesh's
  ZyTest::CountingMemoryAPI memory;
  UnitCube cube;
  const std::vector<CxTriangleMeshCorner> before = cube.corners;
  mMesh = CxTriangleMeshCreate(1, 0);
  CxTriangleMeshLinkData(mMesh, cube.corners.data(), nullptr, 12);
  EXPECT_EQ(record()->capacity, 12);
  EXPECT_EQ(record()->corners, cube.corners.data());
  lsVec3 p = {2, 0, 0}, q = {2, 1, 0}, r = {2, 0, 1};
  ASSERT_EQ(CxTriangleMeshAddTriangle(mMesh, &p, &q, &r), 1);
  // The linked array is left as it was (its vector would not survive a resize or a free).
  EXPECT_EQ(std::memcmp(before.data(), cube.corners.data(), before.size() * sizeof(CxTriangleMeshCorner)), 0);
  ASSERT_NE(record()->corners, cube.corners.data());
  EXPECT_EQ(record()->capacity, 24);
  EXPECT_EQ(CxTriangleMeshGetTriangleCount(mMesh), 13);
  for (int i = 0; i < 36; ++i) EXPECT_EQ(record()->corners[i].vertex, before[i].vertex) << i;
  lsVec3 *v0, *v1, *v2;
  CxTriangleMeshGetTriangleVertexPtrs(mMesh, 12, &v0, &v1, &v2);
  EXPECT_EQ(v0, &p);
  EXPECT_EQ(v1, &q);
  EXPECT_EQ(v2, &r);
  EXPECT_EQ(CxTriangleMeshGetAdjacentTriangleIndex(mMesh, 12, 0), -1);

  // Owned corners grow in place by doubling; destroy gives back every block of the mesh.
  for (int i = 0; i < 11; ++i) ASSERT_EQ(CxTriangleMeshAddTriangle(mMesh, &p, &q, &r), 1);
  EXPECT_EQ(record()->capacity, 24);
  ASSERT_EQ(CxTriangleMeshAddTriangle(mMesh, &p, &q, &r), 1);
  EXPECT_EQ(record()->capacity, 48);
  EXPECT_EQ(CxTriangleMeshResize(mMesh, 25), 1);
  EXPECT_EQ(record()->capacity, 25);

  // Resizing linked corners copies them too (a resize of the vector's block would fail under the
  // counting table); linking again gave the mesh's own array back first.
  CxTriangleMeshLinkData(mMesh, cube.corners.data(), nullptr, 12);
  EXPECT_EQ(record()->ownedCorners, nullptr);
  ASSERT_EQ(CxTriangleMeshResize(mMesh, 20), 1);
  ASSERT_NE(record()->corners, cube.corners.data());
  EXPECT_EQ(record()->corners, record()->ownedCorners);
  EXPECT_EQ(record()->capacity, 20);
  EXPECT_EQ(CxTriangleMeshGetTriangleCount(mMesh), 12);
  EXPECT_EQ(std::memcmp(before.data(), record()->corners, before.size() * sizeof(CxTriangleMeshCorner)), 0);
  EXPECT_EQ(std::memcmp(before.data(), cube.corners.data(), before.size() * sizeof(CxTriangleMeshCorner)), 0);
  CxTriangleMeshDestroy(mMesh);
  mMesh = nullptr;
  EXPECT_EQ(memory.live, 0);
  EXPECT_EQ(std::memcmp(before.data(), cube.corners.data(), before.size() * sizeof(CxTriangleMeshCorner)), 0);
}

TEST_F(CxTriangleMeshTest, NeighboursAcrossEdgesAndBorderEdgesWithoutOne) {
  // Two triangles sharing the diagonal (0,0)-(1,1): corner 2 of triangle 0 runs (1,1) -> (0,0),
  // corner 0 of triangle 1 runs (0,0) -> (1,1).
  lsVec3 v[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  CxTriangleMeshCorner corners[6] = {{&v[0], -1, -2, -2, 0}, {&v[1], -1, -2, -2, 0}, {&v[2], 3, 1, 0, 0},
                                     {&v[0], 2, 1, 0, 0},    {&v[2], -1, -2, -2, 0}, {&v[3], -1, -2, -2, 0}};
  mMesh = CxTriangleMeshCreate(2, 0);
  CxTriangleMeshLinkData(mMesh, corners, nullptr, 2);
  struct Case {
    int triangle, edge, neighbour;
  };
  const Case cases[] = {{0, 0, -1}, {0, 1, -1}, {0, 2, 1}, {1, 0, 0}, {1, 1, -1}, {1, 2, -1}};
  for (const Case& k : cases)
    EXPECT_EQ(CxTriangleMeshGetAdjacentTriangleIndex(mMesh, k.triangle, k.edge), k.neighbour)
        << k.triangle << " " << k.edge;
  lsVec3 cosines, sines;
  CxTriangleMeshGetEdgeAngles(mMesh, 1, &cosines, &sines);
  EXPECT_EQ(cosines.x, 1.0);
  EXPECT_EQ(sines.x, 0.0);
  EXPECT_EQ(cosines.y, -2.0);
  EXPECT_EQ(sines.z, -2.0);
}

TEST_F(CxTriangleMeshTest, EmptyMeshHasNoVolumeNoNaNAndStaysUnbuilt) {
  mMesh = CxTriangleMeshCreate(0, 0);
  ASSERT_NE(mMesh, nullptr);
  EXPECT_EQ(record()->capacity, 1);
  EXPECT_EQ(CxTriangleMeshBuild(mMesh), 1);
  EXPECT_FALSE(CxTriangleMeshIsBuilt(mMesh));
  ASSERT_NE(CxTriangleMeshGetBVTreePtr(mMesh), nullptr);
  EXPECT_EQ(CxTriangleMeshGetBVTreePtr(mMesh)->nodes, nullptr);
  double frame[4][4], inertia[3][3], volume = -1.0;
  ZyTest::LogCapture log;
  EXPECT_EQ(CxTriangleMeshGetMassProperties(mMesh, frame, inertia, &volume), 1);
  EXPECT_EQ(log.size(), 0u);
  EXPECT_EQ(volume, 0.0);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_EQ(frame[i][j], i == j ? 1.0 : 0.0);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(inertia[i][j], 0.0);
  double box[6];
  CxTriangleMeshUpdateAABB(mMesh, kIdentity, box);
  for (int j = 0; j < 3; ++j) {
    EXPECT_EQ(box[2 * j], -1e-14);
    EXPECT_EQ(box[2 * j + 1], 1e-14);
  }
}

TEST_F(CxTriangleMeshTest, WorldBoxAndSupportPointComeFromTheStoredLocalBox) {
  // One triangle spanning [0.5, 1.5] × [-1, 1] × {0}: local centre (1, 0, 0), half extents (0.5, 1, 0).
  lsVec3 a = {0.5, -1, 0}, b = {1.5, -1, 0}, c = {0.5, 1, 0};
  mMesh = CxTriangleMeshCreate(1, 0);
  ASSERT_EQ(CxTriangleMeshAddTriangle(mMesh, &a, &b, &c), 1);
  CxTriangleMeshBuild(mMesh);
  const double r = std::sqrt(1.25);
  double centre[3], radius = 0.0;
  CxTriangleMeshGetBSphere(mMesh, centre, &radius);
  EXPECT_DOUBLE_EQ(radius, r);
  EXPECT_EQ(centre[0], 1.0);

  // 90° about z, moved by (0, 0, 2): the centre goes to (0, 1, 2), x and y extents swap.
  const double m[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2, 1};
  double box[6], min[3], max[3];
  ASSERT_EQ(CxTriangleMeshGetAABB(mMesh, m, min, max, box), 1);
  const double expected[6] = {-1, 1, 0.5, 1.5, 2, 2};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(box[i], expected[i] + (i % 2 ? 1e-14 : -1e-14), 1e-15) << i;
  const double up[3] = {0, 1, 0};
  double p[3];
  CxTriangleMeshMaximumPoint(mMesh, m, up, p);
  EXPECT_NEAR(p[0], 0.0, 1e-15);
  EXPECT_NEAR(p[1], 1.0 + r, 1e-15);
  EXPECT_NEAR(p[2], 2.0, 1e-15);
  // Inside means inside the world box, bounds included.
  const double onTop[3] = {1, 1.5, 2}, beside[3] = {1.1, 1, 2};
  EXPECT_TRUE(CxTriangleMeshGetPointInVolume(mMesh, m, onTop));
  EXPECT_FALSE(CxTriangleMeshGetPointInVolume(mMesh, m, beside));

  // Each bound is rounded once, from the stored centre c and half extents h: c ± (h + 1e-14).
  // Going through the corners c ± h first moves x and y by an ulp here.
  CxTriangleMeshDestroy(mMesh);
  lsVec3 d = {0, 0, 0}, e = {4.6, 0, 0}, f = {0, 0.2, 0};
  mMesh = CxTriangleMeshCreate(1, 0);
  ASSERT_EQ(CxTriangleMeshAddTriangle(mMesh, &d, &e, &f), 1);
  CxTriangleMeshBuild(mMesh);
  CxTriangleMeshUpdateAABB(mMesh, kIdentity, box);
  for (int j = 0; j < 3; ++j) {
    const double cj = record()->centre[j], hj = record()->halfExtents[j];
    EXPECT_EQ(box[2 * j], cj - (hj + 1e-14)) << j;
    EXPECT_EQ(box[2 * j + 1], cj + (hj + 1e-14)) << j;
  }
}

TEST_F(CxTriangleMeshTest, ChangingTheCountUndoesTheBuildUntilTheNextOne) {
  UnitCube cube;
  linkCube(cube);
  ASSERT_TRUE(CxTriangleMeshIsBuilt(mMesh));
  // Two triangles on the plane x = 2, areas 0.5 and 2, normals +x.
  lsVec3 p = {2, 0, 0}, q = {2, 1, 0}, r = {2, 0, 1}, s = {2, 2, 0}, t = {2, 0, 2};
  ASSERT_EQ(CxTriangleMeshAddTriangle(mMesh, &p, &q, &r), 1);
  ASSERT_EQ(CxTriangleMeshAddTriangle(mMesh, &p, &s, &t), 1);
  // Areas, flags and tree were made for 12 triangles and the linked normals hold 12: all gone,
  // so that nothing reads or writes past them (ASan).
  EXPECT_FALSE(CxTriangleMeshIsBuilt(mMesh));
  EXPECT_EQ(CxTriangleMeshGetBVTreePtr(mMesh), nullptr);
  EXPECT_EQ(CxTriangleMeshGetAuxData(mMesh, nullptr), nullptr);
  EXPECT_EQ(record()->areas, nullptr);
  EXPECT_EQ(record()->normals, nullptr);
  double frame[4][4], inertia[3][3], volume = -1.0;
  EXPECT_EQ(CxTriangleMeshGetMassProperties(mMesh, frame, inertia, &volume), 1);
  EXPECT_TRUE(std::isfinite(volume));
  EXPECT_EQ(CxTriangleMeshGetTriangleArea(mMesh, 13), 2.0);
  lsVec3 n;
  CxTriangleMeshGetTriangleNormal(mMesh, 13, &n);
  EXPECT_EQ(n.x, 1.0);
  {
    ZyTest::LogCapture log;
    CxTriangleMeshComputeArea(mMesh);
    CxTriangleMeshComputeNormal(mMesh);
    EXPECT_TRUE(log.contains("CxTriangleMeshComputeArea: The mesh has no area array before it is built.\n"));
    EXPECT_TRUE(log.contains("CxTriangleMeshComputeNormal: No normal array is linked.\n"));
  }
  // The next build makes areas, flags and tree for 14.
  ASSERT_EQ(CxTriangleMeshBuild(mMesh), 1);
  ASSERT_NE(CxTriangleMeshGetBVTreePtr(mMesh), nullptr);
  EXPECT_EQ(CxTriangleMeshGetAuxData(mMesh, nullptr)[13], 1);
  EXPECT_EQ(record()->areas[13], 2.0);

  // Linking another count undoes the build too; linked with its normals, the next build is whole.
  UnitCube open(10);
  CxTriangleMeshLinkData(mMesh, open.corners.data(), reinterpret_cast<double(*)[3]>(open.normals.data()), 10);
  EXPECT_FALSE(CxTriangleMeshIsBuilt(mMesh));
  EXPECT_EQ(CxTriangleMeshGetBVTreePtr(mMesh), nullptr);
  EXPECT_EQ(record()->areas, nullptr);
  EXPECT_EQ(CxTriangleMeshGetTriangleArea(mMesh, 9), 0.5);
  CxTriangleMeshComputeNormal(mMesh);
  ASSERT_EQ(CxTriangleMeshBuild(mMesh), 1);
  EXPECT_TRUE(CxTriangleMeshIsBuilt(mMesh));
  EXPECT_EQ(record()->areas[9], 0.5);
  // The same count again keeps the build: every array still fits.
  CxTriangleMeshLinkData(mMesh, open.corners.data(), reinterpret_cast<double(*)[3]>(open.normals.data()), 10);
  EXPECT_TRUE(CxTriangleMeshIsBuilt(mMesh));
}

TEST_F(CxTriangleMeshTest, NormalsAreUnitOrZeroWhereTheCrossProductWouldOverflowOrUnderflow) {
  struct Case {
    const char* name;
    double scale;       // of the legs along x and y (the right angle at the origin)
    double normal[3];
  };
  const Case cases[] = {
      {"ordinary", 1.0, {0, 0, 1}},
      {"cross product beyond DBL_MAX", 1e200, {0, 0, 1}},
      {"cross product below the smallest double", 1e-200, {0, 0, 1}},
      {"no area", 0.0, {0, 0, 0}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    lsVec3 v[3] = {{0, 0, 0}, {k.scale, 0, 0}, {0, k.scale, 0}};
    CxTriangleMeshCorner corners[3] = {{&v[0], -1, -2, -2, 0}, {&v[1], -1, -2, -2, 0}, {&v[2], -1, -2, -2, 0}};
    lsVec3 normals[1] = {{7, 7, 7}};
    mMesh = CxTriangleMeshCreate(1, 0);
    CxTriangleMeshLinkData(mMesh, corners, reinterpret_cast<double(*)[3]>(normals), 1);
    lsVec3 n;
    CxTriangleMeshGetTriangleNormal(mMesh, 0, &n);  // computed: not built
    CxTriangleMeshComputeNormal(mMesh);
    const double got[2][3] = {{n.x, n.y, n.z}, {normals[0].x, normals[0].y, normals[0].z}};
    for (const auto& g : got)
      for (int a = 0; a < 3; ++a) EXPECT_EQ(g[a], k.normal[a]) << a;
    CxTriangleMeshDestroy(mMesh);
    mMesh = nullptr;
  }
}

TEST_F(CxTriangleMeshTest, BuildStoresAreasFlagsTreeAndCullingDefaults) {
  UnitCube cube;
  mMesh = CxTriangleMeshCreate(1, 3);
  CxTriangleMeshLinkData(mMesh, cube.corners.data(), reinterpret_cast<double(*)[3]>(cube.normals.data()), 12);
  // Before build the normal comes from the vertices, whatever the linked array holds.
  cube.normals[0] = {7, 7, 7};
  lsVec3 n;
  CxTriangleMeshGetTriangleNormal(mMesh, 0, &n);
  EXPECT_EQ(n.x, 0.0);
  EXPECT_EQ(n.y, 0.0);
  EXPECT_EQ(n.z, -1.0);
  record()->cullingDistance = 5.0;
  EXPECT_EQ(record()->obbSubtreeHeight, -1);
  record()->obbSubtreeHeight = 3;
  ASSERT_EQ(CxTriangleMeshBuild(mMesh), 1);
  ASSERT_TRUE(CxTriangleMeshIsBuilt(mMesh));
  // After build the stored normal is returned as it is.
  CxTriangleMeshGetTriangleNormal(mMesh, 0, &n);
  EXPECT_EQ(n.x, 7.0);

  const double radius = std::sqrt(0.75);
  EXPECT_DOUBLE_EQ(record()->boundingRadius, radius);
  EXPECT_EQ(record()->cullingDistance, 0.009999999776482582 * record()->boundingRadius);
  EXPECT_EQ(record()->cullingCosine, 0.800000011920929);
  int* flags = nullptr;
  ASSERT_EQ(CxTriangleMeshGetAuxData(mMesh, &flags), flags);
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(flags[i], 1);
    EXPECT_EQ(CxTriangleMeshGetTriangleArea(mMesh, i), 0.5);
  }
  // Option bits 0 and 1 and the mesh's subtree height reach the tree, and ranges come for the
  // deformable tree (what the build makes of nodes and ranges is the tree's own).
  const BVTree* tree = CxTriangleMeshGetBVTreePtr(mMesh);
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(tree->mesh, mMesh);
  EXPECT_EQ(tree->ssrNodes, 1);
  EXPECT_EQ(tree->keepVertexIndex, 2);
  EXPECT_EQ(tree->obbSubtreeHeight, 3);
  ASSERT_NE(tree->nodeRanges, nullptr);
  // A second build makes a new tree.
  EXPECT_EQ(CxTriangleMeshBuildBVTree(mMesh), 1);
  EXPECT_NE(CxTriangleMeshGetBVTreePtr(mMesh)->nodes, nullptr);
}

TEST_F(CxTriangleMeshTest, SetMeshLaysOutTwoNMinusOneClearedNodesAndRanges) {
  UnitCube cube;
  mMesh = CxTriangleMeshCreate(1, 0);
  CxTriangleMeshLinkData(mMesh, cube.corners.data(), nullptr, 12);
  BVTree tree;
  tree.keepVertexIndex = 2;
  tree.setMesh(mMesh);
  EXPECT_EQ(tree.mesh, mMesh);
  ASSERT_NE(tree.nodes, nullptr);
  ASSERT_NE(tree.nodeRanges, nullptr);
  for (int i = 0; i < 23; ++i) {
    EXPECT_EQ(tree.nodes[i].left, nullptr);
    EXPECT_EQ(tree.nodes[i].right, nullptr);
    EXPECT_EQ(tree.nodes[i].parent, nullptr);
    EXPECT_EQ(tree.nodes[i].triangle, -1);
    EXPECT_EQ(tree.nodes[i].kind, 0);
    EXPECT_EQ(tree.nodes[i].box.halfExtents[0], 0.0);
    EXPECT_EQ(tree.nodeRanges[i].firstTriangle, nullptr);
    EXPECT_EQ(tree.nodeRanges[i].count, 0);
  }
  for (int height : {-1, 4}) {
    tree.setOBBSubtreeHeight(height);
    EXPECT_EQ(tree.obbSubtreeHeight, height);
  }
}

TEST_F(CxTriangleMeshTest, BadValuesAreRefusedAndTheMeshKept) {
  UnitCube cube;
  mMesh = CxTriangleMeshCreate(4, 0);
  const double nan = std::nan("");
  auto area = [&] { return record()->minArea; };
  auto capacity = [&] { return double(record()->capacity); };
  auto count = [&] { return double(CxTriangleMeshGetTriangleCount(mMesh)); };
  const ZyTest::Refusal cases[] = {
      {"CxTriangleMeshSetMinAreaEpsilon: The minimum area -1 must be finite and >= 0.\n",
       [&] { CxTriangleMeshSetMinAreaEpsilon(mMesh, -1.0); }, area},
      {"CxTriangleMeshSetMinAreaEpsilon: The minimum area nan must be finite and >= 0.\n",
       [&] { CxTriangleMeshSetMinAreaEpsilon(mMesh, nan); }, area},
      {"CxTriangleMeshSetMinAreaEpsilon: The minimum area inf must be finite and >= 0.\n",
       [&] { CxTriangleMeshSetMinAreaEpsilon(mMesh, INFINITY); }, area},
      {"CxTriangleMeshResize: The capacity 0 must be at least 1 and the triangle count 0.\n",
       [&] { CxTriangleMeshResize(mMesh, 0); }, capacity},
      {"CxTriangleMeshLinkData: The triangle count -1 is negative.\n",
       [&] { CxTriangleMeshLinkData(mMesh, cube.corners.data(), nullptr, -1); }, count},
      {"CxTriangleMeshLinkData: Corners are null for 5 triangles.\n",
       [&] { CxTriangleMeshLinkData(mMesh, nullptr, nullptr, 5); }, count},
  };
  ZyTest::expectRefused(cases, record(), sizeof(CxTriangleMesh_));

  // Over the linked cube: the triangle index is checked where a bad one would write or name a
  // triangle, and a point that is not finite is in no box.
  QelcGeometry* linked = CxTriangleMeshCreate(1, 0);
  CxTriangleMeshLinkData(linked, cube.corners.data(), reinterpret_cast<double(*)[3]>(cube.normals.data()), 12);
  const lsVec3 nanNormal = {nan, 0, 1}, infNormal = {0, -INFINITY, 0}, up = {0, 0, 1};
  const double nanPoint[3] = {0.5, nan, 0.5}, infPoint[3] = {INFINITY, 0.5, 0.5};
  auto normal0 = [&] { return cube.normals[0].x + 2 * cube.normals[0].y + 4 * cube.normals[0].z; };
  auto unchanged = [] { return 0.0; };
  const ZyTest::Refusal linkedCases[] = {
      {"CxTriangleMeshSetTriangleNormal: Normal is not finite.\n",
       [&] { CxTriangleMeshSetTriangleNormal(linked, 0, &nanNormal); }, normal0},
      {"CxTriangleMeshSetTriangleNormal: Normal is not finite.\n",
       [&] { CxTriangleMeshSetTriangleNormal(linked, 0, &infNormal); }, normal0},
      {"CxTriangleMeshSetTriangleNormal: The triangle 12 is not in [0, 12).\n",
       [&] { CxTriangleMeshSetTriangleNormal(linked, 12, &up); }, normal0},
      {"CxTriangleMeshSetTriangleNormal: The triangle -1 is not in [0, 12).\n",
       [&] { CxTriangleMeshSetTriangleNormal(linked, -1, &up); }, normal0},
      {"CxTriangleMeshGetAdjacentTriangleIndex: The triangle 12 is not in [0, 12).\n",
       [&] { EXPECT_EQ(CxTriangleMeshGetAdjacentTriangleIndex(linked, 12, 0), -1); }, unchanged},
      {"CxTriangleMeshGetAdjacentTriangleIndex: The triangle -1 is not in [0, 12).\n",
       [&] { EXPECT_EQ(CxTriangleMeshGetAdjacentTriangleIndex(linked, -1, 0), -1); }, unchanged},
      {"CxTriangleMeshGetAdjacentTriangleIndex: The edge 3 is not 0, 1 or 2.\n",
       [&] { EXPECT_EQ(CxTriangleMeshGetAdjacentTriangleIndex(linked, 0, 3), -1); }, unchanged},
      {"CxTriangleMeshGetPointInVolume: The point is not finite.\n",
       [&] { EXPECT_FALSE(CxTriangleMeshGetPointInVolume(linked, kIdentity, nanPoint)); }, unchanged},
      {"CxTriangleMeshGetPointInVolume: The point is not finite.\n",
       [&] { EXPECT_FALSE(CxTriangleMeshGetPointInVolume(linked, kIdentity, infPoint)); }, unchanged},
  };
  ZyTest::expectRefused(linkedCases, linked, sizeof(CxTriangleMesh_));
  CxTriangleMeshSetTriangleNormal(linked, 11, &up);
  EXPECT_EQ(cube.normals[11].z, 1.0);
  CxTriangleMeshDestroy(linked);

  lsVec3 a = {0, 0, 0}, b = {1, 0, 0}, c = {0, nan, 0};
  ZyTest::LogCapture log;
  EXPECT_EQ(CxTriangleMeshAddTriangle(mMesh, &a, &b, &c), 0);
  EXPECT_EQ(CxTriangleMeshAddTriangle(mMesh, &a, &b, nullptr), 0);
  EXPECT_TRUE(log.contains("CxTriangleMeshAddTriangle: Vertex is not finite.\n"));
  EXPECT_TRUE(log.contains("CxTriangleMeshAddTriangle: Vertex is null.\n"));
  QelcGeometry notMesh = {kQelcGeometryBox, 0.0};
  EXPECT_FALSE(CxTriangleMeshIsBuilt(&notMesh));
  EXPECT_FALSE(CxTriangleMeshIsBuilt(nullptr));
  EXPECT_TRUE(log.contains("CxTriangleMeshIsBuilt: Geometry of type 2 is not a triangle mesh.\n"));
  BVTree tree;
  tree.setMesh(&notMesh);
  EXPECT_EQ(tree.mesh, nullptr);
  EXPECT_TRUE(log.contains("BVTree::setMesh: Geometry is not a triangle mesh.\n"));
  EXPECT_EQ(CxTriangleMeshGetTriangleCount(mMesh), 0);
}

TEST_F(CxTriangleMeshTest, DestroyCallsTheCallbackOnceAndFreesWhatTheMeshOwns) {
  static int calls = 0;
  static void* seen = nullptr;
  CxTriangleMeshRegisterType();  // the framework's blocks are not the mesh's
  ZyTest::CountingMemoryAPI memory;
  UnitCube cube;
  linkCube(cube);
  int tag = 0;
  CxTriangleMeshSetDestroyCallbackFunction(mMesh, [](void* data) {
    ++calls;
    seen = data;
  });
  CxTriangleMeshSetDestroyCallbackData(mMesh, &tag);
  QelcGeometryDestroy(mMesh);  // through the registry
  mMesh = nullptr;
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seen, &tag);
  EXPECT_EQ(memory.live, 0);
}

TEST_F(CxTriangleMeshTest, TheTypeIdIsForgottenAtTermAndRegisteredAgainByTheNextCreate) {
  EXPECT_EQ(CxTriangleMeshGetTypeId(), -1);
  mMesh = CxTriangleMeshCreate(1, 0);
  EXPECT_EQ(CxTriangleMeshGetTypeId(), kQelcGeometryTriangleMesh);
  EXPECT_STREQ(QelcGeometryGetTypeName(mMesh), "TriangleMesh");
  CxTriangleMeshDestroy(mMesh);
  mMesh = nullptr;
  QelcTerm();
  EXPECT_EQ(CxTriangleMeshGetTypeId(), -1);

  QelcInit(20, 20);
  EXPECT_FALSE(QelcGeometryTypeIdIsValid(kQelcGeometryTriangleMesh));
  mMesh = CxTriangleMeshCreate(1, 0);
  EXPECT_EQ(CxTriangleMeshGetTypeId(), kQelcGeometryTriangleMesh);
  EXPECT_TRUE(QelcGeometryTypeIdIsValid(kQelcGeometryTriangleMesh));

  // The reset cannot be armed: the id stays -1, so the next create registers and arms it again.
  CxTriangleMeshDestroy(mMesh);
  mMesh = nullptr;
  QelcTerm();
  QelcInit(20, 20);
  {
    ZyTest::CountingMemoryAPI memory;
    ZyTest::CountingMemoryAPI::failAfter = 0;  // the registry has its tables: only the node is asked for
    ZyTest::LogCapture log;
    EXPECT_EQ(CxTriangleMeshRegisterType(), kQelcGeometryTriangleMesh);
    EXPECT_TRUE(log.contains("QelcRegisterTermAction: Allocation failed for a term action.\n", Zy::kLogError));
  }
  EXPECT_EQ(CxTriangleMeshGetTypeId(), -1);
  mMesh = CxTriangleMeshCreate(1, 0);
  EXPECT_EQ(CxTriangleMeshGetTypeId(), kQelcGeometryTriangleMesh);
  CxTriangleMeshDestroy(mMesh);
  mMesh = nullptr;
  QelcTerm();
  EXPECT_EQ(CxTriangleMeshGetTypeId(), -1);
}
