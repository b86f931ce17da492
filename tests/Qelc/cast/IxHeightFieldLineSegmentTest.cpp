// The height-field query geometry's segment cast through the segment table: hits on a ramp (ids,
// distances, upward normals from above and below, a posed terrain), the nearer of a cell's two
// triangles, a walk across holes, misses that never walk, seeded segments over a bumpy field with
// holes against every triangle, the edge-crossing kernels, and refused input.
#include "IxHeightFieldLineSegment.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "CxRGHeightField.h"
#include "QelcCore.h"
#include "QelcHeightFieldQueryInterface.h"
#include "QelcModel.h"
#include "QelcPairQueries.h"
#include "QelcPrimitives.h"
#include "QelcRegisterInteractions.h"
#include "support/LogCapture.h"

namespace {

using Vec = ZyMath::Vector3T<double>;

class IxHeightFieldLineSegmentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QelcTerm();
    QelcInit(20, 20);
    QelcBoxRegisterType();
    QelcHeightFieldQueryInterfaceRegisterType();
    QelcHeightFieldQueryInterfacePrimitivesRegisterInteractions();
    mTerrain = QelcHeightFieldQueryInterfaceCreate([this](const Vec&, const Vec&) { return mField; });
    mModel = QelcModelCreate(mTerrain);
    QelcModelSetTransformPtr(mModel, mT);
  }
  void TearDown() override {
    QelcModelDestroy(mModel);
    QelcGeometryDestroy(mTerrain);
    CxRGHeightFieldDestroy(mField);
    QelcTerm();
  }

  // nx × ny vertices at unit spacing from the origin, height f(x, y); the cells listed disabled.
  template <class F>
  void makeField(int nx, int ny, F f, std::vector<std::array<int, 2>> holes = {}) {
    mHeights.resize(nx * ny);
    for (int j = 0; j < ny; ++j)
      for (int i = 0; i < nx; ++i) mHeights[j * nx + i] = f(double(i), double(j));
    mDisabled.fill(false);
    for (const auto& h : holes) mDisabled[h[1] * (nx - 1) + h[0]] = true;
    CxRGHeightFieldDestroy(mField);
    mField = CxRGHeightFieldCreate(mHeights.data(), holes.empty() ? nullptr : mDisabled.data(), nx, ny, 1.0, 1.0,
                                   0.0, 0.0);
    ASSERT_NE(mField, nullptr);
  }

  // A hit record filled with a pattern, so that an untouched one can be told.
  static QelcLineSegIntersectResult marked() {
    QelcLineSegIntersectResult r;
    std::memset(static_cast<void*>(&r), 0x5a, sizeof r);
    return r;
  }
  int cast(Vec from, Vec to, QelcLineSegIntersectResult* r) {
    return QelcLineSegGetIntersectFnPtr(kQelcGeometryHeightFieldQueryInterface)(mModel, from.data(), to.data(), r,
                                                                                nullptr);
  }

  std::vector<double> mHeights;
  std::array<bool, 256> mDisabled{};
  CxRGHeightField_* mField = nullptr;
  QelcHeightFieldQueryInterface* mTerrain = nullptr;
  QelcModel* mModel = nullptr;
  double mT[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

void expectVec(const double* got, const Vec& want, double tol, const char* what) {
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], tol) << what << " [" << k << "]";
}

}  // namespace

TEST_F(IxHeightFieldLineSegmentTest, TheRegistrarEntersTheCastForItsType) {
  EXPECT_EQ(QelcLineSegGetIntersectFnPtr(kQelcGeometryHeightFieldQueryInterface),
            IxHeightFieldQueryInterfaceLineSegment);
}

// 5 × 5 vertices, heights 0.5·x: the plane z = x/2 with normal (−0.5, 0, 1)/√1.25 in both
// triangles. At (1.25, 2.5) cell (1, 2) is hit in triangle 0 (id 2·(4·2 + 1) = 18), at x 1.75 in
// triangle 1 (id 19). From below the distance runs from z −5 and the normal still points up. Turned
// 90° about z and moved by (10, 0, 0), the local point (1.25, 2.5) lies at world (7.5, 1.25).
TEST_F(IxHeightFieldLineSegmentTest, ARampIsHitWithItsIdDistanceAndUpwardNormal) {
  makeField(5, 5, [](double x, double) { return 0.5 * x; });
  const double s = 1.0 / std::sqrt(1.25);
  const double turned[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 10, 0, 0, 1};
  const double identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  struct Case {
    const char* name;
    bool turned;
    Vec from, to;
    int id;
    double distance;
    Vec point, normal;
  } cases[] = {
      {"triangle 0", false, {1.25, 2.5, 5}, {1.25, 2.5, -5}, 18, 4.375, {1.25, 2.5, 0.625}, {-0.5 * s, 0, s}},
      {"triangle 1", false, {1.75, 2.5, 5}, {1.75, 2.5, -5}, 19, 4.125, {1.75, 2.5, 0.875}, {-0.5 * s, 0, s}},
      {"from below", false, {1.25, 2.5, -5}, {1.25, 2.5, 5}, 18, 5.625, {1.25, 2.5, 0.625}, {-0.5 * s, 0, s}},
      {"turned", true, {7.5, 1.25, 5}, {7.5, 1.25, -5}, 18, 4.375, {7.5, 1.25, 0.625}, {0, -0.5 * s, s}},
  };
  for (const Case& k : cases) {
    std::memcpy(mT, k.turned ? turned : identity, sizeof mT);
    QelcLineSegIntersectResult r = marked();
    ASSERT_EQ(cast(k.from, k.to, &r), 1) << k.name;
    EXPECT_EQ(r.model, mModel) << k.name;
    EXPECT_EQ(r.id, k.id) << k.name;
    EXPECT_NEAR(r.distance, k.distance, 1e-12) << k.name;
    expectVec(r.point, k.point, 1e-12, k.name);
    expectVec(r.normal, k.normal, 1e-12, k.name);
  }
}

// One cell with A = C = 0 and B = D = 1 folds along the diagonal B–D: triangle 0 is z = x + y,
// triangle 1 is x + y + z = 2. The level segment at z 0.5 along the other diagonal meets triangle 0
// at (0.25, 0.25) and triangle 1 at (0.75, 0.75); coming from the C corner, triangle 1 is met first
// (parameter 0.15/0.8 = 0.1875), and from the A corner triangle 0 is. A vertical segment through
// the diagonal of a flat cell meets both at one parameter: triangle 0 wins the tie.
TEST_F(IxHeightFieldLineSegmentTest, TheNearerOfACellsTwoTrianglesIsReported) {
  const double len = std::sqrt(1.28);
  const double third = 1.0 / std::sqrt(3.0);
  struct Case {
    const char* name;
    bool folded;
    Vec from, to;
    int id;
    double distance;
    Vec point, normal;
  } cases[] = {
      {"from C", true, {0.9, 0.9, 0.5}, {0.1, 0.1, 0.5}, 1, 0.1875 * len, {0.75, 0.75, 0.5}, {third, third, third}},
      {"from A", true, {0.1, 0.1, 0.5}, {0.9, 0.9, 0.5}, 0, 0.1875 * len, {0.25, 0.25, 0.5}, {-third, -third, third}},
      {"tie on the diagonal", false, {0.5, 0.5, 1}, {0.5, 0.5, -1}, 0, 1.0, {0.5, 0.5, 0}, {0, 0, 1}},
  };
  for (const Case& k : cases) {
    makeField(2, 2, [&](double x, double y) { return k.folded && x != y ? 1.0 : 0.0; });
    QelcLineSegIntersectResult r = marked();
    ASSERT_EQ(cast(k.from, k.to, &r), 1) << k.name;
    EXPECT_EQ(r.id, k.id) << k.name;
    EXPECT_NEAR(r.distance, k.distance, 1e-12) << k.name;
    expectVec(r.point, k.point, 1e-12, k.name);
    expectVec(r.normal, k.normal, 1e-12, k.name);
  }
}

// A flat strip of 3 × 1 cells. The segment (0.5, 0.5, 3.5) → (2.9, 0.5, −1.3) reaches z 0 at
// x = 0.5 + 2.4·3.5/4.8 = 2.25, in triangle 0 of cell 2 (id 4): a hole in the middle cell is
// crossed. A hole under the start is crossed too: (0.2, 0.5, 1) → (2.2, 0.5, −1) meets z 0 at
// x 1.2, triangle 0 of cell 1 (id 2). A segment coming down into the hole itself finds nothing.
TEST_F(IxHeightFieldLineSegmentTest, TheWalkCrossesDisabledCells) {
  struct Case {
    const char* name;
    int hole;
    Vec from, to;
    int hit, id;
    Vec point;
  } cases[] = {
      {"hole on the way", 1, {0.5, 0.5, 3.5}, {2.9, 0.5, -1.3}, 1, 4, {2.25, 0.5, 0}},
      {"hole at the start", 0, {0.2, 0.5, 1}, {2.2, 0.5, -1}, 1, 2, {1.2, 0.5, 0}},
      {"into the hole", 1, {1.5, 0.5, 1}, {1.6, 0.5, -1}, 0, 0, {}},
  };
  for (const Case& k : cases) {
    makeField(4, 2, [](double, double) { return 0.0; }, {{k.hole, 0}});
    QelcLineSegIntersectResult r = marked();
    ASSERT_EQ(cast(k.from, k.to, &r), k.hit) << k.name;
    if (!k.hit) continue;
    EXPECT_EQ(r.id, k.id) << k.name;
    expectVec(r.point, k.point, 1e-12, k.name);
    EXPECT_NEAR(r.distance, std::sqrt(((k.point - k.from).length2())), 1e-12) << k.name;
  }
}

// Misses: wholly above the highest or below the lowest vertex, a vertical segment beside the
// field, one leaving the field before it comes down: each stores the model and nothing else. A
// terrain that hands no patch leaves the record untouched.
TEST_F(IxHeightFieldLineSegmentTest, MissesStoreOnlyTheModel) {
  makeField(3, 3, [](double x, double y) { return x * y; });  // heights 0 to 4
  struct Case {
    const char* name;
    Vec from, to;
  } cases[] = {
      {"above", {0.5, 0.5, 4.5}, {1.5, 1.5, 4.1}},
      {"below", {0.5, 0.5, -0.1}, {1.5, 1.5, -2}},
      {"beside", {3.5, 1, 5}, {3.5, 1, -5}},
      {"leaving", {0.5, 0.5, 1}, {-1, 0.7, 0.5}},
  };
  for (const Case& k : cases) {
    QelcLineSegIntersectResult r = marked(), before = marked();
    EXPECT_EQ(cast(k.from, k.to, &r), 0) << k.name;
    before.model = mModel;
    EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0) << k.name;
  }
  CxRGHeightField_* field = mField;
  mField = nullptr;
  QelcLineSegIntersectResult r = marked(), before = marked();
  EXPECT_EQ(cast({0.5, 0.5, 5}, {0.5, 0.5, -5}, &r), 0);
  EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0);
  mField = field;
}

// Seeded segments over a bumpy 9 × 7 vertex field with three holes, against every triangle of
// every enabled cell (Möller–Trumbore): the walk reports the nearest crossing, on a triangle that
// is crossed there, or misses when nothing is crossed.
TEST_F(IxHeightFieldLineSegmentTest, SeededSegmentsFindTheNearestCrossedTriangle) {
  const int nx = 9, ny = 7;
  makeField(nx, ny, [](double x, double y) { return std::sin(1.3 * x) * std::cos(0.9 * y) + 0.2 * x; },
            {{2, 1}, {3, 3}, {6, 4}});
  struct Crossing {
    double t;
    int id;
  };
  auto crossings = [&](const Vec& a, const Vec& b) {
    std::vector<Crossing> out;
    const Vec d = b - a;
    for (int j = 0; j < ny - 1; ++j)
      for (int i = 0; i < nx - 1; ++i) {
        if (mDisabled[j * (nx - 1) + i]) continue;
        auto v = [&](int di, int dj) { return Vec(i + di, j + dj, mHeights[(j + dj) * nx + i + di]); };
        const Vec tris[2][3] = {{v(0, 0), v(1, 0), v(0, 1)}, {v(1, 0), v(1, 1), v(0, 1)}};
        for (int t = 0; t < 2; ++t) {
          const Vec e1 = tris[t][1] - tris[t][0], e2 = tris[t][2] - tris[t][0];
          const Vec p = d.cross(e2);
          const double det = e1.dot(p);
          if (std::fabs(det) < 1e-12) continue;
          const Vec s = a - tris[t][0];
          const double u = s.dot(p) / det;
          const Vec q = s.cross(e1);
          const double w = d.dot(q) / det, tt = e2.dot(q) / det;
          if (u < -1e-9 || w < -1e-9 || u + w > 1 + 1e-9 || tt < 0 || tt > 1) continue;
          out.push_back({tt, 2 * ((nx - 1) * j + i) + t});
        }
      }
    return out;
  };
  std::mt19937 rng(54);
  std::uniform_real_distribution<double> x(-1, nx), y(-1, ny), z(-2, 3);
  int hits = 0;
  for (int n = 0; n < 2000; ++n) {
    const Vec a(x(rng), y(rng), z(rng)), b(x(rng), y(rng), z(rng));
    const std::vector<Crossing> all = crossings(a, b);
    QelcLineSegIntersectResult r = marked();
    const int got = cast(a, b, &r);
    double nearest = 2.0;
    for (const Crossing& c : all) nearest = std::min(nearest, c.t);
    SCOPED_TRACE(n);
    if (all.empty()) {
      EXPECT_EQ(got, 0);
      continue;
    }
    ASSERT_EQ(got, 1);
    ++hits;
    const double len = (b - a).length();
    EXPECT_NEAR(r.distance, nearest * len, 1e-9);
    bool crossedThere = false;
    for (const Crossing& c : all) crossedThere |= c.id == r.id && std::fabs(c.t - nearest) < 1e-9;
    EXPECT_TRUE(crossedThere) << "id " << r.id;
  }
  EXPECT_GT(hits, 500);
}

TEST(IxHeightFieldLineSegmentKernels, EdgesAreCrossedAtTheirParameters) {
  double t = -1;
  // (0, 0)→(2, 2) crosses (0, 2)→(2, 0) half way; parallel segments never cross.
  EXPECT_TRUE(IxLinesegLineseg2D(0, 0, 2, 2, 0, 2, 2, 0, &t));
  EXPECT_DOUBLE_EQ(t, 0.5);
  EXPECT_FALSE(IxLinesegLineseg2D(0, 0, 2, 2, 1, 0, 3, 2, &t));
  // Into the unit square from (−1, 0.5): through the left edge at a quarter of (−1, 0.5)→(3, 0.5).
  EXPECT_TRUE(IxLinesegRect(0, 1, 0, 1, {-1, 0.5, 0}, {3, 0.5, 0}, &t));
  EXPECT_DOUBLE_EQ(t, 0.25);
  EXPECT_TRUE(IxLinesegRect(0, 1, 0, 1, {0.5, 0.5, 0}, {3, 0.5, 0}, &t));
  EXPECT_EQ(t, 0.0);
  EXPECT_FALSE(IxLinesegRect(0, 1, 0, 1, {-1, 2, 0}, {3, 2, 0}, &t));
  EXPECT_TRUE(IxLinesegTile(0, 1, 0, 1, {0.2, 0.2, 0}, {0.8, 0.8, 0}));
  EXPECT_FALSE(IxLinesegTile(0, 1, 0, 1, {1.2, 0.2, 0}, {1.8, 0.8, 0}));
  // Inside a triangle seen from above, its edges within 1e-14 included.
  EXPECT_TRUE(IsInsideTri({0, 0, 0}, {1, 0, 5}, {0, 1, 0}, {0.5, 0.5, 9}));
  EXPECT_FALSE(IsInsideTri({0, 0, 0}, {1, 0, 5}, {0, 1, 0}, {0.5, 0.5 + 1e-9, 9}));
  EXPECT_FALSE(IsInsideTri({0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0.5, 0, 0}));  // no area seen from above
}

TEST_F(IxHeightFieldLineSegmentTest, CellsAreFoundByTruncationAndRefusedWhenDisabled) {
  makeField(4, 3, [](double x, double y) { return x + 10 * y; }, {{2, 1}});
  int i = -1, j = -1;
  EXPECT_TRUE(GetTileIndices(mField, 2.7, 1.2, &i, &j));
  EXPECT_EQ(i, 2);
  EXPECT_EQ(j, 1);
  EXPECT_FALSE(GetTileIndices(mField, 3.0, 1.2, &i, &j));  // the far border has no cell
  EXPECT_FALSE(GetTileIndices(mField, 1e300, 1.2, &i, &j));
  double x0, x1, y0, y1, h[4];
  EXPECT_FALSE(GetTileCoord(mField, 2, 1, &x0, &x1, &y0, &y1, h));
  EXPECT_FALSE(GetTileCoord(mField, 3, 0, &x0, &x1, &y0, &y1, h));
  ASSERT_TRUE(GetTileCoord(mField, 1, 1, &x0, &x1, &y0, &y1, h));
  EXPECT_EQ((std::vector<double>{x0, x1, y0, y1}), (std::vector<double>{1, 2, 1, 2}));
  EXPECT_EQ((std::vector<double>(h, h + 4)), (std::vector<double>{11, 12, 22, 21}));  // A, B, C, D
}

// Each refusal logs one debug line and leaves the record as it was.
TEST_F(IxHeightFieldLineSegmentTest, BadInputIsRefused) {
  makeField(3, 3, [](double, double) { return 0.0; });
  QelcGeometry* box = QelcBoxCreate(1, 1, 1);
  QelcModel* boxModel = QelcModelCreate(box);
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  double from[3] = {0.5, 0.5, 1}, to[3] = {0.5, 0.5, -1}, bad[3] = {0.5, nan, 1}, far[3] = {0.5, 0.5, -inf};
  QelcLineSegIntersectResult r = marked();
  struct Case {
    const char* message;
    QelcModel* model;
    double *from, *to;
    QelcLineSegIntersectResult* hit;
  } cases[] = {
      {"Model is null.\n", nullptr, from, to, &r},
      {"Input is null.\n", mModel, nullptr, to, &r},
      {"Input is null.\n", mModel, from, nullptr, &r},
      {"Output is null.\n", mModel, from, to, nullptr},
      {"The model's geometry is not a height-field query geometry.\n", boxModel, from, to, &r},
      {"The segment is not finite.\n", mModel, bad, to, &r},
      {"The segment is not finite.\n", mModel, from, far, &r},
  };
  for (const Case& k : cases) {
    const QelcLineSegIntersectResult before = marked();
    ZyTest::LogCapture log;
    EXPECT_EQ(IxHeightFieldQueryInterfaceLineSegment(k.model, k.from, k.to, k.hit, nullptr), 0) << k.message;
    EXPECT_EQ(log.size(), 1u) << k.message;
    EXPECT_TRUE(log.contains(std::string("IxHeightFieldQueryInterfaceLineSegment: ") + k.message, Zy::kLogDebug));
    EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0) << k.message;
  }
  QelcModelDestroy(boxModel);
  QelcGeometryDestroy(box);
}

// Through the dispatch: a ridge along y (heights 0, 1, 0 at x 0, 1, 2) cut by the level segment at
// z 0.5 from x −1 to 3 is entered at x 0.5 (distance 1.5, normal (−1, 0, 1)/√2, triangle 0) and
// left at x 1.5 (distance 2.5, normal (1, 0, 1)/√2, triangle 2 of cell 1): the list gathers both
// from repeated single hits. A miss through the single dispatch clears id and childModel.
TEST_F(IxHeightFieldLineSegmentTest, TheListDispatchGathersBothSidesOfARidge) {
  makeField(3, 2, [](double x, double) { return x == 1.0 ? 1.0 : 0.0; });
  const double h = 1.0 / std::sqrt(2.0);
  double from[3] = {-1, 0.3, 0.5}, to[3] = {3, 0.3, 0.5};
  QelcLineSegIntersectResultList list;
  ASSERT_EQ(QelcLineSegIntersectList(mModel, from, to, &list, nullptr), 2);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].id, 0);
  EXPECT_NEAR(list[0].distance, 1.5, 1e-9);
  expectVec(list[0].point, {0.5, 0.3, 0.5}, 1e-12, "entry");
  expectVec(list[0].normal, {-h, 0, h}, 1e-12, "entry normal");
  EXPECT_EQ(list[1].id, 2);
  EXPECT_NEAR(list[1].distance, 2.5, 1e-9);
  expectVec(list[1].point, {1.5, 0.3, 0.5}, 1e-12, "exit");
  expectVec(list[1].normal, {h, 0, h}, 1e-12, "exit normal");
  for (unsigned i = 0; i < list.size(); ++i) EXPECT_EQ(list[i].model, mModel);

  double above[3] = {0.5, 0.3, 3}, higher[3] = {1.5, 0.3, 2};
  QelcLineSegIntersectResult r = marked();
  EXPECT_EQ(QelcLineSegIntersect(mModel, above, higher, &r, nullptr), 0);
  EXPECT_EQ(r.id, -1);
  EXPECT_EQ(r.childModel, nullptr);
  EXPECT_EQ(r.model, mModel);
}
