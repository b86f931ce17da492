// A cylinder against a capsule: the end spheres by the cylinder-sphere decision, the crossing
// beside the side, and the straight part as a second cylinder; the refusals at the boundary.
#include <gtest/gtest.h>

#include <cmath>

#include "QelcPrimitivePairs.h"
#include "QelcPrimitives.h"
#include "support/LogCapture.h"
#include "support/QelcPairTestSupport.h"

namespace {

using QelcPairTest::alongX;
using QelcPairTest::at;
using QelcPairTest::expectNear;
using QelcPairTest::ShapePair;
using QelcPairTest::turned;
using QelcPairTest::wordOf;

class QelcCylinderCapsuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QelcTerm();
    QelcInit(20, 20);
  }
  void TearDown() override { QelcTerm(); }
};

}  // namespace

// Cylinder r 1, hh 1 at the identity; capsule r 0.25, half length 0.5; tolerances 0.001 each.
TEST_F(QelcCylinderCapsuleTest, EachPieceOfTheCapsuleMakesItsContacts) {
  struct Case {
    const char* name;
    lsTransform pose;
    int count;
    uint16_t word;
    lsVec3 normal;
    double separation;
    int features[2];
  } cases[] = {
      // Lower end sphere 0.05 into the top face.
      {"upright on the top face", at({0.3, 0, 1.7}), 1, 0x0302, {0, 0, -1}, -0.05, {-1}},
      {"lying on the top face", alongX({0, 0.2, 1.2}), 2, 0x0302, {0, 0, -1}, -0.05, {-1, 1}},
      {"parallel beside the side", at({1.2, 0, 0}), 2, 0x0303, {-1, 0, 0}, -0.05, {-1, 1}},
      // Along y at x = 1.2: the axis passes 0.05 inside rC + rP.
      {"crossing the side at right angles", turned({1, 0, 0}, M_PI / 2, {1.2, 0, 0.3}), 1, 0, {-1, 0, 0}, -0.05, {0}},
      {"crossing apart by half the tolerance", turned({1, 0, 0}, M_PI / 2, {1.251, 0, 0.3}), 0, 0, {}, 0, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ShapePair p(QelcCylinderCreate(1, 2), nullptr, QelcCapsuleCreate(0.25, 1), &k.pose);
    const int answer = p.run(QelcCylinderCapsuleIntersect);
    EXPECT_EQ(answer, k.count > 0 ? 1 : 0);
    ASSERT_EQ(p.result.contactCount, k.count);
    bool seen[3] = {false, false, false};
    for (int i = 0; i < k.count; ++i) {
      const QelcContact& c = p.contacts[i];
      EXPECT_EQ(wordOf(c), k.word);
      expectNear(c.normal, k.normal, 1e-12);
      EXPECT_NEAR(c.separation, k.separation, 1e-12);
      EXPECT_EQ(c.surfaceIndex, 0);
      EXPECT_EQ(c.index1, 0);
      ASSERT_TRUE(c.index2 >= -1 && c.index2 <= 1);
      seen[c.index2 + 1] = true;
      // On the cylinder's surface: the top face or the side.
      if (k.normal.z != 0) EXPECT_NEAR(c.position.z, 1.0, 1e-12);
      else EXPECT_NEAR(std::hypot(c.position.x, c.position.y), 1.0, 1e-12);
    }
    for (int i = 0; i < k.count; ++i) EXPECT_TRUE(seen[k.features[i] + 1]) << k.features[i];
  }
}

// An end sphere 0.0005 above the top face: the tolerance band gives a contact.
TEST_F(QelcCylinderCapsuleTest, AnEndSphereWithinTheToleranceTouches) {
  const lsTransform pose = at({0, 0, 1.7505});
  ShapePair p(QelcCylinderCreate(1, 2), nullptr, QelcCapsuleCreate(0.25, 1), &pose);
  ASSERT_EQ(p.run(QelcCylinderCapsuleIntersect), 1);
  ASSERT_EQ(p.result.contactCount, 1);
  EXPECT_NEAR(p.contacts[0].separation, 0.0005, 1e-12);
}

// A long thin capsule across the top face, its ends beyond the rim, 0.05 into the face: the
// cylinder-pair test decides on the cylinder's axis, every contact has the straight part's
// feature and that one normal, at most 0.05 deep.
TEST_F(QelcCylinderCapsuleTest, AStraightPartAcrossTheFaceMeetsThroughTheCore) {
  const lsTransform pose = alongX({0, 0, 1.05});
  double separations[32];
  lsVec3 normals[32], positions[32];
  int surfaces[32], features[32];
  short word = 0;
  const int n = OverlapCylCap(separations, normals, positions, surfaces, word, 0.002, 1, 1, 0.1, 2, pose, features);
  ASSERT_GE(n, 2);
  EXPECT_EQ(word, 0x0002);
  ShapePair p(QelcCylinderCreate(1, 2), nullptr, QelcCapsuleCreate(0.1, 4), &pose);
  ASSERT_EQ(p.run(QelcCylinderCapsuleIntersect), 1);
  ASSERT_GE(p.result.contactCount, 2);
  double deepest = 0.0;
  for (int i = 0; i < p.result.contactCount; ++i) {
    const QelcContact& c = p.contacts[i];
    EXPECT_EQ(c.index2, 0);
    EXPECT_TRUE(c.surfaceIndex == 0 || c.surfaceIndex == -1);
    expectNear(c.normal, {0, 0, -1}, 1e-12);
    EXPECT_GE(c.separation, -0.05 - 1e-12);
    deepest = std::fmin(deepest, c.separation);
  }
  EXPECT_NEAR(deepest, -0.05, 1e-12);
}

TEST_F(QelcCylinderCapsuleTest, BadInputIsRefusedAndTheResultStays) {
  const lsTransform b = at({0, 0, 1.7});
  ShapePair p(QelcCylinderCreate(1, 2), nullptr, QelcCapsuleCreate(0.25, 1), &b);
  ShapePair wrong(QelcCylinderCreate(1, 2), nullptr, QelcCylinderCreate(0.25, 1), &b);
  ZyTest::LogCapture log;
  EXPECT_EQ(QelcCylinderCapsuleIntersect(nullptr, &p.result), 0);
  EXPECT_EQ(QelcCylinderCapsuleIntersect(&p.pair, nullptr), 0);
  EXPECT_EQ(wrong.run(QelcCylinderCapsuleIntersect), 0);
  EXPECT_EQ(wrong.result.contactCount, 3);
  p.a.transform.m[0][0] = INFINITY;
  QelcModelSetTransformPtr(p.a.model, &p.a.transform.m[0][0]);
  EXPECT_EQ(p.run(QelcCylinderCapsuleIntersect), 0);
  EXPECT_EQ(p.result.contactCount, 3);
  EXPECT_EQ(log.size(), 4u);
  for (const auto& e : log.entries()) EXPECT_EQ(e.text.rfind("QelcCylinderCapsuleIntersect: ", 0), 0u) << e.text;
}
