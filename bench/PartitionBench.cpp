// The per-step partitioning of a world of 10,000 awake bodies in 1,000 chains of 10 joined by
// hinges: QeldPartitionUpdate (partitioner, optimiser, no-added-mass bytes) after the graph
// reset that the step does first, which is left out of the timing; with the optimiser on (1)
// and off (0). Chains alternate between groupings 0 and 1; every chain is its own primary
// partition.
#include <benchmark/benchmark.h>

#include "QeldBaseConstraint.h"
#include "QeldBody.h"
#include "QeldConstraintKind.h"
#include "QeldGrouping.h"
#include "QeldPartition.h"
#include "QeldPartitionOptimizer.h"
#include "QeldWorld.h"

namespace {

constexpr int kChains = 1000;
constexpr int kChainLength = 10;

QeldWorld* buildChains() {
  QeldWorld* world = QeldWorldCreate(kChains * kChainLength, kChains * (kChainLength - 1));
  QeldGroupingGet(world, 1);
  for (int chain = 0; chain < kChains; ++chain) {
    QeldBody* previous = nullptr;
    for (int i = 0; i < kChainLength; ++i) {
      QeldBody* body = QeldBodyCreate(world);
      QeldBodySetUserGroup(body, chain % 2);
      QeldBodyEnable(body, true);
      if (previous) {
        QeldBaseConstraint* hinge = BaseConstraintCreate(world);
        hinge->header.kind = kQeldKindHinge;
        QeldConstraintSetBodies(hinge, previous, body);
        QeldConstraintEnable(hinge);
      }
      previous = body;
    }
  }
  QeldWorldResizeIfNeeded(world);
  return world;
}

void BM_PartitionUpdate(benchmark::State& state) {
  QeldWorld* world = buildChains();
  const bool optimizer = PartitionOptimizer::isEnabled();
  PartitionOptimizer::setEnabled(state.range(0) != 0);
  for (auto _ : state) {
    state.PauseTiming();
    QeldPartitionResetGraphData(world);
    state.ResumeTiming();
    QeldPartitionUpdate(world->firstEnabledBody, &world->partitionOutput, &world->partitionParameters);
    benchmark::ClobberMemory();
  }
  state.counters["partitions"] = world->partitionOutput.partitionCount;
  state.counters["bodies/s"] =
      benchmark::Counter(static_cast<double>(kChains * kChainLength), benchmark::Counter::kIsIterationInvariantRate);
  PartitionOptimizer::setEnabled(optimizer);
  QeldWorldDestroy(world);
}

}  // namespace

BENCHMARK(BM_PartitionUpdate)->ArgName("optimizer")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
