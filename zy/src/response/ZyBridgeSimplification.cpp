// Part contact simplification: the live pairs between the same two root bodies are sorted next
// to each other; their contacts are gathered into one merged result, oriented from the group's
// first pair, reduced as a whole with the request of IDs (1, 1), and each pair then gets back
// the contacts that came from it, in its own orientation, with its own event.
#include <Zy/ZyBridge>
#include <ZyFoundation/ZyLog.h>

#include "QelPool.h"
#include "QelcContact.h"
#include "QelcContactSimplify.h"
#include "QelcIntersectThreadedData.h"
#include "QelcModelPair.h"
#include "QelcModelPairContainer.h"
#include "QeldBody.h"
#include "ZyBridgeInternal.h"

#include <algorithm>
#include <cstdint>
#include <functional>

namespace Zy {

namespace {

constexpr int kMergeRequestID = 1;

// (higher root, lower root); a missing body is the lowest.
struct RootKey {
  uintptr_t high;
  uintptr_t low;
};

RootKey rootKey(const QelcModelPair* pair) {
  const auto a = reinterpret_cast<uintptr_t>(ZyBridge::GetRootBody(pair->modelA));
  const auto b = reinterpret_cast<uintptr_t>(ZyBridge::GetRootBody(pair->modelB));
  return {std::max(a, b), std::min(a, b)};
}

bool flagged(const QelcModel* model) {
  const auto* body = static_cast<const QeldBody*>(QelcModelGetBodyData(model));
  return body && body->contactSimplification;
}

// The merged result emptied for the next group, keeping its buffer and links.
void emptyMerged(QelcIntersectResult& merged) {
  merged.pair = nullptr;
  merged.contactCount = 0;
  merged.groupCount = 0;
  merged.intersectReturn = 0;
  merged.normal = {0.0, 0.0, 0.0};
  merged.hitTime = 0.0;
}

}  // namespace

int ZyBridge::CompareRootBodyPairs(const void* a, const void* b) {
  const QelcModelPair* p = *static_cast<QelcModelPair* const*>(a);
  const QelcModelPair* q = *static_cast<QelcModelPair* const*>(b);
  const RootKey kp = rootKey(p);
  const RootKey kq = rootKey(q);
  if (kp.high != kq.high) return kp.high < kq.high ? -1 : 1;
  if (kp.low != kq.low) return kp.low < kq.low ? -1 : 1;
  const bool dp = p->responseData != nullptr;
  const bool dq = q->responseData != nullptr;
  return dp == dq ? 0 : dp ? -1 : 1;
}

bool ZyBridge::SameRootBodyGroup(const QelcModelPair* a, const QelcModelPair* b) {
  const RootKey ka = rootKey(a);
  const RootKey kb = rootKey(b);
  return ka.high != 0 && ka.high == kb.high && ka.low == kb.low;
}

// The functors drop the contacts they keep for each pair; the next update rebuilds them merged.
void ZyBridge::setEnablePartContactSimplification(bool enable) {
  mPartContactSimplification = enable;
  if (!enable || mUpdating) return;
  const unsigned int fetches = forEachSpacePair(true, int(mPairMaxCount), [this](QelcModelPair* pair, bool frozen) {
    if (frozen || !pair->responseData || (pair->flags & kQelcPairGoodbyeDone)) return;
    callGoodbyes(pair);
  });
  if (fetches > 0) setCollisionPairsMaxCount(fetches * mPairMaxCount);
}

// --- merge groups ---

ZyBridge::MergeGroup* ZyBridge::mergeGroup(QelcIntersectThreadedData* threaded) {
  const size_t slot = threaded ? size_t(threaded->threadIndex) : 0;
  if (mMergeGroups.size() <= slot) mMergeGroups.resize(slot + 1, nullptr);
  if (!mMergeGroups[slot]) mMergeGroups[slot] = new MergeGroup;
  return mMergeGroups[slot];
}

void ZyBridge::destroyMergeGroups() {
  for (MergeGroup* group : mMergeGroups) delete group;
  mMergeGroups.clear();
}

void ZyBridge::openMergeBuffers(MergeGroup& group, QelPool* pool) {
  for (QelcIntersectResult* r : {&group.merged, &group.share}) {
    r->contactPool = pool;
    r->owner = this;
    r->contacts = static_cast<QelcContact*>(QelPoolGetStruct(pool));
    r->capacity = r->contacts ? ZyBridgeBufferCapacity(pool) : 0;
  }
  emptyMerged(group.merged);
}

void ZyBridge::closeMergeBuffers(MergeGroup& group, QelPool* pool) {
  for (QelcIntersectResult* r : {&group.merged, &group.share}) {
    if (r->contacts) QelPoolPutStruct(pool, r->contacts);
    r->contacts = nullptr;
    r->capacity = 0;
  }
}

bool ZyBridge::mergesAt(int k, int first, int last) const {
  const QelcModelPair* pair = mPairs->pairs[k];
  if (!flagged(pair->modelA) && !flagged(pair->modelB)) return false;
  return (k > first && SameRootBodyGroup(mPairs->pairs[k - 1], pair)) ||
         (k + 1 < last && SameRootBodyGroup(pair, mPairs->pairs[k + 1]));
}

bool ZyBridge::joinsOpenGroup(const MergeGroup& group, int k) const {
  const QelcModelPair* pair = mPairs->pairs[k];
  return (flagged(pair->modelA) || flagged(pair->modelB)) && SameRootBodyGroup(mPairs->pairs[group.first], pair);
}

// Summed normal, with N the merged count after appending and n the pair's count:
//   same orientation  m = n·r + N·m,   reversed  m = N·m − n·r,   then normalised.
void ZyBridge::mergeResult(MergeGroup& group, int k, QelcIntersectResult& r, int event) {
  QelcModelPair* pair = mPairs->pairs[k];
  if (!group.open) {
    group.open = true;
    group.nothingMerged = true;
    group.first = k;
    group.entries.clear();
  }
  group.entries.push_back({k, event});
  if (event != ZyUniverse::kStillIntersecting && event != ZyUniverse::kFirstIntersection) return;
  QelcIntersectResult& m = group.merged;
  const double t = r.hitTime;
  if (t > 0.0 && t < m.hitTime) m.hitTime = t;
  group.nothingMerged = false;
  if (!m.intersectReturn) {
    // The first touching pair's result becomes the merged one; r goes on with the empty buffer.
    QelcContact* empty = m.contacts;
    const int capacity = m.capacity;
    m = r;
    r.contacts = empty;
    r.capacity = capacity;
    for (int c = 0; c < m.contactCount; ++c) m.contacts[c].ownerPair = pair;
    return;
  }
  if (m.capacity < m.contactCount + r.contactCount) QelcContactSimplifyResult(&m, nullptr);
  const bool same = GetRootBody(m.pair->modelA) == GetRootBody(pair->modelA);
  const int room = m.capacity - m.contactCount;
  const int n = std::min(r.contactCount, std::max(room, 0));
  if (n < r.contactCount)
    LogDebug("ZyBridge::_handleCollision: the merged result is full; %d contacts of a pair are dropped.\n",
             r.contactCount - n);
  for (int c = 0; c < n; ++c) {
    QelcContact& added = m.contacts[m.contactCount++];
    added = r.contacts[c];
    if (!same) QelcContactInvert(&added);
    added.ownerPair = pair;
  }
  const double big = m.contactCount;
  const double small = r.contactCount;
  const double sign = same ? 1.0 : -1.0;
  m.normal = {big * m.normal.x + sign * small * r.normal.x, big * m.normal.y + sign * small * r.normal.y,
              big * m.normal.z + sign * small * r.normal.z};
  m.normal.normalize();
}

void ZyBridge::closeGroup(MergeGroup& group, QelcIntersectThreadedData* threaded) {
  group.open = false;
  QelcIntersectResult& m = group.merged;
  QelcIntersectResult& share = group.share;
  if (!group.nothingMerged && m.intersectReturn)
    QelcContactSimplifyResult(&m, mRequests.getEntry(kMergeRequestID, kMergeRequestID).getRequest());
  QeldBody* firstRoot = m.pair ? GetRootBody(m.pair->modelA) : nullptr;
  for (const MergeGroup::Entry& entry : group.entries) {
    if (entry.event == MergeGroup::kNone) continue;
    QelcModelPair* pair = mPairs->pairs[entry.index];
    QelcIntersectResultReset(&share);  // keeps the buffer
    share.pair = pair;
    share.owner = this;
    share.threadedData = threaded;
    // The merged contacts lie in the first pair's orientation; a reversed pair gets its own back.
    const bool reversed = firstRoot && GetRootBody(pair->modelA) != firstRoot;
    for (int c = 0; c < m.contactCount && share.contactCount < share.capacity; ++c) {
      if (m.contacts[c].ownerPair != pair) continue;
      QelcContact& own = share.contacts[share.contactCount++];
      own = m.contacts[c];
      if (reversed) QelcContactInvert(&own);
      share.intersectReturn = 1;
    }
    if (share.contactCount > 0) share.normal = reversed ? lsVec3{-m.normal.x, -m.normal.y, -m.normal.z} : m.normal;
    _handleFinalPairResponse(threaded, share, ZyUniverse::eIntersectEventType(entry.event));
  }
  emptyMerged(m);
  group.entries.clear();
  group.nothingMerged = true;
}

int ZyBridge::rollBackGroup(MergeGroup& group) {
  for (const MergeGroup::Entry& entry : group.entries) {
    if (entry.event == ZyUniverse::kFirstIntersection) QelcModelPairSetWasIntersecting(mPairs->pairs[entry.index], 0);
    if (entry.event == ZyUniverse::kDisjoint) QelcModelPairSetWasIntersecting(mPairs->pairs[entry.index], 1);
  }
  group.entries.clear();
  group.open = false;
  group.nothingMerged = true;
  emptyMerged(group.merged);
  return group.first;
}

}  // namespace Zy
