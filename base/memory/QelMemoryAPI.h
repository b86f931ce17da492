#pragma once
// The table of memory functions through which the low layer allocates. Callers always go
// through the process-wide pointer QelMemoryAPI and never keep a copy of a slot.
#include <cstddef>

extern "C" {

struct QelMemoryAPIStruct {
  void* (*create)(size_t bytes);                           // slot 0: plain block, null on failure
  void* (*createCleared)(size_t bytes);                    // slot 1: zero-filled block (world record, solvers, qhull)
  void* (*createAligned)(size_t bytes, size_t alignment);  // slot 2: aligned block
  void (*destroy)(void* block);                            // slot 3: frees slots 0, 1 and 5; accepts null
  void (*destroyAligned)(void* block);                     // slot 4: frees slot 2; accepts null
  void* (*resize)(void* block, size_t bytes);              // slot 5: keeps contents; null block allowed
};

// Default, thread-safe slot functions (system allocator).
void* QelMemoryAPI_create(size_t bytes);
void* QelMemoryAPI_createCleared(size_t bytes);
void* QelMemoryAPI_createAligned(size_t bytes, size_t alignment);
void QelMemoryAPI_destroy(void* block);
void QelMemoryAPI_destroyAligned(void* block);
void* QelMemoryAPI_resize(void* block, size_t bytes);

// Points at the default table unless the application installs its own.
extern QelMemoryAPIStruct* QelMemoryAPI;
}
