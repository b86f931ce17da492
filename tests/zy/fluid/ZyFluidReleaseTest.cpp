// Bodies released in still water at 60 Hz, stepped by the frame: a light cube floats at the
// depth of its weight of water, a heavy cube and a heavy ball sink at their terminal speeds.
#include <Zy/ZyBox>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyFluidInteractionUniverseUpdate>
#include <Zy/ZySphere>
#include <gtest/gtest.h>

#include <cmath>

#include "support/BridgeScene.h"
#include "support/FlatWater.h"

namespace {

constexpr double kPi = 3.14159265358979323846, kG = 9.80665;

class ZyFluidReleaseTest : public ZyTest::BridgeScene {
 protected:
  void SetUp() override {
    BridgeScene::SetUp();
    universe->setGravity({0.0, 0.0, -kG});
    Zy::ZyFluidInteractionUniverseUpdate* updater = universe->fluidInteractionStepper();
    ASSERT_NE(updater, nullptr);
    auto* water = new ZyTest::FlatWater(0.0);
    updater->addFluidState(water);
    water->setGravity({0.0, 0.0, -kG});
  }
  // A body of shape and mass at rest at height z, in the water.
  Zy::ZyPart* release(Zy::ZyGeometry* shape, double mass, double z) {
    Zy::ZyPart* part = add(shape, ZyTest::at(0.0, 0.0, z), mass);
    Zy::ZyCollisionGeometry* g = geometryOf(part);
    g->enableFluidInteraction(true);
    universe->fluidInteractionStepper()->addCollisionGeometry(g);
    return part;
  }
};

// 600 kg in 1 m^3 floats with 0.6 m under: the mean depth of the last 10 s of 300 s within
// 1 %, every depth of those 10 s within 2 %.
TEST_F(ZyFluidReleaseTest, ALightCubeFloatsAtTheDepthOfItsWeightOfWater) {
  Zy::ZyPart* cube = release(new Zy::ZyBox(1.0, 1.0, 1.0), 600.0, 1.0);
  step(290 * 60);
  double sum = 0.0;
  for (int i = 0; i < 600; ++i) {
    step();
    const double depth = 0.5 - cube->getPosition()[2];
    EXPECT_NEAR(depth, 0.6, 0.012) << "step " << i;
    sum += depth;
  }
  EXPECT_NEAR(sum / 600.0, 0.6, 0.006);
}

// Weight less buoyancy against drag: a cube of 1,200 kg/m^3 after 10 s, 1/2 Cd rho A v^2 =
// 200 g with Cd 1, A 1; a ball of r 0.5 and 2,000 kg/m^3 from 200 m deep,
// 1/2 0.4 rho pi r^2 v^2 = 1000 (4/3 pi r^3) g.
TEST_F(ZyFluidReleaseTest, HeavyBodiesSinkAtTheirTerminalSpeeds) {
  struct Case {
    bool ball;
    double mass, z, speed;
  } cases[] = {
      {false, 1200.0, 1.0, std::sqrt(2.0 * 200.0 * kG / 1000.0)},
      {true, 2000.0 * 4.0 / 3.0 * kPi * 0.125, -200.0,
       std::sqrt(1000.0 * 4.0 / 3.0 * kPi * 0.125 * kG / (0.5 * 0.4000000059604645 * 1000.0 * kPi * 0.25))},
  };
  EXPECT_NEAR(cases[0].speed, 1.9806, 1e-4);
  EXPECT_NEAR(cases[1].speed, 5.7174, 1e-4);
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    Zy::ZyPart* body = c.ball ? release(new Zy::ZySphere(0.5), c.mass, c.z)
                              : release(new Zy::ZyBox(1.0, 1.0, 1.0), c.mass, c.z);
    step(10 * 60);
    EXPECT_NEAR(-body->getLinearVelocity()[2], c.speed, 0.01 * c.speed) << c.ball;
  }
}

}  // namespace
