// The winch: its line length law, the registration its differential needs, and the snapback of
// a broken line. Scene: a static anchor at the origin, a 1 kg box hanging 1 m below it on the
// line (slot 1 the anchor, slot 2 the box), the drum a box 1 m above the anchor hinged to it
// about x; 60 Hz, gravity down z.
#include <Zy/Snapback>
#include <Zy/ZyHinge>
#include <Zy/ZyWinch>
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>

#include "support/AnchoredBoxScene.h"
#include "support/LogCapture.h"
#include "QeldBaseConstraint.h"

namespace {

using Vector3 = ZyMath::Vector3T<double>;
const double kAxis[3] = {1.0, 0.0, 0.0};

struct Drum {
  AnchoredBox::Scene scene{0.0, 0.0, -1.0};
  Zy::ZyPart* drum = scene.addBox(0.0, 0.0, 1.0);
  Zy::ZyHinge* hinge = scene.add(new Zy::ZyHinge(drum, scene.anchor, drum->getPosition(), kAxis));
  Zy::ZyWinch* winch = nullptr;

  explicit Drum(double ratio) {
    winch = scene.add(new Zy::ZyWinch(drum, scene.anchor, scene.box, ratio, kAxis, nullptr));
  }
  bool registered() const { return winch->getQeldConstraint()->needKinematicUpdate == 1; }
};

// The positional law L = ρ·(p + q): the drum turned 1 rad by its motor in 1 s reels 0.1 m of
// line at ρ = 0.1 (hauling the box up or letting it down, the box follows the line), nothing at
// ρ = 0.
TEST(ZyWinch, AMotorizedDrumReelsRatioTimesItsTurn) {
  struct Case {
    double ratio, reeled;
  };
  for (const Case& k : {Case{0.1, 0.1}, Case{0.0, 0.0}}) {
    SCOPED_TRACE(k.ratio);
    Drum d(k.ratio);
    ASSERT_DOUBLE_EQ(d.winch->getDistance(), 1.0);
    d.hinge->setMotorParameters(0, 1.0, 1000.0, 0.0);
    ASSERT_TRUE(d.hinge->setControl(0, Zy::ZyConstraint::kMotorized));
    AnchoredBox::Scene::step(60);
    EXPECT_NEAR(std::fabs(d.winch->getDistance() - 1.0), k.reeled, 0.005);
    const double* p = d.scene.box->getPosition();
    EXPECT_NEAR(std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]), d.winch->getDistance(), 0.01);
  }
}

// A drum held by its hinge and a differential of 1 at ρ = 0.1 pay out 0.1 m/s of line in both
// modes: positional through q += h·v, the other through L −= ρ·(w − v)·h. The box is let down
// with it.
TEST(ZyWinch, TheDifferentialPaysOutTheSameWayInBothModes) {
  for (bool positional : {true, false}) {
    SCOPED_TRACE(positional);
    Drum d(0.1);
    d.hinge->setLockPosition(0, 0.0);
    ASSERT_TRUE(d.hinge->setControl(0, Zy::ZyConstraint::kLocked));
    d.winch->setPositional(positional);
    d.winch->setDifferential(1.0);
    EXPECT_EQ(d.registered(), positional);
    AnchoredBox::Scene::step(60);
    EXPECT_NEAR(d.winch->getDistance(), 1.1, 0.005);
    EXPECT_NEAR(-d.scene.box->getPosition()[2], d.winch->getDistance(), 0.01);
  }
}

TEST(ZyWinch, OnlyAPositionalWinchWithADifferentialIsRegistered) {
  Drum d(0.1);
  d.winch->setPositional(false);
  d.winch->setDifferential(0.1);
  EXPECT_FALSE(d.registered());
  d.winch->setPositional(true);
  EXPECT_TRUE(d.registered());
  d.winch->setDifferential(0.0);
  EXPECT_FALSE(d.registered());
}

TEST(ZyWinch, SettersKeepTheirOldValueOnRefusal) {
  Zy::ZyWinch winch;
  EXPECT_EQ(winch.getMaxTorque(), DBL_MAX);
  winch.setMinTorque(5.0);
  winch.setMinTorque(0.0);
  EXPECT_EQ(winch.getMinTorque(), 5.0);
  ZyTest::LogCapture log;
  winch.setPositionOffsetMeanLifeTime(0.0);
  EXPECT_TRUE(log.contains(
      "ZyWinch::setPositionOffsetMeanLifeTime: positionOffsetMeanLifetime must be larger than time step.\n",
      Zy::kLogDebug));
  EXPECT_DOUBLE_EQ(winch.getPositionOffsetMeanLifeTime(), 1.0 / 6.0);
  winch.setDifferential(NAN);
  EXPECT_EQ(winch.getDifferential(), 0.0);
}

TEST(ZyWinch, AStateRestoresLengthOffsetAndDifferential) {
  Drum d(0.1);
  d.winch->setDifferential(0.5);
  std::unique_ptr<Zy::ZyConstraintState> state(d.winch->createState());
  const double offset = d.winch->getDifferentialReferencePosition();
  d.winch->setDistance(3.0);
  d.winch->setDifferentialReferencePosition(7.0);
  d.winch->setDifferential(0.0);
  ASSERT_TRUE(d.winch->restoreState(state.get()));
  EXPECT_EQ(d.winch->getDistance(), 1.0);
  EXPECT_EQ(d.winch->getDifferentialReferencePosition(), offset);
  EXPECT_EQ(d.winch->getDifferential(), 0.5);
  EXPECT_TRUE(d.registered());
}

// ---- Snapback ----

struct Pair {
  AnchoredBox::Scene scene{0.0, 0.0, 0.0};
  Zy::ZyPart* a = scene.addBox(-1.0, 0.0, 0.0);
  Zy::ZyPart* b = scene.addBox(1.0, 0.0, 0.0);
};

TEST(Snapback, AZeroTensionTakesTheZAxisAndAppliesNoForce) {
  Pair p;
  Zy::Snapback snapback;
  ZyTest::LogCapture log;
  const Vector3 F = snapback.applySnapback(Zy::Snapback::kRandom, 2.0, Vector3(0, 0, 0), Vector3(0, 0, 0), p.a, p.b);
  EXPECT_TRUE(log.contains("Snapback::setTensionLineAxis:Invalid axis. Using world space z axis instead.\n",
                           Zy::kLogTrace));
  EXPECT_EQ(F.length(), 0.0);
  EXPECT_EQ(p.a->getForce().length(), 0.0);
  EXPECT_EQ(p.b->getForce().length(), 0.0);
}

// Tension 3 along x between parts at (∓1, 0, 0), factor 2: |F| = 6. Towards the point (0, 0, 4)
// from the midpoint: mode 1 along +z; a point on the line (5, 0, 0) leaves nothing across it in
// mode 2, which falls back to +y. The pair gets +F and −F.
TEST(Snapback, TheDirectionFollowsTheMode) {
  struct Case {
    Zy::Snapback::DirectionMode mode;
    Vector3 point, direction;
  };
  const Case cases[] = {{Zy::Snapback::kTowardsPoint, {0, 0, 4}, {0, 0, 1}},
                        {Zy::Snapback::kTowardsPointPerpendicular, {3, 0, 4}, {0, 0, 1}},
                        {Zy::Snapback::kTowardsPointPerpendicular, {5, 0, 0}, {0, 1, 0}}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.point[0]);
    Pair p;
    Zy::Snapback snapback;
    const Vector3 F = snapback.applySnapback(k.mode, 2.0, Vector3(3, 0, 0), k.point, p.a, p.b);
    EXPECT_NEAR((F - k.direction * 6.0).length(), 0.0, 1e-12);
    EXPECT_NEAR((p.a->getForce() - F).length(), 0.0, 1e-12);
    EXPECT_NEAR((p.b->getForce() + F).length(), 0.0, 1e-12);
  }
}

TEST(Snapback, EqualSeedsGiveEqualRandomDirectionsAcrossTheLine) {
  Pair p;
  Zy::Snapback one, two;
  one.setSeed(42);
  two.setSeed(42);
  const Vector3 tension(0, 0, 2);
  for (int n = 0; n < 3; ++n) {
    const Vector3 F1 = one.applySnapback(Zy::Snapback::kRandom, 1.0, tension, Vector3(), p.a, p.b);
    const Vector3 F2 = two.applySnapback(Zy::Snapback::kRandom, 1.0, tension, Vector3(), p.a, p.b);
    EXPECT_EQ((F1 - F2).length(), 0.0);
    EXPECT_NEAR(F1.length(), 2.0, 1e-12);
    EXPECT_NEAR(F1[2], 0.0, 1e-12);
  }
  EXPECT_EQ(Zy::Snapback().applySnapback(Zy::Snapback::kRandom, 1.0, tension, Vector3(), nullptr, p.b).length(), 0.0);
}

}  // namespace
