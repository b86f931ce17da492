#pragma once
// Stack pool over a buffer that the owner supplies: allocation bumps a top pointer, push and
// pop save and restore the top around a solve. Requests that do not fit go to the heap; their
// total tells the owner how much larger the next buffer must be. One thread at a time.
// In an AddressSanitizer build the part of the buffer released by pop and cleanup is poisoned
// until handed out again, so a use of memory from before a pop is reported; the owner gets the
// buffer back clean at the next init and at destruction.
#include "QelMemoryHandler.h"

class QelMemoryPool : public QelMemoryHandler {
 public:
  QelMemoryPool();
  ~QelMemoryPool() override;
  QelMemoryPool(const QelMemoryPool&) = delete;
  QelMemoryPool& operator=(const QelMemoryPool&) = delete;

  // Lays the pool over [buffer, buffer + size) and drops the marks; heap blocks and heap mode
  // stay until cleanup().
  void init(void* buffer, size_t size);
  void push();
  // Without a mark it does nothing.
  void pop();

  // Sizes should be multiples of 16; others are logged and served.
  void* create(size_t size, const char* name) override;
  // Takes size + alignment + 4 bytes, rounded up to 16, from the buffer. After one request that
  // does not fit, every request goes to the heap until cleanup().
  void* create_aligned(size_t size, size_t alignment, const char* name) override;
  void* create_aligned_zeroed(size_t size, size_t alignment, const char* name) override;
  // Pool memory comes back by pop() and cleanup().
  void destroy(void*) override {}
  void destroy_aligned(void*) override {}
  // Sum of size + alignment of the heap requests since the last call; resets it.
  size_t extra_bytes_needed() override;
  // Frees the heap blocks, leaves heap mode and rewinds the top to the bottom mark (the buffer
  // start when no mark is held).
  void cleanup() override;

  void* heap_create(size_t size, const char* name = nullptr);
  void* heap_create_aligned(size_t size, size_t alignment, const char* name = nullptr);

 private:
  // Gives [to, top) back to the buffer and moves the top down to it.
  void rewind(char* to);
  // Unpoisons the buffer's released part before the owner gets the buffer back.
  void handBackBuffer();

  char** mMarks;
  char* mTop = nullptr;
  char* mEnd = nullptr;
  int mMarkCount = 0;
  int mMarkCapacity = 10;
  void** mHeapBlocks = nullptr;
  size_t mHeapBytes = 0;
  int mHeapCount = 0;
  int mHeapCapacity = 0;
  int mHeapMode = 0;
  char* mStart = nullptr;  // buffer start given to init
  int mLostMarks = 0;      // pushes that found no room for their mark (out of memory)
  char* mReleasedEnd = nullptr;  // end of the buffer's part released by pop or cleanup; null for none
};
