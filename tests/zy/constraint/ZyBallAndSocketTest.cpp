// The ball and socket: its angular friction over slots 3 to 5, the frame of its position
// equations, its constructor's null vectors, and physics at 60 Hz under gravity: a 1 kg box on a
// 1 m arm swinging for 10 s with the joint's points together, and a spinning box stopped by the
// angular friction's torque at the rate that torque and inertia give.
#include <Zy/ZyBallAndSocket>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "QeldBaseConstraint.h"
#include "QeldBody.h"
#include "support/AnchoredBoxScene.h"
#include "support/LogCapture.h"

namespace {

using Zy::ZyBallAndSocket;
using AnchoredBox::Scene;

// Setters reach the three angular slots and only them; getMaxForce is the largest of the three,
// the other getters slot 3's.
TEST(ZyBallAndSocket, TheAngularFrictionSetsTheThreeRotationsAtOnce) {
  ZyBallAndSocket joint;
  Zy::ZyConstraintFriction* angular = joint.getAngularFriction();
  ASSERT_NE(angular, nullptr);
  angular->setCoefficient(0.4);
  angular->setEnabled(true);
  angular->setStaticFrictionScale(1.5);
  for (int axis = 0; axis < 3; ++axis) {
    EXPECT_EQ(joint.getFriction(axis, false)->getCoefficient(), 0.4) << "about axis " << axis;
    EXPECT_TRUE(joint.getFriction(axis, false)->getEnabled()) << "about axis " << axis;
    EXPECT_EQ(joint.getFriction(axis, false)->getStaticFrictionScale(), 1.5) << "about axis " << axis;
    EXPECT_EQ(joint.getFriction(axis, true)->getCoefficient(), 0.0) << "along axis " << axis;
    EXPECT_FALSE(joint.getFriction(axis, true)->getEnabled()) << "along axis " << axis;
    EXPECT_EQ(joint.getFriction(axis, true)->getStaticFrictionScale(), 1.0) << "along axis " << axis;
  }
  joint.getFriction(1, false)->setMaxForce(50.0);
  joint.getFriction(0, false)->setMaxForce(10.0);
  joint.getFriction(0, false)->setLoss(0.25);
  joint.getFriction(2, false)->setLoss(0.75);
  EXPECT_EQ(angular->getMaxForce(), 50.0);
  EXPECT_EQ(angular->getLoss(), 0.25);
  EXPECT_EQ(angular->getCoefficient(), 0.4);
}

// A reset brings the slots back to their defaults; the angular friction still reaches them.
TEST(ZyBallAndSocket, TheAngularFrictionKeepsItsSlotsThroughAReset) {
  ZyBallAndSocket joint;
  joint.getAngularFriction()->setMaxForce(3.0);
  joint._reset();
  EXPECT_EQ(joint.getFriction(2, false)->getMaxForce(), 0.0);
  EXPECT_EQ(joint.getAngularFriction()->getMaxForce(), 0.0);
  joint.getAngularFriction()->setMaxForce(7.0);
  for (int axis = 0; axis < 3; ++axis) EXPECT_EQ(joint.getFriction(axis, false)->getMaxForce(), 7.0);
  EXPECT_EQ(joint.getFriction(0, false)->getOwner(), &joint);
}

// On a joint in effect, the point and axis setters leave a sleeping box asleep; the angular
// friction's setters wake it through the slots, except with the value the slots already hold.
TEST(ZyBallAndSocket, TheFrictionWakesTheBoxThePointAndAxisDoNot) {
  Scene scene(1.0, 0.0, 0.0);
  const double origin[3] = {0.0, 0.0, 0.0}, z[3] = {0.0, 0.0, 1.0};
  ZyBallAndSocket* joint = scene.add(new ZyBallAndSocket(scene.anchor, scene.box, origin, nullptr));
  auto awake = [&] { return QeldBodyIsEnabled(scene.box->getQeldBody()) != 0; };
  scene.box->wakeDynamics(false);
  ASSERT_FALSE(awake());
  joint->setAttachmentPosition(origin);
  joint->setAxis(z);
  joint->getAngularFriction()->setMaxForce(0.0);  // what the slots hold
  EXPECT_FALSE(awake());
  joint->getAngularFriction()->setMaxForce(2.0);
  EXPECT_TRUE(awake());
}

// -1 (world axes), 0 and 1 are stored and survive a reset; any other value is refused.
TEST(ZyBallAndSocket, TheLinearAxisReferenceIsMinusOneZeroOrOne) {
  ZyBallAndSocket joint;
  EXPECT_EQ(joint.getLinearAxisReferencePartIndex(), ZyBallAndSocket::kLinearAxisWorld);
  joint.setLinearAxisReferencePartIndex(ZyBallAndSocket::kLinearAxisPart1);
  joint._reset();
  EXPECT_EQ(joint.getLinearAxisReferencePartIndex(), ZyBallAndSocket::kLinearAxisPart1);
  ZyTest::LogCapture log;
  for (int bad : {2, -2}) {
    joint.setLinearAxisReferencePartIndex(static_cast<ZyBallAndSocket::LinearAxisReferencePartIndex>(bad));
    EXPECT_EQ(joint.getLinearAxisReferencePartIndex(), ZyBallAndSocket::kLinearAxisPart1);
    EXPECT_TRUE(log.contains("ZyBallAndSocket::setLinearAxisReferencePartIndex: index " + std::to_string(bad) +
                                 " is not -1, 0 or 1 for constraint [].\n",
                             Zy::kLogDebug));
  }
  joint.setLinearAxisReferencePartIndex(ZyBallAndSocket::kLinearAxisPart0);
  EXPECT_EQ(joint.getLinearAxisReferencePartIndex(), ZyBallAndSocket::kLinearAxisPart0);
}

// A null axis leaves the frames as the low-level joint was created with and still sets the point;
// a null position leaves the points where they were (in the world) and still sets the axis.
TEST(ZyBallAndSocket, TheConstructorSkipsANullVector) {
  Scene scene(1.0, 0.0, 0.0);
  double created[2][3], createdAxes[2][3];
  {
    ZyBallAndSocket plain;
    double s[3];
    for (int i = 0; i < 2; ++i) {
      plain.getPartAttachmentPosition(i, created[i]);
      plain.getPartAttachmentAxes(i, createdAxes[i], s);
    }
  }
  const double at[3] = {0.5, 0.25, -0.5}, axis[3] = {0.0, 0.0, 2.0};
  ZyTest::LogCapture log;
  ZyBallAndSocket noAxis(scene.anchor, scene.box, at, nullptr);
  ZyBallAndSocket noPoint(scene.anchor, scene.box, nullptr, axis);
  EXPECT_EQ(log.size(), 0u);
  for (int i = 0; i < 2; ++i) {
    double p[3], a[3], s[3];
    noAxis.getPartAttachmentPosition(i, p);
    noAxis.getPartAttachmentAxes(i, a, s);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(p[k], at[k], 1e-12) << "slot " << i;
      EXPECT_NEAR(a[k], createdAxes[i][k], 1e-12) << "slot " << i;
    }
    noPoint.getPartAttachmentAxes(i, a, s);
    EXPECT_NEAR(a[2], 1.0, 1e-12) << "slot " << i;
    noPoint.getPartAttachmentPosition(i, p);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[k], created[i][k], 1e-12) << "slot " << i;
  }
  EXPECT_EQ(noAxis.getPart(0), scene.anchor);
  EXPECT_EQ(noPoint.getPart(1), scene.box);
}

TEST(ZyBallAndSocket, NullVectorsAreRefusedBySetters) {
  ZyBallAndSocket joint;
  ZyTest::LogCapture log;
  joint.setAttachmentPosition(nullptr);
  joint.setAxis(nullptr);
  EXPECT_TRUE(log.contains("ZyBallAndSocket::setAttachmentPosition: Input is null.\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains("ZyBallAndSocket::setAxis: Input is null.\n", Zy::kLogDebug));
}

// A 1 kg box 1 m out along +x from a static anchor, joined at the anchor and released level:
// it swings down through the bottom and up the other side; for 10 s the joint's two points stay
// within 1 mm and the centre within 1 mm of the 1 m sphere about the anchor.
TEST(ZyBallAndSocketPhysics, APendulumKeepsItsPointsTogetherForTenSeconds) {
  Scene scene(1.0, 0.0, 0.0);
  const double origin[3] = {0.0, 0.0, 0.0};
  ZyBallAndSocket* joint = scene.add(new ZyBallAndSocket(scene.anchor, scene.box, origin, nullptr));
  double worstPoints = 0.0, worstArm = 0.0, lowest = 0.0, furthestBack = 1.0;
  for (int n = 0; n < 600; ++n) {
    Scene::step();
    worstPoints = std::max(worstPoints, Scene::separation(*joint));
    const double* p = scene.box->getPosition();
    worstArm = std::max(worstArm, std::fabs(std::hypot(p[0], p[1], p[2]) - 1.0));
    lowest = std::min(lowest, p[2]);
    furthestBack = std::min(furthestBack, p[0]);
  }
  EXPECT_LT(worstPoints, 1e-3);
  EXPECT_LT(worstArm, 1e-3);
  EXPECT_LT(lowest, -0.99);       // it passed the bottom
  EXPECT_LT(furthestBack, -0.5);  // and swung up the other side
}

// A box joined at its own centre (gravity has no torque about the joint) spinning at 1 rad/s
// about z, with 0.01 N·m of angular friction: the torque slows it by τ/I = 0.01 / (0.2²/6)
// = 1.5 rad/s², so after 20 steps (1/3 s) it spins at 0.5 rad/s, and after 60 it has stopped.
TEST(ZyBallAndSocketPhysics, AngularFrictionStopsASpinAtTorqueOverInertia) {
  Scene scene(0.0, 0.0, 0.0);
  const double origin[3] = {0.0, 0.0, 0.0};
  ZyBallAndSocket* joint = scene.add(new ZyBallAndSocket(scene.anchor, scene.box, origin, nullptr));
  joint->getAngularFriction()->setMaxForce(0.01);
  joint->getAngularFriction()->setEnabled(true);
  scene.box->setAngularVelocity({0.0, 0.0, 1.0});
  Scene::step(20);
  const double inertia = AnchoredBox::kMass * AnchoredBox::kSide * AnchoredBox::kSide / 6.0;
  EXPECT_NEAR(scene.box->getAngularVelocity()[2], 1.0 - 0.01 / inertia * 20 * AnchoredBox::kH, 1e-3);
  Scene::step(40);
  EXPECT_LT(scene.box->getAngularVelocity().length(), 1e-6);
  EXPECT_LT(Scene::separation(*joint), 1e-9);
}

}  // namespace
