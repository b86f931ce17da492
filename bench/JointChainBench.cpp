// A chain on low-level ball-and-socket joints stepped by the frame at 60 Hz, as a plain function
// so that the same chain can be set beside other engines and beside the one the joint classes
// build (tests/support/JointChainScene.h has the layout):
//   chain(links, threads, solver): links of 1 kg, 0.2 m between joint points, released level at
//     z = 25 m and held to the world at one end, 600 steps (10 s): milliseconds per step, the
//     largest distance between a joint's two attachment points over the run and after it.
// Only the steps are timed. Registered at 100 links with the default solver, on 1 and 8 threads.
//
// The same chain as the joint classes build it, Zy::ZyBallAndSocket between cubes:
//   BallAndSocketChain::chain(links, size, hz, seconds): cubes of 1 kg and side size laid out
//     level along +x, face to face, at z = 25 m, cube 0 joined to the world at x = 0 and cube i
//     to cube i − 1 at x = size·i, default gravity, auto-sleep off, stepped by the frame at hz for
//     seconds: milliseconds per step, the largest distance between a joint's two attachment
//     points over the run and after it, and how far the free end fell. Registered at 100 cubes of
//     0.1 m, 60 Hz, 10 s.
#include <benchmark/benchmark.h>

#include <Zy/ZyBallAndSocket>
#include <Zy/ZyFrame>
#include <Zy/ZyPart>
#include <Zy/ZyUniverse>
#include <ZyFoundation/ZyTimer.h>

#include <algorithm>
#include <cmath>
#include <vector>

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

namespace BallAndSocketChain {

struct Figures {
  double msPerStep = 0.0;
  double largestSeparation = 0.0;  // over the run
  double finalSeparation = 0.0;    // after the last step
  double tipDrop = 0.0;            // how far the free end's cube fell
};

double largestSeparation(const std::vector<Zy::ZyBallAndSocket*>& joints) {
  double largest = 0.0;
  for (const Zy::ZyBallAndSocket* joint : joints) {
    double p0[3], p1[3];
    joint->getPartAttachmentPosition(0, p0);
    joint->getPartAttachmentPosition(1, p1);
    largest = std::max(largest, std::hypot(p0[0] - p1[0], p0[1] - p1[1], p0[2] - p1[2]));
  }
  return largest;
}

// The universe owns the cubes and the joints; releasing the frame deletes them all.
Figures chain(int links, double size, double hz, double seconds) {
  constexpr double kMass = 1.0, kHeight = 25.0;
  Zy::ZyFrame* frame = Zy::ZyFrame::instance();
  frame->setTimeStep(1.0 / hz);
  auto* universe = new Zy::ZyUniverse(2 * links + 16, 10 * links + 16, nullptr);
  frame->addUniverse(universe);
  universe->setAutoSleep(false);
  const double i = kMass * size * size / 6.0;
  const double inertia[3][3] = {{i, 0.0, 0.0}, {0.0, i, 0.0}, {0.0, 0.0, i}};
  std::vector<Zy::ZyBallAndSocket*> joints;
  Zy::ZyPart* previous = nullptr;
  for (int k = 0; k < links; ++k) {
    auto* cube = new Zy::ZyPart(kMass);
    cube->setMassAndInertia(kMass, inertia);
    cube->setPosition(size * (k + 0.5), 0.0, kHeight);
    universe->addPart(cube);
    const double at[3] = {size * k, 0.0, kHeight};
    auto* joint = new Zy::ZyBallAndSocket(cube, previous, at, nullptr);
    universe->addConstraint(joint);
    joints.push_back(joint);
    previous = cube;
  }
  const int steps = static_cast<int>(std::lround(seconds * hz));
  Figures figures;
  double elapsed = 0.0;
  for (int n = 0; n < steps; ++n) {
    Zy::ZyTimer timer;
    timer.start();
    frame->step();
    timer.stop();
    elapsed += timer.getTime();
    figures.largestSeparation = std::max(figures.largestSeparation, largestSeparation(joints));
  }
  figures.msPerStep = steps > 0 ? elapsed * 1e3 / steps : 0.0;
  figures.finalSeparation = largestSeparation(joints);
  figures.tipDrop = previous ? kHeight - previous->getPosition()[2] : 0.0;
  Zy::ZyFrame::release();
  return figures;
}

void BM_BallAndSocketChain(benchmark::State& state) {
  Figures figures;
  for (auto _ : state) figures = chain(static_cast<int>(state.range(0)), 0.1, 60.0, 10.0);
  state.counters["ms_per_step"] = figures.msPerStep;
  state.counters["max_separation_mm"] = figures.largestSeparation * 1e3;
  state.counters["final_separation_mm"] = figures.finalSeparation * 1e3;
  state.counters["tip_drop_m"] = figures.tipDrop;
}

}  // namespace BallAndSocketChain

BENCHMARK(BallAndSocketChain::BM_BallAndSocketChain)
    ->ArgNames({"links"})
    ->Arg(100)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

BENCHMARK(BM_Chain)
    ->ArgNames({"links", "threads"})
    ->Args({100, 1})
    ->Args({100, 8})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
