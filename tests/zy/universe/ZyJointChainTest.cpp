// A chain of 120 links on low-level ball-and-socket joints, built through the frame, the universe
// and its parts as a new user builds it (tests/support/JointChainScene.h), stepped at 60 Hz for
// 10 s. Near its hold the chain carries 120 links' weight, about 1.2 kN: a link's rows see the
// tension turn with the link, a stiffness that the step must take implicitly, or the chain's
// zig-zag mode diverges (ω² ≈ 2·T·|a|/I, h²·ω² ≈ 14 at the hold) and the chain comes apart.
#include <Zy/ZySolverParameters>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "QeldWorld.h"
#include "support/JointChainScene.h"

namespace {

using JointChain::Scene;
using JointChain::Settings;
using Zy::ZyUniverse;

constexpr int kLinks = 120;
constexpr int kSteps = 600;  // 10 s at 60 Hz

class ZyJointChainTest : public ::testing::Test {
 protected:
  void TearDown() override { Zy::ZyFrame::release(); }
};

// Hanging straight down at rest, every joint already in place: nothing moves. Rounding is all
// that could start the zig-zag mode; before the implicit term it grew to metres within 10 s.
TEST_F(ZyJointChainTest, AHangingChainStaysAtRest) {
  Settings settings;
  settings.links = kLinks;
  settings.hanging = true;
  Scene scene(settings);
  const double tipStart = scene.links.back()->getPosition()[2];
  double worst = 0.0;
  for (int n = 0; n < kSteps; ++n) {
    Scene::step();
    worst = std::max(worst, scene.largestSeparation());
  }
  // The rows are compliant (c = 1e-10 m/N): the joint at the hold, carrying all 120 links,
  // stretches by c·N·m·g = 1.18e-7 m and no further.
  const double stretch = 1e-10 * kLinks * JointChain::kLinkMass * JointChain::kG;
  EXPECT_NEAR(worst, stretch, 0.05 * stretch);
  EXPECT_NEAR(scene.links.back()->getPosition()[2], tipStart, 1e-5);
  EXPECT_NEAR(scene.links.back()->getPosition()[0], 0.0, 1e-9);
}

// One link held at its end, no gravity, whirling about the hold at 24 rad/s: 0.4 rad per step.
// Rows taking the rates at the start levers let the point drift off the hold by ½·θ²·|r| = 8 mm
// in the first step (measured 16 mm after four); measured at the step's end, it stays within
// 0.02 mm. Those rows put the force at the turned lever, a torque that brakes the spin unless the
// turn torque takes it back out (24 to 10 rad/s within 20 steps), and the joint's implicit
// stiffness brakes it too unless the step needs it (here h²·K/I ≈ 0.46, below the gate). The
// turn torque takes out the turn of the last solve's force, so the first two steps, with no or
// a braked last force, lose some 8 % (measured 22.06 rad/s after them); from then on the spin
// keeps its speed (measured to 2e-4 over 600 steps), and nothing speeds it past its start.
TEST_F(ZyJointChainTest, ALinkWhirlingAboutItsHoldStaysOnItAndKeepsItsSpin) {
  Settings settings;
  settings.links = 1;
  Scene scene(settings);
  scene.universe->setGravity(0.0, 0.0, 0.0);
  constexpr double w = 24.0;
  Zy::ZyPart* link = scene.links[0];
  link->setAngularVelocity({0.0, 0.0, w});
  link->setLinearVelocity({0.0, w * 0.5 * JointChain::kLinkLength, 0.0});
  double worst = 0.0, fastest = 0.0, settled = 0.0, slowest = w;
  for (int n = 1; n <= kSteps; ++n) {
    Scene::step();
    worst = std::max(worst, scene.largestSeparation());
    const double spin = link->getAngularVelocity()[2];
    fastest = std::max(fastest, spin);
    if (n == 5) settled = spin;
    if (n >= 5) slowest = std::min(slowest, spin);
  }
  EXPECT_LT(worst, 2e-4);
  EXPECT_LT(fastest, w * (1.0 + 1e-12));
  EXPECT_GT(settled, 0.9 * w);
  EXPECT_GT(slowest, 0.99 * settled);
  EXPECT_NEAR(link->getAngularVelocity()[2], settled, 0.01 * settled);
  EXPECT_NEAR(std::hypot(link->getAngularVelocity()[0], link->getAngularVelocity()[1]), 0.0, 1e-9);
}

// One link released level about its hold, 10 s at 60 Hz: the pendulum swings back up to its
// release height instead of being braked by its joint (it lost half of m·g·L within the first
// swing when the rows' turn of the force and the implicit stiffness stayed in). At the turning
// points (ω changing sign) the energy is nearly all potential; measured: 0.5 % of m·g·L below
// the start after the first swing, 3.4 % after 10 s, never above it. Within a swing the step's
// first-order update shows the energy off by up to 6.6 % of m·g·L (about h·ω·τ/2, ω ≈ 12 rad/s
// at the bottom), and it comes back.
TEST_F(ZyJointChainTest, APendulumSwingsBackUpToItsReleaseHeight) {
  Settings settings;
  settings.links = 1;
  Scene scene(settings);
  const double mgL = JointChain::kLinkMass * JointChain::kG * JointChain::kLinkLength;
  Zy::ZyPart* link = scene.links[0];
  double lastSpin = 0.0, lowestTurn = 0.0, highestTurn = -1.0, offWithin = 0.0, worst = 0.0;
  int turns = 0;
  for (int n = 1; n <= kSteps; ++n) {
    Scene::step();
    const double change = (scene.energy() - scene.startEnergy) / mgL;
    offWithin = std::max(offWithin, std::fabs(change));
    worst = std::max(worst, scene.largestSeparation());
    const double spin = link->getAngularVelocity()[1];
    if (n > 1 && (spin > 0.0) != (lastSpin > 0.0)) {
      ++turns;
      lowestTurn = std::min(lowestTurn, change);
      highestTurn = std::max(highestTurn, change);
    }
    lastSpin = spin;
  }
  EXPECT_GE(turns, 20);  // a period near 0.87 s
  EXPECT_GT(lowestTurn, -0.04);
  EXPECT_LT(highestTurn, 0.005);
  EXPECT_LT(offWithin, 0.08);
  EXPECT_LT(worst, 2e-4);
}

struct CouplingCase {
  const char* name;
  ZyUniverse::ePartitionCouplingMethod coupling;
};

// Released level, the chain swings down about its hold and whips its free end through the
// bottom twice (near 2.2 s and 6.7 s, the tip at some 40 m/s). Each coupling method: one
// partition holds the whole chain, so all three must give the same motion. The rows measure the
// separation at the step's end with the levers turned by the step's start rotation; what they
// miss is the square of the change of a link's turn within the step times its lever, and the
// next step takes that miss back whole. Measured: largest separation 0.001 mm after 10 s,
// 0.016 mm over the first 1.5 s, 4.4 mm at the second whip, where the tip links turn by 0.4 to
// 0.8 rad per step and their turn changes by 0.2 rad from one step to the next (6.5 mm when the
// miss is taken back at the rows' softness only, 84 mm with the rates of the start levers); the
// energy never rises above its start.
TEST_F(ZyJointChainTest, ALevelChainSwingsDownHeldTogetherWithEveryCouplingMethod) {
  const CouplingCase cases[] = {
      {"point force", ZyUniverse::kPartitionCouplingPointForce},
      {"Schur complement", ZyUniverse::kPartitionCouplingSchurComplement},
      {"Schur complement on Eigen", ZyUniverse::kPartitionCouplingSchurComplementEigen},
  };
  for (const CouplingCase& c : cases) {
    SCOPED_TRACE(c.name);
    Settings settings;
    settings.links = kLinks;
    settings.coupling = c.coupling;
    Scene scene(settings);
    ASSERT_EQ(scene.universe->getPartitionCouplingMethod(), c.coupling);
    const double scale = scene.energyScale();  // M·g·L/2 = 120·9.81·24/2
    double worstEarly = 0.0, worst = 0.0, highestEnergy = scene.startEnergy;
    for (int n = 1; n <= kSteps; ++n) {
      Scene::step();
      const double separation = scene.largestSeparation();
      if (n <= 90) worstEarly = std::max(worstEarly, separation);
      worst = std::max(worst, separation);
      highestEnergy = std::max(highestEnergy, scene.energy());
    }
    EXPECT_LT(scene.largestSeparation(), 5e-3);
    EXPECT_LT(worstEarly, 2e-3);
    EXPECT_LT(worst, 5e-3);
    EXPECT_LT(highestEnergy - scene.startEnergy, 0.01 * scale);
    // The tip hangs below the hold, the chain not longer than its links.
    const double* tip = scene.links.back()->getPosition();
    EXPECT_LT(tip[2], JointChain::kHeight);
    EXPECT_GT(tip[2], JointChain::kHeight - kLinks * JointChain::kLinkLength);
  }
}

// Cut on purpose: with partition splitting on and 50 bodies at most, the chain becomes three
// primary partitions of 50, 50 and 20 links and one secondary partition holding the two joints
// across the cuts. The Schur-complement couplers solve the cut joints with their primaries as
// one partition would: through the first whip (5 s) the tip follows the uncut chain's path to
// rounding (measured 8e-14 and 3e-12 m), and the joints separate as much as the uncut chain's.
TEST_F(ZyJointChainTest, TheSchurCouplersHoldAChainCutIntoPartitionsLikeOnePartition) {
  constexpr int kHalf = kSteps / 2;
  auto tipAfter = [](Scene& scene, double* worst) {
    for (int n = 0; n < kHalf; ++n) {
      Scene::step();
      *worst = std::max(*worst, scene.largestSeparation());
    }
    const double* p = scene.links.back()->getPosition();
    return Zy::ZyTransform::Vector3(p[0], p[1], p[2]);
  };
  Settings settings;
  settings.links = kLinks;
  double uncutWorst = 0.0;
  Zy::ZyTransform::Vector3 uncutTip;
  {
    Scene uncut(settings);
    uncutTip = tipAfter(uncut, &uncutWorst);
  }
  const CouplingCase cases[] = {
      {"Schur complement", ZyUniverse::kPartitionCouplingSchurComplement},
      {"Schur complement on Eigen", ZyUniverse::kPartitionCouplingSchurComplementEigen},
  };
  for (const CouplingCase& c : cases) {
    SCOPED_TRACE(c.name);
    settings.coupling = c.coupling;
    Scene cut(settings);
    for (int g = 0; g < cut.universe->getSolverGroupCount(); ++g) {
      cut.universe->getSolverParameters(g)->enablePartitionSplitting(true);
      cut.universe->getSolverParameters(g)->setPartitionPartMaxCount(50);
    }
    double worst = 0.0;
    const Zy::ZyTransform::Vector3 tip = tipAfter(cut, &worst);
    // The step leaves its partitions in the world's output.
    const QeldPartitionOutput& out = cut.universe->getQeldWorld()->partitionOutput;
    ASSERT_EQ(out.partitionCount, 4);
    EXPECT_EQ(out.bodyCount[0] + out.bodyCount[1] + out.bodyCount[2], kLinks);
    EXPECT_EQ(out.secondary[3], 1);
    EXPECT_EQ(out.constraintCount[3], 2);
    EXPECT_NEAR(worst, uncutWorst, 1e-6);
    EXPECT_LT(std::hypot(tip[0] - uncutTip[0], tip[1] - uncutTip[1], tip[2] - uncutTip[2]), 1e-6);
  }
}

}  // namespace
