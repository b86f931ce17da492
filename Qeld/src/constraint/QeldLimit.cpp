#include "QeldLimit.h"

#include <ZyFoundation/ZyLog.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "QelScalar.h"
#include "QeldBaseConstraintInternal.h"
#include "QeldcLimitCoordinates.h"

using namespace QeldConstraintDetail;

namespace {

constexpr double kStopTolerance = 1e-14;

// The larger of f1 and f2 is the maximum; f1 when they are equal or unordered.
void orderedBounds(double f1, double f2, double* max, double* min) {
  if (f2 > f1) {
    *max = f2;
    *min = f1;
  } else {
    *max = f1;
    *min = f2;
  }
}

bool controlled(const QeldcLimit* l) {
  return l->controlMode == QELD_LIMIT_LOCKED || l->controlMode == QELD_LIMIT_MOTORIZED;
}

// The limit's driver row, or -1 when the row builder left none in range.
int driverRow(const QeldcLimit* l) {
  const int r = l->driverRow;
  ZY_DEBUG_ASSERT(r >= 0 && r < kQeldConstraintMaxRows, "Limit driver row %d is not in 0..15.\n", r);
  return r >= 0 && r < kQeldConstraintMaxRows ? r : -1;
}

// Limit i of the caller's constraint; a null constraint or a missing limit is refused.
QeldcLimit* existingLimit(QeldBaseConstraint* c, int i, const char* function) {
  if (!c) {
    QelRefuse(function, "Constraint is null.\n");
    return nullptr;
  }
  QeldcLimit* l = QeldConstraintGetIndexedLimit(c, i);
  if (!l) QelRefuse(function, "No limit %d.\n", i);
  return l;
}

// A reset stop at v: rigid, without damping, bounce or motion, and with unbounded force.
constexpr QeldSingleLimit resetStopAt(double v) {
  return {.stop = v, .compliance = 0.0, .damping = 0.0, .restitution = 0.0, .velocity = 0.0, .maxForce = DBL_MAX};
}

}  // namespace

// ---- Stops ----

void QeldSingleLimitReset(QeldSingleLimit* s) {
  QEL_REFUSE_NULL(s, , "Stop");
  *s = resetStopAt(0.0);
}

double QeldSingleLimitGetStop(const QeldSingleLimit* s) { return fieldOf(s, &QeldSingleLimit::stop, __func__); }
// ±DBL_MAX is an open stop.
void QeldSingleLimitSetStop(QeldSingleLimit* s, double value) { setFinite(s, &QeldSingleLimit::stop, value, __func__); }

// Unlike the plain rule, a stop takes |k|, and a k so small that 1/|k| is not finite (0 among
// them) gives the softest stop, compliance DBL_MAX, instead of an infinite one.
void QeldSingleLimitSetStiffness(QeldSingleLimit* s, double k) {
  setFinite(s, &QeldSingleLimit::compliance, k, __func__,
            [](double v) { return std::fmin(QelComplianceFromStiffness(std::fabs(v)), DBL_MAX); });
}
double QeldSingleLimitGetStiffness(const QeldSingleLimit* s) {
  QEL_REFUSE_NULL(s, 0.0, "Stop");
  return QelStiffnessFromCompliance(s->compliance);
}

void QeldSingleLimitSetDamping(QeldSingleLimit* s, double d) {
  setFinite(s, &QeldSingleLimit::damping, d, __func__, [](double v) { return std::fabs(v); });
}
double QeldSingleLimitGetDamping(const QeldSingleLimit* s) { return fieldOf(s, &QeldSingleLimit::damping, __func__); }

// Clamped into [0, 1].
void QeldSingleLimitSetRestitution(QeldSingleLimit* s, double r) {
  setFinite(s, &QeldSingleLimit::restitution, r, __func__, [](double v) { return std::clamp(v, 0.0, 1.0); });
}
double QeldSingleLimitGetRestitution(const QeldSingleLimit* s) {
  return fieldOf(s, &QeldSingleLimit::restitution, __func__);
}

void QeldSingleLimitSetVelocity(QeldSingleLimit* s, double v) { setFinite(s, &QeldSingleLimit::velocity, v, __func__); }
double QeldSingleLimitGetVelocity(const QeldSingleLimit* s) { return fieldOf(s, &QeldSingleLimit::velocity, __func__); }

// ---- Limit record ----

// Open stops, unbounded forces, free and inactive. What the coordinate measures (type, axis,
// reference slot) is the kind's and stays.
void QeldLimitReset(QeldcLimit* l) {
  QEL_REFUSE_NULL(l, , "Limit");
  *l = QeldcLimit{
      .overshoot = 0.0,
      .position = 0.0,
      .lockPosition = 0.0,
      .lockVelocity = 0.0,
      .lockCompliance = 0.0,
      .lockDamping = 0.0,
      .lockMaxForce = DBL_MAX,
      .lockMinForce = -DBL_MAX,
      .previousPosition = 0.0,
      .offset = 0.0,
      .velocity = 0.0,
      .lower = resetStopAt(-DBL_MAX),
      .upper = resetStopAt(DBL_MAX),
      .motorVelocity = 0.0,
      .motorMaxForce = DBL_MAX,
      .motorMinForce = -DBL_MAX,
      .motorLoss = 0.0,
      .controlMode = QELD_LIMIT_FREE,
      .state = QELD_LIMIT_INACTIVE,
      .type = l->type,
      .axisIndex = l->axisIndex,
      .referenceSlot = l->referenceSlot,
      .driverRow = 0,
      .forceCalculatePosition = 0,
      .motorStopAtLock = 0,
      .lockPlastic = 0,
  };
}

int QeldLimitGetType(const QeldcLimit* l) { return fieldOf(l, &QeldcLimit::type, __func__); }
int QeldLimitIsLinear(const QeldcLimit* l) { return fieldIs(l, &QeldcLimit::type, QELD_LIMIT_LINEAR, __func__); }
int QeldLimitIsAngular(const QeldcLimit* l) { return fieldIs(l, &QeldcLimit::type, QELD_LIMIT_ANGULAR, __func__); }
int QeldLimitIsDistance(const QeldcLimit* l) { return fieldIs(l, &QeldcLimit::type, QELD_LIMIT_DISTANCE, __func__); }

QeldSingleLimit* QeldLimitGetLowerLimit(QeldcLimit* l) { return fieldAddress(l, &QeldcLimit::lower, __func__); }
QeldSingleLimit* QeldLimitGetUpperLimit(QeldcLimit* l) { return fieldAddress(l, &QeldcLimit::upper, __func__); }

namespace {

// Value, stiffness (through getter and setter), damping and restitution; not the velocity
// and maximum force.
void copyStop(QeldSingleLimit* to, const QeldSingleLimit* from) {
  to->stop = from->stop;
  QeldSingleLimitSetStiffness(to, QeldSingleLimitGetStiffness(from));
  QeldSingleLimitSetDamping(to, from->damping);
  QeldSingleLimitSetRestitution(to, from->restitution);
}

void clampLockPosition(QeldcLimit* l) {
  if (l->lockPosition < l->lower.stop)
    l->lockPosition = l->lower.stop;
  else if (l->lockPosition > l->upper.stop)
    l->lockPosition = l->upper.stop;
}

// What copyStop reads of a source, which may have been filled by hand.
bool copyableStop(const QeldSingleLimit* s, const char* function) {
  return finiteValues(function, {s->stop, s->compliance, s->damping, s->restitution});
}

}  // namespace

void QeldLimitSetLowerLimit(QeldcLimit* l, const QeldSingleLimit* source) {
  QEL_REFUSE_IF(!l || !source, , "Limit or stop is null.\n");
  if (!copyableStop(source, __func__)) return;
  copyStop(&l->lower, source);
  if (l->lower.stop > l->upper.stop) l->upper.stop = l->lower.stop;
  clampLockPosition(l);
}

void QeldLimitSetUpperLimit(QeldcLimit* l, const QeldSingleLimit* source) {
  QEL_REFUSE_IF(!l || !source, , "Limit or stop is null.\n");
  if (!copyableStop(source, __func__)) return;
  copyStop(&l->upper, source);
  if (l->lower.stop > l->upper.stop) l->lower.stop = l->upper.stop;
  clampLockPosition(l);
}

int QeldLimitActivateLimits(QeldcLimit* l, int on) {
  QEL_REFUSE_NULL(l, 0, "Limit");
  l->state = on ? QELD_LIMIT_ACTIVE : QELD_LIMIT_INACTIVE;
  return l->state;
}
int QeldLimitIsActive(const QeldcLimit* l) {
  QEL_REFUSE_NULL(l, 0, "Limit");
  return l->state != QELD_LIMIT_INACTIVE;
}
int QeldLimitGetState(const QeldcLimit* l) { return fieldOf(l, &QeldcLimit::state, __func__); }
void QeldLimitSetState(QeldcLimit* l, int state) {
  if (!present(l, __func__)) return;
  QEL_REFUSE_IF(state < QELD_LIMIT_INACTIVE || state > QELD_LIMIT_EXCEEDED, , "State %d is not 0, 1 or 2.\n", state);
  l->state = state;
}

double QeldLimitGetPosition(const QeldcLimit* l) {
  QEL_REFUSE_NULL(l, 0.0, "Limit");
  return l->position + l->offset;
}
double QeldLimitGetOffset(const QeldcLimit* l) { return fieldOf(l, &QeldcLimit::offset, __func__); }
void QeldLimitSetOffset(QeldcLimit* l, double offset) { setFinite(l, &QeldcLimit::offset, offset, __func__); }
double QeldLimitGetOvershoot(const QeldcLimit* l) { return fieldOf(l, &QeldcLimit::overshoot, __func__); }
double QeldLimitGetVelocity(const QeldcLimit* l) { return fieldOf(l, &QeldcLimit::velocity, __func__); }

int QeldLimitIsFree(const QeldcLimit* l) { return fieldIs(l, &QeldcLimit::controlMode, QELD_LIMIT_FREE, __func__); }
int QeldLimitIsLocked(const QeldcLimit* l) { return fieldIs(l, &QeldcLimit::controlMode, QELD_LIMIT_LOCKED, __func__); }
int QeldLimitIsMotorized(const QeldcLimit* l) {
  return fieldIs(l, &QeldcLimit::controlMode, QELD_LIMIT_MOTORIZED, __func__);
}

// ---- Motor ----

namespace {

// The motor's velocity and bounds (±DBL_MAX unbounded), checked in the caller's name before
// anything is stored.
bool storeMotor(QeldcLimit* l, double velocity, double f1, double f2, const char* function) {
  if (!finiteValues(function, {velocity, f1, f2})) return false;
  l->motorVelocity = velocity;
  orderedBounds(f1, f2, &l->motorMaxForce, &l->motorMinForce);
  return true;
}

void motorize(QeldcLimit* l, double velocity, double f1, double f2, const char* function) {
  if (storeMotor(l, velocity, f1, f2, function)) l->controlMode = QELD_LIMIT_MOTORIZED;
}

}  // namespace

void QeldLimitSetMotorParameters(QeldcLimit* l, double velocity, double f1, double f2) {
  QEL_REFUSE_NULL(l, , "Limit");
  storeMotor(l, velocity, f1, f2, __func__);
}

void QeldLimitSetMotor(QeldcLimit* l, double velocity, double f1, double f2) {
  QEL_REFUSE_NULL(l, , "Limit");
  motorize(l, velocity, f1, f2, __func__);
}

void QeldLimitSetLimitedForceMotor(QeldcLimit* l, double velocity, double f1, double f2) {
  QEL_REFUSE_NULL(l, , "Limit");
  motorize(l, velocity, f1, f2, __func__);
}

// A motor without force is no motor.
void QeldLimitActivateMotor(QeldcLimit* l, int on) {
  QEL_REFUSE_NULL(l, , "Limit");
  if (on && !(l->motorMaxForce == 0.0 && l->motorMinForce == 0.0))
    l->controlMode = QELD_LIMIT_MOTORIZED;
  else
    l->controlMode = QELD_LIMIT_FREE;
}

double QeldLimitGetMotorDesiredVelocity(const QeldcLimit* l) {
  return fieldOf(l, &QeldcLimit::motorVelocity, __func__);
}
double QeldLimitGetMotorMaxForce(const QeldcLimit* l) { return fieldOf(l, &QeldcLimit::motorMaxForce, __func__); }
double QeldLimitGetMotorMinForce(const QeldcLimit* l) { return fieldOf(l, &QeldcLimit::motorMinForce, __func__); }
// The loss is the motor row's compliance: below 0 it means nothing.
void QeldLimitSetMotorLoss(QeldcLimit* l, double loss) {
  if (present(l, __func__) && finiteNonNegative(loss, "Loss", __func__)) l->motorLoss = loss;
}
double QeldLimitGetMotorLoss(const QeldcLimit* l) { return fieldOf(l, &QeldcLimit::motorLoss, __func__); }
int QeldLimitGetMotorStopAtLock(const QeldcLimit* l) { return fieldOf(l, &QeldcLimit::motorStopAtLock, __func__); }
void QeldLimitSetMotorStopAtLock(QeldcLimit* l, int flag) { setField(l, &QeldcLimit::motorStopAtLock, flag, __func__); }

// ---- Lock ----

void QeldLimitSetLockPosition(QeldcLimit* l, double p) { setFinite(l, &QeldcLimit::lockPosition, p, __func__); }
double QeldLimitGetLockPosition(const QeldcLimit* l) { return fieldOf(l, &QeldcLimit::lockPosition, __func__); }
double QeldLimitGetDesiredPosition(const QeldcLimit* l) { return fieldOf(l, &QeldcLimit::lockPosition, __func__); }
void QeldLimitSetLockVelocity(QeldcLimit* l, double v) { setFinite(l, &QeldcLimit::lockVelocity, v, __func__); }
double QeldLimitGetLockVelocity(const QeldcLimit* l) { return fieldOf(l, &QeldcLimit::lockVelocity, __func__); }

void QeldLimitSetLockForces(QeldcLimit* l, double f1, double f2) {
  QEL_REFUSE_NULL(l, , "Limit");
  if (finiteValues(__func__, {f1, f2})) orderedBounds(f1, f2, &l->lockMaxForce, &l->lockMinForce);
}
double QeldLimitGetLockMaxForce(const QeldcLimit* l) { return fieldOf(l, &QeldcLimit::lockMaxForce, __func__); }
double QeldLimitGetLockMinForce(const QeldcLimit* l) { return fieldOf(l, &QeldcLimit::lockMinForce, __func__); }

namespace {

// Lock forces, then lock position, checked in the caller's name before anything is stored.
bool storeLock(QeldcLimit* l, double position, double f1, double f2, const char* function) {
  if (!finiteValues(function, {position, f1, f2})) return false;
  orderedBounds(f1, f2, &l->lockMaxForce, &l->lockMinForce);
  l->lockPosition = position;
  return true;
}

}  // namespace

void QeldLimitSetLockParameters(QeldcLimit* l, double position, double f1, double f2) {
  QEL_REFUSE_NULL(l, , "Limit");
  storeLock(l, position, f1, f2, __func__);
}

void QeldLimitSetLock(QeldcLimit* l, double position, double f1, double f2) {
  QEL_REFUSE_NULL(l, , "Limit");
  if (storeLock(l, position, f1, f2, __func__)) l->controlMode = QELD_LIMIT_LOCKED;
}

int QeldLimitActivateLock(QeldcLimit* l, int on) {
  QEL_REFUSE_NULL(l, 0, "Limit");
  l->controlMode = on ? QELD_LIMIT_LOCKED : QELD_LIMIT_FREE;
  return l->controlMode;
}

// Unlike the plain rule, a lock spring takes k = 0 as the softest spring: compliance DBL_MAX,
// which reads back as 0. Only 0 is: another k whose 1/k is not finite (a subnormal) is refused,
// as are a negative stiffness or damping.
void QeldLimitSetLockSpring(QeldcLimit* l, double k, double d) {
  QEL_REFUSE_NULL(l, , "Limit");
  double compliance;
  if (!lockSpringCompliance(k, &compliance, __func__) || !finiteNonNegative(d, "Damping", __func__)) return;
  l->lockCompliance = compliance;
  l->lockDamping = d;
}

double QeldLimitGetLockSpringStiffness(const QeldcLimit* l) {
  QEL_REFUSE_NULL(l, 0.0, "Limit");
  return l->lockCompliance == DBL_MAX ? 0.0 : QelStiffnessFromCompliance(l->lockCompliance);
}

double QeldLimitGetLockSpringDamping(const QeldcLimit* l) { return fieldOf(l, &QeldcLimit::lockDamping, __func__); }
void QeldLimitSetLockPlastic(QeldcLimit* l, int flag) { setField(l, &QeldcLimit::lockPlastic, flag, __func__); }
int QeldLimitIsLockPlastic(const QeldcLimit* l) { return fieldOf(l, &QeldcLimit::lockPlastic, __func__); }
int QeldLimitGetForceCalculatePosition(const QeldcLimit* l) {
  return fieldOf(l, &QeldcLimit::forceCalculatePosition, __func__);
}
void QeldLimitSetForceCalculatePosition(QeldcLimit* l, int flag) {
  setField(l, &QeldcLimit::forceCalculatePosition, flag, __func__);
}

// Error e = (position + offset) - target. Full speed toward the target beyond the tolerance,
// v = -(vmax/tol)·e within it; a zero tolerance gives 0 within it instead of 0/0.
void QeldLimitController(QeldcLimit* l, double target, double tolerance, double maxVelocity, double f1,
                         double f2) {
  QEL_REFUSE_NULL(l, , "Limit");
  if (!finiteValues(__func__, {target, tolerance, maxVelocity, f1, f2})) return;
  QEL_REFUSE_IF(tolerance < 0.0, , "Tolerance must not be negative.\n");
  const double e = l->position + l->offset - target;
  double v;
  if (e < -tolerance)
    v = maxVelocity;
  else if (e > tolerance)
    v = -maxVelocity;
  else
    v = tolerance > 0.0 ? -(maxVelocity / tolerance) * e : 0.0;
  // A subnormal tolerance can make the proportional gain infinite.
  QEL_REFUSE_IF(!std::isfinite(v), , "The motor velocity would not be finite.\n");
  motorize(l, v, f1, f2, __func__);
}

// ---- Limits of a constraint ----

int QeldConstraintGetLimitCount(const QeldBaseConstraint* c) {
  QEL_REFUSE_NULL(c, 0, "Constraint");
  return c->limitCount;
}

// An index out of range gives null without a message; the callers that need the limit refuse it.
QeldcLimit* QeldConstraintGetIndexedLimit(QeldBaseConstraint* c, int i) {
  QEL_REFUSE_NULL(c, nullptr, "Constraint");
  if (i < 0 || i >= c->limitCount) return nullptr;
  return QeldConstraintGetLimits(c) + i;
}

QeldcLimit* QeldConstraintGetLimit(QeldBaseConstraint* c) {
  QEL_REFUSE_NULL(c, nullptr, "Constraint");
  return QeldConstraintGetIndexedLimit(c, 0);
}

void* QeldConstraintGetKindData(QeldBaseConstraint* c) {
  QEL_REFUSE_NULL(c, nullptr, "Constraint");
  ZY_DEBUG_ASSERT(c->limitCount >= 0 && c->limitCount <= kQeldConstraintMaxLimits,
                  "%s: Limit count out of 0..6.\n", __func__);
  return QeldConstraintGetLimits(c) + c->limitCount;
}

namespace {

// A whole record given by the caller: every value finite, the mode and the state in range.
bool validRecord(const QeldcLimit* s, const char* function) {
  const QeldSingleLimit& lo = s->lower;
  const QeldSingleLimit& up = s->upper;
  if (!finiteValues(function, {s->overshoot, s->position, s->lockPosition, s->lockVelocity, s->lockCompliance,
                               s->lockDamping, s->lockMaxForce, s->lockMinForce, s->previousPosition, s->offset,
                               s->velocity, lo.stop, lo.compliance, lo.damping, lo.restitution, lo.velocity,
                               lo.maxForce, up.stop, up.compliance, up.damping, up.restitution, up.velocity,
                               up.maxForce, s->motorVelocity, s->motorMaxForce, s->motorMinForce, s->motorLoss}))
    return false;
  if (s->controlMode < QELD_LIMIT_FREE || s->controlMode > QELD_LIMIT_MOTORIZED)
    return QelRefuse(function, "Control mode %d is not 0, 1 or 2.\n", s->controlMode);
  if (s->state < QELD_LIMIT_INACTIVE || s->state > QELD_LIMIT_EXCEEDED)
    return QelRefuse(function, "State %d is not 0, 1 or 2.\n", s->state);
  return true;
}

}  // namespace

// Limit i (or null) also when nothing is copied.
QeldcLimit* QeldConstraintSetLimit(QeldBaseConstraint* c, const QeldcLimit* source, int i) {
  QEL_REFUSE_NULL(c, nullptr, "Constraint");
  QeldcLimit* l = QeldConstraintGetIndexedLimit(c, i);
  QEL_REFUSE_NULL(source, l, "Source limit");
  if (l && l != source && l->type == source->type && validRecord(source, __func__)) *l = *source;
  return l;
}

double QeldConstraintLimitGetPosition(QeldBaseConstraint* c, int i) {
  QEL_REFUSE_NULL(c, 0.0, "Constraint");
  QeldcLimit* l = QeldConstraintGetIndexedLimit(c, i);
  if (!l) return 0.0;
  if (QeldLimitIsActive(l) || l->forceCalculatePosition) return l->position + l->offset;
  return QeldConstraintLimitGetCurrentPosition(c, i);
}

// The measurement updates the record's position; the stored values are put back.
double QeldConstraintLimitGetCurrentPosition(QeldBaseConstraint* c, int i) {
  QeldcLimit* l = existingLimit(c, i, __func__);
  if (!l) return 0.0;
  const double position = l->position;
  const double previous = l->previousPosition;
  double p = 0.0;
  switch (l->type) {
    case QELD_LIMIT_LINEAR:
      p = QeldcConstraintGetLimitLinearPosition(&c->header, l);
      break;
    case QELD_LIMIT_ANGULAR:
      p = QeldcConstraintGetLimitRotationalPosition(&c->header, l);
      break;
    case QELD_LIMIT_DISTANCE:
      p = QeldcConstraintGetLimitDistancePosition(&c->header, l);
      break;
    default:
      break;
  }
  l->position = position;
  l->previousPosition = previous;
  return p + l->offset;
}

double QeldConstraintLimitGetVelocity(QeldBaseConstraint* c, int i) {
  QEL_REFUSE_NULL(c, 0.0, "Constraint");
  QeldcLimit* l = QeldConstraintGetIndexedLimit(c, i);
  if (!l) return 0.0;
  if (QeldLimitIsActive(l) || l->forceCalculatePosition) return l->velocity;
  return QeldcConstraintLimitGetCurrentVelocity(&c->header, l);
}

void QeldConstraintLimitSetCurrentPosition(QeldBaseConstraint* c, int i, double value) {
  QeldcLimit* l = existingLimit(c, i, __func__);
  if (!l || !finiteValues(__func__, {value})) return;
  const double oldOffset = l->offset;
  l->offset = 0.0;
  const double p = QeldConstraintLimitGetCurrentPosition(c, i);
  if (!std::isfinite(value - p)) {
    l->offset = oldOffset;
    QelRefuse(__func__, "The offset would not be finite.\n");
    return;
  }
  l->position = p;
  l->offset = value - p;
}

void QeldConstraintLimitSetInternalPosition(QeldBaseConstraint* c, int i, double value) {
  QeldcLimit* l = existingLimit(c, i, __func__);
  if (!l || !finiteValues(__func__, {value})) return;
  l->position = value;
  l->previousPosition = value;
}

double QeldConstraintLimitGetInternalPosition(QeldBaseConstraint* c, int i) {
  QeldcLimit* l = existingLimit(c, i, __func__);
  return l ? l->position : 0.0;
}

// ---- Forces and pivot counts of the last solve ----
// λ[r] is the multiplier of the limit's driver row r; a locked limit beyond a stop has the
// stop's row at r - 1. The forces and pivot counts read the same rows.

namespace {

// Over the limit's rows: its driver row and, for a locked limit beyond a stop, the stop's row;
// none for a free limit within its stops.
template <class T>
T rowsTotal(const QeldcLimit* l, const T* perRow) {
  const int r = driverRow(l);
  if (r < 0 || (l->state != QELD_LIMIT_EXCEEDED && !controlled(l))) return 0;
  T total = perRow[r];
  if (l->controlMode == QELD_LIMIT_LOCKED && l->state == QELD_LIMIT_EXCEEDED && r >= 1) total += perRow[r - 1];
  return total;
}

// The row of the motor's or lock's share, -1 for none: the driver row of a controlled limit;
// beyond a stop only a lock has it to itself (a motor shares it with the stop).
int controllerRow(const QeldcLimit* l) {
  const int r = driverRow(l);
  if (r < 0) return -1;
  if (l->state != QELD_LIMIT_EXCEEDED) return controlled(l) ? r : -1;
  return l->controlMode == QELD_LIMIT_LOCKED ? r : -1;
}

// The row of the stop's share, -1 for none: only beyond a stop; a locked limit has the stop's
// row before its driver row (the driver row itself when that is row 0).
int stopRow(const QeldcLimit* l) {
  const int r = driverRow(l);
  if (r < 0 || l->state != QELD_LIMIT_EXCEEDED) return -1;
  return l->controlMode == QELD_LIMIT_LOCKED && r >= 1 ? r - 1 : r;
}

}  // namespace

double QeldConstraintLimitGetForce(QeldBaseConstraint* c, int i) {
  const QeldcLimit* l = existingLimit(c, i, __func__);
  return l ? rowsTotal(l, c->header.lambda) : 0.0;
}

double QeldConstraintLimitGetControllerForce(QeldBaseConstraint* c, int i) {
  const QeldcLimit* l = existingLimit(c, i, __func__);
  if (!l) return 0.0;
  if (const int r = controllerRow(l); r >= 0) return c->header.lambda[r];
  // Beyond a stop the motor's row is shared with the stop: the motor's share is its bound.
  const int r = driverRow(l);
  if (r < 0 || l->state != QELD_LIMIT_EXCEEDED || l->controlMode != QELD_LIMIT_MOTORIZED) return 0.0;
  const double lambda = c->header.lambda[r];
  const double v = l->motorVelocity;
  if (lambda * v < 0.0) return 0.0;
  if (v > 0.0) return l->motorMaxForce;
  if (v < 0.0) return l->motorMinForce;
  return 0.0;
}

double QeldConstraintLimitGetLimitForce(QeldBaseConstraint* c, int i) {
  const QeldcLimit* l = existingLimit(c, i, __func__);
  if (!l) return 0.0;
  const int r = stopRow(l);
  if (r < 0) return 0.0;
  const double lambda = c->header.lambda[r];
  if (l->controlMode != QELD_LIMIT_MOTORIZED) return lambda;
  // A motor beyond a stop shares the driver row with the stop: the stop has what exceeds the
  // motor's bound, nothing when the row pulls away from the stop.
  const double v = l->motorVelocity;
  if (lambda * l->overshoot > 0.0) return 0.0;
  if (v * lambda > 0.0) return v > 0.0 ? lambda - l->motorMaxForce : lambda - l->motorMinForce;
  return lambda;
}

int QeldConstraintLimitGetPivotCount(QeldBaseConstraint* c, int i) {
  const QeldcLimit* l = existingLimit(c, i, __func__);
  return l ? rowsTotal(l, c->header.pivotCounts) : 0;
}

int QeldConstraintLimitGetControllerPivotCount(QeldBaseConstraint* c, int i) {
  const QeldcLimit* l = existingLimit(c, i, __func__);
  const int r = l ? controllerRow(l) : -1;
  return r >= 0 ? c->header.pivotCounts[r] : 0;
}

int QeldConstraintLimitGetLimitPivotCount(QeldBaseConstraint* c, int i) {
  const QeldcLimit* l = existingLimit(c, i, __func__);
  const int r = l ? stopRow(l) : -1;
  return r >= 0 ? c->header.pivotCounts[r] : 0;
}

// ---- Default kinematic update ----

// Stops and lock targets that would move to a value that is not finite stay where they are.
void QeldConstraintUpdateKinematic(QeldBaseConstraint* c, double h) {
  QEL_REFUSE_NULL(c, , "Constraint");
  QEL_REFUSE_IF(!(h >= 0.0) || !std::isfinite(h), , "The time step must be finite and not negative.\n");
  QeldcLimit* limits = QeldConstraintGetLimits(c);
  for (int i = 0; i < c->limitCount; ++i) {
    QeldcLimit& l = limits[i];
    const bool locked = l.controlMode == QELD_LIMIT_LOCKED;
    if (l.state != QELD_LIMIT_INACTIVE && !(l.lower.velocity == 0.0 && l.upper.velocity == 0.0)) {
      double lower = l.lower.stop + l.lower.velocity * h;
      double upper = l.upper.stop + l.upper.velocity * h;
      if (locked) {
        lower = std::fmin(l.lockPosition, lower);
        upper = std::fmax(l.lockPosition, upper);
      }
      if (!std::isfinite(lower) || !std::isfinite(upper)) {
        QelRefuse(__func__, "Limit %d: the moved stops would not be finite.\n", i);
      } else if (upper > lower) {
        l.lower.stop = lower;
        l.upper.stop = upper;
      }
      const double p = l.position + l.offset;
      if (l.lower.stop - kStopTolerance > p || p > l.upper.stop + kStopTolerance) QeldConstraintEnableBodies(c);
    }
    if (locked) {
      const double step = h * l.lockVelocity;
      if (std::isfinite(l.lockPosition + step))
        l.lockPosition += step;
      else
        QelRefuse(__func__, "Limit %d: the moved lock position would not be finite.\n", i);
      if (step != 0.0) QeldConstraintEnableBodies(c);  // also for NaN
    }
  }
}
