// A part on its own and in a universe's lists: construction and control, the mass setters and
// what reaches the body, refusals, the quaternion and transform setters, forces collected
// before forwarding, destruction callbacks, constraints, and the body pool.
#include <Zy/ZyFrame>
#include <Zy/ZyHinge>
#include <Zy/ZyMassProperties>
#include <Zy/ZyPart>
#include <Zy/ZyUniverse>
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "QeldBaseConstraint.h"
#include "QeldBody.h"
#include "support/CountingMemoryAPI.h"
#include "support/LogCapture.h"

namespace {

using Zy::ZyPart;
using Zy::ZyTransform;
using Zy::ZyUniverse;
using ZyTest::LogCapture;
using Vector3 = ZyPart::Vector3;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

void expectInertia(const ZyPart& part, const double (&expected)[3][3]) {
  double I[3][3];
  part.getMassProperties()->getInertiaTensorLocal(I);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(I[r][c], expected[r][c]) << "I[" << r << "][" << c << "]";
}

const double kDiag123[3][3] = {{1, 0, 0}, {0, 2, 0}, {0, 0, 3}};

Zy::ZyTransform at(double x, double y, double z) {
  Zy::ZyTransform t;
  t.setTranslation(x, y, z);
  return t;
}

class ZyPartTest : public ::testing::Test {
 protected:
  void TearDown() override {
    universe.reset();
    Zy::ZyFrame::release();
  }
  // A universe the test adds parts to; it deletes those still in it.
  ZyUniverse& world() {
    if (!universe) universe = std::make_unique<ZyUniverse>(2000, 10000, nullptr);
    return *universe;
  }
  std::unique_ptr<ZyUniverse> universe;
};

TEST_F(ZyPartTest, ConstructorsChooseTheControlAndMass) {
  struct Case {
    const char* name;
    std::function<ZyPart*()> make;
    ZyPart::EntityControlTypeEnum control;
    double mass;
    bool logged;  // the setMass refusal, for a part with an empty name
  };
  const Case cases[] = {
      {"default", [] { return new ZyPart(); }, ZyPart::kControlAnimated, 1.0, false},
      {"mass 0", [] { return new ZyPart(0.0); }, ZyPart::kControlAnimated, 1.0, false},
      {"mass 2.5", [] { return new ZyPart(2.5); }, ZyPart::kControlDynamic, 2.5, false},
      {"mass -1", [] { return new ZyPart(-1.0); }, ZyPart::kControlDynamic, 1.0, true},
      {"mass NaN", [] { return new ZyPart(kNaN); }, ZyPart::kControlDynamic, 1.0, true},
      {"mass inf", [] { return new ZyPart(kInf); }, ZyPart::kControlDynamic, 1.0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    std::unique_ptr<ZyPart> part(c.make());
    EXPECT_EQ(part->getControl(), c.control);
    EXPECT_EQ(part->getMass(), c.mass);
    EXPECT_TRUE(part->getLockInertia());
    EXPECT_FALSE(part->getLockCOM());
    EXPECT_EQ(part->getSolverGroup(), 0);
    EXPECT_TRUE(part->isControlPending());  // no universe yet
    EXPECT_EQ(log.contains("ZyPart::setMass: Part  must be set a mass larger than 0.\n", Zy::kLogDebug), c.logged);
  }
}

TEST_F(ZyPartTest, ClassTypeIsPartThenBase) {
  ZyPart part;
  EXPECT_EQ(ZyPart::getStaticClassType(), 264);
  EXPECT_EQ(part.getExactClassType(), 264);
  EXPECT_TRUE(part.isOfClassType(264));
  EXPECT_TRUE(part.isOfClassType(Zy::ZyBase::getStaticClassType()));
  EXPECT_STREQ(part.getClassName(), "ZyPart");
}

// The inertia follows the mass by the ratio, and the body gets both.
TEST_F(ZyPartTest, SetMassScalesTheInertiaAndReachesTheBody) {
  ZyPart part(1.0);
  part.setMassAndInertia(1.0, kDiag123);
  part.setMass(4.0);
  const double scaled[3][3] = {{4, 0, 0}, {0, 8, 0}, {0, 0, 12}};
  expectInertia(part, scaled);
  EXPECT_EQ(part.getMass(), 4.0);
  EXPECT_EQ(part.getQeldBody()->solverBody.invMass, 0.25);
  EXPECT_EQ(part.getQeldBody()->solverBody.bodyInertia[1][1], 8.0);
}

// Each row leaves mass and inertia as they were, with exactly the message given (none for "").
TEST_F(ZyPartTest, MassSettersRefuseValuesWithoutMeaning) {
  struct Case {
    const char* message;
    std::function<void(ZyPart&)> call;
    bool ownStart = false;  // the call sets mass and inertia of its own before the refused one
  };
  const double zeroYY[3][3] = {{1, 0, 0}, {0, 0, 0}, {0, 0, 1}};
  const double diag1e10[3][3] = {{1e10, 0, 0}, {0, 1e10, 0}, {0, 0, 1e10}};
  const double nanXX[3][3] = {{kNaN, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const double nanOff[3][3] = {{1, kNaN, 0}, {0, 1, 0}, {0, 0, 1}};
  const Case cases[] = {
      {"ZyPart::setMass: Part p must be set a mass larger than 0.\n", [](ZyPart& p) { p.setMass(0.0); }},
      {"ZyPart::setMass: Part p must be set a mass larger than 0.\n", [](ZyPart& p) { p.setMass(-kInf); }},
      {"ZyPart::setMass: Part p must be set a mass larger than 0.\n", [](ZyPart& p) { p.setMass(kNaN); }},
      {"ZyPart::setMassAndInertia: Can't set mass to <= 0 for part p.\n",
       [&](ZyPart& p) { p.setMassAndInertia(0.0, kDiag123); }},
      {"ZyPart::setMassAndInertia: Can't set mass to <= 0 for part p.\n",
       [&](ZyPart& p) { p.setMassAndInertia(kInf, kDiag123); }},
      {"ZyPart::setMassAndInertia: the inertia diagonal (1, 0, 1) must be finite and larger than 0.\n",
       [&](ZyPart& p) { p.setMassAndInertia(2.0, zeroYY); }},
      {"ZyPart::setMassAndInertia: the inertia diagonal (nan, 1, 1) must be finite and larger than 0.\n",
       [&](ZyPart& p) { p.setMassAndInertia(2.0, nanXX); }},
      {"ZyPart::setMassProperties: mass 0 must be finite and larger than 0.\n",
       [](ZyPart& p) { p.setMassProperties(Zy::ZyMassProperties()); }},
      {"ZyPart::setMassProperties: mass -2 must be finite and larger than 0.\n",
       [](ZyPart& p) {
         Zy::ZyMassProperties negative;
         negative.setMass(-2.0);
         p.setMassProperties(negative);
       }},
      {"ZyPart::setMassAndInertia: inertia must be finite.\n", [&](ZyPart& p) { p.setMassAndInertia(2.0, nanOff); }},
      {"ZyPart::setCOMOffset: offset must be finite.\n", [](ZyPart& p) { p.setCOMOffset(0.0, kNaN, 0.0); }},
      // Masses beyond the body's bounds, and a mass whose scaled inertia the body would refuse.
      {"ZyPart::setMass: mass 1e+300 is outside [1e-12, 1e+12].\n", [](ZyPart& p) { p.setMass(1e300); }},
      {"ZyPart::setMassAndInertia: mass 1e-300 is outside [1e-12, 1e+12].\n",
       [&](ZyPart& p) { p.setMassAndInertia(1e-300, kDiag123); }},
      {"ZyPart::setMass: inertia tensor must not exceed 1e+20.\n",
       [&](ZyPart& p) {
         p.setMassAndInertia(1e-12, diag1e10);
         p.setMass(1e12);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ZyPart part(3.0);
    part.setName("p");
    part.setMassAndInertia(3.0, kDiag123);
    const double mass = part.getMass();
    double before[3][3];
    part.getMassProperties()->getInertiaTensorLocal(before);
    LogCapture log;
    c.call(part);
    EXPECT_EQ(log.size(), *c.message ? 1u : 0u);
    if (*c.message) {
      EXPECT_TRUE(log.contains(c.message, Zy::kLogDebug));
    }
    if (c.ownStart) {
      EXPECT_EQ(part.getMass(), 1e-12);
      continue;
    }
    EXPECT_EQ(part.getMass(), mass);
    EXPECT_EQ(part.getQeldBody()->solverBody.mass, mass);
    expectInertia(part, before);
    EXPECT_EQ(part.getMassProperties()->getCOMPositionLocal(), Vector3());
  }
}

// Mass setters that need a dynamic part do nothing, silently, on an animated one.
TEST_F(ZyPartTest, MassSettersIgnoreAnAnimatedPart) {
  ZyPart part;
  LogCapture log;
  part.setMass(7.0);
  part.setMassAndInertia(7.0, kDiag123);
  part.setCOMOffset(1.0, 2.0, 3.0);
  EXPECT_EQ(log.size(), 0u);
  EXPECT_EQ(part.getMass(), 1.0);
  EXPECT_EQ(part.getMassProperties()->getCOMPositionLocal(), Vector3());
  EXPECT_EQ(part.getAddedMassTensor(), nullptr);
}

// Mass 0 comes from taking away an equal mass (an empty copy is refused, see above): the next
// mass is set without the m/0 scaling.
TEST_F(ZyPartTest, SetMassFromZeroSkipsTheInertiaScaling) {
  struct Case {
    const char* name;
    std::function<void(ZyPart&)> toZero;
    bool locks;  // a copy locks the centre of mass and the inertia
  };
  const Case cases[] = {
      {"subtracting an equal mass",
       [](ZyPart& p) {
         const Zy::ZyMassProperties same(*p.getMassProperties());
         p.subtractMassProperties(same, Zy::ZyTransform());
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZyPart part(2.0);
    c.toZero(part);
    EXPECT_EQ(part.getMass(), 0.0);
    if (c.locks) {
      EXPECT_TRUE(part.getLockCOM() && part.getLockInertia());
    }
    part.setMass(5.0);
    EXPECT_EQ(part.getMass(), 5.0);
    const double zero[3][3] = {};
    expectInertia(part, zero);  // no NaN from 5/0
  }
}

// What the part's mass properties say and what its body integrates with never part ways: a
// tensor the body cannot take is refused by setMassAndInertia before anything is stored, and one
// computed elsewhere that cannot reach the body is reported.
TEST_F(ZyPartTest, BodyInertiaFollowsTheMassPropertiesOrTheMismatchIsReported) {
  auto bodyInertia = [](const ZyPart& part, double out[3][3]) {
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) out[r][c] = part.getQeldBody()->solverBody.bodyInertia[r][c];
  };
  const double unsymmetric[3][3] = {{1, 0.5, 0}, {0, 1, 0}, {0, 0, 1}};
  const double indefinite[3][3] = {{1, 2, 0}, {2, 1, 0}, {0, 0, 1}};
  struct Case {
    const char* name;
    const double (*I)[3];
    const char* reason;
  };
  const Case cases[] = {
      {"unsymmetric", unsymmetric, "ZyPart::setMassAndInertia: inertia tensor must be symmetric.\n"},
      {"indefinite", indefinite, "ZyPart::setMassAndInertia: inertia tensor must be positive definite.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZyPart part(3.0);
    part.setName("p");
    part.setMassAndInertia(3.0, kDiag123);
    LogCapture log;
    part.setMassAndInertia(2.0, c.I);
    EXPECT_TRUE(log.contains(c.reason, Zy::kLogDebug));
    EXPECT_EQ(log.size(), 1u);
    EXPECT_EQ(part.getMass(), 3.0);
    EXPECT_EQ(part.getQeldBody()->solverBody.mass, 3.0);
    expectInertia(part, kDiag123);
    double onBody[3][3];
    bodyInertia(part, onBody);
    for (int r = 0; r < 3; ++r)
      for (int k = 0; k < 3; ++k) EXPECT_EQ(onBody[r][k], kDiag123[r][k]) << r << k;
  }
  // Mass properties copied whole: the part holds them, the body keeps its old tensor and says so.
  ZyPart part(3.0);
  part.setName("p");
  part.setMassAndInertia(3.0, kDiag123);
  Zy::ZyMassProperties odd;
  odd.setMass(2.0);
  odd.setInertiaTensorLocal(unsymmetric);
  LogCapture log;
  part.setMassProperties(odd);
  EXPECT_TRUE(log.contains("ZyPart::_applyMassProperties: inertia tensor must be symmetric.\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains(
      "ZyPart::_applyMassProperties: Part p: the body cannot take the inertia tensor and keeps its old one.\n",
      Zy::kLogDebug));
  expectInertia(part, unsymmetric);
  double onBody[3][3];
  bodyInertia(part, onBody);
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k) EXPECT_EQ(onBody[r][k], kDiag123[r][k]) << r << k;
}

// A part of 1e-11 kg (a water droplet of 0.13 mm) has moments of about 1e-22 kg·m², below what
// a body takes: they are raised to that bound, so the body does not keep the tensor of its old
// mass (a droplet with a kilogram's inertia would hardly turn).
TEST_F(ZyPartTest, TinyMomentsOfATinyPartAreRaisedToTheBodysBound) {
  ZyPart part(3.0);
  part.setMassAndInertia(3.0, kDiag123);
  Zy::ZyMassProperties droplet;
  droplet.setMass(1e-11);
  const double tiny[3][3] = {{1e-22, 0.0, 0.0}, {0.0, 2e-22, 0.0}, {0.0, 0.0, 1e-10}};
  droplet.setInertiaTensorLocal(tiny);
  LogCapture log;
  part.setMassProperties(droplet);
  EXPECT_EQ(part.getQeldBody()->solverBody.mass, 1e-11);
  const auto& onBody = part.getQeldBody()->solverBody.bodyInertia;
  const double raise = kQeldsBodyMinInertia * (1.0 + 1e-9) - 1e-22;
  EXPECT_DOUBLE_EQ(onBody[0][0], 1e-22 + raise);
  EXPECT_DOUBLE_EQ(onBody[1][1], 2e-22 + raise);
  EXPECT_DOUBLE_EQ(onBody[2][2], 1e-10 + raise);
  EXPECT_TRUE(log.contains("ZyPart::_applyMassProperties: the smallest moment 1e-22 is raised to 1e-20.\n", Zy::kLogDebug));
}

TEST_F(ZyPartTest, QuaternionIsNormalisedInTheCallersArray) {
  ZyPart part(1.0);
  double q[4] = {2.0, 0.0, 0.0, 0.0};
  part.setOrientationQuaternion(q);
  EXPECT_EQ(q[0], 1.0);
  EXPECT_EQ(q[1], 0.0);
  EXPECT_TRUE(part.getTransform().isIdentity(1e-15));

  // A quarter turn about z: the x axis goes to y.
  const double h = std::sqrt(0.5);
  part.setOrientationQuaternion(h, 0.0, 0.0, h);
  const ZyPart::Vector3 x = part.getTransform().getAxis(0);
  EXPECT_NEAR(x[0], 0.0, 1e-15);
  EXPECT_NEAR(x[1], 1.0, 1e-15);
  double back[4];
  part.getOrientationQuaternion(back);
  EXPECT_NEAR(std::fabs(back[0]), h, 1e-15);
  EXPECT_NEAR(std::fabs(back[3]), h, 1e-15);
}

// A huge quaternion keeps its direction; a zero or non-finite one is refused, array untouched.
TEST_F(ZyPartTest, QuaternionRefusalsLeaveArrayAndPose) {
  ZyPart part(1.0);
  double big[4] = {0.0, 0.0, 0.0, 1e200};
  part.setOrientationQuaternion(big);
  EXPECT_EQ(big[3], 1.0);
  const Zy::ZyTransform pose = part.getTransform();
  const double rows[][4] = {{0, 0, 0, 0}, {kNaN, 0, 0, 1}, {1, kInf, 0, 0}};
  for (const auto& row : rows) {
    double q[4] = {row[0], row[1], row[2], row[3]};
    LogCapture log;
    part.setOrientationQuaternion(q);
    EXPECT_TRUE(log.contains("ZyPart::setOrientationQuaternion: quaternion must be finite and not zero.\n"));
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(q[i] == row[i] || (std::isnan(q[i]) && std::isnan(row[i])));
    EXPECT_EQ(part.getTransform(), pose);
  }
}

// A pose is a rotation and a translation: a scaled or sheared rotation, or a kinematic move over
// a negative step, is refused and the part stays where it was.
TEST_F(ZyPartTest, PosesThatAreNotRigidAreRefused) {
  Zy::ZyTransform scaled = at(1.0, 2.0, 3.0);
  scaled.setRotation(Vector3(2, 0, 0), Vector3(0, 2, 0), Vector3(0, 0, 2));
  Zy::ZyTransform sheared = at(1.0, 2.0, 3.0);
  sheared.setRotation(Vector3(1, 0.5, 0), Vector3(0, 1, 0), Vector3(0, 0, 1));
  const Zy::ZyTransform moved = at(1.0, 2.0, 3.0);
  struct Case {
    const char* message;
    std::function<void(ZyPart&)> call;
  } cases[] = {
      {"ZyPart::setTransform: transform must be rigid (an orthonormal rotation).\n",
       [&](ZyPart& p) { p.setTransform(scaled); }},
      {"ZyPart::setTransform: transform must be rigid (an orthonormal rotation).\n",
       [&](ZyPart& p) { p.setTransform(sheared); }},
      {"ZyPart::setTransformKinematic: transform must be rigid (an orthonormal rotation).\n",
       [&](ZyPart& p) { p.setTransformKinematic(scaled, 0.1); }},
      {"ZyPart::setTransformKinematic: time step -1 is negative.\n",
       [&](ZyPart& p) { p.setTransformKinematic(moved, -1.0); }},
      {"ZyPart::setTransformKinematic: time step -1 is negative.\n",
       [&](ZyPart& p) {
         const double position[3] = {1.0, 2.0, 3.0};
         p.setPositionKinematic(position, -1.0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ZyPart* part = new ZyPart(1.0);
    ASSERT_TRUE(world().addPart(part));
    const Zy::ZyTransform before = part->getTransform();
    LogCapture log;
    c.call(*part);
    EXPECT_TRUE(log.contains(c.message, Zy::kLogDebug));
    EXPECT_EQ(log.size(), 1u);
    EXPECT_EQ(part->getTransform(), before);
    EXPECT_EQ(part->getLinearVelocity(), Vector3());
    world().destroyPart(part);
  }
  // The moves themselves are taken: at once with 0, over the step with a positive one.
  ZyPart* part = new ZyPart(1.0);
  ASSERT_TRUE(world().addPart(part));
  part->setTransformKinematic(moved, 0.0);
  EXPECT_EQ(part->getPosition()[2], 3.0);
  part->setTransformKinematic(at(1.0, 2.0, 4.0), 0.5);
  EXPECT_EQ(part->getPosition()[2], 4.0);
  EXPECT_NEAR(part->getLinearVelocity()[2], 2.0, 1e-12);
}

// Within 1e-14 relative the pose is the same: a sleeping part is not woken and not moved.
TEST_F(ZyPartTest, TinyMoveOfASleepingPartChangesNothing) {
  ZyPart* part = new ZyPart(1.0);
  ASSERT_TRUE(world().addPart(part));
  part->setPosition(1.0, 0.0, 0.0);
  part->wakeDynamics(false);
  ASSERT_FALSE(part->isDynamicsAwake());
  part->setPosition(1.0 + 1e-15, 0.0, 0.0);
  EXPECT_FALSE(part->isDynamicsAwake());
  EXPECT_EQ(part->getPosition()[0], 1.0);
  part->setPosition(1.0 + 1e-13, 0.0, 0.0);
  EXPECT_TRUE(part->isDynamicsAwake());
  EXPECT_EQ(part->getPosition()[0], 1.0 + 1e-13);
  EXPECT_EQ(part->getEnabledSteps(), 0);
}

// Outside a universe the control waits; joining applies it to the body.
TEST_F(ZyPartTest, ControlIsAppliedWhenThePartJoinsAUniverse) {
  struct Case {
    ZyPart::EntityControlTypeEnum control;
    bool kinematic;
    bool frozen;
  };
  const Case cases[] = {{ZyPart::kControlDynamic, false, false},
                        {ZyPart::kControlAnimated, true, false},
                        {ZyPart::kControlStatic, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    ZyPart* part = new ZyPart(1.0);
    part->setControl(c.control);
    EXPECT_TRUE(part->isControlPending());
    world().addPart(part);
    EXPECT_FALSE(part->isControlPending());
    EXPECT_EQ(part->getEffectiveControl(), c.control);
    EXPECT_EQ(QeldBodyIsKinematic(part->getQeldBody()) != 0, c.kinematic);
    EXPECT_EQ(QeldBodyIsFrozen(part->getQeldBody()) != 0, c.frozen);
    EXPECT_EQ(part->isDynamicsAwake(), c.control == ZyPart::kControlDynamic);
  }
}

// The same control again resets nothing; another one resets the body's dynamics.
TEST_F(ZyPartTest, SetControlWithTheCurrentControlDoesNothing) {
  ZyPart* part = new ZyPart(1.0);
  world().addPart(part);
  part->setLinearVelocity(Vector3(1.0, 2.0, 3.0));
  part->setControl(ZyPart::kControlDynamic);
  EXPECT_EQ(part->getLinearVelocity(), Vector3(1.0, 2.0, 3.0));
  part->setControl(ZyPart::kControlAnimated);
  EXPECT_EQ(part->getLinearVelocity(), Vector3());
  LogCapture log;
  part->setControl(static_cast<ZyPart::EntityControlTypeEnum>(3));
  EXPECT_TRUE(log.contains("ZyPart::setControl: control 3 is not 0, 1 or 2.\n"));
  EXPECT_EQ(part->getControl(), ZyPart::kControlAnimated);
}

TEST_F(ZyPartTest, FrozenPartIsAppliedAsStaticAndBack) {
  ZyPart* part = new ZyPart(1.0);
  world().addPart(part);
  part->freeze(true);
  EXPECT_EQ(part->getEffectiveControl(), ZyPart::kControlStatic);
  EXPECT_TRUE(QeldBodyIsFrozen(part->getQeldBody()));
  part->freeze(false);
  EXPECT_EQ(part->getEffectiveControl(), ZyPart::kControlDynamic);
  EXPECT_FALSE(QeldBodyIsFrozen(part->getQeldBody()));
  EXPECT_TRUE(part->isDynamicsAwake());
}

// F at the part's own centre of mass adds no torque; a bad vector is refused; what an animated
// part collects is dropped when forwarded.
TEST_F(ZyPartTest, ForcesAreCollectedUntilForwarded) {
  ZyPart* part = new ZyPart(1.0);
  world().addPart(part);
  part->setPosition(1.0, 2.0, 3.0);
  part->setCOMOffset(0.5, 0.0, 0.0);
  part->addForceAtAbsolutePosition(Vector3(0, 0, 10), Vector3(1.5, 2.0, 3.0));
  EXPECT_EQ(part->getForce(), Vector3(0, 0, 10));
  EXPECT_EQ(part->getTorque(), Vector3());
  part->addForceAtRelativePosition(Vector3(0, 0, 1), Vector3(0.5, 1.0, 0.0));  // lever (0, 1, 0)
  EXPECT_EQ(part->getTorque(), Vector3(1, 0, 0));

  LogCapture log;
  part->addForce(Vector3(kNaN, 0, 0));
  part->addTorque(Vector3(0, kInf, 0));
  part->addForce(Vector3(0, 0, std::numeric_limits<double>::max()));
  part->addForce(Vector3(0, 0, 6e19));
  part->addForce(Vector3(0, 0, 6e19));  // the sum would pass the bound
  EXPECT_TRUE(log.contains("ZyPart::addForce: force must be finite.\n"));
  EXPECT_TRUE(log.contains("ZyPart::addTorque: torque must be finite.\n"));
  EXPECT_TRUE(log.contains("ZyPart::addForce: force must not exceed 1e+20.\n"));
  EXPECT_TRUE(log.contains("ZyPart::addForce: force sum would exceed 1e+20.\n"));
  EXPECT_EQ(part->getForce(), Vector3(0, 0, 10 + 6e19));
  EXPECT_EQ(part->getTorque(), Vector3(1, 0, 0));

  ZyPart* animated = new ZyPart();
  world().addPart(animated);
  animated->addForce(Vector3(1, 2, 3));
  EXPECT_EQ(animated->getForce(), Vector3(1, 2, 3));
  animated->_forwardForces();
  EXPECT_EQ(animated->getForce(), Vector3());
  double f[3];
  QeldBodyGetForce(animated->getQeldBody(), f);
  EXPECT_EQ(Vector3(f), Vector3());
}

TEST_F(ZyPartTest, DestructionCallbacksRunOnceInOrderWhileStillInTheUniverse) {
  std::vector<std::string> calls;
  ZyPart* part = new ZyPart(1.0);
  world().addPart(part);
  const int first = part->registerDestructionCallback([&] { calls.push_back("first"); });
  const int second = part->registerDestructionCallback([&] { calls.push_back("second"); });
  part->registerDestructionCallback([&] {
    calls.push_back(part->getUniverse() == universe.get() ? "third in universe" : "third outside");
  });
  EXPECT_EQ(second, first + 1);
  part->unregisterDestructionCallback(first);
  delete part;  // leaves the universe after the calls
  EXPECT_TRUE(world().getParts().empty());
  EXPECT_EQ(calls, (std::vector<std::string>{"second", "third in universe"}));
}

TEST_F(ZyPartTest, UniverseListAddsOnceAndRefusesStrangers) {
  ZyPart* part = new ZyPart(1.0);
  EXPECT_TRUE(world().addPart(part));
  EXPECT_FALSE(world().addPart(part));
  EXPECT_EQ(world().getParts(), std::vector<ZyPart*>{part});
  EXPECT_EQ(part->getUniverse(), universe.get());
  EXPECT_EQ(part->getQeldBody()->world, world().getQeldWorld());
  ZyPart stranger(1.0);
  EXPECT_EQ(world().removePart(&stranger), nullptr);
  EXPECT_FALSE(world().destroyPart(&stranger));
  EXPECT_EQ(world().removePart(part), part);
  EXPECT_EQ(part->getUniverse(), nullptr);
  EXPECT_EQ(part->getQeldBody()->world, nullptr);
  EXPECT_FALSE(part->isControlPending());  // a pending change would be applied on joining again
  delete part;
  EXPECT_TRUE(world().getParts().empty());
}

// The constraint list is the part's own: a constraint is listed once, out of range gives null,
// and destruction empties it, clearing the slots of the constraints still holding the part.
TEST_F(ZyPartTest, ConstraintListAndItsEnd) {
  auto* part = new ZyPart(1.0);
  Zy::ZyHinge a, b;
  a.setPart(0, part);
  b.setPart(0, part);
  a.setPart(0, part);
  EXPECT_EQ(part->getConstraintCount(), 2u);
  EXPECT_EQ(part->getConstraint(1), &b);
  EXPECT_EQ(part->getConstraint(2), nullptr);
  a.setPart(0, nullptr);
  EXPECT_EQ(part->getConstraint(0), &b);
  delete part;  // must end with b still listed
  EXPECT_EQ(b.getPart(0), nullptr);
  EXPECT_EQ(QeldConstraintGetBody(b.getQeldConstraint(), 0), nullptr);
}

TEST_F(ZyPartTest, ContactHandlesAreMadeOnDemandAndStay) {
  ZyPart part(1.0);
  EXPECT_EQ(part.getContactCount(), 0u);
  ZyPart::Contact& fifth = part.getContact(5);
  EXPECT_EQ(fifth.getIndex(), 5u);
  EXPECT_EQ(fifth.getPart(), &part);
  EXPECT_EQ(part.getContact(2).getIndex(), 2u);
  part.getContact(100);
  EXPECT_EQ(&part.getContact(5), &fifth);
}

// An index no body's contacts reach is refused without making the handles before it: the
// handle given names no contact, and those made before stay where they are.
TEST_F(ZyPartTest, ContactHandlesBeyondTheLimitAreRefused) {
  ZyPart part(1.0);
  ZyPart::Contact& fifth = part.getContact(5);
  for (unsigned int i : {4000000000u, UINT_MAX, ZyPart::kMaxContactHandles}) {
    SCOPED_TRACE(i);
    LogCapture log;
    ZyPart::Contact& refused = part.getContact(i);
    EXPECT_TRUE(log.contains("ZyPart::getContact: contact index " + std::to_string(i) + " is not below 1048576.\n",
                             Zy::kLogDebug));
    EXPECT_EQ(log.size(), 1u);
    EXPECT_EQ(refused.getIndex(), UINT_MAX);
    EXPECT_EQ(refused.getPart(), &part);
    refused = fifth;  // the next refusal still names no contact
  }
  EXPECT_EQ(part.getContact(UINT_MAX).getIndex(), UINT_MAX);
  EXPECT_EQ(&part.getContact(5), &fifth);
  EXPECT_EQ(fifth.getIndex(), 5u);
  EXPECT_EQ(part.getContact(ZyPart::kMaxContactHandles - 1).getIndex(), ZyPart::kMaxContactHandles - 1);
}

// The pool of bodies ends with the last part; a part that cannot have a body is inert.
TEST_F(ZyPartTest, PartWithoutBodyIsInert) {
  std::unique_ptr<ZyPart> part;
  {
    ZyTest::CountingMemoryAPI memory;
    ZyTest::CountingMemoryAPI::failAfter = 0;
    LogCapture log;
    part = std::make_unique<ZyPart>(1.0);
    EXPECT_TRUE(log.contains("ZyPart::ZyPart: Cannot create internal memory for the part [].\n", Zy::kLogError));
  }
  ASSERT_EQ(part->getQeldBody(), nullptr);
  LogCapture log;
  EXPECT_FALSE(world().addPart(part.get()));
  EXPECT_TRUE(log.contains("ZyUniverse::addPart: part  has no body.\n"));
  part->addForce(Vector3(1, 0, 0));
  part->setPosition(1, 2, 3);
  part->setMass(3.0);
  EXPECT_EQ(part->getForce(), Vector3());
  EXPECT_TRUE(part->getTransform().isIdentity(0.0));
  EXPECT_EQ(part->getMass(), 0.0);
  EXPECT_EQ(part->getLinearVelocity(), Vector3());
  EXPECT_EQ(part->getKineticEnergy(), 0.0);
  part.reset();
  // With no part left the pool has ended; the next part starts a new one.
  ZyPart next(1.0);
  EXPECT_NE(next.getQeldBody(), nullptr);
}


// A box of moments (1, 2, 3) turned a quarter turn about z and spinning at 1 rad/s about world x
// turns about its own y: T = ½·2·1² = 1 J at once, whichever way the pose or the inertia was set
// (the unturned tensor would give 0.5 J).
TEST_F(ZyPartTest, KineticEnergyReadsTheInertiaOfThePoseJustSet) {
  const double s = std::sqrt(0.5);
  ZyTransform quarter;
  quarter.setRotation(Vector3(0, 1, 0), Vector3(-1, 0, 0), Vector3(0, 0, 1));
  quarter.setTranslation(1, 2, 3);
  struct Case {
    const char* name;
    std::function<void(ZyPart&)> turn;
  };
  const Case cases[] = {
      {"transform", [&](ZyPart& p) { p.setTransform(quarter); }},
      {"quaternion", [&](ZyPart& p) { p.setOrientationQuaternion(s, 0, 0, s); }},
      {"inertia after the turn",
       [&](ZyPart& p) {
         p.setTransform(quarter);
         p.setMassAndInertia(1.0, kDiag123);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* part = new ZyPart(1.0);
    part->setMassAndInertia(1.0, kDiag123);
    ASSERT_TRUE(world().addPart(part));
    part->setAngularVelocity(Vector3(1, 0, 0));
    EXPECT_DOUBLE_EQ(part->getKineticEnergy(), 0.5);
    c.turn(*part);
    EXPECT_NEAR(part->getKineticEnergy(), 1.0, 1e-12);
    world().removePart(part);
    delete part;
  }
}

// Mass properties of two parts in their own frames add up in the world: the centre of mass is
// the mass-weighted mean of the two and the inertia gains m·P(r) about it for each part.
TEST(ZyPartMassProperties, AddingAcrossTwoPartsFramesCombinesInTheWorld) {
  ZyPart a(1.0), b(3.0);
  a.setPosition(1, 0, 0);
  a.setOrientationQuaternion(std::cos(M_PI / 4), 0, 0, std::sin(M_PI / 4));  // 90 degrees about z
  b.setPosition(0, 2, 0);
  double ia[3][3], ib[3][3];
  a.getMassProperties()->getInertiaTensorAbsolute(ia);
  b.getMassProperties()->getInertiaTensorAbsolute(ib);

  Zy::ZyMassProperties sum(*a.getMassProperties());
  sum += *b.getMassProperties();
  EXPECT_DOUBLE_EQ(sum.getMass(), 4.0);
  double c[3];
  sum.getCOMPositionAbsolute(c);
  const double expected[3] = {0.25, 1.5, 0.0};
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(c[k], expected[k], 1e-12) << k;

  const double ra[3] = {1.0 - 0.25, 0.0 - 1.5, 0.0}, rb[3] = {0.0 - 0.25, 2.0 - 1.5, 0.0};
  auto shift = [](double m, const double r[3], int i, int j) {
    const double rr = r[0] * r[0] + r[1] * r[1] + r[2] * r[2];
    return m * ((i == j ? rr : 0.0) - r[i] * r[j]);
  };
  double total[3][3];
  sum.getInertiaTensorAbsolute(total);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      EXPECT_NEAR(total[i][j], ia[i][j] + ib[i][j] + shift(1.0, ra, i, j) + shift(3.0, rb, i, j), 1e-12)
          << i << j;

  // The same sum through the explicit transform: b's frame followed by the inverse of a's.
  Zy::ZyTransform T;
  T.compoundFirstThenInverseSecond(b.getTransform(), a.getTransform());
  Zy::ZyMassProperties viaT(*a.getMassProperties());
  viaT.addMassProperties(*b.getMassProperties(), T);
  EXPECT_NEAR(viaT.getMass(), sum.getMass(), 1e-12);
  const Vector3 comViaT = viaT.getCOMPositionLocal(), comSum = sum.getCOMPositionLocal();
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(comViaT[k], comSum[k], 1e-12) << k;
  double localViaT[3][3], localSum[3][3];
  viaT.getInertiaTensorLocal(localViaT);
  sum.getInertiaTensorLocal(localSum);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(localViaT[i][j], localSum[i][j], 1e-12) << i << j;
}

}  // namespace
