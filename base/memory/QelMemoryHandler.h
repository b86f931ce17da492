#pragma once
// The one allocator interface through which the solvers take their scratch memory. The name
// argument only labels messages.
#include <cstddef>

class QelMemoryHandler {
 public:
  virtual ~QelMemoryHandler() = default;

  virtual void* create(size_t size, const char* name) = 0;
  virtual void* create_aligned(size_t size, size_t alignment, const char* name) = 0;
  virtual void* create_aligned_zeroed(size_t size, size_t alignment, const char* name) = 0;
  virtual void destroy(void* p) = 0;
  virtual void destroy_aligned(void* p) = 0;
  // Bytes that had to come from outside the handler's own memory since the last call.
  virtual size_t extra_bytes_needed() = 0;
  // Ends a step: gives back whatever the handler holds for it.
  virtual void cleanup() {}
};
