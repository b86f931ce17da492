#include <QelMemoryPool.h>
#include <QeldsLCPHash.h>
#include <gtest/gtest.h>

#include <bitset>
#include <random>
#include <utility>
#include <vector>

#include "support/LogCapture.h"

namespace {

const uint64_t kAllBits32 = 0xFFFFFFFFu;

}  // namespace

// One changed index state anywhere (the 12-byte blocks and every tail length) changes the hash,
// and the array length counts: a trailing zero is not ignored.
TEST(JenkinsHash, EveryStateAndTheLengthCount) {
  for (int n = 1; n <= 40; ++n) {
    std::vector<int> state(n, 2);
    const uint32_t h = jenkins_hash(state.data(), n);
    for (int i = 0; i < n; ++i) {
      std::vector<int> other = state;
      other[i] = 4;
      EXPECT_NE(jenkins_hash(other.data(), n), h) << "n = " << n << ", row " << i;
    }
    std::vector<int> longer = state;
    longer.push_back(0);
    EXPECT_NE(jenkins_hash(longer.data(), n + 1), h) << "n = " << n;
  }
  EXPECT_EQ(jenkins_hash(nullptr, 0), jenkins_hash(std::vector<int>{7}.data(), 0));
}

// lookup2 mixes well: one flipped input bit flips about half of the 32 output bits.
TEST(JenkinsHash, OneInputBitFlipsAboutHalfTheOutputBits) {
  std::mt19937 rng(9);
  std::uniform_int_distribution<int> any;
  double flipped = 0.0;
  int samples = 0;
  for (int trial = 0; trial < 200; ++trial) {
    const int n = 1 + trial % 9;
    std::vector<int> keys(n);
    for (int& k : keys) k = any(rng);
    const uint32_t h = jenkins_hash(keys.data(), n);
    const int word = trial % n, bit = trial % 32;
    keys[word] ^= 1 << bit;
    flipped += static_cast<double>(std::bitset<32>(h ^ jenkins_hash(keys.data(), n)).count());
    ++samples;
  }
  EXPECT_GT(flipped / samples, 13.0);
  EXPECT_LT(flipped / samples, 19.0);
}

// The hash of several arrays is the hash of the list of their hashes, through the inline buffer
// and beyond it (300 arrays).
TEST(JenkinsHash, SeveralArraysHashTheListOfTheirHashes) {
  for (int count : {0, 1, 3, 256, 300}) {
    std::vector<std::vector<int>> arrays(count);
    for (int i = 0; i < count; ++i) arrays[i].assign(1 + i % 5, i);
    std::vector<uint32_t> hashes;
    for (const auto& a : arrays) hashes.push_back(jenkins_hash(a.data(), static_cast<int>(a.size())));
    static_assert(sizeof(uint32_t) == sizeof(int));
    const uint32_t expected = jenkins_hash(reinterpret_cast<const int*>(hashes.data()), count);
    const uint32_t got = jenkins_hash(count, [&](int i, const int*& keys, int& n) {
      keys = arrays[i].data();
      n = static_cast<int>(arrays[i].size());
    });
    EXPECT_EQ(got, expected) << count << " arrays";
  }
}

TEST(JenkinsHash, BadCountsAreRefused) {
  ZyTest::LogCapture log;
  EXPECT_EQ(jenkins_hash(nullptr, 3), 0u);
  EXPECT_TRUE(log.contains("jenkins_hash: Keys is null.\n", Zy::kLogDebug));
  const int k = 1;
  EXPECT_EQ(jenkins_hash(&k, -1), 0u);
  EXPECT_TRUE(log.contains("jenkins_hash: The key count -1 is negative.\n", Zy::kLogDebug));
  EXPECT_EQ(jenkins_hash(2, nullptr, nullptr), 0u);
  EXPECT_TRUE(log.contains("jenkins_hash: Generator is null.\n", Zy::kLogDebug));
}

// A new key is stored and answered with itself, a stored one with ~0 (32 bits), and a new key
// that finds no room with the distinct full answer and an error; clear makes room again.
TEST(LcpSimpleHashTable, InsertAnswersStoredPresentOrFull) {
  std::vector<char> buffer(4096);
  QelMemoryPool pool;
  pool.init(buffer.data(), buffer.size());
  for (QelMemoryPool* source : {&pool, static_cast<QelMemoryPool*>(nullptr)}) {
    SCOPED_TRACE(source ? "keys from the pool" : "keys from the memory table");
    lcp_simple_hash_tbl table(2, source);
    ASSERT_NE(table.keys, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(table.keys) % 16, 0u);
    EXPECT_EQ(table.insert(11u), 11u);
    EXPECT_EQ(table.insert(11u), kAllBits32);
    EXPECT_EQ(table.insert(0u), 0u);
    ZyTest::LogCapture log;
    const uint64_t full = table.insert(12u);
    EXPECT_EQ(full, lcp_simple_hash_tbl::kFull);
    EXPECT_NE(full, kAllBits32);
    EXPECT_NE(full, 12u);
    EXPECT_TRUE(log.contains("lcp_simple_hash_table: error in size: new size: 3 max size = 2\n", Zy::kLogError));
    EXPECT_EQ(table.count, 2);
    EXPECT_EQ(table.insert_key(11u), lcp_simple_hash_tbl::Insert::kPresent);
    table.clear();
    EXPECT_EQ(table.insert_key(12u), lcp_simple_hash_tbl::Insert::kStored);
  }
}

// A default table has no room; a negative capacity is refused; a moved table keeps its keys.
TEST(LcpSimpleHashTable, EmptyRefusedAndMovedTables) {
  lcp_simple_hash_tbl empty;
  EXPECT_EQ(empty.keys, nullptr);
  EXPECT_EQ(empty.capacity, 0);
  {
    ZyTest::LogCapture log;
    EXPECT_EQ(empty.insert_key(5u), lcp_simple_hash_tbl::Insert::kFull);
    EXPECT_TRUE(log.contains("lcp_simple_hash_table: error in size: new size: 1 max size = 0\n"));
  }
  {
    ZyTest::LogCapture log;
    lcp_simple_hash_tbl bad(-3, nullptr);
    EXPECT_EQ(bad.capacity, 0);
    EXPECT_TRUE(log.contains("lcp_simple_hash_tbl::lcp_simple_hash_tbl: The capacity -3 is negative.\n",
                             Zy::kLogDebug));
  }
  lcp_simple_hash_tbl a(4, nullptr);
  a.insert(1u);
  lcp_simple_hash_tbl b(std::move(a));
  EXPECT_EQ(a.keys, nullptr);
  EXPECT_EQ(b.insert(1u), kAllBits32);
  lcp_simple_hash_tbl c;
  c = std::move(b);
  EXPECT_EQ(c.insert(1u), kAllBits32);
  EXPECT_EQ(c.insert(2u), 2u);
}
