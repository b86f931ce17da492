#include "QelPool.h"

#include <ZyFoundation/ZyLog.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "QelCheck.h"
#include "QelMemoryAPI.h"
#include "QelPoison.h"

namespace {

const char* const kNoName = "(no name)";

// Slots may sit at any multiple of the alignment (6, say), so the free-list link is copied
// bytewise rather than read through a possibly misaligned pointer.
void* readLink(const void* slot) {
  void* link;
  std::memcpy(&link, slot, sizeof link);
  return link;
}

void writeLink(void* slot, void* link) { std::memcpy(slot, &link, sizeof link); }

// Null when the growth has a meaning, else what is wrong. A growth that shrinks to blocks of no
// slots is meant (the pool then hands out what its blocks hold and no more); a count of no slots
// simply fails to make its block.
const char* growthFault(float factor) {
  if (!std::isfinite(factor) || factor < 0.0f) return "is not a number >= 0";
  return nullptr;
}

// Every block after the first holds round(count * factor) + increment slots; the product is
// taken in single precision. A count that does not fit an int fails like an allocation.
bool growBlockCount(QelPool* pool) {
  double grown = static_cast<double>(static_cast<float>(pool->blockCount) * pool->growthFactor) + 0.5;
  if (!(grown > -2147483649.0 && grown < 2147483648.0)) return false;  // also rejects NaN
  int64_t next = static_cast<int64_t>(grown) + pool->growthIncrement;
  if (next > INT_MAX || next < INT_MIN) return false;
  pool->blockCount = static_cast<int>(next);
  return true;
}

// One allocation of count * stride + alignment + 31 bytes: the header, padding up to the
// first aligned slot, then the slots. The byte count is computed in 64 bits so that a large
// pool never gets a block smaller than the slots it hands out.
QelPoolBlock* makeBlock(QelPool* pool) {
  if (pool->block && !growBlockCount(pool)) return nullptr;
  if (pool->blockCount <= 0 || pool->stride <= 0 || pool->alignment < 0) return nullptr;
  const int64_t bytes = static_cast<int64_t>(pool->blockCount) * pool->stride;
  const uint64_t total = static_cast<uint64_t>(bytes) + static_cast<uint64_t>(pool->alignment) + 31u;
  if (total > static_cast<uint64_t>(PTRDIFF_MAX)) return nullptr;
  void* memory = QelMemoryAPI->create(static_cast<size_t>(total));
  if (!memory) return nullptr;

  auto* block = static_cast<QelPoolBlock*>(memory);
  uintptr_t first = reinterpret_cast<uintptr_t>(memory) + sizeof(QelPoolBlock);
  if (pool->alignment != 0) {
    const uintptr_t align = static_cast<uintptr_t>(pool->alignment);
    first = (first + align - 1) / align * align;
  }
  block->next = pool->block;
  block->first = reinterpret_cast<char*>(first);
  block->end = block->first + bytes;
  return block;
}

// Slots put back are poisoned; the allocator gets its memory back clean.
void freeBlocks(QelPoolBlock* block) {
  while (block) {
    QelPoolBlock* next = block->next;
    QEL_UNPOISON(block->first, block->end - block->first);
    QelMemoryAPI->destroy(block);
    block = next;
  }
}

}  // namespace

static_assert(sizeof(QelPoolBlock) == 24, "a block begins with three pointers");

extern "C" {

void QelPoolInitResizable(QelPool* pool, unsigned int count, int size, int increment, int align, float factor) {
  QEL_REFUSE_NULL(pool, , "pool");
  // The name is set first so that every message of init shows it.
  pool->name = kNoName;
  // A free slot holds the 8-byte free-list link.
  if (static_cast<uint64_t>(static_cast<int64_t>(size)) <= 7u) size = 8;
  if (align % 4 != 0)
    Zy::LogDebug("QelPoolInit(%s): Alignment must be a multiple of sizeof(unsigned int).\n", pool->name);

  pool->structSize = size;
  int64_t stride = size;
  if (align != 0 && size % align != 0) stride = static_cast<int64_t>(size) - size % align + align;
  if (size < 0 || align < 0 || stride > INT_MAX) {
    Zy::LogDebug("QelPoolInitResizable(%s): size %d and alignment %d must be positive and small enough.\n",
                 pool->name, size, align);
    stride = 0;  // no block can be made
  }
  if (const char* fault = growthFault(factor)) {
    QelRefuse(__func__, "growth factor %g with increment %d %s.\n", static_cast<double>(factor), increment, fault);
    stride = 0;
  }
  pool->stride = static_cast<int>(stride);
  pool->growthFactor = factor;
  pool->blockCount = count > static_cast<unsigned int>(INT_MAX) ? 0 : static_cast<int>(count);
  pool->initialCount = pool->blockCount;
  pool->block = nullptr;
  pool->bump = nullptr;
  pool->freeList = nullptr;
  pool->growthIncrement = increment;
  pool->alignment = align;
  pool->used = 0;
  pool->overflow = 0;

  QelPoolBlock* block = makeBlock(pool);
  if (!block) {
    Zy::LogDebug("Failed resizing pool %s\n", pool->name);
    return;
  }
  pool->block = block;
  pool->bump = block->first;
}

void QelPoolInit(QelPool* pool, unsigned int count, int size, int align) {
  QelPoolInitResizable(pool, count, size, 0, align, 2.0f);
}

void QelPoolSetResizable(QelPool* pool, int increment, float factor) {
  QEL_REFUSE_NULL(pool, , "pool");
  const char* fault = growthFault(factor);
  QEL_REFUSE_IF(fault, , "growth factor %g with increment %d %s.\n", static_cast<double>(factor), increment, fault);
  pool->growthIncrement = increment;
  pool->growthFactor = factor;
}

void* QelPoolGetStruct(QelPool* pool) {
  QEL_REFUSE_NULL(pool, nullptr, "pool");
  if (pool->freeList) {
    void* slot = pool->freeList;
    QEL_UNPOISON(slot, pool->stride);  // before the link in it is read
    pool->freeList = readLink(slot);
    ++pool->used;
    return slot;
  }
  // Also taken when the pool holds no block because its first one could not be made.
  if (!pool->block || pool->bump >= pool->block->end) {
    QelPoolBlock* block = makeBlock(pool);
    if (!block) return nullptr;
    pool->block = block;
    pool->bump = block->first;
  }
  void* slot = pool->bump;
  pool->bump += pool->stride;
  ++pool->used;
  QEL_UNPOISON(slot, pool->stride);  // slots put before a reset are handed out by bump again
  return slot;
}

void QelPoolPutStruct(QelPool* pool, void* p) {
  QEL_REFUSE_IF(!pool || !p, , "pool or struct is null.\n");
  writeLink(p, pool->freeList);
  // The link is written first; from here on only get touches the slot, unpoisoning it.
  QEL_POISON(p, pool->stride);
  pool->freeList = p;
  --pool->used;
}

int QelPoolGetUsed(const QelPool* pool) {
  QEL_REFUSE_NULL(pool, 0, "pool");
  return pool->used;
}

int QelPoolGetStructSize(const QelPool* pool) {
  QEL_REFUSE_NULL(pool, 0, "pool");
  return pool->structSize;
}

void QelPoolSetPoolName(QelPool* pool, const char* name) {
  QEL_REFUSE_NULL(pool, , "pool");
  pool->name = name ? name : kNoName;
}

void QelPoolReset(QelPool* pool) {
  QEL_REFUSE_NULL(pool, , "pool");
  pool->freeList = nullptr;
  pool->used = 0;
  pool->overflow = 0;
  if (!pool->block) return;
  freeBlocks(pool->block->next);
  pool->block->next = nullptr;
  pool->bump = pool->block->first;
}

void QelPoolTerm(QelPool* pool) {
  QEL_REFUSE_NULL(pool, , "pool");
  freeBlocks(pool->block);
  pool->block = nullptr;
  // Nothing may point into the freed blocks any more.
  pool->bump = nullptr;
  pool->freeList = nullptr;
  pool->used = 0;
  pool->overflow = 0;
}
}
