// The conjugate-gradient minimiser on the nearest points of two circles: seeded circle pairs end
// at a minimum, a start of zero gradient stays, and the objective is half the squared distance
// less a constant.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "../Qelc/src/math/IxCylinderCylinderData.h"
#include "../Qelc/src/math/ZyFunctionMinimization.h"

namespace {

struct V {
  double x, y, z;
};
double dot(V a, V b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V cross(V a, V b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
V unit(V a) {
  const double l = std::sqrt(dot(a, a));
  return {a.x / l, a.y / l, a.z / l};
}

struct Circle {
  V c, u, v;
  double r;
  V at(double a) const {
    return {c.x + r * (std::cos(a) * u.x + std::sin(a) * v.x), c.y + r * (std::cos(a) * u.y + std::sin(a) * v.y),
            c.z + r * (std::cos(a) * u.z + std::sin(a) * v.z)};
  }
};

IxCylinderCylinderData dataOf(const Circle& A, const Circle& B) {
  const V d = {B.c.x - A.c.x, B.c.y - A.c.y, B.c.z - A.c.z};
  return {{dot(d, A.u), dot(d, A.v), dot(d, B.u), dot(d, B.v), dot(A.u, B.u), dot(A.u, B.v), dot(A.v, B.u),
           dot(A.v, B.v), A.r, B.r}};
}

double minimise(const IxCylinderCylinderData& data, double* x, double tolerance = 0.001) {
  return ZyMath::FunctionMinimization::fnMinNd<2>(
      x, tolerance, tolerance, [&](const double* p) { return data.EndCapMin(p); },
      [&](double* g, const double* p) { data.EndCapMinGrad(g, p); });
}

Circle randomCircle(std::mt19937& rng) {
  std::uniform_real_distribution<double> pos(-2.0, 2.0), rad(0.2, 1.5);
  const V axis = unit({pos(rng), pos(rng), pos(rng)});
  const V u = unit(cross(axis, std::fabs(axis.x) < 0.9 ? V{1, 0, 0} : V{0, 1, 0}));
  return {{pos(rng), pos(rng), pos(rng)}, u, cross(axis, u), rad(rng)};
}

}  // namespace

TEST(ZyFunctionMinimizationTest, SeededCirclePairsEndAtAMinimum) {
  // At the cylinder pair's tolerances of 0.001 and at tight ones.
  for (const double tolerance : {0.001, 1e-10}) {
    std::mt19937 rng(20261228);
    for (int n = 0; n < 100; ++n) {
      SCOPED_TRACE(n);
      SCOPED_TRACE(tolerance);
      const Circle A = randomCircle(rng), B = randomCircle(rng);
      const IxCylinderCylinderData data = dataOf(A, B);
      double x[2] = {0.0, 0.0};
      const double value = minimise(data, x, tolerance);
      EXPECT_NEAR(value, data.EndCapMin(x), 1e-12);
      const double f = data.EndCapMin(x);
      for (int i = -1; i <= 1; ++i)
        for (int j = -1; j <= 1; ++j) {
          if (!i && !j) continue;
          const double y[2] = {x[0] + 1e-3 * i, x[1] + 1e-3 * j};
          EXPECT_LE(f, data.EndCapMin(y) + 1e-12) << i << " " << j;
        }
      // The objective is half the squared distance of the two points less a constant.
      const V pA = A.at(x[0]), pB = B.at(x[1]);
      const V d = {pB.x - pA.x, pB.y - pA.y, pB.z - pA.z};
      const V c = {B.c.x - A.c.x, B.c.y - A.c.y, B.c.z - A.c.z};
      EXPECT_NEAR(f, 0.5 * dot(d, d) - 0.5 * (dot(c, c) + A.r * A.r + B.r * B.r), 1e-9);
    }
  }
}

TEST(ZyFunctionMinimizationTest, TheGradientMatchesTheObjectivesSlopes) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> angle(-3.0, 3.0);
  for (int n = 0; n < 20; ++n) {
    const IxCylinderCylinderData data = dataOf(randomCircle(rng), randomCircle(rng));
    const double x[2] = {angle(rng), angle(rng)};
    double g[2];
    data.EndCapMinGrad(g, x);
    const double h = 1e-6;
    for (int k = 0; k < 2; ++k) {
      double up[2] = {x[0], x[1]}, down[2] = {x[0], x[1]};
      up[k] += h, down[k] -= h;
      EXPECT_NEAR(g[k], (data.EndCapMin(up) - data.EndCapMin(down)) / (2 * h), 1e-6);
    }
  }
}

// Two unit circles about z in the planes z = 0 and z = 1: the objective is -cos(θA - θB), so
// (0, 0) is a minimum with zero gradient and stays.
TEST(ZyFunctionMinimizationTest, AStartOfZeroGradientStays) {
  const Circle A = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 1.0}, B = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}, 1.0};
  const IxCylinderCylinderData data = dataOf(A, B);
  double x[2] = {0.0, 0.0};
  EXPECT_DOUBLE_EQ(minimise(data, x), -1.0);
  EXPECT_EQ(x[0], 0.0);
  EXPECT_EQ(x[1], 0.0);
}
