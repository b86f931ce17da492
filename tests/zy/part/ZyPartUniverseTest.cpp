// Parts stepped by the frame in universes: free fall under semi-implicit Euler, a force off the
// centre of mass, a part moved between universes, the process-wide sleep defaults, and the text
// dump.
#include <Zy/ZyBridge>
#include <Zy/ZyFrame>
#include <Zy/ZyFrameStepperOption>
#include <Zy/ZyMassProperties>
#include <Zy/ZyPart>
#include <Zy/ZyPartitionFilter>
#include <Zy/ZyUniverse>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iomanip>
#include <limits>
#include <sstream>

#include "QeldBody.h"
#include "QeldWorld.h"
#include "support/LogCapture.h"
#include "support/UniverseRecording.h"

namespace {

using Zy::ZyFrame;
using Zy::ZyPart;
using Zy::ZyUniverse;
using Vector3 = ZyPart::Vector3;

constexpr double kG = 9.80665;
constexpr double kH = 1.0 / 60.0;

// Universes added to the frame, which deletes them (and their parts) when released.
class ZyPartUniverseTest : public ::testing::Test {
 protected:
  void TearDown() override { ZyFrame::release(); }
  ZyUniverse* addUniverse() {
    auto* u = new ZyUniverse(2000, 10000, nullptr);
    ZyFrame::instance()->addUniverse(u);
    return u;
  }
  static void step(int n) {
    for (int i = 0; i < n; ++i) ZyFrame::instance()->step();
  }
};

// A part added and deleted from a stability check, inside the world step: its body's queued
// insertion goes with it, so the step's end inserts no record the pool has taken back.
TEST_F(ZyPartUniverseTest, PartAddedAndDeletedInsideTheWorldStepLeavesNoBody) {
  ZyUniverse* universe = addUniverse();
  auto* awake = new ZyPart(1.0);  // keeps the world step running
  ASSERT_TRUE(universe->addPart(awake));
  QeldBody* gone = nullptr;
  ZyTest::OnceInsideTheWorldStep check;
  check.action = [&](ZyUniverse* stepping) {
    auto* part = new ZyPart(1.0);
    stepping->addPart(part);
    gone = part->getQeldBody();
    delete part;
  };
  auto& option = Zy::ZyFrameStepperOption::sZyFrameStepperOption;
  option.setStepperMode(Zy::ZyFrameStepperOption::kModeFullWithCheck);
  ASSERT_TRUE(option.subscribeCheck(&check));
  step(1);
  option.unsubscribeCheck(&check);
  option.resetStepperMode();
  ASSERT_TRUE(check.done);
  ASSERT_NE(gone, nullptr);
  QeldWorld* world = universe->getQeldWorld();
  EXPECT_EQ(QeldWorldGetTotalBodies(world), 1);
  for (QeldBody* body = world->firstBody; body; body = body->next) EXPECT_NE(body, gone);
  EXPECT_EQ(awake->getQeldBody()->world, world);
}

// v += h·g, then x += h·v: after N steps v = −N·h·g and z = −g·h²·N(N+1)/2, whatever the mass.
TEST_F(ZyPartUniverseTest, FreeFallIsSemiImplicitEuler) {
  for (double mass : {1.0, 5.0}) {
    SCOPED_TRACE(mass);
    ZyUniverse* universe = addUniverse();
    auto* part = new ZyPart(mass);
    ASSERT_TRUE(universe->addPart(part));
    step(60);
    EXPECT_NEAR(part->getLinearVelocity()[2], -kG, 1e-12);
    EXPECT_NEAR(part->getPosition()[2], -kG * 61.0 / 120.0, 1e-9);  // −4.985047083333, not −4.903325
    EXPECT_EQ(part->getPosition()[0], 0.0);
    EXPECT_EQ(part->getPosition()[1], 0.0);
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(part->getTransform()(r, c), r == c ? 1.0 : 0.0, 1e-15);
    EXPECT_EQ(part->getMass(), mass);
    ZyFrame::release();
  }
}

// Part at (2, 0, 0) turned 90° about z with its centre of mass at local (0, 1, 0), i.e. world
// (1, 0, 0). F = (0, 0, 10) at p = (1, 2, 0): the torque is (p − c) × F = (20, 0, 0). One step
// with unit mass and inertia: ω = h·τ, v_z = h·(F/m − g).
TEST_F(ZyPartUniverseTest, ForceOffTheCentreOfMassTurnsThePartAboutIt) {
  ZyUniverse* universe = addUniverse();
  auto* part = new ZyPart(1.0);
  universe->addPart(part);
  Zy::ZyTransform pose;
  pose.setRotation(Vector3(0, 1, 0), Vector3(-1, 0, 0), Vector3(0, 0, 1));
  pose.setTranslation(2, 0, 0);
  part->setTransform(pose);
  part->setCOMOffset(0, 1, 0);
  const Vector3 c = part->getMassProperties()->getCOMPositionAbsolute();
  EXPECT_NEAR((c - Vector3(1, 0, 0)).length(), 0.0, 1e-15);
  double bodyCom[3];
  QeldBodyGetCenterOfMassPosition(part->getQeldBody(), bodyCom);
  EXPECT_NEAR((Vector3(bodyCom) - Vector3(1, 0, 0)).length(), 0.0, 1e-15);

  part->addForceAtAbsolutePosition(Vector3(0, 0, 10), Vector3(1, 2, 0));
  EXPECT_EQ(part->getForce(), Vector3(0, 0, 10));
  EXPECT_NEAR((part->getTorque() - Vector3(20, 0, 0)).length(), 0.0, 1e-14);  // not (20, 10, 0)
  step(1);
  const Vector3 w = part->getAngularVelocity();
  EXPECT_NEAR(w[0], 1.0 / 3.0, 1e-12);
  EXPECT_NEAR(w[1], 0.0, 1e-12);
  EXPECT_NEAR(w[2], 0.0, 1e-12);
  EXPECT_NEAR(part->getLinearVelocity()[2], (10.0 - kG) / 60.0, 1e-12);  // 0.0032225
  EXPECT_EQ(part->getForce(), Vector3());
  EXPECT_EQ(part->getTorque(), Vector3());
}

// An animated part is not moved by its forces: they are dropped at the solve.
TEST_F(ZyPartUniverseTest, AnimatedPartDropsItsForce) {
  ZyUniverse* universe = addUniverse();
  auto* part = new ZyPart();
  universe->addPart(part);
  part->addForce(Vector3(0, 0, 100));
  step(1);
  EXPECT_EQ(part->getForce(), Vector3());
  EXPECT_EQ(part->getLinearVelocity(), Vector3());
  EXPECT_EQ(part->getPosition()[2], 0.0);
  EXPECT_EQ(part->getKineticEnergy(), 0.0);
}

// The forces given to the bodies before the step come back for a further sub-step, but only on
// the awake dynamic parts.
TEST_F(ZyPartUniverseTest, SubStepsRestoreTheSavedForcesOfAwakeDynamicParts) {
  ZyUniverse* universe = addUniverse();
  auto* awake = new ZyPart(1.0);
  auto* asleep = new ZyPart(1.0);
  auto* animated = new ZyPart();
  for (ZyPart* p : {awake, asleep, animated}) universe->addPart(p);
  asleep->wakeDynamics(false);
  for (ZyPart* p : {awake, asleep, animated}) QeldBodyAddForce(p->getQeldBody(), 1, 2, 3);
  ZyFrame::instance()->doStepperPreStep();  // each part saves its body's forces
  for (ZyPart* p : {awake, asleep, animated}) QeldBodyResetForces(p->getQeldBody());
  universe->restoreExternalForcesForSubstepping();
  for (ZyPart* p : {awake, asleep, animated}) {
    double f[3];
    QeldBodyGetForce(p->getQeldBody(), f);
    EXPECT_EQ(Vector3(f), p == awake ? Vector3(1, 2, 3) : Vector3()) << (p == awake ? "awake" : "not awake");
  }
}

// Gravity down in A and up in B: after one frame step the velocity tells which world moved it.
TEST_F(ZyPartUniverseTest, PartMovedToAnotherUniverseIsSteppedThereOnly) {
  ZyUniverse* a = addUniverse();
  ZyUniverse* b = addUniverse();
  b->setGravity(0, 0, 1);
  auto* part = new ZyPart(1.0);
  a->addPart(part);
  EXPECT_TRUE(b->addPart(part));
  EXPECT_TRUE(a->getParts().empty());
  EXPECT_EQ(part->getUniverse(), b);
  EXPECT_EQ(part->getQeldBody()->world, b->getQeldWorld());
  step(1);
  EXPECT_NEAR(part->getLinearVelocity()[2], kH, 1e-15);
}

// The process-wide record, in the order linear speed, angular speed, linear acceleration,
// angular acceleration, alive window; new bodies take it, with the thresholds in their places.
TEST_F(ZyPartUniverseTest, DefaultSleepParametersReachNewParts) {
  double ls, as, la, aa;
  int n;
  ZyPart::getDefaultAutoSleepParameters(ls, as, la, aa, n);
  EXPECT_EQ(ls, 0.02);
  EXPECT_EQ(as, 0.001);
  EXPECT_EQ(la, 0.002);
  EXPECT_EQ(aa, 0.002);
  EXPECT_EQ(n, 10);

  ZyPart::setDefaultAutoSleepParameters(0.1, 0.2, 0.3, 0.4, 7);
  {
    ZyPart part(1.0);
    EXPECT_EQ(part.getAutoSleepLinearSpeedThreshold(), 0.1);
    EXPECT_EQ(part.getAutoSleepAngularSpeedThreshold(), 0.2);
    EXPECT_EQ(part.getAutoSleepLinearAccelerationThreshold(), 0.3);
    EXPECT_EQ(part.getAutoSleepAngularAccelerationThreshold(), 0.4);
    EXPECT_EQ(part.getAutoSleepStepLiveThreshold(), 7);
    EXPECT_FALSE(part.isSelectiveWakeUpEnabled());
    EXPECT_EQ(part.getSelectiveWakeUpThresholdScale(), 10000.0);  // left as it was
  }
  // Each refused at debug level with the defaults left as they were.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::function<void()> refused[] = {
      [] { ZyPart::setDefaultAutoSleepParameters(-1.0, 0.2, 0.3, 0.4, 7); },
      [&] { ZyPart::setDefaultAutoSleepParameters(nan, 0.2, 0.3, 0.4, 7); },
      [&] { ZyPart::setDefaultAutoSleepParameters(0.1, 0.2, inf, 0.4, 7); },
      [&] { ZyPart::setDefaultAutoSleepParameters(0.1, 0.2, 0.3, nan, 7); },
      [] { ZyPart::setDefaultAutoSleepParameters(0.1, 0.2, 0.3, 0.4, -1); },
  };
  for (const auto& call : refused) {
    ZyTest::LogCapture log;
    call();
    EXPECT_TRUE(log.contains("ZyPart::setDefaultAutoSleepParameters: thresholds must be finite and not negative, the "
                             "alive window not negative.\n",
                             Zy::kLogDebug));
    EXPECT_EQ(log.size(), 1u);
    double now[4];
    int alive;
    ZyPart::getDefaultAutoSleepParameters(now[0], now[1], now[2], now[3], alive);
    EXPECT_EQ(now[0], 0.1);
    EXPECT_EQ(now[3], 0.4);
    EXPECT_EQ(alive, 7);
  }
  ZyPart::setDefaultAutoSleepParameters(ls, as, la, aa, n);
  double again[4];
  int window;
  ZyPart::getDefaultAutoSleepParameters(again[0], again[1], again[2], again[3], window);
  EXPECT_EQ(again[1], as);
}

// Two decimals everywhere, never "-0.00", and the caller's stream format comes back.
TEST_F(ZyPartUniverseTest, DumpOfAnAnimatedPart) {
  ZyUniverse* universe = addUniverse();
  auto* part = new ZyPart();
  part->setName("p");
  universe->addPart(part);
  part->setOrientationEulerAngles(-1e-9, 0.0, -0.0);  // rounds to zero
  part->setPosition(-0.0001, 0.0, 0.0);
  std::ostringstream os;
  os << std::hex << std::setprecision(3) << std::setw(9);
  const auto flags = os.flags();
  os << *part;
  EXPECT_EQ(os.str(),
            "Part: p\nDynamic Type : p : animated : \n position = 0.00, 0.00, 0.00, euler = 0.00, 0.00, 0.00\n\n");
  EXPECT_EQ(os.flags(), flags);
  EXPECT_EQ(os.precision(), 3);
  EXPECT_EQ(os.width(), 9);
}

TEST_F(ZyPartUniverseTest, DumpOfStaticAndDynamicParts) {
  ZyUniverse* universe = addUniverse();
  auto* fixed = new ZyPart();
  fixed->setName("s");
  fixed->setControl(ZyPart::kControlStatic);
  universe->addPart(fixed);
  fixed->setPosition(1.0, 2.5, -3.0);
  std::ostringstream s;
  s << *fixed;
  EXPECT_EQ(s.str(),
            "Part: s\nDynamic Type : s : static : \n position = 1.00, 2.50, -3.00, euler = 0.00, 0.00, 0.00\n"
            " is static\n\n");

  auto* moving = new ZyPart(2.0);
  moving->setName("d");
  universe->addPart(moving);
  moving->setLinearVelocity(Vector3(3, 0, 4));
  std::ostringstream d;
  d << *moving;
  const std::string text = d.str();
  EXPECT_EQ(text.rfind("Part: d\nDynamic : d: mass = 2.000000e+00 in group 0 \n"
                       " position = 0.00, 0.00, 0.00, euler = 0.00, 0.00, 0.00\n"
                       "   v  , w    = 3.00, 0.00, 4.00 and 0.00, 0.00, 0.00\n"
                       "Inertia Matrix : \n2.000000, 0.000000, 0.000000\n0.000000, 2.000000, 0.000000\n"
                       "0.000000, 0.000000, 2.000000\n"
                       "   lin_speed  = 5.000000 lin_acc  = 0.000000 ang_speed = 0.000000 ang_ acc = 0.000000"
                       "          alive = 0\n"
                       "   thresholds = 0.020000            0.002000             0.001000            0.002000"
                       "          alive = 10\n\n",
                       0),
            0u)
      << text;
}

// Between steps the kinetic energy is ½·(m·v·v + ω·Iw·ω) with Iw the inertia of the present pose:
// for a tumbling box of moments (1, 2, 3) after steps, with added mass (the step moves it by
// other tensors) and with the spherical flag (Iw is the mean moment, 2, on every axis) set after
// the steps.
TEST_F(ZyPartUniverseTest, KineticEnergyAfterStepsReadsThePresentPose) {
  const double moments[3] = {1, 2, 3};
  const double I[3][3] = {{1, 0, 0}, {0, 2, 0}, {0, 0, 3}};
  struct Case {
    const char* name;
    bool addedMass;
    bool spherical;
  };
  const Case cases[] = {{"plain", false, false}, {"added mass", true, false}, {"spherical flag", false, true}};
  ZyUniverse* universe = addUniverse();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* part = new ZyPart(1.0);
    part->setMassAndInertia(1.0, I);
    if (c.addedMass) {
      double A[6][6] = {};
      for (int i = 0; i < 6; ++i) A[i][i] = 0.1;
      part->setAddedMassTensor(A);
    }
    ASSERT_TRUE(universe->addPart(part));
    part->setAngularVelocity(Vector3(1, 1, 0.2));
    step(20);
    if (c.spherical) QeldBodySetSphericalInertiaFlag(part->getQeldBody(), 1);
    const Zy::ZyTransform T = part->getTransform();
    const Vector3 w = part->getAngularVelocity(), v = part->getLinearVelocity();
    double rotational = 0.0;
    for (int i = 0; i < 3; ++i) {
      const double along = w.dot(T.getAxis(i));  // ω on the box's axis i
      rotational += (c.spherical ? 2.0 : moments[i]) * along * along;
    }
    EXPECT_NEAR(part->getKineticEnergy(), 0.5 * (v.dot(v) + rotational), 1e-9);
    universe->removePart(part);
    delete part;
  }
}

}  // namespace

namespace {

// The bridge simplifies part contacts while some part of its universe asks for it: two parts
// turn it on, it stays on until the last one turns off or leaves, and a part that asks joins
// with it.
TEST_F(ZyPartUniverseTest, TheBridgesPartContactSimplificationFollowsThePartsThatAskForIt) {
  ZyUniverse* universe = addUniverse();
  const Zy::ZyBridge* bridge = universe->getBridge();
  ASSERT_NE(bridge, nullptr);
  auto* a = new ZyPart(1.0);
  auto* b = new ZyPart(1.0);
  ASSERT_TRUE(universe->addPart(a));
  ASSERT_TRUE(universe->addPart(b));
  EXPECT_FALSE(bridge->getEnablePartContactSimplification());
  a->setEnableContactSimplification(true);
  b->setEnableContactSimplification(true);
  EXPECT_TRUE(bridge->getEnablePartContactSimplification());
  a->setEnableContactSimplification(false);
  EXPECT_TRUE(bridge->getEnablePartContactSimplification()) << "b still asks";
  EXPECT_EQ(universe->removePart(b), b);
  EXPECT_FALSE(bridge->getEnablePartContactSimplification()) << "the last part that asked left";
  ASSERT_TRUE(universe->addPart(b));
  EXPECT_TRUE(bridge->getEnablePartContactSimplification()) << "it asks again as it joins";
}

}  // namespace
