#include <Zy/ZyFrame>
#include <Zy/ZySolverParameters>
#include <ZyFoundation/ZyLog.h>

#include <cmath>
#include <cstdio>
#include <type_traits>

#include "QelCheck.h"
#include "QelScalar.h"
#include "QeldWorld.h"
#include "ZyConstraintSolverRegistry.h"

namespace Zy {

// The class is a view: a pointer to the world's record is a pointer to it.
static_assert(sizeof(ZySolverParameters) == sizeof(QeldGrouping), "no fields of its own");
static_assert(std::is_standard_layout_v<ZySolverParameters>, "the record's layout");
static_assert(!std::is_polymorphic_v<ZySolverParameters>, "no virtual operations: no table pointer in front");

namespace {

constexpr const char* kScope = "ZySolverParameters";
constexpr double kStepWhenZero = 1.0 / 60.0;

// "ZySolverParameters::<method>": the name a block check refuses in.
struct MethodName {
  explicit MethodName(const char* method) { std::snprintf(text, sizeof text, "%s::%s", kScope, method); }
  char text[96];
};

// The world's default block when g is group 0, else null.
QeldWorld* worldOfGroupZero(const QeldGrouping& g) { return g.solverGroup == 0 ? g.world : nullptr; }

// Stores value in field(block) of the record and, for group 0, of the world's default block, once
// the record's block holding it passes check (which refuses in the method's name). field maps a
// block to the setting's member. True when stored.
template <class Block, class Field, class T>
bool writeSetting(QeldGrouping& g, Block QeldGrouping::*recordBlock, Block QeldWorld::*worldBlock,
                  bool (*check)(const Block*, const char*), const char* method, Field field, T value) {
  Block candidate = g.*recordBlock;
  field(candidate) = value;
  if (!check(&candidate, MethodName(method).text)) return false;
  field(g.*recordBlock) = value;
  if (QeldWorld* world = worldOfGroupZero(g)) field(world->*worldBlock) = value;
  return true;
}

template <class Field, class T>
bool writeSolverSetting(QeldGrouping& g, const char* method, Field field, T value) {
  return writeSetting(g, &QeldGrouping::solverParameters, &QeldWorld::solverParameters, QeldsParametersCheck, method,
                      field, value);
}
template <class Field, class T>
bool writeConstraintSetting(QeldGrouping& g, const char* method, Field field, T value) {
  return writeSetting(g, &QeldGrouping::constraintParameters, &QeldWorld::constraintParameters,
                      QeldWorldCheckSoftness, method, field, value);
}

// The settings of a block over the world's default block; the world keeps what is its own:
// the step, the dump text, the solver frame and its pool.
void copySettingsIntoWorld(QeldsParameters& world, const QeldsParameters& settings) {
  QeldsParameters taken = settings;
  taken.h = world.h;
  taken.lcp.problemDumpDescription = world.lcp.problemDumpDescription;
  taken.poolBuffer = world.poolBuffer;
  taken.memoryPool = world.memoryPool;
  taken.poolSize = world.poolSize;
  taken.heapBytesNeeded = world.heapBytesNeeded;
  taken.frame = world.frame;
  world = taken;
}

// The field of a setting, as a function of its block.
#define ZY_SETTING(block, member) [](block& b) -> auto& { return b.member; }
#define ZY_SOLVER(member) ZY_SETTING(QeldsParameters, member)
#define ZY_SOFTNESS(member) ZY_SETTING(QeldcConstraintParameters, member)

}  // namespace

ZySolverParameters* ZySolverParameters::fromGrouping(QeldGrouping* grouping) {
  return static_cast<ZySolverParameters*>(grouping);
}
const ZySolverParameters* ZySolverParameters::fromGrouping(const QeldGrouping* grouping) {
  return static_cast<const ZySolverParameters*>(grouping);
}

// ---- Solver-parameter block ----

int ZySolverParameters::getConstraintSolverMaxCouplingIteration() const { return solverParameters.maxCouplingIterations; }
void ZySolverParameters::setConstraintSolverMaxCouplingIteration(int count) {
  writeSolverSetting(*this, __func__, ZY_SOLVER(maxCouplingIterations), count);
}
int ZySolverParameters::getConstraintStdSolverMaxIteration() const { return solverParameters.lcp.maxIterations; }
void ZySolverParameters::setConstraintStdSolverMaxIteration(int count) {
  writeSolverSetting(*this, __func__, ZY_SOLVER(lcp.maxIterations), count);
}
double ZySolverParameters::getConstraintStdSolverTolerance() const { return solverParameters.lcp.tolerance; }
void ZySolverParameters::setConstraintStdSolverTolerance(double tolerance) {
  writeSolverSetting(*this, __func__, ZY_SOLVER(lcp.tolerance), tolerance);
}
int ZySolverParameters::getScaleBoxMaxIteration() const { return solverParameters.lcp.scaledBoxMaxIterations; }
void ZySolverParameters::setScaleBoxMaxIteration(int count) {
  writeSolverSetting(*this, __func__, ZY_SOLVER(lcp.scaledBoxMaxIterations), count);
}
double ZySolverParameters::getScaleBoxTolerance() const { return solverParameters.lcp.scaledBoxTolerance; }
void ZySolverParameters::setScaleBoxTolerance(double tolerance) {
  writeSolverSetting(*this, __func__, ZY_SOLVER(lcp.scaledBoxTolerance), tolerance);
}
int ZySolverParameters::getConstraintIterativeSolverMaxIteration() const {
  return solverParameters.iterativeMaxIterations;
}
void ZySolverParameters::setConstraintIterativeSolverMaxIteration(int count) {
  writeSolverSetting(*this, __func__, ZY_SOLVER(iterativeMaxIterations), count);
}
double ZySolverParameters::getConstraintIterativeSolverTolerance() const { return solverParameters.iterativeTolerance; }
void ZySolverParameters::setConstraintIterativeSolverTolerance(double tolerance) {
  writeSolverSetting(*this, __func__, ZY_SOLVER(iterativeTolerance), tolerance);
}

bool ZySolverParameters::isWarmStartingEnabled() const { return solverParameters.warmStarting != 0; }
void ZySolverParameters::enableWarmStarting(bool enable) { solverParameters.warmStarting = enable ? 1 : 0; }

unsigned int ZySolverParameters::getConstraintSolver() const {
  return static_cast<unsigned int>(solverParameters.constraintSolverId);
}
// An id the registry does not know would leave the partition without a solver at the step.
void ZySolverParameters::setConstraintSolver(unsigned int id) {
  if (!writeSolverSetting(*this, __func__, ZY_SOLVER(constraintSolverId), static_cast<int32_t>(id))) return;
  warmStartIterativeSolver(id);
}

// Block Gauss-Seidel carries a stack's weight down by about one contact layer per sweep: from
// zero multipliers each step, twenty sweeps cannot hold twenty layers. Choosing the iterative
// solver therefore starts its matched contacts (and warm-startable joint rows) from the last
// step's multipliers, in the record and, for group 0, in the world's default block, as the
// solver id itself; enableWarmStarting(false) afterwards still turns it off.
void ZySolverParameters::warmStartIterativeSolver(unsigned int id) {
  if (id != ZyConstraintSolverRegistry::instance()->getId("itr_constraint_solver")) return;
  solverParameters.warmStarting = 1;
  if (QeldWorld* world = worldOfGroupZero(*this)) world->solverParameters.warmStarting = 1;
}

bool ZySolverParameters::setConstraintSolverByName(const char* name) {
  QEL_REFUSE_IN(kScope, !name, false, "name is null.\n");
  const uint32_t id = ZyConstraintSolverRegistry::instance()->getId(name);
  if (id == ZyConstraintSolverRegistry::kInvalidId) {
    LogDebug("ZySolverParameters::setConstraintSolver: solver %s not found, make sure all the solver are being "
             "registered prior calling this function.",
             name);
    return false;
  }
  if (!writeSolverSetting(*this, "setConstraintSolver", ZY_SOLVER(constraintSolverId), static_cast<int32_t>(id)))
    return false;
  warmStartIterativeSolver(id);
  return true;
}

const char* ZySolverParameters::getConstraintSolverName() const {
  return ZyConstraintSolverRegistry::instance()->getSolverName(getConstraintSolver());
}

// ---- Constraint-parameter block ----

double ZySolverParameters::getConstraintLinearCompliance() const { return constraintParameters.linearCompliance; }
void ZySolverParameters::setConstraintLinearCompliance(double compliance) {
  writeConstraintSetting(*this, __func__, ZY_SOFTNESS(linearCompliance), compliance);
}
double ZySolverParameters::getConstraintAngularCompliance() const { return constraintParameters.angularCompliance; }
void ZySolverParameters::setConstraintAngularCompliance(double compliance) {
  writeConstraintSetting(*this, __func__, ZY_SOFTNESS(angularCompliance), compliance);
}
double ZySolverParameters::getConstraintLinearDamping() const { return constraintParameters.linearDamping; }
void ZySolverParameters::setConstraintLinearDamping(double damping) {
  writeConstraintSetting(*this, __func__, ZY_SOFTNESS(linearDamping), damping);
}
double ZySolverParameters::getConstraintAngularDamping() const { return constraintParameters.angularDamping; }
void ZySolverParameters::setConstraintAngularDamping(double damping) {
  writeConstraintSetting(*this, __func__, ZY_SOFTNESS(angularDamping), damping);
}
double ZySolverParameters::getConstraintLinearKineticLoss() const { return constraintParameters.linearKineticLoss; }
void ZySolverParameters::setConstraintLinearKineticLoss(double loss) {
  writeConstraintSetting(*this, __func__, ZY_SOFTNESS(linearKineticLoss), loss);
}
double ZySolverParameters::getConstraintAngularKineticLoss() const { return constraintParameters.angularKineticLoss; }
void ZySolverParameters::setConstraintAngularKineticLoss(double loss) {
  writeConstraintSetting(*this, __func__, ZY_SOFTNESS(angularKineticLoss), loss);
}

void ZySolverParameters::setConstraintComplianceParameters(double linearCompliance, double angularCompliance,
                                                           double linearDamping, double angularDamping,
                                                           double linearKineticLoss, double angularKineticLoss) {
  setConstraintLinearCompliance(linearCompliance);
  setConstraintLinearDamping(linearDamping);
  setConstraintLinearKineticLoss(linearKineticLoss);
  setConstraintAngularCompliance(angularCompliance);
  setConstraintAngularDamping(angularDamping);
  setConstraintAngularKineticLoss(angularKineticLoss);
}

// Checked here, so that a refusal names this method rather than the low-level one; the record's
// compliances are finite and not negative, as their setters keep them.
void ZySolverParameters::setCriticalConstraintParameters(double dampingRatio, double h) {
  const MethodName name(__func__);
  if (!criticalRatioAndStepHaveMeaning(name.text, dampingRatio, h)) return;
  const double step = h == 0.0 ? kStepWhenZero : h;
  const double terms[] = {constraintParameters.linearCompliance == 0.0
                              ? 0.0
                              : step * dampingRatio / constraintParameters.linearCompliance,
                          constraintParameters.angularCompliance == 0.0
                              ? 0.0
                              : step * dampingRatio / constraintParameters.angularCompliance,
                          constraintParameters.linearCompliance / step, constraintParameters.angularCompliance / step};
  QEL_REFUSE_IN(kScope, !QelAllFinite(terms, 4), , "the damping or the kinetic loss would not be finite.\n");
  QeldcSetCriticalConstraintParameters(&constraintParameters, constraintParameters.linearCompliance,
                                       constraintParameters.angularCompliance, h, dampingRatio);
}

// Records carry no dump text of their own (the world's block owns it).
void ZySolverParameters::set(const ZySolverParameters& other) {
  solverParameters = other.solverParameters;
  solverParameters.lcp.problemDumpDescription = nullptr;
  constraintParameters = other.constraintParameters;
  if (QeldWorld* world = worldOfGroupZero(*this)) {
    copySettingsIntoWorld(world->solverParameters, other.solverParameters);
    world->constraintParameters = other.constraintParameters;
  }
}

// ---- Grouping fields ----

void ZySolverParameters::setSecondarySolverGroup(int group) {
  QEL_REFUSE_IN(kScope, group < 0, , "group %d is negative.\n", group);
  // The world refuses a group it cannot make; the old one stays then.
  if (!QeldGroupingGet(world, group)) return;
  secondarySolverGroup = group;
}

void ZySolverParameters::setPartitionPartMaxCount(int count) {
  if (QeldsAcceptSetting(MethodName(__func__).text, "partition part maximum count", QeldsSizeFault(count)))
    partitionPartMaxCount = count;
}

#undef ZY_SOFTNESS
#undef ZY_SOLVER
#undef ZY_SETTING

// ---- Critical damping and loss ----

double ZySolverParameters::getCriticalTimeStep() {
  const double h = ZyFrame::instance()->getTimeStep();
  return h == 0.0 ? kStepWhenZero : h;
}

bool ZySolverParameters::criticalRatioAndStepHaveMeaning(const char* caller, double dampingRatio, double h) {
  if (dampingRatio >= 0.0 && std::isfinite(dampingRatio) && h >= 0.0 && std::isfinite(h)) return true;
  QelRefuse(caller, "the damping ratio %g and the time step %g must be finite and not negative.\n", dampingRatio, h);
  return false;
}

namespace {

// c = 1/stiffness (0 for the largest double), once the stiffness has a meaning and c is finite;
// else refused in the caller's name and NaN.
double criticalCompliance(const char* caller, double stiffness) {
  if (!(stiffness > 0.0) || !std::isfinite(stiffness) || !QelComplianceIsFinite(stiffness)) {
    QelRefuse(caller, "the stiffness %g must be positive and finite with a finite inverse.\n", stiffness);
    return NAN;
  }
  return QelComplianceFromStiffness(stiffness);
}

// The value, or 0 with a refusal when it is not finite.
double finiteOrRefused(const char* caller, double value) {
  if (std::isfinite(value)) return value;
  QelRefuse(caller, "the result would not be finite.\n");
  return 0.0;
}

}  // namespace

double ZySolverParameters::criticalDamping(const char* caller, double stiffness, double dampingRatio, double h) {
  const double c = criticalCompliance(caller, stiffness);
  if (std::isnan(c) || !criticalRatioAndStepHaveMeaning(caller, dampingRatio, h)) return 0.0;
  if (h == 0.0) h = kStepWhenZero;
  return c == 0.0 ? 0.0 : finiteOrRefused(caller, h * dampingRatio / c);
}

double ZySolverParameters::criticalLoss(const char* caller, double stiffness, double h) {
  const double c = criticalCompliance(caller, stiffness);
  if (std::isnan(c) || !criticalRatioAndStepHaveMeaning(caller, 0.0, h)) return 0.0;
  if (h == 0.0) h = kStepWhenZero;
  return finiteOrRefused(caller, c / h);
}

double ZySolverParameters::getCriticalDamping(double stiffness, double dampingRatio, double h) {
  return criticalDamping(MethodName(__func__).text, stiffness, dampingRatio, h);
}

double ZySolverParameters::getCriticalLoss(double stiffness, double h) {
  return criticalLoss(MethodName(__func__).text, stiffness, h);
}

}  // namespace Zy
