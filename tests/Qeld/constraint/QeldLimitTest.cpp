/*
 * Checks a limit record, with its lower and upper stop, lock and motor, first as a bare struct and
 * then inside a constraint that joins two bodies. The bare tests reset a record, change it through
 * setters or by direct field writes, and compare the fields with the getters, so they need no
 * world. The constraint tests share a fixture whose pointer to limit 0 aliases the constraint's
 * own storage; they move the bodies or write solver results by hand and then read the limit back
 * by index. Tests of refused values use a table that pairs an expected message with a call and a
 * getter, and hand it to a helper together with the raw bytes of the record.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "QeldBaseConstraint.h"
#include "QeldBody.h"
#include "QeldConstraintKind.h"
#include "QeldLimit.h"
#include "QeldWorld.h"
#include "support/RefusalTable.h"
#include "support/LogCapture.h"

namespace {

// The braces matter: QeldLimitReset keeps the type, axis index and reference slot it finds, so
// without zeroing them first those fields would be indeterminate.
QeldcLimit resetLimit() {
  QeldcLimit l{};
  QeldLimitReset(&l);
  return l;
}

// A stop holds 1/|k| rather than the stiffness k. The two ends are special: DBL_MAX is stored as
// exactly 0, and 0 is stored as DBL_MAX so that the field stays finite.
TEST(QeldSingleLimitTest, StiffnessIsStoredAsCompliance) {
  QeldSingleLimit s;
  QeldSingleLimitReset(&s);
  EXPECT_EQ(s.maxForce, DBL_MAX);
  EXPECT_EQ(QeldSingleLimitGetStiffness(&s), DBL_MAX);  // rigid after reset

  // The sign is dropped: |-5| = 5 is stored as 1/5 = 0.2 and reads back as 5.
  QeldSingleLimitSetStiffness(&s, -5.0);
  EXPECT_DOUBLE_EQ(s.compliance, 0.2);
  EXPECT_DOUBLE_EQ(QeldSingleLimitGetStiffness(&s), 5.0);
  QeldSingleLimitSetStiffness(&s, 0.0);
  EXPECT_EQ(s.compliance, DBL_MAX);
  EXPECT_GT(QeldSingleLimitGetStiffness(&s), 0.0);  // 1/DBL_MAX, never 0
  // Minus DBL_MAX also means rigid. The compliance must be exactly 0 here, not the tiny reciprocal
  // 1/DBL_MAX.
  QeldSingleLimitSetStiffness(&s, -DBL_MAX);
  EXPECT_EQ(s.compliance, 0.0);

  QeldSingleLimitSetDamping(&s, -3.0);
  EXPECT_EQ(QeldSingleLimitGetDamping(&s), 3.0);
  // Restitution is clamped into [0, 1] without being refused: 1.5 becomes 1 and -0.5 becomes 0.
  QeldSingleLimitSetRestitution(&s, 1.5);
  EXPECT_EQ(QeldSingleLimitGetRestitution(&s), 1.0);
  QeldSingleLimitSetRestitution(&s, -0.5);
  EXPECT_EQ(QeldSingleLimitGetRestitution(&s), 0.0);
}

// 1/|k| would not be finite: the softest stop, never an infinite compliance.
TEST(QeldSingleLimitTest, ATinyStiffnessGivesTheSoftestStop) {
  QeldSingleLimit s;
  QeldSingleLimitReset(&s);
  // 1e-320 is subnormal and its reciprocal, about 1e320, exceeds the largest double of about
  // 1.8e308. Negative zero compares equal to zero and has to take the same path.
  for (double k : {1e-320, -1e-320, -0.0}) {
    // Starting from compliance 1 in each round shows that the next call really stored DBL_MAX;
    // otherwise the value left by the previous round could pass the check.
    QeldSingleLimitSetStiffness(&s, 1.0);
    QeldSingleLimitSetStiffness(&s, k);
    EXPECT_EQ(s.compliance, DBL_MAX) << k;
  }
}

// A stop setter given NaN or ±inf: one message in its name, the old value and every other
// byte of the stop kept.
TEST(QeldSingleLimitTest, ValuesWithoutMeaningAreRefusedAndTheOldKept) {
  const double nan = std::nan("");
  const double inf = HUGE_VAL;
  // Left without values here; the lambda given to expectRefused below fills it in.
  QeldSingleLimit s;
  using Set = void (*)(QeldSingleLimit*, double);
  using Get = double (*)(const QeldSingleLimit*);
  // Builds one table row. The stop is captured by reference because it has no values yet when the
  // table is made, while the setter, value and getter are captured by copy because they are
  // parameters that end with this call.
  auto row = [&](const char* message, Set set, double value, Get get) {
    return ZyTest::Refusal{message, [&s, set, value] { set(&s, value); }, [&s, get] { return get(&s); }};
  };
  const ZyTest::Refusal cases[] = {
      row("QeldSingleLimitSetStop: Values must be finite.\n", QeldSingleLimitSetStop, nan, QeldSingleLimitGetStop),
      row("QeldSingleLimitSetStop: Values must be finite.\n", QeldSingleLimitSetStop, -inf, QeldSingleLimitGetStop),
      row("QeldSingleLimitSetStiffness: Values must be finite.\n", QeldSingleLimitSetStiffness, nan,
          QeldSingleLimitGetStiffness),
      row("QeldSingleLimitSetStiffness: Values must be finite.\n", QeldSingleLimitSetStiffness, -inf,
          QeldSingleLimitGetStiffness),
      row("QeldSingleLimitSetDamping: Values must be finite.\n", QeldSingleLimitSetDamping, nan,
          QeldSingleLimitGetDamping),
      row("QeldSingleLimitSetDamping: Values must be finite.\n", QeldSingleLimitSetDamping, -inf,
          QeldSingleLimitGetDamping),
      row("QeldSingleLimitSetRestitution: Values must be finite.\n", QeldSingleLimitSetRestitution, nan,
          QeldSingleLimitGetRestitution),
      row("QeldSingleLimitSetRestitution: Values must be finite.\n", QeldSingleLimitSetRestitution, inf,
          QeldSingleLimitGetRestitution),
      row("QeldSingleLimitSetVelocity: Values must be finite.\n", QeldSingleLimitSetVelocity, nan,
          QeldSingleLimitGetVelocity),
      row("QeldSingleLimitSetVelocity: Values must be finite.\n", QeldSingleLimitSetVelocity, inf,
          QeldSingleLimitGetVelocity),
  };
  // Passing the address and size of the whole stop lets the helper compare its bytes, so a setter
  // that refuses its value but disturbs a neighbouring field is caught too.
  ZyTest::expectRefused(cases, &s, sizeof s, [&] {
    // Each field gets a value of its own that differs from the reset state, so falling back to a
    // default shows up as a change. Compliance 0.25 reads back as stiffness 4.
    s = {.stop = 1.5, .compliance = 0.25, .damping = 2.0, .restitution = 0.5, .velocity = 3.0, .maxForce = 9.0};
  });
}

// What a stop gives a meaning stays: ±DBL_MAX is an open stop, DBL_MAX stiffness is rigid and
// round-trips, a negative damping is taken as |d|, a restitution out of [0, 1] is clamped.
TEST(QeldSingleLimitTest, MeaningfulExtremesAreKept) {
  QeldSingleLimit s;
  QeldSingleLimitReset(&s);
  // Open before the first setter, so that the empty log at the end proves that none of these
  // extremes was reported as refused.
  ZyTest::LogCapture log;
  QeldSingleLimitSetStop(&s, -DBL_MAX);
  EXPECT_EQ(QeldSingleLimitGetStop(&s), -DBL_MAX);
  // Reset already leaves the stop rigid, so it is softened first; otherwise the DBL_MAX read below
  // could simply be the old state.
  QeldSingleLimitSetStiffness(&s, 4.0);
  QeldSingleLimitSetStiffness(&s, DBL_MAX);
  EXPECT_EQ(QeldSingleLimitGetStiffness(&s), DBL_MAX);
  // The largest negative double is still finite, so it passes the finiteness check and only loses
  // its sign.
  QeldSingleLimitSetDamping(&s, -DBL_MAX);
  EXPECT_EQ(QeldSingleLimitGetDamping(&s), DBL_MAX);
  QeldSingleLimitSetRestitution(&s, 1e300);
  EXPECT_EQ(QeldSingleLimitGetRestitution(&s), 1.0);
  EXPECT_EQ(log.size(), 0u);
}

// Every accessor reaches its own field: each field holds a value of its own.
TEST(QeldLimitTest, EachAccessorReachesItsOwnField) {
  // The first half writes fields directly and reads them through getters; the second half writes
  // through setters and reads the fields. A getter and setter that both used the same wrong field
  // would therefore not cancel out.
  QeldcLimit l = resetLimit();
  // Position 2 and offset 10 are chosen together: the position getter adds them and must report
  // 12, while the offset getter must still report 10.
  l.overshoot = 1, l.position = 2, l.lockPosition = 3, l.lockVelocity = 4, l.lockDamping = 6;
  l.lockMaxForce = 7, l.lockMinForce = 8, l.previousPosition = 9, l.offset = 10, l.velocity = 11;
  l.motorVelocity = 14, l.motorMaxForce = 15, l.motorMinForce = 16, l.motorLoss = 17;
  l.state = QELD_LIMIT_EXCEEDED, l.type = QELD_LIMIT_DISTANCE, l.controlMode = QELD_LIMIT_LOCKED;
  l.motorStopAtLock = 21, l.lockPlastic = 22, l.forceCalculatePosition = 23;
  l.lower.stop = 31, l.lower.damping = 33, l.lower.restitution = 0.25, l.lower.velocity = 35;
  // Flags and enum values are widened to double so that they fit in one table with the real
  // fields. These small integers are exact in a double, so comparing with EXPECT_EQ is sound.
  struct Case {
    const char* what;
    double got, expected;
  };
  const Case reads[] = {
      {"overshoot", QeldLimitGetOvershoot(&l), 1},
      {"position", QeldLimitGetPosition(&l), 12},  // with the offset
      {"lock position", QeldLimitGetLockPosition(&l), 3},
      {"desired position", QeldLimitGetDesiredPosition(&l), 3},
      {"lock velocity", QeldLimitGetLockVelocity(&l), 4},
      {"lock damping", QeldLimitGetLockSpringDamping(&l), 6},
      {"lock max force", QeldLimitGetLockMaxForce(&l), 7},
      {"lock min force", QeldLimitGetLockMinForce(&l), 8},
      {"offset", QeldLimitGetOffset(&l), 10},
      {"velocity", QeldLimitGetVelocity(&l), 11},
      {"motor velocity", QeldLimitGetMotorDesiredVelocity(&l), 14},
      {"motor max force", QeldLimitGetMotorMaxForce(&l), 15},
      {"motor min force", QeldLimitGetMotorMinForce(&l), 16},
      {"motor loss", QeldLimitGetMotorLoss(&l), 17},
      {"state", static_cast<double>(QeldLimitGetState(&l)), QELD_LIMIT_EXCEEDED},
      {"type", static_cast<double>(QeldLimitGetType(&l)), QELD_LIMIT_DISTANCE},
      {"distance", static_cast<double>(QeldLimitIsDistance(&l)), 1},
      {"linear", static_cast<double>(QeldLimitIsLinear(&l)), 0},
      {"locked", static_cast<double>(QeldLimitIsLocked(&l)), 1},
      {"free", static_cast<double>(QeldLimitIsFree(&l)), 0},
      {"active", static_cast<double>(QeldLimitIsActive(&l)), 1},
      {"stop at lock", static_cast<double>(QeldLimitGetMotorStopAtLock(&l)), 21},
      {"plastic", static_cast<double>(QeldLimitIsLockPlastic(&l)), 22},
      {"force position", static_cast<double>(QeldLimitGetForceCalculatePosition(&l)), 23},
      {"stop", QeldSingleLimitGetStop(&l.lower), 31},
      {"stop damping", QeldSingleLimitGetDamping(&l.lower), 33},
      {"stop restitution", QeldSingleLimitGetRestitution(&l.lower), 0.25},
      {"stop velocity", QeldSingleLimitGetVelocity(&l.lower), 35},
  };
  for (const Case& k : reads) EXPECT_EQ(k.got, k.expected) << k.what;

  // A fresh record, so that nothing written directly above can stand in for a value that a setter
  // failed to store.
  QeldcLimit m = resetLimit();
  QeldLimitSetState(&m, QELD_LIMIT_EXCEEDED);
  QeldLimitSetOffset(&m, 10);
  QeldLimitSetMotorLoss(&m, 17);
  QeldLimitSetMotorStopAtLock(&m, 21);
  QeldLimitSetLockPosition(&m, 3);
  QeldLimitSetLockVelocity(&m, 4);
  QeldLimitSetLockPlastic(&m, 22);
  QeldLimitSetForceCalculatePosition(&m, 23);
  // The setters are aimed at the upper stop here, whereas the getters above read the lower one.
  // The last row of the table checks that the lower stop still has its reset value of -DBL_MAX.
  QeldSingleLimitSetStop(&m.upper, 31);
  QeldSingleLimitSetVelocity(&m.upper, 35);
  const Case writes[] = {
      {"state", static_cast<double>(m.state), QELD_LIMIT_EXCEEDED},
      {"offset", m.offset, 10},
      {"motor loss", m.motorLoss, 17},
      {"stop at lock", static_cast<double>(m.motorStopAtLock), 21},
      {"lock position", m.lockPosition, 3},
      {"lock velocity", m.lockVelocity, 4},
      {"plastic", static_cast<double>(m.lockPlastic), 22},
      {"force position", static_cast<double>(m.forceCalculatePosition), 23},
      {"stop", m.upper.stop, 31},
      {"stop velocity", m.upper.velocity, 35},
      {"lower stop untouched", m.lower.stop, -DBL_MAX},
  };
  for (const Case& k : writes) EXPECT_EQ(k.got, k.expected) << k.what;
}

// Reset splits the record in two: stops, force bounds and control mode return to defaults, while
// type, axis index and reference slot survive. Code that resets a limit in use can rely on its
// still measuring the same coordinate.
TEST(QeldLimitTest, ResetGivesOpenStopsAndUnboundedForces) {
  QeldcLimit l{};
  l.type = QELD_LIMIT_ANGULAR;
  l.axisIndex = 2;
  l.referenceSlot = 1;
  // Motorized beforehand, so that the free state checked below must come from the reset and not
  // from the zeroed struct.
  l.controlMode = QELD_LIMIT_MOTORIZED;
  QeldLimitReset(&l);
  EXPECT_EQ(l.lower.stop, -DBL_MAX);
  EXPECT_EQ(l.upper.stop, DBL_MAX);
  EXPECT_EQ(l.lockMaxForce, DBL_MAX);
  EXPECT_EQ(l.lockMinForce, -DBL_MAX);
  EXPECT_EQ(l.motorMaxForce, DBL_MAX);
  EXPECT_EQ(l.motorMinForce, -DBL_MAX);
  EXPECT_TRUE(QeldLimitIsFree(&l));
  EXPECT_FALSE(QeldLimitIsActive(&l));
  // What the kind set stays.
  EXPECT_TRUE(QeldLimitIsAngular(&l));
  EXPECT_EQ(l.axisIndex, 2);
  EXPECT_EQ(l.referenceSlot, 1);
}

// The setters take the two force bounds in either order and store the larger as the maximum. The
// motor call passes -3 then 7 and the lock call 4 then -2; both come out with minimum below
// maximum.
TEST(QeldLimitTest, ForceBoundsAreKeptOrdered) {
  QeldcLimit l = resetLimit();
  QeldLimitSetMotorParameters(&l, 1.0, -3.0, 7.0);
  EXPECT_EQ(QeldLimitGetMotorMaxForce(&l), 7.0);
  EXPECT_EQ(QeldLimitGetMotorMinForce(&l), -3.0);
  EXPECT_EQ(QeldLimitGetMotorDesiredVelocity(&l), 1.0);
  EXPECT_TRUE(QeldLimitIsFree(&l));  // parameters only
  QeldLimitSetLockForces(&l, 4.0, -2.0);
  EXPECT_EQ(QeldLimitGetLockMaxForce(&l), 4.0);
  EXPECT_EQ(QeldLimitGetLockMinForce(&l), -2.0);
  // Unlike the parameter setters above, this call also switches the control mode, here to locked.
  QeldLimitSetLock(&l, 0.5, -1.0, 1.0);
  EXPECT_TRUE(QeldLimitIsLocked(&l));
  EXPECT_EQ(QeldLimitGetDesiredPosition(&l), 0.5);
}

// The ends of the stiffness range read back exactly. Zero returns as 0 here, whereas a stop given
// zero stiffness returns the tiny 1/DBL_MAX.
TEST(QeldLimitTest, LockSpringStiffnessRoundTrips) {
  QeldcLimit l = resetLimit();
  QeldLimitSetLockSpring(&l, 0.0, 1.0);
  EXPECT_EQ(QeldLimitGetLockSpringStiffness(&l), 0.0);
  QeldLimitSetLockSpring(&l, DBL_MAX, 2.0);
  EXPECT_EQ(QeldLimitGetLockSpringStiffness(&l), DBL_MAX);
  EXPECT_EQ(QeldLimitGetLockSpringDamping(&l), 2.0);
  // An ordinary stiffness may pick up rounding when it goes through its reciprocal, hence the
  // comparison within a few units in the last place.
  QeldLimitSetLockSpring(&l, 250.0, 0.0);
  EXPECT_DOUBLE_EQ(QeldLimitGetLockSpringStiffness(&l), 250.0);
}

// The stop set last wins. Its counterpart is dragged along to keep lower <= upper, and the lock
// position is pulled into the resulting range.
TEST(QeldLimitTest, ALowerStopAboveTheUpperMovesTheUpperAndTheLock) {
  QeldcLimit l = resetLimit();
  // Written directly, so that no setter adjusts the other fields before the case under test
  // begins.
  l.upper.stop = 1.0;
  QeldSingleLimit stop;
  QeldSingleLimitReset(&stop);
  stop.stop = 2.0;
  QeldSingleLimitSetStiffness(&stop, 100.0);
  stop.velocity = 9.0;  // not copied
  // Lower 2 exceeds upper 1, so upper becomes 2. The range is now the single point 2, and the lock
  // position moves there from 0.
  QeldLimitSetLowerLimit(&l, &stop);
  EXPECT_EQ(l.lower.stop, 2.0);
  EXPECT_EQ(l.upper.stop, 2.0);
  EXPECT_EQ(l.lockPosition, 2.0);
  EXPECT_DOUBLE_EQ(QeldSingleLimitGetStiffness(&l.lower), 100.0);
  EXPECT_EQ(l.lower.velocity, 0.0);

  // The mirror case: an upper stop of -1 falls below the lower stop of 2, so the lower stop and
  // the lock position both drop to -1.
  stop.stop = -1.0;
  QeldLimitSetUpperLimit(&l, &stop);
  EXPECT_EQ(l.lower.stop, -1.0);
  EXPECT_EQ(l.lockPosition, -1.0);
}

// A stop without stiffness (compliance DBL_MAX) reads back as 1/DBL_MAX; copying it must not
// turn its compliance into infinity.
TEST(QeldLimitTest, CopyingASoftestStopKeepsAFiniteCompliance) {
  // Going through the getter would overflow: 1/DBL_MAX rounds to 2^-1024, and the reciprocal of
  // that is 2^1024, just beyond the largest double. The test asks only for a finite and very large
  // compliance, not for exactly DBL_MAX.
  QeldcLimit l = resetLimit();
  QeldSingleLimit stop;
  QeldSingleLimitReset(&stop);
  QeldSingleLimitSetStiffness(&stop, 0.0);
  QeldLimitSetUpperLimit(&l, &stop);
  EXPECT_TRUE(std::isfinite(l.upper.compliance));
  EXPECT_GT(l.upper.compliance, 1e300);
}

// Activation looks at the force bounds. After a reset they are unbounded and the motor starts;
// with both at 0 the same call leaves the limit free, even though it was motorized before.
TEST(QeldLimitTest, ActivatingAMotorNeedsAForce) {
  QeldcLimit l = resetLimit();
  QeldLimitActivateMotor(&l, 1);
  EXPECT_TRUE(QeldLimitIsMotorized(&l));
  QeldLimitSetMotorParameters(&l, 2.0, 0.0, 0.0);
  QeldLimitActivateMotor(&l, 1);
  EXPECT_TRUE(QeldLimitIsFree(&l));
  // Switching the motor off frees the limit even when a lock, not a motor, was in control.
  QeldLimitSetLock(&l, 0.0, -1.0, 1.0);
  QeldLimitActivateMotor(&l, 0);
  EXPECT_TRUE(QeldLimitIsFree(&l));
  // The activate calls return the resulting mode or state. The flag counts only as zero or
  // nonzero, so 5 yields QELD_LIMIT_ACTIVE and is not stored as it is.
  EXPECT_EQ(QeldLimitActivateLock(&l, 1), QELD_LIMIT_LOCKED);
  EXPECT_EQ(QeldLimitActivateLimits(&l, 5), QELD_LIMIT_ACTIVE);
}

// v = maxVelocity toward the target beyond the tolerance, -(maxVelocity/tolerance)·e within it.
TEST(QeldLimitTest, ControllerDrivesTowardTheTarget) {
  struct Case {
    double position, offset, target, tolerance, expected;
  };
  // In the first row the error is 1.05 - 1 = 0.05 and the gain is 2/0.1 = 20, which gives -1. In
  // the third the error of -0.5 lies outside the tolerance, so the full speed of 2 applies,
  // directed upward to the target.
  const Case cases[] = {
      {1.05, 0.0, 1.0, 0.1, -1.0},  // error 0.05
      {0.0, 1.05, 1.0, 0.1, -1.0},  // the offset counts
      {0.5, 0.0, 1.0, 0.1, 2.0},    // far below
      {3.0, 0.0, 1.0, 0.1, -2.0},   // far above
      {1.0, 0.0, 1.0, 0.0, 0.0},    // zero tolerance on target: 0, not 0/0
  };
  for (const Case& k : cases) {
    QeldcLimit l = resetLimit();
    l.position = k.position;
    l.offset = k.offset;
    // The arguments after the target and tolerance are the top speed and the two force bounds. The
    // call also puts the limit under motor control, so no separate activation is needed.
    QeldLimitController(&l, k.target, k.tolerance, 2.0, 5.0, -5.0);
    EXPECT_DOUBLE_EQ(QeldLimitGetMotorDesiredVelocity(&l), k.expected) << k.position << " " << k.offset;
    EXPECT_TRUE(QeldLimitIsMotorized(&l));
    EXPECT_EQ(QeldLimitGetMotorMaxForce(&l), 5.0);
    EXPECT_EQ(QeldLimitGetMotorMinForce(&l), -5.0);
  }
}

// The null of an index out of range handed on to the record functions: logged, no effect.
TEST(QeldLimitTest, ANullLimitOrStopIsRefused) {
  ZyTest::LogCapture log;
  QeldLimitReset(nullptr);
  QeldLimitController(nullptr, 0.0, 0.1, 2.0, 1.0, -1.0);
  QeldLimitSetMotor(nullptr, 1.0, 2.0, 3.0);
  QeldLimitSetLock(nullptr, 1.0, 2.0, 3.0);
  QeldSingleLimitSetStiffness(nullptr, 5.0);
  // Getters given null fall back to a zero value of their return type: 0.0, 0 or a null pointer.
  EXPECT_EQ(QeldLimitGetMotorMaxForce(nullptr), 0.0);
  EXPECT_EQ(QeldLimitIsMotorized(nullptr), 0);
  EXPECT_EQ(QeldLimitGetLowerLimit(nullptr), nullptr);
  EXPECT_EQ(QeldSingleLimitGetStiffness(nullptr), 0.0);
  EXPECT_TRUE(log.contains("QeldLimitController: Limit is null.\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains("QeldSingleLimitSetStiffness: Stop is null.\n", Zy::kLogDebug));
}

// ---- Limits on a constraint ----

// Enabling needs a row builder; this constraint builds no rows.
int noRows(QeldsConstraints*, QeldcConstraintHeader*, const QeldcConstraintParameters*) { return 0; }

// Two enabled bodies joined by a constraint with two linear limits. Both limits measure along axis
// 0 of reference frame 0, so with unturned bodies the coordinate is simply the x distance from b
// to a.
class QeldConstraintLimitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    world = QeldWorldCreate(2, 1);
    a = QeldBodyCreate(world);
    b = QeldBodyCreate(world);
    QeldBodyEnable(a, true);
    QeldBodyEnable(b, true);
    c = BaseConstraintCreate(world);
    c->addRows = noRows;
    // Set before any limit is looked up by index, because the indexed lookup checks against this
    // count and returns null beyond it.
    c->limitCount = 2;
    QeldcLimit* limits = QeldConstraintGetLimits(c);
    for (int i = 0; i < 2; ++i) {
      QeldLimitReset(&limits[i]);
      limits[i].type = QELD_LIMIT_LINEAR;
      limits[i].axisIndex = 0;
      limits[i].referenceSlot = 0;
    }
    // The bodies are attached in their starting poses, so the coordinate begins at 0 and moving a
    // body in a test changes it directly.
    QeldConstraintSetBodies(c, a, b);
    QeldConstraintEnable(c);
    l = QeldConstraintGetIndexedLimit(c, 0);
  }
  // The bodies and the constraint are not released one by one; the tests must not use a, b, c or l
  // after this.
  void TearDown() override { QeldWorldDestroy(world); }

  QeldWorld* world = nullptr;
  QeldBody* a = nullptr;
  QeldBody* b = nullptr;
  QeldBaseConstraint* c = nullptr;
  // Points at limit 0 inside the constraint, not at a copy, so writing through it changes what the
  // indexed functions see. The limits are contiguous, which makes l + 1 limit 1.
  QeldcLimit* l = nullptr;
};

// With two limits, index 2 is the first invalid one above and -1 the first below. The indexed
// getters answer 0 for them instead of reading outside the array.
TEST_F(QeldConstraintLimitTest, IndexedLimitsAreRangeChecked) {
  EXPECT_EQ(QeldConstraintGetLimitCount(c), 2);
  EXPECT_EQ(QeldConstraintGetLimit(c), l);
  EXPECT_EQ(QeldConstraintGetIndexedLimit(c, 1), l + 1);
  EXPECT_EQ(QeldConstraintGetIndexedLimit(c, 2), nullptr);
  EXPECT_EQ(QeldConstraintGetIndexedLimit(c, -1), nullptr);
  EXPECT_EQ(QeldConstraintLimitGetPosition(c, 2), 0.0);
  EXPECT_EQ(QeldConstraintLimitGetVelocity(c, -1), 0.0);
}

// The functions that need limit i refuse a missing one in their own name; a null source is
// refused too, and limit i is still returned.
TEST_F(QeldConstraintLimitTest, AMissingLimitOrSourceIsRefused) {
  ZyTest::LogCapture log;
  EXPECT_EQ(QeldConstraintLimitGetForce(c, 2), 0.0);
  EXPECT_EQ(QeldConstraintLimitGetControllerPivotCount(c, -1), 0);
  EXPECT_EQ(QeldConstraintLimitGetCurrentPosition(c, 2), 0.0);
  // The returned pointer names the destination and is no sign of success: it is limit 1 although
  // nothing was copied.
  EXPECT_EQ(QeldConstraintSetLimit(c, nullptr, 1), l + 1);
  EXPECT_TRUE(log.contains("QeldConstraintLimitGetForce: No limit 2.\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains("QeldConstraintLimitGetControllerPivotCount: No limit -1.\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains("QeldConstraintLimitGetCurrentPosition: No limit 2.\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains("QeldConstraintSetLimit: Source limit is null.\n", Zy::kLogDebug));
  // The exact count rules out a second message from the inner index lookup on top of the one in
  // the caller's name.
  EXPECT_EQ(log.size(), 4u);
}

TEST_F(QeldConstraintLimitTest, SetLimitCopiesOnlyALimitOfTheSameType) {
  QeldcLimit source = resetLimit();
  source.type = QELD_LIMIT_ANGULAR;
  source.lockPosition = 3.0;
  // A type mismatch leaves the destination unchanged but still returns it, so a caller has to
  // compare the types itself to know whether the copy took place.
  EXPECT_EQ(QeldConstraintSetLimit(c, &source, 0), l);
  EXPECT_EQ(l->lockPosition, 0.0);
  source.type = QELD_LIMIT_LINEAR;
  QeldConstraintSetLimit(c, &source, 0);
  EXPECT_EQ(l->lockPosition, 3.0);
  EXPECT_EQ(QeldConstraintSetLimit(c, &source, 5), nullptr);
}

// Body a at x = 2 and b at the origin, both attached at their centres: the coordinate along
// x is p0 - p1 = 2; the distance is the same.
TEST_F(QeldConstraintLimitTest, TheCurrentPositionIsMeasuredFromTheBodies) {
  QeldBodySetPosition(a, 2, 0, 0);
  EXPECT_DOUBLE_EQ(QeldConstraintLimitGetCurrentPosition(c, 0), 2.0);
  EXPECT_EQ(l->position, 0.0);  // the record is left as it was
  // The type of the limit alone selects what is measured. With b at z = 1 the separation is (2, 0,
  // -1), whose length is the square root of 5.
  l->type = QELD_LIMIT_DISTANCE;
  QeldBodySetPosition(b, 0, 0, 1);
  EXPECT_DOUBLE_EQ(QeldConstraintLimitGetCurrentPosition(c, 0), std::sqrt(5.0));

  // b turned by 0.3 about x: a is turned by -0.3 relative to b.
  l->type = QELD_LIMIT_ANGULAR;
  // The quaternion has its scalar part first and uses half the angle, so cos 0.15 and sin 0.15
  // describe a turn of 0.3.
  QeldBodySetQuaternion(b, std::cos(0.15), std::sin(0.15), 0, 0);
  EXPECT_NEAR(QeldConstraintLimitGetCurrentPosition(c, 0), -0.3, 1e-12);
}

// A double hinge measures the angle of the direction from b to a in the plane of axes 1 and 2
// of the reference frame (here the world's); other kinds measure the frames' relative turn.
TEST_F(QeldConstraintLimitTest, ADoubleHingeMeasuresTheSeparationDirection) {
  const double pi = std::acos(-1.0);
  l->type = QELD_LIMIT_ANGULAR;
  struct Case {
    double a[3], angle;
  };
  // The angle runs from axis 1 toward axis 2. A separation along +z gives pi/2, and (y, z) = (1,
  // -1) gives -pi/4.
  const Case cases[] = {
      {{0, 0, 2}, pi / 2},
      {{0, 1, -1}, -pi / 4},
      {{0, 0, 0}, 0.0},  // no separation: measured along the x axis
  };
  for (const Case& k : cases) {
    QeldBodySetPosition(a, k.a[0], k.a[1], k.a[2]);
    // The same pose is measured under both kinds, so only the kind can account for the difference.
    // As a hinge it reads 0 because neither body has been turned.
    c->header.kind = kQeldKindDoubleHinge;
    EXPECT_NEAR(QeldConstraintLimitGetCurrentPosition(c, 0), k.angle, 1e-12) << k.a[1] << " " << k.a[2];
    c->header.kind = kQeldKindHinge;
    EXPECT_NEAR(QeldConstraintLimitGetCurrentPosition(c, 0), 0.0, 1e-12);
  }
}

// The reported position is the measured or stored coordinate plus the offset. Setting the current
// position changes only the offset, not the bodies: 3.0 - 0.5 = 2.5.
TEST_F(QeldConstraintLimitTest, SetCurrentPositionReadsBackWhileTheBodiesStay) {
  QeldBodySetPosition(a, 0.5, 0, 0);
  QeldConstraintLimitSetCurrentPosition(c, 0, 3.0);
  EXPECT_DOUBLE_EQ(QeldConstraintLimitGetPosition(c, 0), 3.0);
  EXPECT_DOUBLE_EQ(l->offset, 2.5);
  // The internal position excludes the offset. Setting it writes the previous position as well, so
  // both hold 1.
  QeldConstraintLimitSetInternalPosition(c, 0, 1.0);
  EXPECT_EQ(QeldConstraintLimitGetInternalPosition(c, 0), 1.0);
  EXPECT_EQ(l->previousPosition, 1.0);
  QeldLimitActivateLimits(l, 1);  // active: the stored value is reported
  // The stored 1.0 plus the offset 2.5 gives 3.5. While the limit was inactive, the position came
  // from the bodies instead.
  EXPECT_DOUBLE_EQ(QeldConstraintLimitGetPosition(c, 0), 3.5);
}

// The rate is that of a minus that of b along x: 1.5 - 0.5 = 1. The y velocity of 2 is
// perpendicular to the axis and must not count.
TEST_F(QeldConstraintLimitTest, VelocityIsTheRelativeRateAlongTheAxis) {
  QeldBodySetLinearVelocity(a, 1.5, 2.0, 0.0);
  QeldBodySetLinearVelocity(b, 0.5, 0.0, 0.0);
  EXPECT_DOUBLE_EQ(QeldConstraintLimitGetVelocity(c, 0), 1.0);
  // Resetting the dynamics measures the rate again.
  QeldConstraintResetDynamics(c);
  EXPECT_DOUBLE_EQ(l->velocity, 1.0);
  EXPECT_EQ(l->position, 0.0);
}

TEST_F(QeldConstraintLimitTest, ForcesSplitBetweenStopAndController) {
  // Forces and pivot counts are written by hand, since the row builder of this constraint adds no
  // rows for a solver to fill.
  double* lambda = c->header.lambda;
  int32_t* pivots = c->header.pivotCounts;
  lambda[3] = 2.0;  // the stop's row
  lambda[4] = 5.0;  // the lock's row
  pivots[3] = 1;
  pivots[4] = 2;
  // Tells the limit which row its controller used. When a stop and a lock are both active, the
  // stop's row is the one just before it.
  l->driverRow = 4;

  EXPECT_EQ(QeldConstraintLimitGetForce(c, 0), 0.0);  // free and within its stops
  QeldLimitSetLock(l, 0.0, -10.0, 10.0);
  EXPECT_EQ(QeldConstraintLimitGetForce(c, 0), 5.0);
  EXPECT_EQ(QeldConstraintLimitGetControllerForce(c, 0), 5.0);
  EXPECT_EQ(QeldConstraintLimitGetLimitForce(c, 0), 0.0);

  // The total is now 5 + 2 = 7 and the pivots add up the same way, 2 + 1 = 3.
  l->state = QELD_LIMIT_EXCEEDED;  // locked beyond a stop: two rows
  EXPECT_EQ(QeldConstraintLimitGetForce(c, 0), 7.0);
  EXPECT_EQ(QeldConstraintLimitGetControllerForce(c, 0), 5.0);
  EXPECT_EQ(QeldConstraintLimitGetLimitForce(c, 0), 2.0);
  EXPECT_EQ(QeldConstraintLimitGetPivotCount(c, 0), 3);
  EXPECT_EQ(QeldConstraintLimitGetControllerPivotCount(c, 0), 2);
  EXPECT_EQ(QeldConstraintLimitGetLimitPivotCount(c, 0), 1);

  // A motor pushing into the stop with 5 of which its bound is 3: 3 for the motor, 2 for the stop.
  QeldLimitSetMotor(l, 1.0, -3.0, 3.0);
  // With a motor velocity of 1, an overshoot of -0.1 counts as pushing into the stop. Motor and
  // stop then share a row, and the part of its force beyond the motor's bound is credited to the
  // stop.
  l->overshoot = -0.1;
  EXPECT_EQ(QeldConstraintLimitGetControllerForce(c, 0), 3.0);
  EXPECT_EQ(QeldConstraintLimitGetLimitForce(c, 0), 2.0);
  EXPECT_EQ(QeldConstraintLimitGetControllerPivotCount(c, 0), 0);
}

// Each setter of a limit with a value to which the limit gives no meaning: one message in the
// name of the function called, the getter reads the old value and no byte of the limit changes.
TEST_F(QeldConstraintLimitTest, ValuesWithoutMeaningAreRefusedAndTheOldKept) {
  // The offset is the wanted position minus this coordinate. For -DBL_MAX the result overflows
  // only because 1e300 is far above the spacing of doubles near DBL_MAX, about 2e292; a small
  // coordinate would be rounded away and leave a finite offset.
  QeldBodySetPosition(a, 1e300, 0, 0);  // a coordinate of 1e300 (see the offset rows)
  // Puts the limit into a known state with settings unlike the defaults, so that a refused call
  // which resets or half-writes the record is noticed.
  auto prepare = [&] {
    QeldLimitReset(l);
    QeldSingleLimitSetStop(&l->lower, -1.0);
    QeldSingleLimitSetStop(&l->upper, 1.0);
    QeldLimitSetMotorParameters(l, 1.5, 4.0, -4.0);
    QeldLimitSetMotorLoss(l, 0.25);
    // Ends in locked mode, so a refused motor call that had already switched the mode would be
    // seen by the QeldLimitIsMotorized getter in its row.
    QeldLimitSetLock(l, 0.5, -3.0, 3.0);
    // This velocity gives the kinematic rows something to move: a step of DBL_MAX makes 0.5 + 2 *
    // DBL_MAX infinite.
    QeldLimitSetLockVelocity(l, 2.0);
    QeldLimitSetLockSpring(l, 100.0, 2.0);
    QeldLimitSetOffset(l, 0.125);
  };
  const double nan = std::nan("");
  const double inf = HUGE_VAL;
  QeldSingleLimit badStop;
  QeldSingleLimitReset(&badStop);
  // Written directly, because the stop's own setter would refuse NaN.
  badStop.stop = nan;
  QeldSingleLimit badDamping;
  QeldSingleLimitReset(&badDamping);
  // The stop itself is valid and lies between -1 and 1; only the damping is bad. If the copy
  // started before all values were checked, the upper stop would change from 1 to 0.
  badDamping.stop = 0.0;
  badDamping.damping = inf;
  // Copies the limit as it stands when called and changes the given fields. It is called inside
  // the row's action, and since the type matches the destination, the copy is not skipped for a
  // mismatch before the bad value is looked at.
  auto record = [&](auto change) {
    QeldcLimit r = *l;
    change(r);
    return r;
  };
  const ZyTest::Refusal cases[] = {
      {"QeldLimitSetState: State 99 is not 0, 1 or 2.\n", [&] { QeldLimitSetState(l, 99); },
       [&] { return double(QeldLimitGetState(l)); }},
      {"QeldLimitSetState: State -1 is not 0, 1 or 2.\n", [&] { QeldLimitSetState(l, -1); },
       [&] { return double(QeldLimitGetState(l)); }},
      {"QeldLimitSetOffset: Values must be finite.\n", [&] { QeldLimitSetOffset(l, nan); },
       [&] { return QeldLimitGetOffset(l); }},
      {"QeldLimitSetMotorParameters: Values must be finite.\n", [&] { QeldLimitSetMotorParameters(l, nan, 1, -1); },
       [&] { return QeldLimitGetMotorDesiredVelocity(l); }},
      {"QeldLimitSetMotorParameters: Values must be finite.\n", [&] { QeldLimitSetMotorParameters(l, 1, 1, -inf); },
       [&] { return QeldLimitGetMotorMinForce(l); }},
      {"QeldLimitSetMotor: Values must be finite.\n", [&] { QeldLimitSetMotor(l, 1, nan, -1); },
       [&] { return double(QeldLimitIsMotorized(l)); }},
      {"QeldLimitSetLimitedForceMotor: Values must be finite.\n", [&] { QeldLimitSetLimitedForceMotor(l, inf, 1, -1); },
       [&] { return QeldLimitGetMotorDesiredVelocity(l); }},
      {"QeldLimitSetMotorLoss: Values must be finite.\n", [&] { QeldLimitSetMotorLoss(l, nan); },
       [&] { return QeldLimitGetMotorLoss(l); }},
      {"QeldLimitSetMotorLoss: Loss must not be negative.\n", [&] { QeldLimitSetMotorLoss(l, -1.0); },
       [&] { return QeldLimitGetMotorLoss(l); }},
      {"QeldLimitSetLockPosition: Values must be finite.\n", [&] { QeldLimitSetLockPosition(l, nan); },
       [&] { return QeldLimitGetLockPosition(l); }},
      {"QeldLimitSetLockVelocity: Values must be finite.\n", [&] { QeldLimitSetLockVelocity(l, -inf); },
       [&] { return QeldLimitGetLockVelocity(l); }},
      {"QeldLimitSetLockForces: Values must be finite.\n", [&] { QeldLimitSetLockForces(l, nan, 1); },
       [&] { return QeldLimitGetLockMaxForce(l); }},
      {"QeldLimitSetLockParameters: Values must be finite.\n", [&] { QeldLimitSetLockParameters(l, nan, -1, 1); },
       [&] { return QeldLimitGetLockPosition(l); }},
      {"QeldLimitSetLock: Values must be finite.\n", [&] { QeldLimitSetLock(l, 0, -1, nan); },
       [&] { return QeldLimitGetLockPosition(l); }},
      {"QeldLimitSetLockSpring: Stiffness must not be negative.\n", [&] { QeldLimitSetLockSpring(l, -1, 0); },
       [&] { return QeldLimitGetLockSpringStiffness(l); }},
      {"QeldLimitSetLockSpring: Values must be finite.\n", [&] { QeldLimitSetLockSpring(l, nan, 0); },
       [&] { return QeldLimitGetLockSpringStiffness(l); }},
      {"QeldLimitSetLockSpring: Values must be finite.\n", [&] { QeldLimitSetLockSpring(l, inf, 0); },
       [&] { return QeldLimitGetLockSpringStiffness(l); }},
      {"QeldLimitSetLockSpring: Damping must not be negative.\n", [&] { QeldLimitSetLockSpring(l, 1, -1); },
       [&] { return QeldLimitGetLockSpringDamping(l); }},
      // Only k = 0 is the softest spring; a subnormal k would give an infinite compliance.
      {"QeldLimitSetLockSpring: The stiffness is too small to give a finite compliance.\n",
       [&] { QeldLimitSetLockSpring(l, 1e-320, 0); }, [&] { return QeldLimitGetLockSpringStiffness(l); }},
      {"QeldLimitController: Values must be finite.\n", [&] { QeldLimitController(l, nan, 0.1, 2, 1, -1); },
       [&] { return QeldLimitGetMotorDesiredVelocity(l); }},
      {"QeldLimitController: Tolerance must not be negative.\n",
       [&] { QeldLimitController(l, 0, -0.1, 2, 1, -1); }, [&] { return QeldLimitGetMotorDesiredVelocity(l); }},
      // Error 1e-321 within a subnormal tolerance: the gain 2/1e-320 is infinite.
      {"QeldLimitController: The motor velocity would not be finite.\n",
       [&] { QeldLimitController(l, 0.125 - 1e-321, 1e-320, 2, 1, -1); },
       [&] { return QeldLimitGetMotorDesiredVelocity(l); }},
      {"QeldLimitSetLowerLimit: Values must be finite.\n", [&] { QeldLimitSetLowerLimit(l, &badStop); },
       [&] { return QeldSingleLimitGetStop(&l->lower); }},
      {"QeldLimitSetUpperLimit: Values must be finite.\n", [&] { QeldLimitSetUpperLimit(l, &badDamping); },
       [&] { return QeldSingleLimitGetStop(&l->upper); }},
      {"QeldConstraintSetLimit: Values must be finite.\n",
       [&] {
         const QeldcLimit r = record([&](QeldcLimit& x) { x.lockPosition = nan; });
         QeldConstraintSetLimit(c, &r, 0);
       },
       [&] { return QeldLimitGetLockPosition(l); }},
      {"QeldConstraintSetLimit: State 99 is not 0, 1 or 2.\n",
       [&] {
         // The offset of 7 is valid and acts as a probe: if any of the record were copied before
         // the state was checked, the getter would read 7 instead of 0.125.
         const QeldcLimit r = record([&](QeldcLimit& x) { x.state = 99, x.offset = 7.0; });
         QeldConstraintSetLimit(c, &r, 0);
       },
       [&] { return QeldLimitGetOffset(l); }},
      {"QeldConstraintSetLimit: Control mode 7 is not 0, 1 or 2.\n",
       [&] {
         const QeldcLimit r = record([&](QeldcLimit& x) { x.controlMode = 7, x.offset = 7.0; });
         QeldConstraintSetLimit(c, &r, 0);
       },
       [&] { return QeldLimitGetOffset(l); }},
      {"QeldConstraintLimitSetCurrentPosition: Values must be finite.\n",
       [&] { QeldConstraintLimitSetCurrentPosition(c, 0, nan); }, [&] { return QeldLimitGetOffset(l); }},
      {"QeldConstraintLimitSetCurrentPosition: The offset would not be finite.\n",
       [&] { QeldConstraintLimitSetCurrentPosition(c, 0, -DBL_MAX); }, [&] { return QeldLimitGetOffset(l); }},
      {"QeldConstraintLimitSetInternalPosition: Values must be finite.\n",
       [&] { QeldConstraintLimitSetInternalPosition(c, 0, inf); },
       [&] { return QeldConstraintLimitGetInternalPosition(c, 0); }},
      {"QeldConstraintUpdateKinematic: The time step must be finite and not negative.\n",
       [&] { QeldConstraintUpdateKinematic(c, nan); }, [&] { return QeldLimitGetLockPosition(l); }},
      {"QeldConstraintUpdateKinematic: The time step must be finite and not negative.\n",
       [&] { QeldConstraintUpdateKinematic(c, -0.01); }, [&] { return QeldLimitGetLockPosition(l); }},
      {"QeldConstraintUpdateKinematic: Limit 0: the moved lock position would not be finite.\n",
       [&] { QeldConstraintUpdateKinematic(c, DBL_MAX); }, [&] { return QeldLimitGetLockPosition(l); }},
  };
  // The watched bytes are those of limit 0 within the constraint, so the rows that go through the
  // constraint and an index are checked in the same way as those that take the record.
  ZyTest::expectRefused(cases, l, sizeof *l, prepare);
}

// Stops moved beyond the largest double stay where they were.
TEST_F(QeldConstraintLimitTest, KinematicUpdateKeepsStopsThatWouldOverflow) {
  QeldLimitActivateLimits(l, 1);
  QeldSingleLimitSetStop(&l->lower, -1.0);
  QeldSingleLimitSetStop(&l->upper, 1e308);
  // Finite, so the setter accepts it. Only the step overflows: 1e308 + 2 * 1e308 = 3e308 lies
  // beyond the largest double, and then both stops keep their places.
  QeldSingleLimitSetVelocity(&l->upper, 1e308);
  ZyTest::LogCapture log;
  QeldConstraintUpdateKinematic(c, 2.0);
  EXPECT_TRUE(log.contains("QeldConstraintUpdateKinematic: Limit 0: the moved stops would not be finite.\n",
                           Zy::kLogDebug));
  EXPECT_EQ(l->lower.stop, -1.0);
  EXPECT_EQ(l->upper.stop, 1e308);
}

// The stops move by velocity times step only as long as the lower one stays at or below the upper.
// A step that would cross them is dropped whole, not shortened to make them meet at 0.015.
TEST_F(QeldConstraintLimitTest, KinematicUpdateMovesStopsWhileTheyStayOrdered) {
  QeldLimitActivateLimits(l, 1);
  l->lower.stop = 0.0;
  l->upper.stop = 0.015;
  QeldSingleLimitSetVelocity(&l->lower, 1.0);
  QeldConstraintUpdateKinematic(c, 0.01);
  EXPECT_DOUBLE_EQ(l->lower.stop, 0.01);
  QeldConstraintUpdateKinematic(c, 0.01);  // 0.02 would pass the upper stop
  EXPECT_DOUBLE_EQ(l->lower.stop, 0.01);
  EXPECT_DOUBLE_EQ(l->upper.stop, 0.015);

  // A moving lock target wakes the bodies.
  QeldBodyDisable(a, true);
  QeldLimitSetLock(l, 0.0, -1.0, 1.0);
  // In a step of 0.5 the lock target moves by 2 * 0.5 = 1. It ends at 1.0, beyond the upper stop
  // of 0.015, so this update does not hold the target within the stops.
  QeldLimitSetLockVelocity(l, 2.0);
  QeldConstraintUpdateKinematic(c, 0.5);
  EXPECT_EQ(QeldLimitGetLockPosition(l), 1.0);
  EXPECT_TRUE(QeldBodyIsEnabled(a));
}

}  // namespace
