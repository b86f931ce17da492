/*
 * Multiplies small blocks addressed through row strides. The four fixed product forms and their
 * dispatcher share one template, while the tensor functions are built from the vector product with
 * a transpose, and the 6x6 rotation from the 3x3 one. Where an output may overlap an input, the
 * values still needed are gathered in a local array before the output is written.
 */
#include "QelMatrixProduct.h"

#include "QelCheck.h"

namespace {

// C = alpha·op(A)·op(B) + beta·C, with op(M)(r, c) = M[r·ld + c] as is or M[c·ld + r] transposed.
template <bool TA, bool TB>
void product3x3(double alpha, const double* A, unsigned long lda, const double* B, unsigned long ldb, double beta,
                double* C, unsigned long ldc) {
  // A transposed operand is read by exchanging the two indices, so no transposed copy is made.
  auto a = [&](int r, int c) { return TA ? A[c * lda + r] : A[r * lda + c]; };
  auto b = [&](int r, int c) { return TB ? B[c * ldb + r] : B[r * ldb + c]; };
  double P[9];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) P[3 * r + c] = a(r, 0) * b(0, c) + a(r, 1) * b(1, c) + a(r, 2) * b(2, c);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      double& out = C[r * ldc + c];
      // The separate case for beta 0 matters because 0 times an old NaN or infinity would still
      // give NaN.
      out = beta == 0.0 ? alpha * P[3 * r + c] : alpha * P[3 * r + c] + beta * out;
    }
}

}  // namespace

extern "C" {

// For v = (0, 0, 1) the rows are (0, −1, 0), (1, 0, 0), (0, 0, 0), which take (1, 0, 0) to (0, 1,
// 0).
void make_hat_matrix(double* out, unsigned long ld, const double v[3]) {
  double* r0 = out;
  double* r1 = out + ld;
  double* r2 = out + 2 * ld;
  r0[0] = 0.0, r0[1] = -v[2], r0[2] = v[1];
  r1[0] = v[2], r1[1] = 0.0, r1[2] = -v[0];
  r2[0] = -v[1], r2[1] = v[0], r2[2] = 0.0;
}

void QelMatrix3x3_mmNN(double alpha, const double* A, unsigned long lda, const double* B, unsigned long ldb,
                       double beta, double* C, unsigned long ldc) {
  product3x3<false, false>(alpha, A, lda, B, ldb, beta, C, ldc);
}

void QelMatrix3x3_mmNT(double alpha, const double* A, unsigned long lda, const double* B, unsigned long ldb,
                       double beta, double* C, unsigned long ldc) {
  product3x3<false, true>(alpha, A, lda, B, ldb, beta, C, ldc);
}

void QelMatrix3x3_mmTN(double alpha, const double* A, unsigned long lda, const double* B, unsigned long ldb,
                       double beta, double* C, unsigned long ldc) {
  product3x3<true, false>(alpha, A, lda, B, ldb, beta, C, ldc);
}

void QelMatrix3x3_mmTT(double alpha, const double* A, unsigned long lda, const double* B, unsigned long ldb,
                       double beta, double* C, unsigned long ldc) {
  product3x3<true, true>(alpha, A, lda, B, ldb, beta, C, ldc);
}

void QelMatrix3x3_mm(transp ta, transp tb, double alpha, const double* A, unsigned long lda, const double* B,
                     unsigned long ldb, double beta, double* C, unsigned long ldc) {
  const int a = static_cast<int>(ta), b = static_cast<int>(tb);
  QEL_REFUSE_IF(a < 0 || a > 1 || b < 0 || b > 1, , "transp values %d and %d must each be 0 or 1.\n", a, b);
  // Both values are known to be 0 or 1 by now, so each failed test implies a transposed operand
  // and the last call needs no test.
  if (a == QelAsIs && b == QelAsIs) return QelMatrix3x3_mmNN(alpha, A, lda, B, ldb, beta, C, ldc);
  if (a == QelAsIs) return QelMatrix3x3_mmNT(alpha, A, lda, B, ldb, beta, C, ldc);
  if (b == QelAsIs) return QelMatrix3x3_mmTN(alpha, A, lda, B, ldb, beta, C, ldc);
  QelMatrix3x3_mmTT(alpha, A, lda, B, ldb, beta, C, ldc);
}

void QelMatrix3MulVector(const double* M, int stride, const double* v, double* out) {
  for (int r = 0; r < 3; ++r) {
    const double* row = M + r * stride;
    // Each row reads all of v, so writing into v would feed new values to the following rows.
    out[r] = row[0] * v[0] + row[1] * v[1] + row[2] * v[2];
  }
}

void QelMatrix3TransposeMulVector(const double* M, int stride, const double* v, double* out) {
  for (int c = 0; c < 3; ++c) out[c] = v[0] * M[c] + v[1] * M[stride + c] + v[2] * M[2 * stride + c];
}

void QelMatrix3RotateTensor(const double* R, const double* X, int xStride, double* out, int outStride) {
  // X·R first, whole, so that out may overwrite X.
  double XR[9];
  // Row i of X·R is row i of X taken as a row vector times R, which is what the transposed product
  // computes.
  for (int i = 0; i < 3; ++i) QelMatrix3TransposeMulVector(R, 4, X + i * xStride, XR + 3 * i);
  // R is still read while out is being written, so out must not overlap R.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      out[i * outStride + j] = R[i] * XR[j] + R[4 + i] * XR[3 + j] + R[8 + i] * XR[6 + j];
}

void QelMatrix3SkewSandwich(const double* l, const double* X, int xStride, double* out) {
  double H[9];
  make_hat_matrix(H, 3, l);
  double XH[9];
  // X·H is formed row by row, then multiplied by H from the left. For X = identity and l = (0, 0,
  // 1) the result is diag(−1, −1, 0).
  for (int i = 0; i < 3; ++i) QelMatrix3TransposeMulVector(H, 3, X + i * xStride, XH + 3 * i);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out[3 * i + j] = H[3 * i] * XH[j] + H[3 * i + 1] * XH[3 + j] + H[3 * i + 2] * XH[6 + j];
}

// Entries are copied directly in ascending order, so widening from stride 3 to 4 within one array
// fails: entry 4 receives entry 3 before its old value has been read.
void QelMatrix3Copy(const double* src, int srcStride, double* dst, int dstStride) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) dst[r * dstStride + c] = src[r * srcStride + c];
}

void QelMatrix6x6RotateTensor(const double* R, const double* M, double* out) {
  for (int bi = 0; bi < 2; ++bi)
    for (int bj = 0; bj < 2; ++bj) {
      // The corners are 0, 3, 18 and 21. Each block is rotated from its own nine entries alone, so
      // working in place does not disturb the blocks still to come.
      const int corner = 18 * bi + 3 * bj;  // (3·bi, 3·bj) at stride 6
      QelMatrix3RotateTensor(R, M + corner, 6, out + corner, 6);
    }
}

void QelMatrix6x6MulVectorPair(const double* M, const double* a, const double* b, double* outA, double* outB) {
  // All six sums are finished before any output is written; otherwise storing outA over a would
  // change the inputs of later rows.
  double r[6];
  for (int i = 0; i < 6; ++i) {
    const double* row = M + 6 * i;
    r[i] = row[0] * a[0] + row[1] * a[1] + row[2] * a[2] + row[3] * b[0] + row[4] * b[1] + row[5] * b[2];
  }
  for (int i = 0; i < 3; ++i) {
    outA[i] = r[i];
    outB[i] = r[3 + i];
  }
}
}
