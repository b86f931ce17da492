#pragma once
// Triangle routines of the collision layer: area, a quick box rejection and the
// segment-triangle intersection. The Zy routines take the high layer's vectors.
#include "lsVec3.h"

#include <ZyMath/Vector3T.h>

// Half the length of (c − b) × (b − a).
double triArea(const lsVec3& a, const lsVec3& b, const lsVec3& c);
// The same for a triangle given by three vertex pointers.
double triArea(const lsVec3* const v[3]);
double triArea(const double* a, const double* b, const double* c);

namespace Zy {

// True when the triangle lies wholly beyond one face of the box [min, max]: on some axis all
// three corners strictly below min or strictly above max. Touching is not disjoint, and false
// does not prove an overlap (an early rejection only).
bool QuickDisjointAABBTri(const ZyMath::Vector3T<double>& min, const ZyMath::Vector3T<double>& max,
                          const ZyMath::Vector3T<double>& a, const ZyMath::Vector3T<double>& b,
                          const ZyMath::Vector3T<double>& c);
bool QuickDisjointAABBTri(const double* min, const double* max, const double* a, const double* b, const double* c);

// The segment from start along delta (= end − start; end is not read) against the triangle
// (p0, p1, p2) with the given normal (any length). A hit at parameter u in [0, 1], not beyond
// *t, inside the triangle within 1e-14, writes *hit = start + u·delta, *t = u and
// *distance = u·length and returns true. Parallel segments and degenerate projections miss.
bool TriangleLineSegment(const ZyMath::Vector3T<double>& p0, const ZyMath::Vector3T<double>& p1,
                         const ZyMath::Vector3T<double>& p2, const ZyMath::Vector3T<double>& normal,
                         const ZyMath::Vector3T<double>& start, const ZyMath::Vector3T<double>& end,
                         const ZyMath::Vector3T<double>& delta, double length, double* t,
                         ZyMath::Vector3T<double>* hit, double* distance);

}  // namespace Zy
