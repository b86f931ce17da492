#include "CxMassProp.h"

#include "lsVec3Math.h"

#include "QelCheck.h"

#include <cstring>

double trace(const double M[3][3]) { return M[0][0] + M[1][1] + M[2][2]; }

void BasisTrans(const lsVec3& r, double (&M)[3][3]) {
  const double v[3] = {r.x, r.y, r.z};
  const double r2 = lsv::dot(r, r);
  for (int j = 0; j < 3; ++j)
    for (int k = 0; k < 3; ++k) M[j][k] = (j == k ? r2 : 0.0) - v[j] * v[k];
}

void TetraMassProp(CxMassProp& out, const lsVec3& a, const lsVec3& b, const lsVec3& c) {
  lsVec3 bc;
  lsVec3::cross(b, c, bc);
  out.mass = lsv::dot(a, bc) / 6.0;
  const lsVec3 g = lsv::scale(lsv::add(lsv::add(a, b), c), 0.25);
  out.centroid[0] = g.x;
  out.centroid[1] = g.y;
  out.centroid[2] = g.z;
  // Covariance about g per unit mass: the second moment of the tetrahedron (1/20)(ΣvvT + ssT)
  // over its corners (s = a + b + c) less g·gT, which leaves 3/80 on the squares and −1/80 on
  // the mixed products.
  const double A[3] = {a.x, a.y, a.z}, B[3] = {b.x, b.y, b.z}, C[3] = {c.x, c.y, c.z};
  double cov[3][3];
  for (int j = 0; j < 3; ++j)
    for (int k = 0; k < 3; ++k)
      cov[j][k] = 0.0375 * (A[j] * A[k] + B[j] * B[k] + C[j] * C[k]) -
                  0.0125 * (A[j] * B[k] + A[j] * C[k] + B[j] * A[k] + B[j] * C[k] + C[j] * A[k] + C[j] * B[k]);
  double shift[3][3];
  BasisTrans(g, shift);
  const double tr = trace(cov);
  for (int j = 0; j < 3; ++j)
    for (int k = 0; k < 3; ++k) out.inertia[j][k] = (j == k ? tr : 0.0) - cov[j][k] + shift[j][k];
}

void buildInertiaTensor(const CxMassProp* parts, int n, CxMassProp& out) {
  std::memset(&out, 0, sizeof(out));
  if (n <= 0) return;
  QEL_REFUSE_IF(!parts, , "null records.\n");
  for (int i = 0; i < n; ++i) {
    const CxMassProp& p = parts[i];
    out.mass += p.mass;
    for (int k = 0; k < 3; ++k) out.centroid[k] += p.mass * p.centroid[k];
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) out.inertia[j][k] += p.mass * p.inertia[j][k];
  }
  if (!(out.mass > 0.0)) return;
  // Any positive volume is divided: a cut-off would give small bodies (a 1 cm cube is 1e-6 m³)
  // the weighted sum as their centroid and a wrong inertia.
  const double inv = 1.0 / out.mass;
  for (int k = 0; k < 3; ++k) out.centroid[k] *= inv;
  double shift[3][3];
  BasisTrans(lsVec3{out.centroid[0], out.centroid[1], out.centroid[2]}, shift);
  for (int j = 0; j < 3; ++j)
    for (int k = 0; k < 3; ++k) out.inertia[j][k] = (out.inertia[j][k] - out.mass * shift[j][k]) * inv;
}
