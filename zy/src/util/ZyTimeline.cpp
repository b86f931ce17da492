#include <ZyFoundation/ZyThread.h>
#include <ZyFoundation/ZyTimer.h>
#include <Zy/ZyTimeline>

#include "QelCheck.h"

#include <new>

namespace ZyTimeline {

float now() { return static_cast<float>(Zy::ZyTimer::now()); }

Event::Event() : mTime(now()) { mMetaData.ints["thread"] = Zy::ZyThreadGetID(); }

// Marker and Interval derive from Event alone, so the address is the same; no object of the
// other type is touched.
const Marker* Event::asMarker() const { return reinterpret_cast<const Marker*>(this); }
const Interval* Event::asInterval() const { return reinterpret_cast<const Interval*>(this); }

void Interval::end() { mEnd = now(); }

Timeline& Timeline::instance() {
  static Timeline timeline;
  return timeline;
}

Timeline::~Timeline() { clear(); }

Marker* Timeline::addMarker() {
  if (!isRecording()) return nullptr;
  Marker* marker = new (std::nothrow) Marker;
  if (marker) addEvent(marker);
  return marker;
}

Interval* Timeline::addInterval() {
  if (!isRecording()) return nullptr;
  Interval* interval = new (std::nothrow) Interval;
  if (interval) addEvent(interval);
  return interval;
}

void Timeline::addEvent(Event* event) {
  QEL_REFUSE_IN("Timeline", !event, , "event is null.\n");
  ZyPlatform::MutexLock lock(mMutex);
  event->mNext = nullptr;
  event->mPrevious = mLast;
  if (mLast) {
    mLast->mNext = event;
  } else {
    mFirst = event;
  }
  mLast = event;
}

Event* Timeline::first() {
  ZyPlatform::MutexLock lock(mMutex);
  return mFirst;
}

Event* Timeline::last() {
  ZyPlatform::MutexLock lock(mMutex);
  return mLast;
}

void Timeline::clear() {
  ZyPlatform::MutexLock lock(mMutex);
  for (Event* e = mFirst; e;) {
    Event* next = e->mNext;
    delete e;
    e = next;
  }
  mFirst = mLast = nullptr;
}

IntervalGuardWithName::IntervalGuardWithName(const char* label)
    : mLabel(label), mInterval(Timeline::instance().addInterval()) {}

IntervalGuardWithName::~IntervalGuardWithName() {
  if (!mInterval) return;
  mInterval->end();
  mInterval->getMetaData().strings["name"] = mLabel ? mLabel : "";
}

}  // namespace ZyTimeline
