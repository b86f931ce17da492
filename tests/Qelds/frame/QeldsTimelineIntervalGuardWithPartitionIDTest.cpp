/*
 * Checks that a scoped guard adds one labelled interval to the shared timeline while recording is
 * on, and nothing while it is off.
 */
#include <QeldsTimelineIntervalGuardWithPartitionID.h>
#include <ZyFoundation/ZyThread.h>
#include <gtest/gtest.h>

namespace {

TEST(QeldsTimelineIntervalGuardWithPartitionID, LabelsTheIntervalWithThePartition) {
  ZyTimeline::Timeline& timeline = ZyTimeline::Timeline::instance();
  // The timeline is a singleton, so events left by earlier code would break the null and
  // first-equals-last checks below.
  timeline.clear();
  { QeldsTimelineIntervalGuardWithPartitionID off("solver:pre_process_partition", 1, true); }
  EXPECT_EQ(timeline.first(), nullptr) << "nothing while recording is off";

  timeline.setRecording(true);
  { QeldsTimelineIntervalGuardWithPartitionID guard("solver:post_process_partition", 3, false); }
  timeline.setRecording(false);

  ZyTimeline::Event* e = timeline.first();
  ASSERT_NE(e, nullptr);
  // One event at both ends: the guard recorded a single interval.
  EXPECT_EQ(e, timeline.last());
  ASSERT_EQ(e->getType(), ZyTimeline::Event::kInterval);
  const ZyTimeline::MetaData& labels = e->getMetaData();
  EXPECT_EQ(labels.strings.at("name"), "solver:post_process_partition");
  EXPECT_EQ(labels.ints.at("partitionID"), 3);
  EXPECT_EQ(labels.bools.at("partitionIsPrimary"), false);
  EXPECT_EQ(labels.ints.at("thread"), Zy::ZyThreadGetID());
  // The guarded scope is empty, so a zero duration must pass.
  EXPECT_GE(e->asInterval()->getDuration(), 0.0f);
  timeline.clear();
}

}  // namespace
