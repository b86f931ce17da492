#include <gtest/gtest.h>

#include <cmath>

#include "QeldcLimitCoordinates.h"
#include "support/LogCapture.h"

namespace {

constexpr double kPi = 3.141592653589793;

// a = (cos θ, sin θ, 0) in the plane of b = x and c = y has the angle θ; stepping θ by 0.5 up
// to 3π/2 and back down to −3π reports every θ itself, with no jump at ±π.
TEST(QeldcLimitCoordinatesTest, TheRotationalPositionIsContinuousAcrossHalfTurns) {
  const double b[3] = {1.0, 0.0, 0.0}, c[3] = {0.0, 1.0, 0.0};
  double position = 0.0;
  auto at = [&](double theta) {
    const double a[3] = {std::cos(theta), std::sin(theta), 0.0};
    position = QeldcUpdateRotationalPosition(position, a, b, c);
    EXPECT_NEAR(position, theta, 1e-12) << theta;
  };
  for (double theta = 0.5; theta <= 1.5 * kPi; theta += 0.5) at(theta);
  at(1.5 * kPi);
  for (double theta = 1.5 * kPi; theta >= -3.0 * kPi; theta -= 0.5) at(theta);
}

TEST(QeldcLimitCoordinatesTest, ANullVectorKeepsThePreviousPosition) {
  const double v[3] = {1.0, 0.0, 0.0};
  ZyTest::LogCapture log;
  EXPECT_EQ(QeldcUpdateRotationalPosition(2.5, v, nullptr, v), 2.5);
  EXPECT_TRUE(log.contains("QeldcUpdateRotationalPosition: A vector is null.\n", Zy::kLogDebug));
}

}  // namespace
