/*
 * Logs what each solver pass works on and how long it takes, from check hooks that all return
 * true. preUpdateForceCheck restarts the pass numbering, the pre-pass hook lists the partitions
 * and starts the timer, and the post-pass hook stops it and logs the time. The timer and the two
 * counters are the shared state, so the pre and post hooks of a pass must come in pairs. An
 * aborted step clears both counters.
 */
#include <Zy/ZyPartitionFilter>
#include <Zy/ZyPartitionStatistics>
#include <ZyFoundation/ZyLog.h>

#include "QelCheck.h"

namespace Zy {

namespace {

// Its constraints, the contacts among them, its rows and the rows with the position bit. A
// position without a row store (no world behind the filter) is no partition and is not logged.
void logPartition(const ZyPartitionFilter::Partition& partition, int i) {
  if (partition.getSlot() < 0) return;
  const int constraints = partition.getConstraintCount();
  int contacts = 0, rows = 0, positionRows = 0;
  for (int c = 0; c < constraints; ++c) {
    const ZyPartitionFilter::Constraint constraint = partition.getConstraint(c);
    if (constraint.isContact()) ++contacts;
    const int n = constraint.getRowCount();
    rows += n;
    for (int r = 0; r < n; ++r)
      if (ZyPartitionFilter::Constraint::isRowPosition(constraint.getRowMode(r))) ++positionRows;
  }
  LogInfo("  %s %d: solver=%d, coupling iteration=%d, %d parts, %d constraints, %d rows, %d contacts, "
          "%d position-based\n",
          partition.isPrimary() ? "prim" : "sec ", i, partition.getConstraintSolver(),
          partition.getCouplingIterations(), partition.getPartCount(), constraints, rows, contacts, positionRows);
}

}  // namespace

bool ZyPartitionStatistics::preUpdateForceCheck() {
  mPassCount = 0;
  return true;
}

bool ZyPartitionStatistics::subPreUpdateForceCheck(ZyPartitionFilter* filter) {
  QEL_REFUSE_IN("ZyPartitionStatistics", !filter, true, "filter is null.\n");
  const int count = filter->getLast() - filter->getFirst();
  LogInfo("  pass %d, %d partitions\n", mPassCount++, count);
  for (int i = 0; i < count; ++i) logPartition(filter->getPartition(i), i);
  // Started after the partitions are logged, so the time spent printing does not count as solve
  // time.
  mTimer.reset();
  mTimer.start();
  return true;
}

bool ZyPartitionStatistics::subPostUpdateForceCheck(ZyPartitionFilter* /*filter*/) {
  mTimer.stop();
  const double milliseconds = 1000.0 * mTimer.getTime();
  if (ZyFrameStepAborted()) {
    LogInfo("  step failed: %g\n", milliseconds);
    mPassCount = 0;
    mSuccessiveValidStepCount = 0;
  } else {
    LogInfo("  time to solve: %g\n", milliseconds);
  }
  return true;
}

bool ZyPartitionStatistics::postStepCheck() {
  // The value is printed before it is incremented: the first call after a clear prints 0, the next
  // 1.
  LogInfo("successiveValidStepCount=%d \n", mSuccessiveValidStepCount++);
  return true;
}

}  // namespace Zy
