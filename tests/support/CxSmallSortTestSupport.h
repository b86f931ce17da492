#pragma once
// A sweep-and-prune store over plain boxes: the models are Box records the test owns, the box
// function copies them (dt is ignored), and the pair lists read back as (smaller, larger) ids.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

// The store is private to the collision layer; tests reach it from the tests folder.
#include "../Qelc/src/space/CxSmallSort.h"

namespace CxTest {

// Min x, min y, min z, max x, max y, max z, as the store's internal boxes.
struct Box {
  double b[6];
};

inline void boxFn(void* model, double* min, double* max, double) {
  const Box* box = static_cast<const Box*>(model);
  for (int k = 0; k < 3; ++k) {
    min[k] = box->b[k];
    max[k] = box->b[3 + k];
  }
}

// A cube of half size h around (x, y, z).
inline Box cube(double x, double y, double z, double h = 0.5) { return {{x - h, y - h, z - h, x + h, y + h, z + h}}; }

// Whether the closed boxes a and b overlap on every axis of mask (touching counts).
inline bool closedOverlap(const Box& a, const Box& b, unsigned char mask) {
  for (int k = 0; k < 3; ++k)
    if ((mask >> k & 1) && !(a.b[k] <= b.b[3 + k] && b.b[k] <= a.b[3 + k])) return false;
  return true;
}

// A small deterministic generator, the same on every platform.
struct Lcg {
  uint64_t s;
  uint32_t next() {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(s >> 33);
  }
  int below(int n) { return static_cast<int>(next() % static_cast<uint32_t>(n)); }
};

typedef std::vector<std::pair<int, int>> PairIds;

// The ids of a list, in list order.
inline PairIds ids(CxPairListHead* head) {
  PairIds out;
  for (CxPairListLink* l = head->next; l != head; l = l->next)
    out.emplace_back(CxPairLinkOf(l)->smallerId, CxPairLinkOf(l)->largerId);
  return out;
}

// A space with the box function installed; models live in a deque, so their addresses stay.
struct BoxSpace {
  CxSmallSort* s;
  std::deque<Box> boxes;

  explicit BoxSpace(unsigned char mask = 7, int models = 16, int pairs = 16, bool disabled = false)
      : s(CxSmallSort::New(mask, models, pairs, disabled)) {
    if (s) s->SetAABBUpdateFn(boxFn);
  }
  ~BoxSpace() {
    if (s) s->Delete();
  }
  BoxSpace(const BoxSpace&) = delete;
  BoxSpace& operator=(const BoxSpace&) = delete;

  CxSmallSort* operator->() { return s; }
  // Inserts a new model with this box; its id.
  int add(const Box& box, int parked = 0) {
    boxes.push_back(box);
    return s->Insert(&boxes.back(), parked);
  }
  Box& box(int id) { return *static_cast<Box*>(s->GetRepData(id)); }
  // Moves the model's box and refits it alone, leaving the batch open.
  void move(int id, const Box& to) {
    box(id) = to;
    double b[6];
    boxFn(&box(id), b, b + 3, 0.0);
    s->_Update(s->GetRep(id), b);
  }
  // Closes and opens the batch: the pairs so far become current ones.
  void reopen() {
    s->UpdateEnd();
    s->UpdateBegin();
  }
  PairIds fresh() { return ids(s->GetNewPairOverlapList()); }
  PairIds current() { return ids(s->GetPairOverlapList()); }
  PairIds old() { return ids(s->GetOldPairOverlapList()); }
  PairIds removed() { return ids(s->GetRemovedPairList()); }
};

}  // namespace CxTest
