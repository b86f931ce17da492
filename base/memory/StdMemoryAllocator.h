/*
 * Declares a handler with no buffer or state of its own, so the inherited cleanup frees nothing
 * and blocks live until the caller destroys them.
 */
#pragma once
// Memory handler that takes every request straight from QelMemoryAPI.
#include "QelMemoryHandler.h"

class StdMemoryAllocator : public QelMemoryHandler {
 public:
  void* create(size_t size, const char* name) override;
  void* create_aligned(size_t size, size_t alignment, const char* name) override;
  void* create_aligned_zeroed(size_t size, size_t alignment, const char* name) override;
  void destroy(void* p) override;
  void destroy_aligned(void* p) override;
  size_t extra_bytes_needed() override { return 0; }
};
