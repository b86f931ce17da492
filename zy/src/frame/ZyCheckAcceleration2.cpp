/*
 * Looks for parts whose linear or angular acceleration is too high after forces are solved, one
 * batch of partitions at a time. The failed part is kept in a member that the pre-force check
 * clears and the batch check reads to decide on an abort. A fail handler, if set, can overrule
 * each finding.
 */
#include <Zy/ZyCheckAcceleration2>
#include <Zy/ZyPart>
#include <Zy/ZyPartitionFilter>
#include <ZyFoundation/ZyLog.h>

#include "QelCheck.h"
#include "ZyCheckAccelerationInternal.h"

namespace Zy {

bool ZyCheckAcceleration2::preUpdateForceCheck() {
  // A part left from an earlier step would otherwise abort this one at its first batch.
  mFailedPart = nullptr;
  return true;
}

// Every part of every partition of the batch is looked at, also after a failure.
bool ZyCheckAcceleration2::subPostUpdateForceCheck(ZyPartitionFilter* filter) {
  QEL_REFUSE_IN("ZyCheckAcceleration2", !filter, true, "filter is null.\n");
  bool result = true;
  // Positions are relative to the batch: first 4 and last 7 give 0, 1 and 2.
  const int count = filter->getLast() - filter->getFirst();
  for (int position = 0; position < count; ++position)
    if (!checkPartition(*filter, position)) result = false;
  // The abort hangs on the failed part, not on the result: a handler verdict of 0 leaves the
  // result true and still aborts.
  if (mFailedPart) ZyFrameAbortStep();
  return result;
}

bool ZyCheckAcceleration2::output() {
  LogTrace("ZyCheckAcceleration: part %s exceeds max acceleration\n", nameOf(mFailedPart, "NULL"));
  return true;
}

// A body inserted without a part (its view has no Zy::ZyPart) is passed over.
bool ZyCheckAcceleration2::checkPartition(ZyPartitionFilter& filter, int position) {
  const ZyPartitionFilter::Partition partition = filter.getPartition(position);
  bool result = true;
  for (int i = 0; i < partition.getPartCount(); ++i) {
    ZyPart* part = partition.getPart(i).getZyPart();
    if (!part) continue;
    const ZyPart::Vector3 a = part->getLinearAcceleration();
    const ZyPart::Vector3 alpha = part->getAngularAcceleration();
    if (!accelerationExceeds(a, alpha, mSquaredLinearThreshold, mSquaredAngularThreshold)) continue;
    mFailedPart = part;
    if (mFailHandler) {
      const int verdict = accelerationVerdict(*mFailHandler, a, alpha);
      if (verdict == 1) result = false;
      if (verdict == 2) mFailedPart = nullptr;
    } else {
      result = false;
    }
    if (mFailedPart && mVerbose) output();
  }
  return result;
}

}  // namespace Zy
