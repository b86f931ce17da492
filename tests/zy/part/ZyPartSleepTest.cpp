// A part that falls asleep through the shipped library: its geometries become static, their
// models rest frozen in the space, the bridge hears the frozen pair, and a box dropped on it wakes
// it and thaws its geometries again.
#include <Zy/ZyBox>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyFrame>
#include <Zy/ZyIntersectResult>
#include <Zy/ZyPart>
#include <Zy/ZyPlane>
#include <Zy/ZyUniverse>
#include <gtest/gtest.h>

#include "QelcSpace.h"

namespace {

using Zy::ZyCollisionGeometry;
using Zy::ZyFrame;
using Zy::ZyPart;
using Zy::ZyTransform;
using Zy::ZyUniverse;
using Event = ZyUniverse::eIntersectEventType;

ZyTransform at(double x, double y, double z) {
  ZyTransform t;
  t.setTranslation(x, y, z);
  return t;
}

// Counts the frozen-pair events it hears.
struct FrozenPairs : ZyUniverse::IntersectSubscriber {
  int heard = 0;
  void notifyDisjoint(Event, Zy::ZyIntersectResult*) override {}
  void notifyIntersect(Event type, Zy::ZyIntersectResult*, Zy::ZyDynamicsResponseInput*) override {
    if (type == ZyUniverse::kFrozenStillTouching) ++heard;
  }
};

class ZyPartSleepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    universe = new ZyUniverse(100, 1000, nullptr);
    ZyFrame::instance()->addUniverse(universe);
  }
  void TearDown() override { ZyFrame::release(); }

  // A part of one 1 m box (one plane for mass 0, static) in the universe.
  ZyCollisionGeometry* add(const ZyTransform& pose, double mass) {
    auto* part = mass > 0.0 ? new ZyPart(mass) : new ZyPart();
    part->setTransform(pose);
    EXPECT_TRUE(universe->addPart(part));
    if (mass <= 0.0) part->setControl(ZyPart::kControlStatic);
    Zy::ZyGeometry* shape = mass > 0.0 ? static_cast<Zy::ZyGeometry*>(new Zy::ZyBox(1.0, 1.0, 1.0)) : new Zy::ZyPlane;
    auto* geometry = new ZyCollisionGeometry(shape);
    EXPECT_TRUE(part->addCollisionGeometry(geometry));
    return geometry;
  }
  static void step(int n) {
    for (int i = 0; i < n; ++i) ZyFrame::instance()->step();
  }
  static bool asleep(const ZyCollisionGeometry* g) { return g->getPart()->getEnabledSteps() == -1; }
  static bool frozenInSpace(ZyCollisionGeometry* g) { return QelcSpaceModelIsFrozen(g->getQelcModel()); }

  ZyUniverse* universe = nullptr;
};

TEST_F(ZyPartSleepTest, ARestingBoxFallsAsleepStaticAndADroppedBoxWakesIt) {
  ASSERT_TRUE(universe->getAutoSleep());
  add(ZyTransform(), 0.0);
  ZyCollisionGeometry* resting = add(at(0.0, 0.0, 0.5), 1.0);
  FrozenPairs frozen;
  universe->addIntersectSubscriber(ZyUniverse::kResponseRigidBody, ZyUniverse::kResponseRigidBody,
                                   ZyUniverse::kFrozenStillTouching, &frozen, 0);
  step(2);
  ASSERT_FALSE(asleep(resting));
  EXPECT_FALSE(resting->isStatic());
  EXPECT_FALSE(frozenInSpace(resting));
  EXPECT_EQ(frozen.heard, 0);

  step(298);
  ASSERT_TRUE(asleep(resting)) << "a box at rest for 300 steps is asleep";
  EXPECT_TRUE(resting->isStatic());
  EXPECT_TRUE(frozenInSpace(resting));
  const int heardAsleep = frozen.heard;
  step(5);
  EXPECT_GT(frozen.heard, heardAsleep) << "the sleeping box and the ground are a frozen pair";

  // From 1.5 m above the resting box's top: it lands within 0.6 s.
  ZyCollisionGeometry* dropped = add(at(0.0, 0.0, 2.5), 1.0);
  bool woken = false;
  for (int n = 0; n < 60 && !woken; ++n) {
    step(1);
    woken = !asleep(resting);
  }
  ASSERT_TRUE(woken) << "the dropped box wakes the sleeping one";
  EXPECT_FALSE(resting->isStatic());
  EXPECT_FALSE(frozenInSpace(resting));
  EXPECT_FALSE(dropped->isStatic());
  // The two come to rest stacked: the dropped box's centre 1 m above the lower one's.
  step(120);
  EXPECT_NEAR(dropped->getPart()->getPosition()[2] - resting->getPart()->getPosition()[2], 1.0, 0.01);
}

}  // namespace
