#pragma once
// The small operations of single joint kinds: their limit records, their kind data and the
// spring's settings (kept in its one limit's lock).
//
// A null joint, an index out of range, a null output, NaN and ±inf, and a negative value where
// only >= 0 means something are refused (logged at debug level): the call changes nothing and
// returns 0 or null. The operations on kind data refuse a joint of another kind the same way,
// the spring's getters returning 0 there.
struct QeldBaseConstraint;
struct QeldcLimit;

// Limit records. A1P3 (27): limit 0 angular, 1 to 3 linear. A2P3 (28): 0 and 1 angular, 2 to 4
// linear. Cylindrical (22): 0 linear, 1 angular. Motor (29): 0.
QeldcLimit* QeldA1P3JointGetLinearLimit(QeldBaseConstraint* joint, int i);
QeldcLimit* QeldA1P3JointGetRotationalLimit(QeldBaseConstraint* joint);
QeldcLimit* QeldA2P3JointGetLinearLimit(QeldBaseConstraint* joint, int i);
QeldcLimit* QeldA2P3JointGetRotationalLimit(QeldBaseConstraint* joint, int i);
QeldcLimit* QeldCylindricalGetLinearLimit(QeldBaseConstraint* joint);
QeldcLimit* QeldCylindricalGetRotationalLimit(QeldBaseConstraint* joint);
QeldcLimit* QeldMotorJointGetRotationalLimit(QeldBaseConstraint* joint);

// Angular 3 (13): with the flag set the bodies may turn about the primary axis.
void QeldAngular3EnableRotation(QeldBaseConstraint* joint, int flag);
int QeldAngular3RotationIsEnabled(const QeldBaseConstraint* joint);

// Universal (8): slot i's (0 or 1) primary attachment axis in world coordinates.
void QeldUniversalGetAxis(const QeldBaseConstraint* joint, int i, double out[3]);

// Cone limit (15). The half angle lies in [0, π] and is stored with its cosine. A stiffness is
// positive, DBL_MAX rigid (stored as compliance 1/k, 0 for DBL_MAX); damping DBL_MAX means no
// position correction.
void QeldConeLimitSetConeHalfAngle(QeldBaseConstraint* joint, double halfAngle);
double QeldConeLimitGetConeHalfAngle(const QeldBaseConstraint* joint);
void QeldConeLimitSetStiffness(QeldBaseConstraint* joint, double stiffness);
double QeldConeLimitGetStiffness(const QeldBaseConstraint* joint);
void QeldConeLimitSetDamping(QeldBaseConstraint* joint, double damping);
double QeldConeLimitGetDamping(const QeldBaseConstraint* joint);

// Distance (23): the largest distance allowed between the attachment points.
void QeldDistanceSetDistance(QeldBaseConstraint* joint, double distance);
double QeldDistanceGetDistance(const QeldBaseConstraint* joint);

// Linear 1 (10): the axis points from slot 1's body (the world origin without one) to p, the x
// axis when p is there; both attachment points go to slot 0's body, which must be set.
void QeldLinear1SetPosition(QeldBaseConstraint* joint, double x, double y, double z);

// Spring (14): natural length = lock position of limit 0, stiffness and damping = its lock
// spring (stiffness 0 the softest, DBL_MAX rigid), maximum force = its lock maximum force;
// the length is the limit's position at the last row build.
void QeldSpringSetNaturalLength(QeldBaseConstraint* joint, double length);
double QeldSpringGetNaturalLength(const QeldBaseConstraint* joint);
void QeldSpringSetStiffness(QeldBaseConstraint* joint, double stiffness);
double QeldSpringGetStiffness(const QeldBaseConstraint* joint);
void QeldSpringSetDamping(QeldBaseConstraint* joint, double damping);
double QeldSpringGetDamping(const QeldBaseConstraint* joint);
void QeldSpringSetMaxSpringForce(QeldBaseConstraint* joint, double force);
double QeldSpringGetMaxSpringForce(const QeldBaseConstraint* joint);
double QeldSpringGetLength(const QeldBaseConstraint* joint);
