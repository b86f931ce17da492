// The records of the sweep-and-prune store: construction, growth of the id table and of the pair
// capacity, the pair status table, the pair node pool and its buckets, destruction.
#include <algorithm>
#include <cfloat>
#include <climits>
#include <cstring>
#include <functional>
#include <new>

#include <ZyFoundation/ZyLog.h>

#include "CxSmallSort.h"
#include "QelCheck.h"
#include "QelcError.h"
#include "QelcSpace.h"

namespace {

// Each marker starts as a ring of one, linked to itself, so a record that is in no axis list still
// has valid links.
void initRep(CxSmallSortRep* rep) {
  rep->id = -1;
  rep->model = nullptr;
  rep->dynamic = 1;
  for (CxSmallSortMarker& m : rep->markers) {
    CxRingInit(&m);
    m.value = 0.0;
    m.owner = nullptr;
    m.end = kCxMarkerMin;
  }
}

void initNode(CxPairNode* node) {
  // The clearing has to come first, since it would wipe the self-links that the next two calls
  // set.
  std::memset(static_cast<void*>(node), 0, sizeof *node);
  CxRingInit(&node->bucket);
  CxRingInit(&node->value.link);
}

// One entry per unordered pair of different ids, so 5 ids need 10 entries; the guard covers 0 and
// 1 ids, which have no pair.
uint64_t statusEntries(uint64_t ids) { return ids < 2 ? 0 : ids * (ids - 1) / 2; }
// Two entries share a byte and an odd count is rounded up: 3 ids give 3 entries in 2 bytes.
uint64_t statusBytes(uint64_t ids) { return (statusEntries(ids) + 1) / 2; }

// Going through 32 bits first keeps a sign extension of j out of the upper half, which belongs to
// i. Callers pass the smaller id first, so a pair has one key whatever order it was asked in.
uint64_t pairKey(int i, int j) { return (static_cast<uint64_t>(static_cast<uint32_t>(i)) << 32) | static_cast<uint32_t>(j); }

// 32 bits fit in 1 word and 33 need 2.
int bitWords(int bits) { return ((bits - 1) >> 5) + 1; }

}  // namespace

// ---- Containers ----

template <class T>
bool BlockStore<T>::Reserve() {
  // This is apart from Record so that the only step that can fail runs before the caller commits
  // anything. Record itself checks no room, so each Record needs a successful Reserve before it. A
  // reserved slot that is not used simply waits for the next block.
  if (first && first->used < 100) return true;
  BlockArray<T>* node = CxAllocate<BlockArray<T>>(1);
  if (!node) return false;
  node->used = 0;
  node->next = first;
  first = node;
  return true;
}

template <class T>
void BlockStore<T>::Record(T* block, int count) {
  first->records[first->used++] = {block, count};
}

template <class T>
void BlockStore<T>::FreeAll() {
  while (first) {
    // The link is read before its array is freed.
    BlockArray<T>* older = first->next;
    for (int k = 0; k < first->used; ++k) CxFree(first->records[k].block);
    CxFree(first);
    first = older;
  }
}

template <class T>
bool Pool<T>::Grow(int k, void (*init)(T*)) {
  // The second test keeps the node count within an int without computing the sum that could
  // overflow.
  if (k <= 0 || nodeCount > INT_MAX - k) return false;
  T* block = CxAllocate<T>(static_cast<uint64_t>(k));
  // The new stack has a slot for every node of the pool, those in use included, so returning nodes
  // can never run past its end. With 8 nodes of which 3 are free, growing by 4 gives 12 slots and
  // 7 free nodes.
  T** stack = CxAllocate<T*>(static_cast<uint64_t>(nodeCount) + k);
  if (!block || !stack || !blocks.Reserve()) {
    // Nothing of the pool has changed yet, so after a failure it goes on working at its old size.
    CxFree(block);
    CxFree(stack);
    return false;
  }
  for (int i = 0; i < k; ++i) init(&block[i]);
  blocks.Record(block, k);
  // The depth is kept as a count because the stack moves; a first growth has depth 0 and skips the
  // copy from a null base.
  const ptrdiff_t free = freeTop - freeBase;
  if (free > 0) std::memcpy(stack, freeBase, static_cast<size_t>(free) * sizeof(T*));
  CxFree(freeBase);
  freeBase = stack;
  freeTop = stack + free;
  // Pushed last to first, so that the block is handed out in address order.
  for (int i = k - 1; i >= 0; --i) Push(&block[i]);
  nodeCount += k;
  return true;
}

template <class T>
void Pool<T>::Purge() {
  // Nodes live inside the blocks, so those still in use go together with the free ones, and no
  // list or bucket may be walked through them afterwards.
  blocks.FreeAll();
  CxFree(freeBase);
  freeBase = freeTop = nullptr;
  nodeCount = 0;
}

template struct BlockStore<CxSmallSortRep>;
template struct BlockStore<CxPairNode>;
template struct Pool<CxPairNode>;

// ---- Construction and destruction ----

CxSmallSort* CxSmallSort::New(unsigned char axisMask, int maxModels, int maxPairs, bool pairsDisabled) {
  // The mask has one bit for each of three axes, so 7 selects all of them and 0 would leave none
  // to sort.
  QEL_REFUSE_IN("CxSmallSort", axisMask < 1 || axisMask > 7, nullptr, "The axis mask %d is outside 1 to 7.\n",
                axisMask);
  QEL_REFUSE_IN("CxSmallSort", maxModels <= 0, nullptr, "The model count %d is not positive.\n", maxModels);
  QEL_REFUSE_IN("CxSmallSort", maxPairs <= 0, nullptr, "The pair count %d is not positive.\n", maxPairs);
  void* block = QelMemoryAPI->create(sizeof(CxSmallSort));
  CxSmallSort* space = block ? new (block) CxSmallSort() : nullptr;
  // A failed Init leaves some members allocated; Release frees what is there before the object
  // itself goes.
  if (space && !space->Init(axisMask, maxModels, maxPairs, pairsDisabled)) {
    space->Release();
    space->~CxSmallSort();
    CxFree(block);
    space = nullptr;
  }
  if (!space) Zy::LogError("CxSmallSort::New: Out of memory for a space of %d models.\n", maxModels);
  return space;
}

bool CxSmallSort::Init(unsigned char axisMask, int maxModels, int maxPairs, bool pairsDisabled) {
  const int n = maxModels;
  mAxisMask = axisMask;
  // A mask of 5 gives 2 sorted axes.
  mSortedAxisCount = static_cast<uint8_t>(__builtin_popcount(axisMask));
  mDefaultPairStatus = pairsDisabled ? kCxPairDisabled : 0;
  // A byte holds two entries, so 0x44 writes the same status into both nibbles and the whole table
  // can be filled with memset.
  mStatusDefaultByte = pairsDisabled ? 0x44 : 0;

  // Lists first, so that a failed construction releases a consistent record.
  for (int axis = 0; axis < 3; ++axis) {
    // The first three sentinels are the low ends and the last three the high ends. They bracket
    // each axis list with the extreme finite values. The rings run through members of this object,
    // so it must not be moved in memory.
    CxSmallSortMarker* low = &mSentinels[axis];
    CxSmallSortMarker* high = &mSentinels[3 + axis];
    *low = {low, low, -DBL_MAX, nullptr, kCxMarkerSentinel};
    *high = {high, high, DBL_MAX, nullptr, kCxMarkerSentinel};
    CxSmallSortMarker* head = &mAxisHeads[axis];
    *head = {head, head, 0.0, nullptr, kCxMarkerSentinel};
    CxRingPushTail(head, low);
    CxRingPushTail(head, high);
  }
  for (CxPairListHead* list : {&mNewPairs, &mPairs, &mOldPairs, &mPendingNew, &mPendingOld, &mRemovedPairs})
    CxRingInit(list);
  CxRingInit(&mDeferredFree);

  mReps.items = CxAllocate<CxSmallSortRep*>(static_cast<uint64_t>(n));
  CxSmallSortRep* reps = CxAllocate<CxSmallSortRep>(static_cast<uint64_t>(n));
  // The records are freed by hand here because Release reaches them only through the block store,
  // where they are not recorded yet. The pointer table is already a member and is left to Release.
  if (!mReps.items || !reps || !mRepBlocks.Reserve()) {
    CxFree(reps);
    return false;
  }
  mRepBlocks.Record(reps, n);
  for (int i = 0; i < n; ++i) {
    initRep(&reps[i]);
    mReps.items[i] = &reps[i];
  }
  mReps.count = mReps.capacity = n;

  const int words = bitWords(n);
  for (CxBitArray* bits : {&mDynamicBits, &mInUseBits}) {
    bits->words = CxAllocate<uint32_t>(static_cast<uint64_t>(words));
    if (!bits->words) return false;
    std::memset(bits->words, 0, sizeof(uint32_t) * static_cast<size_t>(words));
    bits->bitCount = n;
    bits->wordCount = bits->wordCapacity = words;
  }

  mNodePool.blockSize = maxPairs;
  if (!mNodePool.Grow(maxPairs, initNode) || !BuildBuckets(maxPairs)) return false;

  mStatusBytes = statusBytes(static_cast<uint64_t>(n));
  mStatus = CxAllocate<uint8_t>(mStatusBytes);
  if (!mStatus) return false;
  std::memset(mStatus, mStatusDefaultByte, static_cast<size_t>(mStatusBytes));
  mStatusIds = static_cast<uint32_t>(n);

  mFreeIds = CxAllocate<int>(static_cast<uint64_t>(n));
  // No ranks exist yet, so GrowRanks only allocates and clears here.
  if (!mFreeIds || !GrowRanks(n)) return false;
  mFreeCapacity = n;
  for (int i = 0; i < n; ++i) mFreeIds[i] = n - 1 - i;  // 0 on top
  mFreeCount = n;
  return true;
}

// Works on a partly built space as well as on a full one. Pointers are reset as they are freed,
// and the sizes of the work arrays go back to 0 with them, so that no capacity outlives its array.
void CxSmallSort::Release() {
  CxFree(mFreeIds);
  mFreeIds = nullptr;
  clearWorkUnits();
  CxFree(mStatus);
  mStatus = nullptr;
  CxFree(mBuckets);
  mBuckets = nullptr;
  mNodePool.Purge();
  CxFree(mDynamicBits.words);
  CxFree(mInUseBits.words);
  mDynamicBits = {};
  mInUseBits = {};
  mRepBlocks.FreeAll();
  CxFree(mReps.items);
  mReps = {};
  CxFree(mBoxes);
  mBoxes = nullptr;
  mBoxCapacity = 0;
  for (int axis = 0; axis < 3; ++axis) {
    CxFree(mWide[axis]);
    mWide[axis] = nullptr;
  }
  CxFree(mWideAxes);
  mWideAxes = nullptr;
  CxFree(mArrivals);
  mArrivals = nullptr;
  mWideCapacity = 0;
  mIndexValid = false;
  for (int axis = 0; axis < 3; ++axis) {
    CxFree(mAxisEntries[axis]);
    CxFree(mPlaced[axis]);
    mAxisEntries[axis] = nullptr;
    mPlaced[axis] = nullptr;
    mPlacedCount[axis] = 0;
  }
  mAxisCapacity = 0;
  mArraysValid = false;
  CxFree(mRanks);
  mRanks = nullptr;
  mRankStride = 0;
  CxFree(mHulls);
  mHulls = nullptr;
  CxFree(mSweepIds);
  mSweepIds = nullptr;
  mSweepIdCapacity = 0;
  mHullCapacity = 0;
}

bool CxSmallSort::GrowRanks(int n) {
  // Per axis two slots per id.
  const uint64_t stride = 2 * static_cast<uint64_t>(n);
  // The three axes lie one after another, so a larger stride moves the later ones and each is
  // copied on its own. From 4 to 6 ids the stride goes from 8 to 12, and the 8 values of axis 1
  // move from offset 8 to offset 12. Slots of new ids stay 0.
  uint64_t* ranks = CxAllocate<uint64_t>(3 * stride);
  if (!ranks) return false;
  std::memset(ranks, 0, sizeof(uint64_t) * 3 * stride);
  if (mRanks)
    for (int axis = 0; axis < 3; ++axis)
      std::memcpy(ranks + axis * stride, mRanks + axis * mRankStride, sizeof(uint64_t) * 2 * static_cast<size_t>(mReps.count));
  CxFree(mRanks);
  mRanks = ranks;
  mRankStride = stride;
  return true;
}

// Only for a space made by New, whose memory goes back through CxFree; the pointer is dead
// afterwards.
void CxSmallSort::Delete() {
  Release();
  this->~CxSmallSort();
  CxFree(this);
}

// ---- Ids ----

void* CxSmallSort::GetRepData(int id) {
  QEL_REFUSE_IN("CxSmallSort", id < 0 || id >= mReps.count, nullptr, "The id %d is outside 0 to %d.\n", id,
                mReps.count - 1);
  return mReps.items[id]->model;
}

// The top of the free stack is the end of the array, so descending order puts the lowest id there:
// 2, 5, 0 becomes 5, 2, 0.
void CxSmallSort::SortFreeList() { std::sort(mFreeIds, mFreeIds + mFreeCount, std::greater<int>()); }

void CxSmallSort::reset() {
  SortFreeList();
  mLastInserted = -1;
}

bool CxSmallSort::SetSize(int n) {
  const int old = mReps.count;
  QEL_REFUSE_IN("CxSmallSort", n <= old, false, "The size %d does not grow the table of %d ids.\n", n, old);
  const int added = n - old;
  const int words = bitWords(n);
  const uint64_t bytes = statusBytes(static_cast<uint64_t>(n));
  CxSmallSortRep** items = CxAllocate<CxSmallSortRep*>(static_cast<uint64_t>(n));
  CxSmallSortRep* reps = CxAllocate<CxSmallSortRep>(static_cast<uint64_t>(added));
  uint32_t* dynamicWords = CxAllocate<uint32_t>(static_cast<uint64_t>(words));
  uint32_t* inUseWords = CxAllocate<uint32_t>(static_cast<uint64_t>(words));
  int* freeIds = CxAllocate<int>(static_cast<uint64_t>(n));
  uint8_t* status = CxAllocate<uint8_t>(bytes);
  // GrowRanks comes last because it replaces a member at once, while the other allocations are
  // still locals that can be dropped. It also reads the old id count, so it must run before the
  // record table is replaced. Any failure leaves the space at its old size.
  if (!items || !reps || !dynamicWords || !inUseWords || !freeIds || !status || !mRepBlocks.Reserve() ||
      !GrowRanks(n)) {
    for (void* p : {static_cast<void*>(items), static_cast<void*>(reps), static_cast<void*>(dynamicWords),
                    static_cast<void*>(inUseWords), static_cast<void*>(freeIds), static_cast<void*>(status)})
      CxFree(p);
    Zy::LogError("CxSmallSort::SetSize: Out of memory for %d geometries.\n", n);
    return false;
  }
  Zy::LogInfo("Resizing geometry table size to %d geometries\n", n);

  std::memcpy(items, mReps.items, sizeof(CxSmallSortRep*) * static_cast<size_t>(old));
  // Only the table of pointers is replaced. Existing records keep their addresses, which the axis
  // rings through their markers depend on.
  for (int i = 0; i < added; ++i) {
    initRep(&reps[i]);
    items[old + i] = &reps[i];
  }
  mRepBlocks.Record(reps, added);
  CxFree(mReps.items);
  mReps = {items, n, n};

  CxBitArray* arrays[2] = {&mDynamicBits, &mInUseBits};
  uint32_t* grown[2] = {dynamicWords, inUseWords};
  for (int k = 0; k < 2; ++k) {
    // Clearing the whole array before the copy leaves the bits of the new ids at 0.
    std::memset(grown[k], 0, sizeof(uint32_t) * static_cast<size_t>(words));
    std::memcpy(grown[k], arrays[k]->words, sizeof(uint32_t) * static_cast<size_t>(arrays[k]->wordCount));
    CxFree(arrays[k]->words);
    *arrays[k] = {grown[k], n, words, words};
  }

  // The new ids below the ones still free, the lowest new id on top of them.
  int count = 0;
  // Growing from 4 to 6 ids with 3, 1 still free gives 5, 4, 3, 1, so 1 is still on top.
  for (int id = n - 1; id >= old; --id) freeIds[count++] = id;
  for (int k = 0; k < mFreeCount; ++k) freeIds[count++] = mFreeIds[k];
  CxFree(mFreeIds);
  mFreeIds = freeIds;
  mFreeCapacity = n;
  mFreeCount = count;

  // The index of a pair depends on the number of ids, so the old table cannot be copied as a
  // block; each old pair is read at its old index and written at its new one. Pairs with a new id
  // keep the default. The cost grows with the square of the old size.
  std::memset(status, mStatusDefaultByte, static_cast<size_t>(bytes));
  for (int i = 0; i + 1 < old; ++i)
    for (int j = i + 1; j < old; ++j)
      NibbleSet(status, PairIndexOf(i, j, n), NibbleGet(mStatus, PairIndexOf(i, j, old)));
  CxFree(mStatus);
  mStatus = status;
  mStatusBytes = bytes;
  mStatusIds = static_cast<uint32_t>(n);
  return true;
}

// ---- Pair statuses ----

void CxSmallSort::ResetPairStatuses(int id) {
  // An id has no entry with itself, so that index is skipped.
  for (int j = 0; j < mReps.count; ++j)
    if (j != id) SetStatus(id, j, mDefaultPairStatus);
}

// ---- Pair nodes ----

CxPairNode* CxSmallSort::FindNode(int i, int j, bool moveToFront) {
  // The ids may come in either order: 7, 3 and 3, 7 lead to the same key.
  if (i > j) std::swap(i, j);
  const uint64_t key = pairKey(i, j);
  CxHashLink* head = &mBuckets[Bucket(key)];
  for (CxHashLink* l = head->next; l != head; l = l->next) {
    CxPairNode* node = HashTable<CxPairLink>::FromBucket(l);
    if (node->key != key) continue;
    // Rotating the ring at the node puts it first and the nodes before it last, in order.
    if (moveToFront && l != head->next) {
      // The head is moved instead of the node: with A, B, C in the bucket and C found, a walk then
      // reads C, A, B.
      CxRingUnlink(head);
      CxRingInsertBefore(l, head);
    }
    return node;
  }
  return nullptr;
}

// Does not look for an existing node, so the caller must know that the pair has none. Both ids
// must hold their models already, since the pair is reset with them.
CxPairNode* CxSmallSort::TakeNode(int i, int j, CxPairListHead* list) {
  if (i > j) std::swap(i, j);
  if (mPlacingFailed) return nullptr;
  // Growing may replace the bucket table, so the bucket is looked up only after this.
  if (mNodePool.Empty() && !GrowPairCapacity()) {
    // A failure during placing is remembered and makes further calls return null at once, without
    // another attempt to grow; outside placing it affects this call alone.
    mPlacingFailed = mPlacing;
    return nullptr;
  }
  CxPairNode* node = mNodePool.Pop();
  node->key = pairKey(i, j);
  CxRingInsertBefore(mBuckets[Bucket(node->key)].next, &node->bucket);
  node->value.smallerId = i;
  node->value.largerId = j;
  QelcModelPairReset(&node->value.pair, static_cast<QelcModel*>(mReps.items[i]->model),
                     static_cast<QelcModel*>(mReps.items[j]->model));
  CxRingPushTail(list, &node->value.link);
  return node;
}

// The node must be in use: pushed twice, it would later be handed out for two pairs. Its key and
// pair data stay as they are until TakeNode sets them again.
void CxSmallSort::FreeNode(CxPairNode* node) {
  CxRingUnlink(&node->bucket);
  CxRingUnlink(&node->value.link);
  mNodePool.Push(node);
}

bool CxSmallSort::BuildBuckets(int maxPairs) {
  // The smallest power of two not below the pair count, at least 2 so that the modulus (one
  // less, which leaves the last bucket empty) is never 0.
  const int bits = maxPairs > 1 ? 32 - __builtin_clz(static_cast<unsigned>(maxPairs - 1)) : 0;
  const uint64_t count = std::max<uint64_t>(2, uint64_t{1} << bits);
  CxHashLink* buckets = CxAllocate<CxHashLink>(count);
  // The old table is untouched up to here, so a failure leaves it in use with its old modulus.
  if (!buckets) return false;
  for (uint64_t b = 0; b < count; ++b) CxRingInit(&buckets[b]);
  const uint32_t modulus = static_cast<uint32_t>(count - 1);
  if (mBuckets) {
    for (uint32_t b = 0; b <= mBucketModulus; ++b) {
      CxHashLink* head = &mBuckets[b];
      while (!CxRingEmpty(head)) {
        // Taking from the tail and inserting at the front keeps the order that nodes of one old
        // bucket had among themselves.
        CxHashLink* l = head->prev;
        CxRingUnlink(l);
        CxHashLink* to = &buckets[HashTable<CxPairLink>::FromBucket(l)->key % modulus];
        CxRingInsertBefore(to->next, l);
      }
    }
    CxFree(mBuckets);
  }
  mBuckets = buckets;
  mBucketModulus = modulus;
  mMaxPairCount = maxPairs;
  return true;
}

bool CxSmallSort::GrowPairCapacity() {
  if (mMaxPairCount < kQelcSpaceMaxPairs) {
    const int grown = std::min(2 * mMaxPairCount, kQelcSpaceMaxPairs);
    Zy::LogDebug("Resizing geometry pair table size to %d pairs.\n", grown);
    // The results of this call and the next are not tested, as the state of the pool decides at
    // the end. If only the buckets fail to grow, the old table still finds every node through
    // longer chains, and the pair count stays, so a later call tries the same size again.
    if (grown > mNodePool.nodeCount) mNodePool.Grow(grown - mNodePool.nodeCount, initNode);
    BuildBuckets(grown);
  }
  // When doubling brought no free node, or the table is already at its limit, a single block of
  // the initial size is tried, which needs less memory than a doubling of a large pool.
  if (mNodePool.Empty() && mNodePool.blockSize > 0 && mNodePool.nodeCount < kQelcSpaceMaxPairs)
    mNodePool.Grow(mNodePool.blockSize, initNode);
  if (!mNodePool.Empty()) return true;
  QelcError(gQelcCoreErrorList, kQelcErrorOutOfModelPairs, "");
  return false;
}
