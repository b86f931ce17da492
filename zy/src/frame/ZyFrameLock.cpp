/*
 * Paces a loop: each pass gives doFrameLock a target time, and it sleeps for whatever the caller's
 * work left of that time, then returns the stored frame time. One timer alternates between
 * measuring the work and measuring the sleep, so the end of one call prepares the next. The gap
 * between requested and measured sleep carries over to the following call. When the minimum and
 * maximum differ, the stored frame time also drifts with the measured load.
 */
#include <Zy/ZyFrameLock>
#include <ZyFoundation/ZyLog.h>
#include <ZyFoundation/ZyThread.h>

#include "QelCheck.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace Zy {

namespace {
// The single-precision constants of the design, widened to double.
constexpr double kDefaultTolerance = static_cast<double>(0.002f);
constexpr double kDefaultMinimum = static_cast<double>(1.0f / 60.0f);
constexpr double kDefaultMaximum = static_cast<double>(0.05f);
constexpr double kDefaultSmoothing = static_cast<double>(0.01f);
constexpr double kAdaptiveRange = static_cast<double>(1e-5f);
constexpr double kMinimumSleep = static_cast<double>(1e-9f);
// The sleep takes whole microseconds in 64 bits: 2^64 us, about 584,000 years.
constexpr double kMicrosecondsPerSecond = 1e6;
constexpr double kSleepMicrosecondsEnd = 18446744073709551616.0;
constexpr double kLongestSleep = kSleepMicrosecondsEnd / kMicrosecondsPerSecond;

// The frame time is bounded by kLongestSleep, yet the sleep error carried over from an earlier
// period may take a sleep past it: the conversion saturates there.
uint64_t sleepMicroseconds(double seconds) {
  const double us = seconds * kMicrosecondsPerSecond;
  // Converting a double beyond the range of uint64_t is undefined, so the test comes first.
  // Fractions are cut: 0.5 us becomes 0.
  return us < kSleepMicrosecondsEnd ? static_cast<uint64_t>(us) : UINT64_MAX;
}
}  // namespace

ZyFrameLock::ZyFrameLock()
    : mSleepError(0.0),
      mTolerance(kDefaultTolerance),
      mMinimumFrameTime(kDefaultMinimum),
      mMaximumFrameTime(kDefaultMaximum),
      mFrameTime(1.0 / 60.0),
      mElapsed(0.0),
      mSmoothing(kDefaultSmoothing),
      mTimer(std::make_unique<ZyTimer>()) {}

// The copy takes over the settings and the carried sleep error but gets a timer of its own, so the
// two locks never disturb each other's measurements.
ZyFrameLock::ZyFrameLock(const ZyFrameLock& other)
    : mSleepError(other.mSleepError),
      mTolerance(other.mTolerance),
      mMinimumFrameTime(other.mMinimumFrameTime),
      mMaximumFrameTime(other.mMaximumFrameTime),
      mFrameTime(other.mFrameTime),
      mElapsed(other.mElapsed),
      mSmoothing(other.mSmoothing),
      mTimer(std::make_unique<ZyTimer>()) {}

ZyFrameLock::~ZyFrameLock() = default;

void ZyFrameLock::init(double frameTime, double tolerance, double minimum, double maximum) {
  QEL_REFUSE_IN("ZyFrameLock",
                !std::isfinite(frameTime) || !std::isfinite(tolerance) || !std::isfinite(minimum) ||
                    !std::isfinite(maximum),
                , "the frame times and the tolerance must be finite.\n");
  QEL_REFUSE_IN("ZyFrameLock", frameTime < 0.0 || tolerance < 0.0 || minimum < 0.0 || maximum < 0.0, ,
                "the frame times and the tolerance must not be negative.\n");
  // An inconsistent frame time is only logged and still stored. Equal bounds skip the test, since
  // they also switch adaptation off in doFrameLock.
  if (minimum != maximum && (frameTime < minimum || frameTime > maximum))
    LogDebug("ZyFrameLock::init : bad frame rate consistency.\n");
  mFrameTime = frameTime;
  mTolerance = tolerance;
  mMinimumFrameTime = minimum;
  mMaximumFrameTime = maximum;
  mElapsed = 0.0;
}

void ZyFrameLock::recommend(double x) { mFrameTime = mSmoothing * x + (1.0 - mSmoothing) * mFrameTime; }

double ZyFrameLock::doFrameLock(double frameTime) {
  QEL_REFUSE_IN("ZyFrameLock", !std::isfinite(frameTime), mFrameTime, "the frame time must be finite.\n");
  QEL_REFUSE_IN("ZyFrameLock", frameTime < 0.0, mFrameTime, "the frame time %g is negative.\n", frameTime);
  QEL_REFUSE_IN("ZyFrameLock", frameTime > kLongestSleep, mFrameTime,
                "the frame time %g s is longer than the longest sleep.\n", frameTime);
  const double t = frameTime;
  mElapsed = 0.0;
  const bool adaptive = std::fabs(mMaximumFrameTime - mMinimumFrameTime) >= kAdaptiveRange;
  // From the second call on the timer has measured the caller's work since the last return.
  if (mTimer->isRunning()) {
    mTimer->stop();
    mElapsed = mTimer->getTime();
  }
  const double s = t - mElapsed + mSleepError;
  if (s > kMinimumSleep) {
    mTimer->reset();
    mTimer->start();
    ZyThreadMicroSleep(sleepMicroseconds(s));
    mTimer->stop();
    // Negative after oversleeping, which shortens the next sleep: 0.006 s requested and 0.0065 s
    // measured carry -0.0005 s over.
    mSleepError = s - mTimer->getTime();
    if (adaptive) {
      double x = t;
      // With t = 0.03, s = 0.01 and the default tolerance and minimum, x is max(1/60, 0.022) =
      // 0.022. Smoothing then moves a stored 0.03 only to 0.02992.
      if (s > mTolerance)
        x = std::max(mMinimumFrameTime, t - (s - mTolerance));
      else if (s < mTolerance)
        x = std::min(mMaximumFrameTime, t + (mTolerance - s));
      recommend(x);
    }
  } else {
    // The work used up the target, so the overrun is dropped rather than taken from later frames.
    mSleepError = 0.0;
    if (adaptive) recommend(s < mTolerance ? std::min(mMaximumFrameTime, t + (mTolerance - s)) : t);
  }
  // Restarted last, so that the next call reads the caller's work without this sleep.
  mTimer->reset();
  mTimer->start();
  return mFrameTime;
}

}  // namespace Zy
