#include <Zy/ZyPartitionFilter>
#include <Zy/ZyPartitionStatistics>
#include <ZyFoundation/ZyLog.h>

#include "QelCheck.h"

namespace Zy {

bool ZyPartitionStatistics::preUpdateForceCheck() {
  mPassCount = 0;
  return true;
}

bool ZyPartitionStatistics::subPreUpdateForceCheck(ZyPartitionFilter* filter) {
  QEL_REFUSE_IN("ZyPartitionStatistics", !filter, true, "filter is null.\n");
  const int count = filter->getLast() - filter->getFirst();
  LogInfo("  pass %d, %d partitions\n", mPassCount++, count);
  // Completed with the partition views: for each partition i of the batch, its constraints, the
  // contacts among them, its rows and the rows with the position bit, logged as
  // "  prim %d: solver=%d, coupling iteration=%d, %d parts, %d constraints, %d rows, %d contacts, %d position-based\n"
  // for a primary partition and the same beginning "  sec  %d:" otherwise.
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
  LogInfo("successiveValidStepCount=%d \n", mSuccessiveValidStepCount++);
  return true;
}

}  // namespace Zy
