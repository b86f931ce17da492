#pragma once
// Growable, aligned scratch block: either owns its memory (self-growing) or wraps memory of
// the caller and asks an overflow callback for more. Contents are not kept across a growth
// that moves the aligned start, so callers treat chunk memory as scratch. Every function refuses
// a null chunk (debug message, failure value).
#include <cstdint>

extern "C" {

struct QelChunk;

// Called when a request does not fit caller memory: the chunk, its block, the block's size and
// the bytes wanted (request + 16). It may give the chunk more memory with QelChunkSetUser.
typedef void (*QelChunkOverflowCB)(QelChunk* chunk, void* block, uint64_t blockSize, uint64_t wanted);

struct QelChunk {
  void* block;               // memory as allocated, or the caller's memory
  void* aligned;             // block raised to the alignment; what QelChunkGetMem hands out
  uint64_t blockSize;        // bytes of block
  uint64_t usableSize;       // block size less the bytes skipped for alignment
  uint64_t maxRequested;     // largest size ever asked of QelChunkGetMem
  int alignment;             // bytes; positive once memory is set
  int selfGrowing;           // 1 when the chunk owns (frees and grows) its block
  QelChunkOverflowCB overflowCB;
};

// Every field 0: no memory, not self-growing, no callback.
void QelChunkInit(QelChunk* chunk);
// Wraps caller memory; an owned block is freed first.
void QelChunkSetUser(QelChunk* chunk, void* mem, uint64_t size, int align);
// Owns a block of size + align bytes; an owned block is freed first.
void QelChunkSetAuto(QelChunk* chunk, uint64_t size, int align);
// Frees an owned block.
void QelChunkDestroy(QelChunk* chunk);
// At least size aligned bytes, or null when they cannot be had.
void* QelChunkGetMem(QelChunk* chunk, uint64_t size);

QelChunkOverflowCB QelChunkGetOverflowCB(const QelChunk* chunk);
void QelChunkSetOverflowCB(QelChunk* chunk, QelChunkOverflowCB cb);
int QelChunkGetAlignment(const QelChunk* chunk);
uint64_t QelChunkGetMaxUsed(const QelChunk* chunk);
}
