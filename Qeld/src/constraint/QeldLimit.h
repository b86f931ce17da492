#pragma once
// One free coordinate of a joint (an angle, a displacement, a distance) with three controls on
// it: two stops, a motor and a lock. A kind has 0 to 6 of these records, laid one after the
// other behind the constraint's header. The offset is added to the raw position wherever the
// coordinate is reported or compared with stops and targets.
// The record functions accept a null limit or stop: they log and return their zero value. NaN
// and ±inf, a state or mode out of range, and a value below 0 where only >= 0 means something
// (a loss, a lock spring's stiffness or damping) are refused the same way, the record unchanged.
#include <cstdint>

#include "QeldBaseConstraint.h"

// One stop.
struct QeldSingleLimit {
  double stop;
  double compliance;  // 1/stiffness; 0 rigid
  double damping;     // never negative
  double restitution;  // in [0, 1]
  double velocity;    // rate at which the stop moves
  double maxForce;
};

enum QeldLimitControlMode : int32_t {
  QELD_LIMIT_FREE = 0,
  QELD_LIMIT_LOCKED = 1,
  QELD_LIMIT_MOTORIZED = 2,
};

enum QeldLimitState : int32_t {
  QELD_LIMIT_INACTIVE = 0,
  QELD_LIMIT_ACTIVE = 1,    // within the stops
  QELD_LIMIT_EXCEEDED = 2,  // beyond a stop
};

enum QeldLimitType : int32_t {
  QELD_LIMIT_LINEAR = 0,
  QELD_LIMIT_ANGULAR = 1,
  QELD_LIMIT_DISTANCE = 2,
};

struct QeldcLimit {
  double overshoot;  // beyond the active stop: negative below the lower, positive above the upper
  double position;   // raw, at the last row build
  double lockPosition;
  double lockVelocity;
  double lockCompliance;  // 0 rigid
  double lockDamping;
  double lockMaxForce;
  double lockMinForce;
  double previousPosition;
  double offset;
  double velocity;
  QeldSingleLimit lower;
  QeldSingleLimit upper;
  double motorVelocity;
  double motorMaxForce;
  double motorMinForce;
  double motorLoss;
  int32_t controlMode;  // QeldLimitControlMode
  int32_t state;        // QeldLimitState
  int32_t type;         // QeldLimitType
  int32_t axisIndex;    // row of the reference frame
  int32_t referenceSlot;
  int32_t driverRow;    // last row built for the limit
  int32_t forceCalculatePosition;
  int32_t motorStopAtLock;
  int32_t lockPlastic;
};

// Stops.
void QeldSingleLimitReset(QeldSingleLimit* s);
double QeldSingleLimitGetStop(const QeldSingleLimit* s);
void QeldSingleLimitSetStop(QeldSingleLimit* s, double value);
void QeldSingleLimitSetStiffness(QeldSingleLimit* s, double k);
double QeldSingleLimitGetStiffness(const QeldSingleLimit* s);
void QeldSingleLimitSetDamping(QeldSingleLimit* s, double d);
double QeldSingleLimitGetDamping(const QeldSingleLimit* s);
void QeldSingleLimitSetRestitution(QeldSingleLimit* s, double r);
double QeldSingleLimitGetRestitution(const QeldSingleLimit* s);
void QeldSingleLimitSetVelocity(QeldSingleLimit* s, double v);
double QeldSingleLimitGetVelocity(const QeldSingleLimit* s);

// Limit record.
void QeldLimitReset(QeldcLimit* l);
int QeldLimitGetType(const QeldcLimit* l);
int QeldLimitIsLinear(const QeldcLimit* l);
int QeldLimitIsAngular(const QeldcLimit* l);
int QeldLimitIsDistance(const QeldcLimit* l);
QeldSingleLimit* QeldLimitGetLowerLimit(QeldcLimit* l);
QeldSingleLimit* QeldLimitGetUpperLimit(QeldcLimit* l);
void QeldLimitSetLowerLimit(QeldcLimit* l, const QeldSingleLimit* source);
void QeldLimitSetUpperLimit(QeldcLimit* l, const QeldSingleLimit* source);
int QeldLimitActivateLimits(QeldcLimit* l, int on);
int QeldLimitIsActive(const QeldcLimit* l);
int QeldLimitGetState(const QeldcLimit* l);
void QeldLimitSetState(QeldcLimit* l, int state);
double QeldLimitGetPosition(const QeldcLimit* l);
double QeldLimitGetOffset(const QeldcLimit* l);
void QeldLimitSetOffset(QeldcLimit* l, double offset);
double QeldLimitGetOvershoot(const QeldcLimit* l);
double QeldLimitGetVelocity(const QeldcLimit* l);
int QeldLimitIsFree(const QeldcLimit* l);
int QeldLimitIsLocked(const QeldcLimit* l);
int QeldLimitIsMotorized(const QeldcLimit* l);

// Motor.
void QeldLimitSetMotorParameters(QeldcLimit* l, double velocity, double f1, double f2);
void QeldLimitSetMotor(QeldcLimit* l, double velocity, double f1, double f2);
void QeldLimitSetLimitedForceMotor(QeldcLimit* l, double velocity, double f1, double f2);
void QeldLimitActivateMotor(QeldcLimit* l, int on);
double QeldLimitGetMotorDesiredVelocity(const QeldcLimit* l);
double QeldLimitGetMotorMaxForce(const QeldcLimit* l);
double QeldLimitGetMotorMinForce(const QeldcLimit* l);
void QeldLimitSetMotorLoss(QeldcLimit* l, double loss);
double QeldLimitGetMotorLoss(const QeldcLimit* l);
int QeldLimitGetMotorStopAtLock(const QeldcLimit* l);
void QeldLimitSetMotorStopAtLock(QeldcLimit* l, int flag);

// Lock.
void QeldLimitSetLockPosition(QeldcLimit* l, double p);
double QeldLimitGetLockPosition(const QeldcLimit* l);
double QeldLimitGetDesiredPosition(const QeldcLimit* l);
void QeldLimitSetLockVelocity(QeldcLimit* l, double v);
double QeldLimitGetLockVelocity(const QeldcLimit* l);
void QeldLimitSetLockForces(QeldcLimit* l, double f1, double f2);
double QeldLimitGetLockMaxForce(const QeldcLimit* l);
double QeldLimitGetLockMinForce(const QeldcLimit* l);
void QeldLimitSetLockParameters(QeldcLimit* l, double position, double f1, double f2);
void QeldLimitSetLock(QeldcLimit* l, double position, double f1, double f2);
int QeldLimitActivateLock(QeldcLimit* l, int on);
void QeldLimitSetLockSpring(QeldcLimit* l, double k, double d);
double QeldLimitGetLockSpringStiffness(const QeldcLimit* l);
double QeldLimitGetLockSpringDamping(const QeldcLimit* l);
void QeldLimitSetLockPlastic(QeldcLimit* l, int flag);
int QeldLimitIsLockPlastic(const QeldcLimit* l);
int QeldLimitGetForceCalculatePosition(const QeldcLimit* l);
void QeldLimitSetForceCalculatePosition(QeldcLimit* l, int flag);

// Makes the limit a motor driving the coordinate to target: full speed outside the tolerance,
// proportional inside it.
void QeldLimitController(QeldcLimit* l, double target, double tolerance, double maxVelocity, double f1,
                         double f2);

// Limits of a constraint.
int QeldConstraintGetLimitCount(const QeldBaseConstraint* c);
QeldcLimit* QeldConstraintGetIndexedLimit(QeldBaseConstraint* c, int i);  // null out of range
QeldcLimit* QeldConstraintGetLimit(QeldBaseConstraint* c);
QeldcLimit* QeldConstraintSetLimit(QeldBaseConstraint* c, const QeldcLimit* source, int i);
double QeldConstraintLimitGetPosition(QeldBaseConstraint* c, int i);
double QeldConstraintLimitGetCurrentPosition(QeldBaseConstraint* c, int i);
double QeldConstraintLimitGetVelocity(QeldBaseConstraint* c, int i);
void QeldConstraintLimitSetCurrentPosition(QeldBaseConstraint* c, int i, double value);
void QeldConstraintLimitSetInternalPosition(QeldBaseConstraint* c, int i, double value);
double QeldConstraintLimitGetInternalPosition(QeldBaseConstraint* c, int i);
double QeldConstraintLimitGetForce(QeldBaseConstraint* c, int i);
double QeldConstraintLimitGetControllerForce(QeldBaseConstraint* c, int i);
double QeldConstraintLimitGetLimitForce(QeldBaseConstraint* c, int i);
int QeldConstraintLimitGetPivotCount(QeldBaseConstraint* c, int i);
int QeldConstraintLimitGetControllerPivotCount(QeldBaseConstraint* c, int i);
int QeldConstraintLimitGetLimitPivotCount(QeldBaseConstraint* c, int i);

// The default kinematic update: moves stops and lock targets that have velocities, waking the
// bodies when the coordinate falls outside the stops or the lock target moves.
void QeldConstraintUpdateKinematic(QeldBaseConstraint* c, double h);
