// A keyed subscriber list with its optional filter.
#include <Zy/ZyAcceptNotificationBase>
#include <Zy/ZySubscriberListResponse>

namespace Zy {

ZySubscriberListResponse::ZySubscriberListResponse(int id1, int id2, int type, const ZyAcceptNotificationBase* accept)
    : mKey(id1, id2, type), mAccept(accept ? accept->clone() : nullptr) {}

ZySubscriberListResponse::~ZySubscriberListResponse() { delete mAccept; }

bool ZySubscriberListResponse::accepts(ZyIntersectResult* result) const { return !mAccept || mAccept->accept(result); }

// The list's notification may delete this list at its end: nothing follows it here.
void ZySubscriberListResponse::notifyDisjoint(ZyUniverse::eIntersectEventType type, ZyIntersectResult* result) {
  if (accepts(result)) ZyIntersectSubscriberList::notifyDisjoint(type, result);
}

void ZySubscriberListResponse::notifyIntersect(ZyUniverse::eIntersectEventType type, ZyIntersectResult* result,
                                               ZyDynamicsResponseInput* input) {
  if (accepts(result)) ZyIntersectSubscriberList::notifyIntersect(type, result, input);
}

}  // namespace Zy
