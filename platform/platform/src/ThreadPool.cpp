#include <ZyPlatform/HandOver.h>
#include <ZyPlatform/ThreadPool.h>

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

namespace ZyPlatform {

namespace {

// What the arena runs for one list: every unit on the arena's threads. The arena may run it on a
// thread other than the caller's (when another caller holds its slots), so the run, like each
// of its loop's pieces (which reach it through their copy of the loop body), takes itself back
// before it reads the list. The list is only handed over:
// the loop reads it, no unit writes it. Each unit takes itself back when it starts and hands
// itself over when it ends, so that what it wrote reaches the caller ordered for the sanitizer.
struct RunList {
  const std::vector<ThreadPool::WorkUnit*>& units;

  void operator()() const {
    takeBack(this);
    tbb::parallel_for(
        tbb::blocked_range<size_t>(0, units.size(), 1),
        [self = this](const tbb::blocked_range<size_t>& range) {
          const RunList* run = readCapture(self);
          takeBack(run);
          const std::vector<ThreadPool::WorkUnit*>& units = run->units;
          for (size_t i = range.begin(); i != range.end(); ++i) {
            if (!units[i]) continue;
            takeBack(units[i]);
            units[i]->process();
            handOver(units[i]);
          }
        },
        tbb::simple_partitioner());
  }
};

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
  // The list and every unit are handed over before the run; every unit is taken back after it.
  const RunList run{units};
  handOver(&run);
  for (WorkUnit* unit : units) handOver(unit);
  mArena->arena.execute(run);
  for (WorkUnit* unit : units) takeBack(unit);
}

}  // namespace ZyPlatform
