// The bridge's tables, contact pools, settings, subscriber counts and user contacts. The
// per-step update is in ZyBridgeUpdate.cpp.
#include <Zy/ZyBridge>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyDynamicsContact>
#include <Zy/ZyFrame>
#include <Zy/ZyPart>
#include <Zy/ZyTriListMemProvider>
#include <ZyFoundation/ZyLog.h>

#include "QelCheck.h"
#include "QelMemoryAPI.h"
#include "QelPool.h"
#include "QelScalar.h"
#include "QelcComposite.h"
#include "QelcContact.h"
#include "QelcContactSimplify.h"
#include "QelcSpace.h"
#include "QeldBody.h"
#include "QeldContact.h"
#include "QelcIntersectThreadedData.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <type_traits>

namespace Zy {

namespace {

constexpr const char* kScope = "ZyBridge";
// IDs 0 to 5 exist from construction; the tables grow past this through
// setCollisionPairRequestCount or setCollisionPairRequest.
constexpr size_t kRequestIDCount = 6;
constexpr unsigned int kInitialBufferCount = 2;
// Pairs per fetch of a rebinding walk.
constexpr int kRebindBatchSize = 256;

// The composite asks for a request through the address of the wrapper's record pointer.
static_assert(std::is_standard_layout_v<ZyCollisionPairRequest> &&
                  sizeof(ZyCollisionPairRequest) == sizeof(QelcRequest*),
              "a collision-pair request is one QelcRequest pointer");

// At least 1, so slot 0 exists even when the frame reports no threads; the constructor writes to
// it unconditionally.
int threadSlotCount() { return std::max(ZyFrame::instance()->getMaxThreadCount(), 1); }

bool isSensorID(int id) { return id == ZyUniverse::kResponseSensorTouch || id == ZyUniverse::kResponseSensorContact; }

// Row defaults of request ID `row` against the IDs k of [from, to).
void setRow(ZySymmetricTable2<ZyCollisionPairRequest>& table, unsigned row, size_t from, size_t to, int contacts,
            int groups) {
  // A negative count leaves that field as it is: setRow(t, 2, 0, 6, 0, -1) sets the contact
  // maximum to 0 and keeps the group maximum set by earlier rows.
  for (size_t k = from; k < to; ++k) {
    ZyCollisionPairRequest& r = table.getEntry(row, k);
    if (contacts >= 0) r.setContactMaxCount(contacts);
    if (groups >= 0) r.setGroupMaxCount(groups);
  }
}

// Row 3 against [from, to): two contacts in at most three groups.
void setRow3(ZySymmetricTable2<ZyCollisionPairRequest>& table, size_t from, size_t to) {
  for (size_t k = from; k < to; ++k) {
    ZyCollisionPairRequest& r = table.getEntry(3, k);
    r.setContactMaxCount(2);
    r.setGroupMaxCount(3);
    r.setGroupAngleCosineTolerance(0.5);
  }
}

}  // namespace

// --- construction ---

ZyBridge::ZyBridge(QelcSpace* space, QeldWorld* world, unsigned int contactBufferSize)
    : mRequests(kRequestIDCount), mSpace(space), mWorld(world) {
  const int slots = threadSlotCount();
  mContactPools.resize(size_t(slots));  // value-initialised: null
  // Only slot 0 gets a pool here. Its memory must be cleared, because setContactBufferSize below
  // reads the pool's used count, and initContactPool terminates the pool, before it has ever been
  // initialised.
  mContactPools[0] = static_cast<QelPool*>(QelMemoryAPI->createCleared(sizeof(QelPool)));
  ZyTriListMemProvider::instance()->registerClient(this, slots, ZyTriListMemProvider::kDefaultTriangleMaxCount);
  setContactBufferSize(contactBufferSize, kInitialBufferCount);

  ZySymmetricTable2<ZyCollisionPairRequest>& t = mRequests;
  t.getEntry(0, 0).setGroupMaxCount(1);
  t.getEntry(0, 1).setGroupMaxCount(4);
  t.getEntry(0, 5).setGroupMaxCount(4);
  t.getEntry(1, 1).setGroupMaxCount(4);
  // Rows written later override the entries they share with earlier ones.
  setRow3(t, 0, kRequestIDCount);
  t.getEntry(3, 3).setGroupMaxCount(1);
  t.getEntry(3, 0).setGroupMaxCount(1);
  // Row 4 comes after row 3, so their shared entry (3, 4) ends with two contacts and two groups
  // but keeps the angle cosine tolerance 0.5 that setRow3 gave it.
  setRow(t, 4, 0, kRequestIDCount, 2, 2);
  t.getEntry(4, 4).setGroupMaxCount(1);
  t.getEntry(4, 4).setContactMaxCount(1);
  t.getEntry(4, 5).setGroupMaxCount(4);
  t.getEntry(4, 5).setContactMaxCount(2);
  t.getEntry(4, 0).setGroupMaxCount(1);
  // Last of all, so that every pair with ID 2 ends with a contact maximum of 0. Entry (2, 4), for
  // example, got 2 contacts and 2 groups from row 4; now its contacts are 0 and its 2 groups stay.
  setRow(t, 2, 0, kRequestIDCount, 0, -1);

  setMultithreaded(true);
  setBroadPhaseMultithreaded(true);
}

ZyBridge::~ZyBridge() {
  deleteAllUserDynamicsContacts();
  // The results in the merge groups refer to the contact pools, so the groups go before the pools
  // are terminated below.
  destroyMergeGroups();
  if (mPairs) QelcModelPairContainerDestroy(mPairs);
  for (QelPool* pool : mContactPools) {
    if (!pool) continue;
    QelPoolTerm(pool);
    QelMemoryAPI->destroy(pool);
  }
  // The provider is a singleton that may already be gone at shutdown, so it is asked for only
  // while alive.
  if (ZyTriListMemProvider::isAlive()) ZyTriListMemProvider::instance()->unregisterClient(this);
  if (mThreadedData) {
    delete mThreadedData->responseMutex;
    delete mThreadedData->sharedStateMutex;
    delete mThreadedData->guardMutex;
    QelMemoryAPI->destroy(mThreadedData);
  }
  _clearWorkUnits();
}

// --- subscribers ---

// A subscriber already in the key's list (or refused by the base) is no new registration, so
// the counts stay in step with the removals that can follow.
void ZyBridge::addIntersectSubscriber(int id1, int id2, ZyUniverse::eIntersectEventType type,
                                      ZyUniverse::IntersectSubscriber* s, int priority) {
  // A priority below 0 means the subscriber is not in the key's list. Asking before and after the
  // base call tells a new registration from a repeated or refused one; only a new one is counted.
  const bool known = getIntersectSubscriberPriority(id1, id2, type, s) >= 0;
  ZySubscriberListResponseHandler::addIntersectSubscriber(id1, id2, type, s, priority);
  if (known || getIntersectSubscriberPriority(id1, id2, type, s) < 0) return;
  if (type == ZyUniverse::kFrozenStillTouching) {
    mFrozenPairSubscribers = true;
    ++mFrozenPairSubscriberCount;
  }
  // 0, 1 or 2 of the IDs are sensor responses. One sensor against an ordinary response and two
  // sensors against each other are counted apart; pairs without a sensor change neither count.
  const int sensors = int(isSensorID(id1)) + int(isSensorID(id2));
  if (sensors == 1) {
    ++mSensorOtherSubscriberCount;
    mSensorOtherSubscribers = true;
  } else if (sensors == 2) {
    ++mSensorPairSubscriberCount;
    mSensorPairSubscribers = true;
  }
}

bool ZyBridge::removeIntersectSubscriber(int id1, int id2, ZyUniverse::eIntersectEventType type,
                                         const ZyUniverse::IntersectSubscriber* s) {
  // Nothing was removed, so no count may drop; otherwise a flag could go off while subscribers are
  // still registered.
  if (!ZySubscriberListResponseHandler::removeIntersectSubscriber(id1, id2, type, s)) return false;
  if (type == ZyUniverse::kFrozenStillTouching && --mFrozenPairSubscriberCount == 0) mFrozenPairSubscribers = false;
  const int sensors = int(isSensorID(id1)) + int(isSensorID(id2));
  // The flag goes off only with the last registration: after two additions, the first removal
  // takes the count from 2 to 1 and leaves the flag on.
  if (sensors == 1 && --mSensorOtherSubscriberCount == 0) mSensorOtherSubscribers = false;
  if (sensors == 2 && --mSensorPairSubscriberCount == 0) mSensorPairSubscribers = false;
  return true;
}

void ZyBridge::removeAllIntersectSubscriber() {
  ZySubscriberListResponseHandler::removeAllIntersectSubscriber();
  mFrozenPairSubscribers = mSensorPairSubscribers = mSensorOtherSubscribers = false;
  mFrozenPairSubscriberCount = mSensorPairSubscriberCount = mSensorOtherSubscriberCount = 0;
}

// --- tables ---

bool ZyBridge::setResponseCount(size_t n) {
  // The table only grows. An equal or smaller count returns false and changes nothing, so false
  // does not by itself mean a failed allocation.
  if (n <= mResponses.getDimension()) return false;
  return mResponses.resize(n);
}

ZyResponsePair& ZyBridge::getResponse(int i, int j) { return mResponses.getEntry(size_t(i), size_t(j)); }

const ZyResponsePair& ZyBridge::getResponse(int i, int j) const { return mResponses.getEntry(size_t(i), size_t(j)); }

bool ZyBridge::setCollisionPairRequestCount(size_t n) {
  const size_t m = mRequests.getDimension();
  if (n <= m) return false;
  // Copied before the resize, which moves the records. New entries start from this copy, so those
  // the rows below do not touch behave as (1, 1) does.
  const ZyCollisionPairRequest meshMesh(mRequests.getEntry(1, 1));
  if (!mRequests.resize(n, meshMesh)) return false;
  // Growing from 6 to 7 gives (3, 6) two contacts in three groups, (4, 6) two in two, (0, 6) four
  // in four and (2, 6) no contacts, while (1, 6), (5, 6) and (6, 6) keep the copy. The dimension
  // is never below 6, so these rows share no new entry and their order does not matter.
  setRow3(mRequests, m, n);
  setRow(mRequests, 4, m, n, 2, 2);
  setRow(mRequests, 0, m, n, 4, 4);
  setRow(mRequests, 2, m, n, 0, -1);
  // Growing moved every record: each pair is bound to its entry's new one.
  rebindPairs(true, [](QelcModelPair*) { return true; });
  return true;
}

void ZyBridge::setCollisionPairRequest(unsigned int i, unsigned int j, const ZyCollisionPairRequest& request) {
  // The larger ID decides: IDs 7 and 2 need a dimension of 8. Entries added this way do not get
  // the row defaults that setCollisionPairRequestCount writes.
  const size_t needed = size_t(std::max(i, j)) + 1;
  if (needed > mRequests.getDimension()) {
    if (!mRequests.resize(needed)) return;
    rebindPairs(true, [](QelcModelPair*) { return true; });
  }
  mRequests.getEntry(i, j) = request;
}

ZyCollisionPairRequest& ZyBridge::getCollisionPairRequest(unsigned int i, unsigned int j) {
  return mRequests.getEntry(i, j);
}

const ZyCollisionPairRequest& ZyBridge::getCollisionPairRequest(unsigned int i, unsigned int j) const {
  return mRequests.getEntry(i, j);
}

// The binding rule for pairs: the request is found from the request IDs of both models, and since
// the table is symmetric it does not matter which is modelA. The result points into the table's
// current records, so pairs must be rebound after the table grows.
QelcRequest* ZyBridge::requestOf(QelcModelPair* pair) {
  return mRequests.getEntry(size_t(QelcModelGetRequestID(pair->modelA)), size_t(QelcModelGetRequestID(pair->modelB)))
      .getRequest();
}

// The space is closed around the walk unless an update closed it already: reopening it under
// the update would let the update's reads see a batch in change.
unsigned int ZyBridge::forEachSpacePair(bool includingFrozen, int batchSize,
                                        const std::function<void(QelcModelPair*, bool frozen)>& each) {
  // Without a space or a pair batch there is nothing to walk, and the callers see 0 fetches.
  if (!mSpace || !mPairs) return 0;
  QelcModelPairContainer* batch = QelcModelPairContainerCreate(batchSize);
  if (!batch) return 0;  // logged by the container
  const bool open = QelcSpaceIsChanging(mSpace) != 0;
  if (open) QelcSpaceLockForReadOnly(mSpace);
  QelcSpacePairIterator iterator;
  QelcSpacePairIteratorBegin(mSpace, &iterator);
  unsigned int fetches = 0;
  for (bool more = true; more;) {
    QelcModelPairContainerReset(batch);
    more = (includingFrozen ? QelcSpaceGetPairsIncludingFrozen(mSpace, &iterator, batch)
                            : QelcSpaceGetPairs(mSpace, &iterator, batch)) != 0;
    // The last fetch answers 0 but may still have filled the batch, so its pairs are handed out
    // below before the loop ends. Three fetches, the last answering 0, deliver three batches but
    // return 2. setEnablePartContactSimplification multiplies this result by the batch size to
    // enlarge the pair batch.
    if (more) ++fetches;
    int staying = 0, frozen = 0;
    QelcModelPair** stayingPairs = QelcModelPairContainerGetStayingArray(batch, &staying);
    QelcModelPair** frozenPairs = QelcModelPairContainerGetFrozenArray(batch, &frozen);
    for (int k = 0; k < staying; ++k) each(stayingPairs[k], false);
    for (int k = 0; k < frozen; ++k) each(frozenPairs[k], true);
  }
  // Reopened only if this walk closed it; a space closed by a running update stays closed.
  if (open) QelcSpaceUnlockForReadOnly(mSpace);
  QelcModelPairContainerDestroy(batch);
  return fetches;
}

template <class Pick>
void ZyBridge::rebindPairs(bool includingFrozen, Pick&& pick) {
  forEachSpacePair(includingFrozen, kRebindBatchSize, [&](QelcModelPair* pair, bool) {
    if (pick(pair)) QelcModelPairSetRequestPtr(pair, requestOf(pair));
  });
}

namespace {
bool isOnPartInUniverse(const ZyCollisionGeometry* geometry) {
  return geometry && geometry->getPart() && geometry->getPart()->getUniverse();
}
}  // namespace

void ZyBridge::rebindPairsOf(QelcModel* model, bool includingFrozen, bool othersInUniverse) {
  if (!model) return;
  rebindPairs(includingFrozen, [model, othersInUniverse](QelcModelPair* pair) {
    // The model on the far side of the pair, or null when the pair does not involve the given
    // model and is left alone.
    QelcModel* other = pair->modelA == model ? pair->modelB : pair->modelB == model ? pair->modelA : nullptr;
    return other && (!othersInUniverse || isOnPartInUniverse(QelcModelGetCollisionGeometry(other)));
  });
}

void ZyBridge::rebindPairsOfAny(std::vector<QelcModel*> models) {
  // The list is taken by value because it is filtered and sorted here. Sorting lets each pair be
  // tested with two binary searches instead of a scan over all the models.
  models.erase(std::remove(models.begin(), models.end(), nullptr), models.end());
  if (models.empty()) return;
  std::sort(models.begin(), models.end());
  rebindPairs(true, [&models](QelcModelPair* pair) {
    return std::binary_search(models.begin(), models.end(), pair->modelA) ||
           std::binary_search(models.begin(), models.end(), pair->modelB);
  });
}

void ZyBridge::updatePairsForNewCollisionGeometryRequest(ZyCollisionGeometry* cg) {
  // Only a geometry on a part in a universe, with a collision model, has pairs to rebind here.
  if (!isOnPartInUniverse(cg) || !cg->getQelcModel()) return;
  QelcModel* model = cg->getQelcModel();
  // Frozen pairs are walked only if the model itself is frozen, and partners that are not on a
  // part in a universe are skipped.
  rebindPairsOf(model, QelcSpaceModelIsFrozen(model), true);
}

// --- contact buffers and batch size ---

void ZyBridge::initContactPool(QelPool* pool, unsigned int count, int bytes) {
  // Terminating frees the pool's buffers, so callers first make sure that none is in use.
  QelPoolTerm(pool);
  QelPoolInitResizable(pool, count, bytes, 2, 0, 0.0f);
  QelPoolSetPoolName(pool, pool == mContactPools[0] ? "bridge contact pool 0" : "bridge contact pool i");
}

void ZyBridge::setContactBufferSize(unsigned int size, unsigned int count) {
  QEL_REFUSE_IN(kScope, size == 0 || count == 0, , "a buffer size of %u and a count of %u must both be positive.\n",
                size, count);
  // The pool takes the buffer size as an int number of bytes. With a contact of 200 bytes, for
  // example, the limit would be 2147483647 / 200 = 10737418 contacts.
  QEL_REFUSE_IN(kScope, size > unsigned(INT_MAX / int(sizeof(QelcContact))), ,
                "%u contacts are more than one buffer can hold.\n", size);
  // Only the pool of slot 0 is resized; the pools of other slots keep their sizes.
  QelPool* pool = mContactPools[0];
  if (!pool) return;
  if (QelPoolGetUsed(pool) != 0) {
    ZY_ASSERT(false, "ZyBridge::setContactBufferSize: some element are still in used\n");
    return;  // terminating would free the buffers in use
  }
  initContactPool(pool, count, int(size * sizeof(QelcContact)));
}

bool ZyBridge::growContactPool(QelPool* pool) {
  if (QelPoolGetUsed(pool) != 0) {
    ZY_ASSERT(false, "ZyBridge::setContactBufferSize: some element are still in used\n");
    return false;
  }
  // Doubles the contacts per buffer and keeps the buffer count, so 64 contacts become 128. Both
  // values are read as arguments, before initContactPool terminates the pool.
  initContactPool(pool, unsigned(pool->initialCount), 2 * QelPoolGetStructSize(pool));
  return true;
}

unsigned int ZyBridge::getContactBufferSize() const {
  const QelPool* pool = mContactPools[0];
  return pool ? unsigned(size_t(QelPoolGetStructSize(pool)) / sizeof(QelcContact)) : 0u;
}

unsigned int ZyBridge::getContactBufferCount() const {
  const QelPool* pool = mContactPools[0];
  return pool ? unsigned(pool->initialCount) : 0u;
}

// The running update walks the batch: replacing it would free the pairs under the walk.
void ZyBridge::setCollisionPairsMaxCount(unsigned int n) {
  QEL_REFUSE_IN(kScope, mUpdating, , "the batch cannot change during an update.\n");
  // The batch never shrinks; a smaller or equal request is silently ignored.
  if (n <= mPairMaxCount) return;
  QEL_REFUSE_IN(kScope, n > unsigned(INT_MAX), , "%u pairs are more than a batch can hold.\n", n);
  // The new batch is created before the old one is destroyed, so a failure leaves the bridge with
  // a usable batch. The old pairs are not copied over.
  QelcModelPairContainer* pairs = QelcModelPairContainerCreate(int(n));
  if (!pairs) return;  // logged by the container; the old batch stays
  if (mPairs) QelcModelPairContainerDestroy(mPairs);
  mPairs = pairs;
  mPairMaxCount = n;
}

QelPool* ZyBridge::_getContactPool(int slot) const {
  // A slot out of range and a slot whose pool was never created both give null, which callers must
  // expect.
  return slot >= 0 && size_t(slot) < mContactPools.size() ? mContactPools[size_t(slot)] : nullptr;
}

QelcTriangleList* ZyBridge::_getUserTriangleList(int k) {
  return ZyTriListMemProvider::instance()->getTriList(this, k);
}

// --- settings ---

void ZyBridge::setBroadPhaseMultithreaded(bool enable) {
  if (mSpace) reinterpret_cast<CxSpace*>(mSpace)->multithreading = enable;
}

bool ZyBridge::getBroadPhaseMultithreaded() const {
  return mSpace && reinterpret_cast<const CxSpace*>(mSpace)->multithreading;
}

void ZyBridge::resetTime() {
  mSubscriberTime = 0.0;
  mResponseTime = 0.0;
  mTimer.reset();
}

void ZyBridge::resetSpace() {
  if (mSpace) reinterpret_cast<CxSpace*>(mSpace)->reset();
}

// --- user dynamics contacts ---

namespace {
// A ZyDynamicsContact pointer is the low-level contact's own address under another type; no
// wrapper is allocated, so it is valid only until the contact is destroyed.
QeldContact* lowLevel(ZyDynamicsContact* contact) { return reinterpret_cast<QeldContact*>(contact); }

// The constraint leaves the world's solve and goes back to the pool.
void destroyUserContact(ZyDynamicsContact* contact) {
  QeldContact* c = lowLevel(contact);
  // Done while the constraint still refers to its bodies; destroying the contact must come last.
  QeldConstraintEnableBodiesIfMoving(c);
  QeldConstraintDisable(c);
  QeldContactDestroy(c);
}
}  // namespace

ZyDynamicsContact* ZyBridge::createUserDynamicsContact(ZyPart* p1, ZyPart* p2, ZyContactMaterial* m,
                                                       double* position, double* normal, double depth) {
  // One part may be null, but not both: the contact needs at least one body to act on.
  QEL_REFUSE_IN(kScope, !p1 && !p2, nullptr, "both parts are null.\n");
  QEL_REFUSE_IN(kScope, !position || !normal, nullptr, "the position or the normal is null.\n");
  QEL_REFUSE_IN(kScope, !QelAllFinite(position, 3) || !QelAllFinite(normal, 3) || !std::isfinite(depth), nullptr,
                "the position, the normal and the depth must be finite.\n");
  QEL_REFUSE_IN(kScope, normal[0] == 0.0 && normal[1] == 0.0 && normal[2] == 0.0, nullptr, "the normal is zero.\n");
  QeldBody* bodies[2] = {p1 ? p1->getRootQeldBody() : nullptr, p2 ? p2->getRootQeldBody() : nullptr};
  // All arguments are checked before the contact is created, so a refused call leaves nothing to
  // undo. A null body belongs to a null part and passes.
  for (QeldBody* body : bodies)
    QEL_REFUSE_IN(kScope, body && body->world != mWorld, nullptr, "a part's body is not in this bridge's world.\n");
  QeldContact* c = QeldContactCreate(mWorld);
  if (c == QeldContactInvalidID) return nullptr;
  QeldContactSetBodies(c, bodies[0], bodies[1]);
  QeldConstraintSetBodies(c, bodies[0], bodies[1]);
  QeldConstraintEnableBodiesIfMoving(c);
  QeldConstraintEnable(c);
  // The normal is passed on as given: only an exactly zero one was refused, and its length is not
  // adjusted here.
  QeldContactSetNormal(c, normal[0], normal[1], normal[2]);
  QeldContactSetPosition(c, position[0], position[1], position[2]);
  QeldContactSetPenetration(c, depth);
  QeldContactSetSurface(c, 1.0);  // 0 is refused by the row builder of a compliant material
  QeldContactSetWeakContact(c, 0);
  QeldContactSetGroupIndex(c, 0);
  QeldContactSetParams(c, m, nullptr, nullptr, nullptr, nullptr);
  ZyDynamicsContact* contact = reinterpret_cast<ZyDynamicsContact*>(c);
  // The bridge keeps ownership. The caller's pointer is a handle that ends with
  // deleteUserDynamicsContact, deleteAllUserDynamicsContacts or the bridge itself.
  mUserContacts.push_back(contact);
  return contact;
}

void ZyBridge::deleteUserDynamicsContact(ZyDynamicsContact* contact) {
  ZyDynamicsContact** it = std::find(mUserContacts.begin(), mUserContacts.end(), contact);
  // Null, or a contact this bridge does not hold, is ignored rather than destroyed.
  if (it == mUserContacts.end()) return;
  mUserContacts.erase(it);
  destroyUserContact(contact);
}

void ZyBridge::deleteAllUserDynamicsContacts() {
  for (ZyDynamicsContact* contact : mUserContacts) destroyUserContact(contact);
  mUserContacts.clear();
}

void ZyBridge::postUpdate() {
  // Disabled contacts stay in the list and stay owned, so a user contact takes part again only
  // after it has been enabled anew.
  for (ZyDynamicsContact* contact : mUserContacts) contact->enableContact(false);
}

}  // namespace Zy

// The composite's leaves take the request of their own request IDs.
QelcRequest** QelcBridgeGetCollisionPairRequest(Zy::ZyBridge* bridge, unsigned int first, unsigned int second) {
  if (!bridge) return nullptr;
  // The cast relies on the layout asserted at the top of the file. The address lies inside the
  // table, so it must not be kept across a growth of the table.
  return reinterpret_cast<QelcRequest**>(&bridge->getCollisionPairRequest(first, second));
}

// The contact reduction scales each group's surface by its separation over their sum when the
// bridge that owns the result asks for it (on by default).
bool QelcBridgeContactSurfaceNormalization(const Zy::ZyBridge* bridge) {
  // A result without a bridge gets no normalization.
  return bridge && bridge->getContactSurfaceNormalization();
}
