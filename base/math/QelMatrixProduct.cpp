#include "QelMatrixProduct.h"

extern "C" {

void QelMatrix3MulVector(const double* M, int stride, const double* v, double* out) {
  for (int r = 0; r < 3; ++r) {
    const double* row = M + r * stride;
    out[r] = row[0] * v[0] + row[1] * v[1] + row[2] * v[2];
  }
}

void QelMatrix3TransposeMulVector(const double* M, int stride, const double* v, double* out) {
  for (int c = 0; c < 3; ++c) out[c] = v[0] * M[c] + v[1] * M[stride + c] + v[2] * M[2 * stride + c];
}

void QelMatrix3RotateTensor(const double* R, const double* X, int xStride, double* out, int outStride) {
  // X·R first, whole, so that out may overwrite X.
  double XR[9];
  for (int i = 0; i < 3; ++i) QelMatrix3TransposeMulVector(R, 4, X + i * xStride, XR + 3 * i);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      out[i * outStride + j] = R[i] * XR[j] + R[4 + i] * XR[3 + j] + R[8 + i] * XR[6 + j];
}

void QelMatrix3SkewSandwich(const double* l, const double* X, int xStride, double* out) {
  const double H[9] = {0.0, -l[2], l[1], l[2], 0.0, -l[0], -l[1], l[0], 0.0};
  double XH[9];
  for (int i = 0; i < 3; ++i) QelMatrix3TransposeMulVector(H, 3, X + i * xStride, XH + 3 * i);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out[3 * i + j] = H[3 * i] * XH[j] + H[3 * i + 1] * XH[3 + j] + H[3 * i + 2] * XH[6 + j];
}

void QelMatrix3Copy(const double* src, int srcStride, double* dst, int dstStride) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) dst[r * dstStride + c] = src[r * srcStride + c];
}

void QelMatrix6x6RotateTensor(const double* R, const double* M, double* out) {
  for (int bi = 0; bi < 2; ++bi)
    for (int bj = 0; bj < 2; ++bj) {
      const int corner = 18 * bi + 3 * bj;  // (3·bi, 3·bj) at stride 6
      QelMatrix3RotateTensor(R, M + corner, 6, out + corner, 6);
    }
}

void QelMatrix6x6MulVectorPair(const double* M, const double* a, const double* b, double* outA, double* outB) {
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
