// A universe of 1,000 free parts (no geometries, no constraints) stepped by the frame, each part
// pushed up by half its weight before every step so that the force forwarding has work: the
// high layer's per-step cost per part (parts' pre-step, force forwarding and post-step) beside
// the world step's (solve and integration without the forwarding), from the universe timings.
// The argument is the frame's thread count.
#include <benchmark/benchmark.h>

#include <Zy/ZyFrame>
#include <Zy/ZyPart>
#include <Zy/ZyUniverse>

#include <vector>

namespace {

constexpr int kParts = 1000;
constexpr double kNanosecondsPerMillisecond = 1e6;

void BM_PartStep(benchmark::State& state) {
  Zy::ZyFrame* frame = Zy::ZyFrame::instance();
  frame->setMaxThreadCount(static_cast<int>(state.range(0)));
  auto* universe = new Zy::ZyUniverse(2000, 10000, nullptr);
  frame->addUniverse(universe);
  std::vector<Zy::ZyPart*> parts;
  for (int i = 0; i < kParts; ++i) {
    auto* part = new Zy::ZyPart(1.0);
    part->setPosition(3.0 * (i % 32), 3.0 * (i / 32), 0.0);
    universe->addPart(part);
    parts.push_back(part);
  }
  const Zy::ZyPart::Vector3 lift(0.0, 0.0, 0.5 * 9.80665);
  double highLayer = 0.0, world = 0.0;  // milliseconds summed over the timed steps
  for (auto _ : state) {
    for (Zy::ZyPart* part : parts) part->addForce(lift);
    frame->step();
    const Zy::ZyUniverse::UniverseTimings& t = universe->getUniverseTimings();
    highLayer += t.partsPreStep + t.forceForwarding + t.partsPostStep;
    world += t.dynamicsSolve - t.forceForwarding - t.autoMerging + t.integration;
  }
  const double perPart = kNanosecondsPerMillisecond / (static_cast<double>(state.iterations()) * kParts);
  state.counters["high_ns_per_part"] = highLayer * perPart;
  state.counters["world_ns_per_part"] = world * perPart;
  Zy::ZyFrame::release();
}

}  // namespace

BENCHMARK(BM_PartStep)->Arg(1)->Arg(8)->Unit(benchmark::kMicrosecond)->UseRealTime();
