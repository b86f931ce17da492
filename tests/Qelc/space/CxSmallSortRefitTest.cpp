// Box refits: which models UpdateAll refits, the one-model refits and the batches they open, the
// refusals, the slicing of the dynamic words into work units, and the parallel refit on the
// frame's pool (from 129 models, with the switch on) leaving the same lists as the serial one.
// (This program replaces the global operator new, to starve the lists of the work units.)
#include <gtest/gtest.h>

#include <Zy/ZyFrame>

#include <atomic>
#include <thread>
#include <cmath>
#include <cstdlib>
#include <new>
#include <random>

#include "support/CxSmallSortTestSupport.h"
#include "support/LogCapture.h"

using CxTest::Box;
using CxTest::BoxSpace;
using CxTest::cube;
using CxTest::PairIds;

namespace {

// While set, the throwing operator new refuses on the refitting thread: the work units (made
// with nothrow new) can be had, the vectors that list them cannot grow. Only there: a pool
// thread that allocates meanwhile would get bad_alloc outside every handler.
std::atomic<bool> gStarveUnitLists{false};
std::atomic<std::thread::id> gStarvedThread{};

bool starved() { return gStarveUnitLists && gStarvedThread.load() == std::this_thread::get_id(); }

// Null from the nothrow form, bad_alloc from the other.
void* served(size_t n, bool nothrow) {
  void* p = !nothrow && starved() ? nullptr : std::malloc(n ? n : 1);
  if (!p && !nothrow) throw std::bad_alloc();
  return p;
}

}  // namespace

void* operator new(size_t n) { return served(n, false); }
void* operator new(size_t n, const std::nothrow_t&) noexcept { return served(n, true); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

std::atomic<int> gBoxCalls{0};
std::atomic<double> gLastDt{0.0};

void countingBoxFn(void* model, double* min, double* max, double dt) {
  ++gBoxCalls;
  gLastDt = dt;
  CxTest::boxFn(model, min, max, dt);
}

// Model 0 at the origin, model 1 beside it, the batch reopened so both pairs are current.
struct TwoApart : testing::Test {
  BoxSpace sp{7, 8, 8};
  void SetUp() override {
    sp->SetAABBUpdateFn(countingBoxFn);
    sp.add(cube(0, 0, 0));
    sp.add(cube(5, 0, 0));
    sp->UpdateEnd();
    sp->UpdateBegin();
    gBoxCalls = 0;
  }
};

}  // namespace

TEST_F(TwoApart, UpdateAllRefitsDynamicModelsOnly) {
  sp.box(1) = cube(0.5, 0, 0);
  sp->SetDynamic(1, false);
  EXPECT_TRUE(sp->UpdateAll(0.25));
  EXPECT_EQ(gBoxCalls, 1);  // model 0 only
  EXPECT_EQ(gLastDt, 0.25);
  EXPECT_FALSE(sp->GetPairOverlapStatus(0, 1));  // the frozen model keeps its old box
  // Refit alone: not while frozen unless forced; each call opens the batch.
  sp->UpdateEnd();
  EXPECT_TRUE(sp->UpdateSingle(1, 0.0, false));
  EXPECT_TRUE(sp->IsChanging());
  EXPECT_FALSE(sp->GetPairOverlapStatus(0, 1));
  EXPECT_TRUE(sp->UpdateSingle(1, 0.5, true));
  EXPECT_EQ(gLastDt, 0.5);
  EXPECT_EQ(sp.fresh(), (PairIds{{0, 1}}));
  // Unfrozen, UpdateAll moves it again.
  sp->SetDynamic(1, true);
  sp.box(1) = cube(5, 0, 0);
  sp->UpdateAll(0.0);
  EXPECT_TRUE(sp.fresh().empty());
}

TEST_F(TwoApart, ParkedModelsBoxIsComputedButNotSorted) {
  sp->Park(1, 1);
  sp.box(1) = cube(0.5, 0, 0);
  sp->UpdateAll(0.0);
  EXPECT_EQ(gBoxCalls, 2);
  EXPECT_FALSE(sp->GetPairOverlapStatus(0, 1));
  sp->Park(1, 0);
  EXPECT_TRUE(sp->GetPairOverlapStatus(0, 1));
}

// Update opens a batch, refits the one model whatever its dynamic flag, and closes the batch, so
// its pair changes are on the lists at once.
TEST_F(TwoApart, UpdateReportsItsPairsInABatchOfItsOwn) {
  sp->UpdateEnd();
  sp->SetDynamic(1, false);
  sp.box(1) = cube(0.5, 0, 0);
  EXPECT_TRUE(sp->Update(1, 0.0));
  EXPECT_FALSE(sp->IsChanging());
  EXPECT_EQ(sp.fresh(), (PairIds{{0, 1}}));
  sp.box(1) = cube(5, 0, 0);
  EXPECT_TRUE(sp->Update(1, 0.0));
  EXPECT_EQ(sp.old(), (PairIds{{0, 1}}));
  EXPECT_TRUE(sp.fresh().empty());
}

TEST_F(TwoApart, RefitsRefuseWhatTheyCannotDo) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* message;
    std::function<bool()> call;
  } cases[] = {
      {"CxSmallSort::UpdateAll: The step nan is not finite.\n", [&] { return sp->UpdateAll(std::nan("")); }},
      {"CxSmallSort::UpdateAll: The step inf is not finite.\n", [&] { return sp->UpdateAll(inf); }},
      {"CxSmallSort::UpdateSingle: The id 5 holds no model.\n", [&] { return sp->UpdateSingle(5, 0.0, true); }},
      {"CxSmallSort::UpdateSingle: The step -inf is not finite.\n", [&] { return sp->UpdateSingle(0, -inf, true); }},
      {"CxSmallSort::Update: The id -1 holds no model.\n", [&] { return sp->Update(-1, 0.0); }},
      {"CxSmallSort::Update: The step nan is not finite.\n", [&] { return sp->Update(0, std::nan("")); }},
  };
  sp->UpdateEnd();  // a refused call must not open the batch either
  sp.box(1) = cube(0.5, 0, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ZyTest::LogCapture log;
    EXPECT_FALSE(c.call());
    EXPECT_TRUE(log.contains(c.message, Zy::kLogDebug));
    EXPECT_EQ(log.size(), 1u);
    EXPECT_FALSE(sp->IsChanging());
    EXPECT_FALSE(sp->GetPairOverlapStatus(0, 1));
    EXPECT_EQ(gBoxCalls, 0);
  }
  // Without a box function nothing can be refit.
  sp->UpdateBegin();
  sp->SetAABBUpdateFn(nullptr);
  ZyTest::LogCapture log;
  EXPECT_FALSE(sp->UpdateAll(0.0));
  EXPECT_FALSE(sp->Update(1, 0.0));
  EXPECT_TRUE(sp->UpdateSingle(1, 0.0, true));  // opens, refits nothing
  EXPECT_EQ(log.count("CxSmallSort::UpdateAll: No box function is installed.\n"), 1u);
  EXPECT_EQ(log.count("CxSmallSort::Update: No box function is installed.\n"), 1u);
  EXPECT_EQ(sp->Insert(&sp.box(0), 0), -1);
  EXPECT_TRUE(log.contains("CxSmallSort::Insert: No box function is installed.\n"));
  EXPECT_FALSE(sp->GetPairOverlapStatus(0, 1));
}

// Units take whole words of the dynamic bits; the last also takes the remainder.
TEST(CxSmallSortRefit, WorkUnitsSliceTheDynamicWords) {
  const struct {
    int highest, units;
    std::vector<std::pair<int, int>> slices;
  } cases[] = {
      {130, 4, {{0, 1}, {1, 2}, {2, 3}, {3, 5}}},
      {128, 4, {{0, 1}, {1, 2}, {2, 3}, {3, 5}}},
      {255, 7, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 8}}},
      {1000, 8, {{0, 3}, {3, 6}, {6, 9}, {9, 12}, {12, 15}, {15, 18}, {18, 21}, {21, 32}}},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<int, int>> slices;
    for (int k = 0; k < c.units; ++k) {
      int first = 0, end = 0;
      CxSmallSort::WorkUnitSlice(c.highest, c.units, k, &first, &end);
      slices.emplace_back(first, end);
    }
    EXPECT_EQ(slices, c.slices) << "highest " << c.highest << ", " << c.units << " units";
  }
}

namespace {

// Two spaces holding the same scene, one refit on the pool, one serially; after every step
// their lists must agree.
struct TwinScenes {
  BoxSpace threaded{7, 64, 64};
  BoxSpace serial{7, 64, 64};
  std::mt19937 rng{77};

  TwinScenes() { threaded->multithreading = true; }
  double real(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }
  void add() {
    const Box b = cube(real(-6, 6), real(-6, 6), real(-6, 6), real(0.2, 1.0));
    threaded.add(b);
    serial.add(b);
  }
  // starveLists: the threaded space refits while the unit lists cannot grow.
  void step(bool starveLists = false) {
    for (size_t k = 0; k < threaded.boxes.size(); ++k) {
      const double d[3] = {real(-0.2, 0.2), real(-0.2, 0.2), real(-0.2, 0.2)};
      for (BoxSpace* sp : {&threaded, &serial})
        for (int a = 0; a < 3; ++a) {
          sp->boxes[k].b[a] += d[a];
          sp->boxes[k].b[3 + a] += d[a];
        }
    }
    for (BoxSpace* sp : {&threaded, &serial}) {
      bool refit = false;
      bool threw = false;
      gStarvedThread = std::this_thread::get_id();
      gStarveUnitLists = starveLists && sp == &threaded;
      try {
        refit = (*sp)->UpdateAll(0.0);
      } catch (const std::bad_alloc&) {
        threw = true;
      }
      gStarveUnitLists = false;
      ASSERT_FALSE(threw);
      ASSERT_TRUE(refit);
      (*sp)->UpdateEnd();
    }
    EXPECT_EQ(threaded.fresh(), serial.fresh());
    EXPECT_EQ(threaded.current(), serial.current());
    EXPECT_EQ(threaded.old(), serial.old());
    for (BoxSpace* sp : {&threaded, &serial}) (*sp)->UpdateBegin();
  }
};

}  // namespace

TEST(CxSmallSortRefit, WithoutAFrameTheRefitIsSerial) {
  Zy::ZyFrame::release();
  ASSERT_EQ(Zy::ZyFrame::currentInstance(), nullptr);
  TwinScenes scenes;
  for (int k = 0; k < 200; ++k) scenes.add();
  scenes.step();
  EXPECT_EQ(scenes.threaded->GetWorkUnitCount(), 0);
}

// With the switch on, 128 models are refit on the calling thread and 129 on the pool: four
// units for the five words of ids 0 to 128 on eight threads. The lists are those of the serial
// refit at every step, and the units are kept from step to step.
TEST(CxSmallSortRefit, From129ModelsTheRefitRunsOnThePool) {
  Zy::ZyFrame::instance()->setMaxThreadCount(8);
  TwinScenes scenes;
  for (int k = 0; k < 128; ++k) scenes.add();
  for (int t = 0; t < 20; ++t) scenes.step();
  EXPECT_EQ(scenes.threaded->GetWorkUnitCount(), 0);
  scenes.add();
  scenes.step();
  EXPECT_EQ(scenes.threaded->GetWorkUnitCount(), 4);
  EXPECT_EQ(scenes.serial->GetWorkUnitCount(), 0);
  for (int k = 0; k < 300; ++k) scenes.add();  // ids to 428: eight units
  for (int t = 0; t < 30; ++t) scenes.step();
  EXPECT_EQ(scenes.threaded->GetWorkUnitCount(), 8);
  EXPECT_GT(scenes.threaded.current().size(), 100u);
  // Frozen and parked models are counted towards the threshold, only dynamic ones refit.
  TwinScenes few;
  for (int k = 0; k < 129; ++k) few.add();
  for (int k = 0; k < 120; ++k) {
    few.threaded->SetDynamic(k, false);
    few.serial->SetDynamic(k, false);
  }
  few.threaded->Park(128, 1);
  few.serial->Park(128, 1);
  for (int t = 0; t < 10; ++t) few.step();
  EXPECT_EQ(few.threaded->GetWorkUnitCount(), 4);
  Zy::ZyFrame::release();
}

// Unit lists that cannot grow: the refit runs on the calling thread with the same lists and keeps
// no unit; with memory back the next refit takes the pool.
TEST(CxSmallSortRefit, UnitListsWithoutMemoryRefitSerially) {
  Zy::ZyFrame::instance()->setMaxThreadCount(8);
  TwinScenes scenes;
  for (int k = 0; k < 129; ++k) scenes.add();
  scenes.step(true);
  EXPECT_EQ(scenes.threaded->GetWorkUnitCount(), 0);
  scenes.step();
  EXPECT_EQ(scenes.threaded->GetWorkUnitCount(), 4);
  // From four units to eight.
  for (int k = 0; k < 300; ++k) scenes.add();
  scenes.step(true);
  EXPECT_EQ(scenes.threaded->GetWorkUnitCount(), 0);
  scenes.step();
  EXPECT_EQ(scenes.threaded->GetWorkUnitCount(), 8);
  Zy::ZyFrame::release();
}
