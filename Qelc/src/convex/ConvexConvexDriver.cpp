// The convex-convex driver: GJK from the pair's warm start, the overlap of the rounded shapes,
// and the choice of the contact generator that suits the two shapes.
#include "CnvConvexConvex.h"

#include "CnvContactGenerator.h"
#include "QelCheck.h"
#include "QelcContact.h"
#include "QelcConvexMesh.h"
#include "QelcModelPair.h"
#include "QelcPairQueries.h"
#include "QelcRequest.h"
#include "lsVec3Math.h"

namespace {

// A collapsed separating vector (squared length at most 0.01) cannot steer GJK: start afresh.
bool needsInit(const Simplex* simplex, const lsVec3* separation, bool force) {
  return force || simplex->count == 0 || lsv::dot(*separation, *separation) <= 0.01;
}

// A side's simplex points lie among its polyhedron's vertex positions, or, on a cylinder side, in
// its support cache.
bool pointsOnSide(lsVec3* const* points, int count, lsVec3* last, const CnvPolyhedron* poly,
                  const GjkLocalCoords* local) {
  const auto inside = [&](const lsVec3* p) {
    if (local) return p >= local->slots && p < local->slots + 4;
    const auto* v = reinterpret_cast<const CnvPolyhedronVertex*>(p);
    return v >= poly->vertices && v < poly->vertices + poly->vertexCount;
  };
  for (int i = 0; i < count; ++i)
    if (!inside(points[i])) return false;
  return !last || inside(last);
}

// A record whose points lie in other shapes than this call's (the scratch point or segment of
// another thread, a segment since resized for another capsule, a replaced hull) would walk the
// wrong shape: it starts afresh.
bool simplexFitsShapes(const Simplex* simplex, const Convex* a, const Convex* b, const GjkLocalCoords* localA,
                       const GjkLocalCoords* localB) {
  const int n = simplex->count < 0 ? 0 : simplex->count > 4 ? 4 : simplex->count;
  if (n != simplex->count) return false;
  return pointsOnSide(simplex->pointsA, n, simplex->lastA, a->poly, localA) &&
         pointsOnSide(simplex->pointsB, n, simplex->lastB, b->poly, localB);
}

// GJK with its retries: on the failure flag once more from the state it left, then once from a
// fresh simplex, whose answer stands whatever its flag.
double runGjk(Convex* a, Convex* b, GjkLocalCoords* localA, GjkLocalCoords* localB, Simplex* simplex,
              lsVec3* separation) {
  bool failed = false;
  double d = GjkQel(a, b, simplex, localA, localB, separation, &failed);
  if (!failed) return d;
  failed = false;
  d = GjkQel(a, b, simplex, localA, localB, separation, &failed);
  if (!failed) return d;
  SimplexInit(simplex, localA, localB, separation, a, b);
  return GjkQel(a, b, simplex, localA, localB, separation, &failed);
}

bool isTriangle(const CnvPolyhedron* p) { return p->facetCount == 1 && p->vertexCount == 3; }

// The generator the two shapes call for, first rule that applies. Shape tests read the
// polyhedron only on a side without local coordinates (a cylinder side holds its geometry).
CnvContactGenerator chooseGenerator(const Convex* a, const Convex* b, const GjkLocalCoords* localA,
                                    const GjkLocalCoords* localB) {
  const CnvPolyhedron* pa = localA ? nullptr : a->poly;
  const CnvPolyhedron* pb = localB ? nullptr : b->poly;
  if (pa && isTriangle(pa)) return CnvGetContactList;
  if (pb && isTriangle(pb)) return CnvGetContactList;
  if (pa && a->radius > 0.0 && pa->facetCount > 0) return CnvGetContactList;
  if (pb && b->radius > 0.0 && pb->facetCount > 0) return CnvGetContactList;
  if (localA || localB) return CnvGetContactListWalkForCylinder;
  if (a->radius > 0.0 && pa->facetCount == 0 && pa->vertexCount == 2) return CnvGetContactListWalkForCapsule;
  if (a->radius > 0.0 && pa->facetCount == 0 && pa->vertexCount == 1) return CnvGetContactListWalkForSphere;
  return CnvGetContactListWalk;
}

// A simplex's last support point is a vertex position (its vertex's first field) on a polyhedron
// side; on a cylinder side it lies in the support cache and names no vertex.
CnvPolyhedronVertex* startVertex(lsVec3* last, const GjkLocalCoords* local) {
  return local ? nullptr : reinterpret_cast<CnvPolyhedronVertex*>(last);
}

}  // namespace

bool ConvexConvexFn2(QelcIntersectResult* result, Convex* a, Convex* b, GjkLocalCoords* localA,
                     GjkLocalCoords* localB, const double& tolerance, Simplex* simplex, lsVec3* separation,
                     bool force) {
  (void)tolerance;
  QEL_REFUSE_NULL(result, false, "Result");
  QEL_REFUSE_IF(!a || !b || !a->poly || !b->poly, false, "A shape is null.\n");
  QEL_REFUSE_IF(!simplex || !separation, false, "The warm-start state is null.\n");
  QEL_REFUSE_IF(!result->pair, false, "The result has no pair.\n");

  if (needsInit(simplex, separation, force) || !simplexFitsShapes(simplex, a, b, localA, localB))
    SimplexInit(simplex, localA, localB, separation, a, b);
  result->contactCount = 0;
  result->groupCount = 0;

  const double d = runGjk(a, b, localA, localB, simplex, separation);
  const lsVec3& s = *separation;
  if (d == 0.0 && s.x == 0.0 && s.y == 0.0 && s.z == 0.0) return false;
  const double gap = d - a->radius - b->radius;
  if (!(gap < 0.0)) return false;

  const int maxCount = result->pair->request->contactMaxCount;
  if ((result->capacity < maxCount ? result->capacity : maxCount) <= 0) {
    result->contactCount = 0;
    result->groupCount = 0;
    return true;
  }

  // Search directions in each shape's frame: a looks toward b (-s), b toward a (s).
  lsVec3 dirA = lsv::scale(s, -1.0), dirB = s;
  if (a->transform) a->transform->inverseTransformWithoutTranslate(lsv::scale(s, -1.0), dirA);
  if (b->transform) b->transform->inverseTransformWithoutTranslate(s, dirB);

  // Room for a cylinder side's two support-feature points, for this call only.
  lsVec3 scratch[2][2];
  CnvContactGenerator generate = chooseGenerator(a, b, localA, localB);
  const bool clipOrCylinder = generate == CnvGetContactList || generate == CnvGetContactListWalkForCylinder;
  lsVec3* scratchA = clipOrCylinder && localA ? scratch[0] : nullptr;
  lsVec3* scratchB = clipOrCylinder && localB ? scratch[1] : nullptr;
  const lsVec3 sWorld = s;
  generate(result, a, b, &dirA, &dirB, &sWorld, gap, scratchA, scratchB, startVertex(simplex->lastA, localA),
           startVertex(simplex->lastB, localB));
  result->normal = sWorld;
  return true;
}

bool ConvexConvexFn1(QelcIntersectResult* result, Convex* a, Convex* b, const double& tolerance, void* coherence,
                     bool force) {
  QEL_REFUSE_NULL(coherence, false, "Coherence record");
  GjkCoherence* c = static_cast<GjkCoherence*>(coherence);
  return ConvexConvexFn2(result, a, b, nullptr, nullptr, tolerance, &c->simplex, &c->separation, force);
}

void ConvexConvexDistance(QelcDistanceResult* result, Convex* a, Convex* b, const double& tolerance, void* coherence,
                          bool force, GjkLocalCoords* localA, GjkLocalCoords* localB) {
  (void)tolerance;
  QEL_REFUSE_NULL(result, , "Result");
  QEL_REFUSE_IF(!a || !b || !a->poly || !b->poly, , "A shape is null.\n");
  QEL_REFUSE_NULL(coherence, , "Coherence record");
  GjkCoherence* c = static_cast<GjkCoherence*>(coherence);
  if (needsInit(&c->simplex, &c->separation, force) || !simplexFitsShapes(&c->simplex, a, b, localA, localB))
    SimplexInit(&c->simplex, localA, localB, &c->separation, a, b);
  bool flag = false;
  const double d = GjkDistance(a, b, &c->simplex, localA, localB, &result->point0, &result->point1, &flag);
  result->distance = d;
  result->distanceUpperBound = d;
  result->featureId0 = -1;
  result->featureId1 = -1;
}

void PRINT_CONTACTS(QelcContact*, int, char*, const Zy::ZyColor&) {}
