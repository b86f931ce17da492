#include <ZyFoundation/ZyLog.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/LogCapture.h"

TEST(ZyLog, SinkReceivesExactFormattedTextAndLevel) {
  ZyTest::LogCapture log;
  Zy::LogDebug("QeldWorldInsertBody: Body already in world.\n");
  Zy::LogError("%s: %d of %.1f\n", "f", 3, 2.5);
  auto entries = log.entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].level, Zy::kLogDebug);
  EXPECT_EQ(entries[0].text, "QeldWorldInsertBody: Body already in world.\n");
  EXPECT_EQ(entries[1].level, Zy::kLogError);
  EXPECT_EQ(entries[1].text, "f: 3 of 2.5\n");
}

TEST(ZyLog, MessagesAboveTheLevelAreDropped) {
  ZyTest::LogCapture log(Zy::kLogWarn);
  Zy::LogInfo("info\n");
  Zy::LogDebug("debug\n");
  Zy::LogTrace("trace\n");
  Zy::LogWarn("warn\n");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_TRUE(log.contains("warn\n", Zy::kLogWarn));
}

TEST(ZyLog, LongMessagesAreNotTruncated) {
  ZyTest::LogCapture log;
  std::string longText(5000, 'x');
  Zy::LogInfo("%s\n", longText.c_str());
  EXPECT_TRUE(log.contains(longText + "\n"));
}

TEST(ZyLog, AssertReportsFileLineConditionAndMessage) {
  ZyTest::LogCapture log;
  Zy::ZyAssertImplementation("file.cpp", 12, "n > 0", "n was %d\n", -1);
  EXPECT_TRUE(log.contains("file.cpp:12: assertion 'n > 0' failed: n was -1\n", Zy::kLogError));
}

namespace {

// Runs fn on a thread of its own; a call that does not come back in time is a deadlock, and the
// process ends at once (the blocked thread holds the log, so the tests cannot go on).
void runOrAbortOnDeadlock(const char* what, const std::function<void()>& fn) {
  std::promise<void> finished;
  std::future<void> result = finished.get_future();
  std::thread worker([&] {
    fn();
    finished.set_value();
  });
  if (result.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    // Standard output: standard error may be captured by the blocked call.
    std::printf("%s: deadlocked\n", what);
    std::fflush(stdout);
    std::_Exit(1);
  }
  worker.join();
}

// A sink of the test's own, so that a sink can install it.
struct Recorder {
  std::mutex mutex;
  std::vector<std::string> texts;
  bool has(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex);
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }
};

void record(int, const char* text, void* user) {
  auto* r = static_cast<Recorder*>(user);
  std::lock_guard<std::mutex> lock(r->mutex);
  r->texts.emplace_back(text);
}

struct SinkState {
  std::atomic<int> calls{0};
  Recorder* next = nullptr;  // installed by the replacing sink
  std::atomic<bool> entered{false};
  std::atomic<bool> release{false};
};

void sinkThatLogs(int, const char* text, void* user) {
  ++static_cast<SinkState*>(user)->calls;
  Zy::LogWarn("inner of %s", text);
}

void sinkThatReplacesItself(int, const char*, void* user) {
  auto* state = static_cast<SinkState*>(user);
  ++state->calls;
  Zy::LogSetSink(nullptr, nullptr);
  Zy::LogSetSink(&record, state->next);
}

void sinkThatWaits(int, const char*, void* user) {
  auto* state = static_cast<SinkState*>(user);
  ++state->calls;
  state->entered = true;
  while (!state->release) std::this_thread::yield();
}

}  // namespace

// A message logged from inside the sink, on the sink's thread, goes to standard error instead
// of back into the sink.
TEST(ZyLog, SinkThatLogsWritesTheInnerMessageToStandardError) {
  ZyTest::LogCapture level;
  SinkState state;
  Recorder after;
  std::string err;
  runOrAbortOnDeadlock("sink that logs", [&] {
    Zy::LogSetSink(&sinkThatLogs, &state);
    ::testing::internal::CaptureStderr();
    Zy::LogInfo("outer\n");
    err = ::testing::internal::GetCapturedStderr();
    Zy::LogSetSink(&record, &after);
  });
  EXPECT_EQ(state.calls.load(), 1);
  EXPECT_EQ(err, "WARN: inner of outer\n");
  Zy::LogInfo("after\n");
  EXPECT_TRUE(after.has("after\n")) << "the sink is used again once the inner call is over";
}

TEST(ZyLog, SinkMaySetTheSink) {
  ZyTest::LogCapture level;
  SinkState state;
  Recorder next;
  state.next = &next;
  runOrAbortOnDeadlock("sink that sets the sink", [&] {
    Zy::LogSetSink(&sinkThatReplacesItself, &state);
    Zy::LogInfo("first\n");
    Zy::LogInfo("second\n");
  });
  EXPECT_EQ(state.calls.load(), 1);
  EXPECT_FALSE(next.has("first\n"));
  EXPECT_TRUE(next.has("second\n"));
}

// A sink's user data is never used after another thread replaced the sink: the replacing call
// waits for the running sink to return.
TEST(ZyLog, SettingTheSinkFromAnotherThreadWaitsForTheRunningSink) {
  ZyTest::LogCapture level;
  SinkState state;
  Recorder next;
  Zy::LogSetSink(&sinkThatWaits, &state);
  std::thread logger([] { Zy::LogInfo("held\n"); });
  while (!state.entered) std::this_thread::yield();
  std::atomic<bool> replaced{false};
  std::thread replacer([&] {
    Zy::LogSetSink(&record, &next);
    replaced = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(replaced.load()) << "replaced while the old sink was running";
  state.release = true;
  logger.join();
  replacer.join();
  EXPECT_TRUE(replaced.load());
  Zy::LogInfo("later\n");
  EXPECT_EQ(state.calls.load(), 1);
  EXPECT_TRUE(next.has("later\n"));
}

TEST(ZyLog, ThreadsLoggingTogetherLoseNoMessage) {
  ZyTest::LogCapture log;
  constexpr int kThreads = 4, kMessages = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < kMessages; ++i) Zy::LogDebug("thread %d\n", t);
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(log.size(), static_cast<size_t>(kThreads * kMessages));
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(log.count("thread " + std::to_string(t) + "\n"), size_t{kMessages});
}

// A message without a line end of its own (the processor-kernel choice is one) ends its line on
// the console, so the next output starts a line of its own; a sink still gets the exact text.
TEST(ZyLog, ConsoleEndsALineTheMessageLeavesOpen) {
  const char* open = "QeldsInitialize: kernel_bvb_inl_rrt will use AVX vectorization intrinsics.";
  std::string err;
  {
    ZyTest::LogCapture level;  // restores the level and the sink afterwards
    Zy::LogSetSink(nullptr, nullptr);
    ::testing::internal::CaptureStderr();
    Zy::LogInfo("%s", open);
    Zy::LogInfo("demo\n");
    Zy::LogDebug("%s", "");
    Zy::LogDebug("closed\n");
    err = ::testing::internal::GetCapturedStderr();
  }
  EXPECT_EQ(err, std::string(open) + "\ndemo\nDEBUG: closed\n") << "an empty message shows nothing";

  ZyTest::LogCapture log;
  Zy::LogInfo("%s", open);
  ASSERT_EQ(log.entries().size(), 1u);
  EXPECT_EQ(log.entries()[0].text, open);
}
