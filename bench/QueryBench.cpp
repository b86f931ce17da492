// Segment queries over a universe, timed in rays per second (counter rays_per_s).
//
// Scene, made once outside the timing, as a plain function of a seed and a count: a universe
// holding ZyTest::sweptBoxes(54, 1000) as free box geometries (a thousand boxes of sides in
// [0.1, 1] m turned at random in a 20 m cube).
// Cases:
//   single: 10,000 rays from ZyTest::sweepRay (std::mt19937 seeded 4), each a nearest-hit
//     ZyLineSegIntersect over the universe;
//   batch: scans of 64 × 64 neighbouring rays (a sensor's fan of ±20° about the direction from a
//     seeded point on the sphere of radius 40 to the cube's centre, std::mt19937 seeded 7), each
//     scan one ZyLineSegArrayIntersect.
// Bullet's btCollisionWorld::rayTest is the peer when Bullet is installed; it is not on this
// machine, so only our figures are made.
#include <Zy/ZyBox>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyFrame>
#include <Zy/ZyLineSegIntersect>
#include <Zy/ZyUniverse>
#include <benchmark/benchmark.h>

#include <cfloat>
#include <cmath>
#include <random>
#include <vector>

#include "../tests/support/SweptBoxes.h"

namespace {

constexpr int kSingleRays = 10000;
constexpr int kScanSide = 64;

Zy::ZyUniverse* boxUniverse(unsigned seed, int count) {
  auto* universe = new Zy::ZyUniverse(2 * count + 16, 10000, nullptr);
  Zy::ZyFrame::instance()->addUniverse(universe);
  for (const ZyTest::SweptBox& b : ZyTest::sweptBoxes(seed, count)) {
    auto* g = new Zy::ZyCollisionGeometry(new Zy::ZyBox(2 * b.h[0], 2 * b.h[1], 2 * b.h[2]));
    g->setTransformRelative(Zy::ZyTransform(b.pose));
    universe->addCollisionGeometry(g);
  }
  Zy::ZyFrame::instance()->step();
  return universe;
}

// count scans of side × side rays, 80 m long, three doubles per start and end.
void scans(unsigned seed, int count, int side, std::vector<double>& from, std::vector<double>& to) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> gauss;
  const double spread = 20.0 * M_PI / 180.0;
  for (int s = 0; s < count; ++s) {
    double u[3], n = 0.0;
    for (double& c : u) c = gauss(rng), n += c * c;
    n = std::sqrt(n);
    const double o[3] = {10.0 + 40.0 * u[0] / n, 10.0 + 40.0 * u[1] / n, 10.0 + 40.0 * u[2] / n};
    // d looks at the centre; a and b span the fan.
    const double d[3] = {-u[0] / n, -u[1] / n, -u[2] / n};
    const double h[3] = {std::fabs(d[0]) < 0.9 ? 1.0 : 0.0, std::fabs(d[0]) < 0.9 ? 0.0 : 1.0, 0.0};
    double a[3] = {d[1] * h[2] - d[2] * h[1], d[2] * h[0] - d[0] * h[2], d[0] * h[1] - d[1] * h[0]};
    const double la = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    for (double& c : a) c /= la;
    const double b[3] = {d[1] * a[2] - d[2] * a[1], d[2] * a[0] - d[0] * a[2], d[0] * a[1] - d[1] * a[0]};
    for (int i = 0; i < side; ++i)
      for (int j = 0; j < side; ++j) {
        const double x = std::tan(spread * (2.0 * i / (side - 1) - 1.0));
        const double y = std::tan(spread * (2.0 * j / (side - 1) - 1.0));
        double r[3], l = 0.0;
        for (int k = 0; k < 3; ++k) r[k] = d[k] + x * a[k] + y * b[k], l += r[k] * r[k];
        l = std::sqrt(l);
        for (int k = 0; k < 3; ++k) from.push_back(o[k]), to.push_back(o[k] + 80.0 * r[k] / l);
      }
  }
}

void BM_SingleRaysIntoTheBoxPile(benchmark::State& state) {
  Zy::ZyUniverse* universe = boxUniverse(54, 1000);
  std::vector<double> from(3 * kSingleRays), to(3 * kSingleRays);
  std::mt19937 rng(4);
  for (int i = 0; i < kSingleRays; ++i) ZyTest::sweepRay(rng, &from[3 * size_t(i)], &to[3 * size_t(i)]);
  size_t i = 0, hits = 0;
  for (auto _ : state) {
    const double* f = &from[3 * i];
    const double* t = &to[3 * i];
    Zy::ZyLineSegIntersectResult r;
    hits += Zy::ZyLineSegIntersect(universe, {f[0], f[1], f[2]}, {t[0], t[1], t[2]}, false, &r, nullptr);
    i = (i + 1) % kSingleRays;
  }
  benchmark::DoNotOptimize(hits);
  state.counters["rays_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["hit_fraction"] = double(hits) / double(state.iterations());
  Zy::ZyFrame::release();
}

void BM_BatchScansIntoTheBoxPile(benchmark::State& state) {
  Zy::ZyUniverse* universe = boxUniverse(54, 1000);
  constexpr int kScans = 8, kRays = kScanSide * kScanSide;
  std::vector<double> from, to;
  scans(7, kScans, kScanSide, from, to);
  std::vector<Zy::ZyLineSegIntersectResult> results(kRays);
  size_t s = 0, hits = 0;
  for (auto _ : state) {
    const auto* f = reinterpret_cast<const double(*)[3]>(&from[3 * kRays * s]);
    const auto* t = reinterpret_cast<const double(*)[3]>(&to[3 * kRays * s]);
    Zy::ZyLineSegArrayIntersect(universe, f, t, kRays, false, results.data(), nullptr);
    for (const Zy::ZyLineSegIntersectResult& r : results) hits += r.distance < DBL_MAX;
    s = (s + 1) % kScans;
  }
  benchmark::DoNotOptimize(hits);
  state.counters["rays_per_s"] =
      benchmark::Counter(double(state.iterations()) * kRays, benchmark::Counter::kIsRate);
  state.counters["hit_fraction"] = double(hits) / (double(state.iterations()) * kRays);
  Zy::ZyFrame::release();
}

BENCHMARK(BM_SingleRaysIntoTheBoxPile);
BENCHMARK(BM_BatchScansIntoTheBoxPile)->Unit(benchmark::kMillisecond);

}  // namespace
