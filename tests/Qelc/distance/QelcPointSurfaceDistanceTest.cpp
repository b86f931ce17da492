// Signed point-to-surface distances through QelcPointSurfaceDistance: boxes, spheres, cylinders and
// capsules, placed and turned, outside, on and inside, with the points that have no single nearest
// surface point; the out point is optional; refused calls.
#include "QelcPointSurfaceDistance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "QelcCore.h"
#include "QelcPairQueries.h"
#include "QelcPrimitives.h"
#include "support/LogCapture.h"
#include "support/QelcPairTestSupport.h"

namespace {

using QelcPairTest::at;
using QelcPairTest::ShapeModel;
using QelcPairTest::turned;

// Each test starts from a freshly initialised library in which only the primitive types are
// registered; no pair interactions are set up, since a point query involves a single model. The
// table test checks values through the dispatching query, and the refusal test calls the per-shape
// functions directly before going through the dispatch once.
class QelcPointSurfaceDistanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Terminating first drops whatever state an earlier test in the same process left, so the
    // registrations below start from a new table.
    QelcTerm();
    QelcInit(20, 20);
    QelcPrimitivesRegisterTypes();
  }
  void TearDown() override { QelcTerm(); }
};

// The pose, point and expected surface point are in world coordinates, and the distance is
// negative inside the shape. The shape is a factory, so its geometry is created only when the case
// runs.
struct Case {
  const char* name;
  std::function<QelcGeometry*()> shape;
  lsTransform pose;
  lsVec3 point;
  double distance;
  lsVec3 surface;
};

TEST_F(QelcPointSurfaceDistanceTest, SignedDistancesAndNearestSurfacePoints) {
  // These helpers take half sizes and double them for the create calls: box(1, 2, 3) has its x
  // faces at -1 and 1. A capsule's half length excludes its round ends, so capsule(0.25, 0.5)
  // reaches z = 0.75.
  auto box = [](double x, double y, double z) { return [=] { return QelcBoxCreate(2 * x, 2 * y, 2 * z); }; };
  auto sphere = [](double r) { return [=] { return QelcSphereCreate(r); }; };
  auto cylinder = [](double r, double hh) { return [=] { return QelcCylinderCreate(r, 2 * hh); }; };
  auto capsule = [](double r, double h) { return [=] { return QelcCapsuleCreate(r, 2 * h); }; };
  const lsTransform origin = at({0, 0, 0});
  // For the turned box, the world point (1, 3.5, 3) less the translation is (0, 1.5, 0), which is
  // local (1.5, 0, 0). That is 0.5 beyond the face at local x = 1, and the face point maps back to
  // world (1, 3, 3).
  const lsTransform quarterZ = turned({0, 0, 1}, M_PI / 2, {1, 2, 3});  // local x along world y
  // Inside, the smallest gap decides: at z = 0.99 the cylinder's cap is 0.01 away and its side
  // 0.5. Off the rim, the radial and axial gaps combine: 1.5 - 0.5 = 1 and 2 - 1 = 1 give √2.
  // Where several surface points tie, the expected one pins the choice, here towards +x.
  const Case cases[] = {
      {"box, off a corner", box(1, 2, 3), origin, {2, 3, 4}, std::sqrt(3.0), {1, 2, 3}},
      {"box, at the centre: nearest face x", box(1, 2, 1), origin, {0, 0, 0}, -1.0, {1, 0, 0}},
      {"box, on the +x face", box(1, 2, 3), origin, {1, 0.5, 0.5}, 0.0, {1, 0.5, 0.5}},
      {"box, on the -x face", box(1, 2, 3), origin, {-1, 0.5, 0.5}, 0.0, {-1, 0.5, 0.5}},
      {"box, inside as far from x as from z: x", box(1, 2, 1), origin, {0.5, 0, 0.5}, -0.5, {1, 0, 0.5}},
      {"box, placed and turned", box(1, 2, 3), quarterZ, {1, 2 + 1.5, 3}, 0.5, {1, 3, 3}},
      {"sphere, outside", sphere(0.5), at({1, 1, 1}), {1, 1, 3}, 1.5, {1, 1, 1.5}},
      {"sphere, at the centre: +x", sphere(0.5), at({1, 1, 1}), {1, 1, 1}, -0.5, {1.5, 1, 1}},
      {"cylinder, inside near a cap", cylinder(0.5, 1), origin, {0, 0, 0.99}, -0.01, {0, 0, 1}},
      {"cylinder, inside near the side", cylinder(0.5, 1), origin, {0.45, 0, 0.2}, -0.05, {0.5, 0, 0.2}},
      {"cylinder, at the centre: +x", cylinder(0.5, 1), origin, {0, 0, 0}, -0.5, {0.5, 0, 0}},
      {"cylinder, above the cap", cylinder(0.5, 1), origin, {0.2, 0.1, 1.5}, 0.5, {0.2, 0.1, 1}},
      {"cylinder, off the rim", cylinder(0.5, 1), origin, {1.5, 0, 2}, std::sqrt(2.0), {0.5, 0, 1}},
      {"cylinder, beside", cylinder(0.5, 1), origin, {0, 2, 0.3}, 1.5, {0, 0.5, 0.3}},
      {"capsule, beside", capsule(0.25, 0.5), origin, {0.5, 0, 0.2}, 0.25, {0.25, 0, 0.2}},
      {"capsule, on the axis past an end", capsule(0.25, 0.5), origin, {0, 0, 1.5}, 0.75, {0, 0, 0.75}},
      {"capsule, on the axis inside: +x", capsule(0.25, 0.5), origin, {0, 0, 0.3}, -0.25, {0.25, 0, 0.3}},
      {"capsule, placed and turned", capsule(0.25, 0.5), quarterZ, {1, 2, 4}, 0.25, {1, 2, 3.75}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShapeModel m(c.shape(), &c.pose, 0.0);
    const double p[3] = {c.point.x, c.point.y, c.point.z};
    // No case expects 99, so an output left unwritten fails the comparisons.
    double d = 99.0, q[3] = {99, 99, 99};
    ASSERT_EQ(QelcPointSurfaceDistance(m.model, p, &d, q), 1);
    EXPECT_NEAR(d, c.distance, 1e-12);
    EXPECT_NEAR(q[0], c.surface.x, 1e-12);
    EXPECT_NEAR(q[1], c.surface.y, 1e-12);
    EXPECT_NEAR(q[2], c.surface.z, 1e-12);
    // Omitting the surface point must not change the distance, hence the exact comparison rather
    // than a tolerance.
    double alone = 99.0;
    ASSERT_EQ(QelcPointSurfaceDistance(m.model, p, &alone, nullptr), 1);
    EXPECT_EQ(alone, d);
  }
}

// A point or pose that is not finite, a model of another type or a null record: refused with one
// line naming the function, 0, nothing written.
TEST_F(QelcPointSurfaceDistanceTest, RefusedCalls) {
  const lsTransform origin = at({0, 0, 0});
  ShapeModel box(QelcBoxCreate(1, 1, 1), &origin, 0.0);
  ShapeModel sphere(QelcSphereCreate(1), &origin, 0.0);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Only y is NaN, so a check of the first component alone would let this point through.
  const double bad[3] = {0, nan, 0}, good[3] = {2, 0, 0};
  double d = 99.0, q[3] = {99, 99, 99};
  ZyTest::LogCapture log;
  EXPECT_EQ(boxSurfacePointDist(box.model, bad, &d, q), 0);
  EXPECT_EQ(boxSurfacePointDist(sphere.model, good, &d, q), 0);
  EXPECT_EQ(capsuleSurfacePointDist(nullptr, good, &d, q), 0);
  // The box is also the wrong type here, but the expected message is the one for the null output,
  // so that check must come first.
  EXPECT_EQ(cylinderSurfacePointDist(box.model, good, nullptr, q), 0);
  // Row 3 holds the translation. This spoils the box for later calls, so it follows the ones that
  // need a finite pose.
  box.transform.m[3][2] = std::numeric_limits<double>::infinity();
  EXPECT_EQ(boxSurfacePointDist(box.model, good, &d, q), 0);
  // Both values date from their declaration, so none of the five calls above wrote to them.
  EXPECT_EQ(d, 99.0);
  EXPECT_EQ(q[0], 99.0);
  EXPECT_TRUE(log.contains("boxSurfacePointDist: The point is not finite.\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains("boxSurfacePointDist: The model's geometry is of another type.\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains("capsuleSurfacePointDist: Model is null.\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains("cylinderSurfacePointDist: Output is null.\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains("boxSurfacePointDist: The model's transform is not finite.\n", Zy::kLogDebug));
  EXPECT_EQ(log.size(), 5u);
  // Through the dispatch: the primitive's refusal is its answer, 0 with one line.
  ZyTest::LogCapture dispatched;
  EXPECT_EQ(QelcPointSurfaceDistance(sphere.model, bad, &d, q), 0);
  EXPECT_EQ(d, 99.0);
  EXPECT_EQ(q[0], 99.0);
  EXPECT_TRUE(dispatched.contains("sphereSurfacePointDist: The point is not finite.\n", Zy::kLogDebug));
  // One line in total means the dispatch adds no message of its own to the primitive's.
  EXPECT_EQ(dispatched.size(), 1u);
}

}  // namespace
