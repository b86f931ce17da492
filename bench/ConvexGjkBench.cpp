// GJK queries per second on seeded convex hull pairs, warm (100 calls per pair, the second hull
// moving 1 mm between calls, the simplex kept) and cold (a fresh simplex every call).
//
// The poses are a plain function of a seed and a count, so that another GJK (for instance a
// btGjkPairDetector with a btGjkEpaPenetrationDepthSolver) can be run on the same pairs:
//   random numbers: std::mt19937_64 from seed 51 + pair index; a uniform real in [lo, hi) is
//     lo + (hi - lo) * (next() >> 11) * 2^-53;
//   a hull: count points uniform in a box whose half extents are uniform in [0.3, 0.7) per axis
//     (x, y, z drawn first), its hull built by qhull;
//   a pose: the unit quaternion (w, x, y, z) of four uniforms in [-1, 1), drawn again while its
//     squared length is below 0.01, normalised;
//   a pair: hull A, hull B, pose of A at the origin, pose of B, then B's direction (a unit vector
//     of three uniforms in [-1, 1), drawn again outside lengths (0.1, 1]); B's centre lies along the
//     direction at the distance where the signed distance of the cores is the case's target (gap
//     0.1 apart, 0 touching, -0.05 deep), found by bisection outside the timing.
// Apart pairs time GjkDistance, touching and deep pairs GjkQel (the contact entry, with the
// expanding polytope for overlaps). The counter maxDistanceError is the largest difference, over
// the apart pairs, between GjkDistance and a brute-force closest-feature distance.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "ConvexHullPairs.h"
#include "CnvGjk.h"

namespace {

using namespace CnvGjkTest;

constexpr int kPairs = 64;
constexpr double kTargets[3] = {0.1, 0.0, -0.05};

std::vector<Pair>& pairsFor(int count, int kind) {
  static std::vector<Pair> cache[2][3];
  std::vector<Pair>& pairs = cache[count == 24 ? 0 : 1][kind];
  if (!pairs.empty()) return pairs;
  for (int i = 0; i < kPairs; ++i) {
    std::mt19937_64 rng(51 + i);
    Pair p;
    p.a = std::make_unique<Hull>(randomPoints(rng, count));
    p.b = std::make_unique<Hull>(randomPoints(rng, count));
    p.ta = randomPose(rng, {0, 0, 0});
    p.tb = randomPose(rng, {0, 0, 0});
    const lsVec3 dir = randomUnit(rng);
    double lo = 0.0, hi = 4.0;
    for (int it = 0; it < 60; ++it) {
      const double mid = 0.5 * (lo + hi);
      p.tb.m[3][0] = mid * dir.x, p.tb.m[3][1] = mid * dir.y, p.tb.m[3][2] = mid * dir.z;
      (signedDistance(p) < kTargets[kind] ? lo : hi) = mid;
    }
    p.tb.m[3][0] = hi * dir.x, p.tb.m[3][1] = hi * dir.y, p.tb.m[3][2] = hi * dir.z;
    pairs.push_back(std::move(p));
  }
  return pairs;
}

double query(bool apart, const Convex& ca, const Convex& cb, Simplex& s) {
  lsVec3 sep, pA, pB;
  bool flag = false;
  if (apart) return GjkDistance(&ca, &cb, &s, nullptr, nullptr, &pA, &pB, &flag);
  return GjkQel(&ca, &cb, &s, nullptr, nullptr, &sep, &flag);
}

void BM_ConvexGjk(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const int kind = static_cast<int>(state.range(1));
  const bool warm = state.range(2) != 0;
  std::vector<Pair>& pairs = pairsFor(count, kind);
  const bool apart = kind == 0;
  double maxError = 0.0;
  if (apart)
    for (Pair& p : pairs) {
      Convex ca{p.a->p, &p.ta, 0.0}, cb{p.b->p, &p.tb, 0.0};
      Simplex s{};
      lsVec3 sep;
      SimplexInit(&s, nullptr, nullptr, &sep, &ca, &cb);
      maxError = std::fmax(maxError, std::fabs(query(true, ca, cb, s) - bruteDistance(p.a->p, p.ta, p.b->p, p.tb)));
    }
  int64_t queries = 0;
  double sink = 0.0;
  for (auto _ : state) {
    for (Pair& p : pairs) {
      lsTransform tb = p.tb;
      Convex ca{p.a->p, &p.ta, 0.0}, cb{p.b->p, &tb, 0.0};
      Simplex s{};
      lsVec3 sep;
      SimplexInit(&s, nullptr, nullptr, &sep, &ca, &cb);
      for (int call = 0; call < 100; ++call) {
        tb.m[3][0] += (call & 1) ? -1e-3 : 1e-3;
        if (!warm) SimplexInit(&s, nullptr, nullptr, &sep, &ca, &cb);
        sink += query(apart, ca, cb, s);
      }
      queries += 100;
    }
  }
  benchmark::DoNotOptimize(sink);
  state.counters["queries"] = benchmark::Counter(static_cast<double>(queries), benchmark::Counter::kIsRate);
  if (apart) state.counters["maxDistanceError"] = maxError;
}

// points, case (0 apart, 1 touching, 2 deep), warm.
BENCHMARK(BM_ConvexGjk)
    ->ArgNames({"points", "case", "warm"})
    ->ArgsProduct({{24, 96}, {0, 1, 2}, {1, 0}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
