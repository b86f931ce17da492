// The triangle mesh's segment casts through the segment table: straight down onto the floor, the
// same with the floor turned and raised, hits at either end of the segment, a segment in the
// floor's plane, casts on models that carry no built mesh; every hit on a posed bumpy grid against
// a test of every triangle.
#include "IxTriangleMeshLineSegment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <string>

#include "BVTree.h"
#include "CxTriangleMesh.h"
#include "QelcModel.h"
#include "QelcPairQueries.h"
#include "QelcPrimitives.h"
#include "QelcTriangleMesh.h"
#include "lsTransform.h"
#include "support/LogCapture.h"
#include "support/MeshFixtures.h"
#include "support/SegmentCastSupport.h"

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

  static QelcLineSegIntersectResult marked() { return ZyTest::markedHit(); }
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

namespace {

// An 800-triangle bumpy grid (20 x 20 cells of side 1, heights within ±0.5), turned 0.7 rad about
// (1, 2, 3) and moved to (1, -2, 0.5).
class IxTriangleMeshLineSegmentListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ZyTest::startCollisionWithMeshTypes();
    mMesh = mGrid.makeMesh();
    mModel = QelcModelCreate(mMesh);
    const double axis[3] = {1 / std::sqrt(14.0), 2 / std::sqrt(14.0), 3 / std::sqrt(14.0)};
    const double c = std::cos(0.7), s = std::sin(0.7);
    // Row i is the image of local axis i: R e_i = c e_i + s (a × e_i) + (1 - c)(a·e_i) a.
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        // (a × e_i)_j = -ε_ijk a_k: 0 on the diagonal, else ±a of the third axis.
        const double cross = i == j ? 0.0 : (j == (i + 1) % 3 ? 1.0 : -1.0) * axis[3 - i - j];
        mT[4 * i + j] = (i == j ? c : 0.0) + s * cross + (1 - c) * axis[i] * axis[j];
      }
    mT[12] = 1, mT[13] = -2, mT[14] = 0.5;
    QelcModelSetTransformPtr(mModel, mT);
  }
  void TearDown() override {
    QelcModelDestroy(mModel);
    QelcTriangleMeshDestroy(mMesh);
    QelcTerm();
  }

  lsVec3 toWorld(const lsVec3& p) const {
    lsVec3 w;
    reinterpret_cast<const lsTransform*>(mT)->transform(p, w);
    return w;
  }

  static QelcLineSegIntersectResult marked() { return ZyTest::markedHit(); }

  ZyTest::MeshFixture mGrid = ZyTest::terrainMesh(20, 20, 1.0, 0.5, 7);
  QelcGeometry* mMesh = nullptr;
  QelcModel* mModel = nullptr;
  double mT[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

// Seeded segments through and around the grid: the list holds exactly the triangles that a test
// of every triangle finds crossed (ids, distances, stored normals turned), sorted by distance, and
// its first hit is the single-hit cast's.
TEST_F(IxTriangleMeshLineSegmentListTest, TheListHoldsEveryCrossedTriangleAndNoOther) {
  ASSERT_EQ(mGrid.count(), 800);
  std::mt19937 rng(54);
  std::uniform_real_distribution<double> xy(-2.0, 22.0), z(-3.0, 3.0);
  const lsTransform& T = *reinterpret_cast<const lsTransform*>(mT);
  int crossings = 0, multiple = 0;
  for (int n = 0; n < 10000; ++n) {
    const lsVec3 a = toWorld({xy(rng), xy(rng), z(rng)}), b = toWorld({xy(rng), xy(rng), z(rng)});
    double from[3] = {a.x, a.y, a.z}, to[3] = {b.x, b.y, b.z};
    const lsVec3 dir = {b.x - a.x, b.y - a.y, b.z - a.z};
    const double length = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
    // Every triangle on its own.
    std::map<int, double> expected;
    for (int t = 0; t < mGrid.count(); ++t) {
      lsVec3 *p0, *p1, *p2, *nl;
      CxTriangleMeshGetTriangleVertexPtrs(mMesh, t, &p0, &p1, &p2);
      CxTriangleMeshGetTriangleNormalPtr(mMesh, t, &nl);
      lsVec3 normal, point;
      T.transformWithoutTranslate(*nl, normal);
      double tBest = 2.0, distance;
      if (IxTriangleLineSegment(toWorld(*p0), toWorld(*p1), toWorld(*p2), normal, from, to, dir, length, &tBest, &point,
                                &distance))
        expected[t] = distance;
    }
    QelcLineSegIntersectResultList list;
    const int answer = QelcLineSegIntersectList(mModel, from, to, &list, nullptr);
    ASSERT_EQ(answer, expected.empty() ? 0 : 1) << n;
    ASSERT_EQ(list.size(), expected.size()) << n;
    if (expected.empty()) continue;
    ++crossings;
    multiple += expected.size() > 1;
    EXPECT_TRUE(list.sorted);
    std::map<int, double> got;
    for (unsigned i = 0; i < list.size(); ++i) {
      const QelcLineSegIntersectResult& h = list[i];
      if (i > 0) {
        EXPECT_LE(list[i - 1].distance, h.distance);
      }
      got[h.id] = h.distance;
      EXPECT_EQ(h.model, mModel);
      lsVec3* nl;
      CxTriangleMeshGetTriangleNormalPtr(mMesh, h.id, &nl);
      lsVec3 normal;
      T.transformWithoutTranslate(*nl, normal);
      EXPECT_NEAR(h.normal[0], normal.x, 1e-15);
      EXPECT_NEAR(h.normal[1], normal.y, 1e-15);
      EXPECT_NEAR(h.normal[2], normal.z, 1e-15);
    }
    ASSERT_EQ(got.size(), expected.size()) << n;
    for (const auto& [id, d] : expected) {
      ASSERT_EQ(got.count(id), 1u) << n << " triangle " << id;
      EXPECT_NEAR(got[id], d, 1e-12);
    }
    QelcLineSegIntersectResult single = {};
    ASSERT_EQ(QelcLineSegIntersect(mModel, from, to, &single, nullptr), 1);
    EXPECT_NEAR(single.distance, list[0].distance, 1e-12);
    EXPECT_NEAR(single.distance, expected[single.id], 1e-12);
  }
  // The draw crosses the grid often, and often more than once.
  EXPECT_GT(crossings, 2000);
  EXPECT_GT(multiple, 200);
}

// A segment that misses every box: 0, and the list keeps what it held.
TEST_F(IxTriangleMeshLineSegmentListTest, ASegmentMissingEveryBoxLeavesTheListAsItWas) {
  const lsVec3 a = toWorld({5, 5, 4}), b = toWorld({15, 12, 5});
  double from[3] = {a.x, a.y, a.z}, to[3] = {b.x, b.y, b.z};
  QelcLineSegIntersectResultList list;
  QelcLineSegIntersectResult old = {};
  old.distance = 0.25;
  old.id = 77;
  list.push_back(old);
  EXPECT_EQ(IxTriangleMeshLineSegmentIntersectionList(mModel, from, to, &list, nullptr), 0);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].id, 77);
  EXPECT_FALSE(list.sorted);
}

// Bad input and meshes that cannot be cast on: 0, one message, hit and list unchanged.
TEST_F(IxTriangleMeshLineSegmentListTest, BadInputAndUnbuiltOrEmptyMeshesAreRefused) {
  ZyTest::MeshFixture other = ZyTest::floorMesh();
  QelcGeometry* unbuilt = QelcTriangleMeshCreate(2);
  QelcTriangleMeshLinkData(unbuilt, other.corners.data(), other.normalArray(), other.count());
  QelcModel* unbuiltModel = QelcModelCreate(unbuilt);
  QelcModelSetTransformPtr(unbuiltModel, mT);
  ZyTest::MeshFixture none;
  QelcGeometry* empty = none.makeMesh();
  QelcModel* emptyModel = QelcModelCreate(empty);
  QelcModelSetTransformPtr(emptyModel, mT);
  QelcGeometry* box = QelcBoxCreate(1, 1, 1);
  QelcModel* boxModel = QelcModelCreate(box);
  double from[3] = {5, 5, 3}, to[3] = {5, 5, -3}, nan[3] = {NAN, 0, 0};
  struct Case {
    QelcModel* model;
    double* to;
    const char* what;
  } cases[] = {
      {nullptr, to, "Model is null.\n"},
      {mModel, nullptr, "Segment is null.\n"},
      {mModel, nan, "The segment is not finite.\n"},
      {boxModel, to, "The model's geometry is not a triangle mesh.\n"},
      {unbuiltModel, to, "The mesh is not built.\n"},
      {emptyModel, to, "The mesh has no triangles.\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    QelcLineSegIntersectResult r = marked(), before = marked();
    QelcLineSegIntersectResultList list;
    {
      ZyTest::LogCapture log;
      EXPECT_EQ(IxTriangleMeshLineSegment(k.model, from, k.to, &r, nullptr), 0);
      EXPECT_EQ(IxTriangleMeshLineSegmentIntersectionList(k.model, from, k.to, &list, nullptr), 0);
      EXPECT_EQ(log.size(), 2u);
      EXPECT_TRUE(log.contains(std::string("IxTriangleMeshLineSegment: ") + k.what, Zy::kLogDebug));
      EXPECT_TRUE(log.contains(std::string("IxTriangleMeshLineSegmentIntersectionList: ") + k.what, Zy::kLogDebug));
    }
    EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0);
    EXPECT_TRUE(list.empty());
  }
  {
    ZyTest::LogCapture log;
    EXPECT_EQ(IxTriangleMeshLineSegment(mModel, from, to, nullptr, nullptr), 0);
    EXPECT_EQ(IxTriangleMeshLineSegmentIntersectionList(mModel, from, to, nullptr, nullptr), 0);
    EXPECT_EQ(log.count("IxTriangleMeshLineSegment: Output is null.\n"), 1u);
    EXPECT_EQ(log.count("IxTriangleMeshLineSegmentIntersectionList: Output is null.\n"), 1u);
  }
  QelcModelDestroy(unbuiltModel);
  QelcModelDestroy(emptyModel);
  QelcModelDestroy(boxModel);
  QelcGeometryDestroy(box);
  QelcTriangleMeshDestroy(empty);
  QelcTriangleMeshDestroy(unbuilt);
}

}  // namespace
