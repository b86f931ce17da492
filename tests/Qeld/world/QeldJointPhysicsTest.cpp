// Joints on a stepped world, against numbers a hand calculation gives: a ball-and-socket
// pendulum's period, a locked slide holding a pushed body, a free slide moving like a free
// body along its axis and not across it.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "QeldBaseConstraint.h"
#include "QeldBody.h"
#include "QeldBodyFrames.h"
#include "QeldJoints.h"
#include "QeldLimit.h"
#include "QeldWorld.h"
#include "QeldWorldStep.h"
#include "QeldsBody.h"
#include "QeldsUsesAVX.h"

namespace {

constexpr double kG = 9.81;
constexpr double kPi = 3.141592653589793;

// A world with gravity (0, 0, −g) and one body of mass 1, a sphere of radius r (a point-like bob
// for r small), hung on a joint of the given kind at the world origin (slot 1 empty).
class JointOnWorld : public ::testing::Test {
 protected:
  void make(QeldBaseConstraint* (*create)(QeldWorld*), double x, double y, double z, double r) {
    QeldsInitialize();
    world = QeldWorldCreate(4, 4);
    QeldWorldSetGravity(world, 0.0, 0.0, -kG);
    QeldWorldSetAutoDisable(world, 0);  // the bob rests at its turning points; it must not sleep
    body = QeldBodyCreate(world);
    double I[3][3];
    QeldMakeInertiaTensorSphere(1.0, r, I);
    QeldsBodySetInertiaTensor(&body->solverBody, &I[0][0]);
    QeldBodySetPosition(body, x, y, z);
    QeldBodyEnable(body, true);
    joint = create(world);
    ASSERT_NE(joint, nullptr);
    QeldConstraintSetBodies(joint, body, nullptr);
    QeldConstraintSetPosition(joint, 0.0, 0.0, 0.0);
    QeldConstraintSetAxes(joint, 1.0, 0.0, 0.0, 0.0, 1.0, 0.0);
    QeldConstraintEnable(joint);
  }
  void TearDown() override {
    if (world) QeldWorldDestroy(world);
  }
  void step(double h) {
    QeldWorldStep(world, h);
    QeldWorldIntegrate(world);
  }
  const double* position() const { return body->transform + 12; }
  // |p(F_0) − p(F_1)|: how far the joint's two attachment points are apart.
  double anchorError() const {
    double p0[3], p1[3];
    QeldConstraintBodyGetPosition(joint, 0, p0);
    QeldConstraintBodyGetPosition(joint, 1, p1);
    return std::sqrt((p0[0] - p1[0]) * (p0[0] - p1[0]) + (p0[1] - p1[1]) * (p0[1] - p1[1]) +
                     (p0[2] - p1[2]) * (p0[2] - p1[2]));
  }

  QeldWorld* world = nullptr;
  QeldBody* body = nullptr;
  QeldBaseConstraint* joint = nullptr;
};

// A point-like bob (r = 1 mm) on a massless rod of L = 1 from the socket, released at
// θ0 = 0.05 rad: T = 2π·√(L/g)·(1 + θ0²/16 + ...) = 2.0061 s (the amplitude correction is 1.6e-4).
// Measured between upward zero crossings of x over 10 s at h = 1/600; the socket holds the bob
// to within 1e-4 of it all along.
TEST_F(JointOnWorld, ABallAndSocketPendulumSwingsWithTheSmallAmplitudePeriod) {
  const double L = 1.0, theta0 = 0.05, h = 1.0 / 600.0;
  make(QeldBSJointCreate, L * std::sin(theta0), 0.0, -L * std::cos(theta0), 1e-3);
  std::vector<double> crossings;
  double worst = 0.0, previous = position()[0];
  for (int n = 1; n <= 6000; ++n) {
    step(h);
    const double x = position()[0];
    if (previous < 0.0 && x >= 0.0) crossings.push_back(h * (n - 1 + previous / (previous - x)));
    previous = x;
    worst = std::fmax(worst, anchorError());
  }
  ASSERT_GE(crossings.size(), 4u);
  const double period = (crossings.back() - crossings.front()) / (crossings.size() - 1);
  const double expected = 2.0 * kPi * std::sqrt(L / kG);
  EXPECT_NEAR(expected, 2.006, 5e-4);
  EXPECT_NEAR(period, expected, 0.01 * expected);
  RecordProperty("period", std::to_string(period));
  RecordProperty("anchorError", std::to_string(worst));
  EXPECT_LT(worst, 1e-4);
  EXPECT_NEAR(position()[1], 0.0, 1e-9);  // the swing stays in its plane
}

// A prismatic along x locked at 0, its body pushed with 100 N along the axis every step: the lock
// row takes the push (λ = 100 N, so the joint's force on the body is −100 N along x and +g·m up)
// and the body stays within 1e-4 of the lock position.
TEST_F(JointOnWorld, ALockedPrismaticHoldsItsPositionUnderAHundredNewtons) {
  const double h = 1.0 / 60.0;
  make(QeldPrismaticCreate, 0.0, 0.0, 0.0, 0.1);
  QeldcLimit* slide = QeldConstraintGetIndexedLimit(joint, 0);
  QeldLimitSetLock(slide, 0.0, DBL_MAX, -DBL_MAX);
  double worst = 0.0;
  for (int n = 0; n < 120; ++n) {
    QeldBodyAddForce(body, 100.0, 0.0, 0.0);
    step(h);
    worst = std::fmax(worst, std::fabs(position()[0]));
  }
  RecordProperty("lockError", std::to_string(worst));
  EXPECT_LT(worst, 1e-4);
  double f[3];
  QeldConstraintGetForce(joint, 0, f);
  EXPECT_NEAR(f[0], -100.0, 1e-6);
  EXPECT_NEAR(f[1], 0.0, 1e-6);
  EXPECT_NEAR(f[2], kG, 1e-6);
}

// Free, the slide lets the body go along x as a free body would (semi-implicit Euler under
// a = 10 m/s²: x_n = a·h²·n(n + 1)/2 = 5.0833 after 60 steps of 1/60 s) while the 5 N across
// the axis and gravity are held.
TEST_F(JointOnWorld, AFreePrismaticSlidesAlongItsAxisOnly) {
  const double h = 1.0 / 60.0;
  make(QeldPrismaticCreate, 0.0, 0.0, 0.0, 0.1);
  for (int n = 0; n < 60; ++n) {
    QeldBodyAddForce(body, 10.0, 5.0, 0.0);
    step(h);
  }
  EXPECT_NEAR(position()[0], 10.0 * h * h * 60.0 * 61.0 / 2.0, 1e-6);
  EXPECT_NEAR(position()[1], 0.0, 1e-6);
  EXPECT_NEAR(position()[2], 0.0, 1e-6);
  EXPECT_NEAR(body->solverBody.linearVelocity[0], 10.0, 1e-6);
}

}  // namespace
