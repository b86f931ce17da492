// Change batches and pair enabling. While the space is open, pairs that become live go to the new
// list and pairs that stop being live to the old list; UpdateEnd fixes the lists for a reader,
// UpdateBegin promotes the arrived pairs to current ones and recycles the departed ones. Pair
// changes made while closed wait on the pending lists for the next opening.
#include "CxSmallSort.h"
#include "QelCheck.h"

bool CxSmallSort::UpdateBegin() {
  if (mOpen) return false;
  CxRingSpliceBefore(&mPairs, &mNewPairs);
  while (!CxRingEmpty(&mOldPairs)) {
    CxPairListLink* l = mOldPairs.next;
    CxRingUnlink(l);
    // A pair retired by a removal or a park waits on the deferred-free list instead.
    if (CxPairLinkOf(l)->smallerId != -1) FreeNode(HashTable<CxPairLink>::FromValue(CxPairLinkOf(l)));
  }
  // Pairs changed while closed join this batch as if changed now: they keep their changed bit,
  // so that one parting again in this batch leaves no trace instead of a departure never arrived.
  CxRingSpliceBefore(&mOldPairs, &mPendingOld);
  CxRingSpliceBefore(&mNewPairs, &mPendingNew);
  // Retired nodes are reused once their departure has been read; those retired while closed
  // are still on the removed pair list (ids not yet -1) and wait for a later opening.
  for (CxHashLink* l = mDeferredFree.next; l != &mDeferredFree;) {
    CxPairNode* node = HashTable<CxPairLink>::FromBucket(l);
    l = l->next;
    if (node->value.smallerId == -1) FreeNode(node);
  }
  mOpen = 1;
  return true;
}

bool CxSmallSort::UpdateEnd() {
  for (CxPairListLink* l = mNewPairs.next; l != &mNewPairs; l = l->next) {
    const CxPairLink* p = CxPairLinkOf(l);
    SetStatus(p->smallerId, p->largerId, Status(p->smallerId, p->largerId) & ~kCxPairChanged);
  }
  for (CxPairListLink* l = mOldPairs.next; l != &mOldPairs; l = l->next) {
    CxPairLink* p = CxPairLinkOf(l);
    // Retired pairs lead the list once a batch was closed (closing twice meets them): they have
    // no status, and their bucket link is their place on the deferred-free list.
    if (p->smallerId == -1) continue;
    CxHashLink* bucket = &HashTable<CxPairLink>::FromValue(p)->bucket;
    // Out of its bucket (a model removed after the departure, or a batch closed twice) the
    // status is no longer this node's: it may be a recycled id's pair, changed while closed.
    if (bucket->next == bucket) continue;
    SetStatus(p->smallerId, p->largerId, Status(p->smallerId, p->largerId) & ~kCxPairChanged);
    // A departure is reached through the old list only from now on: a pair enabled again
    // before the next opening gets a node of its own, the only one a lookup can find.
    CxRingUnlink(bucket);
  }
  for (CxPairListLink* l = mRemovedPairs.next; l != &mRemovedPairs; l = l->next) CxPairLinkOf(l)->smallerId = -1;
  CxRingSpliceBefore(mOldPairs.next, &mRemovedPairs);
  mOpen = 0;
  return true;
}

bool CxSmallSort::SetPairOverlapEnabled(int i, int j, bool enable) {
  QEL_REFUSE_IN("CxSmallSort", i == j, false, "The id %d cannot be paired with itself.\n", i);
  QEL_REFUSE_IN("CxSmallSort", !ValidID(i) || !ValidID(j), false, "The pair (%d, %d) has an id without a model.\n",
                i, j);
  uint8_t s = Status(i, j);
  const bool disabled = s & kCxPairDisabled;
  const bool changed = s & kCxPairChanged;
  if (!PairLive(i, j)) {
    SetStatus(i, j, enable ? (s & ~kCxPairDisabled) : (s | kCxPairDisabled));
    return true;
  }
  // One change per pair while closed: the pending lists hold a single move. So a changed bit
  // below means a change made earlier in this open batch.
  if (!mOpen && changed) return false;
  if (enable != disabled) return true;  // nothing to change
  if (enable) {
    // Disabled earlier in this batch: back from the old list, neither departed nor new.
    if (CxPairNode* node = changed ? FindNode(i, j, true) : nullptr) {
      CxRingMoveTail(&mPairs, &node->value.link);
      s &= ~(kCxPairDisabled | kCxPairChanged);
    } else {
      if (!TakeNode(i, j, ArrivalList())) return false;
      s = (s & ~kCxPairDisabled) | kCxPairChanged;
    }
  } else if (changed) {
    // Live since this batch only: gone without a trace.
    if (CxPairNode* node = FindNode(i, j, false)) FreeNode(node);
    s = (s & ~kCxPairChanged) | kCxPairDisabled;
  } else if (CxPairNode* node = FindNode(i, j, true)) {
    CxRingMoveTail(DepartureList(), &node->value.link);
    s |= kCxPairDisabled | kCxPairChanged;
  } else {
    s |= kCxPairDisabled;
  }
  SetStatus(i, j, s);
  return true;
}

bool CxSmallSort::SetPairOverlapEnabled(int id, bool enable) {
  QEL_REFUSE_IN("CxSmallSort", !ValidID(id), false, "The id %d holds no model.\n", id);
  ForEachIdInUse([&](int j) {
    if (j != id) SetPairOverlapEnabled(id, j, enable);
  });
  return true;
}

bool CxSmallSort::GetPairOverlapEnabled(int i, int j) const {
  QEL_REFUSE_IN("CxSmallSort", i < 0 || j < 0 || i >= mReps.count || j >= mReps.count, false,
                "The pair (%d, %d) is outside the table of %d ids.\n", i, j, mReps.count);
  return i != j && !(Status(i, j) & kCxPairDisabled);
}

bool CxSmallSort::GetPairOverlapStatus(int i, int j) const {
  QEL_REFUSE_IN("CxSmallSort", i < 0 || j < 0 || i >= mReps.count || j >= mReps.count, false,
                "The pair (%d, %d) is outside the table of %d ids.\n", i, j, mReps.count);
  return i != j && PairLive(i, j);
}

QelcModelPair* CxSmallSort::GetPair(int i, int j) {
  QEL_REFUSE_IN("CxSmallSort", i < 0 || j < 0 || i >= mReps.count || j >= mReps.count, nullptr,
                "The pair (%d, %d) is outside the table of %d ids.\n", i, j, mReps.count);
  if (i == j) return nullptr;
  CxPairNode* node = FindNode(i, j, true);
  return node ? &node->value.pair : nullptr;
}

int CxSmallSort::GetPairOverlapEnabledCount() const {
  int count = 0;
  ForEachIdInUse([&](int j) {
    ForEachIdInUse([&](int i) {
      if (i < j && !(Status(i, j) & kCxPairDisabled)) ++count;
    });
  });
  return count;
}
