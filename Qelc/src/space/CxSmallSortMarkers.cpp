// The sweep and prune proper: models entering and leaving the axis lists, markers sliding to new
// boxes, and the pair transitions every crossing of two markers causes.
//
// On one axis the overlap term of models a and b is [a.min before b.max] + [b.min before a.max]
// - 1, by list position: 1 when the intervals overlap, 0 when apart. A min marker passing
// another model's max marker downwards makes the first term true (+1), a max marker passing a min
// marker downwards makes the second false (-1), and the reverse moves undo that; passing a marker
// of the same end changes neither term. The pair's count is the sum over the sorted axes, read
// off the markers' ranks; a crossing changes whether the pair is live only when the two boxes
// overlap on every other sorted axis. Every walk, slide and placement keeps the axis in
// CxEndBefore order, so the terms read closed intervals: touching boxes overlap.
//
// Markers move by local walks from where they were: between two steps the axes are nearly
// sorted, so a refit costs about the markers each end passes. An insertion finds its places by
// binary search in the axis arrays and the markers placed since they were whole (a refit keeps
// them whole and the wide lists true, so an insertion after it rebuilds nothing), where a
// placement as a copy of the last model placed followed by its slides, or one from scratch,
// would leave them, and its pairs by a walk around its markers on the axis where that walk is
// shortest; it files them in the order in which those slides or that walk would make them live.
#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>

#include "CxSmallSort.h"
#include "QelCheck.h"

namespace {

CxSmallSortMarker* minMarker(CxSmallSortRep* rep, int axis) { return &rep->markers[2 * axis]; }
CxSmallSortMarker* maxMarker(CxSmallSortRep* rep, int axis) { return &rep->markers[2 * axis + 1]; }
bool isLinked(const CxSmallSortRep* rep) { return rep->markers[0].next != &rep->markers[0]; }

}  // namespace

// ---- Models ----

int CxSmallSort::Insert(void* model, int parked) {
  QEL_REFUSE_IN("CxSmallSort", !model, -1, "Model is null.\n");
  QEL_REFUSE_IN("CxSmallSort", !parked && !mAABBUpdateFn, -1, "No box function is installed.\n");
  if (mFreeCount == 0 && (mReps.count > INT_MAX / 2 || !SetSize(2 * mReps.count))) return -1;
  const int id = mFreeIds[--mFreeCount];
  mInUseBits.Set(id);
  if (id > mHighestId) mHighestId = id;
  CxSmallSortRep* rep = mReps.items[id];
  rep->id = id;
  rep->model = model;
  SetDynamic(id, true);
  for (int k = 0; k < 6; ++k) {
    rep->markers[k].owner = rep;
    rep->markers[k].end = (k & 1) ? kCxMarkerMax : kCxMarkerMin;
  }
  if (parked) return id;
  mPlacing = true;
  const bool linked = InsertMarker(rep);
  const bool nodeless = mPlacingFailed;
  mPlacing = mPlacingFailed = false;
  if (!linked || nodeless) {
    UndoInsert(id);
    return -1;
  }
  return id;
}

void CxSmallSort::UndoInsert(int id) {
  // Pairs the placement made carry the changed bit and sit on the arrival list: nobody has seen
  // them, so they do not go the way of retired pairs, which depart after the batch.
  ForEachIdInUse([&](int j) {
    if (j == id || !(Status(id, j) & kCxPairChanged)) return;
    if (CxPairNode* node = FindNode(id, j, false)) FreeNode(node);
  });
  Remove(id);  // the id goes back on top of the free stack
}

bool CxSmallSort::Remove(int id) {
  QEL_REFUSE_IN("CxSmallSort", !ValidID(id), false, "The id %d holds no model.\n", id);
  CxSmallSortRep* rep = mReps.items[id];
  SetDynamic(id, false);
  mInUseBits.Clear(id);
  RemoveMarker(rep, 0);
  // Parked or not, the id's next model inherits no disabled bit and no partial count.
  ResetPairStatuses(id);
  mFreeIds[mFreeCount++] = id;
  rep->id = -1;
  rep->model = nullptr;
  while (mHighestId > 0 && !mInUseBits.Test(mHighestId)) --mHighestId;
  return true;
}

void CxSmallSort::Park(int id, int park) {
  QEL_REFUSE_IN("CxSmallSort", !ValidID(id), , "The id %d holds no model.\n", id);
  CxSmallSortRep* rep = mReps.items[id];
  if (park)
    RemoveMarker(rep, 1);
  else if (!isLinked(rep))
    InsertMarker(rep);
}

bool CxSmallSort::SetDynamic(int id, bool dynamic) {
  QEL_REFUSE_IN("CxSmallSort", !ValidID(id), false, "The id %d holds no model.\n", id);
  if (dynamic)
    mDynamicBits.Set(id);
  else
    mDynamicBits.Clear(id);
  mReps.items[id]->dynamic = dynamic;
  return true;
}

// ---- Overlap transitions ----

int CxSmallSort::PairCount(int i, int j) const {
  if (!isLinked(mReps.items[i]) || !isLinked(mReps.items[j])) return 0;
  int count = 0;
  for (int axis = 0; axis < 3; ++axis)
    if ((mAxisMask & (1 << axis)) && RanksOverlap(i, j, axis)) ++count;
  return count;
}

void CxSmallSort::PairEnters(int i, int j, uint8_t s) {
  if (s & kCxPairDisabled) return;
  // Left in this batch: back to the current pairs, not new; else an arrival.
  CxPairNode* node = (s & kCxPairChanged) ? FindNode(i, j, true) : nullptr;
  if (node) {
    CxRingMoveTail(&mPairs, &node->value.link);
    s &= ~kCxPairChanged;
  } else if (TakeNode(i, j, ArrivalList())) {
    s |= kCxPairChanged;
  } else {
    s &= ~kCxPairChanged;
  }
  SetStatus(i, j, s);
}

void CxSmallSort::PairLeaves(int i, int j, uint8_t s) {
  if (s & kCxPairDisabled) return;
  // Made in this batch: gone without a trace; else a departure.
  if (s & kCxPairChanged) {
    if (CxPairNode* node = FindNode(i, j, false)) FreeNode(node);
    s &= ~kCxPairChanged;
  } else if (CxPairNode* node = FindNode(i, j, true)) {
    CxRingMoveTail(DepartureList(), &node->value.link);
    s |= kCxPairChanged;
  }
  SetStatus(i, j, s);
}

void CxSmallSort::OverlapUpdate(int a, int b, unsigned char delta, int axis) {
  if (a != b && OthersOverlap(a, b, axis)) PairCrossed(a, b, delta == 1);
}

void CxSmallSort::PairCrossed(int a, int b, bool entering) {
  const int i = a < b ? a : b;
  const int j = a < b ? b : a;
  if (entering)
    PairEnters(i, j, Status(i, j));
  else
    PairLeaves(i, j, Status(i, j));
}

// ---- Marker moves ----

void CxSmallSort::LinkMarker(CxSmallSortMarker* at, CxSmallSortMarker* m, int axis) {
  mArraysValid = false;
  CxRingInsertBefore(at, m);
  const uint64_t lo = RankOf(m->prev);
  const uint64_t hi = RankOf(at);
  if (hi - lo < 2)
    RelabelAxis(axis);
  else
    SetRank(m, lo + (hi - lo) / 2);
}

void CxSmallSort::RelabelAxis(int axis) {
  const CxSmallSortMarker* high = &mSentinels[3 + axis];
  uint64_t count = 0;
  for (const CxSmallSortMarker* m = mSentinels[axis].next; m != high; m = m->next) ++count;
  const uint64_t step = UINT64_MAX / (count + 1);
  uint64_t rank = 0;
  for (CxSmallSortMarker* m = mSentinels[axis].next; m != high; m = m->next) SetRank(m, rank += step);
}

// Walks m to v past every marker that CxEndBefore puts on the other side of it, updating the pairs
// of the crossed markers of the other end; it stops next to a marker of the same end and value.
void CxSmallSort::MoveMarker(CxSmallSortMarker* m, double v, int axis) {
  const uint32_t end = m->end;
  auto above = [&](const CxSmallSortMarker* p) {
    return p->end != kCxMarkerSentinel && CxEndBefore(v, end, p->value, p->end);
  };
  auto below = [&](const CxSmallSortMarker* p) {
    return p->end != kCxMarkerSentinel && CxEndBefore(p->value, p->end, v, end);
  };
  if (v < m->value) {
    CxSmallSortMarker* p = m->prev;
    if (above(p)) {
      CxRingUnlink(m);
      do {
        if (p->end != m->end && p->owner != m->owner)
          OverlapUpdate(m->owner->id, p->owner->id, static_cast<unsigned char>(p->end - m->end), axis);
        p = p->prev;
      } while (above(p));
      LinkMarker(p->next, m, axis);
      mIndexValid = false;
    }
  } else if (v > m->value) {
    CxSmallSortMarker* p = m->next;
    if (below(p)) {
      CxRingUnlink(m);
      do {
        if (p->end != m->end && p->owner != m->owner)
          OverlapUpdate(m->owner->id, p->owner->id, static_cast<unsigned char>(m->end - p->end), axis);
        p = p->next;
      } while (below(p));
      LinkMarker(p, m, axis);
      mIndexValid = false;
    }
  }
  m->value = v;
}

// The entries passed shift by one towards where the marker was; only a passed marker of the
// other end and another model can change the pair.
void CxSmallSort::SlideMarker(CxSmallSortMarker* m, double v, int axis) {
  AxisEntry* e = mAxisEntries[axis];
  const uint32_t ref = RefOf(m);
  const int id = static_cast<int>(ref >> 3);
  const uint32_t end = ref & 1;
  const int at = IndexOfRank(mRanks[RankSlot(ref)]);
  int k = at;
  if (v < m->value) {
    for (; k > 0 && CxEndBefore(v, end, e[k - 1].value, e[k - 1].ref & 1); --k) {
      const uint32_t passed = e[k - 1].ref;
      const int other = static_cast<int>(passed >> 3);
      if ((passed & 1) != end && other != id && OthersOverlap(id, other, axis))
        PairCrossed(id, other, (passed & 1) > end);
      e[k] = e[k - 1];
      mRanks[RankSlot(passed)] = RankAt(k);
    }
  } else if (v > m->value) {
    const int last = mAxisCount[axis] - 1;
    for (; k < last && CxEndBefore(e[k + 1].value, e[k + 1].ref & 1, v, end); ++k) {
      const uint32_t passed = e[k + 1].ref;
      const int other = static_cast<int>(passed >> 3);
      if ((passed & 1) != end && other != id && OthersOverlap(id, other, axis))
        PairCrossed(id, other, end > (passed & 1));
      e[k] = e[k + 1];
      mRanks[RankSlot(passed)] = RankAt(k);
    }
  }
  if (k != at) {
    e[k].ref = ref;
    mRanks[RankSlot(ref)] = RankAt(k);
    mListsValid = false;
  }
  e[k].value = v;
  m->value = v;
}

bool CxSmallSort::GrowAxisArrays() {
  const int need = 2 * GetSize();
  if (mAxisCapacity >= need) return true;
  AxisEntry* entries[3] = {};
  uint32_t* placed[3] = {};
  bool ok = true;
  for (int axis = 0; axis < 3; ++axis) {
    entries[axis] = CxAllocate<AxisEntry>(static_cast<uint64_t>(need));
    placed[axis] = CxAllocate<uint32_t>(static_cast<uint64_t>(need));
    ok = ok && entries[axis] && placed[axis];
  }
  for (int axis = 0; axis < 3; ++axis) {
    if (ok && mAxisEntries[axis]) {
      std::copy(mAxisEntries[axis], mAxisEntries[axis] + mAxisCount[axis], entries[axis]);
      std::copy(mPlaced[axis], mPlaced[axis] + mPlacedCount[axis], placed[axis]);
    }
    CxFree(ok ? mAxisEntries[axis] : entries[axis]);
    CxFree(ok ? mPlaced[axis] : placed[axis]);
    if (ok) {
      mAxisEntries[axis] = entries[axis];
      mPlaced[axis] = placed[axis];
    }
  }
  if (ok) mAxisCapacity = need;
  return ok;
}

bool CxSmallSort::EnsureArrays() {
  if (mArraysValid) {
    MergePlaced();
    return true;
  }
  if (!GrowAxisArrays()) return false;
  for (int axis = 0; axis < 3; ++axis) {
    int n = 0;
    const CxSmallSortMarker* high = &mSentinels[3 + axis];
    for (CxSmallSortMarker* m = mSentinels[axis].next; m != high; m = m->next) {
      mAxisEntries[axis][n] = {m->value, RefOf(m), {}};
      FillAround(mAxisEntries[axis][n], axis);
      SetRank(m, RankAt(n++));
    }
    mAxisCount[axis] = n;
    mPlacedCount[axis] = 0;
  }
  mArraysValid = true;
  return true;
}

void CxSmallSort::FillAround(AxisEntry& entry, int axis) const {
  const CxSmallSortRep* rep = mReps.items[entry.ref >> 3];
  for (int t = 0; t < 2; ++t) {
    const int other = kCxOtherAxes[axis][t];
    // Unsorted axes never dismiss anything.
    const bool sorted = mAxisMask & (1 << other);
    entry.around[2 * t] = sorted ? CxFloatBelow(rep->markers[2 * other].value) : -INFINITY;
    entry.around[2 * t + 1] = sorted ? CxFloatAbove(rep->markers[2 * other + 1].value) : INFINITY;
  }
}

void CxSmallSort::RefreshAround(const CxSmallSortRep* rep) {
  for (int k = 0; k < 6; ++k) {
    const uint32_t ref = static_cast<uint32_t>(rep->id) * 8 + static_cast<uint32_t>(k);
    const int axis = k / 2;
    // An entry's rank is RankAt of its index; a placed marker's is any other.
    const uint64_t rank = mRanks[RankSlot(ref)];
    const uint64_t slot = rank >> kRankShift;
    if (slot == 0 || slot > static_cast<uint64_t>(mAxisCount[axis])) continue;
    const int at = static_cast<int>(slot) - 1;
    if (RankAt(at) == rank && mAxisEntries[axis][at].ref == ref) FillAround(mAxisEntries[axis][at], axis);
  }
}

// One merge from the top per axis: an entry moves up by the placed markers ranked above it.
void CxSmallSort::MergePlaced() {
  for (int axis = 0; axis < 3; ++axis) {
    if (mPlacedCount[axis] == 0) continue;
    AxisEntry* e = mAxisEntries[axis];
    const uint32_t* placed = mPlaced[axis];
    int i = mAxisCount[axis] - 1;
    int j = mPlacedCount[axis] - 1;
    for (int w = i + j + 1; j >= 0; --w) {
      const uint32_t ref = placed[j];
      if (i >= 0 && RankAt(i) > mRanks[RankSlot(ref)]) {
        e[w] = e[i--];
      } else {
        e[w] = {MarkerOf(ref)->value, ref, {}};
        FillAround(e[w], axis);
        --j;
      }
      mRanks[RankSlot(e[w].ref)] = RankAt(w);
    }
    mAxisCount[axis] += mPlacedCount[axis];
    mPlacedCount[axis] = 0;
  }
}

void CxSmallSort::EnsureLists() {
  if (mListsValid) return;
  MergePlaced();
  for (int axis = 0; axis < 3; ++axis) {
    CxSmallSortMarker* prev = &mSentinels[axis];
    for (int k = 0; k < mAxisCount[axis]; ++k) {
      CxSmallSortMarker* m = MarkerOf(mAxisEntries[axis][k].ref);
      prev->next = m;
      m->prev = prev;
      prev = m;
    }
    prev->next = &mSentinels[3 + axis];
    mSentinels[3 + axis].prev = prev;
  }
  mListsValid = true;
}

void CxSmallSort::_Update(CxSmallSortRep* rep, const double* box) {
  if (!isLinked(rep)) return;
  double b[6];
  if (!NormaliseBox(rep, box, b, nullptr)) return;
  const bool arrays = mArraysValid;
  if (arrays) MergePlaced();
  for (int axis = 0; axis < 3; ++axis) {
    if (!(mAxisMask & (1 << axis))) continue;
    // The end that leads the move goes first, so that a model's own two markers never swap
    // (a swapped pair of ends would count as overlapping nothing, -1 per axis).
    CxSmallSortMarker* lo = minMarker(rep, axis);
    CxSmallSortMarker* hi = maxMarker(rep, axis);
    CxSmallSortMarker* first = b[3 + axis] > hi->value ? hi : lo;
    CxSmallSortMarker* second = first == hi ? lo : hi;
    const double v1 = first == hi ? b[3 + axis] : b[axis];
    const double v2 = first == hi ? b[axis] : b[3 + axis];
    if (arrays) {
      SlideMarker(first, v1, axis);
      SlideMarker(second, v2, axis);
    } else {
      MoveMarker(first, v1, axis);
      MoveMarker(second, v2, axis);
    }
  }
  if (arrays) RefreshAround(rep);
  if (mIndexValid) NoteExtents(rep, b);
}

// A box to sort by: NaN is refused; an empty interval (min above max, the box of a model without
// one) becomes a point at the top of the axis, where it overlaps only unbounded boxes. Empty
// models sit there as adjacent pairs of ends, never interleaved.
bool CxSmallSort::NormaliseBox(const CxSmallSortRep* rep, const double* in, double* out, bool* empty) {
  bool none = false;
  for (int axis = 0; axis < 3; ++axis) {
    const double lo = in[axis];
    const double hi = in[3 + axis];
    QEL_REFUSE_IN("CxSmallSort", lo != lo || hi != hi, false, "The box of id %d is not a number.\n", rep->id);
    if (lo > hi) {
      out[axis] = out[3 + axis] = DBL_MAX;
      none = true;
    } else {
      out[axis] = lo;
      out[3 + axis] = hi;
    }
  }
  if (empty) *empty = none;
  return true;
}

// ---- Linking and unlinking ----

bool CxSmallSort::InsertMarker(CxSmallSortRep* rep) {
  double box[6];
  double b[6];
  bool empty = false;
  if (!ComputeBox(rep, 0.0, box) || !NormaliseBox(rep, box, b, &empty)) return false;
  // A model entering next to the last one placed starts as its copy and slides from there; a
  // model without a box (a point at the top of every axis) is placed from scratch and not copied.
  CxSmallSortRep* last = mLastInserted >= 0 && mLastInserted != rep->id && !empty ? mReps.items[mLastInserted] : nullptr;
  const bool spaceEmpty =
      mListsValid ? mSentinels[0].next == &mSentinels[3] : mAxisCount[0] + mPlacedCount[0] == 0;
  if (!PlaceIndexed(rep, b, last)) {
    EnsureLists();
    if (last)
      PlaceByCopy(rep, b, last);
    else
      PlaceFromScratch(rep, b);
  }
  if (last || (!empty && !spaceEmpty)) mLastInserted = rep->id;
  return true;
}

// Each end goes before the first marker it does not come after by CxEndBefore: a new min below
// the ends of equal value already there, a new max above the min ends of equal value. The pairs arrive as a walk up the last sorted axis meets
// the other models' min ends, the crossing that completes their overlap.
void CxSmallSort::PlaceFromScratch(CxSmallSortRep* rep, const double* box) {
  mIndexValid = false;  // the model is in no wide list
  for (int axis = 0; axis < 3; ++axis) {
    CxSmallSortMarker* lo = minMarker(rep, axis);
    CxSmallSortMarker* hi = maxMarker(rep, axis);
    lo->value = box[axis];
    hi->value = box[3 + axis];
    CxSmallSortMarker* p = mSentinels[axis].next;
    auto before = [&](const CxSmallSortMarker* m) {
      return p->end != kCxMarkerSentinel && CxEndBefore(p->value, p->end, m->value, m->end);
    };
    while (before(lo)) p = p->next;
    LinkMarker(p, lo, axis);
    while (before(hi)) p = p->next;
    LinkMarker(p, hi, axis);
  }
  const int id = rep->id;
  const int axis = LastSortedAxis();
  for (CxSmallSortMarker* p = mSentinels[axis].next; p != maxMarker(rep, axis); p = p->next) {
    if (p->end != kCxMarkerMin || p->owner == rep) continue;
    const int j = p->owner->id;
    if (PairLive(id, j)) PairEnters(std::min(id, j), std::max(id, j), Status(id, j));
  }
}

// The copy: each marker just below the last model's, the pairs of the last model taken over in
// ascending id order (with the last model itself); then the markers slide to the box, each
// crossing as in a refit.
void CxSmallSort::PlaceByCopy(CxSmallSortRep* rep, const double* box, CxSmallSortRep* last) {
  mIndexValid = false;
  for (int k = 0; k < 6; ++k) {
    rep->markers[k].value = last->markers[k].value;
    LinkMarker(&last->markers[k], &rep->markers[k], k / 2);
  }
  const int id = rep->id;
  ForEachIdInUse([&](int j) {
    if (j != id && PairLive(id, j)) PairEnters(std::min(id, j), std::max(id, j), Status(id, j));
  });
  _Update(rep, box);
}

int CxSmallSort::LastSortedAxis() const { return (mAxisMask & 4) ? 2 : (mAxisMask & 2) ? 1 : 0; }

int CxSmallSort::IndexLowerBound(int axis, double v) const {
  const AxisEntry* first = mAxisEntries[axis];
  return static_cast<int>(
      std::lower_bound(first, first + mAxisCount[axis], v, [](const AxisEntry& e, double x) { return e.value < x; }) -
      first);
}

int CxSmallSort::EntriesBelow(int axis, uint64_t rank) const {
  // Entry k ranks (k + 1) * 2^32.
  if (rank == 0) return 0;
  return static_cast<int>(std::min<uint64_t>((rank - 1) >> kRankShift, static_cast<uint64_t>(mAxisCount[axis])));
}

int CxSmallSort::PlacedBelow(int axis, uint64_t rank) const {
  const uint32_t* first = mPlaced[axis];
  return static_cast<int>(std::lower_bound(first, first + mPlacedCount[axis], rank,
                                           [this](uint32_t ref, uint64_t r) { return mRanks[RankSlot(ref)] < r; }) -
                          first);
}

// The axis is sorted, the placed markers among the entries too: the first not below v is the
// lower-ranked of the first entry and the first placed marker not below it.
CxSmallSortMarker* CxSmallSort::FirstNotBelow(int axis, double v, uint32_t end) {
  const AxisEntry* e = mAxisEntries[axis];
  const int k = static_cast<int>(
      std::lower_bound(e, e + mAxisCount[axis], v,
                       [end](const AxisEntry& a, double x) { return CxEndBefore(a.value, a.ref & 1, x, end); }) -
      e);
  CxSmallSortMarker* found = k < mAxisCount[axis] ? MarkerOf(e[k].ref) : &mSentinels[3 + axis];
  const uint32_t* placed = mPlaced[axis];
  const int count = mPlacedCount[axis];
  const int q = static_cast<int>(std::lower_bound(placed, placed + count, v,
                                                  [this, end](uint32_t ref, double x) {
                                                    return CxEndBefore(MarkerOf(ref)->value, ref & 1, x, end);
                                                  }) -
                                 placed);
  if (q < count && mRanks[RankSlot(placed[q])] < RankOf(found)) found = MarkerOf(placed[q]);
  return found;
}

CxSmallSortMarker* CxSmallSort::FirstAbove(int axis, double v, uint32_t end) {
  const AxisEntry* e = mAxisEntries[axis];
  const int k = static_cast<int>(
      std::upper_bound(e, e + mAxisCount[axis], v,
                       [end](double x, const AxisEntry& a) { return CxEndBefore(x, end, a.value, a.ref & 1); }) -
      e);
  CxSmallSortMarker* found = k < mAxisCount[axis] ? MarkerOf(e[k].ref) : &mSentinels[3 + axis];
  const uint32_t* placed = mPlaced[axis];
  const int count = mPlacedCount[axis];
  const int q = static_cast<int>(std::upper_bound(placed, placed + count, v,
                                                  [this, end](double x, uint32_t ref) {
                                                    return CxEndBefore(x, end, MarkerOf(ref)->value, ref & 1);
                                                  }) -
                                 placed);
  if (q < count && mRanks[RankSlot(placed[q])] < RankOf(found)) found = MarkerOf(placed[q]);
  return found;
}

// Ranks halve the gap to the lower neighbour; a gap that ran out is renewed by taking the placed
// markers into the arrays.
void CxSmallSort::PlaceMarker(CxSmallSortMarker* at, CxSmallSortMarker* m, int axis) {
  uint64_t hi = RankOf(at);
  int q = PlacedBelow(axis, hi);
  uint64_t lo = static_cast<uint64_t>(EntriesBelow(axis, hi)) << kRankShift;
  if (q > 0) lo = std::max(lo, mRanks[RankSlot(mPlaced[axis][q - 1])]);
  if (hi - lo < 2) {
    MergePlaced();
    hi = RankOf(at);
    q = 0;
    lo = static_cast<uint64_t>(EntriesBelow(axis, hi)) << kRankShift;
  }
  SetRank(m, lo + (hi - lo) / 2);
  uint32_t* placed = mPlaced[axis];
  std::copy_backward(placed + q, placed + mPlacedCount[axis], placed + mPlacedCount[axis] + 1);
  placed[q] = RefOf(m);
  ++mPlacedCount[axis];
  // On its axis, but off the lists until they are rebuilt.
  m->next = m->prev = &mSentinels[axis];
  mListsValid = false;
}

bool CxSmallSort::BuildIndex() {
  if (!EnsureArrays()) return false;
  if (mWideCapacity < GetSize()) {
    const uint64_t ids = static_cast<uint64_t>(GetSize());
    CxSmallSortRep** wide[3] = {};
    CxArrival* arrivals = CxAllocate<CxArrival>(ids);
    uint8_t* wideAxes = CxAllocate<uint8_t>(ids);
    bool ok = arrivals && wideAxes;
    for (int axis = 0; axis < 3; ++axis) {
      wide[axis] = CxAllocate<CxSmallSortRep*>(ids);
      ok = ok && wide[axis];
    }
    for (int axis = 0; axis < 3; ++axis) {
      CxFree(ok ? mWide[axis] : wide[axis]);
      if (ok) mWide[axis] = wide[axis];
    }
    CxFree(ok ? mArrivals : arrivals);
    CxFree(ok ? mWideAxes : wideAxes);
    if (!ok) return false;
    mArrivals = arrivals;
    mWideAxes = wideAxes;
    mWideCapacity = GetSize();
  }
  std::fill(mWideAxes, mWideAxes + GetSize(), uint8_t{0});
  // Wide: more than eight times the mean width of the finite boxes on the axis (and unbounded).
  double sum[3] = {0.0, 0.0, 0.0};
  int finite[3] = {0, 0, 0};
  ForEachIdInUse([&](int id) {
    const CxSmallSortRep* rep = mReps.items[id];
    if (!isLinked(rep)) return;
    for (int axis = 0; axis < 3; ++axis) {
      const double w = rep->markers[2 * axis + 1].value - rep->markers[2 * axis].value;
      if (std::isfinite(w)) {
        sum[axis] += w;
        ++finite[axis];
      }
    }
  });
  for (int axis = 0; axis < 3; ++axis) {
    mWideFrom[axis] = finite[axis] ? 8.0 * sum[axis] / finite[axis] : 0.0;
    mNarrowWidth[axis] = 0.0;
    mWideCount[axis] = 0;
  }
  ForEachIdInUse([&](int id) {
    CxSmallSortRep* rep = mReps.items[id];
    if (!isLinked(rep)) return;
    double box[6];
    for (int k = 0; k < 6; ++k) box[(k & 1) ? 3 + k / 2 : k / 2] = rep->markers[k].value;
    NoteExtents(rep, box);
  });
  for (int axis = 0; axis < 3; ++axis) mWideBuilt[axis] = mWideCount[axis];
  mIndexValid = true;
  return true;
}

// A model in a wide list stays there (a model offered twice would arrive twice); any other
// widens the narrow width, or joins the wide list once it is wider than the build found wide.
void CxSmallSort::NoteExtents(CxSmallSortRep* rep, const double* box) {
  uint8_t& axes = mWideAxes[rep->id];
  for (int axis = 0; axis < 3; ++axis) {
    if ((axes >> axis) & 1) continue;
    const double w = box[3 + axis] - box[axis];
    if (!(w <= mWideFrom[axis])) {
      mWide[axis][mWideCount[axis]++] = rep;
      axes = static_cast<uint8_t>(axes | (1 << axis));
    } else if (w > mNarrowWidth[axis]) {
      mNarrowWidth[axis] = w;
    }
  }
}

// The markers go where the walks of a placement would leave them, ends ordered by CxEndBefore:
// from scratch, each end before the first marker not below it; as a copy of the last model, each
// end from just below the last model's, leading end first, past every marker beyond it (so
// before the first marker not below it going up, after the last one not above it going down). The pairs are then
// found around the markers on the sorted axis where that costs the fewest markers, and filed in
// the order in which the placement's walks would make them live.
bool CxSmallSort::PlaceIndexed(CxSmallSortRep* rep, const double* box, CxSmallSortRep* last) {
  // Many markers placed since the arrays were whole, or many models gone wide since the build
  // (as all do when it found the space empty): the placed markers join the arrays, so that the
  // searches and walks among them stay short, and the wide lists follow today's widths.
  if (!mArraysValid) mIndexValid = false;
  for (int axis = 0; axis < 3 && mIndexValid; ++axis)
    if (mPlacedCount[axis] > 64 + mAxisCount[axis] / 16 || mWideCount[axis] > 64 + 2 * mWideBuilt[axis])
      mIndexValid = false;
  if (!mIndexValid || mWideCapacity < GetSize())
    if (!BuildIndex()) return false;
  if (!GrowAxisArrays()) return false;
  for (int axis = 0; axis < 3; ++axis) {
    CxSmallSortMarker* lo = minMarker(rep, axis);
    CxSmallSortMarker* hi = maxMarker(rep, axis);
    if (!last) {
      CxSmallSortMarker* atLo = FirstNotBelow(axis, box[axis], kCxMarkerMin);
      CxSmallSortMarker* atHi = FirstNotBelow(axis, box[3 + axis], kCxMarkerMax);
      lo->value = box[axis];
      hi->value = box[3 + axis];
      PlaceMarker(atLo, lo, axis);
      PlaceMarker(atHi, hi, axis);
    } else if (!(mAxisMask & (1 << axis))) {
      // An axis that is not sorted keeps the copy.
      lo->value = minMarker(last, axis)->value;
      hi->value = maxMarker(last, axis)->value;
      PlaceMarker(minMarker(last, axis), lo, axis);
      PlaceMarker(maxMarker(last, axis), hi, axis);
    } else {
      const bool maxLeads = box[3 + axis] > maxMarker(last, axis)->value;
      for (int t = 0; t < 2; ++t) {
        const int k = 2 * axis + (maxLeads != (t == 1));
        CxSmallSortMarker* m = &rep->markers[k];
        CxSmallSortMarker* from = &last->markers[k];
        const double v = (k & 1) ? box[3 + axis] : box[axis];
        const uint32_t end = k & 1;
        CxSmallSortMarker* at =
            v == from->value ? from : v < from->value ? FirstAbove(axis, v, end) : FirstNotBelow(axis, v, end);
        m->value = v;
        PlaceMarker(at, m, axis);
      }
    }
  }
  int best = -1;
  int bestCost = 0;
  for (int axis = 0; axis < 3; ++axis) {
    if (!(mAxisMask & (1 << axis))) continue;
    const double reach = box[axis] - mNarrowWidth[axis];
    const int cost = EntriesBelow(axis, RankOf(maxMarker(rep, axis))) -
                     (std::isfinite(reach) ? IndexLowerBound(axis, reach) : 0) + mWideCount[axis];
    if (best < 0 || cost < bestCost) {
      best = axis;
      bestCost = cost;
    }
  }
  // A gap renewed during the placement took some of the new markers into the arrays before the
  // model's later axes had their values.
  RefreshAround(rep);
  mArrivalCount = 0;
  ArriveAround(rep, box, best);
  FileArrivals(rep, last);
  NoteExtents(rep, box);
  return true;
}
// From scratch a pair becomes live where the walk up the last sorted axis meets the other
// model's min end. As a copy, a pair that no slide of the new markers changes was live from the
// copy on and is filed in ascending id order first; any other pair becomes live (for the last
// time) at its last crossing, which orders it by slide (axes ascending, the leading end first)
// and by how far that slide had gone. A slide from just below marker X passes, going down, the
// markers strictly between its end and X, going up X and the markers up to its end.
void CxSmallSort::FileArrivals(CxSmallSortRep* rep, CxSmallSortRep* last) {
  const int id = rep->id;
  for (int n = 0; n < mArrivalCount; ++n) {
    CxArrival& a = mArrivals[n];
    CxSmallSortRep* other = mReps.items[a.id];
    if (!last) {
      a.slide = 0;
      a.step = RankOf(minMarker(other, LastSortedAxis()));
      continue;
    }
    a.slide = 0;
    a.step = static_cast<uint64_t>(a.id);
    int phase = 0;
    for (int axis = 0; axis < 3; ++axis) {
      if (!(mAxisMask & (1 << axis))) continue;
      const bool maxLeads = maxMarker(rep, axis)->value > maxMarker(last, axis)->value;
      for (int t = 0; t < 2; ++t, ++phase) {
        const int k = 2 * axis + (maxLeads != (t == 1));
        const uint64_t rm = RankOf(&rep->markers[k]);
        const uint64_t rx = RankOf(&last->markers[k]);
        const uint64_t rq = RankOf(&other->markers[k ^ 1]);
        uint64_t step = 0;
        if (rm < rx && rm < rq && rq < rx)
          step = rx - rq;
        else if (rm > rx && rx <= rq && rq < rm)
          step = rq - rx + 1;
        if (step) {
          a.slide = static_cast<uint64_t>(phase) + 1;
          a.step = step;
        }
      }
    }
  }
  std::sort(mArrivals, mArrivals + mArrivalCount, [](const CxArrival& a, const CxArrival& b) {
    return a.slide != b.slide ? a.slide < b.slide : a.step < b.step;
  });
  for (int n = 0; n < mArrivalCount; ++n) {
    const int j = mArrivals[n].id;
    PairEnters(std::min(id, j), std::max(id, j), Status(id, j));
  }
}

// A narrow model whose interval holds the new min has its own min at most the narrow width below
// it; those are found walking down from the new min, those starting inside the new interval
// walking up to the new max, and the wide ones are all tested. The walks take the array entries
// and the placed markers in rank order.
void CxSmallSort::ArriveAround(CxSmallSortRep* rep, const double* box, int axis) {
  const int id = rep->id;
  const uint64_t rankLo = RankOf(minMarker(rep, axis));
  const uint64_t rankHi = RankOf(maxMarker(rep, axis));
  auto wide = [&](int j) { return (mWideAxes[j] >> axis) & 1; };
  // Every model offered is linked: its ranks alone decide. Each is offered once.
  auto offer = [&](int j) {
    if (RanksOverlap(id, j, axis) && OthersOverlap(id, j, axis)) mArrivals[mArrivalCount++].id = j;
  };
  // Rounding margin, so that a box of exactly the narrow width is reached.
  const double reach = box[axis] - mNarrowWidth[axis] - (std::fabs(box[axis]) + mNarrowWidth[axis]) * 4 * DBL_EPSILON;
  const AxisEntry* e = mAxisEntries[axis];
  const uint32_t* placed = mPlaced[axis];
  const int entries = mAxisCount[axis];
  const int placedCount = mPlacedCount[axis];
  auto placedRank = [&](int q) { return mRanks[RankSlot(placed[q])]; };
  // The new box on the other axes, rounded outwards: an entry apart from it there is passed by.
  float near[4];
  for (int t = 0; t < 2; ++t) {
    const int other = kCxOtherAxes[axis][t];
    near[2 * t] = CxFloatBelow(box[other]);
    near[2 * t + 1] = CxFloatAbove(box[3 + other]);
  }
  auto close = [&](const AxisEntry& p) {
    return (p.around[1] >= near[0]) & (near[1] >= p.around[0]) & (p.around[3] >= near[2]) & (near[3] >= p.around[2]);
  };
  int k = EntriesBelow(axis, rankLo) - 1;
  int q = PlacedBelow(axis, rankLo) - 1;
  while (k >= 0 || q >= 0) {
    const bool entry = q < 0 || (k >= 0 && RankAt(k) > placedRank(q));
    const uint32_t ref = entry ? e[k].ref : placed[q];
    if ((entry ? e[k].value : MarkerOf(ref)->value) < reach) break;
    const bool nearby = !entry || close(e[k]);
    if (entry)
      --k;
    else
      --q;
    const int j = static_cast<int>(ref >> 3);
    if (!(ref & 1) && nearby && j != id && !wide(j) && rankLo < mRanks[RankSlot(ref | 1)]) offer(j);
  }
  // Up from just past the new min (in the arrays or placed: a renewed gap merges the placed).
  k = EntriesBelow(axis, rankLo + 1);
  q = PlacedBelow(axis, rankLo + 1);
  for (;;) {
    const bool entry = k < entries && (q >= placedCount || RankAt(k) < placedRank(q));
    if (!entry && q >= placedCount) break;
    if ((entry ? RankAt(k) : placedRank(q)) >= rankHi) break;
    const bool nearby = !entry || close(e[k]);
    const uint32_t ref = entry ? e[k++].ref : placed[q++];
    const int j = static_cast<int>(ref >> 3);
    if (!(ref & 1) && nearby && !wide(j)) offer(j);
  }
  for (int n = 0; n < mWideCount[axis]; ++n)
    if (mWide[axis][n] != rep) offer(mWide[axis][n]->id);
}

void CxSmallSort::RemoveMarker(CxSmallSortRep* rep, int keepEnabling) {
  mLastInserted = -1;
  if (!isLinked(rep)) return;
  EnsureLists();
  const int id = rep->id;
  ForEachIdInUse([&](int j) {
    if (j == id) return;
    const uint8_t s = Status(id, j);
    if (PairLive(id, j)) {
      // Live, or disabled in this batch: retired through the removed pair list; the node waits
      // for an opening that no reader of this batch can still be before.
      if (CxPairNode* node = FindNode(id, j, true)) {
        CxRingUnlink(&node->bucket);
        CxRingInsertBefore(mDeferredFree.next, &node->bucket);
        CxRingMoveTail(&mRemovedPairs, &node->value.link);
      }
    } else if (s & kCxPairChanged) {
      // Left in this batch: it stays a departure on the old list, but its status is about to
      // be reset, so no lookup of the pair may find this node again.
      if (CxPairNode* node = FindNode(id, j, false)) CxRingUnlink(&node->bucket);
    }
    SetStatus(id, j, keepEnabling ? (s & kCxPairDisabled) : mDefaultPairStatus);
  });
  for (CxSmallSortMarker& m : rep->markers) CxRingUnlink(&m);
  mIndexValid = false;
  mArraysValid = false;
}
