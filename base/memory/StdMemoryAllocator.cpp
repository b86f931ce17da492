/*
 * Forwards each request to a slot of QelMemoryAPI and logs a failure under the given name before
 * returning null. Blocks are not recorded, so the caller must hand each one back: create pairs
 * with destroy, and both aligned forms pair with destroy_aligned.
 */
#include "StdMemoryAllocator.h"

#include <ZyFoundation/ZyLog.h>

#include <cstring>

#include "QelMemoryAPI.h"

namespace {
const char* label(const char* name) { return name ? name : "(null)"; }
}  // namespace

void* StdMemoryAllocator::create(size_t size, const char* name) {
  void* p = QelMemoryAPI->create(size);
  if (!p) Zy::LogError("StdMemoryAllocator::creaate::cannot allocate memory for buffer named %s\n", label(name));
  return p;
}

void* StdMemoryAllocator::create_aligned(size_t size, size_t alignment, const char* name) {
  void* p = QelMemoryAPI->createAligned(size, alignment);
  if (!p)
    Zy::LogError("StdMemoryAllocator::creaate_aligned::cannot allocate memory for buffer named %s\n", label(name));
  return p;
}

void* StdMemoryAllocator::create_aligned_zeroed(size_t size, size_t alignment, const char* name) {
  void* p = QelMemoryAPI->createAligned(size, alignment);
  if (!p) {
    Zy::LogError("StdMemoryAllocator::creaate_aligned_zeroed::cannot allocate memory for buffer named %s\n",
                 label(name));
    return nullptr;
  }
  // The table has no aligned slot that clears, so the block is zeroed here, after the null check.
  std::memset(p, 0, size);
  return p;
}

void StdMemoryAllocator::destroy(void* p) {
  if (p) QelMemoryAPI->destroy(p);
}

void StdMemoryAllocator::destroy_aligned(void* p) {
  if (p) QelMemoryAPI->destroyAligned(p);
}
