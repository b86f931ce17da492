// The relative position and orientation constraint: its attachment frames as quaternions and
// rotations, the refusal of quaternions without a rotation, the target, strengths, kinematic
// registration, plastic flags, state and reset; then a 1 kg box held to a static anchor at 60 Hz
// under gravity: held still at the pose it was made in, carried along by a prescribed relative
// velocity, and let go by a strength below its weight.
#include <gtest/gtest.h>

#include <Zy/ZyRPRO>
#include <ZyMath/ZyTransform.h>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "QeldBaseConstraint.h"
#include "support/AnchoredBoxScene.h"
#include "support/LogCapture.h"

namespace {

using Zy::ZyRPRO;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

void expectNear4(const double* got, std::vector<double> expected, double tolerance) {
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], expected[static_cast<size_t>(k)], tolerance) << "component " << k;
}

void expectEq3(const double* got, double x, double y, double z) {
  EXPECT_EQ(got[0], x);
  EXPECT_EQ(got[1], y);
  EXPECT_EQ(got[2], z);
}

bool registered(const ZyRPRO& joint) { return joint.getQeldConstraint()->needKinematicUpdate == 1; }

TEST(ZyRPRO, ANewConstraintHoldsTheIdentityWithoutVelocitiesOrPlasticity) {
  ZyRPRO joint;
  EXPECT_EQ(joint.getConstraintEquationCount(), 6);
  EXPECT_EQ(joint.getCoordinateCount(), 0);
  double q[4];
  joint.getRelativeQuaternion(q);
  expectNear4(q, {1.0, 0.0, 0.0, 0.0}, 0.0);
  for (int slot = 0; slot < 2; ++slot) {
    joint.getAttachmentQuaternionRel(slot, q);
    expectNear4(q, {1.0, 0.0, 0.0, 0.0}, 0.0);
  }
  double v[3];
  joint.getRelativeLinearVelocity(v);
  expectEq3(v, 0.0, 0.0, 0.0);
  joint.getRelativeAngularVelocity(v);
  expectEq3(v, 0.0, 0.0, 0.0);
  EXPECT_FALSE(joint.getLinearPlasticDeformationEnable());
  EXPECT_FALSE(joint.getAngularPlasticDeformationEnable());
  EXPECT_FALSE(joint.isInitialOrientationEquilibrium());
}

// (0, 0, 0, 2) is a half turn about z: the rotation, the slot's axes and the quaternion stored of
// unit length. The matrix read back is a transform without translation.
TEST(ZyRPRO, AnAttachmentQuaternionSetsTheSlotsRotationAndAxes) {
  ZyRPRO joint;
  const double q[4] = {0.0, 0.0, 0.0, 2.0};
  joint.setAttachmentQuaternionRel(0, q);
  double m[4][4];
  for (auto& row : m)
    for (double& e : row) e = 7.0;
  joint.getAttachmentRotationRel(0, m);
  const double expected[4][4] = {{-1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(m[r][c], expected[r][c], 1e-15) << "m[" << r << "][" << c << "]";
  double primary[3], secondary[3], stored[4];
  joint.getPartAttachmentAxesRel(0, primary, secondary);
  EXPECT_NEAR(primary[0], -1.0, 1e-15);
  EXPECT_NEAR(secondary[1], -1.0, 1e-15);
  joint.getAttachmentQuaternionRel(0, stored);
  expectNear4(stored, {0.0, 0.0, 0.0, 1.0}, 1e-15);
  joint.getAttachmentQuaternionRel(1, stored);
  expectNear4(stored, {1.0, 0.0, 0.0, 0.0}, 0.0);
}

// Axes (y, −x) are a quarter turn about z; a rotation matrix goes the same way.
TEST(ZyRPRO, AxesAndRotationsGiveTheSlotsQuaternion) {
  ZyRPRO joint;
  const double y[3] = {0.0, 1.0, 0.0}, minusX[3] = {-1.0, 0.0, 0.0};
  joint.setPartAttachmentAxesRel(1, y, minusX);
  double q[4];
  joint.getAttachmentQuaternionRel(1, q);
  const double h = std::sqrt(0.5);
  expectNear4(q, {h, 0.0, 0.0, h}, 1e-15);
  // A half turn about x as a matrix.
  const double m[4][4] = {{1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, 1}};
  joint.setAttachmentRotationRel(0, m);
  joint.getAttachmentQuaternionRel(0, q);
  EXPECT_NEAR(std::fabs(q[1]), 1.0, 1e-15);
  EXPECT_NEAR(q[0] * q[0] + q[2] * q[2] + q[3] * q[3], 0.0, 1e-15);
}

struct BadQuaternion {
  const char* printed;
  double q[4];
};

// A quaternion without a rotation (zero, too short to divide by, not finite) changes neither the
// attachment nor the target; a slot past the last is refused as well.
TEST(ZyRPRO, QuaternionsWithoutARotationAreRefused) {
  const BadQuaternion cases[] = {{"(0, 0, 0, 0)", {0.0, 0.0, 0.0, 0.0}},
                                 {"(1e-07, 0, 0, 0)", {1e-7, 0.0, 0.0, 0.0}},  // |q|² = 1e-14
                                 {"(1, nan, 0, 0)", {1.0, kNaN, 0.0, 0.0}},
                                 {"(inf, 0, 0, 0)", {kInf, 0.0, 0.0, 0.0}}};
  for (const BadQuaternion& c : cases) {
    SCOPED_TRACE(c.printed);
    ZyRPRO joint;
    ZyTest::LogCapture log;
    joint.setAttachmentQuaternionRel(1, c.q);
    joint.setRelativeQuaternion(c.q);
    EXPECT_EQ(log.size(), 2u);
    const std::string rest =
        std::string(": quaternion ") + c.printed + " must be finite and not near zero for constraint [].\n";
    EXPECT_TRUE(log.contains("ZyRPRO::setAttachmentQuaternionRel" + rest, Zy::kLogDebug));
    EXPECT_TRUE(log.contains("ZyRPRO::setRelativeQuaternion" + rest, Zy::kLogDebug));
    double q[4];
    joint.getAttachmentQuaternionRel(1, q);
    expectNear4(q, {1.0, 0.0, 0.0, 0.0}, 0.0);
    double primary[3], secondary[3];
    joint.getPartAttachmentAxesRel(1, primary, secondary);
    expectEq3(primary, 1.0, 0.0, 0.0);
    joint.getRelativeQuaternion(q);
    expectNear4(q, {1.0, 0.0, 0.0, 0.0}, 0.0);
  }
  ZyRPRO joint;
  ZyTest::LogCapture log;
  const double halfTurn[4] = {0.0, 0.0, 0.0, 1.0};
  joint.setAttachmentQuaternionRel(2, halfTurn);
  EXPECT_TRUE(log.contains("ZyRPRO::setAttachmentQuaternionRel: slot 2 is not in [0, 2) for constraint [].\n",
                           Zy::kLogDebug));
  double q[4];
  joint.getAttachmentQuaternionRel(1, q);
  expectNear4(q, {1.0, 0.0, 0.0, 0.0}, 0.0);
  // Zero axes make no rotation either.
  const double zero[3] = {0.0, 0.0, 0.0};
  joint.setPartAttachmentAxesRel(0, zero, zero);
  joint.getAttachmentQuaternionRel(0, q);
  expectNear4(q, {1.0, 0.0, 0.0, 0.0}, 0.0);
}

TEST(ZyRPRO, StrengthsBoundTheirEquationsAndSwitchOnTheirRelaxation) {
  ZyRPRO joint;
  const double s[3] = {5.0, 6.0, 7.0};
  joint.setLinearStrength(s);
  double got[3];
  joint.getLinearStrengthLower(got);
  expectEq3(got, -5.0, -6.0, -7.0);
  joint.getLinearStrengthUpper(got);
  expectEq3(got, 5.0, 6.0, 7.0);
  const double upper[3] = {1.0, 2.0, 3.0}, lower[3] = {-4.0, -5.0, -6.0};
  joint.setAngularStrengthBounds(upper, lower);
  joint.getAngularStrengthUpper(got);
  expectEq3(got, 1.0, 2.0, 3.0);
  joint.getAngularStrengthLower(got);
  expectEq3(got, -4.0, -5.0, -6.0);
  for (int e = 0; e < 6; ++e) EXPECT_TRUE(joint.getRelaxationEnabled(e)) << "equation " << e;
  const double bad[3] = {1.0, kNaN, 1.0};
  ZyTest::LogCapture log;
  joint.setLinearStrength(bad);
  EXPECT_TRUE(log.contains("ZyRPRO::setLinearStrength: values must be finite for constraint [].\n", Zy::kLogDebug));
  joint.getLinearStrengthUpper(got);
  expectEq3(got, 5.0, 6.0, 7.0);
}

// Registered while either velocity moves (|v|² > 1e-7), whichever of the two is set to zero.
TEST(ZyRPRO, EitherMovingVelocityKeepsTheKinematicUpdate) {
  ZyRPRO joint;
  const double zero[3] = {0.0, 0.0, 0.0}, slow[3] = {0.0, 0.0, 1e-4}, turning[3] = {0.0, 1e-3, 0.0};
  joint.setRelativeLinearVelocity(slow);  // |v|² = 1e-8: still
  EXPECT_FALSE(registered(joint));
  joint.setRelativeAngularVelocity(turning);
  EXPECT_TRUE(registered(joint));
  joint.setRelativeLinearVelocity(zero);
  EXPECT_TRUE(registered(joint));
  joint.setRelativeAngularVelocity(zero);
  EXPECT_FALSE(registered(joint));
  joint.setRelativeLinearVelocity(turning);
  EXPECT_TRUE(registered(joint));
  joint.setRelativeAngularVelocity(zero);
  EXPECT_TRUE(registered(joint));
  double v[3];
  joint.getRelativeLinearVelocity(v);
  expectEq3(v, 0.0, 1e-3, 0.0);
}

TEST(ZyRPRO, PlasticDeformationIsOnOnlyWithBothFlags) {
  ZyRPRO joint;
  joint.setLinearPlasticDeformationEnable(true);
  EXPECT_TRUE(joint.getLinearPlasticDeformationEnable());
  EXPECT_FALSE(joint.getPlasticDeformationEnable());
  joint.setAngularPlasticDeformationEnable(true);
  EXPECT_TRUE(joint.getPlasticDeformationEnable());
  joint.setPlasticDeformationEnable(false);
  EXPECT_FALSE(joint.getLinearPlasticDeformationEnable());
  EXPECT_FALSE(joint.getAngularPlasticDeformationEnable());
}

// Saved at a quarter turn about x, set to the identity, restored: the quarter turn. An all-zero
// saved target, a base state and null leave the target.
TEST(ZyRPRO, ItsStateKeepsTheTarget) {
  ZyRPRO joint;
  const double h = std::sqrt(0.5);
  const double quarter[4] = {h, h, 0.0, 0.0}, identity[4] = {1.0, 0.0, 0.0, 0.0};
  joint.setRelativeQuaternion(quarter);
  std::unique_ptr<Zy::ZyConstraintState> state(joint.createState());
  auto* own = dynamic_cast<Zy::ZyRPROState*>(state.get());
  ASSERT_NE(own, nullptr);
  joint.setRelativeQuaternion(identity);
  EXPECT_TRUE(joint.restoreState(state.get()));
  double q[4];
  joint.getRelativeQuaternion(q);
  expectNear4(q, {h, h, 0.0, 0.0}, 1e-15);
  joint.setRelativeQuaternion(identity);
  Zy::ZyRPROState zero;
  joint.restoreStateImpl(&zero);
  Zy::ZyConstraintState base;
  joint.restoreStateImpl(&base);
  joint.restoreStateImpl(nullptr);
  joint.getRelativeQuaternion(q);
  expectNear4(q, {1.0, 0.0, 0.0, 0.0}, 0.0);
}

// A box turned a quarter turn about z: with the flag set, taking it into slot 1 takes its
// orientation into the target; with the flag clear, the target stays.
TEST(ZyRPRO, TheEquilibriumFlagRetakesTheTargetWhenAPartChanges) {
  AnchoredBox::Scene scene(1.0, 0.0, 0.0);
  const double h = std::sqrt(0.5);
  scene.box->setOrientationQuaternion(h, 0.0, 0.0, h);
  ZyRPRO joint;
  joint.setPart(1, scene.box);
  double q[4];
  joint.getRelativeQuaternion(q);
  expectNear4(q, {1.0, 0.0, 0.0, 0.0}, 0.0);
  joint.setPart(1, nullptr);
  joint.setInitialOrientationEquilibrium(true);
  joint.setPart(1, scene.box);
  joint.getRelativeQuaternion(q);  // frame 0 (the world) seen from the turned box
  expectNear4(q, {h, 0.0, 0.0, -h}, 1e-15);
  joint.setPart(1, nullptr);
}

// World axes x, y on a box turned a quarter turn about z are (0, −1, 0), (1, 0, 0) in its frame:
// the slot's quaternion undoes the box's turn, so that the attachment frame is the world's.
TEST(ZyRPRO, WorldAxesAreTakenIntoThePartsFrame) {
  AnchoredBox::Scene scene(1.0, 0.0, 0.0);
  const double h = std::sqrt(0.5);
  scene.box->setOrientationQuaternion(h, 0.0, 0.0, h);
  ZyRPRO joint;
  joint.setPart(1, scene.box);
  const double x[3] = {1.0, 0.0, 0.0}, y[3] = {0.0, 1.0, 0.0};
  joint.setPartAttachmentAxes(1, x, y);
  double primary[3], secondary[3], q[4];
  joint.getPartAttachmentAxesRel(1, primary, secondary);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(primary[k], (std::vector<double>{0.0, -1.0, 0.0})[static_cast<size_t>(k)], 1e-15);
    EXPECT_NEAR(secondary[k], x[k], 1e-15);
  }
  joint.getAttachmentQuaternionRel(1, q);
  expectNear4(q, {h, 0.0, 0.0, -h}, 1e-15);
  joint.setPart(1, nullptr);
}

TEST(ZyRPRO, AResetGoesBackToTheIdentityAndKeepsTheEquilibriumFlag) {
  ZyRPRO joint;
  const double q[4] = {0.0, 1.0, 0.0, 0.0}, v[3] = {1.0, 0.0, 0.0};
  joint.setAttachmentQuaternionRel(0, q);
  joint.setRelativeQuaternion(q);
  joint.setRelativeLinearVelocity(v);
  joint.setPlasticDeformationEnable(true);
  joint.setInitialOrientationEquilibrium(true);
  joint._reset();
  EXPECT_EQ(joint.getQeldConstraint()->owner, &joint);
  double got[4];
  joint.getAttachmentQuaternionRel(0, got);
  expectNear4(got, {1.0, 0.0, 0.0, 0.0}, 0.0);
  joint.getRelativeQuaternion(got);
  expectNear4(got, {1.0, 0.0, 0.0, 0.0}, 0.0);
  joint.getRelativeLinearVelocity(got);
  expectEq3(got, 0.0, 0.0, 0.0);
  EXPECT_FALSE(joint.getLinearPlasticDeformationEnable());
  EXPECT_TRUE(joint.isInitialOrientationEquilibrium());
}

// --- physics ---

// The rotation angle between two unit quaternions.
double angleBetween(const double* a, const double* b) {
  const double dot = std::fabs(a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]);
  return 2.0 * std::acos(std::min(1.0, dot));
}

// The box turned 0.6 rad about (1, 1, 1)/√3 and the static anchor, joined at (0.5, 0.2, 0):
// the constraint takes the pose it was made in as its target and holds the box there under its
// weight for a second, within a micrometre and a microradian. A target left at the identity
// would turn the box by 0.6 rad.
TEST(ZyRPROPhysics, TheThreeArgumentFormHoldsThePartsAtTheirPose) {
  AnchoredBox::Scene scene(0.5, 0.0, 0.0);
  const double s = std::sin(0.3) / std::sqrt(3.0);
  scene.box->setOrientationQuaternion(std::cos(0.3), s, s, s);
  double start[4];
  scene.box->getOrientationQuaternion(start);
  const double position[3] = {0.5, 0.2, 0.0};
  scene.add(new ZyRPRO(scene.anchor, scene.box, position));
  double farthest = 0.0, turned = 0.0;
  for (int n = 0; n < 60; ++n) {
    AnchoredBox::Scene::step();
    const double* p = scene.box->getPosition();
    farthest = std::max(farthest, std::hypot(p[0] - 0.5, p[1], p[2]));
    double q[4];
    scene.box->getOrientationQuaternion(q);
    turned = std::max(turned, angleBetween(q, start));
  }
  EXPECT_LT(farthest, 1e-6);
  EXPECT_LT(turned, 1e-6);
}

// A relative linear velocity of 0.1 m/s along slot 1's x axis carries the box 0.1 m along x
// from the first second to the second, as the target point moves at that speed.
TEST(ZyRPROPhysics, ARelativeLinearVelocityCarriesThePart) {
  AnchoredBox::Scene scene(0.0, 0.0, -0.5);
  const double position[3] = {0.0, 0.0, -0.5}, v[3] = {0.1, 0.0, 0.0};
  auto* joint = scene.add(new ZyRPRO(scene.anchor, scene.box, position));
  joint->setRelativeLinearVelocity(v);
  AnchoredBox::Scene::step(60);
  const double x1 = scene.box->getPosition()[0];
  AnchoredBox::Scene::step(60);
  const double x2 = scene.box->getPosition()[0];
  EXPECT_NEAR(x2 - x1, 0.1, 0.002);
  EXPECT_NEAR(scene.box->getPosition()[2], -0.5, 1e-3);
}

// A relative angular velocity of 0.5 rad/s about slot 1's z axis turns the box about z by
// 0.5 rad from the first second to the second, its centre held where it was.
TEST(ZyRPROPhysics, ARelativeAngularVelocityTurnsThePart) {
  AnchoredBox::Scene scene(0.0, 0.0, -0.5);
  const double position[3] = {0.0, 0.0, -0.5}, w[3] = {0.0, 0.0, 0.5};
  auto* joint = scene.add(new ZyRPRO(scene.anchor, scene.box, position));
  joint->setRelativeAngularVelocity(w);
  auto yaw = [&] {
    double q[4];
    scene.box->getOrientationQuaternion(q);
    return 2.0 * std::atan2(q[3], q[0]);
  };
  AnchoredBox::Scene::step(60);
  const double first = yaw();
  AnchoredBox::Scene::step(60);
  EXPECT_NEAR(yaw() - first, 0.5, 0.01);
  const double* p = scene.box->getPosition();
  EXPECT_LT(std::hypot(p[0], p[1], p[2] + 0.5), 1e-3);
}

// The vertical position equation bounded at 5 N, half the box's weight m·g = 9.8 N, lets it
// slide down; at 20 N it holds.
TEST(ZyRPROPhysics, AStrengthBelowTheWeightLetsThePartSlip) {
  for (double strength : {5.0, 20.0}) {
    SCOPED_TRACE(testing::Message() << "strength " << strength << " N");
    AnchoredBox::Scene scene(0.0, 0.0, -0.5);
    const double position[3] = {0.0, 0.0, -0.5}, s[3] = {strength, strength, strength};
    auto* joint = scene.add(new ZyRPRO(scene.anchor, scene.box, position));
    joint->setLinearStrength(s);
    AnchoredBox::Scene::step(60);
    const double drop = -0.5 - scene.box->getPosition()[2];
    if (strength < AnchoredBox::kMass * AnchoredBox::kG)
      EXPECT_GT(drop, 1.0);  // free of 5 N: (g − 5 N / m)·t²/2 = 2.4 m in the second
    else
      EXPECT_LT(drop, 1e-3);
  }
}

// Slipping for half a second at 5 N, the box falls (g − 5 N / m)·t²/2 = 0.6 m; then the strength is
// raised to 1 MN. Plastic, the joint keeps the pose it slipped to and stops the box within a step
// of travel (4 cm at 2.4 m/s); elastic, it pulls the box back to where it was made.
TEST(ZyRPROPhysics, APlasticJointKeepsThePoseItSlippedTo) {
  for (bool plastic : {true, false}) {
    SCOPED_TRACE(plastic ? "plastic" : "elastic");
    AnchoredBox::Scene scene(0.0, 0.0, -0.5);
    const double position[3] = {0.0, 0.0, -0.5}, weak[3] = {5.0, 5.0, 5.0}, strong[3] = {1e6, 1e6, 1e6};
    auto* joint = scene.add(new ZyRPRO(scene.anchor, scene.box, position));
    joint->setLinearPlasticDeformationEnable(plastic);
    joint->setLinearStrength(weak);
    AnchoredBox::Scene::step(30);
    const double slipped = scene.box->getPosition()[2];
    EXPECT_LT(slipped, -0.5 - 0.5);
    joint->setLinearStrength(strong);
    AnchoredBox::Scene::step(60);
    EXPECT_NEAR(scene.box->getPosition()[2], plastic ? slipped : -0.5, plastic ? 0.05 : 1e-3);
  }
}

}  // namespace
