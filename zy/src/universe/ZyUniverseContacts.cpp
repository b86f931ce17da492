// What a step leaves in the world, seen from the universe: the iterators over the enabled
// contacts, the enabled constraints and the awake parts, the contacts of one geometry pair, the
// user contacts and the contact refresh outside a step. The iterators walk the world's intrusive
// lists in place and allocate nothing.
#include <Zy/ZyUniverse>

#include <Zy/ZyBridge>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyConstraint>
#include <Zy/ZyDynamicsContact>
#include <Zy/ZyDynamicsContactInput>
#include <Zy/ZyPart>
#include <ZyFoundation/ZyLog.h>

#include "QelCheck.h"
#include "QelcModelPair.h"
#include "QelcSpace.h"
#include "QeldBaseConstraint.h"
#include "QeldBody.h"
#include "QeldConstraintKind.h"
#include "QeldContact.h"
#include "QeldWorld.h"

namespace Zy {

namespace {
constexpr const char* kScope = "ZyUniverse";

bool isContact(const QeldBaseConstraint* c) { return QeldConstraintGetTypeId(c) == kQeldKindContact; }

QeldBaseConstraint* firstContactFrom(QeldBaseConstraint* c) {
  while (c && !isContact(c)) c = QeldConstraintGetNext(c);
  return c;
}

// A merged body stands for its root; only roots and bodies of dynamic parts are visited.
bool isVisited(const QeldBody* body) {
  const ZyPart* part = body->owner;
  return !part || part->getRootQeldBody() == body || part->getEffectiveControl() == ZyPart::kControlDynamic;
}
}  // namespace

// --- dynamics contacts ---

ZyDynamicsContact* ZyUniverse::DynamicsContactIterator::operator*() const {
  return reinterpret_cast<ZyDynamicsContact*>(mCurrent);
}

ZyUniverse::DynamicsContactIterator& ZyUniverse::DynamicsContactIterator::operator++() {
  if (mCurrent) mCurrent = firstContactFrom(QeldConstraintGetNext(mCurrent));
  return *this;
}

ZyUniverse::DynamicsContactIterator ZyUniverse::DynamicsContactIterator::operator++(int) {
  DynamicsContactIterator old = *this;
  ++*this;
  return old;
}

ZyUniverse::DynamicsContactIterator ZyUniverse::dynamicsContactBegin() {
  return DynamicsContactIterator(mWorld ? firstContactFrom(QeldConstraintGetFirst(mWorld)) : nullptr);
}

// --- enabled constraints ---

ZyUniverse::EnabledConstraintsIterator::EnabledConstraintsIterator(ZyConstraint* c) {
  if (c && c->getUniverse() && c->isEnabled() && c->getQeldConstraint()) moveTo(c->getQeldConstraint());
}

void ZyUniverse::EnabledConstraintsIterator::moveTo(QeldBaseConstraint* c) {
  mCurrent = c;
  mNext = c ? QeldConstraintGetNext(c) : nullptr;
}

ZyConstraint* ZyUniverse::EnabledConstraintsIterator::operator*() const { return mCurrent ? mCurrent->owner : nullptr; }

ZyUniverse::EnabledConstraintsIterator& ZyUniverse::EnabledConstraintsIterator::operator++() {
  do {
    if (!mNext) {
      mCurrent = nullptr;
      return *this;
    }
    if (QeldConstraintIsEnabled(mNext)) {
      moveTo(mNext);
    } else if (QeldConstraintIsEnabled(mCurrent)) {
      moveTo(QeldConstraintGetNext(mCurrent));
    } else {
      mCurrent = mNext = nullptr;
      LogDebug(
          "ZyUniverse::EnabledConstraintsIterator: constraint should not be disabled or removed from the universe "
          "while iterating them. Visit is aborted\n");
      return *this;
    }
  } while (mCurrent && isContact(mCurrent));
  return *this;
}

ZyUniverse::EnabledConstraintsIterator ZyUniverse::EnabledConstraintsIterator::operator++(int) {
  EnabledConstraintsIterator old = *this;
  if (mCurrent) ++*this;
  return old;
}

ZyUniverse::EnabledConstraintsIterator ZyUniverse::enabledConstraintsBegin() {
  QeldBaseConstraint* c = mWorld ? QeldConstraintGetFirst(mWorld) : nullptr;
  while (c && isContact(c)) c = QeldConstraintGetNext(c);
  return c ? EnabledConstraintsIterator(c->owner) : EnabledConstraintsIterator();
}

// --- dynamic parts ---

ZyUniverse::DynamicPartIterator::DynamicPartIterator(ZyPart* p) {
  if (!p || !p->getUniverse() || !p->getQeldBody()) return;
  moveTo(p->getQeldBody());
  skipToVisited();
}

void ZyUniverse::DynamicPartIterator::moveTo(QeldBody* body) {
  mCurrent = body;
  mNext = body ? body->nextEnabled : nullptr;
}

void ZyUniverse::DynamicPartIterator::skipToVisited() {
  while (mCurrent && !isVisited(mCurrent)) next();
}

void ZyUniverse::DynamicPartIterator::next() {
  if (!mNext) {
    mCurrent = nullptr;
  } else if (QeldBodyIsEnabled(mCurrent)) {
    moveTo(mCurrent->nextEnabled);
  } else if (QeldBodyIsEnabled(mNext)) {
    moveTo(mNext);
  } else {
    mCurrent = mNext = nullptr;
    LogDebug(
        "ZyUniverse::DynamicPartIterator: part should not be disabled or removed from the universe while iterating "
        "them. Visit is aborted\n");
  }
}

ZyPart* ZyUniverse::DynamicPartIterator::operator*() const { return mCurrent ? mCurrent->owner : nullptr; }

ZyUniverse::DynamicPartIterator& ZyUniverse::DynamicPartIterator::operator++() {
  if (!mCurrent) return *this;
  next();
  skipToVisited();
  return *this;
}

ZyUniverse::DynamicPartIterator ZyUniverse::DynamicPartIterator::operator++(int) {
  DynamicPartIterator old = *this;
  ++*this;
  return old;
}

ZyUniverse::DynamicPartIterator ZyUniverse::dynamicPartBegin() {
  QeldBody* first = mWorld ? mWorld->firstEnabledBody : nullptr;
  return first ? DynamicPartIterator(first->owner) : DynamicPartIterator();
}

// --- contacts of a pair, user contacts, refresh ---

ZyDynamicsContactInput ZyUniverse::getDynamicsContactInputOnPair(ZyCollisionGeometry* a,
                                                                 ZyCollisionGeometry* b) const {
  if (!a || !b || !a->isCollisionEnabled() || !b->isCollisionEnabled() || !a->getQelcModel() || !b->getQelcModel())
    return ZyDynamicsContactInput();
  QelcModelPair* pair = QelcSpaceGetModelPair(a->getQelcModel(), b->getQelcModel());
  return ZyDynamicsContactInput(pair ? static_cast<QeldContact*>(QelcModelPairGetResponseData(pair)) : nullptr);
}

const ZyArray<ZyDynamicsContact*>& ZyUniverse::getUserDynamicsContacts() const {
  static const ZyArray<ZyDynamicsContact*> kNone;
  return mBridge ? mBridge->getUserDynamicsContacts() : kNone;
}

// The sleeping dynamic parts come from the content list: the awake-part walk never sees them,
// and a sleeper left out would keep the contacts of its last step. Inside a step (a subscriber
// or response calling back) it would run the bridge's update within itself: refused.
void ZyUniverse::resetContacts(bool notify) {
  QEL_REFUSE_IN(kScope, mStepping, , "contacts can't be reset during an update step.\n");
  if (!mBridge || !mSpace) return;
  std::vector<ZyPart*> woken;
  woken.reserve(100);
  for (ZyPart* part : mParts) {
    if (part->getEffectiveControl() != ZyPart::kControlDynamic || !part->getQeldBody() || part->isDynamicsAwake())
      continue;
    woken.push_back(part);
    part->wakeDynamics(true);
  }
  QelcSpacePathUpdateAll(mSpace, 0.0);
  if (!notify) mBridge->setNotifySubscribers(false);
  mBridge->updateContacts(0.0);
  mBridge->updateTransitions();
  if (!notify) mBridge->setNotifySubscribers(true);
  for (ZyPart* part : woken) part->wakeDynamics(false);
}

}  // namespace Zy
