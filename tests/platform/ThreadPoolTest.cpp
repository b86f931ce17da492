#include <ZyPlatform/ThreadPool.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace {

struct CountingUnit : ZyPlatform::ThreadPool::WorkUnit {
  std::atomic<int>* counter = nullptr;
  int runs = 0;
  void process() override {
    ++runs;
    counter->fetch_add(1);
  }
};

// Runs a second fork-join on the same pool from inside a unit.
struct NestingUnit : ZyPlatform::ThreadPool::WorkUnit {
  ZyPlatform::ThreadPool* pool = nullptr;
  std::atomic<int>* counter = nullptr;
  void process() override {
    std::vector<CountingUnit> inner(8);
    for (auto& u : inner) u.counter = counter;
    ZyPlatform::ThreadPoolExecute(pool, inner);
  }
};

}  // namespace

TEST(ThreadPool, EveryUnitRunsExactlyOnceBeforeExecuteReturns) {
  ZyPlatform::ThreadPool pool(8);
  EXPECT_EQ(pool.getThreadCount(), 8);
  std::atomic<int> counter{0};
  std::vector<CountingUnit> units(1000);
  for (auto& u : units) u.counter = &counter;
  ZyPlatform::ThreadPoolExecute(&pool, units);
  EXPECT_EQ(counter.load(), 1000);
  for (const auto& u : units) ASSERT_EQ(u.runs, 1);
}

TEST(ThreadPool, NestedExecuteOnTheSamePoolCompletes) {
  ZyPlatform::ThreadPool pool(4);
  std::atomic<int> counter{0};
  std::vector<NestingUnit> outer(16);
  for (auto& u : outer) {
    u.pool = &pool;
    u.counter = &counter;
  }
  ZyPlatform::ThreadPoolExecute(&pool, outer);
  EXPECT_EQ(counter.load(), 16 * 8);
}

TEST(ThreadPool, NullUnitsAreSkippedAndNoPoolRunsSerially) {
  std::atomic<int> counter{0};
  CountingUnit a, b;
  a.counter = b.counter = &counter;
  std::vector<ZyPlatform::ThreadPool::WorkUnit*> list{&a, nullptr, &b};
  ZyPlatform::ThreadPool pool(3);
  pool.execute(list);
  EXPECT_EQ(counter.load(), 2);
  ZyPlatform::ThreadPoolExecute<std::vector<ZyPlatform::ThreadPool::WorkUnit*>>(nullptr, list);
  EXPECT_EQ(counter.load(), 4);
}

TEST(ThreadPool, ThreadCountBelowOneBecomesOne) {
  ZyPlatform::ThreadPool pool(0);
  EXPECT_EQ(pool.getThreadCount(), 1);
}

namespace {

// Adds its own input to what the caller put in the output before the run.
struct AddingUnit : ZyPlatform::ThreadPool::WorkUnit {
  const int* input = nullptr;
  int* output = nullptr;
  void process() override { *output += *input; }
};

}  // namespace

// Two threads run lists on one pool at the same time, as two universes stepped on two threads
// do: with the arena's slots taken, one caller's run goes to another thread, which reads the list
// and the units' data that its caller wrote just before. Each caller gets its own sums back.
TEST(ThreadPool, TwoCallersShareOnePool) {
  ZyPlatform::ThreadPool pool(4);
  constexpr int kUnits = 16;
  constexpr int kRounds = 200;
  int wrong[2] = {0, 0};
  std::thread callers[2];
  for (int t = 0; t < 2; ++t)
    callers[t] = std::thread([&, t] {
      std::vector<int> inputs(kUnits), outputs(kUnits);
      std::vector<AddingUnit> units(kUnits);
      std::vector<ZyPlatform::ThreadPool::WorkUnit*> list;
      for (int round = 0; round < kRounds; ++round) {
        for (int i = 0; i < kUnits; ++i) {
          inputs[i] = round + i + t;
          outputs[i] = 1000 * t;
          units[i].input = &inputs[i];
          units[i].output = &outputs[i];
        }
        ZyPlatform::ThreadPoolExecute(&pool, units, list);
        for (int i = 0; i < kUnits; ++i)
          if (outputs[i] != 1000 * t + round + i + t) ++wrong[t];
      }
    });
  for (std::thread& caller : callers) caller.join();
  EXPECT_EQ(wrong[0], 0);
  EXPECT_EQ(wrong[1], 0);
}
