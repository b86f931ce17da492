// The winch and the double winch as kinds: their defaults, the winch's torque and length
// setters, its drum position and differential position, and the double winch's line
// attachment search and line length update.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "QeldBaseConstraint.h"
#include "QeldBody.h"
#include "QeldConstraintKind.h"
#include "QeldJointKinds.h"
#include "QeldJoints.h"
#include "QeldWinchJoints.h"
#include "QeldcGearJointRows.h"
#include "support/LogCapture.h"
#include "support/MechanismWorld.h"
#include "support/RefusalTable.h"

namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// The tests count this text in the log, so it has to match the logged message to the letter, the
// closing line break included.
constexpr const char* kParallel =
    "QeldDoubleWinchUpdateLineAttachment: cannot update line attachment which are parallel to a pulley's rotation "
    "axis.\n";

// The cast is unchecked, so the constraint must be a winch. The reference leads into the joint's
// own record: tests read results from it that they get through no getter, such as drumPosition,
// and write fields such as positional without passing a setter.
QeldWinchJointData& winchData(QeldBaseConstraint* c) {
  return *static_cast<QeldWinchJointData*>(QeldConstraintGetKindData(c));
}
// The same unchecked access for a double winch; a constraint of another kind would be read with
// the wrong layout.
QeldDoubleWinchJointData& doubleData(QeldBaseConstraint* c) {
  return *static_cast<QeldDoubleWinchJointData*>(QeldConstraintGetKindData(c));
}

// The tolerance is absolute and applies per component, which suits coordinates of the size used
// here, up to 10.
void expectVec(const double* v, double x, double y, double z) {
  EXPECT_NEAR(v[0], x, 1e-12);
  EXPECT_NEAR(v[1], y, 1e-12);
  EXPECT_NEAR(v[2], z, 1e-12);
}

class QeldWinchJointsTest : public ZyTest::MechanismWorld {
 protected:
  // The iteration count belongs to no joint: its setter takes none, so a count of 0 set by one
  // test would still hold in the next. The value put back, 5, is the one the defaults test
  // expects.
  void TearDown() override {
    QeldDoubleWinchJointSetLineAttachmentIterationCount(5);
    MechanismWorld::TearDown();
  }
  // Two pulleys with axes along z and radius 1: a at the origin and b at (10, 0, 0).
  QeldBaseConstraint* pulleys() {
    // The bodies are kept in the fixture because the line length test sets their spins after the
    // joint is made.
    a = body(0.0, 0.0, 0.0);
    b = body(10.0, 0.0, 0.0);
    QeldBaseConstraint* w = joint(QeldDoubleWinchJointCreate, {a, b});
    for (int slot = 0; slot < 2; ++slot) QeldConstraintBodySetAxes(w, slot, 0.0, 0.0, 1.0, 1.0, 0.0, 0.0);
    return w;
  }

  QeldBody* a = nullptr;
  QeldBody* b = nullptr;
};

TEST_F(QeldWinchJointsTest, NewWinchesStartFromTheirDefaults) {
  QeldBaseConstraint* w = QeldWinchJointCreate(world);
  // These values are moved off their defaults before the reset, so the checks below show that the
  // reset writes them and does not just leave what creation wrote.
  QeldWinchJointSetRatio(w, 3.0);
  winchData(w).positional = 0;
  QeldWinchJointUseIndependentReferenceAxes(w, 1);
  QeldWinchJointReset(w);
  const QeldWinchJointData& d = winchData(w);
  EXPECT_EQ(d.ratio, 1.0);
  EXPECT_EQ(d.maxTorque, DBL_MAX);
  EXPECT_EQ(d.minTorque, 0.0);
  EXPECT_EQ(d.differential, 0.0);
  EXPECT_EQ(d.positional, 1);
  EXPECT_EQ(d.positionOffsetMeanLifetime, 1.0 / 6.0);
  EXPECT_EQ(d.minDistance, 0.0);
  EXPECT_EQ(d.maxDistance, DBL_MAX);
  EXPECT_EQ(d.lengthRateFactor, 1.0);
  EXPECT_EQ(d.drumMotion, 3);
  EXPECT_EQ(d.drumReferenceIndex, 0);
  EXPECT_EQ(w->addRows, QeldcAddWinchJoint);
  EXPECT_EQ(w->kinematicUpdate, QeldWinchUpdateKinematic);

  // The double winch is not reset here; its defaults are read straight after creation.
  QeldBaseConstraint* dw = QeldDoubleWinchJointCreate(world);
  const QeldDoubleWinchJointData& e = doubleData(dw);
  EXPECT_EQ(e.radius[0], 1.0);
  EXPECT_EQ(e.radius[1], 1.0);
  EXPECT_EQ(e.lineCount, 1.0);
  EXPECT_EQ(e.maxForce, DBL_MAX);
  EXPECT_EQ(e.minForce, 0.0);
  EXPECT_EQ(e.maxLineLength, DBL_MAX);
  EXPECT_EQ(e.considerPulleyLinearVelocity, 1);
  expectVec(e.lineAttachment[1], 0.0, 0.0, 0.0);
  EXPECT_EQ(dw->addRows, QeldcAddDoubleWinchJoint);
  EXPECT_EQ(dw->kinematicUpdate, QeldDoubleWinchUpdateKinematic);
  EXPECT_EQ(QeldDoubleWinchJointGetLineAttachmentIterationCount(), 5);
}

// Only a torque above 0 is one; the maximum and minimum are not ordered against each other.
TEST_F(QeldWinchJointsTest, WinchTorquesArePositiveAndUnordered) {
  QeldBaseConstraint* w = QeldWinchJointCreate(world);
  // A minimum of 2 above a maximum of 1 is kept as given: neither setter adjusts or refuses the
  // other's value.
  QeldWinchJointSetMaxTorque(w, 1.0);
  QeldWinchJointSetMinTorque(w, 2.0);
  EXPECT_EQ(QeldWinchJointGetMaxTorque(w), 1.0);
  EXPECT_EQ(QeldWinchJointGetMinTorque(w), 2.0);
  // The length, ratio and differential setters return the value they replace: the first call gives
  // the initial 0, the second the 4 set just before.
  EXPECT_EQ(QeldWinchJointSetDistance(w, 4.0), 0.0);
  EXPECT_EQ(QeldWinchJointSetDistance(w, 5.0), 4.0);
  EXPECT_EQ(QeldWinchJointSetMaxDistance(w, 6.0), DBL_MAX);
  EXPECT_EQ(QeldWinchJointSetMinDistance(w, 1.0), 0.0);
  EXPECT_EQ(QeldWinchJointSetRatio(w, 0.5), 1.0);
  EXPECT_EQ(QeldWinchJointSetDifferential(w, 0.2), 0.0);
}

TEST_F(QeldWinchJointsTest, WinchValuesWithoutMeaningAreRefused) {
  QeldBaseConstraint* w = QeldWinchJointCreate(world);
  // Values unlike the defaults (DBL_MAX, 0 and 0), so that a refused call that fell back to a
  // default would show as a change.
  QeldWinchJointSetMaxTorque(w, 10.0);
  QeldWinchJointSetMinTorque(w, 3.0);
  QeldWinchJointSetDistance(w, 2.0);
  // These getters read back the value a refused call was aimed at. Distance also serves the cases
  // that set no field of their own: the null constraint, the bad time step and the wrong kind.
  auto maxTorque = [&] { return QeldWinchJointGetMaxTorque(w); };
  auto minTorque = [&] { return QeldWinchJointGetMinTorque(w); };
  auto distance = [&] { return QeldWinchJointGetDistance(w); };
  // NaN and infinity must be reported as not finite, not as a wrong sign. A maximum torque of
  // exactly 0 is refused too. The wrong-kind case makes its double winch inside the call.
  const ZyTest::Refusal cases[] = {
      {"QeldWinchJointSetMinTorque: The torque must be positive.\n", [&] { QeldWinchJointSetMinTorque(w, -1.0); },
       minTorque},
      {"QeldWinchJointSetMinTorque: Values must be finite.\n", [&] { QeldWinchJointSetMinTorque(w, kNan); }, minTorque},
      {"QeldWinchJointSetMaxTorque: The torque must be positive.\n", [&] { QeldWinchJointSetMaxTorque(w, 0.0); },
       maxTorque},
      {"QeldWinchJointSetRatio: Values must be finite.\n", [&] { QeldWinchJointSetRatio(w, kInf); },
       [&] { return QeldWinchJointGetRatio(w); }},
      {"QeldWinchJointSetDifferential: Values must be finite.\n", [&] { QeldWinchJointSetDifferential(w, kNan); },
       [&] { return QeldWinchJointGetDifferential(w); }},
      {"QeldWinchJointSetDistance: Length must not be negative.\n", [&] { QeldWinchJointSetDistance(w, -1.0); },
       distance},
      {"QeldWinchJointSetMinDistance: Values must be finite.\n", [&] { QeldWinchJointSetMinDistance(w, kNan); },
       [&] { return QeldWinchJointGetMinDistance(w); }},
      {"QeldWinchJointSetMaxDistance: Length must not be negative.\n",
       [&] { QeldWinchJointSetMaxDistance(w, -2.0); }, [&] { return QeldWinchJointGetMaxDistance(w); }},
      {"QeldWinchJointSetDistance: Constraint is null.\n", [&] { QeldWinchJointSetDistance(nullptr, 1.0); }, distance},
      {"QeldWinchUpdateKinematic: The time step must be finite and not negative.\n",
       [&] { QeldWinchUpdateKinematic(w, kInf); }, distance},
      {"QeldWinchJointUpdateDifferentialPosition: Constraint of kind 20 is not of kind 19 (WinchJoint).\n",
       [&] { QeldWinchJointUpdateDifferentialPosition(QeldDoubleWinchJointCreate(world)); }, distance},
  };
  ZyTest::expectRefused(cases, w, static_cast<size_t>(QeldJointKindRecordSize(kQeldKindWinchJoint)));
}

// The drum a turned by 0.4 about x against the world: its position is −0.4. The differential
// position then reproduces the length: o = L/ρ − pos = 2/0.5 + 0.4, or −pos = 0.4 for ratio 0.
// With the positional flag the kinematic update moves o at the differential.
TEST_F(QeldWinchJointsTest, TheDifferentialPositionReproducesTheLineLength) {
  a = body(0.0, 0.0, 0.0);
  b = body(0.0, 2.0, 0.0);
  QeldBaseConstraint* w = joint(QeldWinchJointCreate, {a, b});
  // A quaternion holds the half angle, scalar first, so 0.2 here is a turn of 0.4. The turn
  // follows the joint's creation, so it counts as motion away from the pose the joint was made in.
  QeldBodySetQuaternion(a, std::cos(0.2), std::sin(0.2), 0.0, 0.0);
  QeldWinchJointSetRatio(w, 0.5);
  QeldWinchJointSetDistance(w, 2.0);
  QeldWinchJointUpdateDifferentialPosition(w);
  EXPECT_NEAR(winchData(w).drumPosition, -0.4, 1e-12);
  EXPECT_NEAR(winchData(w).positionOffset, 4.4, 1e-12);
  // A ratio of 0 would divide the length by zero, so the length term drops out and the distance of
  // 2 no longer matters.
  QeldWinchJointSetRatio(w, 0.0);
  QeldWinchJointUpdateDifferentialPosition(w);
  EXPECT_NEAR(winchData(w).positionOffset, 0.4, 1e-12);

  QeldWinchJointSetDifferential(w, 3.0);
  // The offset grows by differential times step: 0.4 + 3 · 0.01 = 0.43.
  QeldWinchUpdateKinematic(w, 0.01);
  EXPECT_NEAR(winchData(w).positionOffset, 0.43, 1e-12);
  // The differential is still 3, so an update that ignored the flag would reach 0.46.
  winchData(w).positional = 0;
  QeldWinchUpdateKinematic(w, 0.01);
  EXPECT_NEAR(winchData(w).positionOffset, 0.43, 1e-12);
}

// Pulleys about z at (0, 0, 0) and (10, 0, 0) with radius 1: the line leaves them at
// (0, −1, 0) and (10, −1, 0). No iterations: the centres.
TEST_F(QeldWinchJointsTest, TheLineLeavesEachPulleyOnItsTangent) {
  QeldBaseConstraint* w = pulleys();
  QeldDoubleWinchUpdateLineAttachment(w);
  // The centre line runs along (1, 0, 0), and its cross product with the axis (0, 0, 1) is (0, −1,
  // 0). Both axes point the same way, so both points lie on the same side, and with equal radii
  // the line stays parallel to the centre line.
  expectVec(doubleData(w).lineAttachment[0], 0.0, -1.0, 0.0);
  expectVec(doubleData(w).lineAttachment[1], 10.0, -1.0, 0.0);
  // The points found above are overwritten by the centres, so the search starts afresh from the
  // centres and not from the previous result.
  QeldDoubleWinchJointSetLineAttachmentIterationCount(0);
  QeldDoubleWinchUpdateLineAttachment(w);
  expectVec(doubleData(w).lineAttachment[0], 0.0, 0.0, 0.0);
  expectVec(doubleData(w).lineAttachment[1], 10.0, 0.0, 0.0);
}

// An axis along the line gives the line no side: said once per update, the centres kept.
TEST_F(QeldWinchJointsTest, APulleyAxisAlongTheLineKeepsItsCentre) {
  QeldBaseConstraint* w = pulleys();
  // The axis now points from pulley 0 to pulley 1, so its cross product with the line is zero. The
  // second axis moves to y to stay perpendicular to it.
  QeldConstraintBodySetAxes(w, 0, 1.0, 0.0, 0.0, 0.0, 1.0, 0.0);
  ZyTest::LogCapture log;
  QeldDoubleWinchUpdateLineAttachment(w);
  // One message although five iterations are allowed: the search ends at the first parallel axis.
  EXPECT_EQ(log.count(kParallel), 1u);
  EXPECT_EQ(log.size(), 1u);
  expectVec(doubleData(w).lineAttachment[0], 0.0, 0.0, 0.0);
  // Pulley 1's own axis would give a tangent, but pulley 0 comes first and ends the search before
  // pulley 1 is moved.
  expectVec(doubleData(w).lineAttachment[1], 10.0, 0.0, 0.0);

  // Only pulley 1 along the line: pulley 0's point of that iteration stays.
  QeldConstraintBodySetAxes(w, 0, 0.0, 0.0, 1.0, 1.0, 0.0, 0.0);
  QeldConstraintBodySetAxes(w, 1, 1.0, 0.0, 0.0, 0.0, 1.0, 0.0);
  log.clear();
  QeldDoubleWinchUpdateLineAttachment(w);
  EXPECT_EQ(log.count(kParallel), 1u);
  // Pulley 0 has already moved when pulley 1 is found parallel. The line direction is therefore
  // the one taken before that move: from (0, −1, 0) to (10, 0, 0) it would be (10, 1, 0), which is
  // not parallel to x.
  expectVec(doubleData(w).lineAttachment[0], 0.0, -1.0, 0.0);
  expectVec(doubleData(w).lineAttachment[1], 10.0, 0.0, 0.0);
}

// L += rate·h/N with rate = (W0·a0)·r0 + v_L − (W1·a1)·r1, clamped to the range.
TEST_F(QeldWinchJointsTest, TheLineLengthFollowsThePulleysAndTheReelingSpeed) {
  QeldBaseConstraint* w = pulleys();
  QeldDoubleWinchJointData& d = doubleData(w);
  struct Case {
    const char* what;
    double lineCount, velocity, spin0, spin1, maxLength, expected;
  };
  // With h = 0.1 and radii of 1: 4 + 1 · 0.1 / 2 = 4.05; 4 + 2 · 0.1 = 4.2; 2 − 2 = 0 leaves 4;
  // and 4 + 5 · 0.1 = 4.5 is cut to 4.3.
  const Case cases[] = {
      {"pulleys at rest, reeling at 1 over two lines", 2.0, 1.0, 0.0, 0.0, DBL_MAX, 4.05},
      {"pulley 0 paying out at 2 rad/s", 1.0, 0.0, 2.0, 0.0, DBL_MAX, 4.2},
      {"pulley 1 turning the same way takes it back", 1.0, 0.0, 2.0, 2.0, DBL_MAX, 4.0},
      {"clamped at the maximum", 1.0, 5.0, 0.0, 0.0, 4.3, 4.3},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // The update writes its result back into lineLength, so each case has to start again from 4.
    d.lineLength = 4.0;
    d.lineCount = k.lineCount;
    d.lineLengthVelocity = k.velocity;
    d.maxLineLength = k.maxLength;
    // Both spins are set even when 0, since the bodies are shared and would keep the previous
    // case's spin.
    QeldBodySetAngularVelocity(a, 0.0, 0.0, k.spin0);
    QeldBodySetAngularVelocity(b, 0.0, 0.0, k.spin1);
    QeldDoubleWinchUpdateKinematic(w, 0.1);
    EXPECT_NEAR(d.lineLength, k.expected, 1e-12);
  }
}

// A line count that is not positive has no length per strand: the length stays.
TEST_F(QeldWinchJointsTest, WithoutLinesTheLengthStays) {
  QeldBaseConstraint* w = pulleys();
  doubleData(w).lineLength = 4.0;
  // A reeling speed other than 0 gives the test its force: dividing by the count of −1 would
  // shorten the line to 3.9.
  doubleData(w).lineLengthVelocity = 1.0;
  doubleData(w).lineCount = -1.0;
  ZyTest::LogCapture log;
  QeldDoubleWinchUpdateKinematic(w, 0.1);
  // Compared exactly, since a refused update must not touch the length at all.
  EXPECT_EQ(doubleData(w).lineLength, 4.0);
  EXPECT_TRUE(log.contains("QeldDoubleWinchUpdateKinematic: Line count -1 is not positive.\n", Zy::kLogDebug));
}

}  // namespace
