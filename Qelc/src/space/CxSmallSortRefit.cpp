// Box refits. Only dynamic models are refit. In a large space with broad-phase multithreading on,
// the box computations run on the frame's pool, one slice of whole dynamic-bit words per unit;
// every marker move stays on the calling thread in ascending id order, so the serial and the
// parallel refit leave the same lists.
#include <algorithm>
#include <cmath>
#include <new>

#include "CxSmallSort.h"
#include "QelCheck.h"

namespace {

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
  ForEachId(mDynamicBits, [&](int id) {
    double box[6];
    CxSmallSortRep* rep = mReps.items[id];
    mAABBUpdateFn(rep->model, box, box + 3, dt);
    _Update(rep, box);
  });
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
  ForEachId(mDynamicBits, [&](int id) { _Update(mReps.items[id], mBoxes + 6 * id); });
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
