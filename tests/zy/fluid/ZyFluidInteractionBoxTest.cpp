// Buoyancy of boxes by cells and drag on their faces, against hand values.
#include <Zy/ZyBox>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyFluidInteraction>
#include <Zy/ZyFluidState>
#include <gtest/gtest.h>

#include <cmath>

#include "support/FluidForceWorld.h"
#include "support/LogCapture.h"

namespace {

using Zy::ZyCollisionGeometry;
constexpr double kRhoG = 1000.0 * 9.80665;

class ZyFluidInteractionBoxTest : public ZyTest::FluidForceWorld {
 protected:
  void TearDown() override {
    Zy::ZyFluidState::setBoxSubdivisionSideMaxLengthXYZ({1.0, 1.0, 1.0});
    FluidForceWorld::TearDown();
  }
};

// A cube of side 2 with its lower half under: the four lower cells are wet, the upper four dry.
TEST_F(ZyFluidInteractionBoxTest, HalfUnderTheLowerCellsCarryTheBox) {
  ZyCollisionGeometry* g = immerse(new Zy::ZyBox(2.0, 2.0, 2.0), {0.0, 0.0, 0.0});
  EXPECT_TRUE(Zy::ZyAddBoxFluidInteractionForceNoAddedMass(g, &water));
  expectNear(part->getForce(), {0.0, 0.0, 4.0 * kRhoG}, 1e-6);
  expectNear(part->getTorque(), {0.0, 0.0, 0.0}, 1e-6);
  EXPECT_FALSE(water.recorder->fullySubmerged);
}

// On a slope the cells under the deeper side carry more, which turns the box: with 2 cells of
// side 1 along x the wet heights are 1 +- 0.05 (level 0.1 x at x = +-0.5).
TEST_F(ZyFluidInteractionBoxTest, OnASlopeEachCellTakesItsOwnLevel) {
  ZyTest::PlaneFluid slope(0.0, 0.1);
  ZyCollisionGeometry* g = immerse(new Zy::ZyBox(2.0, 2.0, 2.0), {0.0, 0.0, 0.0});
  EXPECT_TRUE(Zy::ZyAddBoxFluidInteractionForceNoAddedMass(g, &slope));
  // Per x column of two cells across y: at x = 0.5 the lower cells are wet, the upper ones by
  // 0.05; at x = -0.5 the lower ones by 0.95 and the upper ones not at all.
  const double plus = 2.0 * (1.0 + 0.05), minus = 2.0 * 0.95;
  EXPECT_NEAR(part->getForce().z(), kRhoG * (plus + minus), 1e-6);
  EXPECT_NEAR(part->getTorque().y(), -kRhoG * 0.5 * (plus - minus), 1e-6);

  // Half extents 3 along x give 3 cells of side 2: the column centres move to x = 0, +-2.
  SetUp();
  g = immerse(new Zy::ZyBox(6.0, 2.0, 2.0), {0.0, 0.0, 0.0});
  EXPECT_TRUE(Zy::ZyAddBoxFluidInteractionForceNoAddedMass(g, &slope));
  // Cells of volume 2, two across y per column: wet 1.2 at x = 2, 1 at x = 0, 0.8 at x = -2.
  EXPECT_NEAR(part->getForce().z(), kRhoG * 2.0 * 2.0 * (1.2 + 1.0 + 0.8), 1e-6);
  EXPECT_NEAR(part->getTorque().y(), -kRhoG * 2.0 * 2.0 * 2.0 * (1.2 - 0.8), 1e-6);
}

TEST_F(ZyFluidInteractionBoxTest, AboveTheSurfaceNothingHappens) {
  ZyCollisionGeometry* g = immerse(new Zy::ZyBox(2.0, 2.0, 2.0), {0.0, 0.0, 1.01});
  EXPECT_FALSE(Zy::ZyAddBoxFluidInteractionForceNoAddedMass(g, &water));
  EXPECT_EQ(water.recorder->calls, 0);
}

// Fully under, moving along +X without turning: only the +X face, F = -1/2 Cd rho (4 h1 h2) |vn| w.
TEST_F(ZyFluidInteractionBoxTest, FullyUnderAndMovingAlongXOnlyTheLeadingFaceFeelsDrag) {
  const double v = 2.0;
  ZyCollisionGeometry* g = immerse(new Zy::ZyBox(2.0, 1.0, 4.0), {0.0, 0.0, -10.0});
  part->setLinearVelocity({v, 0.0, 0.0});
  EXPECT_TRUE(Zy::ZyAddBoxFluidInteractionForceNoAddedMass(g, &water));
  const double buoyancy = kRhoG * 8.0, area = 4.0 * 0.5 * 2.0;
  expectNear(water.recorder->force, {-0.5 * 1.0 * 1000.0 * area * v * v, 0.0, buoyancy}, 1e-6);
  expectNear(water.recorder->torque, {0.0, 0.0, 0.0}, 1e-6);
  EXPECT_TRUE(water.recorder->fullySubmerged);

  Zy::ZyCollisionGeometry::FluidInteractionData data;
  data.dragCoefficients[0] = 0.25;
  data.centerOfBuoyancyOffset[2] = 1.0;  // fully under, the buoyancy moves with the offset
  data.centerOfBuoyancyOffset[0] = 0.5;
  g->setFluidInteractionData(data);
  EXPECT_TRUE(Zy::ZyAddBoxFluidInteractionForceNoAddedMass(g, &water));
  expectNear(water.recorder->force, {-0.5 * 0.25 * 1000.0 * area * v * v, 0.0, buoyancy}, 1e-6);
  expectNear(water.recorder->torque, {0.0, -0.5 * buoyancy, 0.0}, 1e-6);
}

// Half under and moving along +X: the +X face's two lower patches (area 1 each) are wet, the
// upper two dry; their drag below the centre tips the box about y.
TEST_F(ZyFluidInteractionBoxTest, HalfUnderOnlyTheWetPatchesOfTheLeadingFaceFeelDrag) {
  const double v = 2.0;
  ZyCollisionGeometry* g = immerse(new Zy::ZyBox(2.0, 2.0, 2.0), {0.0, 0.0, 0.0});
  part->setLinearVelocity({v, 0.0, 0.0});
  EXPECT_TRUE(Zy::ZyAddBoxFluidInteractionForceNoAddedMass(g, &water));
  const double patch = -0.5 * 1.0 * 1000.0 * 1.0 * v * v;
  expectNear(water.recorder->force, {2.0 * patch, 0.0, 4.0 * kRhoG}, 1e-6);
  expectNear(water.recorder->torque, {0.0, -2.0 * 0.5 * patch, 0.0}, 1e-6);
}

TEST_F(ZyFluidInteractionBoxTest, BadHalfExtentsAreRefused) {
  ZyCollisionGeometry* g = immerse(new Zy::ZyBox(2.0, 2.0, 2.0), {0.0, 0.0, -5.0});
  ZyTest::LogCapture log;
  for (const Vec3& h : {Vec3(-1.0, 1.0, 1.0), Vec3(1.0, std::nan(""), 1.0), Vec3(1.0, 1.0, HUGE_VAL)}) {
    EXPECT_FALSE(Zy::boxFluidInteractionForce(g, g->getTransformAbsolute(), h, &water));
    EXPECT_TRUE(log.contains("boxFluidInteractionForce: the half extents must be finite and not negative.\n",
                             Zy::kLogDebug));
  }
  EXPECT_EQ(water.recorder->calls, 0);
}

// A tiny subdivision length would make billions of cells: at most 64 per axis, said once.
TEST_F(ZyFluidInteractionBoxTest, TheCellCountIsBoundedAndTheBoundReportedOnce) {
  Zy::ZyFluidState::setBoxSubdivisionSideMaxLengthXYZ({1e-12, 1e-12, 1e-12});
  ZyCollisionGeometry* g = immerse(new Zy::ZyBox(2.0, 2.0, 2.0), {0.0, 0.0, 0.0});
  ZyTest::LogCapture log;
  EXPECT_TRUE(Zy::ZyAddBoxFluidInteractionForceNoAddedMass(g, &water));
  EXPECT_TRUE(Zy::ZyAddBoxFluidInteractionForceNoAddedMass(g, &water));
  EXPECT_EQ(log.count("boxFluidInteractionForce: a subdivision length of 1e-12 gives more than 64 cells per axis; 64 "
                      "are used.\n"),
            1u);
  // 64 cells of side 1/32 per axis: the 32 lower layers wet, the surface between two layers.
  EXPECT_NEAR(water.recorder->force.z(), 4.0 * kRhoG, 1e-6);
}

}  // namespace
