#include <Zy/ZyPartitionFilter>
#include <gtest/gtest.h>

#include <string>

#include "support/LogCapture.h"

namespace {

Zy::ZyUniverse* someUniverse() {
  static int storage;
  return reinterpret_cast<Zy::ZyUniverse*>(&storage);
}

TEST(ZyPartitionFilterTest, HoldsTheBatchOfItsUniverse) {
  ZyTest::LogCapture log;
  const Zy::ZyPartitionFilter filter(someUniverse(), 2, 5);
  EXPECT_EQ(filter.getUniverse(), someUniverse());
  EXPECT_EQ(filter.getFirst(), 2);
  EXPECT_EQ(filter.getLast(), 5);
  const Zy::ZyPartitionFilter empty(someUniverse(), 4, 4);
  EXPECT_EQ(empty.getFirst(), 4);
  EXPECT_EQ(empty.getLast(), 4);
  EXPECT_EQ(log.size(), 0u);
}

// A range that is no batch of partitions is refused; the filter then covers none.
TEST(ZyPartitionFilterTest, ReversedOrNegativeRangesHoldNoPartition) {
  struct Row {
    int first, last;
  } rows[] = {{3, 2}, {-1, 2}, {-3, -1}};
  for (const Row& r : rows) {
    const std::string message = "ZyPartitionFilter::ZyPartitionFilter: [" + std::to_string(r.first) + ", " +
                                std::to_string(r.last) + ") is not a batch of partitions.\n";
    SCOPED_TRACE(message);
    ZyTest::LogCapture log;
    const Zy::ZyPartitionFilter filter(someUniverse(), r.first, r.last);
    EXPECT_TRUE(log.contains(message, Zy::kLogDebug));
    EXPECT_EQ(log.size(), 1u);
    EXPECT_EQ(filter.getUniverse(), someUniverse());
    EXPECT_EQ(filter.getFirst(), 0);
    EXPECT_EQ(filter.getLast(), 0);
  }
}

}  // namespace
