/*
 * Builds and edits the vertex, edge and facet records of plain convex hulls, and answers support
 * point, edge number and facet queries on them. A builder takes cleared memory, fills positions
 * and facet rings, links each vertex to its facets and neighbours, and hands the record to the
 * caller, who releases it with cnvFreeHull. The neighbour lists carry the rest: the support search
 * climbs along them, and a directed edge is numbered by its slot in them. Edge numbers therefore
 * hold only while the order of those lists stays as it was when the numbers were taken.
 */
#include "CnvPolyhedron.h"

#include <ZyFoundation/ZyLog.h>

#include <cmath>
#include <cstddef>

#include "CnvAllocInternal.h"
#include "CnvGjk.h"
#include "CxConvex.h"
#include "QelCheck.h"
#include "QelMemoryAPI.h"
#include "QelScalar.h"
#include "QelcPrimitives.h"
#include "QelcPrimitivesInternal.h"
#include "lsVec3Math.h"

// A vertex pointer is read as a pointer to its position (support points, simplex entries).
static_assert(offsetof(CnvPolyhedronVertex, position) == 0, "position leads the vertex");

namespace {

// Corner table of the unit box: CnvResizeBox scales row i by the half extents.
constexpr double kUnitBoxCorners[8][3] = {{-1, 1, 1},   {1, -1, -1}, {1, 1, -1},  {1, -1, 1},
                                          {-1, -1, -1}, {1, 1, 1},   {-1, -1, 1}, {-1, 1, -1}};

// The six faces of the unit box: outward normal and the corners clockwise seen from outside.
struct BoxFace {
  double normal[3];
  int ring[4];
};
// The ring order carries meaning: cross(edge, normal) has to point into the face, because the
// facet tests count that side as inside. In the first face the edge from corner 0 to corner 6 is
// (0, -2, 0); crossed with (-1, 0, 0) it gives (0, 0, -2), from the edge at z = 1 down into the
// face.
constexpr BoxFace kUnitBoxFaces[6] = {
    {{-1, 0, 0}, {0, 6, 4, 7}}, {{1, 0, 0}, {5, 2, 1, 3}},  {{0, -1, 0}, {6, 3, 1, 4}},
    {{0, 1, 0}, {0, 7, 2, 5}},  {{0, 0, -1}, {7, 4, 1, 2}}, {{0, 0, 1}, {0, 5, 3, 6}},
};

bool contains(CnvPolyhedronVertex* const* list, int count, const CnvPolyhedronVertex* v) {
  for (int i = 0; i < count; ++i)
    if (list[i] == v) return true;
  return false;
}

// Fills the facet lists and the neighbour lists of every vertex from the facet rings (two
// vertices are neighbours when they follow each other in some ring), then orders the neighbour
// rings. Every array comes from the memory table; false when one cannot be had (what was made
// stays in the record for cnvFreeHull).
bool linkFromRings(CnvPolyhedron* p) {
  // The first pass only counts, to size the lists. It relies on the counters starting at zero, as
  // cleared memory leaves them.
  for (int f = 0; f < p->facetCount; ++f)
    for (int k = 0; k < p->facets[f].vertexCount; ++k) ++p->facets[f].ring[k].vertex->facetCount;
  for (int i = 0; i < p->vertexCount; ++i) {
    CnvPolyhedronVertex& v = p->vertices[i];
    // A vertex has at most two ring neighbours per facet.
    v.facets = cnvAllocCleared<CnvFacet*>(v.facetCount);
    // This is an upper bound: a box corner lies in 3 facets and gets 6 places but fills 3, since
    // two facets sharing an edge offer the same neighbour.
    v.neighbours = cnvAllocCleared<CnvPolyhedronVertex*>(2 * v.facetCount);
    // A vertex that lies in no facet asks for zero entries, so a null result is an error only when
    // the count is positive.
    if (v.facetCount > 0 && (!v.facets || !v.neighbours)) return false;
    // The count goes back to zero to serve as the write position of the next pass, which brings it
    // up to the same number again.
    v.facetCount = 0;
  }
  for (int f = 0; f < p->facetCount; ++f) {
    CnvFacet& facet = p->facets[f];
    const int n = facet.vertexCount;
    for (int k = 0; k < n; ++k) {
      CnvPolyhedronVertex* v = facet.ring[k].vertex;
      v->facets[v->facetCount++] = &facet;
      // Adding n before the remainder keeps the index from going negative: for k = 0 and n = 4 the
      // previous corner is 3.
      CnvPolyhedronVertex* around[2] = {facet.ring[(k + n - 1) % n].vertex, facet.ring[(k + 1) % n].vertex};
      for (CnvPolyhedronVertex* w : around)
        if (w != v && !contains(v->neighbours, v->neighbourCount, w)) v->neighbours[v->neighbourCount++] = w;
    }
  }
  // Ordering comes last because it needs complete neighbour lists and final positions.
  cnvOrderEdgeLists(p);
  return true;
}

// The angle key of cnvOrderEdgeLists: atan2(s, u·w) + π (single precision), s = |u × w| signed
// by (u × w)·a. Small when w follows u turning clockwise about a.
double ringKey(const lsVec3& u, const lsVec3& w, const lsVec3& a) {
  // The length of u × w has no sign, so the axis supplies it. With a = +z and u = +x, w = -y gives
  // s = -1 and a key of π/2, while w = +y gives 3π/2. The lengths of u and w scale both arguments
  // of atan2 alike and so do not affect the key. The added constant lies slightly above π, which
  // keeps the key positive.
  lsVec3 c;
  lsVec3::cross(u, w, c);
  double s = lsv::length(c);
  if (lsv::dot(c, a) < 0.0) s = -s;
  return std::atan2(s, lsv::dot(u, w)) + 3.1415927410125732;
}

}  // namespace

// Reorders each neighbour list in place, starting from whichever neighbour stands first, which
// keeps its place. Call it before any directed edge index is taken, since those indices contain
// the slot. A null or empty polyhedron is left alone.
void cnvOrderEdgeLists(CnvPolyhedron* polyhedron) {
  if (!polyhedron || polyhedron->vertexCount <= 0) return;
  const int n = polyhedron->vertexCount;
  lsVec3 centre = {0.0, 0.0, 0.0};
  // The mean of three or fewer points lies in their own plane and would give no axis out of it, so
  // the origin serves for them.
  if (n >= 4) {
    for (int i = 0; i < n; ++i) centre = lsv::add(centre, polyhedron->vertices[i].position);
    centre = lsv::scale(centre, 1.0 / n);
  }
  for (int i = 0; i < n; ++i) {
    CnvPolyhedronVertex& v = polyhedron->vertices[i];
    const int k = v.neighbourCount;
    // One or two neighbours form the same ring in either order, so the vertices of a segment or a
    // triangle stop here.
    if (k < 3) continue;
    // The axis runs from the centre out through the vertex and settles which turn counts as
    // clockwise. A vertex lying on the centre falls back to its direction from the origin, and one
    // lying on both to a fixed x axis, so there is no division by a length near zero.
    lsVec3 axis = lsv::sub(v.position, centre);
    const double r = lsv::length(axis);
    if (r >= 1e-5) {
      axis = lsv::scale(axis, 1.0 / r);
    } else if (lsv::length(v.position) > 1e-5) {
      axis = lsv::scale(v.position, 1.0 / lsv::length(v.position));
    } else {
      axis = {1.0, 0.0, 0.0};
    }
    // Selection: place i + 1 gets the neighbour reached first turning clockwise from place i.
    for (int j = 0; j + 1 < k; ++j) {
      const lsVec3 from = lsv::sub(v.neighbours[j]->position, v.position);
      int best = j + 1;
      double bestKey = ringKey(from, lsv::sub(v.neighbours[best]->position, v.position), axis);
      for (int m = j + 2; m < k; ++m) {
        const double key = ringKey(from, lsv::sub(v.neighbours[m]->position, v.position), axis);
        // The strict comparison lets the earlier neighbour win a tie, so the same input gives the
        // same order.
        if (key < bestKey) best = m, bestKey = key;
      }
      // Swapping, rather than overwriting, keeps the list a permutation: the displaced neighbour
      // is still a candidate for the later places.
      CnvPolyhedronVertex* t = v.neighbours[j + 1];
      v.neighbours[j + 1] = v.neighbours[best];
      v.neighbours[best] = t;
    }
  }
}

// The box has half extents of 1, so its edges are 2 long. Its vertices stand in the order of the
// corner table, which CnvResizeBox relies on.
CnvPolyhedron* CnvCreateUnitBox() {
  CnvPolyhedron* p = cnvAllocCleared<CnvPolyhedron>(1);
  if (p) {
    p->vertices = cnvAllocCleared<CnvPolyhedronVertex>(8);
    p->facets = cnvAllocCleared<CnvFacet>(6);
  }
  bool ok = p && p->vertices && p->facets;
  if (ok) {
    // The counts are set only once both arrays exist, because linkFromRings and cnvFreeHull loop
    // by them.
    p->vertexCount = 8;
    p->facetCount = 6;
    for (int i = 0; i < 8; ++i)
      p->vertices[i].position = {kUnitBoxCorners[i][0], kUnitBoxCorners[i][1], kUnitBoxCorners[i][2]};
    for (int f = 0; f < 6 && ok; ++f) {
      CnvFacet& facet = p->facets[f];
      facet.normal = {kUnitBoxFaces[f].normal[0], kUnitBoxFaces[f].normal[1], kUnitBoxFaces[f].normal[2]};
      facet.ring = cnvAllocCleared<CnvFacetVertex>(4);
      ok = facet.ring != nullptr;
      if (!ok) break;
      facet.vertexCount = 4;
      for (int k = 0; k < 4; ++k) {
        CnvPolyhedronVertex* v = &p->vertices[kUnitBoxFaces[f].ring[k]];
        // Each corner holds its own copy of the position and the normal, so whoever moves a vertex
        // must refresh the rings as well.
        facet.ring[k] = {v, v->position, facet.normal};
      }
    }
    ok = ok && linkFromRings(p);
  }
  if (!ok) {
    Zy::LogError("CnvCreateUnitBox: Allocation failed for the unit box polyhedron.\n");
    cnvFreeHull(p);
    return nullptr;
  }
  return p;
}

// Positions are computed from the corner table and not from the current ones, so repeated resizing
// accumulates no rounding error. Half extents (2, 3, 4) put vertex 0 at (-2, 3, 4). Normals, rings
// and neighbour order are kept, which is valid for positive extents, as stretching along the axes
// turns no face.
void CnvResizeBox(CnvPolyhedron* box, const double* halfExtents) {
  QEL_REFUSE_NULL(box, , "Polyhedron");
  QEL_REFUSE_NULL(halfExtents, , "Half extents");
  QEL_REFUSE_IF(box->vertexCount != 8 || box->facetCount != 6, , "The polyhedron is not a unit box.\n");
  QEL_REFUSE_IF(!QelIsFinite3(halfExtents), , "The half extents are not finite.\n");
  for (int i = 0; i < 8; ++i)
    box->vertices[i].position = {kUnitBoxCorners[i][0] * halfExtents[0], kUnitBoxCorners[i][1] * halfExtents[1],
                                 kUnitBoxCorners[i][2] * halfExtents[2]};
  // The facet tests read the ring copies and not the vertices; without this loop they would still
  // see the old box.
  for (int f = 0; f < box->facetCount; ++f)
    for (int k = 0; k < box->facets[f].vertexCount; ++k) {
      CnvFacetVertex& corner = box->facets[f].ring[k];
      corner.position = corner.vertex->position;
    }
}

namespace {

// The neighbour arrays are checked because setSegment writes their first entry without allocating
// them.
bool isSegment(const CnvPolyhedron* p) {
  return p->vertexCount == 2 && p->facetCount == 0 && p->vertices && p->vertices[0].neighbours &&
         p->vertices[1].neighbours;
}

// Writes the two end points and the links of a segment made by cnvCreateLineSeg.
void setSegment(CnvPolyhedron* p, const lsVec3& a, const lsVec3& b) {
  for (int i = 0; i < 2; ++i) {
    CnvPolyhedronVertex& v = p->vertices[i];
    v.position = i == 0 ? a : b;
    v.facetCount = 0;
    // Segments made here never receive a facet list, so clearing the pointer drops no memory.
    v.facets = nullptr;
    v.neighbourCount = 1;
    // Each end links to the other, which is what lets the support search cross the segment.
    v.neighbours[0] = &p->vertices[1 - i];
  }
}

lsVec3 vec(const double* d) { return {d[0], d[1], d[2]}; }

}  // namespace

namespace {

// A segment from a to b; null with an error naming caller when memory runs out.
CnvPolyhedron* makeSegment(const lsVec3& a, const lsVec3& b, const char* caller) {
  CnvPolyhedron* p = cnvAllocCleared<CnvPolyhedron>(1);
  if (p) p->vertices = cnvAllocCleared<CnvPolyhedronVertex>(2);
  bool ok = p && p->vertices;
  // Counted before the neighbour arrays, so that cnvFreeHull frees whichever of them was made.
  if (ok) p->vertexCount = 2;
  for (int i = 0; ok && i < 2; ++i) {
    p->vertices[i].neighbours = cnvAllocCleared<CnvPolyhedronVertex*>(1);
    ok = p->vertices[i].neighbours != nullptr;
  }
  // The record itself may be null here; cnvFreeHull returns at once in that case.
  if (!ok) {
    Zy::LogError("%s: Allocation failed for the segment polyhedron.\n", caller);
    cnvFreeHull(p);
    return nullptr;
  }
  setSegment(p, a, b);
  return p;
}

}  // namespace

// Coinciding points are accepted and give a segment of zero length.
CnvPolyhedron* cnvCreateLineSeg(const double* a, const double* b) {
  QEL_REFUSE_NULL(a, nullptr, "First point");
  QEL_REFUSE_NULL(b, nullptr, "Second point");
  QEL_REFUSE_IF(!QelIsFinite3(a) || !QelIsFinite3(b), nullptr, "The end points are not finite.\n");
  return makeSegment(vec(a), vec(b), __func__);
}

// The segment lies on the z axis, centred on the origin, with vertex 0 at +halfLength: 0.5 gives
// (0, 0, 0.5) and (0, 0, -0.5).
CnvPolyhedron* cnvCreateLineSegment(double halfLength) {
  QEL_REFUSE_IF(!std::isfinite(halfLength), nullptr, "The half length is not finite.\n");
  return makeSegment({0.0, 0.0, halfLength}, {0.0, 0.0, -halfLength}, __func__);
}

// Moves the ends in place without allocating and returns the same pointer. A null return means the
// call was refused: the segment is unchanged and still belongs to the caller.
CnvPolyhedron* _modifyLineSegment(CnvPolyhedron* segment, const double* a, const double* b) {
  QEL_REFUSE_NULL(segment, nullptr, "Polyhedron");
  QEL_REFUSE_NULL(a, nullptr, "First point");
  QEL_REFUSE_NULL(b, nullptr, "Second point");
  QEL_REFUSE_IF(!isSegment(segment), nullptr, "The polyhedron is not a segment.\n");
  QEL_REFUSE_IF(!QelIsFinite3(a) || !QelIsFinite3(b), nullptr, "The end points are not finite.\n");
  setSegment(segment, vec(a), vec(b));
  return segment;
}

// Keeps the vertex order of cnvCreateLineSegment, so vertex 0 remains the end at +halfLength.
CnvPolyhedron* modifyLineSegment(CnvPolyhedron* segment, double halfLength) {
  QEL_REFUSE_NULL(segment, nullptr, "Polyhedron");
  QEL_REFUSE_IF(!isSegment(segment), nullptr, "The polyhedron is not a segment.\n");
  QEL_REFUSE_IF(!std::isfinite(halfLength), nullptr, "The half length is not finite.\n");
  setSegment(segment, {0.0, 0.0, halfLength}, {0.0, 0.0, -halfLength});
  return segment;
}

// A null point means the origin, which the cleared memory already holds. The vertex has no
// neighbours, so a support search ends on it at once.
CnvPolyhedron* cnvCreatePoint(const double* point) {
  QEL_REFUSE_IF(point && !QelIsFinite3(point), nullptr, "The point is not finite.\n");
  CnvPolyhedron* p = cnvAllocCleared<CnvPolyhedron>(1);
  if (p) p->vertices = cnvAllocCleared<CnvPolyhedronVertex>(1);
  if (!p || !p->vertices) {
    Zy::LogError("cnvCreatePoint: Allocation failed for the point polyhedron.\n");
    cnvFreeHull(p);
    return nullptr;
  }
  p->vertexCount = 1;
  if (point) p->vertices[0].position = vec(point);
  return p;
}

// Makes a single facet facing along the given normal. The normal is stored as passed, neither
// scaled nor compared with the point order, so the caller must supply a matching pair: for +z, the
// points (0,0,0), (0,1,0), (1,0,0) run clockwise seen from above, and cross(edge, normal) of the
// first edge is (1,0,0), toward the third point.
CnvPolyhedron* cnvCreateTriangle(const double* p0, const double* p1, const double* p2, const double* normal) {
  QEL_REFUSE_IF(!p0 || !p1 || !p2, nullptr, "Point is null.\n");
  QEL_REFUSE_NULL(normal, nullptr, "Normal");
  QEL_REFUSE_IF(!QelIsFinite3(p0) || !QelIsFinite3(p1) || !QelIsFinite3(p2) || !QelIsFinite3(normal), nullptr,
                "The points or the normal are not finite.\n");
  CnvPolyhedron* p = cnvAllocCleared<CnvPolyhedron>(1);
  if (p) {
    p->vertices = cnvAllocCleared<CnvPolyhedronVertex>(3);
    p->facets = cnvAllocCleared<CnvFacet>(1);
  }
  bool ok = p && p->vertices && p->facets;
  // Counted before the arrays below, so that a failure part-way frees what was made.
  if (ok) {
    p->vertexCount = 3;
    p->facetCount = 1;
    p->facets[0].ring = cnvAllocCleared<CnvFacetVertex>(3);
    ok = p->facets[0].ring != nullptr;
  }
  for (int i = 0; ok && i < 3; ++i) {
    p->vertices[i].facets = cnvAllocCleared<CnvFacet*>(1);
    p->vertices[i].neighbours = cnvAllocCleared<CnvPolyhedronVertex*>(2);
    ok = p->vertices[i].facets && p->vertices[i].neighbours;
  }
  if (!ok) {
    Zy::LogError("cnvCreateTriangle: Allocation failed for the triangle polyhedron.\n");
    cnvDeleteTriangle(p);
    return nullptr;
  }
  const double* points[3] = {p0, p1, p2};
  CnvFacet& facet = p->facets[0];
  facet.vertexCount = 3;
  facet.normal = vec(normal);
  for (int i = 0; i < 3; ++i) {
    CnvPolyhedronVertex& v = p->vertices[i];
    v.position = vec(points[i]);
    v.facetCount = 1;
    v.facets[0] = &facet;
    v.neighbourCount = 2;
    // The remainder wraps round the triangle: vertex 2 gets vertices 0 and 1.
    v.neighbours[0] = &p->vertices[(i + 1) % 3];
    v.neighbours[1] = &p->vertices[(i + 2) % 3];
    facet.ring[i] = {&v, v.position, facet.normal};
  }
  cnvOrderEdgeLists(p);
  return p;
}

void cnvDeleteTriangle(CnvPolyhedron* triangle) { cnvFreeHull(triangle); }

// Works on half-built records too, provided the counts never exceed what was allocated. The inner
// arrays go first, since their addresses are read from the vertex and facet arrays. The lists hold
// pointers into those same arrays, so only the lists themselves are released, not what they point
// to.
void cnvFreeHull(CnvPolyhedron* polyhedron) {
  if (!polyhedron) return;
  if (polyhedron->vertices) {
    for (int i = 0; i < polyhedron->vertexCount; ++i) {
      QelMemoryAPI->destroy(polyhedron->vertices[i].facets);
      QelMemoryAPI->destroy(polyhedron->vertices[i].neighbours);
    }
  }
  QelMemoryAPI->destroy(polyhedron->vertices);
  if (polyhedron->facets)
    for (int f = 0; f < polyhedron->facetCount; ++f) QelMemoryAPI->destroy(polyhedron->facets[f].ring);
  QelMemoryAPI->destroy(polyhedron->facets);
  QelMemoryAPI->destroy(polyhedron);
}

namespace {

// The cylinder's exact support point for a local direction, written into slot k of its cache.
lsVec3* cylinderSupport(CnvPolyhedron* cylinder, GjkLocalCoords* local, int k, double* value,
                        const lsVec3* direction) {
  // The result points into the cache and holds only until this slot is written again. The inUse
  // flags are not changed here.
  lsVec3& slot = local->slots[k];
  QelcCylinderMaximumPointLocal(reinterpret_cast<const QelcGeometry*>(cylinder), &direction->x, &slot.x);
  *value = lsv::dot(slot, *direction);
  return &slot;
}

// The first free slot among 0 to 2, else 3: a simplex keeps at most three points when it asks for
// a support, so one of the first three is free then.
int freeSlot(const GjkLocalCoords* local) {
  // With slots 0 and 2 in use, the answer is 1.
  for (int k = 0; k < 3; ++k)
    if (!local->inUse[k]) return k;
  return 3;
}

}  // namespace

// Climbs the vertex graph, moving to the best neighbour until none is better; on a convex hull
// such a vertex is the overall maximum. On the unit box with direction (1, 2, 3), starting at
// vertex 4, the value goes -6, 0, 4, 6 through vertices 4, 6, 0 and 5. A start near the answer,
// such as the previous result, shortens the climb.
lsVec3* support_function(CnvPolyhedron* polyhedron, GjkLocalCoords* local, lsVec3* start, double* value,
                         const lsVec3* direction) {
  QEL_REFUSE_NULL(polyhedron, nullptr, "Polyhedron");
  QEL_REFUSE_NULL(value, nullptr, "Value");
  QEL_REFUSE_NULL(direction, nullptr, "Direction");
  // When a cache is given, the first argument is really a cylinder geometry behind a cast pointer,
  // so this branch has to come before any polyhedron field is read.
  if (local) return cylinderSupport(polyhedron, local, freeSlot(local), value, direction);
  QEL_REFUSE_IF(polyhedron->vertexCount <= 0, nullptr, "The polyhedron has no vertices.\n");
  // The start must be a position inside this polyhedron's own vertex array, since it is read back
  // as the whole vertex. Null starts at vertex 0.
  CnvPolyhedronVertex* current = start ? reinterpret_cast<CnvPolyhedronVertex*>(start) : polyhedron->vertices;
  const CnvPolyhedronVertex* previous = nullptr;
  double best = lsv::dot(current->position, *direction);
  for (;;) {
    CnvPolyhedronVertex* next = nullptr;
    for (int i = 0; i < current->neighbourCount; ++i) {
      CnvPolyhedronVertex* w = current->neighbours[i];
      // The vertex just left has a lower value and could not win, so its product is saved.
      if (w == previous) continue;
      const double d = lsv::dot(w->position, *direction);
      // Only a strict gain moves the search, so it cannot circle among equally good vertices, as
      // on a face perpendicular to the direction.
      if (d > best) best = d, next = w;
    }
    if (!next) break;
    previous = current;
    current = next;
  }
  *value = best;
  return &current->position;
}

// The number is 200 times the index of a plus the slot of b in its list: vertex 3 and slot 2 give
// 602. Numbers stay unique while no vertex has more than 200 neighbours. The two directions of one
// edge have different numbers.
int cnvDirectedEdgeIndex(const CnvPolyhedron* polyhedron, const CnvPolyhedronVertex* a, const CnvPolyhedronVertex* b) {
  for (int slot = 0; slot < a->neighbourCount; ++slot)
    if (a->neighbours[slot] == b) return 200 * static_cast<int>(a - polyhedron->vertices) + slot;
  Zy::LogError("cnvDirectedEdgeIndex: the two vertices should make an edge\n");
  return 0;
}

// Numbers the same edge from its other end, as cnvDirectedEdgeIndex does with a and b swapped, but
// reports a missing edge through an assertion.
int cnvDirectedEdgeOppositeIndex(const CnvPolyhedron* polyhedron, const CnvPolyhedronVertex* a,
                                 const CnvPolyhedronVertex* b) {
  for (int slot = 0; slot < b->neighbourCount; ++slot)
    if (b->neighbours[slot] == a) return 200 * static_cast<int>(b - polyhedron->vertices) + slot;
  Zy::ZyAssertImplementation("cnv", __LINE__, "a is a neighbour of b", "cnvDirectedEdgeOppositeIndex: edge not found.\n");
  return 0;
}

lsVec3* support_function2(CnvPolyhedron* polyhedron, GjkLocalCoords* local, lsVec3* start, double* value,
                          const lsVec3* direction) {
  // Without a cache this is the ordinary climb; the other null arguments go the same way so that
  // support_function refuses them.
  if (!local || !polyhedron || !value || !direction)
    return support_function(polyhedron, local, start, value, direction);
  int slot = freeSlot(local);
  // When start is itself a cache slot, that slot is reused even if marked in use, so the point
  // start refers to is overwritten by the new one. The match is by address, not by value.
  for (int k = 0; k < 4; ++k)
    if (start == &local->slots[k]) slot = k;
  return cylinderSupport(polyhedron, local, slot, value, direction);
}

// ---- Facets of a convex geometry ----

namespace {

// The polyhedron of a convex geometry, or null (debug message naming caller). Other records keep
// other fields where the convex keeps its polyhedron: they are refused by their type id.
const CnvPolyhedron* polyhedronOf(const QelcGeometry* geometry, const char* caller) {
  const CxConvex* convex = qelprim::recordOf<CxConvex>(geometry, kQelcGeometryConvex, "convex", caller);
  if (!convex) return nullptr;
  const CnvPolyhedron* p = convex->polyhedron;
  if (!p) QelRefuse(caller, "The geometry has no polyhedron.\n");
  return p;
}

// Facet i of a convex geometry's polyhedron, or null (debug message naming caller).
const CnvFacet* facetOf(const QelcGeometry* geometry, int i, const char* caller) {
  const CnvPolyhedron* p = polyhedronOf(geometry, caller);
  if (!p) return nullptr;
  // The index is checked here once for all the facet queries below; cornerOf relies on it before
  // reading the facet's corner count.
  if (i < 0 || i >= p->facetCount) {
    QelRefuse(caller, "The facet index %d is outside [0, %d).\n", i, p->facetCount);
    return nullptr;
  }
  return &p->facets[i];
}

// Corner k of facet i, or null (debug message naming caller).
const CnvFacetVertex* cornerOf(const QelcGeometry* geometry, int i, int k, const char* caller) {
  const CnvFacet* f = facetOf(geometry, i, caller);
  if (!f) return nullptr;
  if (k < 0 || k >= f->vertexCount) {
    QelRefuse(caller, "The corner index %d is outside [0, %d).\n", k, f->vertexCount);
    return nullptr;
  }
  return &f->ring[k];
}

}  // namespace

// Zero stands for a refused geometry as well as for a hull without facets, such as a point or a
// segment.
int QelcConvexMeshGetPolygonCount(const QelcGeometry* geometry) {
  const CnvPolyhedron* p = polyhedronOf(geometry, __func__);
  return p ? p->facetCount : 0;
}

int QelcConvexMeshGetPolygonVertexCount(const QelcGeometry* geometry, int i) {
  const CnvFacet* f = facetOf(geometry, i, __func__);
  return f ? f->vertexCount : 0;
}

// The pointer leads into the facet's ring and stays the polyhedron's property: it shows new values
// after CnvResizeBox and ends with cnvFreeHull.
const lsVec3* QelcConvexMeshGetPolygonVertexPtr(const QelcGeometry* geometry, int i, int k) {
  const CnvFacetVertex* c = cornerOf(geometry, i, k, __func__);
  return c ? &c->position : nullptr;
}

// On a refused index or geometry the output keeps its former content, so the caller cannot take it
// as a sign of success.
void QelcConvexMeshGetPolygonVertex(const QelcGeometry* geometry, int i, int k, double* out) {
  QEL_REFUSE_NULL(out, , "Output");
  const CnvFacetVertex* c = cornerOf(geometry, i, k, __func__);
  if (!c) return;
  out[0] = c->position.x, out[1] = c->position.y, out[2] = c->position.z;
}

void QelcConvexMeshGetPolygonNormal(const QelcGeometry* geometry, int i, double* out) {
  QEL_REFUSE_NULL(out, , "Output");
  const CnvFacet* f = facetOf(geometry, i, __func__);
  if (!f) return;
  out[0] = f->normal.x, out[1] = f->normal.y, out[2] = f->normal.z;
}

// Reads the convex record directly, so it needs no polyhedron. Zero is also the answer for a
// geometry that is refused.
double QelcConvexGetRadius(const QelcGeometry* geometry) {
  const CxConvex* convex = qelprim::recordOf<CxConvex>(geometry, kQelcGeometryConvex, "convex", __func__);
  return convex ? convex->roundingRadius : 0.0;
}
