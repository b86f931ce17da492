// Buoyancy and drag of spheres and short capsules against hand values.
#include <Zy/ZyBox>
#include <Zy/ZyCapsule>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyFluidInteraction>
#include <Zy/ZySphere>
#include <gtest/gtest.h>

#include <cmath>

#include "support/FluidForceWorld.h"
#include "support/LogCapture.h"

namespace {

using Zy::ZyCollisionGeometry;
constexpr double kPi = 3.14159265358979323846, kG = 9.80665;

class ZyFluidInteractionSphereTest : public ZyTest::FluidForceWorld {};

TEST_F(ZyFluidInteractionSphereTest, FullyUnderWaterTheBuoyancyIsTheBallsWeightOfWaterAtTheCentre) {
  ZyCollisionGeometry* g = immerse(new Zy::ZySphere(1.0), {0.0, 0.0, -5.0});
  EXPECT_TRUE(Zy::ZyAddSphereFluidInteractionForce(g, &water));
  expectNear(part->getForce(), {0.0, 0.0, 41077.99946}, 1e-3);
  expectNear(part->getTorque(), {0.0, 0.0, 0.0}, 1e-9);
  EXPECT_TRUE(water.recorder->fullySubmerged);
}

// z is the height of the centre above the surface; the force is rho g V of the wet cap.
TEST_F(ZyFluidInteractionSphereTest, PartlyUnderTheBuoyancyIsTheWetCapsWeightOfWater) {
  struct Case {
    double z, volume;
  } cases[] = {
      {0.0, 2.0 * kPi / 3.0},               // half
      {0.5, kPi / 3.0 * 0.25 * 2.5},        // wet cap of height 0.5
      {-0.5, 4.0 * kPi / 3.0 - kPi / 3.0 * 0.25 * 2.5},
      {1.0, 0.0},                           // the lowest point touches: still in the water
  };
  for (const Case& c : cases) {
    SetUp();
    ZyCollisionGeometry* g = immerse(new Zy::ZySphere(1.0), {0.0, 0.0, c.z});
    EXPECT_TRUE(Zy::ZyAddSphereFluidInteractionForce(g, &water)) << c.z;
    expectNear(part->getForce(), {0.0, 0.0, 1000.0 * kG * c.volume}, 1e-6);
    EXPECT_FALSE(water.recorder->fullySubmerged);
  }
}

TEST_F(ZyFluidInteractionSphereTest, AboveTheSurfaceNothingHappens) {
  ZyCollisionGeometry* g = immerse(new Zy::ZySphere(1.0), {0.0, 0.0, 1.001});
  EXPECT_FALSE(Zy::ZyAddSphereFluidInteractionForce(g, &water));
  EXPECT_EQ(water.recorder->calls, 0);
  expectNear(part->getForce(), {0.0, 0.0, 0.0}, 0.0);
}

// F = -1/2 C rho v^2 pi r^2 along -v: C is the default without fluid data, drag.x with it.
TEST_F(ZyFluidInteractionSphereTest, DragTakesTheDefaultCoefficientOrTheGeometrysOwn) {
  ZyCollisionGeometry* g = immerse(new Zy::ZySphere(1.0), {0.0, 0.0, -5.0});
  part->setLinearVelocity({2.0, 0.0, 0.0});
  const double buoyancy = 4.0 * kPi / 3.0 * 1000.0 * kG;
  EXPECT_DOUBLE_EQ(Zy::ZyFluidState::getDefaultSphereDragCoefficient(), 0.4000000059604645);
  EXPECT_TRUE(Zy::ZyAddSphereFluidInteractionForce(g, &water));
  expectNear(water.recorder->force, {-0.5 * 0.4000000059604645 * 1000.0 * 4.0 * kPi, 0.0, buoyancy}, 1e-6);

  Zy::ZyCollisionGeometry::FluidInteractionData data;
  data.dragCoefficients[0] = 0.7;
  g->setFluidInteractionData(data);
  EXPECT_TRUE(Zy::ZyAddSphereFluidInteractionForce(g, &water));
  expectNear(water.recorder->force, {-0.5 * 0.7 * 1000.0 * 4.0 * kPi, 0.0, buoyancy}, 1e-6);
}

// Spin across the flow lifts the ball sideways: F = Cs 8 1/2 pi rho r^3 |w_perp| v along
// unit(w_perp x w^); w = 2 z, v = x: lift along +y.
TEST_F(ZyFluidInteractionSphereTest, SpinAcrossTheFlowLiftsTheBallSideways) {
  ZyCollisionGeometry* g = immerse(new Zy::ZySphere(1.0), {0.0, 0.0, -5.0});
  Zy::ZyCollisionGeometry::FluidInteractionData data;
  data.spinLiftCoefficient = 0.5;
  g->setFluidInteractionData(data);
  part->setLinearVelocity({1.0, 0.0, 0.0});
  part->setAngularVelocity({0.0, 0.0, 2.0});
  EXPECT_TRUE(Zy::ZyAddSphereFluidInteractionForce(g, &water));
  const double drag = -0.5 * 1.0 * 1000.0 * kPi, lift = 0.5 * 8.0 * 0.5 * kPi * 1000.0 * 2.0;
  expectNear(water.recorder->force, {drag, lift, 4.0 * kPi / 3.0 * 1000.0 * kG}, 1e-6);
}

TEST_F(ZyFluidInteractionSphereTest, ABuoyancyScaleOfZeroGivesNoBuoyancy) {
  ZyCollisionGeometry* g = immerse(new Zy::ZySphere(1.0), {0.0, 0.0, -5.0});
  Zy::ZyCollisionGeometry::FluidInteractionData data;
  data.buoyancyScale = 0.0;
  g->setFluidInteractionData(data);
  EXPECT_FALSE(Zy::ZyAddSphereFluidInteractionForce(g, &water));  // at rest: nothing at all
  expectNear(part->getForce(), {0.0, 0.0, 0.0}, 0.0);
  part->setLinearVelocity({0.0, 1.0, 0.0});
  EXPECT_TRUE(Zy::ZyAddSphereFluidInteractionForce(g, &water));
  EXPECT_DOUBLE_EQ(water.recorder->force.z(), 0.0);
  EXPECT_LT(water.recorder->force.y(), 0.0);
}

// Very short capsules are spheres; others the cylinder of the same volume, pi r^2 L + 4/3 pi r^3.
TEST_F(ZyFluidInteractionSphereTest, CapsulesTakeTheSphereOrTheCylinderOfTheirVolume) {
  struct Case {
    double r, L, volume;
  } cases[] = {
      {1.0, 0.05, 4.0 * kPi / 3.0},
      {0.75, 1.0, kPi * 0.5625 * 1.0 + 4.0 * kPi / 3.0 * 0.421875},
  };
  for (const Case& c : cases) {
    SetUp();
    ZyCollisionGeometry* g = immerse(new Zy::ZyCapsule(c.r, c.L), {0.0, 0.0, -10.0});
    EXPECT_TRUE(Zy::ZyAddCapsuleFluidInteractionForce(g, &water));
    expectNear(part->getForce(), {0.0, 0.0, 1000.0 * kG * c.volume}, 1e-6);
  }
}

TEST_F(ZyFluidInteractionSphereTest, ANullGeometryOrStateIsRefused) {
  ZyCollisionGeometry* g = immerse(new Zy::ZySphere(1.0), {0.0, 0.0, -5.0});
  ZyTest::LogCapture log;
  EXPECT_FALSE(Zy::ZyAddSphereFluidInteractionForce(nullptr, &water));
  EXPECT_TRUE(log.contains("ZyAddSphereFluidInteractionForce: geometry is null.\n", Zy::kLogDebug));
  EXPECT_FALSE(Zy::ZyAddSphereFluidInteractionForce(g, nullptr));
  EXPECT_TRUE(log.contains("ZyAddSphereFluidInteractionForce: fluid is null.\n", Zy::kLogDebug));
  expectNear(part->getForce(), {0.0, 0.0, 0.0}, 0.0);
}

// A geometry whose shape became another kind keeps its function: the function must not take
// the new shape for its own.
TEST_F(ZyFluidInteractionSphereTest, EachFunctionRefusesAShapeOfAnotherKind) {
  using Fn = bool (*)(ZyCollisionGeometry*, const Zy::ZyFluidState*);
  struct Case {
    Fn fn;
    Zy::ZyGeometry* shape;
    const char* line;
  } cases[] = {
      {&Zy::ZyAddSphereFluidInteractionForce, new Zy::ZyBox(1, 1, 1),
       "ZyAddSphereFluidInteractionForce: the shape is not a ZySphere.\n"},
      {&Zy::ZyAddCylinderFluidInteractionForce, new Zy::ZySphere(1.0),
       "ZyAddCylinderFluidInteractionForce: the shape is not a ZyCylinder.\n"},
      {&Zy::ZyAddCylinderSideFluidInteractionForce, new Zy::ZyBox(1, 1, 1),
       "ZyAddCylinderSideFluidInteractionForce: the shape is not a ZyCylinder.\n"},
      {&Zy::ZyAddCapsuleFluidInteractionForce, new Zy::ZySphere(1.0),
       "ZyAddCapsuleFluidInteractionForce: the shape is not a ZyCapsule.\n"},
      {&Zy::ZyAddCableSegmentFluidInteractionForce, new Zy::ZyBox(1, 1, 1),
       "ZyAddCableSegmentFluidInteractionForce: the shape is not a ZyCapsule.\n"},
      {&Zy::ZyAddBoxFluidInteractionForceNoAddedMass, new Zy::ZySphere(1.0),
       "ZyAddBoxFluidInteractionForceNoAddedMass: the shape is not a ZyBox.\n"},
  };
  for (const Case& c : cases) {
    SetUp();
    ZyCollisionGeometry* g = immerse(c.shape, {0.0, 0.0, -5.0});
    ZyTest::LogCapture log;
    EXPECT_FALSE(c.fn(g, &water)) << c.line;
    EXPECT_TRUE(log.contains(c.line, Zy::kLogDebug)) << c.line;
    expectNear(part->getForce(), {0.0, 0.0, 0.0}, 0.0);
  }
}

}  // namespace
