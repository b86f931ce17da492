#pragma once
// The collision layer's rigid transform: sixteen doubles, four rows of four. Rows 0 to 2 hold
// the local axes in the parent frame, row 3 the translation; points are row vectors
// (p·R + t). The fourth column is neither read nor written here. The same layout as every
// 4x4 transform pointer of the collision layer, so a double[16] may be viewed as one.
#include "lsVec3.h"

struct lsTransform {
  double m[4][4];

  // The placement of a model that has no transform of its own.
  static const lsTransform kIdentity;

  // Local point to parent: out = p.x·row0 + p.y·row1 + p.z·row2 + row3.
  void transform(const lsVec3& p, lsVec3& out) const {
    const double px = p.x, py = p.y, pz = p.z;
    out.x = px * m[0][0] + py * m[1][0] + pz * m[2][0] + m[3][0];
    out.y = px * m[0][1] + py * m[1][1] + pz * m[2][1] + m[3][1];
    out.z = px * m[0][2] + py * m[1][2] + pz * m[2][2] + m[3][2];
  }

  // Parent point to local: d = p − row3, out = (d·row0, d·row1, d·row2).
  void inverseTransform(const lsVec3& p, lsVec3& out) const {
    const lsVec3 d = {p.x - m[3][0], p.y - m[3][1], p.z - m[3][2]};
    inverseTransformWithoutTranslate(d, out);
  }

  // Local direction to parent: out = v.x·row0 + v.y·row1 + v.z·row2.
  void transformWithoutTranslate(const lsVec3& v, lsVec3& out) const {
    const double vx = v.x, vy = v.y, vz = v.z;
    out.x = vx * m[0][0] + vy * m[1][0] + vz * m[2][0];
    out.y = vx * m[0][1] + vy * m[1][1] + vz * m[2][1];
    out.z = vx * m[0][2] + vy * m[1][2] + vz * m[2][2];
  }

  // Parent direction to local: out = (v·row0, v·row1, v·row2).
  void inverseTransformWithoutTranslate(const lsVec3& v, lsVec3& out) const {
    const double vx = v.x, vy = v.y, vz = v.z;
    out.x = vx * m[0][0] + vy * m[0][1] + vz * m[0][2];
    out.y = vx * m[1][0] + vy * m[1][1] + vz * m[1][2];
    out.z = vx * m[2][0] + vy * m[2][1] + vz * m[2][2];
  }

  // this = a expressed in b's frame: rotation a.R·b.Rᵀ (entry [i][k] = a.row_i · b.row_k),
  // translation b.inverseTransform(a.t). this may be a or b.
  void thisIsFirstThenInverseSecond(const lsTransform& a, const lsTransform& b) {
    double r[3][3];
    for (int i = 0; i < 3; ++i)
      for (int k = 0; k < 3; ++k)
        r[i][k] = a.m[i][0] * b.m[k][0] + a.m[i][1] * b.m[k][1] + a.m[i][2] * b.m[k][2];
    lsVec3 t;
    b.inverseTransform(lsVec3{a.m[3][0], a.m[3][1], a.m[3][2]}, t);
    for (int i = 0; i < 3; ++i)
      for (int k = 0; k < 3; ++k) m[i][k] = r[i][k];
    m[3][0] = t.x;
    m[3][1] = t.y;
    m[3][2] = t.z;
  }
};
inline constexpr lsTransform lsTransform::kIdentity = {
    {{1.0, 0.0, 0.0, 0.0}, {0.0, 1.0, 0.0, 0.0}, {0.0, 0.0, 1.0, 0.0}, {0.0, 0.0, 0.0, 1.0}}};
static_assert(sizeof(lsTransform) == 16 * sizeof(double), "lsTransform is sixteen doubles");
