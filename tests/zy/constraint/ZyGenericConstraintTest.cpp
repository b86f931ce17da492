// The generic constraint: its row operations on a hand-built row interface of two slots
// (h = 0.01), each row checkable by hand, and subclasses stepped at 60 Hz under gravity: a
// spherical row keeping two tumbling boxes' points together, an update without rows leaving a box
// in free fall, and the kinematic update's calls.
#include <Zy/ZyGenericConstraint>
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "QeldBaseConstraint.h"
#include "QeldPathUserGenericJoints.h"
#include "support/AnchoredBoxScene.h"
#include "support/LogCapture.h"

namespace {

using Zy::ZyGenericConstraint;
using CI = ZyGenericConstraint::ConstraintInternal;
using V3 = ZyMath::Vector3T<double>;

constexpr double kSentinel = 99.0;

// Two slots with identity axes, their points and offsets set by the test, row arrays of 16 rows
// filled with a sentinel (the Jacobians zero, as the builder leaves them), 1/h = 100.
class HandBuiltRows : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(frames, 0, sizeof frames);
    std::memset(offsets, 0, sizeof offsets);
    std::memset(blocks, 0, sizeof blocks);
    for (int s = 0; s < 6; ++s)
      for (int k = 0; k < 3; ++k) frames[s][5 * k] = 1.0;
    for (double* a : {phi, velocity, lower, upper, epsilon, gamma}) std::fill(a, a + 16, kSentinel);
    std::fill(flags, flags + 16, 0);
    for (int s = 0; s < 6; ++s) jacobians[s] = blocks[s];
    ci.partCount = 2;
    ci.maxRowCount = 16;
    ci.rowCount = 0;
    for (int s = 0; s < 2; ++s) {
      ci.attachmentFrames[s] = frames[s];
      ci.attachmentOffsets[s] = offsets[s];
    }
    ci.factors = {phi, velocity, lower, upper, epsilon, gamma, jacobians, flags, nullptr, nullptr, 100.0};
    ci.lowLevelConstraint = nullptr;
  }
  void point(int slot, double x, double y, double z) {
    frames[slot][12] = x;
    frames[slot][13] = y;
    frames[slot][14] = z;
  }
  // Slot's axes turned by angle about z.
  void turnAboutZ(int slot, double angle) {
    const double c = std::cos(angle), s = std::sin(angle);
    const double axes[3][3] = {{c, s, 0.0}, {-s, c, 0.0}, {0.0, 0.0, 1.0}};
    for (int k = 0; k < 3; ++k)
      for (int e = 0; e < 3; ++e) frames[slot][4 * k + e] = axes[k][e];
  }
  std::vector<double> row(int slot, int r) const { return {blocks[slot] + 6 * r, blocks[slot] + 6 * r + 6}; }

  double frames[6][16];
  double offsets[6][3];
  double blocks[6][16 * 6];
  double* jacobians[6];
  double phi[16], velocity[16], lower[16], upper[16], epsilon[16], gamma[16];
  int32_t flags[16];
  CI ci{};
};

// Each add writes its rows at rowCount and advances it by the count it returns, leaving the rows
// before it as they were.
TEST_F(HandBuiltRows, EachAddWritesAtRowCountAndAdvancesIt) {
  point(0, 0.3, 0.0, 0.0);
  struct Add {
    const char* name;
    int rows;
    std::function<int(CI&)> call;
  };
  double along = 0.0;
  const std::vector<Add> adds = {
      {"spherical", 3, [](CI& c) { return c.addSphericalConstraint(-1); }},
      {"spherical in slot 1's axes", 3, [](CI& c) { return c.addSphericalConstraint(1); }},
      {"dot2 along an axis", 1, [](CI& c) { return c.addDot2Constraint(V3(0.3, 0.0, 0.0), 0, 0); }},
      {"dot2 along a direction", 1, [](CI& c) { return c.addDot2Constraint(V3(0.3, 0.0, 0.0), 1, V3(0, 1, 0)); }},
      {"dot1", 1, [](CI& c) { return c.addDot1Constraint(0, 1); }},
      {"axial", 1, [](CI& c) { return c.addAxialRow(V3(0.0, 0.0, 1.0)); }},
      {"distance", 1, [](CI& c) { return c.addDistanceConstraint(0.1); }},
      {"line-point", 1, [&along](CI& c) { return c.addLinePointDistanceConstraint(0, 1, 1, 0.1, along); }},
  };
  int expected = 0;
  for (const Add& add : adds) {
    SCOPED_TRACE(add.name);
    if (expected > 0) phi[expected - 1] = -7.0;  // the last row before: must stay
    EXPECT_EQ(add.call(ci), add.rows);
    expected += add.rows;
    EXPECT_EQ(ci.rowCount, expected);
    if (expected - add.rows > 0) {
      EXPECT_EQ(phi[expected - add.rows - 1], -7.0);
    }
    EXPECT_NE(flags[expected - 1], 0);
    EXPECT_EQ(phi[expected], kSentinel);  // nothing past the new rows
  }
  EXPECT_EQ(expected, 12);
}

// An add that would pass maxRowCount writes nothing and returns 0; one that fits still goes in.
TEST_F(HandBuiltRows, AnAddPastTheCapacityWritesNothing) {
  ci.maxRowCount = 4;
  point(0, 1.0, 0.0, 0.0);
  ASSERT_EQ(ci.addSphericalConstraint(-1), 3);
  ZyTest::LogCapture log;
  EXPECT_EQ(ci.addSphericalConstraint(-1), 0);
  EXPECT_EQ(ci.rowCount, 3);
  EXPECT_EQ(phi[3], kSentinel);
  EXPECT_EQ(row(0, 3), std::vector<double>(6, 0.0));
  EXPECT_EQ(log.size(), 1u);
  EXPECT_EQ(ci.addDistanceConstraint(0.5), 1);
  EXPECT_EQ(ci.addDot1Constraint(0, 1), 0);
  EXPECT_EQ(ci.rowCount, 4);
}

// Coincident points give the distance row the world x axis and phi = −distance.
TEST_F(HandBuiltRows, ADistanceRowOnCoincidentPointsRunsAlongX) {
  offsets[0][1] = 1.0;  // o0 = (0, 1, 0): o0 × x = (0, 0, −1)
  ASSERT_EQ(ci.addDistanceConstraint(0.5), 1);
  EXPECT_EQ(phi[0], -0.5);
  EXPECT_EQ(row(0, 0), (std::vector<double>{1, 0, 0, 0, 0, -1}));
  EXPECT_EQ(row(1, 0), (std::vector<double>{-1, 0, 0, 0, 0, 0}));
  EXPECT_EQ(flags[0] & 0xff, 10);
}

// Slot b at the origin with axis x, point a at (2, 3, 4), distance 4: t = 2, p = (0, 3, 4), L = 5,
// n = (0, 0.6, 0.8), phi = 1. With o_a = (0, 0, 1): J_a angular o_a × n = (−0.6, 0, 0); with
// o_b = 0: J_b angular n × (t·x) = (0, 1.6, −1.2). Kind 10, other bits kept.
TEST_F(HandBuiltRows, ALinePointRowRunsFromTheLineToThePoint) {
  point(0, 2.0, 3.0, 4.0);
  offsets[0][2] = 1.0;
  flags[0] = 64 | 4 | 16;
  double along = 0.0;
  ASSERT_EQ(ci.addLinePointDistanceConstraint(0, 1, 0, 4.0, along), 1);
  EXPECT_EQ(along, 2.0);
  EXPECT_NEAR(phi[0], 1.0, 1e-15);
  const std::vector<double> a = row(0, 0), b = row(1, 0);
  const double expectA[6] = {0, 0.6, 0.8, -0.6, 0, 0}, expectB[6] = {0, -0.6, -0.8, 0, 1.6, -1.2};
  for (int e = 0; e < 6; ++e) {
    EXPECT_NEAR(a[e], expectA[e], 1e-15) << "slot a, entry " << e;
    EXPECT_NEAR(b[e], expectB[e], 1e-15) << "slot b, entry " << e;
  }
  EXPECT_EQ(flags[0], 64 | 10);
  EXPECT_EQ(lower[0], -DBL_MAX);
  EXPECT_EQ(upper[0], DBL_MAX);
}

// A point on the line has no direction: no row, 0 returned, along set all the same.
TEST_F(HandBuiltRows, ALinePointRowOfAPointOnTheLineIsNotWritten) {
  point(0, 3.0, 0.0, 0.0);
  double along = 0.0;
  ZyTest::LogCapture log;
  EXPECT_EQ(ci.addLinePointDistanceConstraint(0, 1, 0, 1.0, along), 0);
  EXPECT_EQ(along, 3.0);
  EXPECT_EQ(ci.rowCount, 0);
  EXPECT_EQ(phi[0], kSentinel);
  EXPECT_EQ(flags[0], 0);
  EXPECT_EQ(log.size(), 1u);
}

// The axial row writes only its Jacobian, open bounds and the angular bit: phi and velocity are
// the caller's.
TEST_F(HandBuiltRows, AnAxialRowLeavesPhiAndVelocityToTheCaller) {
  flags[0] = 8;
  ASSERT_EQ(ci.addAxialRow(V3(0.0, 0.6, 0.8)), 1);
  EXPECT_EQ(row(0, 0), (std::vector<double>{0, 0, 0, 0, 0.6, 0.8}));
  EXPECT_EQ(row(1, 0), (std::vector<double>{0, 0, 0, 0, -0.6, -0.8}));
  EXPECT_EQ(phi[0], kSentinel);
  EXPECT_EQ(velocity[0], kSentinel);
  EXPECT_EQ(flags[0], 8 | 4);
  EXPECT_EQ(lower[0], -DBL_MAX);
}

// Stiffness 1e4 and damping 100 at 1/h = 100: c·b/h = 1, γ = 0.5, ε = γ·c/h² = 0.5; damping
// DBL_MAX is rigid (0, 0); a loss of 0.2 is ε = 20, γ = 0.
TEST_F(HandBuiltRows, SetStrengthGivesTheRowItsOwnFactors) {
  struct Case {
    const char* name;
    std::function<void(ZyGenericConstraint::ConstraintInternalFactors&)> set;
    double epsilon, gamma;
    int flags;
  };
  const std::vector<Case> cases = {
      {"stiffness and damping", [](auto& f) { f.setStrength(3, 1e4, 100.0); }, 0.5, 0.5, 8 | 32},
      {"rigid", [](auto& f) { f.setStrength(3, 1e4, DBL_MAX); }, 0.0, 0.0, 8 | 32},
      {"loss", [](auto& f) { f.setStrength(3, 0.2); }, 20.0, 0.0, 16 | 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    flags[3] = 2;
    c.set(ci.factors);
    EXPECT_DOUBLE_EQ(epsilon[3], c.epsilon);
    EXPECT_DOUBLE_EQ(gamma[3], c.gamma);
    EXPECT_EQ(flags[3], 2 | c.flags);
  }
}

// A row outside the block is reported as an assertion and nothing is written; a stiffness that is
// not positive (which would make ε NaN or negative) is refused.
TEST_F(HandBuiltRows, SetStrengthRefusesABadRowOrStiffness) {
  const std::string assertion =
      "zy/src/ZyGenericConstraint:";  // file:line: assertion '...' failed: message
  const std::string message = "ZyGenericConstraint::ConstraintInternalFactors::setStrength: invalid row index";
  for (int bad : {16, -1}) {
    SCOPED_TRACE(bad);
    ZyTest::LogCapture log;
    ci.factors.setStrength(bad, 1e4, 100.0);
    ci.factors.setStrength(bad, 0.2);
    const auto entries = log.entries();
    const auto asserted = std::count_if(entries.begin(), entries.end(), [&](const auto& e) {
      return e.text.rfind(assertion, 0) == 0 && e.text.find(message) != std::string::npos;
    });
    EXPECT_EQ(asserted, 2);
  }
  for (double stiffness : {0.0, -5.0, std::numeric_limits<double>::quiet_NaN()}) {
    SCOPED_TRACE(stiffness);
    ZyTest::LogCapture log;
    ci.factors.setStrength(2, stiffness, 100.0);
    EXPECT_EQ(epsilon[2], kSentinel);
    EXPECT_EQ(gamma[2], kSentinel);
    EXPECT_EQ(flags[2], 0);
    EXPECT_EQ(log.size(), 1u);
  }
  EXPECT_TRUE(std::all_of(epsilon, epsilon + 16, [](double e) { return e == kSentinel; }));
}

// Frame 0 turned by a about z relative to frame 1 reads a about either slot's z axis; fed its
// last result, the angle keeps counting past ±π, three turns each way.
TEST_F(HandBuiltRows, TheAngularPositionCountsWholeTurns) {
  for (int slot : {0, 1})
    for (double direction : {1.0, -1.0}) {
      SCOPED_TRACE(testing::Message() << "slot " << slot << ", direction " << direction);
      double angle = 0.0;
      const int steps = 600;
      for (int k = 1; k <= steps; ++k) {
        turnAboutZ(0, direction * 6.0 * std::numbers::pi * k / steps);
        angle = ci.getAngularPosition(slot, 2, angle);
      }
      EXPECT_NEAR(angle, direction * 6.0 * std::numbers::pi, 1e-9);
    }
  turnAboutZ(0, 0.25);
  EXPECT_NEAR(ci.getAngularPosition(0, 2, 0.0), 0.25, 1e-15);
  EXPECT_NEAR(ci.getAngularPosition(0, 2, 2.0 * std::numbers::pi), 0.25 + 2.0 * std::numbers::pi, 1e-12);
}

// d·axis of the slot: point 0 at (1, 2, 3), slot 1 turned a quarter about z (its x is world y).
TEST_F(HandBuiltRows, TheLinearPositionIsTheSeparationAlongAnAxis) {
  point(0, 1.0, 2.0, 3.0);
  turnAboutZ(1, std::numbers::pi / 2);
  EXPECT_NEAR(ci.getLinearPosition(1, 0), 2.0, 1e-15);
  EXPECT_NEAR(ci.getLinearPosition(0, 2), 3.0, 1e-15);
}

// A target orientation that is zero or not finite has no rotation: refused before any row.
TEST_F(HandBuiltRows, ASphericalLockToAZeroOrNaNQuaternionIsRefused) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const ZyMath::QuaternionT<double>& q : {ZyMath::QuaternionT<double>(0, 0, 0, 0),
                                               ZyMath::QuaternionT<double>(1e-7, 0, 0, 0),
                                               ZyMath::QuaternionT<double>(nan, 0, 0, 0)}) {
    ZyTest::LogCapture log;
    EXPECT_EQ(ci.addSphericalLock(q, V3(0, 0, 0)), 0);
    EXPECT_EQ(ci.rowCount, 0);
    EXPECT_EQ(phi[0], kSentinel);
    EXPECT_EQ(log.size(), 1u);
  }
}

// printRows: one line per row, then one per row and body; nothing without rows.
TEST_F(HandBuiltRows, PrintRowsWritesEachRowAndItsJacobians) {
  testing::internal::CaptureStdout();
  ci.printRows();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  point(0, 0.0, 0.0, 2.0);
  ASSERT_EQ(ci.addDistanceConstraint(0.5), 1);
  velocity[0] = 0.25;
  testing::internal::CaptureStdout();
  ci.printRows();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.rfind("row 0: phi=1.500 v0=0.250 min=-1.79769e+308 max=1.79769e+308\nrow 0, b 0 G=0.000 0.000 1.000 ", 0),
            0u)
      << out;
  EXPECT_NE(out.find("\nrow 0, b 1 G="), std::string::npos) << out;
  EXPECT_NE(out.find(" -1.000 0.000 0.000 0.000\n"), std::string::npos) << out;  // −u, the zeros may print −0
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 3);
}

// ---- subclasses on a world ----

// Writes what its function writes, counts the calls of both updates.
class Scripted : public ZyGenericConstraint {
 public:
  explicit Scripted(std::function<void(CI*)> rows) : ZyGenericConstraint(2, 6), rows(std::move(rows)) {
    addConstraintEquationDefinition("Rows");
  }
  void update(CI* ci) override {
    ++updates;
    rows(ci);
  }
  void updateKinematic(double h) override { kinematicSteps.push_back(h); }
  std::function<void(CI*)> rows;
  int updates = 0;
  std::vector<double> kinematicSteps;
};

// Two 1 kg boxes, levers 0.5 m to the common point (0.5, 0, 0), one spun at 2 rad/s about an axis
// off its lever: the spherical rows keep the points within 1e-3 m for 5 s.
TEST(ZyGenericConstraintOnAWorld, SphericalRowsKeepTwoTumblingBoxesTogether) {
  AnchoredBox::Scene scene(0.0, 0.0, 0.0);
  Zy::ZyPart* other = scene.addBox(1.0, 0.0, 0.0);
  auto* joint = scene.add(new Scripted([](CI* ci) { ci->addSphericalConstraint(-1); }));
  joint->setPart(0, scene.box);
  joint->setPart(1, other);
  joint->setPartAttachmentPosition(0, 0.5, 0.0, 0.0);
  joint->setPartAttachmentPosition(1, 0.5, 0.0, 0.0);
  scene.box->setAngularVelocity({0.0, 1.2, 1.6});
  double farthest = 0.0;
  for (int k = 0; k < 300; ++k) {
    scene.step();
    farthest = std::max(farthest, AnchoredBox::Scene::separation(*joint));
  }
  EXPECT_LT(farthest, 1e-3);
  EXPECT_EQ(joint->updates, 300);
  EXPECT_GT(other->getAngularVelocity().length(), 0.1);  // the spin reached the other box
}

// A box joined at its centre to the static anchor and spun at 1 rad/s: the spherical lock to the
// identity stops the turn and holds the box at the orientation it had, the relative quaternion
// of the attachments near the identity.
TEST(ZyGenericConstraintOnAWorld, ASphericalLockHoldsTheRelativeOrientation) {
  AnchoredBox::Scene scene(0.0, 0.0, 0.0);
  auto* joint = scene.add(new Scripted([](CI* ci) {
    ci->addSphericalConstraint(-1);
    ci->addSphericalLock();
  }));
  joint->setPart(0, scene.anchor);
  joint->setPart(1, scene.box);
  joint->setPartAttachmentPosition(0, 0.0, 0.0, 0.0);
  joint->setPartAttachmentPosition(1, 0.0, 0.0, 0.0);
  scene.box->setAngularVelocity({0.0, 0.6, 0.8});
  scene.step(60);
  EXPECT_LT(scene.box->getAngularVelocity().length(), 1e-3);
  ZyMath::QuaternionT<double> q(0, 0, 0, 0);
  joint->getAttachmentRelativeQuaternion(q);
  EXPECT_NEAR(std::abs(q.w()), 1.0, 1e-4);
  EXPECT_LT(std::hypot(q.x(), q.y(), q.z()), 0.02);  // at most the turn of the first step
}

// An update that adds no row, on a constraint without friction: the box falls freely,
// v_z = −N·h·g after N steps.
TEST(ZyGenericConstraintOnAWorld, AnUpdateWithoutRowsLeavesTheBoxFalling) {
  AnchoredBox::Scene scene(0.0, 0.0, -1.0);
  auto* joint = scene.add(new Scripted([](CI*) {}));
  joint->setPart(0, scene.anchor);
  joint->setPart(1, scene.box);
  const int n = 30;
  scene.step(n);
  EXPECT_NEAR(scene.box->getLinearVelocity()[2], -n * AnchoredBox::kH * AnchoredBox::kG, 1e-9);
  EXPECT_NEAR(scene.box->getLinearVelocity()[0], 0.0, 1e-12);
  EXPECT_EQ(joint->updates, n);
}

// The kinematic update runs once a step with h while the parts are on two bodies. The generic
// kind cannot be locked as a whole: lockAll(true) changes nothing, and the update goes on through
// it and through lockAll(false).
TEST(ZyGenericConstraintOnAWorld, TheKinematicUpdateRunsOnceAStep) {
  AnchoredBox::Scene scene(0.0, 0.0, -1.0);
  auto* joint = scene.add(new Scripted([](CI* ci) { ci->addSphericalConstraint(-1); }));
  joint->setPart(0, scene.anchor);
  joint->setPart(1, scene.box);
  scene.step(3);
  EXPECT_EQ(joint->kinematicSteps, std::vector<double>(3, AnchoredBox::kH));
  joint->lockAll(true);
  EXPECT_FALSE(joint->isLockedAll());
  scene.step(2);
  EXPECT_EQ(joint->kinematicSteps, std::vector<double>(5, AnchoredBox::kH));
  joint->lockAll(false);
  scene.step(2);
  EXPECT_EQ(joint->kinematicSteps, std::vector<double>(7, AnchoredBox::kH));
}

// A cleared slot is the world, a body of its own: the box held to the world still takes the
// kinematic update. With both slots cleared nothing is left to move, and it stops.
TEST(ZyGenericConstraintOnAWorld, TheKinematicUpdateFollowsTheSlotsBodies) {
  AnchoredBox::Scene scene(0.0, 0.0, -1.0);
  auto* joint = scene.add(new Scripted([](CI* ci) { ci->addSphericalConstraint(-1); }));
  joint->setPart(0, scene.anchor);
  joint->setPart(1, scene.box);
  joint->setPart(0, nullptr);
  scene.step(2);
  EXPECT_EQ(joint->kinematicSteps.size(), 2u);
  joint->setPart(1, nullptr);
  scene.step(2);
  EXPECT_EQ(joint->kinematicSteps.size(), 2u);
  EXPECT_EQ(joint->getQeldConstraint()->needKinematicUpdate, 0);
}

// The constructor clamps a part count above 6 and a row capacity above 16 (debug messages); the
// equations a subclass names come in index order.
class Sized : public ZyGenericConstraint {
 public:
  Sized(int parts, int rows) : ZyGenericConstraint(parts, rows) {}
  void update(CI*) override {}
  int name(const char* n) { return addConstraintEquationDefinition(n); }
};

TEST(ZyGenericConstraint, TheConstructorCapsSlotsAndRows) {
  ZyTest::LogCapture log;
  Sized big(9, 40);
  EXPECT_EQ(big.getPartSlotCount(), 6);
  EXPECT_EQ(big.getMaxRowCount(), 16);
  EXPECT_EQ(big.getQeldConstraint()->header.bodyCount, 6);
  EXPECT_EQ(log.size(), 2u);
  Sized small(3, 5);
  EXPECT_EQ(small.getPartSlotCount(), 3);
  EXPECT_EQ(small.getMaxRowCount(), 5);
  EXPECT_EQ(small.name("first"), 0);
  EXPECT_EQ(small.name("second"), 1);
  EXPECT_STREQ(small.getConstraintEquations()[1]->getName(), "second");
  EXPECT_EQ(log.size(), 2u);
}

// A reset clears the parts and keeps what the subclass chose: its slot count, its row capacity
// and the low-level record's two links back to it (the owner the row builder calls, the base's).
TEST(ZyGenericConstraint, AResetKeepsItsSizesAndItsOwner) {
  AnchoredBox::Scene scene;
  Sized joint(3, 5);
  joint.setPart(0, scene.anchor);
  joint.setPart(1, scene.box);
  joint._reset();
  EXPECT_EQ(joint.getPart(1), nullptr);
  EXPECT_EQ(joint.getPartSlotCount(), 3);
  EXPECT_EQ(joint.getQeldConstraint()->header.bodyCount, 3);
  EXPECT_EQ(joint.getMaxRowCount(), 5);
  EXPECT_EQ(QeldGenericConstraintGetZyPointer(joint.getQeldConstraint()), &joint);
  EXPECT_EQ(joint.getQeldConstraint()->owner, &joint);
}

}  // namespace
