// The segment casts' dispatch through the per-type tables, and the hit list of the all-hits cast.
#include <algorithm>
#include <cmath>
#include <new>

#include "QelCheck.h"
#include "QelScalar.h"
#include "QelcCore.h"
#include "QelcInteractions.h"
#include "QelcModel.h"
#include "QelcPairQueries.h"

namespace {

// Bounds the work of one query, as a segment running along a face can be hit anew after each tiny
// step.
constexpr int kMaxRepeatedHits = 100;
// A restart lies this far past the previous hit, along the segment.
constexpr double kRestartStep = 1e-7;

// The output is an untyped pointer so that one check serves both the single result and the list.
// Null tests precede the finite tests, which read the coordinates.
bool castArgumentsAreSound(const QelcModel* model, const double* from, const double* to, const void* out,
                           const char* caller) {
  if (!model) return QelRefuse(caller, "Model is null.\n");
  if (!from || !to) return QelRefuse(caller, "Segment is null.\n");
  if (!out) return QelRefuse(caller, "Output is null.\n");
  if (!QelIsFinite3(from) || !QelIsFinite3(to)) return QelRefuse(caller, "The segment is not finite.\n");
  if (!model->geometry) return QelRefuse(caller, "Geometry is null.\n");
  return true;
}

// The table entries of the model's type; null for a type outside the table.
QelcLineSegIntersectFn singleHitFn(const QelcModel* model) {
  const int type = model->geometry->typeId;
  // An unknown type counts as a miss here, without the refusal that QelcLineSegGetIntersectFnPtr
  // makes. The range test also covers the null array of an empty table.
  return type >= 0 && type < gQelcInteractionTable.dimension ? gQelcLineSegIntersectFnArray[type] : nullptr;
}

QelcLineSegIntersectListFn allHitsFn(const QelcModel* model) {
  const int type = model->geometry->typeId;
  return type >= 0 && type < gQelcInteractionTable.dimension ? gQelcLineSegIntersectListFnArray[type] : nullptr;
}

// The record each repeated cast starts from.
QelcLineSegIntersectResult freshHit(QelcModel* model, QelcTriangleList* triangleList) {
  QelcLineSegIntersectResult h = {};
  h.model = model;
  h.id = -1;
  h.triangleList = triangleList;
  return h;
}

}  // namespace

// ---- Dispatch ----

int QelcLineSegIntersect(QelcModel* model, double* from, double* to, QelcLineSegIntersectResult* result,
                         Zy::ZyLineSegIntersectSub* sub) {
  if (!castArgumentsAreSound(model, from, to, result, __func__)) return 0;
  result->model = model;
  // Cleared so that a reused result does not keep the child of an earlier query.
  result->childModel = nullptr;
  const QelcLineSegIntersectFn cast = singleHitFn(model);
  if (cast && cast(model, from, to, result, sub)) return 1;
  // Reached on a miss and when the type has no cast; the other fields may hold leftovers, so id or
  // the return value decides.
  result->id = -1;
  return 0;
}

int QelcLineSegIntersectList(QelcModel* model, double* from, double* to, QelcLineSegIntersectResultList* list,
                             Zy::ZyLineSegIntersectSub* sub) {
  if (!castArgumentsAreSound(model, from, to, list, __func__)) return 0;
  // A cast that gathers the hits itself is preferred, and its own count is returned. The repeated
  // single-hit cast is the fallback.
  if (const QelcLineSegIntersectListFn all = allHitsFn(model)) {
    const int n = all(model, from, to, list, sub);
    if (n) list->sort();
    return n;
  }
  const QelcLineSegIntersectFn cast = singleHitFn(model);
  if (!cast) return 0;
  // Each cast starts a step past the previous hit and reports its distance from there; adding
  // the step and the distance gathered so far measures every hit from the given start.
  double d[3] = {to[0] - from[0], to[1] - from[1], to[2] - from[2]};
  const double length2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
  // A segment of zero length has no direction, so the step falls back to the x axis and the
  // division is avoided. For a segment from (0, 0, 0) to (0, 0, 2), s is 5e-8 and the step (0, 0,
  // 1e-7).
  double step[3] = {kRestartStep, 0.0, 0.0};
  if (length2 > 0.0) {
    const double s = kRestartStep / std::sqrt(length2);
    for (int k = 0; k < 3; ++k) step[k] = s * d[k];
  }
  double p[3] = {from[0], from[1], from[2]};
  double accumulated = 0.0;
  QelcLineSegIntersectResult hit = freshHit(model, list->triangleList);
  for (int n = 0; n < kMaxRepeatedHits; ++n) {
    if (!cast(model, p, to, &hit, sub)) break;
    // With hits 3 and 5 from the start, the second cast begins at 3 + 1e-7 and reports 2 - 1e-7;
    // adding 1e-7 and 3 gives 5.
    hit.distance += (n == 0 ? 0.0 : kRestartStep) + accumulated;
    accumulated = hit.distance;
    list->push_back(hit);
    // The next start comes from the hit point, so it must be taken before the record is reset.
    for (int k = 0; k < 3; ++k) p[k] = hit.point[k] + step[k];
    hit = freshHit(model, list->triangleList);
    if (n + 1 == kMaxRepeatedHits)
      Zy::LogDebug(
          "QelcLineSegIntersectList: maximum number of hits reached (%d). Ray is probably coplanar with a side of the "
          "geometry.\n",
          kMaxRepeatedHits);
  }
  if (!list->empty()) list->sort();
  // Counts the whole list, including hits it held before the call.
  return static_cast<int>(list->size());
}

// ---- Hit list ----

QelcLineSegIntersectResultList::QelcLineSegIntersectResultList()
    : triangleList(nullptr), results(new (std::nothrow) Zy::ZyArray<QelcLineSegIntersectResult>), sorted(false) {
  // The list stays usable without its array: it reads as empty and push_back drops the hit.
  if (!results) Zy::LogError("QelcLineSegIntersectResultList: Allocation failed for the hit array.\n");
}

QelcLineSegIntersectResultList::~QelcLineSegIntersectResultList() { delete results; }

void QelcLineSegIntersectResultList::push_back(const QelcLineSegIntersectResult& hit) {
  if (!results) return;
  results->push_back(hit);
  sorted = false;
}

// Removal keeps the order of the rest, so the sorted flag stays valid.
void QelcLineSegIntersectResultList::erase(unsigned i) {
  if (i >= size()) return;
  results->erase(results->begin() + i);
}

unsigned QelcLineSegIntersectResultList::size() const { return results ? static_cast<unsigned>(results->size()) : 0u; }

bool QelcLineSegIntersectResultList::empty() const { return size() == 0; }

// Unchecked: i must be below size(). Adding, erasing or sorting may invalidate the reference or
// change the hit behind it.
const QelcLineSegIntersectResult& QelcLineSegIntersectResultList::operator[](unsigned i) const {
  return (*results)[i];
}

void QelcLineSegIntersectResultList::sort() {
  if (sorted || !results) return;
  // Hits at equal distances end up in no particular order, since std::sort is not stable.
  std::sort(results->begin(), results->end(),
            [](const QelcLineSegIntersectResult& a, const QelcLineSegIntersectResult& b) {
              return a.distance < b.distance;
            });
  sorted = true;
}
