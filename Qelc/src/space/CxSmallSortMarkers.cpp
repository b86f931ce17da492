// The sweep and prune proper: models entering and leaving the axis lists, markers sliding to new
// boxes, and the pair transitions every crossing of two markers causes.
//
// On one axis the overlap term of models a and b is [a.min before b.max] + [b.min before a.max]
// - 1, by list position: 1 when the intervals overlap, 0 when apart. A min marker passing
// another model's max marker downwards makes the first term true (+1), a max marker passing a min
// marker downwards makes the second false (-1), and the reverse moves undo that; passing a marker
// of the same end changes neither term. The pair's count is the sum over the sorted axes.
#include <cfloat>
#include <climits>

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

void CxSmallSort::OverlapUpdate(CxSmallSortRep* a, CxSmallSortRep* b, unsigned char delta) {
  if (a->id == b->id) return;
  const int i = a->id < b->id ? a->id : b->id;
  const int j = a->id < b->id ? b->id : a->id;
  uint8_t s = Status(i, j);
  const int count = s & kCxPairCountMask;
  const int grown = (count + delta) & kCxPairCountMask;
  const bool enabled = !(s & kCxPairDisabled);
  if (count == mSortedAxisCount && enabled) {
    // Leaving. Made in this batch: gone without a trace; else a departure.
    if (s & kCxPairChanged) {
      if (CxPairNode* node = FindNode(i, j, false)) FreeNode(node);
      s &= ~kCxPairChanged;
    } else if (CxPairNode* node = FindNode(i, j, true)) {
      CxRingMoveTail(DepartureList(), &node->value.link);
      s |= kCxPairChanged;
    }
  } else if (grown == mSortedAxisCount && enabled) {
    // Entering. Left in this batch: back to the current pairs, not new; else an arrival.
    CxPairNode* node = (s & kCxPairChanged) ? FindNode(i, j, true) : nullptr;
    if (node) {
      CxRingMoveTail(&mPairs, &node->value.link);
      s &= ~kCxPairChanged;
    } else if (TakeNode(i, j, ArrivalList())) {
      s |= kCxPairChanged;
    } else {
      s &= ~kCxPairChanged;
    }
  }
  SetStatus(i, j, static_cast<uint8_t>((s & ~kCxPairCountMask) | grown));
}

// ---- Marker moves ----

// Walks m to v past every marker strictly beyond v, updating the pairs of the crossed markers of
// the other end; it stops next to a marker of equal value.
void CxSmallSort::MoveMarker(CxSmallSortMarker* m, double v) {
  if (v < m->value) {
    CxSmallSortMarker* p = m->prev;
    if (p->value > v && p->end != kCxMarkerSentinel) {
      CxRingUnlink(m);
      do {
        if (p->end != m->end && p->owner != m->owner)
          OverlapUpdate(m->owner, p->owner, static_cast<unsigned char>(p->end - m->end));
        p = p->prev;
      } while (p->value > v && p->end != kCxMarkerSentinel);
      CxRingInsertBefore(p->next, m);
    }
  } else if (v > m->value) {
    CxSmallSortMarker* p = m->next;
    if (p->value < v && p->end != kCxMarkerSentinel) {
      CxRingUnlink(m);
      do {
        if (p->end != m->end && p->owner != m->owner)
          OverlapUpdate(m->owner, p->owner, static_cast<unsigned char>(m->end - p->end));
        p = p->next;
      } while (p->value < v && p->end != kCxMarkerSentinel);
      CxRingInsertBefore(p, m);
    }
  }
  m->value = v;
}

void CxSmallSort::_Update(CxSmallSortRep* rep, const double* box) {
  if (!isLinked(rep)) return;
  double b[6];
  if (!NormaliseBox(rep, box, b, nullptr)) return;
  for (int axis = 0; axis < 3; ++axis) {
    if (!(mAxisMask & (1 << axis))) continue;
    // The end that leads the move goes first, so that a model's own two markers never swap
    // (a swapped pair of ends would count as overlapping nothing, -1 per axis).
    CxSmallSortMarker* lo = minMarker(rep, axis);
    CxSmallSortMarker* hi = maxMarker(rep, axis);
    if (b[3 + axis] > hi->value) {
      MoveMarker(hi, b[3 + axis]);
      MoveMarker(lo, b[axis]);
    } else {
      MoveMarker(lo, b[axis]);
      MoveMarker(hi, b[3 + axis]);
    }
  }
}

// A box to sort by: NaN is refused; an empty interval (min above max, the box of a model without
// one) becomes a point at the top of the axis, where it overlaps only unbounded boxes. Empty
// models sit there as adjacent pairs of ends, never interleaved: no copy is placed among them.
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
  if (mLastInserted && mLastInserted != rep && !empty)
    PlaceByCopy(rep, b);
  else
    PlaceFromScratch(rep, b, !empty);
  return true;
}

// Many models entering at one place (a stack, a spawn point) cost one local move each: the new
// model starts as a copy of the last one placed, with its counts, and slides from there.
void CxSmallSort::PlaceByCopy(CxSmallSortRep* rep, const double* box) {
  CxSmallSortRep* last = mLastInserted;
  const int id = rep->id;
  const uint8_t all = mSortedAxisCount;
  ForEachIdInUse([&](int j) {
    if (j == id) return;
    const uint8_t own = Status(id, j) & kCxPairDisabled;
    const uint8_t count = j == last->id ? all : Status(last->id, j) & kCxPairCountMask;
    uint8_t s = own | count;
    // The changed bit only with a node: a nodeless pair must become live through a new node.
    if (count == all && !own && TakeNode(id, j, ArrivalList())) s |= kCxPairChanged;
    SetStatus(id, j, s);
  });
  for (int k = 0; k < 6; ++k) {
    rep->markers[k].value = last->markers[k].value;
    CxRingInsertBefore(&last->markers[k], &rep->markers[k]);
  }
  _Update(rep, box);
  mLastInserted = rep;
}

// remember: the model becomes the one the next insertion copies.
void CxSmallSort::PlaceFromScratch(CxSmallSortRep* rep, const double* box, bool remember) {
  bool emptyAxis = false;
  for (int axis = 0; axis < 3; ++axis) {
    CxSmallSortMarker* lo = minMarker(rep, axis);
    CxSmallSortMarker* hi = maxMarker(rep, axis);
    CxSmallSortMarker* low = &mSentinels[axis];
    CxSmallSortMarker* high = &mSentinels[3 + axis];
    lo->value = box[axis];
    hi->value = box[3 + axis];
    if (low->next == high) {
      // Parked at the top; _Update brings them down, crossing nothing.
      lo->value = hi->value = DBL_MAX;
      CxRingInsertBefore(high, lo);
      CxRingInsertBefore(high, hi);
      emptyAxis = true;
      continue;
    }
    const bool sorted = mAxisMask & (1 << axis);
    CxSmallSortMarker* p = low->next;
    for (; p->end != kCxMarkerSentinel && p->value < lo->value; p = p->next)
      if (sorted && p->end == kCxMarkerMin && maxMarker(p->owner, axis)->value >= lo->value)
        OverlapUpdate(rep, p->owner, 1);
    CxRingInsertBefore(p, lo);
    for (; p->end != kCxMarkerSentinel && p->value < hi->value; p = p->next)
      if (sorted && p->end == kCxMarkerMin) OverlapUpdate(rep, p->owner, 1);
    CxRingInsertBefore(p, hi);
  }
  if (emptyAxis)
    _Update(rep, box);
  else if (remember)
    mLastInserted = rep;
}

void CxSmallSort::RemoveMarker(CxSmallSortRep* rep, int keepEnabling) {
  mLastInserted = nullptr;
  if (!isLinked(rep)) return;
  for (CxSmallSortMarker& m : rep->markers) CxRingUnlink(&m);
  const int id = rep->id;
  ForEachIdInUse([&](int j) {
    if (j == id) return;
    const uint8_t s = Status(id, j);
    if ((s & kCxPairCountMask) == mSortedAxisCount) {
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
}
