#pragma once
// Triangle against triangle: Möller's interval-overlap test (1997) in double precision, with the
// 2-d edge and containment tests when the two lie in one plane.
//
// Triangle 1 is V0 V1 V2, triangle 2 is U0 U1 U2, each vertex three doubles. The vertex order
// fixes each plane: N1 = (V1 − V0) × (V2 − V0), d1 = −N1·V0 (likewise N2, d2 from the U's); a
// plane is the set N·p + d = 0 and the normals are not normalised. Distances to a plane whose
// magnitude is below 1e-14 count as 0, so that tolerance scales with the triangle's size.
//
// Codes: 0 apart; 1 crossing or touching (yes/no form); 2 crossing, the segment is triangle 1's
// chord (its interval inside triangle 2's); 3 crossing, the segment is triangle 2's chord; 4
// crossing, one end on each triangle's boundary (points[0] is then the segment's upper end);
// 5 coplanar and overlapping. Intervals that only touch overlap. Nothing allocates or keeps state.
#include "lsVec3.h"

// The yes/no form: 0, 1 or 5.
int TriTriIsect(const double* V0, const double* V1, const double* V2, const double* U0, const double* U1,
                const double* U2);

// The point form: 0, 2, 3, 4 or 5. count is 0 on entry; codes 2 to 4 store the two ends of the
// common segment, code 5 the overlap polygon (fan order around its lowest point when it has four
// or more corners). Never stores past capacity (points beyond it are dropped, count holds what was
// stored). A triangle 1 of zero area gives 0. Callers read points and count only for a non-zero code.
int TriTriIsect(const double* V0, const double* V1, const double* V2, const double* U0, const double* U1,
                const double* U2, lsVec3* points, int capacity, int& count);

// Coplanar overlap in the projection that drops N's largest coordinate: 5 when an edge pair
// crosses or a first vertex lies strictly inside the other triangle, else 0.
int TriTriIsectCoplanar(const double* N, const double* V0, const double* V1, const double* V2, const double* U0,
                        const double* U1, const double* U2);

// The same test, appending the overlap polygon from points[count] on; the dropped coordinate of
// each new point comes from the plane N·p + d = 0. A point within 1e-14 (squared) of one already
// stored is not stored again; nothing is stored past capacity. 5 or 0; 0 also for N = 0.
int TriTriIsectCoplanar_d(double d, const double* N, const double* V0, const double* V1, const double* V2,
                          const double* U0, const double* U1, const double* U2, lsVec3* points, int capacity,
                          int& count);

// On the line where N1·p + d1 = 0 meets N2·p + d2 = 0, the point whose coordinate on axis known
// is value: its coordinate on axis solved into result (the eliminated one is never formed).
// 0 with result untouched when the planes are nearly parallel (the denominator, up to sign
// (N1 × N2)[known], below 1e-14 in magnitude), else 1.
int intersect_3d(short known, short solved, short eliminated, double value, double* N1, double* N2, double d1,
                 double d2, double& result);
