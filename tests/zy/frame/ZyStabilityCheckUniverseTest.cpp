// The stability checks over a real universe: what each one corrects, and the abort of a part
// accelerating too hard with and without recovery.
#include <Zy/ZyBox>
#include <Zy/ZyCheckAcceleration2>
#include <Zy/ZyCheckContact>
#include <Zy/ZyCheckFastMoving>
#include <Zy/ZyCheckForceFrictionless>
#include <Zy/ZyCheckForceKinematicPart>
#include <Zy/ZyCheckVelocity>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyContactMaterial>
#include <Zy/ZyDynamicsContact>
#include <Zy/ZyFrame>
#include <Zy/ZyFrameStepperOption>
#include <Zy/ZyPart>
#include <Zy/ZyPlane>
#include <Zy/ZyUniverse>
#include <gtest/gtest.h>
#include <support/LogCapture.h>

#include <vector>

#include "QeldBody.h"

namespace {

using Option = Zy::ZyFrameStepperOption;
using Zy::ZyCollisionGeometry;
using Zy::ZyFrame;
using Zy::ZyPart;
using Zy::ZyUniverse;
using Vector3 = ZyPart::Vector3;

// A frame with one universe; the process-wide stepper option is put back after each test.
class ZyStabilityCheckUniverseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mFrame = ZyFrame::instance();
    mFrame->setTimeStep(1.0 / 60.0);
    mUniverse = new ZyUniverse(100, 1000, nullptr);
    mFrame->addUniverse(mUniverse);
    mUniverse->setAutoSleep(false);
  }
  void TearDown() override {
    Option* o = mFrame->getStepperOption();
    for (Option::CheckSubscriber* c : mOwnChecks) o->unsubscribeCheck(c);
    for (Option::CheckSubscriber* c : mOwnChecks) delete c;
    o->setSettle(false);
    o->setPartitionStatistics(false);
    o->setCheckAcceleration(false);
    o->setStepperMode(Option::kModeFull);
    ZyFrame::release();
  }

  ZyPart* addGround() {
    auto* ground = new ZyPart();
    mUniverse->addPart(ground);
    ground->setControl(ZyPart::kControlStatic);
    ground->addCollisionGeometry(new ZyCollisionGeometry(new Zy::ZyPlane));
    return ground;
  }
  // A 1 m cube of the given mass, its centre at height z.
  ZyPart* addBox(double mass, double z) {
    auto* box = new ZyPart(mass);
    Zy::ZyTransform pose;
    pose.setTranslation(0.0, 0.0, z);
    box->setTransform(pose);
    mUniverse->addPart(box);
    box->addCollisionGeometry(new ZyCollisionGeometry(new Zy::ZyBox(1.0, 1.0, 1.0)));
    return box;
  }
  void subscribe(Option::CheckSubscriber* check) {
    mFrame->getStepperOption()->subscribeCheck(check);
    mOwnChecks.push_back(check);
  }

  ZyFrame* mFrame = nullptr;
  ZyUniverse* mUniverse = nullptr;
  std::vector<Option::CheckSubscriber*> mOwnChecks;
};

struct Verdict : Option::CheckSubscriber::FailHandler {
  explicit Verdict(int v) : verdict(v) {}
  int onFailure(Option::CheckSubscriber::FailData*) override {
    ++calls;
    return verdict;
  }
  int verdict;
  int calls = 0;
};

// One contact of a resting box pushed 0.3 deep is brought back to the threshold 0.1; the others
// are left alone, and verdict 2 of a fail handler leaves the deep one too.
TEST_F(ZyStabilityCheckUniverseTest, ContactPenetrationIsClampedToTheThreshold) {
  ZyPart* ground = addGround();
  ZyPart* box = addBox(1.0, 0.5);
  for (int i = 0; i < 10; ++i) mFrame->step();
  std::vector<Zy::ZyDynamicsContact*> contacts;
  for (auto it = mUniverse->dynamicsContactBegin(); it != mUniverse->dynamicsContactEnd(); ++it)
    contacts.push_back(*it);
  ASSERT_EQ(contacts.size(), 4u);
  const double resting = contacts[1]->getPenetration();
  ASSERT_LT(resting, 0.1);

  for (int verdict : {0, 2}) {
    SCOPED_TRACE(verdict);
    Zy::ZyCheckContact check(0.1);
    Verdict handler(verdict);
    check.mFailHandler = &handler;
    contacts[0]->setPenetration(0.3);
    EXPECT_TRUE(check.preUpdateForceCheck());
    EXPECT_EQ(handler.calls, 1);
    EXPECT_DOUBLE_EQ(contacts[0]->getPenetration(), verdict == 2 ? 0.3 : 0.1);
    EXPECT_EQ(contacts[1]->getPenetration(), resting);
    if (verdict == 2) {
      EXPECT_EQ(check.mFailedPartPair[0], nullptr);
      EXPECT_EQ(check.mFailedPartPair[1], nullptr);
    } else {
      const bool pair = (check.mFailedPartPair[0] == box && check.mFailedPartPair[1] == ground) ||
                        (check.mFailedPartPair[0] == ground && check.mFailedPartPair[1] == box);
      EXPECT_TRUE(pair);
    }
  }
}

// A 1 m cube moving along x within 1/60 s: 20 m/s moves it 0.33 m, more than a quarter of its
// extent, and switches fast-moving collision on; 10 m/s moves it 0.17 m and does not. A spin of
// 20 rad/s about z turns its x extent by 0.33 and fails too.
TEST_F(ZyStabilityCheckUniverseTest, FastMovingIsSwitchedOnBeyondAQuarterOfTheExtent) {
  struct Row {
    Vector3 v, w;
    bool fails;
  } rows[] = {
      {{20.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, true},
      {{10.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, false},
      {{0.0, 0.0, 0.0}, {0.0, 0.0, 20.0}, true},
      {{0.0, 0.0, 0.0}, {0.0, 0.0, 10.0}, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.v[0] + r.w[2]);
    ZyPart* box = addBox(1.0, 5.0);
    ZyCollisionGeometry* g = box->getCollisionGeometries()[0];
    box->setLinearVelocity(r.v);
    box->setAngularVelocity(r.w);
    ASSERT_FALSE(g->isFastMovingEnabled());
    Zy::ZyCheckFastMoving check(0.25);
    EXPECT_TRUE(check.preUpdateForceCheck());
    EXPECT_EQ(g->isFastMovingEnabled(), r.fails);
    EXPECT_EQ(check.mFailedPart, r.fails ? box : nullptr);
    EXPECT_EQ(check.mFailedCollisionGeometry, r.fails ? g : nullptr);
    mUniverse->removePart(box);
    delete box;
  }
}

// A light box on a heavy one: at 100 to 1 kg (above the ratio 50) the heavy box answers the
// light one's contacts kinematically; at 40 to 1 nothing is forced.
TEST_F(ZyStabilityCheckUniverseTest, HeavierPartOfAContactIsForcedKinematic) {
  for (double heavyMass : {100.0, 40.0}) {
    SCOPED_TRACE(heavyMass);
    ZyPart* ground = addGround();
    ZyPart* heavy = addBox(heavyMass, 0.5);
    ZyPart* light = addBox(1.0, 1.5);
    for (int i = 0; i < 10; ++i) mFrame->step();
    Zy::ZyCheckForceKinematicPart check(50.0);
    EXPECT_TRUE(check.preUpdateForceCheck());
    int between = 0;
    for (auto it = mUniverse->dynamicsContactBegin(); it != mUniverse->dynamicsContactEnd(); ++it) {
      ZyPart* a = nullptr;
      ZyPart* b = nullptr;
      (*it)->getPartPair(&a, &b);
      const bool boxes = (a == heavy && b == light) || (a == light && b == heavy);
      between += boxes;
      EXPECT_EQ((*it)->getForcePartKinematicResponse(), boxes && heavyMass > 50.0 ? heavy : nullptr);
    }
    EXPECT_EQ(between, 4);
    for (ZyPart* p : {ground, heavy, light}) {
      mUniverse->removePart(p);
      delete p;
    }
  }
}

// A box exactly at the maximum speed is left alone; one at twice the maximum leaves with half
// its velocity, the angular one alike.
TEST_F(ZyStabilityCheckUniverseTest, VelocityIsClampedToItsMaximum) {
  mUniverse->setGravity(0.0, 0.0, 0.0);
  struct Row {
    double v, w, expectedV, expectedW;
  } rows[] = {{2.0, 3.0, 2.0, 3.0}, {4.0, 3.0, 2.0, 3.0}, {2.0, 6.0, 2.0, 3.0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.v + 10 * r.w);
    ZyPart* box = addBox(1.0, 5.0);
    box->setLinearVelocity({0.0, r.v * 0.6, r.v * 0.8});
    box->setAngularVelocity({r.w, 0.0, 0.0});
    Zy::ZyCheckVelocity check(2.0, 3.0);
    EXPECT_TRUE(check.preUpdateForceCheck());
    EXPECT_NEAR(box->getLinearVelocity()[1], r.expectedV * 0.6, 1e-12);
    EXPECT_NEAR(box->getLinearVelocity()[2], r.expectedV * 0.8, 1e-12);
    EXPECT_NEAR(box->getAngularVelocity()[0], r.expectedW, 1e-12);
    EXPECT_EQ(check.mFailedPart, r.v == r.expectedV && r.w == r.expectedW ? nullptr : box);
    mUniverse->removePart(box);
    delete box;
  }
}

// Every contact loses its friction on both linear axes.
TEST_F(ZyStabilityCheckUniverseTest, FrictionlessRemovesLinearFrictionOfEveryContact) {
  addGround();
  addBox(1.0, 0.5);
  for (int i = 0; i < 5; ++i) mFrame->step();
  Zy::ZyCheckForceFrictionless check;
  EXPECT_TRUE(check.preUpdateForceCheck());
  int contacts = 0;
  for (auto it = mUniverse->dynamicsContactBegin(); it != mUniverse->dynamicsContactEnd(); ++it, ++contacts) {
    const Zy::ZyContactMaterial* m = (*it)->getContactMaterial();
    for (auto axis : {Zy::ZyMaterialBase::kFrictionAxisLinearPrimary, Zy::ZyMaterialBase::kFrictionAxisLinearSecondary})
      EXPECT_EQ(m->getFrictionModel(axis), Zy::ZyMaterialBase::kFrictionModelNone);
  }
  EXPECT_EQ(contacts, 4);
}

// The statistics of the batch of a resting box: one primary partition with its four contacts.
TEST_F(ZyStabilityCheckUniverseTest, PartitionStatisticsDescribeEachPartition) {
  addGround();
  addBox(1.0, 0.5);
  for (int i = 0; i < 5; ++i) mFrame->step();
  Option* o = mFrame->getStepperOption();
  o->setStepperMode(Option::kModeFullWithCheck);
  o->setPartitionStatistics(true);
  ZyTest::LogCapture log(Zy::kLogInfo);
  mFrame->step();
  o->setPartitionStatistics(false);
  bool found = false;
  for (const ZyTest::LogEntry& e : log.entries()) {
    if (e.text.rfind("  prim 0: solver=", 0) != 0) continue;
    found = true;
    EXPECT_NE(e.text.find(", 1 parts, 4 constraints, "), std::string::npos) << e.text;
    EXPECT_NE(e.text.find(" rows, 4 contacts, "), std::string::npos) << e.text;
  }
  EXPECT_TRUE(found);
  EXPECT_TRUE(log.contains("  pass 0, 1 partitions\n", Zy::kLogInfo));
}

// Without gravity a settling factor of 0.5 halves the velocity of a free box once per step.
TEST_F(ZyStabilityCheckUniverseTest, SettlingHalvesTheVelocityEachStep) {
  mUniverse->setGravity(0.0, 0.0, 0.0);
  ZyPart* box = addBox(1.0, 5.0);
  box->setLinearVelocity({1.0, 0.0, 0.0});
  box->setAngularVelocity({0.0, 0.0, 2.0});
  Option* o = mFrame->getStepperOption();
  o->setStepperMode(Option::kModeFullWithCheck);
  o->setSettle(true);
  o->setSettlingFactor(0.5);
  for (double expected : {0.5, 0.25}) {
    mFrame->step();
    EXPECT_NEAR(box->getLinearVelocity()[0], expected, 1e-12);
    EXPECT_NEAR(box->getAngularVelocity()[2], 2.0 * expected, 1e-12);
  }
}

// A box pulled at 400 m/s² along x (above the default threshold of 316 m/s²), by gravity or by a
// force added to the part before the step. Without recovery the step is aborted and the option
// falls back to collision and dynamics. With recovery the step is redone unchecked in 10
// sub-steps of dt0 / 10, the part's force acting in each: the velocity gains a dt0 all the same,
// and the position, summed over the sub-steps, is a dt0² (n + 1) / (2 n) instead of the a dt0²
// of one step. Restoring the check action leaves the mode set action by action.
TEST_F(ZyStabilityCheckUniverseTest, HardAccelerationAbortsTheStepOrIsRecoveredInSubSteps) {
  const double a = 400.0, dt0 = 1.0 / 60.0;
  Option* o = mFrame->getStepperOption();
  for (bool byForce : {false, true}) {
    mUniverse->setGravity(byForce ? 0.0 : a, 0.0, 0.0);
    for (Option::StepperModeEnum mode : {Option::kModeFullWithCheck, Option::kModeFullWithCheckAndRecovery}) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << (byForce ? ", force" : ", gravity"));
      ZyPart* box = addBox(5.0, 5.0);
      o->setStepperMode(mode);
      o->setCheckAcceleration(true);
      if (byForce) box->addForce(ZyMath::Vector3T<double>(5.0 * a, 0.0, 0.0));
      ZyTest::LogCapture log(Zy::kLogDebug);
      mFrame->step();
      const bool recovered = mode == Option::kModeFullWithCheckAndRecovery;
      EXPECT_EQ(mFrame->getStepAborted(), !recovered);
      const char* fallback =
          "ZyFrame::step: Stability problem detected in stepper mode switched to kModeCollisionAndDynamics\n";
      EXPECT_EQ(log.contains(fallback, Zy::kLogDebug), !recovered);
      if (recovered) {
        const int n = 10;
        EXPECT_TRUE(o->getUpdateActionCheck());
        EXPECT_EQ(o->getStepperMode(), Option::kModeCustom);
        EXPECT_NEAR(box->getLinearVelocity()[0], a * dt0, 1e-9);
        EXPECT_NEAR(box->getPosition()[0], a * dt0 * dt0 * (n + 1) / (2.0 * n), 1e-9);
      } else {
        EXPECT_EQ(o->getStepperMode(), Option::kModeCollisionAndDynamics);
      }
      mUniverse->removePart(box);
      delete box;
    }
  }
}

// The per-batch acceleration check walks the bodies of each partition: one inserted without a
// part is passed over, and the part beside it that accelerates too hard aborts the step.
TEST_F(ZyStabilityCheckUniverseTest, PerBatchAccelerationPassesOverBodiesWithoutAPart) {
  mUniverse->setGravity(400.0, 0.0, 0.0);
  QeldBody* bare = QeldBodyCreate(mUniverse->getQeldWorld());
  QeldBodyEnable(bare, true);
  QeldBodySetLinearVelocity(bare, 1.0, 0.0, 0.0);
  ZyPart* box = addBox(1.0, 5.0);
  auto* check = new Zy::ZyCheckAcceleration2(100000.0, 10000.0);
  subscribe(check);
  mFrame->getStepperOption()->setStepperMode(Option::kModeFullWithCheck);
  mFrame->step();
  EXPECT_EQ(check->mFailedPart, box);
  EXPECT_TRUE(mFrame->getStepAborted());
  mUniverse->destroyQeldBody(bare);
}

}  // namespace
