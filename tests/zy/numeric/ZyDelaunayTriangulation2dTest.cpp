#include <QelMemoryAPI.h>
#include <Zy/ZyDelaunayTriangulation2d>
#include <Zy/ZyRandomNumberGenerator>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "support/CountingMemoryAPI.h"
#include "support/LogCapture.h"

namespace {

using Vector2 = ZyMath::Vector2T<double>;

// Counts the live blocks of slots 0, 1 and 3 of the memory table.
class CountingMemoryAPI {
 public:
  CountingMemoryAPI() : mSaved(QelMemoryAPI), mTable(*QelMemoryAPI) {
    sLive = sCleared = 0;
    sCreate = mSaved->create;
    sCreateCleared = mSaved->createCleared;
    sDestroy = mSaved->destroy;
    mTable.create = [](size_t n) -> void* {
      void* p = sCreate(n);
      if (p) ++sLive;
      return p;
    };
    mTable.createCleared = [](size_t n) -> void* {
      void* p = sCreateCleared(n);
      if (p) ++sLive, ++sCleared;
      return p;
    };
    mTable.destroy = [](void* p) {
      if (p) --sLive;
      sDestroy(p);
    };
    QelMemoryAPI = &mTable;
  }
  ~CountingMemoryAPI() { QelMemoryAPI = mSaved; }
  static int live() { return sLive; }
  static int cleared() { return sCleared; }

 private:
  static inline int sLive = 0, sCleared = 0;
  static inline void* (*sCreate)(size_t) = nullptr;
  static inline void* (*sCreateCleared)(size_t) = nullptr;
  static inline void (*sDestroy)(void*) = nullptr;
  QelMemoryAPIStruct* mSaved;
  QelMemoryAPIStruct mTable;
};

std::set<int> triangleOf(Zy::ZyDelaunayTriangulation2d& t, const Vector2& p) {
  int idx[3] = {-1, -1, -1};
  t.locatePointInTriangulation(p, idx);
  return {idx[0], idx[1], idx[2]};
}

// Locates p and returns its weights in the triangle found; false when none was found.
bool locateAndWeigh(Zy::ZyDelaunayTriangulation2d& t, const std::vector<Vector2>& pts, const Vector2& p, int idx[3],
                    double w[3]) {
  idx[0] = idx[1] = idx[2] = -1;
  t.locatePointInTriangulation(p, idx);
  if (idx[0] < 0 || idx[1] < 0 || idx[2] < 0) return false;
  Zy::computeBarycentricCoords(pts[idx[0]], pts[idx[1]], pts[idx[2]], p, &w[0], &w[1], &w[2]);
  return true;
}

}  // namespace

TEST(ZyDelaunayTriangulation2d, SquareWithItsCentreGivesFourTriangles) {
  std::vector<Vector2> pts = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0.5, 0.5}};
  Zy::ZyDelaunayTriangulation2d t;
  ZyTest::LogCapture log(Zy::kLogDebug);
  ASSERT_TRUE(t.build(pts.size(), pts.data()));
  EXPECT_EQ(log.size(), 0u) << "qhull has nothing to report (and no output file to miss) for a sound input";
  // Each quarter of the square, entered near the middle of its outer edge.
  const std::set<std::set<int>> expected = {{0, 1, 4}, {1, 2, 4}, {2, 3, 4}, {3, 0, 4}};
  std::set<std::set<int>> found;
  for (const Vector2& p : {Vector2(0.5, 0.1), Vector2(0.9, 0.5), Vector2(0.5, 0.9), Vector2(0.1, 0.5)})
    found.insert(triangleOf(t, p));
  EXPECT_EQ(found, expected);
}

TEST(ZyDelaunayTriangulation2d, RandomInteriorPointsAreReproducedByTheirWeights) {
  Zy::ZyRandomNumberGenerator g;
  std::vector<Vector2> pts = {{-2, -1}, {3, -1}, {3, 4}, {-2, 4}};  // hull corners
  for (int i = 0; i < 60; ++i) pts.emplace_back(g.generateInRange(-2, 3), g.generateInRange(-1, 4));
  Zy::ZyDelaunayTriangulation2d t;
  ASSERT_TRUE(t.build(pts.size(), pts.data()));
  for (int i = 0; i < 500; ++i) {
    const Vector2 p(g.generateInRange(-1.99, 2.99), g.generateInRange(-0.99, 3.99));
    int idx[3];
    double w[3];
    ASSERT_TRUE(locateAndWeigh(t, pts, p, idx, w)) << "query " << i;
    EXPECT_NEAR(w[0] + w[1] + w[2], 1.0, 1e-12);
    for (int k = 0; k < 3; ++k) EXPECT_GE(w[k], -1e-9) << "the triangle found contains the point, query " << i;
    const Vector2 back = pts[idx[0]] * w[0] + pts[idx[1]] * w[1] + pts[idx[2]] * w[2];
    EXPECT_NEAR(back.x(), p.x(), 1e-12) << "query " << i;
    EXPECT_NEAR(back.y(), p.y(), 1e-12) << "query " << i;
  }
}

// The joggle makes slivers of the collinear points along a grid's border; a point on the
// border must still be located in a triangle with area that contains it, whatever the seed.
TEST(ZyDelaunayTriangulation2d, GridBorderPointsLandInTrianglesThatContainThem) {
  std::vector<Vector2> pts;
  for (int i = 0; i <= 8; ++i)
    for (int j = 0; j <= 5; ++j) pts.emplace_back(1000.0 + 0.1 * i, -500.0 + 0.1 * j);
  for (int seed = 2; seed < 80; ++seed) {
    Zy::ZyDelaunayTriangulation2d t;
    t.setTriangulationFlags(("qhull Pp Qbb QJ d QR-" + std::to_string(seed)).c_str());
    ASSERT_TRUE(t.build(pts.size(), pts.data()));
    for (const Vector2& p : pts) {
      if (p.x() > 1000.05 && p.x() < 1000.75 && p.y() > -499.95 && p.y() < -499.55) continue;  // interior
      int idx[3];
      double w[3];
      ASSERT_TRUE(locateAndWeigh(t, pts, p, idx, w)) << "seed " << seed;
      const double area = (pts[idx[1]] - pts[idx[0]]).cross(pts[idx[2]] - pts[idx[0]]);
      EXPECT_GT(std::fabs(area), 1e-4) << "a triangle, not a sliver; seed " << seed;
      for (int k = 0; k < 3; ++k)
        ASSERT_GE(w[k], -1e-9) << "seed " << seed << " point (" << p.x() << ", " << p.y() << ")";
    }
  }
}

// qhull lifts to x^2 + y^2 with absolute thresholds; samples far from the origin or spread
// over a tiny or a huge area must be triangulated as well as unit-sized ones.
TEST(ZyDelaunayTriangulation2d, OffsetAndScaleOfTheSamplesDoNotMatter) {
  const struct {
    double offset, extent;
  } cases[] = {{0, 1}, {0, 1e-12}, {0, 1e-300}, {0, 1e12}, {0, 1e300}, {1e6, 1}, {-1e9, 1}, {3e8, 10}};
  for (const auto& c : cases) {
    Zy::ZyRandomNumberGenerator g;
    std::vector<Vector2> unit = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 30; ++i) unit.emplace_back(g.generate(1.0), g.generate(1.0));
    std::vector<Vector2> pts;
    for (const Vector2& u : unit) pts.emplace_back(c.offset + c.extent * u.x(), c.offset + c.extent * u.y());
    Zy::ZyDelaunayTriangulation2d t;
    ASSERT_TRUE(t.build(pts.size(), pts.data())) << "offset " << c.offset << " extent " << c.extent;
    for (int i = 0; i < 50; ++i) {
      const Vector2 u(0.01 + 0.98 * g.generate(1.0), 0.01 + 0.98 * g.generate(1.0));
      const Vector2 p(c.offset + c.extent * u.x(), c.offset + c.extent * u.y());
      int idx[3];
      double w[3];
      ASSERT_TRUE(locateAndWeigh(t, pts, p, idx, w)) << "offset " << c.offset << " extent " << c.extent;
      for (int k = 0; k < 3; ++k)
        ASSERT_GE(w[k], -1e-6) << "the triangle contains the point; offset " << c.offset << " extent " << c.extent;
      const Vector2 back = unit[idx[0]] * w[0] + unit[idx[1]] * w[1] + unit[idx[2]] * w[2];
      EXPECT_NEAR(back.x(), u.x(), 1e-6) << "offset " << c.offset << " extent " << c.extent;
      EXPECT_NEAR(back.y(), u.y(), 1e-6) << "offset " << c.offset << " extent " << c.extent;
    }
  }
}

// qhull neither checks its input nor survives an error outside its own build: NaN and infinite
// samples are refused, and a query whose lifted coordinate overflows finds nothing.
TEST(ZyDelaunayTriangulation2d, NonFiniteSamplesAndOverflowingQueriesAreSafe) {
  ZyTest::LogCapture log;
  Zy::ZyDelaunayTriangulation2d t;
  for (double bad : {double(NAN), HUGE_VAL, -HUGE_VAL}) {
    std::vector<Vector2> pts = {{0, 0}, {1, 0}, {bad, 0.5}, {0, 1}, {1, 1}};
    EXPECT_FALSE(t.build(pts.size(), pts.data())) << bad;
    EXPECT_TRUE(log.contains("ZyDelaunayTriangulation2d::build: point 2 is not finite.\n", Zy::kLogDebug));
  }
  std::vector<Vector2> pts = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0.5, 0.5}};
  ASSERT_TRUE(t.build(pts.size(), pts.data()));
  for (const Vector2& far : {Vector2(1e308, -1e308), Vector2(-1e200, 1e160), Vector2(1e155, 1e155)}) {
    int idx[3] = {-1, -1, -1};
    t.locatePointInTriangulation(far, idx);  // must return, with or without a triangle
    for (int k = 0; k < 3; ++k) EXPECT_LT(idx[k], 5);
  }
  int idx[3];
  double w[3];
  ASSERT_TRUE(locateAndWeigh(t, pts, Vector2(0.5, 0.2), idx, w)) << "still usable afterwards";
  for (int k = 0; k < 3; ++k) EXPECT_GE(w[k], -1e-9);
}

// qhull's joggle triangulates any points, also collinear or coincident ones, into slivers that
// have no area in the caller's coordinates. Samples that span no area are refused at every
// count, as three collinear points always were, whatever their offset and extent; one sample
// off the line is enough for a triangulation.
TEST(ZyDelaunayTriangulation2d, SamplesWithoutAreaAreRefused) {
  const auto line = [](int n, Vector2 origin, Vector2 step) {
    std::vector<Vector2> pts;
    for (int i = 0; i < n; ++i) pts.push_back(origin + step * static_cast<double>(i));
    return pts;
  };
  struct Case {
    const char* what;
    std::vector<Vector2> pts;
    bool built;
  } cases[] = {
      {"10 collinear", line(10, {0, 0}, {1, 1}), false},
      {"10 identical", line(10, {0.5, -2}, {0, 0}), false},
      {"4 collinear", line(4, {0, 0}, {0, 3}), false},
      {"3 identical", line(3, {1, 1}, {0, 0}), false},
      {"collinear far from the origin", line(12, {1e6, -1e6}, {0.5, 0.25}), false},
      {"collinear over 1e-300", line(7, {0, 0}, {1e-300, 2e-300}), false},
      {"collinear over 1e300", line(7, {-1e300, 0}, {3e299, 1e299}), false},
      {"9 collinear and one off", [&] {
         std::vector<Vector2> p = line(9, {0, 0}, {1, 0});
         p.emplace_back(4.0, 0.01);
         return p;
       }(), true},
  };
  for (Case& c : cases) {
    ZyTest::LogCapture log;
    Zy::ZyDelaunayTriangulation2d t;
    EXPECT_EQ(t.build(c.pts.size(), c.pts.data()), c.built) << c.what;
    const std::string refusal =
        "ZyDelaunayTriangulation2d::build: " + std::to_string(c.pts.size()) + " points span no area.\n";
    EXPECT_EQ(log.contains(refusal, Zy::kLogDebug), !c.built) << c.what;
    int idx[3] = {-1, -1, -1};
    t.locatePointInTriangulation(c.pts[0], idx);
    EXPECT_EQ(idx[0] >= 0, c.built) << c.what << ": a refused build leaves nothing to locate in";
  }
}

TEST(ZyDelaunayTriangulation2d, TwoTriangulationsAnswerFromTheirOwnPoints) {
  std::vector<Vector2> left = {{0, 0}, {1, 0}, {0, 1}, {0.4, 0.4}};
  std::vector<Vector2> right = {{10, 10}, {12, 10}, {10, 12}, {12, 12.5}};
  Zy::ZyDelaunayTriangulation2d a, b;
  ASSERT_TRUE(a.build(left.size(), left.data()));
  ASSERT_TRUE(b.build(right.size(), right.data()));
  EXPECT_EQ(triangleOf(b, Vector2(10.2, 10.2)), (std::set<int>{0, 1, 2}));
  EXPECT_EQ(triangleOf(a, Vector2(0.1, 0.2)), (std::set<int>{0, 2, 3}));
  EXPECT_EQ(triangleOf(b, Vector2(11.8, 11.8)), (std::set<int>{1, 2, 3}));
  EXPECT_EQ(triangleOf(a, Vector2(0.2, 0.1)), (std::set<int>{0, 1, 3}));
}

TEST(ZyDelaunayTriangulation2d, ThreePointsMakeOneTriangle) {
  // qhull's lifted hull needs four points; three are one triangle without it.
  std::vector<Vector2> tri = {{0, 0}, {1, 0}, {0, 1}};
  Zy::ZyDelaunayTriangulation2d t;
  ASSERT_TRUE(t.build(tri.size(), tri.data()));
  EXPECT_EQ(triangleOf(t, Vector2(0.25, 0.25)), (std::set<int>{0, 1, 2}));
}

TEST(ZyDelaunayTriangulation2d, FailuresAndUnbuiltQueriesAreSafe) {
  ZyTest::LogCapture log;
  Zy::ZyDelaunayTriangulation2d t;
  int idx[3] = {-1, -1, -1};
  t.locatePointInTriangulation(Vector2(0, 0), idx);
  EXPECT_TRUE(log.contains("ZyDelaunayTriangulation2d::locatePointInTriangulation: no triangulation built.\n",
                           Zy::kLogDebug));
  EXPECT_EQ(idx[0], -1);

  std::vector<Vector2> two = {{0, 0}, {1, 0}};
  EXPECT_FALSE(t.build(two.size(), two.data())) << "too few points for qhull";
  EXPECT_FALSE(t.build(0, nullptr));
  t.locatePointInTriangulation(Vector2(0, 0), idx);
  EXPECT_EQ(idx[0], -1) << "a failed build leaves the triangulation empty";

  std::vector<Vector2> quad = {{0, 0}, {1, 0}, {0, 1}, {1, 1.5}};
  ASSERT_TRUE(t.build(quad.size(), quad.data())) << "usable again after a failure";
  t.locatePointInTriangulation(Vector2(NAN, 0.0), idx);
  EXPECT_EQ(idx[0], -1);
  t.setTriangulationFlags("Pp QJ d");  // not a qhull command
  EXPECT_FALSE(t.build(quad.size(), quad.data()));
  std::vector<Vector2> collinear = {{0, 0}, {1, 1}, {2, 2}};
  EXPECT_FALSE(t.build(collinear.size(), collinear.data()));

  log.clear();
  t.setTriangulationFlags(nullptr);
  t.locatePointInTriangulation(Vector2(0, 0), nullptr);
  EXPECT_TRUE(log.contains("ZyDelaunayTriangulation2d::setTriangulationFlags: null flags.\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains("ZyDelaunayTriangulation2d::locatePointInTriangulation: null indices.\n", Zy::kLogDebug));
}

TEST(ZyDelaunayTriangulation2d, ScalingOptionsWarnTenTimesThenStaySilent) {
  ZyTest::LogCapture log;
  Zy::ZyDelaunayTriangulation2d t;
  const std::string warning =
      "ZyDelaunayTriangulation2d::setTriangulationFlags: do not use options 'Qbk', 'QBk', or 'QbB' since they scale "
      "the coordinates after the original projection.\n";
  for (int i = 0; i < 12; ++i) t.setTriangulationFlags(i % 2 ? "qhull QbB d" : "qhull Qbk QJ d");
  EXPECT_EQ(log.count(warning), 10u);
  EXPECT_EQ(log.count(""), 1u) << "one closing empty warning";
  t.setTriangulationFlags("qhull Pp QJ d");
  EXPECT_EQ(log.count(warning), 10u);
  // The flags were stored every time: the last ones work.
  std::vector<Vector2> quad = {{0, 0}, {1, 0}, {0, 1}, {1, 1.5}};
  EXPECT_TRUE(t.build(quad.size(), quad.data()));
}

TEST(ZyDelaunayTriangulation2d, QhullMemoryGoesThroughTheTableAndIsReturned) {
  CountingMemoryAPI memory;
  std::vector<Vector2> pts;
  for (int i = 0; i < 7; ++i)
    for (int j = 0; j < 7; ++j) pts.emplace_back(i + 0.01 * j, j - 0.013 * i);
  {
    Zy::ZyDelaunayTriangulation2d t;
    ASSERT_TRUE(t.build(pts.size(), pts.data()));
    EXPECT_GT(memory.live(), 0) << "qhull's blocks come from the table";
    EXPECT_GT(memory.cleared(), 0) << "its zero-filled blocks come from slot 1";
    ASSERT_TRUE(t.build(pts.size(), pts.data()));  // the first state is freed first
    Zy::ZyDelaunayTriangulation2d other;
    ASSERT_TRUE(other.build(pts.size(), pts.data()));
  }
  EXPECT_EQ(memory.live(), 0) << "every qhull block returned";
}

TEST(ZyDelaunayTriangulation2d, RunningOutOfMemoryAnywhereFailsCleanly) {
  std::vector<Vector2> pts;
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 5; ++j) pts.emplace_back(i + 0.01 * j, j - 0.013 * i);
  size_t requests = 0;
  {
    ZyTest::CountingMemoryAPI memory;
    Zy::ZyDelaunayTriangulation2d t;
    ASSERT_TRUE(t.build(pts.size(), pts.data()));
    requests = ZyTest::CountingMemoryAPI::requests.size();
  }
  ZyTest::LogCapture quiet(Zy::kLogFatal);  // qhull reports every refusal
  for (size_t n = 0; n <= requests; ++n) {
    ZyTest::CountingMemoryAPI memory;
    ZyTest::CountingMemoryAPI::failAfter = static_cast<int>(n);
    {
      Zy::ZyDelaunayTriangulation2d t;
      if (t.build(pts.size(), pts.data())) {
        int idx[3] = {-1, -1, -1};
        t.locatePointInTriangulation(Vector2(1.5, 1.5), idx);
        EXPECT_GE(std::min({idx[0], idx[1], idx[2]}), 0) << "refusal " << n;
      }
    }
    EXPECT_EQ(ZyTest::CountingMemoryAPI::live, 0) << "every block returned after refusal " << n;
  }
}

TEST(ZyDelaunayTriangulation2d, QhullMessagesReachTheLogger) {
  ZyTest::LogCapture log;
  std::vector<Vector2> two = {{0, 0}, {1, 0}};
  Zy::ZyDelaunayTriangulation2d t;
  EXPECT_FALSE(t.build(two.size(), two.data()));
  bool qhullError = false;
  for (const ZyTest::LogEntry& e : log.entries())
    qhullError |= e.level == Zy::kLogWarn && e.text.rfind("QH6", 0) == 0;
  EXPECT_TRUE(qhullError) << "qhull's error message is logged at warning level with its code";
}

TEST(ZyDelaunayTriangulation2d, QhullTracesAreAnnotatedOnRequest) {
  ZyTest::LogCapture log;
  std::vector<Vector2> quad = {{0, 0}, {1, 0}, {0, 1}, {1, 1.5}};
  Zy::ZyDelaunayTriangulation2d t;
  t.setTriangulationFlags("qhull Pp Qbb QJ d Ta T1");
  ASSERT_TRUE(t.build(quad.size(), quad.data()));
  size_t traces = 0, annotations = 0;
  for (const ZyTest::LogEntry& e : log.entries()) {
    traces += e.level == Zy::kLogTrace;
    annotations += e.level == Zy::kLogDebug && e.text.size() == 8 && e.text.rfind("[QH", 0) == 0;
  }
  EXPECT_GT(traces, 0u) << "qhull's trace messages (codes below 6000) at trace level";
  EXPECT_GT(annotations, 0u) << "each preceded by its code, [QHnnnn], at debug level";
}

TEST(ComputeBarycentricCoords, CornersCentroidAndDegenerateTriangles) {
  const Vector2 a(1, 1), b(4, 2), c(2, 5);
  double u, v, w;
  struct Case {
    Vector2 p;
    double u, v, w;
  } cases[] = {{a, 1, 0, 0}, {b, 0, 1, 0}, {c, 0, 0, 1}, {(a + b + c) / 3.0, 1 / 3.0, 1 / 3.0, 1 / 3.0}};
  for (const Case& k : cases) {
    Zy::computeBarycentricCoords(a, b, c, k.p, &u, &v, &w);
    EXPECT_NEAR(u, k.u, 1e-15);
    EXPECT_NEAR(v, k.v, 1e-15);
    EXPECT_NEAR(w, k.w, 1e-15);
  }
  // A segment: p projects at half of a-b and a quarter of a-c; the a-b edge is the better one.
  Zy::computeBarycentricCoords(Vector2(0, 0), Vector2(1, 0), Vector2(2, 0), Vector2(0.5, 0), &u, &v, &w);
  EXPECT_DOUBLE_EQ(u, 0.5);
  EXPECT_DOUBLE_EQ(v, 0.5);
  EXPECT_EQ(w, 0.0);
  // Corners a = b: only the a-c edge has a length.
  Zy::computeBarycentricCoords(Vector2(0, 0), Vector2(0, 0), Vector2(2, 0), Vector2(1.5, 0), &u, &v, &w);
  EXPECT_DOUBLE_EQ(u, 0.25);
  EXPECT_EQ(v, 0.0);
  EXPECT_DOUBLE_EQ(w, 0.75);
  // All three corners at one point: the weight goes to a, not NaN.
  Zy::computeBarycentricCoords(Vector2(3, 3), Vector2(3, 3), Vector2(3, 3), Vector2(3, 3), &u, &v, &w);
  EXPECT_EQ(u, 1.0);
  EXPECT_EQ(v, 0.0);
  EXPECT_EQ(w, 0.0);
}

TEST(ComputeBarycentricCoords, FlatnessIsJudgedAtUnitSize) {
  double u, v, w;
  // A sound triangle a ten-thousandth in size: doubled area 1e-8, yet the weights of its centroid
  // are a third each, not those of a projection on one edge.
  Zy::computeBarycentricCoords(Vector2(0, 0), Vector2(1e-4, 0), Vector2(0, 1e-4), Vector2(1e-4 / 3, 1e-4 / 3), &u, &v,
                               &w);
  EXPECT_NEAR(u, 1.0 / 3.0, 1e-12);
  EXPECT_NEAR(v, 1.0 / 3.0, 1e-12);
  EXPECT_NEAR(w, 1.0 / 3.0, 1e-12);
  // A flat triangle 1e8 long (doubled area 1e-8 against edges of 1e16 squared) is a segment:
  // p halfway along a-b, not weights in the hundreds of thousands from a near-singular solve.
  Zy::computeBarycentricCoords(Vector2(0, 0), Vector2(1e8, 0), Vector2(2e8, 1e-16), Vector2(5e7, 3e-9), &u, &v, &w);
  EXPECT_DOUBLE_EQ(u, 0.5);
  EXPECT_DOUBLE_EQ(v, 0.5);
  EXPECT_EQ(w, 0.0);
}

TEST(ComputeBarycentricCoords, NearlyFlatTriangleIsJitteredInDrawOrder) {
  // Unit size, |cross| just below 1e-7 in every corner: the 1e-14 jitters can push it over.
  const Vector2 a(0, 0), b(1, 0), c(0.5, 1e-7 - 1e-15), p(0.5, 3e-8);
  Zy::ZyRandomStaticSeed(4242);
  double u, v, w;
  Zy::computeBarycentricCoords(a, b, c, p, &u, &v, &w);

  // The same draws by hand, to e1.x, e1.y, e2.x and e2.y in this order.
  Zy::ZyRandomStaticSeed(4242);
  Vector2 e1 = b - a, e2 = c - a;
  const Vector2 d = p - a;
  bool solved = false;
  for (int attempt = 0; attempt < 20 && !solved; ++attempt) {
    e1.x() += Zy::ZyRandomSym(1e-14);
    e1.y() += Zy::ZyRandomSym(1e-14);
    e2.x() += Zy::ZyRandomSym(1e-14);
    e2.y() += Zy::ZyRandomSym(1e-14);
    const double cross = e1.x() * e2.y() - e1.y() * e2.x();
    if (std::fabs(cross) <= 1e-7) continue;
    const double k = 1.0 / cross, s = (d.x() * e2.y() - d.y() * e2.x()) * k, r = (d.y() * e1.x() - d.x() * e1.y()) * k;
    EXPECT_EQ(v, s);
    EXPECT_EQ(w, r);
    EXPECT_EQ(u, 1.0 - s - r);
    solved = true;
  }
  EXPECT_TRUE(solved) << "the jitter should have made the system solvable";
}
