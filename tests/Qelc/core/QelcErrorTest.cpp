// The collision error table and its reporting: texts byte for byte, levels, the repeat budget
// with its closing note, rows missing from the table, and that no level ends the process.
// Budgets are never reset, so each test reports rows that no other test of this program uses, and
// the starting budgets are read from a copy made before any test runs.
#include "QelcError.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/LogCapture.h"

namespace {

const QelcErrorDescription* rowOf(int code) {
  for (const QelcErrorDescription* r = gQelcCoreErrorList;; ++r)
    if (r->code == code || r->code == kQelcErrorEndOfTable) return r;
}

const std::string kNote = "\n[This message will not be repeated again!]";

// Every row's budget as the program started, taken before any test reports a row (the table is
// constant-initialised, this copy is made while the test program starts up), so the check of the
// starting budgets does not depend on which tests ran before it.
std::vector<int16_t> startBudgets() {
  std::vector<int16_t> budgets;
  for (const QelcErrorDescription* r = gQelcCoreErrorList;; ++r) {
    budgets.push_back(r->repeatBudget);
    if (r->code == kQelcErrorEndOfTable) break;
  }
  return budgets;
}
const std::vector<int16_t> kStartBudgets = startBudgets();

}  // namespace

TEST(QelcErrorTable, EveryRowInCodeOrderWithItsLevelTextAndABudgetOfFiveEndingWithCode42) {
  struct Row {
    int code;
    int level;
    const char* text;
  };
  // Every row, byte for byte, the "()," and ",." included.
  const Row rows[] = {
      {0, 0, ""},
      {1, 1, ""},
      {3, 0, "Function called with null pointer as argument "},
      {4, 0, "object not of correct derived type: expecting object of type "},
      {5, 0, "Allocation failed for object of type: "},
      {6, 0, "Assertion failed: "},
      {7, 1,
       "Invalid use of QelcModelSetTransform(),: This QelcModel's transform is automatically updated from a QeldBody "
       "transform "},
      {8, 0, "Invalid QelcModelID."},
      {9, 0, "Invalid QelcSpaceID."},
      {10, 0, "Invalid QelcGeometryID."},
      {11, 0, "Invalid QelcSpacePairID."},
      {12, 0, "Invalid QelcModelPair pointer."},
      {13, 0, "Invalid QelcIntersectResult pointer."},
      {14, 0, "QelcModelPair contains null model pointer(s),."},
      {15, 0, "Invalid QelcDtBridgeID."},
      {16, 0, "Invalid QelcRwWorldID."},
      {17, 0, "Invalid QelcRwBSPID."},
      {18, 0, "Expected non null transform pointer."},
      {19, 0, "SpaceUpdate called on unbuilt space.  Invoke SpaceBuild(),"},
      {20, 0, "Attempt to SetBody(), without Initializing dynamics bridge (BridgeInit(),),"},
      {21, 0, "Failed to register new geometry type. Ensure sufficient number of geometries in QelcInit()."},
      {22, 0, "Invalid Intersect Result. Output contact array pointer must exist."},
      {23, 0, "Invalid Intersect Request (%s),."},
      {24, 0,
       "Out of memory for QelcModelPairs in QelcSpace. Resizing not implemented. Please use a larger number of pairs "
       "in QelcAxisSortCreate."},
      {25, 0,
       "Out of memory for QelcModels in QelcSpace. Resizing not implemented. Please use a larger number of models in "
       "QelcAxisSortCreate."},
      {26, 1, "Ran out of memory for PairData objects."},
      {27, 1, "Internal error: Ran out of contact in pool, "},
      {28, 1, "TriangleMesh has no triangles, cannot build triangle mesh."},
      {29, 0, "TriangleMesh is not built - the function QelcTriangleMeshBuild(mesh), shoud be called."},
      {30, 1,
       "No intersection function available for this pair combination. Pair will be ignored. This could also be due "
       "to an invalid Request for the given pair: "},
      {31, 1, "Invalid Request "},
      {32, 1,
       "Attempt to register an interaction involving an unregistered geometry type. Interaction ignored. Pair "
       "combination was "},
      {33, 1,
       "Attempt to find an interaction involving an unregistered geometry type. Empty interaction will be used for "
       "debug version, but release version will produce undefined behaviour."},
      {34, 1, "Unimplemented case in QelcSafeTime in "},
      {35, 1,
       "Attempt to register an interaction involving an invalid geometry type. Failure to register geometry type "
       "before registering interactions?"},
      {36, 1,
       "Attempt to use a state-modification function while QelcSpaceIsChanging() is false. Call "
       "QelcSpaceBeginChanges() first. Function name: "},
      {37, 1,
       "Attempt to use a state-query function while QelcSpaceIsChanging() is true. Call QelcSpaceEndChanges() "
       "first. Function name: "},
      {38, 1, "QelcModelDestroy: model being destroyed while still in an QelcSpace."},
      {39, 1, "QelcBoxBox: internal error due to invalid transform."},
      {40, 1, "QelcGeometryGetMassProperties: Inertia tensor matrix is non-symmetric."},
      {41, 1, "QelcTerm: QelcQelcFramework already terminated."},
      {42, 0, "No error"},
  };
  constexpr size_t kRows = sizeof rows / sizeof rows[0];
  static_assert(kRows == 42);
  ASSERT_EQ(kStartBudgets.size(), kRows);
  for (size_t i = 0; i < kRows; ++i) {
    const Row& r = rows[i];
    SCOPED_TRACE(r.code);
    const QelcErrorDescription& row = gQelcCoreErrorList[i];
    EXPECT_EQ(row.code, r.code);
    EXPECT_EQ(row.level, r.level);
    EXPECT_STREQ(row.text, r.text);
    EXPECT_EQ(kStartBudgets[i], 5);
  }
  EXPECT_EQ(gQelcCoreErrorList[kRows - 1].code, kQelcErrorEndOfTable);
  EXPECT_EQ(rowOf(2)->code, kQelcErrorEndOfTable);
}

TEST(QelcError, AWarningRowIsReportedFiveTimesTheFifthWithTheClosingNoteThenNever) {
  ZyTest::LogCapture log;
  const std::string plain = "Qelc: Ran out of memory for PairData objects. in here.\n";
  for (int i = 0; i < 6; ++i) QelcError(gQelcCoreErrorList, 26, " in here.");
  const auto entries = log.entries();
  ASSERT_EQ(entries.size(), 5u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(entries[i].text, plain);
    EXPECT_EQ(entries[i].level, Zy::kLogWarn);
  }
  EXPECT_EQ(entries[4].text, "Qelc: Ran out of memory for PairData objects. in here." + kNote + "\n");
  EXPECT_EQ(rowOf(26)->repeatBudget, 0);
}

// No row ends the process any more: the fatal rows log an error and return to the caller.
TEST(QelcError, FatalRowsAndMissingCodesLogAnErrorAndReturn) {
  struct Case {
    int code;
    const char* suffix;
    const char* message;
  };
  const Case cases[] = {
      {3, "QelcSomething.", "Qelc: Function called with null pointer as argument QelcSomething.\n"},
      {0, " zero", "Qelc:  zero\n"},         // row 0: empty text
      {2, " missing", "Qelc:  missing\n"},   // not in the table: the end row, empty text
      {42, " end", "Qelc:  end\n"},          // the end row's own text is not printed
      {12, nullptr, "Qelc: Invalid QelcModelPair pointer.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    ZyTest::LogCapture log;
    QelcError(gQelcCoreErrorList, c.code, c.suffix);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(log.contains(c.message, Zy::kLogError)) << log.entries()[0].text;
  }
}

TEST(QelcError, ACallersTableIsScannedToItsEndRowAndLevelsTwoAndOthersAreInformationAndSilence) {
  QelcErrorDescription table[] = {
      {5, kQelcErrorLevelInfo, 2, "Informed "},
      {6, 7, 5, "Unknown level "},
      {8, kQelcErrorLevelWarning, 0, "Spent "},
      {kQelcErrorEndOfTable, kQelcErrorLevelWarning, 5, "No error"},
  };
  ZyTest::LogCapture log;
  QelcError(table, 5, "once");
  QelcError(table, 5, "twice");
  QelcError(table, 5, "never");
  QelcError(table, 6, "silent");
  QelcError(table, 8, "spent");
  QelcError(table, 9, "end");  // falls on the end row, a warning here
  const auto entries = log.entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].text, "Qelc: Informed once\n");
  EXPECT_EQ(entries[0].level, Zy::kLogInfo);
  EXPECT_EQ(entries[1].text, "Qelc: Informed twice" + kNote + "\n");
  EXPECT_EQ(entries[2].text, "Qelc: end\n");
  EXPECT_EQ(entries[2].level, Zy::kLogWarn);
  EXPECT_EQ(table[0].repeatBudget, 0);
  EXPECT_EQ(table[1].repeatBudget, 4);  // reported (silently) all the same
  EXPECT_EQ(table[2].repeatBudget, 0);
}

TEST(QelcError, AMessageIsCutAt511Characters) {
  QelcErrorDescription table[] = {
      {1, kQelcErrorLevelWarning, 5, "Long "},
      {kQelcErrorEndOfTable, 0, 5, "No error"},
  };
  const std::string suffix(600, 'x');
  ZyTest::LogCapture log;
  QelcError(table, 1, suffix.c_str());
  ASSERT_EQ(log.size(), 1u);
  const std::string text = log.entries()[0].text;
  EXPECT_EQ(text.size(), 511u);
  EXPECT_EQ(text, ("Qelc: Long " + suffix).substr(0, 511));
}

TEST(QelcError, ANullTableIsRefused) {
  ZyTest::LogCapture log;
  QelcError(nullptr, 3, "x");
  EXPECT_TRUE(log.contains("QelcError: Table is null.\n", Zy::kLogDebug));
  EXPECT_EQ(log.size(), 1u);
}

// Worlds on several threads may report one row at once: the row is still reported five times in
// all, the last with the closing note, and its budget ends at 0, not below.
TEST(QelcError, ARowReportedFromManyThreadsAtOnceIsReportedItsBudgetsWorthOfTimes) {
  constexpr int kThreads = 8;
  constexpr int kReports = 200;
  ZyTest::LogCapture log;
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < kReports; ++i) QelcError(gQelcCoreErrorList, 28, " at once.");
    });
  go = true;
  for (std::thread& t : threads) t.join();
  const std::string plain = "Qelc: TriangleMesh has no triangles, cannot build triangle mesh. at once.";
  EXPECT_EQ(log.size(), 5u);
  EXPECT_EQ(log.count(plain + "\n"), 4u);
  EXPECT_EQ(log.count(plain + kNote + "\n"), 1u);
  EXPECT_EQ(rowOf(28)->repeatBudget, 0);
}
