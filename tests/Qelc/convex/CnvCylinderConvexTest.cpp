// A cylinder (r 0.5, half height 0.5) sunk 0.01 into a wide hull: which rim each contact belongs
// to, and which frame the rim points of a cylinder standing on its cap follow.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "CnvContactGenerator.h"
#include "CnvGjk.h"
#include "CnvPolyhedron.h"
#include "QelPool.h"
#include "QelcContact.h"
#include "QelcCore.h"
#include "QelcPrimitives.h"
#include "support/QelcPairTestSupport.h"

namespace {

using QelcPairTest::alongX;
using QelcPairTest::at;
using QelcPairTest::turned;
using QelcPairTest::wordOf;

constexpr double kR = 0.5, kH = 0.5, kDepth = 0.01;
constexpr double kPi = 3.14159265358979323846;

class CnvCylinderConvexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QelPoolInit(&pool, 2, 64 * int(sizeof(QelcContact)), 8);
    result = {};
    result.contacts = contacts;
    result.capacity = 32;
    result.contactPool = &pool;
    QelcRequestInit(&request);
    request.normalizeVolume = false;
    QelcModelPairReset(&pair, nullptr, nullptr);
    QelcModelPairSetRequestPtr(&pair, &request);
    result.pair = &pair;
    cylinder = QelcCylinderCreate(kR, 2 * kH);
    ASSERT_NE(cylinder, nullptr);
  }
  void TearDown() override {
    cnvFreeHull(hull);
    QelcGeometryDestroy(cylinder);
    QelPoolTerm(&pool);
  }
  // The hull of the points; top = its vertex highest up (the last of equal ones).
  void makeHull(const std::vector<lsVec3>& points) {
    hull = cnvComputeHull(int(points.size()), points.data(), 1, nullptr);
    ASSERT_NE(hull, nullptr);
    top = &hull->vertices[0];
    for (int i = 0; i < hull->vertexCount; ++i)
      if (hull->vertices[i].position.z >= top->position.z) top = &hull->vertices[i];
  }
  // A slab 10 x 10 with its top face at z = 0.5.
  void makeSlab() {
    std::vector<lsVec3> points;
    for (int i = 0; i < 8; ++i) points.push_back({(i & 1) ? 5.0 : -5.0, (i & 2) ? 5.0 : -5.0, (i & 4) ? 0.5 : -3.5});
    makeHull(points);
  }
  // The generator for the cylinder at pose, normal up.
  void run(lsTransform p) {
    pose = p;
    Convex A = {reinterpret_cast<CnvPolyhedron*>(cylinder), &pose, 0.0};
    Convex B = {hull, &identity, 0.0};
    const lsVec3 up = {0, 0, 1}, down = {0, 0, -1};
    pose.inverseTransformWithoutTranslate(down, dir);
    CnvGetContactListWalkForCylinder(&result, &A, &B, &dir, &up, &up, -kDepth, nullptr, nullptr, nullptr, top);
    ASSERT_GT(result.contactCount, 0);
  }
  // A contact's position in the cylinder's frame.
  lsVec3 local(const QelcContact& c) const {
    lsVec3 p;
    pose.inverseTransform(c.position, p);
    return p;
  }
  QelPool pool;
  QelcRequest request;
  QelcModelPair pair;
  QelcContact contacts[32];
  QelcIntersectResult result;
  QelcGeometry* cylinder = nullptr;
  CnvPolyhedron* hull = nullptr;
  CnvPolyhedronVertex* top = nullptr;
  lsTransform identity = at({0, 0, 0});
  lsTransform pose;
  lsVec3 dir;
};

}  // namespace

// Lying along x: the part each contact names is the end it lies at, s = +1 for the near cap
// (dir has no axial part), the side (0) between.
TEST_F(CnvCylinderConvexTest, LyingEachContactCarriesTheRimItLiesOn) {
  makeSlab();
  run(alongX({0.2, 0.1, 0.5 + kR - kDepth}));
  ASSERT_GE(dir.z, 0.0);
  bool seen[3] = {};
  for (int i = 0; i < result.contactCount; ++i) {
    const QelcContact& c = contacts[i];
    const lsVec3 p = local(c);
    SCOPED_TRACE(testing::Message() << "contact " << i << " word " << std::hex << wordOf(c) << " z " << p.z);
    const int expected = std::fabs(p.z - kH) < 1e-6 ? 1 : (std::fabs(p.z + kH) < 1e-6 ? -1 : 0);
    EXPECT_EQ(c.index1, expected);
    seen[c.index1 + 1] = true;
    QelcPairTest::expectNear(c.normal, {0, 0, 1}, 0.0);
  }
  EXPECT_TRUE(seen[0]) << "far rim";
  EXPECT_TRUE(seen[2]) << "near rim";
}

// Standing on its cap turned 30° about its axis: without an edge under the cap the rim points lie
// along the cylinder's own x and y; on a roof whose ridge runs under the cap, across and along
// the ridge (the crossings of the side lines under them are what the reduction keeps). A near-rim
// contact carries s = -1 (dir points down the axis), a side-line crossing 0.
TEST_F(CnvCylinderConvexTest, StandingTheRimFrameFollowsTheFirstEdgeContactElseItsOwnAxes) {
  struct Case {
    const char* name;
    bool roof;
    double frameAngle;  // of the rim points about the axis, from world x
  };
  const Case cases[] = {{"flat slab", false, kPi / 6}, {"roof with a ridge along y", true, 0.0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    if (k.roof) {
      // Slopes of 1e-3 down from the ridge x = 0 (z 0.5) to the eaves x = ±5.
      makeHull({{0, -5, 0.5}, {0, 5, 0.5}, {-5, -5, 0.495}, {-5, 5, 0.495}, {5, -5, 0.495}, {5, 5, 0.495},
                {-5, -5, -3.5}, {-5, 5, -3.5}, {5, -5, -3.5}, {5, 5, -3.5}});
    } else {
      makeSlab();
    }
    result.contactCount = 0;
    result.groupCount = 0;
    run(turned({0, 0, 1}, kPi / 6, {0.1, 0, 0.5 + kH - kDepth}));
    ASSERT_LT(dir.z, 0.0);
    int side = 0;
    for (int i = 0; i < result.contactCount; ++i) {
      const QelcContact& c = contacts[i];
      SCOPED_TRACE(testing::Message() << "contact " << i << " word " << std::hex << wordOf(c));
      // Rim points and the crossings of the side lines under them, in world x-y about the centre:
      // at radius r, at frameAngle + a multiple of 90°.
      const double x = c.position.x - 0.1, y = c.position.y;
      EXPECT_NEAR(std::hypot(x, y), kR, 1e-9);
      const double turns = (std::atan2(y, x) - k.frameAngle) / (kPi / 2);
      EXPECT_NEAR(turns, std::round(turns), 1e-9);
      if (wordOf(c) == 0x0201) {
        EXPECT_EQ(c.index1, -1) << "near rim";
      }
      if (wordOf(c) == 0x0203) {
        EXPECT_EQ(c.index1, 0) << "side-line crossing";
        EXPECT_NEAR(c.separation, 0.0, 0.0);
        ++side;
      }
    }
    EXPECT_GE(side, 2);
    cnvFreeHull(hull);
    hull = nullptr;
  }
}
