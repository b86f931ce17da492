#include <Zy/BSpline>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "support/LogCapture.h"

namespace {

using Vector3 = ZyMath::Vector3T<double>;
using Points = Zy::ZyArray<Vector3>;

Points polygon(unsigned int n) {
  Points c;
  for (unsigned int i = 0; i < n; ++i)  // an irregular polygon so that no sample is accidental
    c.push_back(Vector3(0.1 + 1.3 * i, 0.7 * (i % 3) - 0.3 * i * i, 0.37 / (i + 1.0)));
  return c;
}

void expectNear(const Vector3& a, const Vector3& b, double tol, const char* what) {
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(a[k], b[k], tol) << what << " component " << k;
}

}  // namespace

TEST(CreateBSpline, TwoControlsGiveEvenlySpacedPoints) {
  Points c;
  c.push_back(Vector3(1, 2, 3));
  c.push_back(Vector3(5, -2, 7));
  Points out;
  Zy::CreateBSpline(c, 5, out);
  ASSERT_EQ(out.size(), 5u);
  EXPECT_EQ(out[0], c[0]);
  EXPECT_EQ(out[4], c[1]);
  for (int i = 1; i < 4; ++i) expectNear(out[i], c[0] + (c[1] - c[0]) * (i / 4.0), 1e-15, "interior");
}

TEST(CreateBSpline, FiveControlsFifteenPointsSpreadTheRemainder) {
  // S = 6, p = 2: no rule matches 15, so 5 segments of q = 2 with extras (1, 1, 0, 1, 1).
  const Points c = polygon(5);
  Points out;
  Zy::CreateBSpline(c, 15, out);
  ASSERT_EQ(out.size(), 15u);
  EXPECT_EQ(out[0], c[0]);
  EXPECT_EQ(out[14], c[4]);
  // Segment 1 has 3 samples: its second one is at t = 1/3 with controls (0, 0, 0, 1).
  const double b3 = (1.0 / 27.0) / 6.0;
  expectNear(out[1], c[0] * (1.0 - b3) + c[1] * b3, 1e-14, "t = 1/3 of segment 1");
  // Segment 3 has no extra: 2 samples, starting after 3 + 3 = 6 points, controls (0, 1, 2, 3).
  expectNear(out[6], (c[0] + c[1] * 4.0 + c[2]) / 6.0, 1e-14, "start of segment 3");
}

TEST(CreateBSpline, EachRuleOfTheSampleCount) {
  struct Case {
    unsigned int n, count;
    const char* rule;
  } cases[] = {
      {4, 11, "S*p + 1"},          {3, 4, "n*p + 1"},         {4, 9, "n*(p+1) + 1"},
      {4, 7, "(n-1)*(p+1) + 1"},   {5, 14, "S*p + 2 (skip)"}, {5, 12, "n*p + 2 (skip)"},
      {5, 15, "remainder spread"}, {3, 9, "three controls over four segments"},
  };
  for (const Case& k : cases) {
    const Points c = polygon(k.n);
    Points out;
    Zy::CreateBSpline(c, k.count, out);
    ASSERT_EQ(out.size(), k.count) << k.rule;
    EXPECT_EQ(out[0], c[0]) << k.rule;
    EXPECT_EQ(out[k.count - 1], c[k.n - 1]) << k.rule;
  }
}

TEST(CreateBSpline, ThreeControlsFourPointsUseTheirOwnIndices) {
  const Points c = polygon(3);
  Points out;
  Zy::CreateBSpline(c, 4, out);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0], c[0]);                                                // (0, 0, 0, 1) at t = 0
  expectNear(out[1], (c[0] + c[1] * 5.0) / 6.0, 1e-14, "(0, 1, 1, 2)");  // at t = 0
  expectNear(out[2], (c[1] + c[2] * 5.0) / 6.0, 1e-14, "(1, 2, 2, 2)");
  EXPECT_EQ(out[3], c[2]);
}

TEST(CreateBSpline, SkipRuleLeavesOutTheSegmentStarts) {
  // Five controls, 14 points: the first control, six segments of samples t = 1/3 and 2/3, the last.
  const Points c = polygon(5);
  Points out;
  Zy::CreateBSpline(c, 14, out);
  ASSERT_EQ(out.size(), 14u);
  const double t = 1.0 / 3.0;
  const double b3 = t * t * t / 6.0;  // at t = 1/3
  const double b0 = t * t * t / 6.0;  // (1 - t)^3 / 6 at t = 2/3
  expectNear(out[1], c[0] * (1.0 - b3) + c[1] * b3, 1e-14, "segment 1 at t = 1/3");
  // Last segment (6): controls (3, 4, 4, 4) at t = 2/3.
  expectNear(out[12], c[3] * b0 + c[4] * (1.0 - b0), 1e-14, "segment 6 at t = 2/3");
}

TEST(CreateBSpline, EveryCountGivesExactlyThatManyPointsInsideTheHull) {
  for (unsigned int n = 2; n <= 9; ++n) {
    const Points c = polygon(n);
    Vector3 lo = c[0], hi = c[0];
    for (const Vector3& p : c)
      for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], p[k]), hi[k] = std::max(hi[k], p[k]);
    for (unsigned int count = n; count <= 80; ++count) {
      Points out;
      Zy::CreateBSpline(c, count, out);
      ASSERT_EQ(out.size(), count) << "n " << n << " count " << count;
      ASSERT_EQ(out[0], c[0]) << "n " << n << " count " << count;
      ASSERT_EQ(out[count - 1], c[n - 1]) << "n " << n << " count " << count;
      for (const Vector3& p : out)  // convex combinations of the controls
        for (int k = 0; k < 3; ++k) ASSERT_TRUE(p[k] >= lo[k] - 1e-12 && p[k] <= hi[k] + 1e-12);
    }
  }
}

TEST(CreateBSpline, BadInputLeavesPointsUnchanged) {
  ZyTest::LogCapture log;
  Points out;
  out.push_back(Vector3(9, 9, 9));
  Zy::CreateBSpline(polygon(1), 10, out);
  EXPECT_TRUE(log.contains(
      "Zy::CreateBSpline: The number of control points [1] must be greater or equal to 2.\n", Zy::kLogDebug));
  Zy::CreateBSpline(polygon(4), 3, out);
  EXPECT_TRUE(log.contains("Zy::CreateBSpline: The number of requested points in the spline [3] must be greater "
                           "or equal to the number of control points [4].\n",
                           Zy::kLogDebug));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], Vector3(9, 9, 9));
}

// A control point that is not finite used to spread NaN into the samples; finite controls whose
// spline overflows (the two-point line from -1e308 to 1e308 steps by an infinite difference) do
// the same. Both are refused and points keep what they held, also when they are the controls.
TEST(CreateBSpline, SplinesThatAreNotFiniteAreRefused) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::vector<Vector3> controls;
    unsigned int count;
    const char* message;
  } cases[] = {
      {{{0, 0, 0}, {1, nan, 0}, {2, 0, 0}, {3, 1, 0}}, 11, "Zy::CreateBSpline: control point 1 is not finite.\n"},
      {{{inf, 0, 0}, {1, 0, 0}}, 5, "Zy::CreateBSpline: control point 0 is not finite.\n"},
      {{{0, 0, 0}, {1, 0, 0}, {2, 0, -inf}}, 3, "Zy::CreateBSpline: control point 2 is not finite.\n"},
      {{{-1e308, 0, 0}, {1e308, 0, 0}}, 5, "Zy::CreateBSpline: the spline of these control points is not finite.\n"},
  };
  for (const Case& c : cases) {
    Points controls;
    for (const Vector3& v : c.controls) controls.push_back(v);
    for (bool inPlace : {false, true}) {
      ZyTest::LogCapture log;
      Points separate;
      separate.push_back(Vector3(9, 9, 9));
      Points& out = inPlace ? controls : separate;
      const Points before = out;
      Zy::CreateBSpline(controls, c.count, out);
      EXPECT_TRUE(log.contains(c.message, Zy::kLogDebug)) << c.message << (inPlace ? " in place" : "");
      ASSERT_EQ(out.size(), before.size()) << c.message;
      for (size_t i = 0; i < out.size(); ++i)
        for (int k = 0; k < 3; ++k)
          EXPECT_TRUE(out[i][k] == before[i][k] || (std::isnan(out[i][k]) && std::isnan(before[i][k]))) << c.message;
    }
  }
}

TEST(CreateBSpline, SameArrayForControlsAndPoints) {
  const Points c = polygon(4);
  Points expected;
  Zy::CreateBSpline(c, 11, expected);
  Points inPlace = c;
  Zy::CreateBSpline(inPlace, 11, inPlace);
  ASSERT_EQ(inPlace.size(), 11u);
  for (size_t i = 0; i < 11; ++i) EXPECT_EQ(inPlace[i], expected[i]) << i;

  Points same = c;
  Zy::CreateBSpline(same, 4, same);  // count = n: nothing to do
  ASSERT_EQ(same.size(), 4u);
  EXPECT_EQ(same[3], c[3]);
}
