// The interaction table: the entry layout b * N + a, one registration filling both orders with
// their swap flags, distance registrations that leave the flags, the line-segment arrays, and
// type ids outside the table (reported through rows 35 and 33, ignored or answered empty).
// Rows 33 and 35 are reported by this program only where their texts are checked.
#include "QelcInteractions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>

#include "QelcCore.h"
#include "QelcModelPair.h"
#include "support/LogCapture.h"
#include "support/QelcTestGeometry.h"

namespace {

// Each test gets a new framework of 20 + 16 = 36 types, so the valid ids are 0 to 35 and no
// registration carries over from one test to the next.
class QelcInteractionTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QelcTerm();
    QelcInit(20, 20);
  }
  void TearDown() override { QelcTerm(); }
};

// These functions are registered and compared by address; no test here calls them. There are two
// intersect functions so that a later registration can be told from an earlier one.
int intersectOne(QelcModelPair*, QelcIntersectResult*) { return 1; }
int intersectTwo(QelcModelPair*, QelcIntersectResult*) { return 2; }
void helloOne(QelcModelPair*) {}
void distanceOne(QelcModelPair*, QelcDistanceResult*) {}
void approximateOne(QelcModelPair*, QelcDistanceRequest*, QelcDistanceResult*) {}
bool usesThreads(QelcModelPair*) { return true; }
// Serves as a selector that is recognisable by its address; a null selector is used where a
// registration has none.
QelcInteractions* noSelection(QelcModelPair*) { return nullptr; }
int segmentCast(QelcModel*, double*, double*, QelcLineSegIntersectResult*, Zy::ZyLineSegIntersectSub*) { return 1; }

// Fills only some of the slots and leaves the rest cleared by QelcInteractionsInit. That call has
// to come first, as a local record starts with indeterminate values and the bytewise comparison
// below would then mean nothing.
QelcInteractions someInteractions() {
  QelcInteractions f;
  QelcInteractionsInit(&f);
  f.hello = helloOne;
  f.intersect = intersectOne;
  f.usesMultithreading = usesThreads;
  return f;
}

// Compares bytes, so empty slots count as much as filled ones and a slot added to the record later
// is covered without a change here.
bool sameSlots(const QelcInteractions& x, const QelcInteractions& y) { return std::memcmp(&x, &y, sizeof x) == 0; }

// True only if interactions, selector and swap flag are zero in all dimension * dimension entries,
// 1296 for a dimension of 36. With dimension 0 there is nothing to look at and the answer is true,
// so check the dimension separately.
bool tableIsEmpty() {
  const int n = gQelcInteractionTable.dimension;
  const QelcInteractionTableElement zero = {};
  for (int i = 0; i < n * n; ++i)
    if (std::memcmp(&gQelcInteractionTable.elements[i], &zero, sizeof zero) != 0) return false;
  return true;
}

}  // namespace

TEST_F(QelcInteractionTableTest, InitClearsEveryEntryAndBothSegmentArrays) {
  ASSERT_EQ(gQelcInteractionTable.dimension, 36);
  EXPECT_TRUE(tableIsEmpty());
  for (int t = 0; t < 36; ++t) {
    EXPECT_EQ(QelcLineSegGetIntersectFnPtr(t), nullptr);
    EXPECT_EQ(QelcLineSegGetIntersectListFnPtr(t), nullptr);
  }
  QelcInteractions f = someInteractions();
  QelcInteractions g;
  // The source comes first and the destination second.
  QelcInteractionsCopy(&f, &g);
  EXPECT_TRUE(sameSlots(f, g));
  QelcInteractionsInit(&g);
  EXPECT_TRUE(sameSlots(g, QelcInteractions{}));
}

TEST_F(QelcInteractionTableTest, OneRegistrationFillsBothOrdersAndALaterOneOverwritesBoth) {
  const QelcInteractions f = someInteractions();
  // Model A has type 2 and model B type 1, so by b * N + a the entry is 1 * 36 + 2 = 38 and its
  // mirror 2 * 36 + 1 = 73.
  QelcInteractionTableSetElement(2, 1, &f, noSelection);
  const int N = 36;
  // Written for model A of type 2 and model B of type 1: entry 1 * N + 2, and its mirror.
  const QelcInteractionTableElement& served = gQelcInteractionTable.elements[1 * N + 2];
  const QelcInteractionTableElement& mirror = gQelcInteractionTable.elements[2 * N + 1];
  // The lookup takes the types in the order a, b, the same as the registration, while the index
  // multiplies the second one.
  EXPECT_EQ(QelcInteractionTableGetElementPtr(2, 1), &served);
  EXPECT_EQ(QelcInteractionTableGetElementPtr(1, 2), &mirror);
  // The flag is 0 for the order in which the functions were registered and 1 for the other, where
  // the functions see the models the other way round. Both entries hold the same functions.
  EXPECT_EQ(served.swap, 0u);
  EXPECT_EQ(mirror.swap, 1u);
  EXPECT_TRUE(sameSlots(served.interactions, f));
  EXPECT_TRUE(sameSlots(mirror.interactions, f));
  EXPECT_EQ(served.selector, noSelection);
  EXPECT_EQ(mirror.selector, noSelection);

  // The other order now: the flags turn round with the slots.
  QelcInteractions g = f;
  g.intersect = intersectTwo;
  // Now 2 * 36 + 1 = 73 is the registered order. served and mirror are references into the table,
  // so they show the overwritten entries without a new lookup.
  QelcInteractionTableSetElement(1, 2, &g, nullptr);
  EXPECT_EQ(mirror.swap, 0u);
  EXPECT_EQ(served.swap, 1u);
  EXPECT_EQ(served.interactions.intersect, intersectTwo);
  EXPECT_EQ(mirror.interactions.intersect, intersectTwo);
  // A null selector overwrites the earlier one: a registration replaces the whole entry and does
  // not merge with what was there.
  EXPECT_EQ(served.selector, nullptr);

  // One type with itself: one entry, never flagged.
  QelcInteractionTableSetElement(5, 5, &f, nullptr);
  // For equal types both orders are entry 5 * 36 + 5 = 185. The flag must end at 0, so the write
  // for the mirrored order may not leave its 1 behind.
  EXPECT_EQ(gQelcInteractionTable.elements[5 * N + 5].swap, 0u);
  EXPECT_TRUE(sameSlots(gQelcInteractionTable.elements[5 * N + 5].interactions, f));
}

TEST_F(QelcInteractionTableTest, DistanceRegistrationsFillBothOrdersAndLeaveTheFlags) {
  const QelcInteractions f = someInteractions();
  // This full registration has to come first: it sets the flags and the slots that the distance
  // registrations must then leave alone.
  QelcInteractionTableSetElement(3, 6, &f, nullptr);
  QelcInteractionTableRegisterDistanceFn(3, 6, distanceOne);
  // Registered in the opposite order on purpose. A full registration with (6, 3) would turn the
  // flags round; this one must fill both entries and keep 0 for (3, 6) and 1 for (6, 3).
  QelcInteractionTableRegisterApproximateDistanceFn(6, 3, approximateOne);
  for (auto [a, b, swap] : {std::tuple{3, 6, 0u}, std::tuple{6, 3, 1u}}) {
    const QelcInteractionTableElement* e = QelcInteractionTableGetElementPtr(a, b);
    EXPECT_EQ(e->swap, swap);
    EXPECT_EQ(e->interactions.distance, distanceOne);
    EXPECT_EQ(e->interactions.approximateDistance, approximateOne);
    EXPECT_EQ(e->interactions.intersect, intersectOne);
  }
}

TEST_F(QelcInteractionTableTest, SegmentFunctionsPerTypeAndTypesOutsideTheTableRefused) {
  QelcLineSegRegisterInteraction(2, segmentCast);
  EXPECT_EQ(QelcLineSegGetIntersectFnPtr(2), segmentCast);
  // The two segment arrays are separate: registering a single-cast function leaves the type's list
  // function null.
  EXPECT_EQ(QelcLineSegGetIntersectListFnPtr(2), nullptr);
  ZyTest::LogCapture log;
  // 36 is the first id past the end. Unlike the pair functions, the segment functions answer with
  // plain debug messages and use no row's budget.
  QelcLineSegRegisterInteraction(36, segmentCast);
  EXPECT_TRUE(log.contains("QelcLineSegRegisterInteraction: The type id 36 is outside the table.\n", Zy::kLogDebug));
  EXPECT_EQ(QelcLineSegGetIntersectFnPtr(-1), nullptr);
  EXPECT_TRUE(log.contains("QelcLineSegGetIntersectFnPtr: The type id -1 is outside the table.\n", Zy::kLogDebug));
  EXPECT_EQ(log.size(), 2u);
}

// The only test of this program reporting row 35.
TEST_F(QelcInteractionTableTest, RegistrationsWithIdsOutsideTheTableReportRow35AndAreIgnored) {
  const QelcInteractions f = someInteractions();
  const std::string text =
      "Qelc: Attempt to register an interaction involving an invalid geometry type. Failure to register geometry "
      "type before registering interactions?";
  ZyTest::LogCapture log;
  // The four calls put the bad id in either position and on either side of the range, and cover
  // all three registering functions.
  QelcInteractionTableSetElement(36, 1, &f, nullptr);
  QelcInteractionTableSetElement(1, -1, &f, nullptr);
  QelcInteractionTableRegisterDistanceFn(0, 40, distanceOne);
  QelcInteractionTableRegisterApproximateDistanceFn(-5, 0, approximateOne);
  const auto entries = log.entries();
  // Four reports leave one of the row's budget of five, so none carries the closing note. A fifth
  // bad call in this test would.
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].text, text + " (36, 1) in QelcInteractionTableSetElement.\n");
  EXPECT_EQ(entries[1].text, text + " (1, -1) in QelcInteractionTableSetElement.\n");
  EXPECT_EQ(entries[2].text, text + " (0, 40) in QelcInteractionTableRegisterDistanceFn.\n");
  EXPECT_EQ(entries[3].text, text + " (-5, 0) in QelcInteractionTableRegisterApproximateDistanceFn.\n");
  for (const ZyTest::LogEntry& e : entries) EXPECT_EQ(e.level, Zy::kLogWarn);
  // Nothing may be written even where one of the two ids is valid: an index computed from (1, -1)
  // would be -36 + 1 = -35, in front of the table.
  EXPECT_TRUE(tableIsEmpty());
}

// The only test of this program reporting row 33.
TEST_F(QelcInteractionTableTest, LookupsWithIdsOutsideTheTableReportRow33AndFindTheEmptyRecord) {
  const QelcInteractions f = someInteractions();
  // Gives the valid type an entry that is not empty, so that finding the empty record for the
  // mixed pair cannot be mistaken for finding this one.
  QelcInteractionTableSetElement(1, 1, &f, nullptr);
  QelcTest::registerBallType();
  QelcTest::Ball inside, outside;
  QelcGeometryInitObject(&inside.header, kQelcGeometrySphere);
  // 50 fits the 16-bit type id but lies beyond the table's 36 types, so the object is accepted and
  // the lookup has to catch it.
  QelcGeometryInitObject(&outside.header, 50);
  inside.radius = outside.radius = 1.0;
  QelcModel a = {}, b = {};
  a.geometry = &inside.header;
  b.geometry = &outside.header;
  QelcModelPair pair;
  QelcModelPairReset(&pair, &a, &b);

  const std::string text =
      "Qelc: Attempt to find an interaction involving an unregistered geometry type. Empty interaction will be used "
      "for debug version, but release version will produce undefined behaviour.";
  ZyTest::LogCapture log;
  // Starts at a value that is no valid flag, so the 0 checked below must have been written by the
  // lookup.
  uint32_t swap = 7;
  const QelcInteractions* found = QelcInteractionTableGetInteractions(&pair, &swap);
  // Ids outside the table give a record with every slot null, not a null pointer. A caller can
  // therefore go through the result but must still test a slot before calling it.
  ASSERT_NE(found, nullptr);
  EXPECT_TRUE(sameSlots(*found, QelcInteractions{}));
  EXPECT_EQ(swap, 0u);
  // The element lookup differs here: it has no empty entry to offer and answers null.
  EXPECT_EQ(QelcInteractionTableGetElementPtr(36, 0), nullptr);
  const auto entries = log.entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].text, text + " (1, 50) in QelcInteractionTableGetInteractions.\n");
  EXPECT_EQ(entries[1].text, text + " (36, 0) in QelcInteractionTableGetElementPtr.\n");
  EXPECT_EQ(entries[0].level, Zy::kLogWarn);

  // A pair of known types finds its entry.
  b.geometry = &inside.header;
  // The pair refers to the models, so exchanging b's geometry is enough to change the types looked
  // up; the pair need not be reset. Both are now type 1 and lead to the entry registered at the
  // start.
  found = QelcInteractionTableGetInteractions(&pair, &swap);
  EXPECT_TRUE(sameSlots(*found, f));
}

TEST_F(QelcInteractionTableTest, RefusedArguments) {
  QelcModelPair pair;
  // A valid pair without models, to tell the refusal of a null model from that of a null pair.
  QelcModelPairReset(&pair, nullptr, nullptr);
  uint32_t swap = 0;
  ZyTest::LogCapture log;
  QelcInteractionTableSetElement(1, 2, nullptr, nullptr);
  EXPECT_TRUE(log.contains("QelcInteractionTableSetElement: Interactions is null.\n", Zy::kLogDebug));
  // A missing pair or model gives null, in contrast to the empty record for unknown types, so
  // callers have to check the pointer too.
  EXPECT_EQ(QelcInteractionTableGetInteractions(nullptr, &swap), nullptr);
  EXPECT_TRUE(log.contains("QelcInteractionTableGetInteractions: Pair is null.\n", Zy::kLogDebug));
  EXPECT_EQ(QelcInteractionTableGetInteractions(&pair, &swap), nullptr);
  EXPECT_TRUE(log.contains("QelcInteractionTableGetInteractions: Model is null.\n", Zy::kLogDebug));
  // Refused before the old table is released. The limit of 32768 in the message is the largest
  // type count QelcInit accepts, 32752, plus its 16 extra slots.
  EXPECT_EQ(QelcInteractionTableInit(-1), 0);
  EXPECT_TRUE(log.contains("QelcInteractionTableInit: The dimension -1 must lie in [0, 32768].\n", Zy::kLogDebug));
  EXPECT_EQ(log.size(), 4u);
  EXPECT_EQ(gQelcInteractionTable.dimension, 36);  // the table stays
  EXPECT_TRUE(tableIsEmpty());
}
