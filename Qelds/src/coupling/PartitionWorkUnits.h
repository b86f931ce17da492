#pragma once
// Work units of the partition couplers: each holds a run of up to 16 partitions of the slice and
// runs one phase over them, in order, on whichever thread the frame's pool gives it. A unit
// touches only its own partitions' contexts (row store, frame, matrix, pool, and for primary
// partitions their bodies). process() empties the unit, so a unit run again without being
// filled does nothing.
#include <ZyPlatform/ThreadPool.h>

class StepperData;

class BasePartitionWorkUnit : public ZyPlatform::ThreadPool::WorkUnit {
 public:
  static constexpr int kCapacity = 16;

  void process() override { count = 0; }
  // The LCP profiling byte of every partition's row store.
  void enableLCPProfiling(bool on);
  bool full() const { return count == kCapacity; }
  void add(unsigned position, StepperData* sd) {
    partitionIndices[count] = position;
    partitions[count] = sd;
    ++count;
  }

  unsigned partitionIndices[kCapacity] = {};  // positions in the coupler's partition list
  StepperData* partitions[kCapacity] = {};
  int count = 0;
  bool primary = true;  // the run lies among the primary partitions (timeline labels)
};

// The LCP-matrix statistics of partition setups, summed: rows r, r^2 times the envelope fill and
// r^2 times its zeros.
struct PartitionSetupStatistics {
  double envelope = 0.0;
  double zeros = 0.0;
  unsigned rows = 0;
};

// The setup of one partition at the given position of the partition list: coupling iterations 0,
// the stepper's setup (which sets up the constraint solver) and initialize, the partition index,
// for a primary partition the primary partition index and local index of its bodies, the
// statistics, and one more coupling iteration allowed. label names the timeline interval.
//
// A partition without a row store, frame, pool, LCP function or constraint solver (an id out of
// range, unregistered, or whose factory was deleted), or with a time step that is not finite and
// positive (or whose inverse square is not finite), is not solved this step: its multipliers and
// block forces are cleared, its bodies are only prepared (with a valid step) and get only their
// applied forces, and an error says what it lacks, once while that lasts (a debug refusal for the
// step, every step); the other phases pass it over. A secondary partition's setup leaves the
// non-inertial forces out of the body preparation: its bodies got them with their primary one.
void setupPartition(StepperData* sd, unsigned position, bool primary, const char* label,
                    PartitionSetupStatistics& statistics);

class SetupPartitionWorkUnit : public BasePartitionWorkUnit {
 public:
  // Every partition of the unit is primary.
  void process() override;
  PartitionSetupStatistics sums;  // envelope sum, zero sum, row sum
};

// pre_sync_forces then get_forces of each partition.
class PreAndUpdatePartitionWorkUnit : public BasePartitionWorkUnit {
 public:
  void process() override;
};

// get_forces of each partition.
class UpdatePartitionWorkUnit : public BasePartitionWorkUnit {
 public:
  void process() override;
};

// computeAcceleration of each (primary) partition.
class AccelerationPartitionWorkUnit : public BasePartitionWorkUnit {
 public:
  void process() override;
};

// cleanup of each partition's stepper.
class CleanUpPartitionWorkUnit : public BasePartitionWorkUnit {
 public:
  void process() override;
};

// The phase operations on one partition, shared by the units and the calling-thread passes. A
// partition that is not solved this step is passed over; its bodies get the acceleration of the
// forces on them without its constraints.
void preSyncForces(StepperData* sd);
void getForces(StepperData* sd);
void postSyncForces(StepperData* sd);
void computeAcceleration(StepperData* sd);
void cleanupPartition(StepperData* sd);
