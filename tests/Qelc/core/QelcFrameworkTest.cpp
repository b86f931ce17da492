// The collision framework's lifecycle: what QelcInit sets up, the reference count, QelcTerm and
// the order of term actions, and a QelcInit whose allocations fail part way.
#include "QelcCore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "QelcInteractions.h"
#include "QelcRequest.h"
#include "support/CountingMemoryAPI.h"
#include "support/LogCapture.h"
#include "support/QelcTestGeometry.h"

namespace {

// Every test starts and ends without a framework.
class QelcFrameworkTest : public ::testing::Test {
 protected:
  // QelcTerm does nothing when no framework exists, so it can run here unconditionally. It also
  // clears one that an earlier test of this program may have left.
  void SetUp() override { QelcTerm(); }
  void TearDown() override { QelcTerm(); }
};

// What a term action could observe at the moment it ran. The two numbers are sampled inside the
// action, because after QelcTerm returns they would read 0 whatever the order of the teardown had
// been.
struct ActionCall {
  char name;
  QelcFramework* framework;
  int registryCapacity;
  int tableDimension;
};
// A global, since a term action is a plain function pointer that receives only the framework and
// has no user data to carry a test's own list. A test that reads it clears it first.
std::vector<ActionCall> gCalls;

// Reads the registry capacity and the table dimension from the live globals, not from the
// framework passed in, so the entry tells whether those tables still existed.
void record(char name, QelcFramework* f) {
  gCalls.push_back({name, f, QelcGeometryGetRegisteredTypeMaxId(), gQelcInteractionTable.dimension});
}
void actionA(QelcFramework* f) { record('A', f); }
void actionB(QelcFramework* f) { record('B', f); }

// Its body is empty because only its address matters: it gives QelcInit a non-null callback to
// reset.
void aHelloCallback(QelcModelPair*, void*, void**) {}

}  // namespace

TEST_F(QelcFrameworkTest, InitSetsUpEveryTableForTheTypeCountPlus16) {
  // The callback, its data and the default request are all changed before QelcInit, so the checks
  // at the end prove that QelcInit puts them back. Values still at their defaults would pass even
  // if it left them alone.
  QelcSetHelloCallback(aHelloCallback, this);
  QelcRequest own;
  QelcSetDefaultRequestPtr(&own);
  QelcFramework* f = QelcInit(4, 7);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(gQelcFramework, f);
  EXPECT_EQ(f->refCount, 1u);
  EXPECT_EQ(f->termActions, nullptr);
  // The constant is 0.005 rounded to single precision and widened to double, so it can be compared
  // exactly; a plain double 0.005 would not be equal.
  EXPECT_EQ(f->defaultContactTolerance, 0.004999999888241291);
  EXPECT_EQ(f->modelPool.initialCount, 7);
  // 4 requested types plus 16 give 20 slots. Capacity and registered count are separate: the slots
  // exist while the count is still 0.
  EXPECT_EQ(QelcGeometryGetRegisteredTypeMaxId(), 20);
  EXPECT_EQ(QelcGeometryGetRegisteredTypeCount(), 0);
  EXPECT_EQ(gQelcInteractionTable.dimension, 20);
  EXPECT_EQ(QelcGetHelloCallback(), nullptr);
  EXPECT_EQ(QelcGetHelloCallbackData(), nullptr);
  EXPECT_EQ(QelcGetDefaultRequestPtr(), &gQelcDefaultRequestObject);
}

TEST_F(QelcFrameworkTest, DefaultInitMakes20TypesOnceAndTheCountMovesToTermAtZero) {
  EXPECT_EQ(QelcFrameRef(), 0u);  // nothing without a framework
  EXPECT_EQ(QelcFrameUnref(), 0u);
  EXPECT_EQ(QelcFrameGetRef(), 0u);
  QelcDefaultInit();
  QelcFramework* f = gQelcFramework;
  ASSERT_NE(f, nullptr);
  // The default of 20 types plus 16 gives 36. The model pool takes its 20 without any addition.
  EXPECT_EQ(QelcGeometryGetRegisteredTypeMaxId(), 36);
  EXPECT_EQ(f->modelPool.initialCount, 20);
  // A second default init neither replaces the framework nor takes a reference: the pointer is the
  // same and the count is still 1, so one QelcFrameUnref per QelcFrameRef and one more for the
  // init bring it to 0.
  QelcDefaultInit();
  EXPECT_EQ(gQelcFramework, f);
  EXPECT_EQ(QelcFrameGetRef(), 1u);
  EXPECT_EQ(QelcFrameRef(), 2u);
  EXPECT_EQ(QelcFrameUnref(), 1u);
  EXPECT_NE(gQelcFramework, nullptr);
  // Dropping the last reference performs the whole teardown, with the registry and the interaction
  // table back at size 0, without a call to QelcTerm.
  EXPECT_EQ(QelcFrameUnref(), 0u);
  EXPECT_EQ(gQelcFramework, nullptr);
  EXPECT_EQ(QelcGeometryGetRegisteredTypeMaxId(), 0);
  EXPECT_EQ(gQelcInteractionTable.dimension, 0);
}

TEST_F(QelcFrameworkTest, TermActionsRunNewestFirstWithTheRecordAfterTheTablesAreGone) {
  // Declared before QelcInit so that each allocation of the framework falls within its lifetime,
  // and live can be held against 0 once QelcTerm is done.
  ZyTest::CountingMemoryAPI memory;
  gCalls.clear();
  QelcFramework* f = QelcInit(20, 20);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(QelcRegisterTermAction(actionA), 1);
  EXPECT_EQ(QelcRegisterTermAction(actionB), 1);
  QelcTerm();
  ASSERT_EQ(gCalls.size(), 2u);
  EXPECT_EQ(gCalls[0].name, 'B');
  EXPECT_EQ(gCalls[1].name, 'A');
  for (const ActionCall& c : gCalls) {
    // The record itself has been freed by now, so f may only be compared here, not dereferenced.
    // The actions did receive it while it still existed, as the record goes after they have run.
    EXPECT_EQ(c.framework, f);
    EXPECT_EQ(c.registryCapacity, 0);
    EXPECT_EQ(c.tableDimension, 0);
  }
  EXPECT_EQ(gQelcFramework, nullptr);
  EXPECT_EQ(ZyTest::CountingMemoryAPI::live, 0);  // nodes, tables and record all freed

  // A second term does nothing.
  QelcTerm();
  EXPECT_EQ(gCalls.size(), 2u);
  EXPECT_EQ(QelcFrameGetRef(), 0u);
}

TEST_F(QelcFrameworkTest, EveryFailedAllocationOfInitFreesWhatWasMadeAndGivesNull) {
  ZyTest::CountingMemoryAPI memory;
  int failures = 0;
  // Walks the failure point through QelcInit: k = 0 fails the first allocation, k = 1 the second,
  // and so on until one run gets through. With 1 + 8 + 1 + 1 + 2 = 13 allocations, k = 0 to 12
  // fail and k = 13 succeeds and ends the loop. An allocation added to QelcInit changes the
  // expected number below.
  for (int k = 0;; ++k) {
    SCOPED_TRACE(k);
    ZyTest::CountingMemoryAPI::failAfter = k;
    ZyTest::LogCapture log;
    QelcFramework* f = QelcInit(20, 20);
    // Switched off straight after QelcInit, before anything else in the round can allocate.
    ZyTest::CountingMemoryAPI::failAfter = -1;
    if (f) {
      QelcTerm();
      break;
    }
    ++failures;
    EXPECT_EQ(gQelcFramework, nullptr);
    EXPECT_EQ(ZyTest::CountingMemoryAPI::live, 0);
    // Only error entries are counted, so messages of other levels would not disturb the check that
    // one failure is reported once and not again by each caller on the way out.
    int errors = 0;
    for (const ZyTest::LogEntry& e : log.entries()) errors += e.level == Zy::kLogError;
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(QelcGeometryGetRegisteredTypeMaxId(), 0);
    EXPECT_EQ(gQelcInteractionTable.dimension, 0);
  }
  // The record, eight registry tables, the model pool's first block, the interaction table and
  // its two segment arrays.
  EXPECT_EQ(failures, 13);
  EXPECT_EQ(ZyTest::CountingMemoryAPI::live, 0);
}

TEST_F(QelcFrameworkTest, RefusalsOfInitAndTermActions) {
  ZyTest::LogCapture log;
  // The upper limit named in the message, 32752, is 32768 - 16: with the 16 extra slots the
  // largest accepted count just reaches the interaction table's largest dimension.
  EXPECT_EQ(QelcInit(-1, 20), nullptr);
  EXPECT_TRUE(log.contains("QelcInit: The type count -1 must lie in [0, 32752].\n", Zy::kLogDebug));
  EXPECT_EQ(QelcInit(20, -3), nullptr);
  EXPECT_TRUE(log.contains("QelcInit: The model count -3 is negative.\n", Zy::kLogDebug));
  EXPECT_EQ(gQelcFramework, nullptr);
  EXPECT_EQ(QelcRegisterTermAction(actionA), 0);
  EXPECT_TRUE(log.contains("QelcRegisterTermAction: No framework exists.\n", Zy::kLogDebug));
  QelcDefaultInit();
  EXPECT_EQ(QelcRegisterTermAction(nullptr), 0);
  EXPECT_TRUE(log.contains("QelcRegisterTermAction: Action is null.\n", Zy::kLogDebug));
  EXPECT_EQ(log.size(), 4u);
  EXPECT_EQ(gQelcFramework->termActions, nullptr);

  ZyTest::CountingMemoryAPI memory;
  // With 0 the very next allocation fails, which is the list node of the action. The framework was
  // made before, so it is unaffected.
  ZyTest::CountingMemoryAPI::failAfter = 0;
  log.clear();
  EXPECT_EQ(QelcRegisterTermAction(actionA), 0);
  EXPECT_TRUE(log.contains("QelcRegisterTermAction: Allocation failed for a term action.\n", Zy::kLogError));
  // The list head is still null: a failed registration leaves the list as it was.
  EXPECT_EQ(gQelcFramework->termActions, nullptr);
}

// The first worlds of a program may start on several threads at once, each registering its types
// before any framework exists: exactly one default framework is made, every registration lands in
// it, and nothing is lost or leaked.
TEST_F(QelcFrameworkTest, ThreadsRegisteringTypesWithoutAFrameworkShareOneDefaultFramework) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 100;
  ZyTest::CountingMemoryAPI memory;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(gQelcFramework, nullptr);
    // Holds every thread at the start line until all have been created. Without it the first
    // thread could make the framework before the others exist, and the race would hardly be
    // exercised.
    std::atomic<bool> go{false};
    std::atomic<int> wrongIds{0};
    std::vector<std::thread> threads;
    // t is captured by value because the loop goes on changing it while the threads run; the
    // shared flag and counter are atomics and can be captured by reference.
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        while (!go.load()) std::this_thread::yield();
        if (QelcTest::registerBallType(t, "Ball") != t) ++wrongIds;
      });
    go = true;
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(wrongIds.load(), 0);
    ASSERT_NE(gQelcFramework, nullptr);
    // One reference however many threads found no framework: making the default one counts once,
    // and the later registrations add nothing.
    EXPECT_EQ(QelcFrameGetRef(), 1u);
    EXPECT_EQ(QelcGeometryGetRegisteredTypeMaxId(), 36);
    // The count is the highest registered id plus one. Ids 0 to 7 therefore give 8 in whatever
    // order the threads arrive.
    EXPECT_EQ(QelcGeometryGetRegisteredTypeCount(), kThreads);
    for (int t = 0; t < kThreads; ++t) EXPECT_TRUE(QelcGeometryTypeIdIsValid(t)) << t;
    QelcTerm();
    EXPECT_EQ(ZyTest::CountingMemoryAPI::live, 0);  // no second framework left behind
    // One failed round is enough; the remaining ones would only repeat its messages.
    if (HasFailure()) break;
  }
}
