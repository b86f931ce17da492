// The subscriber lists of every key, made on the first addition and deleted on the last removal.
#include <Zy/ZyIntersectSubscriberList>
#include <Zy/ZySubscriberListResponse>
#include <Zy/ZySubscriberListResponseHandler>

#include "QelCheck.h"

namespace Zy {

namespace {

constexpr const char* kScope = "ZySubscriberListResponseHandler";

// A list still notifying its subscribers deletes itself once that is over.
void disposeList(ZyIntersectSubscriberList* list) {
  // Deleting a list in the middle of its notification would destroy it under the loop that is
  // still walking its subscribers.
  if (list->_isNotifying())
    list->_deleteAfterNotification();
  else
    delete list;
}

// The test relies on the enum's order: kStillIntersecting must stay the lowest event type and
// kDisjoint the highest.
bool validType(int type) {
  return type >= ZyUniverse::kStillIntersecting && type <= ZyUniverse::kDisjoint;
}

}  // namespace

ZySubscriberListResponseHandler::ZySubscriberListResponseHandler() { mLists.max_load_factor(1.0f); }

ZySubscriberListResponseHandler::~ZySubscriberListResponseHandler() { clear(); }

void ZySubscriberListResponseHandler::addIntersectSubscriber(int id1, int id2, ZyUniverse::eIntersectEventType type,
                                                             ZyUniverse::IntersectSubscriber* s, int priority) {
  QEL_REFUSE_IN(kScope, !s, , "subscriber is null.\n");
  // All arguments are checked before the key is looked up, so a refused call never leaves an empty
  // list in the map.
  QEL_REFUSE_IN(kScope, !validType(type), , "event type %d is not 0, 1, 2 or 3.\n", static_cast<int>(type));
  QEL_REFUSE_IN(kScope, id1 < 0 || id2 < 0, , "response ID %d is negative.\n", id1 < 0 ? id1 : id2);
  const ResponseEventKey key(id1, id2, type);
  auto at = mLists.find(key);
  if (at == mLists.end()) at = mLists.emplace(key, createList(id1, id2, type)).first;
  // Adding a subscriber twice under one key has no effect, and the second priority is ignored. To
  // change a priority, remove the subscriber and add it again.
  if (at->second->contain(s)) return;
  at->second->insert(s, priority);
}

bool ZySubscriberListResponseHandler::removeIntersectSubscriber(int id1, int id2, ZyUniverse::eIntersectEventType type,
                                                                const ZyUniverse::IntersectSubscriber* s) {
  // The arguments are not checked here: a key that was never added finds no list and gives false.
  const auto at = mLists.find(ResponseEventKey(id1, id2, type));
  if (at == mLists.end()) return false;
  ZyIntersectSubscriberList* list = at->second;
  const bool removed = list->remove(s);
  if (list->empty()) {
    // The entry leaves the map before the list is disposed of. If deletion is postponed, an
    // addition under the same key meanwhile makes a new list instead of joining the dying one.
    mLists.erase(at);
    disposeList(list);
  }
  return removed;
}

void ZySubscriberListResponseHandler::removeAllIntersectSubscriber() { deleteContent(); }

// Takes the list out of the map without deleting it, unlike the other removals here; disposing of
// it is left to the caller.
bool ZySubscriberListResponseHandler::remove(ZyIntersectSubscriberList* l) {
  // Another list may hold the key: that entry is not l's to take.
  if (const auto* keyed = dynamic_cast<const ZySubscriberListResponse*>(l)) {
    const auto at = mLists.find(keyed->getKey());
    if (at == mLists.end() || at->second != l) return false;
    mLists.erase(at);
    return true;
  }
  // A list of another type carries no key to look up, so the whole map is scanned and every entry
  // that holds it goes.
  bool found = false;
  for (auto at = mLists.begin(); at != mLists.end();) {
    if (at->second == l) {
      // Erasing invalidates the iterator, so the loop goes on from the one erase() returns and
      // steps forward itself only when nothing was erased.
      at = mLists.erase(at);
      found = true;
    } else {
      ++at;
    }
  }
  return found;
}

ZyIntersectSubscriberList* ZySubscriberListResponseHandler::createList(int id1, int id2, int type) {
  // Without a filter the list accepts every result.
  return new ZySubscriberListResponse(id1, id2, type, nullptr);
}

ZyIntersectSubscriberList* ZySubscriberListResponseHandler::getIntersectSubscriberList(
    int id1, int id2, ZyUniverse::eIntersectEventType type) const {
  const auto at = mLists.find(ResponseEventKey(id1, id2, type));
  return at == mLists.end() ? nullptr : at->second;
}

int ZySubscriberListResponseHandler::getIntersectSubscriberPriority(int id1, int id2,
                                                                    ZyUniverse::eIntersectEventType type,
                                                                    const ZyUniverse::IntersectSubscriber* s) const {
  const ZyIntersectSubscriberList* list = getIntersectSubscriberList(id1, id2, type);
  // A missing list gives -1; otherwise the answer is the list's own.
  return list ? list->priority(s) : -1;
}

// The map is emptied before the lists go, so that nothing a list's end sets off finds them.
void ZySubscriberListResponseHandler::deleteContent() {
  ListMap lists;
  lists.swap(mLists);
  for (auto& entry : lists) disposeList(entry.second);
}

}  // namespace Zy
