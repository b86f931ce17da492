#pragma once
// Vector arithmetic on lsVec3 for tests that build poses by hand.
#include "lsVec3.h"

namespace tv {

inline lsVec3 add(const lsVec3& a, const lsVec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline lsVec3 scale(const lsVec3& a, double s) { return {a.x * s, a.y * s, a.z * s}; }
// a + s·d.
inline lsVec3 along(const lsVec3& a, double s, const lsVec3& d) { return {a.x + s * d.x, a.y + s * d.y, a.z + s * d.z}; }
inline double dot(const lsVec3& a, const lsVec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline lsVec3 cross(const lsVec3& a, const lsVec3& b) {
  lsVec3 c;
  lsVec3::cross(a, b, c);
  return c;
}

}  // namespace tv
