// Spheres and capsules against each other: the one contact of sphere-sphere and capsule-sphere,
// the overlap tests behind the capsule pairs, and the up to three contacts of capsule-capsule,
// with poses whose contacts can be worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "QelcPrimitivePairs.h"
#include "QelcPrimitives.h"
#include "support/QelcPairTestSupport.h"

namespace {

using QelcPairTest::alongX;
using QelcPairTest::at;
using QelcPairTest::expectNear;
using QelcPairTest::expectSingleAnswer;
using QelcPairTest::ShapePair;
using QelcPairTest::turned;
using QelcPairTest::wordOf;

class QelcSphereCapsulePairsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QelcTerm();
    QelcInit(20, 20);
  }
  void TearDown() override { QelcTerm(); }
};

// One single-contact case: shapes A and B at their poses (null: the identity), each model with
// the given contact tolerance; the contact expected in world coordinates.
struct SingleCase {
  const char* name;
  QelcIntersectFn intersect;
  std::function<QelcGeometry*()> shapeA, shapeB;
  const lsTransform* poseA;
  lsTransform poseB;
  double tolerance;
  bool touches;
  double separation = 0.0;
  lsVec3 normal = {}, position = {};
  uint16_t word = 0;
  int index1 = 0;
};

void expectSingle(const SingleCase& k) {
  SCOPED_TRACE(k.name);
  ShapePair p(k.shapeA(), k.poseA, k.shapeB(), &k.poseB, k.tolerance);
  if (!expectSingleAnswer(p, p.run(k.intersect), k.touches)) return;
  const QelcContact& c = p.contacts[0];
  EXPECT_NEAR(c.separation, k.separation, 1e-12);
  expectNear(c.normal, k.normal, 1e-12);
  expectNear(c.position, k.position, 1e-12);
  EXPECT_EQ(wordOf(c), k.word);
  EXPECT_EQ(c.surfaceIndex, 0);
  // Feature indices pick per-feature materials: nothing of the stale buffer may survive.
  EXPECT_EQ(c.index1, k.index1);
  EXPECT_EQ(c.index2, 0);
  EXPECT_EQ(c.volume, 0.0);
  expectNear(p.result.normal, k.normal, 1e-12);
}

QelcGeometry* sphereHalf() { return QelcSphereCreate(0.5); }
// Radius 0.5, straight part from z = -1 to z = 1.
QelcGeometry* capsuleHalf() { return QelcCapsuleCreate(0.5, 2.0); }

}  // namespace

TEST_F(QelcSphereCapsulePairsTest, SphereSphereTouchesWithinTheSummedTolerance) {
  const double eighth = 0.125;
  const SingleCase cases[] = {
      {"apart by the tolerance", QelcSphereSphereIntersect, sphereHalf, sphereHalf, nullptr, at({1.25, 0, 0}), eighth,
       true, 0.25, {-1, 0, 0}, {0.5, 0, 0}, 0x0303, 0},
      {"1e-9 farther", QelcSphereSphereIntersect, sphereHalf, sphereHalf, nullptr, at({1.25 + 1e-9, 0, 0}), eighth,
       false},
      {"concentric", QelcSphereSphereIntersect, sphereHalf, sphereHalf, nullptr, at({0, 0, 0}), eighth, true, -1.0,
       {0, 0, 1}, {0, 0, -0.5}, 0x0303, 0},
      {"overlapping along y", QelcSphereSphereIntersect, sphereHalf, [] { return QelcSphereCreate(0.25); }, nullptr,
       at({0, -0.5, 0}), 0.0, true, -0.25, {0, 1, 0}, {0, -0.5, 0}, 0x0303, 0},
  };
  for (const SingleCase& k : cases) expectSingle(k);
}

// With the area flag, group 0 of two spheres gets the disc of the smaller one, whichever is A:
// radii 0.5 and 0.25 give π·0.25² = π/16.
TEST_F(QelcSphereCapsulePairsTest, SphereSphereAreaIsTheSmallerSpheresDisc) {
  struct Case {
    double rA, rB;
  } cases[] = {{0.5, 0.25}, {0.25, 0.5}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "rA " << k.rA << ", rB " << k.rB);
    const lsTransform b = at({0.74, 0, 0});  // 0.01 deep
    ShapePair p(QelcSphereCreate(k.rA), nullptr, QelcSphereCreate(k.rB), &b);
    p.request.computeArea = 1;
    ASSERT_TRUE(expectSingleAnswer(p, p.run(QelcSphereSphereIntersect), true));
    EXPECT_NEAR(p.contacts[0].separation, -0.01, 1e-12);
    EXPECT_DOUBLE_EQ(p.result.groups[0].surface, M_PI / 16);
  }
}

TEST_F(QelcSphereCapsulePairsTest, CapsuleSphereTouchesOnlyWhereTheyMeet) {
  const double eighth = 0.125;
  const lsTransform capsuleAlongX = alongX({0, 0, 0});
  const SingleCase cases[] = {
      {"beyond the +h end, touching", QelcCapsuleSphereIntersect, capsuleHalf, sphereHalf, nullptr, at({0, 0, 2}),
       eighth, true, 0.0, {0, 0, -1}, {0, 0, 1.5}, 0x0301, 1},
      // The tolerance does not widen the capsule pairs.
      {"beyond the +h end, 0.001 apart", QelcCapsuleSphereIntersect, capsuleHalf, sphereHalf, nullptr,
       at({0, 0, 2.001}), eighth, false},
      {"beside the side", QelcCapsuleSphereIntersect, capsuleHalf, sphereHalf, nullptr, at({0.9, 0, 0.3}), eighth,
       true, -0.1, {-1, 0, 0}, {0.5, 0, 0.3}, 0x0301, 0},
      {"side touching exactly", QelcCapsuleSphereIntersect, capsuleHalf, sphereHalf, nullptr, at({0, 1, 0}), eighth,
       true, 0.0, {0, -1, 0}, {0, 0.5, 0}, 0x0301, 0},
      {"below the -h end", QelcCapsuleSphereIntersect, capsuleHalf, sphereHalf, nullptr, at({0.6, 0, -1.8}), 0.0,
       true, 0.0, {-0.6, 0, 0.8}, {0.3, 0, -1.4}, 0x0301, -1},
      // A sphere sunk onto the axis or the end centre is pushed out by the whole depth.
      {"centre on the axis", QelcCapsuleSphereIntersect, capsuleHalf, sphereHalf, nullptr, at({0, 0, 0.3}), eighth,
       true, -1.0, {1, 0, 0}, {-0.5, 0, 0.3}, 0x0301, 0},
      {"centre on the +h end centre", QelcCapsuleSphereIntersect, capsuleHalf, sphereHalf, nullptr, at({0, 0, 1}),
       eighth, true, -1.0, {0, 0, -1}, {0, 0, 1.5}, 0x0301, 1},
      {"centre on the -h end centre", QelcCapsuleSphereIntersect, capsuleHalf, sphereHalf, nullptr, at({0, 0, -1}),
       eighth, true, -1.0, {0, 0, 1}, {0, 0, -1.5}, 0x0301, -1},
      {"capsule along x", QelcCapsuleSphereIntersect, capsuleHalf, sphereHalf, &capsuleAlongX, at({1.6, 0, 0}), 0.0,
       true, -0.4, {-1, 0, 0}, {1.5, 0, 0}, 0x0301, 1},
  };
  for (const SingleCase& k : cases) expectSingle(k);
}

TEST_F(QelcSphereCapsulePairsTest, OverlapCapsuleSideSphereSeesTheStraightPartAlone) {
  const double tol = 1.0, rc = 0.5, h = 1.0, rs = 0.5;
  struct Case {
    const char* name;
    lsVec3 c;
    bool hit;
    double separation = 0.0;
    lsVec3 normal = {}, point = {};  // the point lies on the sphere
  } cases[] = {
      {"beside the side", {0.9, 0, 0.3}, true, -0.1, {-1, 0, 0}, {0.4, 0, 0.3}},
      {"beside the side along -y", {0, -0.75, -0.5}, true, -0.25, {0, 1, 0}, {0, -0.25, -0.5}},
      {"level with the end", {0.9, 0, 1.0}, false},
      {"beyond the end", {0, 0, 1.5}, false},
      {"apart from the side", {1.01, 0, 0}, false},
      {"on the axis", {0, 0, 0.5}, true, -1.0, {1, 0, 0}, {0.5, 0, 0.5}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    double separation = 7.0;
    lsVec3 normal = {7, 7, 7}, point = {7, 7, 7};
    short word = 0;
    const bool hit = OverlapCapsuleSideSphere(separation, normal, point, word, tol, rc, h, rs, k.c);
    ASSERT_EQ(hit, k.hit);
    if (!hit) continue;
    EXPECT_NEAR(separation, k.separation, 1e-12);
    expectNear(normal, k.normal, 1e-12);
    expectNear(point, k.point, 1e-12);
    EXPECT_EQ(word, 0x0301);
  }
}

namespace {

struct CapContact {
  lsVec3 point;  // A's frame, on A's surface
  lsVec3 normal;
  double separation;
  int featureA, featureB;
  short word;
};

// OverlapCapCap for capsule A (r 0.5, h 1) and capsule B (r 0.5, half length hB) placed in A's
// frame.
void expectCapCap(const char* name, double hB, const lsTransform& bInA, std::initializer_list<CapContact> expected) {
  SCOPED_TRACE(name);
  double separations[3];
  lsVec3 normals[3], points[3];
  short words[3];
  int featuresA[3], featuresB[3], surfaces[3];
  const int n = OverlapCapCap(separations, normals, points, words, 0.002, 0.5, 1.0, 0.5, hB, bInA, featuresA,
                              featuresB, surfaces);
  ASSERT_EQ(n, static_cast<int>(expected.size()));
  int i = 0;
  for (const CapContact& e : expected) {
    SCOPED_TRACE(i);
    expectNear(points[i], e.point, 1e-12);
    expectNear(normals[i], e.normal, 1e-12);
    EXPECT_NEAR(separations[i], e.separation, 1e-12);
    EXPECT_EQ(words[i], e.word);
    EXPECT_EQ(featuresA[i], e.featureA);
    EXPECT_EQ(featuresB[i], e.featureB);
    EXPECT_EQ(surfaces[i], 0);
    ++i;
  }
}

}  // namespace

TEST_F(QelcSphereCapsulePairsTest, OverlapCapCapCrossesOrTakesTheEndSpheres) {
  // Crossing straight parts: one contact, edge against edge, features 0 and 0.
  expectCapCap("crossing along x", 1.0, alongX({0, 0.9, 0.2}), {{{0, 0.5, 0.2}, {0, -1, 0}, -0.1, 0, 0, 0x0101}});
  // Axes cutting each other: the normal is -(d2 × d1)/|d2 × d1|, d2 × d1 = (0, -4, 0).
  expectCapCap("axes cut each other", 1.0, alongX({0, 0, 0.2}), {{{0, -0.5, 0.2}, {0, 1, 0}, -1.0, 0, 0, 0x0101}});
  // Parallel, beside each other and shifted up: A's end +1 against B's side, B's end -1 against
  // A's side.
  expectCapCap("parallel, shifted", 1.0, at({0.9, 0, 1.5}),
               {{{0.5, 0, 1}, {-1, 0, 0}, -0.1, 1, 0, 0x0301}, {{0.5, 0, 0.5}, {-1, 0, 0}, -0.1, 0, -1, 0x0301}});
  // Parallel, B longer, over A's whole length: both of A's ends against B's side, and no more.
  expectCapCap("parallel, side by side", 2.0, at({0, 0.75, 0}),
               {{{0, 0.5, -1}, {0, -1, 0}, -0.25, -1, 0, 0x0301}, {{0, 0.5, 1}, {0, -1, 0}, -0.25, 1, 0, 0x0301}});
  // Crossing with the cores exactly rA + rB apart: the crossing gives nothing and the ends,
  // which do not reach, decide.
  expectCapCap("crossing, cores touching", 1.0, alongX({0, 1.0, 0.2}), {});
  // Coaxial, end to end and sunk: A's end +1 sits on B's end centre and is pushed out along
  // the axis.
  expectCapCap("coaxial, ends sunk", 1.0, at({0, 0, 2}), {{{0, 0, 1.5}, {0, 0, -1}, -1.0, 1, -1, 0x0301}});
}

TEST_F(QelcSphereCapsulePairsTest, CapsuleCapsuleReducesTheContactsInTheWorld) {
  struct Expected {
    lsVec3 position;
    int index1, index2;
  };
  const lsTransform turnedA = turned({0, 0, 1}, M_PI / 2, {1, 2, 3});  // A's x along world y
  struct Case {
    const char* name;
    const lsTransform* poseA;  // null: at the origin
    lsTransform poseB;
    lsVec3 normal;
    double separation;
    std::vector<Expected> contacts;
    uint16_t word;
  } cases[] = {
      {"crossing", nullptr, alongX({0, 0.9, 0.2}), {0, -1, 0}, -0.1, {{{0, 0.5, 0.2}, 0, 0}}, 0x0101},
      {"parallel, shifted", nullptr, at({0.9, 0, 1.5}), {-1, 0, 0}, -0.1,
       {{{0.5, 0, 1}, 1, 0}, {{0.5, 0, 0.5}, 0, -1}}, 0x0301},
      // The same placed in the world: B at (0.9, 0, 1.5) of A's frame.
      {"parallel, shifted, turned", &turnedA, turned({0, 0, 1}, M_PI / 2, {1, 2.9, 4.5}), {0, -1, 0}, -0.1,
       {{{1, 2.5, 4}, 1, 0}, {{1, 2.5, 3.5}, 0, -1}}, 0x0301},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ShapePair p(capsuleHalf(), k.poseA, capsuleHalf(), &k.poseB);
    ASSERT_EQ(p.run(QelcCapsuleCapsuleIntersect), 1);
    ASSERT_EQ(p.result.contactCount, static_cast<int>(k.contacts.size()));
    for (const Expected& e : k.contacts) {
      const QelcContact* match = nullptr;
      for (int i = 0; i < p.result.contactCount; ++i)
        if (std::fabs(p.contacts[i].position.z - e.position.z) < 1e-9) match = &p.contacts[i];
      ASSERT_NE(match, nullptr);
      expectNear(match->position, e.position, 1e-12);
      expectNear(match->normal, k.normal, 1e-12);
      EXPECT_NEAR(match->separation, k.separation, 1e-12);
      EXPECT_EQ(wordOf(*match), k.word);
      EXPECT_EQ(match->surfaceIndex, 0);
      EXPECT_EQ(match->index1, e.index1);
      EXPECT_EQ(match->index2, e.index2);
    }
    expectNear(p.result.normal, k.normal, 1e-12);
  }

  const lsTransform poseB = at({0.9, 0, 1.5});
  ShapePair p(capsuleHalf(), nullptr, capsuleHalf(), &poseB);
  // Apart: nothing, and the stale counts are cleared.
  p.b.transform = at({2, 0, 1.5});
  EXPECT_EQ(p.run(QelcCapsuleCapsuleIntersect), 0);
  EXPECT_EQ(p.result.contactCount, 0);
  EXPECT_EQ(p.result.groupCount, 0);

  // Touching with no contacts wanted.
  p.b.transform = poseB;
  p.request.contactMaxCount = 0;
  EXPECT_EQ(p.run(QelcCapsuleCapsuleIntersect), 1);
  EXPECT_EQ(p.result.contactCount, 0);
}
