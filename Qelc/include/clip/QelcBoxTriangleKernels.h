#pragma once
// Box kernels: a box against one triangle with neighbour edges, and the edges of one box clipped
// against another. All in the frame of the box (centred at the origin, axis aligned, faces at ±
// its half extents h); the triangle or the other box is given in that frame.
//
// The box is the first body: normals point from the triangle (or the second box) towards it,
// separations are negative when overlapping, a contact exists when the separation does not exceed
// the tolerance. A feature-kind word holds the box's kind (0 vertex, 1 edge, 2 face) in its low
// byte and the other body's in its high byte. Points carry a surface index: 0 on the box's
// surface, 1 a point of the other body inside the box, -1 where an edge crosses a face.
// Points, depths and surface indices go through the cursors of QelcSegmentClip.h; nothing checks
// room, and callers size their arrays by the most points named below.
#include "CxTriangleNE.h"
#include "lsTransform.h"
#include "lsVec3.h"

struct QelcIntersectResult;

// Most points one call appends.
constexpr int kQelcBoxTriMaxPoints = 20;          // BoxTriIntersect, the contact OverlapOBBTri
constexpr int kQelcTriBoxSegmentMaxPoints = 4;    // AddTriBoxSegmentPoints
constexpr int kQelcBoxEndSegmentMaxPoints = 3;    // AddBoxEndSegmentPoints
constexpr int kQelcBoxEdgeBoxMaxPoints = 24;      // BoxEdgeBoxIntersect

// True when none of the 13 axes (the face normal, the box axes, the nine edge-axis crossings)
// separates the box and the triangle; touching overlaps. Reads corners, normal and edges only.
bool OverlapOBBTri(lsVec3 const& h, CxTriangleNE const& tri);
// The axis of least separation, its contact normal (kept inside each edge's neighbour cone) and
// the contact points through BoxTriIntersect: false when an axis separates by more than tol or no
// point came out. depth is the least separation, kinds the feature-kind word; offset is reported
// for the caller's use only.
bool OverlapOBBTri(double& depth, lsVec3& normal, double& offset, lsVec3*& points, double*& depths, short& kinds,
                   double const& tol, lsVec3 const& h, CxTriangleNE const& tri, int*& surfaces);
// The contact points of a box and a triangle in contact along normal with separation depth: the
// triangle's corners pushed back onto the box, its sharp edges' crossings and deepest points, the
// box corners under the face (when the normal is the face's), else the box edges piercing it.
// Depths are 0 when the box centre lies behind the face. At most kQelcBoxTriMaxPoints.
void BoxTriIntersect(lsVec3*& points, double*& depths, lsVec3 const& h, CxTriangleNE const& tri, double depth,
                     lsVec3 const& normal, int*& surfaces, double planeValue);
// The four box edges along axis k (k1, k2 the two others) where they pierce the triangle: depth
// point·normal - planeValue, surface index -1. crosses[i] = corner i × corner i+1, planeOffset =
// N·corner 0.
void AddTriBoxSegmentPoints(lsVec3*& points, double*& depths, lsVec3 const& h, int k, int k1, int k2,
                            CxTriangleNE const& tri, lsVec3 const* crosses, double const& planeOffset, int*& surfaces,
                            lsVec3 const& normal, double planeValue);
// The triangle edge start + t·dir, t in [t0, t1]: where it enters the box (surface -1) and leaves
// it (surface 0), each with its depth along -normal, and, when an end gave no depth, the deepest
// point between them found by a bounded search (surface 1). The first double is not read.
void AddBoxEndSegmentPoints(lsVec3*& points, double*& depths, double depth, lsVec3 const& start, lsVec3 const& dir,
                            lsVec3 const& invDir, lsVec3 const& h, double const& t0, double const& t1,
                            lsVec3 const& normal, int*& surfaces);
// A world-space triangle against the box of half extents h placed by boxTransform: the contacts go
// into the result while it has room (normal and positions in the world, first feature index the
// triangle's id, second 0), and the world normal is added once to the result's normal. True when
// contact points came out, also when none could be stored.
bool BoxCxTriangleNEIntersect(QelcIntersectResult* result, CxTriangleNE* tri, lsVec3 const* h,
                              lsTransform const* boxTransform, double tol);

// The edges of box B (half extents hB, placed in A's frame by T: rows = B's axes, row 3 = its
// centre) clipped against box A (hA). Appends, advancing all three cursors:
//   - each crossing of one of B's twelve edges with a face of A: surface index -1, word 0x0102
//     (A's face, B's edge);
//   - each corner of B inside A (an end of one of B's z edges left uncut): surface index 1,
//     word 0x0002 (A's face, B's vertex).
// Every crossing and every inside corner is appended once; at most 24 points. tol is not read.
void BoxEdgeBoxIntersect(lsVec3*& points, lsTransform const& T, lsVec3 const& hA, lsVec3 const& hB, double tol,
                         int*& surfaces, short*& kinds);
