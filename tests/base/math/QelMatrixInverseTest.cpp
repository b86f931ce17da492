// Small dense inverses, the 3x3 LU decomposition, solves and the matrix print.
#include "support/CountingMemoryAPI.h"
#include "QelMath.h"
#include "QelMatrixPrint.h"

#include <support/LogCapture.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using Matrix = std::vector<double>;

// Random well-conditioned n x n matrices: uniform entries in [−1, 1] plus n on the diagonal
// (strictly diagonally dominant), or BᵀB + I for the symmetric ones.
Matrix randomMatrix(std::mt19937& rng, int n) {
  // The diagonal entry lies between n − 1 and n + 1 while the other n − 1 entries of its row add
  // up to at most n − 1 in magnitude, so the diagonal dominates: for n = 3 it is at least 2
  // against at most 2.
  std::uniform_real_distribution<double> u(-1, 1);
  Matrix A(n * n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) A[i * n + j] = u(rng) + (i == j ? n : 0.0);
  return A;
}

Matrix randomSymmetric(std::mt19937& rng, int n) {
  std::uniform_real_distribution<double> u(-1, 1);
  Matrix B(n * n), A(n * n);
  for (double& b : B) b = u(rng);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      double s = i == j ? 1.0 : 0.0;
      for (int k = 0; k < n; ++k) s += B[k * n + i] * B[k * n + j];
      A[i * n + j] = s;
    }
  return A;
}

// Largest |(A·B − I)_ij| by a plain reference product.
double identityResidual(const Matrix& A, const Matrix& B, int n) {
  double worst = 0.0;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      double s = 0.0;
      for (int k = 0; k < n; ++k) s += A[i * n + k] * B[k * n + j];
      worst = std::fmax(worst, std::fabs(s - (i == j ? 1.0 : 0.0)));
    }
  return worst;
}

// One row of the table below: it gives the differently shaped inverse functions a single in-place
// form, so that one test can run them all.
struct InverseCase {
  const char* name;
  // 0 marks a function that takes any size; the test then picks n itself.
  int n;
  // Selects the generator and turns on the check that the inverse is symmetric too.
  bool symmetric;
  int (*invert)(Matrix& M, int n);  // returns the function's result, M holding the inverse
};

// The lambdas capture nothing and so convert to the plain function pointer. Functions that write
// their result elsewhere have it copied back into M.
const InverseCase kInverses[] = {
    {"QelMatrix3Invert", 3, false, [](Matrix& M, int) { return QelMatrix3Invert(M.data()); }},
    {"QelMatrix3SymmetricInvert", 3, true,
     [](Matrix& M, int) {
       const int ok = QelMatrix3SymmetricInvert(M.data());
       EXPECT_TRUE(M[1] == M[3] && M[2] == M[6] && M[5] == M[7]) << "exactly symmetric result";
       return ok;
     }},
    {"QelMatrix3InvertTo3x4", 3, true,
     [](Matrix& M, int) {
       // The three rows are written four entries apart, so entry (i, j) is block[4 * i + j]; the
       // fourth entry of each row is not read. The adapter returns 1 itself because this variant
       // reports no singularity.
       double block[12];
       QelMatrix3InvertTo3x4(M.data(), block, block + 4, block + 8);
       for (int i = 0; i < 3; ++i)
         for (int j = 0; j < 3; ++j) M[3 * i + j] = block[4 * i + j];
       return 1;
     }},
    {"QelMatrix6x6SymmetricInvert", 6, true, [](Matrix& M, int) { return QelMatrix6x6SymmetricInvert(M.data()); }},
    {"QelMatrix6x6Invert", 6, false, [](Matrix& M, int) { return QelMatrix6x6Invert(M.data()); }},
    {"QelMatrixNxNInvert", 0, false,
     [](Matrix& M, int n) {
       Matrix B(n * n);
       const int ok = QelMatrixNxNInvert(M.data(), B.data(), n);
       M = B;
       return ok;
     }},
};

}  // namespace

TEST(QelMatrix3Invert, ExactInverseOfIntegerMatrix) {
  // The determinant is 1·(0 − 24) − 2·(0 − 20) + 3·(0 − 5) = 1, so the inverse is the integer
  // adjugate and can be compared without a tolerance.
  double M[9] = {1, 2, 3, 0, 1, 4, 5, 6, 0};
  ASSERT_EQ(1, QelMatrix3Invert(M));
  const double expected[9] = {-24, 18, 5, 20, -15, -4, -5, 4, 1};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(expected[i], M[i]) << "entry " << i;
}

TEST(QelInverses, RandomWellConditionedMatricesGiveTheIdentity) {
  std::mt19937 rng(2024);
  for (const InverseCase& c : kInverses) {
    for (int trial = 0; trial < 40; ++trial) {
      // For the size-free function the 40 trials run through n = 1 .. 10 four times.
      const int n = c.n ? c.n : 1 + trial % 10;
      const Matrix A = c.symmetric ? randomSymmetric(rng, n) : randomMatrix(rng, n);
      Matrix inv = A;
      ASSERT_EQ(1, c.invert(inv, n)) << c.name << " n = " << n;
      // The product is checked from both sides against the untouched A, since rounding can leave
      // the left and right residuals different.
      EXPECT_LE(identityResidual(A, inv, n), 1e-12) << c.name << " n = " << n << " trial " << trial;
      EXPECT_LE(identityResidual(inv, A, n), 1e-12) << c.name << " n = " << n << " trial " << trial;
      if (c.symmetric) {
        for (int i = 0; i < n; ++i)
          for (int j = 0; j < i; ++j) EXPECT_NEAR(inv[i * n + j], inv[j * n + i], 1e-15) << c.name;
      }
    }
  }
}

TEST(QelInverses, SingularInputReturnsZero) {
  {
    // The expansion gives 1·(−1) − 2·(−5) + 3·(−3) = 0. Small integers make this exact, so the
    // determinant is a true zero and not a rounding remainder.
    double M[9] = {1, 2, 3, 1, 2, 3, 4, 5, 7};  // two equal rows
    const double copy[9] = {1, 2, 3, 1, 2, 3, 4, 5, 7};
    EXPECT_EQ(0, QelMatrix3Invert(M));
    for (int i = 0; i < 9; ++i) EXPECT_EQ(copy[i], M[i]) << "QelMatrix3Invert must leave M unchanged";
  }
  {
    // The outer product of (1, 2, 3) with itself: it has rank 1 and every 2x2 minor is 0.
    double S[9] = {1, 2, 3, 2, 4, 6, 3, 6, 9};
    const double copy[9] = {1, 2, 3, 2, 4, 6, 3, 6, 9};
    EXPECT_EQ(0, QelMatrix3SymmetricInvert(S));
    for (int i = 0; i < 9; ++i) EXPECT_EQ(copy[i], S[i]) << "QelMatrix3SymmetricInvert must leave M unchanged";
    // The untested variant divides by the zero determinant.
    const double D[9] = {1, 0, 0, 0, 1, 0, 0, 0, 0};
    double r0[3], r1[3], r2[3];
    QelMatrix3InvertTo3x4(D, r0, r1, r2);
    // The cofactor of the last entry is 1·1 − 0·0 = 1, and 1 over the determinant 0 is infinite. A
    // caller of this variant must rule out singular input beforehand.
    EXPECT_TRUE(std::isinf(r2[2]));
  }
  {
    // Top-left block zero: fails although the whole matrix [[0, I], [I, 0]] is invertible.
    double M[36] = {};
    for (int i = 0; i < 3; ++i) M[6 * i + i + 3] = M[6 * (i + 3) + i] = 1.0;
    const std::vector<double> copy(M, M + 36);
    EXPECT_EQ(0, QelMatrix6x6SymmetricInvert(M));
    for (int i = 0; i < 36; ++i) EXPECT_EQ(copy[i], M[i]);
    // The Gauss-Jordan inverse handles it by exchanging rows.
    EXPECT_EQ(1, QelMatrix6x6Invert(M));
    // The matrix only swaps the first three coordinates with the last three, so it is its own
    // inverse and the result must equal the input.
    for (int i = 0; i < 36; ++i) EXPECT_EQ(copy[i], M[i]);
  }
  {
    // Singular Schur complement: [[I, I], [I, I]].
    double M[36] = {};
    for (int i = 0; i < 6; ++i) M[6 * i + i] = 1.0;
    for (int i = 0; i < 3; ++i) M[6 * i + i + 3] = M[6 * (i + 3) + i] = 1.0;
    const std::vector<double> copy(M, M + 36);
    EXPECT_EQ(0, QelMatrix6x6SymmetricInvert(M));
    for (int i = 0; i < 36; ++i) EXPECT_EQ(copy[i], M[i]);
  }
  {
    std::mt19937 rng(5);
    Matrix A = randomMatrix(rng, 6);
    // Elimination only adds multiples of zero to this column, so it stays exactly zero and no row
    // exchange can supply a pivot.
    for (int i = 0; i < 6; ++i) A[6 * i + 2] = 0.0;  // an all-zero column
    // QelMatrix6x6Invert works in place, so it gets a copy and A stays as it was for the second
    // call.
    Matrix M = A, B(36);
    EXPECT_EQ(0, QelMatrix6x6Invert(M.data()));
    EXPECT_EQ(0, QelMatrixNxNInvert(A.data(), B.data(), 6));
  }
}

TEST(QelInverses, NaNDeterminantIsNotSingular) {
  // A NaN compares unequal to zero, so the determinant test lets it through. A result of 1
  // therefore means "determinant not zero", not "all entries finite".
  double M[9] = {std::numeric_limits<double>::quiet_NaN(), 0, 0, 0, 1, 0, 0, 0, 1};
  EXPECT_EQ(1, QelMatrix3Invert(M));
}

TEST(QelInverses, DiagonalAndPermutedIdentity) {
  double D[36] = {};
  // Powers of two have exact reciprocals (0.5 and 0.25), which allows the comparison without a
  // tolerance.
  const double d[6] = {2, 2, 2, 4, 4, 4};
  for (int i = 0; i < 6; ++i) D[7 * i] = d[i];
  ASSERT_EQ(1, QelMatrix6x6SymmetricInvert(D));
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) EXPECT_EQ(i == j ? 1.0 / d[i] : 0.0, D[6 * i + j]);

  // Identity with rows 0 and 1 exchanged: its own inverse, found by a row exchange.
  std::vector<double> P(36, 0.0);
  // Entry (0, 0) is zero, so elimination cannot even start without exchanging rows.
  P[1] = P[6] = 1.0;
  for (int i = 2; i < 6; ++i) P[7 * i] = 1.0;
  std::vector<double> M = P, B(36);
  ASSERT_EQ(1, QelMatrix6x6Invert(M.data()));
  ASSERT_EQ(1, QelMatrixNxNInvert(P.data(), B.data(), 6));
  for (int i = 0; i < 36; ++i) {
    EXPECT_EQ(P[i], M[i]);
    EXPECT_EQ(P[i], B[i]);
  }
}

TEST(QelInverses, NxNRejectsBadArguments) {
  double A[1] = {2}, B[1] = {-1};
  ZyTest::LogCapture log;
  EXPECT_EQ(0, QelMatrixNxNInvert(A, B, 0));
  EXPECT_EQ(0, QelMatrixNxNInvert(nullptr, B, 1));
  EXPECT_EQ(-1, B[0]);
  EXPECT_EQ(0, QelSolveAxEqualbNxN(A, nullptr, B, 1));
  EXPECT_EQ(0, QelSolveAxEqualbNxM(A, B, B, 1, 0));
  // The exact count also shows that the two solves refuse their arguments under their own names
  // before they reach the inverse.
  EXPECT_EQ(log.count("QelMatrixNxNInvert: null matrix or size below 1.\n"), 2u);
  EXPECT_TRUE(log.contains("QelSolveAxEqualbNxN: null argument or size below 1.\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains("QelSolveAxEqualbNxM: null argument or size below 1.\n", Zy::kLogDebug));
  // Bad arguments are reported at debug level, unlike a refused allocation, which is an error.
  for (const auto& e : log.entries()) EXPECT_EQ(e.level, Zy::kLogDebug) << e.text;
  EXPECT_EQ(1, QelMatrixNxNInvert(A, B, 1));
  EXPECT_EQ(0.5, B[0]);
}

TEST(QelScratch, ReleasedOnEveryPathAndRefusalIsReported) {
  using Api = ZyTest::CountingMemoryAPI;
  Api api;
  ZyTest::LogCapture log;
  // A has determinant 1. The second row of Z is twice the first, so its second pivot comes out as
  // exactly zero after the scratch has been taken.
  const double A[4] = {2, 1, 1, 1}, Z[4] = {1, 2, 2, 4}, b[2] = {3, 2};
  double B[4], x[2];
  // Success and a zero pivot both give their scratch back.
  EXPECT_EQ(1, QelMatrixNxNInvert(A, B, 2));
  EXPECT_EQ(0, QelMatrixNxNInvert(Z, B, 2));
  EXPECT_EQ(1, QelSolveAxEqualbNxN(A, x, b, 2));
  double L[6] = {1, 0, 1, 1, 1, 2}, c[3] = {1, 2, 4}, y[2];
  EXPECT_EQ(1, QelSolveAxEqualbNxM(L, y, c, 3, 2));
  EXPECT_EQ(0, Api::live);

  // A refused scratch: 0, the output untouched, an error naming the function.
  B[0] = -5;
  // With 0 the very next request is refused; with 1, as further down, one is granted and the
  // following one refused.
  Api::failAfter = 0;
  EXPECT_EQ(0, QelMatrixNxNInvert(A, B, 2));
  EXPECT_EQ(-5, B[0]);
  EXPECT_TRUE(log.contains("QelMatrixNxNInvert: out of memory for the 2 x 2 scratch matrix.\n", Zy::kLogError));
  // The solve's inverse is granted, the invert's copy refused: x untouched, nothing kept.
  x[0] = x[1] = -5;
  Api::failAfter = 1;
  EXPECT_EQ(0, QelSolveAxEqualbNxN(A, x, b, 2));
  EXPECT_EQ(-5, x[0]);
  EXPECT_EQ(0, Api::live);
  Api::failAfter = 0;
  EXPECT_EQ(0, QelSolveAxEqualbNxM(L, y, c, 3, 2));
  EXPECT_TRUE(log.contains("QelSolveAxEqualbNxM: out of memory for the normal equations.\n", Zy::kLogError));
  EXPECT_EQ(0, Api::live);
}

TEST(QelScratch, SizesWhoseByteCountWrapsAreRefusedWithoutAllocating) {
  // n = 2·10⁹: n² doubles is 3.2·10¹⁹ bytes, which wraps a 64-bit size into a small block
  // that the elimination would then overrun.
  using Api = ZyTest::CountingMemoryAPI;
  Api api;
  ZyTest::LogCapture log;
  // n still fits an int, and n² = 4·10¹⁸ still fits a 64-bit size; only the factor 8 for the bytes
  // passes 2⁶⁴ ≈ 1.8·10¹⁹. The arrays hold one element each, so the refusal must come before any
  // of them is read.
  const int n = 2000000000;
  const double A[1] = {1}, b[1] = {1};
  double B[1] = {-5}, x[1] = {-5};
  EXPECT_EQ(0, QelMatrixNxNInvert(A, B, n));
  EXPECT_EQ(0, QelSolveAxEqualbNxN(A, x, b, n));
  EXPECT_TRUE(Api::requests.empty()) << "no block may be asked for";
  EXPECT_EQ(-5, B[0]);
  EXPECT_EQ(-5, x[0]);
  EXPECT_TRUE(log.contains("QelSolveAxEqualbNxN: out of memory for the 2000000000 x 2000000000 inverse.\n",
                           Zy::kLogError));
  // The smallest count that wraps: with 64-bit sizes it is 2⁶¹, and 2⁶¹ · 8 bytes would become 0.
  EXPECT_EQ(nullptr, QelMatrixScratchCreate(SIZE_MAX / sizeof(double) + 1));
}

TEST(QelMatrix3LUDecompose, PermutationMatrix) {
  const double A[9] = {0, 1, 0, 1, 0, 0, 0, 0, 1};
  double L[9], U[9], scale[3];
  int perm = -1;
  QelMatrix3LUDecompose(L, U, A, &perm, scale);
  EXPECT_EQ(1, perm);
  const double I[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(I[i], L[i]);
    EXPECT_EQ(I[i], U[i]);
  }
}

TEST(QelMatrix3LUDecompose, ReproducesPermutedMatrix) {
  struct Case {
    double A[9];
    int perm;
  };
  // In the first case a00 = 4 and the leading minor 4·1 − 3·2 = −2 are both nonzero, so nothing is
  // exchanged. In the last, 1·4 − 2·2 = 0 forces the exchange of rows 1 and 2.
  const Case cases[] = {
      {{4, 3, 2, 2, 1, 3, 3, 2, 1}, 0},
      {{0, 1, 2, 0, 3, 1, 5, 1, 1}, 2},  // a00 = a10 = 0: rows 0 and 2 exchanged
      {{1, 2, 3, 2, 4, 1, 1, 1, 1}, 3},  // leading 2x2 minor 0: rows 1 and 2 exchanged
  };
  for (const Case& c : cases) {
    double L[9], U[9], scale[3], LU[9];
    int perm = -1;
    QelMatrix3LUDecompose(L, U, c.A, &perm, scale);
    EXPECT_EQ(c.perm, perm);
    double a[9];
    for (int i = 0; i < 9; ++i) a[i] = c.A[i];
    auto swapRows = [&](int i, int j) {
      for (int k = 0; k < 3; ++k) std::swap(a[3 * i + k], a[3 * j + k]);
    };
    // perm % 3 is the row exchanged with row 0 (0 for none), and 3 is added when rows 1 and 2 are
    // exchanged afterwards. The swaps must be replayed in this order, because the second acts on
    // rows already moved by the first.
    if (perm % 3 == 1) swapRows(0, 1);
    if (perm % 3 == 2) swapRows(0, 2);
    if (perm >= 3) swapRows(1, 2);
    QelMatrixMultiply(L, U, LU, 3, 3, 3);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(a[i], LU[i], 1e-14) << "perm " << perm << " entry " << i;
    // The entries below the diagonal of U must be set to zero, not left as small elimination
    // remainders.
    EXPECT_EQ(0.0, U[3]);
    EXPECT_EQ(0.0, U[6]);
    EXPECT_EQ(0.0, U[7]);
  }
}

TEST(QelSolve, RandomSystemsAgreeWithReferenceProduct) {
  std::mt19937 rng(77);
  std::uniform_real_distribution<double> u(-1, 1);
  for (int n = 1; n <= 10; ++n) {
    const Matrix A = randomMatrix(rng, n);
    std::vector<double> x0(n), b(n, 0.0), x(n);
    for (double& v : x0) v = u(rng);
    QelMatrixMultiplyVectorNxN(A.data(), x0.data(), b.data(), n);
    ASSERT_EQ(1, QelSolveAxEqualbNxN(A.data(), x.data(), b.data(), n));
    for (int i = 0; i < n; ++i) EXPECT_NEAR(x0[i], x[i], 1e-12) << "n = " << n;
    // QelSolveAxEqualbNxM may move rows within its arguments, so it gets copies. For a square
    // invertible A the least-squares solution is the ordinary one, hence the same x0.
    Matrix A2 = A;
    std::vector<double> b2 = b, x2(n);
    ASSERT_EQ(1, QelSolveAxEqualbNxM(A2.data(), x2.data(), b2.data(), n, n));
    for (int i = 0; i < n; ++i) EXPECT_NEAR(x0[i], x2[i], 1e-12) << "n = " << n;
  }
}

TEST(QelSolve, LeastSquaresOnRandomOverdeterminedSystems) {
  std::mt19937 rng(99);
  std::uniform_real_distribution<double> u(-1, 1);
  for (int trial = 0; trial < 20; ++trial) {
    // Gives 1 to 4 unknowns and 1 to 3 surplus equations; trial 5 has m = 2 and n = 5.
    const int m = 1 + trial % 4, n = m + 1 + trial % 3;
    std::vector<double> A(n * m), b(n), x(m);
    for (double& a : A) a = u(rng);
    for (int j = 0; j < m; ++j) A[j * m + j] += 3.0;  // full column rank, well conditioned
    for (double& v : b) v = u(rng);
    // The solve may change A and b, and the check below needs the original system.
    const std::vector<double> A0 = A, b0 = b;
    ASSERT_EQ(1, QelSolveAxEqualbNxM(A.data(), x.data(), b.data(), n, m));
    // Normal equations: Aᵀ(A·x − b) = 0.
    for (int j = 0; j < m; ++j) {
      // Such a system generally has no exact solution, so x is judged by its residual, which must
      // be orthogonal to column j of A.
      double g = 0.0;
      for (int i = 0; i < n; ++i) {
        double r = -b0[i];
        for (int k = 0; k < m; ++k) r += A0[i * m + k] * x[k];
        g += A0[i * m + j] * r;
      }
      EXPECT_NEAR(0.0, g, 1e-12) << "trial " << trial;
    }
  }
}

TEST(QelSolve, LineFitThroughThreePoints) {
  // y = c0 + c1·t through (0, 1), (1, 2), (2, 4): c = (5/6, 3/2).
  double A[6] = {1, 0, 1, 1, 1, 2}, b[3] = {1, 2, 4}, x[2];
  // AᵀA = [[3, 3], [3, 5]] and Aᵀb = (7, 10) with determinant 6, so c0 = (35 − 30) / 6 and c1 =
  // (30 − 21) / 6.
  ASSERT_EQ(1, QelSolveAxEqualbNxM(A, x, b, 3, 2));
  EXPECT_NEAR(5.0 / 6.0, x[0], 1e-14);
  EXPECT_NEAR(1.5, x[1], 1e-14);
}

TEST(QelSolve, ZeroRowIsRemovedBeforeSolving) {
  // Row 1 is only nearly zero but counts as a zero row, and its right-hand side 99 goes with it.
  // Kept, it would add about 10⁻¹³ to Aᵀb and push x[1] out of its tolerance. The other rows give
  // x = (1, 2, (9 − 1) / 4).
  double A[12] = {2, 0, 0, 1e-15, -1e-15, 0, 0, 3, 0, 1, 0, 4};
  double b[4] = {2, 99, 6, 9}, x[3];
  ASSERT_EQ(1, QelSolveAxEqualbNxM(A, x, b, 4, 3));
  EXPECT_NEAR(1.0, x[0], 1e-15);
  EXPECT_NEAR(2.0, x[1], 1e-15);
  EXPECT_NEAR(2.0, x[2], 1e-15);
  EXPECT_EQ(6.0, b[1]);  // later entries moved up by one
  EXPECT_EQ(9.0, b[2]);
  // Entry (2, 0) was 0 and now holds the first entry of the former last row: the caller's matrix
  // is compacted along with b.
  EXPECT_EQ(1.0, A[6]);
}

TEST(QelSolve, SingularSystemLeavesXUntouched) {
  // Row 1 is twice row 0. The −7 marks show that x is written only after the inverse has
  // succeeded.
  double A[9] = {1, 2, 3, 2, 4, 6, 1, 0, 1}, b[3] = {1, 2, 3}, x[3] = {-7, -7, -7};
  EXPECT_EQ(0, QelSolveAxEqualbNxN(A, x, b, 3));
  for (double v : x) EXPECT_EQ(-7, v);
  // The second column is twice the first, so AᵀA = [[14, 28], [28, 56]] has determinant 784 − 784
  // = 0.
  double L[6] = {1, 2, 2, 4, 3, 6}, c[3] = {1, 2, 3}, y[2] = {-7, -7};  // dependent columns
  EXPECT_EQ(0, QelSolveAxEqualbNxM(L, y, c, 3, 2));
  EXPECT_EQ(-7, y[0]);
  EXPECT_EQ(-7, y[1]);
}

TEST(QelMatrixPrint, ZerosPrintAsRightAlignedIntegers) {
  char* text = nullptr;
  size_t size = 0;
  // The stream grows its own heap buffer. text and size are valid only after a flush or close, so
  // the comparison follows fclose, and the buffer must be released with free.
  FILE* f = open_memstream(&text, &size);
  ASSERT_NE(nullptr, f);
  const double I[4] = {1, 0, 0, 1};
  QelMatrixFPrint(f, I, 2, 2, "%6.2f");
  QelMatrixFPrint(f, I, 0, 2, "%6.2f");  // nothing for n < 1
  ZyTest::LogCapture log;
  QelMatrixFPrint(f, nullptr, 2, 2, "%6.2f");
  QelMatrixFPrint(f, I, 2, 2, nullptr);
  EXPECT_EQ(log.count("QelMatrixFPrint: null stream, matrix or format.\n"), 2u);
  std::fclose(f);
  // Each entry is 6 wide with one space between entries and none at the line end. A zero keeps the
  // width of the format but loses its decimals.
  EXPECT_EQ(std::string("  1.00      0\n     0   1.00\n"), std::string(text, size));
  std::free(text);
}
