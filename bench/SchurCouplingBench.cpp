// QeldsStep on a hanging chain of unit boxes joined by ball joints (box 0 hung from the world at
// the origin, the last box resting on a ground contact under its far end), solved coupled or
// monolithic:
//   coupler 0: monolithic, every row in one partition, standard solver;
//   coupler 1: Schur-complement coupling on the row store's matrices (standard solver per part);
//   coupler 2: Schur-complement coupling on Eigen matrices (direct solver per part).
// The coupled chain is cut into equal runs of boxes, one primary partition each; one secondary
// partition holds every joint across a cut (the coupler links a secondary partition with every
// primary of its slice key, and a primary has one secondary, so the cuts share one). 20 boxes
// make 2 primaries, 200 boxes 10. Packing is left out of the timing. Counters: rows, coupling
// iterations, converged and (coupled) the phase times of the last step, and the largest
// difference of its multipliers from the monolithic ones.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "../tests/support/SchurChainSupport.h"
#include "QeldsConstraintFrames.h"
#include "QeldsConstraints.h"
#include "QeldsUsesAVX.h"

namespace {

constexpr int kBudget = 10;

// The chain of `boxes` boxes of masses 1 to 4 in turn, centres at x = 0.5, 1.5, ...; parts = 1
// gives the monolithic partition.
void buildChain(SchurChain::Scene& s, int boxes, int parts) {
  for (int i = 0; i < boxes; ++i) s.addBody(1.0 + i % 4, 0.0, 0.0, -0.5 - i);
  const int run = boxes / parts;
  s.partitions.assign(parts, SchurChain::Partition{});
  SchurChain::Partition cuts;
  for (int i = 0; i < boxes; ++i) s.partitions[std::min(i / run, parts - 1)].bodies.push_back(i);
  const double origin[3] = {0, 0, 0};
  s.partitions[0].constraints.push_back(s.ballJoint(0, -1, origin));
  for (int i = 1; i < boxes; ++i) {
    const double face[3] = {0, 0, -static_cast<double>(i)};
    const int part = std::min(i / run, parts - 1), previous = std::min((i - 1) / run, parts - 1);
    if (part == previous) {
      s.partitions[part].constraints.push_back(s.ballJoint(i, i - 1, face));
    } else {
      cuts.constraints.push_back(s.ballJoint(i, i - 1, face));
      cuts.bodies.push_back(i - 1);
      cuts.bodies.push_back(i);
    }
  }
  const double under[3] = {0, 0, -static_cast<double>(boxes)}, up[3] = {0, 0, 1};
  s.partitions[parts - 1].constraints.push_back(s.contact(boxes - 1, -1, under, up));
  s.secondaryCount = cuts.constraints.empty() ? 0 : 1;
  if (s.secondaryCount) s.partitions.push_back(cuts);
}

void BM_SchurChain(benchmark::State& state) {
  QeldsInitialize();
  const int boxes = static_cast<int>(state.range(0)), coupler = static_cast<int>(state.range(1));
  const int parts = coupler == 0 ? 1 : (boxes >= 200 ? 10 : 2);
  SchurChain::Scene scene;
  buildChain(scene, boxes, parts);
  QeldsConstraintFrames* frames = QeldsConstraintFramesCreate(QelMemoryAPI, coupler == 0 ? 0 : coupler);
  for (auto _ : state) {
    state.PauseTiming();
    scene.applyForces();
    scene.pack(frames, 0, coupler == 0 ? 0 : kBudget);
    state.ResumeTiming();
    QeldsStep(frames, 1);
    benchmark::ClobberMemory();
  }
  const std::vector<double> lambda = scene.lambda(frames);
  state.counters["rows"] = static_cast<double>(lambda.size());
  state.counters["iterations"] = QeldsConstraintFramesGetCouplingIterationCount(frames);
  state.counters["converged"] = QeldsConstraintFramesGetCouplingConverged(frames) ? 1 : 0;
  if (coupler != 0) {
    // The coupler's phase times of the last step, ms: setups, then the coupling iterations.
    state.counters["setup ms"] = frames->timings[0] + frames->timings[1];
    state.counters["iteration ms"] = frames->timings[2] + frames->timings[3] + frames->timings[4];
  }
  QeldsConstraintFramesDestroy(frames);

  const std::vector<double> reference = scene.monolithicLambda();
  double difference = lambda.size() == reference.size() ? 0.0 : HUGE_VAL;
  for (size_t i = 0; i < lambda.size() && i < reference.size(); ++i)
    difference = std::max(difference, std::fabs(lambda[i] - reference[i]));
  state.counters["max |dλ| vs monolithic"] = difference;
  double largest = 0.0;
  for (double v : reference) largest = std::max(largest, std::fabs(v));
  state.counters["max |λ|"] = largest;
}

}  // namespace

BENCHMARK(BM_SchurChain)
    ->ArgNames({"boxes", "coupler"})
    ->ArgsProduct({{20, 200}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);
