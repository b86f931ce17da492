// One broad-phase update of a sweep-and-prune space of 1,000, 10,000 or 30,000 moving boxes, as a
// step runs it: refit (QelcSpacePathUpdateAll), close, fetch every pair into a container of 2048
// until the space has nothing left, open; 300 timed updates. The time of each of the four is also
// reported per update (counters refit_us, close_us, fetch_us, open_us), and the pairs reported
// (continuing ones included: the exact set of overlapping boxes). Two cases:
//   noFrame_switchOff: no frame exists and the multithreading switch is off (serial refit);
//   frame8_switchOn:   a frame of eight threads and the switch on (boxes computed on its pool).
// The boxes move between updates, outside the timing. BM_SpaceAxisSortInsert times inserting all
// the boxes of the scene, as placed, into a new space; BM_SpaceAxisSortUpdateInsert an update
// followed by one insertion.
//
// The scene is a plain function of a seed and a count, so that other broad phases can be timed
// on the same boxes:
//   random numbers: splitmix64 from the seed; a uniform real in [lo, hi) is
//     lo + (hi - lo) * (next() >> 11) * 2^-53;
//   side L = cbrt(8 * count / 3), so that each box overlaps about three others;
//   box i, in order: centre x, y, z uniform in [0, L), then half extents x, y, z uniform in
//     [0.4, 0.6); boxes are axis-aligned;
//   each step, box by box and axis by axis: the centre moves by a uniform step in [-0.05, 0.05)
//     and is mirrored back into [0, L] at a wall.
// The boxes are inserted as placed (scene step 0); ten untimed warm-up updates follow (they grow
// the pair table), each after a step that draws from the same random stream, so the timed update
// k (k = 1, 2, ...) sees the scene after step 10 + k.
#include <benchmark/benchmark.h>

#include <Zy/ZyFrame>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

#include "QelcCore.h"
#include "QelcModelPairContainer.h"
#include "QelcSpace.h"

namespace {

struct SpaceBenchBox {
  double centre[3];
  double half[3];
};

struct SpaceBenchScene {
  double side;
  std::vector<SpaceBenchBox> boxes;
  uint64_t random;  // splitmix64 state
};

uint64_t splitmix64(uint64_t& state) {
  uint64_t z = (state += 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

double uniform(uint64_t& state, double lo, double hi) {
  return lo + (hi - lo) * static_cast<double>(splitmix64(state) >> 11) * 0x1.0p-53;
}

SpaceBenchScene makeScene(uint64_t seed, int count) {
  SpaceBenchScene scene{std::cbrt(8.0 * count / 3.0), std::vector<SpaceBenchBox>(static_cast<size_t>(count)), seed};
  for (SpaceBenchBox& b : scene.boxes) {
    for (double& c : b.centre) c = uniform(scene.random, 0.0, scene.side);
    for (double& h : b.half) h = uniform(scene.random, 0.4, 0.6);
  }
  return scene;
}

void advance(SpaceBenchScene& scene) {
  for (SpaceBenchBox& b : scene.boxes) {
    for (double& c : b.centre) {
      c += uniform(scene.random, -0.05, 0.05);
      if (c < 0.0) c = -c;
      if (c > scene.side) c = 2.0 * scene.side - c;
    }
  }
}

// The boxes as collision models: a geometry type whose box is the scene's box about the model's
// translation.
struct BoxGeometry {
  QelcGeometry header;
  const SpaceBenchBox* box;
};

void boxDestroy(QelcGeometry*) {}

int boxAABB(const QelcGeometry* g, const double* transform, double* min, double* max, double* box) {
  const double* h = reinterpret_cast<const BoxGeometry*>(g)->box->half;
  for (int k = 0; k < 3; ++k) {
    min[k] = transform[12 + k] - h[k];
    max[k] = transform[12 + k] + h[k];
    box[2 * k] = min[k];
    box[2 * k + 1] = max[k];
  }
  return 1;
}

struct BoxWorld {
  explicit BoxWorld(const SpaceBenchScene& scene) : count(static_cast<int>(scene.boxes.size())) {
    QelcInit(20, count);
    QelcGeometryRegisterType(kQelcGeometryBox, "Box", boxDestroy, boxAABB, nullptr, nullptr, nullptr, nullptr,
                             nullptr);
    geometries.resize(scene.boxes.size());
    transforms.assign(16 * scene.boxes.size(), 0.0);
    space = QelcSpaceAxisSortCreate(QelcAllAxes, count + (count & 1), 4 * count, 0);
    for (int i = 0; i < count; ++i) {
      QelcGeometryInitObject(&geometries[i].header, kQelcGeometryBox);
      geometries[i].box = &scene.boxes[i];
      double* T = &transforms[16 * i];
      T[0] = T[5] = T[10] = T[15] = 1.0;
      QelcModel* m = QelcModelCreate(&geometries[i].header);
      QelcModelSetTransformPtr(m, T);
      models.push_back(m);
    }
    place(scene);
    pairs.resize(2048);
    QelcModelPairContainerInit(&container, pairs.data(), static_cast<int>(pairs.size()));
  }
  ~BoxWorld() {
    // Destroying the space unbinds the models still in it.
    QelcSpaceDestroy(space);
    for (QelcModel* m : models) QelcModelDestroy(m);
    QelcTerm();
  }

  void insertAll() { insertFirst(count); }
  void insertFirst(int n) {
    for (int i = 0; i < n; ++i) QelcSpaceInsertModel(space, models[i]);
  }

  void place(const SpaceBenchScene& scene) {
    for (int i = 0; i < count; ++i)
      for (int k = 0; k < 3; ++k) transforms[16 * i + 12 + k] = scene.boxes[i].centre[k];
  }

  // Refit, close, fetch, open; the pairs reported, continuing ones included. Each phase's time
  // is added to its total in microseconds.
  int update() {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point t0 = Clock::now();
    QelcSpacePathUpdateAll(space, 1.0 / 60.0);
    const Clock::time_point t1 = Clock::now();
    QelcSpaceEndChanges(space);
    const Clock::time_point t2 = Clock::now();
    QelcSpacePairIteratorBegin(space, &iterator);
    int reported = 0, more;
    do {
      QelcModelPairContainerReset(&container);
      more = QelcSpaceGetPairsIncludingFrozen(space, &iterator, &container);
      reported += QelcModelPairContainerGetGoodbyeCount(&container) + QelcModelPairContainerGetHelloCount(&container) +
                  QelcModelPairContainerGetStayingCount(&container) + QelcModelPairContainerGetFrozenCount(&container);
    } while (more);
    const Clock::time_point t3 = Clock::now();
    QelcSpaceBeginChanges(space);
    const Clock::time_point t4 = Clock::now();
    auto us = [](Clock::time_point a, Clock::time_point b) {
      return std::chrono::duration<double, std::micro>(b - a).count();
    };
    phaseTotals[0] += us(t0, t1);
    phaseTotals[1] += us(t1, t2);
    phaseTotals[2] += us(t2, t3);
    phaseTotals[3] += us(t3, t4);
    return reported;
  }

  int count;
  std::vector<BoxGeometry> geometries;
  std::vector<double> transforms;
  std::vector<QelcModel*> models;
  std::vector<QelcModelPair*> pairs;
  QelcModelPairContainer container;
  QelcSpacePairIterator iterator;
  QelcSpace* space = nullptr;
  double phaseTotals[4] = {0.0, 0.0, 0.0, 0.0};  // refit, close, fetch, open
};

void BM_SpaceAxisSortUpdate(benchmark::State& state, int threads) {
  if (threads > 0) Zy::ZyFrame::instance()->setMaxThreadCount(threads);
  SpaceBenchScene scene = makeScene(1, static_cast<int>(state.range(0)));
  {
    BoxWorld world(scene);
    world.insertAll();
    reinterpret_cast<CxSpace*>(world.space)->multithreading = threads > 0;
    // The first updates grow the pair table; the timed ones run warmed up.
    for (int n = 0; n < 10; ++n) {
      advance(scene);
      world.place(scene);
      world.update();
    }
    for (double& t : world.phaseTotals) t = 0.0;
    int64_t reported = 0;
    for (auto _ : state) {
      state.PauseTiming();
      advance(scene);
      world.place(scene);
      state.ResumeTiming();
      reported += world.update();
      benchmark::ClobberMemory();
    }
    state.counters["models"] = world.count;
    state.counters["pairs"] = benchmark::Counter(static_cast<double>(reported), benchmark::Counter::kAvgIterations);
    const char* phases[4] = {"refit_us", "close_us", "fetch_us", "open_us"};
    for (int k = 0; k < 4; ++k)
      state.counters[phases[k]] = benchmark::Counter(world.phaseTotals[k], benchmark::Counter::kAvgIterations);
  }
  if (threads > 0) Zy::ZyFrame::release();
}

// Every box of the scene into a new space; making the models and the space is not timed.
void BM_SpaceAxisSortInsert(benchmark::State& state) {
  const SpaceBenchScene scene = makeScene(1, static_cast<int>(state.range(0)));
  int64_t pairs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    {
      BoxWorld world(scene);
      state.ResumeTiming();
      world.insertAll();
      state.PauseTiming();
      QelcSpaceEndChanges(world.space);
      QelcSpacePairIteratorBegin(world.space, &world.iterator);
      pairs = 0;
      int more;
      do {
        QelcModelPairContainerReset(&world.container);
        more = QelcSpaceGetPairsIncludingFrozen(world.space, &world.iterator, &world.container);
        pairs += QelcModelPairContainerGetHelloCount(&world.container);
      } while (more);
    }
    state.ResumeTiming();
  }
  state.counters["models"] = static_cast<double>(scene.boxes.size());
  state.counters["pairs"] = static_cast<double>(pairs);
}

// A game that spawns a part per step: 10,000 moving boxes inserted, then each timed update is
// one update as above followed by one insertion of a box of the scene not yet in the space (300
// spare boxes, all moving with the others).
void BM_SpaceAxisSortUpdateInsert(benchmark::State& state) {
  const int inserted = static_cast<int>(state.range(0));
  constexpr int kSpare = 300;
  SpaceBenchScene scene = makeScene(1, inserted + kSpare);
  BoxWorld world(scene);
  world.insertFirst(inserted);
  for (int n = 0; n < 10; ++n) {
    advance(scene);
    world.place(scene);
    world.update();
  }
  for (double& t : world.phaseTotals) t = 0.0;
  int next = inserted;
  double insertUs = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    if (next == world.count) state.SkipWithError("no spare box left");
    advance(scene);
    world.place(scene);
    state.ResumeTiming();
    world.update();
    const auto t0 = std::chrono::steady_clock::now();
    QelcSpaceInsertModel(world.space, world.models[next++]);
    insertUs += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
    benchmark::ClobberMemory();
  }
  state.counters["models"] = next;
  state.counters["insert_us"] = benchmark::Counter(insertUs, benchmark::Counter::kAvgIterations);
  state.counters["refit_us"] = benchmark::Counter(world.phaseTotals[0], benchmark::Counter::kAvgIterations);
}

// 3,000 boxes made at one point (every pair overlaps: 4.5 million pairs) that then drift apart
// as the scene's boxes do: the fetch walks every continuing pair once per update.
void BM_SpaceAxisSortOnePoint(benchmark::State& state) {
  SpaceBenchScene scene = makeScene(1, static_cast<int>(state.range(0)));
  for (SpaceBenchBox& b : scene.boxes)
    for (double& c : b.centre) c = 0.5 * scene.side;
  BoxWorld world(scene);
  world.insertAll();
  for (double& t : world.phaseTotals) t = 0.0;
  int64_t reported = 0;
  for (auto _ : state) {
    state.PauseTiming();
    advance(scene);
    world.place(scene);
    state.ResumeTiming();
    reported += world.update();
  }
  state.counters["models"] = world.count;
  state.counters["pairs"] = benchmark::Counter(static_cast<double>(reported), benchmark::Counter::kAvgIterations);
  const char* phases[4] = {"refit_us", "close_us", "fetch_us", "open_us"};
  for (int k = 0; k < 4; ++k)
    state.counters[phases[k]] = benchmark::Counter(world.phaseTotals[k], benchmark::Counter::kAvgIterations);
}

}  // namespace

// The first argument of an update is the frame's thread count; 0 makes no frame and leaves the
// switch off. The range is the box count.
BENCHMARK_CAPTURE(BM_SpaceAxisSortUpdate, noFrame_switchOff, 0)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(30000)
    ->Iterations(300)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_SpaceAxisSortUpdate, frame8_switchOn, 8)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(30000)
    ->Iterations(300)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_SpaceAxisSortInsert)->Arg(1000)->Arg(10000)->Arg(30000)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SpaceAxisSortUpdateInsert)->Arg(10000)->Iterations(300)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SpaceAxisSortOnePoint)->Arg(3000)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();
