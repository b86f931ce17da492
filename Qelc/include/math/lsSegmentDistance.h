#pragma once
// Distances between points, lines, segments and planes of the collision layer. Segment
// parameters run from 0 at the first end point to 1 at the second.
#include "lsVec3.h"

// Distance between the infinite lines a0a1 and b0b1; s and t are the parameters of the closest
// points. Lines count as parallel when den = |d1|²|d2|² − (d1·d2)² <= 1e-10·|d1|²|d2|² (the
// sine of their angle below 1e-5, whatever their lengths); then s = 0.5 and t is the closest
// parameter on b to that point. A zero-length b gives t = 0.
double LineDistance(const lsVec3& a0, const lsVec3& a1, const lsVec3& b0, const lsVec3& b1, double& s, double& t,
                    bool& parallel);

// Distance from p to the segment ab; closest receives the nearest point of the segment (b for
// a zero-length segment).
double PointLineSegDistance(const lsVec3& p, const lsVec3& a, const lsVec3& b, lsVec3& closest);

// Distance between the segments a0a1 and b0b1; pa (on a) and pb (on b) are the closest points.
// count 1 for one closest pair. For parallel segments: count 2 with pa, pb the two ends of the
// stretch where their projections overlap (each an end point of one of them), count 1 when the
// projections only touch, count 0 when they do not overlap; then pa and pb are the nearest end
// points of the two segments and the result is their distance. A segment of zero length is
// treated as a point (count 1, parallel false).
double LineSegmentDistance(const lsVec3& a0, const lsVec3& a1, const lsVec3& b0, const lsVec3& b1, lsVec3& pa,
                           lsVec3& pb, bool& parallel, int& count);

// The lower end of the segment a0a1 relative to the plane through planePoint with unit normal n:
// returns its signed height (negative below), writes that end into segmentPoint and its
// projection onto the plane into planeProjection. Ties take a1.
double LineSegPlaneDistance(const double* a0, const double* a1, const double* planePoint, const double* normal,
                            double* segmentPoint, double* planeProjection);
