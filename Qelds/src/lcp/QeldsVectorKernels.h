#pragma once
// Vector kernels of the solvers and the stepper; n < 1 does nothing, inc are strides in elements.
// A null vector or a stride below 1 with n >= 1 is refused (debug message, nothing written).

void double_copy(int n, const double* x, int incx, double* y, int incy);  // y = x
// Square root of the sum of squares, scaled so that entries up to DBL_MAX do not overflow.
double double_nrm2(int n, const double* x, int inc);
void double_scal(int n, double a, double* x, int inc);  // x = a x; a = 0 sets 0
void double_axpy(int n, double a, const double* x, int incx, double* y, int incy);  // y += a x
int double_axpy_m1_1_1(int n, const double* x, double* y);  // y -= x; returns n (0 for n < 1)
// z = alpha (x * y element-wise) + beta z; beta = 0 overwrites z without reading it.
void double_had(int n, double alpha, const double* x, int incx, const double* y, int incy, double beta, double* z,
                int incz);
