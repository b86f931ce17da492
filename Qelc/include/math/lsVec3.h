#pragma once
// The collision layer's vector: three doubles, a point or a direction.
#include <cmath>

struct lsVec3 {
  double x, y, z;

  // Scales to unit length in place; a zero vector is left unchanged.
  void normalize() {
    const double length = std::sqrt(x * x + y * y + z * z);
    if (length == 0.0) return;
    const double inv = 1.0 / length;
    x *= inv;
    y *= inv;
    z *= inv;
  }

  // out = a × b (out may alias a or b).
  static void cross(const lsVec3& a, const lsVec3& b, lsVec3& out) {
    const double cx = a.y * b.z - a.z * b.y;
    const double cy = a.z * b.x - a.x * b.z;
    const double cz = a.x * b.y - a.y * b.x;
    out.x = cx;
    out.y = cy;
    out.z = cz;
  }
};
static_assert(sizeof(lsVec3) == 3 * sizeof(double), "lsVec3 is three doubles");
