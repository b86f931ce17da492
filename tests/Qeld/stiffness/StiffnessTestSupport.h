#pragma once
// What the geometric-stiffness tests share: quaternions (w, x, y, z) with the Hamilton product,
// world turns and random orientations, and 12x12 blocks compared entry by entry.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

namespace StiffnessTest {

using Quat = std::array<double, 4>;
using Block = std::array<std::array<double, 12>, 12>;
inline const Quat kIdentity = {1.0, 0.0, 0.0, 0.0};

inline Quat product(const Quat& p, const Quat& q) {
  return {p[0] * q[0] - p[1] * q[1] - p[2] * q[2] - p[3] * q[3],
          p[0] * q[1] + p[1] * q[0] + p[2] * q[3] - p[3] * q[2],
          p[0] * q[2] - p[1] * q[3] + p[2] * q[0] + p[3] * q[1],
          p[0] * q[3] + p[1] * q[2] - p[2] * q[1] + p[3] * q[0]};
}

// q turned by angle about world axis c.
inline Quat turned(const Quat& q, int c, double angle) {
  Quat r = {std::cos(0.5 * angle), 0.0, 0.0, 0.0};
  r[1 + c] = std::sin(0.5 * angle);
  return product(r, q);
}

inline Quat randomUnit(std::mt19937& rng) {
  std::normal_distribution<double> n;
  Quat q = {n(rng), n(rng), n(rng), n(rng)};
  const double s = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  for (double& v : q) v /= s;
  return q;
}

inline Block blockOf(const double (&K)[12][12]) {
  Block B;
  for (int r = 0; r < 12; ++r)
    for (int c = 0; c < 12; ++c) B[r][c] = K[r][c];
  return B;
}

struct Entry {
  int r, c;
  double value;
};

// Every entry of B is 0 except the listed ones, which hold their value: exactly, or within tol
// when one is given.
inline void expectOnly(const Block& B, const std::vector<Entry>& entries, double tol = 0.0) {
  Block expected{};
  for (const Entry& e : entries) expected[e.r][e.c] += e.value;
  for (int r = 0; r < 12; ++r)
    for (int c = 0; c < 12; ++c) {
      if (tol == 0.0)
        EXPECT_EQ(B[r][c], expected[r][c]) << "K[" << r << "][" << c << "]";
      else
        EXPECT_NEAR(B[r][c], expected[r][c], tol) << "K[" << r << "][" << c << "]";
    }
}

}  // namespace StiffnessTest
