// The fluid updater's step over 1,000 half-submerged bodies in flat water (z = 0, density 1000):
// boxes, spheres and convex meshes (unit-cube hulls), at seeded poses about the surface with
// seeded velocities and spins. The step runs once on the caller's thread (one pool thread) and
// once threaded on every core. Reported: microseconds per step and, for the threaded case, the
// speed-up over the serial one. Arguments: shape (0 box, 1 sphere, 2 convex mesh), threaded.
#include <benchmark/benchmark.h>

#include <Zy/ZyBox>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyConvexMesh>
#include <Zy/ZyFluidInteraction>
#include <Zy/ZyFluidInteractionUniverseUpdate>
#include <Zy/ZyFluidState>
#include <Zy/ZyFrame>
#include <Zy/ZyPart>
#include <Zy/ZySphere>
#include <Zy/ZyUniverse>
#include <ZyFoundation/ZyTimer.h>
#include <ZyPlatform/CPU.h>

#include <cmath>
#include <map>
#include <random>

namespace {

using Vector3 = ZyMath::Vector3T<double>;

constexpr int kCount = 1000;
constexpr int kSteps = 200;

class FlatWater : public Zy::ZyFluidState {
 public:
  double getLevel(const Vector3&) const override { return 0.0; }
  void getMinMaxLevel(const Vector3&, const Vector3&, double& lo, double& hi) const override { lo = hi = 0.0; }
};

Zy::ZyGeometry* makeShape(int shape) {
  switch (shape) {
    case 0:
      return new Zy::ZyBox(0.5, 0.5, 0.5);
    case 1:
      return new Zy::ZySphere(0.5);
    default: {
      double corners[8][3];
      for (int i = 0; i < 8; ++i)
        for (int k = 0; k < 3; ++k) corners[i][k] = (i >> k) & 1 ? 0.5 : -0.5;
      return new Zy::ZyConvexMesh(corners, 8, 0.0);
    }
  }
}

// count bodies of 500 kg on a 2 m grid, centres within 0.1 m of the surface, turned at random,
// moving at up to 1 m/s and spinning at up to 1 rad/s.
Zy::ZyUniverse* makeScene(unsigned seed, int count, int shape) {
  auto* universe = new Zy::ZyUniverse(2 * count + 16, 8 * count, nullptr);
  universe->fluidInteractionStepper()->addFluidState(new FlatWater);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  const int side = int(std::ceil(std::sqrt(double(count))));
  for (int i = 0; i < count; ++i) {
    auto* part = new Zy::ZyPart(500.0);
    const Zy::ZyTransform::Quaternion turn(unit(rng), unit(rng), unit(rng), unit(rng) + 1e-3);
    const Zy::ZyTransform pose(turn, Vector3(2.0 * (i % side), 2.0 * (i / side), 0.1 * unit(rng)));
    part->setTransform(pose);
    universe->addPart(part);
    auto* g = new Zy::ZyCollisionGeometry(makeShape(shape));
    part->addCollisionGeometry(g);
    g->enableFluidInteraction(true);
    universe->fluidInteractionStepper()->addCollisionGeometry(g);
    part->setLinearVelocity(Vector3(unit(rng), unit(rng), unit(rng)));
    part->setAngularVelocity(Vector3(unit(rng), unit(rng), unit(rng)));
  }
  return universe;
}

// Serial microseconds per step, by shape, for the speed-up of the threaded runs.
std::map<int, double>& serialMicroseconds() {
  static std::map<int, double> figures;
  return figures;
}

void BM_FluidUpdaterStep(benchmark::State& state) {
  const int shape = int(state.range(0));
  const bool threaded = state.range(1) != 0;
  Zy::ZyFrame* frame = Zy::ZyFrame::instance();
  frame->setMaxThreadCount(threaded ? ZyPlatform::CPU::getCoreCount() : 1);
  Zy::ZyUniverse* universe = makeScene(42u, kCount, shape);
  universe->setFluidInteractionMultithreaded(threaded);
  Zy::ZyFluidInteractionUniverseUpdate* updater = universe->fluidInteractionStepper();
  updater->step();  // warm: the units and the sort's order
  double seconds = 0.0;
  long steps = 0;
  for (auto _ : state) {
    Zy::ZyTimer timer;
    timer.start();
    for (int i = 0; i < kSteps; ++i) updater->step();
    timer.stop();
    seconds += timer.getTime();
    steps += kSteps;
  }
  const double us = 1e6 * seconds / double(steps);
  state.counters["us_per_step"] = us;
  state.counters["threads"] = threaded ? frame->getMaxThreadCount() : 1;
  if (!threaded)
    serialMicroseconds()[shape] = us;
  else if (serialMicroseconds().count(shape))
    state.counters["speed_up"] = serialMicroseconds()[shape] / us;
  delete universe;
  Zy::ZyFrame::release();
}

BENCHMARK(BM_FluidUpdaterStep)
    ->ArgNames({"shape", "threaded"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({2, 0})
    ->Args({2, 1})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
