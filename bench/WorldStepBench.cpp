// QeldWorldStep and QeldWorldIntegrate on 64 independent columns of 10 unit boxes, each box on
// four corner contacts (one normal and two scaled-box friction rows each), sleeping off: 64
// partitions of 10 bodies and 40 contacts, solved in one pass. The argument is the frame's thread
// count; the contacts are updated from the poses before each step, outside the timing.
#include <benchmark/benchmark.h>

#include <Zy/ZyFrame>

#include "../tests/Qeld/world/BoxStackWorld.h"
#include "QeldsUsesAVX.h"

namespace {

constexpr int kStacks = 64;
constexpr int kBoxes = 10;

void BM_WorldStep(benchmark::State& state) {
  QeldsInitialize();
  Zy::ZyFrame::instance()->setMaxThreadCount(static_cast<int>(state.range(0)));
  BoxStacks::World scene(kStacks, kBoxes);
  QeldWorldSetAutoDisable(scene.world, 0);
  // The boxes settle first, so that every timed step solves stacks at rest.
  for (int n = 0; n < 60; ++n) scene.step();
  for (auto _ : state) {
    state.PauseTiming();
    scene.updateContacts();
    state.ResumeTiming();
    QeldWorldStep(scene.world, 1.0 / 60.0);
    QeldWorldIntegrate(scene.world);
    benchmark::ClobberMemory();
  }
  state.counters["partitions"] = scene.world->partitionOutput.partitionCount;
  Zy::ZyFrame::release();
}

}  // namespace

BENCHMARK(BM_WorldStep)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
