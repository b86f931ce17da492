// Two cylinders: the deciding direction, its word, separation and plane offset, the candidate
// points of the stacked pair and the ones the pair keeps, and the refusals at the boundary.
#include <gtest/gtest.h>

#include <cmath>

#include "QelcPrimitivePairs.h"
#include "QelcPrimitives.h"
#include "support/LogCapture.h"
#include "support/QelcPairTestSupport.h"

namespace {

using QelcPairTest::at;
using QelcPairTest::expectNear;
using QelcPairTest::ShapePair;
using QelcPairTest::turned;
using QelcPairTest::wordOf;

class QelcCylinderCylinderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QelcTerm();
    QelcInit(20, 20);
  }
  void TearDown() override { QelcTerm(); }
};

struct Core {
  double separation = 0.0, offset = 0.0;
  lsVec3 normal = {};
  short word = 0x7777;
  lsVec3 points[48];
  int surfaces[48];
  int count = 0;
  bool touching = false;
  explicit Core(const lsTransform& T, double tol = 0.002, double r = 1.0, double h = 1.0) {
    lsVec3* end = points;
    touching = OverlapCylCyl(separation, normal, offset, end, surfaces, word, tol, r, h, r, h, T);
    count = static_cast<int>(end - points);
  }
};

}  // namespace

// Radius 1, half height 1, B coaxial 1.9 above: A's axis decides.
TEST_F(QelcCylinderCylinderTest, StackedCylindersMeetOnAsAxis) {
  Core k(at({0, 0, 1.9}));
  ASSERT_TRUE(k.touching);
  EXPECT_NEAR(k.separation, -0.1, 1e-12);
  expectNear(k.normal, {0, 0, -1}, 1e-12);
  EXPECT_NEAR(k.offset, -0.9, 1e-12);
  EXPECT_EQ(k.word, 0x0002);
  ASSERT_EQ(k.count, 16);
  // Eight on B's bottom face (z 0.9: B's rim ends flag 1, A's side lines cut there flag -1),
  // eight on A's top face (z 1: B's side lines cut, -1; A's rim ends, 0).
  int low = 0, high = 0, highFlags[2] = {0, 0};
  for (int i = 0; i < k.count; ++i) {
    const lsVec3& p = k.points[i];
    EXPECT_NEAR(std::hypot(p.x, p.y), 1.0, 1e-12);
    if (std::fabs(p.z - 0.9) < 1e-12) {
      ++low;
      EXPECT_TRUE(k.surfaces[i] == 1 || k.surfaces[i] == -1) << i;
    } else if (std::fabs(p.z - 1.0) < 1e-12) {
      ++high;
      ASSERT_TRUE(k.surfaces[i] == -1 || k.surfaces[i] == 0) << i;
      ++highFlags[k.surfaces[i] == 0];
    }
  }
  EXPECT_EQ(low, 8);
  EXPECT_EQ(high, 8);
  EXPECT_EQ(highFlags[0], 4);
  EXPECT_EQ(highFlags[1], 4);

  // The pair keeps the points 0.1 deep on A's top face and reduces them.
  const lsTransform b = at({0, 0, 1.9});
  ShapePair p(QelcCylinderCreate(1, 2), nullptr, QelcCylinderCreate(1, 2), &b);
  ASSERT_EQ(p.run(QelcCylinderCylinderIntersect), 1);
  ASSERT_GE(p.result.contactCount, 1);
  EXPECT_LE(p.result.contactCount, 4);
  for (int i = 0; i < p.result.contactCount; ++i) {
    const QelcContact& c = p.contacts[i];
    EXPECT_NEAR(c.position.z, 1.0, 1e-12);
    EXPECT_NEAR(c.separation, -0.1, 1e-12);
    expectNear(c.normal, {0, 0, -1}, 1e-12);
    EXPECT_EQ(wordOf(c), 0x0002);
  }
}

TEST_F(QelcCylinderCylinderTest, TheDecidingDirectionGivesWordAndNormal) {
  struct Case {
    const char* name;
    lsTransform pose;
    bool touching;
    short word;
    double separation;
    lsVec3 normal;
  } cases[] = {
      {"side by side, 0.1 overlap", at({1.9, 0, 0.3}), true, 0x0303, -0.1, {-1, 0, 0}},
      {"crossing at right angles beside the side", turned({0, 1, 0}, M_PI / 2, {0, 1.9, 0.2}), true, 0x0303, -0.1,
       {0, -1, 0}},
      {"stacked, B below", at({0, 0, -1.95}), true, 0x0002, -0.05, {0, 0, 1}},
      {"stacked beyond the tolerance", at({0, 0, 2.003}), false, 0, 0.003, {}},
      {"side by side beyond the tolerance", at({2.003, 0, 0}), false, 0, 0.003, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Core k(c.pose);
    EXPECT_EQ(k.touching, c.touching);
    EXPECT_NEAR(k.separation, c.separation, 1e-12);
    if (!c.touching) {
      EXPECT_EQ(k.word, 0x7777);  // nothing written but the separation and offset
      continue;
    }
    EXPECT_EQ(k.word, c.word);
    expectNear(k.normal, c.normal, 1e-12);
    // The pair: all contacts share the word and normal and lie no deeper than the separation.
    ShapePair p(QelcCylinderCreate(1, 2), nullptr, QelcCylinderCreate(1, 2), &c.pose);
    ASSERT_EQ(p.run(QelcCylinderCylinderIntersect), 1);
    for (int i = 0; i < p.result.contactCount; ++i) {
      EXPECT_EQ(wordOf(p.contacts[i]), static_cast<uint16_t>(c.word));
      expectNear(p.contacts[i].normal, c.normal, 1e-12);
      EXPECT_GE(p.contacts[i].separation, c.separation - 1e-12);
    }
  }
}

// Stacked and just touching: the core meets B's side lines at A's top face, but no point is
// deeper than a hundredth of the separation, so the pair keeps none.
TEST_F(QelcCylinderCylinderTest, TheToleranceBandAloneKeepsNoContact) {
  Core k(at({0, 0, 2.0}));
  EXPECT_TRUE(k.touching);
  EXPECT_EQ(k.separation, 0.0);
  const lsTransform b = at({0, 0, 2.0});
  ShapePair p(QelcCylinderCreate(1, 2), nullptr, QelcCylinderCreate(1, 2), &b);
  EXPECT_EQ(p.run(QelcCylinderCylinderIntersect), 0);
  EXPECT_EQ(p.result.contactCount, 0);
  // Apart within the band: nothing to clip, no contact; the separation is still written.
  Core gap(at({0, 0, 2.0005}));
  EXPECT_FALSE(gap.touching);
  EXPECT_NEAR(gap.separation, 0.0005, 1e-12);
}

// B tilted 60° about y, its lower rim 0.0015 beyond A's upper rim at (1, 0, 1) along the
// bisector of the two axes: the rims come closest, one point halfway between them.
TEST_F(QelcCylinderCylinderTest, RimsComingClosestGiveOneMidPoint) {
  const double a = M_PI / 3, c = std::sqrt(0.5), gap = 0.0015;
  const lsVec3 zB = {std::sin(a), 0, std::cos(a)}, xB = {std::cos(a), 0, -std::sin(a)};
  // B's lower end centre = A's rim point + gap along (1, 0, 1)/√2 - rB xB; its centre hB above.
  const lsVec3 lower = {1 + gap * c - xB.x, 0, 1 + gap * c - xB.z};
  const lsTransform T = turned({0, 1, 0}, a, {lower.x + zB.x, 0, lower.z + zB.z});
  for (const bool capsule : {false, true}) {
    SCOPED_TRACE(capsule);
    double separation, offset;
    lsVec3 normal, points[48];
    int surfaces[48];
    short word = 0x7777;
    lsVec3* end = points;
    ASSERT_TRUE(capsule ? SubOverlapCylCap(separation, normal, offset, end, surfaces, word, 0.002, 1, 1, 1, 1, T)
                        : OverlapCylCyl(separation, normal, offset, end, surfaces, word, 0.002, 1, 1, 1, 1, T));
    ASSERT_EQ(end - points, 1);
    EXPECT_EQ(word, 0x0000);
    EXPECT_EQ(surfaces[0], -1);
    EXPECT_NEAR(separation, gap, 1e-7);
    expectNear(normal, {-c, 0, -c}, 1e-3);
    expectNear(points[0], {1 + 0.5 * gap * c, 0, 1 + 0.5 * gap * c}, 1e-6);
    EXPECT_NEAR(normal.x * points[0].x + normal.y * points[0].y + normal.z * points[0].z - offset, 0.5 * separation,
                1e-9);
  }
  // Half the separation never passes the pair's filter.
  ShapePair p(QelcCylinderCreate(1, 2), nullptr, QelcCylinderCreate(1, 2), &T);
  EXPECT_EQ(p.run(QelcCylinderCylinderIntersect), 0);
}

TEST_F(QelcCylinderCylinderTest, PerpendicularsAreUnitAndAcross) {
  const lsVec3 cases[][3] = {{{0, 0, 1}, {0, 0, 1}, {0, 0, 1.9}},   // all along a: made from a's components
                             {{0, 0, 1}, {1, 0, 0}, {0, 0, 0}},
                             {{0, 1, 0}, {0, 1, 0}, {1, 0, 0}},
                             {{1, 0, 0}, {1, 0, 0}, {2, 0, 0}}};
  for (const auto& c : cases) {
    lsVec3 first, second;
    CylPerpAndPara(first, second, c[0], c[1], c[2]);
    auto dot = [](const lsVec3& u, const lsVec3& v) { return u.x * v.x + u.y * v.y + u.z * v.z; };
    EXPECT_NEAR(dot(second, second), 1.0, 1e-12);
    EXPECT_NEAR(dot(first, first), 1.0, 1e-12);
    EXPECT_NEAR(dot(first, c[0]), 0.0, 1e-12);
    EXPECT_NEAR(dot(second, c[0]), 0.0, 1e-12);
    EXPECT_NEAR(dot(first, second), 0.0, 1e-12);
  }
}

TEST_F(QelcCylinderCylinderTest, BadInputIsRefusedAndTheResultStays) {
  const lsTransform b = at({0, 0, 1.9});
  ShapePair p(QelcCylinderCreate(1, 2), nullptr, QelcCylinderCreate(1, 2), &b);
  ShapePair other(QelcCylinderCreate(1, 2), nullptr, QelcCylinderCreate(1, 2), &b);
  ShapePair wrong(QelcCylinderCreate(1, 2), nullptr, QelcSphereCreate(1), &b);
  {
    ZyTest::LogCapture log;
    EXPECT_EQ(QelcCylinderCylinderIntersect(nullptr, &p.result), 0);
    EXPECT_EQ(QelcCylinderCylinderIntersect(&p.pair, nullptr), 0);
    EXPECT_EQ(wrong.run(QelcCylinderCylinderIntersect), 0);
    EXPECT_EQ(wrong.result.contactCount, 3);
    other.result.pair = &p.pair;
    EXPECT_EQ(other.run(QelcCylinderCylinderIntersect), 0);
    EXPECT_EQ(other.result.contactCount, 3);
    p.b.transform.m[3][2] = NAN;
    EXPECT_EQ(p.run(QelcCylinderCylinderIntersect), 0);
    EXPECT_EQ(p.result.contactCount, 3);
    EXPECT_TRUE(log.contains("QelcCylinderCylinderIntersect: A model's transform is not finite.\n", Zy::kLogDebug));
    EXPECT_EQ(log.size(), 5u);
    for (const auto& e : log.entries()) EXPECT_EQ(e.text.rfind("QelcCylinderCylinderIntersect: ", 0), 0u) << e.text;
  }
}
