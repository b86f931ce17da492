/*
 * Holds the triangle area, swap and tolerance comparison for 3-vectors.
 */
#include "QelVector3.h"

#include <cmath>

extern "C" {

double QelVector3AreaOfTriangle(const double* e1, const double* e2) {
  const double l1 = e1[0] * e1[0] + e1[1] * e1[1] + e1[2] * e1[2];
  const double l2 = e2[0] * e2[0] + e2[1] * e2[1] + e2[2] * e2[2];
  // Edges (3, 0, 0) and (0, 4, 0) give 9·16 − 0 = 144, hence area 6.
  const double d = e1[0] * e2[0] + e1[1] * e2[1] + e1[2] * e2[2];
  // Lagrange's identity loses the last bits for nearly parallel edges; the residue may be < 0.
  double radicand = l1 * l2 - d * d;
  if (radicand < 0.0) radicand = 0.0;
  return 0.5 * std::sqrt(radicand);
}

void QelVector3Swap(double* a, double* b) {
  for (int i = 0; i < 3; ++i) {
    const double t = a[i];
    a[i] = b[i];
    b[i] = t;
  }
}

bool QelVector3Equals(const double* a, const double* b, double eps) {
  // The comparison is strict, so eps = 0 makes even identical vectors unequal.
  for (int i = 0; i < 3; ++i)
    if (!(std::fabs(a[i] - b[i]) < eps)) return false;
  return true;
}
}
