// A sphere of radius 0.5 sunk into the top face (z = 0.5) of a wide slab hull: the deepest point,
// the ring where the face's plane cuts the sphere, and the equator and far points of deep
// spheres.
#include <gtest/gtest.h>

#include <cmath>

#include "CnvGjk.h"
#include "CnvPolyhedron.h"
#include "CnvRoundedFeatures.h"
#include "QelPool.h"
#include "QelcContact.h"
#include "support/QelcPairTestSupport.h"

namespace {

using QelcPairTest::at;

constexpr double kR = 0.5;

class CnvSphereConvexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QelPoolInit(&pool, 2, 64 * int(sizeof(QelcContact)), 8);
    result = {};
    result.contactPool = &pool;
    // 10 x 10 across, top at z = 0.5, bottom at z = -3.5.
    double corners[8][3];
    for (int i = 0; i < 8; ++i) {
      corners[i][0] = (i & 1) ? 5.0 : -5.0;
      corners[i][1] = (i & 2) ? 5.0 : -5.0;
      corners[i][2] = (i & 4) ? 0.5 : -3.5;
    }
    lsVec3 points[8];
    for (int i = 0; i < 8; ++i) points[i] = {corners[i][0], corners[i][1], corners[i][2]};
    slab = cnvComputeHull(8, points, 1, nullptr);
    ASSERT_NE(slab, nullptr);
    for (int i = 0; i < slab->vertexCount; ++i)
      if (slab->vertices[i].position.z > 0.0) top = &slab->vertices[i];
    B = {slab, &identity, 0.0};
  }
  void TearDown() override {
    cnvFreeHull(slab);
    QelPoolTerm(&pool);
  }
  QelPool pool;
  QelcIntersectResult result;
  CnvPolyhedron* slab = nullptr;
  CnvPolyhedronVertex* top = nullptr;
  lsTransform identity = at({0, 0, 0});
  Convex B;
  const lsVec3 up = {0, 0, 1};
  const lsVec3 down = {0, 0, -1};
};

}  // namespace

// Centre (0.3, -0.2, 0.99), 0.01 deep: the deepest point 0.01 under the face on the sphere's
// surface, then four ring points at separation 0 on the circle of radius sqrt(r² - 0.49²) about the
// point of the face under the centre; every contact's normal up.
TEST_F(CnvSphereConvexTest, ASphereOnAFaceGivesItsDeepestPointAndARing) {
  const lsTransform tmS = at({0.3, -0.2, 0.99});
  QelcLocalContactInfo info(&result);
  addSphereConvexContacts(info, tmS, kR, &B, &down, &up, &up, -0.01, top, true);
  ASSERT_GE(info.count, 1);
  const QelcContact& deepest = info.block[0];
  EXPECT_NEAR(deepest.separation, -0.01, 1e-6);
  EXPECT_EQ(deepest.dimensions[0] | deepest.dimensions[1] << 8, 0x0203);
  EXPECT_EQ(deepest.surfaceIndex, 0);
  EXPECT_NEAR(deepest.position.z, 0.49, 1e-12);
  const double ring = std::sqrt(kR * kR - 0.49 * 0.49);
  // Far from the face's edges, all four ring points lie inside it.
  EXPECT_EQ(info.count, 5);
  for (int i = 0; i < info.count; ++i) {
    SCOPED_TRACE(i);
    const QelcContact& c = info.block[i];
    QelcPairTest::expectNear(c.normal, up, 0.0);
    if (i == 0) continue;
    EXPECT_EQ(c.surfaceIndex, -1);
    EXPECT_EQ(c.separation, 0.0);
    EXPECT_NEAR(c.position.z, 0.5, 1e-12);
    EXPECT_NEAR(std::hypot(c.position.x - 0.3, c.position.y + 0.2), ring, 1e-9);
  }
  QelcPairTest::expectNear(result.normal, up, 0.0);
}

// Depths past r add the four equator points (separation: the centre's depth below the face), past
// 2r the far point (the top of the sphere, still under the face); a capsule end (deep false)
// makes neither.
TEST_F(CnvSphereConvexTest, DeepSpheresAddTheEquatorAndTheFarPointOnlyWhenDeep) {
  struct Case {
    const char* name;
    double centreZ;
    bool deep;
    int equator, far;
  } cases[] = {
      {"0.75 deep", 0.25, true, 4, 0},
      {"0.75 deep, capsule end", 0.25, false, 0, 0},
      {"1.2 deep", -0.2, true, 4, 1},
      {"1.2 deep, capsule end", -0.2, false, 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const lsTransform tmS = at({0.1, 0.1, k.centreZ});
    const double d = k.centreZ - kR - 0.5;
    QelcLocalContactInfo info(&result);
    addSphereConvexContacts(info, tmS, kR, &B, &down, &up, &up, d, top, k.deep);
    int equator = 0, far = 0;
    for (int i = 0; i < info.count; ++i) {
      const QelcContact& c = info.block[i];
      if (c.surfaceIndex != 0 || i == 0) continue;
      if (std::fabs(c.position.z - k.centreZ) < 1e-12) {
        ++equator;
        EXPECT_NEAR(c.separation, k.centreZ - 0.5, 1e-12);
      } else if (std::fabs(c.position.z - (k.centreZ + kR)) < 1e-12) {
        ++far;
        EXPECT_NEAR(c.separation, k.centreZ + kR - 0.5, 1e-12);
      }
    }
    EXPECT_NEAR(info.block[0].separation, d, 1e-12);
    EXPECT_EQ(equator, k.equator);
    EXPECT_EQ(far, k.far);
  }
}
