// The stepper option over a real universe, through the links the universe defines: turning the
// collision action off disables every dynamics contact of a resting box, and the step that
// follows makes none, so the box falls. (The solver-group links are run through a real universe
// by the universe's solver-group tests.)
#include <Zy/ZyBox>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyFrame>
#include <Zy/ZyFrameStepperOption>
#include <Zy/ZyPart>
#include <Zy/ZyPlane>
#include <Zy/ZyUniverse>
#include <gtest/gtest.h>

#include "QeldBaseConstraint.h"
#include "QeldConstraintKind.h"
#include "QeldWorld.h"

namespace {

using Zy::ZyCollisionGeometry;
using Zy::ZyFrame;
using Zy::ZyPart;
using Zy::ZyTransform;
using Zy::ZyUniverse;

// The enabled low-level contacts, those that take part in the next solve.
int enabledContacts(const ZyUniverse* universe) {
  int n = 0;
  for (QeldBaseConstraint* c = universe->getQeldWorld()->firstEnabledConstraint; c; c = c->next)
    if (QeldConstraintGetTypeId(c) == kQeldKindContact) ++n;
  return n;
}

TEST(ZyFrameStepperOptionUniverseTest, CollisionOffLeavesNoEnabledDynamicsContactAfterAStep) {
  auto* universe = new ZyUniverse(100, 1000, nullptr);
  ZyFrame* frame = ZyFrame::instance();
  frame->addUniverse(universe);
  universe->setAutoSleep(false);
  auto* ground = new ZyPart();
  ASSERT_TRUE(universe->addPart(ground));
  ground->setControl(ZyPart::kControlStatic);
  ASSERT_TRUE(ground->addCollisionGeometry(new ZyCollisionGeometry(new Zy::ZyPlane)));
  auto* box = new ZyPart(1.0);
  ZyTransform pose;
  pose.setTranslation(0.0, 0.0, 0.5);
  box->setTransform(pose);
  ASSERT_TRUE(universe->addPart(box));
  ASSERT_TRUE(box->addCollisionGeometry(new ZyCollisionGeometry(new Zy::ZyBox(1.0, 1.0, 1.0))));
  for (int i = 0; i < 30; ++i) frame->step();
  ASSERT_EQ(enabledContacts(universe), 4) << "the resting box stands on its four corners";
  EXPECT_NEAR(box->getPosition()[2], 0.5, 1e-3);

  frame->getStepperOption()->setUpdateActionCollision(false);
  EXPECT_EQ(enabledContacts(universe), 0);
  for (int i = 0; i < 30; ++i) {
    frame->step();
    ASSERT_EQ(enabledContacts(universe), 0) << "step " << i;
  }
  // Half a second of free fall: g t² / 2 = 1.23 m below its rest.
  EXPECT_LT(box->getPosition()[2], 0.5 - 1.0);
  ZyFrame::release();
}

}  // namespace
