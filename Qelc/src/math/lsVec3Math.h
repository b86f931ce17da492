#pragma once
// Arithmetic on lsVec3 shared by the collision layer's sources (not exported).
#include "lsTransform.h"
#include "lsVec3.h"

#include <cmath>

namespace lsv {

inline lsVec3 add(const lsVec3& a, const lsVec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline lsVec3 sub(const lsVec3& a, const lsVec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline lsVec3 scale(const lsVec3& a, double s) { return {a.x * s, a.y * s, a.z * s}; }
// a + s·d, the point at parameter s along d from a.
inline lsVec3 along(const lsVec3& a, double s, const lsVec3& d) { return {a.x + s * d.x, a.y + s * d.y, a.z + s * d.z}; }
// Component k (0 x, 1 y, 2 z).
inline double at(const lsVec3& v, int k) { return (&v.x)[k]; }
inline double& at(lsVec3& v, int k) { return (&v.x)[k]; }
inline double dot(const lsVec3& a, const lsVec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline lsVec3 cross(const lsVec3& a, const lsVec3& b) {
  lsVec3 c;
  lsVec3::cross(a, b, c);
  return c;
}
inline double length2(const lsVec3& a) { return dot(a, a); }
inline double length(const lsVec3& a) { return std::sqrt(dot(a, a)); }
inline double distance(const lsVec3& a, const lsVec3& b) { return length(sub(a, b)); }
// v without its part along the unit vector n: its projection on the plane normal to n.
inline lsVec3 across(const lsVec3& v, const lsVec3& n) { return along(v, -dot(v, n), n); }
// Axis i (0, 1, 2) of a transform, or its translation (3).
inline lsVec3 row(const lsTransform& t, int i) { return {t.m[i][0], t.m[i][1], t.m[i][2]}; }

}  // namespace lsv
