/*
 * Wraps malloc, realloc and free, logging a failed request with its size.
 */
#include <ZyFoundation/ZyLog.h>
#include <ZyFoundation/ZyMemory.h>

#include <cstdlib>

namespace Zy {

void* ZyMemory::create(size_t bytes) {
  if (bytes == 0) return nullptr;
  void* block = std::malloc(bytes);
  if (!block) LogError("ZyMemory::create: out of memory allocating %zu bytes.\n", bytes);
  return block;
}

void ZyMemory::destroy(void* pointer) { std::free(pointer); }

void* ZyMemory::resize(void* pointer, size_t bytes) {
  // Handled apart from realloc, whose result for size zero varies between libraries; this null
  // means the block was freed, not a failure.
  if (bytes == 0) {
    std::free(pointer);
    return nullptr;
  }
  void* block = std::realloc(pointer, bytes);
  if (!block) LogError("ZyMemory::resize: out of memory resizing to %zu bytes.\n", bytes);
  return block;
}

}  // namespace Zy
