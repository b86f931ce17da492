#pragma once
// A plane against one triangle. The plane is the first body, the triangle the second; the normal
// points from the triangle into the plane, the separation is negative when the triangle dips below
// it, and a contact exists when it does not exceed the tolerance. Feature kinds: low byte the
// plane's (2, its face), high byte the triangle's (0 vertex, 1 edge, 2 face).
#include "CxTriangleNE.h"
#include "QelcContact.h"
#include "lsTransform.h"
#include "lsVec3.h"

// Most points one OverlapPlaneTri appends; callers size their cursors' arrays by it.
constexpr int kQelcPlaneTriMaxPoints = 3;

// The triangle in the plane's frame (the plane z = 0, its solid below). normal = (0, 0, -1) and
// depth = the lowest corner height; false when that lies above tol. Otherwise appends, through
// the two cursors:
//   - while some corner lies above tol: each corner exactly at tol (surface index 1), then the
//     crossing of z = 0 by each edge running from above tol to below it (surface index -1): the
//     waterline;
//   - when no corner lies above tol (the triangle has sunk): its three corners (surface index 1),
//     each of which the caller reports at its own height.
// kinds = 0x02 | min(n - 1, 2) << 8 for n points, 0xFF02 for none. True.
bool OverlapPlaneTri(double& depth, lsVec3& normal, lsVec3*& points, short& kinds, double tol, CxTriangleNE const& tri,
                     int*& surfaces);

// A world triangle against the plane placed by planeTransform. Each point of OverlapPlaneTri
// becomes a contact while the result has room: world position, normal minus the plane's +z,
// separation the lowest corner height (a sunk triangle's corners their own heights), surface index
// switched (a corner 0, a crossing -1), first feature id the triangle's id, second 0. The normal is
// added once to the result's contacts normal whenever OverlapPlaneTri answered true. True when
// points were found, also when the result had no room for them.
bool PlaneCxTriangleNEIntersect(QelcIntersectResult* result, CxTriangleNE* tri, lsTransform const* planeTransform,
                                double tol);
