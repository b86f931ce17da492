#pragma once
// Pools of equal-sized records: a chain of large blocks cut into slots, with a free list of
// returned slots. Blocks are given back only by QelPoolReset (all but the newest) and
// QelPoolTerm (all). Memory comes from QelMemoryAPI (slot 0 allocates, slot 3 frees).
// A pool has no lock: each pool is used from one thread at a time. Every function refuses a
// null pool (debug message, failure value). In an AddressSanitizer build a slot put back is
// poisoned until it is handed out again, so a use after put is reported (QelPoison.h).

extern "C" {

// Header at the start of every block; the slots follow at the first aligned address.
struct QelPoolBlock {
  QelPoolBlock* next;  // next older block; null for the oldest
  char* first;         // first slot
  char* end;           // just past the last slot
};

struct QelPool {
  int structSize;        // size asked for, at least 8 (a free slot holds the free-list link)
  int stride;            // struct size raised to a multiple of the alignment
  int blockCount;        // slots of the next block to be made; grows with each block
  const char* name;      // borrowed; used in messages
  QelPoolBlock* block;   // newest block; null when the pool holds none
  char* bump;            // next never-used slot of the newest block
  void* freeList;        // returned slots, linked through their first 8 bytes
  float growthFactor;    // multiplies the block count for each further block
  int growthIncrement;   // added to the block count for each further block
  int alignment;         // of every slot, in bytes; 0 for none
  int used;              // slots handed out and not yet returned
  int initialCount;      // the count given to init
  int overflow;          // set by users of the pool (the collision layer); cleared by init, reset and term
};

// A growth factor that is NaN, infinite or negative is refused, and the pool then makes no block.
// A growth that shrinks keeps its meaning: blocks of 5, 2, 1 slots for count 5 and factor 0.3,
// then no further block, so that the pool hands out 8 slots and then null.
void QelPoolInitResizable(QelPool* pool, unsigned int count, int size, int increment, int align, float factor);
// Growth increment 0 and factor 2.0.
void QelPoolInit(QelPool* pool, unsigned int count, int size, int align);
// Growth of the blocks made from now on; refused as by init, keeping the old growth.
void QelPoolSetResizable(QelPool* pool, int increment, float factor);
// A slot (not cleared), or null when a needed block cannot be made.
void* QelPoolGetStruct(QelPool* pool);
// p must come from this pool and must not be on the free list already.
void QelPoolPutStruct(QelPool* pool, void* p);
int QelPoolGetUsed(const QelPool* pool);
int QelPoolGetStructSize(const QelPool* pool);
// Stores the pointer; the text must outlive the pool's use of it. Call after init.
void QelPoolSetPoolName(QelPool* pool, const char* name);
// Empties the pool, keeping its newest block.
void QelPoolReset(QelPool* pool);
// Frees every block; the pool must be initialised again before further use.
void QelPoolTerm(QelPool* pool);
}
