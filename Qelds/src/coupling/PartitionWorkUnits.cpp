#include "PartitionWorkUnits.h"

#include <ZyFoundation/ZyLog.h>

#include <cmath>
#include <cstring>
#include <optional>

#include "QelCheck.h"
#include "QeldsBody.h"
#include "QeldsConstraints.h"
#include "QeldsTimelineIntervalGuardWithPartitionID.h"
#include "StepperData.h"
#include "WorldStepper.h"

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
void BasePartitionWorkUnit::handOver() { __tsan_release(this); }
void BasePartitionWorkUnit::takeBack() { __tsan_acquire(this); }
#else
void BasePartitionWorkUnit::handOver() {}
void BasePartitionWorkUnit::takeBack() {}
#endif

void BasePartitionWorkUnit::enableLCPProfiling(bool on) {
  for (int k = 0; k < count; ++k)
    if (QeldsConstraints* rows = partitions[k]->constraints()) rows->lcpProfiling = on ? 1 : 0;
}

namespace {

// The stepper divides by h and h^2 and multiplies by h: h finite, and 1/h^2 too.
bool validStep(double h) { return std::isfinite(h) && h > 0.0 && std::isfinite(1.0 / (h * h)); }

// What the world unpacks from a partition that was not solved: no multiplier, no force.
void clearResults(QeldsConstraints* rows) {
  if (!rows) return;
  if (rows->rowCount > 0) std::memset(rows->lambda, 0, sizeof(double) * rows->rowCount);
  if (rows->blockCount > 0) std::memset(rows->blockForce, 0, sizeof(double) * 8 * rows->blockCount);
}

// What a partition lacks to be solved, in the order it is looked for.
enum Fault : uint8_t { kNoFault, kNoRowStore, kNoFrame, kNoPool, kNoLCPFunction, kNoSolver };

// The first fault of the slot; value is the index or id concerned.
Fault faultOf(const StepperData* sd, int& value) {
  value = 0;
  if (!sd->constraints()) return kNoRowStore;
  if (!sd->frame()) return kNoFrame;
  if (!sd->memoryPool()) return kNoPool;
  if (!sd->lcp_solver()) {
    value = sd->parameters.lcp.functionIndex;
    return kNoLCPFunction;
  }
  // An id out of range, unknown to the registry, or whose factory was deleted.
  if (!sd->ct_solver()) {
    value = sd->parameters.constraintSolverId;
    return kNoSolver;
  }
  return kNoFault;
}

void logFault(Fault fault, unsigned position, int value) {
  switch (fault) {
    case kNoRowStore:
      Zy::LogError("QeldsStep: Partition %u has no row store and is not solved.\n", position);
      break;
    case kNoFrame:
      Zy::LogError("QeldsStep: Partition %u has no solver frame and is not solved.\n", position);
      break;
    case kNoPool:
      Zy::LogError("QeldsStep: Partition %u has no solver memory pool and is not solved.\n", position);
      break;
    case kNoLCPFunction:
      Zy::LogError("QeldsStep: Partition %u has no LCP function %d and is not solved.\n", position, value);
      break;
    case kNoSolver:
      Zy::LogError("QeldsStep: Partition %u has no constraint solver %d and is not solved.\n", position, value);
      break;
    case kNoFault:
      break;
  }
}

// Whether the partition can be solved this step; says why not, once while the cause lasts (a
// step refused for its h is said every time: the world gave a step without meaning).
bool solvableThisStep(StepperData* sd, unsigned position) {
  const double h = sd->parameters.h;
  if (!validStep(h))
    return QelRefuse("QeldsStep", "Partition %u has no usable time step (h = %g) and is not solved.\n", position, h);
  int value = 0;
  const Fault fault = faultOf(sd, value);
  if (fault != sd->reportedFault || value != sd->reportedFaultValue) logFault(fault, position, value);
  sd->reportedFault = fault;
  sd->reportedFaultValue = value;
  return fault == kNoFault;
}

}  // namespace

void setupPartition(StepperData* sd, unsigned position, bool primary, const char* label,
                    PartitionSetupStatistics& statistics) {
  QeldsTimelineIntervalGuardWithPartitionID interval(label, static_cast<int>(position), primary);
  sd->couplingIterations = 0;
  sd->restoreOwned();
  QeldsConstraints* rows = sd->constraints();
  sd->unsolved = solvableThisStep(sd, position) ? 0 : 1;
  // A secondary partition's bodies got their non-inertial forces with their primary partition:
  // its body preparation leaves them out (primary false).
  if (sd->unsolved) {
    // Packed multipliers (warm-start values) must not become forces.
    clearResults(rows);
    if (validStep(sd->parameters.h))
      WorldStepper::prepareBodies(sd->bodies, sd->bodyCount, sd->parameters.h, sd->noAddedMass != 0, primary);
  } else {
    WorldStepper* stepper = sd->model();
    stepper->nonInertialForces = primary ? 1 : 0;
    stepper->setup(rows, &sd->parameters, sd->bodies, sd->bodyCount, sd->noAddedMass != 0, sd->lcp_solver(),
                   sd->linear_solver(), sd->ct_solver(), true);
    stepper->initialize();
  }
  sd->partitionIndex = static_cast<int>(position);
  if (primary) {
    for (int k = 0; k < sd->bodyCount; ++k) {
      sd->bodies[k]->solverPartition = static_cast<int32_t>(position);
      sd->bodies[k]->primaryIndex = k;
    }
  }
  if (rows) {
    const double r = rows->rowCount;
    statistics.rows += static_cast<unsigned>(rows->rowCount);
    statistics.envelope += r * r * rows->envelopeFill;
    statistics.zeros += r * r * rows->envelopeZeros;
  }
  ++sd->couplingBudget;
}

void preSyncForces(StepperData* sd) {
  if (!sd->unsolved) sd->model()->pre_sync_forces();
}

void getForces(StepperData* sd) {
  if (!sd->unsolved) sd->model()->get_forces();
}

void postSyncForces(StepperData* sd) {
  if (!sd->unsolved) sd->model()->post_sync_forces();
}

void computeAcceleration(StepperData* sd) {
  if (!sd->unsolved)
    sd->model()->computeAcceleration();
  else
    QeldsBodyUpdateAcceleration(sd->bodies, sd->bodyCount, sd->noAddedMass != 0);
}

void cleanupPartition(StepperData* sd) {
  if (!sd->unsolved) sd->model()->cleanup();
}

namespace {

// op(sd, position) over the unit's partitions in order, each inside the timeline interval label
// when there is one; then the unit is empty.
template <class Op>
void forEachPartition(BasePartitionWorkUnit& unit, const char* label, Op op) {
  unit.takeBack();
  for (int k = 0; k < unit.count; ++k) {
    std::optional<QeldsTimelineIntervalGuardWithPartitionID> interval;
    if (label) interval.emplace(label, static_cast<int>(unit.partitionIndices[k]), unit.primary);
    op(unit.partitions[k], unit.partitionIndices[k]);
  }
  unit.count = 0;
  unit.handOver();
}

}  // namespace

void SetupPartitionWorkUnit::process() {
  forEachPartition(*this, nullptr, [this](StepperData* sd, unsigned position) {
    setupPartition(sd, position, true, "solver:work_multi:setup:partition", sums);
  });
}

void PreAndUpdatePartitionWorkUnit::process() {
  forEachPartition(*this, "solver:work_multi:update:partition", [](StepperData* sd, unsigned) {
    preSyncForces(sd);
    getForces(sd);
  });
}

void UpdatePartitionWorkUnit::process() {
  forEachPartition(*this, nullptr, [](StepperData* sd, unsigned) { getForces(sd); });
}

void AccelerationPartitionWorkUnit::process() {
  forEachPartition(*this, nullptr, [](StepperData* sd, unsigned) { computeAcceleration(sd); });
}

void CleanUpPartitionWorkUnit::process() {
  forEachPartition(*this, "solver:work_multi:cleanup:partition", [](StepperData* sd, unsigned) { cleanupPartition(sd); });
}
