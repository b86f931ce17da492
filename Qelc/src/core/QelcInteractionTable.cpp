/*
 * Holds the process-wide tables that map a pair of geometry type ids to its interaction functions,
 * and a single type id to its line-segment casts. QelcInteractionTableInit sizes the arrays by one
 * common dimension and has to succeed before anything can be registered, because an empty table
 * refuses each id. Pair registrations take the core lock and write both orders of the pair, while
 * lookups read without it. A lookup returns the functions together with a swap flag that tells the
 * caller whether to exchange the two models.
 */
#include <ZyFoundation/ZyLog.h>

#include <cstdio>

#include "QelCheck.h"
#include "QelMemoryAPI.h"
#include "QelcCore.h"
#include "QelcCoreInternal.h"
#include "QelcError.h"
#include "QelcInteractions.h"
#include "QelcModelPair.h"

// Dimension 0 is the state before init and after term; inTable then fails for each id, so the null
// arrays are not indexed.
QelcInteractionTable gQelcInteractionTable = {0, nullptr};
QelcLineSegIntersectFn* gQelcLineSegIntersectFnArray = nullptr;
QelcLineSegIntersectListFn* gQelcLineSegIntersectListFnArray = nullptr;

namespace {

// What a pair of unknown types gets: every slot null.
const QelcInteractions kEmptyInteractions = {};

bool inTable(int id) { return id >= 0 && id < gQelcInteractionTable.dimension; }

// With dimension 10 the pair (2, 3) is entry 32 and (3, 2) is entry 23. Nothing is range-checked
// here: callers test both ids with inTable first.
QelcInteractionTableElement& element(int a, int b) {
  return gQelcInteractionTable.elements[b * gQelcInteractionTable.dimension + a];
}

// Registrations run under the core lock and, as in the geometry registry, write an entry only
// when it changes: the start-up of a further world registers every combination again while
// earlier worlds look pairs up without a lock, and must then write nothing they read.
bool sameElement(const QelcInteractionTableElement& e, uint32_t swap, const QelcInteractions& f,
                 QelcInteractionSelectorFn selector) {
  const QelcInteractions& g = e.interactions;
  // A field left out of this comparison would not be stored when it is the only one that changed.
  return e.swap == swap && e.selector == selector && g.hello == f.hello && g.goodbye == f.goodbye &&
         g.intersect == f.intersect && g.pathIntersect == f.pathIntersect && g.safeTime == f.safeTime &&
         g.distance == f.distance && g.approximateDistance == f.approximateDistance &&
         g.usesMultithreading == f.usesMultithreading;
}

// Replaces the whole entry, so distance functions registered separately for the pair give way to
// those in f, null ones included.
void setElement(int a, int b, uint32_t swap, const QelcInteractions& f, QelcInteractionSelectorFn selector) {
  QelcInteractionTableElement& e = element(a, b);
  if (!sameElement(e, swap, f, selector)) e = {swap, f, selector};
}

// Row `code` with the pair of ids and the function that met them.
void reportPair(int code, int a, int b, const char* function) {
  char suffix[96];
  std::snprintf(suffix, sizeof suffix, " (%d, %d) in %s.", a, b, function);
  QelcError(gQelcCoreErrorList, code, suffix);
}

}  // namespace

void QelcInteractionsInit(QelcInteractions* interactions) {
  QEL_REFUSE_NULL(interactions, , "Interactions");
  *interactions = kEmptyInteractions;
}

void QelcInteractionsCopy(const QelcInteractions* from, QelcInteractions* to) {
  QEL_REFUSE_IF(!from || !to, , "Interactions is null.\n");
  *to = *from;
}

int QelcInteractionTableInit(int N) {
  // The refusal comes before the term call below, so a bad N leaves the existing table in place.
  QEL_REFUSE_IF(N < 0 || N > kQelcMaxTypeIds, 0, "The dimension %d must lie in [0, %d].\n", N, kQelcMaxTypeIds);
  QelcCoreLock lock(QelcCoreMutex());
  // Term takes the core lock again while it is held here, which relies on the mutex being
  // re-entrant. The old table is gone from this point, even if an allocation below fails.
  QelcInteractionTableTerm();
  const size_t n = static_cast<size_t>(N);
  // Zero-filled: swap 0, null slots and no selector everywhere.
  auto* elements =
      static_cast<QelcInteractionTableElement*>(QelMemoryAPI->createCleared(n * n * sizeof(QelcInteractionTableElement)));
  auto* segment = static_cast<QelcLineSegIntersectFn*>(QelMemoryAPI->createCleared(n * sizeof(QelcLineSegIntersectFn)));
  auto* segmentList =
      static_cast<QelcLineSegIntersectListFn*>(QelMemoryAPI->createCleared(n * sizeof(QelcLineSegIntersectListFn)));
  // One failed allocation voids the others too; the table then stays as term left it, with
  // dimension 0.
  if (!elements || !segment || !segmentList) {
    Zy::LogError("QelcInteractionTableInit: Allocation failed for the interaction table of %d types.\n", N);
    QelMemoryAPI->destroy(elements);
    QelMemoryAPI->destroy(segment);
    QelMemoryAPI->destroy(segmentList);
    return 0;
  }
  // The globals change only once each array exists, so the dimension never promises slots that
  // were not allocated.
  gQelcInteractionTable.dimension = N;
  gQelcInteractionTable.elements = elements;
  gQelcLineSegIntersectFnArray = segment;
  gQelcLineSegIntersectListFnArray = segmentList;
  return 1;
}

// Lookups read these arrays without the lock, so none may be running while they are freed.
void QelcInteractionTableTerm() {
  QelcCoreLock lock(QelcCoreMutex());
  QelMemoryAPI->destroy(gQelcInteractionTable.elements);
  QelMemoryAPI->destroy(gQelcLineSegIntersectFnArray);
  QelMemoryAPI->destroy(gQelcLineSegIntersectListFnArray);
  gQelcInteractionTable.elements = nullptr;
  gQelcInteractionTable.dimension = 0;
  gQelcLineSegIntersectFnArray = nullptr;
  gQelcLineSegIntersectListFnArray = nullptr;
}

// The pointer leads into the table itself and dies with the next init or term.
QelcInteractionTableElement* QelcInteractionTableGetElementPtr(int a, int b) {
  if (!inTable(a) || !inTable(b)) {
    reportPair(kQelcErrorFindUnregisteredInteraction, a, b, __func__);
    return nullptr;
  }
  return &element(a, b);
}

void QelcInteractionTableSetElement(int a, int b, const QelcInteractions* interactions,
                                    QelcInteractionSelectorFn selector) {
  QEL_REFUSE_NULL(interactions, , "Interactions");
  QelcCoreLock lock(QelcCoreMutex());
  if (!inTable(a) || !inTable(b)) {
    reportPair(kQelcErrorRegisterInvalidInteraction, a, b, __func__);
    return;
  }
  setElement(a, b, 0u, *interactions, selector);
  // Registering (2, 5) stores swap 0 at (2, 5) and swap 1 at (5, 2) with the same functions, which
  // can thus be written for one order of types. For a == b both are the same entry, and a second
  // write would turn its swap to 1.
  if (a != b) setElement(b, a, 1u, *interactions, selector);
}

// Touches only the distance slot of the two entries and leaves their swap flags alone. Call it
// after QelcInteractionTableSetElement for the pair, which would overwrite the slot.
void QelcInteractionTableRegisterDistanceFn(int a, int b, QelcDistanceFn fn) {
  QelcCoreLock lock(QelcCoreMutex());
  if (!inTable(a) || !inTable(b)) {
    reportPair(kQelcErrorRegisterInvalidInteraction, a, b, __func__);
    return;
  }
  QelcSetIfChanged(element(a, b).interactions.distance, fn);
  QelcSetIfChanged(element(b, a).interactions.distance, fn);
}

void QelcInteractionTableRegisterApproximateDistanceFn(int a, int b, QelcApproximateDistanceFn fn) {
  QelcCoreLock lock(QelcCoreMutex());
  if (!inTable(a) || !inTable(b)) {
    reportPair(kQelcErrorRegisterInvalidInteraction, a, b, __func__);
    return;
  }
  // Composites add their approximate distance this way without disturbing the intersect function
  // in the same entry.
  QelcSetIfChanged(element(a, b).interactions.approximateDistance, fn);
  QelcSetIfChanged(element(b, a).interactions.approximateDistance, fn);
}

// The lookup of hello, the distance queries and composites; the pair and its geometries are
// known to be there.
const QelcInteractions* QelcInteractionsLookup(QelcModelPair* pair, uint32_t* swap) {
  const QelcGeometry* ga = pair->modelA->geometry;
  const QelcGeometry* gb = pair->modelB->geometry;
  const int a = ga->typeId;
  const int b = gb->typeId;
  *swap = 0;
  if (!inTable(a) || !inTable(b)) {
    reportPair(kQelcErrorFindUnregisteredInteraction, a, b, "QelcInteractionTableGetInteractions");
    // An unknown pair yields the empty set and not null, so callers can test a slot directly.
    return &kEmptyInteractions;
  }
  const QelcInteractionTableElement& e = element(a, b);
  *swap = e.swap;
  // Two models of one type: the one with the smaller bounding sphere becomes model A. Composites
  // keep their order.
  if (a == b && a != kQelcGeometryComposite) {
    double centre[3];
    double radiusA = 0.0, radiusB = 0.0;
    // Only the radii count; the centre is fetched because the call delivers it. Radii 2.0 and 1.5
    // give swap 1, while equal radii keep the given order.
    QelcGeometryGetBSphere(ga, centre, &radiusA);
    QelcGeometryGetBSphere(gb, centre, &radiusB);
    *swap = radiusA > radiusB ? 1u : 0u;
  }
  // A selector takes precedence over the entry's own functions. It receives the pair in the given
  // order, with the swap already decided, and a null answer becomes the empty set.
  if (e.selector) {
    const QelcInteractions* chosen = e.selector(pair);
    return chosen ? chosen : &kEmptyInteractions;
  }
  return &e.interactions;
}

// Null means unusable arguments, as opposed to the empty set for unregistered types. The checks
// run from the outside in, since each one reads through the pointers tested before it.
const QelcInteractions* QelcInteractionTableGetInteractions(QelcModelPair* pair, uint32_t* swap) {
  QEL_REFUSE_NULL(pair, nullptr, "Pair");
  QEL_REFUSE_NULL(swap, nullptr, "Output");
  QEL_REFUSE_IF(!pair->modelA || !pair->modelB, nullptr, "Model is null.\n");
  QEL_REFUSE_IF(!pair->modelA->geometry || !pair->modelB->geometry, nullptr, "Geometry is null.\n");
  return QelcInteractionsLookup(pair, swap);
}

// ---- Line-segment casts ----

void QelcLineSegRegisterInteraction(int type, QelcLineSegIntersectFn fn) {
  // Locked before the range check, so that init or term cannot replace the array between the check
  // and the write.
  QelcCoreLock lock(QelcCoreMutex());
  QEL_REFUSE_IF(!inTable(type), , "The type id %d is outside the table.\n", type);
  QelcSetIfChanged(gQelcLineSegIntersectFnArray[type], fn);
}

// Null comes back both for an id outside the table and for a type with no cast registered.
QelcLineSegIntersectFn QelcLineSegGetIntersectFnPtr(int type) {
  QEL_REFUSE_IF(!inTable(type), nullptr, "The type id %d is outside the table.\n", type);
  return gQelcLineSegIntersectFnArray[type];
}

void QelcLineSegListRegisterInteraction(int type, QelcLineSegIntersectListFn fn) {
  QelcCoreLock lock(QelcCoreMutex());
  QEL_REFUSE_IF(!inTable(type), , "The type id %d is outside the table.\n", type);
  QelcSetIfChanged(gQelcLineSegIntersectListFnArray[type], fn);
}

QelcLineSegIntersectListFn QelcLineSegGetIntersectListFnPtr(int type) {
  QEL_REFUSE_IF(!inTable(type), nullptr, "The type id %d is outside the table.\n", type);
  return gQelcLineSegIntersectListFnArray[type];
}
