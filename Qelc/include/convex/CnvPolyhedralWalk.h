#pragma once
// The facet tests and facet searches that the vertex walks share: the polyhedral walk of two plain
// hulls and the walks of the rounded shapes. All work in the frame of the polyhedron whose facets
// are tested.
//
// A point is inside a facet when it lies on the inner side of every ring edge; the inner side of
// the edge Vi -> Vi+1 is where (Vi+1 - Vi) x n points (n the facet's outward normal), which the
// clockwise rings of the hulls make the inside.
#include "CnvGjk.h"
#include "CnvPolyhedron.h"
#include "lsVec3.h"

// The segment p0 p1 against the facet's plane n·y = n·V0 + offset: x = the crossing of the line
// (also when both ends lie on one side); side 1 when both ends are above, -1 both below, else 0.
// Answers -2 when the segment is parallel to the plane (|n·(p1 - p0)| < 1e-14), otherwise the ring
// edge whose outer side x lies furthest on, or, x inside, -1 when the segment crosses the plane
// and -2 when it does not.
int IxLinesegFacetMaxEdge(CnvFacet* f, const lsVec3* p0, const lsVec3* p1, lsVec3* x, double offset, int& side);
// x inside the facet or on its border.
bool IxPointInsideFacet(CnvFacet* f, const lsVec3& x);
// false with the vector of the first edge, in ring order, that x lies outside; else true with the
// vector of the edge nearest x.
bool IxPointInsideFacet(CnvFacet* f, const lsVec3& x, lsVec3& edge);
// The crossing of the segment with the facet's plane (raised by offset) into x, true when it lies
// inside the facet.
bool IxLinesegFacet(CnvFacet* f, const lsVec3* p0, const lsVec3* p1, lsVec3* x, double offset);

// The facet that the probe p -> q (along dir, p below the surface) leaves the polyhedron through,
// searched from the hint *facet across neighbouring facets (at most 100 moves and two climbs
// toward facets facing dir). true with the crossing in x and the facet in *facet; a lost search
// clears the hint. shape is not read.
bool findSegmentFaceIntersect(const lsVec3& p, const lsVec3& q, const lsVec3& dir, const Convex* shape,
                              CnvFacet** facet, lsVec3& x);
// The facet that the edge p -> q crosses, searched from the hint (at most 20 facets, one climb);
// true with the crossing in x and the facet in *facet. Edges shorter than 1e-7 in every coordinate
// answer false.
bool findEdgeFaceIntersect(const lsVec3& p, const lsVec3& q, CnvFacet** facet, lsVec3& x);
