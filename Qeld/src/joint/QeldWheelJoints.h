#pragma once
// The two wheel joints: a wheel body (slot 1) on a chassis body (slot 0).
//
// Frames: the primary axis of both attachment frames is the steering (and suspension) axis,
// the secondary axis of both the hinge (spin) axis, the third their cross product.
//
//   car wheel (kind 3)         limit 0 suspension (linear along x0), 1 hinge (about y1),
//                              2 steering (about x0)
//   wheel constraint (kind 4)  limit 0 vertical (linear along x0), 1 lateral (linear along y0),
//                              2 steering and yaw (about x0), 3 hinge (about y1)
//
// A suspension (vertical, lateral, yaw) is its limit's lock with a lock spring: reference =
// lock position, Kp and Kd = the lock spring's stiffness and damping.
//
// The wheel body carries the friction-direction callback QeldBodyFrictionDirectionPerpendicular-
// ToAxisCB with, as its data, the hinge axis of the joint's frame 1 (so its contacts take their
// friction direction across the hinge). The callback moves with the wheel: it leaves a body that
// leaves slot 1 (set-bodies, set-body, reset, destroy), unless the body carries another one.
// The callback takes its data as an axis of the body frame, while frame 1 lies in the wheel's
// centre-of-mass frame: the direction is exact unless the wheel's centre-of-mass frame is turned
// against its body frame (a centre of mass only moved off the body origin keeps it exact).
//
// A null joint, one of another kind, a null output, NaN and ±inf are refused (logged at debug
// level in the function's name): nothing changes and a getter answers 0. Values the limit
// records give a meaning keep it: a stop's negative stiffness or damping is taken as its
// magnitude and a stiffness of 0 is the softest stop; a suspension's Kp of 0 frees the
// coordinate, a negative Kp or Kd is refused.
#include <cstdint>

struct QeldBaseConstraint;
struct QeldBody;

// Kind data of the wheel constraint: the wheel table, borrowed from the caller. Column 0 holds
// the suspension travel keys (strictly ascending); columns 1 to 5 the lateral and longitudinal
// offsets and the three Euler angles added to the wheel frame at each key. 0 rows: no table.
struct QeldWheelConstraintData {
  int32_t tableRowCount;
  const double* tableColumns[6];
};

// Kind data of the car wheel: two offsets the application stores with the wheel, 0 at creation
// and after a reset; no step reads them.
struct QeldCarWheel2Data {
  double longitudinalOffset;
  double transversalOffset;
};

// ---- Car wheel (kind 3) ----

// The set-bodies function of the kind: the callback goes from the old wheel to the new one.
void QeldCarWheel2SetBodies(QeldBaseConstraint* wheel, QeldBody* chassis, QeldBody* wheelBody);
// The world point becomes both attachment points.
void QeldCarWheel2SetPosition(QeldBaseConstraint* wheel, double x, double y, double z);
// The axis, made unit ((1, 0, 0) for a zero vector), becomes the primary (steering) or secondary
// (hinge) axis of both frames; each frame's third axis is then primary × secondary. The hinge
// axis, as passed, is also the wheel body's fast-spin axis.
void QeldCarWheel2SetSteeringAxis(QeldBaseConstraint* wheel, double x, double y, double z);
void QeldCarWheel2SetHingeAxis(QeldBaseConstraint* wheel, double x, double y, double z);
// Slot 0's primary axis and slot 1's secondary axis, in world coordinates.
void QeldCarWheel2GetSteeringAxis(const QeldBaseConstraint* wheel, double out[3]);
void QeldCarWheel2GetHingeAxis(const QeldBaseConstraint* wheel, double out[3]);

// Coordinates: the steering angle and suspension height as their limits report them, the hinge
// angle always measured from the frames.
double QeldCarWheel2GetSteeringAngle(QeldBaseConstraint* wheel);
double QeldCarWheel2GetSuspensionHeight(QeldBaseConstraint* wheel);
double QeldCarWheel2GetHingeAngle(QeldBaseConstraint* wheel);
// Rates, with a the axis of the coordinate in world coordinates:
//   steering   (ω1 − ω0)·a, a = x0, ω of the solver bodies (0 for an asleep or absent one);
//   hinge      (ω1 − ω0)·a, a = y1, ω of the bodies themselves (0 for an empty slot);
//   suspension a·(V0 − V1) + W0·(r × a), a = x0, r = slot 0's attachment point turned into world
//              orientation, V, W of the solver bodies.
double QeldCarWheel2GetSteeringAngleRate(const QeldBaseConstraint* wheel);
double QeldCarWheel2GetHingeAngleRate(const QeldBaseConstraint* wheel);
double QeldCarWheel2GetSuspensionRate(const QeldBaseConstraint* wheel);

// Fields of the limits.
double QeldCarWheel2GetDesiredSteeringAngle(const QeldBaseConstraint* wheel);  // limit 2 lock position
double QeldCarWheel2GetSteeringMotorDesiredVelocity(const QeldBaseConstraint* wheel);
double QeldCarWheel2GetSteeringMotorMaxForce(const QeldBaseConstraint* wheel);
int QeldCarWheel2IsSteeringLocked(const QeldBaseConstraint* wheel);
double QeldCarWheel2GetHingeMotorDesiredVelocity(const QeldBaseConstraint* wheel);
double QeldCarWheel2GetHingeMotorMaxForce(const QeldBaseConstraint* wheel);
double QeldCarWheel2GetSuspensionHighLimit(const QeldBaseConstraint* wheel);
double QeldCarWheel2GetSuspensionLowLimit(const QeldBaseConstraint* wheel);
double QeldCarWheel2GetSuspensionReference(const QeldBaseConstraint* wheel);
double QeldCarWheel2GetSuspensionKp(const QeldBaseConstraint* wheel);  // DBL_MAX rigid, 1/DBL_MAX free
double QeldCarWheel2GetSuspensionKd(const QeldBaseConstraint* wheel);

// Motors (QeldLimitSetMotor): the steering (limit 2) and the spin (limit 1).
void QeldCarWheel2SetSteeringLimitedForceMotor(QeldBaseConstraint* wheel, double velocity, double f1, double f2);
void QeldCarWheel2SetHingeLimitedForceMotor(QeldBaseConstraint* wheel, double velocity, double f1, double f2);
// Locks the steering at the angle with unbounded force; SetSteeringLock at its last position.
void QeldCarWheel2SetSteeringAngle(QeldBaseConstraint* wheel, double angle);
void QeldCarWheel2SetSteeringLock(QeldBaseConstraint* wheel);
// One stop: its value, stiffness (DBL_MAX rigid) and damping.
void QeldCarWheel2SetSteeringHiLimit(QeldBaseConstraint* wheel, double stop, double stiffness, double damping);
void QeldCarWheel2SetSteeringLoLimit(QeldBaseConstraint* wheel, double stop, double stiffness, double damping);
void QeldCarWheel2SetSuspensionHiLimit(QeldBaseConstraint* wheel, double stop, double stiffness, double damping);
void QeldCarWheel2SetSuspensionLoLimit(QeldBaseConstraint* wheel, double stop, double stiffness, double damping);
void QeldCarWheel2ActivateSteeringLimit(QeldBaseConstraint* wheel, int on);
int QeldCarWheel2SteeringLimitIsActive(const QeldBaseConstraint* wheel);
void QeldCarWheel2ActivateSuspensionLimit(QeldBaseConstraint* wheel, int on);
int QeldCarWheel2SuspensionLimitIsActive(const QeldBaseConstraint* wheel);
// The suspension spring: locked at the reference with unbounded force and a lock spring of
// stiffness kp and damping kd; kp = 0 leaves the suspension free (the softest spring stored).
void QeldCarWheel2SetSuspension(QeldBaseConstraint* wheel, double kp, double kd, double reference);
// The two stored offsets.
void QeldCarWheel2SetLongitudinalOffset(QeldBaseConstraint* wheel, double offset);
double QeldCarWheel2GetLongitudinalOffset(const QeldBaseConstraint* wheel);
void QeldCarWheel2SetTransversalOffset(QeldBaseConstraint* wheel, double offset);
double QeldCarWheel2GetTransversalOffset(const QeldBaseConstraint* wheel);

// ---- Wheel constraint (kind 4): the car wheel's operations on its own limits ----

void QeldWheelConstraintSetBodies(QeldBaseConstraint* wheel, QeldBody* chassis, QeldBody* wheelBody);
void QeldWheelConstraintSetPosition(QeldBaseConstraint* wheel, double x, double y, double z);
void QeldWheelConstraintSetSteeringAxis(QeldBaseConstraint* wheel, double x, double y, double z);
void QeldWheelConstraintSetHingeAxis(QeldBaseConstraint* wheel, double x, double y, double z);
void QeldWheelConstraintGetSteeringAxis(const QeldBaseConstraint* wheel, double out[3]);
void QeldWheelConstraintGetHingeAxis(const QeldBaseConstraint* wheel, double out[3]);

// Steering and yaw (limit 2).
double QeldWheelConstraintGetSteeringAngle(QeldBaseConstraint* wheel);
double QeldWheelConstraintGetSteeringAngleRate(const QeldBaseConstraint* wheel);
double QeldWheelConstraintGetDesiredSteeringAngle(const QeldBaseConstraint* wheel);
double QeldWheelConstraintGetSteeringMotorDesiredVelocity(const QeldBaseConstraint* wheel);
double QeldWheelConstraintGetSteeringMotorMaxForce(const QeldBaseConstraint* wheel);
int QeldWheelConstraintIsSteeringLocked(const QeldBaseConstraint* wheel);
void QeldWheelConstraintSetSteeringLimitedForceMotor(QeldBaseConstraint* wheel, double velocity, double f1, double f2);
void QeldWheelConstraintSetSteeringAngle(QeldBaseConstraint* wheel, double angle);
void QeldWheelConstraintSetSteeringLock(QeldBaseConstraint* wheel);
void QeldWheelConstraintSetSteeringHiLimit(QeldBaseConstraint* wheel, double stop, double stiffness, double damping);
void QeldWheelConstraintSetSteeringLoLimit(QeldBaseConstraint* wheel, double stop, double stiffness, double damping);
void QeldWheelConstraintActivateSteeringLimit(QeldBaseConstraint* wheel, int on);
int QeldWheelConstraintSteeringLimitIsActive(const QeldBaseConstraint* wheel);
void QeldWheelConstraintSetYaw(QeldBaseConstraint* wheel, double kp, double kd, double reference);
double QeldWheelConstraintGetYawKp(const QeldBaseConstraint* wheel);  // DBL_MAX rigid, 1/DBL_MAX free
double QeldWheelConstraintGetYawKd(const QeldBaseConstraint* wheel);

// Hinge (limit 3).
double QeldWheelConstraintGetHingeAngle(QeldBaseConstraint* wheel);
double QeldWheelConstraintGetHingeAngleRate(const QeldBaseConstraint* wheel);
double QeldWheelConstraintGetHingeMotorDesiredVelocity(const QeldBaseConstraint* wheel);
double QeldWheelConstraintGetHingeMotorMaxForce(const QeldBaseConstraint* wheel);
void QeldWheelConstraintSetHingeLimitedForceMotor(QeldBaseConstraint* wheel, double velocity, double f1, double f2);

// Vertical suspension (limit 0).
double QeldWheelConstraintGetVerticalHeight(QeldBaseConstraint* wheel);
double QeldWheelConstraintGetVerticalRate(const QeldBaseConstraint* wheel);
double QeldWheelConstraintGetVerticalHighLimit(const QeldBaseConstraint* wheel);
double QeldWheelConstraintGetVerticalLowLimit(const QeldBaseConstraint* wheel);
double QeldWheelConstraintGetVerticalReference(const QeldBaseConstraint* wheel);
double QeldWheelConstraintGetVerticalKp(const QeldBaseConstraint* wheel);  // DBL_MAX rigid, 1/DBL_MAX free
double QeldWheelConstraintGetVerticalKd(const QeldBaseConstraint* wheel);
void QeldWheelConstraintSetVertical(QeldBaseConstraint* wheel, double kp, double kd, double reference);
void QeldWheelConstraintSetVerticalHiLimit(QeldBaseConstraint* wheel, double stop, double stiffness, double damping);
void QeldWheelConstraintSetVerticalLoLimit(QeldBaseConstraint* wheel, double stop, double stiffness, double damping);
void QeldWheelConstraintActivateVerticalLimit(QeldBaseConstraint* wheel, int on);
int QeldWheelConstraintVerticalLimitIsActive(const QeldBaseConstraint* wheel);

// Lateral suspension (limit 1).
double QeldWheelConstraintGetLateralReference(const QeldBaseConstraint* wheel);
double QeldWheelConstraintGetLateralKp(const QeldBaseConstraint* wheel);  // DBL_MAX rigid, 1/DBL_MAX free
double QeldWheelConstraintGetLateralKd(const QeldBaseConstraint* wheel);
void QeldWheelConstraintSetLateral(QeldBaseConstraint* wheel, double kp, double kd, double reference);
void QeldWheelConstraintSetLateralHiLimit(QeldBaseConstraint* wheel, double stop, double stiffness, double damping);
void QeldWheelConstraintSetLateralLoLimit(QeldBaseConstraint* wheel, double stop, double stiffness, double damping);
void QeldWheelConstraintActivateLateralLimit(QeldBaseConstraint* wheel, int on);
int QeldWheelConstraintLateralLimitIsActive(const QeldBaseConstraint* wheel);

// The wheel table: count rows of the six columns (columns[0] the keys), borrowed until the next
// call. Count 0 clears it (columns not read). Refused, the old table kept: a count of 1 or
// below 0, a null column array or column, keys that are not strictly ascending, a value that is
// not finite.
void QeldWheelConstraintSetWheelTable(QeldBaseConstraint* wheel, int count, const double* const* columns);

// ---- For the kind table and the record's end ----

// At creation of either kind: its set-bodies and set-body functions.
void QeldWheelJointAtCreation(QeldBaseConstraint* c);
// At every reset: the callback leaves the wheel body; the car wheel's offsets and the wheel
// constraint's table are cleared.
void QeldCarWheel2AtReset(QeldBaseConstraint* c);
void QeldWheelConstraintAtReset(QeldBaseConstraint* c);
// The wheel body of a car wheel or wheel constraint stops reading this record's hinge axis (the
// record is destroyed or the body leaves it); nothing for another kind, an empty slot 1, or a
// body that carries another callback.
void QeldWheelJointEndFrictionDirection(QeldBaseConstraint* c);
