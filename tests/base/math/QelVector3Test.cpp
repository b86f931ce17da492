#include <gtest/gtest.h>

#include <cmath>

#include "QelVector3.h"

namespace {

// Each component must differ by strictly less than eps.
TEST(QelVector3Test, EqualsComparesEveryComponentStrictlyWithinEps) {
  const double a[3] = {1.0, 2.0, 3.0};
  struct Case {
    double b[3];
    double eps;
    bool equal;
  };
  const Case cases[] = {
      {{1.0, 2.0, 3.0}, 0.001, true},
      {{1.0009, 1.9991, 3.0}, 0.001, true},
      {{1.0, 2.0, 3.5}, 0.001, false},  // one component out is enough
      {{1.0, 2.0, 3.25}, 0.25, false},  // exactly eps apart
      {{NAN, 2.0, 3.0}, 0.001, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(QelVector3Equals(a, c.b, c.eps), c.equal) << c.b[0] << " " << c.b[1] << " " << c.b[2];
}

}  // namespace
