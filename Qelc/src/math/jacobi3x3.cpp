/*
 * Diagonalises a symmetric 3x3 matrix in place with Jacobi rotations. Each step finds the rotation
 * that zeroes one off-diagonal pair, then applies it to V from the right and to A from both sides.
 * A ends nearly diagonal, with its eigenvalues there and, if V came in as the identity, the
 * eigenvectors in V's columns.
 */
#include "jacobi3x3.h"

#include <cmath>

void sym_schur2(const double A[3][3], int p, int q, double& s, double& c) {
  c = 1.0;
  s = 0.0;
  // An entry already zero keeps the identity rotation, which also avoids dividing by zero below.
  if (A[p][q] == 0.0) return;
  const double tau = (A[q][q] - A[p][p]) / (2.0 * A[p][q]);
  // The smaller root of t² + 2τt − 1 = 0, so that the rotation angle stays within 45 degrees.
  const double t = tau > 0.0 ? 1.0 / (tau + std::sqrt(1.0 + tau * tau)) : -1.0 / (std::sqrt(1.0 + tau * tau) - tau);
  c = 1.0 / std::sqrt(1.0 + t * t);
  s = t * c;
}

void jacobi_update_cols(double M[3][3], int p, int q, double c, double s) {
  for (int r = 0; r < 3; ++r) {
    const double mp = M[r][p], mq = M[r][q];
    M[r][p] = c * mp - s * mq;
    M[r][q] = s * mp + c * mq;
  }
}

void jacobi_update_rows(double M[3][3], int p, int q, double c, double s) {
  for (int k = 0; k < 3; ++k) {
    const double mp = M[p][k], mq = M[q][k];
    M[p][k] = c * mp - s * mq;
    M[q][k] = s * mp + c * mq;
  }
}

int jacobi3x3(double A[3][3], double V[3][3], int maxSweeps) {
  static const int kPairs[3][2] = {{1, 0}, {2, 0}, {2, 1}};
  int sweeps = 0;
  for (;;) {
    ++sweeps;
    for (const auto& pq : kPairs) {
      const int p = pq[0], q = pq[1];
      double c, s;
      sym_schur2(A, p, q, s, c);
      jacobi_update_cols(V, p, q, c, s);
      jacobi_update_cols(A, p, q, c, s);
      jacobi_update_rows(A, p, q, c, s);
    }
    const double off = std::sqrt(A[1][0] * A[1][0] + A[2][0] * A[2][0] + A[2][1] * A[2][1]);
    // Tested after the sweep, so one sweep runs even when maxSweeps is 0.
    if (off <= 0.001 || sweeps >= maxSweeps) return sweeps;
  }
}
