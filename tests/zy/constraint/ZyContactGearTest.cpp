// The contact gear: where two spur gears mesh and when they are out of reach, a driven pair on
// hinges to a static anchor (tests/support/AnchoredBoxScene.h) turning at equal and opposite
// rates, the tooth skip of a soft mesh, the tooth-pitch check, and broken transforms.
#include <Zy/ZyContactGear>
#include <Zy/ZyContactGearState>
#include <Zy/ZyHinge>
#include <Zy/ZyPrismatic>
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "support/AnchoredBoxScene.h"
#include "support/LogCapture.h"

namespace {

using AnchoredBox::Scene;
using Zy::ZyContactGear;

constexpr double kZ[3] = {0.0, 0.0, 1.0};
constexpr double kPi = 3.141592653589793;

// Two spur gears of radius 1 about z, gear 0 at the origin and gear 1 on the x axis.
struct SpurPair {
  explicit SpurPair(double distance) : gear1(scene.addBox(distance, 0.0, 0.0)) {
    gear = scene.add(new ZyContactGear(gear0, gear1, 1.0, 1.0, kZ, kZ));
  }
  Scene scene{0.0, 0.0, 0.0};
  Zy::ZyPart* gear0 = scene.box;
  Zy::ZyPart* gear1;
  ZyContactGear* gear = nullptr;
};

TEST(ZyContactGear, ANewGearHasItsDefaults) {
  ZyContactGear gear;
  EXPECT_EQ(gear.getMaxRowCount(), 2);
  EXPECT_EQ(gear.getRadius(0), 1.0);
  EXPECT_EQ(gear.getGearType(1), ZyContactGear::kCircular);
  EXPECT_EQ(gear.getStiffness(), DBL_MAX);
  EXPECT_EQ(gear.getMaxForceForward(), DBL_MAX);
  EXPECT_EQ(gear.getConnectionTolerance(), 0.0);
  EXPECT_FALSE(gear.getProximityContact());
  EXPECT_FALSE(gear.getGearsConnected());
  EXPECT_FALSE(gear.isOfClassType(420));
}

// Centres r0 + r1 apart mesh at the pitch point on the line of centres; farther apart, no row.
TEST(ZyContactGear, SpurGearsMeshAtThePitchPointOnlyWithinReach) {
  {
    SpurPair pair(2.0);
    ASSERT_TRUE(pair.gear->getGearsConnected());
    for (int i = 0; i < 2; ++i) {
      const ZyContactGear::Vector3& p = pair.gear->getLastContactPosition()[i];
      EXPECT_NEAR(p[0], 1.0, 1e-12) << "contact point " << i;
      EXPECT_NEAR(std::hypot(p[1], p[2]), 0.0, 1e-12) << "contact point " << i;
    }
  }
  SpurPair apart(2.2);
  EXPECT_FALSE(apart.gear->getGearsConnected());
  Scene::step(3);
  EXPECT_FALSE(apart.gear->getGearsConnected());
  EXPECT_EQ(apart.gear->getConstraintEquationForce(0), 0.0);
}

// Gear 0 driven at 1 rad/s about z turns gear 1 at −1 rad/s (equal radii). The centres are a
// little closer than r0 + r1 so that the pitch circles stay in reach at tolerance 0.
TEST(ZyContactGear, ADrivenSpurGearTurnsItsMateBackwards) {
  SpurPair pair(1.99);
  const double o0[3] = {0.0, 0.0, 0.0}, o1[3] = {1.99, 0.0, 0.0}, minusZ[3] = {0.0, 0.0, -1.0};
  Zy::ZyHinge* drive = pair.scene.add(new Zy::ZyHinge(pair.scene.anchor, pair.gear0, o0, minusZ));
  pair.scene.add(new Zy::ZyHinge(pair.scene.anchor, pair.gear1, o1, kZ));
  drive->setControl(0, Zy::ZyConstraint::kMotorized);
  drive->setMotorDesiredVelocity(0, 1.0);
  Scene::step(60);
  const double w0 = pair.gear0->getAngularVelocity()[2], w1 = pair.gear1->getAngularVelocity()[2];
  EXPECT_NEAR(w0, 1.0, 0.01);
  EXPECT_LT(std::fabs(w0 + w1), 0.01) << "w0 " << w0 << " w1 " << w1;
  EXPECT_TRUE(pair.gear->getGearsConnected());
  EXPECT_GT(std::fabs(pair.gear->getConstraintEquationForce(0)), 0.0);
}

// A pinion of radius 1 at the origin driven at 1 rad/s about z over a rack along x whose pitch
// line lies 1 below its axis 2 below the pinion: the pitch point (0, −1, 0) moves at ω·r along
// +x, and so does the rack, sliding on a prismatic joint.
TEST(ZyContactGear, APinionDrivesItsRackAtItsPitchSpeed) {
  Scene scene(0.0, 0.0, 0.0);
  Zy::ZyPart* rack = scene.addBox(0.0, -2.0, 0.0);
  const double o0[3] = {0.0, 0.0, 0.0}, o1[3] = {0.0, -2.0, 0.0}, minusZ[3] = {0.0, 0.0, -1.0};
  const double x[3] = {1.0, 0.0, 0.0};
  Zy::ZyHinge* drive = scene.add(new Zy::ZyHinge(scene.anchor, scene.box, o0, minusZ));
  scene.add(new Zy::ZyPrismatic(scene.anchor, rack, o1, x));
  drive->setControl(0, Zy::ZyConstraint::kMotorized);
  drive->setMotorDesiredVelocity(0, 1.0);
  ZyContactGear* gear = scene.add(new ZyContactGear(scene.box, rack, 1.0, 1.0, kZ, x));
  gear->setGearType(1, ZyContactGear::kRack);
  gear->resetInitialPosition();
  ASSERT_TRUE(gear->getGearsConnected());
  EXPECT_NEAR(gear->getLastContactPosition()[0][1], -1.0, 1e-12);
  Scene::step(60);
  EXPECT_NEAR(scene.box->getAngularVelocity()[2], 1.0, 0.01);
  EXPECT_NEAR(rack->getLinearVelocity()[0], 1.0, 0.01);
  EXPECT_TRUE(gear->getGearsConnected());
}

// With 20 teeth of radius 1 the pitch is 2π/20: a soft mesh whose error passes half of it moves
// its reference by one tooth; a rigid one, or an error within half a pitch, keeps it.
TEST(ZyContactGear, ASoftMeshSkipsAToothPastHalfAPitch) {
  const double pitch = 2.0 * kPi / 20.0;
  struct Case {
    const char* what;
    double stiffness, error, shift;
  } cases[] = {
      {"soft, error past half a pitch", 1e5, 0.5 * pitch + 0.01, pitch},
      {"soft, error back past half a pitch", 1e5, -0.5 * pitch - 0.01, -pitch},
      {"soft, error within half a pitch", 1e5, 0.5 * pitch - 0.01, 0.0},
      {"rigid, error past half a pitch", DBL_MAX, 0.5 * pitch + 0.01, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SpurPair pair(2.0);
    pair.gear->setTeethCount0(20);
    pair.gear->setTeethCount1(20);
    pair.gear->setStiffness(c.stiffness);
    const double reference = pair.gear->getRefPosition() - c.error;
    pair.gear->setRefPosition(reference);
    pair.gear->updateKinematic(AnchoredBox::kH);
    EXPECT_NEAR(pair.gear->getTeethPositionError(), c.error, 1e-12);
    EXPECT_NEAR(pair.gear->getRefPosition() - reference, c.shift, 1e-12);
  }
}

// The row of a meshing spur pair at x = 1 (normal y), written into a hand-built row block.
// Backlash b = 0.1: an error within ±b is free play (no row); past it one row pushing one way,
// phi the error beyond the play. Both gears' rows turn them about +z (J·v = ω0 + ω1).
TEST(ZyContactGear, BacklashLeavesFreePlayAndThenPushesOneWay) {
  struct Case {
    double backlash, error;
    int rows;
    double phi, lower, upper;
  } cases[] = {
      {0.0, 0.05, 1, 0.05, -DBL_MAX, DBL_MAX},
      {0.1, 0.05, 0, 0.0, 0.0, 0.0},
      {0.1, 0.15, 1, 0.05, -DBL_MAX, 0.0},
      {0.1, -0.15, 1, -0.05, 0.0, DBL_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "backlash " << c.backlash << ", error " << c.error);
    SpurPair pair(2.0);
    ZyTest::LogCapture quiet;  // a backlash without teeth exceeds half a pitch of 0
    pair.gear->setBacklash(c.backlash);
    pair.gear->setRefPosition(pair.gear->getRefPosition() - c.error);
    pair.gear->updateKinematic(AnchoredBox::kH);

    double frames[2][16] = {}, offsets[2][3] = {}, blocks[2][16 * 6] = {};
    double phi[16] = {}, velocity[16] = {}, lower[16] = {}, upper[16] = {}, epsilon[16] = {}, gamma[16] = {};
    double* jacobians[6] = {blocks[0], blocks[1]};
    int32_t flags[16] = {};
    ZyContactGear::ConstraintInternal ci{};
    ci.partCount = 2;
    ci.maxRowCount = 2;
    for (int slot = 0; slot < 2; ++slot) {
      ci.attachmentFrames[slot] = frames[slot];
      ci.attachmentOffsets[slot] = offsets[slot];
    }
    ci.factors = {phi, velocity, lower, upper, epsilon, gamma, jacobians, flags, nullptr, nullptr, 60.0};
    pair.gear->update(&ci);

    ASSERT_EQ(ci.rowCount, c.rows);
    if (c.rows == 0) {
      EXPECT_EQ(pair.gear->getConstraintEquationForce(0), 0.0);
      continue;
    }
    EXPECT_NEAR(phi[0], c.phi, 1e-12);
    EXPECT_EQ(lower[0], c.lower);
    EXPECT_EQ(upper[0], c.upper);
    EXPECT_EQ(velocity[0], 0.0);
    for (int slot = 0; slot < 2; ++slot) {
      const double sign = slot == 0 ? 1.0 : -1.0;
      const double expected[6] = {0.0, sign, 0.0, 0.0, 0.0, 1.0};
      for (int e = 0; e < 6; ++e) EXPECT_NEAR(blocks[slot][e], expected[e], 1e-9) << "slot " << slot << " entry " << e;
    }
  }
}

// Pitches 2π/20 and 2π/30 are not whole multiples of each other; 2π/20 and 2π/40 are.
TEST(ZyContactGear, TeethCountsWhosePitchesDoNotMatchAreReported) {
  const char* text = "ZyContactGear::testGearConfiguration: gears teeth distance are not matching\n";
  for (int teeth1 : {30, 40}) {
    SCOPED_TRACE(teeth1);
    ZyContactGear gear;
    gear.setTeethCount0(20);
    ZyTest::LogCapture log;
    gear.setTeethCount1(teeth1);
    EXPECT_EQ(log.count(text), teeth1 == 30 ? 1u : 0u);
    EXPECT_EQ(gear.getTeethCount1(), teeth1);
  }
}

TEST(ZyContactGear, BadIndicesAndValuesAreRefused) {
  ZyContactGear gear;
  ZyTest::LogCapture log;
  gear.setRadius(2, 3.0);
  gear.setRadius(0, -1.0);
  EXPECT_EQ(gear.getRadius(0), 1.0);
  EXPECT_EQ(log.count("ZyContactGear::setRadius: radius must be larger of equal to 0 and part index 0 or 1.\n"), 2u);
  EXPECT_EQ(gear.getGearType(2), ZyContactGear::kInvalid);
  gear.setGearType(1, ZyContactGear::kRack);
  gear.setGearType(0, ZyContactGear::kWorm);
  EXPECT_TRUE(log.contains("ZyContactGear::setGearType: at least one of the gear must be of type circular."));
  EXPECT_EQ(gear.getGearType(0), ZyContactGear::kCircular);
  gear.setBacklash(std::numeric_limits<double>::quiet_NaN());
  EXPECT_TRUE(log.contains("ZyContactGear::setBacklash: backlash must be larger of equal to 0.\n"));
  EXPECT_EQ(gear.getBacklash(), 0.0);
  gear.setWormGearLeadAngle(1.0);
  EXPECT_EQ(gear.getWormGearLeadAngle(), 0.0);
  gear.setConnectionTolerance(-0.1);
  EXPECT_EQ(gear.getConnectionTolerance(), 0.0);
  // A NaN reference or stiffness would reach the row's phi and compliance.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  gear.setRefPosition(0.5);
  gear.setRefPosition(nan);
  EXPECT_EQ(gear.getRefPosition(), 0.5);
  EXPECT_TRUE(log.contains("ZyContactGear::setRefPosition: Position nan must be finite.\n"));
  gear.setStiffness(1e5);
  gear.setStiffness(nan);
  gear.setDamping(nan);
  gear.setMaxForceForward(-std::numeric_limits<double>::infinity());
  EXPECT_EQ(gear.getStiffness(), 1e5);
  EXPECT_EQ(gear.getDamping(), 0.0);
  EXPECT_EQ(gear.getMaxForceForward(), DBL_MAX);
  EXPECT_TRUE(log.contains("ZyContactGear::setMaxForceForward: Force -inf must be finite.\n"));
  EXPECT_EQ(gear.getConstraintEquationForce(2), 0.0);
  EXPECT_TRUE(log.contains("ZyContactGear::getConstraintEquationForce: Invalid ConstraintEquationID\n"));
}

// A gear whose angle reference axis reads NaN (broken transforms): the angle cannot be taken.
class BrokenAxisGear : public ZyContactGear {
 public:
  using ZyContactGear::ZyContactGear;
  void getPartAttachmentAxes(int index, double* primary, double* secondary) const override {
    ZyContactGear::getPartAttachmentAxes(index, primary, secondary);
    if (broken && index == 0) secondary[0] = std::numeric_limits<double>::quiet_NaN();
  }
  bool broken = false;
};

// The update with a NaN angle leaves the gears apart and the angles as they were, so that the
// next good update finds the same teeth position.
TEST(ZyContactGear, ANaNAngleLeavesTheGearsApartAndTheAnglesKept) {
  Scene scene(0.0, 0.0, 0.0);
  Zy::ZyPart* gear1 = scene.addBox(2.0, 0.0, 0.0);
  BrokenAxisGear* gear = scene.add(new BrokenAxisGear(scene.box, gear1, 1.0, 1.0, kZ, kZ));
  ASSERT_TRUE(gear->getGearsConnected());
  const double reference = gear->getRefPosition();
  gear->broken = true;
  {
    ZyTest::LogCapture log;
    gear->updateKinematic(AnchoredBox::kH);
    EXPECT_EQ(log.size(), 1u);
  }
  EXPECT_FALSE(gear->getGearsConnected());
  gear->broken = false;
  gear->updateKinematic(AnchoredBox::kH);
  ASSERT_TRUE(gear->getGearsConnected());
  EXPECT_EQ(gear->getRefPosition(), reference);
  EXPECT_EQ(gear->getTeethPositionError(), 0.0);
}

// The saved state is the reference position.
TEST(ZyContactGear, StateKeepsTheReferencePosition) {
  ZyContactGear gear;
  gear.setRefPosition(0.75);
  Zy::ZyConstraintState* state = gear.createStateImpl();
  gear.setRefPosition(-2.0);
  gear.restoreStateImpl(state);
  EXPECT_EQ(gear.getRefPosition(), 0.75);
  delete state;
}

}  // namespace
