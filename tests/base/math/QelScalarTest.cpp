// The inlined minimum and maximum answer as std::fmin and std::fmax do, NaN operands included:
// the residual of the iterative solves sums their squares and must not change with them.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "QelScalar.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct Operands {
  double a, b;
};

// Compares NaN with NaN as equal.
void expectSame(double expected, double got, const Operands& o, const char* what) {
  if (std::isnan(expected))
    EXPECT_TRUE(std::isnan(got)) << what << "(" << o.a << ", " << o.b << ") = " << got << ", expected NaN";
  else
    EXPECT_EQ(expected, got) << what << "(" << o.a << ", " << o.b << ")";
}

TEST(QelScalar, MinAndMaxNumberAnswerAsFminAndFmax) {
  const Operands cases[] = {{1.0, 2.0},   {2.0, 1.0},     {-3.5, -3.5},   {-DBL_MAX, DBL_MAX}, {kInf, -kInf},
                            {kNaN, 4.0},  {4.0, kNaN},    {kNaN, -kInf},  {kNaN, kNaN},        {0.0, -1e-300},
                            {1e-300, 0.0}, {DBL_MAX, kInf}, {-kInf, kNaN}};
  for (const Operands& o : cases) {
    expectSame(std::fmin(o.a, o.b), QelMinNumber(o.a, o.b), o, "QelMinNumber");
    expectSame(std::fmax(o.a, o.b), QelMaxNumber(o.a, o.b), o, "QelMaxNumber");
  }
}

}  // namespace
