/*
 * Gives each object a creation number, a name, event subscribers and, while tracking is on, an
 * entry in one process-wide list of live objects. Constructors draw the number and call track();
 * the destructor notifies subscribers and then calls untrack(). The list is kept sorted by
 * address, so insertion, removal and isZyBaseValid() can use binary search under its mutex.
 * Subscriptions belong to a single object and are used without a lock.
 */
#include <ZyFoundation/ZyBase.h>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace Zy {
namespace {

std::atomic<uint32_t> gCreationCounter{0};
std::atomic<bool> gTrackingEnabled{true};
// Nesting depth of UntrackedScope on this thread; objects constructed here while it is above zero
// stay off the list, and other threads are unaffected.
thread_local int tUntrackedScopes = 0;

// Live objects, sorted by address.
struct LiveList {
  std::mutex mutex;
  std::vector<ZyBase*> objects;
};
LiveList& liveList() {
  static LiveList* list = new LiveList;  // never destroyed: objects may outlive static destruction
  return *list;
}

}  // namespace

ZyBase::ZyBase() : mCreationNumber(gCreationCounter.fetch_add(1)) { track(); }

// A copy takes the name but draws its own number and goes through track() itself; subscriptions
// stay with the source.
ZyBase::ZyBase(const ZyBase& other) : mName(other.mName), mCreationNumber(gCreationCounter.fetch_add(1)) { track(); }

ZyBase& ZyBase::operator=(const ZyBase& other) {
  if (this != &other) mName = other.mName;
  return *this;
}

ZyBase::~ZyBase() {
  // Runs before untrack(), so a tracked object still passes isZyBaseValid() inside the callback,
  // but its derived parts are already destroyed and virtual calls reach the versions of ZyBase.
  notifySubscribers(kEventDestruction);
  untrack();
}

bool ZyBase::isOfClassType(int id) const { return id == getStaticClassType(); }
bool ZyBase::isOfExactClassType(int id) const { return id == getStaticClassType(); }
int ZyBase::getExactClassType() const { return getStaticClassType(); }
const char* ZyBase::getClassName() const { return "ZyBase"; }
void ZyBase::setName(const char* name) { mName = name ? name : ""; }

int ZyBase::getStaticClassType() { return 1; }
const std::vector<int>& ZyBase::getIDVector() {
  static const std::vector<int> ids{getStaticClassType()};
  return ids;
}

void ZyBase::addSubscriber(Event event, Subscriber* subscriber) {
  if (!subscriber) return;
  for (const Subscription& s : mSubscriptions)
    if (s.event == event && s.subscriber == subscriber) return;
  mSubscriptions.push_back({event, subscriber});
}

void ZyBase::removeSubscriber(Event event, Subscriber* subscriber) {
  auto it = std::find_if(mSubscriptions.begin(), mSubscriptions.end(),
                         [&](const Subscription& s) { return s.event == event && s.subscriber == subscriber; });
  if (it != mSubscriptions.end()) mSubscriptions.erase(it);
}

void ZyBase::notifySubscribers(Event event) {
  // Walk a snapshot and skip whoever was removed by an earlier callback.
  std::vector<Subscriber*> snapshot;
  for (const Subscription& s : mSubscriptions)
    if (s.event == event) snapshot.push_back(s.subscriber);
  for (Subscriber* subscriber : snapshot) {
    // Looked up afresh for each entry because a callback may change mSubscriptions: if the
    // callback of A removes B, B is skipped, while a subscriber added during the walk waits for
    // the next event.
    bool stillSubscribed = std::any_of(mSubscriptions.begin(), mSubscriptions.end(), [&](const Subscription& s) {
      return s.event == event && s.subscriber == subscriber;
    });
    if (stillSubscribed) subscriber->notify(event, this);
  }
}

size_t ZyBase::getSubscriberCount(Event event) const {
  return static_cast<size_t>(std::count_if(mSubscriptions.begin(), mSubscriptions.end(),
                                           [&](const Subscription& s) { return s.event == event; }));
}

void ZyBase::track() {
  if (!gTrackingEnabled.load() || tUntrackedScopes > 0) return;
  LiveList& list = liveList();
  std::lock_guard<std::mutex> lock(list.mutex);
  auto it = std::lower_bound(list.objects.begin(), list.objects.end(), this);
  list.objects.insert(it, this);
  mTracked = true;
}

void ZyBase::untrack() {
  // The object's own flag decides, not the current switch: an object listed while tracking was on
  // still leaves the list after tracking is turned off.
  if (!mTracked) return;
  LiveList& list = liveList();
  std::lock_guard<std::mutex> lock(list.mutex);
  auto it = std::lower_bound(list.objects.begin(), list.objects.end(), this);
  if (it != list.objects.end() && *it == this) list.objects.erase(it);
  mTracked = false;
}

const std::vector<ZyBase*>& ZyBase::getZyBaseList() { return liveList().objects; }

// Compares only the pointer's value and never reads the object; a new tracked object at the same
// address also gives true.
bool ZyBase::isZyBaseValid(const ZyBase* object) {
  LiveList& list = liveList();
  std::lock_guard<std::mutex> lock(list.mutex);
  return std::binary_search(list.objects.begin(), list.objects.end(), const_cast<ZyBase*>(object));
}

bool ZyBase::getEnableMemoryTracking() { return gTrackingEnabled.load(); }
void ZyBase::setEnableMemoryTracking(bool enable) { gTrackingEnabled.store(enable); }
ZyBase::UntrackedScope::UntrackedScope() { ++tUntrackedScopes; }
ZyBase::UntrackedScope::~UntrackedScope() { --tUntrackedScopes; }

void ZyBase::resetZyBaseCounter() { gCreationCounter.store(0); }

void ZyBase::clearZyBaseList() {
  LiveList& list = liveList();
  std::lock_guard<std::mutex> lock(list.mutex);
  // Objects dropped from the list must not touch it again when they die.
  for (ZyBase* object : list.objects) object->mTracked = false;
  list.objects.clear();
}

}  // namespace Zy
