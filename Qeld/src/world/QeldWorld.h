#pragma once
// The container of the low-level dynamics layer: the bodies, constraints, body force generators
// and solver groupings of one universe, the partitioner's result, the partition coupler and every
// world-wide solver setting. Insertion only counts and links; enabling links into the enabled
// lists. The capacities of the partition arrays trail the totals and are raised at the start of
// the next step. Used from one thread at a time.
//
// Every function accepts a null world: it logs, and the accessors return their zero value.
// A setter refuses a value to which its setting gives no meaning (NaN, infinite, negative where
// only 0 or more means something, an unknown id or switch value) with a debug message naming
// the setter and the setting, and the old value stays; a setter that answers a value answers
// the one kept.
#include <cstdint>

#include "QelPool.h"
#include "QeldPartition.h"
#include "QeldcConstraintParameters.h"
#include "QeldsParameters.h"

struct QeldWorld;
struct QeldBody;
struct QeldBodyForce;
struct QeldBaseConstraint;
struct QeldGrouping;
struct QeldsConstraintFrames;
struct QeldPartitionWorkUnits;
namespace Zy {
template <class T>
class ZyArray;
class ZyUniverse;
}  // namespace Zy

// One per partition of the step: the unit of per-partition work.
struct QeldPartitionEntry {
  QeldWorld* world;
  int32_t partition;
  int32_t slot;  // position within the slice being solved
};

struct QeldWorld {
  QeldBody* firstBody;  // every inserted body; bodies keep next and the link that points at them
  QeldBaseConstraint* firstEnabledConstraint;
  Zy::ZyArray<QeldBaseConstraint*>* kinematicConstraints;  // updated every step
  QeldBody* firstEnabledBody;
  QeldBodyForce* firstBodyForce;
  QeldBodyForce* firstEnabledBodyForce;
  int32_t maxBodies;  // capacity of the partition arrays
  int32_t totalBodies;
  int32_t enabledBodies;
  QelPool bodyPool;
  int32_t maxConstraints;
  int32_t enabledConstraints;
  int32_t totalConstraints;
  QelPool constraintPool;
  QelPool cNodePool;
  QelPool bodyForcePool;
  QeldsConstraintFrames* solverFrames;
  int32_t couplingSolverType;  // 0 point force, 1 Schur standard, 2 Schur Eigen; -1 before reset
  QeldPartitionEntry* entries;
  int32_t entryCapacity;
  int32_t finalSlicedStep;         // 1 while the last slice of the step is solved
  int32_t partitionSplittingMode;  // 0 automatic, 1 one pass, 2 sliced
  QeldPartitionOutput partitionOutput;
  double timeStep;
  double gravity[3];
  QeldsParameters solverParameters;
  QeldcConstraintParameters constraintParameters;
  QeldPartitionParameters partitionParameters;
  int32_t changeCounter;  // insertions since the last capacity update
  QelPool groupingsPool;
  QeldGrouping** groupings;  // indexed by group number
  int32_t groupingCount;
  int32_t groupingCapacity;
  int32_t maxSimultaneousSolverCount;
  // Of the last step, in milliseconds: preparation, partitioning, ordering, packing, solving,
  // unpacking and wake test.
  double stepTimings[6];
  uint8_t lcpPivotCounting;
  Zy::ZyUniverse* universe;
  // The work units of the per-partition work on the thread pool, grown and reused (owned).
  QeldPartitionWorkUnits* partitionWorkUnits;
  uint8_t contactLimitReported;  // the warning of QeldContactCreate at kQeldWorldMaxContactRecords
};

// Constraint records (joints and contacts, about 4 kB each) beyond which a world makes no more
// contacts: about 2 GB. A pair whose contacts do not fit goes on with those it has; joints are
// the application's and are not limited.
constexpr int kQeldWorldMaxContactRecords = 1 << 19;

// Process-wide thresholds of the one-pass decision of the step.
extern double QeldWorldOnePassPartitionSizeRatio;  // 128.0
extern int QeldWorldOnePassPartitionSizeTreshold;  // 128
extern int QeldWorldOnePassPartitionCountTreshold;  // 100

// Lifetime.
// Null for a negative capacity, or for more constraints than INT_MAX / 6 (each takes six nodes
// of the node pool).
QeldWorld* QeldWorldCreate(int maxBodies, int maxConstraints);
void QeldWorldReset(QeldWorld* world);
// Frees the world with its pools and everything in them; the contacts still alive end their
// material copies first.
int QeldWorldDestroy(QeldWorld* world);
void QeldWorldResize(QeldWorld* world, int maxBodies, int maxConstraints);
void QeldWorldResizeIfNeeded(QeldWorld* world);

// The longest step a world takes (s). The step multiplies velocities, forces and the squared
// angular momentum by h and h², and within the body bounds (QeldBody.h, QeldsBody.h) those
// products stay far from overflow up to this h; QeldWorldStep and QeldWorldSetTimeStep refuse a
// longer one (debug message), and so does the frame's time-step setter.
constexpr double kQeldWorldMaxTimeStep = 100.0;

// The step (QeldWorldStep.cpp): constraint forces of one step of length h, which also becomes the
// world's time step. QeldWorldStepOne steps by the stored time step. QeldWorldIntegrate then
// moves the bodies of the step's partitions and clears the forces of the awake bodies; a body
// whose new state would not be finite keeps its pose of before the step, at rest, and is
// warned about once in its life (see QeldWorldIntegrate.cpp).
void QeldWorldStep(QeldWorld* world, double h);
void QeldWorldStepOne(QeldWorld* world);
void QeldWorldIntegrate(QeldWorld* world);

// Bodies and constraints.
void QeldWorldInsertBody(QeldWorld* world, QeldBody* body);
void QeldWorldRemoveBody(QeldBody* body);
void QeldWorldInsertConstraint(QeldWorld* world, QeldBaseConstraint* c);
void QeldWorldRemoveConstraint(QeldBaseConstraint* c);
void QeldWorldForAllConstraints(QeldWorld* world, void (*fn)(QeldBaseConstraint*, void*), void* data);
void QeldWorldResetDynamics(QeldWorld* world);
void QeldWorldResetForces(QeldWorld* world);

// Kinematic constraints.
void QeldWorldAddKinematicConstraint(QeldWorld* world, QeldBaseConstraint* c);
void QeldWorldRemoveKinematicConstraint(QeldBaseConstraint* c);
void QeldWorldUpdateKinematicConstraint(QeldWorld* world, double h);

// Settings.
void QeldWorldSetGravity(QeldWorld* world, double x, double y, double z);
void QeldWorldGetGravity(QeldWorld* world, double out[3]);  // a null out is refused
void QeldWorldSetTimeStep(QeldWorld* world, double h);
double QeldWorldGetTimeStep(QeldWorld* world);
int QeldWorldGetMaxBodies(QeldWorld* world);
int QeldWorldGetMaxConstraints(QeldWorld* world);
int QeldWorldGetTotalBodies(QeldWorld* world);
int QeldWorldGetEnabledBodies(QeldWorld* world);
int QeldWorldGetTotalConstraints(QeldWorld* world);
int QeldWorldGetEnabledConstraints(QeldWorld* world);
int QeldWorldSetStepperOptions(QeldWorld* world, int options);
int QeldWorldGetStepperOptions(QeldWorld* world);
int QeldWorldLCPSetSolverFunction(QeldWorld* world, int index);
int QeldWorldLCPSetMaxIterations(QeldWorld* world, int n);
int QeldWorldLCPSetMaxBlockIterations(QeldWorld* world, int n);
int QeldWorldLCPSetMaxScaledBoxIterations(QeldWorld* world, int n);
int QeldWorldLCPGetSolverFunction(QeldWorld* world);
int QeldWorldLCPGetMaxIterations(QeldWorld* world);
int QeldWorldLCPGetMaxBlockIterations(QeldWorld* world);
int QeldWorldLCPGetMaxScaledBoxIterations(QeldWorld* world);
double QeldWorldLCPSetTolerance(QeldWorld* world, double tol);
double QeldWorldLCPSetDegeneracyFilter(QeldWorld* world, double filter);
double QeldWorldLCPSetScaledBoxTolerance(QeldWorld* world, double tol);
double QeldWorldLCPGetTolerance(QeldWorld* world);
double QeldWorldLCPGetDegeneracyFilter(QeldWorld* world);
double QeldWorldLCPGetScaledBoxTolerance(QeldWorld* world);
int QeldWorldLCPSetH5Dumping(QeldWorld* world, int on);
// Null clears the description.
void QeldWorldLCPSetH5DumpingDesc(QeldWorld* world, const char* description);
int QeldWorldSetCtIterativeSolverMaxIt(QeldWorld* world, int n);
double QeldWorldSetCtIterativeSolverTolerance(QeldWorld* world, double tol);
int QeldWorldGetCtIterativeSolverMaxIt(QeldWorld* world);
double QeldWorldGetCtIterativeSolverTolerance(QeldWorld* world);
int QeldWorldSetConstraintSolver(QeldWorld* world, int id);
int QeldWorldGetConstraintSolver(QeldWorld* world);
void QeldWorldSetCouplingIterations(QeldWorld* world, int n);
int QeldWorldGetCouplingIterations(QeldWorld* world);
void QeldWorldSetFrameCouplingIterations(QeldWorld* world, int frame, int n);
int QeldWorldSetSolverThreaded(QeldWorld* world, int threaded);
int QeldWorldGetSolverThreaded(QeldWorld* world);
int QeldWorldGetSolverFinalSlicedStep(QeldWorld* world);
void QeldWorldSetUniverse(QeldWorld* world, Zy::ZyUniverse* universe);
Zy::ZyUniverse* QeldWorldGetUniverse(QeldWorld* world);
void QeldWorldEnableLCPPivotCounting(QeldWorld* world, int on);
int QeldWorldIsLCPPivotCountingEnabled(QeldWorld* world);
void QeldWorldEnableLCPMatrixProfiling(QeldWorld* world, int on);
double QeldWorldLCPMatrixEnvelopeSize(QeldWorld* world);
double QeldWorldLCPMatrixNbZeroInEnvelope(QeldWorld* world);
int QeldWorldGetCouplingIterationCount(QeldWorld* world);
bool QeldWorldGetCouplingConverged(QeldWorld* world);
void QeldWorldPrintMemoryUsage(QeldWorld* world);
void QeldWorldResetConstraintFrames(QeldWorld* world);

// Partitioner settings.
void QeldWorldSetPartitionGroupingMode(QeldWorld* world, int mode);
int QeldWorldGetPartitionGroupingMode(QeldWorld* world);
void QeldWorldSetPartitioner(QeldWorld* world, QeldPartitionerFn fn);
QeldPartitionerFn QeldWorldGetPartitioner(QeldWorld* world);
void QeldWorldSetPartitionEndCallback(QeldWorld* world, QeldPartitionEndFn fn);
QeldPartitionEndFn QeldWorldGetPartitionEndCallback(QeldWorld* world);
QeldPartitionEndFn QeldWorldSetAutoDisable(QeldWorld* world, int on);
int QeldWorldGetAutoDisable(QeldWorld* world);
void QeldWorldSetPartitionerSecondaryMaxSize(QeldWorld* world, int size);
int QeldWorldGetPartitionerSecondaryMaxSize(QeldWorld* world);
int QeldWorldSetPartitionerCrossGroupingDepth(QeldWorld* world, int depth);
int QeldWorldGetPartitionerCrossGroupingDepht(QeldWorld* world);
void QeldWorldSetDefaultPartitionGroupingMode(QeldWorld* world);
void QeldWorldSetQeldWorldOnePassPartitionSizeRatio(double ratio);
void QeldWorldSetQeldWorldOnePassPartitionSizeTreshold(int size);
void QeldWorldSetQeldWorldOnePassPartitionCountTreshold(int count);

// Coupling solver.
void QeldWorldSetCouplingSolverType(QeldWorld* world, int type);
int QeldWorldGetCouplingSolverType(QeldWorld* world);

// Default softness of the rows (stiffness and gain are stored as their inverses). Compliance
// and kinetic loss are 0 or have a finite inverse, damping is finite and not negative;
// stiffness and gain are positive and finite with a finite inverse.
void QeldWorldSetLinearCompliance(QeldWorld* world, double c);
void QeldWorldSetAngularCompliance(QeldWorld* world, double c);
void QeldWorldSetLinearStiffness(QeldWorld* world, double k);
void QeldWorldSetAngularStiffness(QeldWorld* world, double k);
void QeldWorldSetLinearDamping(QeldWorld* world, double d);
void QeldWorldSetAngularDamping(QeldWorld* world, double d);
void QeldWorldSetLinearKineticLoss(QeldWorld* world, double loss);
void QeldWorldSetAngularKineticLoss(QeldWorld* world, double loss);
void QeldWorldSetLinearKineticGain(QeldWorld* world, double gain);
void QeldWorldSetAngularKineticGain(QeldWorld* world, double gain);
// The two setters of all six values store all of them, or none when one has no meaning.
void QeldWorldSetComplianceParameters(QeldWorld* world, double linearCompliance,
                                      double angularCompliance, double linearDamping,
                                      double angularDamping, double linearLoss, double angularLoss);
// compliance = e·h²/g, damping = (1 - g)/(e·h), kinetic loss = compliance/h², for both families:
// at step h the softness terms are gamma = g and epsilon = e.
void QeldWorldSetComplianceParametersFromEG(QeldWorld* world, double e, double g, double h);
double QeldWorldGetLinearCompliance(QeldWorld* world);
double QeldWorldGetAngularCompliance(QeldWorld* world);
double QeldWorldGetLinearDamping(QeldWorld* world);
double QeldWorldGetAngularDamping(QeldWorld* world);
double QeldWorldGetLinearKineticLoss(QeldWorld* world);
double QeldWorldGetAngularKineticLoss(QeldWorld* world);
double QeldWorldGetLinearStiffness(QeldWorld* world);
double QeldWorldGetAngularStiffness(QeldWorld* world);
double QeldWorldGetLinearKineticGain(QeldWorld* world);
double QeldWorldGetAngularKineticGain(QeldWorld* world);
void QeldWorldUpdateConstraintParameters(QeldWorld* world);
// True when the six softness values of the block have a meaning; otherwise the first that has
// none is refused in function's name. The world's setters and a grouping's block setter use it.
bool QeldWorldCheckSoftness(const QeldcConstraintParameters* params, const char* function);
