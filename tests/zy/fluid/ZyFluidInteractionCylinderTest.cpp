// Buoyancy and drag of cylinders and cable segments against hand values.
#include <Zy/ZyCapsule>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyCylinder>
#include <Zy/ZyFluidInteraction>
#include <gtest/gtest.h>

#include <cmath>

#include "support/FluidForceWorld.h"

namespace {

using Zy::ZyCollisionGeometry;
constexpr double kPi = 3.14159265358979323846, kG = 9.80665, kRhoG = 1000.0 * kG;

class ZyFluidInteractionCylinderTest : public ZyTest::FluidForceWorld {
 protected:
  // A cylinder of radius r and full height 2H lying along world x, its centre z above the level.
  ZyCollisionGeometry* lying(double r, double H, double z) {
    ZyCollisionGeometry* g = immerse(new Zy::ZyCylinder(r, 2.0 * H), {0.0, 0.0, z});
    Zy::ZyTransform T;
    T.setRotation({0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}, {1.0, 0.0, 0.0});  // local z along world x
    T.setTranslation(0.0, 0.0, z);
    part->setTransform(T);
    return g;
  }
  // r^2/2 (2 theta - sin 2 theta), theta = acos(1 - f/r): the segment of height f.
  static double segment(double r, double f) {
    const double t = std::acos(1.0 - f / r);
    return 0.5 * r * r * (2.0 * t - std::sin(2.0 * t));
  }
};

TEST_F(ZyFluidInteractionCylinderTest, FullyUnderTheBuoyancyIsTheWholeVolume) {
  ZyCollisionGeometry* g = immerse(new Zy::ZyCylinder(0.5, 2.0), {0.0, 0.0, -5.0});
  EXPECT_TRUE(Zy::ZyAddCylinderFluidInteractionForce(g, &water));
  expectNear(part->getForce(), {0.0, 0.0, kRhoG * kPi * 0.25 * 2.0}, 1e-6);
  EXPECT_TRUE(water.recorder->fullySubmerged);
}

// Lying flat the cylinder is cut into five slices; on a flat surface each wet slice is the
// circular segment below the level times its length.
TEST_F(ZyFluidInteractionCylinderTest, LyingAcrossAFlatSurfaceTheWetVolumeIsTheSegmentTimesTheLength) {
  const double r = 1.0, H = 1.5;
  struct Case {
    double z, area;
  } cases[] = {
      {0.0, kPi / 2.0},                        // half under
      {0.5, segment(r, 0.5)},                  // centre above: wet segment of height 0.5
      {-0.5, kPi - segment(r, 0.5)},           // centre below: all but the dry segment
      {0.9, segment(r, 0.1)},
  };
  for (const Case& c : cases) {
    SetUp();
    ZyCollisionGeometry* g = lying(r, H, c.z);
    EXPECT_TRUE(Zy::ZyAddCylinderFluidInteractionForce(g, &water)) << c.z;
    expectNear(part->getForce(), {0.0, 0.0, kRhoG * c.area * 2.0 * H}, 1e-6);
    expectNear(part->getTorque(), {0.0, 0.0, 0.0}, 1e-6);
    EXPECT_FALSE(water.recorder->fullySubmerged);
  }
}

TEST_F(ZyFluidInteractionCylinderTest, AboveTheSurfaceNothingHappens) {
  ZyCollisionGeometry* g = lying(1.0, 1.0, 1.01);
  EXPECT_FALSE(Zy::ZyAddCylinderFluidInteractionForce(g, &water));
  EXPECT_EQ(water.recorder->calls, 0);
}

// Standing, wide (r > H) and partly under, it is taken as four half-radius cylinders: on a
// sloping surface each feels its own level, so the volume of the four turns the cylinder.
TEST_F(ZyFluidInteractionCylinderTest, AWideStandingCylinderOnASlopeIsSplitIntoFour) {
  ZyTest::PlaneFluid slope(0.0, 0.1);  // level 0.1 x
  ZyCollisionGeometry* g = immerse(new Zy::ZyCylinder(2.0, 1.0), {0.0, 0.0, 0.0});
  EXPECT_TRUE(Zy::ZyAddCylinderFluidInteractionForce(g, &slope));
  // Quarters at x = +-1 are under to 0.5 +- 0.1, those at y = +-1 to 0.5; each pi 1^2 L.
  const double Lplus = 0.6, Lminus = 0.4, Lside = 0.5;
  const Vec3 F = part->getForce(), T = part->getTorque();
  EXPECT_NEAR(F.z(), kRhoG * kPi * (Lplus + Lminus + 2.0 * Lside), 1e-6);
  EXPECT_NEAR(T.y(), -kRhoG * kPi * (Lplus - Lminus), 1e-6);  // the deeper +x side pushes up more
  EXPECT_NEAR(T.x(), 0.0, 1e-6);
}

// A standing narrow cylinder crossed by the surface through its side wall: one volume.
TEST_F(ZyFluidInteractionCylinderTest, ANarrowStandingCylinderHasOneWetVolume) {
  ZyCollisionGeometry* g = immerse(new Zy::ZyCylinder(0.5, 4.0), {0.0, 0.0, 0.5});
  EXPECT_TRUE(Zy::ZyAddCylinderFluidInteractionForce(g, &water));
  expectNear(part->getForce(), {0.0, 0.0, kRhoG * kPi * 0.25 * 1.5}, 1e-6);
}

// Standing half out of the water and moving sideways: the lower half of the side is wet by
// (1 - depth / (aH/2)) / 2 = 3/4 at depth -0.5, the upper half is dry; the drag acts at the
// lower half's lever point, 1 below the centre.
TEST_F(ZyFluidInteractionCylinderTest, StandingPartlyUnderOnlyTheWetSideFeelsDrag) {
  const double v = 3.0, Cside = 0.6000000238418579;
  ZyCollisionGeometry* g = immerse(new Zy::ZyCylinder(0.5, 4.0), {0.0, 0.0, 0.5});
  part->setLinearVelocity({v, 0.0, 0.0});
  EXPECT_TRUE(Zy::ZyAddCylinderFluidInteractionForce(g, &water));
  const double drag = -0.5 * Cside * 1000.0 * (2.0 * 0.5 * 2.0 * 0.75) * v * v;
  expectNear(water.recorder->force, {drag, 0.0, kRhoG * kPi * 0.25 * 1.5}, 1e-6);
  expectNear(water.recorder->torque, {0.0, -drag, 0.0}, 1e-6);
}

// Fully under, moving obliquely (w = (1, 0, 2)) without turning: the leading end feels
// F = -1/2 Cend rho pi r^2 |va| w only with the ends, its lift -1/2 CLend rho pi r^2 |va| l,
// l = unit(w) x (a x w) = (-2, 0, 1)/sqrt 5, in every case; the side -1/2 Cside rho 4 r H |v_perp| w.
TEST_F(ZyFluidInteractionCylinderTest, WithoutTheEndsOnlyTheEndDragGoes) {
  using Fn = bool (*)(ZyCollisionGeometry*, const Zy::ZyFluidState*);
  const double r = 0.5, H = 1.0, Cend = 1.5, Cside = 0.6, CLend = 0.5;
  struct Case {
    Fn fn;
    bool capsule, ends;
  } cases[] = {
      {&Zy::ZyAddCylinderFluidInteractionForce, false, true},
      {&Zy::ZyAddCylinderSideFluidInteractionForce, false, false},
      {&Zy::ZyAddCableSegmentFluidInteractionForce, true, false},
  };
  const Vec3 w(1.0, 0.0, 2.0), l = Vec3(-2.0, 0.0, 1.0) / std::sqrt(5.0);
  const double end = -0.5 * 1000.0 * kPi * r * r * 2.0;
  const Vec3 buoyancy(0.0, 0.0, kRhoG * kPi * r * r * 2.0 * H), side = w * (-0.5 * Cside * 1000.0 * 4.0 * r * H);
  for (const Case& c : cases) {
    SetUp();
    Zy::ZyGeometry* shape = c.capsule ? static_cast<Zy::ZyGeometry*>(new Zy::ZyCapsule(r, 2.0 * H))
                                      : new Zy::ZyCylinder(r, 2.0 * H);
    ZyCollisionGeometry* g = immerse(shape, {0.0, 0.0, -5.0});
    ZyCollisionGeometry::FluidInteractionData data;
    data.dragCoefficients[0] = Cside;
    data.dragCoefficients[2] = Cend;
    data.liftCoefficients[2] = CLend;
    g->setFluidInteractionData(data);
    part->setLinearVelocity(w);
    EXPECT_TRUE(c.fn(g, &water)) << c.ends;
    const Vec3 expected = buoyancy + side + l * (end * CLend) + (c.ends ? w * (end * Cend) : Vec3());
    expectNear(water.recorder->force, expected, 1e-6);
    EXPECT_TRUE(water.recorder->fullySubmerged);
  }
}

// Across its axis: F = -1/2 Cside rho (4 r H) |v| w with the default side coefficient.
TEST_F(ZyFluidInteractionCylinderTest, MovingAcrossItsAxisTheSideFeelsDrag) {
  const double r = 0.5, H = 1.0, v = 3.0;
  ZyCollisionGeometry* g = immerse(new Zy::ZyCylinder(r, 2.0 * H), {0.0, 0.0, -5.0});
  part->setLinearVelocity({v, 0.0, 0.0});
  EXPECT_TRUE(Zy::ZyAddCylinderFluidInteractionForce(g, &water));
  const double side = -0.5 * 0.6000000238418579 * 1000.0 * 4.0 * r * H * v * v;
  expectNear(water.recorder->force, {side, 0.0, kRhoG * kPi * r * r * 2.0 * H}, 1e-6);
}

// Nearly level axes and heights close to the surface put acos arguments at +-1 to rounding:
// every force stays finite.
TEST_F(ZyFluidInteractionCylinderTest, SlicesNearTheirTopOrBottomStayFinite) {
  for (double tilt : {0.0, 1e-9, 1e-6, 1e-3}) {
    for (double z : {-1.0 + 1e-12, -1.0 + 1e-9, -1.0 + 1e-15, 1.0 - 1e-12, 1.0 - 1e-15, 1e-17, -0.999999999}) {
      SetUp();
      ZyCollisionGeometry* g = immerse(new Zy::ZyCylinder(1.0, 2.0), {0.0, 0.0, z});
      Zy::ZyTransform T;
      const double s = std::sin(tilt), co = std::cos(tilt);
      T.setRotation({0.0, 1.0, 0.0}, {-s, 0.0, co}, {co, 0.0, s});
      T.setTranslation(0.0, 0.0, z);
      part->setTransform(T);
      Zy::ZyAddCylinderFluidInteractionForce(g, &water);
      EXPECT_TRUE(part->getForce().isFinite()) << tilt << " " << z;
      EXPECT_TRUE(part->getTorque().isFinite()) << tilt << " " << z;
    }
  }
}

}  // namespace
