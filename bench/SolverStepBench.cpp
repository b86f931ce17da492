// QeldsStep on one partition: a column of 100 unit boxes on the ground, each face carried by 8
// contacts (4 corners, 4 edge middles) of one normal and two scaled-box friction rows, so 2,400
// rows in 100 x 8 contacts. Each iteration packs the partition as the world's step does (left
// out of the timing) and solves it with the constraint solver of the given registry id: 0 the
// standard (direct) solver, 1 the iterative one, 2 the hybrid one.
#include <benchmark/benchmark.h>

#include "../tests/Qelds/frame/BoxContacts.h"
#include "QeldsConstraintFrames.h"
#include "QeldsConstraints.h"
#include "QeldsUsesAVX.h"

namespace {

constexpr int kBoxes = 100;
constexpr int kContactsPerFace = 8;

void BM_SolverStep(benchmark::State& state) {
  QeldsInitialize();
  const int solver = static_cast<int>(state.range(0));
  BoxContacts::World world;
  world.addStack(kBoxes, kContactsPerFace);
  QeldsConstraintFrames* frames = QeldsConstraintFramesCreate(QelMemoryAPI, 0);
  for (auto _ : state) {
    state.PauseTiming();
    world.applyGravity();
    world.prepare(frames, solver);
    state.ResumeTiming();
    QeldsStep(frames, 1);
    benchmark::ClobberMemory();
  }
  const QeldsConstraints* rows = QeldsConstraintFramesGetConstraints(frames, 0);
  double ground = 0.0;
  for (int c = 0; c < kContactsPerFace; ++c) ground += rows->lambda[3 * c];
  state.counters["rows"] = rows->rowCount;
  // The ground carries the column: 100 m g = 980.665 N once the solve has converged.
  state.counters["ground N"] = ground;
  state.counters["LCP iterations"] = rows->lcpIterations;
  QeldsConstraintFramesDestroy(frames);
}

}  // namespace

BENCHMARK(BM_SolverStep)->ArgName("solver")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
