// The convex geometry over a unit box and a rounded segment: mass properties of the fanned hull,
// world boxes from the six support walks, support points, point in volume, the walk starts a new
// polyhedron resets, refusals, running out of memory, and the type id across QelcTerm.
#include "CxConvex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "CnvPolyhedron.h"
#include "support/CountingMemoryAPI.h"
#include "support/LogCapture.h"

namespace {

class CxConvexTest : public ::testing::Test {
 protected:
  void SetUp() override { QelcTerm(); }
  void TearDown() override {
    CxConvexDestroy(mConvex);
    QelcTerm();
  }

  // A box of the given half extents wrapped with the rounding radius.
  QelcGeometry* makeBox(double half, double rounding) {
    CnvPolyhedron* box = CnvCreateUnitBox();
    const double h[3] = {half, half, half};
    CnvResizeBox(box, h);
    mConvex = CxConvexCreate(box, rounding);
    return mConvex;
  }
  const CxConvex* record() const { return reinterpret_cast<const CxConvex*>(mConvex); }

  QelcGeometry* mConvex = nullptr;
};

// Rotation by angle about z, then a translation (rows: axes, translation).
void rotationZ(double angle, const double t[3], double* m) {
  const double c = std::cos(angle), s = std::sin(angle);
  const double rows[16] = {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, t[0], t[1], t[2], 1};
  for (int i = 0; i < 16; ++i) m[i] = rows[i];
}

}  // namespace

TEST_F(CxConvexTest, UnitBoxHasVolumeOneAndInertiaOneSixthWhateverTheRounding) {
  makeBox(0.5, 0.1);
  ASSERT_NE(mConvex, nullptr);
  EXPECT_EQ(mConvex->typeId, kQelcGeometryConvex);
  double frame[4][4], inertia[3][3], volume = 0.0;
  // Through the registry: the create registered the type.
  ASSERT_EQ(QelcGeometryGetMassProperties(mConvex, frame, inertia, &volume), 1);
  EXPECT_NEAR(volume, 1.0, 1e-12);  // positive: the clockwise rings are fanned the right way round
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(inertia[i][j], i == j ? 1.0 / 6.0 : 0.0, 1e-12) << i << j;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(frame[i][j], i == j ? 1.0 : 0.0, 1e-12) << i << j;

  double centre[3], radius = 0.0;
  CxConvexGetBSphere(mConvex, centre, &radius);
  for (double c : centre) EXPECT_DOUBLE_EQ(c, 0.0);
  EXPECT_DOUBLE_EQ(radius, std::sqrt(0.75) + 0.1);
}

TEST_F(CxConvexTest, WorldBoxIsTheWalkedSupportWidenedByTheRounding) {
  makeBox(0.5, 0.1);
  struct Case {
    const char* name;
    double angle;
    double t[3];
    double box[6];
  };
  const double d = 0.8071067811865476;  // 0.5·√2 + 0.1
  const Case cases[] = {
      {"unrotated", 0.0, {0, 0, 0}, {-0.6, 0.6, -0.6, 0.6, -0.6, 0.6}},
      {"45 degrees about z", M_PI / 4, {0, 0, 0}, {-d, d, -d, d, -0.6, 0.6}},
      {"moved", 0.0, {1, -2, 3}, {0.4, 1.6, -2.6, -1.4, 2.4, 3.6}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    double m[16], min[3], max[3], box[6], xy[4];
    rotationZ(k.angle, k.t, m);
    ASSERT_EQ(CxConvexGetAABB(mConvex, m, min, max, box), 1);
    CxConvexGetXYAABB(mConvex, m, xy);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(box[i], k.box[i], 1e-15) << i;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(xy[i], box[i]) << i;
    for (int a = 0; a < 3; ++a) {
      EXPECT_EQ(min[a], box[2 * a]);
      EXPECT_EQ(max[a], box[2 * a + 1]);
    }
  }
}

TEST_F(CxConvexTest, SphylIsARoundedSegmentWhoseSupportPointIsAnEnd) {
  mConvex = CxConvexCreateSphyl(0.5, 2.0);
  ASSERT_NE(mConvex, nullptr);
  double centre[3], radius = 0.0;
  CxConvexGetBSphere(mConvex, centre, &radius);
  EXPECT_DOUBLE_EQ(radius, 2.5);
  const double identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  double box[6];
  CxConvexUpdateAABB(mConvex, identity, box);
  const double expected[6] = {-0.5, 0.5, -0.5, 0.5, -2.5, 2.5};
  for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(box[i], expected[i]) << i;

  // Sideways the support is a vertex of the segment (x = 0), not the rounded surface (x = 0.5).
  const double sideways[3] = {1, 0, 0}, up[3] = {0, 0.6, 0.8};
  double p[3];
  CxConvexMaximumPoint(mConvex, identity, sideways, p);
  EXPECT_EQ(p[0], 0.0);
  EXPECT_EQ(p[1], 0.0);
  EXPECT_EQ(std::fabs(p[2]), 2.0);
  CxConvexMaximumPoint(mConvex, identity, up, p);
  EXPECT_EQ(p[2], 2.0);
  // No facets: no volume, and every point counts as inside.
  double frame[4][4], inertia[3][3], volume = -1.0;
  EXPECT_EQ(CxConvexGetMassProperties(mConvex, frame, inertia, &volume), 1);
  EXPECT_EQ(volume, 0.0);
  const double far[3] = {10, 10, 10};
  EXPECT_TRUE(CxConvexGetPointInVolume(mConvex, identity, far));
}

TEST_F(CxConvexTest, SupportPointAndPointInVolumeFollowTheTransform) {
  makeBox(0.5, 0.1);
  const double t[3] = {1, 2, 3};
  double m[16];
  rotationZ(M_PI / 4, t, m);
  // The local corner (0.5, -0.5, 0.5) points along world +x after 45° about z.
  const double dir[3] = {1, 0, 0.1};
  double p[3];
  CxConvexMaximumPoint(mConvex, m, dir, p);
  EXPECT_NEAR(p[0], 1.0 + std::sqrt(0.5), 1e-15);
  EXPECT_NEAR(p[1], 2.0, 1e-15);
  EXPECT_NEAR(p[2], 3.5, 1e-15);

  struct Case {
    double point[3];
    bool inside;
  };
  // The rounding is not considered: 0.05 beyond a face is outside.
  const Case cases[] = {{{1, 2, 3}, true},
                        {{1, 2, 3.5}, true},  // on the top face
                        {{1, 2, 3.55}, false},
                        {{1.7, 2, 3}, true},  // inside along the rotated diagonal: |x| < 0.5·√2
                        {{1.72, 2, 3}, false}};
  for (const Case& k : cases)
    EXPECT_EQ(CxConvexGetPointInVolume(mConvex, m, k.point), k.inside) << k.point[0] << " " << k.point[2];
}

TEST_F(CxConvexTest, SetPolyhedronResetsTheWalkStartsAndLeavesTheOldOneToTheCaller) {
  makeBox(0.5, 0.1);
  CxConvex* c = reinterpret_cast<CxConvex*>(mConvex);
  CnvPolyhedron* old = c->polyhedron;
  for (int k = 0; k < 6; ++k) c->walkStarts[k] = &old->vertices[k];
  CnvPolyhedron* segment = cnvCreateLineSegment(1.0);
  ASSERT_EQ(CxConvexSetPolyhedron(mConvex, segment, 0.25), 1);
  EXPECT_EQ(c->polyhedron, segment);
  EXPECT_EQ(c->roundingRadius, 0.25);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(c->walkStarts[k], &segment->vertices[0]) << k;
  double centre[3], radius = 0.0;
  CxConvexGetBSphere(mConvex, centre, &radius);
  EXPECT_DOUBLE_EQ(radius, 1.25);
  cnvFreeHull(old);
}

TEST_F(CxConvexTest, PolyhedraWithoutVerticesAndBadRadiiAreRefused) {
  makeBox(0.5, 0.1);
  CnvPolyhedron* box = CnvCreateUnitBox();
  CnvPolyhedron empty = {0, nullptr, 0, nullptr};
  const double nan = std::nan("");
  struct Case {
    CnvPolyhedron* polyhedron;
    double rounding;
    std::string message;  // after "<function>: "
  };
  const Case cases[] = {{nullptr, 0.1, "Polyhedron is null.\n"},
                        {&empty, 0.1, "Polyhedron has no vertices.\n"},
                        {box, -0.1, "The rounding radius must be finite and >= 0.\n"},
                        {box, nan, "The rounding radius must be finite and >= 0.\n"},
                        {box, INFINITY, "The rounding radius must be finite and >= 0.\n"}};
  const CxConvex before = *record();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.message);
    ZyTest::LogCapture log;
    EXPECT_EQ(CxConvexCreate(k.polyhedron, k.rounding), nullptr);
    EXPECT_EQ(CxConvexSetPolyhedron(mConvex, k.polyhedron, k.rounding), 0);
    EXPECT_TRUE(log.contains("CxConvexCreate: " + k.message, Zy::kLogDebug));
    EXPECT_TRUE(log.contains("CxConvexSetPolyhedron: " + k.message, Zy::kLogDebug));
    EXPECT_EQ(std::memcmp(&before, record(), sizeof before), 0);
  }
  cnvFreeHull(box);

  ZyTest::LogCapture log;
  EXPECT_EQ(CxConvexCreateSphyl(-1.0, 1.0), nullptr);
  EXPECT_EQ(CxConvexCreateSphyl(1.0, nan), nullptr);
  QelcGeometry notConvex = {kQelcGeometrySphere, 0.0};
  EXPECT_EQ(CxConvexSetPolyhedron(&notConvex, nullptr, 0.0), 0);
  EXPECT_TRUE(log.contains("CxConvexSetPolyhedron: Geometry of type 1 is not a convex.\n"));
  EXPECT_EQ(log.size(), 3u);

  // A point that is not finite lies in no volume (NaN would pass every facet test).
  const double identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const double points[][3] = {{nan, 0, 0}, {0, 0, -INFINITY}};
  for (const auto& point : points) {
    ZyTest::LogCapture refused;
    EXPECT_FALSE(CxConvexGetPointInVolume(mConvex, identity, point));
    EXPECT_TRUE(refused.contains("CxConvexGetPointInVolume: The point is not finite.\n", Zy::kLogDebug));
    EXPECT_EQ(refused.size(), 1u);
  }
}

TEST_F(CxConvexTest, RunningOutOfMemoryLeavesNothingBehind) {
  QelcDefaultInit();
  CxConvexRegisterType();
  ZyTest::CountingMemoryAPI memory;
  ZyTest::LogCapture log;
  // The record fails: the polyhedron stays the caller's.
  CnvPolyhedron* box = CnvCreateUnitBox();
  const int boxBlocks = memory.live;
  ZyTest::CountingMemoryAPI::failAfter = 0;
  EXPECT_EQ(CxConvexCreate(box, 0.0), nullptr);
  EXPECT_EQ(memory.live, boxBlocks);
  ZyTest::CountingMemoryAPI::failAfter = -1;
  cnvFreeHull(box);
  ASSERT_EQ(memory.live, 0);

  // The segment is made and the record fails: the sphyl gives its segment back.
  ZyTest::CountingMemoryAPI::requests.clear();
  cnvFreeHull(cnvCreateLineSegment(1.0));
  const int segmentRequests = static_cast<int>(ZyTest::CountingMemoryAPI::requests.size());
  ZyTest::CountingMemoryAPI::failAfter = segmentRequests;
  EXPECT_EQ(CxConvexCreateSphyl(0.5, 1.0), nullptr);
  EXPECT_EQ(ZyTest::CountingMemoryAPI::failAfter, 0);  // the record's request was the one refused
  EXPECT_EQ(memory.live, 0);
  ZyTest::CountingMemoryAPI::failAfter = -1;
  QelcGeometry* made = CxConvexCreateSphyl(0.5, 1.0);
  ASSERT_NE(made, nullptr);
  CxConvexDestroy(made);
  EXPECT_EQ(memory.live, 0);

  // Three points make no hull.
  const lsVec3 points[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  EXPECT_EQ(CxConvexCreateFromVertices(points, 3, nullptr, 0.0), nullptr);
  EXPECT_EQ(memory.live, 0);
}

TEST_F(CxConvexTest, TheTypeIdIsForgottenAtTermAndRegisteredAgainByTheNextCreate) {
  EXPECT_EQ(CxConvexGetTypeId(), -1);
  EXPECT_EQ(CxConvexMeshGetTypeId(), -1);
  makeBox(0.5, 0.0);
  EXPECT_EQ(CxConvexGetTypeId(), kQelcGeometryConvex);
  EXPECT_STREQ(QelcGeometryGetTypeName(mConvex), "Convex");
  CxConvexDestroy(mConvex);
  mConvex = nullptr;
  QelcTerm();
  EXPECT_EQ(CxConvexGetTypeId(), -1);

  QelcInit(20, 20);
  EXPECT_FALSE(QelcGeometryTypeIdIsValid(kQelcGeometryConvex));
  makeBox(0.5, 0.0);
  EXPECT_EQ(CxConvexMeshGetTypeId(), kQelcGeometryConvex);
  EXPECT_TRUE(QelcGeometryTypeIdIsValid(kQelcGeometryConvex));
  // Registering again arms no second reset: one term still leaves the id at -1.
  EXPECT_EQ(CxConvexRegisterType(), kQelcGeometryConvex);
  QelcGeometryDestroy(mConvex);  // through the registry
  mConvex = nullptr;
  QelcTerm();
  EXPECT_EQ(CxConvexGetTypeId(), -1);

  // The reset cannot be armed: the id stays -1, so the next create registers and arms it again.
  QelcInit(20, 20);
  {
    ZyTest::CountingMemoryAPI memory;
    ZyTest::CountingMemoryAPI::failAfter = 0;  // the registry has its tables: only the node is asked for
    ZyTest::LogCapture log;
    EXPECT_EQ(CxConvexRegisterType(), kQelcGeometryConvex);
    EXPECT_TRUE(log.contains("QelcRegisterTermAction: Allocation failed for a term action.\n", Zy::kLogError));
  }
  EXPECT_EQ(CxConvexGetTypeId(), -1);
  makeBox(0.5, 0.0);
  EXPECT_EQ(CxConvexGetTypeId(), kQelcGeometryConvex);
  CxConvexDestroy(mConvex);
  mConvex = nullptr;
  QelcTerm();
  EXPECT_EQ(CxConvexGetTypeId(), -1);
}
