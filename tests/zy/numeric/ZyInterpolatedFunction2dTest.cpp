#include <Zy/ZyInterpolatedFunction2d>
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <utility>

#include "support/LogCapture.h"

namespace {

// The plane f = 1 + x + 2y sampled at (0, 0), (1, 0), (0, 1).
Zy::ZyInterpolatedFunction2d threeSamples() {
  Zy::ZyInterpolatedFunction2d f;
  f.add(0, 0, 1);
  f.add(1, 0, 2);
  f.add(0, 1, 3);
  return f;
}

// A grid over [0, 2] x [0, 1] of the plane g = 3x - y + 0.5.
double plane(double x, double y) { return 3.0 * x - y + 0.5; }

Zy::ZyInterpolatedFunction2d gridOfPlane() {
  Zy::ZyInterpolatedFunction2d f(0.0, 2.0, 0.0, 1.0);
  for (int i = 0; i <= 4; ++i)
    for (int j = 0; j <= 3; ++j) f.add(i * 0.5, j / 3.0, plane(i * 0.5, j / 3.0));
  return f;
}

}  // namespace

TEST(ZyInterpolatedFunction2d, ThreeSamplesInterpolateLinearly) {
  Zy::ZyInterpolatedFunction2d f = threeSamples();
  ASSERT_TRUE(f.build());
  EXPECT_NEAR(f.get(0.25, 0.25), 1.75, 1e-14);
  EXPECT_NEAR(f.get(0.0, 0.0), 1.0, 1e-14);
  EXPECT_NEAR(f.get(0.5, 0.5), 2.5, 1e-14) << "on the long edge";

  // The same table a ten-thousandth in size: its triangle is small, not flat.
  Zy::ZyInterpolatedFunction2d small;
  small.add(0, 0, 1);
  small.add(1e-4, 0, 2);
  small.add(0, 1e-4, 3);
  ASSERT_TRUE(small.build());
  EXPECT_NEAR(small.get(0.25e-4, 0.25e-4), 1.75, 1e-12);
}

TEST(ZyInterpolatedFunction2d, ReproducesAPlaneAndClampsOntoTheDomain) {
  Zy::ZyInterpolatedFunction2d f = gridOfPlane();
  ASSERT_TRUE(f.build());
  for (double x = 0.05; x < 2.0; x += 0.173)
    for (double y = 0.02; y < 1.0; y += 0.091) EXPECT_NEAR(f.get(x, y), plane(x, y), 1e-12) << x << ", " << y;
  // Outside the domain: evaluated at the nearest point of the border.
  EXPECT_NEAR(f.get(5.0, 0.5), plane(2.0, 0.5), 1e-12);
  EXPECT_NEAR(f.get(-1.0, -3.0), plane(0.0, 0.0), 1e-12);
  EXPECT_NEAR(f.get(1.2, 7.0), plane(1.2, 1.0), 1e-12);
}

TEST(ZyInterpolatedFunction2d, DomainGivenWithSwappedEnds) {
  Zy::ZyInterpolatedFunction2d f(2.0, 0.0, 1.0, 0.0);
  EXPECT_EQ(f.getMinX(), 2.0);
  for (int i = 0; i <= 2; ++i)
    for (int j = 0; j <= 1; ++j) f.add(i, j, plane(i, j));
  ASSERT_TRUE(f.build());
  EXPECT_NEAR(f.get(1.5, 0.5), plane(1.5, 0.5), 1e-12);
  // Clamped to the nearer border whatever the order of the ends.
  EXPECT_NEAR(f.get(-1.0, 0.5), plane(0.0, 0.5), 1e-12);
  EXPECT_NEAR(f.get(3.0, 2.0), plane(2.0, 1.0), 1e-12);
}

TEST(ZyInterpolatedFunction2d, SamplesOutsideTheDomainAreRefused) {
  ZyTest::LogCapture log;
  Zy::ZyInterpolatedFunction2d f(0.0, 1.0, 0.0, 1.0);
  f.add(1.5, 0.5, 100.0);
  EXPECT_TRUE(log.contains("ZyInterpolatedFunction2d::add: coordinates out of range.\n", Zy::kLogDebug));
  log.clear();
  f.add(0, 0, 0);
  f.add(1, 0, 1);
  f.add(0, 1, 1);
  f.add(1, 1, 2);  // on the border: accepted
  EXPECT_EQ(log.size(), 0u);
  ASSERT_TRUE(f.build());
  EXPECT_NEAR(f.get(0.9, 0.9), 1.8, 1e-12) << "(1.5, 0.5, 100) is not a sample";
}

// A NaN or infinite value would spread into every value interpolated over its triangles.
TEST(ZyInterpolatedFunction2d, ValuesThatAreNotFiniteAreRefused) {
  Zy::ZyInterpolatedFunction2d f = threeSamples();
  ZyTest::LogCapture log;
  for (double bad : {double(NAN), HUGE_VAL, -HUGE_VAL}) f.add(0.4, 0.4, bad);
  EXPECT_EQ(log.count("ZyInterpolatedFunction2d::add: value is not finite.\n"), 3u);
  ASSERT_TRUE(f.build());
  EXPECT_NEAR(f.get(0.4, 0.4), 1.0 + 0.4 + 0.8, 1e-12);
}

// Tables in map coordinates (far from the origin) or over a tiny area interpolate as well as
// unit-sized ones.
TEST(ZyInterpolatedFunction2d, OffsetAndExtentOfTheTableDoNotMatter) {
  const struct {
    double offset, extent;
  } cases[] = {{5e5, 1}, {-2e6, 10}, {0, 1e-11}, {1e-9, 1e-12}};
  for (const auto& c : cases) {
    Zy::ZyInterpolatedFunction2d f;
    for (int i = 0; i <= 4; ++i)
      for (int j = 0; j <= 4; ++j) f.add(c.offset + c.extent * i / 4.0, c.offset + c.extent * j / 4.0, plane(i, j));
    ASSERT_TRUE(f.build()) << "offset " << c.offset << " extent " << c.extent;
    for (double u : {0.1, 0.37, 0.5, 0.93})
      for (double v : {0.05, 0.62, 0.99})
        EXPECT_NEAR(f.get(c.offset + c.extent * u, c.offset + c.extent * v), plane(4 * u, 4 * v), 1e-6)
            << "offset " << c.offset << " extent " << c.extent << " at (" << u << ", " << v << ")";
  }
}

TEST(ZyInterpolatedFunction2d, BuiltTableRefusesSamplesAndRebuilds) {
  Zy::ZyInterpolatedFunction2d f = threeSamples();
  ASSERT_TRUE(f.build());
  ZyTest::LogCapture log;
  f.add(1.0, 1.0, 50.0);
  EXPECT_TRUE(log.contains("ZyInterpolatedFunction2d::add: table already built. Added data will not be considered.\n",
                           Zy::kLogDebug));
  EXPECT_TRUE(f.build());
  EXPECT_TRUE(log.contains("ZyInterpolatedFunction2d::build: table already built.\n", Zy::kLogDebug));
  EXPECT_NEAR(f.get(0.25, 0.25), 1.75, 1e-14);
  EXPECT_EQ(f.get(0.9, 0.9), 0.0) << "the refused sample did not extend the hull";
}

TEST(ZyInterpolatedFunction2d, GetBeforeBuildOrOutsideTheHullIsZero) {
  ZyTest::LogCapture log;
  Zy::ZyInterpolatedFunction2d f = threeSamples();
  EXPECT_EQ(f.get(0.25, 0.25), 0.0);
  EXPECT_TRUE(log.contains("ZyInterpolatedFunction2d::get: table not built.\n", Zy::kLogDebug));
  ASSERT_TRUE(f.build());
  log.clear();
  // The domain is unbounded, the samples' hull is the unit triangle.
  for (double x : {0.9, 5.0, -1.0, 1e300}) {
    EXPECT_EQ(f.get(x, x), 0.0) << x;
  }
  EXPECT_EQ(log.count("ZyInterpolatedFunction2d::get: point (0.9, 0.9) lies outside the samples.\n"), 1u);
  EXPECT_EQ(f.get(NAN, 0.0), 0.0);
  EXPECT_TRUE(log.contains("ZyInterpolatedFunction2d::get: point is not finite.\n", Zy::kLogDebug));
}

TEST(ZyInterpolatedFunction2d, FailedBuildKeepsCollecting) {
  ZyTest::LogCapture log;
  Zy::ZyInterpolatedFunction2d f;
  f.add(0, 0, 1);
  f.add(1, 0, 2);
  EXPECT_FALSE(f.build());
  EXPECT_TRUE(log.contains(
      "ZyInterpolatedFunction2d::build: an error occurred while trying to build the triangulation.\n", Zy::kLogDebug));
  EXPECT_EQ(f.get(0.5, 0.0), 0.0);
  f.add(0, 1, 3);
  ASSERT_TRUE(f.build());
  EXPECT_NEAR(f.get(0.25, 0.25), 1.75, 1e-14);
}

// Collinear samples have no hull with area: the table used to build and answer 4.5 at (5, 3),
// far off their line. It is refused at build, so every query answers 0.
TEST(ZyInterpolatedFunction2d, CollinearSamplesBuildNoTable) {
  ZyTest::LogCapture log;
  Zy::ZyInterpolatedFunction2d f;
  for (int i = 0; i < 10; ++i) f.add(i, i, i);
  EXPECT_FALSE(f.build());
  EXPECT_TRUE(log.contains("ZyDelaunayTriangulation2d::build: 10 points span no area.\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains(
      "ZyInterpolatedFunction2d::build: an error occurred while trying to build the triangulation.\n", Zy::kLogDebug));
  for (const auto& [x, y] : {std::pair{5.0, 3.0}, std::pair{4.5, 4.5}, std::pair{-1.0, 20.0}})
    EXPECT_EQ(f.get(x, y), 0.0) << x << ", " << y;
  f.add(0, 9, 7);  // off the line: now the samples have a hull
  ASSERT_TRUE(f.build());
  EXPECT_NEAR(f.get(4.5, 4.5), 4.5, 1e-12);
}

TEST(ZyInterpolatedFunction2d, CopiesRebuildTheirOwnTriangulation) {
  Zy::ZyInterpolatedFunction2d source = gridOfPlane();
  ASSERT_TRUE(source.build());
  Zy::ZyInterpolatedFunction2d copy(source);
  EXPECT_NE(copy.getTriangulation(), source.getTriangulation());
  Zy::ZyInterpolatedFunction2d assigned = threeSamples();
  assigned = source;
  EXPECT_NE(assigned.getTriangulation(), source.getTriangulation());
  {
    Zy::ZyInterpolatedFunction2d doomed(source);  // its triangulation dies with it
  }
  for (double x = 0.1; x < 2.0; x += 0.37)
    for (double y = 0.1; y < 1.0; y += 0.29) {
      EXPECT_EQ(copy.get(x, y), source.get(x, y));
      EXPECT_EQ(assigned.get(x, y), source.get(x, y));
    }
  // A copy of an unbuilt function is unbuilt, and builds on its own.
  Zy::ZyInterpolatedFunction2d collecting = threeSamples();
  Zy::ZyInterpolatedFunction2d copyOfCollecting(collecting);
  EXPECT_EQ(copyOfCollecting.get(0.25, 0.25), 0.0);
  ASSERT_TRUE(copyOfCollecting.build());
  EXPECT_NEAR(copyOfCollecting.get(0.25, 0.25), 1.75, 1e-14);
  EXPECT_EQ(collecting.get(0.25, 0.25), 0.0) << "the source stays unbuilt";

  assigned = assigned;  // self-assignment changes nothing
  EXPECT_NEAR(assigned.get(1.0, 0.5), plane(1.0, 0.5), 1e-12);
}

TEST(ZyInterpolatedFunction2d, DefaultDomainIsUnbounded) {
  Zy::ZyInterpolatedFunction2d f;
  EXPECT_EQ(f.getMinX(), -DBL_MAX);
  EXPECT_EQ(f.getMaxX(), DBL_MAX);
  EXPECT_EQ(f.getMinY(), -DBL_MAX);
  EXPECT_EQ(f.getMaxY(), DBL_MAX);
}

// qhull joggles the samples at random (the seed is the time unless an option sets it); the
// collinear samples along a grid's border then form slivers. Values on the border and at the
// corners, where get() clamps every point outside the domain, must not depend on the joggle.
TEST(ZyInterpolatedFunction2d, GridBorderAndCornersForEveryJoggle) {
  struct Grid {
    double x0, y0, angle;
    const char* what;
  } grids[] = {{0.0, 0.0, 0.0, "at the origin"}, {1000.0, -500.0, 0.0, "far from the origin"},
               {0.0, 0.0, 0.3, "rotated"}};
  for (const Grid& g : grids) {
    const double c = std::cos(g.angle), s = std::sin(g.angle);
    auto place = [&](double u, double v) {
      return ZyMath::Vector2T<double>(g.x0 + c * u - s * v, g.y0 + s * u + c * v);
    };
    for (int seed = 2; seed < 60; ++seed) {
      Zy::ZyInterpolatedFunction2d f;
      for (int i = 0; i <= 20; ++i)
        for (int j = 0; j <= 10; ++j) {
          const ZyMath::Vector2T<double> p = place(0.1 * i, 0.1 * j);
          f.add(p.x(), p.y(), plane(p.x(), p.y()));
        }
      const std::string flags = "qhull Pp Qbb QJ d QR-" + std::to_string(seed);  // joggle seed, no rotation
      f.getTriangulation()->setTriangulationFlags(flags.c_str());
      ASSERT_TRUE(f.build());
      for (double t = 0.0; t <= 1.0; t += 1.0 / 32.0) {
        const double border[][2] = {{2.0, t}, {0.0, t}, {2.0 * t, 0.0}, {2.0 * t, 1.0}};
        for (const auto& uv : border) {
          const ZyMath::Vector2T<double> p = place(uv[0], uv[1]);
          ASSERT_NEAR(f.get(p.x(), p.y()), plane(p.x(), p.y()), 1e-9)
              << g.what << ", seed " << seed << ", (u, v) = (" << uv[0] << ", " << uv[1] << ")";
        }
      }
    }
  }
}
