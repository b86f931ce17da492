// The warm-start pool of convex pairs. Records live in zero-filled blocks of 100 that never move
// and are freed only with the pool; free records lie on a stack that has room for every record
// ever made, so a give-back never allocates. A directory of blocks (nodes of 100 entries, newest
// first) remembers every block for the term action.
#include <ZyFoundation/ZyLog.h>
#include <ZyPlatform/Mutex.h>

#include <cstddef>
#include <cstdint>
#include <new>

#include "QelMemoryAPI.h"
#include "QelcConvexMesh.h"

namespace {

void* cleared(size_t bytes) { return QelMemoryAPI->createCleared(bytes); }

}  // namespace

template <class T>
struct BlockStore {
  struct BlockArray {
    struct Entry {
      T* block;
      int32_t count;
    };
    Entry entries[100];
    int32_t used;
    BlockArray* next;  // older node

    // Frees this node's blocks, last used first, then the older nodes.
    ~BlockArray() {
      for (int32_t i = used - 1; i >= 0; --i)
        if (entries[i].block) QelMemoryAPI->destroy(entries[i].block);
      if (next) {
        next->~BlockArray();
        QelMemoryAPI->destroy(next);
      }
    }
  };

  int growth;    // records per block
  int capacity;  // records ever made
  T** stackBegin;
  T** stackTop;
  BlockArray* directory;  // newest node

  // Adds one block of growth records and pushes them in ascending address order; false when
  // memory cannot be had (nothing changed then).
  bool grow() {
    T* block = static_cast<T*>(cleared(static_cast<size_t>(growth) * sizeof(T)));
    T** stack = static_cast<T**>(cleared(static_cast<size_t>(capacity + growth) * sizeof(T*)));
    BlockArray* node = directory;
    if (block && stack && node->used == 100) {
      node = static_cast<BlockArray*>(cleared(sizeof(BlockArray)));
      if (node) node->next = directory;
    }
    if (!block || !stack || !node) {
      QelMemoryAPI->destroy(block);
      QelMemoryAPI->destroy(stack);
      return false;
    }
    directory = node;
    node->entries[node->used++] = {block, growth};
    // Every record is out when the store grows: the new stack holds the new block only.
    QelMemoryAPI->destroy(stackBegin);
    capacity += growth;
    stackBegin = stack;
    stackTop = stack;
    for (int i = 0; i < growth; ++i) *stackTop++ = block + i;
    return true;
  }
};

struct GjkCoherencePool {
  ZyPlatform::Mutex mutex;
  BlockStore<GjkCoherence>* store;
};

GjkCoherencePool* sGjkCoherencePool = nullptr;

void GjkCoherencePoolCreate() {
  if (sGjkCoherencePool) return;
  void* holder = QelMemoryAPI->createCleared(sizeof(GjkCoherencePool));
  auto* store = static_cast<BlockStore<GjkCoherence>*>(cleared(sizeof(BlockStore<GjkCoherence>)));
  auto* node = static_cast<BlockStore<GjkCoherence>::BlockArray*>(cleared(sizeof(BlockStore<GjkCoherence>::BlockArray)));
  if (!holder || !store || !node) {
    Zy::LogError("QelcConvexMeshPrimitivesRegisterInteractions: Allocation failed for the warm-start pool.\n");
    QelMemoryAPI->destroy(holder);
    QelMemoryAPI->destroy(store);
    QelMemoryAPI->destroy(node);
    return;
  }
  store->growth = 100;
  store->directory = node;
  auto* pool = new (holder) GjkCoherencePool;
  pool->store = store;
  sGjkCoherencePool = pool;
}

int GjkCoherencePoolCapacity() {
  GjkCoherencePool* pool = sGjkCoherencePool;
  if (!pool) return 0;
  ZyPlatform::MutexLock lock(pool->mutex);
  return pool->store->capacity;
}

void ConvexConvexHelloFn(QelcModel*, QelcModel*, void** slot) {
  if (!slot) return;
  *slot = nullptr;
  GjkCoherencePool* pool = sGjkCoherencePool;
  if (!pool) return;
  GjkCoherence* record = nullptr;
  {
    ZyPlatform::MutexLock lock(pool->mutex);
    BlockStore<GjkCoherence>& store = *pool->store;
    if (store.stackTop != store.stackBegin || store.grow()) record = *--store.stackTop;
  }
  if (!record) {
    Zy::LogError("ConvexConvexHelloFn: Allocation failed for the pair's warm-start record.\n");
    return;
  }
  // The record is the caller's alone from here.
  record->simplex.count = 0;
  *slot = record;
}

void ConvexConvexGoodbyeFn(QelcModel*, QelcModel*, void* slot) {
  GjkCoherencePool* pool = sGjkCoherencePool;
  if (!slot || !pool) return;
  ZyPlatform::MutexLock lock(pool->mutex);
  *pool->store->stackTop++ = static_cast<GjkCoherence*>(slot);
}

void QelcConvexMeshInteractionsTermAction(QelcFramework*) {
  GjkCoherencePool* pool = sGjkCoherencePool;
  if (!pool) return;
  BlockStore<GjkCoherence>* store = pool->store;
  store->directory->~BlockArray();
  QelMemoryAPI->destroy(store->directory);
  QelMemoryAPI->destroy(store->stackBegin);
  QelMemoryAPI->destroy(store);
  pool->~GjkCoherencePool();
  QelMemoryAPI->destroy(pool);
  sGjkCoherencePool = nullptr;
}
