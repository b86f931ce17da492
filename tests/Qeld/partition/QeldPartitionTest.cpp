/*
 * Checks the partition parameter setters and getters, and the life of a partition output from init
 * through resize and clear to destroy. Apart from the null-record test, the parameter tests start
 * from a freshly defaulted record, change it through the setters and read it back through getters
 * or returned values. Refusals are checked by the message a log capture collects under the
 * refusing function's name and, where a record exists, by the value left in it. The output tests
 * pass a memory table on the first resize and null afterwards, so later calls depend on the table
 * stored then.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "support/LogCapture.h"
#include "QeldAutoDisable.h"
#include "QeldPartition.h"

namespace {

// Empty bodies are enough here and in the next function: the tests only store and compare the
// addresses.
void endOfPartition(QeldPartitionOutput*) {}
void partitioner(QeldBody*, QeldPartitionOutput*, QeldPartitionParameters*) {}

// Returned by value, so each test changes its own record. The braces value-initialise it before
// the defaults are set.
QeldPartitionParameters defaults() {
  QeldPartitionParameters p{};
  QeldPartitionParametersSetDefault(&p);
  return p;
}

TEST(QeldPartitionParameters, DefaultsSortByGroupAndSleep) {
  const QeldPartitionParameters p = defaults();
  EXPECT_EQ(QeldPartitionParametersGetGroupingMode(&p), 1);
  EXPECT_EQ(QeldPartitionParametersGetAutoDisable(&p), 1);
  EXPECT_EQ(QeldPartitionParametersGetSecondaryMaxSize(&p), 10);
  EXPECT_EQ(QeldPartitionParametersGetCrossGroupingDepth(&p), 0);
  EXPECT_EQ(p.couplingFlag, 0);
  EXPECT_EQ(QeldPartitionParametersGetPartitioner(&p), &QeldPartitionerExp);
  EXPECT_EQ(QeldPartitionParametersGetEndCallback(&p), &QeldAutoDisableLastPartition);
}

// Sleeping on installs sleeping's end callback, off drops it; the setter answers the callback
// stored.
TEST(QeldPartitionParameters, AutoDisableSwitchesTheEndCallback) {
  QeldPartitionParameters p = defaults();
  // The default record already holds sleeping's callback. Replacing it first means the next check
  // can only pass if switching on really installs that callback.
  QeldPartitionParametersSetEndCallback(&p, endOfPartition);
  EXPECT_EQ(QeldPartitionParametersSetAutoDisable(&p, 1), &QeldAutoDisableLastPartition);
  EXPECT_EQ(QeldPartitionParametersGetEndCallback(&p), &QeldAutoDisableLastPartition);
  // Another callback again, to show that switching off leaves null even when the stored callback
  // is not sleeping's own.
  QeldPartitionParametersSetEndCallback(&p, endOfPartition);
  EXPECT_EQ(QeldPartitionParametersSetAutoDisable(&p, 0), nullptr);
  EXPECT_EQ(QeldPartitionParametersGetAutoDisable(&p), 0);
  EXPECT_EQ(QeldPartitionParametersSetCrossGroupingDepth(&p, 2), 0);  // the previous depth
  EXPECT_EQ(QeldPartitionParametersSetCrossGroupingDepth(&p, 0), 2);
  QeldPartitionParametersSetPartitioner(&p, partitioner);
  EXPECT_EQ(QeldPartitionParametersGetPartitioner(&p), partitioner);
}

// Every grouping mode has a meaning (1 sorts, any other keeps list order) and any non-zero
// auto-disable switch is on: both are kept as given.
TEST(QeldPartitionParameters, ModesAndSwitchesKeepAnyValue) {
  QeldPartitionParameters p = defaults();
  ZyTest::LogCapture log;
  QeldPartitionParametersSetGroupingMode(&p, 2);
  EXPECT_EQ(QeldPartitionParametersGetGroupingMode(&p), 2);
  QeldPartitionParametersSetGroupingMode(&p, -1);
  EXPECT_EQ(QeldPartitionParametersGetGroupingMode(&p), -1);
  // Switched off first, so the callback expected on the next line must have been installed by the
  // value 7. The getter then gives 7 back, not 1.
  EXPECT_EQ(QeldPartitionParametersSetAutoDisable(&p, 0), nullptr);
  EXPECT_EQ(QeldPartitionParametersSetAutoDisable(&p, 7), &QeldAutoDisableLastPartition);
  EXPECT_EQ(QeldPartitionParametersGetAutoDisable(&p), 7);
  EXPECT_EQ(log.size(), 0u);
}

// One row per setter and value without meaning: refused in the setter's name, old value kept.
TEST(QeldPartitionParameters, EverySetterRefusesAValueWithoutMeaning) {
  const struct {
    const char* setter;
    // Returns void to fit the plain setters. The depth setter answers the previous depth, so its
    // row wraps it in a lambda without captures, which converts to this pointer type.
    void (*set)(QeldPartitionParameters*, int);
    int (*get)(const QeldPartitionParameters*);
    // 0 and -1 lie just below the lowest accepted size, 1, and depth, 0; INT_MIN is the far end of
    // the range.
    int bad;
    const char* text;
  } cases[] = {
      {"QeldPartitionParametersSetSecondaryMaxSize", QeldPartitionParametersSetSecondaryMaxSize,
       QeldPartitionParametersGetSecondaryMaxSize, 0, "The secondary partition size must be 1 or more.\n"},
      {"QeldPartitionParametersSetSecondaryMaxSize", QeldPartitionParametersSetSecondaryMaxSize,
       QeldPartitionParametersGetSecondaryMaxSize, INT_MIN, "The secondary partition size must be 1 or more.\n"},
      {"QeldPartitionParametersSetCrossGroupingDepth",
       [](QeldPartitionParameters* p, int v) { QeldPartitionParametersSetCrossGroupingDepth(p, v); },
       QeldPartitionParametersGetCrossGroupingDepth, -1, "The cross-grouping depth must not be negative.\n"},
  };
  for (const auto& c : cases) {
    QeldPartitionParameters p = defaults();
    QeldPartitionParametersSetEndCallback(&p, endOfPartition);
    // With the defaults this is 10 for the size rows and 0 for the depth row.
    const int before = c.get(&p);
    // Starts after the setup, so the single entry expected below can only come from the refused
    // call.
    ZyTest::LogCapture log;
    c.set(&p, c.bad);
    EXPECT_EQ(log.count(std::string(c.setter) + ": " + c.text), 1u) << c.setter << " " << c.bad;
    EXPECT_EQ(log.size(), 1u) << c.setter;
    EXPECT_EQ(c.get(&p), before) << c.setter;
    EXPECT_EQ(QeldPartitionParametersGetEndCallback(&p), endOfPartition) << c.setter;
  }
  // A refused depth answers the depth still stored, as the previous one.
  QeldPartitionParameters p = defaults();
  // 3 differs from both the default 0 and the refused -2, so the answer below can only be the
  // stored depth.
  QeldPartitionParametersSetCrossGroupingDepth(&p, 3);
  ZyTest::LogCapture log;
  EXPECT_EQ(QeldPartitionParametersSetCrossGroupingDepth(&p, -2), 3);
  EXPECT_EQ(QeldPartitionParametersSetAutoDisable(&p, -1), &QeldAutoDisableLastPartition);  // the default
}

TEST(QeldPartitionParameters, NullRecordsAreRefusedInTheFunctionsName) {
  ZyTest::LogCapture log;
  QeldPartitionParametersSetDefault(nullptr);
  // The expected message names the check function itself, not the caller name passed in.
  EXPECT_FALSE(QeldPartitionParametersCheck(nullptr, "Caller"));
  QeldPartitionParametersSetGroupingMode(nullptr, 1);
  EXPECT_EQ(QeldPartitionParametersGetGroupingMode(nullptr), 0);
  EXPECT_EQ(QeldPartitionParametersSetAutoDisable(nullptr, 1), nullptr);
  EXPECT_EQ(QeldPartitionParametersGetAutoDisable(nullptr), 0);
  QeldPartitionParametersSetPartitioner(nullptr, partitioner);
  EXPECT_EQ(QeldPartitionParametersGetPartitioner(nullptr), nullptr);
  QeldPartitionParametersSetEndCallback(nullptr, endOfPartition);
  EXPECT_EQ(QeldPartitionParametersGetEndCallback(nullptr), nullptr);
  EXPECT_EQ(QeldPartitionParametersSetCrossGroupingDepth(nullptr, 1), 0);
  EXPECT_EQ(QeldPartitionParametersGetCrossGroupingDepth(nullptr), 0);
  QeldPartitionParametersSetSecondaryMaxSize(nullptr, 1);
  EXPECT_EQ(QeldPartitionParametersGetSecondaryMaxSize(nullptr), 0);
  QeldPartitionOutputInit(nullptr);
  QeldPartitionOutputResize(nullptr, 1, 1, 1, QelMemoryAPI);
  QeldPartitionOutputDestroy(nullptr, QelMemoryAPI);
  QeldPartitionOutputClear(nullptr);
  // Each function is called exactly once above, which the counts of 1 rely on: a second call to
  // one of them would break its row.
  for (const char* function :
       {"QeldPartitionParametersSetDefault", "QeldPartitionParametersCheck", "QeldPartitionParametersSetGroupingMode",
        "QeldPartitionParametersGetGroupingMode", "QeldPartitionParametersSetAutoDisable",
        "QeldPartitionParametersGetAutoDisable", "QeldPartitionParametersSetPartitioner",
        "QeldPartitionParametersGetPartitioner", "QeldPartitionParametersSetEndCallback",
        "QeldPartitionParametersGetEndCallback", "QeldPartitionParametersSetCrossGroupingDepth",
        "QeldPartitionParametersGetCrossGroupingDepth", "QeldPartitionParametersSetSecondaryMaxSize",
        "QeldPartitionParametersGetSecondaryMaxSize"})
    EXPECT_EQ(log.count(std::string(function) + ": Parameters is null.\n"), 1u) << function;
  for (const char* function : {"QeldPartitionOutputInit", "QeldPartitionOutputResize", "QeldPartitionOutputDestroy",
                               "QeldPartitionOutputClear"})
    EXPECT_EQ(log.count(std::string(function) + ": Output is null.\n"), 1u) << function;
}

TEST(QeldPartitionOutput, ResizeGrowsToTheRequestAndNeverShrinks) {
  QeldPartitionOutput out;
  // The record is declared without an initialiser, so init has to come before the first resize.
  QeldPartitionOutputInit(&out);
  QeldPartitionOutputResize(&out, 4, 5, 6, QelMemoryAPI);
  EXPECT_EQ(out.partitionCapacity, 4);
  EXPECT_EQ(out.bodyCapacity, 5);
  EXPECT_EQ(out.constraintCapacity, 6);
  // Slot 3 is the last of the four partition slots. Finding 42 there after the growth to 8 shows
  // that resizing carries the old contents over.
  out.firstBody[3] = 42;
  // A mixed request: partitions grow from 4 to 8, while the 2 bodies asked for leave the capacity
  // at 5.
  QeldPartitionOutputResize(&out, 8, 2, 1, nullptr);  // the stored table serves
  EXPECT_EQ(out.partitionCapacity, 8);
  EXPECT_EQ(out.bodyCapacity, 5);
  EXPECT_EQ(out.firstBody[3], 42);
  // Set by hand, as no partitioner runs here; clear must bring it back to 0.
  out.partitionCount = 3;
  QeldPartitionOutputClear(&out);
  EXPECT_EQ(out.partitionCount, 0);
  QeldPartitionOutputDestroy(&out, nullptr);
  EXPECT_EQ(out.bodies, nullptr);
  EXPECT_EQ(out.partitionCapacity, 0);
}

}  // namespace

// A negative size has no meaning: refused, the output keeps its arrays.
TEST(QeldPartitionOutput, NegativeSizesAreRefused) {
  QeldPartitionOutput out;
  QeldPartitionOutputInit(&out);
  QeldPartitionOutputResize(&out, 4, 8, 8, QelMemoryAPI);
  ZyTest::LogCapture log;
  // Only the body size is negative, yet 16 partitions would need growth from 4. The capacity
  // staying at 4 shows that one bad size refuses the whole request.
  QeldPartitionOutputResize(&out, 16, -1, 8, nullptr);
  EXPECT_TRUE(log.contains("QeldPartitionOutputResize: Sizes 16, -1, 8 must not be negative.\n", Zy::kLogDebug));
  EXPECT_EQ(out.partitionCapacity, 4);
  EXPECT_EQ(out.bodyCapacity, 8);
  QeldPartitionOutputDestroy(&out, nullptr);
}
