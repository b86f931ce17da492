// The request table: packing of unordered id pairs, growth that keeps every record where it is,
// failed allocations, ids beyond the table, and the hello callback.
#include "QelcuRequestTable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "QelcCore.h"
#include "QelcInteractions.h"
#include "QelcModelPair.h"
#include "support/CountingMemoryAPI.h"
#include "support/LogCapture.h"
#include "support/QelcTestGeometry.h"

namespace {

QelcRequest withMaxCount(int n) {
  QelcRequest r;
  QelcRequestInit(&r);
  r.contactMaxCount = n;
  return r;
}

class QelcuRequestTableTest : public ::testing::Test {
 protected:
  void SetUp() override { mTemplate = withMaxCount(4); }
  void TearDown() override {
    QelcuRequestTableDisable();
    QelcuRequestTableTerm();
  }
  QelcRequest mTemplate;
};

// The record's index in the packed array.
long indexOf(int i, int j) { return QelcuRequestTableGetRequestPtr(i, j) - QelcuRequestTableGet()->requests[0]; }

}  // namespace

TEST_F(QelcuRequestTableTest, ThreeIdsPackSixPairsEitherOrderTheSameRecord) {
  QelcuRequestTable* table = QelcuRequestTableInit(3, &mTemplate);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(QelcuRequestTableGet(), table);
  EXPECT_EQ(gQelcuRequestTable, table);
  EXPECT_EQ(table->flags, 0);
  EXPECT_EQ(QelcuRequestTableGetSize(), 3);
  // The records of a new table lie in one block in packed order.
  struct Case {
    int i, j;
    long index;
  } cases[] = {{0, 0, 0}, {0, 1, 1}, {0, 2, 2}, {2, 0, 2}, {1, 1, 3}, {1, 2, 4}, {2, 1, 4}, {2, 2, 5}};
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << "(" << k.i << ", " << k.j << ")");
    EXPECT_EQ(indexOf(k.i, k.j), k.index);
    EXPECT_EQ(table->requests[k.index], QelcuRequestTableGetRequestPtr(k.i, k.j));
    EXPECT_EQ(QelcuRequestTableGetRequestPtr(k.i, k.j)->contactMaxCount, 4);
  }
  EXPECT_EQ(QelcuRequestTableGetRequestPtr(2, 0), QelcuRequestTableGetRequestPtr(0, 2));
}

TEST_F(QelcuRequestTableTest, SetRequestCopiesIntoThePairsRecord) {
  ASSERT_NE(QelcuRequestTableInit(3, &mTemplate), nullptr);
  const QelcRequest r = withMaxCount(9);
  QelcuRequestTableSetRequest(2, 0, &r);
  EXPECT_EQ(QelcuRequestTableGetRequestPtr(0, 2)->contactMaxCount, 9);
  EXPECT_NE(QelcuRequestTableGetRequestPtr(0, 2), &r);
  EXPECT_EQ(QelcuRequestTableGetRequestPtr(0, 1)->contactMaxCount, 4);
}

TEST_F(QelcuRequestTableTest, GrowingFromThreeToFourKeepsEveryRecordAtItsAddress) {
  ASSERT_NE(QelcuRequestTableInit(3, &mTemplate), nullptr);
  const QelcRequest r02 = withMaxCount(2), r11 = withMaxCount(11);
  QelcuRequestTableSetRequest(0, 2, &r02);
  QelcuRequestTableSetRequest(1, 1, &r11);
  QelcRequest* before[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) before[i][j] = QelcuRequestTableGetRequestPtr(i, j);

  const QelcRequest grown = withMaxCount(7);
  ASSERT_EQ(QelcuRequestTableResize(4, &grown), 1);
  EXPECT_EQ(QelcuRequestTableGetSize(), 4);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(QelcuRequestTableGetRequestPtr(i, j), before[i][j]) << i << j;
  EXPECT_EQ(QelcuRequestTableGetRequestPtr(2, 0)->contactMaxCount, 2);
  EXPECT_EQ(QelcuRequestTableGetRequestPtr(1, 1)->contactMaxCount, 11);
  EXPECT_EQ(QelcuRequestTableGetRequestPtr(0, 0)->contactMaxCount, 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(QelcuRequestTableGetRequestPtr(i, 3)->contactMaxCount, 7) << i;
  // Ten distinct records.
  for (int a = 0; a < 10; ++a)
    for (int b = a + 1; b < 10; ++b) EXPECT_NE(QelcuRequestTableGet()->requests[a], QelcuRequestTableGet()->requests[b]);

  EXPECT_EQ(QelcuRequestTableResize(2, &grown), 1);  // already large enough
  EXPECT_EQ(QelcuRequestTableGetSize(), 4);
}

TEST_F(QelcuRequestTableTest, IdsAtOrBeyondTheTableReadTheDefaultRequest) {
  EXPECT_EQ(QelcuRequestTableGetRequestPtr(0, 0), gQelcDefaultRequest);  // no table yet
  ASSERT_NE(QelcuRequestTableInit(3, &mTemplate), nullptr);
  struct Case {
    int i, j;
  } cases[] = {{3, 0}, {0, 3}, {3, 3}, {100, 1}};
  for (const Case& k : cases) EXPECT_EQ(QelcuRequestTableGetRequestPtr(k.i, k.j), gQelcDefaultRequest);
  ZyTest::LogCapture log;
  EXPECT_EQ(QelcuRequestTableGetRequestPtr(-1, 0), gQelcDefaultRequest);
  const QelcRequest r = withMaxCount(1);
  QelcuRequestTableSetRequest(3, 0, &r);
  EXPECT_TRUE(log.contains("QelcuRequestTableGetRequestPtr: The request ids (-1, 0) are negative.\n", Zy::kLogDebug));
  EXPECT_TRUE(
      log.contains("QelcuRequestTableSetRequest: The request ids (3, 0) are outside [0, 3).\n", Zy::kLogDebug));
  EXPECT_EQ(gQelcDefaultRequest->contactMaxCount, 4);
}

TEST_F(QelcuRequestTableTest, AFailedResizeKeepsTheTable) {
  QelcuRequestTable* table = QelcuRequestTableInit(3, &mTemplate);
  ASSERT_NE(table, nullptr);
  const QelcRequest r11 = withMaxCount(11);
  QelcuRequestTableSetRequest(1, 1, &r11);
  QelcRequest* kept = QelcuRequestTableGetRequestPtr(1, 1);
  ZyTest::LogCapture log;
  for (int failAfter : {0, 1}) {  // the new index, then the new records
    SCOPED_TRACE(failAfter);
    ZyTest::CountingMemoryAPI memory;
    memory.failAfter = failAfter;
    EXPECT_EQ(QelcuRequestTableResize(4, &mTemplate), 0);
    EXPECT_EQ(memory.live, 0);
  }
  EXPECT_EQ(log.count("QelcuRequestTableResize: cannot grow the table to 4 ids; it keeps 3.\n"), 2u);
  EXPECT_EQ(QelcuRequestTableGet(), table);
  EXPECT_EQ(QelcuRequestTableGetSize(), 3);
  EXPECT_EQ(QelcuRequestTableGetRequestPtr(1, 1), kept);
  EXPECT_EQ(kept->contactMaxCount, 11);
  EXPECT_EQ(QelcuRequestTableResize(4, &mTemplate), 1);  // and it can still grow later
}

TEST_F(QelcuRequestTableTest, AFailedInitAnswersNullAndKeepsAnEarlierTable) {
  QelcuRequestTable* table = QelcuRequestTableInit(2, &mTemplate);
  ASSERT_NE(table, nullptr);
  ZyTest::LogCapture log;
  for (int failAfter : {0, 1, 2}) {  // record, index, requests
    SCOPED_TRACE(failAfter);
    ZyTest::CountingMemoryAPI memory;
    memory.failAfter = failAfter;
    EXPECT_EQ(QelcuRequestTableInit(5, &mTemplate), nullptr);
    EXPECT_EQ(memory.live, 0);
  }
  EXPECT_EQ(log.count("QelcuRequestTableInit: cannot allocate a table of 5 ids.\n"), 3u);
  EXPECT_EQ(QelcuRequestTableGet(), table);
  EXPECT_EQ(QelcuRequestTableGetSize(), 2);
}

TEST_F(QelcuRequestTableTest, BadCountsAndMissingRecordsAreRefused) {
  ZyTest::LogCapture log;
  EXPECT_EQ(QelcuRequestTableInit(-1, &mTemplate), nullptr);
  EXPECT_EQ(QelcuRequestTableInit(70000, &mTemplate), nullptr);  // 2.45e9 pairs
  EXPECT_EQ(QelcuRequestTableInit(3, nullptr), nullptr);
  EXPECT_EQ(QelcuRequestTableResize(4, &mTemplate), 0);
  EXPECT_TRUE(log.contains("QelcuRequestTableInit: The id count -1 cannot be served.\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains("QelcuRequestTableInit: The id count 70000 cannot be served.\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains("QelcuRequestTableInit: Template is null.\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains("QelcuRequestTableResize: No request table.\n", Zy::kLogDebug));
  EXPECT_EQ(QelcuRequestTableGet(), nullptr);
  EXPECT_EQ(QelcuRequestTableGetSize(), 0);
}

TEST_F(QelcuRequestTableTest, TermFreesEverythingAndForgetsTheTable) {
  ZyTest::CountingMemoryAPI memory;
  ASSERT_NE(QelcuRequestTableInit(3, &mTemplate), nullptr);
  ASSERT_EQ(QelcuRequestTableResize(5, &mTemplate), 1);
  QelcuRequestTableTerm();
  EXPECT_EQ(memory.live, 0);
  EXPECT_EQ(QelcuRequestTableGet(), nullptr);
  EXPECT_EQ(QelcuRequestTableGetSize(), 0);
  QelcuRequestTableTerm();  // nothing left to free
}

// ---- The hello callback ----

class QelcuRequestTableHelloTest : public QelcuRequestTableTest {
 protected:
  void SetUp() override {
    QelcuRequestTableTest::SetUp();
    ASSERT_NE(QelcInit(20, 20), nullptr);
    QelcTest::registerBallType();
    QelcTest::registerBallInteraction();
    mA = std::make_unique<QelcTest::BallModel>(1.0, 0.0, 0.0, 0.0);
    mB = std::make_unique<QelcTest::BallModel>(1.0, 1.0, 0.0, 0.0);
  }
  void TearDown() override {
    QelcuRequestTableTest::TearDown();
    mA.reset();
    mB.reset();
    QelcTerm();
  }
  // Resets pair to the two balls' models with the given request ids and greets it.
  void greet(QelcModelPair& pair, int idA, int idB) {
    QelcModelSetRequestID(mA->model, idA);
    QelcModelSetRequestID(mB->model, idB);
    QelcModelPairReset(&pair, mA->model, mB->model);
    QelcHello(&pair);
  }
  // An enabled table of two ids whose (1, 1) has contact max count 11, and pair greeted from it.
  void greetFromATableOfTwo(QelcModelPair& pair) {
    ASSERT_NE(QelcuRequestTableInit(2, &mTemplate), nullptr);
    const QelcRequest r11 = withMaxCount(11);
    QelcuRequestTableSetRequest(1, 1, &r11);
    QelcuRequestTableEnable();
    greet(pair, 1, 1);
  }
  std::unique_ptr<QelcTest::BallModel> mA, mB;
};

TEST_F(QelcuRequestTableHelloTest, AGreetedPairKeepsItsRequestThroughTheGrowth) {
  ASSERT_NE(QelcuRequestTableInit(3, &mTemplate), nullptr);
  const QelcRequest r02 = withMaxCount(2);
  QelcuRequestTableSetRequest(0, 2, &r02);
  QelcuRequestTableEnable();
  EXPECT_EQ(QelcGetHelloCallback(), &QelcuHelloRequestTableCB);
  EXPECT_EQ(QelcGetHelloCallbackData(), QelcuRequestTableGet());

  QelcModelPair pair;
  greet(pair, 2, 0);
  QelcRequest* greeted = pair.request;
  EXPECT_EQ(greeted, QelcuRequestTableGetRequestPtr(0, 2));
  EXPECT_EQ(greeted->contactMaxCount, 2);

  ASSERT_EQ(QelcuRequestTableResize(4, &mTemplate), 1);
  // Under AddressSanitizer a freed or moved record would be reported here.
  EXPECT_EQ(pair.request, QelcuRequestTableGetRequestPtr(2, 0));
  EXPECT_EQ(pair.request->contactMaxCount, 2);

  QelcRequest out;
  QelcuRequestTableGetRequest(&pair, &out);
  EXPECT_EQ(out.contactMaxCount, 2);

  // A model with an id beyond the table greets with the default request.
  QelcModelPair other;
  greet(other, 2, 9);
  EXPECT_EQ(other.request, gQelcDefaultRequest);
  EXPECT_EQ(pair.request->contactMaxCount, 2);
}

// A new table replaces the old one's index but not its records: pairs greeted from the old table
// keep reading their requests until the table is terminated.
TEST_F(QelcuRequestTableHelloTest, AGreetedPairKeepsItsRequestWhenTheTableIsReplaced) {
  ZyTest::CountingMemoryAPI memory;
  QelcModelPair pair;
  ASSERT_NO_FATAL_FAILURE(greetFromATableOfTwo(pair));
  ASSERT_EQ(pair.request->contactMaxCount, 11);
  const int live = memory.live;  // record, index, records

  ASSERT_NE(QelcuRequestTableInit(3, &mTemplate), nullptr);
  EXPECT_EQ(memory.live, live + 1);  // the old record and index went, its records stayed
  // Under AddressSanitizer a freed record would be reported here.
  EXPECT_EQ(pair.request->contactMaxCount, 11);
  EXPECT_NE(pair.request, QelcuRequestTableGetRequestPtr(1, 1));
  EXPECT_EQ(QelcuRequestTableGetRequestPtr(1, 1)->contactMaxCount, 4);
  QelcModelPair later;
  greet(later, 1, 1);
  EXPECT_EQ(later.request, QelcuRequestTableGetRequestPtr(1, 1));

  QelcuRequestTableTerm();
  EXPECT_EQ(memory.live, 0);
}

TEST_F(QelcuRequestTableHelloTest, DisablingLeavesThePairsRequestsAsTheyAre) {
  QelcModelPair pair;
  ASSERT_NO_FATAL_FAILURE(greetFromATableOfTwo(pair));
  EXPECT_EQ(pair.request->contactMaxCount, 11);

  QelcuRequestTableDisable();
  EXPECT_EQ(QelcGetHelloCallback(), nullptr);
  EXPECT_EQ(pair.request->contactMaxCount, 11);
  QelcModelPair later;
  greet(later, 1, 1);
  EXPECT_EQ(later.request, gQelcDefaultRequest);
}

TEST_F(QelcuRequestTableHelloTest, AnInstalledCallbackNeverReadsAFreedTable) {
  ASSERT_NE(QelcuRequestTableInit(2, &mTemplate), nullptr);
  QelcuRequestTableEnable();
  QelcuRequestTable* replacement = QelcuRequestTableInit(3, &mTemplate);
  ASSERT_NE(replacement, nullptr);
  EXPECT_EQ(QelcGetHelloCallbackData(), replacement);
  QelcuRequestTableTerm();
  EXPECT_EQ(QelcGetHelloCallback(), nullptr);
  EXPECT_EQ(QelcGetHelloCallbackData(), nullptr);
}

// The system sets up, grows, fills and replaces its table on one thread while worlds on other
// threads greet pairs from it and look records up: every answer is a record of a live table or the
// default request (run under ThreadSanitizer to see the lookups are not racing the changes).
TEST_F(QelcuRequestTableHelloTest, TheTableChangesOnOneThreadWhileOthersLookUpAndGreet) {
  QelcModelSetRequestID(mA->model, 1);  // fixed before the readers start: they only read the models
  QelcModelSetRequestID(mB->model, 1);
  const QelcRequest r11 = withMaxCount(11);
  std::atomic<int> lookups{0}, strays{0};
  std::atomic<bool> done{false};
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t)
    readers.emplace_back([&] {
      QelcModelPair pair;
      QelcModelPairReset(&pair, mA->model, mB->model);
      QelcRequest out;
      while (!done.load()) {
        QelcuHelloRequestTableCB(&pair, nullptr, nullptr);
        QelcuRequestTableGetRequest(&pair, &out);
        strays += !pair.request || !QelcuRequestTableGetRequestPtr(1, 1) || QelcuRequestTableGetSize() < 0;
        strays += out.contactMaxCount != 4 && out.contactMaxCount != 11;  // the template's, or set
        ++lookups;
      }
    });
  for (int i = 0; i < 2000 || lookups.load() < 3000; ++i) {  // the readers run throughout
    // No ASSERT here: leaving with the readers running would end the program.
    EXPECT_NE(QelcuRequestTableInit(2, &mTemplate), nullptr);
    QelcuRequestTableSetRequest(1, 1, &r11);
    EXPECT_EQ(QelcuRequestTableResize(4, &mTemplate), 1);
    if (i % 16 == 15) QelcuRequestTableTerm();  // frees what the replaced tables kept
  }
  done = true;
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(strays.load(), 0);
}
