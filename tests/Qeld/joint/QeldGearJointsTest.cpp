// The gear ratio, screw joint and differential as kinds: their defaults, the torque range
// rules, the position offset that the kinematic update moves and the position reset zeroes,
// the gear tracks the position updates read, gears driven at the differential in each update
// mode, and the refusals of their setters.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>

#include "QeldBaseConstraint.h"
#include "QeldBody.h"
#include "QeldConstraintKind.h"
#include "QeldGearJoints.h"
#include "QeldJointKinds.h"
#include "QeldJoints.h"
#include "QeldWorld.h"
#include "QeldcBuilderHelpers.h"
#include "QeldcGearJointRows.h"
#include "support/LogCapture.h"
#include "support/MechanismWorld.h"
#include "support/RefusalTable.h"

namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The cast is unchecked, so c has to be a gear ratio. Tests write engage and positionOffset
// through this reference, past the setters and their checks.
QeldGearRatioData& gearData(QeldBaseConstraint* c) {
  return *static_cast<QeldGearRatioData*>(QeldConstraintGetKindData(c));
}
// The same unchecked access for the differential: c has to be of that kind. The weighing test uses
// it to make one gear linear.
QeldDifferentialJointData& differentialData(QeldBaseConstraint* c) {
  return *static_cast<QeldDifferentialJointData*>(QeldConstraintGetKindData(c));
}

// Gears a (slot 0) and b (slot 1) at the origin and at (0, 3, 0), their references the world.
class QeldGearJointsTest : public ZyTest::MechanismWorld {
 protected:
  void SetUp() override {
    // The base fixture is set up before the first call of body(), a helper this class takes from
    // it.
    MechanismWorld::SetUp();
    a = body(0.0, 0.0, 0.0);
    b = body(0.0, 3.0, 0.0);
  }
  // Turns body x by angle about the world x axis.
  static void turn(QeldBody* x, double angle) {
    // The quaternion has its scalar part first and uses half the angle. It replaces the body's
    // orientation instead of adding to it: turn(a, 0.7) followed by turn(a, 0.9) leaves the body
    // at 0.9, a change of 0.2.
    QeldBodySetQuaternion(x, std::cos(0.5 * angle), std::sin(0.5 * angle), 0.0, 0.0);
  }

  QeldBody* a = nullptr;
  QeldBody* b = nullptr;
};

// The defaults of a new gear ratio, screw and differential, which a reset brings back, and the
// builders and kinematic updates each kind installs.
TEST_F(QeldGearJointsTest, NewMechanismsStartFromTheirDefaults) {
  QeldBaseConstraint* gear = QeldGearRatioCreate(world);
  // Ratio, update mode, reference slots and engage are all moved off their defaults, so that the
  // reset has to restore each of them. The independent axes, for one, put the reference slots at 2
  // and 3, and the checks below expect 0 and 1 again.
  QeldGearRatioSetRatio(gear, 4.0);
  QeldGearRatioSetUpdateMode(gear, 2);
  QeldGearRatioUseIndependentReferenceAxes(gear, 1);
  gearData(gear).engage = 3;
  QeldGearRatioReset(gear);
  const QeldGearRatioData& g = gearData(gear);
  EXPECT_EQ(g.ratio, 1.0);
  EXPECT_EQ(g.maxTorque, DBL_MAX);
  EXPECT_EQ(g.minTorque, -DBL_MAX);
  EXPECT_EQ(g.positionOffset, 0.0);
  EXPECT_EQ(g.positionOffsetMeanLifetime, 1.0 / 6.0);
  EXPECT_EQ(g.backlash, 0.0);
  EXPECT_EQ(g.differential, 0.0);
  // With motion 3 the later tests read a gear by its turn about the x axis; the differential's
  // weighing test sets 0 to have a gear read by its travel.
  EXPECT_EQ(g.motion[0], 3);
  EXPECT_EQ(g.motion[1], 3);
  // Slots 0 and 1 hold the gears themselves, so by default each gear supplies its own axis. The
  // reference bodies follow in slots 2 and 3, which makes up the body count of 4 checked below.
  EXPECT_EQ(g.referenceIndex[0], 0);
  EXPECT_EQ(g.referenceIndex[1], 1);
  EXPECT_EQ(g.updateMode, 0);
  EXPECT_EQ(g.engage, 0);
  EXPECT_EQ(gear->addRows, QeldcAddGearRatio);
  EXPECT_EQ(gear->kinematicUpdate, QeldGearRatioUpdateKinematic);
  EXPECT_EQ(gear->header.bodyCount, 4);

  QeldBaseConstraint* screw = QeldScrewJointCreate(world);
  EXPECT_EQ(QeldScrewJointGetRatio(screw), 1.0);
  EXPECT_EQ(QeldScrewJointGetMaxTorque(screw), DBL_MAX);
  EXPECT_EQ(QeldScrewJointGetMinTorque(screw), -DBL_MAX);
  EXPECT_EQ(QeldScrewJointGetDifferential(screw), 0.0);
  // The two reference slots are read from the kind data, which needs the same care as gearData():
  // the cast is right for a screw joint and for no other kind.
  const auto& s = *static_cast<QeldScrewJointData*>(QeldConstraintGetKindData(screw));
  EXPECT_EQ(s.rotationReferenceIndex, 0);
  EXPECT_EQ(s.translationReferenceIndex, 1);
  EXPECT_EQ(screw->addRows, QeldcAddScrewJoint);

  QeldBaseConstraint* diff = QeldDifferentialJointCreate(world);
  const QeldDifferentialJointData& d = differentialData(diff);
  // Ratio, reference slot and motion exist once per gear. Gear i takes its axis from slot i, and
  // slots 3 to 5 are left for the three reference bodies, hence the body count of 6.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(QeldDifferentialJointGetRatio(diff, i), 1.0);
    EXPECT_EQ(d.referenceIndex[i], i);
    EXPECT_EQ(d.motion[i], 3);
  }
  EXPECT_EQ(d.minTorque, -DBL_MAX);
  EXPECT_EQ(d.maxTorque, DBL_MAX);
  EXPECT_EQ(d.positional, 0);
  EXPECT_EQ(d.positionOffsetMeanLifetime, 1.0 / 6.0);
  EXPECT_EQ(diff->addRows, QeldcAddDifferential);
  EXPECT_EQ(diff->kinematicUpdate, QeldDifferentialUpdateKinematic);
  EXPECT_EQ(diff->header.bodyCount, 6);
}

// A maximum below the minimum, or a minimum above the maximum, swaps the roles; the same rule
// for all three kinds.
TEST_F(QeldGearJointsTest, ATorqueBoundPastTheOtherSwapsTheirRoles) {
  // Bundles one kind's create function, setters and getters, so that the same cases run against
  // all three kinds. Another kind under this rule needs one more row and no new test code.
  struct Kind {
    QeldBaseConstraint* (*create)(QeldWorld*);
    void (*setMax)(QeldBaseConstraint*, double);
    void (*setMin)(QeldBaseConstraint*, double);
    double (*getMax)(const QeldBaseConstraint*);
    double (*getMin)(const QeldBaseConstraint*);
  };
  const Kind kinds[] = {
      {QeldGearRatioCreate, QeldGearRatioSetMaxTorque, QeldGearRatioSetMinTorque, QeldGearRatioGetMaxTorque,
       QeldGearRatioGetMinTorque},
      {QeldScrewJointCreate, QeldScrewJointSetMaxTorque, QeldScrewJointSetMinTorque, QeldScrewJointGetMaxTorque,
       QeldScrewJointGetMinTorque},
      {QeldDifferentialJointCreate, QeldDifferentialJointSetMaxTorque, QeldDifferentialJointSetMinTorque,
       QeldDifferentialJointGetMaxTorque, QeldDifferentialJointGetMinTorque},
  };
  // One setter call with t, to the maximum if setsMax and otherwise to the minimum, and the range
  // expected after it. Setting the maximum to −5 puts it below the minimum −3: −5 becomes the
  // minimum, −3 the maximum, and the old 4 is dropped. Setting the minimum to 6 likewise gives [4,
  // 6], while 2 and 1 lie inside the range and move one bound only.
  struct Case {
    bool setsMax;
    double t, min, max;
  };
  // Each from the range [−3, 4].
  const Case cases[] = {
      {true, -5.0, -5.0, -3.0}, {true, 2.0, -3.0, 2.0}, {false, 6.0, 4.0, 6.0}, {false, 1.0, 1.0, 4.0}};
  for (const Kind& k : kinds) {
    QeldBaseConstraint* j = k.create(world);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "kind " << j->header.kind << (c.setsMax ? " max " : " min ") << c.t);
      // Both bounds are set again because the previous case left its own range. From [−5, −3] the
      // new minimum −3 equals the maximum without passing it, so nothing swaps, and 4 then widens
      // the range to [−3, 4].
      k.setMin(j, -3.0);
      k.setMax(j, 4.0);
      // Stops the test if the starting range is wrong, as the expected values below hold from [−3,
      // 4] only.
      ASSERT_EQ(k.getMin(j), -3.0);
      ASSERT_EQ(k.getMax(j), 4.0);
      (c.setsMax ? k.setMax : k.setMin)(j, c.t);
      EXPECT_EQ(k.getMin(j), c.min);
      EXPECT_EQ(k.getMax(j), c.max);
    }
  }
  QeldBaseConstraint* gear = QeldGearRatioCreate(world);
  // The setter for both bounds takes them in either order: 3 is passed as the minimum and −1 as
  // the maximum, and they end up sorted.
  QeldGearRatioSetMinMaxTorque(gear, 3.0, -1.0);
  EXPECT_EQ(QeldGearRatioGetMinTorque(gear), -1.0);
  EXPECT_EQ(QeldGearRatioGetMaxTorque(gear), 3.0);
}

TEST_F(QeldGearJointsTest, SettersAnswerTheValueTheyReplaced) {
  QeldBaseConstraint* gear = QeldGearRatioCreate(world);
  EXPECT_EQ(QeldGearRatioSetRatio(gear, 2.0), 1.0);
  // The answer 2.0 also shows that the call before stored its value. A negative ratio is accepted
  // as it stands, sign included.
  EXPECT_EQ(QeldGearRatioSetRatio(gear, -3.0), 2.0);
  EXPECT_EQ(QeldGearRatioGetRatio(gear), -3.0);
  EXPECT_EQ(QeldGearRatioSetDifferential(gear, 0.5), 0.0);
  EXPECT_EQ(QeldGearRatioSetDifferential(gear, 0.0), 0.5);
  QeldBaseConstraint* screw = QeldScrewJointCreate(world);
  EXPECT_EQ(QeldScrewJointSetRatio(screw, 0.1), 1.0);
  EXPECT_EQ(QeldScrewJointSetDifferential(screw, 2.0), 0.0);
  EXPECT_EQ(QeldScrewJointGetDifferential(screw), 2.0);
}

TEST_F(QeldGearJointsTest, IndependentReferenceAxesNameTheReferenceBodiesSlots) {
  QeldBaseConstraint* gear = QeldGearRatioCreate(world);
  QeldBaseConstraint* screw = QeldScrewJointCreate(world);
  QeldBaseConstraint* diff = QeldDifferentialJointCreate(world);
  // A reference into the live record, so s shows the slots as they are after each change without
  // being fetched again.
  const auto& s = *static_cast<QeldScrewJointData*>(QeldConstraintGetKindData(screw));
  // The flag is set first and cleared second. Starting with 0 would check slots that are at their
  // defaults anyway; this way the second pass shows that clearing takes the shift back.
  for (int flag : {1, 0}) {
    QeldGearRatioUseIndependentReferenceAxes(gear, flag);
    QeldScrewJointUseIndependentReferenceAxes(screw, flag);
    QeldDifferentialJointUseIndependentReferenceAxes(diff, flag);
    // The shift equals the number of gears, 2 for the gear ratio and the screw: the first axis
    // moves from slot 0 to slot 2, the second from 1 to 3.
    const int shift = flag ? 2 : 0;
    EXPECT_EQ(gearData(gear).referenceIndex[0], 0 + shift);
    EXPECT_EQ(gearData(gear).referenceIndex[1], 1 + shift);
    EXPECT_EQ(s.rotationReferenceIndex, 0 + shift);
    EXPECT_EQ(s.translationReferenceIndex, 1 + shift);
    // The differential has three gears ahead of its references, so its slots move by 3, from 0, 1,
    // 2 to 3, 4, 5.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(differentialData(diff).referenceIndex[i], i + (flag ? 3 : 0));
  }
}

// In update mode 1 the offset moves against the differential: 2 over 0.01 s takes 0.02 off,
// through the world's kinematic list too. The error ρ·pos1 + pos0 + o then stays put while the
// gears turn at +v, as the row asks; an offset moving with v would leave the gears turning
// backwards. Modes 0 and 2 leave it.
TEST_F(QeldGearJointsTest, OnlyUpdateModeOneMovesThePositionOffset) {
  QeldBaseConstraint* gear = QeldGearRatioCreate(world);
  QeldGearRatioSetDifferential(gear, 2.0);
  for (int mode : {0, 1, 2}) {
    SCOPED_TRACE(mode);
    QeldGearRatioSetUpdateMode(gear, mode);
    // The offset is put back for each mode because mode 1 changes it. Without this line mode 2
    // would start from 0.48 and miss the 0.5 expected of it.
    gearData(gear).positionOffset = 0.5;
    QeldGearRatioUpdateKinematic(gear, 0.01);
    EXPECT_NEAR(gearData(gear).positionOffset, mode == 1 ? 0.48 : 0.5, 1e-15);
  }
  // The loop ended in mode 2 with the offset still at 0.5, so one pass through the world has to
  // give 0.5 − 0.01·2 = 0.48, the same as the direct call.
  QeldGearRatioSetUpdateMode(gear, 1);
  QeldConstraintSetNeedKinematicUpdate(gear, 1);
  QeldWorldUpdateKinematicConstraint(world, 0.01);
  EXPECT_NEAR(gearData(gear).positionOffset, 0.48, 1e-15);

  // The differential has a kinematic update too, but with its other fields at their defaults the
  // offset stays put. The comparison is exact because no arithmetic result is expected here.
  QeldBaseConstraint* diff = QeldDifferentialJointCreate(world);
  differentialData(diff).positionOffset = 0.5;
  QeldDifferentialUpdateKinematic(diff, 0.01);
  EXPECT_EQ(differentialData(diff).positionOffset, 0.5);
}

// Gears a and b hinged to the world about x, ratio 1, differential 1 rad/s: whether the offset
// is tracked (mode 1, reset first) or not (mode 0), the row drives ω_a + ω_b to +1 and, when
// tracked, the error stays within a step's travel h·v of 0.
TEST_F(QeldGearJointsTest, SteppedTheGearsTurnAtTheDifferentialInEveryUpdateMode) {
  for (QeldBody* g : {a, b}) {
    QeldBaseConstraint* hinge = joint(QeldHingeCreate, {g, nullptr});
    // The hinge is anchored at the gear's own position, (0, 0, 0) for a and (0, 3, 0) for b, so
    // that each gear spins in place about x instead of swinging around a distant anchor.
    double p[3];
    QeldBodyGetPosition(g, p);
    QeldConstraintSetPosition(hinge, p[0], p[1], p[2]);
    QeldConstraintSetAxes(hinge, 1.0, 0.0, 0.0, 0.0, 1.0, 0.0);
  }
  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    // Both gears go back to the identity orientation and to rest, since the pass before left them
    // turning. Otherwise mode 1 would start at the speed it is meant to reach.
    for (QeldBody* g : {a, b}) {
      QeldBodySetQuaternion(g, 1.0, 0.0, 0.0, 0.0);
      QeldBodySetAngularVelocity(g, 0.0, 0.0, 0.0);
    }
    QeldBaseConstraint* gear = joint(QeldGearRatioCreate, {a, b});
    QeldGearRatioSetDifferential(gear, 1.0);
    QeldGearRatioSetUpdateMode(gear, mode);
    // Takes the present pose as the zero of the error. Both gears stand at angle 0 here, so
    // whatever error is read after the steps comes from the steps alone.
    QeldGearRatioResetPositions(gear);
    QeldConstraintSetNeedKinematicUpdate(gear, 1);
    for (int n = 0; n < 60; ++n) step();
    double wa[3], wb[3];
    QeldBodyGetAngularVelocity(a, wa);
    QeldBodyGetAngularVelocity(b, wb);
    // The row fixes the sum of the two speeds and leaves open how the gears share it, so neither
    // speed is checked by itself.
    EXPECT_NEAR(wa[0] + wb[0], 1.0, 1e-3);
    // The bound applies to mode 1 alone. In mode 0 the offset stands still while the gears turn,
    // so the error grows with every step. At 1 rad/s one step's travel equals kStep, and the
    // factor 1.2 leaves a fifth of that as slack.
    if (mode == 1) {
      EXPECT_LT(std::fabs(QeldGearRatioGetPositionError(gear)), 1.2 * kStep);
    }
    // The gear ratio is removed before the next pass creates its own; otherwise two such rows
    // would act on the same pair of gears in different modes.
    QeldConstraintDestroy(gear);
  }
}

// After the reset the current pose has no error; gear a turned by 0.2 then reads 0.2, and gear
// b turned by 0.1 with ratio 2 another 0.2.
TEST_F(QeldGearJointsTest, AfterAPositionResetThePositionErrorCountsTheTurnsSince) {
  QeldBaseConstraint* gear = joint(QeldGearRatioCreate, {a, b});
  QeldGearRatioSetRatio(gear, 2.0);
  // The gears start from a turned pose so that the reset has something to cancel. The ratio weighs
  // gear b alone: 0.7 + 2·(−0.3) = 0.1, which makes the offset −0.1.
  turn(a, 0.7);
  turn(b, -0.3);
  QeldGearRatioResetPositions(gear);
  EXPECT_NEAR(gearData(gear).positionOffset, -(2.0 * -0.3 + 0.7), 1e-12);
  EXPECT_NEAR(QeldGearRatioGetPositionError(gear), 0.0, 1e-12);
  // The angle is absolute, so gear a moves on by 0.2: 0.9 − 0.6 − 0.1 = 0.2. Turning b from −0.3
  // to −0.2 then gives 0.9 − 0.4 − 0.1 = 0.4.
  turn(a, 0.9);
  EXPECT_NEAR(QeldGearRatioGetPositionError(gear), 0.2, 1e-12);
  turn(b, -0.2);
  EXPECT_NEAR(QeldGearRatioGetPositionError(gear), 0.4, 1e-12);
}

// The differential's reset weighs its three gears: positions 0.5, −0.25 (turned about x) and
// 0.4 (a linear gear 0.4 ahead of its reference) with ratios 1, 2, 3 give o = −1.2.
TEST_F(QeldGearJointsTest, TheDifferentialsResetWeighsItsGearsByTheirRatios) {
  QeldBody* e = body(5.4, 0.0, 0.0);
  QeldBody* ref = body(5.0, 0.0, 0.0);
  // The gears fill slots 0 to 2 and their references slots 3 to 5 in the same order. Gears a and b
  // are thus measured against the world and e against ref, 5.4 − 5.0 = 0.4 along x.
  QeldBaseConstraint* diff = joint(QeldDifferentialJointCreate, {a, b, e, nullptr, nullptr, ref});
  QeldDifferentialJointSetRatios(diff, 1.0, 2.0, 3.0);
  // Makes the third gear linear. This has to come before the reset, which reads the positions
  // according to each gear's motion.
  differentialData(diff).motion[2] = 0;
  turn(a, 0.5);
  turn(b, -0.25);
  QeldDifferentialJointResetPositions(diff);
  const QeldDifferentialJointData& d = differentialData(diff);
  // The reset refreshes the stored positions as well as the offset, so no separate position update
  // is called before these checks.
  EXPECT_NEAR(d.position[0], 0.5, 1e-12);
  EXPECT_NEAR(d.position[1], -0.25, 1e-12);
  EXPECT_NEAR(d.position[2], 0.4, 1e-12);
  // Written out with the ratios, the sum is 1·0.5 + 2·(−0.25) + 3·0.4 = 1.2, and the offset is its
  // negative, so that the error starts at 0.
  EXPECT_NEAR(d.positionOffset, -(0.5 - 0.5 + 1.2), 1e-12);
}

// The tracks point into the kinds' data, so that the position updates of the builder helpers
// write the kinds' own positions.
TEST_F(QeldGearJointsTest, TheGearTracksAreTheKindsOwnFields) {
  QeldBaseConstraint* gear = joint(QeldGearRatioCreate, {a, b});
  QeldBaseConstraint* diff = joint(QeldDifferentialJointCreate, {a, b});
  QeldcGearTrack track{};
  ASSERT_EQ(QeldGearRatioGetGearTrack(&gear->header, &track), 1);
  // Compares addresses and not contents: equal values in a copy would not do, because the position
  // updates write through these pointers.
  EXPECT_EQ(track.motion, gearData(gear).motion);
  EXPECT_EQ(track.position, gearData(gear).position);
  // Body b sits in slot 1 of both constraints, so this one turn serves the position updates of the
  // gear ratio and of the differential.
  turn(b, 0.6);
  QeldcUpdateGearPositions(&gear->header);
  EXPECT_NEAR(gearData(gear).position[1], 0.6, 1e-12);

  // The track still holds the gear ratio's pointers from the call above. The position check can
  // therefore pass only if this call has written the differential's.
  ASSERT_EQ(QeldDifferentialGetGearTrack(&diff->header, &track), 1);
  EXPECT_EQ(track.position, differentialData(diff).position);
  EXPECT_EQ(track.engage, 0);
  QeldcUpdateDifferentialGearPositions(&diff->header);
  EXPECT_NEAR(differentialData(diff).position[1], 0.6, 1e-12);

  ZyTest::LogCapture log;
  // A header of another kind and a null header are both answered with 0 and a debug message.
  // Callers have to look at the result before they use the track.
  EXPECT_EQ(QeldGearRatioGetGearTrack(&diff->header, &track), 0);
  EXPECT_TRUE(log.contains("QeldGearRatioGetGearTrack: Header is not a gear ratio's (kind 25).\n", Zy::kLogDebug));
  EXPECT_EQ(QeldDifferentialGetGearTrack(nullptr, &track), 0);
  EXPECT_TRUE(log.contains("QeldDifferentialGetGearTrack: Header or track is null.\n", Zy::kLogDebug));
}

TEST_F(QeldGearJointsTest, GearRatioValuesWithoutMeaningAreRefused) {
  QeldBaseConstraint* gear = QeldGearRatioCreate(world);
  QeldBaseConstraint* hinge = QeldHingeCreate(world);
  // The range [−3, 4] gives the torque getters known finite values to watch. Mode 1 is the one in
  // which the kinematic update moves the offset, which the time step row and the overflow row
  // further down rely on.
  QeldGearRatioSetMinMaxTorque(gear, -3.0, 4.0);
  QeldGearRatioSetUpdateMode(gear, 1);
  auto ratio = [&] { return QeldGearRatioGetRatio(gear); };
  auto maxTorque = [&] { return QeldGearRatioGetMaxTorque(gear); };
  auto minTorque = [&] { return QeldGearRatioGetMinTorque(gear); };
  // The product turns the integer mode into a double, the type the other getters in this table
  // give.
  auto mode = [&] { return 1.0 * QeldGearRatioGetUpdateMode(gear); };
  auto offset = [&] { return gearData(gear).positionOffset; };
  const ZyTest::Refusal cases[] = {
      {"QeldGearRatioSetRatio: Values must be finite.\n", [&] { QeldGearRatioSetRatio(gear, kNan); }, ratio},
      {"QeldGearRatioSetRatio: Constraint of kind 1 is not of kind 16 (GearRatio).\n",
       [&] { QeldGearRatioSetRatio(hinge, 2.0); }, ratio},
      {"QeldGearRatioSetRatio: Constraint is null.\n", [&] { QeldGearRatioSetRatio(nullptr, 2.0); }, ratio},
      {"QeldGearRatioSetMaxTorque: Values must be finite.\n", [&] { QeldGearRatioSetMaxTorque(gear, kInf); },
       maxTorque},
      {"QeldGearRatioSetMinTorque: Values must be finite.\n", [&] { QeldGearRatioSetMinTorque(gear, -kInf); },
       minTorque},
      {"QeldGearRatioSetMinMaxTorque: Values must be finite.\n",
       [&] { QeldGearRatioSetMinMaxTorque(gear, 1.0, kNan); }, maxTorque},
      {"QeldGearRatioSetDifferential: Values must be finite.\n", [&] { QeldGearRatioSetDifferential(gear, kNan); },
       [&] { return QeldGearRatioGetDifferential(gear); }},
      {"QeldGearRatioSetUpdateMode: Update mode 3 is not 0, 1 or 2.\n", [&] { QeldGearRatioSetUpdateMode(gear, 3); },
       mode},
      {"QeldGearRatioSetUpdateMode: Update mode -1 is not 0, 1 or 2.\n",
       [&] { QeldGearRatioSetUpdateMode(gear, -1); }, mode},
      {"QeldGearRatioUpdateKinematic: The time step must be finite and not negative.\n",
       [&] { QeldGearRatioUpdateKinematic(gear, -0.01); }, offset},
      {"QeldGearRatioUseIndependentReferenceAxes: Constraint is null.\n",
       [&] { QeldGearRatioUseIndependentReferenceAxes(nullptr, 1); }, offset},
      {"QeldGearRatioResetPositions: Constraint of kind 1 is not of kind 16 (GearRatio).\n",
       [&] { QeldGearRatioResetPositions(hinge); }, offset},
  };
  ZyTest::expectRefused(cases, gear, static_cast<size_t>(QeldJointKindRecordSize(kQeldKindGearRatio)));
  // An offset that a huge rate would push past the largest double stays where it is.
  QeldGearRatioSetDifferential(gear, DBL_MAX);
  // The rate is finite, so its setter accepts it, and the step of 10 is a valid one. Only their
  // product overflows, which means the update has to check its result and not just its inputs.
  const ZyTest::Refusal overflow[] = {
      {"QeldGearRatioUpdateKinematic: The advanced value would not be finite.\n",
       [&] { QeldGearRatioUpdateKinematic(gear, 10.0); }, offset},
  };
  ZyTest::expectRefused(overflow, gear, static_cast<size_t>(QeldJointKindRecordSize(kQeldKindGearRatio)));
  // A getter called on another kind answers 0.0, which is not the default ratio of 1.
  EXPECT_EQ(QeldGearRatioGetRatio(hinge), 0.0);
}

TEST_F(QeldGearJointsTest, ScrewAndDifferentialValuesWithoutMeaningAreRefused) {
  QeldBaseConstraint* screw = QeldScrewJointCreate(world);
  auto ratio = [&] { return QeldScrewJointGetRatio(screw); };
  const ZyTest::Refusal screwCases[] = {
      {"QeldScrewJointSetRatio: Values must be finite.\n", [&] { QeldScrewJointSetRatio(screw, kInf); }, ratio},
      {"QeldScrewJointSetMaxTorque: Values must be finite.\n", [&] { QeldScrewJointSetMaxTorque(screw, kNan); },
       [&] { return QeldScrewJointGetMaxTorque(screw); }},
      {"QeldScrewJointSetMinTorque: Values must be finite.\n", [&] { QeldScrewJointSetMinTorque(screw, kNan); },
       [&] { return QeldScrewJointGetMinTorque(screw); }},
      {"QeldScrewJointSetDifferential: Values must be finite.\n", [&] { QeldScrewJointSetDifferential(screw, kNan); },
       [&] { return QeldScrewJointGetDifferential(screw); }},
      {"QeldScrewJointSetRatio: Constraint of kind 25 is not of kind 18 (ScrewJoint).\n",
       [&] { QeldScrewJointSetRatio(QeldDifferentialJointCreate(world), 2.0); }, ratio},
  };
  ZyTest::expectRefused(screwCases, screw, static_cast<size_t>(QeldJointKindRecordSize(kQeldKindScrewJoint)));

  QeldBaseConstraint* diff = QeldDifferentialJointCreate(world);
  // Three different ratios let the getter below tell the gears apart: it watches gear 1, which
  // should keep its 2, and the refused call passes its NaN to that same gear.
  QeldDifferentialJointSetRatios(diff, 1.0, 2.0, 3.0);
  auto second = [&] { return QeldDifferentialJointGetRatio(diff, 1); };
  const ZyTest::Refusal diffCases[] = {
      {"QeldDifferentialJointSetRatios: Values must be finite.\n",
       [&] { QeldDifferentialJointSetRatios(diff, 1.0, kNan, 1.0); }, second},
      {"QeldDifferentialJointSetMaxTorque: Values must be finite.\n",
       [&] { QeldDifferentialJointSetMaxTorque(diff, kInf); }, [&] { return QeldDifferentialJointGetMaxTorque(diff); }},
      {"QeldDifferentialJointSetMinTorque: Values must be finite.\n",
       [&] { QeldDifferentialJointSetMinTorque(diff, kNan); }, [&] { return QeldDifferentialJointGetMinTorque(diff); }},
      {"QeldDifferentialJointGetRatio: Gear 3 is not 0, 1 or 2.\n", [&] { QeldDifferentialJointGetRatio(diff, 3); },
       second},
      {"QeldDifferentialUpdateKinematic: The time step must be finite and not negative.\n",
       [&] { QeldDifferentialUpdateKinematic(diff, kNan); }, second},
  };
  ZyTest::expectRefused(diffCases, diff,
                        static_cast<size_t>(QeldJointKindRecordSize(kQeldKindDifferentialJoint)));
}

}  // namespace
