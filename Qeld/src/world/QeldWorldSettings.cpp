// Accessors of the world-wide settings: gravity and step, the solver parameters, the partition
// coupler, the partitioner and the default softness of the rows.
#include <ZyFoundation/ZyLog.h>

#include <cmath>
#include <cstring>
#include <iterator>

#include "QelCheck.h"
#include "QelMemoryAPI.h"
#include "QelScalar.h"
#include "QelVector3.h"
#include "QeldBody.h"
#include "QeldGrouping.h"
#include "QeldWorld.h"
#include "QeldsConstraintFrames.h"

double QeldWorldOnePassPartitionSizeRatio = 128.0;
int QeldWorldOnePassPartitionSizeTreshold = 128;
int QeldWorldOnePassPartitionCountTreshold = 100;

namespace {

using Lcp = QeldsLCPSolverParameters;
using Softness = QeldcConstraintParameters;
using Solver = QeldsParameters;

// The accessors' one shape: use(world) for a world that is there; a null world is refused in
// the caller's name and gives the zero value of use's result.
template <class Use>
auto access(QeldWorld* world, const char* function, Use use) -> decltype(use(*world)) {
  if (!world) {
    QelRefuse(function, "%s is null.\n", "World");
    return decltype(use(*world))();
  }
  return use(*world);
}

// The block of the world that holds the fields of Block: a field is named by its member
// pointer alone, &Block::field.
template <class Block>
Block& blockOf(QeldWorld& w);
template <>
QeldWorld& blockOf(QeldWorld& w) { return w; }
template <>
Solver& blockOf(QeldWorld& w) { return w.solverParameters; }
template <>
Lcp& blockOf(QeldWorld& w) { return w.solverParameters.lcp; }
template <>
Softness& blockOf(QeldWorld& w) { return w.constraintParameters; }

// The check of the block that holds the fields of Block: the whole block, in the caller's name,
// so that a setter refuses with the same words as a grouping's block setter. Counters and
// pointers of the world itself take anything.
template <class Block>
bool holds(QeldWorld& w, const char* function);
template <>
bool holds<QeldWorld>(QeldWorld&, const char*) { return true; }
template <>
bool holds<Solver>(QeldWorld& w, const char* function) { return QeldsParametersCheck(&w.solverParameters, function); }
template <>
bool holds<Lcp>(QeldWorld& w, const char* function) { return holds<Solver>(w, function); }
template <>
bool holds<Softness>(QeldWorld& w, const char* function) {
  return QeldWorldCheckSoftness(&w.constraintParameters, function);
}

template <class Block, class T>
T get(QeldWorld* world, const char* function, T Block::*field) {
  return access(world, function, [=](QeldWorld& w) { return blockOf<Block>(w).*field; });
}

enum class Answer { kStored, kPrevious };

// Stores value, then takes it back when the block's check refuses it. Answers the field as
// stored or the previous value; after a refusal both are the value kept.
template <Answer answer = Answer::kStored, class Block, class T, class Value>
T set(QeldWorld* world, const char* function, Value value, T Block::*field) {
  return access(world, function, [=](QeldWorld& w) {
    T& stored = blockOf<Block>(w).*field;
    const T previous = stored;
    stored = value;
    if (!holds<Block>(w, function)) stored = previous;
    return answer == Answer::kPrevious ? previous : stored;
  });
}

// fn on the partition coupler, or on the partitioner's settings.
template <class Fn, class... Args>
auto onFrames(QeldWorld* world, const char* function, Fn fn, Args... args) {
  return access(world, function, [=](QeldWorld& w) { return fn(w.solverFrames, args...); });
}
template <class Fn, class... Args>
auto onPartitioner(QeldWorld* world, const char* function, Fn fn, Args... args) {
  return access(world, function, [=](QeldWorld& w) { return fn(&w.partitionParameters, args...); });
}
// The partitioner's setter fn(settings, value) once the settings with value in field pass their
// check; a refused value answers kept(settings), the setting as it stays.
template <class Fn, class Kept>
auto setOnPartitioner(QeldWorld* world, const char* function, int32_t QeldPartitionParameters::*field, int value,
                      Fn fn, Kept kept) {
  return access(world, function, [=](QeldWorld& w) {
    QeldPartitionParameters candidate = w.partitionParameters;
    candidate.*field = value;
    if (!QeldPartitionParametersCheck(&candidate, function)) return kept(&w.partitionParameters);
    return fn(&w.partitionParameters, value);
  });
}
// The kept answer of a setter that answers nothing.
void nothing(const QeldPartitionParameters*) {}

// Compliance and kinetic loss read back as stiffness and gain, 1/c, with 0 for rigid.
const char* complianceFault(double c) {
  if (const char* fault = QeldsNonNegativeFault(c)) return fault;
  return std::isfinite(QelStiffnessFromCompliance(c)) ? nullptr : "must be 0 or have a finite inverse";
}
// The world refuses k <= 0 (and NaN), as a softness of 0 or below means nothing here; a limit's
// stop takes |k| instead. The largest double is rigid; a k whose inverse overflows is not.
const char* stiffnessFault(double k) {
  if (!(k > 0.0)) return "must be positive";
  if (!std::isfinite(k)) return "must be finite";
  return QelComplianceIsFinite(k) ? nullptr : "must have a finite inverse";
}

// Stiffness and gain are stored as compliance.
void setStiffness(QeldWorld* world, const char* function, const char* what, double k, double Softness::*field) {
  access(world, function, [=](QeldWorld& w) {
    if (QeldsAcceptSetting(function, what, stiffnessFault(k))) w.constraintParameters.*field = QelComplianceFromStiffness(k);
  });
}
double getStiffness(QeldWorld* world, const char* function, double Softness::*field) {
  return access(world, function,
                [=](QeldWorld& w) { return QelStiffnessFromCompliance(w.constraintParameters.*field); });
}

// The six values of the world's softness, stored together or not at all.
void setSoftness(QeldWorld& w, const char* function, double linearCompliance, double angularCompliance,
                 double linearDamping, double angularDamping, double linearLoss, double angularLoss) {
  const Softness kept = w.constraintParameters;
  Softness& p = w.constraintParameters;
  p.linearCompliance = linearCompliance;
  p.angularCompliance = angularCompliance;
  p.linearDamping = linearDamping;
  p.angularDamping = angularDamping;
  p.linearKineticLoss = linearLoss;
  p.angularKineticLoss = angularLoss;
  if (!QeldWorldCheckSoftness(&p, function)) p = kept;
}

// A process-wide threshold, kept when fault is not null.
template <class T>
void setThreshold(const char* function, const char* setting, T value, const char* fault, T& threshold) {
  if (QeldsAcceptSetting(function, setting, fault)) threshold = value;
}
const char* ratioFault(double ratio) {
  if (!std::isfinite(ratio)) return "must be finite";
  return ratio >= 1.0 ? nullptr : "must be 1 or more";
}

}  // namespace

void QeldWorldSetGravity(QeldWorld* world, double x, double y, double z) {
  QEL_REFUSE_NULL(world, , "World");
  const double g[3] = {x, y, z};
  QEL_REFUSE_IF(!QelIsFinite3(g), , "Gravity must be finite.\n");
  QelVector3Copy(g, world->gravity);
  for (QeldBody* b = world->firstBody; b; b = b->next)
    if (!QeldBodyIsEnabled(b)) QeldBodyEnable(b, true);
}

void QeldWorldGetGravity(QeldWorld* world, double out[3]) {
  QEL_REFUSE_NULL(world, , "World");
  QEL_REFUSE_NULL(out, , "Output");
  QelVector3Copy(world->gravity, out);
}

void QeldWorldSetTimeStep(QeldWorld* world, double h) {
  QEL_REFUSE_NULL(world, , "World");
  QEL_REFUSE_IF(!(h > 0.0) || !std::isfinite(h), , "The time step must be positive and finite.\n");
  QEL_REFUSE_IF(h > kQeldWorldMaxTimeStep, , "The time step %g exceeds %g.\n", h, kQeldWorldMaxTimeStep);
  world->timeStep = h;
}
double QeldWorldGetTimeStep(QeldWorld* world) { return get(world, __func__, &QeldWorld::timeStep); }

int QeldWorldGetMaxBodies(QeldWorld* world) { return get(world, __func__, &QeldWorld::maxBodies); }
int QeldWorldGetMaxConstraints(QeldWorld* world) { return get(world, __func__, &QeldWorld::maxConstraints); }
int QeldWorldGetTotalBodies(QeldWorld* world) { return get(world, __func__, &QeldWorld::totalBodies); }
int QeldWorldGetEnabledBodies(QeldWorld* world) { return get(world, __func__, &QeldWorld::enabledBodies); }
int QeldWorldGetTotalConstraints(QeldWorld* world) { return get(world, __func__, &QeldWorld::totalConstraints); }
int QeldWorldGetEnabledConstraints(QeldWorld* world) { return get(world, __func__, &QeldWorld::enabledConstraints); }

// ---- Solver parameters ----

int QeldWorldSetStepperOptions(QeldWorld* world, int options) {
  QEL_REFUSE_NULL(world, 0, "World");
  QeldsParameters& p = world->solverParameters;
  const int previous = p.stepperOptions;
  p.stepperOptions = options;
  // The world's own block is a template without a solver frame; the solver rejects any block
  // without one, so only a block that has a frame can be checked here.
  if (p.frame && !QeldsValidateQeldsParameters(&p)) p.stepperOptions = previous;
  return previous;
}
int QeldWorldGetStepperOptions(QeldWorld* world) { return get(world, __func__, &Solver::stepperOptions); }

// The LCP setters answer the value stored. Each solver setter is checked with the whole block,
// as a grouping's block is.
int QeldWorldLCPSetSolverFunction(QeldWorld* world, int index) {
  return set(world, __func__, index, &Lcp::functionIndex);
}
int QeldWorldLCPSetMaxIterations(QeldWorld* world, int n) { return set(world, __func__, n, &Lcp::maxIterations); }
int QeldWorldLCPSetMaxBlockIterations(QeldWorld* world, int n) {
  return set(world, __func__, n, &Lcp::blockPivotIterations);
}
int QeldWorldLCPSetMaxScaledBoxIterations(QeldWorld* world, int n) {
  return set(world, __func__, n, &Lcp::scaledBoxMaxIterations);
}
int QeldWorldLCPGetSolverFunction(QeldWorld* world) { return get(world, __func__, &Lcp::functionIndex); }
int QeldWorldLCPGetMaxIterations(QeldWorld* world) { return get(world, __func__, &Lcp::maxIterations); }
int QeldWorldLCPGetMaxBlockIterations(QeldWorld* world) { return get(world, __func__, &Lcp::blockPivotIterations); }
int QeldWorldLCPGetMaxScaledBoxIterations(QeldWorld* world) {
  return get(world, __func__, &Lcp::scaledBoxMaxIterations);
}

double QeldWorldLCPSetTolerance(QeldWorld* world, double tol) { return set(world, __func__, tol, &Lcp::tolerance); }
double QeldWorldLCPSetDegeneracyFilter(QeldWorld* world, double filter) {
  return set(world, __func__, filter, &Lcp::degeneracyFilter);
}
double QeldWorldLCPSetScaledBoxTolerance(QeldWorld* world, double tol) {
  return set(world, __func__, tol, &Lcp::scaledBoxTolerance);
}
double QeldWorldLCPGetTolerance(QeldWorld* world) { return get(world, __func__, &Lcp::tolerance); }
double QeldWorldLCPGetDegeneracyFilter(QeldWorld* world) { return get(world, __func__, &Lcp::degeneracyFilter); }
double QeldWorldLCPGetScaledBoxTolerance(QeldWorld* world) { return get(world, __func__, &Lcp::scaledBoxTolerance); }

int QeldWorldLCPSetH5Dumping(QeldWorld* world, int on) { return set(world, __func__, on, &Lcp::problemDump); }

// The copy is made before the old text is freed: the description may be that very text.
void QeldWorldLCPSetH5DumpingDesc(QeldWorld* world, const char* description) {
  QEL_REFUSE_NULL(world, , "World");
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

// These two setters answer the previous value.
int QeldWorldSetCtIterativeSolverMaxIt(QeldWorld* world, int n) {
  return set<Answer::kPrevious>(world, __func__, n, &Solver::iterativeMaxIterations);
}
double QeldWorldSetCtIterativeSolverTolerance(QeldWorld* world, double tol) {
  return set<Answer::kPrevious>(world, __func__, tol, &Solver::iterativeTolerance);
}
int QeldWorldGetCtIterativeSolverMaxIt(QeldWorld* world) {
  return get(world, __func__, &Solver::iterativeMaxIterations);
}
double QeldWorldGetCtIterativeSolverTolerance(QeldWorld* world) {
  return get(world, __func__, &Solver::iterativeTolerance);
}

int QeldWorldSetConstraintSolver(QeldWorld* world, int id) {
  return set(world, __func__, id, &Solver::constraintSolverId);
}
int QeldWorldGetConstraintSolver(QeldWorld* world) { return get(world, __func__, &Solver::constraintSolverId); }

void QeldWorldSetCouplingIterations(QeldWorld* world, int n) {
  set(world, __func__, n, &Solver::maxCouplingIterations);
}
int QeldWorldGetCouplingIterations(QeldWorld* world) { return get(world, __func__, &Solver::maxCouplingIterations); }

// ---- Partition coupler ----

void QeldWorldSetFrameCouplingIterations(QeldWorld* world, int frame, int n) {
  QEL_REFUSE_NULL(world, , "World");
  if (QeldsAcceptSetting(__func__, "coupling iteration limit", QeldsCountFault(n)))
    QeldsConstraintFramesSetFrameCouplingIterations(world->solverFrames, frame, n);
}
// Answers the previous flag; a positive one asks for the threaded solve (QeldsStep).
int QeldWorldSetSolverThreaded(QeldWorld* world, int threaded) {
  return onFrames(world, __func__, QeldsConstraintFramesSetThreaded, threaded);
}
int QeldWorldGetSolverThreaded(QeldWorld* world) { return onFrames(world, __func__, QeldsConstraintFramesGetThreaded); }
int QeldWorldGetSolverFinalSlicedStep(QeldWorld* world) { return get(world, __func__, &QeldWorld::finalSlicedStep); }

void QeldWorldSetUniverse(QeldWorld* world, Zy::ZyUniverse* universe) {
  set(world, __func__, universe, &QeldWorld::universe);
}
Zy::ZyUniverse* QeldWorldGetUniverse(QeldWorld* world) { return get(world, __func__, &QeldWorld::universe); }

void QeldWorldEnableLCPPivotCounting(QeldWorld* world, int on) {
  set(world, __func__, on ? 1 : 0, &QeldWorld::lcpPivotCounting);
}
int QeldWorldIsLCPPivotCountingEnabled(QeldWorld* world) { return get(world, __func__, &QeldWorld::lcpPivotCounting); }

void QeldWorldEnableLCPMatrixProfiling(QeldWorld* world, int on) {
  onFrames(world, __func__, QeldsConstraintFramesEnableLCPMatrixProfiling, (on & 0xff) != 0);
}
double QeldWorldLCPMatrixEnvelopeSize(QeldWorld* world) {
  return onFrames(world, __func__, QeldsConstraintFramesGetLCPMatrixEnvelopeSize);
}
double QeldWorldLCPMatrixNbZeroInEnvelope(QeldWorld* world) {
  return onFrames(world, __func__, QeldsConstraintFramesGetLCPMatrixNbZeroInEnvelope);
}
int QeldWorldGetCouplingIterationCount(QeldWorld* world) {
  return onFrames(world, __func__, QeldsConstraintFramesGetCouplingIterationCount);
}
bool QeldWorldGetCouplingConverged(QeldWorld* world) {
  return onFrames(world, __func__, QeldsConstraintFramesGetCouplingConverged);
}
void QeldWorldPrintMemoryUsage(QeldWorld* world) { onFrames(world, __func__, QeldsConstraintFramesPrintMemoryUsage); }
void QeldWorldResetConstraintFrames(QeldWorld* world) { onFrames(world, __func__, QeldsConstraintFramesReset); }

void QeldWorldSetCouplingSolverType(QeldWorld* world, int type) {
  QEL_REFUSE_NULL(world, , "World");
  if (type == world->couplingSolverType) return;
  QEL_REFUSE_IF(type < 0 || type > 2, , "Type %d is not 0, 1 or 2.\n", type);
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

int QeldWorldGetCouplingSolverType(QeldWorld* world) { return get(world, __func__, &QeldWorld::couplingSolverType); }

// ---- Partitioner ----

void QeldWorldSetPartitionGroupingMode(QeldWorld* world, int mode) {
  setOnPartitioner(world, __func__, &QeldPartitionParameters::groupingMode, mode,
                   QeldPartitionParametersSetGroupingMode, nothing);
}
int QeldWorldGetPartitionGroupingMode(QeldWorld* world) {
  return onPartitioner(world, __func__, QeldPartitionParametersGetGroupingMode);
}
void QeldWorldSetPartitioner(QeldWorld* world, QeldPartitionerFn fn) {
  onPartitioner(world, __func__, QeldPartitionParametersSetPartitioner, fn);
}
QeldPartitionerFn QeldWorldGetPartitioner(QeldWorld* world) {
  return onPartitioner(world, __func__, QeldPartitionParametersGetPartitioner);
}
void QeldWorldSetPartitionEndCallback(QeldWorld* world, QeldPartitionEndFn fn) {
  onPartitioner(world, __func__, QeldPartitionParametersSetEndCallback, fn);
}
QeldPartitionEndFn QeldWorldGetPartitionEndCallback(QeldWorld* world) {
  return onPartitioner(world, __func__, QeldPartitionParametersGetEndCallback);
}
QeldPartitionEndFn QeldWorldSetAutoDisable(QeldWorld* world, int on) {
  return setOnPartitioner(world, __func__, &QeldPartitionParameters::autoDisable, on,
                          QeldPartitionParametersSetAutoDisable, QeldPartitionParametersGetEndCallback);
}
int QeldWorldGetAutoDisable(QeldWorld* world) {
  return onPartitioner(world, __func__, QeldPartitionParametersGetAutoDisable);
}
void QeldWorldSetPartitionerSecondaryMaxSize(QeldWorld* world, int size) {
  setOnPartitioner(world, __func__, &QeldPartitionParameters::secondaryMaxSize, size,
                   QeldPartitionParametersSetSecondaryMaxSize, nothing);
}
int QeldWorldGetPartitionerSecondaryMaxSize(QeldWorld* world) {
  return onPartitioner(world, __func__, QeldPartitionParametersGetSecondaryMaxSize);
}
// Answers the previous depth, the one kept when refused.
int QeldWorldSetPartitionerCrossGroupingDepth(QeldWorld* world, int depth) {
  return setOnPartitioner(world, __func__, &QeldPartitionParameters::crossGroupingDepth, depth,
                          QeldPartitionParametersSetCrossGroupingDepth, QeldPartitionParametersGetCrossGroupingDepth);
}
int QeldWorldGetPartitionerCrossGroupingDepht(QeldWorld* world) {
  return onPartitioner(world, __func__, QeldPartitionParametersGetCrossGroupingDepth);
}
void QeldWorldSetDefaultPartitionGroupingMode(QeldWorld* world) {
  onPartitioner(world, __func__, QeldPartitionParametersSetDefault);
}

void QeldWorldSetQeldWorldOnePassPartitionSizeRatio(double ratio) {
  setThreshold(__func__, "size ratio", ratio, ratioFault(ratio), QeldWorldOnePassPartitionSizeRatio);
}
void QeldWorldSetQeldWorldOnePassPartitionSizeTreshold(int size) {
  setThreshold(__func__, "size threshold", size, QeldsCountFault(size), QeldWorldOnePassPartitionSizeTreshold);
}
// A slice is at most the count threshold wide: a width of 0 would never end.
void QeldWorldSetQeldWorldOnePassPartitionCountTreshold(int count) {
  setThreshold(__func__, "count threshold", count, QeldsSizeFault(count), QeldWorldOnePassPartitionCountTreshold);
}

// ---- Default softness ----

void QeldWorldSetLinearCompliance(QeldWorld* world, double c) { set(world, __func__, c, &Softness::linearCompliance); }
void QeldWorldSetAngularCompliance(QeldWorld* world, double c) {
  set(world, __func__, c, &Softness::angularCompliance);
}
void QeldWorldSetLinearStiffness(QeldWorld* world, double k) {
  setStiffness(world, __func__, "stiffness", k, &Softness::linearCompliance);
}
void QeldWorldSetAngularStiffness(QeldWorld* world, double k) {
  setStiffness(world, __func__, "stiffness", k, &Softness::angularCompliance);
}
void QeldWorldSetLinearDamping(QeldWorld* world, double d) { set(world, __func__, d, &Softness::linearDamping); }
void QeldWorldSetAngularDamping(QeldWorld* world, double d) { set(world, __func__, d, &Softness::angularDamping); }
void QeldWorldSetLinearKineticLoss(QeldWorld* world, double loss) {
  set(world, __func__, loss, &Softness::linearKineticLoss);
}
void QeldWorldSetAngularKineticLoss(QeldWorld* world, double loss) {
  set(world, __func__, loss, &Softness::angularKineticLoss);
}
void QeldWorldSetLinearKineticGain(QeldWorld* world, double gain) {
  setStiffness(world, __func__, "gain", gain, &Softness::linearKineticLoss);
}
void QeldWorldSetAngularKineticGain(QeldWorld* world, double gain) {
  setStiffness(world, __func__, "gain", gain, &Softness::angularKineticLoss);
}

void QeldWorldSetComplianceParameters(QeldWorld* world, double linearCompliance, double angularCompliance,
                                      double linearDamping, double angularDamping, double linearLoss,
                                      double angularLoss) {
  QEL_REFUSE_NULL(world, , "World");
  setSoftness(*world, __func__, linearCompliance, angularCompliance, linearDamping, angularDamping, linearLoss,
              angularLoss);
}

// e and g are the softness terms at h: with c = e·h²/g and d = (1 - g)/(e·h), c·d/h = (1 - g)/g,
// so gamma = 1/(1 + c·d/h) = g and epsilon = c·gamma/h² = e. Kinetic loss = c/h².
void QeldWorldSetComplianceParametersFromEG(QeldWorld* world, double e, double g, double h) {
  QEL_REFUSE_NULL(world, , "World");
  QEL_REFUSE_IF(e == 0.0 || g == 0.0 || h == 0.0 || !std::isfinite(e) || !std::isfinite(g) || !std::isfinite(h), ,
                "e, g and h must be finite and not 0.\n");
  QEL_REFUSE_IF(h < 0.0, , "The time step h must be positive.\n");
  const double compliance = e * h * h / g;
  const double damping = (1.0 - g) / (e * h);
  const double loss = compliance / (h * h);
  setSoftness(*world, __func__, compliance, compliance, damping, damping, loss, loss);
}

bool QeldWorldCheckSoftness(const QeldcConstraintParameters* params, const char* function) {
  QEL_REFUSE_NULL(params, false, "Parameters");
  const QeldsSettingFault settings[] = {
      {"linear compliance", complianceFault(params->linearCompliance)},
      {"angular compliance", complianceFault(params->angularCompliance)},
      {"linear damping", QeldsNonNegativeFault(params->linearDamping)},
      {"angular damping", QeldsNonNegativeFault(params->angularDamping)},
      {"linear kinetic loss", complianceFault(params->linearKineticLoss)},
      {"angular kinetic loss", complianceFault(params->angularKineticLoss)},
  };
  return QeldsAcceptSettings(function, settings, std::size(settings));
}

double QeldWorldGetLinearCompliance(QeldWorld* world) { return get(world, __func__, &Softness::linearCompliance); }
double QeldWorldGetAngularCompliance(QeldWorld* world) { return get(world, __func__, &Softness::angularCompliance); }
double QeldWorldGetLinearDamping(QeldWorld* world) { return get(world, __func__, &Softness::linearDamping); }
double QeldWorldGetAngularDamping(QeldWorld* world) { return get(world, __func__, &Softness::angularDamping); }
double QeldWorldGetLinearKineticLoss(QeldWorld* world) { return get(world, __func__, &Softness::linearKineticLoss); }
double QeldWorldGetAngularKineticLoss(QeldWorld* world) { return get(world, __func__, &Softness::angularKineticLoss); }
double QeldWorldGetLinearStiffness(QeldWorld* world) {
  return getStiffness(world, __func__, &Softness::linearCompliance);
}
double QeldWorldGetAngularStiffness(QeldWorld* world) {
  return getStiffness(world, __func__, &Softness::angularCompliance);
}
double QeldWorldGetLinearKineticGain(QeldWorld* world) {
  return getStiffness(world, __func__, &Softness::linearKineticLoss);
}
double QeldWorldGetAngularKineticGain(QeldWorld* world) {
  return getStiffness(world, __func__, &Softness::angularKineticLoss);
}

void QeldWorldUpdateConstraintParameters(QeldWorld* world) {
  QEL_REFUSE_NULL(world, , "World");
  QeldcUpdateConstraintParameters(&world->constraintParameters, 0, 0.0, 0.0, 0.0, world->timeStep);
  for (int i = 0; i < world->groupingCount; ++i)
    QeldcUpdateConstraintParameters(&world->groupings[i]->constraintParameters, i, 0.0, 0.0, 0.0, world->timeStep);
}
