/*
 * Checks the event list behind Timeline::instance(): markers and intervals are added while
 * recording is on, then the list is walked from first() through next(). The tests share that one
 * instance, so the fixture stops recording and empties the list before and after each of them. The
 * threaded tests record from several threads at once and read the list only after joining them.
 */
#include <Zy/ZyTimeline>
#include <ZyFoundation/ZyThread.h>
#include <gtest/gtest.h>
#include <support/LogCapture.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

class ZyTimelineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    timeline().setRecording(false);
    timeline().clear();
  }
  void TearDown() override {
    timeline().setRecording(false);
    timeline().clear();
  }
  static ZyTimeline::Timeline& timeline() { return ZyTimeline::Timeline::instance(); }
  // Collects pointers by following next() from first(), so an empty timeline gives an empty
  // vector. The events themselves are not copied.
  static std::vector<ZyTimeline::Event*> events() {
    std::vector<ZyTimeline::Event*> all;
    for (ZyTimeline::Event* e = timeline().first(); e; e = e->next()) all.push_back(e);
    return all;
  }
};

// With recording off the add calls return null, so a caller has to check the result before using
// it, and a guard has to work without an interval.
TEST_F(ZyTimelineTest, RecordsNothingWhileOff) {
  EXPECT_FALSE(timeline().isRecording());
  EXPECT_EQ(timeline().addInterval(), nullptr);
  EXPECT_EQ(timeline().addMarker(), nullptr);
  { ZyTimeline::IntervalGuardWithName guard("solver:world_step"); }
  EXPECT_EQ(timeline().first(), nullptr);
  EXPECT_EQ(timeline().last(), nullptr);
}

TEST_F(ZyTimelineTest, GuardRecordsANamedInterval) {
  timeline().setRecording(true);
  { ZyTimeline::IntervalGuardWithName guard("solver:world_step"); }
  ZyTimeline::Marker* marker = timeline().addMarker();
  ASSERT_NE(marker, nullptr);
  // The guard's scope ended before the marker was added, so the interval comes first and already
  // has its end.
  const std::vector<ZyTimeline::Event*> all = events();
  ASSERT_EQ(all.size(), 2u);
  ASSERT_EQ(all[0]->getType(), ZyTimeline::Event::kInterval);
  const ZyTimeline::Interval* interval = all[0]->asInterval();
  EXPECT_EQ(interval->getMetaData().strings.at("name"), "solver:world_step");
  EXPECT_EQ(interval->getMetaData().ints.at("thread"), Zy::ZyThreadGetID());
  EXPECT_GE(interval->getEnd(), interval->getTime());
  EXPECT_GE(interval->getDuration(), 0.0f);
  EXPECT_EQ(all[1], marker);
  EXPECT_EQ(marker->getType(), ZyTimeline::Event::kMarker);
  EXPECT_EQ(marker->previous(), all[0]);
  EXPECT_EQ(timeline().last(), marker);
  // asInterval() on a marker gives back the same address rather than null, so it cannot serve as a
  // type check; ask getType() first.
  EXPECT_EQ(static_cast<const void*>(marker->asInterval()), static_cast<const void*>(marker));
}

TEST_F(ZyTimelineTest, IntervalOpenedWhileRecordingIsClosedAfterSwitchingOff) {
  timeline().setRecording(true);
  {
    ZyTimeline::IntervalGuardWithName guard("solver:world_integrate");
    // The flag matters when an interval is opened, not when it is closed: the guard must still
    // finish the interval it holds.
    timeline().setRecording(false);
  }
  ASSERT_NE(timeline().first(), nullptr);
  EXPECT_EQ(timeline().first()->getMetaData().strings.at("name"), "solver:world_integrate");
  // An interval that was never closed would still have end 0.
  EXPECT_GT(timeline().first()->asInterval()->getEnd(), 0.0f);
}

TEST_F(ZyTimelineTest, UnendedIntervalHasMinusItsStartAsDuration) {
  timeline().setRecording(true);
  ZyTimeline::Interval* interval = timeline().addInterval();
  ASSERT_NE(interval, nullptr);
  EXPECT_EQ(interval->getEnd(), 0.0f);
  // Duration is end minus start and the end is 0 until it is set, so a start of 2.5 gives -2.5.
  EXPECT_EQ(interval->getDuration(), -interval->getTime());
}

TEST_F(ZyTimelineTest, TwoThreadsRecordingAtOnce) {
  timeline().setRecording(true);
  const int perThread = 500;
  std::vector<int> ids(2);
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t)
    threads.emplace_back([&ids, t] {
      // Each thread writes only its own element and the vector is not resized meanwhile, so no
      // lock is needed.
      ids[t] = Zy::ZyThreadGetID();
      for (int i = 0; i < perThread; ++i) {
        ZyTimeline::IntervalGuardWithName guard(t == 0 ? "solver:a" : "solver:b");
        // Runs for i = 0, 10, ..., 490: 50 markers per thread, 100 in all, each added while the
        // thread's own interval is open.
        if (i % 10 == 0) ZyTimeline::Timeline::instance().addMarker();
      }
    });
  for (std::thread& t : threads) t.join();
  timeline().setRecording(false);

  int intervals[2] = {0, 0};
  int markers = 0;
  const ZyTimeline::Event* previous = nullptr;
  for (ZyTimeline::Event* e : events()) {
    EXPECT_EQ(e->previous(), previous) << "the list is linked both ways";
    previous = e;
    const int thread = e->getMetaData().ints.at("thread");
    ASSERT_TRUE(thread == ids[0] || thread == ids[1]);
    if (e->getType() == ZyTimeline::Event::kMarker) {
      ++markers;
      continue;
    }
    // The recorded thread id decides which name to expect, so metadata mixed up between the
    // threads shows here.
    const int t = thread == ids[0] ? 0 : 1;
    EXPECT_EQ(e->getMetaData().strings.at("name"), t == 0 ? "solver:a" : "solver:b");
    ++intervals[t];
  }
  EXPECT_EQ(intervals[0], perThread);
  EXPECT_EQ(intervals[1], perThread);
  EXPECT_EQ(markers, 2 * perThread / 10);
  EXPECT_EQ(timeline().last(), previous);
}

// The recording flag is written by one thread while others read it to open intervals.
TEST_F(ZyTimelineTest, RecordingSwitchedWhileThreadsRecord) {
  std::atomic<bool> stop{false};
  std::thread switcher([&stop] {
    // The last i is 1999, which is odd, so the switcher leaves recording off before it sets stop.
    for (int i = 0; i < 2000; ++i) ZyTimeline::Timeline::instance().setRecording(i % 2 == 0);
    stop = true;
  });
  std::vector<std::thread> workers;
  for (int t = 0; t < 2; ++t)
    workers.emplace_back([&stop] {
      while (!stop) ZyTimeline::IntervalGuardWithName guard("solver:toggled");
    });
  // The switcher is joined first because the workers loop until it has set stop.
  switcher.join();
  for (std::thread& t : workers) t.join();
  timeline().setRecording(false);
  // How many events were recorded depends on scheduling and may be 0, so only the kind and name of
  // those present are checked.
  for (ZyTimeline::Event* e : events()) {
    ASSERT_EQ(e->getType(), ZyTimeline::Event::kInterval);
    EXPECT_EQ(e->getMetaData().strings.at("name"), "solver:toggled") << "every opened interval was closed";
  }
}

TEST_F(ZyTimelineTest, ClearEmptiesTheList) {
  timeline().clear();  // on an empty timeline
  timeline().setRecording(true);
  timeline().addMarker();
  timeline().addInterval();
  timeline().clear();
  EXPECT_EQ(timeline().first(), nullptr);
  EXPECT_EQ(timeline().last(), nullptr);
  EXPECT_NE(timeline().addMarker(), nullptr) << "recording goes on after a clear";
}

TEST_F(ZyTimelineTest, NullEventIsRefused) {
  ZyTest::LogCapture log;
  // Recording is off here, yet the null event is still reported.
  timeline().addEvent(nullptr);
  EXPECT_TRUE(log.contains("Timeline::addEvent: event is null.\n", Zy::kLogDebug));
  EXPECT_EQ(timeline().first(), nullptr);
}

TEST_F(ZyTimelineTest, GuardClosesWhenTheScopeThrows) {
  timeline().setRecording(true);
  try {
    ZyTimeline::IntervalGuardWithName guard("solver:throwing");
    // Unwinding destroys the guard before the handler is entered, so the interval has its name by
    // the time the list is read.
    throw 1;
  } catch (int) {
  }
  ASSERT_NE(timeline().first(), nullptr);
  EXPECT_EQ(timeline().first()->getMetaData().strings.at("name"), "solver:throwing");
}

}  // namespace
