#pragma once
// The coupler of coupling type 0: partitions are coupled only through forces. Each partition is
// solved on its own, with the constraint forces that the other partitions last put on shared
// bodies taken as known external forces, and the slice is solved again as many times as the
// largest coupling budget of its primary partitions. Each coupling iteration first brings the
// secondary partitions (constraints between bodies of primary partitions) up to date, then the
// primary ones (disjoint bodies). No convergence test: converged stays false.
//
// Threads: in a threaded step the primary partitions' setups, their pre-sync and solves, the
// secondary partitions' solves and the primary accelerations run as work units on the frame's
// pool (on the calling thread when there is no frame); every force synchronisation of a
// secondary partition and every post-sync runs on the calling thread, in list order, so a
// threaded step gives the serial result bit for bit.
#include <vector>

#include "PartitionWorkUnits.h"
#include "QeldsConstraintFrames.h"

class PointForceCoupling : public QeldsConstraintFrames {
 public:
  // type is the coupling type the coupler stands for (0; 1 and 2 until the Schur couplers exist).
  explicit PointForceCoupling(QelMemoryAPIStruct* memApi, int type = 0);
  // Deletes no StepperData: QeldsConstraintFramesDestroy runs cleanup() first.
  ~PointForceCoupling() override;

  void resize() override;
  void cleanup() override;
  int work(bool threaded) override;
  void reset() override;

  void initStepperData(bool threaded);
  void computeAccelerations(bool threaded);
  void cleanupStepperData();
  // Adds to unit the partitions from position cursor on: the first whatever its size, then
  // following ones only while each has at most 3 bodies, up to 16; partitions that are not due
  // (coupling budget spent) are passed over unless force is set. On return cursor holds the last
  // position examined.
  void fillWorkUnit(BasePartitionWorkUnit& unit, unsigned& cursor, unsigned end, bool force);
  // The two ways of filling an array of units. Compact (update and acceleration passes): units
  // 0, 1, ... take the consecutive runs of [begin, end). By start position (setup pass): unit i
  // takes the run that starts at position i of [0, end), for each i that no earlier run covers;
  // the units in between stay empty. Units beyond the array's size are not filled.
  template <class Unit>
  void fillCompact(std::vector<Unit>& units, unsigned begin, unsigned end, bool force) {
    size_t u = 0;
    for (unsigned cursor = begin; cursor < end && u < units.size(); ++cursor) {
      fillWorkUnit(units[u], cursor, end, force);
      if (units[u].count > 0) ++u;
    }
  }
  template <class Unit>
  void fillByStartPosition(std::vector<Unit>& units, unsigned end, bool force) {
    for (unsigned cursor = 0; cursor < end && cursor < units.size(); ++cursor)
      fillWorkUnit(units[cursor], cursor, end, force);
  }
  void report() {}

  std::vector<SetupPartitionWorkUnit> setupUnits;
  std::vector<PreAndUpdatePartitionWorkUnit> preAndUpdateUnits;
  std::vector<UpdatePartitionWorkUnit> updateUnits;
  std::vector<CleanUpPartitionWorkUnit> cleanUpUnits;  // never filled: clean-up runs on the calling thread
  std::vector<AccelerationPartitionWorkUnit> accelerationUnits;

 private:
  template <class Unit>
  void run(std::vector<Unit>& units);
  // The unit pointers handed to the pool, kept so that a run allocates nothing once warmed up.
  std::vector<ZyPlatform::ThreadPool::WorkUnit*> mUnitList;
  void secondaryPass(bool threaded);
  void primaryPass(bool threaded);
};
