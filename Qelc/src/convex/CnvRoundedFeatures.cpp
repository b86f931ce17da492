#include "CnvRoundedFeatures.h"

#include <Zy/ZyArray>
#include <ZyFoundation/ZyLog.h>

#include <cmath>

#include "CnvContactGenerator.h"
#include "QelcContact.h"
#include "lsVec3Math.h"

using lsv::add;
using lsv::cross;
using lsv::dot;
using lsv::scale;
using lsv::sub;

namespace {

// The chosen root of a t² + b t + c = 0; false when there is no real root (or a is 0).
bool chosenRoot(double a, double b, double c, double& t) {
  const double disc = b * b - 4.0 * a * c;
  if (!(disc >= 0.0) || a == 0.0) return false;
  const double s = std::sqrt(disc);
  const double t1 = (s - b) / (2.0 * a);
  const double t2 = (-b - s) / (2.0 * a);
  t = t1 * t2 > 0.0 ? std::fmin(t1, t2) : std::fmax(t1, t2);
  return true;
}

}  // namespace

// |o + tD|² = r²:  (D·D) t² + 2 (o·D) t + o·o - r² = 0.
bool findRaySphereIntersect01(const lsVec3& o, const lsVec3& D, double radius, double& t) {
  if (!chosenRoot(dot(D, D), 2.0 * dot(o, D), dot(o, o) - radius * radius, t)) return false;
  return t >= 0.0 && t <= 1.0;
}

// Side: (ox + t Dx)² + (oy + t Dy)² = r²; an end sphere about (0, 0, ±h) where |z| > h.
bool findRayCapsuleIntersect01(const lsVec3& o, const lsVec3& D, double radius, double halfLength, double& t,
                               int& part) {
  const double a = D.x * D.x + D.y * D.y;
  if (!chosenRoot(a, 2.0 * (o.x * D.x + o.y * D.y), o.x * o.x + o.y * o.y - radius * radius, t)) return false;
  if (!(t > 0.0 && t < 1.0)) return false;
  const double z = o.z + t * D.z;
  if (std::fabs(z) >= radius + halfLength) return false;
  if (std::fabs(z) <= halfLength) {
    part = 0;
    return true;
  }
  part = z > 0.0 ? 1 : -1;
  const lsVec3 oe = {o.x, o.y, o.z - part * halfLength};
  if (!chosenRoot(dot(D, D), 2.0 * dot(oe, D), dot(oe, oe) - radius * radius, t)) return false;
  return t > 0.0 && t < 1.0;
}

// Cap: z(tc) = zc, inside when x² + y² <= r² + 1e-7; side: x² + y² = r² with |z| <= h + 1e-7.
bool findRayCylinderIntersect01(const lsVec3& o, const lsVec3& D, double radius, double halfHeight, double& t,
                                int& part) {
  t = 1.0;
  bool hit = false;
  if (std::fabs(D.z) > 1e-7) {
    const bool outside = std::fabs(o.z) > halfHeight;
    if (outside && D.z * o.z > 0.0) return false;
    const double zc = outside ? (o.z > 0.0 ? halfHeight : -halfHeight) : (D.z > 0.0 ? halfHeight : -halfHeight);
    const double tc = (zc - o.z) / D.z;
    const double x = o.x + tc * D.x, y = o.y + tc * D.y;
    if (tc >= 0.0 && tc <= 1.0 && x * x + y * y <= radius * radius + 1e-7) {
      t = tc;
      part = zc > 0.0 ? 1 : -1;
      hit = true;
    }
  }
  double ts;
  const double a = D.x * D.x + D.y * D.y;
  if (!chosenRoot(a, 2.0 * (o.x * D.x + o.y * D.y), o.x * o.x + o.y * o.y - radius * radius, ts)) return hit;
  if (ts > 0.0 && ts < t && std::fabs(o.z + ts * D.z) <= halfHeight + 1e-7) {
    t = ts;
    part = 0;
    return true;
  }
  return hit;
}

CnvFacet* cnvSupportFacet(const CnvPolyhedronVertex* v, const lsVec3& n) {
  CnvFacet* best = nullptr;
  double bestDot = 0.0;
  for (int i = 0; i < v->facetCount; ++i) {
    CnvFacet* f = v->facets[i];
    if (!f) continue;
    const double k = dot(f->normal, n);
    if (!best || k > bestDot) best = f, bestDot = k;
  }
  return best;
}

bool NpointsTowardInsideFacet(const lsVec3& N, int count, const CnvFacetVertex* ring, const CnvPolyhedronVertex* a,
                              const CnvPolyhedronVertex* b) {
  for (int i = 0; i < count; ++i) {
    const CnvPolyhedronVertex* v = ring[i].vertex;
    if (v != a && v != b) return dot(sub(v->position, a->position), N) > 0.0;
  }
  Zy::ZyAssertImplementation("ConvexConvex", __LINE__, "count >= 1", "NpointsTowardInsideFacet: facet corrupted\n");
  return false;
}

// Edge prev -> cur of a clockwise ring: p is inside when ((p - prev) x (cur - prev)) · n >= 0.
bool pointInsideFacetEdges(const lsVec3& p, const CnvFacet* facet) {
  const int count = facet->vertexCount;
  if (count <= 0) return true;
  const lsVec3* prev = &facet->ring[count - 1].vertex->position;
  for (int i = 0; i < count; ++i) {
    const lsVec3* cur = &facet->ring[i].vertex->position;
    if (dot(cross(sub(p, *prev), sub(*cur, *prev)), facet->normal) < 0.0) return false;
    prev = cur;
  }
  return true;
}

namespace {

constexpr uint8_t kCodeVertex = 0, kCodeEdge = 1, kCodeFace = 2;

// The ray o + t D against A; part 0 for a sphere.
bool rayHit(const CnvRoundedShapeArgs& a, const lsVec3& o, const lsVec3& D, double& t, int& part) {
  switch (a.shape) {
    case CnvRoundedShape::kSphere:
      part = 0;
      return findRaySphereIntersect01(o, D, a.r, t);
    case CnvRoundedShape::kCapsule:
      return findRayCapsuleIntersect01(o, D, a.r, a.h, t, part);
    case CnvRoundedShape::kCylinder:
      return findRayCylinderIntersect01(o, D, a.r, a.h, t, part);
  }
  return false;
}

// A's feature code: a cylinder cap face is 2, every curved surface 3.
uint16_t word(const CnvRoundedShapeArgs& a, int part, uint8_t codeB) {
  const uint8_t codeA = a.shape == CnvRoundedShape::kCylinder && part != 0 ? 2 : 3;
  return static_cast<uint16_t>(codeA | (codeB << 8));
}

QelcContact* addLocal(const CnvRoundedShapeArgs& a, QelcLocalContactInfo& info, const lsVec3& pA, int index1,
                      int index2, uint16_t dimensions, int16_t surface) {
  lsVec3 world;
  a.tmA.transform(pA, world);
  return info.addContact(world, index1, index2, dimensions, surface);
}

lsVec3 unitOrSame(const lsVec3& v) {
  const double l = lsv::length(v);
  return l > 0.0 ? scale(v, 1.0 / l) : v;
}

int vertexIndex(const CnvRoundedShapeArgs& a, const CnvPolyhedronVertex* v) {
  return static_cast<int>(v - a.B->poly->vertices);
}

bool full(const QelcLocalContactInfo& info) { return info.count >= info.capacity; }

bool linked(const QelcLocalContactInfo& info, const CnvPolyhedronVertex* v) {
  for (int i = 0; i < info.count; ++i)
    if (info.block[i].modelA == reinterpret_cast<const QelcModel*>(v)) return true;
  return false;
}

// Sphere: a vertex p inside A that moving 1.01 (-d) along dir leaves gets a contact with minus the
// distance t to the surface along dir, |p + t dir| = r. Capsule and cylinder: the ray
// p -> p - s dir meets the surface at t, the contact's separation s t. s = 1.01 d < 0.
bool tryAddVertexRounded(const CnvRoundedShapeArgs& a, const CnvPolyhedronVertex* v, QelcLocalContactInfo& info,
                         const lsVec3& dir, double s) {
  lsVec3 p;
  a.M.transform(v->position, p);
  double t = 0.0, sep = 0.0;
  int part = 0;
  bool accepted;
  if (a.shape == CnvRoundedShape::kSphere) {
    const double p2 = dot(p, p), r2 = a.r * a.r;
    accepted = p2 < r2;
    const lsVec3 moved = sub(p, scale(dir, s));
    if (!accepted || !(dot(moved, moved) > r2) || !chosenRoot(1.0, 2.0 * dot(dir, p), p2 - r2, t)) return accepted;
    sep = -t;
  } else {
    if (!rayHit(a, p, scale(dir, -s), t, part)) return false;
    accepted = true;
    sep = s * t;
  }
  if (QelcContact* c = addLocal(a, info, p, part, vertexIndex(a, v), word(a, part, kCodeVertex),
                                kQelcContactSurfaceB)) {
    c->separation = sep;
    c->modelA = reinterpret_cast<QelcModel*>(const_cast<CnvPolyhedronVertex*>(v));
  }
  return accepted;
}

bool ringHolds(const CnvFacet* f, const CnvPolyhedronVertex* v) {
  for (int k = 0; k < f->vertexCount; ++k)
    if (f->ring[k].vertex == v) return true;
  return false;
}

// From the world point P on the edge a-b, a ray of length L (r, or r + h for a shape with an
// axis) into each of the edge's two facets, in the facet's plane, finds A's surface; a facet
// contact where that point lies inside the facet.
void tryAddFaceFromEdge(const CnvRoundedShapeArgs& a, const CnvPolyhedronVertex* va, const CnvPolyhedronVertex* vb,
                        const lsVec3& P, QelcLocalContactInfo& info) {
  lsVec3 c;
  a.tmA.inverseTransform(P, c);
  const lsVec3 e = unitOrSame(sub(vb->position, va->position));
  const double L = a.shape == CnvRoundedShape::kSphere ? a.r : a.r + a.h;
  const CnvFacet* first = nullptr;
  for (int i = 0; i < va->facetCount; ++i) {
    const CnvFacet* f = va->facets[i];
    if (!f || f == first || !ringHolds(f, vb)) continue;
    lsVec3 m = unitOrSame(cross(e, f->normal));
    if (!NpointsTowardInsideFacet(m, f->vertexCount, f->ring, va, vb)) m = scale(m, -1.0);
    lsVec3 w;
    a.M.transformWithoutTranslate(m, w);
    w = scale(w, L);
    double t;
    int part = 0;
    if (rayHit(a, c, w, t, part)) {
      const lsVec3 q = add(c, scale(w, t));
      lsVec3 qW, qB;
      a.tmA.transform(q, qW);
      a.B->transform->inverseTransform(qW, qB);
      if (pointInsideFacetEdges(qB, f))
        addLocal(a, info, q, part, static_cast<int>(f - a.B->poly->facets), word(a, part, kCodeFace),
                 kQelcContactSurfaceUnset);
    }
    if (first) return;
    first = f;
  }
}

struct RoundedWalkScratch {
  Zy::ZySet<const CnvPolyhedronVertex*> visited;
  Zy::ZySet<int> edges;
  Zy::ZyArray<CnvPolyhedronVertex*> queue;  // a stack: the last pushed is expanded first
};

// The walk's sets and stack, kept per thread so that a warmed-up step allocates nothing.
RoundedWalkScratch& roundedWalkScratch() {
  thread_local RoundedWalkScratch scratch;
  scratch.visited.clear();
  scratch.edges.clear();
  scratch.queue.clear();
  return scratch;
}

// Tests v's neighbours: an unvisited one by the vertex test, a visited one without a vertex
// contact by the edge test (as is a rejected one); newly tested neighbours within the depth band
// are pushed.
void walkFromVertex(const CnvRoundedShapeArgs& a, CnvPolyhedronVertex* v, const lsVec3& dir, double d,
                    RoundedWalkScratch& w, QelcLocalContactInfo& info, double proj0) {
  if (full(info)) return;
  for (int i = 0; i < v->neighbourCount; ++i) {
    CnvPolyhedronVertex* nb = v->neighbours[i];
    if (w.visited.contains(nb)) {
      if (linked(info, nb)) continue;
      tryAddEdgeRounded(a, nb, v, info, w.edges);
      if (full(info)) return;
      continue;
    }
    w.visited.insert(nb);
    const bool accepted = tryAddVertexRounded(a, nb, info, dir, 1.01 * d);
    if (!accepted) tryAddEdgeRounded(a, nb, v, info, w.edges);
    if (full(info)) return;
    lsVec3 p;
    a.M.transform(nb->position, p);
    if (dot(dir, p) <= proj0 - 1.01 * d) w.queue.push_back(nb);
  }
}

}  // namespace

void tryAddEdgeRounded(const CnvRoundedShapeArgs& a, const CnvPolyhedronVertex* va, const CnvPolyhedronVertex* vb,
                       QelcLocalContactInfo& info, Zy::ZySet<int>& edges) {
  const int id = cnvDirectedEdgeIndex(a.B->poly, va, vb);
  if (!edges.insert(id)) return;
  lsVec3 pa, pb;
  a.M.transform(va->position, pa);
  a.M.transform(vb->position, pb);
  const lsVec3 D = sub(pb, pa);
  double t;
  int part = 0;
  if (!rayHit(a, pa, D, t, part)) return;
  addLocal(a, info, add(pa, scale(D, t)), part, id, word(a, part, kCodeEdge), kQelcContactSurfaceUnset);
}

void tryAddFaceFromMidEdgeRounded(const CnvRoundedShapeArgs& a, QelcLocalContactInfo& info, double eps2) {
  const int present = info.count;
  const CnvPolyhedron* poly = a.B->poly;
  for (int i = 0; i < present; ++i) {
    if (info.block[i].dimensions[1] != kCodeEdge) continue;
    const int id = info.block[i].index2;
    const CnvPolyhedronVertex* va = &poly->vertices[id / 200];
    const CnvPolyhedronVertex* vb = va->neighbours[id % 200];
    const int opp = cnvDirectedEdgeOppositeIndex(poly, va, vb);
    for (int j = 0; j < info.count; ++j) {
      if (j == i) continue;
      const QelcContact& cj = info.block[j];
      const lsVec3 mid = scale(add(info.block[i].position, cj.position), 0.5);
      if (cj.dimensions[1] == kCodeEdge) {
        if (j < i || cj.index2 != opp) continue;
        tryAddFaceFromEdge(a, va, vb, mid, info);
        break;
      }
      if (cj.dimensions[1] != kCodeVertex) continue;
      const lsVec3 gap = sub(info.block[i].position, cj.position);
      const bool far = dot(gap, gap) > eps2;
      const auto* link = reinterpret_cast<const CnvPolyhedronVertex*>(cj.modelA);
      if (far && (link == va || link == vb)) tryAddFaceFromEdge(a, va, vb, mid, info);
    }
  }
}

void cnvRoundedWalk(const CnvRoundedShapeArgs& a, QelcLocalContactInfo& info, CnvPolyhedronVertex* start,
                    const lsVec3& dir, double d) {
  if (!start) return;
  RoundedWalkScratch& w = roundedWalkScratch();
  tryAddVertexRounded(a, start, info, dir, 1.01 * d);
  w.visited.insert(start);
  w.queue.push_back(start);
  lsVec3 p;
  a.M.transform(start->position, p);
  const double proj0 = dot(dir, p);
  while (w.queue.size() > 0) {
    CnvPolyhedronVertex* v = w.queue.back();
    w.queue.pop_back();
    walkFromVertex(a, v, dir, d, w, info, proj0);
  }
  tryAddFaceFromMidEdgeRounded(a, info, 0.01 * d * d);
}
