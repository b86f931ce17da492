#pragma once
// The one record behind every low-level joint and contact: up to six bodies with an attachment
// frame each (in the body's centre-of-mass frame), the per-row relaxation and results, six
// friction records and the functions through which the world drives it without knowing its
// kind. The embedded header is what the row builders receive; the kind's limits (QeldcLimit)
// follow it, then the kind's own data.
//
// Slot indices are 0 to 5, row indices 0 to 15. A null record, an index out of range or a null
// output array is refused (logged at debug level): the call changes nothing and returns 0, null
// or, for the kind, -1. So are NaN and ±inf arguments, a negative relaxation damping or loss,
// and a point or compliance that would not be finite.
#include <Zy/ZyConstraintFriction>

#include <cstdint>

struct QeldWorld;
struct QeldBody;
struct QeldBaseConstraint;
struct QeldcConstraintHeader;
struct QeldcConstraintParameters;
struct QeldcLimit;
struct QeldsConstraints;
struct QelPool;
struct _QeldsBody;
namespace Zy {
class ZyConstraint;
}

constexpr int kQeldConstraintMaxBodies = 6;
constexpr int kQeldConstraintMaxRows = 16;
constexpr int kQeldConstraintMaxLimits = 6;

// A body's constraint list is a chain of these, one per (constraint, slot).
struct cNode {
  QeldBaseConstraint* constraint;
  cNode* next;
};

// Kept by the partitioner.
struct QeldGraphEdgeData {
  int32_t state;  // 0 free, 1 in a primary partition, 2 coupling
  int32_t partition;
  int32_t secondPartition;
  int32_t key;  // INT_MAX none
  int32_t couplingIterationKey;
};

// Geometric stiffness of the constraint: the switch and the per-row weights.
struct GeometricStiffnessBcl {
  uint8_t enabled;
  double lambdaScale[kQeldConstraintMaxRows];
  double thresholdScale[kQeldConstraintMaxRows];
};

// Rows pushed into the store; 0 drops the constraint from the partition for this step.
typedef int (*QeldcAddRowsFn)(QeldsConstraints* rows, QeldcConstraintHeader* header,
                              const QeldcConstraintParameters* params);
typedef void (*QeldKinematicUpdateFn)(QeldBaseConstraint* c, double h);
typedef void (*QeldSetBodiesFn)(QeldBaseConstraint* c, QeldBody* body0, QeldBody* body1);
typedef void (*QeldSetBodyFn)(QeldBaseConstraint* c, QeldBody* body, int slot);
typedef void (*QeldSetAxisFn)(QeldBaseConstraint* c, double x, double y, double z);

struct QeldcConstraintHeader {
  int32_t kind;  // QeldConstraintTypeId; -1 once destroyed
  int32_t bodyCount;
  int32_t rowCapacity;
  // Rows 0..2 primary, secondary and third axis, row 3 the attachment point; in the centre-of-mass
  // frame of the slot's body (world for an empty slot).
  double frames[kQeldConstraintMaxBodies][16];
  _QeldsBody* solverBodies[kQeldConstraintMaxBodies];  // dynamic, enabled body of an enabled constraint
  double* comTransforms[kQeldConstraintMaxBodies];
  double* velocities[kQeldConstraintMaxBodies];  // null when empty, frozen or asleep
  double* orientations[kQeldConstraintMaxBodies];
  int32_t relaxed[kQeldConstraintMaxRows];
  uint8_t frictionActive;
  Zy::ZyConstraintFriction friction[6];
  QeldBody* strongestBody;
  QeldBody* weakestBody;
  double relaxCompliance[kQeldConstraintMaxRows];
  double relaxDamping[kQeldConstraintMaxRows];
  double relaxLoss[kQeldConstraintMaxRows];
  double lowerForce[kQeldConstraintMaxRows];  // relaxation bound; then the bound of the last solve
  double upperForce[kQeldConstraintMaxRows];
  uint32_t rowSolverModes[kQeldConstraintMaxRows];
  uint32_t modes[kQeldConstraintMaxRows];
  uint32_t rowFlags[kQeldConstraintMaxRows];  // 1 at a bound, 2 upper, 4 lower, 8 softness floor
  int32_t partitionCounter;
  double lambda[kQeldConstraintMaxRows];
  double phi[kQeldConstraintMaxRows];
  int32_t pivotCounts[kQeldConstraintMaxRows];
  GeometricStiffnessBcl geometricStiffness;
};

struct QeldBaseConstraint {
  QeldWorld* world;
  QeldBaseConstraint* next;       // world's enabled list
  QeldBaseConstraint** prevLink;  // address of the pointer that points here; null when disabled
  QeldBody* bodies[kQeldConstraintMaxBodies];
  cNode* bodyNodes[kQeldConstraintMaxBodies];
  double forces[kQeldConstraintMaxBodies][3];  // last solve, world frame
  double torques[kQeldConstraintMaxBodies][3];
  int32_t merged;
  int32_t needKinematicUpdate;
  int32_t kinematicIndex;  // in the world's kinematic list; -1 none
  QeldcAddRowsFn addRows;
  QeldKinematicUpdateFn kinematicUpdate;
  QeldSetBodiesFn setBodiesFn;
  QeldSetBodyFn setBodyFn;
  QeldSetAxisFn setAxisFn;
  int32_t limitCount;
  Zy::ZyConstraint* owner;
  QeldGraphEdgeData edge;
  int32_t weak;  // 0 normal, 1 weak for one step, 2 weak
  // Set by the high layer: this body is treated as immovable by the constraint, ahead of the
  // grouping strengths, as long as it sits in one of the used slots.
  QeldBody* forcedStrongestBody;
  // The constraint pool of the world the record was created on, where QeldConstraintDestroy
  // returns it also after the record left that world; null for a record made in a pool of the
  // caller's, which the caller returns (QeldConstraintDestroyInPool).
  QelPool* worldPool;
  QeldcConstraintHeader header;

  // The owner of the record and of its six friction records.
  void setZyConstraint(Zy::ZyConstraint* zyConstraint);
};

// The limits follow the header.
inline QeldcLimit* QeldcConstraintHeaderGetLimits(QeldcConstraintHeader* header) {
  return reinterpret_cast<QeldcLimit*>(header + 1);
}
inline QeldcLimit* QeldConstraintGetLimits(QeldBaseConstraint* c) {
  return QeldcConstraintHeaderGetLimits(&c->header);
}
// The kind data follows the last limit.
void* QeldConstraintGetKindData(QeldBaseConstraint* c);

// Size of one constraint record, the largest kind of the kind table (QeldJointKinds.h) with its
// limits and kind data; set at load, it sizes both constraint pools.
extern int QeldConstraintUnionSize;
int getQeldConstraintUnionSize();

// Creation and destruction. A record created on a world goes back to that world's pool, also
// when destroyed after QeldWorldRemoveConstraint; one made in a pool of the caller's is refused
// by QeldConstraintDestroy and goes back through QeldConstraintDestroyInPool.
QeldBaseConstraint* BaseConstraintCreateInPool(QelPool* pool);
QeldBaseConstraint* BaseConstraintCreate(QeldWorld* world);
void QeldConstraintDestroyInPool(QeldBaseConstraint* c, QelPool* pool);
void QeldConstraintDestroy(QeldBaseConstraint* c);
// True for a record given back to its pool (kind -1), which makes destroying twice harmless.
// The only question a returned record may be asked: its slot is the pool's.
bool QeldConstraintIsDestroyed(const QeldBaseConstraint* c);
void BaseConstraintReset(QeldBaseConstraint* c);
void QeldConstraintResetDynamics(QeldBaseConstraint* c);

// Membership.
void QeldConstraintEnable(QeldBaseConstraint* c);
void QeldConstraintDisable(QeldBaseConstraint* c);
int QeldConstraintIsEnabled(const QeldBaseConstraint* c);
void QeldAddReferencesFromBodyConstraintList(QeldBaseConstraint* c, int slot);
void QeldAddReferencesFromBodiesConstraintList(QeldBaseConstraint* c);
void QeldRemoveReferencesFromBodyConstraintList(QeldBaseConstraint* c, int slot);
void QeldRemoveReferencesFromBodiesConstraintList(QeldBaseConstraint* c);
void QeldConstraintEnableBodies(QeldBaseConstraint* c);
void QeldConstraintEnableBodiesIfMoving(QeldBaseConstraint* c);
QeldBaseConstraint* QeldConstraintGetFirst(QeldWorld* world);
QeldBaseConstraint* QeldConstraintGetNext(const QeldBaseConstraint* c);
QeldWorld* QeldConstraintGetWorld(const QeldBaseConstraint* c);
int QeldConstraintGetTypeId(const QeldBaseConstraint* c);
QeldBody* QeldConstraintGetBody(const QeldBaseConstraint* c, int slot);

// Bodies.
void QeldConstraintSetBody(QeldBaseConstraint* c, int slot, QeldBody* body);
void QeldConstraintSetBodies(QeldBaseConstraint* c, QeldBody* body0, QeldBody* body1);
void BaseConstraintSetBodies(QeldBaseConstraint* c, QeldBody* body0, QeldBody* body1);
void BaseConstraintSetBody(QeldBaseConstraint* c, QeldBody* body, int slot);

// Attachment points: world, body frame, or centre-of-mass frame (as stored).
void QeldConstraintBodySetPosition(QeldBaseConstraint* c, int slot, double x, double y, double z);
void QeldConstraintBodySetPositionRel(QeldBaseConstraint* c, int slot, double x, double y, double z);
void QeldConstraintBodyCOMSetPositionRel(QeldBaseConstraint* c, int slot, double x, double y, double z);
void QeldConstraintSetPosition(QeldBaseConstraint* c, double x, double y, double z);
void QeldConstraintBodyGetPosition(const QeldBaseConstraint* c, int slot, double out[3]);
void QeldConstraintBodyGetPositionRel(const QeldBaseConstraint* c, int slot, double out[3]);
void QeldConstraintBodyCOMGetPositionRel(const QeldBaseConstraint* c, int slot, double out[3]);
void QeldConstraintGetPosition(const QeldBaseConstraint* c, double out[3]);

// Attachment axes.
void QeldConstraintBodySetAxis(QeldBaseConstraint* c, int slot, double x, double y, double z);
void QeldConstraintBodySetAxes(QeldBaseConstraint* c, int slot, double px, double py, double pz,
                               double sx, double sy, double sz);
void QeldConstraintBodySetPrimaryAxisRel(QeldBaseConstraint* c, int slot, double x, double y, double z);
void QeldConstraintBodySetAxesRel(QeldBaseConstraint* c, int slot, double px, double py, double pz,
                                  double sx, double sy, double sz);
void QeldConstraintSetAxis(QeldBaseConstraint* c, double x, double y, double z);
void BaseConstraintSetAxis(QeldBaseConstraint* c, double x, double y, double z);
void QeldConstraintSetAxes(QeldBaseConstraint* c, double px, double py, double pz, double sx, double sy,
                           double sz);
void QeldConstraintBodyGetAxis(const QeldBaseConstraint* c, int slot, double out[3]);
void QeldConstraintBodyGetAxes(const QeldBaseConstraint* c, int slot, double primary[3],
                               double secondary[3]);
void QeldConstraintBodyGetAxesRel(const QeldBaseConstraint* c, int slot, double primary[3],
                                  double secondary[3]);
void QeldConstraintGetAxis(const QeldBaseConstraint* c, double out[3]);
void QeldConstraintGetAxes(const QeldBaseConstraint* c, double primary[3], double secondary[3]);

// Relaxation of row i.
void QeldConstraintRelaxConstraint(QeldBaseConstraint* c, int row, double stiffness, double damping,
                                   double loss);
// Each output may be null: that value is not read.
void QeldConstraintGetRelaxConstraint(const QeldBaseConstraint* c, int row, double* stiffness,
                                      double* damping, double* loss);
void QeldConstraintSetRelaxConstraintStiffness(QeldBaseConstraint* c, int row, double stiffness);
void QeldConstraintSetRelaxConstraintDamping(QeldBaseConstraint* c, int row, double damping);
void QeldConstraintSetRelaxConstraintLoss(QeldBaseConstraint* c, int row, double loss);
void QeldConstraintSetRelaxConstraintMinMaxForce(QeldBaseConstraint* c, int row, double min, double max);
double QeldConstraintGetRelaxConstraintStiffness(const QeldBaseConstraint* c, int row);
double QeldConstraintGetRelaxConstraintDamping(const QeldBaseConstraint* c, int row);
double QeldConstraintGetRelaxConstraintLoss(const QeldBaseConstraint* c, int row);
// Either output may be null, as above.
void QeldConstraintGetRelaxConstraintMinMaxForce(const QeldBaseConstraint* c, int row, double* min,
                                                 double* max);
void QeldConstraintEnableRelaxation(QeldBaseConstraint* c, int row);
void QeldConstraintDisableRelaxation(QeldBaseConstraint* c, int row);
int QeldConstraintIsConstraintRelaxed(const QeldBaseConstraint* c, int row);

// Lock: the whole constraint solved as a rigid lock.
int QeldConstraintIsLockableConstraint(const QeldBaseConstraint* c);
int QeldConstraintLockConstraint(QeldBaseConstraint* c);
int QeldConstraintIsLockedConstraint(const QeldBaseConstraint* c);
void QeldConstraintUnlockConstraint(QeldBaseConstraint* c);

// Kinematic update.
void QeldConstraintSetNeedKinematicUpdate(QeldBaseConstraint* c, int flag);
void QeldConstraintResetNeedKinematicUpdate(QeldBaseConstraint* c);

// Results of the last solve.
void QeldConstraintGetForce(const QeldBaseConstraint* c, int slot, double out[3]);
void QeldConstraintGetTorque(const QeldBaseConstraint* c, int slot, double out[3]);
double QeldConstraintGetLambda(const QeldBaseConstraint* c, int row);
double QeldConstraintGetPhi(const QeldBaseConstraint* c, int row);
int QeldConstraintGetPivotCount(const QeldBaseConstraint* c, int row);
unsigned QeldConstraintGetModes(const QeldBaseConstraint* c, int row);
int QeldConstraintForceLimitReached(const QeldBaseConstraint* c, int row);
int QeldConstraintComplianceOverride(const QeldBaseConstraint* c, int row);
int QeldConstraintGetWeak(const QeldBaseConstraint* c);
void QeldConstraintSetWeak(QeldBaseConstraint* c, int weak);
QeldBody* QeldConstraintFindStrongestBody(const QeldBaseConstraint* c);
void QeldConstraintUpdateStrongestAndWeakestBody(QeldBaseConstraint* c);

void QeldGraphEdgeDataReset(QeldGraphEdgeData* edge);
