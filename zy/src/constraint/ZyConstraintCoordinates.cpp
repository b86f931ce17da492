// The coordinates of a constraint: the records of what a joint leaves free, each with two stops,
// a motor and a lock (QeldLimit.h). Setters wake the bodies only where the change can alter the
// motion: stop values while the stops are active, motor values while motorized, lock values
// while locked; damping, restitution, plastic and the direct position setters never. A stop or
// lock that moves (|velocity| > 1e-7) registers the constraint for the world's kinematic update.
#include <Zy/ZyConstraint>
#include <Zy/ZyConstraintFriction>

#include <cmath>
#include <initializer_list>

#include "QelCheck.h"
#include "QeldBaseConstraint.h"
#include "QeldLimit.h"

namespace Zy {

namespace {

constexpr const char* kScope = "ZyConstraint";
constexpr double kMovingVelocity = 1e-7;

bool moving(double velocity) { return std::fabs(velocity) > kMovingVelocity; }

// What a value must be for a coordinate to give it a meaning: positions, velocities, stiffnesses
// and restitutions finite; losses and lock dampings finite and not negative; force bounds not
// infinite (a NaN bound is the empty range that the controller refuses, so it is kept).
enum class Rule { kFinite, kFiniteNotNegative, kNotInfinite };

bool meaningless(double v, Rule rule) {
  if (rule == Rule::kNotInfinite) return std::isinf(v);
  return !std::isfinite(v) || (rule == Rule::kFiniteNotNegative && v < 0.0);
}

// True (and a debug message in the method's name) when a value has no meaning.
bool refused(const char* method, const char* name, Rule rule, std::initializer_list<double> values) {
  for (double v : values) {
    if (!meaningless(v, rule)) continue;
    if (rule == Rule::kFinite)
      QelRefuseIn(kScope, method, "values must be finite for constraint [%s].\n", name);
    else if (rule == Rule::kFiniteNotNegative)
      QelRefuseIn(kScope, method, "values must be finite and >= 0 for constraint [%s].\n", name);
    else
      QelRefuseIn(kScope, method, "forces must not be infinite for constraint [%s].\n", name);
    return true;
  }
  return false;
}

}  // namespace

// The limit record i of a coordinate validated in the calling method's name; `ret` when refused.
#define ZY_COORDINATE(ret)                        \
  if (!validCoordinate(i, __func__)) return ret; \
  QeldcLimit* l = QeldConstraintGetIndexedLimit(mConstraint, i)

// Returns from a void setter when one of the values has no meaning under the rule.
#define ZY_REFUSE(rule, ...) \
  if (refused(__func__, getName(), Rule::rule, {__VA_ARGS__})) return

#define ZY_STOP(ret) \
  ZY_COORDINATE(ret); \
  QeldSingleLimit* s = which == kLowerLimit ? &l->lower : &l->upper

bool ZyConstraint::validCoordinate(int i, const char* method) const {
  if (!usable(method)) return false;
  const int count = QeldConstraintGetLimitCount(mConstraint);
  if (i >= 0 && i < count) return true;
  return QelRefuseIn(kScope, method, "coordinate %d is not in [0, %d) for constraint [%s].\n", i, count, getName());
}

void ZyConstraint::wakeIfActive(int i) {
  if (QeldLimitIsActive(QeldConstraintGetIndexedLimit(mConstraint, i))) enableBodies();
}
void ZyConstraint::wakeIfMotor(int i) {
  if (QeldLimitIsMotorized(QeldConstraintGetIndexedLimit(mConstraint, i))) enableBodies();
}
void ZyConstraint::wakeIfLock(int i) {
  if (QeldLimitIsLocked(QeldConstraintGetIndexedLimit(mConstraint, i))) enableBodies();
}

// --- queries ---

int ZyConstraint::getCoordinateCount() const { return mConstraint ? QeldConstraintGetLimitCount(mConstraint) : 0; }

QeldcLimit* ZyConstraint::_getLimit(int i) {
  ZY_COORDINATE(nullptr);
  return l;
}
const QeldcLimit* ZyConstraint::_getLimit(int i) const { return const_cast<ZyConstraint*>(this)->_getLimit(i); }

QeldSingleLimit* ZyConstraint::_getSingleLimit(int i, LimitEnum which) {
  ZY_STOP(nullptr);
  return s;
}
const QeldSingleLimit* ZyConstraint::_getSingleLimit(int i, LimitEnum which) const {
  return const_cast<ZyConstraint*>(this)->_getSingleLimit(i, which);
}

double ZyConstraint::getCoordinateCurrentPosition(int i) const {
  if (!validCoordinate(i, __func__)) return 0.0;
  return QeldConstraintLimitGetPosition(mConstraint, i);
}
double ZyConstraint::recalculateCoordinateCurrentPosition(int i) const {
  if (!validCoordinate(i, __func__)) return 0.0;
  return QeldConstraintLimitGetCurrentPosition(mConstraint, i);
}
double ZyConstraint::getCoordinateInternalPosition(int i) const {
  if (!validCoordinate(i, __func__)) return 0.0;
  return QeldConstraintLimitGetInternalPosition(mConstraint, i);
}
double ZyConstraint::getCoordinateVelocity(int i) const {
  if (!validCoordinate(i, __func__)) return 0.0;
  return QeldConstraintLimitGetVelocity(mConstraint, i);
}
double ZyConstraint::getCoordinateOffset(int i) const {
  ZY_COORDINATE(0.0);
  return l->offset;
}
int ZyConstraint::getCoordinateType(int i) const {
  ZY_COORDINATE(0);
  return l->type == QELD_LIMIT_ANGULAR ? 1 : l->type == QELD_LIMIT_DISTANCE ? 2 : 0;
}
bool ZyConstraint::isAngular(int i) const {
  ZY_COORDINATE(false);
  return l->type == QELD_LIMIT_ANGULAR;
}
int ZyConstraint::getCoordinateReferencePartIndex(int i) const {
  ZY_COORDINATE(0);
  return l->referenceSlot;
}
ZyConstraint::CoordinateControlEnum ZyConstraint::getControl(int i) const {
  ZY_COORDINATE(kFree);
  return l->controlMode == QELD_LIMIT_LOCKED ? kLocked : l->controlMode == QELD_LIMIT_MOTORIZED ? kMotorized : kFree;
}
bool ZyConstraint::isLocked(int i) const {
  ZY_COORDINATE(false);
  return l->controlMode == QELD_LIMIT_LOCKED;
}
bool ZyConstraint::isMotorized(int i) const {
  ZY_COORDINATE(false);
  return l->controlMode == QELD_LIMIT_MOTORIZED;
}
bool ZyConstraint::getLimitsActive(int i) const {
  ZY_COORDINATE(false);
  return l->state != QELD_LIMIT_INACTIVE;
}
bool ZyConstraint::isLimitExceeded(int i) const {
  ZY_COORDINATE(false);
  return l->state == QELD_LIMIT_EXCEEDED;
}
double ZyConstraint::getLimitPosition(int i, LimitEnum which) const {
  ZY_STOP(0.0);
  return s->stop;
}
double ZyConstraint::getLimitVelocity(int i, LimitEnum which) const {
  ZY_STOP(0.0);
  return s->velocity;
}
double ZyConstraint::getLimitMaximumForce(int i, LimitEnum which) const {
  ZY_STOP(0.0);
  return s->maxForce;
}
double ZyConstraint::getLimitStiffness(int i, LimitEnum which) const {
  ZY_STOP(0.0);
  return QeldSingleLimitGetStiffness(s);
}
double ZyConstraint::getLimitDamping(int i, LimitEnum which) const {
  ZY_STOP(0.0);
  return s->damping;
}
double ZyConstraint::getLimitRestitution(int i, LimitEnum which) const {
  ZY_STOP(0.0);
  return s->restitution;
}
double ZyConstraint::getMotorDesiredVelocity(int i) const {
  ZY_COORDINATE(0.0);
  return l->motorVelocity;
}
double ZyConstraint::getMotorMaximumForce(int i) const {
  ZY_COORDINATE(0.0);
  return l->motorMaxForce;
}
double ZyConstraint::getMotorMinimumForce(int i) const {
  ZY_COORDINATE(0.0);
  return l->motorMinForce;
}
double ZyConstraint::getMotorLoss(int i) const {
  ZY_COORDINATE(0.0);
  return l->motorLoss;
}
bool ZyConstraint::getMotorStopAtLock(int i) const {
  ZY_COORDINATE(false);
  return l->motorStopAtLock != 0;
}
double ZyConstraint::getLockPosition(int i) const {
  ZY_COORDINATE(0.0);
  return l->lockPosition;
}
double ZyConstraint::getLockVelocity(int i) const {
  ZY_COORDINATE(0.0);
  return l->lockVelocity;
}
double ZyConstraint::getLockMinimumForce(int i) const {
  ZY_COORDINATE(0.0);
  return l->lockMinForce;
}
double ZyConstraint::getLockMaximumForce(int i) const {
  ZY_COORDINATE(0.0);
  return l->lockMaxForce;
}
double ZyConstraint::getLockStiffness(int i) const {
  ZY_COORDINATE(0.0);
  return QeldLimitGetLockSpringStiffness(l);
}
double ZyConstraint::getLockDamping(int i) const {
  ZY_COORDINATE(0.0);
  return l->lockDamping;
}
void ZyConstraint::getLockMinimumAndMaximumForce(int i, double* minimum, double* maximum) const {
  QEL_REFUSE_IN(kScope, !minimum || !maximum, , "Output is null.\n");
  *minimum = *maximum = 0.0;
  ZY_COORDINATE();
  *minimum = l->lockMinForce;
  *maximum = l->lockMaxForce;
}
bool ZyConstraint::isLockPlastic(int i) const {
  ZY_COORDINATE(false);
  return l->lockPlastic == 1;
}
double ZyConstraint::getCoordinateForce(int i) const {
  return validCoordinate(i, __func__) ? QeldConstraintLimitGetForce(mConstraint, i) : 0.0;
}
double ZyConstraint::getCoordinateLimitForce(int i) const {
  return validCoordinate(i, __func__) ? QeldConstraintLimitGetLimitForce(mConstraint, i) : 0.0;
}
double ZyConstraint::getCoordinateControlForce(int i) const {
  return validCoordinate(i, __func__) ? QeldConstraintLimitGetControllerForce(mConstraint, i) : 0.0;
}
int ZyConstraint::getCoordinatePivotCount(int i) const {
  return validCoordinate(i, __func__) ? QeldConstraintLimitGetPivotCount(mConstraint, i) : 0;
}
int ZyConstraint::getCoordinateLimitPivotCount(int i) const {
  return validCoordinate(i, __func__) ? QeldConstraintLimitGetLimitPivotCount(mConstraint, i) : 0;
}
int ZyConstraint::getCoordinateControlPivotCount(int i) const {
  return validCoordinate(i, __func__) ? QeldConstraintLimitGetControllerPivotCount(mConstraint, i) : 0;
}
bool ZyConstraint::isLimitReached(int i, LimitEnum which, double tolerance) const {
  ZY_STOP(false);
  if (l->state == QELD_LIMIT_INACTIVE) return false;
  return tolerance > std::fabs(getCoordinateCurrentPosition(i) - s->stop);
}

// --- the controller ---

// The bodies wake before the new state is stored, so that the next solve sees its rows.
bool ZyConstraint::setControl(int i, CoordinateControlEnum control) {
  ZY_COORDINATE(false);
  int32_t state = QELD_LIMIT_FREE;
  if (control == kMotorized && l->motorMaxForce >= l->motorMinForce) state = QELD_LIMIT_MOTORIZED;
  if (control == kLocked && l->lockMaxForce >= l->lockMinForce) state = QELD_LIMIT_LOCKED;
  if (state == l->controlMode) return false;
  enableBodies();
  l->controlMode = state;
  resetNeedKinematicUpdate(state == QELD_LIMIT_LOCKED && moving(l->lockVelocity));
  return true;
}

void ZyConstraint::setCoordinateOffset(int i, double offset) {
  ZY_COORDINATE();
  ZY_REFUSE(kFinite, offset);
  if (offset == l->offset) return;
  QeldLimitSetOffset(l, offset);
  enableBodies();
}

// --- stops ---

void ZyConstraint::setStop(const char* method, int i, LimitEnum which, double position, double velocity,
                           double restitution, double stiffness, double damping) {
  if (!validCoordinate(i, method)) return;
  if (refused(method, getName(), Rule::kFinite, {position, velocity, restitution, stiffness, damping})) return;
  QeldcLimit* l = QeldConstraintGetIndexedLimit(mConstraint, i);
  QeldSingleLimit* s = which == kLowerLimit ? &l->lower : &l->upper;
  s->stop = position;
  s->velocity = velocity;
  s->restitution = restitution;
  QeldSingleLimitSetStiffness(s, stiffness);
  QeldSingleLimitSetDamping(s, damping);
  if (!QeldLimitIsActive(l)) return;
  resetNeedKinematicUpdate(moving(velocity));
  enableBodies();
}

void ZyConstraint::setLowerLimit(int i, double position, double velocity, double restitution, double stiffness,
                                 double damping) {
  setStop(__func__, i, kLowerLimit, position, velocity, restitution, stiffness, damping);
}

void ZyConstraint::setUpperLimit(int i, double position, double velocity, double restitution, double stiffness,
                                 double damping) {
  setStop(__func__, i, kUpperLimit, position, velocity, restitution, stiffness, damping);
}

void ZyConstraint::setLimitPositions(int i, double lower, double upper) {
  ZY_COORDINATE();
  ZY_REFUSE(kFinite, lower, upper);
  QeldSingleLimitSetStop(&l->lower, lower);
  QeldSingleLimitSetStop(&l->upper, upper);
  wakeIfActive(i);
}

void ZyConstraint::setLimitPosition(int i, LimitEnum which, double position) {
  ZY_STOP();
  ZY_REFUSE(kFinite, position);
  QeldSingleLimitSetStop(s, position);
  wakeIfActive(i);
}

void ZyConstraint::setLimitVelocity(int i, LimitEnum which, double velocity) {
  ZY_STOP();
  ZY_REFUSE(kFinite, velocity);
  QeldSingleLimitSetVelocity(s, velocity);
  if (!QeldLimitIsActive(l)) return;
  enableBodies();
  resetNeedKinematicUpdate(moving(s->velocity));
}

void ZyConstraint::setLimitMaximumForce(int i, LimitEnum which, double force) {
  ZY_STOP();
  if (!(force > 0.0)) {
    LogDebug("ZyConstraint::setLimitMaximumForce: max force must be > 0 for constraint [%s].\n", getName());
    return;
  }
  s->maxForce = force;
  wakeIfActive(i);
}

void ZyConstraint::setLimitStiffness(int i, LimitEnum which, double stiffness) {
  ZY_STOP();
  ZY_REFUSE(kFinite, stiffness);
  QeldSingleLimitSetStiffness(s, stiffness);
  wakeIfActive(i);
}

void ZyConstraint::setLimitDamping(int i, LimitEnum which, double damping) {
  ZY_STOP();
  ZY_REFUSE(kFinite, damping);
  QeldSingleLimitSetDamping(s, damping);
}

void ZyConstraint::setLimitRestitution(int i, LimitEnum which, double restitution) {
  ZY_STOP();
  ZY_REFUSE(kFinite, restitution);
  QeldSingleLimitSetRestitution(s, restitution);
}

void ZyConstraint::setLimitsActive(int i, bool active) {
  ZY_COORDINATE();
  QeldLimitActivateLimits(l, active ? 1 : 0);
  enableBodies();
}

// --- motor ---

void ZyConstraint::setMotorParameters(int i, double desiredVelocity, double maximumForce, double loss) {
  ZY_COORDINATE();
  ZY_REFUSE(kFinite, desiredVelocity);
  ZY_REFUSE(kFiniteNotNegative, loss);
  ZY_REFUSE(kNotInfinite, maximumForce);
  QeldLimitSetMotorParameters(l, desiredVelocity, -maximumForce, maximumForce);
  QeldLimitSetMotorLoss(l, loss);
  wakeIfMotor(i);
}

// The force bounds are stored again as they are; NaN bounds (a motor that cannot be switched on),
// which the low layer would refuse, keep the new velocity for when a range is given again.
void ZyConstraint::setMotorDesiredVelocity(int i, double velocity) {
  ZY_COORDINATE();
  ZY_REFUSE(kFinite, velocity);
  if (std::isnan(l->motorMinForce) || std::isnan(l->motorMaxForce))
    l->motorVelocity = velocity;
  else
    QeldLimitSetMotorParameters(l, velocity, l->motorMinForce, l->motorMaxForce);
  wakeIfMotor(i);
}

// A NaN force is the empty range the controller refuses: the motor cannot be switched on (and a
// running one stops) until a range is given again.
void ZyConstraint::setMotorMaximumForce(int i, double force) {
  ZY_COORDINATE();
  ZY_REFUSE(kNotInfinite, force);
  if (std::isnan(force)) {
    LogDebug("ZyConstraint::setMotorMaximumForce: the force of constraint [%s] is NaN: the motor is off.\n", getName());
    l->motorMaxForce = l->motorMinForce = force;
    if (l->controlMode == QELD_LIMIT_MOTORIZED) setControl(i, kFree);
    return;
  }
  QeldLimitSetMotorParameters(l, l->motorVelocity, -force, force);
  wakeIfMotor(i);
}

void ZyConstraint::setMotorMinimumAndMaximumForce(int i, double minimum, double maximum) {
  ZY_COORDINATE();
  ZY_REFUSE(kNotInfinite, minimum, maximum);
  QeldLimitSetMotorParameters(l, l->motorVelocity, minimum, maximum);
  wakeIfMotor(i);
}

void ZyConstraint::setMotorLoss(int i, double loss) {
  ZY_COORDINATE();
  ZY_REFUSE(kFiniteNotNegative, loss);
  QeldLimitSetMotorLoss(l, loss);
  wakeIfMotor(i);
}

void ZyConstraint::setMotorStopAtLock(int i, bool stop) {
  ZY_COORDINATE();
  QeldLimitSetMotorStopAtLock(l, stop ? 1 : 0);
  if (!stop) return;
  l->lockVelocity = 0.0;
  if (l->controlMode == QELD_LIMIT_LOCKED) resetNeedKinematicUpdate(false);
}

// --- lock ---

void ZyConstraint::setLockParameters(int i, double position, double maximumForce, double stiffness, double damping,
                                     double velocity) {
  ZY_COORDINATE();
  ZY_REFUSE(kFinite, position, stiffness, velocity);
  ZY_REFUSE(kFiniteNotNegative, damping);
  ZY_REFUSE(kNotInfinite, maximumForce);
  QeldLimitSetLockParameters(l, position, -maximumForce, maximumForce);
  QeldLimitSetLockSpring(l, stiffness, damping);
  QeldLimitSetLockVelocity(l, velocity);
  if (l->controlMode != QELD_LIMIT_LOCKED) return;
  resetNeedKinematicUpdate(moving(l->lockVelocity));
  enableBodies();
}

void ZyConstraint::setLockPosition(int i, double position) {
  ZY_COORDINATE();
  ZY_REFUSE(kFinite, position);
  QeldLimitSetLockPosition(l, position);
  wakeIfLock(i);
}

void ZyConstraint::setLockVelocity(int i, double velocity) {
  ZY_COORDINATE();
  ZY_REFUSE(kFinite, velocity);
  const double old = l->lockVelocity;
  QeldLimitSetLockVelocity(l, velocity);
  if (l->controlMode != QELD_LIMIT_LOCKED || l->lockVelocity == old) return;
  resetNeedKinematicUpdate(moving(l->lockVelocity));
  enableBodies();
}

void ZyConstraint::setLockMinimumForce(int i, double force) {
  ZY_COORDINATE();
  ZY_REFUSE(kNotInfinite, force);
  QeldLimitSetLockForces(l, force, l->lockMaxForce);
  wakeIfLock(i);
}

void ZyConstraint::setLockMaximumForce(int i, double force) {
  ZY_COORDINATE();
  ZY_REFUSE(kNotInfinite, force);
  QeldLimitSetLockForces(l, l->lockMinForce, force);
  wakeIfLock(i);
}

void ZyConstraint::setLockMinimumAndMaximumForce(int i, double minimum, double maximum) {
  ZY_COORDINATE();
  ZY_REFUSE(kNotInfinite, minimum, maximum);
  QeldLimitSetLockForces(l, minimum, maximum);
  wakeIfLock(i);
}

void ZyConstraint::setLockStiffnessAndDamping(int i, double stiffness, double damping) {
  ZY_COORDINATE();
  ZY_REFUSE(kFinite, stiffness);
  ZY_REFUSE(kFiniteNotNegative, damping);
  QeldLimitSetLockSpring(l, stiffness, damping);
  wakeIfLock(i);
}

void ZyConstraint::setLockStiffness(int i, double stiffness) {
  ZY_COORDINATE();
  ZY_REFUSE(kFinite, stiffness);
  QeldLimitSetLockSpring(l, stiffness, l->lockDamping);
  wakeIfLock(i);
}

void ZyConstraint::setLockDamping(int i, double damping) {
  ZY_COORDINATE();
  ZY_REFUSE(kFiniteNotNegative, damping);
  QeldLimitSetLockSpring(l, QeldLimitGetLockSpringStiffness(l), damping);
  wakeIfLock(i);
}

void ZyConstraint::setLockPlastic(int i, bool plastic) {
  ZY_COORDINATE();
  QeldLimitSetLockPlastic(l, plastic ? 1 : 0);
}

void ZyConstraint::setForceCalculateCoordinatePosition(int i, bool force) {
  ZY_COORDINATE();
  QeldLimitSetForceCalculatePosition(l, force ? 1 : 0);
}

void ZyConstraint::setCoordinateCurrentPosition(int i, double position) {
  if (!validCoordinate(i, __func__)) return;
  ZY_REFUSE(kFinite, position);
  QeldConstraintLimitSetCurrentPosition(mConstraint, i, position);
}

void ZyConstraint::setCoordinateInternalPosition(int i, double position) {
  if (!validCoordinate(i, __func__)) return;
  ZY_REFUSE(kFinite, position);
  QeldConstraintLimitSetInternalPosition(mConstraint, i, position);
}

void ZyConstraint::setCoordinateReferencePartIndex(int i, int part) {
  ZY_COORDINATE();
  QEL_REFUSE_IN(kScope, part < 0 || part >= getPartSlotCount(), , "part %d is not in [0, %d) for constraint [%s].\n",
                part, getPartSlotCount(), getName());
  if (l->type != QELD_LIMIT_LINEAR) return;
  l->referenceSlot = part;
  if (ZyConstraintFriction* friction = getCoordinateFriction(i)) friction->setPartReferenceIndex(part);
}

#undef ZY_STOP
#undef ZY_REFUSE
#undef ZY_COORDINATE

}  // namespace Zy
