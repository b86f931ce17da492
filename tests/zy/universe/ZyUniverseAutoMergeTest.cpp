// Automatic merging in the solve phase: the comparison within a tolerance, a stack of two boxes
// on a static plane that merges once both boxes have been quiet for their step-live thresholds,
// which parts may merge, and an island that accelerates too much at an auto-merged part.
#include <Zy/ZyBox>
#include <Zy/ZyDynamicsContactInput>
#include <Zy/ZyPartMergeData>
#include <Zy/ZyPartMerging>
#include <Zy/ZyPlane>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "support/BridgeScene.h"

namespace {

using Zy::ZyPart;
using Zy::ZyPartMerging;
using Zy::ZyUniverse;
using ZyTest::at;
using Vector3 = ZyPart::Vector3;

constexpr double kDt = 1.0 / 60.0;

TEST(ZyUniverseAutoMergeCloseTest, AgreesAbsolutelyNearZeroAndRelativelyElsewhere) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double x, y, t;
    bool close;
  };
  const Case cases[] = {
      {0.001, 0.002, 0.002, true},    // both within t of zero: |x - y| = 0.001
      {10.0, 10.1, 0.002, false},     // relative difference about 0.01
      {0.0, 0.0021, 0.002, false},    // x within t of zero, the difference is not
      {100.0, 100.1, 0.002, true},    // 0.001 relative to both
      {-1.0, 1.0, 0.5, false},        // opposite signs, relative 2
      {1.0, 1.0025, 0.0025, true},    // relative to the smaller value just inside
      {1.0, 1.003, 0.0025, false},
      {nan, 0.0, 0.002, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ZyUniverse::close(c.x, c.y, c.t), c.close) << c.x << " vs " << c.y << " at " << c.t;
    EXPECT_EQ(ZyUniverse::close(c.y, c.x, c.t), c.close) << "swapped: " << c.y << " vs " << c.x;
  }
}

// A static plane, a lower box resting on it and an upper box resting on the lower one, both 1 m
// boxes of 1 kg; the step-live thresholds differ so that the later one decides.
class ZyUniverseAutoMergeStackTest : public ZyTest::BridgeScene {
 protected:
  void SetUp() override {
    BridgeScene::SetUp();
    Zy::ZyFrame::instance()->setTimeStep(kDt);
    plane = add(new Zy::ZyPlane, Zy::ZyTransform(), 0.0);
    lower = add(new Zy::ZyBox(1.0, 1.0, 1.0), at(0.0, 0.0, 0.5), 1.0);
    upper = add(new Zy::ZyBox(1.0, 1.0, 1.0), at(0.0, 0.0, 1.5), 1.0);
    lower->setAutoSleepThreshold(0.05, 0.5, 0.05, 0.5, 5);
    upper->setAutoSleepThreshold(0.05, 0.5, 0.05, 0.5, kUpperLive);
  }
  static int contacts(const ZyPart* part) { return static_cast<int>(part->getContactCount()); }
  int pairContacts(ZyPart* a, ZyPart* b) {
    const Zy::ZyDynamicsContactInput input = universe->getDynamicsContactInputOnPair(geometryOf(a), geometryOf(b));
    int n = 0;
    for (auto it = input.dynamicsContactBegin(); it != input.dynamicsContactEnd(); ++it) ++n;
    return n;
  }
  bool oneIsland() const { return lower->getMergeRoot() == upper->getMergeRoot() && lower->isMerged(); }

  static constexpr int kUpperLive = 20;
  ZyPart* plane = nullptr;
  ZyPart* lower = nullptr;
  ZyPart* upper = nullptr;
};

TEST_F(ZyUniverseAutoMergeStackTest, TwoQuietBoxesMergeOnceWithOneLinkAndLoseTheirContact) {
  lower->enableAutoMerge(true);
  upper->enableAutoMerge(true);
  int mergedAt = 0;
  int contactsBefore = 0;
  for (int s = 1; s <= 60 && !mergedAt; ++s) {
    contactsBefore = contacts(lower);
    step();
    if (oneIsland()) mergedAt = s;
  }
  // The counter of the upper box reaches its threshold in the solve phase of step 21.
  ASSERT_GT(mergedAt, kUpperLive) << "merged before the upper box was quiet long enough";
  EXPECT_LE(mergedAt, kUpperLive + 5);
  EXPECT_GT(contactsBefore, pairContacts(lower, plane)) << "the boxes touched each other before the merge";

  step(30);
  EXPECT_TRUE(oneIsland());
  EXPECT_TRUE(lower->isAutoMerged());
  EXPECT_TRUE(upper->isAutoMerged());
  ASSERT_EQ(lower->_getAutoMergeLinks().size(), 1u);
  ASSERT_EQ(upper->_getAutoMergeLinks().size(), 1u);
  EXPECT_EQ(lower->_getAutoMergeLinks().at(upper), upper->_getAutoMergeLinks().at(lower));
  EXPECT_EQ(lower->_getMergeData()->getLinks().size(), 1u);
  // What is left is the island standing on the plane.
  EXPECT_EQ(contacts(lower) + contacts(upper), pairContacts(lower, plane));
  EXPECT_GT(contacts(lower) + contacts(upper), 0);
  EXPECT_FALSE(plane->isMerged());
  EXPECT_NE(plane->getMergeRoot(), lower->getMergeRoot());
  // The island rests: the upper box stays on the lower one.
  EXPECT_NEAR(upper->getPosition()[2] - lower->getPosition()[2], 1.0, 1e-3);
}

TEST_F(ZyUniverseAutoMergeStackTest, OnlyBoxesThatBothAllowItOrRideAnAnimatedPartMerge) {
  struct Case {
    bool lowerFlag, upperFlag;
    ZyPart::EntityControlTypeEnum lowerControl;
    bool merged;
  };
  const Case cases[] = {
      {true, true, ZyPart::kControlDynamic, true},
      {false, true, ZyPart::kControlDynamic, false},
      {true, false, ZyPart::kControlDynamic, false},
      {false, true, ZyPart::kControlAnimated, true},
      {false, false, ZyPart::kControlAnimated, false},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    lower->setControl(c.lowerControl);
    lower->enableAutoMerge(c.lowerFlag);
    upper->enableAutoMerge(c.upperFlag);
    step(kUpperLive + 15);
    EXPECT_EQ(oneIsland(), c.merged) << "flags " << c.lowerFlag << c.upperFlag << ", lower control "
                                     << int(c.lowerControl);
    EXPECT_FALSE(plane->isMerged());
  }
}

// Three boxes stacked on the plane, all merging automatically, over 5 s: they become one island
// that stands still (no drift once merged), and a side push on the top box takes it out of the
// island and slides it over the box below, which stays put.
TEST_F(ZyUniverseAutoMergeStackTest, AMergedStackRestsWithoutDriftAndAPushedTopBoxSlidesOff) {
  ZyPart* top = add(new Zy::ZyBox(1.0, 1.0, 1.0), at(0.0, 0.0, 2.5), 1.0);
  top->setAutoSleepThreshold(0.05, 0.5, 0.05, 0.5, 5);
  ZyPart* const boxes[] = {lower, upper, top};
  for (ZyPart* box : boxes) box->enableAutoMerge(true);
  const auto allMerged = [&] {
    for (ZyPart* box : boxes)
      if (box->getMergeRoot() != lower->getMergeRoot() || !box->isMerged()) return false;
    return true;
  };
  const int steps = static_cast<int>(5.0 / kDt);
  int mergedAt = 0;
  Vector3 rest[3];
  double drift = 0.0;
  for (int s = 1; s <= steps; ++s) {
    step();
    if (!mergedAt && allMerged()) {
      mergedAt = s;
      for (int i = 0; i < 3; ++i) rest[i] = Vector3(boxes[i]->getPosition());
    } else if (mergedAt) {
      ASSERT_TRUE(allMerged()) << "step " << s;
      for (int i = 0; i < 3; ++i) drift = std::max(drift, (Vector3(boxes[i]->getPosition()) - rest[i]).length());
    }
  }
  ASSERT_GT(mergedAt, 0) << "the stack never merged";
  EXPECT_LT(mergedAt, steps / 2);
  EXPECT_LT(drift, 1e-6) << "merged at step " << mergedAt;
  EXPECT_FALSE(plane->isMerged());
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(rest[i][2], 0.5 + i, 1e-2) << "box " << i;

  // 6 N for 10 steps: about 1 m/s and 9 cm along, still on the box below.
  for (int s = 0; s < 10; ++s) {
    top->addForce(Vector3(6.0, 0.0, 0.0));
    step();
  }
  EXPECT_FALSE(top->isMerged());
  EXPECT_FALSE(top->isAutoMerged());
  EXPECT_TRUE(upper->isMerged() && upper->getMergeRoot() == lower->getMergeRoot()) << "the rest stays merged";
  EXPECT_GT(top->getPosition()[0] - upper->getPosition()[0], 0.05) << "the top box slides";
  EXPECT_GT(top->getLinearVelocity()[0], 0.5);
  EXPECT_NEAR(top->getPosition()[2], 2.5, 2e-2) << "on the box below";
  EXPECT_LT((Vector3(upper->getPosition()) - rest[1]).length(), 1e-3);
}

// Two parts linked by the automatic merging, in free fall under a gravity of g: the island's
// acceleration at the part is g, and above 10 m/s² the link goes at the next solve phase.
TEST(ZyUniverseAutoMergeAccelerationTest, AnIslandAcceleratingPastTheLimitAtThePartLetsItGo) {
  struct Case {
    double g;
    bool stays;
  };
  for (const Case c : {Case{11.0, false}, Case{9.0, true}}) {
    auto* universe = new ZyUniverse(64, 1000, nullptr);
    Zy::ZyFrame::instance()->addUniverse(universe);
    Zy::ZyFrame::instance()->setTimeStep(kDt);
    universe->setAutoSleep(false);
    universe->setGravity(0.0, 0.0, -c.g);
    auto* a = new ZyPart(1.0);
    auto* b = new ZyPart(1.0);
    b->setPosition(1.0, 0.0, 0.0);
    universe->addPart(a);
    universe->addPart(b);
    a->enableAutoMerge(true);
    b->enableAutoMerge(true);
    const ZyPartMerging::Link link = ZyPartMerging::addLink(a, b);
    ASSERT_NE(link, ZyPartMerging::kInvalidLink);
    a->_getAutoMergeLinks()[b] = link;
    b->_getAutoMergeLinks()[a] = link;

    // The first solve phase reads the accelerations of no step yet; the second reads g.
    Zy::ZyFrame::instance()->step();
    EXPECT_TRUE(a->isMerged()) << "g = " << c.g;
    EXPECT_NEAR(b->getLinearAcceleration()[2], -c.g, 1e-9);
    Zy::ZyFrame::instance()->step();
    EXPECT_EQ(a->isAutoMerged(), c.stays) << "g = " << c.g;
    // Both sides count their quiet steps afresh from that solve phase; staying, they go on.
    EXPECT_EQ(a->getAutoMergeStepCount(), c.stays ? 2 : 1);
    EXPECT_EQ(b->getAutoMergeStepCount(), c.stays ? 2 : 1);
    for (int s = 0; s < 3; ++s) Zy::ZyFrame::instance()->step();
    EXPECT_EQ(a->isMerged(), c.stays) << "g = " << c.g;
    EXPECT_EQ(a->isAutoMerged(), c.stays);
    EXPECT_EQ(b->isAutoMerged(), c.stays);
    // Apart, both fall on at the velocity the island had.
    EXPECT_NEAR(a->getLinearVelocity()[2], b->getLinearVelocity()[2], 1e-12);
    Zy::ZyFrame::release();
  }
}

}  // namespace
