// The view of a pair's contact chain: walking it, duplicating a contact, regrouping.
#include <Zy/ZyCollisionPairRequest>
#include <Zy/ZyDynamicsContactInput>
#include <Zy/ZyHybridArray>
#include <Zy/ZyIntersectResult>

#include <algorithm>
#include <cstddef>

#include "QelCheck.h"
#include "QelVector3.h"
#include "QelcContact.h"
#include "QelcContactSimplify.h"
#include "QelcModelPair.h"
#include "QeldContact.h"
#include "ZyContactMatchingInternal.h"

namespace Zy {

namespace {

constexpr const char* kScope = "ZyDynamicsContactInput";

QeldContact* record(ZyDynamicsContact* contact) { return reinterpret_cast<QeldContact*>(contact); }
ZyDynamicsContact* handle(QeldContact* contact) { return reinterpret_cast<ZyDynamicsContact*>(contact); }

// The pair's request replaced for the length of a call, when one is given.
class RequestScope {
 public:
  RequestScope(QelcModelPair* pair, ZyCollisionPairRequest* request)
      : mPair(request ? pair : nullptr), mOld(pair ? pair->request : nullptr) {
    if (mPair) mPair->request = request->getRequest();
  }
  ~RequestScope() {
    if (mPair) mPair->request = mOld;
  }
  RequestScope(const RequestScope&) = delete;
  RequestScope& operator=(const RequestScope&) = delete;

 private:
  QelcModelPair* mPair;
  QelcRequest* mOld;
};

}  // namespace

ZyDynamicsContactInput::DynamicsContactIterator& ZyDynamicsContactInput::DynamicsContactIterator::operator++() {
  if (mContact) mContact = handle(record(mContact)->data.next);
  return *this;
}

ZyDynamicsContactInput::ZyDynamicsContactInput(QeldBaseConstraint* first)
    : mFirst(handle(static_cast<QeldContact*>(first))) {}

ZyDynamicsContactInput::DynamicsContactIterator ZyDynamicsContactInput::addDuplicateContact(
    const DynamicsContactIterator& it) {
  QEL_REFUSE_IN(kScope, *it == nullptr, dynamicsContactEnd(), "Iterator is at the end.\n");
  QeldContact* source = record(*it);
  QeldContact* copy = QeldContactCreate(source->world);
  if (!copy) return dynamicsContactEnd();
  const QeldContactData& s = source->data;
  QeldContactSetBodies(copy, source->bodies[0], source->bodies[1]);
  QeldContactData& d = copy->data;
  QelVector3Copy(s.position, d.position);
  QelVector3Copy(s.normal, d.normal);
  d.penetration = s.penetration;
  QeldContactSetDirection(copy, s.direction[0], s.direction[1], s.direction[2]);
  QeldContactSetWeakContact(copy, 0);
  QeldContactSetParams(copy, &s.material, s.material0, s.material1, s.geometry0, s.geometry1);
  // The copy of a copy has no name of its own: the source's name goes with it.
  d.materialName = s.materialName;
  QeldContact* last = source;
  while (last->data.next) last = last->data.next;
  QeldContactInsertAfter(last, copy);
  d.groupIndex = last->data.groupIndex + 1;
  d.surface = 1.0;
  QeldConstraintEnable(copy);
  return DynamicsContactIterator(handle(copy));
}

// The enabled contacts go through the collision layer's reduction as collision contacts; each
// one written carries its rank among the enabled contacts in its first feature index, so that
// the reduced records lead back to their dynamics contacts through one table of the written
// ones (at most the result's capacity of them).
void ZyDynamicsContactInput::recomputeContactGroups(ZyIntersectResult* result, ZyCollisionPairRequest* request) {
  QEL_REFUSE_IN(kScope, !result || !result->getQelcIntersectResult(), , "Result is null.\n");
  QelcIntersectResult* r = result->getQelcIntersectResult();
  // The reduction reads the pair's request: without a pair there is nothing to reduce with.
  QEL_REFUSE_IN(kScope, !r->pair, , "Result has no pair.\n");
  QeldContact* head = record(mFirst);
  const RequestScope scope(r->pair, request);
  int enabled = 0;
  for (QeldContact* c = head; c; c = c->data.next) enabled += QeldConstraintIsEnabled(c) ? 1 : 0;
  // Nothing to reduce, or no room to reduce it in: the contacts stay as they are.
  if (enabled == 0 || r->capacity <= 0 || !r->contacts) return;

  struct Written {
    QeldContact* contact;
    bool kept;
  };
  const int room = std::min(enabled, r->capacity);
  // On the stack for the usual contact counts; a larger result's table goes to the heap rather
  // than risk the stack.
  ZyHybridArray<Written, 256> table;
  if (!table.reserve(size_t(room))) {
    QelRefuse(kScope, "No memory for %d contacts.\n", room);
    return;
  }
  table.resize(size_t(room));
  Written* written = table.data();
  r->contactCount = 0;
  r->groupCount = 0;
  lsVec3 sum = {0.0, 0.0, 0.0};
  QeldContact* c = head;
  for (; c && r->contactCount < room; c = c->data.next) {
    if (!QeldConstraintIsEnabled(c)) continue;
    written[r->contactCount] = {c, false};
    QelcContact& cc = r->contacts[r->contactCount];
    QelcContactInit(&cc);
    const QeldContactData& d = c->data;
    cc.position = {d.position[0], d.position[1], d.position[2]};
    cc.normal = {d.normal[0], d.normal[1], d.normal[2]};
    cc.separation = -d.penetration;
    cc.surfaceIndex = kQelcContactSurfaceA;
    cc.index1 = r->contactCount;
    cc.modelA = r->pair->modelA, cc.modelB = r->pair->modelB;
    sum.x += cc.normal.x, sum.y += cc.normal.y, sum.z += cc.normal.z;
    ++r->contactCount;
  }
  // The enabled contacts past the capacity found no room: they leave the solve.
  for (; c; c = c->data.next)
    if (QeldConstraintIsEnabled(c)) handle(c)->enableContact(false);
  const double n = r->contactCount;
  r->normal = {sum.x / n, sum.y / n, sum.z / n};
  QelcContactSimplifyResult(r, nullptr);

  ContactGroupWalk groups(*r);
  for (int k = 0; k < r->contactCount; ++k) {
    groups.next();
    const QelcContact& cc = r->contacts[k];
    if (cc.index1 < 0 || cc.index1 >= room) continue;
    written[cc.index1].kept = true;
    QeldContactData& d = written[cc.index1].contact->data;
    d.normal[0] = cc.normal.x, d.normal[1] = cc.normal.y, d.normal[2] = cc.normal.z;
    QelcContactGetPosition(&cc, kQelcContactSurfaceA, d.position);
    d.penetration = -cc.separation;
    d.surface = groups.surface();
    d.groupIndex = groups.index();
  }
  // The contacts the reduction dropped leave the solve.
  for (int i = 0; i < room; ++i)
    if (!written[i].kept) handle(written[i].contact)->enableContact(false);
}

}  // namespace Zy
