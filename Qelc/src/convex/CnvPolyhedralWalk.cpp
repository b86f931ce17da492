// Contacts of two plain hulls by walking each one's vertex graph outward from its GJK support
// vertex, as far as the penetration reaches, testing every vertex and edge met against the other
// hull's facets. The facet searches start from the facet that found the previous vertex, so a
// step costs time in proportion to the contact region, not to the hulls.
#include "CnvPolyhedralWalk.h"

#include <Zy/ZyArray>
#include <Zy/ZySet>

#include <cmath>

#include "CnvContactGenerator.h"
#include "QelcContact.h"
#include "QelcContactSimplify.h"
#include "ZyFoundation/ZyLog.h"
#include "lsTransform.h"
#include "lsVec3Math.h"

namespace {

struct VertexQueueElement {
  CnvPolyhedronVertex* vertex;
  CnvFacet* facet;  // hint facet of the other hull
  bool hit;         // the vertex's probe crossed a facet
};

// The walk's sets and queue, kept per thread and emptied at each call, so that a warmed-up step
// allocates nothing.
struct WalkScratch {
  Zy::ZySet<const CnvPolyhedronVertex*> visited;
  Zy::ZySet<int> edges;
  Zy::ZyArray<VertexQueueElement> queue;
};

WalkScratch& walkScratch() {
  thread_local WalkScratch scratch;
  scratch.visited.clear();
  scratch.edges.clear();
  scratch.queue.clear();
  return scratch;
}

// What one side's pass reads: the walked hull (side), the hull whose facets are tested (other).
struct Walk {
  const Convex* shapes[2];
  int side;
  int other;
  lsTransform toOther;  // walked hull's frame -> other hull's frame
  lsVec3 dir;           // other's frame, from other toward the walked hull
  double separation;    // negative
  double d0;            // dir · start vertex
  double mergeDistance2;  // the contact reduction's duplicate distance, squared
  QelcLocalContactInfo* info;
  WalkScratch* scratch;

  bool full() const { return info->count >= info->capacity; }
  const CnvPolyhedron* walked() const { return shapes[side]->poly; }
  const CnvPolyhedron* tested() const { return shapes[other]->poly; }
  lsVec3 local(const CnvPolyhedronVertex* v) const {
    lsVec3 p;
    toOther.transform(v->position, p);
    return p;
  }
  lsVec3 world(const lsVec3& p) const {
    lsVec3 w;
    shapes[other]->transform->transform(p, w);
    return w;
  }
  int vertexIndex(const CnvPolyhedronVertex* v) const { return static_cast<int>(v - walked()->vertices); }
  int facetIndex(const CnvFacet* f) const { return static_cast<int>(f - tested()->facets); }
};

double planeValue(const CnvFacet* f, const lsVec3& p) { return lsv::dot(lsv::sub(p, f->ring[0].position), f->normal); }

// The facet other than f at ring corner r that also holds corner r + 1: f's neighbour across
// that edge, or null.
CnvFacet* facetAcross(CnvFacet* f, int r) {
  const CnvPolyhedronVertex* u = f->ring[r].vertex;
  const CnvPolyhedronVertex* w = f->ring[(r + 1) % f->vertexCount].vertex;
  for (int i = 0; i < u->facetCount; ++i) {
    CnvFacet* g = u->facets[i];
    if (g == f) continue;
    for (int k = 0; k < g->vertexCount; ++k)
      if (g->ring[k].vertex == w) return g;
  }
  return nullptr;
}

// The facet with the largest n·dir among the facets at f's corners other than f (first maximum),
// null when there is none.
CnvFacet* bestNeighbour(CnvFacet* f, const lsVec3& dir, double& value) {
  CnvFacet* best = nullptr;
  for (int k = 0; k < f->vertexCount; ++k) {
    const CnvPolyhedronVertex* u = f->ring[k].vertex;
    for (int i = 0; i < u->facetCount; ++i) {
      CnvFacet* g = u->facets[i];
      if (g == f) continue;
      const double d = lsv::dot(g->normal, dir);
      if (!best || d > value) best = g, value = d;
    }
  }
  return best;
}

// Climbs from f toward a facet facing dir (n·dir > 0); null when the neighbours run out.
CnvFacet* climb(CnvFacet* f, const lsVec3& dir) {
  for (int step = 0; step < 100 && f; ++step) {
    double value = 0.0;
    f = bestNeighbour(f, dir, value);
    if (f && value > 0.0) return f;
  }
  return nullptr;
}

bool madeContact(const Walk& w, const CnvPolyhedronVertex* v) {
  for (int i = 0; i < w.info->count; ++i)
    if (w.info->block[i].modelA == reinterpret_cast<const QelcModel*>(v)) return true;
  return false;
}

bool overVertexContact(const Walk& w, const CnvPolyhedronVertex* v, const lsVec3& p, const lsVec3& x,
                       const lsVec3& n) {
  const lsVec3 lateral = lsv::across(lsv::sub(x, p), n);
  return lsv::dot(lateral, lateral) < w.mergeDistance2 && madeContact(w, v);
}

// The vertex's probe from p = v (other's frame) |depth| outward along dir: the facet it leaves
// through gives pen = (p - x)·dir, and a contact when pen lies beyond 1% of the band. True when the
// probe crossed a facet, contact or not.
bool tryAddVertexFace(CnvPolyhedronVertex* v, const Walk& w, double depth, CnvFacet** facet) {
  const lsVec3 p = w.local(v);
  const lsVec3 q = lsv::sub(p, lsv::scale(w.dir, depth));
  lsVec3 x;
  if (!findSegmentFaceIntersect(p, q, w.dir, w.shapes[w.other], facet, x)) return false;
  const double pen = lsv::dot(lsv::sub(p, x), w.dir);
  if (pen <= 0.01 * depth) {
    const bool first = w.side == 0;
    const int vi = w.vertexIndex(v), fi = w.facetIndex(*facet);
    QelcContact* c = w.info->addContact(w.world(p), first ? vi : fi, first ? fi : vi, first ? 0x0200 : 0x0002,
                                        first ? kQelcContactSurfaceA : kQelcContactSurfaceB);
    if (c) {
      c->separation = pen;
      // Which vertex made it, until the reduction: the walk asks before testing its edges.
      c->modelA = reinterpret_cast<QelcModel*>(v);
    }
  }
  return true;
}

// The edge from a (walked side) to b against the other hull's facets, once per directed edge: its
// crossing is a contact between the surfaces, depth left to the reduction.
bool tryAddEdgeFaceContact(CnvPolyhedronVertex* a, CnvPolyhedronVertex* b, const Walk& w, CnvFacet* facet) {
  const int k = cnvDirectedEdgeIndex(w.walked(), a, b);
  if (!w.scratch->edges.insert(k)) return true;
  CnvFacet* hint = facet;
  lsVec3 x;
  const lsVec3 pa = w.local(a), pb = w.local(b);
  if (!findEdgeFaceIntersect(pa, pb, &hint, x)) return false;
  // A crossing over an end that made its own contact (an edge leaving a resting face nearly along
  // the normal) would be merged with that contact as a duplicate and take the deeper point's
  // place: the vertex alone stands for it.
  if (overVertexContact(w, a, pa, x, hint->normal) || overVertexContact(w, b, pb, x, hint->normal)) return true;
  const int fi = w.facetIndex(hint);
  if (w.other == 0)
    w.info->addContact(w.world(x), fi, k, 0x0102, kQelcContactSurfaceUnset);
  else
    w.info->addContact(w.world(x), k, fi, 0x0201, kQelcContactSurfaceUnset);
  return true;
}

constexpr int kMaxNeighbours = 200;

// One step: tests v's neighbours (new ones by their probe, else by the edge to v) and queues those
// within the penetration band behind the start vertex. Stops when the contact block is full.
void WalkGeometryFromVertex(CnvPolyhedronVertex* v, CnvFacet* facet, Walk& w) {
  if (w.full() || v->neighbourCount == 0) return;
  const int n = v->neighbourCount < kMaxNeighbours ? v->neighbourCount : kMaxNeighbours;
  const double depth = 1.01 * w.separation;
  int status[kMaxNeighbours];
  CnvFacet* hint[kMaxNeighbours];
  for (int i = 0; i < n; ++i) {
    CnvPolyhedronVertex* u = v->neighbours[i];
    status[i] = 0;
    hint[i] = facet;
    if (w.scratch->visited.insert(u)) {
      if (tryAddVertexFace(u, w, depth, &hint[i]))
        status[i] = 1;
      else
        tryAddEdgeFaceContact(u, v, w, facet);
    } else {
      status[i] = 2;
      if (madeContact(w, u))
        status[i] = 3;
      else
        tryAddEdgeFaceContact(u, v, w, facet);
    }
    if (w.full()) return;
  }
  for (int i = 0; i < n; ++i) {
    if (status[i] > 1 || !hint[i]) continue;
    if (lsv::dot(w.dir, w.local(v->neighbours[i])) <= w.d0 - depth)
      w.scratch->queue.push_back({v->neighbours[i], hint[i], true});
  }
}

// The facet at the other side's start vertex that faces dir best (first maximum), or null.
CnvFacet* startFacet(const CnvPolyhedronVertex* start, const lsVec3& dir) {
  CnvFacet* best = nullptr;
  double value = 0.0;
  for (int i = 0; i < start->facetCount; ++i) {
    const double d = lsv::dot(start->facets[i]->normal, dir);
    if (!best || d > value) best = start->facets[i], value = d;
  }
  return best;
}

void walkSide(Walk& w, CnvPolyhedronVertex* start, CnvPolyhedronVertex* otherStart, const lsVec3& s) {
  if (w.walked()->facetCount == 0 || !start || !otherStart) return;
  w.scratch->visited.clear();
  w.scratch->edges.clear();
  w.scratch->queue.clear();
  CnvFacet* facet = startFacet(otherStart, w.dir);
  if (!facet) {
    Zy::ZyAssertImplementation("ConvexConvex", 2498, "facet", "CnvGetContactListWalk: support vertex inapropriate\n");
    return;
  }
  const int before = w.info->count;
  const bool hit = tryAddVertexFace(start, w, 1.01 * w.separation, &facet);
  if (facet) {
    w.scratch->visited.insert(start);
    w.d0 = lsv::dot(w.dir, w.local(start));
    w.scratch->queue.push_back({start, facet, hit});
    while (!w.scratch->queue.empty()) {
      const VertexQueueElement e = w.scratch->queue.back();
      w.scratch->queue.pop_back();
      WalkGeometryFromVertex(e.vertex, e.facet, w);
    }
  }
  for (int i = before; i < w.info->count; ++i) w.info->block[i].normal = s;
}

}  // namespace

void CnvGetContactListWalk(QelcIntersectResult* result, const Convex* a, const Convex* b, const lsVec3* dirA,
                           const lsVec3* dirB, const lsVec3* s, double separation, lsVec3*, lsVec3*,
                           CnvPolyhedronVertex* startA, CnvPolyhedronVertex* startB) {
  QelcLocalContactInfo info(result);
  WalkScratch& scratch = walkScratch();
  const Convex* shapes[2] = {a, b};
  CnvPolyhedronVertex* starts[2] = {startA, startB};
  const lsVec3* dirs[2] = {dirA, dirB};
  double merge = 0.0;
  QelcGetContactDegeneracyThreshold(&merge, nullptr);
  for (int side = 0; side < 2; ++side) {
    const int other = 1 - side;
    Walk w{{a, b}, side, other, {}, *dirs[other], separation, 0.0, merge * merge, &info, &scratch};
    w.toOther.thisIsFirstThenInverseSecond(*shapes[side]->transform, *shapes[other]->transform);
    walkSide(w, starts[side], starts[other], *s);
  }
  if (info.count == 0) return;
  for (int i = 0; i < info.count; ++i) info.block[i].modelA = nullptr;
  QelcSimplifyConvexContacts(info.block, info.count, result, separation);
}

// ---- Facet tests ----

int IxLinesegFacetMaxEdge(CnvFacet* f, const lsVec3* p0, const lsVec3* p1, lsVec3* x, double offset, int& side) {
  const lsVec3& n = f->normal;
  const double d = (f->vertexCount > 0 ? lsv::dot(n, f->ring[0].position) : 0.0) + offset;
  const double s0 = lsv::dot(n, *p0) - d, s1 = lsv::dot(n, *p1) - d;
  side = (s0 > 0.0 && s1 > 0.0) ? 1 : (s0 < 0.0 && s1 < 0.0) ? -1 : 0;
  const lsVec3 e = lsv::sub(*p1, *p0);
  const double ne = lsv::dot(n, e);
  if (std::fabs(ne) < 1e-14) return -2;
  *x = lsv::along(*p0, -s0 / ne, e);
  int worst = -1;
  double most = 0.0;
  for (int i = 0; i < f->vertexCount; ++i) {
    const lsVec3& vi = f->ring[i].position;
    const lsVec3& vj = f->ring[(i + 1) % f->vertexCount].position;
    const double c = lsv::dot(lsv::sub(*x, vi), lsv::cross(lsv::sub(vj, vi), n));
    if (c < most) most = c, worst = i;
  }
  if (worst >= 0) return worst;
  return side == 0 ? -1 : -2;
}

bool IxPointInsideFacet(CnvFacet* f, const lsVec3& x) {
  for (int i = 0; i < f->vertexCount; ++i) {
    const lsVec3& vi = f->ring[i].position;
    const lsVec3& vj = f->ring[(i + 1) % f->vertexCount].position;
    if (lsv::dot(lsv::sub(x, vi), lsv::cross(lsv::sub(vj, vi), f->normal)) < 0.0) return false;
  }
  return true;
}

bool IxPointInsideFacet(CnvFacet* f, const lsVec3& x, lsVec3& edge) {
  double nearest = 0.0;
  for (int i = 0; i < f->vertexCount; ++i) {
    const lsVec3& vi = f->ring[i].position;
    const lsVec3 e = lsv::sub(f->ring[(i + 1) % f->vertexCount].position, vi);
    const lsVec3 m = lsv::cross(e, f->normal);
    const double len = lsv::length(m);
    const double c = len > 0.0 ? lsv::dot(m, lsv::sub(x, vi)) / len : 0.0;
    if (c < 0.0) {
      edge = e;
      return false;
    }
    if (i == 0 || c < nearest) nearest = c, edge = e;
  }
  return true;
}

bool IxLinesegFacet(CnvFacet* f, const lsVec3* p0, const lsVec3* p1, lsVec3* x, double offset) {
  const double d = (f->vertexCount > 0 ? lsv::dot(f->normal, f->ring[0].position) : 0.0) + offset;
  if (!IxLinesegPlane(*x, &f->normal, d, p0, p1)) return false;
  return IxPointInsideFacet(f, *x);
}

// ---- Facet searches ----

bool findSegmentFaceIntersect(const lsVec3& p, const lsVec3& q, const lsVec3& dir, const Convex*, CnvFacet** facet,
                              lsVec3& x) {
  int climbs = 0;
  for (int moves = 0; moves <= 100; ++moves) {
    CnvFacet* f = *facet;
    if (!f) return false;
    if (planeValue(f, p) > 0.0) return false;
    int side = 0;
    const bool facing = lsv::dot(f->normal, dir) > 0.0;
    const int r = facing ? IxLinesegFacetMaxEdge(f, &p, &q, &x, 0.0, side) : -2;
    if (side == 1) return false;
    if (r == -1) return true;
    if (r == -2) {
      // Facing away, or the probe runs along the plane: climb toward a facet facing dir.
      if (climbs++ == 2) return false;
      *facet = climb(f, dir);
      continue;
    }
    *facet = facetAcross(f, r);
    if (!*facet || lsv::dot((*facet)->normal, dir) <= 0.0) return false;
  }
  return false;
}

bool findEdgeFaceIntersect(const lsVec3& p, const lsVec3& q, CnvFacet** facet, lsVec3& x) {
  const lsVec3 e = lsv::sub(q, p);
  if (std::fabs(e.x) <= 1e-7 && std::fabs(e.y) <= 1e-7 && std::fabs(e.z) <= 1e-7) return false;
  const lsVec3 back = lsv::scale(e, -1.0);
  CnvFacet* g = *facet;
  if (!g) return false;
  if (lsv::dot(g->normal, back) <= 0.0) {
    g = climb(g, back);
    if (!g) return false;
  }
  CnvFacet* previous = nullptr;
  for (int moves = 0; moves < 20; ++moves) {
    if (g == previous) return false;
    int side = 0;
    const int r = IxLinesegFacetMaxEdge(g, &p, &q, &x, 0.0, side);
    if (r == -2 || side == 1) return false;
    if (r == -1) {
      *facet = g;
      return true;
    }
    CnvFacet* next = facetAcross(g, r);
    if (!next || next == previous) return false;
    previous = g;
    g = next;
  }
  return false;
}
