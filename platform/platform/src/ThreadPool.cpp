#include <ZyPlatform/ThreadPool.h>

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

namespace ZyPlatform {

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
  mArena->arena.execute([&] {
    tbb::parallel_for(
        tbb::blocked_range<size_t>(0, units.size(), 1),
        [&](const tbb::blocked_range<size_t>& range) {
          for (size_t i = range.begin(); i != range.end(); ++i)
            if (units[i]) units[i]->process();
        },
        tbb::simple_partitioner());
  });
}

}  // namespace ZyPlatform
