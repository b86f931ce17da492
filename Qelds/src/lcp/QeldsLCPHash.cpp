/*
 * Hashes integer lists to 32 bits and remembers the hashes already seen. Both jenkins_hash forms
 * end in one lookup2 pass over raw bytes; the second first hashes each array into a list, then
 * hashes that list. The table is an unsorted array filled from the front, where insert only
 * translates the answer of insert_key. Its storage goes back to the source it came from, so a pool
 * must outlive the tables built on it.
 */
#include "QeldsLCPHash.h"

#include <ZyFoundation/ZyLog.h>

#include "QelCheck.h"
#include "QelMemoryAPI.h"
#include "QelMemoryPool.h"

namespace {

// lookup2's mix: every bit of a, b and c affects every bit of the result, reversibly.
inline void mix(uint32_t& a, uint32_t& b, uint32_t& c) {
  a -= b; a -= c; a ^= (c >> 13);
  b -= c; b -= a; b ^= (a << 8);
  c -= a; c -= b; c ^= (b >> 13);
  a -= b; a -= c; a ^= (c >> 12);
  b -= c; b -= a; b ^= (a << 16);
  c -= a; c -= b; c ^= (b >> 5);
  a -= b; a -= c; a ^= (c >> 3);
  b -= c; b -= a; b ^= (a << 10);
  c -= a; c -= b; c ^= (b >> 15);
}

// The cast comes before the shift because a byte of 128 or more, promoted to int, would overflow
// when shifted by 24.
inline uint32_t byteAt(const unsigned char* k, int i, int shift) { return static_cast<uint32_t>(k[i]) << shift; }

// Bytes join lowest first and need no alignment: 01 02 00 00 gives 1 + 512 = 513.
inline uint32_t word(const unsigned char* k) {
  return byteAt(k, 0, 0) + byteAt(k, 1, 8) + byteAt(k, 2, 16) + byteAt(k, 3, 24);
}

// lookup2's hash(k, length, initval) over bytes, as published.
uint32_t lookup2(const unsigned char* k, uint32_t length, uint32_t initval) {
  uint32_t a = 0x9e3779b9u, b = 0x9e3779b9u, c = initval;  // the golden ratio; an arbitrary value
  uint32_t len = length;
  while (len >= 12) {
    a += word(k);
    b += word(k + 4);
    c += word(k + 8);
    mix(a, b, c);
    k += 12;
    len -= 12;
  }
  // For 16 bytes, one round takes 12, c gains 16, and the switch enters at case 4 to add the last
  // four bytes to a.
  c += length;
  switch (len) {  // the first byte of c is reserved for the length
    case 11: c += byteAt(k, 10, 24); [[fallthrough]];
    case 10: c += byteAt(k, 9, 16); [[fallthrough]];
    case 9: c += byteAt(k, 8, 8); [[fallthrough]];
    case 8: b += byteAt(k, 7, 24); [[fallthrough]];
    case 7: b += byteAt(k, 6, 16); [[fallthrough]];
    case 6: b += byteAt(k, 5, 8); [[fallthrough]];
    case 5: b += byteAt(k, 4, 0); [[fallthrough]];
    case 4: a += byteAt(k, 3, 24); [[fallthrough]];
    case 3: a += byteAt(k, 2, 16); [[fallthrough]];
    case 2: a += byteAt(k, 1, 8); [[fallthrough]];
    case 1: a += byteAt(k, 0, 0); break;
    default: break;
  }
  mix(a, b, c);
  return c;
}

constexpr int kInlineHashes = 256;

}  // namespace

uint32_t jenkins_hash(const int* keys, int n) {
  QEL_REFUSE_IF(n < 0, 0, "The key count %d is negative.\n", n);
  QEL_REFUSE_IF(n > 0 && !keys, 0, "Keys is null.\n");
  // The largest count accepted gives 0xFFFFFFFC bytes; one more key would wrap the 32-bit byte
  // length to 0.
  QEL_REFUSE_IF(n > 0x3FFFFFFF, 0, "The key count %d is too large.\n", n);
  return lookup2(reinterpret_cast<const unsigned char*>(keys), static_cast<uint32_t>(n) * 4u, 0u);
}

// Both the order of the arrays and their division count: {1,2},{3} feeds other hashes to the final
// pass than {1},{2,3}.
uint32_t jenkins_hash(int count, jenkins_hash_generator generator, void* user) {
  QEL_REFUSE_IF(count < 0, 0, "The array count %d is negative.\n", count);
  QEL_REFUSE_IF(count > 0 && !generator, 0, "Generator is null.\n");
  uint32_t inlineHashes[kInlineHashes] = {};
  uint32_t* hashes = inlineHashes;
  if (count > kInlineHashes) {
    // Doubling from 256 gives 300 arrays room for 512 hashes.
    size_t capacity = kInlineHashes;
    while (capacity < static_cast<size_t>(count)) capacity *= 2;
    hashes = static_cast<uint32_t*>(QelMemoryAPI->create(capacity * sizeof(uint32_t)));
    if (!hashes) {
      Zy::LogError("%s: cannot allocate the hashes of %d arrays.\n", __func__, count);
      return 0;
    }
  }
  for (int i = 0; i < count; ++i) {
    // Reset for each array, so a generator that sets nothing yields an empty list, not the
    // previous array again.
    const int* keys = nullptr;
    int n = 0;
    generator(user, i, &keys, &n);
    // A refused array contributes 0 and the loop goes on.
    hashes[i] = jenkins_hash(keys, n);
  }
  const uint32_t h = lookup2(reinterpret_cast<const unsigned char*>(hashes), static_cast<uint32_t>(count) * 4u, 0u);
  if (hashes != inlineHashes) QelMemoryAPI->destroy(hashes);
  return h;
}

// The early returns leave capacity 0 and keys null, a state that insert_key and release both
// handle.
lcp_simple_hash_tbl::lcp_simple_hash_tbl(int capacity_, QelMemoryPool* pool_) : pool(pool_) {
  QEL_REFUSE_IN("lcp_simple_hash_tbl", capacity_ < 0, , "The capacity %d is negative.\n", capacity_);
  if (capacity_ == 0) return;
  const size_t bytes = sizeof(uint32_t) * static_cast<size_t>(capacity_);
  keys = static_cast<uint32_t*>(pool ? pool->create_aligned(bytes, 16, "hash keys")
                                     : QelMemoryAPI->createAligned(bytes, 16));
  if (!keys) {
    Zy::LogError("lcp_simple_hash_tbl: cannot allocate %d hash keys.\n", capacity_);
    return;
  }
  // Set only once the storage exists, since insert_key writes to keys whenever count is below
  // capacity.
  capacity = capacity_;
}

void lcp_simple_hash_tbl::release() {
  if (keys) {
    if (pool)
      pool->destroy_aligned(keys);
    else
      QelMemoryAPI->destroyAligned(keys);
  }
  keys = nullptr;
  capacity = count = 0;
}

lcp_simple_hash_tbl::~lcp_simple_hash_tbl() { release(); }

lcp_simple_hash_tbl::lcp_simple_hash_tbl(lcp_simple_hash_tbl&& other) noexcept
    : pool(other.pool), capacity(other.capacity), count(other.count), keys(other.keys) {
  // The source must let go of the keys, or both destructors would give them back.
  other.keys = nullptr;
  other.capacity = other.count = 0;
}

lcp_simple_hash_tbl& lcp_simple_hash_tbl::operator=(lcp_simple_hash_tbl&& other) noexcept {
  if (this != &other) {
    // Must precede the new pool pointer, because release returns the old keys through the old
    // pool.
    release();
    pool = other.pool;
    capacity = other.capacity;
    count = other.count;
    keys = other.keys;
    other.keys = nullptr;
    other.capacity = other.count = 0;
  }
  return *this;
}

// The search comes before the room check, so a full table still recognises its keys. With capacity
// 2 holding 5 and 9, key 9 gives kPresent and key 7 gives kFull.
lcp_simple_hash_tbl::Insert lcp_simple_hash_tbl::insert_key(uint32_t key) {
  for (int i = 0; i < count; ++i)
    if (keys[i] == key) return Insert::kPresent;
  if (count >= capacity) {
    Zy::LogError("lcp_simple_hash_table: error in size: new size: %d max size = %d\n", count + 1, capacity);
    return Insert::kFull;
  }
  keys[count++] = key;
  return Insert::kStored;
}

// The result is 64 bits wide because kFull, 2^32, fits no 32-bit key.
uint64_t lcp_simple_hash_tbl::insert(uint32_t key) {
  switch (insert_key(key)) {
    case Insert::kStored: return key;
    case Insert::kPresent: return kPresent;
    case Insert::kFull: break;
  }
  return kFull;
}
