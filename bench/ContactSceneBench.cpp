// Two contact scenes stepped by the frame at 60 Hz, as plain functions so that the same scenes
// can be set beside other engines, and registered as benchmarks:
//   pile(n, seed): n half-metre boxes from a 10 × 10 lattice of layers (0.6 m apart, shifted by
//     up to 5 cm by seed) poured into a bin of five static boxes (8 × 8 m inside, walls 4 m high), 600
//     steps: milliseconds per step and the largest penetration of any contact over the run;
//   pyramid(layers): a two-dimensional pyramid of unit boxes, layers + ... + 1 of them, on a
//     plane, 600 steps (10 s): milliseconds per step and how far the top box drifted;
//   spawn(n): n unit boxes created at one point on a plane (a level load or a pile reset), 120
//     steps (2 s): the first step's milliseconds, the mean of the others, and the deepest
//     contact at the end.
// Friction is scaled-box on both linear axes with coefficient 0.5. Only the steps are timed.
#include <benchmark/benchmark.h>

#include <Zy/ZyBox>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyFrame>
#include <Zy/ZyMaterial>
#include <Zy/ZyPart>
#include <Zy/ZyPlane>
#include <Zy/ZySmartPtr>
#include <Zy/ZyUniverse>
#include <ZyFoundation/ZyTimer.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "QeldBaseConstraint.h"
#include "QeldConstraintKind.h"
#include "QeldContact.h"
#include "QeldWorld.h"

namespace {

constexpr int kSteps = 600;

struct SceneFigures {
  double msPerStep = 0.0;
  double largestPenetration = 0.0;  // pile
  double topDrift = 0.0;            // pyramid
  double firstStepMs = 0.0;         // spawn
  bool allInside = true;            // pile: every box finite and inside the bin at the end
};

// A universe in the frame with the scene's shared material; the frame's release deletes it.
class Scene {
 public:
  Scene() : universe(new Zy::ZyUniverse(4000, 20000, nullptr)), rough(new Zy::ZyMaterial) {
    Zy::ZyFrame::instance()->addUniverse(universe);
    rough->setName("rough");
    rough->setFrictionModel(Zy::ZyMaterialBase::kFrictionAxisLinear, Zy::ZyMaterialBase::kFrictionModelScaledBox);
    rough->setFrictionCoefficient(Zy::ZyMaterialBase::kFrictionAxisLinear, 0.5);
  }
  ~Scene() { Zy::ZyFrame::release(); }
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  // Dynamic with mass 1, or static for a pose that is the floor or a wall.
  Zy::ZyPart* add(Zy::ZyGeometry* shape, double x, double y, double z, bool dynamic) {
    auto* part = dynamic ? new Zy::ZyPart(1.0) : new Zy::ZyPart();
    part->setPosition(x, y, z);
    universe->addPart(part);
    if (!dynamic) part->setControl(Zy::ZyPart::kControlStatic);
    part->addCollisionGeometry(new Zy::ZyCollisionGeometry(shape, rough.get()));
    return part;
  }

  // Steps the frame; each step's contacts are read right after it by after().
  template <class After>
  double timedSteps(int n, After&& after) {
    double seconds = 0.0;
    for (int i = 0; i < n; ++i) {
      Zy::ZyTimer timer;
      timer.start();
      Zy::ZyFrame::instance()->step();
      timer.stop();
      seconds += timer.getTime();
      after();
    }
    return seconds * 1e3 / n;
  }

  double largestEnabledPenetration() const {
    double largest = 0.0;
    for (QeldBaseConstraint* c = universe->getQeldWorld()->firstEnabledConstraint; c; c = c->next)
      if (QeldConstraintGetTypeId(c) == kQeldKindContact)
        largest = std::max(largest, QeldContactGetPenetration(static_cast<QeldContact*>(c)));
    return largest;
  }

  Zy::ZyUniverse* universe;
  Zy::ZySmartPtr<Zy::ZyMaterial> rough;
};

SceneFigures pile(int n, unsigned seed) {
  Scene scene;
  const double wall = 0.5, inner = 4.0, height = 4.0;
  const double outer = 2.0 * (inner + wall);
  scene.add(new Zy::ZyBox(outer, outer, wall), 0.0, 0.0, -0.5 * wall, false);
  for (int side : {-1, 1}) {
    scene.add(new Zy::ZyBox(outer, wall, height), 0.0, side * (inner + 0.5 * wall), 0.5 * height, false);
    scene.add(new Zy::ZyBox(wall, 2.0 * inner, height), side * (inner + 0.5 * wall), 0.0, 0.5 * height, false);
  }
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> shift(-0.05, 0.05);
  std::vector<Zy::ZyPart*> boxes;
  for (int i = 0; i < n; ++i) {
    const int column = i % 10, row = (i / 10) % 10, layer = i / 100;
    const double x = 0.6 * (column - 4.5) + shift(random), y = 0.6 * (row - 4.5) + shift(random);
    const double z = 0.4 + 0.6 * layer + shift(random);
    boxes.push_back(scene.add(new Zy::ZyBox(0.5, 0.5, 0.5), x, y, z, true));
  }
  SceneFigures figures;
  figures.msPerStep = scene.timedSteps(kSteps, [&] {
    figures.largestPenetration = std::max(figures.largestPenetration, scene.largestEnabledPenetration());
  });
  for (const Zy::ZyPart* box : boxes) {
    const double* p = box->getPosition();
    figures.allInside = figures.allInside && std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]) &&
                        std::fabs(p[0]) < inner && std::fabs(p[1]) < inner && p[2] > 0.0;
  }
  return figures;
}

SceneFigures pyramid(int layers) {
  Scene scene;
  scene.add(new Zy::ZyPlane, 0.0, 0.0, 0.0, false);
  Zy::ZyPart* top = nullptr;
  for (int layer = 0; layer < layers; ++layer)
    for (int i = 0; i < layers - layer; ++i)
      top = scene.add(new Zy::ZyBox(1.0, 1.0, 1.0), i - 0.5 * (layers - layer - 1), 0.0, 0.5 + layer, true);
  const double start[3] = {top->getPosition()[0], top->getPosition()[1], top->getPosition()[2]};
  SceneFigures figures;
  figures.msPerStep = scene.timedSteps(kSteps, [] {});
  const double* p = top->getPosition();
  figures.topDrift = std::sqrt((p[0] - start[0]) * (p[0] - start[0]) + (p[1] - start[1]) * (p[1] - start[1]) +
                               (p[2] - start[2]) * (p[2] - start[2]));
  return figures;
}

SceneFigures spawn(int n) {
  Scene scene;
  scene.add(new Zy::ZyPlane, 0.0, 0.0, 0.0, false);
  for (int i = 0; i < n; ++i) scene.add(new Zy::ZyBox(1.0, 1.0, 1.0), 0.0, 0.0, 0.5, true);
  SceneFigures figures;
  figures.firstStepMs = scene.timedSteps(1, [] {});
  figures.msPerStep = scene.timedSteps(119, [] {});
  figures.largestPenetration = scene.largestEnabledPenetration();
  return figures;
}

void BM_Pile(benchmark::State& state) {
  SceneFigures figures;
  for (auto _ : state) figures = pile(static_cast<int>(state.range(0)), 31);
  state.counters["ms_per_step"] = figures.msPerStep;
  state.counters["max_penetration_mm"] = figures.largestPenetration * 1e3;
  state.counters["all_inside"] = figures.allInside;
}

void BM_Pyramid(benchmark::State& state) {
  SceneFigures figures;
  for (auto _ : state) figures = pyramid(static_cast<int>(state.range(0)));
  state.counters["ms_per_step"] = figures.msPerStep;
  state.counters["top_drift_mm"] = figures.topDrift * 1e3;
}

void BM_Spawn(benchmark::State& state) {
  SceneFigures figures;
  for (auto _ : state) figures = spawn(static_cast<int>(state.range(0)));
  state.counters["first_step_ms"] = figures.firstStepMs;
  state.counters["ms_per_step"] = figures.msPerStep;
  state.counters["max_penetration_mm"] = figures.largestPenetration * 1e3;
}

}  // namespace

BENCHMARK(BM_Spawn)->Arg(12)->Arg(50)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_Pile)->Arg(1000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
// Twenty layers (210 boxes) is the scene to set beside other engines, but the direct solver
// refactors a connected group's dense matrix at every pivot and takes seconds per step there;
// ten layers (55 boxes) runs until that is faster. pyramid(20) still builds the full scene.
BENCHMARK(BM_Pyramid)->Arg(10)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

namespace {

// The pile of BM_Pile on a frame pool of the given thread count (the second argument).
void BM_PileThreads(benchmark::State& state) {
  SceneFigures figures;
  for (auto _ : state) {
    Zy::ZyFrame::instance()->setMaxThreadCount(static_cast<int>(state.range(1)));
    figures = pile(static_cast<int>(state.range(0)), 31);
  }
  state.counters["ms_per_step"] = figures.msPerStep;
  state.counters["all_inside"] = figures.allInside;
}

// ramp(): two unit cubes resting on two static slabs tilted by 0.3 rad (friction 0.5 holds them,
// tan 0.3 = 0.31), sleeping off, 600 steps: milliseconds per step of a scene whose solve is tiny,
// so that what a step costs besides the solve (phases, timers, observers, pools) shows.
SceneFigures ramp() {
  Scene scene;
  scene.universe->setAutoSleep(false);
  const double tilt = 0.3, n[3] = {std::sin(tilt), 0.0, std::cos(tilt)};
  for (double y : {-2.0, 2.0}) {
    Zy::ZyPart* slab = scene.add(new Zy::ZyBox(4.0, 2.0, 0.2), 0.0, y, 0.0, false);
    slab->setOrientationEulerAngles(0.0, tilt, 0.0);
    Zy::ZyPart* cube = scene.add(new Zy::ZyBox(1.0, 1.0, 1.0), 0.6 * n[0], y, 0.6 * n[2], true);
    cube->setOrientationEulerAngles(0.0, tilt, 0.0);
  }
  SceneFigures figures;
  figures.msPerStep = scene.timedSteps(kSteps, [] {});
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
