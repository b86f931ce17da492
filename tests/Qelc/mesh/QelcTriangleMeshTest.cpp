// The triangle mesh's interface: its type and names, creation options, the culling thresholds a
// build resets, the root box of a one-triangle mesh and the box geometry made from it, the index
// readers, and refusals of null, foreign, unbuilt and out-of-range input.
#include "QelcTriangleMesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "BVTree.h"
#include "CxTriangleMesh.h"
#include "QelcContact.h"
#include "QelcPrimitives.h"
#include "support/CountingMemoryAPI.h"
#include "support/LogCapture.h"
#include "support/MeshFixtures.h"

namespace {

const int kDeformable = 2;

class QelcTriangleMeshTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ZyTest::startCollisionWithMeshTypes();
  }
  void TearDown() override {
    QelcTriangleMeshDestroy(mMesh);
    QelcTerm();
  }
  QelcGeometry* mMesh = nullptr;
};

TEST_F(QelcTriangleMeshTest, TheTypeIsTenUnderItsOwnNameAndTheRegistrysName) {
  EXPECT_EQ(QelcTriangleMeshGetTypeId(), 10);
  EXPECT_STREQ(QelcTriangleMeshGetTypeName(), "QelcTriangleMesh");
  EXPECT_STREQ(QelcGeometryGetTypeNameFromId(10), "TriangleMesh");
}

TEST_F(QelcTriangleMeshTest, CreationStoresTheOptionsAndNullMeansNone) {
  const int deformable = 2;
  struct Case {
    const int* options;
    int expected;
  } cases[] = {{nullptr, 0}, {&deformable, 2}};
  for (const Case& c : cases) {
    QelcGeometry* mesh = QelcTriangleMeshCreateWithOptions(4, c.options);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(reinterpret_cast<CxTriangleMesh*>(mesh)->options, c.expected);
    EXPECT_EQ(reinterpret_cast<CxTriangleMesh*>(mesh)->obbSubtreeHeight, -1);
    QelcTriangleMeshDestroy(mesh);
  }
  mMesh = QelcTriangleMeshCreate(0);
  EXPECT_EQ(reinterpret_cast<CxTriangleMesh*>(mMesh)->options, 0);
}

TEST_F(QelcTriangleMeshTest, ABuildReplacesThresholdsSetBeforeItBySinglePrecisionDefaults) {
  ZyTest::MeshFixture floor = ZyTest::floorMesh();
  mMesh = QelcTriangleMeshCreate(2);
  QelcTriangleMeshLinkData(mMesh, floor.corners.data(), floor.normalArray(), floor.count());
  QelcTriangleMeshSetContactCullingThresholds(mMesh, 0.5, 0.25);
  double distance = 0, cosine = 0;
  QelcTriangleMeshGetContactCullingThresholds(mMesh, &distance, &cosine);
  EXPECT_EQ(distance, 0.5);
  EXPECT_EQ(cosine, 0.25);
  ASSERT_EQ(QelcTriangleMeshBuild(mMesh), 1);
  QelcTriangleMeshGetContactCullingThresholds(mMesh, &distance, &cosine);
  // The floor's local box has half extents (1, 1, 0): bounding radius √2.
  EXPECT_EQ(distance, 0.009999999776482582 * std::sqrt(2.0));
  EXPECT_EQ(cosine, 0.800000011920929);
}

// A built one-triangle mesh: the root box is flat, lies along the longest edge, and the box
// geometry made from it has sides twice its half extents (the whole root box, not half of it).
TEST_F(QelcTriangleMeshTest, TheRootBoxOfOneTriangleIsFlatAlongItsLongestEdgeAndTheBoxGeometryCoversIt) {
  ZyTest::MeshFixture one = ZyTest::oneTriangleMesh({0, 0, 0}, {4, 0, 0}, {1, 1, 0});
  mMesh = one.makeMesh();
  ASSERT_TRUE(QelcTriangleMeshIsBuilt(mMesh));
  double m[4][4], h[3];
  QelcTriangleMeshGetOBB(mMesh, m, h);
  EXPECT_NEAR(std::fabs(m[0][0]), 1.0, 1e-12);  // row 0 on edge 0, the longest
  EXPECT_NEAR(h[0], 2.0, 1e-12);
  EXPECT_EQ(h[2], 0.0);
  EXPECT_GE(h[0], h[1]);
  for (int r = 0; r < 3; ++r) EXPECT_EQ(m[r][3], 0.0);
  EXPECT_EQ(m[3][3], 1.0);
  // The centre sits in the triangle's plane, inside its bounding rectangle.
  EXPECT_NEAR(m[3][2], 0.0, 1e-12);
  EXPECT_NEAR(m[3][0], 2.0, 1e-12);

  double m2[4][4];
  QelcGeometry* box = QelcTriangleMeshCreateBoxFromOBB(mMesh, m2);
  ASSERT_NE(box, nullptr);
  double x, y, z;
  QelcBoxGetDimensions(box, &x, &y, &z);
  EXPECT_EQ(x, 2.0 * h[0]);
  EXPECT_EQ(y, 2.0 * h[1]);
  EXPECT_EQ(z, 2.0 * h[2]);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(m2[r][c], m[r][c]);
  QelcGeometryDestroy(box);
}

TEST_F(QelcTriangleMeshTest, IndexReadersGiveTheLinkedTrianglesAndContactFields) {
  ZyTest::MeshFixture floor = ZyTest::floorMesh();
  mMesh = floor.makeMesh();
  EXPECT_EQ(QelcTriangleMeshGetTriangleCount(mMesh), 2);
  lsVec3 *a, *b, *c, *n;
  QelcTriangleMeshGetTriangleVertexPtrs(mMesh, 1, &a, &b, &c);
  EXPECT_EQ(a, &floor.vertices[0]);
  EXPECT_EQ(b, &floor.vertices[2]);
  EXPECT_EQ(c, &floor.vertices[3]);
  QelcTriangleMeshGetTriangleNormalPtr(mMesh, 1, &n);
  EXPECT_EQ(n, &floor.normals[1]);
  QelcContact contact{};
  contact.index1 = 3;
  contact.index2 = 9;
  int first = 0, second = 0;
  QelcTriangleMeshTriangleMeshGetIntersectingTriangles(&contact, &first, &second);
  EXPECT_EQ(first, 3);
  EXPECT_EQ(second, 9);
  EXPECT_EQ(QelcTriangleMeshPrimitiveGetIntersectingTriangle(&contact), 3);
}

// Null and foreign geometries, indices outside [0, count), a box asked of an unbuilt mesh: each
// refused by name, the outputs and the mesh as they were.
TEST_F(QelcTriangleMeshTest, BadInputIsRefusedAndChangesNothing) {
  ZyTest::MeshFixture floor = ZyTest::floorMesh();
  mMesh = QelcTriangleMeshCreate(2);
  QelcTriangleMeshLinkData(mMesh, floor.corners.data(), floor.normalArray(), floor.count());
  QelcGeometry* box = QelcBoxCreate(1, 1, 1);
  ZyTest::LogCapture log;
  double m[4][4] = {{7}}, h[3] = {7, 7, 7};
  QelcTriangleMeshGetOBB(mMesh, m, h);  // unbuilt
  EXPECT_TRUE(log.contains("QelcTriangleMeshGetOBB: The mesh is not built.\n"));
  EXPECT_EQ(m[0][0], 7.0);
  EXPECT_EQ(h[0], 7.0);
  EXPECT_EQ(QelcTriangleMeshCreateBoxFromOBB(mMesh, m), nullptr);
  EXPECT_EQ(m[0][0], 7.0);
  QelcTriangleMeshGetOBB(box, m, h);
  EXPECT_TRUE(log.contains("QelcTriangleMeshGetOBB: Geometry of type " + std::to_string(box->typeId) +
                           " is not a triangle mesh.\n"));
  QelcTriangleMeshGetOBB(nullptr, m, h);
  EXPECT_TRUE(log.contains("QelcTriangleMeshGetOBB: Geometry is null.\n"));
  EXPECT_EQ(h[0], 7.0);

  lsVec3* sentinel = reinterpret_cast<lsVec3*>(&h);
  lsVec3 *a = sentinel, *b = sentinel, *c = sentinel;
  for (int i : {-1, 2}) {
    QelcTriangleMeshGetTriangleVertexPtrs(mMesh, i, &a, &b, &c);
    EXPECT_EQ(a, sentinel) << i;
  }
  EXPECT_TRUE(log.contains("QelcTriangleMeshGetTriangleVertexPtrs: Triangle 2 is outside [0, 2).\n"));

  double distance = 1, cosine = 1;
  QelcTriangleMeshSetContactCullingThresholds(mMesh, std::numeric_limits<double>::quiet_NaN(), 0.5);
  QelcTriangleMeshGetContactCullingThresholds(mMesh, &distance, &cosine);
  EXPECT_EQ(distance, 0.0);  // as created
  EXPECT_EQ(QelcTriangleMeshGetTriangleCount(box), 0);
  QelcGeometryDestroy(box);
}

TEST_F(QelcTriangleMeshTest, AVertexThatIsNotFiniteRefusesTheBuildAndKeepsTheOldTree) {
  ZyTest::MeshFixture floor = ZyTest::floorMesh();
  mMesh = floor.makeMesh();
  ASSERT_TRUE(QelcTriangleMeshIsBuilt(mMesh));
  const BVTree* tree = CxTriangleMeshGetBVTreePtr(mMesh);
  floor.vertices[2].y = std::numeric_limits<double>::infinity();
  ZyTest::LogCapture log;
  EXPECT_EQ(QelcTriangleMeshBuild(mMesh), 0);
  EXPECT_TRUE(log.contains("QelcTriangleMeshBuild: Triangle 0 has a vertex that is null or not finite.\n"));
  EXPECT_EQ(CxTriangleMeshGetBVTreePtr(mMesh), tree);
  EXPECT_TRUE(QelcTriangleMeshIsBuilt(mMesh));
}

// Each allocation of the build refused in turn, from the first on, until one build gets all it
// asks for: every failed build answers 0 with an error logged, leaves the mesh unbuilt, and
// destroying the mesh returns every block.
TEST_F(QelcTriangleMeshTest, AFailedAllocationFailsTheBuildWithAnErrorAndLeaksNothing) {
  ZyTest::MeshFixture sphere = ZyTest::icosphereMesh(1);
  int failures = 0;
  for (int allowed = 0; allowed < 64; ++allowed) {
    ZyTest::CountingMemoryAPI counting;
    ZyTest::LogCapture log;
    QelcGeometry* mesh = QelcTriangleMeshCreateWithOptions(sphere.count(), &kDeformable);
    QelcTriangleMeshLinkData(mesh, sphere.corners.data(), sphere.normalArray(), sphere.count());
    ZyTest::CountingMemoryAPI::failAfter = allowed;
    const int built = QelcTriangleMeshBuild(mesh);
    ZyTest::CountingMemoryAPI::failAfter = -1;
    if (built) {
      EXPECT_TRUE(QelcTriangleMeshIsBuilt(mesh));
      QelcTriangleMeshDestroy(mesh);
      break;
    }
    ++failures;
    EXPECT_FALSE(QelcTriangleMeshIsBuilt(mesh)) << allowed;
    bool errorLogged = false;
    for (const auto& e : log.entries()) errorLogged = errorLogged || e.level == Zy::kLogError;
    EXPECT_TRUE(errorLogged) << allowed;
    QelcTriangleMeshDestroy(mesh);
    EXPECT_EQ(ZyTest::CountingMemoryAPI::live, 0) << allowed;
  }
  EXPECT_GE(failures, 3);  // the areas, the tree record, its nodes at least
}

}  // namespace
