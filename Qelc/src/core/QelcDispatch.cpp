#include <cfloat>
#include <cmath>
#include <cstring>
#include <mutex>

#include "QelCheck.h"
#include "QelTransformUpdate.h"
#include "QelcContact.h"
#include "QelcCore.h"
#include "QelcCoreInternal.h"
#include "QelcInteractions.h"
#include "QelcModelPairContainer.h"
#include "QelcPathIntersect.h"

QelcHelloCallbackFn gQelcHelloCallbackFn = nullptr;
void* gQelcHelloCallbackFnData = nullptr;

namespace {

// The callback and its data change as one (a request table's init or term repoints them) while
// other worlds greet pairs on their threads: both are written and read under this lock. Hello
// runs once per new pair, not per contact, so the lock costs little; the callback itself is
// called outside it.
std::mutex gHelloCallbackMutex;

// Both models and both geometries, which every lookup needs.
bool pairIsComplete(const QelcModelPair* pair) {
  return pair->modelA && pair->modelB && pair->modelA->geometry && pair->modelB->geometry;
}

void swapModels(QelcModelPair* pair) {
  QelcModel* a = pair->modelA;
  pair->modelA = pair->modelB;
  pair->modelB = a;
}

void clearContacts(QelcIntersectResult* result) {
  result->contactCount = 0;
  result->groupCount = 0;
}

// Hello after its callback: bind the slots, clear goodbye-done, swap, and greet.
void bind(QelcModelPair* pair) {
  uint32_t swap = 0;
  const QelcInteractions* f = QelcInteractionsLookup(pair, &swap);
  pair->intersect = f->intersect;
  pair->pathIntersect = f->pathIntersect;
  pair->safeTime = f->safeTime;
  pair->goodbye = f->goodbye;
  pair->usesMultithreading = f->usesMultithreading;
  pair->flags &= ~kQelcPairGoodbyeDone;
  if (swap) swapModels(pair);
  if (f->hello) f->hello(pair);
}

// The intersect call and the stamping shared by the plain and the path dispatch.
int intersectAndStamp(QelcModelPair* pair, QelcIntersectResult* result) {
  result->intersectReturn = pair->intersect(pair, result);
  // Composite pair functions stamp their child models themselves.
  if (!QelcGeometryIsComposite(pair->modelA->geometry) && !QelcGeometryIsComposite(pair->modelB->geometry)) {
    for (int i = 0; i < result->contactCount; ++i) {
      result->contacts[i].modelA = pair->modelA;
      result->contacts[i].modelB = pair->modelB;
    }
  }
  return 1;
}

bool checkPair(const QelcModelPair* pair, const char* caller) {
  if (!pair) return QelRefuse(caller, "Pair is null.\n");
  if (!pair->modelA || !pair->modelB) return QelRefuse(caller, "Model is null.\n");
  return true;
}

}  // namespace

// ---- Hello and goodbye ----

void QelcHello(QelcModelPair* pair) {
  if (!checkPair(pair, __func__)) return;
  QEL_REFUSE_IF(!pairIsComplete(pair), , "Geometry is null.\n");
  QelcHelloCallbackFn callback;
  void* data;
  {
    std::lock_guard<std::mutex> lock(gHelloCallbackMutex);
    callback = gQelcHelloCallbackFn;
    data = gQelcHelloCallbackFnData;
  }
  // The callback sees the broad phase's order; the hello function the swapped one.
  if (callback) callback(pair, data, &gQelcHelloCallbackFnData);
  bind(pair);
}

void QelcHelloWithRequest(QelcModelPair* pair, QelcRequest* request) {
  if (!checkPair(pair, __func__)) return;
  QEL_REFUSE_IF(!pairIsComplete(pair), , "Geometry is null.\n");
  // The default request is read through its lock, not straight from the global.
  QelcModelPairSetRequestPtr(pair, request ? request : QelcGetDefaultRequestPtr());
  bind(pair);
}

int QelcGoodbye(QelcModelPair* pair) {
  QEL_REFUSE_NULL(pair, 0, "Pair");
  pair->flags |= kQelcPairGoodbyeDone;
  return pair->goodbye ? pair->goodbye(pair) : 0;
}

// ---- Intersection ----

int QelcIntersect(QelcModelPair* pair, QelcIntersectResult* result) {
  if (!checkPair(pair, __func__)) return 0;
  QEL_REFUSE_NULL(result, 0, "Result");
  result->pair = pair;
  result->hitTime = 0.0;
  if (!pair->intersect) {
    clearContacts(result);
    result->intersectReturn = 0;
    return 0;
  }
  return intersectAndStamp(pair, result);
}

int QelcPathIntersect(QelcModelPair* pair, QelcIntersectResult* result, double dt) {
  if (!checkPair(pair, __func__)) return 0;
  QEL_REFUSE_NULL(result, 0, "Result");
  QEL_REFUSE_IF(!std::isfinite(dt), 0, "The time step %g is not finite.\n", dt);
  clearContacts(result);
  result->pair = pair;
  result->hitTime = 0.0;
  if (!pair->intersect) {
    result->intersectReturn = 0;
    return 0;
  }
  // Only a step forward has a path to walk; 0 and negative steps intersect where the models are.
  if ((pair->modelA->pathFlag || pair->modelB->pathFlag) && dt > 0.0) {
    if (pair->pathIntersect)
      result->intersectReturn = pair->pathIntersect(pair, result, dt);
    else
      QelcGenericPathIntersectFn(pair, result, dt, 0.0);  // sets the intersect return itself
    return 1;
  }
  return intersectAndStamp(pair, result);
}

int QelcIntersectAt(QelcModelPair* pair, QelcIntersectResult* result, double t) {
  if (!checkPair(pair, __func__)) return 0;
  QEL_REFUSE_NULL(result, 0, "Result");
  QEL_REFUSE_IF(!std::isfinite(t), 0, "The time %g is not finite.\n", t);
  QEL_REFUSE_IF(!pair->modelA->transform || !pair->modelB->transform, 0, "Transform is null.\n");
  QelcModel* models[2] = {pair->modelA, pair->modelB};
  double* own[2];
  double predicted[2][16];
  for (int i = 0; i < 2; ++i) {
    QelcModel* m = models[i];
    own[i] = m->transform;
    std::memcpy(predicted[i], own[i], sizeof predicted[i]);  // the update leaves column 3
    if (m->linearVelocity && m->angularVelocity)
      QelMatrix4TMUpdateFromVelocitiesAroundCOM(predicted[i], m->linearVelocity, m->angularVelocity, own[i], nullptr,
                                                m->comOffset, t);
  }
  for (int i = 0; i < 2; ++i) models[i]->transform = predicted[i];
  const int ran = QelcIntersect(pair, result);
  for (int i = 0; i < 2; ++i) models[i]->transform = own[i];
  result->hitTime = t;
  return ran;
}

int QelcSafeTime(QelcModelPair* pair, QelcSafeTimeResult* safeTimeResult, double dt) {
  if (!checkPair(pair, __func__)) return 0;
  QEL_REFUSE_NULL(safeTimeResult, 0, "Result");
  QEL_REFUSE_IF(!std::isfinite(dt), 0, "The time step %g is not finite.\n", dt);
  const QelcModel* a = pair->modelA;
  const QelcModel* b = pair->modelB;
  if (pair->safeTime && a->linearVelocity && a->angularVelocity && b->linearVelocity && b->angularVelocity)
    pair->safeTime(pair, dt, safeTimeResult);
  else
    safeTimeResult->time = dt;
  return pair->safeTime ? 1 : 0;
}

bool QelcNearby(QelcModelPair* pair) {
  if (!checkPair(pair, __func__)) return false;
  // A model without a box gets the empty one, which overlaps nothing: such a pair is not nearby.
  double minA[3], maxA[3], minB[3], maxB[3];
  QelcModelGetAABB(pair->modelA, minA, maxA);
  QelcModelGetAABB(pair->modelB, minB, maxB);
  for (int k = 0; k < 3; ++k)
    if (minB[k] > maxA[k] || minA[k] > maxB[k]) return false;
  return true;
}

// ---- Distances ----

void QelcDistanceRequestInit(QelcDistanceRequest* request) {
  QEL_REFUSE_NULL(request, , "Request");
  request->acceptDistance = 0.0;
  request->maxDistance = DBL_MAX;
  request->relativeTolerance = 0.0;
}

int QelcApproximateDistance(QelcModelPair* pair, QelcDistanceRequest* request, QelcDistanceResult* result) {
  if (!checkPair(pair, __func__)) return 0;
  QEL_REFUSE_IF(!request || !result, 0, "Request or result is null.\n");
  QEL_REFUSE_IF(!pairIsComplete(pair), 0, "Geometry is null.\n");
  uint32_t swap = 0;
  const QelcInteractions* f = QelcInteractionsLookup(pair, &swap);
  result->pair = pair;
  if (!f->approximateDistance) {
    result->distance = DBL_MAX;
    result->distanceUpperBound = DBL_MAX;
    return 0;
  }
  // The exchange stays, as at hello.
  if (swap) swapModels(pair);
  f->approximateDistance(pair, request, result);
  return 1;
}

int QelcDistance(QelcModelPair* pair, QelcDistanceResult* result) {
  if (!checkPair(pair, __func__)) return 0;
  QEL_REFUSE_NULL(result, 0, "Result");
  QEL_REFUSE_IF(!pairIsComplete(pair), 0, "Geometry is null.\n");
  uint32_t swap = 0;
  const QelcInteractions* f = QelcInteractionsLookup(pair, &swap);
  if (!f->distance) {
    QelcDistanceRequest request;
    QelcDistanceRequestInit(&request);
    return QelcApproximateDistance(pair, &request, result);
  }
  if (swap) swapModels(pair);
  result->pair = pair;
  f->distance(pair, result);
  return 1;
}

int QelcPointSurfaceDistance(QelcModel* model, const double* point, double* distance, double* closest) {
  QEL_REFUSE_NULL(model, 0, "Model");
  QEL_REFUSE_NULL(point, 0, "Input");
  QEL_REFUSE_NULL(distance, 0, "Output");
  QEL_REFUSE_NULL(model->geometry, 0, "Geometry");
  decltype(&boxSurfacePointDist) fn = nullptr;
  switch (model->geometry->typeId) {
    case kQelcGeometryBox: fn = boxSurfacePointDist; break;
    case kQelcGeometrySphere: fn = sphereSurfacePointDist; break;
    case kQelcGeometryCylinder: fn = cylinderSurfacePointDist; break;
    case kQelcGeometryCapsule: fn = capsuleSurfacePointDist; break;
    default:
      QelRefuse(__func__, "not implemented for this geometry type.\n");
      return 0;
  }
  return fn(model, point, distance, closest);
}

int QELCNULLFn(QelcModelPair*, QelcIntersectResult* result) {
  QEL_REFUSE_NULL(result, 0, "Result");
  clearContacts(result);
  return 0;
}

// ---- Hello callback ----

void QelcSetHelloCallback(QelcHelloCallbackFn fn, void* data) {
  std::lock_guard<std::mutex> lock(gHelloCallbackMutex);
  gQelcHelloCallbackFn = fn;
  gQelcHelloCallbackFnData = data;
}

QelcHelloCallbackFn QelcGetHelloCallback() {
  std::lock_guard<std::mutex> lock(gHelloCallbackMutex);
  return gQelcHelloCallbackFn;
}

void* QelcGetHelloCallbackData() {
  std::lock_guard<std::mutex> lock(gHelloCallbackMutex);
  return gQelcHelloCallbackFnData;
}

// ---- Batches ----

void QelcHelloEach(QelcModelPairContainer* container) {
  QEL_REFUSE_NULL(container, , "Container");
  int count = 0;
  QelcModelPair** pairs = QelcModelPairContainerGetHelloArray(container, &count);
  for (int i = 0; i < count; ++i) QelcHello(pairs[i]);
}

void QelcGoodbyeEach(QelcModelPairContainer* container) {
  QEL_REFUSE_NULL(container, , "Container");
  int count = 0;
  QelcModelPair** pairs = QelcModelPairContainerGetGoodbyeArray(container, &count);
  for (int i = 0; i < count; ++i) QelcGoodbye(pairs[i]);
}

int QelcIntersectEach(QelcModelPairContainer* container, QelcModelPairContainerIterator* iterator,
                      QelcIntersectResult* results, int maxResults, int* resultCount, QelcContact* contacts,
                      int contactCapacity, int* contactCount) {
  QEL_REFUSE_IF(!resultCount || !contactCount, 0, "Output is null.\n");
  *resultCount = 0;
  *contactCount = 0;
  QEL_REFUSE_IF(!container || !iterator, 0, "Container or iterator is null.\n");
  QEL_REFUSE_IF(!results || !contacts, 0, "Output is null.\n");
  QEL_REFUSE_IF(maxResults <= 0, 0, "The result count %d is not positive.\n", maxResults);
  QEL_REFUSE_IF(contactCapacity < 0, 0, "The contact capacity %d is negative.\n", contactCapacity);

  // Live pairs run from the top of the staying section down to the hello start; the next call
  // goes on below the index the iterator keeps.
  const int h = container->helloStart;
  int i = iterator->index - 1;
  int k = 0;  // results used
  int u = 0;  // contacts written
  int more = 0;
  for (;;) {
    if (i < h) {
      iterator->index = i;
      break;
    }
    QelcModelPair* pair = container->pairs[i];
    const int room = contactCapacity - u;
    // A pair that may not fit what is left starts the next batch; one that does not fit even the
    // empty buffer goes into it anyway, or no call would ever get past it.
    if (u > 0 && room < pair->request->contactMaxCount) {
      iterator->index = i + 1;
      more = 1;
      break;
    }
    QelcIntersectResult* result = &results[k];
    result->capacity = room;
    result->contacts = contacts + u;
    QelcIntersect(pair, result);
    u += result->contactCount;
    if (++k == maxResults) {
      iterator->index = i;
      more = 1;
      break;
    }
    --i;
  }
  *resultCount = k;
  *contactCount = u;
  return more;
}
