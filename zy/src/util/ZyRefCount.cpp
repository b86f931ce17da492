#include <ZyFoundation/ZyLog.h>
#include <Zy/ZyRefCount>

#include "QelCheck.h"

#include <algorithm>

namespace Zy {

namespace {
bool contains(const ZyArray<ZyRefCount::Subscriber*>& list, ZyRefCount::Subscriber* s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}
}  // namespace

void ZyRefCount::RefCountData::unref() {
  if (dead.load()) return;
  // Exactly one thread sees the decrement to zero.
  if (count.fetch_sub(1) != 1) return;

  // The block must outlive the owner's destructor, which drops the owner's handle to it.
  const std::shared_ptr<RefCountData> keep = owner ? owner->mData : nullptr;
  ZyArray<Subscriber*> snapshot;
  {
    // Dead and the snapshot change together under the lock addSubscriber takes, so a subscriber
    // is either in the snapshot or refused.
    ZyPlatform::MutexLock lock(mutex);
    dead.store(true);
    snapshot = subscribers;
  }
  // The lock is not held across notify, so a subscriber may unsubscribe itself or others.
  for (Subscriber* s : snapshot) {
    bool live;
    {
      ZyPlatform::MutexLock lock(mutex);
      live = contains(subscribers, s);
    }
    if (live) s->notify();
  }
  ZyRefCount* object = owner;
  owner = nullptr;
  // Destructors are noexcept: an exception escaping the owner's ends the process.
  delete object;
}

bool ZyRefCount::RefCountData::addSubscriber(Subscriber* subscriber) {
  QEL_REFUSE_IN("ZyRefCount::RefCountData", !subscriber, false, "subscriber is null.\n");
  ZyPlatform::MutexLock lock(mutex);
  if (dead.load()) return false;
  if (!contains(subscribers, subscriber)) subscribers.push_back(subscriber);
  return true;
}

void ZyRefCount::RefCountData::removeSubscriber(Subscriber* subscriber) {
  ZyPlatform::MutexLock lock(mutex);
  auto it = std::find(subscribers.begin(), subscribers.end(), subscriber);
  if (it != subscribers.end()) subscribers.erase(it);
}

ZyRefCount::ZyRefCount() : mData(std::make_shared<RefCountData>(this)) {}

ZyRefCount::ZyRefCount(const ZyRefCount&) : mData(std::make_shared<RefCountData>(this)) {}

ZyRefCount::~ZyRefCount() {
  const int count = mData->count.load();
  if (count > 0) {
    LogDebug("ZyRefCount: deleting still referenced object (refcount = %d)\n", count);
    LogDebug("ZyRefCount: memory corruption is possible.\n");
  }
  // A handle that still drops its count must not delete this object a second time.
  mData->owner = nullptr;
}

void ZyRefCount::ref() const {
  if (!mData->dead.load()) mData->count.fetch_add(1);
}

void ZyRefCount::unref() const { mData->unref(); }

int ZyRefCount::getRefCount() const { return mData->count.load(); }

}  // namespace Zy
