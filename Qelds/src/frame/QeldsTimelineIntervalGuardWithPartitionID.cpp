/*
 * Opens a timeline interval on construction and closes and labels it on destruction, doing nothing
 * at exit when no interval was handed out.
 */
#include "QeldsTimelineIntervalGuardWithPartitionID.h"

QeldsTimelineIntervalGuardWithPartitionID::QeldsTimelineIntervalGuardWithPartitionID(const char* label,
                                                                                     int partitionID, bool primary)
    : mLabel(label),
      mPartitionID(partitionID),
      mPrimary(primary),
      mInterval(ZyTimeline::Timeline::instance().addInterval()) {}

QeldsTimelineIntervalGuardWithPartitionID::~QeldsTimelineIntervalGuardWithPartitionID() {
  if (!mInterval) return;
  // Ended before the labels are written, so that labelling is not timed.
  mInterval->end();
  ZyTimeline::MetaData& labels = mInterval->getMetaData();
  labels.strings["name"] = mLabel ? mLabel : "";
  labels.ints["partitionID"] = mPartitionID;
  labels.bools["partitionIsPrimary"] = mPrimary;
}
