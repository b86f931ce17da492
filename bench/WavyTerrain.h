#pragma once
// What the terrain benches share, so that their scenes can be run by another library on the same
// numbers: the uniform draw from a std::mt19937_64 and the wavy height of vertex (i, j).
#include <cmath>
#include <random>

namespace ZyBench {

// lo + (hi - lo) · (next() >> 11) · 2^-53: the same on every standard library.
inline double uniform(std::mt19937_64& g, double lo, double hi) {
  return lo + (hi - lo) * static_cast<double>(g() >> 11) * 0x1.0p-53;
}

// 0.5·sin(0.2·j)·cos(0.2·i).
inline double wavyHeight(int i, int j) { return 0.5 * std::sin(0.2 * j) * std::cos(0.2 * i); }

}  // namespace ZyBench
