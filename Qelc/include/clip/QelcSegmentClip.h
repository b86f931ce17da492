#pragma once
// Clipping of straight segments (box edges, generators, probes) against a box centred at the
// origin with its faces at ± its half extents, or against the half-space z <= 0, and appending
// the surviving end points to a caller's buffer. All in the frame of the shape clipped against.
//
// A segment is p + t·d over a parameter interval; the clippers without one use [-1, 1], so that p
// is the midpoint and d the half vector. The box clippers take 1/d component by component from
// the caller (SegmentBoxReciprocal), so that they multiply instead of dividing; the plane
// clippers take 1/d.z (SegmentPlaneReciprocalZ: the largest finite double for d.z = 0).
//
// A point cursor designates the next free slot of a caller's array: appending writes there and
// advances it, so the number appended is the pointer difference. No function checks room: each
// states the most one call appends (the constants below), and callers size their arrays by them.
// Nothing allocates, logs or keeps state.
#include "CxTriangleNE.h"
#include "lsVec3.h"

struct QelcUserTriangle;

// Most points one call of a segment clipper appends (both ends of the clipped part).
constexpr int kQelcClipMaxPoints = 2;
// Most points one call of AddPointBelowTriangle appends.
constexpr int kQelcPointBelowTriangleMaxPoints = 1;

// Below this a direction component counts as running parallel to the slab of that axis.
constexpr double kQelcSegmentParallelEpsilon = 1e-14;

// 1/d per component; a component with |d| <= kQelcSegmentParallelEpsilon, which the box clip
// never reads, gets the largest finite double.
lsVec3 SegmentBoxReciprocal(lsVec3 const& d);
// 1/dz; the largest finite double (with dz's sign) when 1/dz would not be finite.
double SegmentPlaneReciprocalZ(double dz);

// ---- Against the plane z = 0 ----

// The segment from a to b: 2 when it runs parallel to the plane (its rise is below 1e-6 of its
// length; out untouched), 0 when both ends lie on one side, 1 when it crosses (an end on the plane
// counts): out is then the crossing point with z exactly 0.
int SegmentPlaneIntersect(lsVec3 const& a, lsVec3 const& b, lsVec3* out);
// Narrows [t0, t1] to the part of p + t·d with z <= 0; true when what is left is not empty
// (t1 >= t0). A d with d.z = 0 keeps the interval when p.z <= 0 and answers false otherwise,
// leaving it as it was; invDz is only multiplied for d.z != 0.
bool SegmentPlaneIntersect(double& t0, double& t1, lsVec3 const& p, lsVec3 const& d, double const& invDz);

// p + t·d, t in [-1, 1], clipped to z <= 0: appends only the ends that were cut (the crossings,
// z exactly 0), entry first.
void AddPlaneBoxClippedPoints(lsVec3*& points, lsVec3 const& p, lsVec3 const& d, double const& invDz);
// The same clip; appends both ends of the part below the plane (a cut end has z exactly 0).
void AddPlaneBoxSegmentPoints(lsVec3*& points, lsVec3 const& p, lsVec3 const& d, double const& invDz);

// ---- Against a box of half extents h ----

// Narrows [t0, t1] to the part of p + t·d inside the box, axis by axis (x, y, z): a bound replaces
// the current one only when strictly tighter; an axis along which |d| <= 1e-14 rejects a p outside
// its slab (on a face is inside). False as soon as t0 > t1, with the interval possibly narrowed;
// a single point (t0 = t1) is a hit.
bool ClipSegmentToBox(double& t0, double& t1, lsVec3 const& p, lsVec3 const& d, lsVec3 const& invD,
                      lsVec3 const& h);
// p + t·d, t in [-1, 1], clipped to the box: false when it misses; else appends the ends that were
// cut (entry first: t0 > -1, t1 < 1) and answers true. The double is not read (callers pass their
// tolerance).
bool AddBoxBoxClippedPoints(lsVec3*& points, lsVec3 const& p, lsVec3 const& d, lsVec3 const& invD, lsVec3 const& h,
                            double);
// The caller's [t0, t1] clipped to the box in place: false when it misses (the interval may be
// narrowed); else appends both ends, entry first, and answers true. The caller sees which ends
// were cut by comparing t0 and t1 with what it passed. The first double is not read.
bool AddBoxBoxSegmentPointsWithOutput(lsVec3*& points, lsVec3 const& p, lsVec3 const& d, lsVec3 const& invD,
                                      lsVec3 const& h, double, double& t0, double& t1);
// p + t·d, t in [-1, 1], clipped to the box: false when it misses; else appends both ends, entry
// first, and answers true. The double is not read.
bool AddBoxBoxSegmentPoints(lsVec3*& points, lsVec3 const& p, lsVec3 const& d, lsVec3 const& invD, lsVec3 const& h,
                            double);

// ---- Against a cylinder of radius r on the z axis, faces at z = ±h ----

// Narrows [t0, t1] to the part of p + t·d inside the cylinder. kind0 and kind1 tell what bounds
// the clipped line at its entry and exit: 0 the side, 1 a cap (-1 when it missed before
// deciding); they describe the line also where an end of [t0, t1] already lay inside and was
// left as given. False when the segment misses; [t0, t1] is then as given. Ties go to the side.
bool SegmentCylinderIntersectWithOutput(double& t0, double& t1, lsVec3 const& p, lsVec3 const& d, double const& r,
                                        double const& h, int& kind0, int& kind1);
bool SegmentCylinderIntersect(double& t0, double& t1, lsVec3 const& p, lsVec3 const& d, double const& r,
                              double const& h);

// The cylinder clippers: a copy of [t0, t1] (or the caller's, narrowed in place) clipped to the
// cylinder; "cut ends" appends the entry when it moved past t0 and the exit when it moved before
// t1, "both ends" the two clipped ends, entry first.
void AddBoxCylClippedPoints(lsVec3*& points, lsVec3 const& p, lsVec3 const& d, double const& r, double h,
                            double const& t0, double const& t1);
// Cut ends; with capsule set an end that lies on a cap is left out (a capsule's core has no caps).
void AddBoxCylOrCapClippedPoints(lsVec3*& points, lsVec3 const& p, lsVec3 const& d, double const& r, double h,
                                 double const& t0, double const& t1, bool capsule);
void AddBoxCylSegmentPoints(lsVec3*& points, lsVec3 const& p, lsVec3 const& d, double const& r, double h,
                            double const& t0, double const& t1);
// Both ends of the caller's interval narrowed in place; false when the segment misses.
bool AddBoxCylSegmentPointsWithOutput(lsVec3*& points, lsVec3 const& p, lsVec3 const& d, double const& r, double h,
                                      double& t0, double& t1);
// Both ends of the caller's interval narrowed in place, the end kinds into kinds[0], kinds[1].
void AddBoxCylSegmentPoints2(lsVec3*& points, lsVec3 const& p, lsVec3 const& d, double const& r, double h,
                             double& t0, double& t1, int* kinds);

// ---- A point under a triangle's face ----

// p against the face of tri (edgeNormals[k] = N × edge k, pointing into the triangle): when p
// lies on or behind the plane (d = (p - corner 0)·N <= 0) and its projection on the plane lies
// inside the triangle or on an edge, appends p, the depth max(floor, d) and surface index 0, and
// answers true.
bool AddPointBelowTriangle(lsVec3 const& p, CxTriangleNE const& tri, lsVec3 const* edgeNormals, lsVec3*& points,
                           double*& depths, int*& surfaces, double floor);

// ---- Small helpers ----

// out = a + ((d·w)/(d·d))·d, the point of the line a + s·d nearest to a + w; a when d is zero.
void ClosestPointOnLine(lsVec3& out, lsVec3 const& a, lsVec3 const& d, lsVec3 const& w);
// The point of the segment from a to a + d nearest to a + w: true when it is interior, false
// when it is an end (a for s = d·w <= 0, a + d for s >= d·d; a zero d gives a).
bool ClosestPointOnSegment(lsVec3& out, lsVec3 const& a, lsVec3 const& d, lsVec3 const& w);
// The point of the line a0 + t·dA nearest to the line b0 + s·dB; a0 when the lines are parallel.
void ClosestPointToLineBOnLineA(lsVec3& out, lsVec3 const& a0, lsVec3 const& dA, lsVec3 const& b0, lsVec3 const& dB);
// Spheres of four doubles (centre, radius): true when (ra + rb)² > |ca - cb|²; touching is apart.
bool BSphereOverlap(double const* a, double const* b);
// True when the triangle lies wholly beyond one face of the box [min, max] (on some axis, all three
// vertices strictly below min or strictly above max); touching is not disjoint.
bool QuickDisjointAABBTri(lsVec3 const& min, lsVec3 const& max, QelcUserTriangle const* tri);
