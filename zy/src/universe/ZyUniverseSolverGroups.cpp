// The universe's solver groups (the world's grouping records seen as ZySolverParameters), its
// world-wide solver and partitioner settings and gravity. Each setting passes to the world,
// which refuses what has no meaning for it; the checks here are those the world cannot make.
#include <Zy/ZySolverParameters>
#include <Zy/ZyUniverse>

#include <climits>
#include <cmath>

#include "QelCheck.h"
#include "QelScalar.h"
#include "QeldGrouping.h"
#include "QeldWorld.h"
#include "QeldWorldStepSolverData.h"
#include "QeldcConstraintParameters.h"

namespace Zy {

namespace {

constexpr const char* kScope = "ZyUniverse";
constexpr double kEarthGravity = 9.80665;
// The world makes no grouping of this number or above.
constexpr int kSolverGroupLimit = 65536;

ZySolverParameters* recordOf(QeldWorld* world, int i) { return ZySolverParameters::fromGrouping(world->groupings[i]); }

QeldcConstraintParameters defaultConstraintParameters() {
  QeldcConstraintParameters p{};
  QeldcSetDefaultConstraintParameters(&p);
  return p;
}

}  // namespace

// --- solver groups ---

// A new group starts as a copy of group 0's parameters, not of the world's defaults, and is
// announced once it is one. Groups the world made before refusing are announced too.
ZySolverParameters* ZyUniverse::getSolverParameters(int i) {
  QEL_REFUSE_IN(kScope, i < 0, nullptr, "group %d is negative.\n", i);
  QEL_REFUSE_IN(kScope, i >= kSolverGroupLimit, nullptr, "group %d is not below %d.\n", i, kSolverGroupLimit);
  const int before = getSolverGroupCount();
  QeldGrouping* grouping = QeldGroupingGet(mWorld, i);
  const int after = getSolverGroupCount();
  for (int k = before; k < after; ++k) {
    ZySolverParameters* group = recordOf(mWorld, k);
    if (k > 0) group->set(*recordOf(mWorld, 0));
    for (ZyUniverseObserver* observer : observersCopy()) observer->onSolverGroupAdded(group);
  }
  return ZySolverParameters::fromGrouping(grouping);
}

int ZyUniverse::getSolverGroupCount() const { return mWorld ? mWorld->groupingCount : 0; }

// Everything is checked before the group is made, in this method's name.
void ZyUniverse::setCriticalConstraintParameters(int group, double dampingRatio) {
  QEL_REFUSE_IN(kScope, group < 0, , "group %d is negative.\n", group);
  QEL_REFUSE_IN(kScope, group >= kSolverGroupLimit, , "group %d is not below %d.\n", group, kSolverGroupLimit);
  const double h = ZySolverParameters::getCriticalTimeStep();
  if (!ZySolverParameters::criticalRatioAndStepHaveMeaning("ZyUniverse::setCriticalConstraintParameters", dampingRatio,
                                                           h))
    return;
  if (ZySolverParameters* p = getSolverParameters(group)) p->setCriticalConstraintParameters(dampingRatio, h);
}

// Stiffness is the inverse of the default compliance (the largest double for 0).
double ZyUniverse::getDefaultConstraintLinearStiffness() {
  return QelStiffnessFromCompliance(defaultConstraintParameters().linearCompliance);
}
double ZyUniverse::getDefaultConstraintAngularStiffness() {
  return QelStiffnessFromCompliance(defaultConstraintParameters().angularCompliance);
}
double ZyUniverse::getDefaultConstraintLinearDamping() { return defaultConstraintParameters().linearDamping; }
double ZyUniverse::getDefaultConstraintAngularDamping() { return defaultConstraintParameters().angularDamping; }
double ZyUniverse::getDefaultConstraintLinearLoss() { return defaultConstraintParameters().linearKineticLoss; }
double ZyUniverse::getDefaultConstraintAngularLoss() { return defaultConstraintParameters().angularKineticLoss; }

double ZyUniverse::getCriticalDamping(double stiffness, double dampingRatio) const {
  return ZySolverParameters::criticalDamping("ZyUniverse::getCriticalDamping", stiffness, dampingRatio,
                                             ZySolverParameters::getCriticalTimeStep());
}

// The ratio does not enter the loss.
double ZyUniverse::getCriticalLoss(double stiffness, double dampingRatio) const {
  (void)dampingRatio;
  return ZySolverParameters::criticalLoss("ZyUniverse::getCriticalLoss", stiffness,
                                          ZySolverParameters::getCriticalTimeStep());
}

// --- world-wide settings ---

// Cross grouping is the world's grouping mode 1; -1 stands for mode 0 and keeps the depth.
void ZyUniverse::setPartitionerCrossGroupingDepth(int depth) {
  QEL_REFUSE_IN(kScope, depth < -1, , "depth %d is below -1.\n", depth);
  if (depth == -1) {
    QeldWorldSetPartitionGroupingMode(mWorld, 0);
    return;
  }
  QeldWorldSetPartitionGroupingMode(mWorld, 1);
  QeldWorldSetPartitionerCrossGroupingDepth(mWorld, depth);
}

int ZyUniverse::getPartitionerCrossGroupingDepth() const {
  if (QeldWorldGetPartitionGroupingMode(mWorld) == 0) return -1;
  return QeldWorldGetPartitionerCrossGroupingDepht(mWorld);
}

void ZyUniverse::setPartitionerMaxSecondarySize(int size) { QeldWorldSetPartitionerSecondaryMaxSize(mWorld, size); }
int ZyUniverse::getPartitionerMaxSecondarySize() const { return QeldWorldGetPartitionerSecondaryMaxSize(mWorld); }

void ZyUniverse::setDynamicsMultithreaded(bool enable) { QeldWorldSetSolverThreaded(mWorld, enable ? 1 : 0); }
bool ZyUniverse::getDynamicsMultithreaded() const { return QeldWorldGetSolverThreaded(mWorld) != 0; }

// The world has no setter of its own for these two fields.
void ZyUniverse::setMaxSimultaneousSolverCount(int count) {
  QEL_REFUSE_IN(kScope, count < 1, , "count %d is not positive.\n", count);
  QEL_REFUSE_IN(kScope, !mWorld, , "the universe has no world.\n");
  mWorld->maxSimultaneousSolverCount = count;
}
int ZyUniverse::getMaxSimultaneousSolverCount() const { return mWorld ? mWorld->maxSimultaneousSolverCount : 0; }

void ZyUniverse::setSolverPartitionSplitting(SolverPartitionSplittingEnum splitting) {
  QEL_REFUSE_IN(kScope, splitting < kSolverPartitionSplittingAutomatic || splitting > kSolverPartitionSplittingSliced, ,
                "splitting %d is not 0, 1 or 2.\n", static_cast<int>(splitting));
  QEL_REFUSE_IN(kScope, !mWorld, , "the universe has no world.\n");
  mWorld->partitionSplittingMode = splitting;
}
ZyUniverse::SolverPartitionSplittingEnum ZyUniverse::getSolverPartitionSplitting() const {
  return static_cast<SolverPartitionSplittingEnum>(mWorld ? mWorld->partitionSplittingMode : 0);
}

// The world counts in int.
void ZyUniverse::setPartitionCouplingMaxIterationCount(unsigned int count) {
  QEL_REFUSE_IN(kScope, count > static_cast<unsigned int>(INT_MAX), , "count %u is above %d.\n", count, INT_MAX);
  QeldWorldSetCouplingIterations(mWorld, static_cast<int>(count));
}
unsigned int ZyUniverse::getPartitionCouplingMaxIterationCount() const {
  return static_cast<unsigned int>(QeldWorldGetCouplingIterations(mWorld));
}
void ZyUniverse::setSolverMaxCouplingIteration(int count) { QeldWorldSetCouplingIterations(mWorld, count); }
int ZyUniverse::getSolverMaxCouplingIteration() const { return QeldWorldGetCouplingIterations(mWorld); }

void ZyUniverse::setGlobalCouplingSolverGroup(int group) {
  QEL_REFUSE_IN(kScope, group < -1, , "group %d is below -1.\n", group);
  mGlobalCouplingSolverGroup = group;
}

void ZyUniverse::enableLCPPivotCounting(bool enable) { QeldWorldEnableLCPPivotCounting(mWorld, enable ? 1 : 0); }
bool ZyUniverse::isLCPPivotCountingEnabled() const { return QeldWorldIsLCPPivotCountingEnabled(mWorld) != 0; }
void ZyUniverse::setAutoSleep(bool enable) { QeldWorldSetAutoDisable(mWorld, enable ? 1 : 0); }
bool ZyUniverse::getAutoSleep() const { return QeldWorldGetAutoDisable(mWorld) != 0; }
void ZyUniverse::resetDynamics() { QeldWorldResetDynamics(mWorld); }
int ZyUniverse::getLastPartitionCount() const { return mWorld ? mWorld->partitionOutput.partitionCount : 0; }
void ZyUniverse::printDynamicsSolverMemoryUsage() const { QeldWorldPrintMemoryUsage(mWorld); }
void ZyUniverse::enableLCPMatrixProfiling(bool enable) { QeldWorldEnableLCPMatrixProfiling(mWorld, enable ? 1 : 0); }
double ZyUniverse::getLCPMatrixPctEnvelopeSize() const { return QeldWorldLCPMatrixEnvelopeSize(mWorld); }
double ZyUniverse::getLCPMatrixPctOfZeroInEnvelope() const { return QeldWorldLCPMatrixNbZeroInEnvelope(mWorld); }
int ZyUniverse::getPartitionCouplingIterationCount() const { return QeldWorldGetCouplingIterationCount(mWorld); }
bool ZyUniverse::hasPartitionCouplingConverged() const { return QeldWorldGetCouplingConverged(mWorld); }

// --- gravity ---

void ZyUniverse::getGravity(double* gravity) const {
  QEL_REFUSE_IN(kScope, !gravity, , "output is null.\n");
  QeldWorldGetGravity(mWorld, gravity);
}

ZyMath::Vector3T<double> ZyUniverse::getGravity() const {
  ZyMath::Vector3T<double> g;
  QeldWorldGetGravity(mWorld, g.data());
  return g;
}

void ZyUniverse::setGravity(const ZyMath::Vector3T<double>& gravity) { setGravity(gravity[0], gravity[1], gravity[2]); }

// The world wakes its sleeping bodies; the fluid states then take the new gravity.
void ZyUniverse::setGravity(double x, double y, double z) {
  const double g[3] = {x, y, z};
  QEL_REFUSE_IN(kScope, !QelIsFinite3(g), , "gravity (%g, %g, %g) is not finite.\n", x, y, z);
  QeldWorldSetGravity(mWorld, x, y, z);
  updateFluidStateGravity();
}

void ZyUniverse::setEarthGravity() { setGravity(0.0, 0.0, -kEarthGravity); }

void ZyUniverse::stepSolverData(const std::vector<ZySolverData*>& records) {
  QEL_REFUSE_IN(kScope, !mWorld, , "the universe has no world.\n");
  QeldWorldStepSolverData(mWorld, records);
}

}  // namespace Zy
