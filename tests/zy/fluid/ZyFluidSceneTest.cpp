// Bodies in still water, stepped by the frame at 60 Hz: a light cube floats at the depth that
// carries its weight, a heavy cube and a dense sphere sink at the speed where drag carries their
// weight less their buoyancy. Water: the plane z = 0, density 1000, no fluid data on the bodies.
#include <Zy/ZyBox>
#include <Zy/ZyFluidState>
#include <Zy/ZySphere>
#include <gtest/gtest.h>

#include <cmath>

#include "support/BridgeScene.h"
#include "support/FlatWater.h"

namespace {

constexpr double kG = 9.80665;
constexpr double kPi = 3.14159265358979323846;
constexpr int kStepsPerSecond = 60;

class ZyFluidSceneTest : public ZyTest::BridgeScene {
 protected:
  void SetUp() override {
    Zy::ZyFrame::instance()->setTimeStep(1.0 / kStepsPerSecond);
    Zy::ZyFrame::instance()->setMaxThreadCount(1);
    BridgeScene::SetUp();
    universe->setGravity(Zy::ZyFluidState::Vec3(0.0, 0.0, -kG));
    universe->addFluidState(new ZyTest::FlatWater(0.0));  // the universe deletes it
  }
  // A dynamic part of the shape at height z, fluid interaction by the shape's default function.
  Zy::ZyPart* drop(Zy::ZyGeometry* shape, double mass, double z) {
    Zy::ZyPart* part = add(shape, ZyTest::at(0.0, 0.0, z), mass);
    geometryOf(part)->enableFluidInteraction(true);
    return part;
  }
  static double height(const Zy::ZyPart* part) { return part->getPosition()[2]; }
  static double verticalSpeed(const Zy::ZyPart* part) { return part->getLinearVelocity()[2]; }
};

// 600 kg/m³: at rest 0.6 m of the cube is under water. Released 1 m up, it falls in, bobs and
// settles; over the last 10 s of 300 s the depth stays within 2 % and averages within 1 %.
TEST_F(ZyFluidSceneTest, ALightCubeFloatsWithSixTenthsUnderWater) {
  Zy::ZyPart* cube = drop(new Zy::ZyBox(1.0, 1.0, 1.0), 600.0, 1.0);
  const int settle = 290 * kStepsPerSecond, watch = 10 * kStepsPerSecond;
  step(settle);
  double sum = 0.0, lowest = 1e300, highest = -1e300;
  for (int i = 0; i < watch; ++i) {
    step();
    const double depth = 0.5 - height(cube);
    sum += depth;
    lowest = std::min(lowest, depth);
    highest = std::max(highest, depth);
  }
  EXPECT_NEAR(sum / watch, 0.6, 0.006);
  EXPECT_GT(lowest, 0.6 * 0.98);
  EXPECT_LT(highest, 0.6 * 1.02);
}

// Terminal speeds: ½ Cd ρ A v² = (m − ρV) g.
//   cube 1,200 kg/m³, face drag Cd 1, A 1 m²: ½ · 1000 · v² = 200 · 9.80665, v = 1.9806 m/s;
//   sphere r 0.5 of 2,000 kg/m³, Cd 0.4, A = π/4: v = 5.7174 m/s.
TEST_F(ZyFluidSceneTest, DenseBodiesSinkAtTheirTerminalSpeed) {
  struct Case {
    const char* name;
    bool sphere;
    double mass;
    double z;
    double terminal;
  };
  const double sphereVolume = 4.0 / 3.0 * kPi * 0.125;
  const Case cases[] = {
      {"cube of 1,200 kg/m3 dropped 1 m up", false, 1200.0, 1.0, std::sqrt(200.0 * kG / 500.0)},
      {"sphere of 2,000 kg/m3 released 200 m deep", true, 2000.0 * sphereVolume, -200.0,
       std::sqrt(1000.0 * sphereVolume * kG / (0.5 * double(0.4f) * 1000.0 * kPi * 0.25))},
  };
  EXPECT_NEAR(cases[0].terminal, 1.9806, 1e-4);
  EXPECT_NEAR(cases[1].terminal, 5.7174, 1e-4);
  // Far apart: each body meets only the water.
  Zy::ZyPart* parts[2];
  for (int i = 0; i < 2; ++i) {
    Zy::ZyGeometry* shape = cases[i].sphere ? static_cast<Zy::ZyGeometry*>(new Zy::ZySphere(0.5))
                                            : static_cast<Zy::ZyGeometry*>(new Zy::ZyBox(1.0, 1.0, 1.0));
    parts[i] = drop(shape, cases[i].mass, cases[i].z);
    Zy::ZyTransform T = parts[i]->getTransform();
    T.setTranslation(100.0 * i, 0.0, cases[i].z);
    parts[i]->setTransform(T);
  }
  step(10 * kStepsPerSecond);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_LT(height(parts[i]), cases[i].z - 1.0);
    EXPECT_NEAR(-verticalSpeed(parts[i]), cases[i].terminal, 0.01 * cases[i].terminal);
  }
}

}  // namespace
