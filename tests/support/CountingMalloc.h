#pragma once
// Replaces malloc, realloc and posix_memalign of the one test program that includes it, to count
// the calls made while gCounting (support/CountingNew.h, included first) is set; gMallocs holds
// the count. Sanitizer builds keep their own allocator and count nothing. Include it from one
// source file only.
#include <atomic>
#include <cerrno>
#include <cstddef>

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void* __libc_memalign(size_t, size_t);
std::atomic<int> gMallocs{0};
extern "C" void* malloc(size_t n) {
  if (gCounting) ++gMallocs;
  return __libc_malloc(n);
}
extern "C" void* realloc(void* p, size_t n) {
  if (gCounting) ++gMallocs;
  return __libc_realloc(p, n);
}
extern "C" int posix_memalign(void** out, size_t alignment, size_t n) {
  if (gCounting) ++gMallocs;
  void* p = __libc_memalign(alignment, n);
  if (!p) return ENOMEM;
  *out = p;
  return 0;
}
#else
std::atomic<int> gMallocs{0};
#endif
