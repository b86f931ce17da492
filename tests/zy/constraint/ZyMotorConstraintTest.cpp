// The motor constraint: its one coordinate turned linear or angular through any index and kept
// so through a reset, its reference part for either type, and the constructor's null vectors.
#include <gtest/gtest.h>

#include <Zy/ZyMotorConstraint>
#include <cmath>

#include "QeldBaseConstraint.h"
#include "support/LogCapture.h"

namespace {

using Zy::ZyConstraint;
using Zy::ZyMotorConstraint;

TEST(ZyMotorConstraint, TheCoordinateTurnsLinearWhateverTheIndexAndStaysSoThroughAReset) {
  ZyMotorConstraint motor;
  EXPECT_TRUE(motor.getCoordinateAngular(0));
  motor.setMotorParameters(0, 0.5, 10.0, 0.0);
  motor.setCoordinateAngular(5, false);
  EXPECT_FALSE(motor.getCoordinateAngular(3));
  EXPECT_EQ(motor.getCoordinateType(0), 0);
  EXPECT_EQ(motor.getMotorDesiredVelocity(0), 0.5);  // the values keep their numbers
  motor._reset();
  EXPECT_EQ(motor.getCoordinateType(0), 0);
  EXPECT_EQ(motor.getQeldConstraint()->owner, &motor);
  motor.setCoordinateAngular(0, true);
  EXPECT_TRUE(motor.isAngular(0));
}

// The base's version leaves an angular coordinate alone; this one sets it for either type.
TEST(ZyMotorConstraint, TheReferencePartIsSetForAnAngularCoordinateToo) {
  ZyMotorConstraint motor;
  motor.setCoordinateReferencePartIndex(0, 1);
  EXPECT_EQ(motor.getCoordinateReferencePartIndex(0), 1);
  ZyTest::LogCapture log;
  motor.setCoordinateReferencePartIndex(0, 2);
  motor.setCoordinateReferencePartIndex(1, 0);
  EXPECT_TRUE(
      log.contains("ZyMotorConstraint::setCoordinateReferencePartIndex: part 2 is not in [0, 2) for constraint [].\n"));
  EXPECT_TRUE(log.contains(
      "ZyConstraint::setCoordinateReferencePartIndex: coordinate 1 is not in [0, 1) for constraint [].\n"));
  EXPECT_EQ(motor.getCoordinateReferencePartIndex(0), 1);
}

// A null position or primary axis skips that setting only; the other one is made.
TEST(ZyMotorConstraint, ANullVectorSkipsItsSettingOnly) {
  const double at[3] = {1.0, 2.0, 3.0}, axis[3] = {0.0, 0.0, 1.0};
  ZyTest::LogCapture log;
  ZyMotorConstraint axesOnly(nullptr, nullptr, nullptr, axis, nullptr);
  ZyMotorConstraint pointOnly(nullptr, nullptr, at, nullptr, nullptr);
  EXPECT_EQ(log.size(), 0u);
  for (int i = 0; i < 2; ++i) {
    double p[3], a[3], s[3];
    axesOnly.getPartAttachmentAxes(i, a, s);
    axesOnly.getPartAttachmentPosition(i, p);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(a[k], axis[k], 1e-12);
      EXPECT_EQ(p[k], 0.0);
    }
    pointOnly.getPartAttachmentPosition(i, p);
    pointOnly.getPartAttachmentAxes(i, a, s);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[k], at[k], 1e-12);
    EXPECT_NEAR(a[0], 1.0, 1e-12);  // the axes as made
  }
}

}  // namespace
