#include <Zy/ZySymmetricTable2>
#include <gtest/gtest.h>

#include <string>

#include "support/LogCapture.h"

namespace {

using Table = Zy::ZySymmetricTable2<std::string>;

// The name of the pair an entry was written for, so that a moved entry tells where it came from.
std::string pairName(size_t i, size_t j) { return std::to_string(i) + "," + std::to_string(j); }

void fill(Table& t) {
  for (size_t i = 0; i < t.getDimension(); ++i)
    for (size_t j = i; j < t.getDimension(); ++j) t.getEntry(i, j) = pairName(i, j);
}

// Row lo holds (lo, lo) .. (lo, N-1): in a table of 4 ids, (1, 3) is the 7th entry.
TEST(ZySymmetricTable2, EntriesArePackedByRowsAndOrderFree) {
  struct Case {
    size_t i, j, index;
  };
  const Case cases[] = {{0, 0, 0}, {0, 3, 3}, {1, 1, 4}, {3, 1, 6}, {2, 2, 7}, {3, 2, 8}, {3, 3, 9}};
  Table t(4);
  EXPECT_EQ(t.getEntryCount(), 10u);
  fill(t);
  for (const Case& k : cases) {
    EXPECT_EQ(Table::entryIndex(k.i, k.j, 4), k.index) << k.i << "," << k.j;
    EXPECT_EQ(&t.getEntry(k.i, k.j), &t.getEntry(k.j, k.i));
    EXPECT_EQ(&t.getEntry(k.i, k.j), t.begin() + k.index);
  }
}

// Growing keeps every pair's entry and fills the new ones; removing an id drops its row and
// column and moves the later ids down by one.
TEST(ZySymmetricTable2, ResizeAndRemoveKeepEachPairsEntry) {
  Table t(3);
  fill(t);
  // The fill value is an entry of the table itself, which the growth moves.
  ASSERT_TRUE(t.resize(6, t.getEntry(1, 1)));
  EXPECT_EQ(t.getDimension(), 6u);
  EXPECT_EQ(t.getEntryCount(), 21u);
  for (size_t i = 0; i < 6; ++i)
    for (size_t j = i; j < 6; ++j) EXPECT_EQ(t.getEntry(i, j), j < 3 ? pairName(i, j) : "1,1") << i << "," << j;
  EXPECT_TRUE(t.resize(2));  // never shrinks
  EXPECT_EQ(t.getDimension(), 6u);

  fill(t);
  ASSERT_TRUE(t.removeIndex(2));
  EXPECT_EQ(t.getDimension(), 5u);
  EXPECT_EQ(t.getEntryCount(), 15u);
  const size_t oldId[] = {0, 1, 3, 4, 5};
  for (size_t i = 0; i < 5; ++i)
    for (size_t j = i; j < 5; ++j) EXPECT_EQ(t.getEntry(i, j), pairName(oldId[i], oldId[j])) << i << "," << j;

  ZyTest::LogCapture log;
  EXPECT_FALSE(t.removeIndex(5));
  EXPECT_TRUE(log.contains("ZySymmetricTable2::removeIndex: Id 5 is not below the dimension 5.\n", Zy::kLogDebug));
  EXPECT_EQ(t.getDimension(), 5u);
}

// A bad index says so at error level and hands out a default entry; what is written into it
// reaches neither the table nor the next bad lookup.
TEST(ZySymmetricTable2, ABadIndexYieldsAFreshDefaultEntry) {
  Table t(2);
  fill(t);
  ZyTest::LogCapture log;
  std::string& bad = t.getEntry(2, 0);
  EXPECT_EQ(bad, "");
  EXPECT_TRUE(log.contains("ZySymmetricTable2::getEntry: invalid index (2,0).\n", Zy::kLogError));
  bad = "written";
  const Table& constant = t;
  EXPECT_EQ(constant.getEntry(1, 7), "");
  EXPECT_TRUE(log.contains("ZySymmetricTable2::getEntry: invalid index (1,7).\n", Zy::kLogError));
  EXPECT_EQ(log.size(), 2u);
  for (const std::string& entry : t) EXPECT_NE(entry, "written");

  Zy::ZySymmetricTable2<int*> pointers(1);
  EXPECT_EQ(pointers.getEntry(0, 1), nullptr);
}

TEST(ZySymmetricTable2, ATableTooLargeToStoreIsRefused) {
  Table t(2);
  fill(t);
  ZyTest::LogCapture log;
  EXPECT_FALSE(t.resize(size_t(1) << 40));
  EXPECT_TRUE(log.contains("ZySymmetricTable2::resize: 1099511627776 ids are more than a table can hold.\n",
                           Zy::kLogDebug));
  EXPECT_EQ(t.getDimension(), 2u);
  EXPECT_EQ(t.getEntry(0, 1), "0,1");
}

}  // namespace
