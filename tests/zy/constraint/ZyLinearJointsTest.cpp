// The linear joints 1 to 3: their attachment setters and reset, and a 1 kg box held by one of
// them to a static anchor (tests/support/AnchoredBoxScene.h) at 60 Hz under gravity: on a
// horizontal plane, or on a horizontal line, it keeps the speed it has along them. The plane and
// the line are part 1's, so the box is part 0 there: on a free part 1 they turn with it, as a
// spinning part 1 without gravity shows.
#include <Zy/ZyLinear1>
#include <Zy/ZyLinear2>
#include <Zy/ZyLinear3>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "QeldBaseConstraint.h"
#include "support/AnchoredBoxScene.h"
#include "support/LogCapture.h"

namespace {

using AnchoredBox::Scene;

void expectVector(const double* got, const double* want, double tolerance) {
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], tolerance) << "component " << k;
}

// ZyLinear1 and ZyLinear2 give both parts the point and the axis, a zero axis being x; a null
// vector is refused in the setter's name and changes nothing, and with a null point the
// four-argument form still joins the parts and sets the axis.
template <class Joint>
void checkPointAndAxis(const char* scope) {
  SCOPED_TRACE(scope);
  Scene scene(0.0, 0.0, -1.0);
  const double at[3] = {0.0, 0.0, -0.5}, axis[3] = {0.0, 0.0, 3.0}, z[3] = {0.0, 0.0, 1.0};
  const double zero[3] = {0.0, 0.0, 0.0}, x[3] = {1.0, 0.0, 0.0};
  Joint joint(scene.anchor, scene.box, at, axis);
  double p[2][3], a[2][3], s[2][3];
  for (int i = 0; i < 2; ++i) {
    joint.getPartAttachmentPosition(i, p[i]);
    joint.getPartAttachmentAxes(i, a[i], s[i]);
    expectVector(p[i], at, 1e-12);
    expectVector(a[i], z, 1e-15);
  }
  expectVector(s[1], s[0], 1e-15);
  joint.setAxis(zero);
  ZyTest::LogCapture log;
  joint.setAxis(nullptr);
  joint.setAttachmentPosition(nullptr);
  EXPECT_TRUE(log.contains(std::string(scope) + "::setAxis: Input is null.\n"));
  EXPECT_TRUE(log.contains(std::string(scope) + "::setAttachmentPosition: Input is null.\n"));
  for (int i = 0; i < 2; ++i) {
    joint.getPartAttachmentAxes(i, a[i], s[i]);
    expectVector(a[i], x, 0.0);
    joint.getPartAttachmentPosition(i, p[i]);
    expectVector(p[i], at, 1e-12);
  }
  Joint noPoint(scene.anchor, scene.box, nullptr, axis);
  EXPECT_EQ(noPoint.getPartCount(), 2);
  noPoint.getPartAttachmentAxes(1, a[1], s[1]);
  expectVector(a[1], z, 1e-15);
}

TEST(ZyLinear1, BothPartsGetThePointAndTheAxis) { checkPointAndAxis<Zy::ZyLinear1>("ZyLinear1"); }
TEST(ZyLinear2, BothPartsGetThePointAndTheAxis) { checkPointAndAxis<Zy::ZyLinear2>("ZyLinear2"); }

// The fourth vector of the four-argument form sets nothing: the axes are those a joint made
// without it has. setAxes gives both parts the primary axis, with or without a secondary one.
TEST(ZyLinear3, TheAxesComeFromSetAxesOnly) {
  Scene scene(0.0, 0.0, -1.0);
  const double at[3] = {0.0, 0.0, -0.5}, z[3] = {0.0, 0.0, 1.0}, y[3] = {0.0, 1.0, 0.0};
  Zy::ZyLinear3 plain;
  plain.setPart(0, scene.anchor);
  plain.setPart(1, scene.box);
  Zy::ZyLinear3 joint(scene.anchor, scene.box, at, z);
  EXPECT_EQ(joint.getPartCount(), 2);
  double a[3], s[3], a0[3], s0[3], p[3];
  for (int i = 0; i < 2; ++i) {
    joint.getPartAttachmentAxes(i, a, s);
    plain.getPartAttachmentAxes(i, a0, s0);
    expectVector(a, a0, 0.0);
    expectVector(s, s0, 0.0);
    joint.getPartAttachmentPosition(i, p);
    expectVector(p, at, 1e-12);
  }
  EXPECT_LT(std::fabs(a[2]), 0.5);  // not the z it was handed

  joint.setAxes(z, y);
  for (int i = 0; i < 2; ++i) {
    joint.getPartAttachmentAxes(i, a, s);
    expectVector(a, z, 0.0);
    expectVector(s, y, 0.0);
  }
  const double x[3] = {1.0, 0.0, 0.0};
  joint.setAxes(x, nullptr);
  for (int i = 0; i < 2; ++i) {
    joint.getPartAttachmentAxes(i, a, s);
    expectVector(a, x, 0.0);
    EXPECT_NEAR(a[0] * s[0] + a[1] * s[1] + a[2] * s[2], 0.0, 1e-15);
  }
  ZyTest::LogCapture log;
  joint.setAxes(nullptr, y);
  EXPECT_TRUE(log.contains("ZyLinear3::setAxes: Input is null.\n"));
  joint.getPartAttachmentAxes(1, a, s);
  expectVector(a, x, 0.0);
}

// A reset clears the parts; the record stays the joint's.
TEST(ZyLinear3, AResetKeepsTheRecordBound) {
  Scene scene;
  const double at[3] = {0.0, 0.0, 0.0};
  Zy::ZyLinear3& joint = *scene.add(new Zy::ZyLinear3(scene.anchor, scene.box, at, nullptr));
  joint._reset();
  EXPECT_EQ(joint.getPartCount(), 0);
  EXPECT_EQ(scene.box->getConstraintCount(), 0u);
  EXPECT_EQ(joint.getQeldConstraint()->owner, &joint);
}

// Held on the horizontal plane z = 0 (primary axis z), the box does not fall and keeps its
// horizontal velocity for 2 s, without friction.
TEST(ZyLinearJointsPhysics, OnAPlaneTheBoxKeepsItsHorizontalVelocity) {
  Scene scene;
  const double at[3] = {0.0, 0.0, 0.0}, z[3] = {0.0, 0.0, 1.0};
  scene.add(new Zy::ZyLinear1(scene.box, scene.anchor, at, z));
  scene.box->setLinearVelocity({0.4, -0.3, 0.0});
  double drop = 0.0;
  for (int n = 0; n < 120; ++n) {
    Scene::step();
    drop = std::max(drop, std::fabs(scene.box->getPosition()[2]));
  }
  EXPECT_LT(drop, 1e-3);
  const double* p = scene.box->getPosition();
  EXPECT_NEAR(p[0], 0.8, 1e-6);
  EXPECT_NEAR(p[1], -0.6, 1e-6);
}

// The plane is part 1's and turns with it: without gravity, with the static anchor as part 0 and a
// box that moves along y and turns about x as part 1, part 0's point stays on the plane normal to
// the box's turning primary axis, (p0 − p1)·x1 = 0, and so leaves the world plane z = 0 that the
// axis started in.
TEST(ZyLinearJointsPhysics, ThePlaneTurnsWithPart1) {
  Scene scene;
  scene.universe->setGravity({0.0, 0.0, 0.0});
  const double at[3] = {0.0, 0.0, 0.0}, z[3] = {0.0, 0.0, 1.0};
  Zy::ZyPart* wheel = scene.addBox(0.0, 0.0, 0.0, 10.0);  // heavy to turn: it keeps its spin
  Zy::ZyLinear1& joint = *scene.add(new Zy::ZyLinear1(scene.anchor, wheel, at, z));
  wheel->setAngularVelocity({0.5, 0.0, 0.0});
  wheel->setLinearVelocity({0.0, 0.5, 0.0});
  double error = 0.0, d[3] = {0.0, 0.0, 0.0}, x1[3], y1[3];
  for (int n = 0; n < 60; ++n) {
    Scene::step();
    double p0[3], p1[3];
    joint.getPartAttachmentPosition(0, p0);
    joint.getPartAttachmentPosition(1, p1);
    joint.getPartAttachmentAxes(1, x1, y1);
    for (int k = 0; k < 3; ++k) d[k] = p0[k] - p1[k];
    error = std::max(error, std::fabs(d[0] * x1[0] + d[1] * x1[1] + d[2] * x1[2]));
  }
  EXPECT_LT(error, 1e-3);
  EXPECT_LT(x1[2], 0.95);           // the box's axis has turned away from z
  EXPECT_GT(std::fabs(d[2]), 0.05);  // and part 0's point is off the world plane z = 0
}

// Held on the horizontal x axis, the box keeps the part of its velocity along the line (0.5 m/s)
// and loses the rest: the line takes the sideways momentum and gravity.
TEST(ZyLinearJointsPhysics, OnALineTheBoxKeepsItsSpeedAlongIt) {
  Scene scene;
  const double at[3] = {0.0, 0.0, 0.0}, x[3] = {1.0, 0.0, 0.0};
  scene.add(new Zy::ZyLinear2(scene.box, scene.anchor, at, x));
  scene.box->setLinearVelocity({0.5, 0.3, 0.0});
  double off = 0.0;
  for (int n = 0; n < 120; ++n) {
    Scene::step();
    const double* p = scene.box->getPosition();
    off = std::max(off, std::hypot(p[1], p[2]));
  }
  EXPECT_LT(off, 1e-3);
  EXPECT_NEAR(scene.box->getPosition()[0], 1.0, 1e-6);
  EXPECT_NEAR(scene.box->getLinearVelocity()[0], 0.5, 1e-9);
}

}  // namespace
