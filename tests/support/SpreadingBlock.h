#pragma once
// The spreading block of the momentum and hash-grid scenes: 10³ particles on a lattice of spacing
// 0.09 from the origin, velocities drawn in [-1, 1]³ from a fixed seed, added to a built system.
#include <Zy/ZyParticleSystem>

#include <array>
#include <random>

namespace ZyTest {

// Returns Σ v of the velocities handed in, as the floats the system stores them.
inline std::array<double, 3> addSpreadingBlock(Zy::ZyParticleSystem* ps) {
  std::array<double, 3> sum{};
  std::mt19937 rng(2024);
  std::uniform_real_distribution<double> speed(-1.0, 1.0);
  for (int i = 0; i < 10; ++i)
    for (int j = 0; j < 10; ++j)
      for (int k = 0; k < 10; ++k) {
        const double x[3] = {0.09 * i, 0.09 * j, 0.09 * k};
        const double v[3] = {speed(rng), speed(rng), speed(rng)};
        ps->addParticle(x, v);
        for (int a = 0; a < 3; ++a) sum[a] += static_cast<float>(v[a]);
      }
  return sum;
}

}  // namespace ZyTest
