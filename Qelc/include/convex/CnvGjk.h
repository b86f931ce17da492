#pragma once
// Distance and overlap of two convex shapes by GJK, with the expanding polytope for the depth of
// overlapping cores. A shape is a polyhedron core (or, on a cylinder side, the cylinder geometry
// read through a support cache) placed by a transform and grown by a rounding radius. The simplex
// survives between calls in the pair's coherence record, so a resting pair converges in one or
// two iterations; support walks start where the last one ended.
//
// Directions: the separating vector points from the second shape toward the first; simplex
// differences in the loop are (point on B) - (point on A).
#include "CnvPolyhedron.h"
#include "lsTransform.h"
#include "lsVec3.h"

// One GJK shape, built on the caller's stack.
struct Convex {
  CnvPolyhedron* poly;     // the core; the cylinder geometry record on a side with a support cache
  lsTransform* transform;  // local to world; null is the identity
  double radius;           // rounding radius
};

// Support cache of a cylinder side: the cylinder has no vertex array for the simplex to point into.
struct GjkLocalCoords {
  unsigned char inUse[4];  // 1 when the slot holds a point of the current simplex
  lsVec3 slots[4];         // cylinder support points, cylinder frame
};

// The simplex: local points on each shape (vertex positions or cache slots) and the last support
// points, where the next walks start. count 0 marks a record that was never initialised.
struct Simplex {
  int count;
  lsVec3* pointsA[4];
  lsVec3* pointsB[4];
  lsVec3* lastA;
  lsVec3* lastB;
};

// World data of one call. Kept inline rather than allocated, so a warm step allocates nothing.
struct SimplexCoords_ {
  lsVec3 worldA[4];
  lsVec3 worldB[4];
  double lambda[4];  // barycentric weights; lambda[0] starts at 1
};

// A one-point starting simplex (each side's first vertex, or a cylinder's support point along the
// separating vector in slot 0) and separation = normalised difference of the translations, (1, 0, 0)
// when they coincide.
void SimplexInit(Simplex* simplex, GjkLocalCoords* localA, GjkLocalCoords* localB, lsVec3* separation,
                 const Convex* a, const Convex* b);
// worldA (respectively worldB) of the simplex's points under the transform (null: copied).
void SimplexCoordsInit1(SimplexCoords_* coords, const Simplex* simplex, const CnvPolyhedron* poly,
                        const lsTransform* transform);
void SimplexCoordsInit2(SimplexCoords_* coords, const Simplex* simplex, const CnvPolyhedron* poly,
                        const lsTransform* transform);

// As support_function, except that with a cache the point goes into the slot that start points to
// (the first free slot, as support_function picks it, when start is not one of the cache's slots).
lsVec3* support_function2(CnvPolyhedron* polyhedron, GjkLocalCoords* local, lsVec3* start, double* value,
                          const lsVec3* direction);

// GJK on the two cores with margin (the sum of the rounding radii). Codes: 0 the simplex holds the
// origin (squared distance 0); 1 the cores touch (squared distance below 1e-16); 2 closer than the
// margin; 3 at least the margin apart; 4 no progress or 30 points spent. witnessA, witnessB receive
// the closest points of the last iteration, squaredDistance their squared distance.
int GjkLoop(CnvPolyhedron* polyA, CnvPolyhedron* polyB, const lsTransform* transformA,
            const lsTransform* transformB, lsVec3* witnessA, lsVec3* witnessB, Simplex* simplex,
            SimplexCoords_* coords, GjkLocalCoords* localA, GjkLocalCoords* localB, double margin,
            double* squaredDistance);
// GjkLoop run to convergence for distance queries: no code 1, no early separating-axis exit, a failed
// subset selection keeps the weights it has.
int GjkLoopDistance(CnvPolyhedron* polyA, CnvPolyhedron* polyB, const lsTransform* transformA,
                    const lsTransform* transformB, lsVec3* witnessA, lsVec3* witnessB, Simplex* simplex,
                    SimplexCoords_* coords, GjkLocalCoords* localA, GjkLocalCoords* localB, double margin,
                    double* squaredDistance);

// The contact entry: the signed distance of the cores. Overlapping or touching cores get the
// penetration search's result; cores at least the margin apart get sqrt(margin² + 1), a value past
// the margin rather than the gap. separation is the unit vector from B toward A. The flag is the
// penetration search's.
double GjkQel(const Convex* a, const Convex* b, Simplex* simplex, GjkLocalCoords* localA, GjkLocalCoords* localB,
              lsVec3* separation, bool* flag);
// The distance entry: the distance of the rounded shapes (negative when they overlap), with the
// closest points on the rounded surfaces; flag is raised when the loop made no progress.
double GjkDistance(const Convex* a, const Convex* b, Simplex* simplex, GjkLocalCoords* localA,
                   GjkLocalCoords* localB, lsVec3* closestA, lsVec3* closestB, bool* flag);

// d . (support of A along d - support of B along -d) - offset, d in world; the supports (world) are
// written out and become the simplex's last points.
double findSupportVertex(const Convex* a, const Convex* b, Simplex* simplex, GjkLocalCoords* localA,
                         GjkLocalCoords* localB, const lsVec3* direction, lsVec3* supportA, lsVec3* supportB,
                         double offset);

// The neighbour after (direction 1) or before (any other value) neighbour in vertex's ring, wrapping;
// a neighbour not in the ring counts as past the end; a null vertex gives neighbour back.
CnvPolyhedronVertex* NextVertexInRing(const CnvPolyhedron* polyhedron, const CnvPolyhedronVertex* vertex,
                                      CnvPolyhedronVertex* neighbour, int direction);
// True when point's projection onto the triangle's plane lies inside it or on its border.
bool pointInsideTri(const lsVec3* triangle, const lsVec3* point);

// Depth of overlapping cores by the expanding polytope, started from the final GJK simplex: minus the
// depth, separation the unit vector from B toward A; 1.0 (separation untouched) for a one-point
// simplex, 0 and -u for cores touching along a segment. flag is raised when a support lies behind
// its face (the search is numerically inconsistent). Without a face in front of the origin, or after
// 100 expansions, the answer comes from the starting face.
double ComputePenetration(const Convex* a, const Convex* b, Simplex* simplex, GjkLocalCoords* localA,
                          GjkLocalCoords* localB, const SimplexCoords_* coords, lsVec3* separation, bool* flag);

// Volume of the convex hull of count points and its centroid. The array is sorted by x in place and,
// unless keepOrigin, shifted by the mean first. Fewer than four points, or a flat set, give 1e-14
// with the mean (0 with keepOrigin) as centroid. Null points with a count or a null centroid are
// refused (0).
double ComputeConvexVolumeFromPoints(lsVec3* points, unsigned int count, lsVec3* centroid, bool keepOrigin);

// Outward unit normal (world) of the face through three vertices of shape's core. Parallel edges
// give a unit vector perpendicular to the first edge.
void ComputeFaceNormal(lsVec3* normal, int unused, const CnvPolyhedronVertex* u0, const CnvPolyhedronVertex* u1,
                       const CnvPolyhedronVertex* u2, const Convex* shape);
