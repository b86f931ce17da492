#include <ZyPlatform/ThreadPool.h>

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

namespace ZyPlatform {

namespace {

// The pool's threads meet through TBB's own synchronisation, which ThreadSanitizer cannot see:
// every unit is released before the list runs and acquired after it, and each unit acquires
// itself when it starts and releases itself when it ends, so that what the caller wrote before
// the run and what the unit wrote during it are ordered for the sanitizer too.
#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
void handOver(void* unit) { __tsan_release(unit); }
void takeBack(void* unit) { __tsan_acquire(unit); }
#else
void handOver(void*) {}
void takeBack(void*) {}
#endif

}  // namespace

struct ThreadPool::Arena {
  explicit Arena(int threads) : arena(threads) {}
  tbb::task_arena arena;
};

ThreadPool::ThreadPool(int threadCount)
    : mThreadCount(threadCount < 1 ? 1 : threadCount), mArena(std::make_unique<Arena>(mThreadCount)) {}

ThreadPool::~ThreadPool() = default;

void ThreadPool::execute(const std::vector<WorkUnit*>& units) {
  if (units.empty()) return;
  if (mThreadCount == 1 || units.size() == 1) {
    for (WorkUnit* unit : units)
      if (unit) unit->process();
    return;
  }
  for (WorkUnit* unit : units) handOver(unit);
  mArena->arena.execute([&] {
    tbb::parallel_for(
        tbb::blocked_range<size_t>(0, units.size(), 1),
        [&](const tbb::blocked_range<size_t>& range) {
          for (size_t i = range.begin(); i != range.end(); ++i) {
            if (!units[i]) continue;
            takeBack(units[i]);
            units[i]->process();
            handOver(units[i]);
          }
        },
        tbb::simple_partitioner());
  });
  for (WorkUnit* unit : units) takeBack(unit);
}

}  // namespace ZyPlatform
