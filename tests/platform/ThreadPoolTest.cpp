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
