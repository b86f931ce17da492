#include <QeldsVectorKernels.h>
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

#include "support/LogCapture.h"

// Strided copies, scaling (a = 0 clears, even NaN), axpy with and without a = 1.
TEST(VectorKernels, CopyScaleAndAxpyHonourTheStrides) {
  const double x[6] = {1, 2, 3, 4, 5, 6};
  double y[6] = {0, 0, 0, 0, 0, 0};
  double_copy(3, x, 2, y, 1);  // 1 3 5
  EXPECT_EQ(std::vector<double>(y, y + 4), (std::vector<double>{1, 3, 5, 0}));
  double_copy(0, x, 1, y, 1);
  EXPECT_EQ(y[0], 1.0);

  double z[4] = {NAN, 2, INFINITY, 4};
  double_scal(2, 0.0, z, 2);
  EXPECT_EQ(z[0], 0.0);
  EXPECT_EQ(z[2], 0.0);
  EXPECT_EQ(z[1], 2.0);
  double_scal(4, -2.0, z, 1);
  EXPECT_EQ(z[3], -8.0);

  double w[3] = {1, 1, 1};
  double_axpy(3, 1.0, x, 1, w, 1);
  EXPECT_EQ(std::vector<double>(w, w + 3), (std::vector<double>{2, 3, 4}));
  double_axpy(2, -0.5, x, 3, w, 2);  // w[0] -= 0.5, w[2] -= 2
  EXPECT_EQ(w[0], 1.5);
  EXPECT_EQ(w[2], 2.0);
  EXPECT_EQ(double_axpy_m1_1_1(3, x, w), 3);
  EXPECT_EQ(w[1], 1.0);
  EXPECT_EQ(double_axpy_m1_1_1(0, x, w), 0);
  EXPECT_EQ(double_axpy_m1_1_1(-2, x, w), 0);
}

// The norm of a 3-4-5 triangle, also at magnitudes whose squares overflow or underflow.
TEST(VectorKernels, Nrm2DoesNotOverflow) {
  for (double s : {1.0, 1e300, 1e-300}) {
    const double v[4] = {3 * s, -1.0, 4 * s, -1.0};
    EXPECT_DOUBLE_EQ(double_nrm2(2, v, 2), 5 * s) << "scale " << s;
  }
  const double big[2] = {DBL_MAX, DBL_MAX};
  EXPECT_TRUE(std::isinf(double_nrm2(2, big, 1)) || double_nrm2(2, big, 1) > DBL_MAX / 2);
  EXPECT_EQ(double_nrm2(0, big, 1), 0.0);
  const double nan[2] = {1.0, NAN};
  EXPECT_TRUE(std::isnan(double_nrm2(2, nan, 1)));
}

// z = alpha x*y + beta z for each special path; beta = 0 never reads z.
TEST(VectorKernels, HadamardProductPaths) {
  const double x[3] = {1, 2, 3}, y[3] = {4, 5, 6};
  struct Case {
    double alpha, beta;
    double expected[3];
  };
  const Case cases[] = {
      {1.0, 0.0, {4, 10, 18}},   {1.0, 1.0, {5, 11, 19}},     {1.0, 2.0, {6, 12, 20}},
      {2.0, 0.0, {8, 20, 36}},   {2.0, 1.0, {9, 21, 37}},     {-1.0, -1.0, {-5, -11, -19}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("alpha " + std::to_string(c.alpha) + " beta " + std::to_string(c.beta));
    double z[3] = {1, 1, 1};
    double_had(3, c.alpha, x, 1, y, 1, c.beta, z, 1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(z[i], c.expected[i]) << i;
  }
  double z[4] = {NAN, 7, NAN, 7};
  double_had(2, 1.0, x, 1, y, 2, 0.0, z, 2);  // x {1, 2} times y {4, 6}
  EXPECT_EQ(z[0], 4.0);
  EXPECT_EQ(z[2], 12.0);
  EXPECT_EQ(z[1], 7.0);
}

// Null vectors and strides below 1 are refused with nothing written. The vectors sit in the
// middle of a buffer, so that a negative stride taken as given would touch the buffer in front.
TEST(VectorKernels, NullVectorsAndStridesBelowOneAreRefused) {
  struct Case {
    const char* message;
    void (*call)(double* x, double* y);  // x and y point at the middle of their buffers
  };
  const Case cases[] = {
      {"double_copy: Null vector.\n", [](double*, double* y) { double_copy(2, nullptr, 1, y, 1); }},
      {"double_nrm2: Null vector.\n", [](double*, double*) { EXPECT_EQ(double_nrm2(2, nullptr, 1), 0.0); }},
      {"double_had: Null vector.\n", [](double*, double* y) { double_had(2, 1.0, y, 1, nullptr, 1, 0.0, y, 1); }},
      {"double_copy: A stride is below 1.\n", [](double* x, double* y) { double_copy(2, x, 0, y, 1); }},
      {"double_copy: A stride is below 1.\n", [](double* x, double* y) { double_copy(2, x, 1, y, -1); }},
      {"double_nrm2: A stride is below 1.\n", [](double* x, double*) { EXPECT_EQ(double_nrm2(2, x, 0), 0.0); }},
      {"double_nrm2: A stride is below 1.\n", [](double* x, double*) { EXPECT_EQ(double_nrm2(2, x, -1), 0.0); }},
      {"double_scal: A stride is below 1.\n", [](double*, double* y) { double_scal(2, 0.0, y, 0); }},
      {"double_scal: A stride is below 1.\n", [](double*, double* y) { double_scal(2, 2.0, y, -2); }},
      {"double_axpy: A stride is below 1.\n", [](double* x, double* y) { double_axpy(2, 1.0, x, -1, y, 1); }},
      {"double_axpy: A stride is below 1.\n", [](double* x, double* y) { double_axpy(2, 3.0, x, 1, y, 0); }},
      {"double_had: A stride is below 1.\n",
       [](double* x, double* y) { double_had(2, 1.0, x, 0, x, 1, 0.0, y, 1); }},
      {"double_had: A stride is below 1.\n",
       [](double* x, double* y) { double_had(2, 2.0, x, 1, x, -1, 1.0, y, 1); }},
      {"double_had: A stride is below 1.\n",
       [](double* x, double* y) { double_had(2, 1.0, x, 1, x, 1, 0.0, y, -1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    double xs[8] = {1, 2, 3, 4, 5, 6, 7, 8}, ys[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    ZyTest::LogCapture log;
    c.call(xs + 4, ys + 4);
    EXPECT_TRUE(log.contains(c.message, Zy::kLogDebug));
    EXPECT_EQ(log.size(), 1u);
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(xs[i], i + 1.0) << i;
      EXPECT_EQ(ys[i], 9.0) << i;
    }
  }
  // Nothing to do: no message, whatever the pointers and strides.
  ZyTest::LogCapture log;
  double_copy(0, nullptr, 1, nullptr, 1);
  double_scal(0, 2.0, nullptr, -1);
  EXPECT_EQ(double_nrm2(-1, nullptr, 0), 0.0);
  EXPECT_EQ(log.size(), 0u);
}
