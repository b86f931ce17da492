#pragma once
// Mass properties of the collision layer at density 1: the mass is a volume and the inertia is
// per unit mass. Tetrahedra (origin, a, b, c) fanned over a closed mesh sum to the solid.
#include "lsVec3.h"

struct CxMassProp {
  double mass;           // signed volume
  double centroid[3];
  double inertia[3][3];  // row-major, per unit mass
};
static_assert(sizeof(CxMassProp) == 13 * sizeof(double), "CxMassProp is thirteen doubles");

// M[0][0] + M[1][1] + M[2][2].
double trace(const double M[3][3]);
// M = (r·r)·I − r·rᵀ, the parallel-axis term of an offset r.
void BasisTrans(const lsVec3& r, double (&M)[3][3]);

// The tetrahedron (origin, a, b, c): mass a·(b × c)/6 (positive for a right-handed triple),
// centroid (a + b + c)/4, inertia per unit mass about the origin.
void TetraMassProp(CxMassProp& out, const lsVec3& a, const lsVec3& b, const lsVec3& c);
// The same record returned by value.
inline CxMassProp TetraMassProp(const lsVec3& a, const lsVec3& b, const lsVec3& c) {
  CxMassProp out;
  TetraMassProp(out, a, b, c);
  return out;
}

// Sums n records: total mass, mass-weighted centroid, and (for a positive total mass) the
// inertia per unit mass about that centroid. n = 0 gives all zeros.
void buildInertiaTensor(const CxMassProp* parts, int n, CxMassProp& out);
