// The sorted-array set: insertion at the sorted place, duplicates ignored, erase of one element,
// bisection under a comparison of its own.
#include <Zy/ZySet>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

TEST(ZySet, KeepsItsElementsSortedAndUnique) {
  Zy::ZySet<int> set;
  EXPECT_TRUE(set.empty());
  for (int v : {5, 1, 9, 1, 5, 3, 7, 9})
    set.insert(v);
  EXPECT_EQ(std::vector<int>(set.begin(), set.end()), (std::vector<int>{1, 3, 5, 7, 9}));
  EXPECT_FALSE(set.insert(7));
  EXPECT_TRUE(set.insert(4));
  EXPECT_TRUE(set.contains(4));
  EXPECT_FALSE(set.contains(6));
  EXPECT_EQ(set.find(6), set.end());
  EXPECT_TRUE(set.erase(1));
  EXPECT_FALSE(set.erase(1));
  EXPECT_EQ(std::vector<int>(set.begin(), set.end()), (std::vector<int>{3, 4, 5, 7, 9}));
  set.clear();
  EXPECT_EQ(set.size(), 0u);
}

TEST(ZySet, OrdersByItsComparison) {
  Zy::ZySet<int, std::greater<int>> set;
  for (int v : {2, 8, 4, 8})
    set.insert(v);
  EXPECT_EQ(std::vector<int>(set.begin(), set.end()), (std::vector<int>{8, 4, 2}));
  EXPECT_TRUE(set.contains(4));
  // Pointers by address, as the walks keep their vertices.
  int cells[4];
  Zy::ZySet<const int*> seen;
  for (int i : {3, 0, 2, 0, 1})
    seen.insert(&cells[i]);
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(*seen.begin(), &cells[0]);
}
