// Boxes, capsules, cylinders and spheres against a plane: which points of the shape become
// contacts (deeper than a hundredth of the deepest), their words and feature ids, the plane with
// and without a transform.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "QelcPrimitivePairs.h"
#include "QelcPrimitives.h"
#include "support/QelcPairTestSupport.h"

namespace {

using QelcPairTest::alongX;
using QelcPairTest::at;
using QelcPairTest::compose;
using QelcPairTest::expectNear;
using QelcPairTest::expectSingleAnswer;
using QelcPairTest::ShapePair;
using QelcPairTest::turned;
using QelcPairTest::wordOf;

class QelcPlanePairsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QelcTerm();
    QelcInit(20, 20);
  }
  void TearDown() override { QelcTerm(); }
};

const lsVec3 kY = {0, 1, 0};

// A unit box (h 0.5) turned about y so that its two bottom edges (along y) lie at heights low
// and high, low < high.
lsTransform tiltedBox(double low, double high) {
  const double s = high - low;  // the edges are 1 apart along the box's x
  const double angle = std::asin(s);
  return turned(kY, angle, {0, 0, low + 0.5 * (s + std::cos(angle))});
}

// The contacts of a result, sorted by x then y, for comparing sets.
std::vector<QelcContact> sorted(const ShapePair& p) {
  std::vector<QelcContact> v(p.contacts, p.contacts + p.result.contactCount);
  std::sort(v.begin(), v.end(), [](const QelcContact& a, const QelcContact& b) {
    return a.position.x != b.position.x ? a.position.x < b.position.x : a.position.y < b.position.y;
  });
  return v;
}

double distance(const lsVec3& a, const lsVec3& b) { return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z); }

// A rigid placement far from the identity.
lsTransform someRigidMotion() {
  const double n = std::sqrt(14.0);
  return turned({1 / n, 2 / n, 3 / n}, 0.7, {0.3, -0.2, 1.1});
}

}  // namespace

TEST_F(QelcPlanePairsTest, BoxKeepsThePointsDeeperThanAHundredthOfTheDeepest) {
  struct Case {
    const char* name;
    double low, high;
    int count;
  } cases[] = {
      {"second edge not below a hundredth", -0.01, -0.00005, 2},
      {"second edge deep enough", -0.01, -0.005, 4},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const lsTransform box = tiltedBox(k.low, k.high);
    ShapePair p(QelcBoxCreate(1, 1, 1), &box, QelcPlaneCreate(), nullptr);
    ASSERT_EQ(p.run(QelcBoxPlaneIntersect), 1);
    ASSERT_EQ(p.result.contactCount, k.count);
    int deepest = 0;
    for (const QelcContact& c : sorted(p)) {
      // Corners only: the crossings at z = 0 drop out.
      EXPECT_TRUE(std::fabs(c.separation - k.low) < 1e-12 || std::fabs(c.separation - k.high) < 1e-12);
      deepest += std::fabs(c.separation - k.low) < 1e-12;
      EXPECT_EQ(c.position.z, c.separation);
      EXPECT_NEAR(std::fabs(c.position.y), 0.5, 1e-12);
      EXPECT_EQ(wordOf(c), 0x0200);
      EXPECT_EQ(c.surfaceIndex, 0);
      EXPECT_EQ(c.index1, 0);
      EXPECT_EQ(c.index2, 0);
      expectNear(c.normal, {0, 0, 1}, 0.0);
    }
    EXPECT_EQ(deepest, 2);
    expectNear(p.result.normal, {0, 0, 1}, 0.0);
  }
}

TEST_F(QelcPlanePairsTest, BoxOnAPlaneWithATransformMovesWithIt) {
  const lsTransform box = tiltedBox(-0.01, -0.00005);
  ShapePair flat(QelcBoxCreate(1, 1, 1), &box, QelcPlaneCreate(), nullptr);
  ASSERT_EQ(flat.run(QelcBoxPlaneIntersect), 1);
  const std::vector<QelcContact> expected = sorted(flat);
  ASSERT_EQ(expected.size(), 2u);

  const lsTransform G = someRigidMotion();
  const lsTransform moved = compose(G, box);
  ShapePair p(QelcBoxCreate(1, 1, 1), &moved, QelcPlaneCreate(), &G);
  ASSERT_EQ(p.run(QelcBoxPlaneIntersect), 1);
  ASSERT_EQ(p.result.contactCount, 2);
  const lsVec3 normal = {G.m[2][0], G.m[2][1], G.m[2][2]};
  expectNear(p.result.normal, normal, 1e-15);
  for (const QelcContact& e : expected) {
    lsVec3 where;
    G.transform(e.position, where);
    const QelcContact* match = nullptr;
    for (int i = 0; i < 2; ++i)
      if (distance(p.contacts[i].position, where) < 1e-9) match = &p.contacts[i];
    ASSERT_NE(match, nullptr);
    expectNear(match->position, where, 1e-12);
    expectNear(match->normal, normal, 1e-15);
    EXPECT_NEAR(match->separation, -0.01, 1e-12);
    EXPECT_EQ(wordOf(*match), 0x0200);
  }
}

TEST_F(QelcPlanePairsTest, BoxGrazingOrHoveringOrAskingFewContacts) {
  // Flat at depth 5e-8: the corners count as edges on the plane (on both surfaces).
  const lsTransform grazing = at({0, 0, 0.5 - 5e-8});
  ShapePair graze(QelcBoxCreate(1, 1, 1), &grazing, QelcPlaneCreate(), nullptr);
  ASSERT_EQ(graze.run(QelcBoxPlaneIntersect), 1);
  ASSERT_EQ(graze.result.contactCount, 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(wordOf(graze.contacts[i]), 0x0201);
    EXPECT_EQ(graze.contacts[i].surfaceIndex, -1);
  }

  // Above the plane beyond the summed tolerance 0.002: no contact.
  const lsTransform hovering = at({0, 0, 0.5021});
  ShapePair hover(QelcBoxCreate(1, 1, 1), &hovering, QelcPlaneCreate(), nullptr);
  EXPECT_EQ(hover.run(QelcBoxPlaneIntersect), 0);
  EXPECT_EQ(hover.result.contactCount, 0);
  EXPECT_EQ(hover.result.groupCount, 0);

  // Resting flat 0.01 deep: four corners, or as many as asked for, or only the answer.
  const lsTransform resting = at({0, 0, 0.49});
  ShapePair rest(QelcBoxCreate(1, 1, 1), &resting, QelcPlaneCreate(), nullptr);
  ASSERT_EQ(rest.run(QelcBoxPlaneIntersect), 1);
  EXPECT_EQ(rest.result.contactCount, 4);
  rest.request.contactMaxCount = 2;
  ASSERT_EQ(rest.run(QelcBoxPlaneIntersect), 1);
  EXPECT_EQ(rest.result.contactCount, 2);
  rest.request.contactMaxCount = 0;
  EXPECT_EQ(rest.run(QelcBoxPlaneIntersect), 1);
  EXPECT_EQ(rest.result.contactCount, 0);
}

// A box not below the plane but within the summed tolerance (0.002) touches at its corners
// within the tolerance, each with its own (positive) height: lying exactly on the plane, hovering
// flat, or tipped so that one bottom edge is lower than the other.
TEST_F(QelcPlanePairsTest, BoxWithinTheToleranceAboveThePlaneTouchesAtItsNearCorners) {
  struct Case {
    const char* name;
    double low, high;  // heights of the two bottom edges along y
    int count;
  } cases[] = {
      {"lying on the plane", 0.0, 0.0, 4},
      {"hovering flat", 0.0005, 0.0005, 4},
      {"tipped, both edges within", 0.0, 0.0015, 4},
      {"tipped, the upper edge beyond", 0.001, 0.0035, 2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const lsTransform box = k.low == k.high ? at({0, 0, 0.5 + k.low}) : tiltedBox(k.low, k.high);
    ShapePair p(QelcBoxCreate(1, 1, 1), &box, QelcPlaneCreate(), nullptr);
    ASSERT_EQ(p.run(QelcBoxPlaneIntersect), 1);
    ASSERT_EQ(p.result.contactCount, k.count);
    for (const QelcContact& c : sorted(p)) {
      EXPECT_TRUE(std::fabs(c.separation - k.low) < 1e-12 || std::fabs(c.separation - k.high) < 1e-12)
          << c.separation;
      EXPECT_LE(c.separation, 0.002);
      EXPECT_NEAR(c.position.z, c.separation, 1e-15);
      EXPECT_NEAR(std::fabs(c.position.y), 0.5, 1e-12);
      expectNear(c.normal, {0, 0, 1}, 0.0);
    }
    expectNear(p.result.normal, {0, 0, 1}, 0.0);
  }
}

TEST_F(QelcPlanePairsTest, OverlapOBBPlaneWordCountsTheLevelAxes) {
  struct Case {
    const char* name;
    lsTransform pose;
    short word;
    double depth;
  } cases[] = {
      {"flat", at({0, 0, 0.49}), 0x0202, -0.01},
      {"tilted about y", turned(kY, M_PI / 4, {0, 0, 0.5}), 0x0201, 0.5 - std::sqrt(0.5)},
      {"on a corner", turned({std::sqrt(0.5), std::sqrt(0.5), 0}, std::atan(std::sqrt(2.0)), {0, 0, 0.8}), 0x0200,
       0.8 - std::sqrt(0.75)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    lsVec3 points[24];
    lsVec3* end = points;
    double depth;
    short word;
    ASSERT_TRUE(OverlapOBBPlane(depth, end, word, 0.002, {0.5, 0.5, 0.5}, k.pose));
    EXPECT_EQ(word, k.word);
    EXPECT_NEAR(depth, k.depth, 1e-12);
    // Every point appended lies on or below the plane.
    for (const lsVec3* q = points; q != end; ++q) EXPECT_LE(q->z, 0.0);
  }
}

TEST_F(QelcPlanePairsTest, CapsuleLyingOnAPlaneTouchesWithBothEnds) {
  // r 0.25, half length 0.5, its axis along x, 0.01 deep.
  const lsTransform capsule = alongX({0, 0, 0.24});
  ShapePair p(QelcCapsuleCreate(0.25, 1.0), &capsule, QelcPlaneCreate(), nullptr);
  ASSERT_EQ(p.run(QelcCapsulePlaneIntersect), 1);
  ASSERT_EQ(p.result.contactCount, 2);
  const std::vector<QelcContact> v = sorted(p);
  for (int i = 0; i < 2; ++i) {
    const double end = i == 0 ? -1.0 : 1.0;
    expectNear(v[i].position, {0.5 * end, 0, -0.01}, 1e-12);
    EXPECT_NEAR(v[i].separation, -0.01, 1e-12);
    EXPECT_EQ(wordOf(v[i]), 0x0203);
    EXPECT_EQ(v[i].index1, static_cast<int>(end));
    EXPECT_EQ(v[i].index2, 0);
    EXPECT_EQ(v[i].surfaceIndex, 0);
    expectNear(v[i].normal, {0, 0, 1}, 0.0);
  }
}

TEST_F(QelcPlanePairsTest, CapsuleTiltedTouchesWithItsLowerEnd) {
  // Axis 30° above the horizontal (a_z = 0.5): the rim code, 0x0201; only the lower end (-1)
  // reaches below.
  const lsTransform capsule = turned(kY, M_PI / 3, {0, 0, 0.49});
  ShapePair p(QelcCapsuleCreate(0.25, 1.0), &capsule, QelcPlaneCreate(), nullptr);
  ASSERT_EQ(p.run(QelcCapsulePlaneIntersect), 1);
  ASSERT_EQ(p.result.contactCount, 1);
  expectNear(p.contacts[0].position, {-0.5 * std::sin(M_PI / 3), 0, -0.01}, 1e-12);
  EXPECT_EQ(wordOf(p.contacts[0]), 0x0201);
  EXPECT_EQ(p.contacts[0].index1, -1);

  // Above the plane within the tolerance: the pair touches, and makes no contact.
  p.a.transform = turned(kY, M_PI / 3, {0, 0, 0.5005});
  EXPECT_EQ(p.run(QelcCapsulePlaneIntersect), 0);
  EXPECT_EQ(p.result.contactCount, 0);
  p.request.contactMaxCount = 0;
  EXPECT_EQ(p.run(QelcCapsulePlaneIntersect), 1);
}

TEST_F(QelcPlanePairsTest, OverlapCapsulePlaneFallsBackOnTheSideLines) {
  // Upright, r 0.25, half length 0.5, the lower end centre 0.125 below the plane: the upper end
  // does not reach, so the two side lines add their parts below the plane (id 0).
  const lsTransform capsule = at({0, 0, 0.375});
  lsVec3 points[6];
  int ids[6];
  lsVec3* end = points;
  double depth;
  ASSERT_EQ(OverlapCapsulePlane(depth, end, 0.002, 0.25, 0.5, capsule, ids), 1);
  EXPECT_EQ(depth, -0.375);
  ASSERT_EQ(end - points, 6);
  int onAxis = 0;
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    const bool axis = points[i].y == 0.0;
    onAxis += axis;
    EXPECT_EQ(ids[i], axis ? -1 : 0);
    EXPECT_TRUE(points[i].z == 0.0 || points[i].z == (axis ? -0.375 : -0.125)) << points[i].z;
  }
  EXPECT_EQ(onAxis, 2);

  // Above the tolerance: nothing.
  end = points;
  EXPECT_EQ(OverlapCapsulePlane(depth, end, 0.002, 0.25, 0.5, at({0, 0, 0.753}), ids), 0);
  EXPECT_EQ(end, points);
}

TEST_F(QelcPlanePairsTest, CylinderStandingOrLyingOnAPlane) {
  struct Case {
    const char* name;
    lsTransform pose;
    uint16_t word;
    std::vector<lsVec3> positions;  // sorted by x, then y
  } cases[] = {
      {"upright", at({0, 0, 0.49}), 0x0202, {{-0.5, 0, -0.01}, {0, -0.5, -0.01}, {0, 0.5, -0.01}, {0.5, 0, -0.01}}},
      {"lying along x", alongX({0, 0, 0.49}), 0x0203, {{-0.5, 0, -0.01}, {0.5, 0, -0.01}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ShapePair p(QelcCylinderCreate(0.5, 1.0), &k.pose, QelcPlaneCreate(), nullptr);
    ASSERT_EQ(p.run(QelcCylinderPlaneIntersect), 1);
    const std::vector<QelcContact> v = sorted(p);
    ASSERT_EQ(v.size(), k.positions.size());
    for (size_t i = 0; i < v.size(); ++i) {
      expectNear(v[i].position, k.positions[i], 1e-12);
      EXPECT_NEAR(v[i].separation, -0.01, 1e-12);
      EXPECT_EQ(wordOf(v[i]), k.word);
      EXPECT_EQ(v[i].index1, 0);
      EXPECT_EQ(v[i].index2, 0);
    }
  }
}

TEST_F(QelcPlanePairsTest, OverlapCylPlaneGivesOnePointWhenNothingReaches) {
  // r 0.5, half height 0.5, its lowest point 0.0005 above the plane. Tilted 30° about y:
  // a = (s, 0, c), v = (c, 0, -s); the point is c - r·v moved down the axis by hh to the lower
  // end, on the lower rim opposite its lowest point, 2·r·|v_z| = 0.5 above it.
  const double s = 0.5, c = std::sqrt(0.75);
  const double lowest = 0.5 * c + 0.5 * s;  // hh·|a_z| + r·|v_z|
  struct Case {
    const char* name;
    lsTransform pose;
    lsVec3 point;
  } cases[] = {
      {"upright: the centre", at({0, 0, 0.5005}), {0, 0, 0.5005}},
      {"lying: under the centre", alongX({0, 0, 0.5005}), {0, 0, 0.0005}},
      {"tilted 30°: on the lower rim", turned(kY, M_PI / 6, {0, 0, lowest + 0.0005}),
       {-0.5 * s - 0.5 * c, 0, 0.5005}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    lsVec3 points[12];
    lsVec3* end = points;
    double depth;
    ASSERT_EQ(OverlapCylPlane(depth, end, 0.002, 0.5, 0.5, k.pose), 1);
    EXPECT_NEAR(depth, 0.0005, 1e-12);
    ASSERT_EQ(end - points, 1);
    expectNear(points[0], k.point, 1e-12);

    // The pair touches but nothing lies below the plane.
    ShapePair p(QelcCylinderCreate(0.5, 1.0), &k.pose, QelcPlaneCreate(), nullptr);
    EXPECT_EQ(p.run(QelcCylinderPlaneIntersect), 0);
    EXPECT_EQ(p.result.contactCount, 0);
    EXPECT_EQ(p.result.groupCount, 0);
  }
}

TEST_F(QelcPlanePairsTest, SphereTouchesAtItsPointNearestThePlane) {
  const lsTransform wall = turned({1, 0, 0}, M_PI / 2, {0, 3, 0});  // normal (0, -1, 0) through y = 3
  struct Case {
    const char* name;
    const lsTransform* plane;
    lsVec3 centre;
    double tolerance;  // of each model
    bool touches;
    double separation = 0.0;
    lsVec3 normal = {}, position = {};
  } cases[] = {
      {"touching exactly", nullptr, {1, 2, 0.5}, 0.001, true, 0.0, {0, 0, 1}, {1, 2, 0}},
      {"apart by the tolerance", nullptr, {0, 0, 0.75}, 0.125, true, 0.25, {0, 0, 1}, {0, 0, 0.25}},
      {"a little farther", nullptr, {0, 0, 0.75 + 0x1p-20}, 0.125, false},
      {"against a wall", &wall, {0, 2.6, 0}, 0.001, true, -0.1, {0, -1, 0}, {0, 3.1, 0}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const lsTransform sphere = at(k.centre);
    ShapePair p(QelcSphereCreate(0.5), &sphere, QelcPlaneCreate(), k.plane, k.tolerance);
    if (!expectSingleAnswer(p, p.run(QelcSpherePlaneIntersect), k.touches)) continue;
    EXPECT_NEAR(p.contacts[0].separation, k.separation, 1e-12);
    expectNear(p.contacts[0].normal, k.normal, 1e-12);
    expectNear(p.contacts[0].position, k.position, 1e-12);
    EXPECT_EQ(wordOf(p.contacts[0]), 0x0203);
    EXPECT_EQ(p.contacts[0].index1, 0);
    EXPECT_EQ(p.contacts[0].index2, 0);
  }
}
