#include "QelMatrixSolve.h"

#include "QelCheck.h"
#include "QelMatrixInverse.h"
#include "QelMemoryAPI.h"

#include <ZyFoundation/ZyLog.h>

#include <cmath>
#include <cstddef>

namespace {

// Offset of row i in a row-major matrix of the given column count, in size_t: i·cols overflows
// an int for large matrices.
inline size_t rowOffset(int i, int cols) { return static_cast<size_t>(i) * static_cast<size_t>(cols); }

// Removes the first row whose entries are all below 1e-14 in magnitude; returns the new row count.
int removeFirstZeroRow(double* A, double* b, int n, int m) {
  for (int i = 0; i < n; ++i) {
    bool zero = true;
    for (int j = 0; j < m && zero; ++j) zero = std::fabs(A[rowOffset(i, m) + j]) < 1e-14;
    if (!zero) continue;
    for (int r = i + 1; r < n; ++r) {
      for (int j = 0; j < m; ++j) A[rowOffset(r - 1, m) + j] = A[rowOffset(r, m) + j];
      b[r - 1] = b[r];
    }
    return n - 1;
  }
  return n;
}

}  // namespace

extern "C" {

void QelMatrixMultiplyVectorNxN(const double* M, const double* x, double* y, int n) {
  for (int i = 0; i < n; ++i) {
    double s = 0.0;
    const double* Mi = M + rowOffset(i, n);
    for (int j = 0; j < n; ++j) s += Mi[j] * x[j];
    y[i] = s;
  }
}

void QelMatrixMultiply(const double* A, const double* B, double* C, int p, int q, int r) {
  for (int i = 0; i < p; ++i)
    for (int k = 0; k < r; ++k) {
      double s = 0.0;
      for (int j = 0; j < q; ++j) s += A[rowOffset(i, q) + j] * B[rowOffset(j, r) + k];
      C[rowOffset(i, r) + k] = s;
    }
}

int QelSolveAxEqualbNxN(const double* A, double* x, const double* b, int n) {
  QEL_REFUSE_IF(!A || !x || !b || n <= 0, 0, "null argument or size below 1.\n");
  double* inv = QelMatrixScratchCreate(static_cast<size_t>(n) * n);
  if (!inv) {
    Zy::LogError("%s: out of memory for the %d x %d inverse.\n", __func__, n, n);
    return 0;
  }
  const int ok = QelMatrixNxNInvert(A, inv, n);
  if (ok) QelMatrixMultiplyVectorNxN(inv, b, x, n);
  QelMemoryAPI->destroy(inv);
  return ok;
}

int QelSolveAxEqualbNxM(double* A, double* x, double* b, int n, int m) {
  QEL_REFUSE_IF(!A || !x || !b || n <= 0 || m <= 0, 0, "null argument or size below 1.\n");
  n = removeFirstZeroRow(A, b, n, m);
  if (n == m) return QelSolveAxEqualbNxN(A, x, b, m);
  if (n == 0) return 0;  // only a zero row was given: AᵀA would be all zeros
  // Scratch: Aᵀ (m×n), N = AᵀA (m×m), N⁻¹ (m×m), P = N⁻¹Aᵀ (m×n).
  const size_t mn = static_cast<size_t>(m) * n, mm = static_cast<size_t>(m) * m;
  double* At = QelMatrixScratchCreate(2 * mn + 2 * mm);
  if (!At) {
    Zy::LogError("%s: out of memory for the normal equations.\n", __func__);
    return 0;
  }
  double* N = At + mn;
  double* Ni = N + mm;
  double* P = Ni + mm;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < m; ++j) At[rowOffset(j, n) + i] = A[rowOffset(i, m) + j];
  QelMatrixMultiply(At, A, N, m, n, m);
  const int ok = QelMatrixNxNInvert(N, Ni, m);
  if (ok) {
    QelMatrixMultiply(Ni, At, P, m, m, n);
    QelMatrixMultiply(P, b, x, m, n, 1);
  }
  QelMemoryAPI->destroy(At);
  return ok;
}
}
