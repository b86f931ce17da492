/*
 * Inverts matrices in two ways. The 3x3 functions divide cofactors by the determinant, and the
 * symmetric 6x6 reduces to two such 3x3 inversions. The general 6x6 and n-by-n functions copy the
 * input to a work matrix, set the result to the identity and run one shared elimination on the
 * pair. The n-by-n form takes its work matrix from the scratch allocator at the end and releases
 * it before returning.
 */
#include "QelMatrixInverse.h"

#include "QelCheck.h"
#include "QelMemoryAPI.h"

#include <ZyFoundation/ZyLog.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace {

// Row i of an n-by-n row-major matrix; the offset is taken in size_t because i·n overflows an
// int once n passes 46340.
inline double* row(double* M, int i, int n) { return M + static_cast<size_t>(i) * static_cast<size_t>(n); }

// Gauss-Jordan on the n-by-n W (destroyed) with the inverse built in R, which holds the
// identity on entry. Ties in the pivot search keep the upper row.
int gaussJordan(double* W, double* R, int n) {
  // Each pass turns column k of W into the identity's column and applies the same row operations
  // to R. For W = rows (0, 2), (4, 0) the first pass swaps the rows and scales by 1/4, the second
  // scales by 1/2, and R ends as rows (0, 0.25), (0.5, 0).
  for (int k = 0; k < n; ++k) {
    int p = k;
    for (int i = k + 1; i < n; ++i)
      if (std::fabs(row(W, i, n)[k]) > std::fabs(row(W, p, n)[k])) p = i;
    double* Wk = row(W, k, n);
    double* Rk = row(R, k, n);
    if (p != k) {
      double* Wp = row(W, p, n);
      double* Rp = row(R, p, n);
      for (int j = 0; j < n; ++j) {
        std::swap(Wk[j], Wp[j]);
        std::swap(Rk[j], Rp[j]);
      }
    }
    const double pivot = Wk[k];
    // The search above took the largest magnitude left in column k, so a 0 here means that no
    // remaining row can supply a pivot.
    if (pivot == 0.0) return 0;
    const double inv = 1.0 / pivot;
    for (int j = 0; j < n; ++j) {
      Wk[j] *= inv;
      Rk[j] *= inv;
    }
    for (int r = 0; r < n; ++r) {
      if (r == k) continue;
      double* Wr = row(W, r, n);
      double* Rr = row(R, r, n);
      // Copied before the loop, because Wr[k] itself becomes 0 when j reaches k and the later
      // columns still need the factor.
      const double f = Wr[k];
      for (int j = 0; j < n; ++j) {
        Wr[j] -= f * Wk[j];
        Rr[j] -= f * Rk[j];
      }
    }
  }
  return 1;
}

void setIdentity(double* R, int n) {
  for (int i = 0; i < n; ++i) {
    double* Ri = row(R, i, n);
    for (int j = 0; j < n; ++j) Ri[j] = i == j ? 1.0 : 0.0;
  }
}

// Cofactors of a symmetric 3x3 from its lower triangle (and M12 for c00); returns det.
// c = (c00, c01, c02, c11, c12, c22).
double symmetricCofactors(const double* M, double* c) {
  const double a = M[0], d = M[3], g = M[6], e = M[4], h = M[7], i = M[8], f = M[5];
  c[0] = e * i - f * h;
  c[1] = h * g - d * i;
  c[2] = d * h - e * g;
  c[3] = a * i - g * g;
  c[4] = g * d - a * h;
  c[5] = a * e - d * d;
  return a * c[0] + d * c[1] + g * c[2];
}

// C = A·B for 3x3 blocks read with row stride sa, sb.
inline void mul3(double* C, const double* A, int sa, const double* B, int sb) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) C[3 * i + j] = A[sa * i] * B[j] + A[sa * i + 1] * B[sb + j] + A[sa * i + 2] * B[2 * sb + j];
}

}  // namespace

extern "C" {

int QelMatrix3Invert(double* M) {
  // All nine entries are copied first, since the writes below replace entries that later formulas
  // still use.
  const double a = M[0], b = M[1], c = M[2];
  const double d = M[3], e = M[4], f = M[5];
  const double g = M[6], h = M[7], i = M[8];
  const double c00 = e * i - f * h, c01 = f * g - d * i, c02 = d * h - e * g;
  const double det = a * c00 + b * c01 + c * c02;
  if (det == 0.0) return 0;
  const double r = 1.0 / det;
  M[0] = c00 * r;
  M[1] = (c * h - b * i) * r;
  M[2] = (b * f - c * e) * r;
  M[3] = c01 * r;
  M[4] = (a * i - c * g) * r;
  M[5] = (c * d - a * f) * r;
  M[6] = c02 * r;
  M[7] = (b * g - a * h) * r;
  M[8] = (a * e - b * d) * r;
  return 1;
}

int QelMatrix3SymmetricInvert(double* M) {
  double c[6];
  const double det = symmetricCofactors(M, c);
  if (det == 0.0) return 0;
  const double r = 1.0 / det;
  M[0] = c[0] * r;
  // The off-diagonal pairs are assigned from one cofactor, so the result is exactly symmetric even
  // if the input was not quite.
  M[1] = M[3] = c[1] * r;
  M[2] = M[6] = c[2] * r;
  M[4] = c[3] * r;
  M[5] = M[7] = c[4] * r;
  M[8] = c[5] * r;
  return 1;
}

void QelMatrix3InvertTo3x4(const double* M, double* r0, double* r1, double* r2) {
  double c[6];
  // A zero determinant makes r infinite; an entry whose cofactor is also 0 then becomes NaN.
  const double r = 1.0 / symmetricCofactors(M, c);
  r0[0] = c[0] * r, r0[1] = c[1] * r, r0[2] = c[2] * r;
  r1[0] = c[1] * r, r1[1] = c[3] * r, r1[2] = c[4] * r;
  r2[0] = c[2] * r, r2[1] = c[4] * r, r2[2] = c[5] * r;
}

void QelMatrix3LUDecompose(double* L, double* U, const double* A, int* perm, double* scale) {
  const double tau = 2.8e-17;
  double a[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) a[i][j] = A[3 * i + j];
  auto swapRows = [&](int i, int j) {
    for (int k = 0; k < 3; ++k) std::swap(a[i][k], a[j][k]);
    // The scale moves with its row, because the later tests pair scale[i] with whatever row now
    // stands at i.
    std::swap(scale[i], scale[j]);
  };
  *perm = 0;
  for (int i = 0; i < 3; ++i) {
    double m = 0.0;
    for (int j = 0; j < 3; ++j) m = std::fmax(m, std::fabs(a[i][j]));
    scale[i] = m != 0.0 ? 1.0 / m : 0.0;
  }
  // A row is exchanged when the scaled pivot is at or below tau, not whenever a larger pivot
  // exists, and row 1 is preferred to row 2.
  if (std::fabs(scale[0] * a[0][0]) <= tau) {
    if (std::fabs(a[1][0] * scale[1]) > tau) {
      swapRows(0, 1);
      *perm = 1;
    } else if (std::fabs(a[2][0] * scale[2]) > tau) {
      swapRows(0, 2);
      *perm = 2;
    }
  }
  // This minor equals a00 times the second pivot u11, so a vanishing u11 is noticed before
  // elimination. Rows (0, 0, 1), (1, 0, 0), (0, 1, 0) first swap 0 and 1, then find a minor of 0
  // and swap 1 and 2, giving perm = 1 + 3 = 4.
  if (scale[0] != 0.0 && scale[1] != 0.0 &&
      std::fabs(scale[1] * (a[0][0] * a[1][1] - a[0][1] * a[1][0]) * scale[0]) <= tau) {
    swapRows(1, 2);
    *perm += 3;
  }
  // A first pivot of exactly 0 gives the factor 0, so both multipliers become 0 instead of a
  // division by zero.
  const double f = a[0][0] != 0.0 ? 1.0 / a[0][0] : 0.0;
  const double l10 = a[1][0] * f;
  const double l20 = a[2][0] * f;
  const double u11 = a[1][1] - l10 * a[0][1];
  const double u12 = a[1][2] - l10 * a[0][2];
  double l21 = 0.0;
  if (scale[1] != 0.0 && std::fabs(u11 * scale[1]) > tau) l21 = (a[2][1] - l20 * a[0][1]) / u11;
  const double u22 = (a[2][2] - l20 * a[0][2]) - u12 * l21;
  L[0] = 1.0, L[1] = 0.0, L[2] = 0.0;
  L[3] = l10, L[4] = 1.0, L[5] = 0.0;
  L[6] = l20, L[7] = l21, L[8] = 1.0;
  U[0] = a[0][0], U[1] = a[0][1], U[2] = a[0][2];
  U[3] = 0.0, U[4] = u11, U[5] = u12;
  U[6] = 0.0, U[7] = 0.0, U[8] = u22;
}

int QelMatrix6x6SymmetricInvert(double* M) {
  // Blocks of M = [[A, Cᵀ], [C, D]], row stride 6.
  double Ai[9], C[9], S[9], X[9], Y[9];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      Ai[3 * i + j] = M[6 * i + j];
      C[3 * i + j] = M[6 * (i + 3) + j];
    }
  if (!QelMatrix3SymmetricInvert(Ai)) return 0;
  mul3(X, C, 3, Ai, 3);  // X = C·A⁻¹
  // S = X·Cᵀ − D, the negated Schur complement.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      S[3 * i + j] = X[3 * i] * C[3 * j] + X[3 * i + 1] * C[3 * j + 1] + X[3 * i + 2] * C[3 * j + 2] -
                     M[6 * (i + 3) + j + 3];
  if (!QelMatrix3SymmetricInvert(S)) return 0;
  mul3(Y, S, 3, X, 3);  // Y = S⁻¹·X = −(D − C·A⁻¹·Cᵀ)⁻¹·C·A⁻¹
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      // Top-left: A⁻¹ − Xᵀ·Y = A⁻¹ + A⁻¹Cᵀ(D − CA⁻¹Cᵀ)⁻¹CA⁻¹.
      M[6 * i + j] = Ai[3 * i + j] - (X[i] * Y[j] + X[3 + i] * Y[3 + j] + X[6 + i] * Y[6 + j]);
      M[6 * (i + 3) + j + 3] = -S[3 * i + j];
      M[6 * (i + 3) + j] = Y[3 * i + j];
      M[6 * i + j + 3] = Y[3 * j + i];
    }
  return 1;
}

int QelMatrix6x6Invert(double* M) {
  double W[36];
  for (int i = 0; i < 36; ++i) W[i] = M[i];
  setIdentity(M, 6);
  return gaussJordan(W, M, 6);
}

int QelMatrixNxNInvert(const double* A, double* B, int n) {
  QEL_REFUSE_IF(!A || !B || n <= 0, 0, "null matrix or size below 1.\n");
  // Both factors are widened before multiplying, so the count is not formed in int.
  const size_t count = static_cast<size_t>(n) * static_cast<size_t>(n);
  double* W = QelMatrixScratchCreate(count);
  if (!W) {
    Zy::LogError("%s: out of memory for the %d x %d scratch matrix.\n", __func__, n, n);
    return 0;
  }
  // A is copied in full before B is first written, so B may be the same array as A.
  for (size_t i = 0; i < count; ++i) W[i] = A[i];
  setIdentity(B, n);
  const int ok = gaussJordan(W, B, n);
  QelMemoryAPI->destroy(W);
  return ok;
}

double* QelMatrixScratchCreate(size_t count) {
  // With a 64-bit size_t, 2^61 doubles would need 2^64 bytes, and the product below would wrap to
  // 0.
  if (count > SIZE_MAX / sizeof(double)) return nullptr;
  return static_cast<double*>(QelMemoryAPI->create(count * sizeof(double)));
}
}
