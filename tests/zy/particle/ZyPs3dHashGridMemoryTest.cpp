// The hash grid's memory: a warmed-up rebuild of a steady cloud asks for none, serially or on the
// pool, and a bind whose record array cannot be had leaves the grid unbound. (This program
// replaces operator new and the C allocator's entry points to count and to refuse.)
#include <Zy/ZyFrame>
#include <Zy/ZyParticleSystem>
#include <Zy/ZyPs3dHashGrid>
#include <Zy/ZyStructuredArrays>
#include <ZyPlatform/ThreadPool.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <malloc.h>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/CountingNew.h"
#include "support/LogCapture.h"
#include "support/SanitizerBuild.h"
#include "support/SpreadingBlock.h"

// The C allocator, counted while gCounting is set; realloc fails while gFailRealloc is set.
// Sanitizer builds keep their own allocator.
namespace {
std::atomic<int> gMallocs{0};
std::atomic<bool> gFailRealloc{false};
[[maybe_unused]] void countMalloc() {
  if (gCounting) ++gMallocs;
}
}  // namespace

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);

void* malloc(size_t n) {
  countMalloc();
  return __libc_malloc(n);
}
void* calloc(size_t n, size_t size) {
  countMalloc();
  return __libc_calloc(n, size);
}
void* realloc(void* p, size_t n) {
  if (gFailRealloc) return nullptr;
  countMalloc();
  return __libc_realloc(p, n);
}
void* memalign(size_t alignment, size_t n) {
  countMalloc();
  return __libc_memalign(alignment, n);
}
void* aligned_alloc(size_t alignment, size_t n) {
  countMalloc();
  return __libc_memalign(alignment, n);
}
int posix_memalign(void** out, size_t alignment, size_t n) {
  countMalloc();
  *out = __libc_memalign(alignment, n);
  return *out ? 0 : 12;  // ENOMEM
}
void free(void* p) { __libc_free(p); }
}
#endif

namespace {

using Zy::ZyParticleSystem;
using Zy::ZyPs3dHashGrid;

const unsigned int kDims8[3] = {8, 8, 8};

ZyParticleSystem* makeCloud(int count) {
  auto* ps = new ZyParticleSystem(count, ZyParticleSystem::kMemoryLayoutSeparate);
  ps->build();
  std::mt19937 rng(99);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int i = 0; i < count; ++i) {
    const double p[3] = {u(rng), u(rng), u(rng)}, v[3] = {u(rng), u(rng), u(rng)};
    ps->addParticle(p, v);
  }
  ps->initAddedParticles();
  return ps;
}

// The pool starts its worker threads on first demand, each one the next (and a thread's start
// takes memory), late when the machine is busy. Units that wait for each other until all of
// them run at once (or a second has passed) leave every worker started before the counting.
void startEveryWorker() {
  struct Meet : ZyPlatform::ThreadPool::WorkUnit {
    explicit Meet(std::atomic<int>* met, int all) : met(met), all(all) {}
    void process() override {
      ++*met;
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
      while (met->load() < all && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    }
    std::atomic<int>* met;
    int all;
  };
  Zy::ZyFrame* frame = Zy::ZyFrame::instance();
  ZyPlatform::ThreadPool* pool = frame->getThreadPool();
  const int threads = frame->getMaxThreadCount();
  if (!pool || threads < 2) return;
  std::atomic<int> met{0};
  std::vector<Meet> units(static_cast<size_t>(threads), Meet(&met, threads));
  ZyPlatform::ThreadPoolExecute(pool, units);
}

class ZyPs3dHashGridMemoryTest : public ::testing::TestWithParam<int> {
 protected:
  void TearDown() override { Zy::ZyFrame::release(); }
};

// 10,000 particles standing still; after two rebuilds nothing more is asked for.
TEST_P(ZyPs3dHashGridMemoryTest, AWarmRebuildOfASteadyCloudAllocatesNothing) {
  if (ZyTest::kSanitizerBuild) GTEST_SKIP() << "the sanitizer's allocator is not counted";
  Zy::ZyFrame::instance()->setMaxThreadCount(GetParam());
  ZyParticleSystem* ps = makeCloud(10000);
  auto* grid = new ZyPs3dHashGrid(ZyMath::Vector3T<double>(0.0, 0.0, 0.0), kDims8, 0.1f, 8);
  ps->setGrid(grid);
  ASSERT_EQ(grid->workUnits.size(), GetParam() > 1 ? size_t(GetParam()) : size_t(0));
  ps->updateGrid(true);
  ps->updateGrid(true);
  ASSERT_GT(grid->getMacroCellCount(), size_t(8));
  startEveryWorker();
  gNews = 0;
  gMallocs = 0;
  gCounting = true;
  for (int i = 0; i < 5; ++i) ps->updateGrid(true);
  gCounting = false;
  EXPECT_EQ(gNews.load(), 0);
  EXPECT_EQ(gMallocs.load(), 0);
  EXPECT_EQ(grid->getOutOfGridCell()->count, 0);
  delete ps;
}

// 10³ particles on a lattice of spacing 0.09 with velocities drawn in [-1, 1]³, moved in a
// straight line at 1/60 per step: the cloud spreads and keeps entering new macro cells. With as
// many macro cells made up front as there are particles (never more can be occupied), steps
// 101 .. 200 ask for no memory: map entries, macro cells and the per-rebuild arrays are reused.
// (A sanitizer build runs the scene for its checks but cannot count.)
TEST_P(ZyPs3dHashGridMemoryTest, ASpreadingCloudWithinThePoolAllocatesNothing) {
  Zy::ZyFrame::instance()->setMaxThreadCount(GetParam());
  auto* ps = new ZyParticleSystem(1000, ZyParticleSystem::kMemoryLayoutSeparate);
  ps->build();
  ZyTest::addSpreadingBlock(ps);
  ps->initAddedParticles();
  auto* grid = new ZyPs3dHashGrid(ZyMath::Vector3T<double>(0.0, 0.0, 0.0), kDims8, 0.1f, 1000);
  ps->setGrid(grid);
  const float dt = 1.0f / 60.0f;
  size_t before = 0;
  auto step = [&] {
    Zy::VectorAccessor x(ps, ps->positionIndex), v(ps, ps->velocityIndex);
    for (int i = 0; i < ps->particleCount; ++i)
      for (int a = 0; a < 3; ++a) x[i][a] += dt * v[i][a];
    ps->updateGrid(true);
  };
  for (int s = 0; s < 100; ++s) step();
  before = grid->getMacroCellCount();
  startEveryWorker();
  gNews = 0;
  gMallocs = 0;
  gCounting = true;
  for (int s = 100; s < 200; ++s) step();
  gCounting = false;
  if (!ZyTest::kSanitizerBuild) {
    EXPECT_EQ(gNews.load(), 0);
    EXPECT_EQ(gMallocs.load(), 0);
  }
  // The cloud did spread into new macro cells meanwhile.
  EXPECT_GT(grid->getMacroCellCount(), before + 50);
  EXPECT_EQ(grid->getOutOfGridCell()->count, 0);
  delete ps;
}

INSTANTIATE_TEST_SUITE_P(Threads, ZyPs3dHashGridMemoryTest, ::testing::Values(1, 4));

// The record array cannot be had: the error is logged and the grid stays unbound, so a rebuild
// sorts nothing rather than writing past a smaller array.
TEST(ZyPs3dHashGridBindTest, AFailedRecordReallocationLeavesTheGridUnbound) {
  if (ZyTest::kSanitizerBuild) GTEST_SKIP() << "the sanitizer's allocator cannot be made to fail";
  ZyParticleSystem* ps = makeCloud(100);
  ZyPs3dHashGrid grid(ZyMath::Vector3T<double>(0.0, 0.0, 0.0), kDims8, 0.1f, 2);
  {
    ZyTest::LogCapture log(Zy::kLogError);
    gFailRealloc = true;
    grid.setParticleSystem(ps);
    gFailRealloc = false;
    EXPECT_EQ(log.size(), size_t(1));
    EXPECT_TRUE(log.contains("ZyPs3dHashGrid::setParticleSystem: Failed to reallocate enough memory.\n", Zy::kLogError));
  }
  EXPECT_EQ(grid.particleSystem, nullptr);
  EXPECT_EQ(grid.hashData, nullptr);
  EXPECT_EQ(grid.sortedArrays, nullptr);
  for (ZyPs3dHashGrid::MacroCell* m : grid.freeMacroCells) EXPECT_EQ(m->particleSystem, nullptr);
  grid.updateCellsImpl();
  EXPECT_TRUE(grid.occupiedCells.empty());
  EXPECT_EQ(grid.getMacroCellCount(), size_t(0));

  // A later bind that succeeds sorts as usual.
  grid.setParticleSystem(ps);
  grid.updateCellsImpl();
  int sorted = 0;
  for (const Zy::ZyPsGrid::Cell* c : grid.occupiedCells) sorted += c->count;
  EXPECT_EQ(sorted, 100);
  grid.setParticleSystem(nullptr, false);
  delete ps;
}

}  // namespace
