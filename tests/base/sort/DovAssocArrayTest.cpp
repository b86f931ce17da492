// The pointer-keyed associative array.
#include "DovAssocArray.h"

#include <gtest/gtest.h>
#include <support/LogCapture.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

const void* address(std::uint64_t a) { return reinterpret_cast<const void*>(static_cast<std::uintptr_t>(a)); }

}  // namespace

TEST(DovAssocArray, KeysFarApartAreOrderedAndFound) {
  // Addresses more than 2 GiB apart, including ones above 2^63: a difference taken as an int
  // would misorder them.
  const std::uint64_t keys[] = {0x7000000000000000ull, 0x10ull,          0x180000000ull, 0xFFFFFFFFFFFFFFF0ull,
                                0x80000000ull,         0x8000000000000000ull, 0x100000000ull};
  const int n = sizeof(keys) / sizeof(keys[0]);
  std::vector<DovAssocArrayEntry> entries(n);
  for (int i = 0; i < n; ++i) entries[i] = {address(keys[i]), i};
  DovAssocArray map = {n, entries.data()};
  DovAssocArraySort(&map);
  for (int i = 1; i < n; ++i)
    EXPECT_LT(reinterpret_cast<std::uintptr_t>(entries[i - 1].key), reinterpret_cast<std::uintptr_t>(entries[i].key));
  for (int i = 0; i < n; ++i) EXPECT_EQ(i, DovAssocArrayFind(&map, address(keys[i])));
  EXPECT_EQ(-1, DovAssocArrayFind(&map, address(0x180000008ull)));
  EXPECT_EQ(-1, DovAssocArrayFind(&map, nullptr));
}

TEST(DovAssocArray, BodyIndexMapOfAPartition) {
  // The packer's use: real record addresses as keys, partition index as value.
  std::vector<double> bodies(500);
  std::vector<DovAssocArrayEntry> entries;
  std::mt19937 rng(4);
  std::vector<int> order(bodies.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  std::shuffle(order.begin(), order.end(), rng);
  for (int i : order) entries.push_back({&bodies[i], i});
  DovAssocArray map = {static_cast<int>(entries.size()), entries.data()};
  DovAssocArraySort(&map);
  for (size_t i = 0; i < bodies.size(); ++i) EXPECT_EQ(static_cast<int>(i), DovAssocArrayFind(&map, &bodies[i]));
  double stranger = 0;
  EXPECT_EQ(-1, DovAssocArrayFind(&map, &stranger));
}

// A null map holds nothing: looking a key up in it is no misuse. Sorting one is, as is sorting
// entries that are not there.
TEST(DovAssocArray, EmptyOrNullGivesMinusOne) {
  ZyTest::LogCapture log;
  DovAssocArray empty = {0, nullptr};
  DovAssocArraySort(&empty);
  EXPECT_EQ(-1, DovAssocArrayFind(&empty, &empty));
  EXPECT_EQ(-1, DovAssocArrayFind(nullptr, &empty));
  EXPECT_EQ(log.size(), 0u);
  DovAssocArray broken = {3, nullptr};
  DovAssocArraySort(&broken);
  EXPECT_EQ(-1, DovAssocArrayFind(&broken, &empty));
  DovAssocArraySort(nullptr);
  EXPECT_TRUE(log.contains("DovAssocArraySort: entries are null.\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains("DovAssocArraySort: array is null.\n", Zy::kLogDebug));
  EXPECT_EQ(log.size(), 2u);
}
