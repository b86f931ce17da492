// The world step: wake pass, partitions, their order and slices, and per slice packing, solve
// and unpacking, with the frame's stepper callbacks around each slice; the sleeping passes.
#include "QeldWorldStep.h"

#include <Zy/ZyTimeline>
#include <ZyFoundation/ZyLog.h>
#include <ZyFoundation/ZyTimer.h>

#include <algorithm>
#include <climits>
#include <cmath>

#include "QelCheck.h"
#include "QelMemoryAPI.h"
#include "QeldAutoDisable.h"
#include "QeldBodyForce.h"
#include "QeldPackPartition.h"
#include "QeldPartition.h"
#include "QeldWorldStepHooks.h"
#include "QeldsConstraintFrames.h"

namespace {

// The key of a partition outside every coupled component. As the largest int it sorts last in
// ascending key order, so coupled components are solved ahead of free partitions.
constexpr int32_t kNoKey = INT_MAX;

// The solve divides by h and h².
bool usableStep(double h) { return h > 0.0 && std::isfinite(h) && std::isfinite(1.0 / (h * h)); }

// 2 a primary partition with coupling constraints, 1 a secondary one, 0 a primary one without:
// within a coupled component the primaries come first and the secondaries trail.
int partitionType(const QeldPartitionOutput* out, int p) {
  // Tested first, so a secondary that has coupling constraints of its own is still type 1.
  if (out->secondary[p]) return 1;
  return out->partitionCouplingCount[p] > 0 ? 2 : 0;
}

// Grows to at least double, so a slowly rising count seldom reallocates: from capacity 8, a count
// of 10 gives 16 and a count of 40 gives 40. On failure the world's pointer and capacity stay as
// they were.
bool growEntries(QeldWorld* world, int count) {
  if (count <= world->entryCapacity) return true;
  const int capacity = std::max(count, 2 * world->entryCapacity);
  void* grown = QelMemoryAPI->resize(world->entries, sizeof(QeldPartitionEntry) * static_cast<size_t>(capacity));
  if (!grown) {
    Zy::LogError("QeldWorldStep: Cannot grow the partition entries to %d.\n", capacity);
    return false;
  }
  world->entries = static_cast<QeldPartitionEntry*>(grown);
  world->entryCapacity = capacity;
  return true;
}

// Milliseconds since *mark, which moves on to now.
double lap(double* mark) {
  // One clock reading both ends this lap and starts the next, so consecutive laps leave no gap.
  const double now = Zy::ZyTimer::now();
  const double ms = (now - *mark) * 1000.0;
  *mark = now;
  return ms;
}

void runBodyForces(QeldWorld* world) {
  // A generator may disable itself from its step.
  for (QeldBodyForce* bf = world->firstEnabledBodyForce; bf;) {
    // Read before the callback, which may take bf out of the list and change its link.
    QeldBodyForce* next = bf->nextEnabled;
    if (bf->step) bf->step(bf);
    bf = next;
  }
}

// Per slice: solver states, packing, the stepper option's look before and after, solve,
// unpacking and, when sleeping is on and the wake pass met a selective-wake body, the selective
// wake test. False when the frame aborted the step.
bool solveSlice(QeldWorld* world, int start, int end, bool selectiveWake, double* mark) {
  QeldPartitionOutput* out = &world->partitionOutput;
  const int secondaries = QeldWorldTrailingSecondaries(world, start, end);
  QeldsConstraintFramesResizeIfNeeded(world->solverFrames, start, end, out->constraintCount, out->bodyCount, out->rows,
                                      out->solverBodies, out->firstBody, out->order, secondaries, out->noAddedMass,
                                      world->lcpPivotCounting, out->key);
  // Replaces the slot in the whole order with the place inside this slice: entries 5, 6 and 7 of a
  // slice starting at 5 get 0, 1 and 2.
  for (int k = start; k < end; ++k) world->entries[k].slot = k - start;
  world->finalSlicedStep = end == out->partitionCount ? 1 : 0;

  // The builders of a secondary partition read the bodies whose flags their primaries' packing
  // writes: the secondaries pack once the primaries are done.
  ForEachPartition(world, PreProcessPartition, start, end - secondaries);
  // A separate call because ForEachPartition returns once its whole range has run; a single call
  // could pack a secondary on one thread while its primary is still being packed on another.
  ForEachPartition(world, PreProcessPartition, end - secondaries, end);
  QeldWorldCallPreUpdateForce(world, start, end);
  // Added up, since a sliced step passes here once per slice; QeldWorldStep zeroes the sums first.
  world->stepTimings[3] += lap(mark);
  if (QeldWorldFrameStepAborted()) return false;

  QeldsStep(world->solverFrames, world->finalSlicedStep);
  world->stepTimings[4] += lap(mark);

  ForEachPartition(world, PostProcessPartition, start, end);
  QeldWorldCallPostUpdateForce(world, start, end);
  if (selectiveWake) WakeSelectiveBodies(world, start, end);
  world->stepTimings[5] += lap(mark);
  return !QeldWorldFrameStepAborted();
}

}  // namespace

// The order of the tests matters: a single partition runs in one pass even when slices are
// requested, and the thresholds count only in automatic mode. Past the size threshold, with a
// ratio of 2 for example, 500 rows against 200 give one pass, 500 against 300 give slices.
int QeldWorldChooseSplitting(int mode, int threaded, int partitionCount, int maxSimultaneous, int largestRows,
                             int secondRows) {
  if (partitionCount < 2) return kQeldSplittingOnePass;
  if (mode == kQeldSplittingSliced) return kQeldSplittingSliced;
  if (mode != kQeldSplittingAutomatic) return kQeldSplittingOnePass;
  if (threaded <= 0) return kQeldSplittingSliced;
  if (partitionCount <= maxSimultaneous) return kQeldSplittingOnePass;
  if (partitionCount >= QeldWorldOnePassPartitionCountTreshold) return kQeldSplittingSliced;
  if (largestRows < QeldWorldOnePassPartitionSizeTreshold) return kQeldSplittingOnePass;
  // One dominating partition is solved alone rather than serialised behind the small ones.
  if (static_cast<double>(largestRows) > QeldWorldOnePassPartitionSizeRatio * static_cast<double>(secondRows))
    return kQeldSplittingOnePass;
  return kQeldSplittingSliced;
}

int QeldWorldOrderPartitions(QeldWorld* world, int mode) {
  QEL_REFUSE_NULL(world, -1, "World");
  QeldPartitionOutput* out = &world->partitionOutput;
  const int n = out->partitionCount;
  if (!growEntries(world, n)) return -1;
  QeldPartitionEntry* entries = world->entries;
  for (int k = 0; k < n; ++k) {
    entries[k] = {world, k, k};
    out->order[k] = k;
  }
  if (n < 2) return kQeldSplittingOnePass;

  // This sort serves one-pass mode and also puts the two row counts that the choice below needs in
  // front. Partitions of rows 10, 40 and 20, all primary, end up in the order 1, 2, 0.
  std::sort(entries, entries + n, [out](const QeldPartitionEntry& a, const QeldPartitionEntry& b) {
    // Compared with zero first, so that two different nonzero flags count as equal.
    const int sa = out->secondary[a.partition] != 0, sb = out->secondary[b.partition] != 0;
    if (sa != sb) return sa < sb;
    return out->rows[a.partition] > out->rows[b.partition];
  });
  // Without solver frames the step counts as unthreaded, which automatic mode turns into slices.
  const int threaded = world->solverFrames ? QeldsConstraintFramesGetThreaded(world->solverFrames) : 0;
  const int chosen = QeldWorldChooseSplitting(mode, threaded, n, world->maxSimultaneousSolverCount,
                                              out->rows[entries[0].partition], out->rows[entries[1].partition]);
  if (chosen == kQeldSplittingSliced) {
    std::sort(entries, entries + n, [out](const QeldPartitionEntry& a, const QeldPartitionEntry& b) {
      const int ka = out->key[a.partition], kb = out->key[b.partition];
      if (ka != kb) return ka < kb;
      const int ta = partitionType(out, a.partition), tb = partitionType(out, b.partition);
      if (ta != tb) return ta > tb;
      return out->rows[a.partition] > out->rows[b.partition];
    });
  }
  // Sorting moved the slots along with their entries, so they are renumbered before the order is
  // written out.
  for (int k = 0; k < n; ++k) {
    entries[k].slot = k;
    out->order[k] = entries[k].partition;
  }
  return chosen;
}

int QeldWorldSliceEnd(const QeldWorld* world, int start, int mode, int simultaneous) {
  QEL_REFUSE_NULL(world, 0, "World");
  const QeldPartitionOutput* out = &world->partitionOutput;
  const int n = out->partitionCount;
  if (mode != kQeldSplittingSliced || start >= n) return n;
  const QeldPartitionEntry* entries = world->entries;
  // Relies on the sliced sort having made equal keys adjacent. A coupled component is kept whole
  // whatever its size, because its secondaries depend on its primaries.
  const int key = out->key[entries[start].partition];
  if (key != kNoKey) {
    int end = start + 1;
    while (end < n && out->key[entries[end].partition] == key) ++end;
    return end;
  }
  const int large = QeldWorldOnePassPartitionSizeTreshold;
  int width = QeldWorldOnePassPartitionCountTreshold;
  if (out->rows[entries[start].partition] > large) {
    // Near the end fewer than `simultaneous` entries may remain, and those alone decide. One entry
    // at or below the threshold brings back the count width.
    const int window = std::min(simultaneous, n - start);
    bool allLarge = true;
    for (int k = start; k < start + window && allLarge; ++k) allLarge = out->rows[entries[k].partition] > large;
    if (allLarge) width = simultaneous;
  }
  // The thresholds are stored as given: a slice holds one partition at least.
  width = std::max(width, 1);
  // Compares the width with what is left instead of adding it to start, so a huge threshold cannot
  // overflow. With a width of 100, 250 small free partitions give slices ending at 100, 200 and
  // 250.
  return start + std::min(width, n - start);
}

// Flags 0, 0, 1, 1 give 2; four secondaries give 3, as the loop stops before the first entry.
int QeldWorldTrailingSecondaries(const QeldWorld* world, int start, int end) {
  QEL_REFUSE_NULL(world, 0, "World");
  const QeldPartitionOutput* out = &world->partitionOutput;
  int n = 0;
  for (int k = end - 1; k > start && out->secondary[world->entries[k].partition]; --k) ++n;
  return n;
}

void QeldWorldStep(QeldWorld* world, double h) {
  QEL_REFUSE_NULL(world, , "World");
  // Also catches steps whose square underflows: 1e-200 is positive and finite, but 1 / h² is
  // infinite. Refusal comes before any write to the world.
  QEL_REFUSE_IF(!usableStep(h), , "The step %g is not positive and finite.\n", h);
  QEL_REFUSE_IF(h > kQeldWorldMaxTimeStep, , "The step %g exceeds %g.\n", h, kQeldWorldMaxTimeStep);
  // Taken ahead of the wake pass, so the first timing includes it.
  double mark = Zy::ZyTimer::now();
  QeldPartitionOutput* out = &world->partitionOutput;

  QeldPartitionOutputClear(out);
  if (!world->firstEnabledBody) {
    world->finalSlicedStep = 0;
    return;
  }
  QeldPartitionResetGraphData(world);
  const bool autoDisable = world->partitionParameters.autoDisable != 0;
  // Runs before partitioning and gets the address of the list head, which is read again for the
  // partition update. With auto-disable off, the pass is skipped.
  const bool selectiveWake = autoDisable && WakeConnectedBodies(&world->firstEnabledBody);
  world->timeStep = h;
  const int mode = world->partitionSplittingMode;

  {
    ZyTimeline::IntervalGuardWithName interval("solver:world_step");
    QeldWorldUpdateConstraintParameters(world);
    QeldWorldResizeIfNeeded(world);
    world->stepTimings[0] = lap(&mark);

    QeldPartitionUpdate(world->firstEnabledBody, out, &world->partitionParameters);
    world->stepTimings[1] = lap(&mark);

    runBodyForces(world);
    // Must precede the ordering: both sorts, the choice of mode and the slice widths read the row
    // counts.
    QeldPartitionCountRows(out);
    const int simultaneous = std::min(out->partitionCount, world->maxSimultaneousSolverCount);
    const int chosen = QeldWorldOrderPartitions(world, mode);
    world->stepTimings[2] = lap(&mark);
    world->stepTimings[3] = world->stepTimings[4] = world->stepTimings[5] = 0.0;

    // A failed ordering returns -1 and solves nothing. Each slice holds at least one entry, so
    // start advances until the end or an abort.
    for (int start = 0; chosen > 0 && start < out->partitionCount;) {
      const int end = QeldWorldSliceEnd(world, start, chosen, simultaneous);
      if (!solveSlice(world, start, end, selectiveWake, &mark)) break;
      start = end;
    }
    // Also reached after an aborted slice or a failed ordering.
    if (autoDisable) AutoDisableRestingPartitions(out);
  }
  world->finalSlicedStep = 0;
}

// Repeats the last step size stored in the world, subject to the same checks.
void QeldWorldStepOne(QeldWorld* world) {
  QEL_REFUSE_NULL(world, , "World");
  QeldWorldStep(world, world->timeStep);
}
