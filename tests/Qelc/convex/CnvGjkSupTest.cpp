// Overlap of any two geometries by GJK on their support functions, and the witness globals.
#include "CnvGjkSup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "QelcCore.h"
#include "QelcPrimitives.h"
#include "support/LogCapture.h"
#include "support/QelcPairTestSupport.h"

namespace {

using QelcPairTest::at;
using QelcPairTest::ShapeModel;

class CnvGjkSupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Terminating first lets QelcInit start afresh even if an earlier test in the process left the
    // library initialised.
    QelcTerm();
    QelcInit(20, 20);
  }
  void TearDown() override { QelcTerm(); }
};

TEST_F(CnvGjkSupTest, UnitSpheresOverlapUpToTwoApart) {
  // The radii sum to 2, so the centre distance decides: (0.8, -1.0, 0.6) has length sqrt(2.0),
  // about 1.41, and overlaps, while (1.2, 1.2, 1.2) has length sqrt(4.32), about 2.08, and does
  // not.
  struct Case {
    lsVec3 centre;
    bool overlap;
  } cases[] = {{{1.5, 0, 0}, true}, {{2.5, 0, 0}, false}, {{0.8, -1.0, 0.6}, true}, {{1.2, 1.2, 1.2}, false},
               {{0, 0, 1.99}, true}, {{0, 0, 2.01}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.centre.x + c.centre.y + c.centre.z);
    const lsTransform pa = at({0, 0, 0}), pb = at(c.centre);
    ShapeModel a(QelcSphereCreate(1.0), &pa, 0.0), b(QelcSphereCreate(1.0), &pb, 0.0);
    lsVec3 wa = {9, 9, 9}, wb = {9, 9, 9};
    // Despite its name, the function returns true when the shapes overlap. It also leaves the
    // witnesses in the globals, which must match the output arguments.
    EXPECT_EQ(GjkSupDisjoint(a.model, b.model, nullptr, &wa, &wb), c.overlap);
    EXPECT_EQ(QelcGjkPt1.x, wa.x);
    EXPECT_EQ(QelcGjkPt2.z, wb.z);
    if (!c.overlap) {
      // Separated spheres: the witnesses are the closest surface points.
      const double d = std::sqrt(c.centre.x * c.centre.x + c.centre.y * c.centre.y + c.centre.z * c.centre.z);
      EXPECT_NEAR(std::hypot(wa.x, wa.y, wa.z), 1.0, 1e-6);
      EXPECT_NEAR(std::hypot(wa.x - wb.x, wa.y - wb.y, wa.z - wb.z), d - 2.0, 1e-6);
    }
  }
}

TEST_F(CnvGjkSupTest, CoincidentShapesGetAVerdictWithoutNaN) {
  const lsTransform p = at({1, 2, 3});
  ShapeModel a(QelcSphereCreate(1.0), &p, 0.0), b(QelcBoxCreate(0.5, 0.5, 0.5), &p, 0.0);
  // A NaN planted here shows whether the call writes the global even though both witness arguments
  // are null.
  QelcGjkPt1 = {NAN, NAN, NAN};
  EXPECT_TRUE(GjkSupDisjoint(a.model, b.model, nullptr, nullptr, nullptr));
  EXPECT_FALSE(std::isnan(QelcGjkPt1.x) || std::isnan(QelcGjkPt1.y) || std::isnan(QelcGjkPt1.z));
  EXPECT_FALSE(std::isnan(QelcGjkPt2.x));

  ZyTest::LogCapture log;
  // A null model gives false, the same value as separated shapes, so the debug log line is what
  // tells the two apart.
  EXPECT_FALSE(GjkSupDisjoint(a.model, nullptr, nullptr, nullptr, nullptr));
  EXPECT_TRUE(log.contains("GjkSupDisjoint: A model or its geometry is null.\n", Zy::kLogDebug));
}

TEST_F(CnvGjkSupTest, DistanceFormKeepsTheGivenDirectionAndReportsTheSquaredGap) {
  const lsTransform pa = at({0, 0, 0}), pb = at({0, 3, 0});
  ShapeModel a(QelcSphereCreate(1.0), &pa, 0.0), b(QelcBoxCreate(1.0, 1.0, 1.0), &pb, 0.0);
  // The start direction is deliberately off the y axis, so the search has to turn to reach the
  // closest points.
  lsVec3 d = {0.3, 1, 0};
  lsVec3 wa, wb;
  double d2 = -1.0;
  EXPECT_FALSE(GjkSupDistance(a.model, b.model, &d, true, &wa, &wb, &d2));
  // The sphere ends at y = 1 and the box, of side 1 about y = 3, begins at y = 2.5. The gap is 1.5
  // and its square 2.25.
  EXPECT_NEAR(d2, 1.5 * 1.5, 1e-6);
  EXPECT_NEAR(wa.y, 1.0, 1e-3);
  EXPECT_NEAR(wb.y, 2.5, 1e-9);
}

// Many threads at once write the witness globals; each component write is atomic (TSan-clean).
TEST_F(CnvGjkSupTest, ConcurrentRunsWriteTheWitnessesWithoutARace) {
  const lsTransform pa = at({0, 0, 0}), pb = at({1.5, 0, 0});
  ShapeModel a(QelcSphereCreate(1.0), &pa, 0.0), b(QelcSphereCreate(1.0), &pb, 0.0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      // The threads share both models by reference, so they must be joined before a and b go out
      // of scope. Only the returned verdict is checked, since the globals may hold any thread's
      // result.
      for (int i = 0; i < 200; ++i) EXPECT_TRUE(GjkSupDisjoint(a.model, b.model, nullptr, nullptr, nullptr));
    });
  for (std::thread& t : threads) t.join();
}

}  // namespace
