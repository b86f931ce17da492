// Position-based particles settled in an open static box: a whole universe step of 1,000 and
// 8,000 particles (r 0.1, mass 1), on 1 and 8 threads, with the vectorised particle contacts on
// and off. Reported: ms per step, and the system's own phases from its timings (prediction,
// grid, gathering, projection, velocities), averaged over the timed steps.
//
// The scene is a plain function of a seed and a count: particle k of a side x side x layers
// lattice (side 10 for 1,000, 20 for 8,000; spacing 0.21) sits at (0.21 i, 0.21 j, 0.12 + 0.21 l)
// moved by a uniform jitter in [-0.005, 0.005) per axis (std::mt19937_64 from the seed), at rest,
// in a box of five static boxes 0.1 wider than the lattice; it settles for 120 steps of 1/60 s
// before the timing.
#include <benchmark/benchmark.h>

#include <Zy/ZyBox>
#include <Zy/ZyFrame>
#include <Zy/ZyPs3dHashGrid>
#include <Zy/ZyPsPBParticleSystem>
#include <Zy/ZyUniverse>

#include <array>
#include <random>
#include <vector>

#include "PileScene.h"

namespace {

using Vec = std::array<double, 3>;
constexpr double kSpacing = 0.21;

double uniform(std::mt19937_64& g, double lo, double hi) { return lo + (hi - lo) * double(g() >> 11) * 0x1.0p-53; }

std::vector<Vec> lattice(uint64_t seed, int count, int side) {
  std::mt19937_64 g(seed);
  std::vector<Vec> x;
  for (int k = 0; k < count; ++k) {
    const int i = k % side, j = k / side % side, l = k / (side * side);
    x.push_back({kSpacing * i + uniform(g, -0.005, 0.005), kSpacing * j + uniform(g, -0.005, 0.005),
                 0.12 + kSpacing * l + uniform(g, -0.005, 0.005)});
  }
  return x;
}

void BM_PBBoxStep(benchmark::State& state) {
  const int count = int(state.range(0));
  const int threads = int(state.range(1));
  const bool simd = state.range(2) != 0;
  const int side = count > 1000 ? 20 : 10;
  ZyBench::Scene scene(nullptr, threads);
  scene.universe->setGravity(0.0, 0.0, -9.81);
  // Inner width w around the lattice's centre c, floor top at z = 0, walls 0.2 thick.
  const double w = kSpacing * side + 0.1, c = 0.5 * kSpacing * (side - 1), h = 0.12 + kSpacing * count / (side * side) + 1.0;
  scene.add(new Zy::ZyBox(w + 1.0, w + 1.0, 0.2), c, c, -0.1, false);
  for (int s : {-1, 1}) {
    scene.add(new Zy::ZyBox(0.2, w + 0.4, h), c + s * (w / 2 + 0.1), c, h / 2, false);
    scene.add(new Zy::ZyBox(w + 0.4, 0.2, h), c, c + s * (w / 2 + 0.1), h / 2, false);
  }
  auto* ps = new Zy::ZyPsPBParticleSystem(count, 0.1f);
  ps->setParticleRadius(0.1f, 0.0f, false);
  ps->setParticleMass(1.0f, 0.0f, false);
  ps->setSimdEnabled(simd);
  ps->build();
  const double v[3] = {0.0, 0.0, 0.0};
  for (const Vec& p : lattice(7, count, side)) ps->addParticle(p.data(), v);
  const unsigned int dims[3] = {8, 8, 8};
  ps->setGrid(new Zy::ZyPs3dHashGrid(ZyMath::Vector3T<double>(0.0, 0.0, 0.0), dims, 0.2f, 512));
  scene.universe->addExtension(ps);
  for (int s = 0; s < 120; ++s) Zy::ZyFrame::instance()->step();
  Zy::ZyPsPBParticleSystem::Timings sum;
  int steps = 0;
  for (auto _ : state) {
    Zy::ZyFrame::instance()->step();
    const Zy::ZyPsPBParticleSystem::Timings& t = ps->getTimings();
    sum.predictTime += t.predictTime, sum.gridTime += t.gridTime, sum.gatherTime += t.gatherTime;
    sum.solveTime += t.solveTime, sum.integrateTime += t.integrateTime, sum.totalTime += t.totalTime;
    ++steps;
  }
  const double ms = steps ? 1e3 / steps : 0.0;
  state.counters["particles"] = double(ps->particleCount);
  state.counters["predict_ms"] = sum.predictTime * ms;
  state.counters["grid_ms"] = sum.gridTime * ms;
  state.counters["gather_ms"] = sum.gatherTime * ms;
  state.counters["solve_ms"] = sum.solveTime * ms;
  state.counters["integrate_ms"] = sum.integrateTime * ms;
  state.counters["system_ms"] = sum.totalTime * ms;
  scene.universe->removeExtension(ps);
  delete ps;
}

}  // namespace

// Count (1,000, 8,000) x threads (1, 8) x vectorised contacts (off, on).
BENCHMARK(BM_PBBoxStep)->ArgsProduct({{1000, 8000}, {1, 8}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();
