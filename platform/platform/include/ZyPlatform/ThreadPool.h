#pragma once
// Fork-join pool: execute() runs a list of work units and returns when every unit has run.
// Built on one TBB arena per pool, so nested execute() calls from inside a unit are safe.
#include <memory>
#include <type_traits>
#include <vector>

namespace ZyPlatform {

class ThreadPool {
 public:
  class WorkUnit {
   public:
    virtual ~WorkUnit() = default;
    virtual void process() = 0;
  };

  // threadCount < 1 is taken as 1.
  explicit ThreadPool(int threadCount);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  int getThreadCount() const { return mThreadCount; }
  // Null entries are skipped. Safe to call from inside a unit of the same pool.
  void execute(const std::vector<WorkUnit*>& units);

 private:
  struct Arena;
  int mThreadCount;
  std::unique_ptr<Arena> mArena;
};

// Runs every unit of a container of units (objects or pointers) on the pool; without a pool,
// on the calling thread. list is the caller's scratch for the unit pointers: kept from call to
// call, it stops allocating once it has grown to the largest container.
template <typename Container>
void ThreadPoolExecute(ThreadPool* pool, Container& units, std::vector<ThreadPool::WorkUnit*>& list) {
  list.clear();
  for (auto& unit : units) {
    if constexpr (std::is_pointer_v<std::decay_t<decltype(unit)>>)
      list.push_back(unit);
    else
      list.push_back(&unit);
  }
  if (pool) {
    pool->execute(list);
  } else {
    for (ThreadPool::WorkUnit* unit : list)
      if (unit) unit->process();
  }
}

template <typename Container>
void ThreadPoolExecute(ThreadPool* pool, Container& units) {
  std::vector<ThreadPool::WorkUnit*> list;
  list.reserve(units.size());
  ThreadPoolExecute(pool, units, list);
}

}  // namespace ZyPlatform
