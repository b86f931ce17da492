// The cyclic Jacobi eigen-solver.
#include "jacobi3x3.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace {

// The solver multiplies its rotations into V, so V has to start as the identity for its columns to
// end up as the eigenvectors.
void identity(double V[3][3]) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) V[i][j] = i == j ? 1.0 : 0.0;
}

}  // namespace

TEST(jacobi3x3, DiagonalMatrixTakesOneSweepAndStaysPut) {
  double A[3][3] = {{3, 0, 0}, {0, -1, 0}, {0, 0, 2}}, V[3][3];
  identity(V);
  // A matrix that is already diagonal still costs one sweep. The values below stay in the order 3,
  // -1, 2, so the solver does not sort them.
  EXPECT_EQ(1, jacobi3x3(A, V, 10));
  EXPECT_EQ(3.0, A[0][0]);
  EXPECT_EQ(-1.0, A[1][1]);
  EXPECT_EQ(2.0, A[2][2]);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(i == j ? 1.0 : 0.0, V[i][j]);
}

TEST(jacobi3x3, StopsAtMaxSweeps) {
  double A[3][3] = {{1000, 2000, 3000}, {2000, 4000, 5000}, {3000, 5000, 6000}}, V[3][3];
  identity(V);
  EXPECT_EQ(1, jacobi3x3(A, V, 1));
  // This one needs three sweeps to bring the off-diagonal norm under 0.001: a budget of two
  // returns two with the matrix not yet diagonal, and zero or less still runs one sweep.
  const double M[3][3] = {{1e6, 2e6, 3e6}, {2e6, 4e6, 5e6}, {3e6, 5e6, 6e6}};
  // Works on a copy of M because the solver overwrites its matrix, so each budget starts from the
  // same input. off receives the norm of the three entries below the diagonal.
  auto run = [&](int maxSweeps, double* off) {
    double B[3][3], W[3][3];
    std::copy(&M[0][0], &M[0][0] + 9, &B[0][0]);
    identity(W);
    const int sweeps = jacobi3x3(B, W, maxSweeps);
    *off = std::sqrt(B[1][0] * B[1][0] + B[2][0] * B[2][0] + B[2][1] * B[2][1]);
    return sweeps;
  };
  double off;
  EXPECT_EQ(3, run(35, &off));
  EXPECT_LE(off, 0.001);
  EXPECT_EQ(2, run(2, &off));
  EXPECT_GT(off, 0.001);
  EXPECT_EQ(1, run(0, &off));
}

TEST(jacobi3x3, KnownEigenvalues) {
  // [[2, 1, 0], [1, 2, 0], [0, 0, 3]] has eigenvalues 1, 3, 3.
  double A[3][3] = {{2, 1, 0}, {1, 2, 0}, {0, 0, 3}}, V[3][3];
  identity(V);
  jacobi3x3(A, V, 35);
  double e[3] = {A[0][0], A[1][1], A[2][2]};
  // The upper block gives 2 - 1 = 1 and 2 + 1 = 3. Sorting keeps the test independent of where on
  // the diagonal each value lands.
  std::sort(e, e + 3);
  EXPECT_NEAR(1.0, e[0], 1e-12);
  EXPECT_NEAR(3.0, e[1], 1e-12);
  EXPECT_NEAR(3.0, e[2], 1e-12);
}

TEST(jacobi3x3, RandomSymmetricMatricesAreDiagonalised) {
  std::mt19937 rng(8);
  std::uniform_real_distribution<double> u(-10, 10);
  for (int n = 0; n < 100; ++n) {
    double A0[3][3], A[3][3], V[3][3];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j <= i; ++j) A0[i][j] = A0[j][i] = u(rng);
    // A0 is kept intact for the reconstruction below.
    std::copy(&A0[0][0], &A0[0][0] + 9, &A[0][0]);
    identity(V);
    const int sweeps = jacobi3x3(A, V, 35);
    // A count below the budget shows that the solver stopped by converging, not by running out of
    // sweeps.
    EXPECT_LT(sweeps, 35);
    EXPECT_LE(std::sqrt(A[1][0] * A[1][0] + A[2][0] * A[2][0] + A[2][1] * A[2][1]), 0.001);
    // Vᵀ·A0·V = A and VᵀV = I.
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        // s builds entry (i, j) of the first product and o that of the second. s is compared with
        // A itself, not with a diagonal matrix, because off-diagonal remainders up to 0.001 are
        // allowed; that is why 1e-11 can hold.
        double s = 0.0, o = 0.0;
        for (int k = 0; k < 3; ++k) {
          o += V[k][i] * V[k][j];
          for (int l = 0; l < 3; ++l) s += V[k][i] * A0[k][l] * V[l][j];
        }
        EXPECT_NEAR(A[i][j], s, 1e-11);
        EXPECT_NEAR(i == j ? 1.0 : 0.0, o, 1e-13);
      }
  }
}

TEST(jacobi3x3, SchurRotationZeroesTheEntry) {
  double A[3][3] = {{4, 1.5, 0}, {1.5, 1, 0}, {0, 0, 2}};
  double c, s;
  // sym_schur2 takes s before c, while the two update calls take c before s. All are doubles, so a
  // swap would still compile.
  sym_schur2(A, 1, 0, s, c);
  EXPECT_NEAR(1.0, c * c + s * s, 1e-15);
  // Columns and rows must both be rotated by the same pair; one alone is only half of the
  // similarity transform and would not clear both mirrored entries.
  jacobi_update_cols(A, 1, 0, c, s);
  jacobi_update_rows(A, 1, 0, c, s);
  EXPECT_NEAR(0.0, A[1][0], 1e-15);
  EXPECT_NEAR(0.0, A[0][1], 1e-15);
  double Z[3][3] = {{1, 0, 0}, {0, 2, 0}, {0, 0, 3}};
  // Entry (2, 1) is already zero, so the rotation must be exactly the identity.
  sym_schur2(Z, 2, 1, s, c);
  EXPECT_EQ(1.0, c);
  EXPECT_EQ(0.0, s);
}
