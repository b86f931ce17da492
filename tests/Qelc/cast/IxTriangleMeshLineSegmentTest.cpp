// The triangle mesh's nearest-hit segment cast through the segment table: straight down onto the
// floor, the same with the floor turned and raised, hits at either end of the segment, a segment
// in the floor's plane, and casts on models that carry no built mesh.
#include "IxTriangleMeshLineSegment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "BVTree.h"
#include "CxTriangleMesh.h"
#include "QelcModel.h"
#include "QelcPairQueries.h"
#include "QelcPrimitives.h"
#include "QelcTriangleMesh.h"
#include "support/MeshFixtures.h"

namespace {

class IxTriangleMeshLineSegmentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ZyTest::startCollisionWithMeshTypes();
    mMesh = mFloor.makeMesh();
    mModel = QelcModelCreate(mMesh);
    QelcModelSetTransformPtr(mModel, mT);
  }
  void TearDown() override {
    QelcModelDestroy(mModel);
    QelcTriangleMeshDestroy(mMesh);
    QelcTerm();
  }

  // A result filled with a pattern, so that an untouched one can be told.
  static QelcLineSegIntersectResult marked() {
    QelcLineSegIntersectResult r;
    std::memset(static_cast<void*>(&r), 0x5a, sizeof r);
    return r;
  }
  int cast(double* from, double* to, QelcLineSegIntersectResult* result) {
    return QelcLineSegGetIntersectFnPtr(10)(mModel, from, to, result, nullptr);
  }

  ZyTest::MeshFixture mFloor = ZyTest::floorMesh();
  QelcGeometry* mMesh = nullptr;
  QelcModel* mModel = nullptr;
  double mT[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

TEST_F(IxTriangleMeshLineSegmentTest, TheTableHoldsTheCastOfTheMeshType) {
  EXPECT_EQ(QelcLineSegGetIntersectFnPtr(QelcTriangleMeshGetTypeId()), IxTriangleMeshLineSegment);
}

// Segments through the floor point (0.3, 0.2, 0) of triangle 0 along the floor's normal, in the
// identity pose and with the floor turned 30° about x and raised by 2: the hit is that point in
// world coordinates, its distance from the start, the turned normal and triangle 0. A start or an
// end on the floor still hits.
TEST_F(IxTriangleMeshLineSegmentTest, ASegmentThroughTheFloorHitsItsPointWithTheTurnedNormal) {
  const double c = std::cos(M_PI / 6), s = std::sin(M_PI / 6);
  struct Case {
    const char* name;
    bool turned;
    double above, below;  // the segment's ends along the normal from the floor point
    double distance;
  } cases[] = {
      {"down through", false, 1.0, -1.0, 1.0},
      {"turned and raised", true, 1.0, -1.0, 1.0},
      {"starting on it", false, 0.0, -1.0, 0.0},
      {"ending on it", false, 1.0, 0.0, 1.0},
  };
  for (const Case& k : cases) {
    const double T[16] = {1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 2, 1};
    const double I[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::memcpy(mT, k.turned ? T : I, sizeof mT);
    // The floor point and normal in world coordinates: local·R + t.
    const double p[3] = {0.3, 0.2 * mT[5], 0.2 * mT[6] + mT[14]};
    const double n[3] = {mT[8], mT[9], mT[10]};
    double from[3], to[3];
    for (int i = 0; i < 3; ++i) from[i] = p[i] + k.above * n[i], to[i] = p[i] + k.below * n[i];
    QelcLineSegIntersectResult r = marked();
    ASSERT_EQ(cast(from, to, &r), 1) << k.name;
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(r.point[i], p[i], 1e-12) << k.name;
      EXPECT_NEAR(r.normal[i], n[i], 1e-12) << k.name;
    }
    EXPECT_NEAR(r.distance, k.distance, 1e-12) << k.name;
    EXPECT_EQ(r.id, 0) << k.name;
  }
}

// The nearer of two crossings wins: a segment from above through triangle 1 and back up is not
// possible, so the floor is crossed once; a segment from below keeps the stored normal (+z), not
// one flipped towards its start.
TEST_F(IxTriangleMeshLineSegmentTest, AHitFromBelowKeepsTheStoredNormalOfTriangleOne) {
  double from[3] = {-0.5, 0.5, -2}, to[3] = {-0.5, 0.5, 2};
  QelcLineSegIntersectResult r = marked();
  ASSERT_EQ(cast(from, to, &r), 1);
  EXPECT_EQ(r.id, 1);
  EXPECT_EQ(r.normal[2], 1.0);
  EXPECT_NEAR(r.distance, 2.0, 1e-12);
}

// A segment down through the shared diagonal (0.2, 0.2, 0) meets both triangles at t = 1/2: the
// triangle the descent visits last (left leaf, then right) is reported, as a hit at the best
// parameter so far is taken again: whichever triangle the build puts on the right, the reported
// one is that leaf's.
TEST_F(IxTriangleMeshLineSegmentTest, ASegmentThroughTheSharedEdgeReportsTheTriangleVisitedLast) {
  const BVTree* tree = CxTriangleMeshGetBVTreePtr(mMesh);
  const BVNode& root = tree->nodes[0];
  ASSERT_NE(root.left, nullptr);
  ASSERT_NE(root.left->triangle, root.right->triangle);
  double from[3] = {0.2, 0.2, 1}, to[3] = {0.2, 0.2, -1};
  QelcLineSegIntersectResult r = marked();
  ASSERT_EQ(cast(from, to, &r), 1);
  EXPECT_EQ(r.id, root.right->triangle);
  EXPECT_NEAR(r.distance, 1.0, 1e-12);
  EXPECT_NEAR(r.point[0], 0.2, 1e-12);
  EXPECT_NEAR(r.point[2], 0.0, 1e-12);
}

// Misses leave the result as it was: a segment in the floor's plane, one beside the floor, and a
// cast on a model whose mesh is not built.
TEST_F(IxTriangleMeshLineSegmentTest, AMissLeavesTheResultUntouched) {
  double inPlane[2][3] = {{-0.5, 0.1, 0}, {0.5, 0.1, 0}};
  double beside[2][3] = {{3, 0, 1}, {3, 0, -1}};
  for (auto* seg : {inPlane, beside}) {
    QelcLineSegIntersectResult r = marked(), before = marked();
    EXPECT_EQ(cast(seg[0], seg[1], &r), 0);
    EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0);
  }
  ZyTest::MeshFixture other = ZyTest::floorMesh();
  QelcGeometry* unbuilt = QelcTriangleMeshCreate(2);
  QelcTriangleMeshLinkData(unbuilt, other.corners.data(), other.normalArray(), other.count());
  QelcModelSetGeometry(mModel, unbuilt);
  double from[3] = {0.3, 0.2, 1}, to[3] = {0.3, 0.2, -1};
  QelcLineSegIntersectResult r = marked(), before = marked();
  EXPECT_EQ(cast(from, to, &r), 0);
  EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0);
  QelcGeometry* box = QelcBoxCreate(1, 1, 1);
  QelcModelSetGeometry(mModel, box);
  EXPECT_EQ(IxTriangleMeshLineSegment(mModel, from, to, &r, nullptr), 0);
  QelcModelSetGeometry(mModel, mMesh);
  QelcGeometryDestroy(box);
  QelcTriangleMeshDestroy(unbuilt);
}

}  // namespace
