#include "QeldLimit.h"

#include <ZyFoundation/ZyLog.h>

#include <cfloat>
#include <cmath>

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

QeldcLimit* existingLimit(QeldBaseConstraint* c, int i, const char* function) {
  QeldcLimit* l = QeldConstraintGetIndexedLimit(c, i);
  if (!l) Zy::LogDebug("%s: No limit %d.\n", function, i);
  return l;
}

// The record accessors return their zero value for a null limit or stop (for example the
// null of QeldConstraintGetIndexedLimit for an index out of range).
bool noLimit(const QeldcLimit* l, const char* function) {
  if (l) return false;
  Zy::LogDebug("%s: Limit is null.\n", function);
  return true;
}

bool noStop(const QeldSingleLimit* s, const char* function) {
  if (s) return false;
  Zy::LogDebug("%s: Stop is null.\n", function);
  return true;
}

}  // namespace

// ---- Stops ----

void QeldSingleLimitReset(QeldSingleLimit* s) {
  if (noStop(s, "QeldSingleLimitReset")) return;
  s->stop = 0.0;
  s->compliance = 0.0;
  s->damping = 0.0;
  s->restitution = 0.0;
  s->velocity = 0.0;
  s->maxForce = DBL_MAX;
}

double QeldSingleLimitGetStop(const QeldSingleLimit* s) {
  if (noStop(s, "QeldSingleLimitGetStop")) return {};
  return s->stop;
}
void QeldSingleLimitSetStop(QeldSingleLimit* s, double value) {
  if (noStop(s, "QeldSingleLimitSetStop")) return;
  s->stop = value;
}

// A tiny stiffness would give an infinite compliance; the largest double is the softest stop.
void QeldSingleLimitSetStiffness(QeldSingleLimit* s, double k) {
  if (noStop(s, "QeldSingleLimitSetStiffness")) return;
  const double a = std::fabs(k);
  if (a == DBL_MAX)
    s->compliance = 0.0;
  else if (a == 0.0)
    s->compliance = DBL_MAX;
  else
    s->compliance = std::fmin(1.0 / a, DBL_MAX);
}

double QeldSingleLimitGetStiffness(const QeldSingleLimit* s) {
  if (noStop(s, "QeldSingleLimitGetStiffness")) return {};
  return s->compliance == 0.0 ? DBL_MAX : 1.0 / s->compliance;
}

void QeldSingleLimitSetDamping(QeldSingleLimit* s, double d) {
  if (noStop(s, "QeldSingleLimitSetDamping")) return;
  s->damping = std::fabs(d);
}
double QeldSingleLimitGetDamping(const QeldSingleLimit* s) {
  if (noStop(s, "QeldSingleLimitGetDamping")) return {};
  return s->damping;
}

void QeldSingleLimitSetRestitution(QeldSingleLimit* s, double r) {
  if (noStop(s, "QeldSingleLimitSetRestitution")) return;
  if (r > 1.0)
    r = 1.0;
  else if (r < 0.0)
    r = 0.0;
  s->restitution = r;
}
double QeldSingleLimitGetRestitution(const QeldSingleLimit* s) {
  if (noStop(s, "QeldSingleLimitGetRestitution")) return {};
  return s->restitution;
}

void QeldSingleLimitSetVelocity(QeldSingleLimit* s, double v) {
  if (noStop(s, "QeldSingleLimitSetVelocity")) return;
  s->velocity = v;
}
double QeldSingleLimitGetVelocity(const QeldSingleLimit* s) {
  if (noStop(s, "QeldSingleLimitGetVelocity")) return {};
  return s->velocity;
}

// ---- Limit record ----

void QeldLimitReset(QeldcLimit* l) {
  if (noLimit(l, "QeldLimitReset")) return;
  l->overshoot = 0.0;
  l->position = 0.0;
  l->lockPosition = 0.0;
  l->lockVelocity = 0.0;
  l->lockCompliance = 0.0;
  l->lockDamping = 0.0;
  l->lockMaxForce = DBL_MAX;
  l->lockMinForce = -DBL_MAX;
  l->previousPosition = 0.0;
  l->offset = 0.0;
  l->velocity = 0.0;
  QeldSingleLimitReset(&l->lower);
  QeldSingleLimitReset(&l->upper);
  l->upper.stop = DBL_MAX;
  l->lower.stop = -DBL_MAX;
  l->motorVelocity = 0.0;
  l->motorMaxForce = DBL_MAX;
  l->motorMinForce = -DBL_MAX;
  l->motorLoss = 0.0;
  l->controlMode = QELD_LIMIT_FREE;
  l->state = QELD_LIMIT_INACTIVE;
  l->driverRow = 0;
  l->forceCalculatePosition = 0;
  l->motorStopAtLock = 0;
  l->lockPlastic = 0;
}

int QeldLimitGetType(const QeldcLimit* l) {
  if (noLimit(l, "QeldLimitGetType")) return {};
  return l->type;
}
int QeldLimitIsLinear(const QeldcLimit* l) {
  if (noLimit(l, "QeldLimitIsLinear")) return {};
  return l->type == QELD_LIMIT_LINEAR;
}
int QeldLimitIsAngular(const QeldcLimit* l) {
  if (noLimit(l, "QeldLimitIsAngular")) return {};
  return l->type == QELD_LIMIT_ANGULAR;
}
int QeldLimitIsDistance(const QeldcLimit* l) {
  if (noLimit(l, "QeldLimitIsDistance")) return {};
  return l->type == QELD_LIMIT_DISTANCE;
}

QeldSingleLimit* QeldLimitGetLowerLimit(QeldcLimit* l) {
  if (noLimit(l, "QeldLimitGetLowerLimit")) return {};
  return &l->lower;
}
QeldSingleLimit* QeldLimitGetUpperLimit(QeldcLimit* l) {
  if (noLimit(l, "QeldLimitGetUpperLimit")) return {};
  return &l->upper;
}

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

}  // namespace

void QeldLimitSetLowerLimit(QeldcLimit* l, const QeldSingleLimit* source) {
  if (!l || !source) {
    Zy::LogDebug("QeldLimitSetLowerLimit: Limit or stop is null.\n");
    return;
  }
  copyStop(&l->lower, source);
  if (l->lower.stop > l->upper.stop) l->upper.stop = l->lower.stop;
  clampLockPosition(l);
}

void QeldLimitSetUpperLimit(QeldcLimit* l, const QeldSingleLimit* source) {
  if (!l || !source) {
    Zy::LogDebug("QeldLimitSetUpperLimit: Limit or stop is null.\n");
    return;
  }
  copyStop(&l->upper, source);
  if (l->lower.stop > l->upper.stop) l->lower.stop = l->upper.stop;
  clampLockPosition(l);
}

int QeldLimitActivateLimits(QeldcLimit* l, int on) {
  if (noLimit(l, "QeldLimitActivateLimits")) return {};
  l->state = on ? QELD_LIMIT_ACTIVE : QELD_LIMIT_INACTIVE;
  return l->state;
}
int QeldLimitIsActive(const QeldcLimit* l) {
  if (noLimit(l, "QeldLimitIsActive")) return {};
  return l->state != QELD_LIMIT_INACTIVE;
}
int QeldLimitGetState(const QeldcLimit* l) {
  if (noLimit(l, "QeldLimitGetState")) return {};
  return l->state;
}
void QeldLimitSetState(QeldcLimit* l, int state) {
  if (noLimit(l, "QeldLimitSetState")) return;
  l->state = state;
}

double QeldLimitGetPosition(const QeldcLimit* l) {
  if (noLimit(l, "QeldLimitGetPosition")) return {};
  return l->position + l->offset;
}
double QeldLimitGetOffset(const QeldcLimit* l) {
  if (noLimit(l, "QeldLimitGetOffset")) return {};
  return l->offset;
}
void QeldLimitSetOffset(QeldcLimit* l, double offset) {
  if (noLimit(l, "QeldLimitSetOffset")) return;
  l->offset = offset;
}
double QeldLimitGetOvershoot(const QeldcLimit* l) {
  if (noLimit(l, "QeldLimitGetOvershoot")) return {};
  return l->overshoot;
}
double QeldLimitGetVelocity(const QeldcLimit* l) {
  if (noLimit(l, "QeldLimitGetVelocity")) return {};
  return l->velocity;
}

int QeldLimitIsFree(const QeldcLimit* l) {
  if (noLimit(l, "QeldLimitIsFree")) return {};
  return l->controlMode == QELD_LIMIT_FREE;
}
int QeldLimitIsLocked(const QeldcLimit* l) {
  if (noLimit(l, "QeldLimitIsLocked")) return {};
  return l->controlMode == QELD_LIMIT_LOCKED;
}
int QeldLimitIsMotorized(const QeldcLimit* l) {
  if (noLimit(l, "QeldLimitIsMotorized")) return {};
  return l->controlMode == QELD_LIMIT_MOTORIZED;
}

// ---- Motor ----

void QeldLimitSetMotorParameters(QeldcLimit* l, double velocity, double f1, double f2) {
  if (noLimit(l, "QeldLimitSetMotorParameters")) return;
  l->motorVelocity = velocity;
  orderedBounds(f1, f2, &l->motorMaxForce, &l->motorMinForce);
}

void QeldLimitSetMotor(QeldcLimit* l, double velocity, double f1, double f2) {
  if (noLimit(l, "QeldLimitSetMotor")) return;
  QeldLimitSetMotorParameters(l, velocity, f1, f2);
  l->controlMode = QELD_LIMIT_MOTORIZED;
}

void QeldLimitSetLimitedForceMotor(QeldcLimit* l, double velocity, double f1, double f2) {
  if (noLimit(l, "QeldLimitSetLimitedForceMotor")) return;
  QeldLimitSetMotor(l, velocity, f1, f2);
}

// A motor without force is no motor.
void QeldLimitActivateMotor(QeldcLimit* l, int on) {
  if (noLimit(l, "QeldLimitActivateMotor")) return;
  if (on && !(l->motorMaxForce == 0.0 && l->motorMinForce == 0.0))
    l->controlMode = QELD_LIMIT_MOTORIZED;
  else
    l->controlMode = QELD_LIMIT_FREE;
}

double QeldLimitGetMotorDesiredVelocity(const QeldcLimit* l) {
  if (noLimit(l, "QeldLimitGetMotorDesiredVelocity")) return {};
  return l->motorVelocity;
}
double QeldLimitGetMotorMaxForce(const QeldcLimit* l) {
  if (noLimit(l, "QeldLimitGetMotorMaxForce")) return {};
  return l->motorMaxForce;
}
double QeldLimitGetMotorMinForce(const QeldcLimit* l) {
  if (noLimit(l, "QeldLimitGetMotorMinForce")) return {};
  return l->motorMinForce;
}
void QeldLimitSetMotorLoss(QeldcLimit* l, double loss) {
  if (noLimit(l, "QeldLimitSetMotorLoss")) return;
  l->motorLoss = loss;
}
double QeldLimitGetMotorLoss(const QeldcLimit* l) {
  if (noLimit(l, "QeldLimitGetMotorLoss")) return {};
  return l->motorLoss;
}
int QeldLimitGetMotorStopAtLock(const QeldcLimit* l) {
  if (noLimit(l, "QeldLimitGetMotorStopAtLock")) return {};
  return l->motorStopAtLock;
}
void QeldLimitSetMotorStopAtLock(QeldcLimit* l, int flag) {
  if (noLimit(l, "QeldLimitSetMotorStopAtLock")) return;
  l->motorStopAtLock = flag;
}

// ---- Lock ----

void QeldLimitSetLockPosition(QeldcLimit* l, double p) {
  if (noLimit(l, "QeldLimitSetLockPosition")) return;
  l->lockPosition = p;
}
double QeldLimitGetLockPosition(const QeldcLimit* l) {
  if (noLimit(l, "QeldLimitGetLockPosition")) return {};
  return l->lockPosition;
}
double QeldLimitGetDesiredPosition(const QeldcLimit* l) {
  if (noLimit(l, "QeldLimitGetDesiredPosition")) return {};
  return l->lockPosition;
}
void QeldLimitSetLockVelocity(QeldcLimit* l, double v) {
  if (noLimit(l, "QeldLimitSetLockVelocity")) return;
  l->lockVelocity = v;
}
double QeldLimitGetLockVelocity(const QeldcLimit* l) {
  if (noLimit(l, "QeldLimitGetLockVelocity")) return {};
  return l->lockVelocity;
}

void QeldLimitSetLockForces(QeldcLimit* l, double f1, double f2) {
  if (noLimit(l, "QeldLimitSetLockForces")) return;
  orderedBounds(f1, f2, &l->lockMaxForce, &l->lockMinForce);
}
double QeldLimitGetLockMaxForce(const QeldcLimit* l) {
  if (noLimit(l, "QeldLimitGetLockMaxForce")) return {};
  return l->lockMaxForce;
}
double QeldLimitGetLockMinForce(const QeldcLimit* l) {
  if (noLimit(l, "QeldLimitGetLockMinForce")) return {};
  return l->lockMinForce;
}

void QeldLimitSetLockParameters(QeldcLimit* l, double position, double f1, double f2) {
  if (noLimit(l, "QeldLimitSetLockParameters")) return;
  QeldLimitSetLockForces(l, f1, f2);
  l->lockPosition = position;
}

void QeldLimitSetLock(QeldcLimit* l, double position, double f1, double f2) {
  if (noLimit(l, "QeldLimitSetLock")) return;
  QeldLimitSetLockParameters(l, position, f1, f2);
  l->controlMode = QELD_LIMIT_LOCKED;
}

int QeldLimitActivateLock(QeldcLimit* l, int on) {
  if (noLimit(l, "QeldLimitActivateLock")) return {};
  l->controlMode = on ? QELD_LIMIT_LOCKED : QELD_LIMIT_FREE;
  return l->controlMode;
}

// Stiffness k as compliance: the largest double is rigid (0), 0 is the softest (the largest double).
void QeldLimitSetLockSpring(QeldcLimit* l, double k, double d) {
  if (noLimit(l, "QeldLimitSetLockSpring")) return;
  if (k == DBL_MAX)
    l->lockCompliance = 0.0;
  else if (k == 0.0)
    l->lockCompliance = DBL_MAX;
  else
    l->lockCompliance = 1.0 / k;
  l->lockDamping = d;
}

double QeldLimitGetLockSpringStiffness(const QeldcLimit* l) {
  if (noLimit(l, "QeldLimitGetLockSpringStiffness")) return {};
  if (l->lockCompliance == DBL_MAX) return 0.0;
  if (l->lockCompliance == 0.0) return DBL_MAX;
  return 1.0 / l->lockCompliance;
}

double QeldLimitGetLockSpringDamping(const QeldcLimit* l) {
  if (noLimit(l, "QeldLimitGetLockSpringDamping")) return {};
  return l->lockDamping;
}
void QeldLimitSetLockPlastic(QeldcLimit* l, int flag) {
  if (noLimit(l, "QeldLimitSetLockPlastic")) return;
  l->lockPlastic = flag;
}
int QeldLimitIsLockPlastic(const QeldcLimit* l) {
  if (noLimit(l, "QeldLimitIsLockPlastic")) return {};
  return l->lockPlastic;
}
int QeldLimitGetForceCalculatePosition(const QeldcLimit* l) {
  if (noLimit(l, "QeldLimitGetForceCalculatePosition")) return {};
  return l->forceCalculatePosition;
}
void QeldLimitSetForceCalculatePosition(QeldcLimit* l, int flag) {
  if (noLimit(l, "QeldLimitSetForceCalculatePosition")) return;
  l->forceCalculatePosition = flag;
}

// Error e = (position + offset) - target. Full speed toward the target beyond the tolerance,
// v = -(vmax/tol)·e within it; a zero tolerance gives 0 within it instead of 0/0.
void QeldLimitController(QeldcLimit* l, double target, double tolerance, double maxVelocity, double f1,
                         double f2) {
  if (noLimit(l, "QeldLimitController")) return;
  const double e = l->position + l->offset - target;
  double v;
  if (e < -tolerance)
    v = maxVelocity;
  else if (e > tolerance)
    v = -maxVelocity;
  else
    v = tolerance > 0.0 ? -(maxVelocity / tolerance) * e : 0.0;
  QeldLimitSetLimitedForceMotor(l, v, f1, f2);
}

// ---- Limits of a constraint ----

int QeldConstraintGetLimitCount(const QeldBaseConstraint* c) {
  return validConstraint(c, "QeldConstraintGetLimitCount") ? c->limitCount : 0;
}

QeldcLimit* QeldConstraintGetIndexedLimit(QeldBaseConstraint* c, int i) {
  if (!c || i < 0 || i >= c->limitCount) return nullptr;
  return QeldConstraintGetLimits(c) + i;
}

QeldcLimit* QeldConstraintGetLimit(QeldBaseConstraint* c) { return QeldConstraintGetIndexedLimit(c, 0); }

void* QeldConstraintGetKindData(QeldBaseConstraint* c) {
  ZY_DEBUG_ASSERT(c && c->limitCount >= 0 && c->limitCount <= kQeldConstraintMaxLimits,
                  "QeldConstraintGetKindData: Limit count out of 0..6.\n");
  return QeldConstraintGetLimits(c) + c->limitCount;
}

QeldcLimit* QeldConstraintSetLimit(QeldBaseConstraint* c, const QeldcLimit* source, int i) {
  QeldcLimit* l = QeldConstraintGetIndexedLimit(c, i);
  if (l && source && l != source && l->type == source->type) *l = *source;
  return l;
}

double QeldConstraintLimitGetPosition(QeldBaseConstraint* c, int i) {
  QeldcLimit* l = QeldConstraintGetIndexedLimit(c, i);
  if (!l) return 0.0;
  if (QeldLimitIsActive(l) || l->forceCalculatePosition) return l->position + l->offset;
  return QeldConstraintLimitGetCurrentPosition(c, i);
}

// The measurement updates the record's position; the stored values are put back.
double QeldConstraintLimitGetCurrentPosition(QeldBaseConstraint* c, int i) {
  QeldcLimit* l = existingLimit(c, i, "QeldConstraintLimitGetCurrentPosition");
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
  QeldcLimit* l = QeldConstraintGetIndexedLimit(c, i);
  if (!l) return 0.0;
  if (QeldLimitIsActive(l) || l->forceCalculatePosition) return l->velocity;
  return QeldcConstraintLimitGetCurrentVelocity(&c->header, l);
}

void QeldConstraintLimitSetCurrentPosition(QeldBaseConstraint* c, int i, double value) {
  QeldcLimit* l = existingLimit(c, i, "QeldConstraintLimitSetCurrentPosition");
  if (!l) return;
  l->offset = 0.0;
  const double p = QeldConstraintLimitGetCurrentPosition(c, i);
  l->position = p;
  l->offset = value - p;
}

void QeldConstraintLimitSetInternalPosition(QeldBaseConstraint* c, int i, double value) {
  QeldcLimit* l = existingLimit(c, i, "QeldConstraintLimitSetInternalPosition");
  if (!l) return;
  l->position = value;
  l->previousPosition = value;
}

double QeldConstraintLimitGetInternalPosition(QeldBaseConstraint* c, int i) {
  QeldcLimit* l = existingLimit(c, i, "QeldConstraintLimitGetInternalPosition");
  return l ? l->position : 0.0;
}

// ---- Forces and pivot counts of the last solve ----
// λ[r] is the multiplier of the limit's driver row r; a locked limit beyond a stop has the
// stop's row at r - 1.

double QeldConstraintLimitGetForce(QeldBaseConstraint* c, int i) {
  QeldcLimit* l = existingLimit(c, i, "QeldConstraintLimitGetForce");
  if (!l) return 0.0;
  const int r = driverRow(l);
  if (r < 0 || (l->state != QELD_LIMIT_EXCEEDED && !controlled(l))) return 0.0;
  const double* lambda = c->header.lambda;
  double f = lambda[r];
  if (l->controlMode == QELD_LIMIT_LOCKED && l->state == QELD_LIMIT_EXCEEDED && r >= 1) f += lambda[r - 1];
  return f;
}

double QeldConstraintLimitGetControllerForce(QeldBaseConstraint* c, int i) {
  QeldcLimit* l = existingLimit(c, i, "QeldConstraintLimitGetControllerForce");
  if (!l) return 0.0;
  const int r = driverRow(l);
  if (r < 0) return 0.0;
  const double lambda = c->header.lambda[r];
  if (l->state != QELD_LIMIT_EXCEEDED) return controlled(l) ? lambda : 0.0;
  if (l->controlMode == QELD_LIMIT_LOCKED) return lambda;
  if (l->controlMode != QELD_LIMIT_MOTORIZED) return 0.0;
  // Beyond a stop the motor's row is shared with the stop: the motor's share is its bound.
  const double v = l->motorVelocity;
  if (lambda * v < 0.0) return 0.0;
  if (v > 0.0) return l->motorMaxForce;
  if (v < 0.0) return l->motorMinForce;
  return 0.0;
}

double QeldConstraintLimitGetLimitForce(QeldBaseConstraint* c, int i) {
  QeldcLimit* l = existingLimit(c, i, "QeldConstraintLimitGetLimitForce");
  if (!l) return 0.0;
  const int r = driverRow(l);
  if (r < 0 || l->state != QELD_LIMIT_EXCEEDED) return 0.0;
  const double* lambda = c->header.lambda;
  switch (l->controlMode) {
    case QELD_LIMIT_LOCKED:
      return r >= 1 ? lambda[r - 1] : lambda[r];
    case QELD_LIMIT_MOTORIZED: {
      const double v = l->motorVelocity;
      if (lambda[r] * l->overshoot > 0.0) return 0.0;
      if (v * lambda[r] > 0.0) return v > 0.0 ? lambda[r] - l->motorMaxForce : lambda[r] - l->motorMinForce;
      return lambda[r];
    }
    default:
      return lambda[r];
  }
}

int QeldConstraintLimitGetPivotCount(QeldBaseConstraint* c, int i) {
  QeldcLimit* l = existingLimit(c, i, "QeldConstraintLimitGetPivotCount");
  if (!l) return 0;
  const int r = driverRow(l);
  if (r < 0 || (l->state != QELD_LIMIT_EXCEEDED && !controlled(l))) return 0;
  const int32_t* P = c->header.pivotCounts;
  int n = P[r];
  if (l->controlMode == QELD_LIMIT_LOCKED && l->state == QELD_LIMIT_EXCEEDED && r >= 1) n += P[r - 1];
  return n;
}

int QeldConstraintLimitGetControllerPivotCount(QeldBaseConstraint* c, int i) {
  QeldcLimit* l = existingLimit(c, i, "QeldConstraintLimitGetControllerPivotCount");
  if (!l) return 0;
  const int r = driverRow(l);
  if (r < 0) return 0;
  if (l->state != QELD_LIMIT_EXCEEDED) return controlled(l) ? c->header.pivotCounts[r] : 0;
  return l->controlMode == QELD_LIMIT_LOCKED ? c->header.pivotCounts[r] : 0;
}

int QeldConstraintLimitGetLimitPivotCount(QeldBaseConstraint* c, int i) {
  QeldcLimit* l = existingLimit(c, i, "QeldConstraintLimitGetLimitPivotCount");
  if (!l) return 0;
  const int r = driverRow(l);
  if (r < 0 || l->state != QELD_LIMIT_EXCEEDED) return 0;
  const int32_t* P = c->header.pivotCounts;
  return l->controlMode == QELD_LIMIT_LOCKED && r >= 1 ? P[r - 1] : P[r];
}

// ---- Default kinematic update ----

void QeldConstraintUpdateKinematic(QeldBaseConstraint* c, double h) {
  if (!validConstraint(c, "QeldConstraintUpdateKinematic")) return;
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
      if (upper > lower) {
        l.lower.stop = lower;
        l.upper.stop = upper;
      }
      const double p = l.position + l.offset;
      if (l.lower.stop - kStopTolerance > p || p > l.upper.stop + kStopTolerance) QeldConstraintEnableBodies(c);
    }
    if (locked) {
      const double step = h * l.lockVelocity;
      l.lockPosition += step;
      if (step != 0.0) QeldConstraintEnableBodies(c);  // also for NaN
    }
  }
}
