// The bridge's per-step update on the stepping thread: batches of the space's pairs, their
// hellos and goodbyes, the narrow phase of the live ones with the pair filter, the filter boxes
// and the buffer growth, the dispatch to functors and subscribers, the frozen pairs, and the
// single-geometry test of the on-demand queries.
#include <Zy/ZyBridge>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyCollisionGeometryPair>
#include <Zy/ZyFrame>
#include <Zy/ZyIntersectResult>
#include <Zy/ZyIntersectSubscriberList>
#include <Zy/ZyPart>
#include <Zy/ZyResponseActive>
#include <Zy/ZyResponseGoodbye>
#include <Zy/ZyResponseHello>
#include <Zy/ZyResponseNotify>
#include <ZyFoundation/ZyLog.h>

#include "QelCheck.h"
#include "QelPool.h"
#include "QelcComposite.h"
#include "QelcContact.h"
#include "QelcIntersectThreadedData.h"
#include "QelcSpace.h"
#include "QelcTriangleList.h"
#include "QeldBody.h"
#include "ZyBridgeInternal.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <mutex>

namespace Zy {
class ZyParticleSystem;
}

// The filter's particle test, with the particle system of the particle model and the other
// model's geometry: false skips the pair. Defined with the particle systems.
bool ZyIntersectFilterAcceptsParticles(Zy::ZyIntersectFilter* filter, Zy::ZyParticleSystem* particles,
                                       Zy::ZyCollisionGeometry* geometry);

namespace Zy {

namespace {

constexpr int kParticleGeometryType = 12;

using Event = ZyUniverse::eIntersectEventType;

int geometryType(const QelcModel* model) { return model->geometry ? int(model->geometry->typeId) : -1; }

bool isDisabled(const QelcModel* model) { return QelcModelGetTemporaryDisabledStatus(model) != 0; }

bool wasIntersecting(const QelcModelPair* pair) { return QelcModelPairGetWasIntersecting(pair) != 0; }

// Gives the result's buffer back to its pool on every way out, a callback's throw included: a
// buffer left out would keep the pool from growing.
struct BufferReturn {
  BufferReturn(QelcIntersectResult& r, QelPool* p) : result(r), pool(p) {}
  ~BufferReturn() {
    if (result.contacts) QelPoolPutStruct(pool, result.contacts);
    result.contacts = nullptr;
  }
  BufferReturn(const BufferReturn&) = delete;
  BufferReturn& operator=(const BufferReturn&) = delete;
  QelcIntersectResult& result;
  QelPool* pool;
};

// After the pool's buffers doubled.
void logBufferGrown(const QelPool* pool) {
  LogDebug(
      "ZyBridge::handleCollisions: ContactBuffer size has been increased to %d, the initial buffer size can be set "
      "using ZyUniverse::setContactBufferSize.\n",
      ZyBridgeBufferCapacity(pool));
}

// The result ready for the next pair, keeping its buffer and the links the reset clears.
void resetFor(QelcIntersectResult& result, QelcModelPair* pair, ZyBridge* bridge,
              QelcIntersectThreadedData* threaded) {
  QelcIntersectResultReset(&result);
  result.pair = pair;
  result.owner = bridge;
  result.threadedData = threaded;
}

// Runs f under timer, adding its seconds to total. Subscribers run under the bridge's timer,
// functors under a fresh one each.
template <class F>
void timedInto(ZyTimer& timer, double& total, F&& f) {
  timer.reset();
  timer.start();
  f();
  timer.stop();
  total += timer.getTime();
}

template <class F>
void timedInto(double& total, F&& f) {
  ZyTimer timer;
  timedInto(timer, total, f);
}

bool geometryTestPasses(ZyIntersectFilter* filter, ZyCollisionGeometry* a, ZyCollisionGeometry* b) {
  return !QelcIntersectFilterAccepts || QelcIntersectFilterAccepts(filter, a, b);
}

bool particleTestPasses(ZyIntersectFilter* filter, ZyParticleSystem* particles, ZyCollisionGeometry* geometry) {
  return ZyIntersectFilterAcceptsParticles(filter, particles, geometry);
}

// A dynamic part that may merge by itself keeps its pairs even asleep: the contacts are what
// its automatic merging reads.
bool isAutoMergingDynamic(const QelcModel* model) {
  const auto* body = static_cast<const QeldBody*>(QelcModelGetBodyData(model));
  const ZyPart* part = body ? body->owner : nullptr;
  return part && part->isAutoMergeEnabled() && part->getControl() == ZyPart::kControlDynamic;
}

}  // namespace

// --- pair filter ---

bool ZyBridge::IsSensorOnlyModel(QelcModel* model) {
  if (QelcModelGetResponseIDCount(model) != 1) return false;
  const int id = QelcModelGetResponseID(model, 0);
  return id == ZyUniverse::kResponseSensorTouch || id == ZyUniverse::kResponseSensorContact;
}

QeldBody* ZyBridge::GetRootBody(QelcModel* model) {
  auto* body = static_cast<QeldBody*>(QelcModelGetBodyData(model));
  if (!body) return nullptr;
  // The part knows the body that moves it (its merge root's when merged).
  if (body->owner && body->owner->getRootQeldBody()) return body->owner->getRootQeldBody();
  return body;
}

bool ZyBridge::AcceptPair(QelcModel* a, QelcModel* b, bool sensorPairs, bool sensorOther, int animatedFlags) {
  const int particles = int(geometryType(a) == kParticleGeometryType) + int(geometryType(b) == kParticleGeometryType);
  if (particles == 2) return false;
  if (particles == 1) {
    QelcModel* particle = geometryType(a) == kParticleGeometryType ? a : b;
    QelcModel* other = particle == a ? b : a;
    ZyParticleSystem* system = QelcModelGetParticleSystem(particle);
    ZyCollisionGeometry* geometry = QelcModelGetCollisionGeometry(other);
    if (particle->intersectFilter && !particleTestPasses(particle->intersectFilter, system, geometry)) return false;
    if (other->intersectFilter && other->intersectFilter != particle->intersectFilter &&
        !particleTestPasses(other->intersectFilter, system, geometry))
      return false;
    return true;
  }
  ZyCollisionGeometry* ga = QelcModelGetCollisionGeometry(a);
  ZyCollisionGeometry* gb = QelcModelGetCollisionGeometry(b);
  if (a->intersectFilter && !geometryTestPasses(a->intersectFilter, ga, gb)) return false;
  if (b->intersectFilter && b->intersectFilter != a->intersectFilter && !geometryTestPasses(b->intersectFilter, ga, gb))
    return false;
  QeldBody* rootA = GetRootBody(a);
  QeldBody* rootB = GetRootBody(b);
  // Parts merged into one body do not collide with each other.
  if (rootA && rootA == rootB) return false;
  const bool sensorA = IsSensorOnlyModel(a);
  const bool sensorB = IsSensorOnlyModel(b);
  if (sensorA || sensorB) return sensorA && sensorB ? sensorPairs : sensorOther;
  if (isAutoMergingDynamic(a) || isAutoMergingDynamic(b)) return true;
  if (!rootA || !rootB) return true;
  if (QeldBodyIsFrozen(rootA) && QeldBodyIsFrozen(rootB)) return false;
  if (QeldBodyIsEnabled(rootA) || QeldBodyIsEnabled(rootB)) return true;
  // Both asleep: animated against dynamic, or any other mix.
  const int c1 = rootA->owner ? int(rootA->owner->getEffectiveControl()) : int(ZyPart::kControlDynamic);
  const int c2 = rootB->owner ? int(rootB->owner->getEffectiveControl()) : int(ZyPart::kControlDynamic);
  const bool animatedDynamic = (c1 == ZyPart::kControlAnimated && c2 == ZyPart::kControlDynamic) ||
                               (c1 == ZyPart::kControlDynamic && c2 == ZyPart::kControlAnimated);
  return (animatedFlags & (animatedDynamic ? 2 : 1)) != 0;
}

// --- response combinations ---

void ZyBridge::_uncheckResponseProcessedFlags(QelcModelPair* pair) {
  const int na = QelcModelGetResponseIDCount(pair->modelA);
  const int nb = QelcModelGetResponseIDCount(pair->modelB);
  for (int a = 0; a < na; ++a)
    for (int b = 0; b < nb; ++b)
      getResponse(QelcModelGetResponseID(pair->modelA, a), QelcModelGetResponseID(pair->modelB, b)).processed = false;
}

// The ID lists are copied first: a functor or subscriber may remove or delete a model of the
// pair (ending it) or register models (moving the table's entries, so each entry is looked up
// again). Combinations done are kept here, not in the table's flags, which a nested end of
// another pair clears. A pair ended meanwhile gets nothing more.
template <class Each>
void ZyBridge::forEachUncheckedResponse(QelcModelPair* pair, Each&& each) {
  // Inline storage: a copy allocates only past its inline capacity.
  const QelcResponseIDList idsA(*QelcModelGetResponseIDs(pair->modelA));
  const QelcResponseIDList idsB(*QelcModelGetResponseIDs(pair->modelB));
  const int na = int(idsA.size());
  const int nb = int(idsB.size());
  // True when the unordered combination (i, j) came before position (a, b).
  auto seen = [&](int i, int j, int a, int b) {
    for (int p = 0; p <= a; ++p)
      for (int q = 0; q < (p == a ? b : nb); ++q)
        if ((idsA[p] == i && idsB[q] == j) || (idsA[p] == j && idsB[q] == i)) return true;
    return false;
  };
  for (int a = 0; a < na; ++a)
    for (int b = 0; b < nb; ++b) {
      if (pair->flags & kQelcPairGoodbyeDone) return;
      if (seen(idsA[a], idsB[b], a, b)) continue;
      each(idsA[a], idsB[b]);
    }
}

// An empty result carrying only the pair.
void ZyBridge::notifyDisjoint(QelcModelPair* pair, int i, int j, bool touching) {
  ZyIntersectSubscriberList* list = getIntersectSubscriberList(i, j, ZyUniverse::kDisjoint);
  if (!list) return;
  QelcIntersectResult empty;
  empty.pair = pair;
  empty.intersectReturn = touching ? 1 : 0;
  empty.owner = this;
  ZyIntersectResult wrapper(&empty, i, j);
  timedInto(mTimer, mSubscriberTime, [&] { list->notifyDisjoint(ZyUniverse::kDisjoint, &wrapper); });
}

void ZyBridge::notifyFrozen(QelcModelPair* pair, int i, int j) {
  ZyIntersectSubscriberList* list = getIntersectSubscriberList(i, j, ZyUniverse::kFrozenStillTouching);
  if (!list) return;
  QelcIntersectResult empty;
  empty.pair = pair;
  empty.owner = this;
  ZyIntersectResult wrapper(&empty, i, j);
  timedInto(mTimer, mSubscriberTime, [&] { list->notifyIntersect(ZyUniverse::kFrozenStillTouching, &wrapper, nullptr); });
}

// The functor is held for the call: unregistering its model from inside resets the entry.
void ZyBridge::callGoodbye(QelcModelPair* pair, const ZyResponsePair& response) {
  ZySmartPtr<ZyResponseGoodbye> goodbye = response.goodbye;
  if (!goodbye) return;
  ZyCollisionGeometryPair view(pair);
  timedInto(mResponseTime, [&] { (*goodbye)(this, &view, &response); });
}

void ZyBridge::callGoodbyes(QelcModelPair* pair) {
  forEachUncheckedResponse(pair, [&](int i, int j) { callGoodbye(pair, getResponse(i, j)); });
}

// --- update ---

// An update holds the space closed to changes and the bridge marked as updating; both end on
// every way out, a functor or subscriber that throws included, so that the next update runs.
struct ZyBridge::UpdateScope {
  explicit UpdateScope(ZyBridge* b) : bridge(b) {
    bridge->mUpdating = true;
    QelcSpaceEndChanges(bridge->mSpace);
  }
  ~UpdateScope() {
    QelcSpaceBeginChanges(bridge->mSpace);
    bridge->mUpdating = false;
  }
  UpdateScope(const UpdateScope&) = delete;
  UpdateScope& operator=(const UpdateScope&) = delete;
  ZyBridge* bridge;
};

// The safe time starts at dt once: every batch can only lower it.
void ZyBridge::updateContacts(double dt) {
  QEL_REFUSE_IN("ZyBridge", !(dt >= 0.0) || !std::isfinite(dt), , "the time step %g is not finite and >= 0.\n", dt);
  if (!mSpace || mUpdating) return;
  if (!mPairs) setCollisionPairsMaxCount(2);  // the least batch that fetches both halves
  if (!mPairs) return;
  mCollisionSafeTime = dt;
  unsigned int batches = 0;
  {
    const UpdateScope scope(this);
    QelcSpacePairIteratorBegin(mSpace, &mIterator);
    for (;;) {
      QelcModelPairContainerReset(mPairs);
      const int more = mFrozenPairSubscribers ? QelcSpaceGetPairsIncludingFrozen(mSpace, &mIterator, mPairs)
                                              : QelcSpaceGetPairs(mSpace, &mIterator, mPairs);
      if (!more) break;
      ++batches;
      handleTransitions();
      handleCollisions(dt);
    }
    handleTransitions();
    handleCollisions(dt);
  }
  if (batches == 0 || !(mPartContactSimplification || mMultithreaded)) return;
  const unsigned long long wanted = static_cast<unsigned long long>(mPairMaxCount) * (batches + 1ull);
  const unsigned int count = wanted > unsigned(INT_MAX) ? unsigned(INT_MAX) : unsigned(wanted);
  if (count <= mPairMaxCount) return;
  LogDebug("ZyBridge::updateContacts: resizing collision pair max count to %d\n", int(count));
  setCollisionPairsMaxCount(count);
}

void ZyBridge::updateTransitions() {
  if (!mSpace || mUpdating) return;
  if (!mPairs) setCollisionPairsMaxCount(2);
  if (!mPairs) return;
  const UpdateScope scope(this);
  QelcSpacePairIteratorBegin(mSpace, &mIterator);
  for (bool more = true; more;) {
    QelcModelPairContainerReset(mPairs);
    more = QelcSpaceGetPairs(mSpace, &mIterator, mPairs) != 0;
    handleTransitions();
  }
}

void ZyBridge::endPair(QelcModelPair* pair) {
  const bool touching = wasIntersecting(pair);
  const bool notify = touching && mayHaveSubscribers() && mNotifySubscribers;
  forEachUncheckedResponse(pair, [&](int i, int j) {
    if (notify) notifyDisjoint(pair, i, j, touching);
    callGoodbye(pair, getResponse(i, j));
  });
  QelcModelPairSetWasIntersecting(pair, 0);
}

// The space keeps the retired and departed pair records until it is opened again. A pair ended
// here is marked done and loses its goodbye function, so the goodbye section of a later batch
// neither reports it nor reads its models again.
void ZyBridge::_onModelRemoved(QelcModel* model) {
  if (!mSpace || !model) return;
  if (!mUpdating) {
    updateTransitions();
    return;
  }
  CxSpace* space = reinterpret_cast<CxSpace*>(mSpace);
  for (CxPairListHead* head : {space->GetRemovedPairList(), space->GetOldPairOverlapList()})
    for (CxPairListLink* l = head->next; l != head; l = l->next) {
      QelcModelPair* pair = &CxPairLinkOf(l)->pair;
      if ((pair->modelA != model && pair->modelB != model) || (pair->flags & kQelcPairGoodbyeDone)) continue;
      endPair(pair);
      QelcGoodbye(pair);
      pair->goodbye = nullptr;
    }
}

// Departed pairs stay on their list; arrived and continuing ones of the model are about to move
// to the retired list, which a cursor left on one of them would then walk.
void ZyBridge::_onModelLeaving(QelcModel* model) {
  if (!mSpace || !model || !mUpdating) return;
  CxSpace* space = reinterpret_cast<CxSpace*>(mSpace);
  auto skip = [model](CxPairListLink*& cursor, CxPairListHead* head) {
    for (; cursor != head; cursor = cursor->next) {
      const QelcModelPair& pair = CxPairLinkOf(cursor)->pair;
      if (pair.modelA != model && pair.modelB != model) return;
    }
  };
  skip(mIterator.newCursor, space->GetNewPairOverlapList());
  skip(mIterator.currentCursor, space->GetPairOverlapList());
}

void ZyBridge::handleTransitions() {
  if (!mPairs) return;
  int goodbyes = 0;
  QelcModelPair** gone = QelcModelPairContainerGetGoodbyeArray(mPairs, &goodbyes);
  for (int k = 0; k < goodbyes; ++k)
    if (!(gone[k]->flags & kQelcPairGoodbyeDone)) endPair(gone[k]);
  QelcGoodbyeEach(mPairs);

  int hellos = 0;
  QelcModelPair** arrived = QelcModelPairContainerGetHelloArray(mPairs, &hellos);
  for (int k = 0; k < hellos; ++k) {
    QelcModelPair* pair = arrived[k];
    // Ended already, by an earlier hello that removed one of its models.
    if (pair->flags & kQelcPairGoodbyeDone) continue;
    QelcHelloWithRequest(pair, requestOf(pair));
    forEachUncheckedResponse(pair, [&](int i, int j) {
      const ZyResponsePair& response = getResponse(i, j);
      ZySmartPtr<ZyResponseHello> hello = response.hello;
      if (!hello) return;
      ZyCollisionGeometryPair view(pair);
      timedInto(mResponseTime, [&] { (*hello)(this, &view, &response); });
    });
  }
}

void ZyBridge::handleCollisions(double dt) {
  if (!mPairs) return;
  mDeferredPairs.clear();
  mStepDt = dt;
  const int first = mPairs->helloStart;
  const int last = mPairs->stayingEnd;
  if (mPartContactSimplification && last - first > 1)
    std::sort(mPairs->pairs + first, mPairs->pairs + last,
              [](QelcModelPair* const& a, QelcModelPair* const& b) { return CompareRootBodyPairs(&a, &b) < 0; });
  if (mMultithreaded && last - first >= kThreadedPairMinCount) {
    handleCollisionsThreaded(first, last);
  } else if (QelPool* pool = mContactPools[0]) {
    mCollisionSafeTime = _handleCollision(first, last, pool, _getUserTriangleList(0), nullptr);
  }

  if (!mayHaveSubscribers() || !mFrozenPairSubscribers) return;
  int frozen = 0;
  QelcModelPair** frozenPairs = QelcModelPairContainerGetFrozenArray(mPairs, &frozen);
  for (int k = 0; k < frozen; ++k) {
    QelcModelPair* pair = frozenPairs[k];
    if ((pair->flags & kQelcPairGoodbyeDone) || !wasIntersecting(pair)) continue;
    if (!isDisabled(pair->modelA) && !isDisabled(pair->modelB)) {
      forEachUncheckedResponse(pair, [&](int i, int j) {
        if (mNotifySubscribers) notifyFrozen(pair, i, j);
      });
      continue;
    }
    QelcModelPairSetWasIntersecting(pair, 0);
    forEachUncheckedResponse(pair, [&](int i, int j) {
      callGoodbye(pair, getResponse(i, j));
      if (mNotifySubscribers) notifyDisjoint(pair, i, j, true);
    });
  }
}

void ZyBridge::_handlePairResponse(QelcModelPair* pair, QelcIntersectResult* result, Event type) {
  const bool notify = mayHaveSubscribers() && mNotifySubscribers;
  forEachUncheckedResponse(pair, [&](int i, int j) {
    ZyIntersectResult wrapper(result, i, j);
    ZyCollisionGeometryPair view(pair);
    {
      const ZyResponsePair& response = getResponse(i, j);
      ZySmartPtr<ZyResponseActive> active = response.active;
      if (active) timedInto(mResponseTime, [&] { (*active)(this, &view, type, &wrapper, &response); });
    }
    ZyIntersectSubscriberList* list = notify ? getIntersectSubscriberList(i, j, type) : nullptr;
    if (!list) return;
    ZySmartPtr<ZyResponseNotify> functor = getResponse(i, j).notify;
    timedInto(mTimer, mSubscriberTime, [&] {
      if (type == ZyUniverse::kDisjoint)
        list->notifyDisjoint(type, &wrapper);
      else if (functor)
        (*functor)(list, &view, type, &wrapper);
      else
        list->notifyIntersect(type, &wrapper, nullptr);
    });
  });
}

// A disabled model's pair ends as disjoint too, as a frozen one does. The pair stays touching
// until here: one whose model was removed after the batching ended then, with its event 3, and
// is done.
void ZyBridge::_goodbyePairs(QelcModelPair** pairs, size_t n, QelcIntersectThreadedData* threaded) {
  std::unique_lock<ZyPlatform::Mutex> lock;
  if (threaded && threaded->responseMutex) lock = std::unique_lock<ZyPlatform::Mutex>(*threaded->responseMutex);
  const bool notify = mayHaveSubscribers() && mNotifySubscribers;
  for (size_t k = 0; k < n; ++k) {
    QelcModelPair* pair = pairs[k];
    if ((pair->flags & kQelcPairGoodbyeDone) || !wasIntersecting(pair)) continue;
    QelcModelPairSetWasIntersecting(pair, 0);
    forEachUncheckedResponse(pair, [&](int i, int j) {
      callGoodbye(pair, getResponse(i, j));
      if (notify) notifyDisjoint(pair, i, j, true);
    });
  }
}

// --- narrow phase ---

void ZyBridge::filterContacts(QelcIntersectResult& result, const ZyCollisionGeometry* geometry) {
  if (!geometry || geometry->getFilterBoxes().empty()) return;
  for (int c = 0; c < result.contactCount;) {
    const lsVec3& p = result.contacts[c].position;
    const double point[3] = {p.x, p.y, p.z};
    if (geometry->filterBoxesContain(point))
      result.contacts[c] = result.contacts[--result.contactCount];
    else
      ++c;
  }
}

// A result that fills its buffer (but the last contact) or overflowed the pool may have lost
// contacts: the pool's buffers double and the pair is tested again. Every buffer of the pool is
// given back first, the merge group's too, or the pool could not grow.
bool ZyBridge::intersectFitting(QelcModelPair* pair, QelcIntersectResult& result, QelPool* pool, double dt,
                                MergeGroup* group, bool stopOnGrowth) {
  bool grew = false;
  for (;;) {
    resetFor(result, pair, this, result.threadedData);
    result.capacity = result.contacts ? ZyBridgeBufferCapacity(pool) : 0;
    QelcPathIntersect(pair, &result, dt);
    const bool full = result.contacts && result.contactCount >= result.capacity - 1;
    if (!full && !pool->overflow) return grew;
    const int size = QelPoolGetStructSize(pool);
    if (size > INT_MAX / 2) return grew;  // cannot grow further: go on with what fitted
    if (result.contacts) QelPoolPutStruct(pool, result.contacts);
    if (group) closeMergeBuffers(*group, pool);
    const bool grown = growContactPool(pool);
    if (grown) logBufferGrown(pool);
    result.contacts = static_cast<QelcContact*>(QelPoolGetStruct(pool));
    if (group) openMergeBuffers(*group, pool);
    if (!grown) {  // another buffer of the pool is out: the pair goes on with what fits
      resetFor(result, pair, this, result.threadedData);
      result.capacity = result.contacts ? ZyBridgeBufferCapacity(pool) : 0;
      QelcPathIntersect(pair, &result, dt);
      return grew;
    }
    grew = true;
    if (stopOnGrowth) return true;
  }
}

// Pairs of one unit (threaded) write their was-intersecting bits as serially; the dispatch after
// the join sets them again in pair order. A root-body group is reported when the next pair
// handled is not of it, or at the end of the range.
double ZyBridge::_handleCollision(int first, int last, QelPool* pool, QelcTriangleList* triangles,
                                  QelcIntersectThreadedData* threaded) {
  QelcIntersectResult r;
  r.contactPool = pool;
  r.userTriangleList = triangles;
  r.threadedData = threaded;
  r.owner = this;
  r.contacts = static_cast<QelcContact*>(QelPoolGetStruct(pool));
  const BufferReturn giveBack(r, pool);
  r.capacity = r.contacts ? ZyBridgeBufferCapacity(pool) : 0;
  if (triangles) triangles->threadIndex = threaded ? threaded->threadIndex : -1;
  const ZyFrame* frame = ZyFrame::currentInstance();
  const bool continuous = frame && frame->getContinuousCollisionDetection();
  const double dt = mStepDt;
  double safe = mCollisionSafeTime;
  QelcModelPair* goodbyes[kGoodbyeBatchSize];
  int goodbyeCount = 0;
  MergeGroup* group = mPartContactSimplification ? mergeGroup(threaded) : nullptr;
  if (group) openMergeBuffers(*group, pool);

  for (int k = first; k < last; ++k) {
    QelcModelPair* pair = mPairs->pairs[k];
    if (pair->flags & kQelcPairGoodbyeDone) continue;  // ended meanwhile with its removed model
    // Pair functions that run parallel work of their own wait for the stepping thread.
    if (threaded && pair->usesMultithreading && pair->usesMultithreading(pair)) {
      deferPair(k);
      continue;
    }
    if (group && group->open && !joinsOpenGroup(*group, k)) closeGroup(*group, threaded);
    const bool merging = group && mergesAt(k, first, last);
    QelcModel* a = pair->modelA;
    QelcModel* b = pair->modelB;
    if (isDisabled(a) || isDisabled(b)) {
      if (!wasIntersecting(pair)) continue;
      if (threaded) {
        resetFor(r, pair, this, threaded);
        bufferEntry(threaded, r, kDisabledPairEntry);
        continue;
      }
      goodbyes[goodbyeCount++] = pair;
      if (goodbyeCount == kGoodbyeBatchSize) {
        _goodbyePairs(goodbyes, size_t(goodbyeCount), threaded);
        goodbyeCount = 0;
      }
      continue;
    }
    if (dt != 0.0 && QelcSpaceModelIsFrozen(a) && QelcSpaceModelIsFrozen(b)) continue;
    if (!AcceptPair(a, b, mSensorPairSubscribers, mSensorOtherSubscribers, mAnimatedCollisionFlags)) {
      if (!wasIntersecting(pair)) continue;
      QeldBody* rootA = GetRootBody(a);
      QeldBody* rootB = GetRootBody(b);
      const bool merged = rootA && rootA == rootB;
      const bool asleep = rootA && rootB && rootA != rootB && !QeldBodyIsEnabled(rootA) && !QeldBodyIsEnabled(rootB);
      if (merged || asleep) continue;
      resetFor(r, pair, this, threaded);
      QelcModelPairSetWasIntersecting(pair, 0);
      _handleFinalPairResponse(threaded, r, ZyUniverse::kDisjoint);
      continue;
    }
    r.threadedData = threaded;
    if (intersectFitting(pair, r, pool, dt, group, merging) && merging) {
      // The group's pairs so far are gathered again into the larger buffers.
      if (group->open) k = rollBackGroup(*group) - 1;
      else --k;
      continue;
    }
    // A model of the pair may have been swapped by the pair function: read the owners again.
    const bool hadContacts = r.contactCount > 0;
    filterContacts(r, QelcModelGetCollisionGeometry(pair->modelA));
    filterContacts(r, QelcModelGetCollisionGeometry(pair->modelB));
    if (hadContacts && r.contactCount == 0) r.intersectReturn = 0;
    int type = -1;  // none
    if (!r.intersectReturn) {
      if (wasIntersecting(pair)) type = ZyUniverse::kDisjoint;
    } else if (r.hitTime > 0.0 && r.hitTime < safe && (safe = r.hitTime, continuous)) {
      // The touch lies inside the step: the frame's sub-steps meet it.
      r.intersectReturn = 0;
      if (wasIntersecting(pair)) type = ZyUniverse::kDisjoint;
    } else {
      type = wasIntersecting(pair) ? ZyUniverse::kStillIntersecting : ZyUniverse::kFirstIntersection;
    }
    if (type == ZyUniverse::kDisjoint) QelcModelPairSetWasIntersecting(pair, 0);
    if (type == ZyUniverse::kFirstIntersection) QelcModelPairSetWasIntersecting(pair, 1);
    if (merging)
      mergeResult(*group, k, r, type < 0 ? MergeGroup::kNone : type);
    else if (type >= 0)
      _handleFinalPairResponse(threaded, r, Event(type));
  }
  if (group && group->open) closeGroup(*group, threaded);
  if (goodbyeCount > 0) _goodbyePairs(goodbyes, size_t(goodbyeCount), threaded);
  if (group) closeMergeBuffers(*group, pool);
  return safe;
}

// --- single-geometry test ---

int ZyBridge::detectCollisions(ZyCollisionGeometry* cg, double dt, DetectSubscriber* subscriber) {
  QEL_REFUSE_NULL(cg, 0, "Collision geometry");
  QEL_REFUSE_IN("ZyBridge", !(dt >= 0.0) || !std::isfinite(dt), 0, "the time step %g is not finite and >= 0.\n", dt);
  QelcModel* model = cg->getQelcModel();
  if (!model || isDisabled(model) || !mPairs) return 0;
  ZyCollisionGeometry* top = cg;
  while (top->getQelcModel() && top->getQelcModel()->parent &&
         QelcModelGetCollisionGeometry(top->getQelcModel()->parent))
    top = QelcModelGetCollisionGeometry(top->getQelcModel()->parent);
  QelcModel* topModel = top->getQelcModel();
  QelPool* pool = mContactPools[0];
  if (!topModel || !pool) return 0;

  QelcIntersectResult r;
  r.contactPool = pool;
  r.userTriangleList = _getUserTriangleList(0);
  r.owner = this;
  r.contacts = static_cast<QelcContact*>(QelPoolGetStruct(pool));
  const BufferReturn giveBack(r, pool);
  ZyIntersectResult wrapper(&r, ZyResponseModel::kInvalidResponseID, ZyResponseModel::kInvalidResponseID);
  if (subscriber) subscriber->result = &wrapper;
  const bool withBuffer = subscriber && r.contacts;
  int status = 0;

  for (int k = mPairs->helloStart; k < mPairs->stayingEnd; ++k) {
    QelcModelPair* live = mPairs->pairs[k];
    if (live->modelA != topModel && live->modelB != topModel) continue;
    QelcModel* other = live->modelA == topModel ? live->modelB : live->modelA;
    if (isDisabled(other)) continue;
    ZyCollisionGeometry* otherGeometry = QelcModelGetCollisionGeometry(other);
    const int filter = subscriber ? subscriber->collisionFilter(otherGeometry) : 0;
    if (filter == 2) continue;
    if (filter == 3) {
      if (status == 2) status = 1;
      break;
    }
    if (filter != 1 && !AcceptPair(live->modelA, live->modelB, true, true, 3)) continue;

    // A child of a composite is tested on a pair of its own, leaving the live pair as it was.
    QelcModelPair temporary;
    for (int attempt = 0; attempt < 2; ++attempt) {
      QelcModelPair* tested = live;
      if (top != cg) {
        QelcModelPairReset(&temporary, other, topModel);
        QelcHelloWithRequest(&temporary, live->request);
        tested = &temporary;
      }
      QelcIntersectResultReset(&r);
      r.owner = this;
      r.capacity = withBuffer ? ZyBridgeBufferCapacity(pool) : 0;
      QelcPathIntersect(tested, &r, dt);
      if (tested == &temporary) QelcGoodbye(&temporary);
      const bool full = r.capacity > 0 && r.contactCount >= r.capacity - 1;
      if (attempt == 1 || (!full && !pool->overflow) || QelPoolGetStructSize(pool) > INT_MAX / 2) break;
      if (r.contacts) QelPoolPutStruct(pool, r.contacts);
      if (growContactPool(pool)) logBufferGrown(pool);
      r.contacts = static_cast<QelcContact*>(QelPoolGetStruct(pool));
      r.contactCount = 0;
    }
    if (!r.intersectReturn) continue;
    if (!subscriber || !subscriber->onIntersection(otherGeometry)) {
      status = 1;
      break;
    }
    status = 2;
  }
  if (subscriber) subscriber->result = nullptr;
  return status;
}

}  // namespace Zy
