#include <Zy/ZyFrameLock>
#include <ZyFoundation/ZyThread.h>
#include <ZyFoundation/ZyTimer.h>
#include <gtest/gtest.h>

#include <limits>

#include "support/LogCapture.h"
#include "support/RefusalTable.h"

namespace {

constexpr double kSixtieth = 1.0 / 60.0;
constexpr double kDefaultMinimum = static_cast<double>(1.0f / 60.0f);

TEST(ZyFrameLock, InitChecksTheFrameRateConsistency) {
  Zy::ZyFrameLock lock;
  ZyTest::LogCapture capture;
  lock.init(0.1, 0.002, 0.01, 0.05);
  EXPECT_TRUE(capture.contains("ZyFrameLock::init : bad frame rate consistency.\n", Zy::kLogDebug));
  EXPECT_EQ(capture.size(), 1u);
  capture.clear();
  lock.init(0.1, 0.002, 0.05, 0.05);
  EXPECT_EQ(capture.size(), 0u);
  // Without a range the frame time is only slept: the 0.1 stored by init is returned unchanged.
  EXPECT_EQ(lock.doFrameLock(0.001), 0.1);
}

TEST(ZyFrameLock, NonFiniteValuesAreRefused) {
  Zy::ZyFrameLock lock;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  ZyTest::LogCapture capture;
  lock.init(nan, 0.002, 0.01, 0.05);
  EXPECT_TRUE(
      capture.contains("ZyFrameLock::init: the frame times and the tolerance must be finite.\n", Zy::kLogDebug));
  EXPECT_EQ(lock.doFrameLock(std::numeric_limits<double>::infinity()), kSixtieth);
  EXPECT_TRUE(capture.contains("ZyFrameLock::doFrameLock: the frame time must be finite.\n", Zy::kLogDebug));
}

// Negative times and tolerances mean nothing; a frame time whose microseconds do not fit the
// 64-bit sleep cannot be slept. 0 keeps its meaning: no wait, no slack.
TEST(ZyFrameLock, BadValuesAreRefused) {
  Zy::ZyFrameLock lock;
  lock.init(0.02, 0.002, 0.01, 0.05);
  // The recommendation of a copy after one sleep of 1 ms reads the settings and the state.
  const auto state = [&] { return Zy::ZyFrameLock(lock).doFrameLock(0.001); };
  const char* negative = "ZyFrameLock::init: the frame times and the tolerance must not be negative.\n";
  const ZyTest::Refusal cases[] = {
      {negative, [&] { lock.init(-0.02, 0.002, 0.01, 0.05); }, state},
      {negative, [&] { lock.init(0.02, -0.002, 0.01, 0.05); }, state},
      {negative, [&] { lock.init(0.02, 0.002, -0.01, 0.05); }, state},
      {negative, [&] { lock.init(0.02, 0.002, 0.01, -0.05); }, state},
      {"ZyFrameLock::doFrameLock: the frame time -0.01 is negative.\n", [&] { lock.doFrameLock(-0.01); }, state},
      {"ZyFrameLock::doFrameLock: the frame time 2e+13 s is longer than the longest sleep.\n",
       [&] { lock.doFrameLock(2e13); }, state},
      {"ZyFrameLock::doFrameLock: the frame time 1e+300 s is longer than the longest sleep.\n",
       [&] { lock.doFrameLock(1e300); }, state},
  };
  ZyTest::expectRefused(cases, &lock, sizeof(lock));
  ZyTest::LogCapture capture;
  EXPECT_EQ(lock.doFrameLock(-1.0), 0.02);  // the recommendation as it was
  lock.init(0.0, 0.0, 0.0, 0.0);
  EXPECT_EQ(lock.doFrameLock(0.0), 0.0);
  EXPECT_EQ(capture.size(), 1u);
}

TEST(ZyFrameLock, FirstCallSleepsTheWholeFrameTime) {
  Zy::ZyFrameLock lock;
  const double start = Zy::ZyTimer::now();
  lock.doFrameLock(0.01);
  EXPECT_GE(Zy::ZyTimer::now() - start, 0.0095);
}

// Work of 5 ms in a 1/60 s loop: about 11.7 ms of sleep per call, and the recommendation stays
// at the minimum 1/60 (x = max(minimum, t - (s - tolerance)) is the minimum).
TEST(ZyFrameLock, ShortWorkSleepsTheRestAndKeepsTheRecommendation) {
  Zy::ZyFrameLock lock;
  // Taken before the first call: the lock counts its periods from its own reading in that call,
  // which a busy machine may delay past a reading taken after it returns.
  const double first = Zy::ZyTimer::now();
  lock.doFrameLock(kSixtieth);
  double loopStart = Zy::ZyTimer::now();
  bool late = false;
  for (int i = 0; i < 3; ++i) {
    Zy::ZyThreadMicroSleep(5000);
    const double start = Zy::ZyTimer::now();
    const double frameTime = lock.doFrameLock(kSixtieth);
    // A loaded machine can oversleep the work until the loop is late: the recommendation then
    // moves, as the next test shows, so it is checked only while every loop left time to sleep.
    late = late || kSixtieth - (start - loopStart) <= 0.004;
    loopStart = Zy::ZyTimer::now();
    if (late) continue;
    EXPECT_NEAR(frameTime, kSixtieth, 1e-8);
    EXPECT_GE(frameTime, kSixtieth);  // moves by 1% towards the single-precision minimum
    EXPECT_LE(frameTime, kDefaultMinimum);
  }
  // The lock makes up for an oversleep in the next loop, so single loops may be short, but the
  // three loops together last at least three periods (less the 2 ms it may wake early in each).
  EXPECT_GT(loopStart - first, 3 * (kSixtieth - 0.002) - 0.001);
}

// Work of 30 ms in a 1/60 s loop: no sleep, and the recommendation grows by 1% of the distance
// to min(0.05, t + tolerance - s) per call.
TEST(ZyFrameLock, LateLoopDoesNotSleepAndRaisesTheRecommendation) {
  Zy::ZyFrameLock lock;
  lock.doFrameLock(kSixtieth);
  double previous = kSixtieth;
  for (int i = 0; i < 3; ++i) {
    Zy::ZyThreadMicroSleep(30000);
    const double start = Zy::ZyTimer::now();
    const double frameTime = lock.doFrameLock(kSixtieth);
    EXPECT_LT(Zy::ZyTimer::now() - start, 0.012);  // far below the period it would sleep
    // s is about t - 0.03, so x = min(0.05, t + 0.002 - s) is about 0.032 (or more for later work).
    EXPECT_GT(frameTime, previous + 0.01 * (0.03 - previous) - 1e-6);
    EXPECT_LT(frameTime, previous + 0.01 * (0.05 - previous) + 1e-9);
    previous = frameTime;
  }
}

TEST(ZyFrameLock, CopyKeepsTheRecommendation) {
  Zy::ZyFrameLock lock;
  lock.init(0.02, 0.002, 0.05, 0.05);
  Zy::ZyFrameLock copy(lock);
  EXPECT_EQ(copy.doFrameLock(0.001), 0.02);
}

}  // namespace
