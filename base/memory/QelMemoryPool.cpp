/*
 * Serves scratch memory by moving a top pointer through a buffer the pool does not own, and turns
 * to aligned blocks from QelMemoryAPI when a request does not fit. push saves the top and pop
 * rewinds to it, while heap blocks are recorded in an array and live until cleanup. The owner
 * calls init before buffer memory can be served and reads extra_bytes_needed to size the next
 * buffer; that total survives both cleanup and init.
 */
#include "QelMemoryPool.h"

#include <ZyFoundation/ZyLog.h>

#include <cstdint>
#include <cstring>

#include "QelMemoryAPI.h"
#include "QelPoison.h"
#include <ZyPlatform/CPU.h>

namespace {

const char* label(const char* name) { return name ? name : "(null)"; }

char* alignUp(char* p, size_t alignment) {
  if (alignment <= 1) return p;
  const uintptr_t a = static_cast<uintptr_t>(alignment);
  // Division instead of a bit mask also handles alignments that are not powers of two. Address 100
  // with alignment 32 gives 131 / 32 * 32 = 128.
  return reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(p) + a - 1) / a * a);
}

// Room for capacity entries of pointer size in the array at *array; null keeps the old array.
bool growPointerArray(void** array, int* capacity, int newCapacity) {
  const size_t bytes = static_cast<size_t>(newCapacity) * sizeof(void*);
  void* grown = *array ? QelMemoryAPI->resize(*array, bytes) : QelMemoryAPI->create(bytes);
  if (!grown) return false;
  *array = grown;
  *capacity = newCapacity;
  return true;
}

}  // namespace

QelMemoryPool::QelMemoryPool()
    : mMarks(static_cast<char**>(QelMemoryAPI->create(static_cast<size_t>(10) * sizeof(char*)))) {
  if (!mMarks) {
    Zy::LogError("QelMemoryPool: cannot allocate memory for buffer named marks\n");
    // With capacity 0 the first push tries the allocation again.
    mMarkCapacity = 0;
  }
}

QelMemoryPool::~QelMemoryPool() {
  // Runs before the marks are freed, because it reads the bottom mark.
  QelMemoryPool::cleanup();
  handBackBuffer();
  if (mHeapBlocks) QelMemoryAPI->destroy(mHeapBlocks);
  QelMemoryAPI->destroy(mMarks);
}

void QelMemoryPool::rewind(char* to) {
  if (to < mTop) {
    QEL_POISON(to, mTop - to);
    // Keeps the highest end released so far, so that handBackBuffer can unpoison everything in one
    // call.
    if (mTop > mReleasedEnd) mReleasedEnd = mTop;
  }
  mTop = to;
}

void QelMemoryPool::handBackBuffer() {
  if (mReleasedEnd) QEL_UNPOISON(mStart, mReleasedEnd - mStart);
  mReleasedEnd = nullptr;
}

void QelMemoryPool::init(void* buffer, size_t size) {
  // Must come before mStart changes, as the released range is measured from the old start.
  handBackBuffer();
  mStart = static_cast<char*>(buffer);
  mTop = mStart;
  mEnd = mStart ? mStart + size : nullptr;
  mMarkCount = 0;
  mLostMarks = 0;
}

void QelMemoryPool::push() {
  // Grows one entry early: with capacity 10, the tenth push asks for 20. If that fails, the last
  // entry can still take this mark.
  if (mMarkCount >= mMarkCapacity - 1) {
    const int wanted = mMarkCapacity >= 5 ? 2 * mMarkCapacity : 10;
    void* marks = mMarks;
    if (growPointerArray(&marks, &mMarkCapacity, wanted)) {
      mMarks = static_cast<char**>(marks);
    } else {
      Zy::LogError("QelMemoryPool::push: cannot allocate memory for buffer named marks\n");
    }
  }
  if (mMarkCount >= mMarkCapacity) {
    ++mLostMarks;  // the matching pop leaves the top alone
    return;
  }
  mMarks[mMarkCount++] = mTop;
}

void QelMemoryPool::pop() {
  if (mLostMarks > 0) {
    --mLostMarks;
    return;
  }
  if (mMarkCount > 0) rewind(mMarks[--mMarkCount]);
}

void* QelMemoryPool::create(size_t size, const char* name) {
  if (size % 16 != 0)
    Zy::LogError("PoolAlloc: allocating %s of size %zu. Size must be a multiple of 16 bytes (remainder = %zu).\n",
                 label(name), size, size % 16);
  if (mHeapMode) return heap_create(size, name);
  // A request fits only when it ends strictly before the buffer's end.
  if (size >= static_cast<size_t>(mEnd - mTop)) return heap_create(size, name);
  char* p = mTop;
  mTop += size;
  QEL_UNPOISON(p, size);
  return p;
}

void* QelMemoryPool::create_aligned(size_t size, size_t alignment, const char* name) {
  if (size == 0) return nullptr;
  const bool representable = alignment <= SIZE_MAX - 32 && size <= SIZE_MAX - 32 - alignment;
  // Size 100 with alignment 32 takes 151 / 16 * 16 = 144 bytes, enough for the shift to an aligned
  // address. A sum that would overflow becomes SIZE_MAX and so fails the fit test below.
  const size_t need = representable ? (size + alignment + 4 + 15) / 16 * 16 : SIZE_MAX;
  if (mHeapMode || need >= static_cast<size_t>(mEnd - mTop)) {
    mHeapMode = 1;
    return heap_create_aligned(size, alignment, name);
  }
  return alignUp(static_cast<char*>(create(need, name)), alignment);
}

void* QelMemoryPool::create_aligned_zeroed(size_t size, size_t alignment, const char* name) {
  if (size == 0) return nullptr;
  void* p = create_aligned(size, alignment, name);
  if (p) std::memset(p, 0, size);
  return p;
}

// The solvers run their AVX kernels exactly when the processor has AVX (QeldsUsesAVX), and those
// kernels want 32-byte rows; the processor is asked here so that pools need not know the solvers.
void* QelMemoryPool::heap_create(size_t size, const char* name) {
  return heap_create_aligned(size, ZyPlatform::CPU::is_avx_supported() ? 32 : 16, name);
}

void* QelMemoryPool::heap_create_aligned(size_t size, size_t alignment, const char* name) {
  if (size == 0) return nullptr;
  // Saturates: a wrapped total would tell the owner that a small buffer suffices.
  const size_t bytes = size <= SIZE_MAX - alignment ? size + alignment : SIZE_MAX;
  // Counted before the allocation, so a request that fails still raises the total the owner sees.
  mHeapBytes = bytes <= SIZE_MAX - mHeapBytes ? mHeapBytes + bytes : SIZE_MAX;
  if (mHeapCount >= mHeapCapacity) {
    const int wanted = mHeapCapacity >= 5 ? 2 * mHeapCapacity : 10;
    void* blocks = mHeapBlocks;
    if (!growPointerArray(&blocks, &mHeapCapacity, wanted)) {
      Zy::LogError("QelMemoryPool: cannot allocate memory for buffer named %s\n", label(name));
      return nullptr;
    }
    mHeapBlocks = static_cast<void**>(blocks);
  }
  void* p = QelMemoryAPI->createAligned(size, alignment);
  if (!p) Zy::LogError("QelMemoryPool: cannot allocate memory for buffer named %s\n", label(name));
  mHeapBlocks[mHeapCount++] = p;
  return p;
}

size_t QelMemoryPool::extra_bytes_needed() {
  const size_t bytes = mHeapBytes;
  mHeapBytes = 0;
  return bytes;
}

void QelMemoryPool::cleanup() {
  // create can leave heap blocks behind without heap mode, hence both tests.
  if (mHeapMode || mHeapCount > 0) {
    for (int i = 0; i < mHeapCount; ++i) QelMemoryAPI->destroyAligned(mHeapBlocks[i]);
    mHeapCount = 0;
    mHeapMode = 0;
  }
  // The bottom mark was saved since init; without one, the start init was given.
  rewind(mMarkCount > 0 ? mMarks[0] : mStart);
  mMarkCount = 0;
  mLostMarks = 0;
}
