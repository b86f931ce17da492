// The triangle list's segment casts over a strip of unit squares at z 0 (and a roof triangle above
// one of them) that a counting segment generator hands out piece by piece: which pieces are asked
// for, hits with their points, distances and stored normals, the coherent retry through the
// by-index generator, the one-triangle casts, and refused input.
#include "IxTriangleListLineSegment.h"

#include <ZyMath/Vector3T.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "QelcCore.h"
#include "QelcModel.h"
#include "QelcModelPair.h"
#include "QelcPairQueries.h"
#include "QelcPrimitives.h"
#include "QelcTriangleList.h"
#include "support/LogCapture.h"

namespace {

using Vec = ZyMath::Vector3T<double>;

constexpr int kSquares = 20;
constexpr int kRoofId = 100;

// Square i of the strip [0, 20] × [0, 1] at z 0 holds triangles 2i = (i, 0), (i + 1, 0), (i, 1) and
// 2i + 1 = (i + 1, 0), (i + 1, 1), (i, 1), normal +z. The roof, when on, is triangle 100 at z 0.1
// over the lower half of square 5. The list's box is [0, 20] × [0, 1] × [−0.5, 0.5].
class IxTriangleListLineSegmentTest : public ::testing::Test {
 protected:
  struct Source {
    lsVec3 corners[3];
    int64_t id;
  };
  struct Piece {
    lsVec3 start, end;
  };

  void SetUp() override {
    QelcTerm();
    QelcInit(20, 20);
    QelcBoxRegisterType();
    QelcTriangleListRegisterType();
    QelcTriangleListLineSegmentRegisterInteraction();
    for (int i = 0; i < kSquares; ++i) {
      const double x = i;
      mSource.push_back({{{x, 0, 0}, {x + 1, 0, 0}, {x, 1, 0}}, 2 * i});
      mSource.push_back({{{x + 1, 0, 0}, {x + 1, 1, 0}, {x, 1, 0}}, 2 * i + 1});
    }
    mSource.push_back({{{5, 0, 0.1}, {6, 0, 0.1}, {5, 1, 0.1}}, kRoofId});
    mList = QelcTriangleListCreate2(nullptr, nullptr, segmentGenerator, 0, 0, 0);
    const double min[3] = {0, 0, -0.5}, max[3] = {kSquares, 1, 0.5};
    QelcTriangleListSetBB(mList, min, max);
    QelcTriangleListSetUserData(mList, this);
    QelcTriangleListSetByIndexGenerator(mList, byIndexGenerator);
    mModel = QelcModelCreate(&mList->header);
    QelcModelSetTransformPtr(mModel, mT);
    mScratch = QelcTriangleListCreate(nullptr, 0, 0, 0);
    QelcTriangleListSetList(mScratch, mBuffer, 0, kCapacity);
  }
  void TearDown() override {
    QelcModelDestroy(mModel);
    QelcTriangleListDestroy(mList);
    QelcTriangleListDestroy(mScratch);
    QelcTerm();
  }

  static IxTriangleListLineSegmentTest* self(const QelcTriangleList* list) {
    return static_cast<IxTriangleListLineSegmentTest*>(list->userData);
  }
  void put(QelcTriangleList* list, const Source& s) {
    if (list->count >= list->capacity) return;
    QelcUserTriangle& t = list->triangles[list->count++];
    QelcUserTriangleInit(&t);
    for (int k = 0; k < 3; ++k) t.vertices[k] = const_cast<lsVec3*>(&s.corners[k]);
    t.normal = mUp;
    t.id = s.id;
  }
  // The triangles whose x range meets the piece's, within 0.1.
  static int segmentGenerator(QelcModelPair* pair, const lsVec3* start, const lsVec3* end, QelcTriangleList* list) {
    IxTriangleListLineSegmentTest* t = self(list);
    t->mPieces.push_back({*start, *end});
    t->mPairs.push_back(*pair);
    const double lo = std::min(start->x, end->x) - 0.1, hi = std::max(start->x, end->x) + 0.1;
    for (const Source& s : t->mSource) {
      if (s.id == kRoofId && !t->mRoof) continue;
      const double x0 = std::min({s.corners[0].x, s.corners[1].x, s.corners[2].x});
      const double x1 = std::max({s.corners[0].x, s.corners[1].x, s.corners[2].x});
      if (x1 >= lo && x0 <= hi) t->put(list, s);
    }
    return static_cast<int>(list->count);
  }
  static int byIndexGenerator(QelcModelPair* pair, int count, const int64_t* ids, QelcTriangleList* list) {
    IxTriangleListLineSegmentTest* t = self(list);
    t->mPairs.push_back(*pair);
    list->count = 0;
    for (int k = 0; k < count; ++k) {
      t->mByIndex.push_back(ids[k]);
      for (const Source& s : t->mSource)
        if (s.id == ids[k]) t->put(list, s);
    }
    return static_cast<int>(list->count);
  }

  // A fresh record holding the scratch list, or one that last hit triangle id on this model.
  QelcLineSegIntersectResult record(int id = -1, int firstHitOnly = 0) {
    QelcLineSegIntersectResult r;
    std::memset(static_cast<void*>(&r), 0, sizeof r);
    r.model = id >= 0 ? mModel : nullptr;
    r.id = id;
    r.firstHitOnly = firstHitOnly;
    r.triangleList = mScratch;
    return r;
  }
  int cast(Vec from, Vec to, QelcLineSegIntersectResult* r) {
    mPieces.clear();
    mByIndex.clear();
    mPairs.clear();
    return QelcLineSegGetIntersectFnPtr(kQelcGeometryTriangleList)(mModel, from.data(), to.data(), r, nullptr);
  }

  static constexpr uint32_t kCapacity = 64;
  std::vector<Source> mSource;
  double mUp[3] = {0, 0, 1};
  bool mRoof = false;
  QelcUserTriangle mBuffer[kCapacity];
  QelcTriangleList* mList = nullptr;
  QelcTriangleList* mScratch = nullptr;
  QelcModel* mModel = nullptr;
  double mT[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::vector<Piece> mPieces;
  std::vector<int64_t> mByIndex;
  std::vector<QelcModelPair> mPairs;
};

void expectVec(const double* got, const Vec& want, double tol, const char* what) {
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], tol) << what << " [" << k << "]";
}

}  // namespace

// A short segment inside the grown box is one piece, from its start to its end; it crosses the
// floor half way, at (3.4, 0.7), in triangle 2·3 + 1 (x + y > 4 in square 3), and the generator sees
// a pair without first model whose second model is the cast model. From below the stored normal
// (+z) is still reported. Posed (turned 90° about z, moved by (10, 0, 1)), the hit and its normal
// turn with the list.
TEST_F(IxTriangleListLineSegmentTest, AShortSegmentIsOnePieceAndReportsTheStoredNormal) {
  const double turned[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 10, 0, 1, 1};
  struct Case {
    const char* name;
    bool turned;
    Vec from, to, point, normal;
  } cases[] = {
      {"from above", false, {3.2, 0.7, 0.3}, {3.6, 0.7, -0.3}, {3.4, 0.7, 0}, {0, 0, 1}},
      {"from below", false, {3.6, 0.7, -0.3}, {3.2, 0.7, 0.3}, {3.4, 0.7, 0}, {0, 0, 1}},
      {"posed", true, {9.3, 3.2, 1.3}, {9.3, 3.6, 0.7}, {9.3, 3.4, 1}, {0, 0, 1}},
  };
  for (const Case& k : cases) {
    if (k.turned) std::memcpy(mT, turned, sizeof mT);
    QelcLineSegIntersectResult r = record();
    ASSERT_EQ(cast(k.from, k.to, &r), 1) << k.name;
    EXPECT_EQ(r.id, 7) << k.name;
    expectVec(r.point, k.point, 1e-12, k.name);
    expectVec(r.normal, k.normal, 1e-12, k.name);
    EXPECT_NEAR(r.distance, 0.5 * (k.to - k.from).length(), 1e-12) << k.name;
    ASSERT_EQ(mPieces.size(), 1u) << k.name;
    EXPECT_NEAR(mPieces[0].start.x, k.turned ? 3.2 : k.from[0], 1e-12) << k.name;
    EXPECT_NEAR(mPieces[0].end.x, k.turned ? 3.6 : k.to[0], 1e-12) << k.name;
    EXPECT_EQ(mPairs[0].modelA, nullptr) << k.name;
    EXPECT_EQ(mPairs[0].modelB, mModel) << k.name;
  }
}

// Over the strip at z 0.3 from x −5 to 25: the part inside the box grown by 0.1 runs from x −0.1
// to 20.1 (span 20.2). With the step derived from the box, its smallest side 1.2 gives
// trunc(20.2/1.2) = 16 pieces; a step of 5 gives 4, raised to 10; a step of 0.1 gives 202, lowered to
// 100. The pieces follow one another from the entry, each span/n long; nothing is hit.
TEST_F(IxTriangleListLineSegmentTest, ALongSegmentIsCutIntoTenToAHundredPieces) {
  struct Case {
    double step;
    size_t pieces;
  } cases[] = {{0.0, 16}, {5.0, 10}, {0.1, 100}};
  for (const Case& k : cases) {
    mList->segmentStepLength = k.step;
    QelcLineSegIntersectResult r = record();
    EXPECT_EQ(cast({-5, 0.5, 0.3}, {25, 0.5, 0.3}, &r), 0) << k.step;
    EXPECT_EQ(r.id, -1);
    ASSERT_EQ(mPieces.size(), k.pieces) << k.step;
    const double piece = 20.2 / k.pieces;
    for (size_t i = 0; i < mPieces.size(); ++i) {
      EXPECT_NEAR(mPieces[i].start.x, -0.1 + i * piece, 1e-9) << k.step << " piece " << i;
      EXPECT_NEAR(mPieces[i].end.x - mPieces[i].start.x, piece, 1e-9) << k.step << " piece " << i;
    }
  }
}

// Segments that miss the box grown by 0.1 (above it, beside it, ending before it) and one of zero
// length call no generator; one inside the margin is asked about and misses.
TEST_F(IxTriangleListLineSegmentTest, SegmentsOutsideTheGrownBoxCallNoGenerator) {
  struct Case {
    const char* name;
    Vec from, to;
    size_t pieces;
  } cases[] = {
      {"above the margin", {2, 0.5, 0.65}, {8, 0.5, 0.65}, 0},
      {"beside", {2, 1.2, 0.3}, {2, 1.2, -0.3}, 0},
      {"ending before", {-3, 0.5, 0.3}, {-0.2, 0.5, 0.1}, 0},
      {"zero length", {2, 0.5, 0.3}, {2, 0.5, 0.3}, 0},
      {"in the margin", {2, 0.5, 0.55}, {3, 0.5, 0.55}, 1},
  };
  for (const Case& k : cases) {
    QelcLineSegIntersectResult r = record();
    EXPECT_EQ(cast(k.from, k.to, &r), 0) << k.name;
    EXPECT_EQ(mPieces.size(), k.pieces) << k.name;
    EXPECT_TRUE(mByIndex.empty()) << k.name;
  }
}

// The first piece that yields a hit ends the search: the segment (0.25, 0.2, 0.4) → (4.25, 0.2,
// −0.4) lies inside the grown box and is 4.08 long, so it is cut into 10 pieces of 0.4 along x. It
// crosses the floor at x 2.25, in triangle 4 of square 2, which the fifth piece (x 1.85 to 2.25)
// is the first to be handed; no later piece is asked for.
TEST_F(IxTriangleListLineSegmentTest, TheFirstPieceWithAHitEndsTheSearch) {
  QelcLineSegIntersectResult r = record();
  ASSERT_EQ(cast({0.25, 0.2, 0.4}, {4.25, 0.2, -0.4}, &r), 1);
  EXPECT_EQ(r.id, 4);
  expectVec(r.point, {2.25, 0.2, 0}, 1e-12, "point");
  EXPECT_NEAR(r.distance, 0.5 * std::sqrt(16 + 0.64), 1e-12);
  ASSERT_EQ(mPieces.size(), 5u);
  EXPECT_NEAR(mPieces.back().start.x, 1.85, 1e-12);
}

// A record that last hit triangle k of this model has k tried first. With first-hit-only the
// by-index generator alone is asked. Without it the segment is cut at that hit and one piece of the
// cut segment is searched: nothing nearer keeps k (at its own distance); the roof above square 5,
// met first at 0.35 of the cut's 0.45, replaces it (the cut is searched up to its end). A stale k that the segment misses is dropped and the whole segment is
// searched. A record of another model is not coherent.
TEST_F(IxTriangleListLineSegmentTest, TheLastHitTriangleIsTriedFirst) {
  const Vec down[2] = {{5.3, 0.3, 0.45}, {5.3, 0.3, -0.45}};  // floor triangle 10 at distance 0.45
  struct Case {
    const char* name;
    bool roof;
    int last, firstHitOnly;
    bool otherModel;
    int id;
    double distance;
    size_t pieces;
  } cases[] = {
      {"first hit only", true, 10, 1, false, 10, 0.45, 0},
      {"nothing nearer", false, 10, 0, false, 10, 0.45, 1},
      {"roof nearer", true, 10, 0, false, kRoofId, 0.35, 1},
      {"stale", false, 12, 0, false, 10, 0.45, 1},
      {"another model", false, 10, 0, true, 10, 0.45, 1},
  };
  for (const Case& k : cases) {
    mRoof = k.roof;
    QelcLineSegIntersectResult r = record(k.last, k.firstHitOnly);
    QelcModel other{};
    if (k.otherModel) r.model = &other;
    ASSERT_EQ(cast(down[0], down[1], &r), 1) << k.name;
    EXPECT_EQ(r.id, k.id) << k.name;
    EXPECT_NEAR(r.distance, k.distance, 1e-12) << k.name;
    expectVec(r.point, {5.3, 0.3, 0.45 - k.distance}, 1e-12, k.name);
    expectVec(r.normal, {0, 0, 1}, 0, k.name);
    EXPECT_EQ(mPieces.size(), k.pieces) << k.name;
    EXPECT_EQ(mByIndex, k.otherModel ? std::vector<int64_t>{} : std::vector<int64_t>{k.last}) << k.name;
    if (!k.otherModel) {
      EXPECT_EQ(mPairs[0].modelA, nullptr) << k.name;
      EXPECT_EQ(mPairs[0].modelB, mModel) << k.name;
    }
  }
}

// One given triangle: triangle 7 of square 3 is crossed from below with its stored normal; an
// index past the list's count is refused.
TEST_F(IxTriangleListLineSegmentTest, OneTriangleOfTheListIsCastAgainst) {
  std::vector<QelcUserTriangle> own(mSource.size());
  QelcTriangleListSetList(mList, own.data(), 0, static_cast<uint32_t>(own.size()));
  for (const Source& s : mSource) put(mList, s);
  double from[3] = {3.6, 0.6, -0.3}, to[3] = {3.6, 0.6, 0.3};
  QelcLineSegIntersectResult r = record();
  ASSERT_EQ(IxTriangleListTriangleLineSegment(mModel, from, to, 7, &r), 1);
  EXPECT_EQ(r.id, 7);
  expectVec(r.point, {3.6, 0.6, 0}, 1e-12, "point");
  expectVec(r.normal, {0, 0, 1}, 0, "normal");
  EXPECT_NEAR(r.distance, 0.3, 1e-12);
  EXPECT_EQ(IxModelTriangleLineSegment(mModel, from, to, &own[6], &r), 0);  // beside triangle 6
  ZyTest::LogCapture log;
  EXPECT_EQ(IxTriangleListTriangleLineSegment(mModel, from, to, static_cast<int>(mList->count), &r), 0);
  EXPECT_TRUE(log.contains("IxTriangleListTriangleLineSegment: The index 41 is outside the list's 41 triangles.\n",
                           Zy::kLogDebug));
  EXPECT_EQ(log.size(), 1u);
  QelcTriangleListSetList(mList, nullptr, 0, 0);
}

// Each refusal logs one debug line and leaves the record as it was.
TEST_F(IxTriangleListLineSegmentTest, BadInputIsRefused) {
  QelcGeometry* box = QelcBoxCreate(1, 1, 1);
  QelcModel* boxModel = QelcModelCreate(box);
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  double from[3] = {3.2, 0.6, 0.3}, to[3] = {3.6, 0.6, -0.3}, bad[3] = {nan, 0.6, 0.3}, far[3] = {3, inf, 0};
  QelcLineSegIntersectResult r = record(), bare = record();
  bare.triangleList = nullptr;
  struct Case {
    const char* function;
    const char* message;
    std::function<int()> call;
    QelcLineSegIntersectResult* hit;
  } cases[] = {
      {"IxTriangleListLineSegment", "Model is null.\n",
       [&] { return IxTriangleListLineSegment(nullptr, from, to, &r, nullptr); }, &r},
      {"IxTriangleListLineSegment", "Input is null.\n",
       [&] { return IxTriangleListLineSegment(mModel, nullptr, to, &r, nullptr); }, &r},
      {"IxTriangleListLineSegment", "Output is null.\n",
       [&] { return IxTriangleListLineSegment(mModel, from, to, nullptr, nullptr); }, &r},
      {"IxTriangleListLineSegment", "The model's geometry is not a triangle list.\n",
       [&] { return IxTriangleListLineSegment(boxModel, from, to, &r, nullptr); }, &r},
      {"IxTriangleListLineSegment", "The segment is not finite.\n",
       [&] { return IxTriangleListLineSegment(mModel, bad, to, &r, nullptr); }, &r},
      {"IxTriangleListLineSegment", "The segment is not finite.\n",
       [&] { return IxTriangleListLineSegment(mModel, from, far, &r, nullptr); }, &r},
      {"IxTriangleListLineSegment", "The hit record has no scratch triangle list.\n",
       [&] { return IxTriangleListLineSegment(mModel, from, to, &bare, nullptr); }, &bare},
      {"IxModelTriangleLineSegment", "Triangle is null.\n",
       [&] { return IxModelTriangleLineSegment(mModel, from, to, nullptr, &r); }, &r},
      {"IxModelTriangleLineSegment", "The model's geometry is not a triangle list.\n",
       [&] { return IxModelTriangleLineSegment(boxModel, from, to, mBuffer, &r); }, &r},
      {"IxTriangleListTriangleLineSegment", "The index -1 is outside the list's 0 triangles.\n",
       [&] { return IxTriangleListTriangleLineSegment(mModel, from, to, -1, &r); }, &r},
      {"IxTriangleListTriangleLineSegment", "The segment is not finite.\n",
       [&] { return IxTriangleListTriangleLineSegment(mModel, bad, to, 0, &r); }, &r},
  };
  for (const Case& k : cases) {
    const QelcLineSegIntersectResult before = *k.hit;
    mPieces.clear();
    ZyTest::LogCapture log;
    EXPECT_EQ(k.call(), 0) << k.message;
    EXPECT_EQ(log.size(), 1u) << k.message;
    EXPECT_TRUE(log.contains(std::string(k.function) + ": " + k.message, Zy::kLogDebug)) << k.message;
    EXPECT_EQ(std::memcmp(k.hit, &before, sizeof before), 0) << k.message;
    EXPECT_TRUE(mPieces.empty()) << k.message;
  }
  QelcModelDestroy(boxModel);
  QelcGeometryDestroy(box);
}

// Through the dispatch: a second cast with the same record tries the last hit triangle first, so
// the by-index generator is asked for triangle 10 and one piece of the cut segment is searched.
// The list dispatch gathers the roof (0.35) and the floor (0.45) below it from repeated single
// hits, each restart searching afresh.
TEST_F(IxTriangleListLineSegmentTest, TheDispatchKeepsCoherenceAndGathersHitsInOrder) {
  double from[3] = {5.3, 0.3, 0.45}, to[3] = {5.3, 0.3, -0.45};
  QelcLineSegIntersectResult r = record();
  mPieces.clear();
  ASSERT_EQ(QelcLineSegIntersect(mModel, from, to, &r, nullptr), 1);
  EXPECT_EQ(r.id, 10);
  EXPECT_TRUE(mByIndex.empty());
  mPieces.clear();
  ASSERT_EQ(QelcLineSegIntersect(mModel, from, to, &r, nullptr), 1);
  EXPECT_EQ(r.id, 10);
  EXPECT_EQ(mByIndex, std::vector<int64_t>{10});
  EXPECT_EQ(mPieces.size(), 1u);

  mRoof = true;
  mByIndex.clear();
  QelcLineSegIntersectResultList list;
  list.triangleList = mScratch;
  ASSERT_EQ(QelcLineSegIntersectList(mModel, from, to, &list, nullptr), 2);
  EXPECT_EQ(list[0].id, kRoofId);
  EXPECT_NEAR(list[0].distance, 0.35, 1e-9);
  EXPECT_EQ(list[1].id, 10);
  EXPECT_NEAR(list[1].distance, 0.45, 1e-9);
  EXPECT_TRUE(mByIndex.empty());
}
