#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "QeldBaseConstraint.h"
#include "QeldLimit.h"
#include "QeldcConstraintParameters.h"
#include "QeldcLimitRows.h"
#include "QeldcRowFrame.h"
#include "QeldsConstraints.h"
#include "support/LogCapture.h"

namespace {

// h = 0.1 keeps the hand-computed numbers short: 1/h = 10, 1/h² = 100.
constexpr double kH = 0.1;

// The row arrays of one constraint (16 rows, two Jacobian blocks) and the factors over them,
// as the builder preamble leaves them: all zero. The factors point into the object itself, so
// it is neither copied nor moved.
struct Rows {
  struct Arrays {
    double phi[16], velocity[16], lower[16], upper[16], epsilon[16], gamma[16], lambda[16];
    int rowFlags[16], indexState[16];
    double blocks[2][16 * 6];
  } a{};
  double* J[kQeldConstraintMaxBodies] = {a.blocks[0], a.blocks[1]};
  QeldsInputRowFactors f{a.phi, a.velocity, a.lower, a.upper, a.epsilon, a.gamma, J, a.rowFlags, a.lambda, a.indexState};
  double* const phi = a.phi;
  double* const velocity = a.velocity;
  double* const lower = a.lower;
  double* const upper = a.upper;
  double* const epsilon = a.epsilon;
  double* const gamma = a.gamma;
  int* const rowFlags = a.rowFlags;

  Rows() = default;
  Rows(const Rows&) = delete;
  Rows& operator=(const Rows&) = delete;

  const double* J0(int row) const { return a.blocks[0] + 6 * row; }
  const double* J1(int row) const { return a.blocks[1] + 6 * row; }
  void clear() { a = Arrays{}; }
  bool untouched() const {
    static const Arrays zero{};
    return std::memcmp(&a, &zero, sizeof a) == 0;
  }
};

QeldcConstraintParameters stepParameters(double h = kH) {
  QeldcConstraintParameters p{};
  QeldcSetDefaultConstraintParameters(&p);
  QeldcUpdateConstraintParameters(&p, 0, 0.0, 0.0, 0.0, h);
  return p;
}

// A reset limit of the given type with stops [lower, upper] switched on.
QeldcLimit activeLimit(int type, double lower, double upper) {
  QeldcLimit l{};
  l.type = type;
  l.axisIndex = 0;
  l.referenceSlot = 1;
  QeldLimitReset(&l);
  l.lower.stop = lower;
  l.upper.stop = upper;
  QeldLimitActivateLimits(&l, 1);
  return l;
}

// ---- Overshoot and control state ----

// A free coordinate is tested where it will be after the step (p + v·h), a locked or motorized
// one where it is; o is negative below the lower stop. The result says whether the motor (if
// any) drives further into the stop.
TEST(QeldcLimitRowsTest, TheOvershootTestsAFreeCoordinateWhereTheStepWillTakeIt) {
  struct Case {
    const char* what;
    int mode;
    double position, offset, velocity, motorVelocity;
    int state;
    double overshoot;
    int result;
  };
  const Case cases[] = {
      {"free, 0.95 moving at 1: 1.05 after the step", QELD_LIMIT_FREE, 0.95, 0.0, 1.0, 0.0, 1, 0.05, 1},
      {"locked at 0.95 moving at 1: within", QELD_LIMIT_LOCKED, 0.95, 0.0, 1.0, 0.0, 1, 0.0, 0},
      {"free below the lower stop", QELD_LIMIT_FREE, -1.2, 0.0, 0.0, 0.0, 1, -0.2, 1},
      {"the offset counts", QELD_LIMIT_LOCKED, 0.5, 0.6, 0.0, 0.0, 1, 0.1, 1},
      {"motor driving out of the upper stop", QELD_LIMIT_MOTORIZED, 1.1, 0.0, 0.0, -1.0, 1, 0.1, 0},
      {"motor driving into the upper stop", QELD_LIMIT_MOTORIZED, 1.1, 0.0, 0.0, 1.0, 1, 0.1, 1},
      {"stops off", QELD_LIMIT_FREE, 3.0, 0.0, 0.0, 0.0, 0, 0.0, 0},
  };
  const QeldcConstraintParameters p = stepParameters();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    QeldcLimit l = activeLimit(QELD_LIMIT_LINEAR, -1.0, 1.0);
    l.state = k.state;
    l.controlMode = k.mode;
    l.position = k.position;
    l.offset = k.offset;
    l.velocity = k.velocity;
    l.motorVelocity = k.motorVelocity;
    l.overshoot = 7.0;
    EXPECT_EQ(QeldcGetAxisOvershoot(&l, &p), k.result);
    EXPECT_NEAR(l.overshoot, k.overshoot, 1e-12);
    EXPECT_EQ(l.state, k.state);
  }
}

// The control state moves the limit state with the overshoot (2 beyond a stop, 1 within) and
// says whether a row is needed: at a stop, or locked, or motorized.
TEST(QeldcLimitRowsTest, TheControlStateAsksForARowAtAStopOrUnderALockOrMotor) {
  struct Case {
    int state, mode;
    double overshoot;
    int row, stateAfter;
  };
  const Case cases[] = {
      {QELD_LIMIT_ACTIVE, QELD_LIMIT_FREE, 0.0, 0, QELD_LIMIT_ACTIVE},
      {QELD_LIMIT_EXCEEDED, QELD_LIMIT_FREE, 0.0, 0, QELD_LIMIT_ACTIVE},
      {QELD_LIMIT_ACTIVE, QELD_LIMIT_FREE, -0.1, 1, QELD_LIMIT_EXCEEDED},
      {QELD_LIMIT_INACTIVE, QELD_LIMIT_FREE, 0.0, 0, QELD_LIMIT_INACTIVE},
      {QELD_LIMIT_INACTIVE, QELD_LIMIT_LOCKED, 0.0, 1, QELD_LIMIT_INACTIVE},
      {QELD_LIMIT_ACTIVE, QELD_LIMIT_MOTORIZED, 0.0, 1, QELD_LIMIT_ACTIVE},
  };
  for (const Case& k : cases) {
    QeldcLimit l = activeLimit(QELD_LIMIT_LINEAR, -1.0, 1.0);
    l.state = k.state;
    l.controlMode = k.mode;
    l.overshoot = k.overshoot;
    EXPECT_EQ(QeldcLimitUpdateControlState(&l), k.row) << k.state << " " << k.mode;
    EXPECT_EQ(l.state, k.stateAfter) << k.state << " " << k.mode;
  }
}

// A motor that stops at its lock is locked at the first packing after its coordinate reached
// or crossed the lock position (0.5) between two packings; one still short of it keeps going.
TEST(QeldcLimitRowsTest, AMotorThatStopsAtTheLockIsLockedOnceItCrossesTheLockPosition) {
  struct Case {
    double previous, position;
    int mode;
  };
  const Case cases[] = {
      {0.4, 0.6, QELD_LIMIT_LOCKED},
      {0.6, 0.4, QELD_LIMIT_LOCKED},
      {0.4, 0.5, QELD_LIMIT_LOCKED},
      {0.3, 0.4, QELD_LIMIT_MOTORIZED},
  };
  for (const Case& k : cases) {
    QeldcLimit l = activeLimit(QELD_LIMIT_LINEAR, -1.0, 1.0);
    QeldLimitSetMotor(&l, 1.0, -5.0, 5.0);
    QeldLimitSetMotorStopAtLock(&l, 1);
    l.lockPosition = 0.5;
    l.previousPosition = k.previous;
    l.position = k.position;
    EXPECT_EQ(QeldcLimitUpdateControlState(&l), 1);
    EXPECT_EQ(l.controlMode, k.mode) << k.previous << " -> " << k.position;
  }
}

// ---- Stop factors ----

// A free coordinate at 0.95 moving at 1 towards the upper stop at 1 (h = 0.1) gets its stop
// row now, one step early: the predicted 1.05 lies beyond the stop. The row's error is the
// current p − stop = −0.05, so the stop lets it close the gap but not pass. Softness of the
// stop (c = 0.02, d = 5): gamma = 1/(5·0.02/0.1 + 1) = 0.5, epsilon = 0.02·0.5/0.01 = 1.
TEST(QeldcLimitRowsTest, AFreeCoordinateGetsItsStopRowOneStepEarly) {
  const QeldcConstraintParameters p = stepParameters();
  QeldcLimit l = activeLimit(QELD_LIMIT_LINEAR, -1.0, 1.0);
  l.upper.compliance = 0.02;
  l.upper.damping = 5.0;
  l.upper.maxForce = 100.0;
  l.position = 0.95;
  l.velocity = 1.0;
  QeldcGetAxisOvershoot(&l, &p);
  ASSERT_EQ(QeldcLimitUpdateControlState(&l), 1);
  EXPECT_EQ(l.state, QELD_LIMIT_EXCEEDED);

  Rows r;
  r.rowFlags[3] = kQeldcRowLinearPosition;
  EXPECT_EQ(QeldcLimitSetDriver(&r.f, &p, 3, &l), 0);
  EXPECT_EQ(l.driverRow, 3);
  EXPECT_NEAR(r.phi[3], -0.05, 1e-12);
  EXPECT_EQ(r.velocity[3], 0.0);
  EXPECT_EQ(r.lower[3], -100.0);
  EXPECT_EQ(r.upper[3], 0.0);
  EXPECT_DOUBLE_EQ(r.gamma[3], 0.5);
  EXPECT_DOUBLE_EQ(r.epsilon[3], 1.0);
  EXPECT_EQ(r.rowFlags[3], kQeldcRowLinearPosition | kQeldcRowOwnFactors);
}

// Restitution e and stop velocity v_s: r = (v − v_s)·e; an approach (r·o ≥ 0) leaves at
// v_s − r, a coordinate already leaving keeps v_s. At the lower stop (o < 0), e = 0.5, v_s = 0:
// hit at −2 → 1; leaving at +1 → 0. A moving stop (v_s = 0.3) hit at −2: r = −1.15 → 1.45.
TEST(QeldcLimitRowsTest, AStopBouncesAnApproachByItsRestitution) {
  struct Case {
    double velocity, stopVelocity, target;
  };
  const Case cases[] = {{-2.0, 0.0, 1.0}, {1.0, 0.0, 0.0}, {-2.0, 0.3, 1.45}};
  const QeldcConstraintParameters p = stepParameters();
  for (const Case& k : cases) {
    QeldcLimit l = activeLimit(QELD_LIMIT_ANGULAR, 0.0, 1.0);
    l.lower.restitution = 0.5;
    l.lower.velocity = k.stopVelocity;
    l.velocity = k.velocity;
    l.overshoot = -0.01;
    Rows r;
    QeldcSetRowFactorsToLimitBounce(&r.f, &p, 0, &l);
    EXPECT_NEAR(r.velocity[0], k.target, 1e-12) << k.velocity << " " << k.stopVelocity;
    EXPECT_EQ(r.lower[0], 0.0);
    EXPECT_EQ(r.upper[0], DBL_MAX);
  }
}

// A motorized coordinate 0.01 beyond a stop of [0, 1] (stop force 100 at the lower stop, 60 at
// the upper, restitution 0.5; motor force range [−5, 8]):
//   at the lower stop, hit at −2:
//     motor velocity −1, into the stop: bounds [F_min, F_S] = [−5, 100], the bounce target
//     (hit at −2 with e = 0.5 → 1) and error o = −0.01;
//     motor velocity +1, away: q = −0.01 + 0.1 is inside, so the target is the motor's 1, and
//     the bounds are the wider of the two ranges, [−100, 100];
//   at the upper stop, the mirror, hit at +2:
//     motor velocity +1, into the stop: bounds [−F_S, F_max] = [−60, 8], the bounce −1, o = 0.01;
//     motor velocity −2, away: q = 1.01 − 0.2 is inside, target −2, bounds [−60, 60].
TEST(QeldcLimitRowsTest, AMotorAtAStopPushesIntoItOrDrivesAway) {
  struct Case {
    const char* what;
    double position, velocity, motorVelocity, target, lower, upper;
  };
  const Case cases[] = {
      {"into the lower stop", -0.01, -2.0, -1.0, 1.0, -5.0, 100.0},
      {"away from the lower stop", -0.01, -2.0, 1.0, 1.0, -100.0, 100.0},
      {"into the upper stop", 1.01, 2.0, 1.0, -1.0, -60.0, 8.0},
      {"away from the upper stop", 1.01, 2.0, -2.0, -2.0, -60.0, 60.0},
  };
  const QeldcConstraintParameters p = stepParameters();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    QeldcLimit l = activeLimit(QELD_LIMIT_ANGULAR, 0.0, 1.0);
    QeldLimitSetMotor(&l, k.motorVelocity, -5.0, 8.0);
    l.lower.maxForce = 100.0;
    l.lower.restitution = 0.5;
    l.upper.maxForce = 60.0;
    l.upper.restitution = 0.5;
    l.position = k.position;
    l.velocity = k.velocity;
    QeldcGetAxisOvershoot(&l, &p);
    ASSERT_EQ(QeldcLimitUpdateControlState(&l), 1);
    ASSERT_EQ(l.state, QELD_LIMIT_EXCEEDED);
    Rows r;
    QeldcLimitSetDriver(&r.f, &p, 0, &l);
    EXPECT_NEAR(r.velocity[0], k.target, 1e-12);
    EXPECT_EQ(r.lower[0], k.lower);
    EXPECT_EQ(r.upper[0], k.upper);
    EXPECT_NEAR(r.phi[0], k.position < 0.0 ? -0.01 : 0.01, 1e-15);
  }
}

// A motor driving away from a stop is held back only by a stop it would cross within the step:
// 0.01 beyond the lower stop at 0, but so slow (0.05) that q = −0.005 is still below: the
// target min((0 − p)/h, 0) = 0.
TEST(QeldcLimitRowsTest, AMotorTooSlowToLeaveItsStopWithinTheStepIsHeldAtIt) {
  const QeldcConstraintParameters p = stepParameters();
  QeldcLimit l = activeLimit(QELD_LIMIT_LINEAR, 0.0, 1.0);
  QeldLimitSetMotor(&l, 0.05, -5.0, 5.0);
  l.position = -0.01;
  QeldcGetAxisOvershoot(&l, &p);
  QeldcLimitUpdateControlState(&l);
  Rows r;
  QeldcLimitSetDriver(&r.f, &p, 0, &l);
  EXPECT_EQ(r.velocity[0], 0.0);
}

// ---- Orbital limit ----

// Body 1 two away from body 0 (direction d/|d| = −x, so body 1 sits at +x), moving at (0, 2, 0):
// it turns about body 0 at Ω = (u × n)/D = ((0, 2, 0) × (−1, 0, 0))/2 = (0, 0, 1) rad/s, and the
// limit reads Ω − ω0 about its axis (z or x of the reference slot's world frame). From 0.95
// with h = 0.1 and stops [−1, 1], the free coordinate overshoots by 0.95 + 0.1·rate − 1 when that
// is positive. Below a distance of 1e-7 there is no orbit to turn about.
TEST(QeldcLimitRowsTest, TheOrbitalLimitReadsTheTurnOfBody1AboutBody0) {
  struct Case {
    const char* what;
    double distance, omega0z;
    int axisIndex;
    double rate, overshoot;
    int result;
  };
  const Case cases[] = {
      {"circling at 1 rad/s about z", 2.0, 0.0, 2, 1.0, 0.05, 1},
      {"body 0 turning at 0.25 rad/s with it", 2.0, 0.25, 2, 0.75, 0.025, 1},
      {"seen about x", 2.0, 0.0, 0, 0.0, 0.0, 0},
      {"too close to turn about", 5e-8, 0.25, 2, 0.0, 0.0, 0},
  };
  const QeldcConstraintParameters p = stepParameters();
  const double F[2][16] = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
                           {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 2, 0, 0, 1}};
  const double direction[3] = {-1.0, 0.0, 0.0};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    double v0[8] = {}, v1[8] = {};
    v0[6] = k.omega0z;
    v1[1] = 2.0;
    QeldcConstraintHeader h{};
    h.bodyCount = 2;
    h.velocities[0] = v0;
    h.velocities[1] = v1;
    QeldcLimit l = activeLimit(QELD_LIMIT_ANGULAR, -1.0, 1.0);
    l.axisIndex = k.axisIndex;
    l.position = 0.95;
    EXPECT_EQ(QeldcUpdateOrbitalLimit(&h, &p, &l, F, k.distance, direction), k.result);
    EXPECT_NEAR(l.velocity, k.rate, 1e-15);
    EXPECT_NEAR(l.overshoot, k.overshoot, 1e-12);
    EXPECT_EQ(l.position, 0.95);  // the orbit's angle is the caller's
  }
}

// ---- Motor factors ----

// Motor target v_m with the stops [−0.5, 1] active and h = 0.1: a motor whose next step
// (q = p + h·v_m) would pass a stop slows to 0.9·(stop − p)/h; one already beyond the stop,
// whose slowed target points back, gets 0. Without active stops the target is v_m.
TEST(QeldcLimitRowsTest, AMotorSlowsBeforeAStopAndNeverDrivesBack) {
  struct Case {
    const char* what;
    double position, motorVelocity;
    int state;
    double target;
  };
  const Case cases[] = {
      {"0.95 at 1 would pass the upper stop", 0.95, 1.0, QELD_LIMIT_ACTIVE, 0.45},
      {"0.5 at 1 stays inside", 0.5, 1.0, QELD_LIMIT_ACTIVE, 1.0},
      {"1.02, beyond the upper stop, at 1", 1.02, 1.0, QELD_LIMIT_ACTIVE, 0.0},
      {"-0.45 at -1 would pass the lower stop", -0.45, -1.0, QELD_LIMIT_ACTIVE, -0.45},
      {"stops off", 1.02, 1.0, QELD_LIMIT_INACTIVE, 1.0},
  };
  const QeldcConstraintParameters p = stepParameters();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    QeldcLimit l = activeLimit(QELD_LIMIT_LINEAR, -0.5, 1.0);
    QeldLimitSetMotor(&l, k.motorVelocity, -5.0, 8.0);
    QeldLimitSetMotorLoss(&l, 0.2);
    l.state = k.state;
    l.position = k.position;
    Rows r;
    r.rowFlags[0] = kQeldcRowLinearPosition | kQeldcRowWarmStart;
    r.phi[0] = 3.0;
    QeldcSetRowFactorsToMotor(&r.f, &p, 0, &l);
    EXPECT_NEAR(r.velocity[0], k.target, 1e-12);
    EXPECT_EQ(r.lower[0], -5.0);
    EXPECT_EQ(r.upper[0], 8.0);
    EXPECT_EQ(r.phi[0], 0.0);
    EXPECT_DOUBLE_EQ(r.epsilon[0], 2.0);  // loss/h
    EXPECT_EQ(r.gamma[0], 0.0);
    // A velocity-level row with its own factors: 2 | 16 | 32, and 64 kept.
    EXPECT_EQ(r.rowFlags[0], 2 | 16 | 32 | 64);
  }
}

// ---- Lock factors ----

// A plastic lock of spring compliance 0.01 (k = 100) and force range ±10 holds the coordinate
// within c·F = 0.1 of its lock position; pulled further, the lock position follows so that the
// error stays 0.1 (the force at its bound). The change stays in the record.
TEST(QeldcLimitRowsTest, APlasticLockPulledBeyondItsForceRangeDragsItsPosition) {
  struct Case {
    double position, lockAfter, phi;
  };
  const Case cases[] = {{0.5, 0.4, 0.1}, {-0.5, -0.4, -0.1}, {0.05, 0.0, 0.05}};
  const QeldcConstraintParameters p = stepParameters();
  for (const Case& k : cases) {
    QeldcLimit l = activeLimit(QELD_LIMIT_LINEAR, -DBL_MAX, DBL_MAX);
    QeldLimitSetLock(&l, 0.0, -10.0, 10.0);
    QeldLimitSetLockSpring(&l, 100.0, 0.0);
    QeldLimitSetLockPlastic(&l, 1);
    l.position = k.position;
    Rows r;
    QeldcSetRowFactorsToLock(&r.f, &p, 0, &l);
    EXPECT_NEAR(l.lockPosition, k.lockAfter, 1e-12) << k.position;
    EXPECT_NEAR(r.phi[0], k.phi, 1e-12) << k.position;
    EXPECT_EQ(r.lower[0], -10.0);
    EXPECT_EQ(r.upper[0], 10.0);
  }
}

// A lock target on or beyond a stop of [0, 1] is moved just inside it, and its velocity is
// limited to what reaches the stop within the step (h = 0.1) without pointing out of it.
TEST(QeldcLimitRowsTest, ALockTargetIsKeptInsideTheStops) {
  struct Case {
    double lockPosition, lockVelocity, position, lockAfter, velocityAfter;
  };
  const Case cases[] = {
      {1.2, 5.0, 0.9, 1.0, 1.0},     // min(max((1 − 0.9)/h, 0), 5)
      {1.2, 5.0, 1.1, 1.0, 0.0},     // beyond the stop: no speed out of it
      {-0.3, -5.0, 0.2, 0.0, -2.0},  // max(min((0 − 0.2)/h, 0), −5)
      {0.5, 5.0, 0.2, 0.5, 5.0},     // inside: untouched
  };
  const QeldcConstraintParameters p = stepParameters();
  for (const Case& k : cases) {
    QeldcLimit l = activeLimit(QELD_LIMIT_LINEAR, 0.0, 1.0);
    QeldLimitSetLock(&l, k.lockPosition, -10.0, 10.0);
    l.lockVelocity = k.lockVelocity;
    l.position = k.position;
    Rows r;
    QeldcSetRowFactorsToLock(&r.f, &p, 0, &l);
    EXPECT_NEAR(l.lockPosition, k.lockAfter, 1e-13) << k.lockPosition << " " << k.position;
    EXPECT_NEAR(l.lockVelocity, k.velocityAfter, 1e-12) << k.lockPosition << " " << k.position;
    EXPECT_EQ(r.velocity[0], l.lockVelocity);
    EXPECT_EQ(r.phi[0], k.position - l.lockPosition);
  }
}

// ---- Softness ----

// gamma = 1/(1 + c·d/h) and epsilon = c·gamma/h², h = 0.1:
//   c = 0.01, d = 2:      gamma = 1/1.2,  epsilon = 0.01/(1.2·0.01) = 1/1.2;
//   c = 0 (rigid):        gamma = 1, epsilon = 0 (the end step then floors it);
//   d = DBL_MAX:          gamma = 0 (no position correction), epsilon = 0;
//   c = DBL_MAX, d = 1:   c·d overflows; the limit form 1/(h·d + h²/c) = 1/h = 10, gamma 0;
//   c = DBL_MAX, d = 0:   epsilon saturates at DBL_MAX (a spring of stiffness 0), gamma 1.
TEST(QeldcLimitRowsTest, SpringFactorsTakeTheSoftnessOfTheirComplianceAndDamping) {
  struct Case {
    double compliance, damping, gamma, epsilon;
  };
  const Case cases[] = {
      {0.01, 2.0, 1.0 / 1.2, 1.0 / 1.2}, {0.0, 2.0, 1.0, 0.0},     {0.01, DBL_MAX, 0.0, 0.0},
      {DBL_MAX, 1.0, 0.0, 10.0},         {DBL_MAX, 0.0, 1.0, DBL_MAX},
  };
  const QeldcConstraintParameters p = stepParameters();
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.compliance << " " << k.damping);
    Rows r;
    r.rowFlags[2] = kQeldcRowAngularPosition;
    QeldcSetRowFactorsToSpring(&r.f, &p, 2, k.compliance, k.damping, 0.25, -3.0, 4.0, 1.5);
    EXPECT_DOUBLE_EQ(r.gamma[2], k.gamma);
    EXPECT_DOUBLE_EQ(r.epsilon[2], k.epsilon);
    EXPECT_EQ(r.phi[2], 0.25);
    EXPECT_EQ(r.lower[2], -3.0);
    EXPECT_EQ(r.upper[2], 4.0);
    EXPECT_EQ(r.velocity[2], 1.5);
    EXPECT_EQ(r.rowFlags[2], kQeldcRowAngularPosition | kQeldcRowOwnFactors);
  }
}

// The lock row takes the softness of its spring the same way: k = 100, d = 2 → c = 0.01,
// gamma = 1/1.2, epsilon = 1/1.2 (h = 0.1).
TEST(QeldcLimitRowsTest, ALockRowTakesTheSoftnessOfItsSpring) {
  const QeldcConstraintParameters p = stepParameters();
  QeldcLimit l = activeLimit(QELD_LIMIT_ANGULAR, -1.0, 1.0);
  QeldLimitSetLock(&l, 0.2, -10.0, 10.0);
  QeldLimitSetLockSpring(&l, 100.0, 2.0);
  Rows r;
  QeldcSetRowFactorsToLock(&r.f, &p, 0, &l);
  EXPECT_DOUBLE_EQ(r.gamma[0], 1.0 / 1.2);
  EXPECT_DOUBLE_EQ(r.epsilon[0], 1.0 / 1.2);
  EXPECT_DOUBLE_EQ(r.phi[0], -0.2);
  EXPECT_EQ(r.rowFlags[0], kQeldcRowOwnFactors);
}

// The second stop variant softens the stop (c) towards the lock spring (L) as two springs in
// series, c' = o/(o/c + e/L), with e = p − lock position; when c' > L and the lock pulls harder
// (|e/L| > |o/c'|) the row becomes the lock's: C = e, compliance L. Upper stop at 1, h = 0.1,
// no damping (gamma 1, epsilon = compliance/h²).
TEST(QeldcLimitRowsTest, TheSecondStopVariantSoftensTheStopTowardsTheLockSpring) {
  struct Case {
    double position, stopCompliance, lockPosition, lockCompliance, phi, compliance;
  };
  const Case cases[] = {
      // o = 0.1, e = 1.1: c' = 0.1/(10 + 11) = 1/210 < L.
      {1.1, 0.01, 0.0, 0.1, 0.1, 0.1 / 21.0},
      // o = 0.1, c = 1/6, e = −0.05, L = 0.1: c' = 0.1/(0.6 − 0.5) = 1 > L, |e/L| = 0.5 > 0.1.
      {1.1, 0.1 / 0.6, 1.15, 0.1, -0.05, 0.1},
  };
  const QeldcConstraintParameters p = stepParameters();
  for (const Case& k : cases) {
    QeldcLimit l = activeLimit(QELD_LIMIT_LINEAR, -1.0, 1.0);
    l.upper.compliance = k.stopCompliance;
    l.upper.maxForce = 50.0;
    l.lockPosition = k.lockPosition;
    l.lockCompliance = k.lockCompliance;
    l.position = k.position;
    l.overshoot = 0.1;
    Rows r;
    QeldcSetRowFactorsToLimitBounce2(&r.f, &p, 0, &l);
    EXPECT_NEAR(r.phi[0], k.phi, 1e-12);
    EXPECT_NEAR(r.epsilon[0], k.compliance * 100.0, 1e-9);
    EXPECT_EQ(r.lower[0], -50.0);
    EXPECT_EQ(r.upper[0], 0.0);
  }
}

// ---- The limit block ----

// What a builder hands to the limit block: slot 1's frame is the world frame at the origin,
// slot 0's is turned by θ about x and placed at `origin0`; the levers are zero (the attachment
// points are the centres of mass); body 0 turns at ω0, body 1 is at rest; the rows are cleared.
struct BlockRig {
  double F[2][16] = {};
  double levers[2][3] = {};
  double d[3] = {};
  double block0[8] = {};
  QeldcConstraintHeader header{};
  QeldcConstraintParameters p;
  Rows r;

  explicit BlockRig(double theta, const double origin0[3] = nullptr, double omega0x = 0.0, double h = kH)
      : p(stepParameters(h)) {
    const double c = std::cos(theta), s = std::sin(theta);
    const double R0[16] = {1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1};
    const double I[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::memcpy(F[0], R0, sizeof R0);
    std::memcpy(F[1], I, sizeof I);
    if (origin0)
      for (int k = 0; k < 3; ++k) F[0][12 + k] = d[k] = origin0[k];
    block0[4] = omega0x;
    header.kind = 1;
    header.bodyCount = 2;
    header.rowCapacity = 13;
    header.velocities[0] = block0;
  }
  int run(QeldcLimit& l, int row, const double* rowAxis = nullptr, bool positionUpdated = false) {
    return QeldcAddLimitBlock(&header, &r.f, r.J, row, &l, F, levers, d, &p, rowAxis, positionUpdated);
  }
};

// A hinge (angular limit about slot 1's x axis) 0.05 rad beyond its lower stop at −0.05, hit at
// −2 rad/s with restitution 0.5 and a still stop: one stop row after the hinge's five rows,
// J = (0, x) against (0, −x), error −0.05, target velocity 1, pushing back only. Leaving at
// +1 rad/s (still beyond the stop) the target stays 0.
TEST(QeldcLimitRowsTest, AHingeStopWithRestitutionHalfHitAtMinusTwoLeavesAtOne) {
  struct Case {
    double rate, target;
  };
  const Case cases[] = {{-2.0, 1.0}, {1.0, 0.0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.rate);
    BlockRig g(-0.1, nullptr, k.rate, 1.0 / 60.0);
    Rows& r = g.r;
    QeldcLimit l = activeLimit(QELD_LIMIT_ANGULAR, -0.05, 1.0);
    l.lower.restitution = 0.5;
    l.lower.maxForce = 40.0;
    l.position = l.previousPosition = -0.1;
    ASSERT_EQ(g.run(l, 5), 1);
    EXPECT_NEAR(l.position, -0.1, 1e-12);
    EXPECT_EQ(l.velocity, k.rate);
    EXPECT_EQ(l.state, QELD_LIMIT_EXCEEDED);
    EXPECT_EQ(l.driverRow, 5);
    EXPECT_NEAR(r.velocity[5], k.target, 1e-12);
    EXPECT_NEAR(r.phi[5], -0.05, 1e-12);
    EXPECT_EQ(r.lower[5], 0.0);
    EXPECT_EQ(r.upper[5], 40.0);
    const double J0[6] = {0, 0, 0, 1, 0, 0}, J1[6] = {0, 0, 0, -1, 0, 0};
    for (int e = 0; e < 6; ++e) {
      EXPECT_EQ(r.J0(5)[e], J0[e]) << e;
      EXPECT_EQ(r.J1(5)[e], J1[e]) << e;
    }
    EXPECT_EQ(r.rowFlags[5], kQeldcRowAngularPosition | kQeldcRowOwnFactors | kQeldcRowWarmStart);
    EXPECT_EQ(r.rowFlags[6], 0);
  }
}

// A prismatic-like linear limit (along slot 1's x axis, slot 1 the reference) locked at 0.5
// while its upper stop is at 0.3 and the bodies are 0.4 apart: two rows along x, the stop row
// (error o = 0.1, pushing back only, warm-startable) and the lock row, whose target was moved
// just inside the stop (error 0.4 − 0.3 = 0.1, the lock's force range).
TEST(QeldcLimitRowsTest, ALockedCoordinateRestingOnAStopGetsAStopRowAndALockRow) {
  const double origin[3] = {0.4, 0.0, 0.0};
  BlockRig g(0.0, origin);
  Rows& r = g.r;
  QeldcLimit l = activeLimit(QELD_LIMIT_LINEAR, -1.0, 0.3);
  QeldLimitSetLock(&l, 0.5, -20.0, 20.0);
  l.upper.maxForce = 60.0;
  ASSERT_EQ(g.run(l, 5), 2);
  EXPECT_NEAR(l.position, 0.4, 1e-15);
  EXPECT_EQ(l.state, QELD_LIMIT_EXCEEDED);
  EXPECT_EQ(l.driverRow, 6);

  EXPECT_NEAR(r.phi[5], 0.1, 1e-15);
  EXPECT_EQ(r.lower[5], -60.0);
  EXPECT_EQ(r.upper[5], 0.0);
  EXPECT_EQ(r.rowFlags[5], kQeldcRowLinearPosition | kQeldcRowOwnFactors | kQeldcRowWarmStart);

  EXPECT_NEAR(l.lockPosition, 0.3, 1e-13);
  EXPECT_NEAR(r.phi[6], 0.1, 1e-13);
  EXPECT_EQ(r.lower[6], -20.0);
  EXPECT_EQ(r.upper[6], 20.0);
  EXPECT_EQ(r.rowFlags[6], kQeldcRowLinearPosition | kQeldcRowOwnFactors);
  for (int row = 5; row <= 6; ++row) {
    EXPECT_EQ(r.J0(row)[0], 1.0);
    EXPECT_EQ(r.J1(row)[0], -1.0);
  }
}

// A motorized hinge within its stops writes one velocity-level motor row about x.
TEST(QeldcLimitRowsTest, AMotorizedHingeWritesOneMotorRow) {
  BlockRig g(0.2);
  QeldcLimit l = activeLimit(QELD_LIMIT_ANGULAR, -1.0, 1.0);
  QeldLimitSetMotor(&l, 0.5, -3.0, 3.0);
  ASSERT_EQ(g.run(l, 0), 1);
  EXPECT_NEAR(l.position, 0.2, 1e-12);
  EXPECT_EQ(g.r.velocity[0], 0.5);
  EXPECT_EQ(g.r.rowFlags[0], kQeldcRowAngular | kQeldcRowVelocity | kQeldcRowOwnFactors | kQeldcRowWarmStart);
}

// A row the primitive refuses (here a row axis that is not finite) is no row: the block does
// not count it, sets no driver row and writes no factors (the lock target that the lock factors
// would move inside the upper stop at 0.3 stays at 0.5); the refusal is the primitive's. The
// linear coordinate, 0.4 beyond that stop, would have had a stop row and a lock row.
TEST(QeldcLimitRowsTest, ARowThePrimitiveRefusesIsNotCountedAndDrivesNothing) {
  struct Case {
    int type;
    const char* message;
  };
  const Case cases[] = {
      {QELD_LIMIT_ANGULAR, "QeldcSetAxialConstraint: The rows from row 5 would not be finite.\n"},
      {QELD_LIMIT_LINEAR, "QeldcSetDot2Constraint: The rows from row 5 would not be finite.\n"},
  };
  const double origin[3] = {0.4, 0.0, 0.0};
  const double axis[3] = {std::nan(""), 0.0, 0.0};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.message);
    BlockRig g(0.0, origin);
    QeldcLimit l = activeLimit(k.type, -1.0, 0.3);
    QeldLimitSetLock(&l, 0.5, -20.0, 20.0);
    l.driverRow = 3;
    ZyTest::LogCapture log;
    EXPECT_EQ(g.run(l, 5, axis), 0);
    EXPECT_EQ(l.driverRow, 3);
    EXPECT_EQ(l.lockPosition, 0.5);
    EXPECT_TRUE(g.r.untouched());
    EXPECT_TRUE(log.contains(k.message, Zy::kLogDebug));
    EXPECT_EQ(log.size(), 1u);
  }
}

// Without active stops, lock or motor the block writes nothing and measures nothing; with the
// force-calculate-position flag it measures the coordinate but still writes no row.
TEST(QeldcLimitRowsTest, AFreeLimitWritesNoRowAndMeasuresOnlyWhenAsked) {
  BlockRig g(0.3);
  QeldcLimit l = activeLimit(QELD_LIMIT_ANGULAR, -1.0, 1.0);
  QeldLimitActivateLimits(&l, 0);
  EXPECT_EQ(g.run(l, 0), 0);
  EXPECT_EQ(l.position, 0.0);
  QeldLimitSetForceCalculatePosition(&l, 1);
  EXPECT_EQ(g.run(l, 0), 0);
  EXPECT_NEAR(l.position, 0.3, 1e-12);
  EXPECT_TRUE(g.r.untouched());
}

// A builder that measured an angular coordinate itself (positionUpdated) keeps its value, and
// a given row axis replaces the frame's x axis.
TEST(QeldcLimitRowsTest, TheBuilderMayMeasureTheAngleAndChooseTheRowAxis) {
  BlockRig g(0.3);
  Rows& r = g.r;
  QeldcLimit l = activeLimit(QELD_LIMIT_ANGULAR, -1.0, 1.0);
  QeldLimitSetLock(&l, 0.0, -1.0, 1.0);
  l.position = 0.7;
  const double axis[3] = {0.0, 0.0, 1.0};
  ASSERT_EQ(g.run(l, 0, axis, true), 1);
  EXPECT_EQ(l.position, 0.7);
  EXPECT_EQ(r.phi[0], 0.7);
  EXPECT_EQ(r.J0(0)[5], 1.0);
  EXPECT_EQ(r.J1(0)[5], -1.0);
  EXPECT_EQ(r.J0(0)[3], 0.0);
}

// A distance coordinate is |d|, its row along d/|d|: bodies 0.6 apart along (0.6, 0.8)·1,
// locked at length 0.5.
TEST(QeldcLimitRowsTest, ADistanceCoordinateIsMeasuredAndHeldAlongTheSeparation) {
  const double origin[3] = {0.6, 0.8, 0.0};
  BlockRig g(0.0, origin);
  Rows& r = g.r;
  QeldcLimit l = activeLimit(QELD_LIMIT_DISTANCE, -DBL_MAX, DBL_MAX);
  l.axisIndex = -1;
  QeldLimitActivateLimits(&l, 0);
  QeldLimitSetLock(&l, 0.5, -1.0, 1.0);
  ASSERT_EQ(g.run(l, 0), 1);
  EXPECT_NEAR(l.position, 1.0, 1e-15);
  EXPECT_NEAR(r.phi[0], 0.5, 1e-15);
  EXPECT_NEAR(r.J0(0)[0], 0.6, 1e-15);
  EXPECT_NEAR(r.J0(0)[1], 0.8, 1e-15);
}

// ---- Refusals ----

// Each bad call logs its one message and writes no row.
TEST(QeldcLimitRowsTest, BadArgumentsAreRefusedWithTheirMessage) {
  BlockRig g(0.0);
  const QeldcConstraintParameters& p = g.p;
  QeldcConstraintParameters noStep = p;
  noStep.h = 0.0;
  Rows& r = g.r;
  QeldcConstraintHeader& header = g.header;
  QeldcLimit l;
  const auto locked = [&] {
    l = activeLimit(QELD_LIMIT_ANGULAR, -1.0, 1.0);
    QeldLimitSetLock(&l, 0.0, -1.0, 1.0);
  };
  const auto block = [&](int row) { return g.run(l, row); };
  struct Case {
    const char* message;
    std::function<void()> call;
  };
  const double nan = std::nan("");
  const Case cases[] = {
      {"QeldcGetAxisOvershoot: Limit is null.\n", [&] { QeldcGetAxisOvershoot(nullptr, &p); }},
      {"QeldcLimitSetDriver: Row 16 is not in 0..15.\n", [&] { QeldcLimitSetDriver(&r.f, &p, 16, &l); }},
      {"QeldcSetRowFactorsToLock: The parameters have no positive finite time step (0).\n",
       [&] { QeldcSetRowFactorsToLock(&r.f, &noStep, 0, &l); }},
      {"QeldcSetRowFactorsToMotor: Factors is null.\n", [&] { QeldcSetRowFactorsToMotor(nullptr, &p, 0, &l); }},
      {"QeldcSetRowFactorsToSpring: Values must be finite.\n",
       [&] { QeldcSetRowFactorsToSpring(&r.f, &p, 0, nan, 0.0, 0.0, -1.0, 1.0, 0.0); }},
      {"QeldcSetRowFactorsToSpring: Compliance and damping must not be negative.\n",
       [&] { QeldcSetRowFactorsToSpring(&r.f, &p, 0, 0.1, -1.0, 0.0, -1.0, 1.0, 0.0); }},
      {"QeldcAddLimitBlock: Limit axis index 3 is not 0, 1 or 2.\n",
       [&] {
         l.axisIndex = 3;
         block(0);
       }},
      {"QeldcAddLimitBlock: Limit reference slot 2 is not 0 or 1.\n",
       [&] {
         l.referenceSlot = 2;
         block(0);
       }},
      {"QeldcAddLimitBlock: Row 16 is beyond the 16 rows of a constraint.\n", [&] { block(16); }},
      {"QeldcAddLimitBlock: Jacobian blocks are null.\n",
       [&] { QeldcAddLimitBlock(&header, &r.f, nullptr, 0, &l, g.F, g.levers, g.d, &p); }},
      {"QeldcUpdateRotationalLimit: Limit type 7 is not 0, 1 or 2.\n",
       [&] {
         l.type = 7;
         QeldcUpdateRotationalLimit(&header, &p, &l, g.F);
       }},
      {"QeldcUpdateLinearLimit: Axis, levers or separation is null.\n",
       [&] { QeldcUpdateLinearLimit(&header, &p, &l, nullptr, g.levers, g.d); }},
      {"QeldcUpdateOrbitalLimit: Distance is NaN.\n",
       [&] {
         const double x[3] = {1.0, 0.0, 0.0};
         QeldcUpdateOrbitalLimit(&header, &p, &l, g.F, nan, x);
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.message);
    locked();
    r.clear();
    ZyTest::LogCapture log;
    k.call();
    EXPECT_TRUE(log.contains(k.message, Zy::kLogDebug));
    EXPECT_EQ(log.size(), 1u);
    EXPECT_TRUE(r.untouched());
  }
}

}  // namespace
