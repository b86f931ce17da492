#pragma once
// Marks memory that a pool holds but nobody may touch, so that AddressSanitizer reports a use
// after put inside a pool as it reports a use after free. Outside an ASan build the macros do
// nothing and cost nothing.
//
// ASan tracks memory in 8-byte granules and can only mark the tail of a granule: a region that
// does not end on a granule boundary keeps its last partial granule usable, so poisoning never
// catches the bytes of a neighbour, at the price of missing a few bytes of its own. Unpoisoning
// clears the whole granule a region starts in, so it may miss a few bytes of a neighbour.
#include <cstddef>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#define QEL_POISON_ENABLED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QEL_POISON_ENABLED 1
#endif
#endif

#if defined(QEL_POISON_ENABLED)
#include <sanitizer/asan_interface.h>
// The bytes at p may not be read or written until they are unpoisoned.
#define QEL_POISON(p, bytes) ASAN_POISON_MEMORY_REGION((p), static_cast<size_t>(bytes))
#define QEL_UNPOISON(p, bytes) ASAN_UNPOISON_MEMORY_REGION((p), static_cast<size_t>(bytes))
#define QEL_NO_POISON_CHECK __attribute__((no_sanitize_address))
#else
#define QEL_POISON_ENABLED 0
#define QEL_POISON(p, bytes) ((void)(p), (void)(bytes))
#define QEL_UNPOISON(p, bytes) ((void)(p), (void)(bytes))
#define QEL_NO_POISON_CHECK
#endif

// Reads *p also when it lies in a slot put back into its pool: a record that marks itself
// destroyed before it goes back is told from a live one by that mark, and reading it must not be
// reported. The copy is made bytewise without instrumentation (memcpy would be checked).
template <class T>
QEL_NO_POISON_CHECK inline T QelReadPoisoned(const T* p) {
  unsigned char bytes[sizeof(T)];
  const volatile unsigned char* from = reinterpret_cast<const volatile unsigned char*>(p);
  for (size_t i = 0; i < sizeof(T); ++i) bytes[i] = from[i];
  T value;
  std::memcpy(&value, bytes, sizeof(T));
  return value;
}
