#pragma once
// The per-thread state of the particle pairs that split their cells over the frame's pool
// (height fields, triangle lists), and the split itself. One state per pair kind, each behind
// its own lock, which a call holds from its first step to its last: two worlds stepping on two
// threads run the calls of one kind one after the other, and a change of thread count never
// frees buffers in use.
#include <ZyFoundation/ZyLog.h>
#include <ZyPlatform/ThreadPool.h>
#include <Zy/ZyArray>

#include <atomic>
#include <climits>
#include <cstdint>
#include <mutex>
#include <vector>

#include "QelcPsPairsInternal.h"
#include "QelcTriangleList.h"

struct QelcPsThreadState {
  QelcPsThreadState(int16_t (*type)(), const char* function, const char* message, bool perThreadLists)
      : withLists(perThreadLists), shapeTypeId(type), name(function), resizeMessage(message) {}
  QelcPsThreadState(const QelcPsThreadState&) = delete;
  QelcPsThreadState& operator=(const QelcPsThreadState&) = delete;

  std::mutex lock;
  // The buffers are made for this many threads; atomic so that the composite query reads it
  // without waiting for a running call.
  std::atomic<uint64_t> threadCount{0};
  Zy::ZyArray<QelcContact*> buffers;  // one per thread, from the memory table
  Zy::ZyArray<int> counts;            // contacts in each buffer
  Zy::ZyArray<int> capacities;        // room of each buffer
  int contactSize = 1000;             // room of the buffers made next
  // Triangle lists only: one list per thread with a triangle buffer of its own.
  bool withLists = false;
  Zy::ZyArray<QelcTriangleList> lists;
  int triangleSize = 1000;
  // The pair kind: its shape type, the name its error lines carry, its resize message.
  int16_t (*shapeTypeId)() = nullptr;
  const char* name = nullptr;
  const char* resizeMessage = nullptr;
  std::vector<ZyPlatform::ThreadPool::WorkUnit*> unitList;  // scratch of the pool call
};

// Frees every buffer (and list buffer), empties the arrays; thread count 0. Lock held.
void QelcPsThreadsRelease(QelcPsThreadState& state);
// Makes the state fit n threads (the thread-count update); false (error logged, state released)
// when a buffer cannot be had. From 2 threads on the uses-multithreading slots are set. Lock held.
bool QelcPsThreadsUpdate(QelcPsThreadState& state, int n);

// The first step of a call: takes the state's lock for the caller's scope and makes the state
// fit the thread count of the current frame's pool (pool: that pool, or null and 1 thread
// without a frame).
std::unique_lock<std::mutex> QelcPsThreadsEnter(QelcPsThreadState& state, ZyPlatform::ThreadPool*& pool);
// The thread-count update under the state's lock; a negative count is refused under the
// caller's name (false).
bool QelcPsThreadsSetCount(const char* function, QelcPsThreadState& state, int threads);
// The pair kind's intersect slot, then the per-thread state for threads; 1, or 0 (refused under
// the caller's name, nothing registered) for a negative count.
int QelcPsThreadsRegister(const char* function, QelcPsThreadState& state, int (*registerInteraction)(), int threads);
// The release under the state's lock.
void QelcPsThreadsUnregister(QelcPsThreadState& state);
// Grows buffers 0 .. units - 1 to size contacts; false (error logged, the state released) when
// one cannot be had. Lock held.
bool QelcPsThreadsGrow(QelcPsThreadState& state, uint64_t units, int size);

// What every unit works on: cellCount cells from first along the links, appended to buffer
// after the count it holds while the count is below capacity.
class QelcPsSliceUnit : public ZyPlatform::ThreadPool::WorkUnit {
 public:
  void setSlice(const Zy::ZyPsGrid::Cell* first, uint64_t cellCount, QelcContact* buffer, int capacity, int* count) {
    mFirst = first;
    mCellCount = cellCount;
    mBuffer = buffer;
    mCapacity = capacity;
    mCount = count;
  }

 protected:
  const Zy::ZyPsGrid::Cell* mFirst = nullptr;
  uint64_t mCellCount = 0;
  QelcContact* mBuffer = nullptr;
  int mCapacity = 0;
  int* mCount = nullptr;
};

// Runs the grid's occupied cells through units of type Unit, split over the pool when the
// state has buffers for 2 threads or more and there is more than one cell: with C cells and T
// threads, C units of one cell when C < T, else T units of C / T cells, the last taking the
// rest; every unit but the last writes into its own buffer, the last straight into the result,
// which then takes the others' contacts in unit order while it has room. A unit that fills its
// buffer doubles the size (resizeMessage with the new size, at debug level) and the whole split
// runs again. Without buffers, or when a buffer cannot grow (error logged), everything runs on
// the calling thread. Lock held; units is the state's own scratch (kept from call to call).
//
// A Unit is a copyable QelcPsSliceUnit with bind(state, unit index k, last unit?), called before
// its slice is set.
template <class Unit>
void QelcPsThreadsRun(QelcPsThreadState& s, std::vector<Unit>& units, const Unit& shape, ZyPlatform::ThreadPool* pool,
                      const Zy::ZyPsGrid* grid, QelcIntersectResult* result) {
  const uint64_t C = grid->getOccupiedCellCount();
  auto serial = [&]() {
    result->contactCount = 0;
    units.assign(1, shape);
    units[0].bind(s, 0, true);
    units[0].setSlice(grid->getFirstOccupiedCell(), C, result->contacts, result->capacity, &result->contactCount);
    units[0].process();
  };
  const uint64_t T = s.threadCount;
  if (T < 2 || C <= 1 || s.buffers.size() < T || !pool) {
    serial();
    return;
  }
  const uint64_t n = C < T ? C : T;
  const uint64_t P = C < T ? 1 : C / T;
  const Zy::ZyPsGrid::CellList& cells = grid->getOccupiedCells();
  units.assign(n, shape);
  auto bindAll = [&]() {
    for (uint64_t k = 0; k < n; ++k) {
      const bool last = k + 1 == n;
      Zy::ZyPsGrid::Cell* first = cells[P * k];
      const uint64_t count = last ? C - P * k : P;
      units[k].bind(s, int(k), last);
      if (last) {
        units[k].setSlice(first, count, result->contacts, result->capacity, &result->contactCount);
      } else {
        s.counts[k] = 0;
        units[k].setSlice(first, count, s.buffers[k], s.capacities[k], &s.counts[k]);
      }
    }
  };
  bindAll();
  for (;;) {
    ZyPlatform::ThreadPoolExecute(pool, units, s.unitList);
    int largest = 0;
    bool full = false;
    for (uint64_t k = 0; k + 1 < n; ++k) {
      full = full || s.counts[k] >= s.capacities[k];
      largest = s.capacities[k] > largest ? s.capacities[k] : largest;
    }
    if (!full) break;
    const int base = s.contactSize > largest ? s.contactSize : largest;
    if (base > INT_MAX / 2) {
      Zy::LogError("%s: The per-thread contact buffers cannot grow beyond %d contacts; the cells run on the calling "
                   "thread.\n",
                   s.name, base);
      serial();
      return;
    }
    const int size = 2 * base;
    s.contactSize = size;
    Zy::LogDebug(s.resizeMessage, size);
    result->contactCount = 0;
    if (!QelcPsThreadsGrow(s, n - 1, size)) {
      serial();
      return;
    }
    bindAll();
  }
  for (uint64_t k = 0; k + 1 < n; ++k)
    for (int i = 0; i < s.counts[k] && result->contactCount < result->capacity; ++i)
      result->contacts[result->contactCount++] = s.buffers[k][i];
}
