// A qhull run per object: results read through the state, failures, reuse, and the memory.
#include "QelQhullRun.h"

#include <gtest/gtest.h>

#include <libqhull_r/qhull_ra.h>

#include <csetjmp>
#include <string>
#include <vector>

#include "support/CountingMemoryAPI.h"
#include "support/LogCapture.h"

namespace {

std::vector<double> unitCube() {
  std::vector<double> p;
  for (int i = 0; i < 8; ++i) p.insert(p.end(), {double(i & 1), double((i >> 1) & 1), double((i >> 2) & 1)});
  return p;
}

// Four points on the plane z = 0 and one above it in the middle of the square.
std::vector<double> squarePyramid() { return {0, 0, 0, 2, 0, 0, 2, 2, 0, 0, 2, 0, 1, 1, 3}; }

std::vector<double> flatSquare() { return {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0.5, 0.5, 0}; }

}  // namespace

TEST(QelQhullRun, HullIsReadThroughTheState) {
  struct Case {
    const char* name;
    std::vector<double> points;
    double volume, area;
    int facets;  // merged facets: the cube's six squares, the pyramid's base and four sides
  } cases[] = {
      {"unit cube", unitCube(), 1.0, 6.0, 6},
      {"square pyramid, height 3", squarePyramid(), 4.0, 4.0 + 4.0 * std::sqrt(10.0), 5},
  };
  for (Case& k : cases) {
    SCOPED_TRACE(k.name);
    QelQhullRun hull;
    ASSERT_EQ(hull.run(3, int(k.points.size() / 3), k.points.data(), "qhull FA"), 0);
    ASSERT_NE(hull.state(), nullptr);
    EXPECT_NEAR(hull.state()->totvol, k.volume, 1e-12);
    EXPECT_NEAR(hull.state()->totarea, k.area, 1e-12);
    EXPECT_EQ(hull.state()->num_facets, k.facets);
    const QelQhullLeftover left = hull.release();
    EXPECT_EQ(left.longBytes + left.longPieces + left.shortBytes + left.shortPieces, 0);
    EXPECT_EQ(hull.state(), nullptr);
  }
}

// A flat set makes qhull jump out of the build; the same object then runs a sound set.
TEST(QelQhullRun, FailedRunLeavesTheObjectReusable) {
  QelQhullRun hull;
  std::vector<double> flat = flatSquare(), cube = unitCube();
  {
    ZyTest::LogCapture quiet(Zy::kLogFatal);
    EXPECT_EQ(hull.run(3, 5, flat.data(), "qhull Qt"), qh_ERRsingular);
  }
  EXPECT_EQ(hull.exitCode(), qh_ERRsingular);
  EXPECT_EQ(hull.run(3, 8, cube.data(), "qhull FA"), 0);
  EXPECT_NEAR(hull.state()->totvol, 1.0, 1e-12);
  {
    ZyTest::LogCapture quiet(Zy::kLogFatal);
    EXPECT_EQ(hull.run(3, 8, cube.data(), "Qt"), qh_ERRinput);  // options must begin with "qhull"
  }
}

// Every block qhull took goes back: at release, at the next run and with the object.
TEST(QelQhullRun, GivesBackEveryBlock) {
  ZyTest::CountingMemoryAPI memory;
  std::vector<double> flat = flatSquare(), cube = unitCube();
  {
    QelQhullRun hull;
    hull.run(3, 8, cube.data(), "qhull Qt");
    EXPECT_GT(ZyTest::CountingMemoryAPI::live, 1);
    hull.release();
    EXPECT_EQ(ZyTest::CountingMemoryAPI::live, 1);  // the state record, kept for the next run
    {
      ZyTest::LogCapture quiet(Zy::kLogFatal);
      hull.run(3, 5, flat.data(), "qhull Qt");
    }
    hull.run(3, 8, cube.data(), "qhull Qt");
  }
  EXPECT_EQ(ZyTest::CountingMemoryAPI::live, 0);
}

TEST(QelQhullRun, NoMemoryForTheStateIsLogged) {
  ZyTest::CountingMemoryAPI memory;
  ZyTest::CountingMemoryAPI::failAfter = 0;
  std::vector<double> cube = unitCube();
  QelQhullRun hull;
  ZyTest::LogCapture log;
  EXPECT_EQ(hull.run(3, 8, cube.data(), "qhull Qt"), -1);
  EXPECT_EQ(hull.state(), nullptr);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log.entries()[0].level, Zy::kLogError);
}

TEST(QelQhullRun, RefusesRunsWithoutMeaning) {
  std::vector<double> cube = unitCube();
  const std::string longOptions = "qhull " + std::string(250, 'Q');
  struct Case {
    int dimension, count;
    double* points;
    const char* options;
    const char* message;
  } cases[] = {
      {0, 8, cube.data(), "qhull", "QelQhullRun::run: 8 points of dimension 0 cannot be run.\n"},
      {3, -1, cube.data(), "qhull", "QelQhullRun::run: -1 points of dimension 3 cannot be run.\n"},
      {3, 8, nullptr, "qhull", "QelQhullRun::run: Points are null.\n"},
      {3, 8, cube.data(), nullptr, "QelQhullRun::run: Options are null.\n"},
      {3, 8, cube.data(), longOptions.c_str(), "QelQhullRun::run: Options longer than 255 characters.\n"},
  };
  QelQhullRun hull;
  ASSERT_EQ(hull.run(3, 8, cube.data(), "qhull FA"), 0);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.message);
    ZyTest::LogCapture log;
    EXPECT_EQ(hull.run(k.dimension, k.count, k.points, k.options), -1);
    EXPECT_TRUE(log.contains(k.message, Zy::kLogDebug));
    // The previous run stands.
    ASSERT_NE(hull.state(), nullptr);
    EXPECT_NEAR(hull.state()->totvol, 1.0, 1e-12);
  }
}

namespace {

// Counts the facets of a finished run, as a hull reader walks them.
void countFacets(qhT* qh, void* count) {
  facetT* facet;
  FORALLfacets { ++*static_cast<int*>(count); }
}

// qhull's error exit as it ends when memory runs out after the run: a jump to its error return
// (qhull's own functions are internal to the library).
void failInQhull(qhT* qh, void* count) {
  *static_cast<int*>(count) = -1;
  qh->NOerrexit = True;
  std::longjmp(qh->errexit, qh_ERRmem);
}

}  // namespace

// A qhull call after the run returns normally, or jumps back to callGuarded on a qhull error;
// the run's memory then goes back at release, and the object runs again.
TEST(QelQhullRun, GuardedCallsCatchQhullsErrorExit) {
  ZyTest::CountingMemoryAPI memory;
  std::vector<double> cube = unitCube();
  {
    QelQhullRun hull;
    ASSERT_EQ(hull.run(3, 8, cube.data(), "qhull Qt"), 0);
    int facets = 0;
    EXPECT_TRUE(hull.callGuarded(countFacets, &facets));
    EXPECT_EQ(facets, 12);  // "Qt": the cube's squares triangulated
    EXPECT_FALSE(hull.callGuarded(failInQhull, &facets));
    EXPECT_EQ(facets, -1);
    // Disarmed again: qhull's error exit is armed only inside a guarded call.
    EXPECT_TRUE(hull.state()->NOerrexit);
    const QelQhullLeftover left = hull.release();
    EXPECT_EQ(left.longBytes + left.longPieces + left.shortBytes + left.shortPieces, 0);
    EXPECT_EQ(ZyTest::CountingMemoryAPI::live, 1);  // the state record
    ASSERT_EQ(hull.run(3, 8, cube.data(), "qhull FA"), 0);
    EXPECT_NEAR(hull.state()->totvol, 1.0, 1e-12);
  }
  EXPECT_EQ(ZyTest::CountingMemoryAPI::live, 0);
}

TEST(QelQhullRun, RefusesGuardedCallsWithoutMeaning) {
  std::vector<double> cube = unitCube();
  QelQhullRun hull;
  int calls = 0;
  {
    ZyTest::LogCapture log;
    EXPECT_FALSE(hull.callGuarded(countFacets, &calls));
    EXPECT_TRUE(log.contains("QelQhullRun::callGuarded: No run is live.\n", Zy::kLogDebug));
  }
  ASSERT_EQ(hull.run(3, 8, cube.data(), "qhull Qt"), 0);
  {
    ZyTest::LogCapture log;
    EXPECT_FALSE(hull.callGuarded(nullptr, &calls));
    EXPECT_TRUE(log.contains("QelQhullRun::callGuarded: The call is null.\n", Zy::kLogDebug));
  }
  hull.release();
  {
    ZyTest::LogCapture log;
    EXPECT_FALSE(hull.callGuarded(countFacets, &calls));
    EXPECT_EQ(log.size(), 1u);
  }
  EXPECT_EQ(calls, 0);
}
