/*
 * Supplies the system-allocator functions and the default table built from them. Requests for zero
 * bytes become one byte, so a null result always means failure.
 */
#include "QelMemoryAPI.h"

#include <cstdlib>

extern "C" {

void* QelMemoryAPI_create(size_t bytes) { return std::malloc(bytes == 0 ? 1 : bytes); }

void* QelMemoryAPI_createCleared(size_t bytes) { return std::calloc(1, bytes == 0 ? 1 : bytes); }

void* QelMemoryAPI_createAligned(size_t bytes, size_t alignment) {
  // posix_memalign wants a power of two that is a multiple of sizeof(void*).
  if (alignment < sizeof(void*)) alignment = sizeof(void*);
  // A power of two shares no bit with the number below it: 64 & 63 is 0 and passes, 48 & 47 is 32
  // and is refused.
  if ((alignment & (alignment - 1)) != 0) return nullptr;
  void* block = nullptr;
  if (posix_memalign(&block, alignment, bytes == 0 ? 1 : bytes) != 0) return nullptr;
  return block;
}

void QelMemoryAPI_destroy(void* block) { std::free(block); }

void QelMemoryAPI_destroyAligned(void* block) { std::free(block); }

// On failure the old block stays valid and still belongs to the caller.
void* QelMemoryAPI_resize(void* block, size_t bytes) { return std::realloc(block, bytes == 0 ? 1 : bytes); }

static QelMemoryAPIStruct gDefaultMemoryAPI = {QelMemoryAPI_create,        QelMemoryAPI_createCleared,
                                               QelMemoryAPI_createAligned, QelMemoryAPI_destroy,
                                               QelMemoryAPI_destroyAligned, QelMemoryAPI_resize};

QelMemoryAPIStruct* QelMemoryAPI = &gDefaultMemoryAPI;
}
