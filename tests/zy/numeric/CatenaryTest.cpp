#include <Zy/Catenary>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/LogCapture.h"

namespace {

using Vector3 = ZyMath::Vector3T<double>;
using Points = Zy::ZyArray<Vector3>;

constexpr unsigned long kIterations = 100;
constexpr double kTolerance = 1e-12;

double polylineLength(const Points& p) {
  double s = 0.0;
  for (size_t i = 1; i < p.size(); ++i) s += (p[i] - p[i - 1]).length();
  return s;
}

}  // namespace

TEST(Catenary, LevelPointsTwoApartWithLengthThree) {
  const Vector3 p0(0, 0, 0), p1(2, 0, 0), down(0, 0, -1);
  Points points;
  double a = 1.0;
  Vector3 lowest;
  ASSERT_TRUE(Zy::CreateCatenary(p0, p1, down, 3.0, 2, points, &a, &lowest, kIterations, kTolerance));
  EXPECT_NEAR(a, 0.616473, 1e-6);
  EXPECT_NEAR(2.0 * a * std::sinh(1.0 / a), 3.0, 1e-11) << "the length condition";
  // Lowest point on the middle vertical, CatenaryFunction(1, a) below the supports.
  EXPECT_NEAR(lowest[0], 1.0, 1e-12);
  EXPECT_NEAR(lowest[1], 0.0, 1e-12);
  EXPECT_NEAR(lowest[2], -1.005267, 1e-6);
  EXPECT_NEAR(lowest[2], -Zy::CatenaryFunction(1.0, a), 1e-12);
  // Count 2: exactly the two supports.
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[0], p0);
  EXPECT_EQ(points[1], p1);
}

TEST(Catenary, SamplesLieOnTheCurveAtEqualArcLength) {
  const Vector3 p0(1, 2, 3), p1(4, 6, 1), down(0, 0, -9.81);
  const double length = 8.0;
  Points points;
  points.push_back(Vector3(7, 7, 7));  // appended to, not cleared
  double a = 2.0;
  Vector3 lowest;
  ASSERT_TRUE(Zy::CreateCatenary(p0, p1, down, length, 41, points, &a, &lowest, kIterations, kTolerance));
  ASSERT_EQ(points.size(), 42u);
  EXPECT_EQ(points[0], Vector3(7, 7, 7));
  EXPECT_EQ(points[1], p0);
  EXPECT_EQ(points[41], p1);
  // Every sample in the vertical plane of the supports and on y = a (cosh(x/a) - 1) about the lowest point.
  const Vector3 across = (p1 - p0).cross(Vector3(0, 0, 1));
  const Vector3 horizontal = Vector3(0, 0, 1).cross(across) / Vector3(0, 0, 1).cross(across).length();
  for (size_t i = 1; i < points.size(); ++i) {
    const Vector3 r = points[i] - lowest;
    EXPECT_NEAR(r.dot(across), 0.0, 1e-10) << i;
    const double x = r.dot(horizontal);
    EXPECT_NEAR(r[2], Zy::CatenaryFunction(x, a), 1e-10) << i;
  }
  // Equal arc-length steps of L/40, the last step closing onto p1.
  Points fine;
  ASSERT_TRUE(Zy::CreateCatenary(p0, p1, down, length, 2001, fine, nullptr, nullptr, kIterations, kTolerance));
  EXPECT_NEAR(polylineLength(fine), length, 1e-5);
}

TEST(Catenary, UnequalHeightsPutTheLowestPointTowardsTheLowerSupport) {
  const Vector3 high(0, 0, 2), low(4, 0, 0), down(0, 0, -1);
  for (bool lowFirst : {false, true}) {
    Points points;
    Vector3 lowest;
    const Vector3& p0 = lowFirst ? low : high;
    const Vector3& p1 = lowFirst ? high : low;
    double a = 1.0;
    ASSERT_TRUE(Zy::CreateCatenary(p0, p1, down, 6.0, 3, points, &a, &lowest, kIterations, kTolerance));
    EXPECT_GT(lowest[0], 2.0) << "towards the lower support";
    EXPECT_LT(lowest[2], 0.0);
    // Both supports on the curve about the lowest point.
    for (const Vector3& p : {high, low})
      EXPECT_NEAR(p[2] - lowest[2], Zy::CatenaryFunction(p[0] - lowest[0], a), 1e-10);
  }
}

TEST(Catenary, FailuresLeaveTheCallersDataUntouched) {
  const Vector3 p0(0, 0, 0), p1(2, 0, 0), down(0, 0, -1);
  Points points;
  points.push_back(Vector3(1, 1, 1));
  double a = 0.0;  // a bad first guess
  EXPECT_FALSE(Zy::CreateCatenary(p0, p1, down, 3.0, 10, points, &a, nullptr, kIterations, kTolerance));
  EXPECT_EQ(a, 0.0);
  a = 1.5;
  struct Case {
    Vector3 p1, gravity;
    double length;
    unsigned long count, iterations;
    const char* what;
  } cases[] = {
      {p1, down, 3.0, 1, kIterations, "count below 2"},
      {p1, down, 3.0, 10, 0, "no iterations"},
      {Vector3(0, 0, 2), down, 3.0, 10, kIterations, "one point above the other"},
      {p1, down, 1.5, 10, kIterations, "rope shorter than the distance"},
      {Vector3(2, 0, 3), down, 3.0, 10, kIterations, "height difference equal to the length"},
      {p1, Vector3(0, 0, 0), 3.0, 10, kIterations, "no gravity"},
      {p1, down, 3.0, static_cast<unsigned long>(-1), kIterations, "more points than memory holds"},
  };
  for (const Case& k : cases) {
    EXPECT_FALSE(Zy::CreateCatenary(p0, k.p1, k.gravity, k.length, k.count, points, &a, nullptr, k.iterations,
                                    kTolerance))
        << k.what;
    EXPECT_EQ(a, 1.5) << k.what;
    ASSERT_EQ(points.size(), 1u) << k.what;
  }
}

TEST(Catenary, OnlyTheDirectionOfGravityCounts) {
  const Vector3 p0(0, 0, 0), p1(2, 0, 0);
  Points down, up;
  ASSERT_TRUE(Zy::CreateCatenary(p0, p1, Vector3(0, 0, -1), 3.0, 9, down, nullptr, nullptr, kIterations, kTolerance));
  ASSERT_TRUE(Zy::CreateCatenary(p0, p1, Vector3(0, 0, 5), 3.0, 9, up, nullptr, nullptr, kIterations, kTolerance));
  ASSERT_EQ(down.size(), up.size());
  for (size_t i = 0; i < down.size(); ++i) {
    EXPECT_NEAR(up[i][0], down[i][0], 1e-12) << i;
    EXPECT_NEAR(up[i][1], down[i][1], 1e-12) << i;
    EXPECT_NEAR(up[i][2], -down[i][2], 1e-12) << i;
  }
}

TEST(Catenary, HalfRopeHangsTowardsTheLowestPointUnderP1) {
  const Vector3 p0(0, 0, 0), p1(1, 0, 0), down(0, 0, -1);
  Points points;
  double a = 0.5;  // Newton's method diverges from the default guess 1 for this slack a rope
  Vector3 lowest;
  ASSERT_TRUE(Zy::CreateHalfCatenary(p0, p1, down, 2.0, 10, points, &a, &lowest, kIterations, kTolerance));
  ASSERT_EQ(points.size(), 10u) << "no end point appended";
  EXPECT_EQ(points[0], p0);
  EXPECT_NEAR(lowest[0], 1.0, 1e-12) << "under p1";
  EXPECT_NEAR(lowest[1], 0.0, 1e-12);
  EXPECT_NEAR(-lowest[2], Zy::CatenaryFunction(1.0, a), 1e-12);
  EXPECT_NEAR(2.0 * a * std::sinh(1.0 / a), 4.0, 1e-10) << "the full rope has twice the length";
  // Descending samples that stop one step (L/10 of arc) short of the lowest point.
  for (size_t i = 1; i < points.size(); ++i) EXPECT_LT(points[i][2], points[i - 1][2]) << i;
  EXPECT_LT(points[9][0], 1.0);
  EXPECT_NEAR(Zy::CatenaryLengthFunction(points[9][0] - 1.0, a), -0.2, 1e-10);
}

TEST(Catenary, LengthFunctionsAreInverses) {
  for (double a : {0.3, 1.0, 7.5})
    for (double x : {-3.0, -0.5, 0.0, 0.25, 2.0}) {
      EXPECT_NEAR(Zy::CatenaryInverseLengthFunction(Zy::CatenaryLengthFunction(x, a), a), x, 1e-12);
      EXPECT_GE(Zy::CatenaryFunction(x, a), 0.0);
    }
}

// Inputs that give no rope are refused before a point is appended: a count that cannot be
// held (it used to be pushed point by point, each failing growth logged; 2^40 points is an
// allocation that fails, 2^60 one whose size does not fit), a parameter a that
// is not positive (a = 0 gave NaN points), and a rope whose points would not be finite.
TEST(Catenary, FillRefusesWhatGivesNoRope) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const Zy::ZyTransform identity;
  Zy::ZyTransform broken;
  broken.setTranslation(nan, 0.0, 0.0);
  struct Case {
    double a, length;
    unsigned long count;
    double offsetX;
    const Zy::ZyTransform* transform;
    const char* message;
  } cases[] = {
      {1.0, 3.0, 1ul << 40, -1.0, &identity, "Zy::FillCatenaryPoints: no memory for 1099511627776 more points.\n"},
      {1.0, 3.0, 1ul << 60, -1.0, &identity, "Zy::FillCatenaryPoints: no memory for 1152921504606846976 more points.\n"},
      {0.0, 3.0, 10, -1.0, &identity, "Zy::FillCatenaryPoints: the parameter a [0] must be positive and finite.\n"},
      {-1.0, 3.0, 10, -1.0, &identity, "Zy::FillCatenaryPoints: the parameter a [-1] must be positive and finite.\n"},
      {nan, 3.0, 10, -1.0, &identity, "Zy::FillCatenaryPoints: the parameter a [nan] must be positive and finite.\n"},
      {inf, 3.0, 10, -1.0, &identity, "Zy::FillCatenaryPoints: the parameter a [inf] must be positive and finite.\n"},
      {1.0, nan, 10, -1.0, &identity, "Zy::FillCatenaryPoints: the length [nan] must be finite and not negative.\n"},
      {1.0, -3.0, 10, -1.0, &identity, "Zy::FillCatenaryPoints: the length [-3] must be finite and not negative.\n"},
      {1e-300, 3.0, 10, -1.0, &identity, "Zy::FillCatenaryPoints: the points of this rope are not finite.\n"},
      {1.0, 3.0, 10, nan, &identity, "Zy::FillCatenaryPoints: the points of this rope are not finite.\n"},
      {1.0, 3.0, 10, -1.0, &broken, "Zy::FillCatenaryPoints: the points of this rope are not finite.\n"},
  };
  for (const Case& c : cases) {
    ZyTest::LogCapture log;
    Points points;
    points.push_back(Vector3(7, 7, 7));
    Zy::FillCatenaryPoints(c.a, c.length, c.count, points, ZyMath::Vector2T<double>(c.offsetX, 0.0), *c.transform);
    EXPECT_TRUE(log.contains(c.message, Zy::kLogDebug)) << c.message;
    ASSERT_EQ(points.size(), 1u) << c.message;
    EXPECT_EQ(points[0], Vector3(7, 7, 7)) << c.message;
  }
  // A rope of no length is count points at its start.
  Points points;
  Zy::FillCatenaryPoints(1.0, 0.0, 3, points, ZyMath::Vector2T<double>(-1.0, 0.0), identity);
  ASSERT_EQ(points.size(), 3u);
  EXPECT_NEAR(points[2][0], -1.0, 1e-15);
}
