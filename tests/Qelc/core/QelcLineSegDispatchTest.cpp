// The segment casts' dispatch and the hit list: appending, erasing and sorting hits, the single
// dispatch's miss, the list built from repeated single hits (restarts, the limit of 100, hits
// kept from earlier casts), a box crossed in and out, a composite reached through the table, and
// refused input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "QelcComposite.h"
#include "QelcCore.h"
#include "QelcInteractions.h"
#include "QelcModel.h"
#include "QelcPairQueries.h"
#include "QelcPrimitives.h"
#include "QelcRegisterInteractions.h"
#include "support/LogCapture.h"
#include "support/SegmentCastSupport.h"

namespace {

QelcLineSegIntersectResult hitAt(double distance, int id) {
  QelcLineSegIntersectResult h = {};
  h.distance = distance;
  h.id = id;
  return h;
}

TEST(QelcLineSegIntersectResultListTest, HitsAreAppendedErasedAndSortedByDistance) {
  QelcLineSegIntersectResultList list;
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(list.triangleList, nullptr);
  EXPECT_FALSE(list.sorted);
  const double distances[] = {3.0, 1.0, 2.0, 0.5};
  for (int i = 0; i < 4; ++i) list.push_back(hitAt(distances[i], i));
  ASSERT_EQ(list.size(), 4u);
  list.erase(4);  // past the end: ignored
  ASSERT_EQ(list.size(), 4u);
  list.erase(3);
  ASSERT_EQ(list.size(), 3u);
  list.sort();
  EXPECT_TRUE(list.sorted);
  const int order[] = {1, 2, 0};
  for (unsigned i = 0; i < 3; ++i) EXPECT_EQ(list[i].id, order[i]);
  // Known to be sorted: a second sort leaves the hits as they stand.
  std::swap((*list.results)[0], (*list.results)[2]);
  list.sort();
  EXPECT_EQ(list[0].id, 0);
  list.push_back(hitAt(0.1, 9));
  EXPECT_FALSE(list.sorted);
  list.sort();
  EXPECT_EQ(list[0].id, 9);
  EXPECT_EQ(list[1].id, 1);
  list.erase(0);
  EXPECT_EQ(list[0].id, 1);
}

// The starts the stub saw, for the restart checks.
std::vector<std::vector<double>> gStarts;

// A shape of the unused type 7 that is always hit at the segment's start.
int hitAtStart(QelcModel*, double* from, double*, QelcLineSegIntersectResult* result, Zy::ZyLineSegIntersectSub*) {
  gStarts.push_back({from[0], from[1], from[2]});
  for (int k = 0; k < 3; ++k) result->point[k] = from[k];
  result->normal[0] = 0, result->normal[1] = 0, result->normal[2] = 1;
  result->distance = 0.0;
  result->id = 4;
  return 1;
}

class QelcLineSegDispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ZyTest::startCollisionWithPrimitiveCasts();
    QelcLineSegRegisterInteraction(7, hitAtStart);
    mStub.typeId = 7;
    mStubModel = QelcModelCreate(&mStub);
    mBox = QelcBoxCreate(1, 1, 1);
    mBoxModel = QelcModelCreate(mBox);
    gStarts.clear();
  }
  void TearDown() override {
    QelcModelDestroy(mStubModel);
    QelcModelDestroy(mBoxModel);
    QelcGeometryDestroy(mBox);
    QelcTerm();
  }

  static QelcLineSegIntersectResult marked() { return ZyTest::markedHit(); }

  // A single cast that misses: the model set, childModel cleared, id -1, the rest as it was.
  static void expectMissKeepsTheRest(QelcModel* model, double* from, double* to) {
    QelcLineSegIntersectResult r = marked(), before = marked();
    EXPECT_EQ(QelcLineSegIntersect(model, from, to, &r, nullptr), 0);
    EXPECT_EQ(r.model, model);
    EXPECT_EQ(r.childModel, nullptr);
    EXPECT_EQ(r.id, -1);
    EXPECT_EQ(std::memcmp(r.point, before.point, sizeof r.point + sizeof r.normal + sizeof r.distance), 0);
    EXPECT_EQ(r.firstHitOnly, before.firstHitOnly);
    EXPECT_EQ(r.triangleList, before.triangleList);
  }

  QelcGeometry mStub = {};
  QelcModel* mStubModel = nullptr;
  QelcGeometry* mBox = nullptr;
  QelcModel* mBoxModel = nullptr;
};

// A miss sets the model, clears childModel, sets id -1 and keeps the rest; a type without a cast
// is never hit.
TEST_F(QelcLineSegDispatchTest, AMissMarksTheRecordAndKeepsTheRest) {
  QelcGeometry unknown = {};
  unknown.typeId = 9;  // no cast registered in this layer
  QelcModel* nothing = QelcModelCreate(&unknown);
  double from[3] = {3, 0, 1}, to[3] = {3, 0, -1};
  for (QelcModel* model : {mBoxModel, nothing}) {
    expectMissKeepsTheRest(model, from, to);
    QelcLineSegIntersectResultList list;
    EXPECT_EQ(QelcLineSegIntersectList(model, from, to, &list, nullptr), 0);
    EXPECT_TRUE(list.empty());
  }
  QelcModelDestroy(nothing);
}

// A box of half side 0.5 at the origin crossed from (0,0,2) to (0,0,-2): the entry at 1.5 with
// (0,0,1), then, restarted 1e-7 inside, the exit at 2.5 from the start with (0,0,-1).
TEST_F(QelcLineSegDispatchTest, AListThroughABoxHoldsItsEntryAndItsExit) {
  double from[3] = {0, 0, 2}, to[3] = {0, 0, -2};
  QelcLineSegIntersectResultList list;
  ASSERT_EQ(QelcLineSegIntersectList(mBoxModel, from, to, &list, nullptr), 2);
  EXPECT_TRUE(list.sorted);
  EXPECT_NEAR(list[0].distance, 1.5, 1e-12);
  EXPECT_NEAR(list[1].distance, 2.5, 1e-12);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(list[0].normal[k], k == 2 ? 1.0 : 0.0, 1e-12);
    EXPECT_NEAR(list[1].normal[k], k == 2 ? -1.0 : 0.0, 1e-12);
  }
  EXPECT_NEAR(list[1].point[2], -0.5, 1e-12);
  for (unsigned i = 0; i < 2; ++i) {
    EXPECT_EQ(list[i].model, mBoxModel);
    EXPECT_EQ(list[i].childModel, nullptr);
    EXPECT_EQ(list[i].id, -1);
  }
}

// A shape hit at every start: the list stops after 100 new hits, says so once, and returns its
// whole size with the three hits it held, sorted; each restart lies 1e-7 further along the
// segment, and the distances count from the given start.
TEST_F(QelcLineSegDispatchTest, RepeatedHitsStopAtOneHundredWithOneMessage) {
  QelcLineSegIntersectResultList list;
  int marker = 0;
  list.triangleList = reinterpret_cast<QelcTriangleList*>(&marker);
  for (double d : {5.0, 1e-6 + 5e-8, 0.5}) list.push_back(hitAt(d, -2));
  double from[3] = {1, 2, 3}, to[3] = {1, 2, -1};
  ZyTest::LogCapture log;
  ASSERT_EQ(QelcLineSegIntersectList(mStubModel, from, to, &list, nullptr), 103);
  EXPECT_EQ(log.size(), 1u);
  EXPECT_TRUE(log.contains("QelcLineSegIntersectList: maximum number of hits reached (100). Ray is probably coplanar "
                           "with a side of the geometry.\n",
                           Zy::kLogDebug));
  ASSERT_EQ(gStarts.size(), 100u);
  for (size_t n = 0; n < gStarts.size(); ++n) EXPECT_NEAR(gStarts[n][2], 3.0 - 1e-7 * double(n), 1e-12);
  for (unsigned i = 1; i < list.size(); ++i) EXPECT_LE(list[i - 1].distance, list[i].distance);
  EXPECT_EQ(list[102].distance, 5.0);
  // The new hits lie at n·1e-7; the old one at 1.05e-6 sorts in between the 11th and the 12th.
  int fresh = 0;
  for (unsigned i = 0; i < list.size(); ++i) {
    if (list[i].id != 4) continue;
    EXPECT_NEAR(list[i].distance, 1e-7 * fresh, 1e-15);
    EXPECT_EQ(list[i].model, mStubModel);
    EXPECT_EQ(list[i].triangleList, list.triangleList);
    ++fresh;
  }
  EXPECT_EQ(fresh, 100);
  EXPECT_EQ(list[11].id, -2);
}

// A segment of zero length restarts 1e-7 along x.
TEST_F(QelcLineSegDispatchTest, AZeroLengthSegmentRestartsAlongX) {
  QelcLineSegIntersectResultList list;
  double p[3] = {1, 2, 3};
  ZyTest::LogCapture log;
  EXPECT_EQ(QelcLineSegIntersectList(mStubModel, p, p, &list, nullptr), 100);
  ASSERT_GE(gStarts.size(), 2u);
  EXPECT_DOUBLE_EQ(gStarts[1][0], 1.0 + 1e-7);
  EXPECT_EQ(gStarts[1][1], 2.0);
  EXPECT_EQ(gStarts[1][2], 3.0);
}

// The composite's cast is in the table: through the dispatch it reports the child it hit, and a
// miss keeps the record as any miss does.
TEST_F(QelcLineSegDispatchTest, ACompositeIsCastThroughTheTable) {
  QelcCompositeRegisterType();
  QelcCompositeGenericRegisterInteractions();
  QelcModel* composite = QelcCompositeModelCreate();
  double world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  double relative[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 4, 0, 0, 1};
  double childWorld[16];
  std::memcpy(childWorld, relative, sizeof childWorld);
  QelcModelSetTransformPtr(composite, world);
  QelcGeometry* box = QelcBoxCreate(1, 1, 1);
  QelcModel* child = QelcModelCreate(box);
  QelcModelSetTransformPtr(child, childWorld);
  QelcCompositeModelAddElement(composite, child, relative);
  double min[3], max[3];
  QelcModelGetAABB(composite, min, max);
  double from[3] = {0, 0, 0}, to[3] = {10, 0, 0};
  QelcLineSegIntersectResult r = {};
  ASSERT_EQ(QelcLineSegIntersect(composite, from, to, &r, nullptr), 1);
  EXPECT_EQ(r.childModel, child);
  EXPECT_NEAR(r.distance, 3.5, 1e-12);
  EXPECT_NEAR(r.normal[0], -1.0, 1e-12);
  QelcLineSegIntersectResultList list;
  ASSERT_EQ(QelcLineSegIntersectList(composite, from, to, &list, nullptr), 2);
  EXPECT_NEAR(list[1].distance, 4.5, 1e-12);
  EXPECT_NEAR(list[1].normal[0], 1.0, 1e-12);
  // Passing beside the child: a miss like any other, the record kept but for model, childModel
  // and id.
  double besideFrom[3] = {0, 3, 0}, besideTo[3] = {10, 3, 0};
  expectMissKeepsTheRest(composite, besideFrom, besideTo);
  QelcModelDestroy(composite);
  QelcModelDestroy(child);
  QelcGeometryDestroy(box);
}

// Null model, segment, hit or list and non-finite points: 0, one message, nothing written.
TEST_F(QelcLineSegDispatchTest, BadInputIsRefusedWithOneMessage) {
  double from[3] = {0, 0, 2}, to[3] = {0, 0, -2}, inf[3] = {0, INFINITY, 0};
  struct Case {
    const char* what;
    QelcModel* model;
    double *a, *b;
    bool hit, list;
  } cases[] = {
      {"Model is null.\n", nullptr, from, to, true, true},
      {"Segment is null.\n", mBoxModel, nullptr, to, true, true},
      {"Segment is null.\n", mBoxModel, from, nullptr, true, true},
      {"Output is null.\n", mBoxModel, from, to, false, false},
      {"The segment is not finite.\n", mBoxModel, from, inf, true, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    QelcLineSegIntersectResult r = marked(), before = marked();
    QelcLineSegIntersectResultList list;
    list.push_back(hitAt(1.0, 3));
    {
      ZyTest::LogCapture log;
      EXPECT_EQ(QelcLineSegIntersect(k.model, k.a, k.b, k.hit ? &r : nullptr, nullptr), 0);
      EXPECT_EQ(log.size(), 1u);
      EXPECT_TRUE(log.contains(std::string("QelcLineSegIntersect: ") + k.what, Zy::kLogDebug));
    }
    {
      ZyTest::LogCapture log;
      EXPECT_EQ(QelcLineSegIntersectList(k.model, k.a, k.b, k.list ? &list : nullptr, nullptr), 0);
      EXPECT_EQ(log.size(), 1u);
      EXPECT_TRUE(log.contains(std::string("QelcLineSegIntersectList: ") + k.what, Zy::kLogDebug));
    }
    EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].id, 3);
  }
}

}  // namespace
