// The screw joint: its defaults, torque range, axes and reset; and a lead screw on a hinge
// driven by a falling nut on a prismatic joint, both to a static anchor
// (tests/support/AnchoredBoxScene.h), at 60 Hz under gravity.
#include <Zy/ZyHinge>
#include <Zy/ZyPrismatic>
#include <Zy/ZyScrewJoint>
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>

#include "QeldBaseConstraint.h"
#include "support/AnchoredBoxScene.h"
#include "support/LogCapture.h"

namespace {

using AnchoredBox::Scene;
using Zy::ZyScrewJoint;

void expectVector(const double* got, const double* want, double tolerance) {
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], tolerance) << "component " << k;
}

void expectDefaults(const ZyScrewJoint& joint) {
  EXPECT_EQ(joint.getScrewJointRatio(), 1.0);
  EXPECT_EQ(joint.getMaxTorque(), DBL_MAX);
  EXPECT_EQ(joint.getMinTorque(), -DBL_MAX);
  EXPECT_EQ(joint.getDifferential(), 0.0);
}

TEST(ZyScrewJoint, ANewJointIsUnboundedWithRatioOne) {
  ZyScrewJoint joint;
  expectDefaults(joint);
  EXPECT_EQ(joint.getPartSlotCount(), 4);
  EXPECT_EQ(joint.getCoordinateCount(), 0);
}

// A bound on the wrong side of the other one swaps places with it.
TEST(ZyScrewJoint, TheTorqueRangeStaysOrdered) {
  ZyScrewJoint joint;
  joint.setMinTorque(-5.0);
  joint.setMaxTorque(5.0);
  joint.setMaxTorque(-8.0);
  EXPECT_EQ(joint.getMinTorque(), -8.0);
  EXPECT_EQ(joint.getMaxTorque(), -5.0);
  joint.setMinTorque(3.0);
  EXPECT_EQ(joint.getMinTorque(), -5.0);
  EXPECT_EQ(joint.getMaxTorque(), 3.0);
}

// Values that are not finite are refused in the setter's name; the old ones stay.
TEST(ZyScrewJoint, ValuesThatAreNotFiniteAreRefused) {
  ZyScrewJoint joint;
  joint.setScrewJointRatio(2.5);
  joint.setDifferential(0.25);
  joint.setMaxTorque(10.0);
  ZyTest::LogCapture log;
  for (double bad : {NAN, INFINITY, -INFINITY}) {
    joint.setScrewJointRatio(bad);
    joint.setDifferential(bad);
    joint.setMaxTorque(bad);
    joint.setMinTorque(bad);
  }
  EXPECT_EQ(joint.getScrewJointRatio(), 2.5);
  EXPECT_EQ(joint.getDifferential(), 0.25);
  EXPECT_EQ(joint.getMaxTorque(), 10.0);
  EXPECT_EQ(joint.getMinTorque(), -DBL_MAX);
  for (const char* method : {"setScrewJointRatio", "setDifferential", "setMaxTorque", "setMinTorque"})
    EXPECT_EQ(log.count(std::string("ZyScrewJoint::") + method + ": values must be finite for constraint [].\n"), 3u)
        << method;
}

// setAxis(a) reaches all four slots, normalised; one slot can then be set on its own, and a slot
// outside 0 to 3 or a null vector is refused.
TEST(ZyScrewJoint, TheAxisReachesAllFourSlots) {
  ZyScrewJoint joint;
  const double a[3] = {0.0, 3.0, 4.0}, unit[3] = {0.0, 0.6, 0.8}, x[3] = {1.0, 0.0, 0.0};
  joint.setAxis(a);
  double got[3];
  for (int slot = 0; slot < 4; ++slot) {
    joint.getAxis(slot, got);
    expectVector(got, unit, 1e-15);
  }
  joint.setAxis(2, x);
  joint.getAxis(2, got);
  expectVector(got, x, 0.0);
  joint.getAxis(3, got);
  expectVector(got, unit, 1e-15);
  ZyTest::LogCapture log;
  joint.setAxis(4, x);
  joint.setAxis(nullptr);
  joint.getAxis(-1, got);
  EXPECT_TRUE(log.contains("ZyScrewJoint::setAxis: slot 4 is not in [0, 4) for constraint [].\n"));
  EXPECT_TRUE(log.contains("ZyScrewJoint::getAxis: slot -1 is not in [0, 4) for constraint [].\n"));
  EXPECT_TRUE(log.contains("ZyScrewJoint::setAxis: Input is null.\n"));
  const double zero[3] = {0.0, 0.0, 0.0};
  expectVector(got, zero, 0.0);
  joint.getAxis(0, got);
  expectVector(got, unit, 1e-15);
}

// The four-argument form joins slots 0 and 1 at their parts' origins, leaves 2 and 3 empty and
// gives every slot the axis; a reset brings ratio and range back.
TEST(ZyScrewJoint, TheFourArgumentFormAndTheReset) {
  Scene scene(1.0, 2.0, 3.0);
  Zy::ZyPart* nut = scene.addBox(-1.0, 0.5, 0.0);
  const double z[3] = {0.0, 0.0, 2.0}, unitZ[3] = {0.0, 0.0, 1.0}, origin[3] = {0.0, 0.0, 0.0};
  ZyScrewJoint& joint = *scene.add(new ZyScrewJoint(scene.box, nut, 0.5, z));
  EXPECT_EQ(joint.getPart(0), scene.box);
  EXPECT_EQ(joint.getPart(1), nut);
  EXPECT_EQ(joint.getPart(2), nullptr);
  EXPECT_EQ(joint.getPart(3), nullptr);
  EXPECT_EQ(joint.getScrewJointRatio(), 0.5);
  double got[3];
  for (int slot = 0; slot < 4; ++slot) {
    joint.getAxis(slot, got);
    expectVector(got, unitZ, 1e-15);
  }
  for (int slot = 0; slot < 2; ++slot) {
    joint.getPartAttachmentPositionRel(slot, got);
    expectVector(got, origin, 1e-15);
  }
  joint.setMaxTorque(3.0);
  joint.setDifferential(1.0);
  joint.useIndependentReferenceAxes(true);
  joint._reset();
  expectDefaults(joint);
  EXPECT_EQ(joint.getPartCount(), 0);
  EXPECT_EQ(joint.getQeldConstraint()->owner, &joint);
}

// A lead screw of inertia I = 0.25 kg·m² turning on a vertical hinge, and a 1 kg nut on a vertical
// prismatic joint, coupled at ratio p = 2 (ω = p·v). The falling nut turns the screw, so it falls
// with a = m·g / (m + I·p²) = g/2: after n steps its speed is n·h·g/2 and the screw turns at p times
// that.
TEST(ZyScrewJointPhysics, AFallingNutTurnsTheScrewAtTheRatio) {
  constexpr double kI = 0.25, kRatio = 2.0;
  Scene scene(0.5, 0.0, 0.0);
  Zy::ZyPart* nut = scene.box;
  Zy::ZyPart* screw = scene.addBox(0.0, 0.0, 0.0, kI);
  const double origin[3] = {0.0, 0.0, 0.0}, at[3] = {0.5, 0.0, 0.0}, z[3] = {0.0, 0.0, 1.0};
  scene.add(new Zy::ZyHinge(scene.anchor, screw, origin, z));
  scene.add(new Zy::ZyPrismatic(scene.anchor, nut, at, z));
  scene.add(new ZyScrewJoint(screw, nut, kRatio, z));
  constexpr int kSteps = 60;
  Scene::step(kSteps);
  const double v = kSteps * AnchoredBox::kH * AnchoredBox::kG * AnchoredBox::kMass /
                   (AnchoredBox::kMass + kI * kRatio * kRatio);
  EXPECT_NEAR(nut->getLinearVelocity()[2], -v, 1e-3 * v);
  EXPECT_NEAR(screw->getAngularVelocity()[2], kRatio * nut->getLinearVelocity()[2], 1e-3 * v);
  EXPECT_NEAR(screw->getPosition()[2], 0.0, 1e-3);
}

}  // namespace
