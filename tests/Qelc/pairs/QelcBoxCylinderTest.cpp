// A box against a cylinder: the separating axes with the contacts they lead to (rim points of an
// upright cylinder, a line of a lying one, a box edge along the side of a nearly parallel one),
// the rim direction that only rejects, and the cylinder clipper the candidates come from.
#include <gtest/gtest.h>

#include <cmath>

#include "QelcContact.h"
#include "QelcCore.h"
#include "QelcPrimitivePairs.h"
#include "QelcPrimitives.h"
#include "QelcSegmentClip.h"
#include "support/QelcPairTestSupport.h"

namespace {

using QelcPairTest::alongX;
using QelcPairTest::at;
using QelcPairTest::compose;
using QelcPairTest::expectNear;
using QelcPairTest::ShapePair;
using QelcPairTest::turned;
using QelcPairTest::wordOf;

class QelcBoxCylinderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QelcTerm();
    QelcInit(20, 20);
    QelcBoxRegisterType();
    QelcCylinderRegisterType();
  }
  void TearDown() override { QelcTerm(); }
};

const lsVec3 kHalf = {0.5, 0.5, 0.5};

// No two contacts of a pair at one place.
void expectDistinct(const ShapePair& run) {
  for (int i = 0; i < run.result.contactCount; ++i)
    for (int j = i + 1; j < run.result.contactCount; ++j) {
      const lsVec3 &a = run.contacts[i].position, &b = run.contacts[j].position;
      EXPECT_GT(std::hypot(a.x - b.x, a.y - b.y, a.z - b.z), 1e-9) << i << ", " << j;
    }
}

}  // namespace

TEST_F(QelcBoxCylinderTest, UprightCylinderTouchesOnItsRim) {
  // r 0.25, half height 0.25, its lower face 0.01 into the top face.
  const lsTransform cylinder = at({0, 0, 0.74});
  ShapePair run(QelcBoxCreate(1, 1, 1), nullptr, QelcCylinderCreate(0.25, 0.5), &cylinder);
  ASSERT_EQ(run.run(QelcBoxCylinderIntersect), 1);
  ASSERT_GE(run.result.contactCount, 1);
  EXPECT_LE(run.result.contactCount, 4);
  expectNear(run.result.normal, {0, 0, -1}, 1e-12);
  for (int i = 0; i < run.result.contactCount; ++i) {
    SCOPED_TRACE(i);
    const QelcContact& c = run.contacts[i];
    EXPECT_EQ(wordOf(c), 0x0202);
    EXPECT_NEAR(c.position.z, 0.5, 1e-12);
    EXPECT_NEAR(std::hypot(c.position.x, c.position.y), 0.25, 1e-12);
    EXPECT_NEAR(c.separation, -0.01, 1e-9);
  }
  expectDistinct(run);
}

TEST_F(QelcBoxCylinderTest, LyingCylinderTouchesAlongALine) {
  // Along x, 0.01 into the top face, reaching beyond the box at x > 0.5.
  const lsTransform cylinder = alongX({0.4, 0.1, 0.74});
  ShapePair run(QelcBoxCreate(1, 1, 1), nullptr, QelcCylinderCreate(0.25, 0.5), &cylinder);
  ASSERT_EQ(run.run(QelcBoxCylinderIntersect), 1);
  ASSERT_GE(run.result.contactCount, 2);
  double xMin = 1, xMax = -1;
  for (int i = 0; i < run.result.contactCount; ++i) {
    SCOPED_TRACE(i);
    const QelcContact& c = run.contacts[i];
    EXPECT_EQ(wordOf(c), 0x0302);
    expectNear(c.normal, {0, 0, -1}, 1e-12);
    // Under the cylinder's lowest line: on the top face, or where that line leaves the box.
    EXPECT_NEAR(c.position.y, 0.1, 0.0701);
    EXPECT_GE(c.position.z, 0.49 - 1e-12);
    EXPECT_LE(c.position.z, 0.5 + 1e-12);
    xMin = std::fmin(xMin, c.position.x);
    xMax = std::fmax(xMax, c.position.x);
  }
  // The line from the cylinder's end at x = 0.15 to the box's edge at x = 0.5.
  EXPECT_NEAR(xMin, 0.15, 1e-12);
  EXPECT_NEAR(xMax, 0.5, 1e-12);
  expectDistinct(run);
}

TEST_F(QelcBoxCylinderTest, SideAlongABoxEdgeTouchesOnThatEdge) {
  // The cylinder's axis runs beside the edge y = z = 0.5 (along x), 0.17 out on both axes, so
  // that the edge lies 0.2404 from it, inside r = 0.25; then turned 30 degrees about z.
  struct Case {
    const char* what;
    double turn;
  } cases[] = {{"parallel", 0.0}, {"turned 30 degrees", M_PI / 6}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const lsTransform cylinder = compose(turned({0, 0, 1}, k.turn, {0, 0.67, 0.67}), alongX({0, 0, 0}));
    double separation, offset;
    lsVec3 normal, points[48];
    int codes[48];
    lsVec3* end = points;
    unsigned char axis;
    ASSERT_TRUE(OverlapOBBCyl(separation, normal, offset, end, 0.002, kHalf, 0.25, 0.25, cylinder, codes, axis, false));
    EXPECT_EQ(axis, 3);
    ASSERT_GE(end - points, 2);
    EXPECT_LE(end - points, 3);
    EXPECT_LT(separation, 0.0);
    for (long i = 0; i < end - points; ++i) {
      EXPECT_EQ(codes[i], 0);
      EXPECT_NEAR(points[i].y, 0.5, 1e-12);
      EXPECT_NEAR(points[i].z, 0.5, 1e-12);
    }
    // The normal points from the cylinder's axis out through the edge, towards the box.
    EXPECT_LT(normal.y, 0.0);
    EXPECT_LT(normal.z, 0.0);
    if (k.turn == 0.0) {
      EXPECT_NEAR(separation, 0.17 * std::sqrt(2.0) - 0.25, 1e-12);
      expectNear(normal, {0, -M_SQRT1_2, -M_SQRT1_2}, 1e-12);
    }
    ShapePair run(QelcBoxCreate(1, 1, 1), nullptr, QelcCylinderCreate(0.25, 0.5), &cylinder);
    ASSERT_EQ(run.run(QelcBoxCylinderIntersect), 1);
    for (int i = 0; i < run.result.contactCount; ++i) {
      EXPECT_NEAR(run.contacts[i].position.y, 0.5, 1e-12);
      EXPECT_NEAR(run.contacts[i].position.z, 0.5, 1e-12);
    }
  }
}

TEST_F(QelcBoxCylinderTest, RimDirectionRejectsACylinderBesideAVerticalEdge) {
  // Upright beside the edge x = y = 0.5: each face axis overlaps it (0.2 out, r = 0.25), but
  // across the diagonal the edge lies 0.2·√2 - 0.25 = 0.033 away, beyond the tolerance.
  for (const double out : {0.2, 0.176}) {
    SCOPED_TRACE(out);
    const bool touches = std::sqrt(2.0) * out - 0.25 <= 0.002;
    const lsTransform cylinder = at({0.5 + out, 0.5 + out, 0});
    double separation, offset;
    lsVec3 normal, points[48];
    int codes[48];
    lsVec3* end = points;
    unsigned char axis;
    EXPECT_EQ(OverlapOBBCyl(separation, normal, offset, end, 0.002, kHalf, 0.25, 0.25, cylinder, codes, axis, false),
              touches);
    if (!touches) {
      EXPECT_EQ(axis, 3);
    }
    ShapePair run(QelcBoxCreate(1, 1, 1), nullptr, QelcCylinderCreate(0.25, 0.5), &cylinder);
    EXPECT_EQ(run.run(QelcBoxCylinderIntersect), touches ? 1 : 0);
  }
}

TEST_F(QelcBoxCylinderTest, CylinderClipReportsTheSurfacesItEntersAndLeaves) {
  struct Case {
    const char* what;
    lsVec3 p, d;
    double t0, t1;
    bool hits;
    double u0, u1;
    int kind0, kind1;
  } cases[] = {
      {"along the axis", {0.5, 0, 0}, {0, 0, 1}, -5, 5, true, -2, 2, 1, 1},
      {"across the axis", {0, 0, 0}, {1, 0, 0}, -5, 5, true, -1, 1, 0, 0},
      {"across, above the top", {0, 0, 2.5}, {1, 0, 0}, -5, 5, false, -5, 5, -1, -1},
      {"along, outside the radius", {1.5, 0, 0}, {0, 0, 1}, -5, 5, false, -5, 5, -1, -1},
      // In through the side at t = -1, out through the top at t = 1.
      {"side to top", {0, 0, 1}, {1, 0, 2}, -5, 5, true, -1, 0.5, 0, 1},
      // The interval ends inside: not narrowed, the kinds still say what bounds the line.
      {"ends inside", {0, 0, 0}, {1, 0, 0}, -0.5, 0.25, true, -0.5, 0.25, 0, 0},
      {"entered after the interval", {0, 0, 0}, {1, 0, 0}, 2, 3, false, 2, 3, -1, -1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    double t0 = k.t0, t1 = k.t1;
    int kind0 = 7, kind1 = 7;
    EXPECT_EQ(SegmentCylinderIntersectWithOutput(t0, t1, k.p, k.d, 1.0, 2.0, kind0, kind1), k.hits);
    EXPECT_EQ(kind0, k.kind0);
    EXPECT_EQ(kind1, k.kind1);
    if (!k.hits) continue;
    EXPECT_DOUBLE_EQ(t0, k.u0);
    EXPECT_DOUBLE_EQ(t1, k.u1);
  }
  // The appending forms: the cut ends only, or both ends of the part inside.
  lsVec3 out[4];
  lsVec3* end = out;
  AddBoxCylClippedPoints(end, {0, 0, 0}, {2, 0, 0}, 1.0, 2.0, -1.0, 1.0);
  ASSERT_EQ(end - out, 2);
  expectNear(out[0], {-1, 0, 0}, 1e-15);
  expectNear(out[1], {1, 0, 0}, 1e-15);
  end = out;
  AddBoxCylClippedPoints(end, {0, 0, 0}, {0.5, 0, 0}, 1.0, 2.0, -1.0, 1.0);
  EXPECT_EQ(end - out, 0);
  end = out;
  double t0 = -1, t1 = 1;
  ASSERT_TRUE(AddBoxCylSegmentPointsWithOutput(end, {0.5, 0, 0}, {0, 0, 0.5}, 1.0, 2.0, t0, t1));
  ASSERT_EQ(end - out, 2);
  EXPECT_EQ(t0, -1.0);
  EXPECT_EQ(t1, 1.0);
}
