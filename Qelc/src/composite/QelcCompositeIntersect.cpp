// Pairs with a composite: the generic intersect that splits the pair into one temporary pair per
// child, the child collision, the hole cut, the approximate distance, the segment cast and the
// contact copy.
#include <ZyFoundation/ZyLog.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "QelCheck.h"
#include "QelPool.h"
#include "QelcComposite.h"
#include "QelcContact.h"
#include "QelcContactSimplify.h"
#include "QelcCore.h"
#include "QelcError.h"
#include "QelcInteractions.h"
#include "QelcModel.h"
#include "QelcModelPair.h"
#include "QelcPairQueries.h"

namespace {

using Children = Zy::ZyArray<QelcModel*>;

// No hit of a segment cast.
constexpr double kNoHit = 1e25;

const QelcComposite* compositeOf(const QelcModel* model) {
  return reinterpret_cast<const QelcComposite*>(model->geometry);
}

bool isComposite(const QelcModel* model) { return QelcGeometryIsComposite(model->geometry); }
bool isParticles(const QelcModel* model) { return model->particleSystem != nullptr; }

bool pairIsComplete(const QelcModelPair* pair) {
  return pair->modelA && pair->modelB && pair->modelA->geometry && pair->modelB->geometry;
}

// Two cached world boxes (min x, max x, ...) apart on some axis.
bool boxesApart(const double* a, const double* b) {
  for (int k = 0; k < 3; ++k)
    if (a[2 * k] > b[2 * k + 1] || b[2 * k] > a[2 * k + 1]) return true;
  return false;
}

bool filterAccepts(Zy::ZyIntersectFilter* filter, QelcModel* child, QelcModel* other) {
  return !QelcIntersectFilterAccepts || QelcIntersectFilterAccepts(filter, child->collisionGeometry,
                                                                   other->collisionGeometry);
}

// The child's filter, then the other's when it is another one, are asked about (child, other).
bool filtersAccept(QelcModel* child, QelcModel* other) {
  if (child->intersectFilter && !filterAccepts(child->intersectFilter, child, other)) return false;
  if (other->intersectFilter && other->intersectFilter != child->intersectFilter &&
      !filterAccepts(other->intersectFilter, child, other))
    return false;
  return true;
}

// The request a temporary pair of two leaves takes from the bridge running the narrow phase, or
// null when there is none to ask.
QelcRequest* bridgeRequest(const QelcIntersectResult* result, const QelcModelPair& temporary) {
  if (!QelcBridgeGetCollisionPairRequest) return nullptr;
  QelcRequest** slot = QelcBridgeGetCollisionPairRequest(result->owner, unsigned(temporary.modelA->requestID),
                                                         unsigned(temporary.modelB->requestID));
  return slot ? *slot : nullptr;
}

// Greets the temporary pair (B, child). Leaves ask the bridge for their request (the default
// hello without one); with a composite on either side, or a caller that wants no contacts, the
// caller's request goes down unchanged.
void greet(QelcModelPair& temporary, const QelcModelPair* pair, const QelcIntersectResult* result) {
  QelcRequest* own = pair->request;
  const bool leaves = !isComposite(temporary.modelA) && !isComposite(temporary.modelB);
  if (own->contactMaxCount == 0 || !leaves) {
    QelcHelloWithRequest(&temporary, own);
  } else if (result->owner) {
    QelcRequest* request = bridgeRequest(result, temporary);
    QelcHelloWithRequest(&temporary, request ? request : own);
  } else {
    QelcHello(&temporary);
  }
}

// The position of a contact on its first surface, and on its second when its surface index is
// set: one or two points.
int positionsOf(const QelcContact& c, double (*out)[3]) {
  QelcContactGetPosition(&c, kQelcContactSurfaceA, out[0]);
  if (c.surfaceIndex == kQelcContactSurfaceUnset) return 1;
  QelcContactGetPosition(&c, kQelcContactSurfaceB, out[1]);
  return 2;
}

bool inHole(const QelcModel* hole, const QelcContact& c) {
  double p[2][3];
  const int n = positionsOf(c, p);
  for (int k = 0; k < n; ++k)
    if (QelcGeometryGetPointInVolume(hole->geometry, hole->transform, p[k])) return true;
  return false;
}

// Removes the contacts of [first, count) that lie in one of the enabled holes other than skip;
// a removed contact takes the last one's place, which is tested in turn.
void cutByHoles(const Children& holes, const QelcModel* skip, QelcContact* block, int first, int& count) {
  for (const QelcModel* hole : holes) {
    if (hole == skip || !QelcCompositeChildIsEnabled(hole)) continue;
    for (int i = first; i < count;) {
      if (inHole(hole, block[i]))
        block[i] = block[--count];
      else
        ++i;
    }
    if (first >= count) return;
  }
}

double skinOf(const QelcModel* model) { return model && model->geometry ? model->geometry->skinThickness : 0.0; }

// An element contact that lies on the rim of a hole, within its depth (plus the skins) of a hole
// contact, is not a real support: its separation becomes 0.
void flattenHoleEdges(QelcContact* block, int k, int count) {
  for (int i = 0; i < k; ++i) {
    QelcContact& c1 = block[i];
    double p1[2][3];
    const int n1 = positionsOf(c1, p1);
    for (int j = k; j < count; ++j) {
      const QelcContact& c2 = block[j];
      const double t = std::fabs(c1.separation) + skinOf(c2.modelA) + skinOf(c2.modelB);
      double p2[2][3];
      const int n2 = positionsOf(c2, p2);
      bool near = false;
      for (int a = 0; a < n1 && !near; ++a)
        for (int b = 0; b < n2 && !near; ++b) {
          const double d[3] = {p1[a][0] - p2[b][0], p1[a][1] - p2[b][1], p1[a][2] - p2[b][2]};
          near = d[0] * d[0] + d[1] * d[1] + d[2] * d[2] < t * t;
        }
      if (near) {
        c1.separation = 0.0;
        break;
      }
    }
  }
}

// Normalises n in place unless it is 0; returns its length before.
double normalise(lsVec3& n) {
  const double length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
  if (length > 0.0) n = {n.x / length, n.y / length, n.z / length};
  return length;
}

// The contacts of the block go into the result: reduced, or for particle pairs copied as they are.
void deliver(QelcModelPair* pair, QelcIntersectResult* result, QelcContact* block, int count, int cap) {
  if (isParticles(pair->modelA) || isParticles(pair->modelB)) {
    if (count > std::min(cap, result->capacity))
      Zy::LogDebug("QelcCompositeGenericIntersect: pool contact count too small. Some contacts may be lost.\n");
    result->contactCount = QelcContactCopy(block, std::min(count, cap), result->contacts, result->capacity);
    return;
  }
  const lsVec3 normal = result->normal;
  result->contactCount = QelcContactSimplify(normal, block, count, result, nullptr, false);
}

}  // namespace

// ---- Child collision ----

int CollideWithChild(QelcModelPair* pair, QelcModel* child, QelcIntersectResult* result,
                     QelcIntersectResult& childResult, QelcContact* block, int& count) {
  QelcModel* b = pair->modelB;
  childResult.intersectReturn = 0;
  if (boxesApart(b->box, child->box)) return 0;
  if (!filtersAccept(child, b)) return 0;
  childResult.contactCount = 0;
  childResult.groupCount = 0;
  childResult.contacts = block + count;

  QelcModelPair temporary;
  QelcModelPairReset(&temporary, b, child);
  greet(temporary, pair, result);
  const int capacity = childResult.capacity;
  QelcIntersect(&temporary, &childResult);
  childResult.capacity = capacity;
  QelcGoodbye(&temporary);
  if (childResult.intersectReturn == 0) return 0;

  result->intersectReturn = 1;
  if (temporary.request->contactMaxCount == 0) {
    childResult.contactCount = 0;
    childResult.groupCount = 0;
    return childResult.intersectReturn;
  }
  // The caller's pair is (composite, B): its contacts point from B towards the child. Left as
  // (B, child) by hello, the child's contacts point the other way and are turned; greeted into
  // (child, B) (a pair registered child type first, a nested composite) they already point so.
  if (temporary.modelA == b) {
    for (int i = 0; i < childResult.contactCount; ++i) QelcContactInvert(&childResult.contacts[i]);
    childResult.normal = {-childResult.normal.x, -childResult.normal.y, -childResult.normal.z};
  }
  count += childResult.contactCount;
  result->normal.x += childResult.normal.x;
  result->normal.y += childResult.normal.y;
  result->normal.z += childResult.normal.z;
  childResult.capacity -= childResult.contactCount;
  if (childResult.capacity <= 0 && result->contactPool) result->contactPool->overflow = 1;
  return childResult.intersectReturn;
}

// ---- Generic intersect ----

int QelcCompositeGenericIntersect(QelcModelPair* pair, QelcIntersectResult* result) {
  QEL_REFUSE_NULL(pair, 0, "Pair");
  QEL_REFUSE_NULL(result, 0, "Result");
  QEL_REFUSE_IF(!pairIsComplete(pair), 0, "Model or geometry is null.\n");
  QEL_REFUSE_IF(!isComposite(pair->modelA), 0, "Model A is not a composite.\n");

  // A composite with holes against another: the one without holes (or, both having holes, the
  // smaller on at least two axes) is split, so that the holes meet its children.
  if (!compositeOf(pair->modelA)->holes.empty() && isComposite(pair->modelB)) {
    bool exchange = compositeOf(pair->modelB)->holes.empty();
    if (!exchange) {
      const double* a = pair->modelA->box;
      const double* b = pair->modelB->box;
      int larger = 0;
      for (int k = 0; k < 3; ++k) larger += (b[2 * k + 1] - b[2 * k]) > (a[2 * k + 1] - a[2 * k]);
      exchange = larger >= 2;
    }
    if (exchange) std::swap(pair->modelA, pair->modelB);
  }
  QelcModel* a = pair->modelA;
  QelcModel* b = pair->modelB;
  const QelcComposite* c = compositeOf(a);
  QelcRequest* request = pair->request;

  QelcIntersectResult childResult;
  childResult.contactPool = result->contactPool;
  childResult.userTriangleList = result->userTriangleList;
  childResult.threadedData = result->threadedData;
  result->normal = {0.0, 0.0, 0.0};
  result->pair = pair;
  result->contactCount = 0;
  result->groupCount = 0;
  result->intersectReturn = 0;

  // B parked, disabled or switched off meets no child.
  if (!QelcCompositeChildIsEnabled(b)) return 0;
  if (c->elements.empty()) return 0;

  QelPool* pool = result->contactPool;
  auto* block = pool ? static_cast<QelcContact*>(QelPoolGetStruct(pool)) : nullptr;
  if (!block) {
    QelcError(gQelcCoreErrorList, kQelcErrorOutOfPoolContacts, "QelcCompositeGenericIntersect.");
    return 0;
  }
  const int cap = QelPoolGetStructSize(pool) / int(sizeof(QelcContact));
  const int half = cap / 2;
  childResult.capacity = cap;
  int count = 0;
  auto finish = [&]() {
    QelPoolPutStruct(pool, block);
    return result->intersectReturn;
  };

  // Elements: every child's contacts into the one block; a block more than half full that holds
  // more than the request keeps is reduced on the way, so that large composites fit.
  const bool particles = isParticles(a) || isParticles(b);
  for (QelcModel* element : c->elements) {
    if (!QelcCompositeChildIsEnabled(element)) continue;
    if (!CollideWithChild(pair, element, result, childResult, block, count)) continue;
    if (request->contactMaxCount == 0 || pool->overflow) break;
    if (particles || half >= count || request->contactMaxCount >= count) continue;
    normalise(childResult.normal);
    childResult.pair = pair;
    childResult.contacts = block;
    childResult.contactCount = count;
    childResult.capacity = cap;
    QelcContactSimplifyResult(&childResult, nullptr);
    count = childResult.contactCount;
    childResult.capacity = cap - count;
  }
  if (result->intersectReturn == 0 || request->contactMaxCount < 1 || pool->overflow) return finish();

  // Holes: element contacts inside a hole go; the contacts against the holes' inner surfaces
  // come, less those inside another hole.
  cutByHoles(c->holes, nullptr, block, 0, count);
  const int k = count;
  bool holeHit = false;
  for (QelcModel* hole : c->holes) {
    if (pool->overflow) break;
    if (!QelcCompositeChildIsEnabled(hole)) continue;
    const int before = count;
    if (!CollideWithChild(pair, hole, result, childResult, block, count)) continue;
    cutByHoles(c->holes, hole, block, before, count);
    holeHit = true;
  }
  if (count == 0) {
    result->intersectReturn = 0;
    return finish();
  }
  if (k >= 1 && count - k >= 1 && holeHit) flattenHoleEdges(block, k, count);

  // The children's normals cancelling out: the first contact's stands for them.
  if (normalise(result->normal) < 1e-7) result->normal = block[0].normal;
  deliver(pair, result, block, count, cap);
  return finish();
}

// ---- Approximate distance ----

void QelcCompositeGenericApproximateDistance(QelcModelPair* pair, QelcDistanceRequest* request,
                                             QelcDistanceResult* result) {
  QEL_REFUSE_NULL(pair, , "Pair");
  QEL_REFUSE_IF(!request || !result, , "Request or result is null.\n");
  QEL_REFUSE_IF(!pairIsComplete(pair), , "Model or geometry is null.\n");
  QEL_REFUSE_IF(!isComposite(pair->modelA), , "Model A is not a composite.\n");
  // The result's pair may be this one: it is rewritten on the way, so the two are read first.
  const QelcComposite* c = compositeOf(pair->modelA);
  QelcModel* b = pair->modelB;
  // The caller need not preset the result: nothing found until an element answers.
  result->distance = result->distanceUpperBound = DBL_MAX;
  result->point0 = result->point1 = lsVec3{0.0, 0.0, 0.0};
  result->featureId0 = result->featureId1 = -1;
  for (QelcModel* element : c->elements) {
    if (!QelcCompositeChildIsEnabled(element)) continue;
    QelcModelPair temporary;
    QelcModelPairReset(&temporary, element, b);
    QelcHello(&temporary);
    QelcDistanceResult distance{};
    distance.distance = DBL_MAX;
    distance.distanceUpperBound = DBL_MAX;
    const int ran = QelcApproximateDistance(&temporary, request, &distance);
    const bool turned = temporary.modelA != element;
    QelcGoodbye(&temporary);
    if (ran != 1) continue;
    if (distance.distance < result->distance) {
      // The nearest element so far, named through the result's pair; its points and ids follow
      // with the element first (exchanged back when the dispatch turned the temporary pair).
      if (result->pair) {
        result->pair->modelA = element;
        result->pair->modelB = b;
      }
      result->distance = distance.distance;
      result->distanceUpperBound = distance.distanceUpperBound;
      result->point0 = turned ? distance.point1 : distance.point0;
      result->point1 = turned ? distance.point0 : distance.point1;
      result->featureId0 = turned ? distance.featureId1 : distance.featureId0;
      result->featureId1 = turned ? distance.featureId0 : distance.featureId1;
    } else {
      result->distanceUpperBound = std::min(result->distanceUpperBound, distance.distanceUpperBound);
    }
  }
}

// ---- Segment cast ----

int QelcCompositeLineSegmentIntersect(QelcModel* model, double* start, double* end, QelcLineSegIntersectResult* result,
                                      Zy::ZyLineSegIntersectSub* subscriber) {
  QEL_REFUSE_NULL(model, 0, "Model");
  QEL_REFUSE_IF(!start || !end, 0, "Segment is null.\n");
  QEL_REFUSE_NULL(result, 0, "Result");
  QEL_REFUSE_IF(!isComposite(model), 0, "The model's geometry is not a composite.\n");
  // The nearest hit is gathered apart and written only on a hit, so a miss leaves the record as
  // the caller had it.
  QelcModel* bestModel = nullptr;
  QelcLineSegIntersectResult best;
  std::memset(static_cast<void*>(&best), 0, sizeof best);
  best.distance = kNoHit;
  QelcLineSegIntersectResult hit;
  std::memset(static_cast<void*>(&hit), 0, sizeof hit);
  hit.id = -1;
  hit.triangleList = result->triangleList;
  for (QelcModel* element : compositeOf(model)->elements) {
    if (!QelcCompositeChildIsEnabled(element)) continue;
    if (subscriber && QelcLineSegIntersectSubTest) {
      const int answer = QelcLineSegIntersectSubTest(subscriber, element->collisionGeometry);
      if (answer == 2) break;
      if (answer != 0) continue;
    }
    const QelcLineSegIntersectFn cast = QelcLineSegGetIntersectFnPtr(element->geometry->typeId);
    if (!cast) continue;
    hit.childModel = nullptr;
    hit.id = -1;
    if (!cast(element, start, end, &hit, subscriber) || !(hit.distance < best.distance)) continue;
    bestModel = element;
    best = hit;
    best.childModel = isComposite(element) ? hit.childModel : element;
    if (result->firstHitOnly) break;
  }
  if (!bestModel) return 0;
  result->model = bestModel;
  for (int k = 0; k < 3; ++k) result->point[k] = best.point[k], result->normal[k] = best.normal[k];
  result->distance = best.distance;
  result->id = best.id;
  result->childModel = best.childModel;
  return 1;
}

// ---- Contact copy ----

int QelcContactCopy(const QelcContact* source, int sourceCount, QelcContact* target, int targetCapacity) {
  const int n = std::min(sourceCount, targetCapacity);
  if (n <= 0) return 0;
  QEL_REFUSE_IF(!source || !target, 0, "Contacts are null.\n");
  std::memcpy(static_cast<void*>(target), source, sizeof(QelcContact) * size_t(n));
  return n;
}
