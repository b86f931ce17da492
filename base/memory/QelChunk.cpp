/*
 * Hands out one aligned scratch block that is reused from request to request. The block is either
 * the caller's memory or one obtained from QelMemoryAPI, and selfGrowing records which, deciding
 * who frees it and how a request that is too large is met. Every change of block goes through
 * placeAligned, which keeps the aligned pointer and usable size in step with it. QelChunkInit must
 * come first, because the setters read the old block and flag before replacing them.
 */
#include "QelChunk.h"

#include <ZyFoundation/ZyLog.h>

#include <cstring>

#include "QelCheck.h"
#include "QelMemoryAPI.h"

namespace {

// aligned = block raised to the alignment; usable = what is left behind it (never negative).
void placeAligned(QelChunk* chunk) {
  const uint64_t align = static_cast<uint64_t>(chunk->alignment);
  const uint64_t address = reinterpret_cast<uintptr_t>(chunk->block);
  // Address 100 with alignment 16 gives skip 12 and aligned address 112; an address already on a
  // boundary gives skip = align, reset to 0 next.
  uint64_t skip = align - address % align;
  if (skip == align) skip = 0;
  chunk->aligned = chunk->block ? static_cast<char*>(chunk->block) + skip : nullptr;
  chunk->usableSize = chunk->block && chunk->blockSize > skip ? chunk->blockSize - skip : 0;
}

void freeOwned(QelChunk* chunk) {
  // Memory supplied by the caller is only forgotten, not freed.
  if (chunk->selfGrowing && chunk->block) QelMemoryAPI->destroy(chunk->block);
  chunk->block = nullptr;
}

}  // namespace

extern "C" {

void QelChunkInit(QelChunk* chunk) {
  QEL_REFUSE_NULL(chunk, , "chunk");
  std::memset(chunk, 0, sizeof *chunk);
}

void QelChunkSetUser(QelChunk* chunk, void* mem, uint64_t size, int align) {
  QEL_REFUSE_IF(!chunk || align <= 0 || (!mem && size > 0), , "needs a chunk, memory and a positive alignment.\n");
  freeOwned(chunk);
  // overflowCB and maxRequested are left alone, so an overflow callback can install a larger block
  // through this function.
  chunk->block = mem;
  chunk->blockSize = size;
  chunk->alignment = align;
  chunk->selfGrowing = 0;
  placeAligned(chunk);
}

void QelChunkSetAuto(QelChunk* chunk, uint64_t size, int align) {
  QEL_REFUSE_IF(!chunk || align <= 0 || size > UINT64_MAX - static_cast<uint64_t>(align), ,
                "needs a chunk, a positive alignment and a representable size.\n");
  freeOwned(chunk);
  // The skip is less than align, so this padding leaves at least size bytes usable wherever the
  // block lands.
  const uint64_t total = size + static_cast<uint64_t>(align);
  chunk->block = QelMemoryAPI->create(static_cast<size_t>(total));
  chunk->alignment = align;
  chunk->selfGrowing = 1;
  if (!chunk->block) {
    Zy::LogError("%s: Could not allocate memory for QelChunk.\n", __func__);
    chunk->blockSize = 0;  // nothing usable: the next request tries to grow
  } else {
    chunk->blockSize = total;
  }
  placeAligned(chunk);
}

void QelChunkDestroy(QelChunk* chunk) {
  QEL_REFUSE_NULL(chunk, , "chunk");
  // A caller-supplied block stays installed and usable.
  if (chunk->selfGrowing && chunk->block) {
    QelMemoryAPI->destroy(chunk->block);
    chunk->block = nullptr;
    // Never hand out the freed block again.
    chunk->aligned = nullptr;
    chunk->blockSize = 0;
    chunk->usableSize = 0;
  }
}

void* QelChunkGetMem(QelChunk* chunk, uint64_t size) {
  QEL_REFUSE_NULL(chunk, nullptr, "chunk");
  // Recorded before the request is met, so failed requests count too.
  if (size > chunk->maxRequested) chunk->maxRequested = size;
  if (size <= chunk->usableSize) return chunk->aligned;

  if (chunk->selfGrowing) {
    const uint64_t align = static_cast<uint64_t>(chunk->alignment);
    void* grown = size <= UINT64_MAX - align ? QelMemoryAPI->resize(chunk->block, static_cast<size_t>(size + align))
                                             : nullptr;
    if (!grown) {
      // The old block and sizes stay as they were.
      Zy::LogError("%s: Could not allocate memory to resize QelChunk: old size = %llu new size = %llu\n", __func__,
                   static_cast<unsigned long long>(chunk->blockSize), static_cast<unsigned long long>(size));
      return nullptr;
    }
    // Growth may move the block, so pointers handed out earlier must not be used afterwards.
    chunk->block = grown;
    chunk->blockSize = size + align;
    placeAligned(chunk);
    return chunk->aligned;
  }

  if (!chunk->overflowCB) return nullptr;
  // For alignments up to 16, a block of this many bytes still holds size after the skip; the sum
  // saturates instead of wrapping.
  const uint64_t wanted = size <= UINT64_MAX - 16 ? size + 16 : UINT64_MAX;
  chunk->overflowCB(chunk, chunk->block, chunk->blockSize, wanted);
  // The callback returns nothing, so success is judged by the usable size it left behind.
  return size <= chunk->usableSize ? chunk->aligned : nullptr;
}

QelChunkOverflowCB QelChunkGetOverflowCB(const QelChunk* chunk) {
  QEL_REFUSE_NULL(chunk, nullptr, "chunk");
  return chunk->overflowCB;
}

void QelChunkSetOverflowCB(QelChunk* chunk, QelChunkOverflowCB cb) {
  QEL_REFUSE_NULL(chunk, , "chunk");
  chunk->overflowCB = cb;
}

int QelChunkGetAlignment(const QelChunk* chunk) {
  QEL_REFUSE_NULL(chunk, 0, "chunk");
  return chunk->alignment;
}

uint64_t QelChunkGetMaxUsed(const QelChunk* chunk) {
  QEL_REFUSE_NULL(chunk, 0, "chunk");
  return chunk->maxRequested;
}
}
