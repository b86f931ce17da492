// A box against a sphere (one contact: the closest point outside, the least deep face inside)
// and against a capsule (its end spheres, then its straight part through the box-cylinder test).
#include <gtest/gtest.h>

#include <cmath>

#include "QelcContact.h"
#include "QelcCore.h"
#include "QelcPrimitivePairs.h"
#include "QelcPrimitives.h"
#include "support/QelcPairTestSupport.h"

namespace {

using QelcPairTest::alongX;
using QelcPairTest::at;
using QelcPairTest::expectNear;
using QelcPairTest::ShapePair;
using QelcPairTest::turned;
using QelcPairTest::wordOf;

class QelcBoxSphereCapsuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QelcTerm();
    QelcInit(20, 20);
    QelcSphereRegisterType();
    QelcBoxRegisterType();
    QelcCapsuleRegisterType();
  }
  void TearDown() override { QelcTerm(); }
};

}  // namespace

TEST_F(QelcBoxSphereCapsuleTest, SphereTouchesTheBoxAtItsClosestPointOrItsLeastDeepFace) {
  const double s3 = 1.0 / std::sqrt(3.0), s2 = 1.0 / std::sqrt(2.0);
  struct Case {
    const char* what;
    lsVec3 boxSize;
    lsTransform box;
    double r, tolerance;  // each model's
    lsVec3 centre;        // world
    bool touches;
    double separation;
    uint16_t word;
    lsVec3 normal, position;
  } cases[] = {
      // Apart by exactly the summed tolerance 0.125: the test is separation <= tolerance.
      {"over the top face", {1, 1, 1}, at({0, 0, 0}), 0.25, 0.0625, {0, 0, 0.875}, true, 0.125, 0x0302, {0, 0, -1},
       {0, 0, 0.5}},
      {"1e-9 farther", {1, 1, 1}, at({0, 0, 0}), 0.25, 0.0625, {0, 0, 0.875 + 1e-9}, false, 0, 0, {}, {}},
      {"beyond a corner", {1, 1, 1}, at({0, 0, 0}), 0.2, 0.001, {0.6, 0.6, 0.6}, true, 0.1 * std::sqrt(3.0) - 0.2,
       0x0300, {-s3, -s3, -s3}, {0.5, 0.5, 0.5}},
      {"beyond an edge", {1, 1, 1}, at({0, 0, 0}), 0.2, 0.001, {0.6, 0.6, 0}, true, 0.1 * std::sqrt(2.0) - 0.2, 0x0301,
       {-s2, -s2, 0}, {0.5, 0.5, 0}},
      // The centre at the centre of a cube: x before y and z, the face at +h first.
      {"at the centre", {1, 1, 1}, at({0, 0, 0}), 0.2, 0.001, {0, 0, 0}, true, -0.7, 0x0302, {-1, 0, 0}, {0.5, 0, 0}},
      // Inside near the -y face: that face, normal +e_y.
      {"inside near -y", {1, 1, 1}, at({0, 0, 0}), 0.1, 0.001, {0.1, -0.45, 0.2}, true, -0.15, 0x0302, {0, 1, 0},
       {0.1, -0.5, 0.2}},
      // Half extents (0.5, 1, 1.5) turned a quarter about x: local y stands up, its face at z = 1.
      {"turned box", {1, 2, 3}, turned({1, 0, 0}, M_PI / 2, {0, 0, 0}), 0.25, 0.001, {0.2, 0.3, 1.2}, true, -0.05,
       0x0302, {0, 0, -1}, {0.2, 0.3, 1}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const lsTransform sphere = at(k.centre);
    ShapePair run(QelcBoxCreate(k.boxSize.x, k.boxSize.y, k.boxSize.z), &k.box, QelcSphereCreate(k.r), &sphere,
                  k.tolerance);
    const int answer = run.run(QelcBoxSphereIntersect);
    if (!QelcPairTest::expectSingleAnswer(run, answer, k.touches)) continue;
    const QelcContact& c = run.contacts[0];
    if (k.what == std::string("over the top face"))
      EXPECT_EQ(c.separation, k.separation);
    else
      EXPECT_NEAR(c.separation, k.separation, 1e-12);
    EXPECT_EQ(wordOf(c), k.word);
    expectNear(c.normal, k.normal, 1e-12);
    expectNear(c.position, k.position, 1e-12);
    EXPECT_EQ(c.surfaceIndex, 0);
  }
}

TEST_F(QelcBoxSphereCapsuleTest, CapsuleContactsComeFromItsEndsOrItsSide) {
  struct Case {
    const char* what;
    double r, l;
    lsTransform capsule;
    int count;
    uint16_t word;
    int lowerEnd, upperEnd;  // contacts with second index -1 and +1
  } cases[] = {
      // Lying 0.01 deep on the top face: both end spheres, so the side is not asked.
      {"lying", 0.1, 0.5, alongX({0, 0, 0.59}), 2, 0x0302, 1, 1},
      // Standing on its lower end: that end alone, the normal along its axis.
      {"standing", 0.1, 0.5, at({0.1, 0.2, 1.09}), 1, 0x0202, 1, 0},
      // Lying across the box with both ends beyond it: the straight part alone.
      {"across", 0.1, 1.0, alongX({0, 0, 0.59}), -1, 0x0302, 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ShapePair run(QelcBoxCreate(1, 1, 1), nullptr, QelcCapsuleCreate(k.r, 2 * k.l), &k.capsule);
    ASSERT_EQ(run.run(QelcBoxCapsuleIntersect), 1);
    if (k.count > 0) {
      ASSERT_EQ(run.result.contactCount, k.count);
    } else {
      ASSERT_GE(run.result.contactCount, 2);
    }
    int lower = 0, upper = 0;
    for (int i = 0; i < run.result.contactCount; ++i) {
      SCOPED_TRACE(i);
      const QelcContact& c = run.contacts[i];
      EXPECT_EQ(wordOf(c), k.word);
      EXPECT_NEAR(c.separation, -0.01, 1e-9);
      expectNear(c.normal, {0, 0, -1}, 1e-12);
      // On the box's top face, or where the capsule's lowest line leaves the box.
      EXPECT_GE(c.position.z, 0.49 - 1e-12);
      EXPECT_LE(c.position.z, 0.5 + 1e-12);
      if (k.count > 0) {
        EXPECT_NEAR(c.position.z, 0.5, 1e-12);
      }
      lower += c.index2 == -1;
      upper += c.index2 == 1;
      if (c.index2 != 0) {
        EXPECT_NEAR(c.position.x, k.capsule.m[3][0] + c.index2 * k.l * k.capsule.m[2][0], 1e-12);
      }
    }
    EXPECT_EQ(lower, k.lowerEnd);
    EXPECT_EQ(upper, k.upperEnd);
    expectNear(run.result.normal, {0, 0, -1}, 1e-12);
  }
}

// With both ends taken and no side, the shapes' separation is the deepest end's: one contact
// asked for keeps it, not a sentinel.
TEST_F(QelcBoxSphereCapsuleTest, LyingCapsuleReducedToOneContactKeepsItsDepth) {
  // Tilted about y so that the lower end lies 0.02 deep and the upper 0.01.
  const double tilt = std::asin(0.01);
  const lsTransform capsule = QelcPairTest::compose(turned({0, 1, 0}, -tilt, {0, 0, 0.585}), alongX({0, 0, 0}));
  ShapePair run(QelcBoxCreate(1, 1, 1), nullptr, QelcCapsuleCreate(0.1, 1.0), &capsule);
  run.request.contactMaxCount = 1;
  ASSERT_EQ(run.run(QelcBoxCapsuleIntersect), 1);
  ASSERT_EQ(run.result.contactCount, 1);
  const QelcContact& c = run.contacts[0];
  ASSERT_TRUE(c.index2 == -1 || c.index2 == 1);
  EXPECT_NEAR(c.separation, c.index2 == -1 ? -0.02 : -0.01, 1e-9);
}

TEST_F(QelcBoxSphereCapsuleTest, OverlapOBBCapKeepsOnlyContactsBeyondItsEnds) {
  // An upright capsule whose lower end sits in the top face and whose straight part runs past a
  // box edge: the upper end is far, the lower end's closest point lies below its centre.
  QelcContact two[2] = {};
  const lsTransform capsule = at({0, 0, 1.09});
  EXPECT_EQ(OverlapOBBCap(two, 0.002, {0.5, 0.5, 0.5}, 0.1, 0.5, capsule), 1);
  EXPECT_EQ(two[0].index2, -1);
  EXPECT_NEAR(two[0].separation, -0.01, 1e-12);
  // Leaning towards the box with its lower end beside the wall x = 0.5, 0.01 into it: that end's
  // closest point lies on the straight part's side of its centre, so the end is not taken.
  const double lean = 0.3;
  const lsVec3 e0 = {0.59, 0, 0.2}, a = {-std::sin(lean), 0, std::cos(lean)};
  const lsTransform leaning = turned({0, 1, 0}, -lean, {e0.x + 0.5 * a.x, 0, e0.z + 0.5 * a.z});
  EXPECT_EQ(OverlapOBBCap(two, 0.002, {0.5, 0.5, 0.5}, 0.1, 0.5, leaning), 0);
  // Upright beside the wall: both ends' closest points lie on their equators.
  EXPECT_EQ(OverlapOBBCap(two, 0.002, {0.5, 0.5, 0.5}, 0.1, 0.5, at({0.59, 0, 0})), 2);
  EXPECT_EQ(two[0].index2, -1);
  EXPECT_EQ(two[1].index2, 1);
}
