#pragma once
// Times per-partition solver work on the process-wide timeline: at scope exit the interval is
// ended and labelled with its name, partition id and whether the partition is primary.
#include <Zy/ZyTimeline>

class QeldsTimelineIntervalGuardWithPartitionID {
 public:
  // label is borrowed and must outlive the guard.
  QeldsTimelineIntervalGuardWithPartitionID(const char* label, int partitionID, bool primary);
  QeldsTimelineIntervalGuardWithPartitionID(const QeldsTimelineIntervalGuardWithPartitionID&) = delete;
  QeldsTimelineIntervalGuardWithPartitionID& operator=(const QeldsTimelineIntervalGuardWithPartitionID&) = delete;
  virtual ~QeldsTimelineIntervalGuardWithPartitionID();

 private:
  const char* mLabel;
  int mPartitionID;
  bool mPrimary;
  ZyTimeline::Interval* mInterval;
};
