// Fluid states: defaults, gravity and the acceleration cap of the default subscriber; the
// height-field and terrain surfaces; the universe's density-ordered list of states.
#include <Zy/ZyBox>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyFluidState>
#include <Zy/ZyHeightField>
#include <Zy/ZyPart>
#include <Zy/ZySphere>
#include <Zy/ZyTriangleMeshUVGrid>
#include <Zy/ZyUniverse>
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "support/CollisionGeometryWorld.h"
#include "support/CountedFluidState.h"
#include "support/LogCapture.h"
#include "support/UVGridMesh.h"

namespace {

using Zy::ZyCollisionGeometry;
using Zy::ZyFluidState;
using ZyTest::LogCapture;
using ZyTest::expectVec;
using FlatWater = ZyTest::CountedFluid;
using Vec3 = ZyFluidState::Vec3;

// Every getter is read before any setter runs, so the numbers here are the constructor's own. The
// expected gravity is minus the up axis times 9.80665.
TEST(ZyFluidStateTest, ANewStateIsStillWaterUnderEarthGravity) {
  FlatWater water;
  const Vec3 p(1.0, 2.0, -3.0);
  EXPECT_EQ(water.getDensity(p), 1000.0);
  EXPECT_EQ(water.getTemperature(p), 0.0);
  // The vector starts at 9s so that the zeros checked next must have been written by getVelocity.
  Vec3 v(9.0, 9.0, 9.0);
  water.getVelocity(p, v);
  expectVec(v, Vec3(0.0, 0.0, 0.0));
  expectVec(water.getUp(), Vec3(0.0, 0.0, 1.0));
  expectVec(water.getGravity(), Vec3(0.0, 0.0, -9.80665));
  EXPECT_EQ(water.getUniverse(), nullptr);
  EXPECT_STREQ(water.getClassName(), "ZyFluidState");
  // A dynamic_cast of null gives null, so this one check fails both for a missing subscriber and
  // for one of another type.
  EXPECT_NE(dynamic_cast<ZyFluidState::DefaultFluidStateSub*>(water.getSubscriber()), nullptr);
}

// Up is the gravity's direction negated: (3, 0, 4) has length 5, so up is (-3/5, 0, -4/5) = (-0.6,
// 0, -0.8). A zero gravity has no direction and leaves up at +z; 5e-8 is small enough to count as
// zero too.
TEST(ZyFluidStateTest, GravitySetsMagnitudeAndUpAxis) {
  struct Case {
    Vec3 g;
    double magnitude;
    Vec3 up;
  } cases[] = {
      {{0.0, 0.0, 0.0}, 0.0, {0.0, 0.0, 1.0}},
      {{0.0, 0.0, 5e-8}, 0.0, {0.0, 0.0, 1.0}},
      {{0.0, -5.0, 0.0}, 5.0, {0.0, 1.0, 0.0}},
      {{3.0, 0.0, 4.0}, 5.0, {-0.6, 0.0, -0.8}},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh state, so the +z expected for a vanishing gravity cannot be an axis
    // left by the case before.
    FlatWater water;
    water.setGravity(c.g);
    EXPECT_DOUBLE_EQ(water.getGravityMagnitude(), c.magnitude);
    expectVec(water.getUp(), c.up, 1e-15);
    // The 5e-8 case must read back as exactly no gravity, not as the small vector that was given.
    expectVec(water.getGravity(), c.magnitude == 0.0 ? Vec3(0.0, 0.0, 0.0) : c.g, 1e-15);
  }
}

// Non-finite values are refused with a line naming the setter; the old value stays.
TEST(ZyFluidStateTest, BadValuesAreRefusedAndTheOldOnesKept) {
  FlatWater water;
  LogCapture log;
  water.setDefaultDensity(NAN);
  water.setGravity(Vec3(0.0, INFINITY, 0.0));
  water.setVelocity(Vec3(NAN, 0.0, 0.0));
  // The coefficients are static, shared by every state in the process, so a NaN or infinity let in
  // here would reach other tests as well.
  ZyFluidState::setDefaultSphereDragCoefficient(INFINITY);
  ZyFluidState::setDefaultFaceAddedMassCoefficient(NAN);
  EXPECT_EQ(water.getDefaultDensity(), 1000.0);
  expectVec(water.getGravity(), Vec3(0.0, 0.0, -9.80665));
  Vec3 v;
  water.getVelocity(Vec3(), v);
  expectVec(v, Vec3(0.0, 0.0, 0.0));
  // This is the single-precision 0.4 widened to double; an exact comparison with the double 0.4
  // would fail.
  EXPECT_EQ(ZyFluidState::getDefaultSphereDragCoefficient(), 0.4000000059604645);
  EXPECT_EQ(ZyFluidState::getDefaultFaceAddedMassCoefficient(), 2.0);
  for (const char* line : {"ZyFluidState::setDefaultDensity: the density must be finite.\n",
                           "ZyFluidState::setGravity: the gravity must be finite.\n",
                           "ZyFluidState::setVelocity: the velocity must be finite.\n",
                           "ZyFluidState::setDefaultSphereDragCoefficient: the coefficient must be finite.\n",
                           "ZyFluidState::setDefaultFaceAddedMassCoefficient: the coefficient must be finite.\n"})
    EXPECT_TRUE(log.contains(line, Zy::kLogDebug)) << line;
}

// The added-mass and drag-moment defaults are only kept: they start at 2 and read back.
TEST(ZyFluidStateTest, DefaultCoefficientsStartAtTheirValuesAndReadBack) {
  // Again a single-precision value widened to double, here 0.6, which is why the literal has so
  // many digits.
  EXPECT_EQ(ZyFluidState::getDefaultCylinderDragCoefficient(), 0.6000000238418579);
  EXPECT_EQ(ZyFluidState::getDefaultFaceDragCoefficient(), 1.0);
  EXPECT_EQ(ZyFluidState::getDefaultFaceLiftCoefficient(), 1.0);
  EXPECT_EQ(ZyFluidState::sCylinderTorqueDragScale, 1.0);
  EXPECT_EQ(ZyFluidState::sBoxTorqueDragScale, 1.0);
  expectVec(ZyFluidState::sBoxSubdivisionSideMaxLengthXYZ, Vec3(1.0, 1.0, 1.0));
  // The accessors are static members, so plain function pointers hold them and one loop can check
  // all the pairs.
  struct Coefficient {
    double (*get)();
    void (*set)(double);
  } kept[] = {
      {&ZyFluidState::getDefaultFaceAddedMassCoefficient, &ZyFluidState::setDefaultFaceAddedMassCoefficient},
      {&ZyFluidState::getDefaultFaceDragMomentCoefficient, &ZyFluidState::setDefaultFaceDragMomentCoefficient},
      {&ZyFluidState::getDefaultFaceAddedMassMomentCoefficient,
       &ZyFluidState::setDefaultFaceAddedMassMomentCoefficient},
  };
  for (const Coefficient& c : kept) {
    EXPECT_EQ(c.get(), 2.0);
    c.set(3.5);
    EXPECT_EQ(c.get(), 3.5);
    // The value outlives this test, so it is put back for tests that expect 2 later in the same
    // process. The checks above are EXPECTs, which do not return, so this runs even when one
    // fails.
    c.set(2.0);
  }
}

// --- surfaces carried by a geometry ---

// A flat field of height 2 (10 × 10 cells of 1 m centred on its origin), moved up by 1: level
// 3 over it; the most negative double beside it, and with no field at all.
TEST(ZyFluidStateTest, AHeightFieldStateTakesTheFieldsElevation) {
  // The geometry is declared before the state that is given its address, so it is destroyed after
  // it.
  ZyCollisionGeometry field(new Zy::ZyHeightField(10, 10, 1.0, 1.0, 2.0));
  field.setTransformAbsolute(ZyTest::translation(0.0, 0.0, 1.0));
  Zy::ZyHeightFieldFluidState water(&field);
  ASSERT_NE(water.getHeightField(), nullptr);
  // The field spans -5 to 5 in x and y. The point is inside that, and its z of -50 has no
  // influence: the level is 2 + 1 = 3.
  EXPECT_DOUBLE_EQ(water.getLevel(Vec3(1.2, -0.7, -50.0)), 3.0);
  EXPECT_EQ(water.getLevel(Vec3(40.0, 0.0, 0.0)), -DBL_MAX);
  // Neither bound is expected to be 0, so a call that left one unwritten would be noticed.
  double lo = 0.0, hi = 0.0;
  water.getMinMaxLevel(Vec3(-1.0, -1.0, -1.0), Vec3(1.0, 1.0, 1.0), lo, hi);
  EXPECT_DOUBLE_EQ(lo, 3.0);
  EXPECT_DOUBLE_EQ(hi, 3.0);
  // The whole box lies beyond the edge at 5, so both bounds take the value that means no surface.
  water.getMinMaxLevel(Vec3(30.0, 30.0, 0.0), Vec3(31.0, 31.0, 1.0), lo, hi);
  EXPECT_EQ(lo, -DBL_MAX);
  EXPECT_EQ(hi, -DBL_MAX);
}

// A state over a geometry without the expected shape, or over a terrain not built yet, has no
// surface: nothing is under it.
TEST(ZyFluidStateTest, AStateWithoutItsSurfaceHasNone) {
  ZyCollisionGeometry box(new Zy::ZyBox(1.0, 1.0, 1.0));
  ZyCollisionGeometry unbuilt(new Zy::ZyTriangleMeshUVGrid());
  // The grid gets its vertices but no createTerrain call, so it has the expected type and still no
  // terrain to ask.
  ZyTest::fillGrid(*static_cast<Zy::ZyTriangleMeshUVGrid*>(unbuilt.getGeometry()), 4, 4, 1.0, 0.0, 0.0);
  LogCapture log;
  // Held through the base class, both kinds of state go through the same checks below.
  std::vector<std::unique_ptr<ZyFluidState>> states;
  states.emplace_back(new Zy::ZyHeightFieldFluidState(&box));
  states.emplace_back(new Zy::ZyHeightFieldFluidState(nullptr));
  states.emplace_back(new Zy::ZyTerrainFluidState(&box));
  states.emplace_back(new Zy::ZyTerrainFluidState(&unbuilt));
  // Internal-error assertions, with the file and line in front.
  auto said = [&](const std::string& text) {
    for (const auto& e : log.entries())
      if (e.level == Zy::kLogError && e.text.find(text) != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(said("ZyHeightFieldFluidState::ZyHeightFieldFluidState: the given collision geometry must contain "
                   "a ZyHeightField."));
  EXPECT_TRUE(said("ZyTerrainFluidState::ZyTerrainFluidState: the given collision geometry must contain a "
                   "ZyTriangleMeshUVGrid."));
  for (const auto& s : states) {
    // The point lies within the unbuilt grid's 4 m by 4 m, so its missing level comes from the
    // missing terrain and not from being off the edge.
    EXPECT_EQ(s->getLevel(Vec3(1.5, 1.5, 0.0)), -DBL_MAX);
    double lo = 0.0, hi = 0.0;
    s->getMinMaxLevel(Vec3(1.0, 1.0, -1.0), Vec3(2.0, 2.0, 1.0), lo, hi);
    EXPECT_EQ(lo, -DBL_MAX);
    EXPECT_EQ(hi, -DBL_MAX);
  }
}

// A flat 8 × 8 grid of 1 m cells from (0, 0) at z = 2: level 2 over it, nothing off it.
TEST(ZyFluidStateTest, ATerrainStateTakesTheTerrainsElevation) {
  auto* terrain = new Zy::ZyTriangleMeshUVGrid();
  ZyTest::fillGrid(*terrain, 8, 8, 1.0, 0.0, 0.0, [](double, double) { return 2.0; });
  // An ASSERT, since without a built terrain there is no surface and every level check below would
  // fail for that reason alone.
  ASSERT_TRUE(terrain->createTerrain(0, 1, 8, 8, 2, 5, 20, 0.0, nullptr));
  ZyCollisionGeometry ground(terrain);
  Zy::ZyTerrainFluidState water(&ground);
  // Asked from below the surface and then from above it, the level is the same: only x and y
  // select it.
  EXPECT_NEAR(water.getLevel(Vec3(3.3, 4.6, -10.0)), 2.0, 1e-12);
  EXPECT_NEAR(water.getLevel(Vec3(3.3, 4.6, 10.0)), 2.0, 1e-12);
  // Here y is within the grid and only x is past its edge at 8; one coordinate outside is enough.
  EXPECT_EQ(water.getLevel(Vec3(30.0, 4.0, 0.0)), -DBL_MAX);
  double lo = 0.0, hi = 0.0;
  water.getMinMaxLevel(Vec3(2.0, 2.0, 0.0), Vec3(3.0, 3.0, 5.0), lo, hi);
  EXPECT_NEAR(lo, 2.0, 1e-12);
  EXPECT_NEAR(hi, 2.0, 1e-12);
  water.getMinMaxLevel(Vec3(30.0, 30.0, 0.0), Vec3(31.0, 31.0, 5.0), lo, hi);
  EXPECT_EQ(lo, -DBL_MAX);
  EXPECT_EQ(hi, -DBL_MAX);
}

// The cap is on acceleration, so the subscriber needs a geometry on a part with a mass, which this
// world supplies.
class ZyFluidSubscriberTest : public ZyTest::CollisionGeometryWorld {};

// Limit 20 × 9.8 = 196 m/s² on a part of mass 1: a force of 392 is halved, its torque quartered.
TEST_F(ZyFluidSubscriberTest, TheDefaultSubscriberCapsThePartsAcceleration) {
  ZyCollisionGeometry* g = addToPart(addPart(1.0), new Zy::ZySphere(0.1));
  FlatWater water;
  ZyFluidState::Subscriber* sub = water.getSubscriber();
  // With mass 1 the acceleration is 392, so the scale is 196 / 392 = 0.5. The force takes it once,
  // 392 × 0.5 = 196, and the torque takes it squared, 10 × 0.25 = 2.5. Both vectors are changed in
  // place.
  Vec3 force(0.0, 392.0, 0.0), torque(10.0, 0.0, 0.0);
  EXPECT_TRUE(sub->notifyFluidInteraction(g, force, torque, true));
  expectVec(force, Vec3(0.0, 196.0, 0.0), 1e-12);
  expectVec(torque, Vec3(2.5, 0.0, 0.0), 1e-12);
  // 100 m/s² is below the limit of 196, so neither vector may change, the torque included.
  Vec3 small(100.0, 0.0, 0.0), spin(0.0, 0.0, 7.0);
  EXPECT_TRUE(sub->notifyFluidInteraction(g, small, spin, false));
  expectVec(small, Vec3(100.0, 0.0, 0.0));
  expectVec(spin, Vec3(0.0, 0.0, 7.0));
  // Null is accepted and reads back as null; the default subscriber does not return in its place.
  // This comes last because sub was obtained from the state and is not used afterwards.
  water.setSubscriber(nullptr);
  EXPECT_EQ(water.getSubscriber(), nullptr);
}

}  // namespace
