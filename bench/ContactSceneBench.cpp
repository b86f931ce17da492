// Contact scenes stepped by the frame at 60 Hz on one thread, as plain functions so that the same
// scenes can be set beside other engines, and registered as benchmarks. Every scene takes the
// constraint solver by name (set on every solver group; null keeps the default):
//   pile(n, seed, solver): n half-metre boxes from a 10 × 10 lattice of layers (0.6 m apart,
//     shifted by up to 5 cm by seed) poured into a bin of five static boxes (8 × 8 m inside, walls
//     4 m high): milliseconds per step, the largest penetration of any contact over the run, and
//     how many of the lattice's 100 columns stand. A column stands when its boxes stay stacked:
//     at the end every box of it is within 0.125 m (a quarter of its width) horizontally of where
//     it was poured and its centre is within 5 cm of the height of its layer in a stack of
//     touching boxes, 0.25 + 0.5 · layer;
//   pyramid(layers, gap, solver): a two-dimensional pyramid of unit boxes, layers + ... + 1 of
//     them, on a plane, neighbours of a layer gap apart (0 touching), each box on the two below:
//     milliseconds per step, how far the top box drifted, the largest penetration over the run;
//   spawn(n): n unit boxes created at one point on a plane (a level load or a pile reset), 120
//     steps (2 s): the first step's milliseconds, the mean of the others, the deepest contact at
//     the end and the fastest box over the run.
// The pile and the pyramids give the mean, median and worst milliseconds per step. Boxes weigh
// 1 kg; friction is scaled-box on both linear axes with coefficient 0.5. Only the steps are timed.
#include <benchmark/benchmark.h>

#include <Zy/ZyBox>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyFrame>
#include <Zy/ZyMaterial>
#include <Zy/ZyPart>
#include <Zy/ZyPlane>
#include <Zy/ZySmartPtr>
#include <Zy/ZySolverParameters>
#include <Zy/ZyUniverse>
#include <ZyFoundation/ZyTimer.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "PileScene.h"
#include "QeldBaseConstraint.h"
#include "QeldConstraintKind.h"
#include "QeldContact.h"
#include "QeldWorld.h"

namespace {

constexpr int kSteps = 600;

struct SceneFigures {
  double msPerStep = 0.0;           // mean
  double contactUpdateMs = 0.0;     // mean of the universe's contact update per step
  double medianMs = 0.0;            // pile, pyramid
  double worstMs = 0.0;             // pile, pyramid
  double largestPenetration = 0.0;  // pile, pyramid: over the run; spawn: at the end
  double topDrift = 0.0;            // pyramid
  double firstStepMs = 0.0;         // spawn
  double fastestSpeed = 0.0;        // spawn: of any box after any step
  int columnsStanding = 0;          // pile
  bool allInside = true;            // pile: every box finite and inside the bin at the end
};

using ZyBench::Scene;

SceneFigures pile(int n, unsigned seed, const char* solver = nullptr, int steps = kSteps, int threads = 1) {
  Scene scene(solver, threads);
  const double inner = ZyBench::Pile::kInner, size = ZyBench::Pile::kSize;
  const ZyBench::Pile poured = ZyBench::pourPile(scene, n, seed);
  const std::vector<Zy::ZyPart*>& boxes = poured.boxes;
  const std::vector<double>&pouredX = poured.pouredX, &pouredY = poured.pouredY;
  SceneFigures figures;
  scene.timedSteps(steps, figures, [&] {
    figures.largestPenetration = std::max(figures.largestPenetration, scene.largestEnabledPenetration());
  });
  std::vector<bool> stacked(100, true);
  for (int i = 0; i < n; ++i) {
    const double* p = boxes[static_cast<size_t>(i)]->getPosition();
    figures.allInside = figures.allInside && std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]) &&
                        std::fabs(p[0]) < inner && std::fabs(p[1]) < inner && p[2] > 0.0;
    const double dx = p[0] - pouredX[static_cast<size_t>(i)], dy = p[1] - pouredY[static_cast<size_t>(i)];
    const double restHeight = 0.5 * size + size * (i / 100);
    if (!(std::sqrt(dx * dx + dy * dy) < 0.25 * size && std::fabs(p[2] - restHeight) < 0.05))
      stacked[static_cast<size_t>(i % 100)] = false;
  }
  figures.columnsStanding = static_cast<int>(std::count(stacked.begin(), stacked.end(), true));
  return figures;
}

// gap: the distance between neighbours of a layer (0 touching).
SceneFigures pyramid(int layers, double gap = 0.0, const char* solver = nullptr, int steps = kSteps) {
  Scene scene(solver);
  scene.add(new Zy::ZyPlane, 0.0, 0.0, 0.0, false);
  Zy::ZyPart* top = nullptr;
  for (int layer = 0; layer < layers; ++layer)
    for (int i = 0; i < layers - layer; ++i)
      top = scene.add(new Zy::ZyBox(1.0, 1.0, 1.0), (1.0 + gap) * (i - 0.5 * (layers - layer - 1)), 0.0, 0.5 + layer,
                      true);
  const double start[3] = {top->getPosition()[0], top->getPosition()[1], top->getPosition()[2]};
  SceneFigures figures;
  scene.timedSteps(steps, figures, [&] {
    figures.largestPenetration = std::max(figures.largestPenetration, scene.largestEnabledPenetration());
  });
  const double* p = top->getPosition();
  figures.topDrift = std::sqrt((p[0] - start[0]) * (p[0] - start[0]) + (p[1] - start[1]) * (p[1] - start[1]) +
                               (p[2] - start[2]) * (p[2] - start[2]));
  return figures;
}

SceneFigures spawn(int n) {
  Scene scene(nullptr);
  scene.add(new Zy::ZyPlane, 0.0, 0.0, 0.0, false);
  std::vector<Zy::ZyPart*> boxes;
  for (int i = 0; i < n; ++i) boxes.push_back(scene.add(new Zy::ZyBox(1.0, 1.0, 1.0), 0.0, 0.0, 0.5, true));
  double fastest = 0.0;
  const auto speeds = [&] {
    for (const Zy::ZyPart* box : boxes) {
      const double* v = box->getLinearVelocityPtr();
      fastest = std::max(fastest, std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
    }
  };
  SceneFigures first, rest;
  scene.timedSteps(1, first, speeds);
  scene.timedSteps(119, rest, speeds);
  rest.firstStepMs = first.msPerStep;
  rest.fastestSpeed = fastest;
  rest.largestPenetration = scene.largestEnabledPenetration();
  return rest;
}

void timingCounters(benchmark::State& state, const SceneFigures& figures) {
  state.counters["ms_per_step"] = figures.msPerStep;
  state.counters["median_ms"] = figures.medianMs;
  state.counters["worst_ms"] = figures.worstMs;
}

void BM_Pile(benchmark::State& state) {
  SceneFigures figures;
  for (auto _ : state) figures = pile(static_cast<int>(state.range(0)), 31);
  timingCounters(state, figures);
  state.counters["max_penetration_mm"] = figures.largestPenetration * 1e3;
  state.counters["all_inside"] = figures.allInside;
  state.counters["columns_standing"] = figures.columnsStanding;
}

void BM_Pyramid(benchmark::State& state) {
  SceneFigures figures;
  for (auto _ : state) figures = pyramid(static_cast<int>(state.range(0)));
  timingCounters(state, figures);
  state.counters["top_drift_mm"] = figures.topDrift * 1e3;
}

void BM_Spawn(benchmark::State& state) {
  SceneFigures figures;
  for (auto _ : state) figures = spawn(static_cast<int>(state.range(0)));
  state.counters["first_step_ms"] = figures.firstStepMs;
  state.counters["ms_per_step"] = figures.msPerStep;
  state.counters["max_penetration_mm"] = figures.largestPenetration * 1e3;
  state.counters["fastest_m_per_s"] = figures.fastestSpeed;
}

// The solver comparison: range(0) is the scene (0 the spaced pyramid, 1 pyramid(20) touching,
// 2 pile(1000)), range(1) the number of steps.
enum SolverScene : int { kSpacedPyramid = 0, kTouchingPyramid = 1, kPile = 2 };

void BM_SolverScene(benchmark::State& state, const char* solver) {
  const int steps = static_cast<int>(state.range(1));
  SceneFigures figures;
  for (auto _ : state) switch (state.range(0)) {
      case kSpacedPyramid: figures = pyramid(20, 0.05, solver, steps); break;
      case kTouchingPyramid: figures = pyramid(20, 0.0, solver, steps); break;
      default: figures = pile(1000, 31, solver, steps); break;
    }
  timingCounters(state, figures);
  state.counters["max_penetration_mm"] = figures.largestPenetration * 1e3;
  if (state.range(0) == kPile) {
    state.counters["columns_standing"] = figures.columnsStanding;
    state.counters["all_inside"] = figures.allInside;
  } else {
    state.counters["top_drift_mm"] = figures.topDrift * 1e3;
  }
}

}  // namespace

BENCHMARK(BM_Spawn)->Arg(12)->Arg(50)->Arg(1000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_Pile)->Arg(1000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_Pyramid)->Arg(10)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The three solvers on the scenes set beside other engines: the spaced pyramid (20 layers, 5 cm
// gaps), pyramid(20) touching and pile(1000), 600 steps (10 s) each. A solver that takes seconds
// per step on a scene may run it for fewer steps (the second argument), said here.
// The scenes of each solver, registered in one loop.
const bool kSolverScenesRegistered = [] {
  const std::pair<const char*, const char*> solvers[] = {
      {"std", "std_constraint_solver"},
      {"itr", "itr_constraint_solver"},
      {"hybrid", "HybridDirectIterativeConstraintSolver"}};
  for (const auto& [name, solver] : solvers)
    benchmark::RegisterBenchmark((std::string("BM_SolverScene/") + name).c_str(), BM_SolverScene, solver)
        ->ArgNames({"scene", "steps"})
        ->Args({kSpacedPyramid, kSteps})
        ->Args({kTouchingPyramid, kSteps})
        ->Args({kPile, kSteps})
        ->Iterations(1)
        ->Unit(benchmark::kSecond)
        ->UseRealTime();
  return true;
}();
namespace {

// The pile of BM_Pile on a frame pool of the given thread count (the second argument), with the
// universe's contact update (narrow phase and responses) per step beside the whole step.
void BM_PileThreads(benchmark::State& state) {
  SceneFigures figures;
  for (auto _ : state) figures = pile(static_cast<int>(state.range(0)), 31, nullptr, kSteps, static_cast<int>(state.range(1)));
  state.counters["ms_per_step"] = figures.msPerStep;
  state.counters["contact_update_ms"] = figures.contactUpdateMs;
  state.counters["all_inside"] = figures.allInside;
}

// ramp(): two unit cubes resting on two static slabs tilted by 0.3 rad (friction 0.5 holds them,
// tan 0.3 = 0.31), sleeping off, 600 steps: milliseconds per step of a scene whose solve is tiny,
// so that what a step costs besides the solve (phases, timers, observers, pools) shows.
SceneFigures ramp() {
  Scene scene(nullptr);
  scene.universe->setAutoSleep(false);
  const double tilt = 0.3, n[3] = {std::sin(tilt), 0.0, std::cos(tilt)};
  for (double y : {-2.0, 2.0}) {
    Zy::ZyPart* slab = scene.add(new Zy::ZyBox(4.0, 2.0, 0.2), 0.0, y, 0.0, false);
    slab->setOrientationEulerAngles(0.0, tilt, 0.0);
    Zy::ZyPart* cube = scene.add(new Zy::ZyBox(1.0, 1.0, 1.0), 0.6 * n[0], y, 0.6 * n[2], true);
    cube->setOrientationEulerAngles(0.0, tilt, 0.0);
  }
  SceneFigures figures;
  scene.timedSteps(kSteps, figures, [] {});
  return figures;
}

void BM_Ramp(benchmark::State& state) {
  SceneFigures figures;
  for (auto _ : state) figures = ramp();
  state.counters["ms_per_step"] = figures.msPerStep;
}

}  // namespace

BENCHMARK(BM_PileThreads)->Args({1000, 1})->Args({1000, 8})->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_Ramp)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
