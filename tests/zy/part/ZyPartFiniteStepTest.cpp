// Values whose use in a step would overflow: each setter refuses them beyond its bound, so a box
// resting on a plane and the box resting on it (or a sphere and the spinning cylinder beside it)
// stay finite for a second of steps. A state that is not finite all the same (written into the
// body past every setter) is taken back by the step to the last finite pose at rest, with one
// warning per body, and the neighbour resting on it stays finite and moves on.
#include <Zy/ZyBox>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyCylinder>
#include <Zy/ZyFrame>
#include <Zy/ZyPart>
#include <Zy/ZyPlane>
#include <Zy/ZySphere>
#include <Zy/ZyUniverse>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>

#include "QeldBody.h"
#include "QelScalar.h"
#include "support/LogCapture.h"

namespace {

using Zy::ZyFrame;
using Zy::ZyPart;
using Zy::ZyTransform;
using Zy::ZyUniverse;
using ZyTest::LogCapture;
using Vector3 = ZyPart::Vector3;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

ZyTransform at(double x, double y, double z) {
  ZyTransform t;
  t.setTranslation(x, y, z);
  return t;
}

// Pose, velocities, accelerations, kinetic energy and the last step's forces of the part's body.
bool finite(const ZyPart* part) {
  const _QeldsBody& b = part->getQeldBody()->solverBody;
  return QelAllFinite(part->getTransformPtr(), 16) && std::isfinite(part->getKineticEnergy()) &&
         QelIsFinite3(b.linearVelocity) && QelIsFinite3(b.angularVelocity) && QelIsFinite3(b.linearAcceleration) &&
         QelIsFinite3(b.angularAcceleration) && QelIsFinite3(part->getLastForce().data()) &&
         QelIsFinite3(part->getLastTorque().data());
}

size_t warnings(const LogCapture& log) {
  size_t n = 0;
  for (const ZyTest::LogEntry& e : log.entries()) n += e.level <= Zy::kLogWarn;
  return n;
}

// A universe with a plane in a fresh frame; the part under test and its neighbour are added by
// each test.
class ZyPartFiniteStepTest : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { ZyFrame::release(); }
  void reset() {
    ZyFrame::release();
    universe = new ZyUniverse(2000, 10000, nullptr);
    ZyFrame::instance()->addUniverse(universe);
    add(new Zy::ZyPlane, ZyTransform(), 0.0);
  }

  // A part carrying one geometry of shape: dynamic of that mass, or static for mass 0.
  ZyPart* add(Zy::ZyGeometry* shape, const ZyTransform& pose, double mass) {
    auto* part = mass != 0.0 ? new ZyPart(mass) : new ZyPart();
    part->setTransform(pose);
    EXPECT_TRUE(universe->addPart(part));
    if (mass == 0.0) part->setControl(ZyPart::kControlStatic);
    EXPECT_TRUE(part->addCollisionGeometry(new Zy::ZyCollisionGeometry(shape)));
    return part;
  }
  static void step(int n) {
    for (int i = 0; i < n; ++i) ZyFrame::instance()->step();
  }

  ZyUniverse* universe = nullptr;
};

// What a case changes: the part under test (a unit box on the plane, or a sphere of radius 0.5
// beside a cylinder spinning about its upright axis) and its neighbour (a unit box on top of
// the part, or the cylinder).
struct Scene {
  ZyPart* part = nullptr;
  ZyPart* neighbour = nullptr;
  Zy::ZySphere* sphere = nullptr;
};

struct Case {
  const char* message;  // the one refusal, at debug level
  std::function<void(Scene&)> apply;
  double mass = 1.0;  // handed to the part's constructor
  bool sphereBesideCylinder = false;
};

// Per row: the setter with its huge value, then 60 steps. Its refusal is the one line logged at
// debug level, nothing is warned (the step's guard had nothing to catch), and the part and its
// neighbour end finite. Before the bounds every row ended with the part, and for the time step
// and the sphere also the neighbour, not finite.
TEST_F(ZyPartFiniteStepTest, ValuesThatWouldOverflowAStepAreRefusedAndBothPartsStayFinite) {
  const double huge[3][3] = {{1e300, 0, 0}, {0, 1e300, 0}, {0, 0, 1e300}};
  const Case cases[] = {
      {"ZyPart::setMass: mass 1e+300 is outside [1e-12, 1e+12].\n", [](Scene& s) { s.part->setMass(1e300); }},
      {"ZyPart::setMass: mass 1e+300 is outside [1e-12, 1e+12].\n", [](Scene&) {}, 1e300},
      {"ZyPart::setMassAndInertia: inertia tensor must not exceed 1e+20.\n",
       [&](Scene& s) { s.part->setMassAndInertia(1.0, huge); }},
      {"QeldBodySetAngularVelocityDamping: damping must not exceed 1e+20.\n",
       [](Scene& s) { s.part->setAngularVelocityDamping(1e308); }},
      {"QeldBodySetAngularVelocity: velocity must not exceed 1e+08.\n",
       [](Scene& s) { s.part->setAngularVelocity(Vector3(1e308, 0, 0)); }},
      {"ZyPart::addForce: force must not exceed 1e+20.\n", [](Scene& s) { s.part->addForce(Vector3(1e308, 0, 0)); }},
      {"ZyPart::addTorque: torque must not exceed 1e+20.\n",
       [](Scene& s) { s.part->addTorque(Vector3(0, 1e308, 0)); }},
      {"ZyPart::addImpulse: impulse must not exceed 1e+20.\n",
       [](Scene& s) { s.part->addImpulse(Vector3(1e308, 0, 0)); }},
      {"ZyFrame::setTimeStep: the time step 1e+300 exceeds 100.\n",
       [](Scene&) { ZyFrame::instance()->setTimeStep(1e300); }},
      {"ZySphere::setRadius: radius 1e+300 exceeds 1e+10.\n", [](Scene& s) { s.sphere->setRadius(1e300); }, 1.0,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    reset();
    Scene s;
    {
      LogCapture log(Zy::kLogDebug);
      if (c.sphereBesideCylinder) {
        s.sphere = new Zy::ZySphere(0.5);
        s.part = add(s.sphere, at(0.0, 0.0, 0.5), c.mass);
        s.neighbour = add(new Zy::ZyCylinder(0.5, 1.0), at(1.0, 0.0, 0.5), 1.0);
        s.neighbour->setAngularVelocity(Vector3(0, 0, 10));
      } else {
        s.part = add(new Zy::ZyBox(1.0, 1.0, 1.0), at(0.0, 0.0, 0.5), c.mass);
        s.neighbour = add(new Zy::ZyBox(1.0, 1.0, 1.0), at(0.0, 0.0, 1.5), 1.0);
      }
      c.apply(s);
      step(60);
      EXPECT_EQ(log.count(c.message), 1u);
      EXPECT_TRUE(log.contains(c.message, Zy::kLogDebug));
      EXPECT_EQ(warnings(log), 0u);
    }
    EXPECT_TRUE(finite(s.part));
    EXPECT_TRUE(finite(s.neighbour));
  }
}

// Wakes the part and pushes it sideways, so that the step moves it, with a NaN written straight
// into its angular velocity, past the setters.
void poison(ZyPart* part) {
  part->wakeDynamics(true);
  part->setLinearVelocity(Vector3(1.0, 0.0, 0.0));
  QeldBodyGetAngularVelocityPtr(part->getQeldBody())[0] = kNaN;
}

// A NaN in the resting box's angular velocity reaches the solve, which gives the contact with
// the box on top no force from it; the step keeps the box at its pose of before, at rest, and
// warns once, and the top box stays finite, within a step's fall of its place. Nothing of it
// stays behind: pushed sideways, the top box slides off, and a second NaN in the same body goes
// without a second warning.
TEST_F(ZyPartFiniteStepTest, AStateThatIsNotFiniteGoesBackToTheLastFinitePoseAtRest) {
  ZyPart* part = add(new Zy::ZyBox(1.0, 1.0, 1.0), at(0.0, 0.0, 0.5), 1.0);
  ZyPart* neighbour = add(new Zy::ZyBox(1.0, 1.0, 1.0), at(0.0, 0.0, 1.5), 1.0);
  step(10);
  const ZyTransform partPose = part->getTransform(), neighbourPose = neighbour->getTransform();
  char warning[200];
  std::snprintf(warning, sizeof warning,
                "IntegratePartition: Body %p would leave the step with a state that is not finite; it keeps its pose "
                "of before the step, at rest.\n",
                static_cast<void*>(part->getQeldBody()));
  LogCapture log;
  poison(part);
  step(1);
  EXPECT_TRUE(log.contains(warning, Zy::kLogWarn));
  for (const ZyPart* p : {part, neighbour}) EXPECT_TRUE(finite(p));
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(part->getTransform()[i], partPose[i]) << i;
    EXPECT_NEAR(neighbour->getTransform()[i], neighbourPose[i], 0.01) << i;
  }
  EXPECT_EQ(part->getLinearVelocity(), Vector3());
  EXPECT_EQ(part->getAngularVelocity(), Vector3());
  EXPECT_EQ(warnings(log), 1u);  // the solve gave the neighbour no force from the NaN

  neighbour->setLinearVelocity(Vector3(2.0, 0.0, 0.0));
  neighbour->wakeDynamics(true);
  step(30);
  EXPECT_GT(neighbour->getPosition()[0], 0.1);
  poison(part);
  step(30);
  for (const ZyPart* p : {part, neighbour}) EXPECT_TRUE(finite(p));
  EXPECT_EQ(log.count(warning), 1u);
  EXPECT_EQ(warnings(log), 1u);
}

}  // namespace
