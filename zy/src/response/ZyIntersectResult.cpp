// One collision result: a view of the collision layer's record, or an owner of one for
// on-demand queries.
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyIntersectResult>
#include <Zy/ZyResponseModel>
#include <Zy/ZyTriListMemProvider>
#include <ZyFoundation/ZyMemory.h>

#include <climits>
#include <new>

#include "QelCheck.h"
#include "QelPool.h"
#include "QelcContact.h"
#include "QelcModel.h"
#include "QelcModelPair.h"

namespace Zy {

namespace {

// Gives read access to a QelcIntersectResult: its pair, its contacts, its contact groups and the
// touch answer. The accessors go through mResult and, when there is no record, answer with zero,
// false, null or an untouched output, so a failed allocation leaves a usable but empty object.
// Group getters pass validGroup before they index, while contacts are reached through getContact
// or the begin/end iterators, which join a contact with the two models of the record's pair. mOwns
// decides whether the destructor frees anything.
constexpr const char* kScope = "ZyIntersectResult";

}  // namespace

// With mOwns false the destructor returns at once, so the record stays with whoever passed it in
// and must outlive this view.
ZyIntersectResult::ZyIntersectResult(QelcIntersectResult* r, int id1, int id2)
    : mOwns(false), mResult(r), mResponseID1(id1), mResponseID2(id2) {}

// The buffer is one block of a resizable pool of n contacts per block, so that the narrow
// phase's scratch blocks come from the same pool.
ZyIntersectResult::ZyIntersectResult(int n)
    : mOwns(true),
      mResult(nullptr),
      mResponseID1(ZyResponseModel::kInvalidResponseID),
      mResponseID2(ZyResponseModel::kInvalidResponseID) {
  // The block size is handed to the pool as an int, and dividing first tests the product without
  // overflowing it: were a contact 200 bytes, the largest count let through would be 2147483647 /
  // 200 = 10737418. A refused count goes on as 0, so the record is still made, just without a
  // pool.
  if (n < 0 || n > INT_MAX / static_cast<int>(sizeof(QelcContact))) {
    QelRefuseIn(kScope, "ZyIntersectResult", "a contact count of %d cannot be served; the result has no buffer.\n", n);
    n = 0;
  }
  void* record = ZyMemory::create(sizeof(QelcIntersectResult));
  if (!record) return;
  // ZyMemory::create returns raw memory, so the record is constructed in place; the destructor has
  // to call ~QelcIntersectResult itself before it gives the memory back.
  mResult = new (record) QelcIntersectResult();
  if (n > 0) {
    auto* pool = static_cast<QelPool*>(ZyMemory::create(sizeof(QelPool)));
    if (pool) {
      QelPoolInitResizable(pool, 2, n * static_cast<int>(sizeof(QelcContact)), 2, 0, 0.0f);
      mResult->contactPool = pool;
      mResult->contacts = static_cast<QelcContact*>(QelPoolGetStruct(pool));
      // Capacity follows the block actually obtained, so getContactMaxCount does not promise room
      // when the pool had none to give.
      mResult->capacity = mResult->contacts ? n : 0;
    }
  }
  mResult->userTriangleList = ZyTriListMemProvider::createTriList(ZyTriListMemProvider::kDefaultTriangleMaxCount);
}

ZyIntersectResult::~ZyIntersectResult() {
  if (!mOwns || !mResult) return;
  // Teardown reads its pointers out of the record, so the record goes last. The contact block is
  // returned while its pool still exists, then the pool is terminated, then its memory is
  // released.
  ZyTriListMemProvider::destroyTriList(mResult->userTriangleList);
  if (QelPool* pool = mResult->contactPool) {
    if (mResult->contacts) QelPoolPutStruct(pool, mResult->contacts);
    QelPoolTerm(pool);
    ZyMemory::destroy(pool);
  }
  mResult->~QelcIntersectResult();
  ZyMemory::destroy(mResult);
}

void ZyIntersectResult::reset() {
  // The record itself is reset, so doing this through a view also changes what others holding that
  // record see. The response IDs are members of this object and keep their values.
  if (mResult) QelcIntersectResultReset(mResult);
}

void ZyIntersectResult::getCollisionGeometryPair(ZyCollisionGeometry** cg1, ZyCollisionGeometry** cg2) const {
  // Without a pair the outputs are left as they were, not nulled, so callers should initialise
  // their pointers first. Either output may be null when only one side is wanted.
  if (!mResult || !mResult->pair) return;
  if (cg1) *cg1 = QelcModelGetCollisionGeometry(mResult->pair->modelA);
  if (cg2) *cg2 = QelcModelGetCollisionGeometry(mResult->pair->modelB);
}

void ZyIntersectResult::getParticleSystemPair(ZyParticleSystem** ps1, ZyParticleSystem** ps2) const {
  if (!mResult || !mResult->pair) return;
  if (ps1) *ps1 = QelcModelGetParticleSystem(mResult->pair->modelA);
  if (ps2) *ps2 = QelcModelGetParticleSystem(mResult->pair->modelB);
}

void ZyIntersectResult::getPartPair(ZyPart** p1, ZyPart** p2) const {
  if (!mResult || !mResult->pair) return;
  // Both start as null because a model may have no geometry to give; that side's part is then
  // written as null. Without a pair, p1 and p2 stay untouched.
  ZyCollisionGeometry* cg1 = nullptr;
  ZyCollisionGeometry* cg2 = nullptr;
  getCollisionGeometryPair(&cg1, &cg2);
  if (p1) *p1 = cg1 ? cg1->getPart() : nullptr;
  if (p2) *p2 = cg2 ? cg2->getPart() : nullptr;
}

void ZyIntersectResult::getResponseIDPair(int* id1, int* id2) const {
  // An owning result holds kInvalidResponseID on both sides, since its constructor is given no
  // IDs.
  if (id1) *id1 = mResponseID1;
  if (id2) *id2 = mResponseID2;
}

int ZyIntersectResult::getContactMaxCount() const { return mResult ? mResult->capacity : 0; }
int ZyIntersectResult::getContactCount() const { return mResult ? mResult->contactCount : 0; }
int ZyIntersectResult::getGroupCount() const { return mResult ? mResult->groupCount : 0; }
double ZyIntersectResult::getSafeTime() const { return mResult ? mResult->hitTime : 0.0; }
bool ZyIntersectResult::isPairTouching() const { return mResult && mResult->intersectReturn != 0; }

void ZyIntersectResult::getContactsNormal(double* n) const {
  QEL_REFUSE_IN(kScope, !n, , "n is null.\n");
  const lsVec3 zero{0.0, 0.0, 0.0};
  const lsVec3& v = mResult ? mResult->normal : zero;
  n[0] = v.x;
  n[1] = v.y;
  n[2] = v.z;
}

// The record's group count stays within its six group records.
bool ZyIntersectResult::validGroup(int g, const char* function) const {
  const int count = getGroupCount();
  // A true answer also proves that mResult is set: without a record the count is 0 and no g
  // passes. The callers rely on this when they index groups directly.
  if (g >= 0 && g < count && g < kQelcMaxContactGroups) return true;
  QelRefuseIn(kScope, function, "group %d is not in [0, %d).\n", g, count);
  return false;
}

void ZyIntersectResult::getGroupNormal(int g, double* n) const {
  QEL_REFUSE_IN(kScope, !n, , "n is null.\n");
  const lsVec3 zero{0.0, 0.0, 0.0};
  const lsVec3& v = validGroup(g, __func__) ? mResult->groups[g].normal : zero;
  n[0] = v.x;
  n[1] = v.y;
  n[2] = v.z;
}

double ZyIntersectResult::getGroupSurface(int g) const {
  return validGroup(g, __func__) ? mResult->groups[g].surface : 0.0;
}

double ZyIntersectResult::getGroupVolume(int g) const {
  return validGroup(g, __func__) ? mResult->groups[g].volume : 0.0;
}

const double* ZyIntersectResult::getGroupVolumeCenter(int g) const {
  // Points at the first of the centre's coordinates inside the record, so the pointer is good only
  // as long as the record and its present contents are.
  return validGroup(g, __func__) ? &mResult->groups[g].centre.x : nullptr;
}

int ZyIntersectResult::getGroupContactCount(int g) const {
  return validGroup(g, __func__) ? mResult->groups[g].count : 0;
}

// The walk stops at the last group.
int ZyIntersectResult::getGroupFirstContactIndex(int g) const {
  // Sums the counts of the groups before g. With counts 3, 2 and 4, group 2 starts at 3 + 2 = 5,
  // and a g of 7 is cut to 3 and gives 9, one past the last contact. A negative g skips the loop
  // and gives 0.
  int last = g < getGroupCount() ? g : getGroupCount();
  if (last > kQelcMaxContactGroups) last = kQelcMaxContactGroups;
  int first = 0;
  for (int k = 0; k < last; ++k) first += mResult->groups[k].count;
  return first;
}

ZyCollisionContact ZyIntersectResult::getContact(int i) const {
  const bool valid = i >= 0 && i < getContactCount() && mResult->contacts;
  // A bad index is reported but still returns an object, one with a null contact and the pair's
  // models where there is a pair.
  if (!valid) QelRefuseIn(kScope, __func__, "contact %d is not in [0, %d).\n", i, getContactCount());
  const QelcModelPair* pair = mResult ? mResult->pair : nullptr;
  return ZyCollisionContact(valid ? mResult->contacts + i : nullptr, pair ? pair->modelA : nullptr,
                            pair ? pair->modelB : nullptr);
}

ZyIntersectResult::CollisionContactIterator ZyIntersectResult::collisionContactBegin() const {
  return CollisionContactIterator(mResult ? mResult->contacts : nullptr, mResult);
}

ZyIntersectResult::CollisionContactIterator ZyIntersectResult::collisionContactEnd() const {
  QelcContact* first = mResult ? mResult->contacts : nullptr;
  // One past the last contact, and without a record to take models from: a position to compare
  // with, not to dereference. Without contacts it holds null, as begin does.
  return CollisionContactIterator(first ? first + mResult->contactCount : nullptr, nullptr);
}

ZyCollisionContact ZyIntersectResult::CollisionContactIterator::operator*() const {
  const QelcModelPair* pair = mResult ? mResult->pair : nullptr;
  return ZyCollisionContact(mContact, pair ? pair->modelA : nullptr, pair ? pair->modelB : nullptr);
}

ZyIntersectResult::CollisionContactIterator::difference_type ZyIntersectResult::CollisionContactIterator::operator-(
    const CollisionContactIterator& other) const {
  // Pointer difference, so both iterators must walk the same contact array.
  return mContact - other.mContact;
}

ZyIntersectResult::CollisionContactIterator& ZyIntersectResult::CollisionContactIterator::operator++() {
  // No bound is checked here; the caller stops at collisionContactEnd.
  ++mContact;
  return *this;
}

ZyIntersectResult::CollisionContactIterator ZyIntersectResult::CollisionContactIterator::operator++(int) {
  CollisionContactIterator before = *this;
  ++mContact;
  return before;
}

}  // namespace Zy
