// The segment casts' dispatch through the per-type tables, and the hit list of the all-hits cast.
#include <algorithm>
#include <new>

#include "QelCheck.h"
#include "QelcInteractions.h"
#include "QelcPairQueries.h"

// ---- Hit list ----

QelcLineSegIntersectResultList::QelcLineSegIntersectResultList()
    : triangleList(nullptr), results(new (std::nothrow) Zy::ZyArray<QelcLineSegIntersectResult>), sorted(false) {
  if (!results) Zy::LogError("QelcLineSegIntersectResultList: Allocation failed for the hit array.\n");
}

QelcLineSegIntersectResultList::~QelcLineSegIntersectResultList() { delete results; }

void QelcLineSegIntersectResultList::push_back(const QelcLineSegIntersectResult& hit) {
  if (!results) return;
  results->push_back(hit);
  sorted = false;
}

void QelcLineSegIntersectResultList::erase(unsigned i) {
  if (i >= size()) return;
  results->erase(results->begin() + i);
}

unsigned QelcLineSegIntersectResultList::size() const { return results ? static_cast<unsigned>(results->size()) : 0u; }

bool QelcLineSegIntersectResultList::empty() const { return size() == 0; }

const QelcLineSegIntersectResult& QelcLineSegIntersectResultList::operator[](unsigned i) const {
  return (*results)[i];
}

void QelcLineSegIntersectResultList::sort() {
  if (sorted || !results) return;
  std::sort(results->begin(), results->end(),
            [](const QelcLineSegIntersectResult& a, const QelcLineSegIntersectResult& b) {
              return a.distance < b.distance;
            });
  sorted = true;
}
