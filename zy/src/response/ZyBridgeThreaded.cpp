// The bridge's threaded narrow phase: the live pairs split into one contiguous range per pool
// thread, each range narrow-phased by a work unit that buffers its results instead of
// dispatching them. After the join the stepping thread dispatches every unit's results, unit by
// unit in pair order, so functors, subscribers and the low-level contacts they make see the same
// calls as on the serial path whatever the timing. Pairs whose collision code runs parallel
// work of its own are left by the units and handled afterwards on slot 0, in index order.
#include <Zy/ZyBridge>
#include <Zy/ZyFrame>
#include <Zy/ZyTriListMemProvider>
#include <ZyFoundation/ZyLog.h>

#include "QelMemoryAPI.h"
#include "QelPool.h"
#include "QelcContact.h"
#include "QelcIntersectThreadedData.h"
#include "QelcModelPair.h"
#include "QelcModelPairContainer.h"
#include "ZyBridgeInternal.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace Zy {

namespace {

// Pools of the other slots start with slot 0's sizes and keep their own from then on.
constexpr const char* kOtherPoolName = "bridge contact pool i";

}  // namespace

// One thread's range of live pairs. Its buffered results carry their contacts in the unit's own
// store, carved in order; the store and the result slots grow when they run out, so nothing is
// dispatched before the join.
class HandleCollisionWorkUnit : public ZyPlatform::ThreadPool::WorkUnit {
 public:
  HandleCollisionWorkUnit(ZyBridge* b, const QelcIntersectThreadedData& shared, int capacity, int contacts)
      : bridge(b), threaded(shared), results(size_t(capacity)), events(size_t(capacity)), store(size_t(contacts)) {
    threaded.results = results.data();
    threaded.eventTypes = events.data();
    threaded.resultCount = 0;
    threaded.resultCapacity = capacity;
    threaded.flushFlags = 0;
  }

  void process() override { safeTime = bridge->_handleCollision(first, last, pool, triangles, &threaded); }

  void buffer(const QelcIntersectResult& r, int type) {
    const int k = threaded.resultCount;
    if (int(store.size()) - used < r.contactCount) {
      threaded.flushFlags |= 1;
      LogTrace("ZyBridge::_handleFinalPairResponse: flushing results as contactMaxCount reached max value\n");
      growStore(used + r.contactCount);
    }
    QelcIntersectResult& slot = results[size_t(k)];
    slot = r;
    slot.contacts = store.data() + used;
    slot.capacity = r.contactCount;
    if (r.contactCount > 0) std::memcpy(slot.contacts, r.contacts, sizeof(QelcContact) * size_t(r.contactCount));
    used += r.contactCount;
    events[size_t(k)] = type;
    threaded.resultCount = k + 1;
    if (threaded.resultCount == threaded.resultCapacity) {
      threaded.flushFlags |= 2;
      LogTrace("ZyBridge::_handleFinalPairResponse: flushing results as finalResultCount reached max value\n");
      growSlots();
    }
  }

  // The was-intersecting bits as they were before the unit ran; the dispatch sets them again.
  void restoreBits() const {
    for (int i = 0; i < threaded.resultCount; ++i) {
      QelcModelPair* pair = results[size_t(i)].pair;
      if (events[size_t(i)] == ZyUniverse::kFirstIntersection) QelcModelPairSetWasIntersecting(pair, 0);
      if (events[size_t(i)] == ZyUniverse::kDisjoint) QelcModelPairSetWasIntersecting(pair, 1);
    }
  }

  void reset() {
    threaded.resultCount = 0;
    threaded.flushFlags = 0;
    used = 0;
  }

  ZyBridge* bridge;
  int first = 0;
  int last = 0;
  QelPool* pool = nullptr;
  QelcTriangleList* triangles = nullptr;
  double safeTime = 0.0;
  QelcIntersectThreadedData threaded;

 private:
  void growStore(int needed) {
    const QelcContact* old = store.data();
    store.resize(std::max(size_t(needed), 2 * store.size()));
    for (int i = 0; i < threaded.resultCount; ++i)
      results[size_t(i)].contacts = store.data() + (results[size_t(i)].contacts - old);
  }
  void growSlots() {
    results.resize(2 * results.size());
    events.resize(2 * events.size());
    threaded.results = results.data();
    threaded.eventTypes = events.data();
    threaded.resultCapacity = int(results.size());
  }

  std::vector<QelcIntersectResult> results;
  std::vector<int32_t> events;
  std::vector<QelcContact> store;
  int used = 0;  // contacts of the store in use
};

void ZyBridge::_clearWorkUnits() {
  for (HandleCollisionWorkUnit* unit : mWorkUnits) delete unit;
  mWorkUnits.clear();
}

bool ZyBridge::_getWorkUnitRange(int k, int* first, int* last) const {
  if (k < 0 || size_t(k) >= mWorkUnits.size()) return false;
  if (first) *first = mWorkUnits[size_t(k)]->first;
  if (last) *last = mWorkUnits[size_t(k)]->last;
  return true;
}

void ZyBridge::deferPair(int k) {
  const ZyPlatform::MutexLock lock(mDeferredPairsMutex);
  mDeferredPairs.push_back(k);
}

void ZyBridge::bufferEntry(QelcIntersectThreadedData* threaded, const QelcIntersectResult& result, int type) {
  mWorkUnits[size_t(threaded->threadIndex)]->buffer(result, type);
}

void ZyBridge::_handleFinalPairResponse(QelcIntersectThreadedData* threaded, QelcIntersectResult& result,
                                        ZyUniverse::eIntersectEventType type) {
  if (threaded)
    bufferEntry(threaded, result, int(type));
  else
    _handlePairResponse(result.pair, &result, type);
}

// A result's pair ended by an earlier call (its model removed) gets nothing, as serially; the
// others see the result as the serial path hands it, on slot 0.
void ZyBridge::_handleThreadedPairResponse(QelcIntersectThreadedData* threaded) {
  const ZyPlatform::MutexLock lock(*threaded->responseMutex);
  QelcTriangleList* triangles = _getUserTriangleList(0);
  for (int i = 0; i < threaded->resultCount; ++i) {
    QelcIntersectResult& r = threaded->results[i];
    QelcModelPair* pair = r.pair;
    const int type = threaded->eventTypes[i];
    if (type == kDisabledPairEntry) {
      mReplayGoodbyes[mReplayGoodbyeCount++] = pair;
      if (mReplayGoodbyeCount == kGoodbyeBatchSize) {
        _goodbyePairs(mReplayGoodbyes, size_t(mReplayGoodbyeCount), nullptr);
        mReplayGoodbyeCount = 0;
      }
      continue;
    }
    if (pair->flags & kQelcPairGoodbyeDone) continue;
    if (type == ZyUniverse::kFirstIntersection) QelcModelPairSetWasIntersecting(pair, 1);
    if (type == ZyUniverse::kDisjoint) QelcModelPairSetWasIntersecting(pair, 0);
    r.threadedData = nullptr;
    r.contactPool = mContactPools[0];
    r.userTriangleList = triangles;
    _handlePairResponse(pair, &r, ZyUniverse::eIntersectEventType(type));
  }
  threaded->resultCount = 0;
}

void ZyBridge::ensureThreadSlots(int n) {
  if (int(mContactPools.size()) < n) mContactPools.resize(size_t(n));  // new slots null
  ZyTriListMemProvider* provider = ZyTriListMemProvider::instance();
  if (provider->getTriListCount(this) < n)
    provider->addTriLists(this, n, ZyTriListMemProvider::kDefaultTriangleMaxCount);
  while (int(mMergeGroups.size()) < n) mMergeGroups.push_back(nullptr);  // made on first use
  const QelPool* first = mContactPools[0];
  for (int k = 1; k < n; ++k) {
    if (mContactPools[size_t(k)]) continue;
    auto* pool = static_cast<QelPool*>(QelMemoryAPI->createCleared(sizeof(QelPool)));
    QelPoolInitResizable(pool, first->initialCount, QelPoolGetStructSize(first), 2, 0, 0.0f);
    QelPoolSetPoolName(pool, kOtherPoolName);
    mContactPools[size_t(k)] = pool;
  }
}

void ZyBridge::handleCollisionsThreaded(int first, int last) {
  ZyFrame* frame = ZyFrame::currentInstance();
  ZyPlatform::ThreadPool* pool = frame ? frame->getThreadPool() : nullptr;
  const int threads = frame ? std::max(frame->getMaxThreadCount(), 1) : 1;
  if (!mThreadedData) {
    LogDebug("ZyBridge::handleCollisions running in threaded mode.\n");
    mThreadedData =
        static_cast<QelcIntersectThreadedData*>(QelMemoryAPI->createCleared(sizeof(QelcIntersectThreadedData)));
    mThreadedData->responseMutex = new ZyPlatform::Mutex;
    mThreadedData->sharedStateMutex = new ZyPlatform::Mutex;
    mThreadedData->guardMutex = new ZyPlatform::Mutex;
  }
  ensureThreadSlots(threads);
  if (int(mWorkUnits.size()) != threads) {
    _clearWorkUnits();
    // At least two: a slot for the result and one to grow into.
    const int capacity = std::max(2, int(2ull * mPairMaxCount / unsigned(threads)));
    const int contacts = ZyBridgeBufferCapacity(mContactPools[0]);
    for (int k = 0; k < threads; ++k)
      mWorkUnits.push_back(new HandleCollisionWorkUnit(this, *mThreadedData, capacity, contacts));
  }

  const int live = last - first;
  const int n = std::min(threads, live);
  const int per = live / n;
  mUnitList.clear();
  int start = first;
  for (int k = 0; k < n; ++k) {
    HandleCollisionWorkUnit* unit = mWorkUnits[size_t(k)];
    unit->reset();
    int end = k == n - 1 ? last : std::min(start + per, last);
    // A root-body group stays in one unit: its contacts are merged as a whole.
    if (mPartContactSimplification)
      while (end < last && SameRootBodyGroup(mPairs->pairs[end - 1], mPairs->pairs[end])) ++end;
    unit->first = start;
    unit->last = end;
    unit->threaded.threadIndex = k;
    unit->pool = mContactPools[size_t(k)];
    unit->triangles = _getUserTriangleList(k);
    unit->safeTime = mCollisionSafeTime;
    if (start < end) mUnitList.push_back(unit);
    start = end;
  }
  for (size_t k = size_t(n); k < mWorkUnits.size(); ++k) mWorkUnits[k]->first = mWorkUnits[k]->last = last;
  if (pool)
    pool->execute(mUnitList);
  else
    for (ZyPlatform::ThreadPool::WorkUnit* unit : mUnitList) unit->process();

  double safe = mCollisionSafeTime;
  for (int k = 0; k < n; ++k) mWorkUnits[size_t(k)]->restoreBits();
  for (int k = 0; k < n; ++k) {
    HandleCollisionWorkUnit* unit = mWorkUnits[size_t(k)];
    _handleThreadedPairResponse(&unit->threaded);
    if (unit->first < unit->last) safe = std::min(safe, unit->safeTime);
    unit->reset();
  }
  if (mReplayGoodbyeCount > 0) _goodbyePairs(mReplayGoodbyes, size_t(mReplayGoodbyeCount), nullptr);
  mReplayGoodbyeCount = 0;
  mCollisionSafeTime = safe;

  std::sort(mDeferredPairs.begin(), mDeferredPairs.end());
  QelcTriangleList* triangles = _getUserTriangleList(0);
  for (int d : mDeferredPairs)
    mCollisionSafeTime = std::min(mCollisionSafeTime, _handleCollision(d, d + 1, mContactPools[0], triangles, nullptr));
}

}  // namespace Zy
