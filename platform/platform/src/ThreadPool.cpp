#include <ZyPlatform/HandOver.h>
#include <ZyPlatform/ThreadPool.h>

#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <atomic>

namespace ZyPlatform {

namespace {

// What the arena runs for one list: the caller and up to threads - 1 tasks of the arena take the
// units from a shared counter, one at a time, until none is left. The tasks are all made on the
// calling thread, whose task pool keeps as many between lists as a list asks for, so that a warmed
// up pool asks TBB's allocator for nothing (a loop that TBB splits makes its pieces on whichever
// threads split it, each pool growing when a thread splits deeper than before).
// The arena may run it on a thread other than the caller's (when another caller holds its slots),
// so the run, like each of its tasks (which reach it through their copy of the task body), takes
// itself back before it reads the list. The list is only handed over: the tasks read it, no unit
// writes it. Each unit takes itself back when it starts and hands itself over when it ends, so
// that what it wrote reaches the caller ordered for the sanitizer; each task, and the run, hands
// the run back once it has read the list for the last time.
struct RunList {
  const std::vector<ThreadPool::WorkUnit*>& units;
  int threads;
  mutable std::atomic<size_t> next{0};

  void drain() const {
    for (size_t i = next.fetch_add(1, std::memory_order_relaxed); i < units.size();
         i = next.fetch_add(1, std::memory_order_relaxed)) {
      if (!units[i]) continue;
      takeBack(units[i]);
      units[i]->process();
      handOver(units[i]);
    }
  }

  void operator()() const {
    takeBack(this);
    tbb::task_group helpers;
    for (int k = 1; k < threads; ++k)
      helpers.run([self = this] {
        const RunList* run = readCapture(self);
        takeBack(run);
        run->drain();
        handOver(run);
      });
    drain();
    helpers.wait();
    takeBack(this);
    handOver(this);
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
  const RunList run{units, static_cast<int>(std::min<size_t>(static_cast<size_t>(mThreadCount), units.size()))};
  handOver(&run);
  for (WorkUnit* unit : units) handOver(unit);
  mArena->arena.execute(run);
  takeBack(&run);
  for (WorkUnit* unit : units) takeBack(unit);
}

}  // namespace ZyPlatform
