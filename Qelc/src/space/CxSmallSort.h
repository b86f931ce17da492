#pragma once
// The sweep-and-prune broad phase: the one implementation of CxSpace.
//
// Every model in the space has an id and a representative with six markers, the two ends of its
// box on each axis. Each axis keeps its markers in one sorted ring between a low and a high
// sentinel. A packed table holds four bits per unordered pair of ids:
//   bits 0-1  overlap count: sorted axes on which the two marker intervals overlap (mod 4)
//   bit 2     disabled: overlap reporting switched off for the pair
//   bit 3     changed: the pair entered or left the lists in the current batch
// A pair is live when its count equals the sorted axis count and it is not disabled; live pairs
// (and pairs retired in the current batch) have a pair node holding their QelcModelPair.
// A nodeless pair never carries the changed bit: a pair that found no node when it became live
// (no memory) by a move, an unpark or an enabling stays nodeless, and every step that looks a
// node up takes a missing one as nothing to do, so it gets a node the next time it becomes live.
// An insertion whose placement finds no node is undone instead.
//
// Memory comes from QelMemoryAPI (slot 0 allocate, slot 3 free); only the refit work units and
// their lists use new and delete. The store has no lock: everything but the parallel box computations runs on
// the caller's thread.
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <ZyPlatform/ThreadPool.h>

#include "CxSpace.h"
#include "QelMemoryAPI.h"
#include "QelcFrameThreadPool.h"

struct CxSmallSortRep;

enum : uint8_t {
  kCxMarkerMin = 0,
  kCxMarkerMax = 1,
  kCxMarkerSentinel = 255,
};

// Pair status bits.
enum : uint8_t {
  kCxPairCountMask = 3,
  kCxPairDisabled = 4,
  kCxPairChanged = 8,
};

struct CxSmallSortMarker {
  CxSmallSortMarker* next;  // neighbours on its axis; itself when on no axis
  CxSmallSortMarker* prev;
  double value;             // the box coordinate
  CxSmallSortRep* owner;    // null for sentinels
  uint8_t end;              // kCxMarkerMin, kCxMarkerMax or kCxMarkerSentinel
};

struct CxSmallSortRep {
  int32_t id;     // -1 when the id is free
  void* model;    // null when free
  uint8_t dynamic;
  CxSmallSortMarker markers[6];  // x-min, x-max, y-min, y-max, z-min, z-max
};

// ---- Memory ----

// count records from the memory table (at least one); null when it gives none or the size
// overflows.
template <class T>
inline T* CxAllocate(uint64_t count) {
  if (count == 0) count = 1;
  if (count > SIZE_MAX / sizeof(T)) return nullptr;
  return static_cast<T*>(QelMemoryAPI->create(static_cast<size_t>(count * sizeof(T))));
}
inline void CxFree(void* block) { QelMemoryAPI->destroy(block); }

// ---- Rings ----
// Markers, pair links and bucket links are all doubly linked rings with a head; a link on no
// ring points to itself.

template <class L>
inline void CxRingInit(L* head) { head->next = head->prev = head; }
template <class L>
inline bool CxRingEmpty(const L* head) { return head->next == head; }
template <class L>
inline void CxRingUnlink(L* l) {
  l->prev->next = l->next;
  l->next->prev = l->prev;
  l->next = l->prev = l;
}
// Links l just before at (below it, on an axis).
template <class L>
inline void CxRingInsertBefore(L* at, L* l) {
  l->next = at;
  l->prev = at->prev;
  at->prev->next = l;
  at->prev = l;
}
template <class L>
inline void CxRingPushTail(L* head, L* l) { CxRingInsertBefore(head, l); }
template <class L>
inline void CxRingMoveTail(L* head, L* l) {
  CxRingUnlink(l);
  CxRingInsertBefore(head, l);
}
// Moves every link of src, in order, before at; src is empty afterwards.
template <class L>
inline void CxRingSpliceBefore(L* at, L* src) {
  if (CxRingEmpty(src)) return;
  L* first = src->next;
  L* last = src->prev;
  first->prev = at->prev;
  at->prev->next = first;
  last->next = at;
  at->prev = last;
  CxRingInit(src);
}

// ---- Containers ----

// Pointer array indexed by id; grows to exactly the size asked for.
template <class T>
struct PtrArray {
  T** items;
  int count;
  int capacity;
};

// A directory of allocated blocks, so that they can be freed together.
template <class T>
struct BlockArray {
  struct Record {
    T* block;
    int count;
  };
  Record records[100];
  int used;
  BlockArray* next;  // older directory node
};

template <class T>
struct BlockStore {
  BlockArray<T>* first;  // newest directory node

  // Makes room for one more record; false when no directory node can be had.
  bool Reserve();
  // Needs a preceding successful Reserve.
  void Record(T* block, int count);
  // Frees every block and directory node.
  void FreeAll();
};

// Bucket links of a pair node; a bucket (and the deferred-free list) is a bare link as ring head.
struct CxHashLink {
  CxHashLink* next;
  CxHashLink* prev;
};

template <class T>
struct HashTable {
  struct KeyLink {
    CxHashLink bucket;  // first: a bucket member converts back to its node
    uint64_t key;       // (smaller id << 32) | larger id
    T value;
  };
  static KeyLink* FromValue(T* value) {
    return reinterpret_cast<KeyLink*>(reinterpret_cast<char*>(value) - offsetof(KeyLink, value));
  }
  static KeyLink* FromBucket(CxHashLink* link) { return reinterpret_cast<KeyLink*>(link); }
};

typedef HashTable<CxPairLink>::KeyLink CxPairNode;

// Elements from a stack of free pointers; grows by whole blocks.
template <class T>
struct Pool {
  int blockSize;
  int nodeCount;   // elements in all blocks
  T** freeBase;    // room for nodeCount pointers
  T** freeTop;
  BlockStore<T> blocks;

  // Adds k elements (initialised by init) in one block; false, changing nothing, without memory.
  bool Grow(int k, void (*init)(T*));
  T* Pop() { return freeTop == freeBase ? nullptr : *--freeTop; }
  void Push(T* e) { *freeTop++ = e; }
  bool Empty() const { return freeTop == freeBase; }
  // Frees every block, directory and the stack; zero counts.
  void Purge();
};

struct CxBitArray {
  uint32_t* words;
  int bitCount;
  int wordCount;
  int wordCapacity;

  bool Test(int i) const { return (words[i >> 5] >> (i & 31)) & 1u; }
  void Set(int i) { words[i >> 5] |= 1u << (i & 31); }
  void Clear(int i) { words[i >> 5] &= ~(1u << (i & 31)); }
};

// Floats not above and not below x.
inline float CxFloatBelow(double x) {
  const float f = static_cast<float>(x);
  return f > x ? std::nextafter(f, -INFINITY) : f;
}
inline float CxFloatAbove(double x) {
  const float f = static_cast<float>(x);
  return f < x ? std::nextafter(f, INFINITY) : f;
}
// The order of marker ends on an axis: by value, and at an equal value a min end before a max
// end, so that boxes that touch overlap (closed intervals) however they got there. Ends at
// DBL_MAX, where empty boxes sit, keep their order of arrival: two empty boxes never interleave.
inline bool CxEndBefore(double a, uint32_t endA, double b, uint32_t endB) {
  return a < b || (a == b && endA < endB && a != DBL_MAX);
}
// The two other axes of each axis, ascending.
constexpr int kCxOtherAxes[3][2] = {{1, 2}, {0, 2}, {0, 1}};

// ---- Refit work ----

// Computes the boxes of one slice of dynamic ids into the box buffer (six doubles per id: min x,
// min y, min z, max x, max y, max z). Only the box function runs on the pool threads.
class AABBWorkUnit : public ZyPlatform::ThreadPool::WorkUnit {
public:
  ~AABBWorkUnit() override = default;
  void process() override;

  int firstId;                      // id of bit 0 of the word under the cursor
  const uint32_t* wordCursor;       // slice of the dynamic bit words
  const uint32_t* wordEnd;
  CxAABBUpdateFn fn;
  double* boxes;
  PtrArray<CxSmallSortRep>* reps;
  double dt;
};

// ---- The store ----

class CxSmallSort : public CxSpace {
public:
  // Null (refused) for a mask outside 1 to 7 or a count that is not positive; null (logged) when
  // the memory table gives no memory.
  static CxSmallSort* New(unsigned char axisMask, int maxModels, int maxPairs, bool pairsDisabled);

  // CxSpace slots.
  void Delete() override;
  int GetSize() override { return mReps.count; }
  int GetMaxPairCount() override { return mMaxPairCount; }
  int GetFree() override { return mFreeCount; }
  int Insert(void* model, int parked) override;
  int GetPairOverlapEnabledCount() const override;
  bool Remove(int id) override;
  void Park(int id, int park) override;
  void SetData(void* data) override { mUserData = data; }
  void* GetRepData(int id) override;
  void* GetData() override { return mUserData; }
  bool SetDynamic(int id, bool dynamic) override;
  bool GetDynamic(int id) override { return ValidID(id) && IsDynamicBitSet(id); }
  void SetAABBUpdateFn(CxAABBUpdateFn fn) override { mAABBUpdateFn = fn; }
  void SetBSphereUpdateFn(CxAABBUpdateFn) override {}
  bool Update(int id, double dt) override;
  bool UpdateBegin() override;
  bool UpdateEnd() override;
  bool UpdateSingle(int id, double dt, bool force) override;
  void readBegin() override { mOpen = 0; }
  void readEnd() override { mOpen = 1; }
  bool UpdateAll(double dt) override;
  bool ValidID(int id) override { return id >= 0 && id < mReps.count && mReps.items[id]->id == id; }
  CxPairListHead* GetNewPairOverlapList() override { return &mNewPairs; }
  CxPairListHead* GetPairOverlapList() override { return &mPairs; }
  CxPairListHead* GetOldPairOverlapList() override { return &mOldPairs; }
  CxPairListHead* GetRemovedPairList() override { return &mRemovedPairs; }
  bool SetPairOverlapEnabled(int i, int j, bool enable) override;
  bool SetPairOverlapEnabled(int id, bool enable) override;
  bool GetPairOverlapEnabled(int i, int j) const override;
  bool GetPairOverlapStatus(int i, int j) const override;
  QelcModelPair* GetPair(int i, int j) override;
  bool IsChanging() override { return mOpen != 0; }
  void reset() override;

  // The dynamic bit of an id, without validating it (0 <= id < GetSize()).
  bool IsDynamicBitSet(int id) const { return mDynamicBits.Test(id); }
  // Grows the table to n ids (n > GetSize()); false, changing nothing, without memory.
  bool SetSize(int n);
  // Sorts the free ids so that the lowest is handed out next.
  void SortFreeList();
  void clearWorkUnits();

  // Internal steps, public for the tests that check them.
  bool InsertMarker(CxSmallSortRep* rep);
  void RemoveMarker(CxSmallSortRep* rep, int keepEnabling);
  void _Update(CxSmallSortRep* rep, const double* box);
  // A marker of id a crossed one of id b's on axis: the pair's count on that axis changed by
  // delta (+1 or 255 for -1); the pair enters or leaves the lists when it overlaps on the other
  // sorted axes.
  void OverlapUpdate(int a, int b, unsigned char delta, int axis);

  // Inspection for tests and the facade.
  uint8_t GetPairStatus(int i, int j) const { return i == j ? 0 : static_cast<uint8_t>(Status(i, j) | PairCount(i, j)); }
  int GetSortedAxisCount() const { return mSortedAxisCount; }
  int GetHighestID() const { return mHighestId; }
  int GetNodeCount() const { return mNodePool.nodeCount; }
  int GetFreeNodeCount() const { return static_cast<int>(mNodePool.freeTop - mNodePool.freeBase); }
  int GetBucketCount() const { return static_cast<int>(mBucketModulus) + 1; }
  int GetWorkUnitCount() const { return static_cast<int>(mWorkUnits.size()); }
  // The axis lists, brought up to date first (a refit moves markers in the axis arrays only).
  const CxSmallSortMarker* GetAxisLow(int axis) {
    EnsureLists();
    return &mSentinels[axis];
  }
  const CxSmallSortMarker* GetAxisHigh(int axis) {
    EnsureLists();
    return &mSentinels[3 + axis];
  }
  CxSmallSortRep* GetRep(int id) { return mReps.items[id]; }

  // Word slice [first, end) of unit k of units over the dynamic words 0 .. highest / 32.
  static void WorkUnitSlice(int highest, int units, int k, int* firstWord, int* endWord);

private:
  CxSmallSort() = default;
  ~CxSmallSort() = default;
  bool Init(unsigned char axisMask, int maxModels, int maxPairs, bool pairsDisabled);
  void Release();

  // Pair statuses (i != j, either order).
  // In the header: the marker sort calls these at every crossing.
  // Index of the pair i < j among the statuses of n ids: (0,1) is 0, (0,n-1) is n-2, (1,2) is n-1.
  static uint64_t PairIndexOf(int64_t i, int64_t j, int64_t n) {
    return static_cast<uint64_t>(i * n - (i + 1) * (i + 2) / 2 + j);
  }
  uint64_t PairIndex(int i, int j) const { return i < j ? PairIndexOf(i, j, mStatusIds) : PairIndexOf(j, i, mStatusIds); }
  // Two statuses share a byte, the even index in the low four bits.
  static uint8_t NibbleGet(const uint8_t* table, uint64_t k) { return (table[k >> 1] >> ((k & 1) * 4)) & 15; }
  static void NibbleSet(uint8_t* table, uint64_t k, uint8_t v) {
    const int shift = static_cast<int>(k & 1) * 4;
    table[k >> 1] = static_cast<uint8_t>((table[k >> 1] & ~(15 << shift)) | ((v & 15) << shift));
  }
  // The stored bits (disabled, changed); the count bits read 0.
  uint8_t Status(int i, int j) const { return NibbleGet(mStatus, PairIndex(i, j)); }
  void SetStatus(int i, int j, uint8_t s) { NibbleSet(mStatus, PairIndex(i, j), s & ~kCxPairCountMask); }
  void ResetPairStatuses(int id);
  // Sorted axes on which the markers of i and j overlap; 0 when either is parked.
  int PairCount(int i, int j) const;
  bool PairLive(int i, int j) const { return PairCount(i, j) == mSortedAxisCount; }

  // Pair nodes.
  uint64_t Bucket(uint64_t key) const { return key % mBucketModulus; }
  CxPairNode* FindNode(int i, int j, bool moveToFront);
  // A node for (i, j) at the tail of list; null after error 24 when none can be had. During an
  // insertion's placement the first failure ends the taking: the insertion is undone.
  CxPairNode* TakeNode(int i, int j, CxPairListHead* list);
  void FreeNode(CxPairNode* node);
  // Where a pair that becomes live goes: the new list while open; while closed (a model inserted
  // or unparked between UpdateEnd and UpdateBegin) the pending-new list, so that it is reported
  // with the next batch instead of joining the current pairs unannounced.
  CxPairListHead* ArrivalList() { return mOpen ? &mNewPairs : &mPendingNew; }
  // Where a pair that stops being live goes: the old list while open; while closed (a refit
  // between UpdateEnd and UpdateBegin, or under readBegin) the pending-old list, so that the
  // departure is not dropped with the list being read but reported with the next batch.
  CxPairListHead* DepartureList() { return mOpen ? &mOldPairs : &mPendingOld; }
  bool GrowPairCapacity();
  bool BuildBuckets(int maxPairs);

  // Boxes.
  bool ComputeBox(CxSmallSortRep* rep, double dt, double* box);
  // Writes the box to sort by; empty (may be null) tells whether an axis was empty. False (refused)
  // for NaN.
  static bool NormaliseBox(const CxSmallSortRep* rep, const double* in, double* out, bool* empty);
  void MoveMarker(CxSmallSortMarker* m, double v, int axis);
  // The same move in the axis array: the passed entries shift by one and take their new ranks.
  void SlideMarker(CxSmallSortMarker* m, double v, int axis);
  // The refit's slide of the marker ref (RefOf) to v: the entries carry the hulls that dismiss
  // crossings of models apart; the marker's value is left to the caller.
  void SlideEntry(uint32_t ref, double v, int axis);
  bool GrowSweepIds();
  // The axis arrays whole: from the lists (false, staying with the lists, without memory), or by
  // merging the markers placed since into them; and the lists from the arrays.
  bool EnsureArrays();
  void EnsureLists();
  // Room in the axis arrays and the placed lists for two markers per id, keeping what they hold.
  bool GrowAxisArrays();
  struct AxisEntry;
  // The entry's intervals on the other axes from its model's markers.
  void FillAround(AxisEntry& entry, int axis) const;
  // The same for the entries of a model's markers that are in the arrays (not placed).
  void RefreshAround(const CxSmallSortRep* rep);
  // Files the placed markers into the axis arrays, which rank every entry by its index again.
  void MergePlaced();
  // Links m on axis just before at and gives it a rank between its neighbours.
  void LinkMarker(CxSmallSortMarker* at, CxSmallSortMarker* m, int axis);
  // The same for a placement in the axis arrays: m joins the placed markers of the axis.
  void PlaceMarker(CxSmallSortMarker* at, CxSmallSortMarker* m, int axis);
  // Spreads the ranks of the axis evenly again (a gap between two neighbours ran out).
  void RelabelAxis(int axis);
  // A pair that starts or stops overlapping on every sorted axis, its status s as stored.
  void PairEnters(int i, int j, uint8_t s);
  void PairLeaves(int i, int j, uint8_t s);
  // Placing a model's markers: by binary search in the axis index (false when the index cannot
  // be had), else by walking every axis from its low end.
  // last: the model to copy, null to place from scratch.
  bool PlaceIndexed(CxSmallSortRep* rep, const double* box, CxSmallSortRep* last);
  void PlaceFromScratch(CxSmallSortRep* rep, const double* box);
  void PlaceByCopy(CxSmallSortRep* rep, const double* box, CxSmallSortRep* last);
  // Files the pairs that ArriveAround found, in the order the placement makes them live.
  void FileArrivals(CxSmallSortRep* rep, CxSmallSortRep* last);
  int LastSortedAxis() const;
  // The pairs that a model just placed makes live, found around its markers on one axis.
  void ArriveAround(CxSmallSortRep* rep, const double* box, int axis);
  bool BuildIndex();
  // The first marker on axis, in order, that an end of kind end at v would not come after by
  // CxEndBefore (the high sentinel when none), among the array entries and the placed markers.
  CxSmallSortMarker* FirstNotBelow(int axis, double v, uint32_t end);
  // The first marker on axis that an end of kind end at v comes before (the high sentinel when none).
  CxSmallSortMarker* FirstAbove(int axis, double v, uint32_t end);
  // Array entries whose value is below v.
  int IndexLowerBound(int axis, double v) const;
  // Array entries, and placed markers, ranked below rank.
  int EntriesBelow(int axis, uint64_t rank) const;
  int PlacedBelow(int axis, uint64_t rank) const;
  // Keeps every model outside the wide list of an axis at most the narrow width wide on it.
  void NoteExtents(CxSmallSortRep* rep, const double* box);
  // Takes a model that just entered out again, with no trace: its new pairs' nodes go back at once.
  void UndoInsert(int id);
  void RefitSerial(double dt);
  // Moves every dynamic model's markers to its box in the box buffer, model by model in ascending
  // id order through the axis arrays (which must be valid).
  void SweepAxes();
  bool GrowHulls();
  bool RefitParallel(ZyPlatform::ThreadPool* pool, double dt);
  bool GrowBoxBuffer(int boxes);

  // Calls f(id) for every set bit of ids 0 .. highest id in use, ascending.
  template <class F>
  void ForEachId(const CxBitArray& bits, F f) const;
  template <class F>
  void ForEachIdInUse(F f) const { ForEachId(mInUseBits, f); }

  std::vector<AABBWorkUnit*> mWorkUnits;
  std::vector<ZyPlatform::ThreadPool::WorkUnit*> mWorkList;  // execute's argument, kept
  uint8_t mSortedAxisCount = 0;
  uint8_t mAxisMask = 0;
  PtrArray<CxSmallSortRep> mReps = {};
  BlockStore<CxSmallSortRep> mRepBlocks = {};
  CxBitArray mDynamicBits = {};
  CxBitArray mInUseBits = {};
  int mHighestId = 0;
  int* mFreeIds = nullptr;  // ids handed out from the top
  int mFreeCapacity = 0;
  int mFreeCount = 0;
  Pool<CxPairNode> mNodePool = {};
  CxHashLink mDeferredFree = {};
  uint32_t mBucketModulus = 0;
  CxHashLink* mBuckets = nullptr;
  int mMaxPairCount = 0;
  uint8_t* mStatus = nullptr;
  uint64_t mStatusBytes = 0;
  uint32_t mStatusIds = 0;
  uint8_t mStatusDefaultByte = 0;
  CxSmallSortMarker mSentinels[6] = {};  // low x, y, z, then high x, y, z
  CxSmallSortMarker mAxisHeads[3] = {};
  CxPairListHead mNewPairs = {};
  CxPairListHead mPairs = {};
  CxPairListHead mOldPairs = {};
  CxPairListHead mPendingNew = {};
  CxPairListHead mPendingOld = {};
  CxPairListHead mRemovedPairs = {};
  CxAABBUpdateFn mAABBUpdateFn = nullptr;
  int mOpen = 1;
  void* mUserData = nullptr;
  uint8_t mDefaultPairStatus = 0;
  // Axis arrays, per axis the markers in order with their values: a refit walks them instead of
  // the lists, entry after entry in memory. While they are valid the entry of index k ranks
  // RankAt(k); the lists are then brought up to date only when something reads or changes them.
  // One of the two is valid at any time. An insertion while they are valid leaves the lists
  // alone: its markers join the placed markers of their axes, ranked between their neighbours
  // and sorted by rank, which the arrays take in at the next refit (or when the lists are needed).
  // Each entry holds its model's intervals on the two other axes (ascending axis order) rounded
  // outwards to floats, during a sweep the hull of the old and the new box: a crossing, or a
  // marker an insertion's walk passes, whose boxes are apart on another axis by these is
  // dismissed without reading the other's ranks.
  struct AxisEntry {
    double value;
    uint32_t ref;     // the marker's RefOf
    float around[4];  // min, max on the first other axis, then on the second
  };
  float* mHulls = nullptr;  // the sweep's hulls, eight floats per id, grow-only
  int* mSweepIds = nullptr;  // the sweep's models in ascending id order, grow-only
  int mSweepIdCapacity = 0;
  int mHullCapacity = 0;    // ids
  AxisEntry* mAxisEntries[3] = {};
  int mAxisCount[3] = {};
  int mAxisCapacity = 0;  // entries, and placed markers, per axis
  uint32_t* mPlaced[3] = {};  // RefOf of the placed markers, by rank
  int mPlacedCount[3] = {};
  // Array entries rank 2^32 apart, so that markers placed between two of them find room.
  static constexpr int kRankShift = 32;
  static uint64_t RankAt(int k) { return static_cast<uint64_t>(k + 1) << kRankShift; }
  static int IndexOfRank(uint64_t rank) { return static_cast<int>(rank >> kRankShift) - 1; }
  bool mArraysValid = false;
  bool mListsValid = true;
  // Ranks: a marker's place on its axis, increasing along it (a before b iff rank a < rank b).
  // The sentinels rank 0 and the largest value. One array per axis, two slots (min, max) per id,
  // so that the rank writes of a slide, one per passed marker, stay within a small array.
  uint64_t* mRanks = nullptr;
  uint64_t mRankStride = 0;  // slots per axis
  // The rank slot of a marker by its RefOf.
  uint64_t RankSlot(uint32_t ref) const { return ((ref >> 1) & 3) * mRankStride + (ref >> 3) * 2 + (ref & 1); }
  // Id * 8 + the marker's index in its representative.
  static uint32_t RefOf(const CxSmallSortMarker* m) {
    return static_cast<uint32_t>(m->owner->id) * 8 + static_cast<uint32_t>(m - m->owner->markers);
  }
  CxSmallSortMarker* MarkerOf(uint32_t ref) const { return &mReps.items[ref >> 3]->markers[ref & 7]; }
  uint64_t RankOf(const CxSmallSortMarker* m) const {
    if (m->end == kCxMarkerSentinel) return m->value < 0.0 ? 0 : UINT64_MAX;
    return mRanks[RankSlot(RefOf(m))];
  }
  void SetRank(const CxSmallSortMarker* m, uint64_t rank) { mRanks[RankSlot(RefOf(m))] = rank; }
  // The markers of a and b overlap on axis (both linked).
  bool RanksOverlap(int a, int b, int axis) const {
    const uint64_t* ra = mRanks + axis * mRankStride + 2 * static_cast<uint64_t>(a);
    const uint64_t* rb = mRanks + axis * mRankStride + 2 * static_cast<uint64_t>(b);
    return ra[0] < rb[1] && rb[0] < ra[1];
  }
  // The count of a and b goes from A-1 to A or back at a crossing on axis only when every other
  // sorted axis overlaps; in the header, as the slide tests it at every crossing.
  bool OthersOverlap(int a, int b, int axis) const {
    for (int k = 0; k < 3; ++k)
      if (k != axis && (mAxisMask & (1 << k)) && !RanksOverlap(a, b, k)) return false;
    return true;
  }
  // A crossing that makes the pair of a and b live (entering) or ends it.
  void PairCrossed(int a, int b, bool entering);
  bool GrowRanks(int n);
  // Insertion index: the axis arrays with the placed markers, and per axis the models too wide
  // to be found by a local walk, the rest being at most mNarrowWidth wide (moves keep this, by
  // widening the narrow width or adding the model to the wide list). Valid while the arrays are
  // and no model leaves an axis.
  bool mIndexValid = false;
  uint8_t* mWideAxes = nullptr;  // per id, bit axis: in the wide list of that axis
  CxSmallSortRep** mWide[3] = {};
  int mWideCount[3] = {};
  int mWideBuilt[3] = {};  // wide models at the build
  int mWideCapacity = 0;
  double mNarrowWidth[3] = {};
  double mWideFrom[3] = {};  // a model wider than this is wide
  // The pairs an insertion makes live, with where the placement makes them live; room for every id.
  struct CxArrival {
    uint64_t slide;  // 0: from the copy on (or from scratch); else 1 + the slide that made it live
    uint64_t step;   // order within that
    int id;          // the other model
  };
  CxArrival* mArrivals = nullptr;
  int mArrivalCount = 0;
  // The model whose markers were linked last (-1 when none): the next insertion copies it.
  // Forgotten when any model's markers are unlinked, and by reset.
  int mLastInserted = -1;
  bool mPlacing = false;        // Insert is linking a new model's markers
  bool mPlacingFailed = false;  // ... and a pair node could not be had
  double* mBoxes = nullptr;  // the refit's box buffer, grow-only
  int mBoxCapacity = 0;      // boxes
};

template <class F>
void CxSmallSort::ForEachId(const CxBitArray& bits, F f) const {
  const int last = mHighestId >> 5;
  for (int w = 0; w <= last; ++w) {
    uint32_t word = bits.words[w];
    while (word) {
      const int b = __builtin_ctz(word);
      word &= word - 1;
      f(w * 32 + b);
    }
  }
}
