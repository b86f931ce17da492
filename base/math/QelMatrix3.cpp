/*
 * Builds and tests 3x3 rotations. The makers write all nine entries, so M needs no earlier
 * content. The orientation test forms the product of M with its transpose, passes it to the
 * identity test and then checks the determinant.
 */
#include "QelMatrix3.h"

#include <ZyFoundation/ZyNumeric.h>

#include <cmath>
#include <utility>

extern "C" {

double QelMatrix3Trace(const double* M) { return M[0] + M[4] + M[8]; }

void QelMatrix3SwapColumns(double* M, unsigned int i, unsigned int j) {
  // The indices are unsigned, so a negative argument converts to a large value and is stopped here
  // too.
  if (i > 2 || j > 2) return;
  for (int r = 0; r < 3; ++r) std::swap(M[3 * r + i], M[3 * r + j]);
}

void QelMatrix3MakeRotationX(double* M, double angle) {
  const double c = std::cos(angle), s = std::sin(angle);
  M[0] = 1.0, M[1] = 0.0, M[2] = 0.0;
  M[3] = 0.0, M[4] = c, M[5] = -s;
  M[6] = 0.0, M[7] = s, M[8] = c;
}

void QelMatrix3MakeRotationY(double* M, double angle) {
  const double c = std::cos(angle), s = std::sin(angle);
  M[0] = c, M[1] = 0.0, M[2] = -s;
  M[3] = 0.0, M[4] = 1.0, M[5] = 0.0;
  M[6] = s, M[7] = 0.0, M[8] = c;
}

void QelMatrix3MakeRotationZ(double* M, double angle) {
  const double c = std::cos(angle), s = std::sin(angle);
  M[0] = c, M[1] = -s, M[2] = 0.0;
  M[3] = s, M[4] = c, M[5] = 0.0;
  M[6] = 0.0, M[7] = 0.0, M[8] = 1.0;
}

int QelMatrix3IsIdentity(const double* M, double tol) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      if (!Zy::ZY_ARE_EQUAL(r == c ? 1.0 : 0.0, M[3 * r + c], tol)) return 0;
  return 1;
}

int QelMatrix3IsValidOrientationMatrix(const double* M, double tol) {
  double G[9];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      G[3 * i + j] = M[3 * i] * M[3 * j] + M[3 * i + 1] * M[3 * j + 1] + M[3 * i + 2] * M[3 * j + 2];
  // G holds the dot products of the rows, which a reflection satisfies as well: diag(1, 1, −1)
  // passes here and is turned away by its determinant of −1.
  if (!QelMatrix3IsIdentity(G, tol)) return 0;
  // Cofactor expansion along column 0.
  const double det = M[0] * (M[4] * M[8] - M[7] * M[5]) + M[3] * (M[7] * M[2] - M[8] * M[1]) +
                     M[6] * (M[5] * M[1] - M[4] * M[2]);
  // The comparison is strict, so tol 0 refuses even an exact rotation.
  return std::fabs(det - 1.0) < tol ? 1 : 0;
}
}

