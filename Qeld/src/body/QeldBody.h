#pragma once
// The rigid body of the low-level dynamics world: its pose (body frame and centre-of-mass
// frame), the embedded solver record, the links of its world's lists, its sleep settings, its
// state and the list of constraints attached to it.
//
// Transforms are 16 doubles, rows 0..2 the axes and row 3 the translation (p·R + t).
// A null body is refused with a debug message and the function answers its zero value (-1,
// "none", for the partition, the user group and the enabled time); only the two point functions
// marked below read null as the world. A null output or input array is refused the same way
// ("Output is null." / "Input is null."), by the point functions too, and nothing is written.
#include <cstddef>
#include <cstdint>

#include "QeldGraphNode.h"
#include "QeldsBody.h"

struct QeldWorld;
struct QeldBaseConstraint;
struct QelPool;
struct cNode;
namespace Zy {
class ZyPart;
}

// A body's sleep settings; one process-wide default record is copied into every new body.
struct QeldAutoDisableParams {
  double linearVelocityThreshold;
  double angularVelocityThreshold;
  double linearAccelerationThreshold;
  double angularAccelerationThreshold;
  int32_t aliveWindow;       // steps a freshly enabled body stays awake
  int32_t selectiveWakeUp;   // flag
  double wakeUpThresholdScale;
  int32_t wakeUpDepth;
};

// Called by the contact code of the high layer with the first contact of a list.
typedef void (*QeldFrictionDirectionCB)(QeldBody* body, QeldBaseConstraint* contacts);

enum QeldBodyState : int32_t {
  QELD_BODY_FROZEN = 1,
  QELD_BODY_KINEMATIC = 2,
};

struct QeldBody {
  double transform[16];         // body frame in world coordinates
  double comToBodyTransform[16];  // body frame in the centre-of-mass frame (inverse of the
                                  // centre-of-mass relative transform)
  double pendingLinearImpulse[3];
  double pendingAngularImpulse[3];
  _QeldsBody solverBody;  // at a 16-byte offset
  uint8_t hasCOMOffset;  // 0 while the centre-of-mass frame is the body frame
  uint8_t hasImpulse;    // read and cleared when the partition is packed
  QeldWorld* world;
  QelPool* pool;         // the pool the record came from, and goes back to
  QeldBody* next;        // world's list of all bodies
  QeldBody** prevLink;   // address of the pointer that points at this body
  QeldBody* nextEnabled;       // world's list of enabled bodies
  QeldBody** prevEnabledLink;
  Zy::ZyPart* owner;           // high-level part, or null
  QeldBody* rootBody;          // the body of the owner's merge root; the body itself when not merged
  int32_t partitionIndex;      // partition of the last step; -1 none or disabled
  uint8_t partitionerMark;     // touched byte of the partitioner
  uint8_t contactSimplification;
  QeldAutoDisableParams autoDisable;
  cNode* constraints;          // first node of the attached constraints
  QeldFrictionDirectionCB frictionDirectionCB;
  void* frictionDirectionData;  // the built-in callbacks read an axis in the body frame
  int32_t enabledTime;          // steps since enabled; -1 while disabled
  int32_t state;                // QeldBodyState bits; 0 dynamic
  double safeTime;              // largest step the body may take
  double lastForce[3];
  double lastTorque[3];
  double savedUserForce[3];
  double savedUserTorque[3];
  QeldGraphNode graphNode;
};

static_assert(offsetof(QeldBody, solverBody) % 16 == 0);

// What the velocity, damping, force and impulse setters take, component by component (world
// frame). With masses and inertias inside the bounds of QeldsBody.h and time steps inside
// kQeldWorldMaxTimeStep, the products a step forms from these stay finite with a wide margin
// (m·v² and ω·Iw·ω below 1e40, h·F/m and h·Iw⁻¹·T below 1e45; see QeldsBody.h). A value beyond
// its bound, or a sum that would pass it, is refused with a debug message and the old value
// stays; kinematic moves (QeldBodyMoveTo) set their velocities through the same setters.
constexpr double kQeldBodyMaxLinearSpeed = 1e8;       // m/s
constexpr double kQeldBodyMaxAngularSpeed = 1e8;      // rad/s
constexpr double kQeldBodyMaxVelocityDamping = 1e20;  // both dampings, N·s/m and N·m·s
constexpr double kQeldBodyMaxForce = 1e20;            // N
constexpr double kQeldBodyMaxTorque = 1e20;           // N·m
constexpr double kQeldBodyMaxImpulse = 1e20;          // N·s
constexpr double kQeldBodyMaxAngularImpulse = 1e20;   // N·m·s

// Creation and destruction.
QeldBody* QeldBodyCreateInPool(QelPool* pool);
QeldBody* QeldBodyCreate(QeldWorld* world);
QeldBody* QeldBodyCopy(const QeldBody* source, QeldWorld* world);
void QeldBodyDestroyInPool(QeldBody* body, QelPool* pool);
void QeldBodyDestroy(QeldBody* body);
void QeldBodyDisableConstraints(QeldBody* body);
void QeldBodyDestroyConstraints(QeldBody* body);
void QeldBodyResetDynamics(QeldBody* body);

// State.
// Nothing for a body whose root body is another: it follows that body and is never simulated.
void QeldBodyEnable(QeldBody* body, bool unfreezeGeometries);
void QeldBodyDisable(QeldBody* body, bool freezeGeometries);
void QeldBodyFreeze(QeldBody* body);
void QeldBodyUnFreeze(QeldBody* body);
void QeldBodyMakeKinematic(QeldBody* body);
void QeldBodyMakeDynamic(QeldBody* body);
int QeldBodyIsEnabled(const QeldBody* body);
int QeldBodyIsFrozen(const QeldBody* body);
int QeldBodyIsKinematic(const QeldBody* body);  // 2 when set
int QeldBodyIsDynamic(const QeldBody* body);
void QeldBodyEnableConnectedBodies(QeldBody* body);
// setStatic(frozen) on every collision geometry of the owner part's merge root and of the parts
// merged into it, so that a sleeping body's models rest frozen in their space. Defined by the
// part (the geometries are the high layer's); nothing for a body without an owner part.
void QeldBodyFreezeCGs(QeldBody* body, bool frozen);
void QeldBodyUpdateConstraintToNewState(QeldBody* body);
// fn runs once per distinct constraint, in list order; it must not change the body's
// constraint list (no enabling, disabling or destroying of its constraints).
void QeldBodyForAllConstraints(QeldBody* body, void (*fn)(QeldBaseConstraint*, void*), void* data);

// Pose.
double* QeldBodyGetTransformPtr(QeldBody* body);
void QeldBodyGetTransform(const QeldBody* body, double out[16]);
void QeldBodySetTransform(QeldBody* body, const double T[16]);
void QeldBodySetTransformAndUpdateConstraintAttachments(QeldBody* body, const double T[16]);
void QeldBodyGetPosition(const QeldBody* body, double out[3]);
void QeldBodySetPosition(QeldBody* body, double x, double y, double z);
void QeldBodyGetOrientation(const QeldBody* body, double out[3][3]);
void QeldBodySetOrientation(QeldBody* body, const double R[3][3]);
void QeldBodyGetQuaternion(const QeldBody* body, double out[4]);
void QeldBodySetQuaternion(QeldBody* body, double w, double x, double y, double z);
void QeldBodyGetCenterOfMassRelativeTransform(const QeldBody* body, double out[16]);
void QeldBodySetCenterOfMassRelativeTransform(QeldBody* body, const double T[16]);
void QeldBodyGetCenterOfMassPosition(const QeldBody* body, double out[3]);
double* QeldBodyGetCenterOfMassTransformPtr(QeldBody* body);
void QeldBodyMoveTo(QeldBody* body, const double T[16], double h);

// Velocities and accelerations (world frame, of the centre of mass).
void QeldBodyGetLinearVelocity(const QeldBody* body, double out[3]);
void QeldBodyGetAngularVelocity(const QeldBody* body, double out[3]);
void QeldBodyGetLinearAcceleration(const QeldBody* body, double out[3]);
void QeldBodyGetAngularAcceleration(const QeldBody* body, double out[3]);
double* QeldBodyGetLinearVelocityPtr(QeldBody* body);
double* QeldBodyGetAngularVelocityPtr(QeldBody* body);
double* QeldBodyGetLinearAccelerationPtr(QeldBody* body);
double* QeldBodyGetAngularAccelerationPtr(QeldBody* body);
void QeldBodySetLinearVelocity(QeldBody* body, double x, double y, double z);
void QeldBodySetAngularVelocity(QeldBody* body, double x, double y, double z);
void QeldBodyGetVelocityAtPoint(const QeldBody* body, const double p[3], double out[3]);      // null: zero
void QeldBodyGetAccelerationAtPoint(const QeldBody* body, const double p[3], double out[3]);  // null: zero
void QeldBodyResetVelocityAndAcceleration(QeldBody* body);
void QeldBodyResetAcceleration(QeldBody* body);
double QeldBodyGetKineticEnergy(const QeldBody* body);
void QeldBodySetLinearVelocityDamping(QeldBody* body, double c);
void QeldBodySetAngularVelocityDamping(QeldBody* body, double c);
double QeldBodyGetLinearVelocityDamping(const QeldBody* body);
double QeldBodyGetAngularVelocityDamping(const QeldBody* body);

// Forces and impulses (world frame).
void QeldBodyAddForce(QeldBody* body, double fx, double fy, double fz);
void QeldBodyAddForceAtPosition(QeldBody* body, double fx, double fy, double fz, double px,
                                double py, double pz);
void QeldBodyAddForceAtLocalPosition(QeldBody* body, double fx, double fy, double fz, double px,
                                     double py, double pz);
void QeldBodyAddTorque(QeldBody* body, double tx, double ty, double tz);
void QeldBodyAddImpulse(QeldBody* body, double jx, double jy, double jz);
void QeldBodyAddImpulseAtPosition(QeldBody* body, double jx, double jy, double jz, double px,
                                  double py, double pz);
void QeldBodyAddAngularImpulse(QeldBody* body, double jx, double jy, double jz);
void QeldBodyGetForce(const QeldBody* body, double out[3]);
void QeldBodyGetTorque(const QeldBody* body, double out[3]);
void QeldBodyResetForces(QeldBody* body);
void QeldBodySaveUserForces(QeldBody* body);
void QeldBodyRestoreUserForces(QeldBody* body);
void QeldBodyGetLastForce(const QeldBody* body, double out[3]);
void QeldBodyGetLastTorque(const QeldBody* body, double out[3]);

// Inertia-related flags.
void QeldBodySetFastSpinAxis(QeldBody* body, double x, double y, double z);
void QeldBodySetFastSpinAxisRel(QeldBody* body, double x, double y, double z);
void QeldBodySetNoFastSpinAxis(QeldBody* body);
int QeldBodyIsFastSpinAxisSet(const QeldBody* body);
void QeldBodyGetFastSpinAxis(const QeldBody* body, double out[3]);
void QeldBodySetSphericalInertiaFlag(QeldBody* body, int on);
int QeldBodyIsSphericalInertiaFlagSet(const QeldBody* body);  // 4 when set
void QeldBodySetSphericalInertiaTensor(QeldBody* body, double v);

// Sleep settings.
void QeldBodySetDefaultAutoDisableParams(const QeldAutoDisableParams* params);
void QeldBodyGetDefaultAutoDisableParams(QeldAutoDisableParams* params);
void QeldBodySetAutoDisableVelocityThreshold(QeldBody* body, double v);
void QeldBodySetAutoDisableAngularVelocityThreshold(QeldBody* body, double v);
void QeldBodySetAutoDisableAccelerationThreshold(QeldBody* body, double v);
void QeldBodySetAutoDisableAngularAccelerationThreshold(QeldBody* body, double v);
double QeldBodyGetAutoDisableVelocityThreshold(const QeldBody* body);
double QeldBodyGetAutoDisableAngularVelocityThreshold(const QeldBody* body);
double QeldBodyGetAutoDisableAccelerationThreshold(const QeldBody* body);
double QeldBodyGetAutoDisableAngularAccelerationThreshold(const QeldBody* body);
void QeldBodySetAutoDisableAliveWindow(QeldBody* body, int steps);
int QeldBodyGetAutoDisableAliveWindow(const QeldBody* body);
int QeldBodyGetEnabledTime(const QeldBody* body);
void QeldBodySetEnabledTime(QeldBody* body, int t);
int QeldBodyIsMovingTest(const QeldBody* body);

// Other.
QeldWorld* QeldBodyGetWorld(const QeldBody* body);
int QeldBodyGetPartition(const QeldBody* body);
int QeldBodyGetLastPartitionIndex(const QeldBody* body);
QeldBody* QeldBodyGetFirst(QeldWorld* world);
QeldBody* QeldBodyGetNext(const QeldBody* body);
double QeldBodyGetSafeTime(const QeldBody* body);
void QeldBodySetSafeTime(QeldBody* body, double t);
int QeldBodyGetGroup(const QeldBody* body);
void QeldBodySetUserGroup(QeldBody* body, int group);
int QeldBodyGetUserGroup(const QeldBody* body);
void QeldBodySetFrictionDirectionCB(QeldBody* body, QeldFrictionDirectionCB cb, void* data);
// Built-in callbacks: the data is an axis (three doubles) in the body frame; each contact of the
// list (the first contact, then its next links) gets its friction direction perpendicular or
// parallel to that axis, unless its normal lies (nearly) along the axis.
void QeldBodyFrictionDirectionPerpendicularToAxisCB(QeldBody* body, QeldBaseConstraint* contacts);
void QeldBodyFrictionDirectionParallelToAxisCB(QeldBody* body, QeldBaseConstraint* contacts);
