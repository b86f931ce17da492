// The car wheel's and the wheel constraint's own operations. Both kinds share every operation;
// only the limit a coordinate lives in differs, so each exported function names its coordinate
// (kind, limit) and one helper does the work in the exported function's name.
#include "QeldWheelJoints.h"

#include <cfloat>
#include <cmath>
#include <initializer_list>

#include "QelPoison.h"
#include "QelScalar.h"
#include "QelVector3.h"
#include "QeldBody.h"
#include "QeldBodyFrames.h"
#include "QeldJointsInternal.h"
#include "QeldLimit.h"
#include "QeldsBody.h"

using namespace QeldConstraintDetail;
using namespace QeldJointDetail;

namespace {

// A coordinate of a wheel joint: the kind and the limit record that holds it.
struct Coordinate {
  // Compared with the joint's own kind before the limit is touched, because the same index means
  // another coordinate in the other kind.
  int kind;
  // Index into the joint's array of limit records, valid only together with the kind above.
  int limit;
};
// The limit order is part of the data layout: suspension 0, hinge 1, steering 2.
constexpr Coordinate kCarSuspension{kQeldKindCarWheel2, 0};
constexpr Coordinate kCarHinge{kQeldKindCarWheel2, 1};
constexpr Coordinate kCarSteering{kQeldKindCarWheel2, 2};
// The lateral coordinate takes index 1 here, so the hinge sits at 3 instead of 1, while steering
// stays at 2. Using a car wheel's hinge index on this kind would drive the lateral limit.
constexpr Coordinate kWheelVertical{kQeldKindWheelConstraint, 0};
constexpr Coordinate kWheelLateral{kQeldKindWheelConstraint, 1};
constexpr Coordinate kWheelSteering{kQeldKindWheelConstraint, 2};
constexpr Coordinate kWheelHinge{kQeldKindWheelConstraint, 3};

// A frame stores its rows four doubles apart, so row r begins at element 4·r: steering at 0, hinge
// at 4, the derived third axis at 8 and the attachment point at 12.
constexpr int kSteeringAxisRow = 0;
constexpr int kHingeAxisRow = 1;

bool isWheelKind(int kind) { return kind == kQeldKindCarWheel2 || kind == kQeldKindWheelConstraint; }

// What the wheel body's callback reads: the hinge axis of frame 1, in the wheel's centre-of-mass
// frame, so that it follows every change of the axis and of the wheel body.
double* hingeAxisOf(QeldBaseConstraint* c) { return c->header.frames[1] + 4 * kHingeAxisRow; }

// The wheel body receives a pointer into this joint's own header, not a copy of the axis. The
// callback therefore has to be removed before the record is reset or serves another joint, which
// QeldWheelJointEndFrictionDirection does. An empty slot 1 installs nothing.
void installFrictionDirection(QeldBaseConstraint* c) {
  if (QeldBody* wheel = c->bodies[1])
    QeldBodySetFrictionDirectionCB(wheel, QeldBodyFrictionDirectionPerpendicularToAxisCB, hingeAxisOf(c));
}

// The set-body function of both kinds: a body leaving slot 1 drops the callback, one arriving
// gets it. Setting the same body again (as enabling does) leaves the callback alone.
void wheelSetBody(QeldBaseConstraint* c, QeldBody* body, int slot) {
  // Evaluated before anything changes, since the base call below may overwrite bodies[1]. A null
  // joint gives false here and is passed on to the base function; a change in slot 0 does not
  // concern the callback.
  const bool newWheel = slot == 1 && c && body != c->bodies[1];
  // Has to come before the base call: the old wheel is found through bodies[1], and once that is
  // replaced it would keep a pointer into this joint.
  if (newWheel) QeldWheelJointEndFrictionDirection(c);
  BaseConstraintSetBody(c, body, slot);
  // Reads the slot again after the base call, so the callback goes to the wheel the joint really
  // holds, and to none when the slot was emptied.
  if (newWheel) installFrictionDirection(c);
}

// Set-bodies: the callback ends up on the new wheel also when it was there before.
void setBodies(QeldBaseConstraint* c, int kind, QeldBody* chassis, QeldBody* wheel, const char* function) {
  if (!ofKind(c, kind, function)) return;
  BaseConstraintSetBodies(c, chassis, wheel);
  // Unlike wheelSetBody this does not compare old and new wheel; installing again on the same
  // wheel just writes the same function and the same axis pointer.
  installFrictionDirection(c);
}

// The world point as the attachment point of both slots, or of neither when it would not be
// finite in a body's frame.
void setPosition(QeldBaseConstraint* c, int kind, double x, double y, double z, const char* function) {
  if (!ofKind(c, kind, function) || !finiteValues(function, {x, y, z})) return;
  const double p[3] = {x, y, z};
  // Both local points are computed and tested before either frame is written, so a failure in slot
  // 1 cannot leave slot 0 moved and the two attachment points apart.
  double local[2][3];
  for (int i = 0; i < 2; ++i) {
    // A null source stands for world space, so the same world point is expressed once in each
    // body's centre-of-mass frame.
    QeldConvertCOMPositionVector(nullptr, p, c->bodies[i], local[i]);
    if (!QelIsFinite3(local[i])) {
      QelRefuse(function, "The point would not be finite in the body's frame.\n");
      return;
    }
  }
  for (int i = 0; i < 2; ++i) {
    double* frame = c->header.frames[i];
    QelVector3Copy(local[i], frame + 12);
    // The last element of the point's row is the homogeneous 1 that makes the frame a valid
    // transform.
    frame[15] = 1.0;
  }
}

// Row `row` (primary or secondary) of both frames := the unit world axis, each in its body's
// centre-of-mass frame; then third = primary × secondary in each frame.
void setAxis(QeldBaseConstraint* c, int kind, int row, double x, double y, double z, const char* function) {
  if (!ofKind(c, kind, function) || !finiteValues(function, {x, y, z})) return;
  double a[3] = {x, y, z};
  // Only the direction counts: (0, 0, 2) becomes (0, 0, 1). A vector that cannot be normalised,
  // such as (0, 0, 0), falls back to the x axis instead of putting a division by zero into the
  // frames.
  QelVector3NormalizeOr(a, QelVector3UnitX());
  for (int i = 0; i < 2; ++i) {
    double* frame = c->header.frames[i];
    QeldConvertCOMVector(nullptr, a, c->bodies[i], frame + 4 * row);
    // Recomputed whichever row was set, because the third axis depends on both; the other row
    // keeps its value. Primary (0, 0, 1) with secondary (0, 1, 0) gives (-1, 0, 0). The order of
    // the factors fixes the handedness of the frame.
    QelVector3Cross(frame, frame + 4, frame + 8);
  }
  // A hinge change also tells the wheel body about which world axis it spins fast; a steering
  // change has no such effect, and without a wheel there is nobody to tell.
  if (row == kHingeAxisRow && c->bodies[1]) QeldBodySetFastSpinAxis(c->bodies[1], x, y, z);
}

void worldAxis(const QeldBaseConstraint* c, int kind, int slot, int row, double out[3], const char* function) {
  if (!ofKind(c, kind, function)) return;
  if (!out) {
    QelRefuse(function, "Output is null.\n");
    return;
  }
  // The callers read the steering axis from slot 0 and the hinge axis from slot 1, so each is
  // reported as carried by that body now. The world axis last set may differ once the bodies have
  // moved.
  QeldConvertCOMVector(c->bodies[slot], c->header.frames[slot] + 4 * row, nullptr, out);
}

// ---- Coordinates and rates ----

QeldcLimit* limitOf(QeldBaseConstraint* c, Coordinate k, const char* function) {
  // The kind check comes first, so the index is not applied to a joint of the other kind. Callers
  // treat null as already refused and logged.
  return ofKind(c, k.kind, function) ? QeldConstraintGetLimits(c) + k.limit : nullptr;
}
const QeldcLimit* limitOf(const QeldBaseConstraint* c, Coordinate k, const char* function) {
  // The cast only lets both versions share one lookup; the record is handed back as const and is
  // not written here.
  return limitOf(const_cast<QeldBaseConstraint*>(c), k, function);
}

double reportedPosition(QeldBaseConstraint* c, Coordinate k, const char* function) {
  // limitOf serves as the check alone; the value comes from the base constraint's limit function.
  // A refused joint answers 0, which cannot be told from a coordinate that stands at 0.
  return limitOf(c, k, function) ? QeldConstraintLimitGetPosition(c, k.limit) : 0.0;
}
double measuredPosition(QeldBaseConstraint* c, Coordinate k, const char* function) {
  // Same check as reportedPosition but another base query. The hinge angles go through this one,
  // while steering, suspension and vertical positions use the reported one.
  return limitOf(c, k, function) ? QeldConstraintLimitGetCurrentPosition(c, k.limit) : 0.0;
}

// Stands in for a missing solver body, so the rate formulas need no separate case: an empty slot
// counts as standing still.
const double kZero[4] = {0.0, 0.0, 0.0, 0.0};

// The solver body's velocity block of the slot (v then ω), zero without one.
const double* solverLinear(const QeldBaseConstraint* c, int slot) {
  // Velocities come from the solver's record of the body, not from the QeldBody, so a slot without
  // a solver body contributes zero even when it holds a body.
  const _QeldsBody* s = c->header.solverBodies[slot];
  return s ? s->linearVelocity : kZero;
}
const double* solverAngular(const QeldBaseConstraint* c, int slot) {
  const _QeldsBody* s = c->header.solverBodies[slot];
  return s ? s->angularVelocity : kZero;
}

// (ω1 − ω0)·x0 with the solver bodies' ω.
double steeringRate(const QeldBaseConstraint* c, int kind, const char* function) {
  if (!ofKind(c, kind, function)) return 0.0;
  double a[3];
  // The steering axis is taken from slot 0, so it follows the chassis and not the steered wheel.
  QeldConvertCOMVector(c->bodies[0], c->header.frames[0], nullptr, a);
  // With 3 rad/s of the wheel and 1 rad/s of the chassis about the axis the rate is 2: positive
  // when the wheel turns ahead of the chassis.
  return QelVector3Dot(solverAngular(c, 1), a) - QelVector3Dot(solverAngular(c, 0), a);
}

// (ω1 − ω0)·y1 with the bodies' own ω.
double hingeRate(const QeldBaseConstraint* c, int kind, const char* function) {
  if (!ofKind(c, kind, function)) return 0.0;
  // Both velocities start at zero, so an empty slot adds nothing and needs no branch in the
  // result.
  double a[3], w[2][3] = {};
  // The axis is read from slot 1, the wheel, where steeringRate uses slot 0: the hinge axis
  // follows the wheel as it is steered.
  QeldConvertCOMVector(c->bodies[1], c->header.frames[1] + 4 * kHingeAxisRow, nullptr, a);
  for (int i = 0; i < 2; ++i)
    if (c->bodies[i]) QeldBodyGetAngularVelocity(c->bodies[i], w[i]);
  return QelVector3Dot(w[1], a) - QelVector3Dot(w[0], a);
}

// a·(V0 − V1) + W0·(r × a), a = x0, r = slot 0's attachment point turned into world orientation.
double suspensionRate(const QeldBaseConstraint* c, int kind, const char* function) {
  if (!ofKind(c, kind, function)) return 0.0;
  const double* frame = c->header.frames[0];
  double a[3], r[3], ra[3];
  QeldConvertCOMVector(c->bodies[0], frame, nullptr, a);
  // The attachment point is converted as a vector, so it is rotated but not translated. The result
  // is the lever arm from the chassis's centre of mass, not a world position.
  QeldConvertCOMVector(c->bodies[0], frame + 12, nullptr, r);
  QelVector3Cross(r, a, ra);
  // The last term is the part of W0 × r along a, since a·(W0 × r) = W0·(r × a). With a = (0, 0,
  // 1), V0 = (0, 0, 2), V1 = 0, W0 = (0, 1, 0) and r = (1, 0, 0), r × a is (0, -1, 0) and the rate
  // is 2 - 0 - 1 = 1. The wheel's own spin does not enter.
  return QelVector3Dot(a, solverLinear(c, 0)) - QelVector3Dot(a, solverLinear(c, 1)) +
         QelVector3Dot(solverAngular(c, 0), ra);
}

// ---- Limit fields ----

template <class V>
V limitValue(const QeldBaseConstraint* c, Coordinate k, V (*get)(const QeldcLimit*), const char* function) {
  // V follows from the getter, so double values and int flags share this path; a refused joint
  // yields V{}, which is 0 for both.
  const QeldcLimit* l = limitOf(c, k, function);
  return l ? get(l) : V{};
}

// Plain functions of the getter's signature, so that the stop values can be handed to limitValue
// like the limit module's own getters.
double upperStop(const QeldcLimit* l) { return l->upper.stop; }
double lowerStop(const QeldcLimit* l) { return l->lower.stop; }

void setMotor(QeldBaseConstraint* c, Coordinate k, double velocity, double f1, double f2, const char* function) {
  QeldcLimit* l = limitOf(c, k, function);
  // The joint is checked first and the numbers after it, so a refused call logs one reason. The
  // velocity and the two force values are passed on unchanged.
  if (l && finiteValues(function, {velocity, f1, f2})) QeldLimitSetMotor(l, velocity, f1, f2);
}

// Locked at the angle with unbounded force.
void lockAt(QeldcLimit* l, double angle) { QeldLimitSetLock(l, angle, -DBL_MAX, DBL_MAX); }

void setLock(QeldBaseConstraint* c, Coordinate k, double angle, const char* function) {
  QeldcLimit* l = limitOf(c, k, function);
  // A refused angle leaves an existing lock as it was, with its old target and force range.
  if (l && finiteValues(function, {angle})) lockAt(l, angle);
}

void lockWhereItIs(QeldBaseConstraint* c, Coordinate k, const char* function) {
  // The current position becomes the target: steering standing at 0.2 is held at 0.2. The value is
  // the one stored in the limit record, not one measured anew by this call.
  if (QeldcLimit* l = limitOf(c, k, function)) lockAt(l, l->position);
}

// The stop's value, stiffness and damping with the stop record's rules (|k|, 0 the softest).
void setStop(QeldBaseConstraint* c, Coordinate k, bool upper, double stop, double stiffness, double damping,
             const char* function) {
  QeldcLimit* l = limitOf(c, k, function);
  // The three values are tested together before the stop is written, so a bad damping cannot leave
  // a new stop with the old spring.
  if (!l || !finiteValues(function, {stop, stiffness, damping})) return;
  // Only the chosen side is written; the other stop keeps its value, stiffness and damping.
  // Setting a stop does not go through activateStops, which is a separate call.
  QeldSingleLimit* s = upper ? &l->upper : &l->lower;
  QeldSingleLimitSetStop(s, stop);
  QeldSingleLimitSetStiffness(s, stiffness);
  QeldSingleLimitSetDamping(s, damping);
}

void activateStops(QeldBaseConstraint* c, Coordinate k, int on, const char* function) {
  // Works on the limit as a whole, so lower and upper stop are switched together.
  if (QeldcLimit* l = limitOf(c, k, function)) QeldLimitActivateLimits(l, on);
}

// The suspension springs read back the reciprocal of their compliance (1/DBL_MAX when free),
// unlike the limit's own getter, which answers 0 for a free spring.
double lockStiffnessOfCompliance(const QeldcLimit* l) { return QelStiffnessFromCompliance(l->lockCompliance); }

// A suspension spring: locked at the reference with unbounded force and the lock spring
// (kp, kd); kp = 0 frees the coordinate again. Checked whole before anything is stored.
void setSpring(QeldBaseConstraint* c, Coordinate k, double kp, double kd, double reference, const char* function) {
  QeldcLimit* l = limitOf(c, k, function);
  // Filled by the check of kp and not used afterwards: the spring is set below from kp itself.
  double compliance;
  if (!l || !finiteValues(function, {reference}) || !lockSpringCompliance(kp, &compliance, function) ||
      !finiteNonNegative(kd, "Damping", function))
    return;
  // The lock comes first with its reference, then its spring. Both calls run for kp = 0 too, so
  // the release has to follow them; released earlier, the coordinate would be locked again by this
  // line.
  lockAt(l, reference);
  QeldLimitSetLockSpring(l, kp, kd);
  // An exact comparison, meant for a caller's literal 0: kp = 20000 keeps the coordinate sprung
  // about the reference, kp = 0 releases it.
  if (kp == 0.0) QeldLimitActivateLock(l, 0);
}

}  // namespace

// ---- Friction direction and the kind table ----

// A disabled joint's wheel may have been destroyed (a body lets go only of its enabled
// constraints): its slot is then back in the pool, poisoned under ASan and with the callback
// cleared, so the two fields are read without a poison check and never match.
void QeldWheelJointEndFrictionDirection(QeldBaseConstraint* c) {
  // A null, destroyed or foreign joint is skipped without a message, so resets may call this
  // without checking first. The destroyed test stands before the read of the kind.
  if (!c || QeldConstraintIsDestroyed(c) || !isWheelKind(c->header.kind)) return;
  QeldBody* wheel = c->bodies[1];
  // Both fields must match: a callback the user installed, or the same function pointing at
  // another joint's axis, belongs to someone else and stays in place.
  if (wheel && QelReadPoisoned(&wheel->frictionDirectionCB) == QeldBodyFrictionDirectionPerpendicularToAxisCB &&
      QelReadPoisoned(&wheel->frictionDirectionData) == hingeAxisOf(c))
    QeldBodySetFrictionDirectionCB(wheel, nullptr, nullptr);
}

void QeldWheelJointAtCreation(QeldBaseConstraint* c) {
  // Depends on the header's kind, which must be set before this runs. The exported functions are
  // installed, so each kind's set-bodies call checks for its own kind.
  c->setBodiesFn = c->header.kind == kQeldKindCarWheel2 ? QeldCarWheel2SetBodies : QeldWheelConstraintSetBodies;
  // One function suits both kinds because it looks only at slot 1 and leaves the rest to the base
  // function.
  c->setBodyFn = wheelSetBody;
}

void QeldCarWheel2AtReset(QeldBaseConstraint* c) {
  // Relies on slot 1 still naming the wheel, since the callback is found through it. After the
  // slot is cleared, the wheel would keep a pointer to an axis in a record that has been reset.
  QeldWheelJointEndFrictionDirection(c);
  *kindData<QeldCarWheel2Data>(c) = {};
}

// The table's columns were borrowed by the last user of the record.
void QeldWheelConstraintAtReset(QeldBaseConstraint* c) {
  // Same condition as for the car wheel: slot 1 must still hold the wheel. The assignment after it
  // also drops the table's row count and column pointers, so the caller's arrays are no longer
  // referred to.
  QeldWheelJointEndFrictionDirection(c);
  *kindData<QeldWheelConstraintData>(c) = {};
}

// ---- Car wheel ----

void QeldCarWheel2SetBodies(QeldBaseConstraint* wheel, QeldBody* chassis, QeldBody* wheelBody) {
  // The exported functions pass __func__ down, so that a refusal deep in a helper is logged under
  // the name the user called.
  setBodies(wheel, kQeldKindCarWheel2, chassis, wheelBody, __func__);
}
void QeldCarWheel2SetPosition(QeldBaseConstraint* wheel, double x, double y, double z) {
  setPosition(wheel, kQeldKindCarWheel2, x, y, z, __func__);
}
void QeldCarWheel2SetSteeringAxis(QeldBaseConstraint* wheel, double x, double y, double z) {
  setAxis(wheel, kQeldKindCarWheel2, kSteeringAxisRow, x, y, z, __func__);
}
void QeldCarWheel2SetHingeAxis(QeldBaseConstraint* wheel, double x, double y, double z) {
  setAxis(wheel, kQeldKindCarWheel2, kHingeAxisRow, x, y, z, __func__);
}
void QeldCarWheel2GetSteeringAxis(const QeldBaseConstraint* wheel, double out[3]) {
  // Slot 0 for the steering axis and, in the next getter, slot 1 for the hinge axis: the two may
  // stop being perpendicular in world space when the bodies drift apart.
  worldAxis(wheel, kQeldKindCarWheel2, 0, kSteeringAxisRow, out, __func__);
}
void QeldCarWheel2GetHingeAxis(const QeldBaseConstraint* wheel, double out[3]) {
  worldAxis(wheel, kQeldKindCarWheel2, 1, kHingeAxisRow, out, __func__);
}

double QeldCarWheel2GetSteeringAngle(QeldBaseConstraint* wheel) {
  return reportedPosition(wheel, kCarSteering, __func__);
}
double QeldCarWheel2GetSuspensionHeight(QeldBaseConstraint* wheel) {
  return reportedPosition(wheel, kCarSuspension, __func__);
}
double QeldCarWheel2GetHingeAngle(QeldBaseConstraint* wheel) { return measuredPosition(wheel, kCarHinge, __func__); }
// Uses the solver bodies, so it answers 0 when neither slot has one.
double QeldCarWheel2GetSteeringAngleRate(const QeldBaseConstraint* wheel) {
  return steeringRate(wheel, kQeldKindCarWheel2, __func__);
}
// Uses the bodies' own angular velocities, unlike the steering and suspension rates, and so does
// not depend on solver bodies being present.
double QeldCarWheel2GetHingeAngleRate(const QeldBaseConstraint* wheel) {
  return hingeRate(wheel, kQeldKindCarWheel2, __func__);
}
double QeldCarWheel2GetSuspensionRate(const QeldBaseConstraint* wheel) {
  return suspensionRate(wheel, kQeldKindCarWheel2, __func__);
}

// The desired angle is the target of the steering lock, the value SetSteeringAngle and
// SetSteeringLock give it; the motor's target is a velocity and is read separately.
double QeldCarWheel2GetDesiredSteeringAngle(const QeldBaseConstraint* wheel) {
  return limitValue(wheel, kCarSteering, QeldLimitGetLockPosition, __func__);
}
double QeldCarWheel2GetSteeringMotorDesiredVelocity(const QeldBaseConstraint* wheel) {
  return limitValue(wheel, kCarSteering, QeldLimitGetMotorDesiredVelocity, __func__);
}
double QeldCarWheel2GetSteeringMotorMaxForce(const QeldBaseConstraint* wheel) {
  return limitValue(wheel, kCarSteering, QeldLimitGetMotorMaxForce, __func__);
}
// The int getter makes limitValue return int; a refused joint reads as not locked.
int QeldCarWheel2IsSteeringLocked(const QeldBaseConstraint* wheel) {
  return limitValue(wheel, kCarSteering, QeldLimitIsLocked, __func__);
}
double QeldCarWheel2GetHingeMotorDesiredVelocity(const QeldBaseConstraint* wheel) {
  return limitValue(wheel, kCarHinge, QeldLimitGetMotorDesiredVelocity, __func__);
}
double QeldCarWheel2GetHingeMotorMaxForce(const QeldBaseConstraint* wheel) {
  return limitValue(wheel, kCarHinge, QeldLimitGetMotorMaxForce, __func__);
}
// Reads the stop's value whether or not the limits are active; SuspensionLimitIsActive answers
// that question.
double QeldCarWheel2GetSuspensionHighLimit(const QeldBaseConstraint* wheel) {
  return limitValue(wheel, kCarSuspension, upperStop, __func__);
}
double QeldCarWheel2GetSuspensionLowLimit(const QeldBaseConstraint* wheel) {
  return limitValue(wheel, kCarSuspension, lowerStop, __func__);
}
// The suspension's rest height is the lock position of its limit, because setSpring models the
// spring as a soft lock.
double QeldCarWheel2GetSuspensionReference(const QeldBaseConstraint* wheel) {
  return limitValue(wheel, kCarSuspension, QeldLimitGetLockPosition, __func__);
}
// The reciprocal of the stored compliance: a free suspension's softest spring reads 1/DBL_MAX.
double QeldCarWheel2GetSuspensionKp(const QeldBaseConstraint* wheel) {
  return limitValue(wheel, kCarSuspension, lockStiffnessOfCompliance, __func__);
}
double QeldCarWheel2GetSuspensionKd(const QeldBaseConstraint* wheel) {
  return limitValue(wheel, kCarSuspension, QeldLimitGetLockSpringDamping, __func__);
}

// The velocity is the target, and f1 and f2 go to the limit's motor in the order given.
void QeldCarWheel2SetSteeringLimitedForceMotor(QeldBaseConstraint* wheel, double velocity, double f1, double f2) {
  setMotor(wheel, kCarSteering, velocity, f1, f2, __func__);
}
void QeldCarWheel2SetHingeLimitedForceMotor(QeldBaseConstraint* wheel, double velocity, double f1, double f2) {
  setMotor(wheel, kCarHinge, velocity, f1, f2, __func__);
}
// Holds the angle as a lock with unbounded force, not as a motor that drives towards it within a
// force range.
void QeldCarWheel2SetSteeringAngle(QeldBaseConstraint* wheel, double angle) {
  setLock(wheel, kCarSteering, angle, __func__);
}
void QeldCarWheel2SetSteeringLock(QeldBaseConstraint* wheel) { lockWhereItIs(wheel, kCarSteering, __func__); }
void QeldCarWheel2SetSteeringHiLimit(QeldBaseConstraint* wheel, double stop, double stiffness, double damping) {
  setStop(wheel, kCarSteering, true, stop, stiffness, damping, __func__);
}
void QeldCarWheel2SetSteeringLoLimit(QeldBaseConstraint* wheel, double stop, double stiffness, double damping) {
  setStop(wheel, kCarSteering, false, stop, stiffness, damping, __func__);
}
void QeldCarWheel2SetSuspensionHiLimit(QeldBaseConstraint* wheel, double stop, double stiffness, double damping) {
  setStop(wheel, kCarSuspension, true, stop, stiffness, damping, __func__);
}
void QeldCarWheel2SetSuspensionLoLimit(QeldBaseConstraint* wheel, double stop, double stiffness, double damping) {
  setStop(wheel, kCarSuspension, false, stop, stiffness, damping, __func__);
}
// Steering stops have to be switched on here as well as given values by the two limit setters.
void QeldCarWheel2ActivateSteeringLimit(QeldBaseConstraint* wheel, int on) {
  activateStops(wheel, kCarSteering, on, __func__);
}
int QeldCarWheel2SteeringLimitIsActive(const QeldBaseConstraint* wheel) {
  return limitValue(wheel, kCarSteering, QeldLimitIsActive, __func__);
}
void QeldCarWheel2ActivateSuspensionLimit(QeldBaseConstraint* wheel, int on) {
  activateStops(wheel, kCarSuspension, on, __func__);
}
int QeldCarWheel2SuspensionLimitIsActive(const QeldBaseConstraint* wheel) {
  return limitValue(wheel, kCarSuspension, QeldLimitIsActive, __func__);
}
// SetSuspension(w, 20000, 500, 0.1) springs the height about 0.1 with damping 500; kp = 0 leaves
// the height to the stops, if those are active. A negative kd is refused before the old spring is
// touched.
void QeldCarWheel2SetSuspension(QeldBaseConstraint* wheel, double kp, double kd, double reference) {
  setSpring(wheel, kCarSuspension, kp, kd, reference, __func__);
}

void QeldCarWheel2SetLongitudinalOffset(QeldBaseConstraint* wheel, double offset) {
  // The two offsets live in the kind's own data, not in a limit record, so dataOf does the kind
  // check here instead of limitOf.
  QeldCarWheel2Data* d = dataOf<QeldCarWheel2Data>(wheel, kQeldKindCarWheel2, __func__);
  if (d && finiteValues(__func__, {offset})) d->longitudinalOffset = offset;
}
double QeldCarWheel2GetLongitudinalOffset(const QeldBaseConstraint* wheel) {
  const QeldCarWheel2Data* d = dataOf<QeldCarWheel2Data>(wheel, kQeldKindCarWheel2, __func__);
  // A refused joint answers 0, which is also the offset after a reset.
  return d ? d->longitudinalOffset : 0.0;
}
void QeldCarWheel2SetTransversalOffset(QeldBaseConstraint* wheel, double offset) {
  QeldCarWheel2Data* d = dataOf<QeldCarWheel2Data>(wheel, kQeldKindCarWheel2, __func__);
  if (d && finiteValues(__func__, {offset})) d->transversalOffset = offset;
}
double QeldCarWheel2GetTransversalOffset(const QeldBaseConstraint* wheel) {
  const QeldCarWheel2Data* d = dataOf<QeldCarWheel2Data>(wheel, kQeldKindCarWheel2, __func__);
  return d ? d->transversalOffset : 0.0;
}

// ---- Wheel constraint ----

void QeldWheelConstraintSetBodies(QeldBaseConstraint* wheel, QeldBody* chassis, QeldBody* wheelBody) {
  // The same helper as the car wheel's with the other kind: passing a car wheel here is refused
  // and not treated as close enough.
  setBodies(wheel, kQeldKindWheelConstraint, chassis, wheelBody, __func__);
}
void QeldWheelConstraintSetPosition(QeldBaseConstraint* wheel, double x, double y, double z) {
  setPosition(wheel, kQeldKindWheelConstraint, x, y, z, __func__);
}
void QeldWheelConstraintSetSteeringAxis(QeldBaseConstraint* wheel, double x, double y, double z) {
  setAxis(wheel, kQeldKindWheelConstraint, kSteeringAxisRow, x, y, z, __func__);
}
void QeldWheelConstraintSetHingeAxis(QeldBaseConstraint* wheel, double x, double y, double z) {
  setAxis(wheel, kQeldKindWheelConstraint, kHingeAxisRow, x, y, z, __func__);
}
void QeldWheelConstraintGetSteeringAxis(const QeldBaseConstraint* wheel, double out[3]) {
  worldAxis(wheel, kQeldKindWheelConstraint, 0, kSteeringAxisRow, out, __func__);
}
void QeldWheelConstraintGetHingeAxis(const QeldBaseConstraint* wheel, double out[3]) {
  worldAxis(wheel, kQeldKindWheelConstraint, 1, kHingeAxisRow, out, __func__);
}

// Both kinds keep steering at limit 2, but the kind in the coordinate still separates them.
double QeldWheelConstraintGetSteeringAngle(QeldBaseConstraint* wheel) {
  return reportedPosition(wheel, kWheelSteering, __func__);
}
double QeldWheelConstraintGetSteeringAngleRate(const QeldBaseConstraint* wheel) {
  return steeringRate(wheel, kQeldKindWheelConstraint, __func__);
}
double QeldWheelConstraintGetDesiredSteeringAngle(const QeldBaseConstraint* wheel) {
  return limitValue(wheel, kWheelSteering, QeldLimitGetLockPosition, __func__);
}
double QeldWheelConstraintGetSteeringMotorDesiredVelocity(const QeldBaseConstraint* wheel) {
  return limitValue(wheel, kWheelSteering, QeldLimitGetMotorDesiredVelocity, __func__);
}
double QeldWheelConstraintGetSteeringMotorMaxForce(const QeldBaseConstraint* wheel) {
  return limitValue(wheel, kWheelSteering, QeldLimitGetMotorMaxForce, __func__);
}
int QeldWheelConstraintIsSteeringLocked(const QeldBaseConstraint* wheel) {
  return limitValue(wheel, kWheelSteering, QeldLimitIsLocked, __func__);
}
void QeldWheelConstraintSetSteeringLimitedForceMotor(QeldBaseConstraint* wheel, double velocity, double f1, double f2) {
  setMotor(wheel, kWheelSteering, velocity, f1, f2, __func__);
}
// Writes the same lock that SetYaw uses, so the later of the two calls decides the target angle.
void QeldWheelConstraintSetSteeringAngle(QeldBaseConstraint* wheel, double angle) {
  setLock(wheel, kWheelSteering, angle, __func__);
}
void QeldWheelConstraintSetSteeringLock(QeldBaseConstraint* wheel) { lockWhereItIs(wheel, kWheelSteering, __func__); }
void QeldWheelConstraintSetSteeringHiLimit(QeldBaseConstraint* wheel, double stop, double stiffness, double damping) {
  setStop(wheel, kWheelSteering, true, stop, stiffness, damping, __func__);
}
void QeldWheelConstraintSetSteeringLoLimit(QeldBaseConstraint* wheel, double stop, double stiffness, double damping) {
  setStop(wheel, kWheelSteering, false, stop, stiffness, damping, __func__);
}
void QeldWheelConstraintActivateSteeringLimit(QeldBaseConstraint* wheel, int on) {
  activateStops(wheel, kWheelSteering, on, __func__);
}
int QeldWheelConstraintSteeringLimitIsActive(const QeldBaseConstraint* wheel) {
  return limitValue(wheel, kWheelSteering, QeldLimitIsActive, __func__);
}
// Yaw is the steering coordinate held by a spring: kp = 0 releases the steering lock, including
// one set by SetSteeringAngle or SetSteeringLock.
void QeldWheelConstraintSetYaw(QeldBaseConstraint* wheel, double kp, double kd, double reference) {
  setSpring(wheel, kWheelSteering, kp, kd, reference, __func__);
}
// Reads the lock's compliance back as a stiffness, so it describes the spring even while the lock
// is released.
double QeldWheelConstraintGetYawKp(const QeldBaseConstraint* wheel) {
  return limitValue(wheel, kWheelSteering, lockStiffnessOfCompliance, __func__);
}
double QeldWheelConstraintGetYawKd(const QeldBaseConstraint* wheel) {
  return limitValue(wheel, kWheelSteering, QeldLimitGetLockSpringDamping, __func__);
}

// Limit 3 for this kind, since the lateral coordinate occupies the car wheel's hinge index.
double QeldWheelConstraintGetHingeAngle(QeldBaseConstraint* wheel) {
  return measuredPosition(wheel, kWheelHinge, __func__);
}
// The axis is the same frame row in both kinds, so the rate needs the kind only for its check and
// no limit index.
double QeldWheelConstraintGetHingeAngleRate(const QeldBaseConstraint* wheel) {
  return hingeRate(wheel, kQeldKindWheelConstraint, __func__);
}
double QeldWheelConstraintGetHingeMotorDesiredVelocity(const QeldBaseConstraint* wheel) {
  return limitValue(wheel, kWheelHinge, QeldLimitGetMotorDesiredVelocity, __func__);
}
double QeldWheelConstraintGetHingeMotorMaxForce(const QeldBaseConstraint* wheel) {
  return limitValue(wheel, kWheelHinge, QeldLimitGetMotorMaxForce, __func__);
}
void QeldWheelConstraintSetHingeLimitedForceMotor(QeldBaseConstraint* wheel, double velocity, double f1, double f2) {
  setMotor(wheel, kWheelHinge, velocity, f1, f2, __func__);
}

double QeldWheelConstraintGetVerticalHeight(QeldBaseConstraint* wheel) {
  return reportedPosition(wheel, kWheelVertical, __func__);
}
// The vertical coordinate runs along the primary axis like the car wheel's suspension, so the same
// formula gives its rate, positive when the chassis moves along the axis relative to the wheel.
double QeldWheelConstraintGetVerticalRate(const QeldBaseConstraint* wheel) {
  return suspensionRate(wheel, kQeldKindWheelConstraint, __func__);
}
double QeldWheelConstraintGetVerticalHighLimit(const QeldBaseConstraint* wheel) {
  return limitValue(wheel, kWheelVertical, upperStop, __func__);
}
double QeldWheelConstraintGetVerticalLowLimit(const QeldBaseConstraint* wheel) {
  return limitValue(wheel, kWheelVertical, lowerStop, __func__);
}
// Changes with SetVertical, which stores its reference as the lock position; the high and low
// limits are separate values and do not follow it.
double QeldWheelConstraintGetVerticalReference(const QeldBaseConstraint* wheel) {
  return limitValue(wheel, kWheelVertical, QeldLimitGetLockPosition, __func__);
}
double QeldWheelConstraintGetVerticalKp(const QeldBaseConstraint* wheel) {
  return limitValue(wheel, kWheelVertical, lockStiffnessOfCompliance, __func__);
}
double QeldWheelConstraintGetVerticalKd(const QeldBaseConstraint* wheel) {
  return limitValue(wheel, kWheelVertical, QeldLimitGetLockSpringDamping, __func__);
}
// Independent of the lateral and yaw springs, which sit in other limit records of the same joint.
void QeldWheelConstraintSetVertical(QeldBaseConstraint* wheel, double kp, double kd, double reference) {
  setSpring(wheel, kWheelVertical, kp, kd, reference, __func__);
}
void QeldWheelConstraintSetVerticalHiLimit(QeldBaseConstraint* wheel, double stop, double stiffness, double damping) {
  setStop(wheel, kWheelVertical, true, stop, stiffness, damping, __func__);
}
void QeldWheelConstraintSetVerticalLoLimit(QeldBaseConstraint* wheel, double stop, double stiffness, double damping) {
  setStop(wheel, kWheelVertical, false, stop, stiffness, damping, __func__);
}
void QeldWheelConstraintActivateVerticalLimit(QeldBaseConstraint* wheel, int on) {
  activateStops(wheel, kWheelVertical, on, __func__);
}
int QeldWheelConstraintVerticalLimitIsActive(const QeldBaseConstraint* wheel) {
  return limitValue(wheel, kWheelVertical, QeldLimitIsActive, __func__);
}

// The lateral coordinate exists in this kind alone; a car wheel passed here is refused and answers
// 0.
double QeldWheelConstraintGetLateralReference(const QeldBaseConstraint* wheel) {
  return limitValue(wheel, kWheelLateral, QeldLimitGetLockPosition, __func__);
}
double QeldWheelConstraintGetLateralKp(const QeldBaseConstraint* wheel) {
  return limitValue(wheel, kWheelLateral, lockStiffnessOfCompliance, __func__);
}
double QeldWheelConstraintGetLateralKd(const QeldBaseConstraint* wheel) {
  return limitValue(wheel, kWheelLateral, QeldLimitGetLockSpringDamping, __func__);
}
// Springs the sideways movement about the reference. With kp = 0 the coordinate is released, and
// only active lateral stops bound it.
void QeldWheelConstraintSetLateral(QeldBaseConstraint* wheel, double kp, double kd, double reference) {
  setSpring(wheel, kWheelLateral, kp, kd, reference, __func__);
}
void QeldWheelConstraintSetLateralHiLimit(QeldBaseConstraint* wheel, double stop, double stiffness, double damping) {
  setStop(wheel, kWheelLateral, true, stop, stiffness, damping, __func__);
}
void QeldWheelConstraintSetLateralLoLimit(QeldBaseConstraint* wheel, double stop, double stiffness, double damping) {
  setStop(wheel, kWheelLateral, false, stop, stiffness, damping, __func__);
}
// Switches the lateral stops without touching the lateral spring, so the two can be combined or
// used alone.
void QeldWheelConstraintActivateLateralLimit(QeldBaseConstraint* wheel, int on) {
  activateStops(wheel, kWheelLateral, on, __func__);
}
int QeldWheelConstraintLateralLimitIsActive(const QeldBaseConstraint* wheel) {
  return limitValue(wheel, kWheelLateral, QeldLimitIsActive, __func__);
}

// The interpolation reads two rows of strictly ascending keys; a table that cannot give that,
// or finite offsets, is refused here rather than read past or divided by zero at every build.
void QeldWheelConstraintSetWheelTable(QeldBaseConstraint* wheel, int count, const double* const* columns) {
  if (!ofKind(wheel, kQeldKindWheelConstraint, __func__)) return;
  // One row gives no interval to interpolate in, so the accepted counts are 0, which clears the
  // table, and 2 or more.
  QEL_REFUSE_IF(count < 0 || count == 1, , "Row count %d is not 0 or at least 2.\n", count);
  auto* table = kindData<QeldWheelConstraintData>(wheel);
  // Handled before the columns are looked at, so a table can be cleared with a null column array.
  if (count == 0) {
    *table = {};
    return;
  }
  QEL_REFUSE_NULL(columns, , "Column array");
  // The six pointers are tested in a pass of their own, before the next loop reads count values
  // through each of them.
  for (int k = 0; k < 6; ++k) QEL_REFUSE_IF(!columns[k], , "Column %d is null.\n", k);
  for (int k = 0; k < 6; ++k)
    QEL_REFUSE_IF(!QelAllFinite(columns[k], count), , "Column %d holds a value that is not finite.\n", k);
  const double* keys = columns[0];
  // Equal keys are refused too, since their difference would be a zero divisor: keys 0, 0.1, 0.1
  // stop at i = 2. The values are finite by now, so no NaN can upset the comparison.
  for (int i = 1; i < count; ++i) QEL_REFUSE_IF(!(keys[i] > keys[i - 1]), , "Key %d is not above key %d.\n", i, i - 1);
  // Nothing is stored until the whole table has passed, so a refused table leaves the previous one
  // in use.
  table->tableRowCount = count;
  // The pointers are kept, not the values. The caller's six arrays must stay alive and valid until
  // the table is replaced, cleared with count 0 or dropped by a reset, because later edits are not
  // checked again. The array of pointers itself is not needed after the call.
  for (int k = 0; k < 6; ++k) table->tableColumns[k] = columns[k];
}
