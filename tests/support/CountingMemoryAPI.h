#pragma once
// Installs a memory table that forwards to the default one, counts live blocks, records the
// sizes asked for and can refuse requests; the previous table comes back at destruction.
#include <QelMemoryAPI.h>

#include <vector>

namespace ZyTest {

class CountingMemoryAPI {
 public:
  // Successful requests left before every further one fails; -1 never fails.
  static inline int failAfter = -1;
  static inline int live = 0;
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
  static bool refuse() {
    if (failAfter == 0) return true;
    if (failAfter > 0) --failAfter;
    return false;
  }
  static void* create(size_t bytes) {
    requests.push_back(bytes);
    if (refuse()) return nullptr;
    void* p = QelMemoryAPI_create(bytes);
    if (p) ++live;
    return p;
  }
  static void* createCleared(size_t bytes) {
    requests.push_back(bytes);
    if (refuse()) return nullptr;
    void* p = QelMemoryAPI_createCleared(bytes);
    if (p) ++live;
    return p;
  }
  static void* createAligned(size_t bytes, size_t alignment) {
    requests.push_back(bytes);
    if (refuse()) return nullptr;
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
    requests.push_back(bytes);
    if (refuse()) return nullptr;
    void* grown = QelMemoryAPI_resize(p, bytes);
    if (!p && grown) ++live;
    return grown;
  }

  QelMemoryAPIStruct* mSaved;
  QelMemoryAPIStruct mTable;
};

}  // namespace ZyTest
