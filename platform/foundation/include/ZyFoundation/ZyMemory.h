#pragma once
// Allocator of the high layer: plain blocks, 16-byte aligned, thread-safe.
#include <cstddef>

namespace Zy {

class ZyMemory {
 public:
  // Returns null (and logs at error level) when the block cannot be had; zero bytes gives null.
  static void* create(size_t bytes);
  // Accepts null.
  static void destroy(void* pointer);
  // Keeps the contents up to the smaller size; on failure returns null and leaves the block as it was.
  static void* resize(void* pointer, size_t bytes);
};

}  // namespace Zy
