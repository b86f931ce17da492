#pragma once
// Installs a memory table that forwards to the default one, counts live blocks, records the
// sizes asked for and can refuse requests; the previous table comes back at destruction.
// The table may be called from any thread (the pool threads of a threaded step allocate through
// it); read requests only while no other thread can call it.
#include <QelMemoryAPI.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace ZyTest {

class CountingMemoryAPI {
 public:
  // Successful requests left before every further one fails; -1 never fails.
  static inline std::atomic<int> failAfter = -1;
  static inline std::atomic<int> live = 0;
  static inline std::vector<size_t> requests;  // bytes of every create, cleared create, aligned create and resize

  CountingMemoryAPI() : mSaved(QelMemoryAPI), mTable(*QelMemoryAPI) {
    failAfter = -1;
    live = 0;
    requests.clear();
    mTable.create = &create;
    mTable.createCleared = &createCleared;
    mTable.createAligned = &createAligned;
    mTable.destroy = &destroy;
    mTable.destroyAligned = &destroyAligned;
    mTable.resize = &resize;
    QelMemoryAPI = &mTable;
  }
  ~CountingMemoryAPI() { QelMemoryAPI = mSaved; }
  CountingMemoryAPI(const CountingMemoryAPI&) = delete;
  CountingMemoryAPI& operator=(const CountingMemoryAPI&) = delete;

 private:
  // Records the request; true when it is to fail.
  static bool refuse(size_t bytes) {
    {
      std::lock_guard<std::mutex> lock(sRequestsMutex);
      requests.push_back(bytes);
    }
    int left = failAfter.load();
    while (left > 0 && !failAfter.compare_exchange_weak(left, left - 1)) {
    }
    return left == 0;
  }
  static void* create(size_t bytes) {
    if (refuse(bytes)) return nullptr;
    void* p = QelMemoryAPI_create(bytes);
    if (p) ++live;
    return p;
  }
  static void* createCleared(size_t bytes) {
    if (refuse(bytes)) return nullptr;
    void* p = QelMemoryAPI_createCleared(bytes);
    if (p) ++live;
    return p;
  }
  static void* createAligned(size_t bytes, size_t alignment) {
    if (refuse(bytes)) return nullptr;
    void* p = QelMemoryAPI_createAligned(bytes, alignment);
    if (p) ++live;
    return p;
  }
  static void destroy(void* p) {
    if (p) --live;
    QelMemoryAPI_destroy(p);
  }
  static void destroyAligned(void* p) {
    if (p) --live;
    QelMemoryAPI_destroyAligned(p);
  }
  static void* resize(void* p, size_t bytes) {
    if (refuse(bytes)) return nullptr;
    void* grown = QelMemoryAPI_resize(p, bytes);
    if (!p && grown) ++live;
    return grown;
  }

  static inline std::mutex sRequestsMutex;
  QelMemoryAPIStruct* mSaved;
  QelMemoryAPIStruct mTable;
};

}  // namespace ZyTest
