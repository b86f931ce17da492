// Cylinder against sphere: the end face, the side and the rim decide by the largest gap; the
// pair test's contact lies on the cylinder, the overlap test's point on the sphere.
#include <gtest/gtest.h>

#include <cmath>

#include "QelcPrimitivePairs.h"
#include "QelcPrimitives.h"
#include "support/QelcPairTestSupport.h"

namespace {

using QelcPairTest::at;
using QelcPairTest::expectNear;
using QelcPairTest::expectSingleAnswer;
using QelcPairTest::ShapePair;
using QelcPairTest::turned;
using QelcPairTest::wordOf;

class QelcCylinderSphereTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QelcTerm();
    QelcInit(20, 20);
  }
  void TearDown() override { QelcTerm(); }
};

const double kHalfRoot2 = std::sqrt(0.5);

}  // namespace

// Cylinder r 1, half height 1, sphere 0.5, tolerances 0.125 each (0.25 in all), cylinder at
// the identity (a null transform).
TEST_F(QelcCylinderSphereTest, TheLargestGapDecidesTheFeature) {
  struct Case {
    const char* name;
    lsVec3 centre;
    bool touches;
    uint16_t word = 0;
    double separation = 0.0;
    lsVec3 normal = {}, position = {};  // the position lies on the cylinder
  } cases[] = {
      {"over the top face, cap gap = tolerance", {0.25, 0, 1.75}, true, 0x0302, 0.25, {0, 0, -1}, {0.25, 0, 1}},
      {"under the bottom face", {0, 0.5, -1.5}, true, 0x0302, 0.0, {0, 0, 1}, {0, 0.5, -1}},
      {"cap gap beyond the tolerance", {0, 0, 1.7500001}, false},
      {"beside the side, side gap = tolerance", {1.75, 0, 0}, false},
      {"beside the side, within it", {1.625, 0, 0}, true, 0x0303, 0.125, {-1, 0, 0}, {1, 0, 0}},
      {"beside the side along -y", {0, -1.25, 0.5}, true, 0x0303, -0.25, {0, 1, 0}, {0, -1, 0.5}},
      {"beyond the rim", {1.25, 0, 1.25}, true, 0x0301, std::sqrt(0.125) - 0.5, {-kHalfRoot2, 0, -kHalfRoot2},
       {1, 0, 1}},
      {"beyond the rim, apart", {1.6, 0, 1.6}, false},
      // Inside: the less negative of cap and side decides, the rim is not tried.
      {"inside near the top", {0.5, 0, 0.75}, true, 0x0302, -0.75, {0, 0, -1}, {0.5, 0, 1}},
      {"inside near the side", {0.75, 0, 0}, true, 0x0303, -0.75, {-1, 0, 0}, {1, 0, 0}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const lsTransform sphere = at(k.centre);
    ShapePair p(QelcCylinderCreate(1.0, 2.0), nullptr, QelcSphereCreate(0.5), &sphere, 0.125);
    if (!expectSingleAnswer(p, p.run(QelcCylinderSphereIntersect), k.touches)) continue;
    const QelcContact& c = p.contacts[0];
    EXPECT_EQ(wordOf(c), k.word);
    EXPECT_NEAR(c.separation, k.separation, 1e-12);
    expectNear(c.normal, k.normal, 1e-12);
    expectNear(c.position, k.position, 1e-12);
    EXPECT_EQ(c.surfaceIndex, 0);
    EXPECT_EQ(c.index1, 0);
    EXPECT_EQ(c.index2, 0);
    expectNear(p.result.normal, k.normal, 1e-12);

    // The same decision from the overlap test, its point on the sphere.
    double separation, sideRadius = -1.0;
    lsVec3 normal, point;
    short word;
    ASSERT_TRUE(OverlapCylSphere(separation, normal, point, word, sideRadius, 0.25, 1.0, 1.0, 0.5, k.centre));
    EXPECT_EQ(static_cast<uint16_t>(word), k.word);
    EXPECT_EQ(separation, c.separation);
    expectNear(point, {k.centre.x + 0.5 * k.normal.x, k.centre.y + 0.5 * k.normal.y, k.centre.z + 0.5 * k.normal.z},
               1e-12);
    EXPECT_EQ(sideRadius, k.word == 0x0303 ? 1.0 : 0.0);
  }
}

TEST_F(QelcCylinderSphereTest, WithoutAContactTheSeparationHoldsTheGapThatDecided) {
  struct Case {
    const char* name;
    lsVec3 centre;
    double gap;
  } cases[] = {
      {"cap", {0, 0, 2}, 0.5},
      {"side", {2, 0, 0}, 0.5},
      {"rim", {1.6, 0, 1.6}, 0.6 * std::sqrt(2.0) - 0.5},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    double separation = 0.0, sideRadius;
    lsVec3 normal, point;
    short word;
    EXPECT_FALSE(OverlapCylSphere(separation, normal, point, word, sideRadius, 0.25, 1.0, 1.0, 0.5, k.centre));
    EXPECT_NEAR(separation, k.gap, 1e-12);
  }
}

// A sphere at the centre of a cylinder r 1, half height 2: the side decides (-1.5 against the
// cap's -2.5) but has no direction on the axis; the contact still pushes the whole depth out.
TEST_F(QelcCylinderSphereTest, ACentreOnTheAxisDeepInsideGetsAFiniteNormal) {
  for (const lsVec3 centre : {lsVec3{0, 0, 0}, lsVec3{0, 0, 0.5}, lsVec3{1e-300, 0, -0.5}}) {
    SCOPED_TRACE(centre.z);
    const lsTransform sphere = at(centre);
    ShapePair p(QelcCylinderCreate(1.0, 4.0), nullptr, QelcSphereCreate(0.5), &sphere, 0.001);
    ASSERT_EQ(p.run(QelcCylinderSphereIntersect), 1);
    const QelcContact& c = p.contacts[0];
    EXPECT_EQ(c.separation, -1.5);
    EXPECT_EQ(wordOf(c), 0x0303);
    ASSERT_TRUE(std::isfinite(c.normal.x) && std::isfinite(c.normal.y) && std::isfinite(c.normal.z));
    EXPECT_NEAR(c.normal.x * c.normal.x + c.normal.y * c.normal.y, 1.0, 1e-15);
    EXPECT_EQ(c.normal.z, 0.0);
    // On the cylinder's side, opposite the normal.
    expectNear(c.position, {-c.normal.x, -c.normal.y, centre.z}, 1e-12);
  }
}

// Off the axis by any distance, however small, the side's normal points across the axis at
// the centre: only a centre exactly on it needs the fixed direction. Cylinder r 1, half height
// 2, sphere 0.5.
TEST_F(QelcCylinderSphereTest, NearTheAxisTheSideNormalPointsAwayFromTheCentre) {
  struct Case {
    lsVec3 centre;
    lsVec3 normal;
  } cases[] = {
      {{1e-4, 0, 0}, {-1, 0, 0}},
      {{0, -1e-4, 1}, {0, 1, 0}},
      {{1e-300, 0, -0.5}, {-1, 0, 0}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.centre.x << ", " << k.centre.y << ", " << k.centre.z);
    const lsTransform sphere = at(k.centre);
    ShapePair p(QelcCylinderCreate(1.0, 4.0), nullptr, QelcSphereCreate(0.5), &sphere, 0.001);
    ASSERT_EQ(p.run(QelcCylinderSphereIntersect), 1);
    const QelcContact& c = p.contacts[0];
    EXPECT_EQ(wordOf(c), 0x0303);
    expectNear(c.normal, k.normal, 1e-15);
    EXPECT_NEAR(c.separation, std::hypot(k.centre.x, k.centre.y) - 1.5, 1e-15);
    expectNear(c.position, {-k.normal.x, -k.normal.y, k.centre.z}, 1e-12);  // on the side
  }
}

TEST_F(QelcCylinderSphereTest, TheContactFollowsTheCylindersPose) {
  // Cylinder axis along world x (a quarter turn about y), moved to (1, 2, 3); the sphere over
  // its +z end face in local terms lies at world (1 + 1.5, 2, 3 + 0.25).
  const lsTransform cylinder = turned({0, 1, 0}, M_PI / 2, {1, 2, 3});
  lsVec3 world;
  cylinder.transform({0.25, 0, 1.5}, world);
  const lsTransform sphere = at(world);
  ShapePair p(QelcCylinderCreate(1.0, 2.0), &cylinder, QelcSphereCreate(0.5), &sphere, 0.001);
  ASSERT_EQ(p.run(QelcCylinderSphereIntersect), 1);
  lsVec3 onFace, normal;
  cylinder.transform({0.25, 0, 1}, onFace);
  cylinder.transformWithoutTranslate({0, 0, -1}, normal);
  expectNear(p.contacts[0].position, onFace, 1e-12);
  expectNear(p.contacts[0].normal, normal, 1e-12);
  EXPECT_NEAR(p.contacts[0].separation, 0.0, 1e-12);
  EXPECT_EQ(wordOf(p.contacts[0]), 0x0302);
}
