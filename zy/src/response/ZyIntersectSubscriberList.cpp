// Subscribers in calling order, each watched through a destruction callback.
#include <Zy/ZyIntersectSubscriberList>
#include <Zy/ZyTimeline>

#include <algorithm>
#include <typeinfo>

#include "QelCheck.h"

namespace Zy {

namespace {

constexpr const char* kScope = "ZyIntersectSubscriberList";

// The run-time type name as the type information gives it, without a leading '*'.
const char* typeName(const ZyUniverse::IntersectSubscriber* s) {
  const char* name = typeid(*s).name();
  return *name == '*' ? name + 1 : name;
}

}  // namespace

ZyIntersectSubscriberList::ZyIntersectSubscriberList() { mCallbackIDs.max_load_factor(1.0f); }

ZyIntersectSubscriberList::~ZyIntersectSubscriberList() { removeAll(); }

void ZyIntersectSubscriberList::removeAll() {
  for (ZyUniverse::IntersectSubscriber* s : mSubscribers) {
    const auto at = mCallbackIDs.find(s);
    if (at != mCallbackIDs.end()) s->unregisterDestructionCallback(at->second);
  }
  mSubscribers.clear();
  mCallbackIDs.clear();
}

// Emptied now: the walks still running skip whoever is not in the list.
void ZyIntersectSubscriberList::_deleteAfterNotification() {
  removeAll();
  mDeleteAfterNotification = true;
}

void ZyIntersectSubscriberList::insert(ZyUniverse::IntersectSubscriber* s, int priority) {
  QEL_REFUSE_IN(kScope, !s, , "subscriber is null.\n");
  if (priority < 0) priority = 0;
  if (static_cast<size_t>(priority) <= mSubscribers.size())
    mSubscribers.insert(mSubscribers.begin() + priority, s);
  else
    mSubscribers.push_back(s);
  mCallbackIDs[s] = s->registerDestructionCallback([this, s] { remove(s); });
}

bool ZyIntersectSubscriberList::remove(const ZyUniverse::IntersectSubscriber* s) {
  const auto at = std::find(mSubscribers.begin(), mSubscribers.end(), s);
  if (at == mSubscribers.end()) return false;
  ZyUniverse::IntersectSubscriber* subscriber = *at;
  mSubscribers.erase(at);
  const auto id = mCallbackIDs.find(s);
  if (id != mCallbackIDs.end()) {
    subscriber->unregisterDestructionCallback(id->second);
    mCallbackIDs.erase(id);
  }
  return true;
}

bool ZyIntersectSubscriberList::contain(const ZyUniverse::IntersectSubscriber* s) const {
  return std::find(mSubscribers.begin(), mSubscribers.end(), s) != mSubscribers.end();
}

int ZyIntersectSubscriberList::priority(const ZyUniverse::IntersectSubscriber* s) const {
  const auto at = std::find(mSubscribers.begin(), mSubscribers.end(), s);
  return at == mSubscribers.end() ? -1 : static_cast<int>(at - mSubscribers.begin());
}

// Over a snapshot: a subscriber may remove or destroy itself or others while it is called, and
// the array then shifts. One that left meanwhile is skipped. Each call is timed on the timeline
// while it records.
// The walk ends on every way out, a subscriber that throws included: its snapshot is dropped
// and a list released meanwhile is deleted when the outermost walk ends.
template <class Call>
void ZyIntersectSubscriberList::notifyEach(Call&& call) {
  // Indexed afresh each time: a nested notification may grow the snapshots and move them.
  const size_t depth = static_cast<size_t>(mNotifying++);
  struct Walk {
    ZyIntersectSubscriberList* list;
    size_t depth;
    ~Walk() {
      if (list->mSnapshots.size() > depth) list->mSnapshots[depth].clear();
      if (--list->mNotifying == 0 && list->mDeleteAfterNotification) delete list;
    }
  } walk{this, depth};
  if (mSnapshots.size() <= depth) mSnapshots.resize(depth + 1);
  mSnapshots[depth] = mSubscribers;
  for (size_t i = 0; i < mSnapshots[depth].size(); ++i) {
    ZyUniverse::IntersectSubscriber* s = mSnapshots[depth][i];
    if (!contain(s)) continue;
    ZyTimeline::Interval* interval = ZyTimeline::Timeline::instance().addInterval();
    // Named before the call: the subscriber may be gone after it.
    const char* name = interval ? typeName(s) : nullptr;
    call(s);
    if (!interval) continue;
    interval->end();
    interval->getMetaData().strings["type"] = "IntersectSubscriberInterval";
    interval->getMetaData().strings["name"] = name;
  }
}

void ZyIntersectSubscriberList::notifyDisjoint(ZyUniverse::eIntersectEventType type, ZyIntersectResult* result) {
  notifyEach([&](ZyUniverse::IntersectSubscriber* s) { s->notifyDisjoint(type, result); });
}

void ZyIntersectSubscriberList::notifyIntersect(ZyUniverse::eIntersectEventType type, ZyIntersectResult* result,
                                                ZyDynamicsResponseInput* input) {
  notifyEach([&](ZyUniverse::IntersectSubscriber* s) { s->notifyIntersect(type, result, input); });
}

}  // namespace Zy
