#pragma once
// The relative position and orientation joint (kind 7): slot 0's attachment frame held at a
// prescribed position and orientation relative to slot 1's, the target moving at a prescribed
// relative linear and angular velocity (the kinematic update). Its six rows (three linear,
// three angular) are made breakable by their strength bounds (the base record's relaxation
// bounds and flags of rows 0 to 2 and 3 to 5), and it may deform plastically: a plastic
// coordinate takes its current value as the new target at every build (QeldcAddRPROJoint).
//
// Quaternions are (w, x, y, z). A null joint, one of another kind, a null array, NaN and ±inf
// are refused (logged at debug level in the function's name) and nothing changes; a getter
// then writes nothing or answers 0.
#include <cstdint>

struct QeldBaseConstraint;
struct QeldBody;

// Kind data, in this order.
struct QeldRPROJointData {
  double attachmentQuaternion[2][4];   // per slot; identity after reset
  int32_t attachmentQuaternionSet[2];  // per slot: the orientation lock uses the quaternion
  double relativeLinearVelocity[3];    // in the axes of slot 1's attachment frame
  double relativeQuaternion[4];        // the target orientation of frame 0 relative to frame 1
  double relativeAngularVelocity[3];
  int32_t linearPlastic;
  int32_t angularPlastic;
};

// The set-body function of the kind: BaseConstraintSetBody, then a slot whose quaternion was
// set takes it again from the rotation of its attachment frame, now in the new body's frame.
void QeldRPROConstraintSetBody(QeldBaseConstraint* joint, QeldBody* body, int slot);

// Slot 0 for 0, slot 1 for any other value.
void QeldRPROJointSetAttachmentQuaternion(QeldBaseConstraint* joint, int slot, double w, double x, double y, double z);
void QeldRPROJointGetAttachmentQuaternion(const QeldBaseConstraint* joint, int slot, double out[4]);

void QeldRPROJointSetRelativeLinearVelocity(QeldBaseConstraint* joint, const double v[3]);
void QeldRPROJointSetRelativeVelocity(QeldBaseConstraint* joint, double x, double y, double z);
void QeldRPROJointGetRelativeLinearVelocity(const QeldBaseConstraint* joint, double out[3]);
void QeldRPROJointGetRelativeVelocity(const QeldBaseConstraint* joint, double out[3]);
void QeldRPROJointSetRelativeQuaternion(QeldBaseConstraint* joint, const double q[4]);
void QeldRPROJointGetRelativeQuaternion(const QeldBaseConstraint* joint, double out[4]);
void QeldRPROJointSetRelativeAngularVelocity(QeldBaseConstraint* joint, const double w[3]);
void QeldRPROJointGetRelativeAngularVelocity(const QeldBaseConstraint* joint, double out[3]);

// Rows 0 to 2 (linear) or 3 to 5 (angular): lower bounds l, upper bounds u, relaxation on.
void QeldRPROJointSetLinearStrengthBounds(QeldBaseConstraint* joint, double lx, double ly, double lz, double ux,
                                          double uy, double uz);
void QeldRPROJointSetAngularStrengthBounds(QeldBaseConstraint* joint, double lx, double ly, double lz, double ux,
                                           double uy, double uz);
// The bounds of rows 0 to 2 or 3 to 5; after a solve, those the solver used.
void QeldRPROJointGetLinearStrengthLower(const QeldBaseConstraint* joint, double out[3]);
void QeldRPROJointGetLinearStrengthUpper(const QeldBaseConstraint* joint, double out[3]);
void QeldRPROJointGetAngularStrengthLower(const QeldBaseConstraint* joint, double out[3]);
void QeldRPROJointGetAngularStrengthUpper(const QeldBaseConstraint* joint, double out[3]);

// Both flags at once; the getter is 1 only when both are set.
void QeldRPROJointSetPlasticDeformationEnable(QeldBaseConstraint* joint, int flag);
int QeldRPROJointGetPlasticDeformationEnable(const QeldBaseConstraint* joint);
void QeldRPROJointSetLinearPlasticDeformationEnable(QeldBaseConstraint* joint, int flag);
int QeldRPROJointGetLinearPlasticDeformationEnable(const QeldBaseConstraint* joint);
void QeldRPROJointSetAngularPlasticDeformationEnable(QeldBaseConstraint* joint, int flag);
int QeldRPROJointGetAngularPlasticDeformationEnable(const QeldBaseConstraint* joint);

// The kinematic update of the kind, over a step h (finite, not negative):
//   |v|² > 1e-7:  d = v_x·X + v_y·Y + v_z·Z with X, Y, Z the axes of slot 1's attachment frame
//                 in world (as stored for an empty slot 1), d taken into slot 0's centre-of-mass
//                 frame when slot 0 has a body; slot 0's attachment point moves by h·d;
//   |ω|² > 1e-7:  q_rel := q ⊗ q_rel, q the finite rotation of ω over −h from the identity.
// A moved point that would not be finite is refused.
void QeldRPROJointUpdateKinematic(QeldBaseConstraint* joint, double h);

// ---- For the kind table ----

// At creation: the kind's set-body and kinematic update functions.
void QeldRPROJointAtCreation(QeldBaseConstraint* c);
// At every reset: both quaternions and the relative quaternion the identity, velocities and
// flags 0.
void QeldRPROJointAtReset(QeldBaseConstraint* c);
