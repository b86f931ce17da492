// The one-dimensional table: set copies keys and values and keeps storage that is large enough,
// a refused set leaves the table as it was, and lookups clamp outside the keys and interpolate
// between them.
#include <Zy/ZyTable1D>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/LogCapture.h"

namespace {

using Zy::ZyTable1D;

// Keys are unevenly spaced and the values rise and then fall, so interpolation is exercised on a
// rising and a falling segment.
constexpr double kKeys[3] = {1.0, 2.0, 4.0};
constexpr double kValues[3] = {10.0, 20.0, 0.0};

TEST(ZyTable1D, SetCopiesAndReusesStorageThatIsLargeEnough) {
  ZyTable1D table;
  table.set(3, kKeys, kValues);
  ASSERT_EQ(table.getRowCount(), 3);
  EXPECT_EQ(table.getKeys().size(), 3u);
  EXPECT_EQ(table.getValues()[2], 0.0);
  const double* storage = table.getKeys().data();
  // Keys and values trade places here. Two rows are the limit: 10, 20 ascends, but the third
  // entry, 0, would make the keys descend and the set be refused.
  table.set(2, kValues, kKeys);
  EXPECT_EQ(table.getKeys().data(), storage);
  EXPECT_EQ(table.getKeys()[1], 20.0);
  table.clear();
  EXPECT_EQ(table.getRowCount(), 0);
  EXPECT_EQ(table.getKeys().size(), 0u);
  // Clearing drops the rows but keeps the allocation, and a lookup in the empty table answers 0.
  EXPECT_EQ(table.getKeys().data(), storage);
  EXPECT_EQ(table.getValue(1.5), 0.0);
}

TEST(ZyTable1D, ClampsOutsideAndInterpolatesBetweenTheKeys) {
  ZyTable1D table;
  table.set(3, kKeys, kValues);
  const std::vector<std::pair<double, double>> cases = {
      {0.0, 10.0}, {1.0, 10.0}, {1.5, 15.0}, {2.0, 20.0}, {3.0, 10.0}, {4.0, 0.0}, {9.0, 0.0}};
  // Key 3 lies halfway between 2 and 4, so its value is 20 + 0.5 * (0 - 20) = 10; keys 0 and 9
  // take the values of the first and last rows.
  for (auto [key, value] : cases) EXPECT_DOUBLE_EQ(table.getValue(key), value) << "key " << key;
}

TEST(ZyTable1D, ARefusedSetLeavesTheTableAsItWas) {
  const double descending[3] = {1.0, 3.0, 2.0};
  const double notFinite[2] = {1.0, NAN};
  struct Case {
    int count;
    const double* keys;
    const double* values;
    std::string message;
  };
  const std::vector<Case> cases = {
      {-1, kKeys, kValues, "ZyTable1D::set: row count -1 is negative.\n"},
      {2, nullptr, kValues, "ZyTable1D::set: Input is null.\n"},
      {2, kKeys, nullptr, "ZyTable1D::set: Input is null.\n"},
      {3, descending, kValues, "ZyTable1D::set: key 2 (2) is below key 1 (3).\n"},
      {2, notFinite, kValues, "ZyTable1D::set: a key is not finite.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ZyTable1D table;
    // Each case starts from a filled table, so a set that stored its input before checking it
    // would show in the row count or the last key.
    table.set(3, kKeys, kValues);
    ZyTest::LogCapture log;
    table.set(c.count, c.keys, c.values);
    EXPECT_TRUE(log.contains(c.message, Zy::kLogDebug));
    ASSERT_EQ(table.getRowCount(), 3);
    EXPECT_EQ(table.getKeys()[2], 4.0);
    EXPECT_EQ(table.getValues()[1], 20.0);
  }
  // Equal keys are ascending; nothing is read for a count of 0.
  ZyTable1D table;
  const double equal[2] = {1.0, 1.0};
  table.set(2, equal, kValues);
  EXPECT_EQ(table.getRowCount(), 2);
  // Null pointers are accepted with a count of 0, and the call empties the table instead of being
  // refused.
  table.set(0, nullptr, nullptr);
  EXPECT_EQ(table.getRowCount(), 0);
}

}  // namespace
