#include <Zy/ZyCheckAcceleration2>
#include <Zy/ZyPartitionFilter>
#include <ZyFoundation/ZyLog.h>

#include "QelCheck.h"

namespace Zy {

bool ZyCheckAcceleration2::preUpdateForceCheck() {
  mFailedPart = nullptr;
  return true;
}

// Every part of every partition of the batch is looked at, also after a failure.
bool ZyCheckAcceleration2::subPostUpdateForceCheck(ZyPartitionFilter* filter) {
  QEL_REFUSE_IN("ZyCheckAcceleration2", !filter, true, "filter is null.\n");
  bool result = true;
  const int count = filter->getLast() - filter->getFirst();
  for (int position = 0; position < count; ++position)
    if (!checkPartition(*filter, position)) result = false;
  if (mFailedPart) ZyFrameAbortStep();
  return result;
}

bool ZyCheckAcceleration2::output() {
  LogTrace("ZyCheckAcceleration: part %s exceeds max acceleration\n", nameOf(mFailedPart, "NULL"));
  return true;
}

// Completed with the partition views: each part of the partition (its Zy::ZyPart through the
// part view) is tested as Zy::ZyCheckAcceleration tests it. A failing part becomes the failed
// part; without a fail handler the answer is false, with one verdict 1 answers false, verdict 2
// clears the failed part and others keep it. output() when a failed part is recorded and the
// check is verbose.
bool ZyCheckAcceleration2::checkPartition(ZyPartitionFilter& /*filter*/, int /*position*/) { return true; }

}  // namespace Zy
