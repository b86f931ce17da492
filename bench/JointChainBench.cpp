// A chain on low-level ball-and-socket joints stepped by the frame at 60 Hz, as a plain function
// so that the same chain can be set beside other engines and beside the one the joint classes
// build (tests/support/JointChainScene.h has the layout):
//   chain(links, threads, solver): links of 1 kg, 0.2 m between joint points, released level at
//     z = 25 m and held to the world at one end, 600 steps (10 s): milliseconds per step, the
//     largest distance between a joint's two attachment points over the run and after it.
// Only the steps are timed. Registered at 100 links with the default solver, on 1 and 8 threads.
#include <benchmark/benchmark.h>

#include <ZyFoundation/ZyTimer.h>

#include <algorithm>

#include "../tests/support/JointChainScene.h"

namespace {

constexpr int kSteps = 600;

struct ChainFigures {
  double msPerStep = 0.0;
  double largestSeparation = 0.0;  // over the run
  double finalSeparation = 0.0;    // after the last step
};

// solver: a name for ZySolverParameters::setConstraintSolverByName, or null for the default.
ChainFigures chain(int links, int threads = 1, const char* solver = nullptr) {
  JointChain::Settings settings;
  settings.links = links;
  settings.threads = threads;
  settings.solver = solver;
  JointChain::Scene scene(settings);
  ChainFigures figures;
  double seconds = 0.0;
  for (int i = 0; i < kSteps; ++i) {
    Zy::ZyTimer timer;
    timer.start();
    JointChain::Scene::step();
    timer.stop();
    seconds += timer.getTime();
    figures.largestSeparation = std::max(figures.largestSeparation, scene.largestSeparation());
  }
  figures.msPerStep = seconds * 1e3 / kSteps;
  figures.finalSeparation = scene.largestSeparation();
  return figures;
}

void BM_Chain(benchmark::State& state) {
  ChainFigures figures;
  for (auto _ : state) figures = chain(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  state.counters["ms_per_step"] = figures.msPerStep;
  state.counters["max_separation_mm"] = figures.largestSeparation * 1e3;
  state.counters["final_separation_mm"] = figures.finalSeparation * 1e3;
}

}  // namespace

BENCHMARK(BM_Chain)
    ->ArgNames({"links", "threads"})
    ->Args({100, 1})
    ->Args({100, 8})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
