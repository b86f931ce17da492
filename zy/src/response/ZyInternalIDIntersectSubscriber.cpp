// Intersect subscribers keyed by the internal IDs of collision geometries: lists per ID and per
// unordered pair of IDs, one set per event type, made on first use and kept to the end.
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyInternalIDIntersectSubscriber>
#include <Zy/ZyIntersectResult>
#include <Zy/ZyIntersectSubscriberList>

#include <algorithm>

#include "QelCheck.h"

namespace Zy {

namespace {

constexpr const char* kScope = "ZyInternalIDIntersectSubscriber";

// Guards the index into mSingle and mPairRows, which are plain per-type arrays. An enum argument
// can carry a value outside its enumerators, so the range is tested as an int.
bool validType(int type) { return type >= 0 && type < ZyInternalIDIntersectSubscriber::kEventTypeCount; }

}  // namespace

ZyInternalIDIntersectSubscriber::~ZyInternalIDIntersectSubscriber() {
  // Each list takes its destruction callbacks back from its subscribers.
  for (List* list : mAllLists) delete list;
  // Lists and rows are owned only through mAllLists and mAllRows. The slots in mSingle and in the
  // rows hold borrowed pointers, so each object is freed once, however the tables were filled.
  for (Row* row : mAllRows) delete row;
}

// Every list has to be made here: one created elsewhere and put in a slot would not be in
// mAllLists and would never be deleted.
ZyIntersectSubscriberList* ZyInternalIDIntersectSubscriber::makeList() {
  auto* list = new List;
  mAllLists.push_back(list);
  return list;
}

// Returns true also when s is already in the list; it then keeps its place and is not called twice
// per event. False means only that an argument was refused.
bool ZyInternalIDIntersectSubscriber::addIntersectSubscriber(int id, ZyUniverse::eIntersectEventType type,
                                                             ZyUniverse::IntersectSubscriber* s) {
  QEL_REFUSE_IN(kScope, id < 0, false, "the internal id %d is negative.\n", id);
  QEL_REFUSE_IN(kScope, !validType(type), false, "the event type %d is not 0 to 3.\n", int(type));
  QEL_REFUSE_IN(kScope, !s, false, "Subscriber is null.\n");
  ZyArray<List*>& lists = mSingle[type];
  // The table is indexed directly by ID, so its length follows the highest ID used, not the number
  // of IDs: a first call with id 5 makes 6 slots. The test below relies on new slots being null.
  if (lists.size() <= size_t(id)) lists.resize(size_t(id) + 1);
  List*& list = lists[size_t(id)];
  if (!list) list = makeList();
  // The subscriber added last is called first.
  if (!list->contain(s)) list->insert(s, 0);
  return true;
}

bool ZyInternalIDIntersectSubscriber::addIntersectSubscriber(int id1, int id2, ZyUniverse::eIntersectEventType type,
                                                             ZyUniverse::IntersectSubscriber* s) {
  QEL_REFUSE_IN(kScope, id1 < 0 || id2 < 0, false, "the internal ids %d and %d must not be negative.\n", id1, id2);
  QEL_REFUSE_IN(kScope, !validType(type), false, "the event type %d is not 0 to 3.\n", int(type));
  QEL_REFUSE_IN(kScope, !s, false, "Subscriber is null.\n");
  // Ordering the IDs makes the pair unordered: (7, 3) and (3, 7) both give lo 3 and hi 7, so they
  // share row 3, slot 7. pairList must order them the same way or it would miss the list.
  const size_t lo = size_t(std::min(id1, id2));
  const size_t hi = size_t(std::max(id1, id2));
  ZyArray<Row*>& rows = mPairRows[type];
  if (rows.size() <= lo) rows.resize(lo + 1);
  Row*& row = rows[lo];
  // Rows are allocated one by one, so growing the outer table moves only pointers and each row can
  // have its own length.
  if (!row) {
    row = new Row;
    mAllRows.push_back(row);
  }
  if (row->size() <= hi) row->resize(hi + 1);
  // This reference is taken after the row has grown, since a resize may move the slots. makeList
  // adds to mAllLists, not to the row, so the reference still holds when it is assigned.
  List*& list = (*row)[hi];
  if (!list) list = makeList();
  if (!list->contain(s)) list->insert(s, 0);
  return true;
}

// Checks the ID against the table's length but not the type, which the caller must have validated.
// Null means that no subscriber was ever added for this ID and type.
ZyIntersectSubscriberList* ZyInternalIDIntersectSubscriber::singleList(int id, int type) const {
  const ZyArray<List*>& lists = mSingle[type];
  return size_t(id) < lists.size() ? lists[size_t(id)] : nullptr;
}

ZyIntersectSubscriberList* ZyInternalIDIntersectSubscriber::pairList(int id1, int id2, int type) const {
  const size_t lo = size_t(std::min(id1, id2));
  const size_t hi = size_t(std::max(id1, id2));
  const ZyArray<Row*>& rows = mPairRows[type];
  // A lookup never grows the tables: a missing row and a row too short for hi both end as null.
  const Row* row = lo < rows.size() ? rows[lo] : nullptr;
  return row && hi < row->size() ? (*row)[hi] : nullptr;
}

ZyIntersectSubscriberList* ZyInternalIDIntersectSubscriber::getSubscriberList(
    int id, ZyUniverse::eIntersectEventType type) const {
  QEL_REFUSE_IN(kScope, id < 0, nullptr, "the internal id %d is negative.\n", id);
  QEL_REFUSE_IN(kScope, !validType(type), nullptr, "the event type %d is not 0 to 3.\n", int(type));
  return singleList(id, type);
}

ZyIntersectSubscriberList* ZyInternalIDIntersectSubscriber::getSubscriberList(
    int id1, int id2, ZyUniverse::eIntersectEventType type) const {
  QEL_REFUSE_IN(kScope, id1 < 0 || id2 < 0, nullptr, "the internal ids %d and %d must not be negative.\n", id1, id2);
  QEL_REFUSE_IN(kScope, !validType(type), nullptr, "the event type %d is not 0 to 3.\n", int(type));
  return pairList(id1, id2, type);
}

// False covers a refused argument, an ID without a list and a list that did not remove s. An
// emptied list stays in its slot, so a list being walked by notifyList is not deleted by a
// removal.
bool ZyInternalIDIntersectSubscriber::removeIntersectSubscriber(int id, ZyUniverse::eIntersectEventType type,
                                                                ZyUniverse::IntersectSubscriber* s) {
  List* list = getSubscriberList(id, type);
  return list && list->remove(s);
}

bool ZyInternalIDIntersectSubscriber::removeIntersectSubscriber(int id1, int id2, ZyUniverse::eIntersectEventType type,
                                                                ZyUniverse::IntersectSubscriber* s) {
  List* list = getSubscriberList(id1, id2, type);
  return list && list->remove(s);
}

// A subscriber that takes itself out during its call leaves the next one at its index.
template <class Call>
void ZyInternalIDIntersectSubscriber::notifyList(List* list, Call&& call) {
  if (!list) return;
  // The size is read again on each pass because a call may change the list.
  for (size_t i = 0; i < list->size();) {
    ZyUniverse::IntersectSubscriber* s = list->getSubscriber(i);
    call(s);
    // Only the pointer is compared after the call; s is not dereferenced, as it may be gone. With
    // A, B, C and A removing itself at index 0, B moves to 0, differs from A, and is called next
    // without advancing.
    if (i < list->size() && list->getSubscriber(i) == s) ++i;
  }
}

// Reaches the list of this one ID only; pair lists are not consulted. A refused ID or type gives a
// null list, which notifyList skips.
void ZyInternalIDIntersectSubscriber::notifyDisjoint(int id, ZyUniverse::eIntersectEventType type,
                                                     ZyIntersectResult* result) {
  notifyList(getSubscriberList(id, type), [&](ZyUniverse::IntersectSubscriber* s) { s->notifyDisjoint(type, result); });
}

void ZyInternalIDIntersectSubscriber::notifyIntersect(int id, ZyUniverse::eIntersectEventType type,
                                                      ZyIntersectResult* result, ZyDynamicsResponseInput* input) {
  notifyList(getSubscriberList(id, type),
             [&](ZyUniverse::IntersectSubscriber* s) { s->notifyIntersect(type, result, input); });
}

void ZyInternalIDIntersectSubscriber::notifyDisjoint(int id1, int id2, ZyUniverse::eIntersectEventType type,
                                                     ZyIntersectResult* result) {
  notifyList(getSubscriberList(id1, id2, type),
             [&](ZyUniverse::IntersectSubscriber* s) { s->notifyDisjoint(type, result); });
}

void ZyInternalIDIntersectSubscriber::notifyIntersect(int id1, int id2, ZyUniverse::eIntersectEventType type,
                                                      ZyIntersectResult* result, ZyDynamicsResponseInput* input) {
  notifyList(getSubscriberList(id1, id2, type),
             [&](ZyUniverse::IntersectSubscriber* s) { s->notifyIntersect(type, result, input); });
}

// The first geometry's ID, the second's when it differs, then the pair; a side without a
// geometry (a particle) has no ID. The IDs are read before any call: a subscriber may change
// them or delete a geometry.
template <class Call>
void ZyInternalIDIntersectSubscriber::dispatch(ZyIntersectResult* result, int type, Call&& call) {
  // The type is tested here because singleList and pairList index with it unchecked.
  if (!result || !validType(type)) return;
  ZyCollisionGeometry* cg1 = nullptr;
  ZyCollisionGeometry* cg2 = nullptr;
  result->getCollisionGeometryPair(&cg1, &cg2);
  // The value -1 marks a missing geometry and fails the tests below, as does any negative ID.
  const int id1 = cg1 ? cg1->getInternalID() : -1;
  const int id2 = cg2 ? cg2->getInternalID() : -1;
  if (id1 >= 0) notifyList(singleList(id1, type), call);
  // With IDs 7 and 3 the order is list 7, list 3, then pair (3, 7). With 4 and 4 list 4 runs once,
  // then pair (4, 4). Each list is looked up just before its turn, so one created by an earlier
  // subscriber is found.
  if (id2 >= 0 && id2 != id1) notifyList(singleList(id2, type), call);
  if (id1 >= 0 && id2 >= 0) notifyList(pairList(id1, id2, type), call);
}

void ZyInternalIDIntersectSubscriber::notifyDisjoint(ZyUniverse::eIntersectEventType type, ZyIntersectResult* result) {
  dispatch(result, type, [&](ZyUniverse::IntersectSubscriber* s) { s->notifyDisjoint(type, result); });
}

void ZyInternalIDIntersectSubscriber::notifyIntersect(ZyUniverse::eIntersectEventType type, ZyIntersectResult* result,
                                                      ZyDynamicsResponseInput* input) {
  dispatch(result, type, [&](ZyUniverse::IntersectSubscriber* s) { s->notifyIntersect(type, result, input); });
}

}  // namespace Zy
