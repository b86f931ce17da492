// The context-passing quicksort against std::sort.
#include "dovqsort.h"

#include <gtest/gtest.h>
#include <support/LogCapture.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Every comparison checks that it received the context it was given.
struct Context {
  // Holds the address of the Context itself, set by each test before sorting. Left null, it would
  // make each comparison count as one with the wrong context.
  const void* self = nullptr;
  unsigned long calls = 0;
  unsigned long wrongContext = 0;
};

// The sort passes the context as const, so the counters are reached by casting that away; this is
// allowed because the tests declare their Context objects non-const. The context is dereferenced
// unchecked, so null may be passed only where no comparison runs.
template <typename T>
int compareKeys(const void* a, const void* b, const void* context) {
  auto* c = const_cast<Context*>(static_cast<const Context*>(context));
  ++c->calls;
  if (c->self != context) ++c->wrongContext;
  // Copied out rather than read through a cast pointer, since checkSort can place elements at
  // addresses not aligned for T.
  T ka, kb;
  std::memcpy(&ka, a, sizeof(T));
  std::memcpy(&kb, b, sizeof(T));
  // Compared, not subtracted: with unsigned keys 0 - 0xFFFFFFFF wraps to 1 and would put 0 after
  // the largest key.
  return ka < kb ? -1 : ka > kb ? 1 : 0;
}

// An element of Size bytes whose key is its first 4 bytes and whose tail carries a checksum
// of the key, so a torn swap shows up.
template <unsigned Size>
struct Element {
  unsigned char bytes[Size];
  static Element make(std::uint32_t key) {
    Element e;
    std::memcpy(e.bytes, &key, 4);
    // The tail byte depends on key and position: key 2 gives 2 * 31 + 4 = 66 at byte 4 and 67 at
    // byte 5. With Size 4 there is no tail, and intact() is true for any key.
    for (unsigned i = 4; i < Size; ++i) e.bytes[i] = static_cast<unsigned char>(key * 31u + i);
    return e;
  }
  std::uint32_t key() const {
    std::uint32_t k;
    std::memcpy(&k, bytes, 4);
    return k;
  }
  bool intact() const {
    for (unsigned i = 4; i < Size; ++i)
      if (bytes[i] != static_cast<unsigned char>(key() * 31u + i)) return false;
    return true;
  }
};

// Sorts keys as Size-byte elements placed offset bytes into an 8-aligned buffer and checks the
// result against std::sort and the context of every comparison.
template <unsigned Size>
void checkSort(const std::vector<std::uint32_t>& keys, unsigned offset) {
  using E = Element<Size>;
  const size_t n = keys.size();
  // The division rounds down and the added word covers the rest: 3 elements of 12 bytes at offset
  // 0 need 36 bytes and get 36 / 8 + 1 = 5 words, or 40 bytes. With n = 0 one word remains, so
  // base still points into real storage.
  std::vector<std::uint64_t> storage((n * Size + offset) / 8 + 1);
  char* base = reinterpret_cast<char*>(storage.data()) + offset;
  for (size_t i = 0; i < n; ++i) {
    const E e = E::make(keys[i]);
    std::memcpy(base + i * Size, &e, Size);
  }
  Context ctx;
  ctx.self = &ctx;
  dovqsort(base, n, Size, compareKeys<std::uint32_t>, &ctx);
  std::vector<std::uint32_t> expected = keys;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(0u, ctx.wrongContext) << "size " << Size << " offset " << offset;
  for (size_t i = 0; i < n; ++i) {
    E e;
    std::memcpy(&e, base + i * Size, Size);
    // A failed ASSERT leaves only checkSort, not the test that called it, so the remaining sizes
    // and inputs still run.
    ASSERT_EQ(expected[i], e.key()) << "size " << Size << " offset " << offset << " index " << i;
    ASSERT_TRUE(e.intact()) << "size " << Size << " offset " << offset << " index " << i;
  }
}

// Both ends of the range are included, so range 10 draws from 11 values. The same seed repeats the
// same keys, which makes a failure reproducible.
std::vector<std::uint32_t> randomKeys(size_t n, std::uint32_t range, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<std::uint32_t> u(0, range);
  std::vector<std::uint32_t> keys(n);
  for (auto& k : keys) k = u(rng);
  return keys;
}

}  // namespace

TEST(dovqsort, AgreesWithStdSortOnOneHundredThousandRandomKeys) {
  std::vector<double> keys = [] {
    std::mt19937 rng(12345);
    std::uniform_real_distribution<double> u(-1e6, 1e6);
    std::vector<double> k(100000);
    for (double& v : k) v = u(rng);
    return k;
  }();
  std::vector<double> sorted = keys;
  Context ctx;
  ctx.self = &ctx;
  dovqsort(reinterpret_cast<char*>(sorted.data()), sorted.size(), sizeof(double), compareKeys<double>, &ctx);
  std::vector<double> expected = keys;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(expected, sorted);
  // Shows that the counter really saw the sort; otherwise a wrongContext of 0 would prove nothing.
  EXPECT_GT(ctx.calls, 100000u);
  EXPECT_EQ(0u, ctx.wrongContext);
}

TEST(dovqsort, EverySwapModeAndInputShape) {
  const size_t n = 100000;
  // The second set has only 11 distinct values among 100000 keys, so runs of equal keys are tested
  // at full size.
  std::vector<std::vector<std::uint32_t>> inputs = {randomKeys(n, 0xFFFFFFFFu, 1), randomKeys(n, 10, 2)};
  std::vector<std::uint32_t> ascending(n), organ(n);
  for (size_t i = 0; i < n; ++i) ascending[i] = static_cast<std::uint32_t>(i);
  // Rises to the middle and falls again; for n = 10 it would be 0 1 2 3 4 5 4 3 2 1.
  for (size_t i = 0; i < n; ++i) organ[i] = static_cast<std::uint32_t>(i < n / 2 ? i : n - i);
  inputs.push_back(ascending);
  inputs.push_back(std::vector<std::uint32_t>(ascending.rbegin(), ascending.rend()));
  inputs.push_back(organ);
  for (const auto& keys : inputs) {
    checkSort<8>(keys, 0);   // one 64-bit word
    checkSort<8>(keys, 4);   // misaligned base: byte by byte
    checkSort<16>(keys, 0);  // 8 bytes at a time
    checkSort<12>(keys, 0);  // not a multiple of 8: byte by byte
    checkSort<4>(keys, 0);
  }
}

TEST(dovqsort, SmallArraysOfEveryLength) {
  for (size_t n = 0; n <= 64; ++n)
    for (unsigned seed = 0; seed < 20; ++seed) {
      // Odd seeds draw from 0 to 5 and give many duplicates, even ones from 0 to 1000. As n stays
      // below 100, seed * 100 + n is different for each pair.
      const auto keys = randomKeys(n, seed % 2 ? 5 : 1000, seed * 100 + static_cast<unsigned>(n));
      checkSort<8>(keys, 0);
      checkSort<12>(keys, 0);
    }
}

TEST(dovqsort, ZeroOrOneElementIsNeverCompared) {
  double one = 1.0;
  Context ctx;
  ctx.self = &ctx;
  dovqsort(reinterpret_cast<char*>(&one), 1, sizeof(double), compareKeys<double>, &ctx);
  dovqsort(nullptr, 0, sizeof(double), compareKeys<double>, &ctx);
  EXPECT_EQ(0u, ctx.calls);
}

// For 1000 equal elements the bound is 1012 comparisons. A sort that went on partitioning the
// equal elements would exceed it.
TEST(dovqsort, EqualElementsFinishInOnePartitionPass) {
  const unsigned long n = 1000;
  std::vector<double> v(n, 3.0);
  Context ctx;
  ctx.self = &ctx;
  dovqsort(reinterpret_cast<char*>(v.data()), n, sizeof(double), compareKeys<double>, &ctx);
  // At most 12 comparisons for the ninther, then each element once against the pivot.
  EXPECT_LE(ctx.calls, n + 12);
}

TEST(dovqsort, BadArgumentsDoNothing) {
  std::vector<double> v = {3, 1, 2};
  Context ctx;
  ctx.self = &ctx;
  // One bad argument per call: element size 0, no comparison, then a null array said to hold 3
  // elements.
  dovqsort(reinterpret_cast<char*>(v.data()), v.size(), 0, compareKeys<double>, &ctx);
  dovqsort(reinterpret_cast<char*>(v.data()), v.size(), sizeof(double), nullptr, &ctx);
  dovqsort(nullptr, 3, sizeof(double), compareKeys<double>, &ctx);
  EXPECT_EQ((std::vector<double>{3, 1, 2}), v);
  EXPECT_EQ(0u, ctx.calls);
}

TEST(dovqsort, BadArgumentsAreReportedAtDebugLevel) {
  // The context can be null here because a refused call never reaches compareKeys, which would
  // dereference it.
  std::vector<double> v = {3, 1, 2};
  ZyTest::LogCapture log;
  dovqsort(reinterpret_cast<char*>(v.data()), v.size(), 0, compareKeys<double>, nullptr);
  dovqsort(nullptr, 3, sizeof(double), compareKeys<double>, nullptr);
  // One message for each refused call, with the same text whichever argument was at fault.
  EXPECT_EQ(log.count("dovqsort: null array or comparison, or element size 0.\n"), 2u);
  EXPECT_TRUE(log.contains("dovqsort: null array or comparison, or element size 0.\n", Zy::kLogDebug));
}
