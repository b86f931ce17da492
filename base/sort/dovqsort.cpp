// The quicksort of Bentley and McIlroy, "Engineering a Sort Function" (1993), in its published
// form, with a context passed through to every comparison.
#include "dovqsort.h"

#include "QelCheck.h"

#include <cstdint>
#include <cstring>

namespace {

// 0: elements are one aligned 64-bit word; 1: aligned multiples of 8 bytes; 2: anything else.
enum SwapMode { kSwapWord = 0, kSwapWords = 1, kSwapBytes = 2 };

struct Sorter {
  unsigned long es;
  SwapMode mode;
  DovCompareFunction compare;
  const void* context;

  int cmp(const char* a, const char* b) const { return compare(a, b, context); }

  // Exchanges n bytes (a multiple of 8 in the word modes) between a and b.
  void swapBytes(char* a, char* b, unsigned long n) const {
    if (mode != kSwapBytes) {
      for (; n > 0; n -= 8, a += 8, b += 8) {
        std::uint64_t t;
        std::memcpy(&t, a, 8);
        std::memcpy(a, b, 8);
        std::memcpy(b, &t, 8);
      }
    } else {
      for (; n > 0; --n, ++a, ++b) {
        const char t = *a;
        *a = *b;
        *b = t;
      }
    }
  }

  void swap(char* a, char* b) const { swapBytes(a, b, es); }

  void vecswap(char* a, char* b, unsigned long n) const {
    if (n > 0) swapBytes(a, b, n);
  }

  char* med3(char* a, char* b, char* c) const {
    return cmp(a, b) < 0 ? (cmp(b, c) < 0 ? b : cmp(a, c) < 0 ? c : a)
                         : (cmp(b, c) > 0 ? b : cmp(a, c) > 0 ? c : a);
  }

  void sort(char* a, unsigned long n) const {
    if (n < 7) {  // insertion sort on the smallest arrays
      for (char* pm = a + es; pm < a + n * es; pm += es)
        for (char* pl = pm; pl > a && cmp(pl - es, pl) > 0; pl -= es) swap(pl, pl - es);
      return;
    }
    char* pm = a + (n / 2) * es;  // n = 7: the middle element
    if (n > 7) {
      char* pl = a;
      char* pn = a + (n - 1) * es;
      if (n > 40) {  // pseudo-median of nine
        const unsigned long s = (n / 8) * es;
        pl = med3(pl, pl + s, pl + 2 * s);
        pm = med3(pm - s, pm, pm + s);
        pn = med3(pn - 2 * s, pn - s, pn);
      }
      pm = med3(pl, pm, pn);
    }
    // The partition value: a local copy of a one-word element, else moved to the front.
    std::uint64_t word;
    char* pv;
    if (mode == kSwapWord) {
      std::memcpy(&word, pm, 8);
      pv = reinterpret_cast<char*>(&word);
    } else {
      pv = a;
      swap(pv, pm);
    }
    // Split-end partition: [= | < | ? | > | =]. Byte offsets from a, signed because pc may
    // step one element before the start.
    const long e = static_cast<long>(es);
    long pa = 0, pb = 0;
    long pc = static_cast<long>(n - 1) * e;
    long pd = pc;
    for (;;) {
      int r;
      while (pb <= pc && (r = cmp(a + pb, pv)) <= 0) {
        if (r == 0) {
          swap(a + pa, a + pb);
          pa += e;
        }
        pb += e;
      }
      while (pc >= pb && (r = cmp(a + pc, pv)) >= 0) {
        if (r == 0) {
          swap(a + pc, a + pd);
          pd -= e;
        }
        pc -= e;
      }
      if (pb > pc) break;
      swap(a + pb, a + pc);
      pb += e;
      pc -= e;
    }
    // Move the equal runs from both ends to the middle.
    const long pn = static_cast<long>(n) * e;
    long s = pa < pb - pa ? pa : pb - pa;
    vecswap(a, a + pb - s, static_cast<unsigned long>(s));
    s = pd - pc < pn - pd - e ? pd - pc : pn - pd - e;
    vecswap(a + pb, a + pn - s, static_cast<unsigned long>(s));
    if ((s = pb - pa) > e) sort(a, static_cast<unsigned long>(s / e));
    if ((s = pd - pc) > e) sort(a + pn - s, static_cast<unsigned long>(s / e));
  }};

}  // namespace

extern "C" {

void dovqsort(char* base, unsigned long n, unsigned long size, DovCompareFunction compare, void* context) {
  if (n < 2) return;
  QEL_REFUSE_IF(!base || !compare || size == 0, , "null array or comparison, or element size 0.\n");
  Sorter sorter;
  sorter.es = size;
  sorter.compare = compare;
  sorter.context = context;
  if ((reinterpret_cast<std::uintptr_t>(base) | size) % 8 != 0)
    sorter.mode = kSwapBytes;
  else
    sorter.mode = size == 8 ? kSwapWord : kSwapWords;
  sorter.sort(base, n);
}
}
