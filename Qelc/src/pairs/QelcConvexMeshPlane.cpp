// A convex mesh against a plane, and the convex mesh's segment cast: neither goes through GJK.
// The plane pair climbs to the deepest vertex from where it stopped last step, then walks the
// vertex graph through every vertex below the plane, making a contact at each and at each edge
// that leaves it upward.
#include <Zy/ZyArray>
#include <Zy/ZySet>

#include <cmath>

#include "CnvPolyhedron.h"
#include "CxConvex.h"
#include "QelCheck.h"
#include "QelcContactSimplify.h"
#include "QelcConvexMesh.h"
#include "QelcPairQueries.h"
#include "QelcPairsInternal.h"
#include "QelcPrimitives.h"
#include "lsVec3Math.h"

namespace {

struct VertexQueueElement {
  CnvPolyhedronVertex* vertex;
  CnvFacet* facet;  // null here
  bool hit;
};

// What one walk reads and writes. The plane is in the polyhedron's frame and raised by the
// rounding radius, so that "below" means the rounded surface reaches through the real plane;
// contacts are moved back down by the radius onto the rounded surface.
struct PlaneWalk {
  const CnvPolyhedron* polyhedron;
  const lsTransform* transform;
  lsVec3 point;   // on the raised plane, local
  lsVec3 normal;  // unit, local
  lsVec3 drop;    // -radius x normal, local
  QelcLocalContactInfo* info;
  double mergeDistance2;  // the contact reduction's duplicate distance, squared
  Zy::ZySet<const CnvPolyhedronVertex*>& visited;
  Zy::ZySet<int>& edges;
  Zy::ZyArray<VertexQueueElement>& queue;

  bool full() const { return info->count >= info->capacity; }
  double height(const CnvPolyhedronVertex* v) const { return lsv::dot(lsv::sub(v->position, point), normal); }
  lsVec3 world(const lsVec3& local) const {
    lsVec3 out;
    transform->transform(lsv::add(local, drop), out);
    return out;
  }
  int indexOf(const CnvPolyhedronVertex* v) const { return static_cast<int>(v - polyhedron->vertices); }
};

// A contact at v when it lies below the plane: separation its height, the plane's face (0,
// dimension 2) against the vertex (its index, dimension 0), on the convex mesh's surface.
// The walk's sets and queue, kept per thread and emptied at each call, so that a warmed-up step
// allocates nothing.
struct PlaneWalkScratch {
  Zy::ZySet<const CnvPolyhedronVertex*> visited;
  Zy::ZySet<int> edges;
  Zy::ZyArray<VertexQueueElement> queue;
};

PlaneWalkScratch& planeWalkScratch() {
  thread_local PlaneWalkScratch scratch;
  scratch.visited.clear();
  scratch.edges.clear();
  scratch.queue.clear();
  return scratch;
}

bool tryAddVertexPlane(const CnvPolyhedronVertex* v, PlaneWalk& w) {
  const double s = w.height(v);
  if (!(s < 0.0)) return false;
  if (QelcContact* c = w.info->addContact(w.world(v->position), 0, w.indexOf(v), 0x0002, kQelcContactSurfaceA))
    c->separation = s;
  return true;
}

// The crossing of the edge from b (walked, below) to its neighbour a (above) with the plane, once
// per directed edge: separation 0, the edge's id, between the surfaces.
bool tryAddEdgePlane(const CnvPolyhedronVertex* a, const CnvPolyhedronVertex* b, PlaneWalk& w) {
  const int k = cnvDirectedEdgeIndex(w.polyhedron, a, b);
  if (!w.edges.insert(k)) return true;
  const double s = w.height(b);
  if (!(s < 0.0)) return false;
  const lsVec3 ab = lsv::sub(a->position, b->position);
  const double t = -s / lsv::dot(w.normal, ab);
  // A crossing over its own vertex (an edge leaving nearly along the normal, as under a face
  // resting flat) would be merged with the vertex's contact as a duplicate and take the place of
  // the deeper point: the vertex alone stands for it.
  const lsVec3 offset = lsv::scale(ab, t);
  const double along = lsv::dot(offset, w.normal);
  if (lsv::dot(offset, offset) - along * along < w.mergeDistance2) return true;
  w.info->addContact(w.world(lsv::add(b->position, lsv::scale(ab, t))), 0, k, 0x0102, kQelcContactSurfaceUnset);
  return true;
}

bool madeContact(const PlaneWalk& w, const CnvPolyhedronVertex* v) {
  const int index = w.indexOf(v);
  for (int i = 0; i < w.info->count; ++i) {
    const QelcContact& c = w.info->block[i];
    if (c.dimensions[1] == 0 && c.index2 == index) return true;
  }
  return false;
}

// Expands v: tests each of its first 200 neighbours and queues those below the plane seen for the
// first time. Stops when the contact block is full.
void PlaneWalkGeometryFromVertex(CnvPolyhedronVertex* v, PlaneWalk& w) {
  if (w.full() || v->neighbourCount == 0) return;
  const int n = v->neighbourCount < 200 ? v->neighbourCount : 200;
  bool queue[200];
  for (int i = 0; i < n; ++i) {
    CnvPolyhedronVertex* u = v->neighbours[i];
    queue[i] = false;
    if (w.visited.insert(u)) {
      if (tryAddVertexPlane(u, w))
        queue[i] = true;
      else
        tryAddEdgePlane(u, v, w);
    } else if (!madeContact(w, u)) {
      tryAddEdgePlane(u, v, w);
    }
    if (w.full()) return;
  }
  for (int i = 0; i < n; ++i)
    if (queue[i]) w.queue.push_back({v->neighbours[i], nullptr, true});
}

}  // namespace

// Plane: z axis n and origin P of model B's transform, solid below. In the hull's frame
// n' = Rᵀn, P' = Rᵀ(P - t) + r·n' (raised by the rounding radius r); a vertex v is below when
// s = (v - P')·n' < 0, and its contact has separation s at T(v - r·n').
int QelcConvexMeshPlaneIntersect(QelcModelPair* pair, QelcIntersectResult* result) {
  QelcPairModels m{};
  if (!QelcPairBegin(__func__, pair, result, kQelcGeometryConvex, kQelcGeometryPlane, m)) return 0;
  const CxConvex* convex = reinterpret_cast<const CxConvex*>(m.geometryA);
  CnvPolyhedron* poly = convex->polyhedron;
  QEL_REFUSE_IF(!poly || poly->vertexCount <= 0, 0, "The convex mesh has no polyhedron.\n");
  const lsTransform& T = *m.transformA;
  const lsTransform& plane = *m.transformB;
  const lsVec3 n = {plane.m[2][0], plane.m[2][1], plane.m[2][2]};
  const lsVec3 P = {plane.m[3][0], plane.m[3][1], plane.m[3][2]};
  const double r = convex->roundingRadius;

  PlaneWalkScratch& scratch = planeWalkScratch();
  PlaneWalk w{poly, &T, {}, {}, {}, nullptr, 0.0, scratch.visited, scratch.edges, scratch.queue};
  T.inverseTransformWithoutTranslate(n, w.normal);
  T.inverseTransform(P, w.point);
  w.point = lsv::add(w.point, lsv::scale(w.normal, r));
  w.drop = lsv::scale(w.normal, -r);
  double merge = 0.0;
  QelcGetContactDegeneracyThreshold(&merge, nullptr);
  w.mergeDistance2 = merge * merge;

  // Warm start from the vertex of the last step; a pair without a record climbs from vertex 0.
  GjkCoherence cold = {};
  GjkCoherence* record = pair->interactionData ? static_cast<GjkCoherence*>(pair->interactionData) : &cold;
  // A stored vertex of another polyhedron (the geometry's hull was replaced) is not used.
  lsVec3* start = record->simplex.lastA;
  const auto* stored = reinterpret_cast<const CnvPolyhedronVertex*>(start);
  if (record->simplex.count == 0 || stored < poly->vertices || stored >= poly->vertices + poly->vertexCount)
    start = nullptr;
  record->simplex.count = record->simplex.count ? record->simplex.count : 1;
  double value;
  const lsVec3 down = lsv::scale(w.normal, -1.0);
  lsVec3* deepest = support_function(poly, nullptr, start, &value, &down);
  record->simplex.lastA = deepest;
  CnvPolyhedronVertex* v = reinterpret_cast<CnvPolyhedronVertex*>(deepest);
  const double d = w.height(v);
  if (!(d < 0.0)) return 0;
  int answer;
  if (!QelcPairHasRoom(pair, result, answer)) {
    result->intersectReturn = answer;
    return answer;
  }

  QelcLocalContactInfo info(result);
  w.info = &info;
  const bool hit = tryAddVertexPlane(v, w);
  w.visited.insert(v);
  w.queue.push_back({v, nullptr, hit});
  while (!w.queue.empty()) {
    CnvPolyhedronVertex* next = w.queue.back().vertex;
    w.queue.pop_back();
    PlaneWalkGeometryFromVertex(next, w);
  }
  for (int i = 0; i < info.count; ++i) info.block[i].normal = n;

  result->normal = n;
  if (info.count > 0) QelcSimplifyConvexContacts(info.block, info.count, result, d);
  result->intersectReturn = 1;
  return 1;
}

// The segment from a to b in the hull's frame, clipped by every facet plane: the latest entry and
// the earliest exit, λ along u = (b - a)/L. The hit is the entry, or the exit for a segment that
// starts inside; the rounding radius plays no part.
int IxConvexLineSegment(QelcModel* model, double* from, double* to, QelcLineSegIntersectResult* hit,
                        Zy::ZyLineSegIntersectSub*) {
  QEL_REFUSE_NULL(model, 0, "Model");
  QEL_REFUSE_IF(!from || !to, 0, "Input is null.\n");
  QEL_REFUSE_NULL(hit, 0, "Output");
  QEL_REFUSE_IF(!model->geometry || model->geometry->typeId != kQelcGeometryConvex, 0,
                "The model's geometry is not a convex mesh.\n");
  QEL_REFUSE_IF(!QelIsFinite3(from) || !QelIsFinite3(to), 0, "The segment is not finite.\n");
  const CnvPolyhedron* poly = reinterpret_cast<const CxConvex*>(model->geometry)->polyhedron;
  if (!poly) return 0;
  const lsTransform& T = QelcPairModelTransform(model);
  lsVec3 a, b;
  T.inverseTransform({from[0], from[1], from[2]}, a);
  T.inverseTransform({to[0], to[1], to[2]}, b);
  const double L = lsv::length(lsv::sub(b, a));
  if (L < 1e-7) return 0;
  const lsVec3 u = lsv::scale(lsv::sub(b, a), 1.0 / L);
  double in = -1e20, out = L;
  int entering = 0, leaving = 0;
  for (int k = 0; k < poly->facetCount; ++k) {
    if (in > out) return 0;
    const CnvFacet& f = poly->facets[k];
    const double den = lsv::dot(f.normal, u);
    const double num = lsv::dot(f.normal, lsv::sub(a, f.ring[0].position));
    if (std::fabs(den) < 1e-14) {
      if (num > 0.0) return 0;
      continue;
    }
    const double lambda = -num / den;
    if (den < 0.0) {
      if (lambda > out) return 0;
      if (lambda > in) in = lambda, entering = k;
    } else {
      if (lambda < 0.0) return 0;
      if (lambda < out) out = lambda, leaving = k;
    }
  }
  if (in > out) return 0;
  double lambda;
  int facet;
  if (in >= 0.0) {
    lambda = in, facet = entering;
  } else if (out < L) {
    lambda = out, facet = leaving;
  } else {
    return 0;
  }
  lsVec3 normal;
  T.transformWithoutTranslate(poly->facets[facet].normal, normal);
  hit->model = model;
  for (int i = 0; i < 3; ++i) hit->point[i] = from[i] + lambda / L * (to[i] - from[i]);
  hit->normal[0] = normal.x, hit->normal[1] = normal.y, hit->normal[2] = normal.z;
  hit->distance = lambda;
  return 1;
}
