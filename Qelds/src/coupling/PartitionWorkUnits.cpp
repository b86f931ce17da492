/*
 * Runs the phases of a partition's solve, either directly or through units that apply one phase to
 * a batch. Setup comes first: it decides whether the slot is solved this step and records that in
 * the slot's unsolved flag, which the later phases obey without checking again. Accelerations need
 * the solved forces, and cleanup ends the stepper's work. Setup statistics are summed into the
 * caller's object, so parallel units can each keep their own.
 */
#include "PartitionWorkUnits.h"

#include <ZyFoundation/ZyLog.h>

#include <optional>

#include "PartitionFaults.h"
#include "QelCheck.h"
#include "QeldsBody.h"
#include "QeldsConstraints.h"
#include "QeldsTimelineIntervalGuardWithPartitionID.h"
#include "StepperData.h"
#include "WorldStepper.h"

// Reaches the partitions currently in the unit, so it has to be called between filling and
// process(), which sets the count to 0.
void BasePartitionWorkUnit::enableLCPProfiling(bool on) {
  for (int k = 0; k < count; ++k)
    if (QeldsConstraints* rows = partitions[k]->constraints()) rows->lcpProfiling = on ? 1 : 0;
}

void setupPartition(StepperData* sd, unsigned position, bool primary, const char* label,
                    PartitionSetupStatistics& statistics) {
  QeldsTimelineIntervalGuardWithPartitionID interval(label, static_cast<int>(position), primary);
  sd->couplingIterations = 0;
  sd->restoreOwned();
  QeldsConstraints* rows = sd->constraints();
  sd->unsolved = QeldsPartitionSolvableThisStep(sd, position) ? 0 : 1;
  // A secondary partition's bodies got their non-inertial forces with their primary partition:
  // its body preparation leaves them out (primary false).
  if (sd->unsolved) {
    // Packed multipliers (warm-start values) must not become forces.
    QeldsClearPartitionResults(rows);
    // The bodies still have to move under their applied forces, but preparing them needs a usable
    // h.
    if (QeldsUsableTimeStep(sd->parameters.h))
      WorldStepper::prepareBodies(sd->bodies, sd->bodyCount, sd->parameters.h, sd->noAddedMass != 0, primary);
  } else {
    WorldStepper* stepper = sd->model();
    // Must be set before setup, which prepares the bodies.
    stepper->nonInertialForces = primary ? 1 : 0;
    stepper->setup(rows, &sd->parameters, sd->bodies, sd->bodyCount, sd->noAddedMass != 0, sd->lcp_solver(),
                   sd->linear_solver(), sd->ct_solver(), true);
    stepper->initialize();
  }
  sd->partitionIndex = static_cast<int>(position);
  if (primary) {
    for (int k = 0; k < sd->bodyCount; ++k) {
      // Written for primary partitions alone; a secondary one shares these bodies and would
      // overwrite their home partition and index.
      sd->bodies[k]->solverPartition = static_cast<int32_t>(position);
      sd->bodies[k]->primaryIndex = k;
    }
  }
  if (rows) {
    // Held as a double because the square can exceed an int: 50000 rows give 2.5e9. A partition of
    // 100 rows with a fill of 0.3 adds 3000 to the envelope sum.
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
  // The interval is created inside the loop body, so it closes after each partition and not after
  // the batch.
  for (int k = 0; k < unit.count; ++k) {
    std::optional<QeldsTimelineIntervalGuardWithPartitionID> interval;
    if (label) interval.emplace(label, static_cast<int>(unit.partitionIndices[k]), unit.primary);
    op(unit.partitions[k], unit.partitionIndices[k]);
  }
  unit.count = 0;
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
