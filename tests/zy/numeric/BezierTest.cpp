/*
 * Checks rational Bezier evaluation and the repeated halving of rational quadratics against
 * references worked out separately: de Casteljau's construction, a unit quarter circle and lengths
 * computed by hand. In the F_k tests, w_k and P_k turn the weights and points of one level into
 * those of the next, and L_k measures the resulting polygon. Calling the object runs these steps
 * for a trial weight and returns the mismatch to a wanted length. Refused input is recognised by
 * its return value together with the captured log text.
 */
#include <Zy/Bezier>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "support/LogCapture.h"

namespace {

using Vector3 = ZyMath::Vector3T<double>;

// The textbook polynomial Bezier curve by de Casteljau's construction.
Vector3 deCasteljau(std::vector<Vector3> p, double t) {
  // Works in place on the by-value copy: p[i + 1] still holds the previous level when p[i] is
  // overwritten. The list must not be empty, since p[0] is returned.
  for (size_t level = p.size(); level > 1; --level)
    for (size_t i = 0; i + 1 < level; ++i) p[i] = p[i] * (1.0 - t) + p[i + 1] * t;
  return p[0];
}

}  // namespace

TEST(RationalBezier, UnitWeightsGiveThePolynomialCurveOfDegreeNMinusOne) {
  const std::vector<Vector3> all = {{0, 0, 0}, {1, 2, 0}, {3, 2, 1}, {4, 0, -1}, {5, 1, 2}};
  // Prefixes of 2 to 5 points give degrees 1 to 4.
  for (size_t n = 2; n <= all.size(); ++n) {
    const std::vector<Vector3> points(all.begin(), all.begin() + n);
    const std::vector<double> weights(n, 1.0);
    for (double t : {0.1, 0.25, 0.5, 0.8, 0.95}) {
      const Vector3 got = Zy::Bezier::RationalBezier(t, points, weights, 1e-9);
      const Vector3 want = deCasteljau(points, t);
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], 1e-13) << "n " << n << " t " << t;
    }
  }
}

TEST(RationalBezier, QuarterCircleAsARationalQuadratic) {
  const std::vector<Vector3> points = {{1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  // The middle weight is cos 45°, half the arc's angle, which makes the conic a circle. At t = 0.5
  // each coordinate is (0.25 + 0.3536) / (0.5 + 0.3536) = 0.7071.
  const std::vector<double> weights = {1.0, std::sqrt(0.5), 1.0};
  for (double t = 0.05; t < 1.0; t += 0.05) {
    const Vector3 p = Zy::Bezier::RationalBezier(t, points, weights, 1e-9);
    EXPECT_NEAR(p.length(), 1.0, 1e-14) << "t " << t;
    EXPECT_EQ(p[2], 0.0);
  }
  const Vector3 middle = Zy::Bezier::RationalBezier(0.5, points, weights, 1e-9);
  EXPECT_NEAR(middle[0], std::sqrt(0.5), 1e-15);
  EXPECT_NEAR(middle[1], std::sqrt(0.5), 1e-15);
}

TEST(RationalBezier, EndsAndBadLists) {
  const std::vector<Vector3> points = {{1, 2, 3}, {4, 4, 4}, {7, 8, 9}};
  const std::vector<double> weights = {1.0, 3.0, 2.0};
  // A t within the tolerance of an end returns that end point exactly. Evaluating the curve here
  // would already be about 9e-6 off in x.
  EXPECT_EQ(Zy::Bezier::RationalBezier(0.5e-6, points, weights, 1e-6), points[0]);
  EXPECT_EQ(Zy::Bezier::RationalBezier(1.0, points, weights, 1e-6), points[2]);
  EXPECT_EQ(Zy::Bezier::RationalBezier(0.3, {points[0]}, {2.0}, 1e-6), points[0]);

  ZyTest::LogCapture log;
  EXPECT_EQ(Zy::Bezier::RationalBezier(0.5, {}, {}, 1e-6), Vector3());
  EXPECT_EQ(Zy::Bezier::RationalBezier(0.5, points, {1.0, 1.0}, 1e-6), Vector3());
  EXPECT_TRUE(log.contains(
      "Zy::Bezier::RationalBezier: 3 points and 2 weights; need as many weights as points, at least one.\n",
      Zy::kLogDebug));
}

TEST(BezierF_k, HalvingKeepsThePiecesOnTheCurve) {
  const std::vector<Vector3> points = {{1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  const std::vector<double> weights = {1.0, std::sqrt(0.5), 1.0};
  const Zy::Bezier::F_k f(0, 0.0, points, weights, 1);

  // The middle point of a halving is the curve at t = 1/2.
  const std::vector<Vector3> halved = f.P_k(0, weights, points);
  // Two pieces of three points share their joint, so 3 points become 5 and the joint is index 2.
  ASSERT_EQ(halved.size(), 5u);
  const Vector3 middle = Zy::Bezier::RationalBezier(0.5, points, weights, 1e-9);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(halved[2][k], middle[k], 1e-15);

  // Four halvings of the quarter circle: every piece end lies on the circle, and the polygon
  // approaches the arc length pi/2 from below.
  std::vector<double> w = weights;
  std::vector<Vector3> p = points;
  for (unsigned int i = 0; i < 4; ++i) {
    std::vector<double> nw = f.w_k(i, w);
    // P_k needs the weights from before this halving, so w is swapped only after both calls.
    std::vector<Vector3> np = f.P_k(i, w, p);
    // Level i takes 2^(i+1) + 1 entries and returns 2^(i+2) + 1: 5 after the first halving, 33
    // after the fourth.
    ASSERT_EQ(nw.size(), (size_t(1) << (i + 2)) + 1);
    w.swap(nw);
    p.swap(np);
  }
  // Even indices are piece ends; the odd ones between them are control points, which lie off the
  // circle.
  for (size_t j = 0; j < p.size(); j += 2) EXPECT_NEAR(p[j].length(), 1.0, 1e-14) << j;
  const double polygon = f.L_k(p);
  EXPECT_LT(polygon, M_PI / 2 + 0.01);
  EXPECT_GT(polygon, M_PI / 2 - 0.01);
}

TEST(BezierF_k, MismatchOfTheLengthForAWeight) {
  const std::vector<Vector3> points = {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}};
  const std::vector<double> weights = {1.0, 1.0, 1.0};
  const double polygon = 2.0 * std::sqrt(2.0);

  // No halving: the given polygon's length minus (length - 1), whatever the weight.
  const Zy::Bezier::F_k f0(0, 3.0, points, weights, 1);
  // The term taken off the length is 4^-k for k halvings: 1 here, 0.25 for f1 below.
  EXPECT_DOUBLE_EQ(f0(0.5), polygon - (3.0 - 1.0));
  EXPECT_DOUBLE_EQ(f0(7.0), polygon - (3.0 - 1.0));

  // One halving with weight x at the apex: the middle point rises to 2x / (2 + 2x).
  const Zy::Bezier::F_k f1(1, 2.5, points, weights, 1);
  for (double x : {0.5, 1.0, 4.0}) {
    // Both heights reduce to x / (1 + x), so the inner segments are level. For x = 1 the polygon
    // is 2 (0.7071 + 0.5) = 2.4142 and the mismatch 0.1642.
    const double a = x / (1.0 + x), h = 2.0 * x / (2.0 + 2.0 * x);  // quarter points and apex
    const double expected = 2.0 * (std::hypot(a, a) + std::hypot(1.0 - a, h - a)) - (2.5 - 0.25);
    EXPECT_NEAR(f1(x), expected, 1e-14) << "x " << x;
  }
  EXPECT_EQ(f1.L_k({}), 0.0);
  EXPECT_EQ(f1.L_k({Vector3(1, 1, 1)}), 0.0);
}

TEST(BezierF_k, ListsTooShortForThePiecesAreRefused) {
  ZyTest::LogCapture log;
  const Zy::Bezier::F_k f(2, 1.0, {{0, 0, 0}, {1, 0, 0}}, {1.0, 1.0}, 5);
  EXPECT_TRUE(log.contains("Zy::Bezier::F_k::F_k: weight index 5 is outside the 2 weights.\n", Zy::kLogDebug));
  // 2^k pieces need 2 * 2^k + 1 entries: 3 for k = 0 and 5 for k = 1, so both lists fall short.
  EXPECT_TRUE(f.w_k(0, {1.0, 1.0}).empty());
  EXPECT_TRUE(f.P_k(1, {1, 1, 1}, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}).empty());
  EXPECT_TRUE(log.contains("Zy::Bezier::F_k::w_k: 2 weights cannot describe 2^0 pieces.\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains("Zy::Bezier::F_k::P_k: 3 weights and 3 points cannot describe 2^1 pieces.\n",
                           Zy::kLogDebug));
  // The refused lists leave a polygon of length 0, so the result is the finite -0.9375, not NaN.
  EXPECT_DOUBLE_EQ(f(3.0), 0.0 - (1.0 - 0.0625)) << "nothing left to measure";
}

TEST(BezierF_k, HalvingsBeyondTheLimitAreRefusedWithoutExhaustingMemory) {
  const std::vector<Vector3> points = {{1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  const std::vector<double> weights = {1.0, std::sqrt(0.5), 1.0};
  ZyTest::LogCapture log;
  const Zy::Bezier::F_k twenty(20, M_PI / 2, points, weights, 1);
  EXPECT_EQ(log.size(), 0u);
  // The 4^-20 term is about 1e-12, well inside the tolerance.
  EXPECT_NEAR(twenty(std::sqrt(0.5)), 0.0, 1e-9) << "the quarter circle's polygon after 2^20 pieces";
  // 21 is the first count over the limit, and 200 exceeds the bits of a size_t.
  for (unsigned int k : {21u, 40u, 200u}) {
    const Zy::Bezier::F_k f(k, 1.0, points, weights, 1);
    const std::string message =
        "Zy::Bezier::F_k::F_k: " + std::to_string(k) + " halvings are more than the 20 supported.\n";
    EXPECT_TRUE(log.contains(message, Zy::kLogDebug)) << k;
    EXPECT_TRUE(std::isnan(f(1.0))) << k;
  }
  // Piece counts past the width of size_t are refused, not shifted.
  EXPECT_TRUE(twenty.w_k(70, weights).empty());
  EXPECT_TRUE(twenty.P_k(70, weights, points).empty());
}
