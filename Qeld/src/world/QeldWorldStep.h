#pragma once
// The parts of the world step: the order of the partitions and the choice between one pass and
// slices, the slices, and the per-partition work, run on the calling thread or on the frame's
// thread pool in work units. QeldWorldStep and QeldWorldIntegrate (QeldWorld.h) put them
// together; they are apart so that each decision can be checked on its own.
//
// One pass solves every partition of the step together. Slices bound the solver states held at
// once: a coupled component (its primaries and secondaries, one key) is one slice, and other
// partitions go 100 at a time (the count threshold), or as many as may be solved at once when
// all of them are large.
//
// Every function refuses a null world (debug message) and does nothing.
#include <ZyPlatform/ThreadPool.h>

#include <vector>

#include "QeldWorld.h"

enum QeldWorldSplittingMode : int {
  kQeldSplittingAutomatic = 0,
  kQeldSplittingOnePass = 1,  // any value but 0 and 2 means one pass too
  kQeldSplittingSliced = 2,
};

// The mode a step runs in, kQeldSplittingOnePass or kQeldSplittingSliced, for partitions ordered
// primary first and by rows descending (largestRows and secondRows are the first two). Fewer
// than two partitions: one pass. Automatic: sliced when the solver frames are not threaded; one
// pass when the partitions fit the simultaneous maximum; sliced from the count threshold on;
// one pass when the largest is below the size threshold or larger than the size ratio times the
// second; else sliced.
int QeldWorldChooseSplitting(int mode, int threaded, int partitionCount, int maxSimultaneous, int largestRows,
                             int secondRows);

// Rebuilds the partition entries of the output (entry k = {world, k, k}, growing the array when
// short), orders them for the mode and writes the output's order. Sliced order: key ascending,
// then primaries with coupling constraints, secondaries, primaries without, then rows
// descending; one-pass order: primaries first, rows descending. Returns the mode the step runs
// in (as QeldWorldChooseSplitting), or -1 when the entries could not be grown (logged).
int QeldWorldOrderPartitions(QeldWorld* world, int mode);

// The end of the slice that starts at entry start: the partition count in one pass; in sliced
// mode the run of entries sharing the start's key, or for partitions outside every coupled
// component (key INT_MAX) at most the count threshold of them, or at most `simultaneous` when
// the first `simultaneous` entries from the start all have more rows than the size threshold.
int QeldWorldSliceEnd(const QeldWorld* world, int start, int mode, int simultaneous);

// The secondary partitions at the end of the slice, counted back from its last entry; the first
// entry of a slice is always solved as a primary, so a slice of one entry has none.
int QeldWorldTrailingSecondaries(const QeldWorld* world, int start, int end);

// ---- Per-partition work ----

typedef void (*QeldPartitionFn)(QeldPartitionEntry* entry);

// Up to 32 partitions run one after the other on one thread of the pool.
class ProcessPartitionWorkUnit : public ZyPlatform::ThreadPool::WorkUnit {
 public:
  static constexpr int kCapacity = 32;

  // fn on each entry in order; then the unit is empty.
  void process() override;

  QeldPartitionEntry* entries[kCapacity] = {};
  QeldPartitionFn function = nullptr;
  int count = 0;
};

// The units of a world, kept between steps: they only grow.
struct QeldPartitionWorkUnits {
  ProcessPartitionWorkUnit* units;
  int capacity;
  std::vector<ZyPlatform::ThreadPool::WorkUnit*> list;  // what the pool is handed
};

// The end of the run of entries that starts at k0 and goes into one unit: it takes entries one
// after the other and ends after the range's last entry, after the 32nd, after a partition of
// more than 10 bodies, or before a partition of 6 bodies or more. So a large partition has a
// unit of its own and small ones travel together.
int QeldPartitionWorkUnitRunEnd(const QeldWorld* world, int k0, int last);

// fn on the entries first .. last - 1. On the calling thread, in order, when the solver frames
// are not threaded, when the range has fewer than two entries or less work than
// kQeldsPoolMinimumWork (rows plus bodies), when there is no frame (so no pool) or when its pool
// has one thread; otherwise one unit per run on the frame's pool,
// returning when every unit has run.
void ForEachPartition(QeldWorld* world, QeldPartitionFn fn, int first, int last);

// Frees the units; the world's destroy calls it.
void QeldWorldDestroyPartitionWorkUnits(QeldWorld* world);

// Moves the bodies of one solved primary partition by its integration state (0 position and
// velocity, 1 position only, 2 nothing) and recomputes their body transforms. Nothing for a
// partition without bodies, a secondary one, or one whose first body sleeps.
void IntegratePartition(QeldPartitionEntry* entry);
