/*
 * A stopwatch that adds up finished runs in mAccumulated and measures the current one from mStart.
 */
#include <ZyFoundation/ZyTimer.h>

#include <time.h>

namespace Zy {

double ZyTimer::now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

void ZyTimer::start() {
  // A second start() must not move mStart, or the time already run would be lost.
  if (mRunning) return;
  mStart = now();
  mRunning = true;
}

void ZyTimer::stop() {
  if (!mRunning) return;
  mAccumulated += now() - mStart;
  mRunning = false;
}

void ZyTimer::reset() {
  mAccumulated = 0.0;
  mRunning = false;
}

double ZyTimer::getTime() const { return mAccumulated + (mRunning ? now() - mStart : 0.0); }

}  // namespace Zy
