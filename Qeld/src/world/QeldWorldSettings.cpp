// Accessors of the world-wide settings: gravity and step, the solver parameters, the partition
// coupler, the partitioner and the default softness of the rows.
#include <ZyFoundation/ZyLog.h>

#include <cfloat>
#include <cmath>
#include <cstring>

#include "QelMemoryAPI.h"
#include "QeldBody.h"
#include "QeldGrouping.h"
#include "QeldWorld.h"
#include "QeldsConstraintFrames.h"

double QeldWorldOnePassPartitionSizeRatio = 128.0;
int QeldWorldOnePassPartitionSizeTreshold = 128;
int QeldWorldOnePassPartitionCountTreshold = 100;

namespace {

// Stiffness and gain are stored as their inverses; the largest double stands for infinity.
double inverseOrZero(double v) { return v == DBL_MAX ? 0.0 : 1.0 / v; }
double inverseOrMax(double v) { return v == 0.0 ? DBL_MAX : 1.0 / v; }

// A stiffness or gain of 0, below 0 or NaN would give an infinite or negative softness.
bool positive(double v, const char* function, const char* what) {
  if (v > 0.0) return true;
  Zy::LogDebug("%s: The %s must be positive.\n", function, what);
  return false;
}

// The accessors return their zero value for a null world.
bool noWorld(const QeldWorld* world, const char* function) {
  if (world) return false;
  Zy::LogDebug("%s: World is null.\n", function);
  return true;
}

}  // namespace

void QeldWorldSetGravity(QeldWorld* world, double x, double y, double z) {
  if (noWorld(world, "QeldWorldSetGravity")) return;
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) {
    Zy::LogDebug("QeldWorldSetGravity: Gravity must be finite.\n");
    return;
  }
  world->gravity[0] = x;
  world->gravity[1] = y;
  world->gravity[2] = z;
  for (QeldBody* b = world->firstBody; b; b = b->next)
    if (!QeldBodyIsEnabled(b)) QeldBodyEnable(b, true);
}

void QeldWorldGetGravity(QeldWorld* world, double out[3]) {
  if (noWorld(world, "QeldWorldGetGravity")) return;
  out[0] = world->gravity[0];
  out[1] = world->gravity[1];
  out[2] = world->gravity[2];
}

void QeldWorldSetTimeStep(QeldWorld* world, double h) {
  if (noWorld(world, "QeldWorldSetTimeStep")) return;
  if (!(h > 0.0) || !std::isfinite(h)) {
    Zy::LogDebug("QeldWorldSetTimeStep: The time step must be positive and finite.\n");
    return;
  }
  world->timeStep = h;
}
double QeldWorldGetTimeStep(QeldWorld* world) {
  if (noWorld(world, "QeldWorldGetTimeStep")) return {};
  return world->timeStep;
}

int QeldWorldGetMaxBodies(QeldWorld* world) {
  if (noWorld(world, "QeldWorldGetMaxBodies")) return {};
  return world->maxBodies;
}
int QeldWorldGetMaxConstraints(QeldWorld* world) {
  if (noWorld(world, "QeldWorldGetMaxConstraints")) return {};
  return world->maxConstraints;
}
int QeldWorldGetTotalBodies(QeldWorld* world) {
  if (noWorld(world, "QeldWorldGetTotalBodies")) return {};
  return world->totalBodies;
}
int QeldWorldGetEnabledBodies(QeldWorld* world) {
  if (noWorld(world, "QeldWorldGetEnabledBodies")) return {};
  return world->enabledBodies;
}
int QeldWorldGetTotalConstraints(QeldWorld* world) {
  if (noWorld(world, "QeldWorldGetTotalConstraints")) return {};
  return world->totalConstraints;
}
int QeldWorldGetEnabledConstraints(QeldWorld* world) {
  if (noWorld(world, "QeldWorldGetEnabledConstraints")) return {};
  return world->enabledConstraints;
}

// ---- Solver parameters ----

int QeldWorldSetStepperOptions(QeldWorld* world, int options) {
  if (noWorld(world, "QeldWorldSetStepperOptions")) return {};
  QeldsParameters& p = world->solverParameters;
  const int previous = p.stepperOptions;
  p.stepperOptions = options;
  // The world's own block is a template without a solver frame; the solver rejects any block
  // without one, so only a block that has a frame can be checked here.
  if (p.frame && !QeldsValidateQeldsParameters(&p)) p.stepperOptions = previous;
  return previous;
}
int QeldWorldGetStepperOptions(QeldWorld* world) {
  if (noWorld(world, "QeldWorldGetStepperOptions")) return {};
  return world->solverParameters.stepperOptions;
}

int QeldWorldLCPSetSolverFunction(QeldWorld* world, int index) {
  if (noWorld(world, "QeldWorldLCPSetSolverFunction")) return {};
  return world->solverParameters.lcp.functionIndex = index;
}
int QeldWorldLCPSetMaxIterations(QeldWorld* world, int n) {
  if (noWorld(world, "QeldWorldLCPSetMaxIterations")) return {};
  return world->solverParameters.lcp.maxIterations = n;
}
int QeldWorldLCPSetMaxBlockIterations(QeldWorld* world, int n) {
  if (noWorld(world, "QeldWorldLCPSetMaxBlockIterations")) return {};
  return world->solverParameters.lcp.blockPivotIterations = n;
}
int QeldWorldLCPSetMaxScaledBoxIterations(QeldWorld* world, int n) {
  if (noWorld(world, "QeldWorldLCPSetMaxScaledBoxIterations")) return {};
  return world->solverParameters.lcp.scaledBoxMaxIterations = n;
}
int QeldWorldLCPGetSolverFunction(QeldWorld* world) {
  if (noWorld(world, "QeldWorldLCPGetSolverFunction")) return {};
  return world->solverParameters.lcp.functionIndex;
}
int QeldWorldLCPGetMaxIterations(QeldWorld* world) {
  if (noWorld(world, "QeldWorldLCPGetMaxIterations")) return {};
  return world->solverParameters.lcp.maxIterations;
}
int QeldWorldLCPGetMaxBlockIterations(QeldWorld* world) {
  if (noWorld(world, "QeldWorldLCPGetMaxBlockIterations")) return {};
  return world->solverParameters.lcp.blockPivotIterations;
}
int QeldWorldLCPGetMaxScaledBoxIterations(QeldWorld* world) {
  if (noWorld(world, "QeldWorldLCPGetMaxScaledBoxIterations")) return {};
  return world->solverParameters.lcp.scaledBoxMaxIterations;
}

double QeldWorldLCPSetTolerance(QeldWorld* world, double tol) {
  if (noWorld(world, "QeldWorldLCPSetTolerance")) return {};
  return world->solverParameters.lcp.tolerance = tol;
}
double QeldWorldLCPSetDegeneracyFilter(QeldWorld* world, double filter) {
  if (noWorld(world, "QeldWorldLCPSetDegeneracyFilter")) return {};
  return world->solverParameters.lcp.degeneracyFilter = filter;
}
double QeldWorldLCPSetScaledBoxTolerance(QeldWorld* world, double tol) {
  if (noWorld(world, "QeldWorldLCPSetScaledBoxTolerance")) return {};
  return world->solverParameters.lcp.scaledBoxTolerance = tol;
}
double QeldWorldLCPGetTolerance(QeldWorld* world) {
  if (noWorld(world, "QeldWorldLCPGetTolerance")) return {};
  return world->solverParameters.lcp.tolerance;
}
double QeldWorldLCPGetDegeneracyFilter(QeldWorld* world) {
  if (noWorld(world, "QeldWorldLCPGetDegeneracyFilter")) return {};
  return world->solverParameters.lcp.degeneracyFilter;
}
double QeldWorldLCPGetScaledBoxTolerance(QeldWorld* world) {
  if (noWorld(world, "QeldWorldLCPGetScaledBoxTolerance")) return {};
  return world->solverParameters.lcp.scaledBoxTolerance;
}

int QeldWorldLCPSetH5Dumping(QeldWorld* world, int on) {
  if (noWorld(world, "QeldWorldLCPSetH5Dumping")) return {};
  return world->solverParameters.lcp.problemDump = on;
}

// The copy is made before the old text is freed: the description may be that very text.
void QeldWorldLCPSetH5DumpingDesc(QeldWorld* world, const char* description) {
  if (noWorld(world, "QeldWorldLCPSetH5DumpingDesc")) return;
  char*& text = world->solverParameters.lcp.problemDumpDescription;
  char* copy = nullptr;
  if (description) {
    const size_t n = std::strlen(description) + 1;
    copy = static_cast<char*>(QelMemoryAPI->create(n));
    if (!copy) {
      Zy::LogError("QeldWorldLCPSetH5DumpingDesc: Cannot allocate %zu bytes.\n", n);
      return;
    }
    std::memcpy(copy, description, n);
  }
  QelMemoryAPI->destroy(text);
  text = copy;
}

int QeldWorldSetCtIterativeSolverMaxIt(QeldWorld* world, int n) {
  if (noWorld(world, "QeldWorldSetCtIterativeSolverMaxIt")) return {};
  const int previous = world->solverParameters.iterativeMaxIterations;
  world->solverParameters.iterativeMaxIterations = n;
  return previous;
}
double QeldWorldSetCtIterativeSolverTolerance(QeldWorld* world, double tol) {
  if (noWorld(world, "QeldWorldSetCtIterativeSolverTolerance")) return {};
  const double previous = world->solverParameters.iterativeTolerance;
  world->solverParameters.iterativeTolerance = tol;
  return previous;
}
int QeldWorldGetCtIterativeSolverMaxIt(QeldWorld* world) {
  if (noWorld(world, "QeldWorldGetCtIterativeSolverMaxIt")) return {};
  return world->solverParameters.iterativeMaxIterations;
}
double QeldWorldGetCtIterativeSolverTolerance(QeldWorld* world) {
  if (noWorld(world, "QeldWorldGetCtIterativeSolverTolerance")) return {};
  return world->solverParameters.iterativeTolerance;
}

int QeldWorldSetConstraintSolver(QeldWorld* world, int id) {
  if (noWorld(world, "QeldWorldSetConstraintSolver")) return {};
  return world->solverParameters.constraintSolverId = id;
}
int QeldWorldGetConstraintSolver(QeldWorld* world) {
  if (noWorld(world, "QeldWorldGetConstraintSolver")) return {};
  return world->solverParameters.constraintSolverId;
}

void QeldWorldSetCouplingIterations(QeldWorld* world, int n) {
  if (noWorld(world, "QeldWorldSetCouplingIterations")) return;
  world->solverParameters.maxCouplingIterations = n;
}
int QeldWorldGetCouplingIterations(QeldWorld* world) {
  if (noWorld(world, "QeldWorldGetCouplingIterations")) return {};
  return world->solverParameters.maxCouplingIterations;
}

// ---- Partition coupler ----

void QeldWorldSetFrameCouplingIterations(QeldWorld* world, int frame, int n) {
  if (noWorld(world, "QeldWorldSetFrameCouplingIterations")) return;
  QeldsConstraintFramesSetFrameCouplingIterations(world->solverFrames, frame, n);
}
int QeldWorldSetSolverThreaded(QeldWorld* world, int threaded) {
  if (noWorld(world, "QeldWorldSetSolverThreaded")) return {};
  return QeldsConstraintFramesSetThreaded(world->solverFrames, threaded);
}
int QeldWorldGetSolverThreaded(QeldWorld* world) {
  if (noWorld(world, "QeldWorldGetSolverThreaded")) return {};
  return QeldsConstraintFramesGetThreaded(world->solverFrames);
}
int QeldWorldGetSolverFinalSlicedStep(QeldWorld* world) {
  if (noWorld(world, "QeldWorldGetSolverFinalSlicedStep")) return {};
  return world->finalSlicedStep;
}

void QeldWorldSetUniverse(QeldWorld* world, Zy::ZyUniverse* universe) {
  if (noWorld(world, "QeldWorldSetUniverse")) return;
  world->universe = universe;
}
Zy::ZyUniverse* QeldWorldGetUniverse(QeldWorld* world) {
  if (noWorld(world, "QeldWorldGetUniverse")) return {};
  return world->universe;
}

void QeldWorldEnableLCPPivotCounting(QeldWorld* world, int on) {
  if (noWorld(world, "QeldWorldEnableLCPPivotCounting")) return;
  world->lcpPivotCounting = on ? 1 : 0;
}
int QeldWorldIsLCPPivotCountingEnabled(QeldWorld* world) {
  if (noWorld(world, "QeldWorldIsLCPPivotCountingEnabled")) return {};
  return world->lcpPivotCounting;
}

void QeldWorldEnableLCPMatrixProfiling(QeldWorld* world, int on) {
  if (noWorld(world, "QeldWorldEnableLCPMatrixProfiling")) return;
  QeldsConstraintFramesEnableLCPMatrixProfiling(world->solverFrames, (on & 0xff) != 0);
}
double QeldWorldLCPMatrixEnvelopeSize(QeldWorld* world) {
  if (noWorld(world, "QeldWorldLCPMatrixEnvelopeSize")) return {};
  return QeldsConstraintFramesGetLCPMatrixEnvelopeSize(world->solverFrames);
}
double QeldWorldLCPMatrixNbZeroInEnvelope(QeldWorld* world) {
  if (noWorld(world, "QeldWorldLCPMatrixNbZeroInEnvelope")) return {};
  return QeldsConstraintFramesGetLCPMatrixNbZeroInEnvelope(world->solverFrames);
}
int QeldWorldGetCouplingIterationCount(QeldWorld* world) {
  if (noWorld(world, "QeldWorldGetCouplingIterationCount")) return {};
  return QeldsConstraintFramesGetCouplingIterationCount(world->solverFrames);
}
bool QeldWorldGetCouplingConverged(QeldWorld* world) {
  if (noWorld(world, "QeldWorldGetCouplingConverged")) return {};
  return QeldsConstraintFramesGetCouplingConverged(world->solverFrames);
}
void QeldWorldPrintMemoryUsage(QeldWorld* world) {
  if (noWorld(world, "QeldWorldPrintMemoryUsage")) return;
  QeldsConstraintFramesPrintMemoryUsage(world->solverFrames);
}
void QeldWorldResetConstraintFrames(QeldWorld* world) {
  if (noWorld(world, "QeldWorldResetConstraintFrames")) return;
  QeldsConstraintFramesReset(world->solverFrames);
}

void QeldWorldSetCouplingSolverType(QeldWorld* world, int type) {
  if (noWorld(world, "QeldWorldSetCouplingSolverType")) return;
  if (type == world->couplingSolverType) return;
  if (type < 0 || type > 2) {
    Zy::LogDebug("QeldWorldSetCouplingSolverType: Type %d is not 0, 1 or 2.\n", type);
    return;
  }
  // The new coupler is made first, so that a failure leaves the world with its old one.
  QeldsConstraintFrames* frames = QeldsConstraintFramesCreate(QelMemoryAPI, type);
  if (!frames) {
    Zy::LogError("QeldWorldSetCouplingSolverType: Cannot create the solver frames of type %d.\n", type);
    return;
  }
  world->couplingSolverType = type;
  world->partitionParameters.couplingFlag = (type == 1 || type == 2) ? 1 : 0;
  QeldsConstraintFramesDestroy(world->solverFrames);
  world->solverFrames = frames;
}

int QeldWorldGetCouplingSolverType(QeldWorld* world) {
  if (noWorld(world, "QeldWorldGetCouplingSolverType")) return {};
  return world->couplingSolverType;
}

// ---- Partitioner ----

void QeldWorldSetPartitionGroupingMode(QeldWorld* world, int mode) {
  if (noWorld(world, "QeldWorldSetPartitionGroupingMode")) return;
  QeldPartitionParametersSetGroupingMode(&world->partitionParameters, mode);
}
int QeldWorldGetPartitionGroupingMode(QeldWorld* world) {
  if (noWorld(world, "QeldWorldGetPartitionGroupingMode")) return {};
  return QeldPartitionParametersGetGroupingMode(&world->partitionParameters);
}
void QeldWorldSetPartitioner(QeldWorld* world, QeldPartitionerFn fn) {
  if (noWorld(world, "QeldWorldSetPartitioner")) return;
  QeldPartitionParametersSetPartitioner(&world->partitionParameters, fn);
}
QeldPartitionerFn QeldWorldGetPartitioner(QeldWorld* world) {
  if (noWorld(world, "QeldWorldGetPartitioner")) return {};
  return QeldPartitionParametersGetPartitioner(&world->partitionParameters);
}
void QeldWorldSetPartitionEndCallback(QeldWorld* world, QeldPartitionEndFn fn) {
  if (noWorld(world, "QeldWorldSetPartitionEndCallback")) return;
  QeldPartitionParametersSetEndCallback(&world->partitionParameters, fn);
}
QeldPartitionEndFn QeldWorldGetPartitionEndCallback(QeldWorld* world) {
  if (noWorld(world, "QeldWorldGetPartitionEndCallback")) return {};
  return QeldPartitionParametersGetEndCallback(&world->partitionParameters);
}
QeldPartitionEndFn QeldWorldSetAutoDisable(QeldWorld* world, int on) {
  if (noWorld(world, "QeldWorldSetAutoDisable")) return {};
  return QeldPartitionParametersSetAutoDisable(&world->partitionParameters, on);
}
int QeldWorldGetAutoDisable(QeldWorld* world) {
  if (noWorld(world, "QeldWorldGetAutoDisable")) return {};
  return QeldPartitionParametersGetAutoDisable(&world->partitionParameters);
}
void QeldWorldSetPartitionerSecondaryMaxSize(QeldWorld* world, int size) {
  if (noWorld(world, "QeldWorldSetPartitionerSecondaryMaxSize")) return;
  QeldPartitionParametersSetSecondaryMaxSize(&world->partitionParameters, size);
}
int QeldWorldGetPartitionerSecondaryMaxSize(QeldWorld* world) {
  if (noWorld(world, "QeldWorldGetPartitionerSecondaryMaxSize")) return {};
  return QeldPartitionParametersGetSecondaryMaxSize(&world->partitionParameters);
}
int QeldWorldSetPartitionerCrossGroupingDepth(QeldWorld* world, int depth) {
  if (noWorld(world, "QeldWorldSetPartitionerCrossGroupingDepth")) return {};
  return QeldPartitionParametersSetCrossGroupingDepth(&world->partitionParameters, depth);
}
int QeldWorldGetPartitionerCrossGroupingDepht(QeldWorld* world) {
  if (noWorld(world, "QeldWorldGetPartitionerCrossGroupingDepht")) return {};
  return QeldPartitionParametersGetCrossGroupingDepth(&world->partitionParameters);
}
void QeldWorldSetDefaultPartitionGroupingMode(QeldWorld* world) {
  if (noWorld(world, "QeldWorldSetDefaultPartitionGroupingMode")) return;
  QeldPartitionParametersSetDefault(&world->partitionParameters);
}

void QeldWorldSetQeldWorldOnePassPartitionSizeRatio(double ratio) {
  if (ratio >= 1.0) QeldWorldOnePassPartitionSizeRatio = ratio;
}
void QeldWorldSetQeldWorldOnePassPartitionSizeTreshold(int size) { QeldWorldOnePassPartitionSizeTreshold = size; }
void QeldWorldSetQeldWorldOnePassPartitionCountTreshold(int count) { QeldWorldOnePassPartitionCountTreshold = count; }

// ---- Default softness ----

void QeldWorldSetLinearCompliance(QeldWorld* world, double c) {
  if (noWorld(world, "QeldWorldSetLinearCompliance")) return;
  world->constraintParameters.linearCompliance = c;
}
void QeldWorldSetAngularCompliance(QeldWorld* world, double c) {
  if (noWorld(world, "QeldWorldSetAngularCompliance")) return;
  world->constraintParameters.angularCompliance = c;
}

void QeldWorldSetLinearStiffness(QeldWorld* world, double k) {
  if (noWorld(world, "QeldWorldSetLinearStiffness")) return;
  if (!positive(k, "QeldWorldSetLinearStiffness", "stiffness")) return;
  world->constraintParameters.linearCompliance = inverseOrZero(k);
}
void QeldWorldSetAngularStiffness(QeldWorld* world, double k) {
  if (noWorld(world, "QeldWorldSetAngularStiffness")) return;
  if (!positive(k, "QeldWorldSetAngularStiffness", "stiffness")) return;
  world->constraintParameters.angularCompliance = inverseOrZero(k);
}

void QeldWorldSetLinearDamping(QeldWorld* world, double d) {
  if (noWorld(world, "QeldWorldSetLinearDamping")) return;
  world->constraintParameters.linearDamping = d;
}
void QeldWorldSetAngularDamping(QeldWorld* world, double d) {
  if (noWorld(world, "QeldWorldSetAngularDamping")) return;
  world->constraintParameters.angularDamping = d;
}

void QeldWorldSetLinearKineticLoss(QeldWorld* world, double loss) {
  if (noWorld(world, "QeldWorldSetLinearKineticLoss")) return;
  world->constraintParameters.linearKineticLoss = loss;
}
void QeldWorldSetAngularKineticLoss(QeldWorld* world, double loss) {
  if (noWorld(world, "QeldWorldSetAngularKineticLoss")) return;
  world->constraintParameters.angularKineticLoss = loss;
}

void QeldWorldSetLinearKineticGain(QeldWorld* world, double gain) {
  if (noWorld(world, "QeldWorldSetLinearKineticGain")) return;
  if (!positive(gain, "QeldWorldSetLinearKineticGain", "gain")) return;
  world->constraintParameters.linearKineticLoss = inverseOrZero(gain);
}
void QeldWorldSetAngularKineticGain(QeldWorld* world, double gain) {
  if (noWorld(world, "QeldWorldSetAngularKineticGain")) return;
  if (!positive(gain, "QeldWorldSetAngularKineticGain", "gain")) return;
  world->constraintParameters.angularKineticLoss = inverseOrZero(gain);
}

void QeldWorldSetComplianceParameters(QeldWorld* world, double linearCompliance, double angularCompliance,
                                      double linearDamping, double angularDamping, double linearLoss,
                                      double angularLoss) {
  if (noWorld(world, "QeldWorldSetComplianceParameters")) return;
  QeldWorldSetLinearCompliance(world, linearCompliance);
  QeldWorldSetAngularCompliance(world, angularCompliance);
  QeldWorldSetLinearDamping(world, linearDamping);
  QeldWorldSetAngularDamping(world, angularDamping);
  QeldWorldSetLinearKineticLoss(world, linearLoss);
  QeldWorldSetAngularKineticLoss(world, angularLoss);
}

// Compliance c = e·h³/g and damping d = (1 - g)/(e·h) for both families; kinetic loss = c/h².
void QeldWorldSetComplianceParametersFromEG(QeldWorld* world, double e, double g, double h) {
  if (noWorld(world, "QeldWorldSetComplianceParametersFromEG")) return;
  if (e == 0.0 || g == 0.0 || h == 0.0 || !std::isfinite(e) || !std::isfinite(g) || !std::isfinite(h)) {
    Zy::LogDebug("QeldWorldSetComplianceParametersFromEG: e, g and h must be finite and not 0.\n");
    return;
  }
  const double compliance = e * h * h * h / g;
  const double damping = (1.0 - g) / (e * h);
  const double loss = compliance / (h * h);
  QeldWorldSetComplianceParameters(world, compliance, compliance, damping, damping, loss, loss);
}

double QeldWorldGetLinearCompliance(QeldWorld* world) {
  if (noWorld(world, "QeldWorldGetLinearCompliance")) return {};
  return world->constraintParameters.linearCompliance;
}
double QeldWorldGetAngularCompliance(QeldWorld* world) {
  if (noWorld(world, "QeldWorldGetAngularCompliance")) return {};
  return world->constraintParameters.angularCompliance;
}
double QeldWorldGetLinearDamping(QeldWorld* world) {
  if (noWorld(world, "QeldWorldGetLinearDamping")) return {};
  return world->constraintParameters.linearDamping;
}
double QeldWorldGetAngularDamping(QeldWorld* world) {
  if (noWorld(world, "QeldWorldGetAngularDamping")) return {};
  return world->constraintParameters.angularDamping;
}
double QeldWorldGetLinearKineticLoss(QeldWorld* world) {
  if (noWorld(world, "QeldWorldGetLinearKineticLoss")) return {};
  return world->constraintParameters.linearKineticLoss;
}
double QeldWorldGetAngularKineticLoss(QeldWorld* world) {
  if (noWorld(world, "QeldWorldGetAngularKineticLoss")) return {};
  return world->constraintParameters.angularKineticLoss;
}
double QeldWorldGetLinearStiffness(QeldWorld* world) {
  if (noWorld(world, "QeldWorldGetLinearStiffness")) return {};
  return inverseOrMax(world->constraintParameters.linearCompliance);
}
double QeldWorldGetAngularStiffness(QeldWorld* world) {
  if (noWorld(world, "QeldWorldGetAngularStiffness")) return {};
  return inverseOrMax(world->constraintParameters.angularCompliance);
}
double QeldWorldGetLinearKineticGain(QeldWorld* world) {
  if (noWorld(world, "QeldWorldGetLinearKineticGain")) return {};
  return inverseOrMax(world->constraintParameters.linearKineticLoss);
}
double QeldWorldGetAngularKineticGain(QeldWorld* world) {
  if (noWorld(world, "QeldWorldGetAngularKineticGain")) return {};
  return inverseOrMax(world->constraintParameters.angularKineticLoss);
}

void QeldWorldUpdateConstraintParameters(QeldWorld* world) {
  if (noWorld(world, "QeldWorldUpdateConstraintParameters")) return;
  QeldcUpdateConstraintParameters(&world->constraintParameters, 0, 0.0, 0.0, 0.0, world->timeStep);
  for (int i = 0; i < world->groupingCount; ++i)
    QeldcUpdateConstraintParameters(&world->groupings[i]->constraintParameters, i, 0.0, 0.0, 0.0, world->timeStep);
}
