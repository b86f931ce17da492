/*
 * Solves a slice of partitions by repeated passes, on the calling thread or with work units on the
 * frame's pool. work() sets up every slot, then alternates a pass over the secondary partitions
 * with one over the primary ones, and finally computes the accelerations and cleans up. The
 * partition list holds the primaries first, so a position below primaryCount means primary. Each
 * slot's budget and iteration count decide whether it takes part in a pass. Work that touches
 * bodies shared between partitions stays on the calling thread, apart from the secondary solves
 * between their syncs.
 */
#include "PointForceCoupling.h"

#include <Zy/ZyTimeline>

#include <algorithm>

#include "QeldsConstraints.h"
#include "QeldsFrameThreadPool.h"
#include "QeldsTimelineIntervalGuardWithPartitionID.h"
#include "StepperData.h"

namespace {

// A unit takes partitions after its first only while they are this small.
constexpr int kSmallPartitionBodies = 3;

// With a budget of 2, a slot is due at 0 and 1 finished iterations and drops out at 2.
bool due(const StepperData* sd) { return sd->couplingBudget > sd->couplingIterations; }

// The pool function is tested before the call because its link may be undefined; the result is
// then a null pool.
ZyPlatform::ThreadPool* framePool() { return QeldsFrameThreadPool ? QeldsFrameThreadPool() : nullptr; }

}  // namespace

PointForceCoupling::PointForceCoupling(QelMemoryAPIStruct* memApi, int type_) : QeldsConstraintFrames(memApi, type_) {}

PointForceCoupling::~PointForceCoupling() = default;

void PointForceCoupling::resize() {
  growStepperLists();
}

void PointForceCoupling::cleanup() {
  // Walks the whole lists and not just the first primaryCount or secondaryCount entries, so slots
  // beyond the current counts are deleted too. The partition list is merely cleared, as it refers
  // to the same slots.
  for (StepperData* sd : primaryList) deleteStepperData(sd, memoryAPI);
  for (StepperData* sd : secondaryList) deleteStepperData(sd, memoryAPI);
  primaryList.clear();
  secondaryList.clear();
  partitionList.clear();
  primaryCount = secondaryCount = 0;
}

void PointForceCoupling::reset() {
  stepCount = 0;
  couplingIterationCount = 0;
  couplingConverged = 0;
  // Bounded by the list size as well, since the count may be larger than the number of slots that
  // exist.
  for (int i = 0; i < primaryCount && i < static_cast<int>(primaryList.size()); ++i)
    primaryList[i]->couplingIterations = 0;
  for (int i = 0; i < secondaryCount && i < static_cast<int>(secondaryList.size()); ++i)
    secondaryList[i]->couplingIterations = 0;
  envelopeAccumulator = zeroAccumulator = 0.0;
  sampleCount = 0;
}

// Leaves cursor on the last position examined, not on the next one, so the caller has to step past
// it. With body counts 2, 3, 10 and 1 from position 0, the unit takes 0 and 1 and leaves cursor at
// 1. A large partition is accepted as the first of a unit, and slots that are not due are passed
// over unless force is set.
void PointForceCoupling::fillWorkUnit(BasePartitionWorkUnit& unit, unsigned& cursor, unsigned end, bool force) {
  if (unit.count == 0) unit.primary = cursor < static_cast<unsigned>(primaryCount);
  for (unsigned position = cursor; position < end; ++position) {
    StepperData* sd = partitionList[position];
    if (unit.count > 0 && sd->bodyCount > kSmallPartitionBodies) {
      cursor = position - 1;  // wraps to before the start when nothing was examined
      return;
    }
    if (force || due(sd)) unit.add(position, sd);
    cursor = position;
    if (unit.full()) return;
  }
}

// Every unit of the array, filled or not; an empty one does nothing.
template <class Unit>
void PointForceCoupling::run(std::vector<Unit>& units) {
  ZyPlatform::ThreadPoolExecute(framePool(), units, mUnitList);
}

void PointForceCoupling::initStepperData(bool threaded) {
  envelopeAccumulator = zeroAccumulator = 0.0;
  sampleCount = 0;
  for (StepperData* sd : partitionList)
    if (QeldsConstraints* rows = sd->constraints()) rows->lcpProfiling = profiling;

  const unsigned primaries = static_cast<unsigned>(primaryCount);
  const unsigned all = static_cast<unsigned>(partitionCount());
  PartitionSetupStatistics sums;
  if (!threaded) {
    ZyTimeline::IntervalGuardWithName phase("solver:work_single:setup");
    for (unsigned position = 0; position < all; ++position)
      setupPartition(partitionList[position], position, position < primaries, "solver:work_single:setup:partition",
                     sums);
  } else {
    ZyTimeline::IntervalGuardWithName phase("solver:work_multi:setup");
    setupUnits.resize(primaries);
    // The units are kept from step to step, so their old sums must be cleared or they would be
    // counted again.
    for (SetupPartitionWorkUnit& unit : setupUnits) unit.sums = {};
    // Forced, because setup is what resets the iteration count and raises the budget; before it,
    // due() would judge by the previous values.
    fillByStartPosition(setupUnits, primaries, true);
    run(setupUnits);
    for (const SetupPartitionWorkUnit& unit : setupUnits) {
      sums.envelope += unit.sums.envelope;
      sums.zeros += unit.sums.zeros;
      sums.rows += unit.sums.rows;
    }
    // Secondary partitions share bodies with the primary ones: their setups stay here.
    for (unsigned position = primaries; position < all; ++position)
      setupPartition(partitionList[position], position, false, "solver:work_single:setup:partition", sums);
  }
  // The sums were gathered per unit and are added here on the calling thread, so no two threads
  // write the accumulators.
  envelopeAccumulator += sums.envelope;
  zeroAccumulator += sums.zeros;
  sampleCount += static_cast<int32_t>(sums.rows);
  if (threaded) {
    ZyTimeline::IntervalGuardWithName phase("solver:work_multi:update");
    // Sized for the larger of the two groups, as either pass may need up to one unit per
    // partition. The arrays grow but do not shrink here.
    const size_t units = static_cast<size_t>(std::max(primaryCount, secondaryCount));
    if (preAndUpdateUnits.size() < units) preAndUpdateUnits.resize(units);
    if (updateUnits.size() < units) updateUnits.resize(units);
  }
}

// Every pre-sync before the first solve and every post-sync after the last, so each secondary
// partition sees the others' forces of the previous pass whatever the order of the solves.
void PointForceCoupling::secondaryPass(bool threaded) {
  const unsigned begin = static_cast<unsigned>(primaryCount);
  const unsigned end = static_cast<unsigned>(partitionCount());
  if (threaded && secondaryCount > 1) {
    // Pre-syncs stay on the calling thread because secondary partitions can share bodies; only the
    // solves go to the pool.
    for (unsigned p = begin; p < end; ++p)
      if (due(partitionList[p])) preSyncForces(partitionList[p]);
    fillCompact(updateUnits, begin, end, false);
    run(updateUnits);
  } else {
    for (unsigned p = begin; p < end; ++p)
      if (due(partitionList[p])) preSyncForces(partitionList[p]);
    for (unsigned p = begin; p < end; ++p)
      if (due(partitionList[p])) getForces(partitionList[p]);
  }
  for (unsigned p = begin; p < end; ++p) {
    StepperData* sd = partitionList[p];
    if (!due(sd)) continue;
    postSyncForces(sd);
    // Counted in the last loop alone, so due() gives the same answer for the pre-sync, the solve
    // and the post-sync of one pass. Counting earlier would make a slot miss its post-sync.
    ++sd->couplingIterations;
  }
}

// Primary partitions have disjoint bodies: pre-sync and solve of one never read what another
// writes, and the post-syncs follow in list order.
void PointForceCoupling::primaryPass(bool threaded) {
  const unsigned end = static_cast<unsigned>(primaryCount);
  if (threaded && primaryCount > 1) {
    // Here pre-sync and solve run together in the unit, one partition after another, whereas the
    // secondary pass has to keep them apart.
    fillCompact(preAndUpdateUnits, 0, end, false);
    run(preAndUpdateUnits);
    for (unsigned p = 0; p < end; ++p) {
      StepperData* sd = partitionList[p];
      if (!due(sd)) continue;
      postSyncForces(sd);
      ++sd->couplingIterations;
    }
    return;
  }
  for (unsigned p = 0; p < end; ++p) {
    StepperData* sd = partitionList[p];
    if (!due(sd)) continue;
    QeldsTimelineIntervalGuardWithPartitionID interval("solver:work_single:update:partition", static_cast<int>(p),
                                                       true);
    preSyncForces(sd);
    getForces(sd);
    postSyncForces(sd);
    ++sd->couplingIterations;
  }
}

int PointForceCoupling::work(bool threaded) {
  // Without primaries nothing is set up at all, not even secondary partitions, whose bodies belong
  // to primary ones.
  if (primaryCount == 0) return 0;
  initStepperData(threaded);
  const int n = getStepperDataMaxIteration();
  couplingIterationCount = 0;
  couplingConverged = 0;
  // Slots with a smaller budget simply stop being due: with n = 4, a slot with a budget of 2 is
  // solved in the first two iterations and passed over in the others.
  for (int iteration = 0; iteration < n; ++iteration) {
    secondaryPass(threaded);
    primaryPass(threaded);
    ++couplingIterationCount;
  }
  // Must come before the cleanup, since solved slots compute their accelerations through the
  // stepper that the cleanup ends.
  computeAccelerations(threaded);
  cleanupStepperData();
  report();
  return 0;
}

void PointForceCoupling::computeAccelerations(bool threaded) {
  const unsigned end = static_cast<unsigned>(primaryCount);
  if (threaded && primaryCount >= 2) {
    accelerationUnits.resize(end);
    // Forced, because the passes have used up the budgets by now and due() would leave the
    // partitions out. Only primaries are visited: they hold the bodies of the secondary ones as
    // well, so each body is handled once.
    fillCompact(accelerationUnits, 0, end, true);
    run(accelerationUnits);
    return;
  }
  for (unsigned p = 0; p < end; ++p) {
    QeldsTimelineIntervalGuardWithPartitionID interval("solver:work_single:acceleration:partition",
                                                       static_cast<int>(p), true);
    computeAcceleration(partitionList[p]);
  }
}

void PointForceCoupling::cleanupStepperData() {
  ZyTimeline::IntervalGuardWithName phase("solver:work_multi:cleanup");
  const unsigned primaries = static_cast<unsigned>(primaryCount);
  // Covers secondary partitions too, since each slot has a stepper of its own, and runs on the
  // calling thread even after a threaded solve.
  for (unsigned p = 0; p < static_cast<unsigned>(partitionCount()); ++p) {
    QeldsTimelineIntervalGuardWithPartitionID interval("solver:work_single:cleanup:partition", static_cast<int>(p),
                                                       p < primaries);
    cleanupPartition(partitionList[p]);
  }
}
