#pragma once
// The ray kernels and facet tests of the walks of rounded shapes (a sphere, a capsule or a
// cylinder A) over a polyhedron B. Each kernel treats the segment o + t·D, 0 <= t <= 1, in the
// shape's own frame (centre at the origin, axis along z).
//
// Root choice of every quadratic here: the smaller root when the two have the same sign, else the
// larger. With the origin inside the shape this is the exit ahead; with the origin outside and
// the shape ahead, the entry.
//
// Part ids: 0 the side, +1 the end at +z (capsule end sphere, cylinder cap z = h), -1 the end at
// -z.
#include "CnvPolyhedron.h"
#include "lsVec3.h"

// The sphere of radius r about the origin: true with t when the chosen root lies in [0, 1]; t is
// not written when the line misses. A ray of length 0 has no hit.
bool findRaySphereIntersect01(const lsVec3& o, const lsVec3& D, double radius, double& t);
// The capsule about (0, 0, -h) to (0, 0, h): the infinite cylinder's root in (0, 1), kept as the
// side (part 0) when |z| <= h there, else replaced by the root of the end sphere on that side
// (part ±1, written before that root is tested). No hit for a ray along the axis.
bool findRayCapsuleIntersect01(const lsVec3& o, const lsVec3& D, double radius, double halfLength, double& t,
                               int& part);
// The cylinder about z with caps z = ±h: the cap on the origin's side (or, from inside the slab,
// the one the ray moves toward), then the side when it is met first. t is 1 when nothing is hit.
bool findRayCylinderIntersect01(const lsVec3& o, const lsVec3& D, double radius, double halfHeight, double& t,
                                int& part);

// Whether the direction N, in the facet's plane at its edge a-b, points from the edge into the
// facet: measured against the first ring corner that is neither a nor b. A ring without such a
// corner is reported through the assertion facility and answers false.
bool NpointsTowardInsideFacet(const lsVec3& N, int count, const CnvFacetVertex* ring, const CnvPolyhedronVertex* a,
                              const CnvPolyhedronVertex* b);
// p (B-local) on the inner side of every ring edge or on it, read from the corners' vertex
// positions; true for a facet without corners.
bool pointInsideFacetEdges(const lsVec3& p, const CnvFacet* facet);
