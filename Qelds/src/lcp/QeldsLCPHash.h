#pragma once
// Cycle detection of the LCP functions and the Schur-complement coupler: the index set of an
// iteration is reduced to a 32-bit hash and kept in a small table of the hashes seen.
#include <cstdint>
#include <type_traits>

class QelMemoryPool;

// Bob Jenkins' lookup2 hash (1996) of the n * 4 bytes of keys, initial value 0. n < 0 or a null
// array with n > 0 is refused (0).
uint32_t jenkins_hash(const int* keys, int n);

// Gives array i of a list of int arrays: its first element and its length.
typedef void (*jenkins_hash_generator)(void* user, int i, const int** keys, int* n);
// The hash of count arrays: each array hashed by the first form, then the first form over the
// list of those count hashes.
uint32_t jenkins_hash(int count, jenkins_hash_generator generator, void* user);
// The same with any callable generator(i, const int*& keys, int& n).
template <class Generator>
uint32_t jenkins_hash(int count, Generator&& generator) {
  using G = std::remove_reference_t<Generator>;
  auto thunk = [](void* user, int i, const int** keys, int* n) { (*static_cast<G*>(user))(i, *keys, *n); };
  return jenkins_hash(count, static_cast<jenkins_hash_generator>(thunk),
                      const_cast<void*>(static_cast<const void*>(&generator)));
}

// A fixed-capacity set of 32-bit keys, searched linearly (one solve stores a few dozen). The keys
// come from the pool, or from the global memory table when no pool is given.
class lcp_simple_hash_tbl {
 public:
  // What insert answers besides the key itself: both lie outside the 32-bit keys, except that
  // kPresent is the key with all bits set.
  static constexpr uint64_t kPresent = 0xFFFFFFFFu;          // already stored
  static constexpr uint64_t kFull = uint64_t{1} << 32;       // new, but no room: not stored

  lcp_simple_hash_tbl() = default;
  // A negative capacity is refused (capacity 0). When the keys cannot be had the capacity is 0
  // (a logged error), so that every insert answers kFull.
  lcp_simple_hash_tbl(int capacity, QelMemoryPool* pool);
  ~lcp_simple_hash_tbl();
  lcp_simple_hash_tbl(const lcp_simple_hash_tbl&) = delete;
  lcp_simple_hash_tbl& operator=(const lcp_simple_hash_tbl&) = delete;
  lcp_simple_hash_tbl(lcp_simple_hash_tbl&& other) noexcept;
  lcp_simple_hash_tbl& operator=(lcp_simple_hash_tbl&& other) noexcept;

  enum class Insert { kStored, kPresent, kFull };
  // Stores key when it is new and there is room. A full table (it holds capacity keys) logs at
  // error level and stores nothing. A caller that detects cycles takes kFull as a repeat: with
  // no room left it cannot tell.
  Insert insert_key(uint32_t key);
  // insert_key told as one number: key when it was stored, kPresent when it was there already,
  // kFull when there was no room.
  uint64_t insert(uint32_t key);
  // Forgets every key; the storage stays.
  void clear() { count = 0; }

  QelMemoryPool* pool = nullptr;
  int capacity = 0;
  int count = 0;
  uint32_t* keys = nullptr;

 private:
  void release();
};
