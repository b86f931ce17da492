/*
 * Plain loops over strided vectors owned by the caller, with element i at index i * inc. Each
 * function checks its pointers and strides before it touches data, and an empty vector may be
 * null. Scalars of 0 or 1 get their own loops in places, which for 0 also changes how NaN and
 * infinity carry over.
 */
#include "QeldsVectorKernels.h"

#include <cmath>

#include "QelCheck.h"

// Copies upwards: with strides of 1 and y = x + 1, x[0] would spread over all of y.
void double_copy(int n, const double* x, int incx, double* y, int incy) {
  QEL_REFUSE_IF(n > 0 && (!x || !y), , "Null vector.\n");
  QEL_REFUSE_IF(n > 0 && (incx < 1 || incy < 1), , "A stride is below 1.\n");
  for (int i = 0; i < n; ++i) y[i * incy] = x[i * incx];
}

// Scaled by the largest magnitude so that entries up to DBL_MAX neither overflow nor underflow.
double double_nrm2(int n, const double* x, int inc) {
  QEL_REFUSE_IF(n > 0 && !x, 0.0, "Null vector.\n");
  QEL_REFUSE_IF(n > 0 && inc < 1, 0.0, "A stride is below 1.\n");
  double scale = 0.0;
  // fmax passes over a NaN, which still reaches the result through the sum below.
  for (int i = 0; i < n; ++i) scale = std::fmax(scale, std::fabs(x[i * inc]));
  if (!(scale > 0.0) || !std::isfinite(scale)) {
    double s = 0.0;  // zero, or NaN / infinity passed on as the plain sum gives it
    for (int i = 0; i < n; ++i) s += x[i * inc] * x[i * inc];
    return std::sqrt(s);
  }
  // For {3e200, 4e200} the scale is 4e200 and s is 0.5625 + 1, giving 4e200 * 1.25 = 5e200, though
  // the plain squares would overflow.
  double s = 0.0;
  for (int i = 0; i < n; ++i) {
    const double v = x[i * inc] / scale;
    s += v * v;
  }
  return scale * std::sqrt(s);
}

void double_scal(int n, double a, double* x, int inc) {
  QEL_REFUSE_IF(n > 0 && !x, , "Null vector.\n");
  QEL_REFUSE_IF(n > 0 && inc < 1, , "A stride is below 1.\n");
  // Assigned, not multiplied, since 0 times NaN or infinity would leave NaN in x.
  if (a == 0.0) {
    for (int i = 0; i < n; ++i) x[i * inc] = 0.0;
    return;
  }
  for (int i = 0; i < n; ++i) x[i * inc] *= a;
}

void double_axpy(int n, double a, const double* x, int incx, double* y, int incy) {
  QEL_REFUSE_IF(n > 0 && (!x || !y), , "Null vector.\n");
  QEL_REFUSE_IF(n > 0 && (incx < 1 || incy < 1), , "A stride is below 1.\n");
  if (a == 1.0) {
    for (int i = 0; i < n; ++i) y[i * incy] += x[i * incx];
    return;
  }
  for (int i = 0; i < n; ++i) y[i * incy] += a * x[i * incx];
}

int double_axpy_m1_1_1(int n, const double* x, double* y) {
  // Precedes the null check, so an empty call with null vectors is not refused.
  if (n < 1) return 0;
  QEL_REFUSE_IF(n > 0 && (!x || !y), 0, "Null vector.\n");
  for (int i = 0; i < n; ++i) y[i] -= x[i];
  return n;
}

// z may be x or y itself at the same stride, as element i is read before it is written. With alpha
// 2, beta 3, x 4, y 5 and z 1, the result is 43.
void double_had(int n, double alpha, const double* x, int incx, const double* y, int incy, double beta, double* z,
                int incz) {
  QEL_REFUSE_IF(n > 0 && (!x || !y || !z), , "Null vector.\n");
  QEL_REFUSE_IF(n > 0 && (incx < 1 || incy < 1 || incz < 1), , "A stride is below 1.\n");
  if (alpha == 1.0) {
    if (beta == 0.0) {
      for (int i = 0; i < n; ++i) z[i * incz] = x[i * incx] * y[i * incy];
    } else if (beta == 1.0) {
      for (int i = 0; i < n; ++i) z[i * incz] += x[i * incx] * y[i * incy];
    } else {
      for (int i = 0; i < n; ++i) z[i * incz] = x[i * incx] * y[i * incy] + beta * z[i * incz];
    }
    return;
  }
  if (beta == 0.0) {
    for (int i = 0; i < n; ++i) z[i * incz] = alpha * x[i * incx] * y[i * incy];
  } else if (beta == 1.0) {
    for (int i = 0; i < n; ++i) z[i * incz] += alpha * x[i * incx] * y[i * incy];
  } else {
    for (int i = 0; i < n; ++i) z[i * incz] = alpha * x[i * incx] * y[i * incy] + beta * z[i * incz];
  }
}
