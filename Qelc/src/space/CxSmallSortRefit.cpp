// Box refits. Only dynamic models are refit. In a large space with broad-phase multithreading on,
// the box computations run on the frame's pool, one slice of whole dynamic-bit words per unit;
// every marker move stays on the calling thread, model by model in ascending id order whoever
// computed the boxes, so the serial and the parallel refit leave the same lists.
#include <algorithm>
#include <cmath>
#include <new>

#include "CxSmallSort.h"
#include "QelCheck.h"

namespace {

bool isLinkedRep(const CxSmallSortRep* rep) { return rep->markers[0].next != &rep->markers[0]; }


// From this many models in the space (parked and frozen ones counted) the pool is worth it.
constexpr int kParallelRefitModels = 129;

}  // namespace

void AABBWorkUnit::process() {
  while (wordCursor < wordEnd) {
    uint32_t bits = *wordCursor++;
    while (bits) {
      const int id = firstId + __builtin_ctz(bits);
      bits &= bits - 1;
      double* box = boxes + 6 * id;
      fn(reps->items[id]->model, box, box + 3, dt);
    }
    firstId += 32;
  }
}

bool CxSmallSort::ComputeBox(CxSmallSortRep* rep, double dt, double* box) {
  QEL_REFUSE_IN("CxSmallSort", !mAABBUpdateFn, false, "No box function is installed.\n");
  mAABBUpdateFn(rep->model, box, box + 3, dt);
  return true;
}

bool CxSmallSort::UpdateAll(double dt) {
  QEL_REFUSE_IN("CxSmallSort", !mAABBUpdateFn, false, "No box function is installed.\n");
  QEL_REFUSE_IN("CxSmallSort", !std::isfinite(dt), false, "The step %g is not finite.\n", dt);
  // Markers slide in the axis arrays; without memory for them they walk the lists.
  EnsureArrays();
  ZyPlatform::ThreadPool* pool = nullptr;
  if (multithreading && GetSize() - GetFree() >= kParallelRefitModels && QelcFrameThreadPool)
    pool = QelcFrameThreadPool();
  if (!pool || !RefitParallel(pool, dt)) RefitSerial(dt);
  return true;
}

bool CxSmallSort::UpdateSingle(int id, double dt, bool force) {
  QEL_REFUSE_IN("CxSmallSort", !ValidID(id), false, "The id %d holds no model.\n", id);
  QEL_REFUSE_IN("CxSmallSort", !std::isfinite(dt), false, "The step %g is not finite.\n", dt);
  UpdateBegin();
  double box[6];
  if (mAABBUpdateFn && (force || IsDynamicBitSet(id)) && ComputeBox(mReps.items[id], dt, box))
    _Update(mReps.items[id], box);
  return true;
}

bool CxSmallSort::Update(int id, double dt) {
  QEL_REFUSE_IN("CxSmallSort", !mAABBUpdateFn, false, "No box function is installed.\n");
  QEL_REFUSE_IN("CxSmallSort", !ValidID(id), false, "The id %d holds no model.\n", id);
  QEL_REFUSE_IN("CxSmallSort", !std::isfinite(dt), false, "The step %g is not finite.\n", dt);
  UpdateBegin();
  double box[6];
  ComputeBox(mReps.items[id], dt, box);
  _Update(mReps.items[id], box);
  UpdateEnd();
  return true;
}

void CxSmallSort::RefitSerial(double dt) {
  if (mArraysValid && GrowBoxBuffer(32 * (mHighestId / 32 + 1)) && GrowHulls() && GrowSweepIds()) {
    ForEachId(mDynamicBits, [&](int id) {
      double* box = mBoxes + 6 * id;
      mAABBUpdateFn(mReps.items[id]->model, box, box + 3, dt);
    });
    SweepAxes();
    return;
  }
  ForEachId(mDynamicBits, [&](int id) {
    double box[6];
    CxSmallSortRep* rep = mReps.items[id];
    mAABBUpdateFn(rep->model, box, box + 3, dt);
    _Update(rep, box);
  });
}

// Every dynamic model, in ascending id order, slides its markers to its new box as a one-model
// refit does (axis by axis, the leading end first), so that the crossings, and with them the pair
// transitions, come in the same order as there. A slide shifts the entries it passes in the axis
// array. Before the slides each entry learns its model's hull on the two other axes (the old
// and the new box rounded outwards to floats): at every moment of the refit a model lies inside
// its hull, so a crossing whose hulls are apart on another axis changes no pair and is
// dismissed without reading the other model's ranks.
void CxSmallSort::SweepAxes() {
  // The boxes to slide to; a box that is not a number leaves its model where it is.
  ForEachId(mDynamicBits, [&](int id) {
    CxSmallSortRep* rep = mReps.items[id];
    double* box = mBoxes + 6 * id;
    double b[6];
    const bool linked = rep->markers[0].next != &rep->markers[0];
    if (!linked) return;
    if (!NormaliseBox(rep, box, b, nullptr))
      for (int k = 0; k < 6; ++k) b[(k & 1) ? 3 + k / 2 : k / 2] = rep->markers[k].value;
    for (int k = 0; k < 6; ++k) box[k] = b[k];
  });
  // The hull of where each model is and where it goes, per axis min and max.
  ForEachIdInUse([&](int id) {
    const CxSmallSortRep* rep = mReps.items[id];
    const double* box = mBoxes + 6 * id;
    const bool moves = IsDynamicBitSet(id);
    float* hull = mHulls + 8 * static_cast<int64_t>(id);
    for (int axis = 0; axis < 3; ++axis) {
      const double lo = rep->markers[2 * axis].value;
      const double hi = rep->markers[2 * axis + 1].value;
      hull[2 * axis] = CxFloatBelow(moves ? std::min(lo, box[axis]) : lo);
      hull[2 * axis + 1] = CxFloatAbove(moves ? std::max(hi, box[3 + axis]) : hi);
    }
  });
  for (int axis = 0; axis < 3; ++axis) {
    if (!(mAxisMask & (1 << axis))) continue;
    AxisEntry* e = mAxisEntries[axis];
    const int n = mAxisCount[axis];
    // Unsorted axes never dismiss a crossing.
    bool sorted[2];
    for (int t = 0; t < 2; ++t) sorted[t] = mAxisMask & (1 << kCxOtherAxes[axis][t]);
    for (int i = 0; i < n; ++i) {
      const float* hull = mHulls + 8 * static_cast<int64_t>(e[i].ref >> 3);
      for (int t = 0; t < 2; ++t) {
        e[i].around[2 * t] = sorted[t] ? hull[2 * kCxOtherAxes[axis][t]] : -INFINITY;
        e[i].around[2 * t + 1] = sorted[t] ? hull[2 * kCxOtherAxes[axis][t] + 1] : INFINITY;
      }
    }
  }
  // The models to slide, so that their entries can be fetched ahead: a slide starts at the
  // entries its model's ranks name, far apart in memory.
  int count = 0;
  ForEachId(mDynamicBits, [&](int id) {
    if (isLinkedRep(mReps.items[id])) mSweepIds[count++] = id;
  });
  constexpr int kEntriesAhead = 8;
  for (int n = 0; n < count; ++n) {
    if (n + kEntriesAhead < count) {
      const uint32_t ahead = static_cast<uint32_t>(mSweepIds[n + kEntriesAhead]) * 8;
      for (int axis = 0; axis < 3; ++axis) {
        if (!(mAxisMask & (1 << axis))) continue;
        __builtin_prefetch(mAxisEntries[axis] + IndexOfRank(mRanks[RankSlot(ahead + 2 * axis)]));
        __builtin_prefetch(mAxisEntries[axis] + IndexOfRank(mRanks[RankSlot(ahead + 2 * axis + 1)]));
      }
    }
    const int id = mSweepIds[n];
    const double* box = mBoxes + 6 * id;
    const uint32_t ref = static_cast<uint32_t>(id) * 8;
    for (int axis = 0; axis < 3; ++axis) {
      if (!(mAxisMask & (1 << axis))) continue;
      const uint32_t lo = ref + 2 * static_cast<uint32_t>(axis);
      const uint32_t hi = lo + 1;
      if (box[3 + axis] > mAxisEntries[axis][IndexOfRank(mRanks[RankSlot(hi)])].value) {
        SlideEntry(hi, box[3 + axis], axis);
        SlideEntry(lo, box[axis], axis);
      } else {
        SlideEntry(lo, box[axis], axis);
        SlideEntry(hi, box[3 + axis], axis);
      }
    }
  }
  for (int n = 0; n < count; ++n) {
    CxSmallSortRep* rep = mReps.items[mSweepIds[n]];
    const double* box = mBoxes + 6 * mSweepIds[n];
    for (int axis = 0; axis < 3; ++axis) {
      if (!(mAxisMask & (1 << axis))) continue;
      rep->markers[2 * axis].value = box[axis];
      rep->markers[2 * axis + 1].value = box[3 + axis];
    }
    // The arrays stay the insertion index: the widths it assumes follow the moves.
    if (mIndexValid) NoteExtents(rep, box);
  }
}

// A marker slides to v in its axis array: the entries passed shift by one towards where it was
// and take their new ranks; only a passed marker of the other end and another model can change
// the pair, and only when the hulls overlap on the other axes.
void CxSmallSort::SlideEntry(uint32_t ref, double v, int axis) {
  AxisEntry* e = mAxisEntries[axis];
  const int id = static_cast<int>(ref >> 3);
  const uint32_t end = ref & 1;
  const int at = IndexOfRank(mRanks[RankSlot(ref)]);
  const AxisEntry moving = e[at];
  // Evaluated whole, without a branch per term: the ends differ at random, the candidates that
  // remain are few.
  auto candidate = [&](const AxisEntry& p, uint32_t passed, int other) {
    return ((passed & 1) != end) & (other != id) & (p.around[1] >= moving.around[0]) &
           (moving.around[1] >= p.around[0]) & (p.around[3] >= moving.around[2]) & (moving.around[3] >= p.around[2]);
  };
  int k = at;
  if (v < moving.value) {
    for (; k > 0 && CxEndBefore(v, end, e[k - 1].value, e[k - 1].ref & 1); --k) {
      const uint32_t passed = e[k - 1].ref;
      const int other = static_cast<int>(passed >> 3);
      if (candidate(e[k - 1], passed, other) && OthersOverlap(id, other, axis)) PairCrossed(id, other, (passed & 1) > end);
      e[k] = e[k - 1];
      mRanks[RankSlot(passed)] = RankAt(k);
    }
  } else if (v > moving.value) {
    const int last = mAxisCount[axis] - 1;
    for (; k < last && CxEndBefore(e[k + 1].value, e[k + 1].ref & 1, v, end); ++k) {
      const uint32_t passed = e[k + 1].ref;
      const int other = static_cast<int>(passed >> 3);
      if (candidate(e[k + 1], passed, other) && OthersOverlap(id, other, axis)) PairCrossed(id, other, end > (passed & 1));
      e[k] = e[k + 1];
      mRanks[RankSlot(passed)] = RankAt(k);
    }
  }
  if (k != at) {
    e[k] = moving;
    mRanks[RankSlot(ref)] = RankAt(k);
    mListsValid = false;
  }
  e[k].value = v;
}

bool CxSmallSort::GrowSweepIds() {
  if (mSweepIdCapacity >= GetSize()) return true;
  int* grown = CxAllocate<int>(static_cast<uint64_t>(GetSize()));
  if (!grown) return false;
  CxFree(mSweepIds);
  mSweepIds = grown;
  mSweepIdCapacity = GetSize();
  return true;
}

void CxSmallSort::WorkUnitSlice(int highest, int units, int k, int* firstWord, int* endWord) {
  const int w = (highest / units) / 32;
  *firstWord = k * w;
  *endWord = k == units - 1 ? highest / 32 + 1 : (k + 1) * w;
}

// False, having moved nothing, when the units or the box buffer cannot be had.
bool CxSmallSort::RefitParallel(ZyPlatform::ThreadPool* pool, double dt) {
  const int lastWord = mHighestId / 32;
  const int units = std::min(pool->getThreadCount(), lastWord);
  if (units < 1 || !GrowBoxBuffer(32 * (lastWord + 1))) return false;
  if (static_cast<int>(mWorkUnits.size()) != units) {
    clearWorkUnits();
    // Room first, so that neither list grows (and throws) once units exist; the execute list
    // holds the same pointers.
    try {
      mWorkUnits.reserve(static_cast<size_t>(units));
      mWorkList.reserve(static_cast<size_t>(units));
    } catch (const std::bad_alloc&) {
      return false;
    }
    for (int k = 0; k < units; ++k) {
      AABBWorkUnit* unit = new (std::nothrow) AABBWorkUnit();
      if (!unit) {
        clearWorkUnits();
        return false;
      }
      mWorkUnits.push_back(unit);
    }
  }
  for (int k = 0; k < units; ++k) {
    int first = 0;
    int end = 0;
    WorkUnitSlice(mHighestId, units, k, &first, &end);
    AABBWorkUnit* unit = mWorkUnits[k];
    unit->firstId = first * 32;
    unit->wordCursor = mDynamicBits.words + first;
    unit->wordEnd = mDynamicBits.words + end;
    unit->fn = mAABBUpdateFn;
    unit->boxes = mBoxes;
    unit->reps = &mReps;
    unit->dt = dt;
  }
  ZyPlatform::ThreadPoolExecute(pool, mWorkUnits, mWorkList);
  if (mArraysValid && GrowHulls() && GrowSweepIds())
    SweepAxes();
  else
    ForEachId(mDynamicBits, [&](int id) { _Update(mReps.items[id], mBoxes + 6 * id); });
  return true;
}

bool CxSmallSort::GrowHulls() {
  if (mHullCapacity >= GetSize()) return true;
  float* grown = CxAllocate<float>(8 * static_cast<uint64_t>(GetSize()));
  if (!grown) return false;
  CxFree(mHulls);
  mHulls = grown;
  mHullCapacity = GetSize();
  return true;
}

bool CxSmallSort::GrowBoxBuffer(int boxes) {
  if (boxes <= mBoxCapacity) return true;
  double* grown = CxAllocate<double>(6 * static_cast<uint64_t>(boxes));
  if (!grown) return false;
  CxFree(mBoxes);
  mBoxes = grown;
  mBoxCapacity = boxes;
  return true;
}

void CxSmallSort::clearWorkUnits() {
  for (AABBWorkUnit* unit : mWorkUnits) delete unit;
  mWorkUnits.clear();
}
