// Snapshots of a part: what comes back and in which order (control, freezing, sleep, the
// geometries still on the part), which part a state goes to, and who owns its geometry states.
#include <Zy/ZyBox>
#include <Zy/ZyCollisionGeometryState>
#include <Zy/ZyPartState>
#include <Zy/ZySphere>
#include <gtest/gtest.h>

#include <memory>
#include <type_traits>
#include <utility>

#include "support/BridgeScene.h"
#include "support/LogCapture.h"

namespace {

using Zy::ZyBase;
using Zy::ZyCollisionGeometry;
using Zy::ZyPart;
using Zy::ZyPartState;
using Zy::ZyTransform;
using Vector3 = ZyPart::Vector3;
using State = std::unique_ptr<ZyPartState>;

// Copies would delete the same geometry states twice: a state only moves.
static_assert(!std::is_copy_constructible_v<ZyPartState> && !std::is_copy_assignable_v<ZyPartState>);
static_assert(std::is_move_constructible_v<ZyPartState> && std::is_move_assignable_v<ZyPartState>);

ZyTransform quarterTurnAboutZ(double x, double y, double z) {
  ZyTransform t;
  const double r[3][3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
  t.setRotation(r);
  t.setTranslation(x, y, z);
  return t;
}

void expectNear(const ZyTransform& got, const ZyTransform& want) {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(got.data()[i], want.data()[i], 1e-12) << "element " << i;
}

size_t watchers(const ZyBase* object) { return object->getSubscriberCount(ZyBase::kEventDestruction); }

class ZyPartStateTest : public ZyTest::BridgeScene {
 protected:
  ZyPart* box(const ZyTransform& pose) { return add(new Zy::ZyBox(1.0, 1.0, 1.0), pose, 1.0); }
  static ZyCollisionGeometry* sphereOn(ZyPart* part) {
    auto* g = new ZyCollisionGeometry(new Zy::ZySphere(0.5));
    EXPECT_TRUE(part->addCollisionGeometry(g));
    return g;
  }
};

// The state holds what the part had; after the part fell and was made animated with its
// geometry out of collision, restoring brings back pose, velocities, control and the flag.
TEST_F(ZyPartStateTest, ARestoredPartTakesBackItsPoseVelocitiesControlAndGeometries) {
  const ZyTransform start = quarterTurnAboutZ(1.0, 2.0, 10.0);
  ZyPart* part = box(start);
  const Vector3 v(1.0, -2.0, 3.0), w(0.5, 0.25, -1.0);
  part->setLinearVelocity(v);
  part->setAngularVelocity(w);
  const State saved(part->createState());
  EXPECT_EQ(saved->getPart(), part);
  expectNear(saved->getTransform(), start);
  EXPECT_EQ(saved->getLinearVelocity(), v);
  EXPECT_EQ(saved->getAngularVelocity(), w);
  EXPECT_EQ(saved->getControl(), ZyPart::kControlDynamic);
  EXPECT_FALSE(saved->isFrozen());
  EXPECT_TRUE(saved->isAwake());
  ASSERT_EQ(saved->getCollisionGeometryStates().size(), 1u);
  EXPECT_EQ(saved->getCollisionGeometryStates()[0]->getCollisionGeometry(), geometryOf(part));

  step(20);
  part->setControl(ZyPart::kControlAnimated);
  geometryOf(part)->enableCollision(false);
  ASSERT_TRUE(part->restoreState(saved.get()));
  expectNear(part->getTransform(), start);
  EXPECT_EQ(part->getLinearVelocity(), v);
  EXPECT_EQ(part->getAngularVelocity(), w);
  EXPECT_EQ(part->getEffectiveControl(), ZyPart::kControlDynamic);
  EXPECT_TRUE(part->isDynamicsAwake());
  EXPECT_TRUE(geometryOf(part)->isCollisionEnabled());
  // The geometry follows the restored pose: the unit box's centre is the part's origin.
  expectNear(geometryOf(part)->getTransformAbsolute(), start);
}

// The velocities go in before the sleep state, and setting them does not wake the body: a part
// saved asleep with a velocity comes back asleep with that velocity.
TEST_F(ZyPartStateTest, APartSavedAsleepIsRestoredAsleepWithItsVelocities) {
  ZyPart* part = box(ZyTest::at(0.0, 0.0, 10.0));
  part->wakeDynamics(false);
  const Vector3 v(0.0, 0.0, -2.0);
  part->setLinearVelocity(v);
  ASSERT_FALSE(part->isDynamicsAwake());
  const State saved(part->createState());
  EXPECT_FALSE(saved->isAwake());

  part->wakeDynamics(true);
  step(5);
  ASSERT_TRUE(part->isDynamicsAwake());
  saved->restore();
  EXPECT_FALSE(part->isDynamicsAwake());
  EXPECT_EQ(part->getLinearVelocity(), v);
  EXPECT_EQ(part->getAngularVelocity(), Vector3());
  expectNear(part->getTransform(), ZyTest::at(0.0, 0.0, 10.0));
}

// The requested control comes back first and the frozen flag after it, whatever the part was
// switched to meanwhile: a frozen part is applied as static, an unfrozen one as requested.
TEST_F(ZyPartStateTest, ControlAndFreezingComeBackSoThatAFrozenPartIsAppliedStatic) {
  struct Case {
    ZyPart::EntityControlTypeEnum saved;
    bool frozen;
    ZyPart::EntityControlTypeEnum meanwhile;
  };
  const Case cases[] = {
      {ZyPart::kControlDynamic, true, ZyPart::kControlAnimated},
      {ZyPart::kControlAnimated, true, ZyPart::kControlDynamic},
      {ZyPart::kControlDynamic, false, ZyPart::kControlStatic},
      {ZyPart::kControlAnimated, false, ZyPart::kControlDynamic},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "saved " << c.saved << (c.frozen ? " frozen" : "") << ", then " << c.meanwhile);
    ZyPart* part = box(ZyTest::at(0.0, 0.0, 5.0));
    part->setControl(c.saved);
    part->freeze(c.frozen);
    const State saved(part->createState());
    EXPECT_EQ(saved->getControl(), c.saved);
    EXPECT_EQ(saved->isFrozen(), c.frozen);

    part->freeze(!c.frozen);
    part->setControl(c.meanwhile);
    part->setPosition(3.0, 0.0, 5.0);
    ASSERT_TRUE(part->restoreState(saved.get()));
    EXPECT_EQ(part->getControl(), c.saved);
    EXPECT_EQ(part->isFrozen(), c.frozen);
    EXPECT_EQ(part->getEffectiveControl(), c.frozen ? ZyPart::kControlStatic : c.saved);
    // The move back reaches a frozen body too.
    expectNear(part->getTransform(), ZyTest::at(0.0, 0.0, 5.0));
    universe->destroyPart(part);
  }
}

// A state goes only into the part it was made from, and only while that part lives.
TEST_F(ZyPartStateTest, AStateRestoresOnlyItsOwnPartAndOnlyWhileItLives) {
  ZyPart* part = box(ZyTest::at(0.0, 0.0, 5.0));
  ZyPart* other = box(ZyTest::at(4.0, 0.0, 5.0));
  const State saved(part->createState());
  other->setLinearVelocity(Vector3(1.0, 0.0, 0.0));
  {
    ZyTest::LogCapture log;
    EXPECT_FALSE(other->restoreState(saved.get()));
    EXPECT_FALSE(part->restoreState(nullptr));
    EXPECT_TRUE(log.contains("ZyPart::restoreState: the state belongs to another part.\n", Zy::kLogDebug));
    EXPECT_TRUE(log.contains("ZyPart::restoreState: state is null.\n", Zy::kLogDebug));
  }
  expectNear(other->getTransform(), ZyTest::at(4.0, 0.0, 5.0));
  EXPECT_EQ(other->getLinearVelocity(), Vector3(1.0, 0.0, 0.0));

  ASSERT_TRUE(universe->destroyPart(part));
  EXPECT_EQ(saved->getPart(), nullptr);
  ZyTest::LogCapture log;
  saved->restore();
  EXPECT_EQ(log.size(), 0u);
  // The dead part's geometry states are bound to nothing now and stay harmless.
  ASSERT_EQ(saved->getCollisionGeometryStates().size(), 1u);
  EXPECT_EQ(saved->getCollisionGeometryStates()[0]->getCollisionGeometry(), nullptr);
}

// Only geometries still on the part are restored: one moved to another part since, one taken
// off and one destroyed are left alone, the one that stayed comes back.
TEST_F(ZyPartStateTest, AGeometryThatLeftThePartSinceIsNotRestored) {
  ZyPart* part = box(ZyTest::at(0.0, 0.0, 5.0));
  ZyPart* other = box(ZyTest::at(4.0, 0.0, 5.0));
  ZyCollisionGeometry* stays = geometryOf(part);
  ZyCollisionGeometry* moved = sphereOn(part);
  ZyCollisionGeometry* taken = sphereOn(part);
  ZyCollisionGeometry* destroyed = sphereOn(part);
  const State saved(part->createState());
  ASSERT_EQ(saved->getCollisionGeometryStates().size(), 4u);

  ASSERT_TRUE(other->addCollisionGeometry(moved));
  ASSERT_EQ(part->removeCollisionGeometry(taken), taken);
  ASSERT_TRUE(part->destroyCollisionGeometry(destroyed));
  for (ZyCollisionGeometry* g : {stays, moved, taken}) g->enableCollision(false);
  saved->restore();
  EXPECT_TRUE(stays->isCollisionEnabled());
  EXPECT_FALSE(moved->isCollisionEnabled());
  EXPECT_FALSE(taken->isCollisionEnabled());
  EXPECT_EQ(moved->getPart(), other);
  delete taken;
}

// Moving hands the binding and the geometry states over; a state moved into deletes the
// geometry states it held (their watches on the geometries end), and moving into itself keeps
// everything.
TEST_F(ZyPartStateTest, MovingAStateHandsOverItsGeometryStatesAndFreesTheTargetsOld) {
  ZyPart* first = box(ZyTest::at(0.0, 0.0, 5.0));
  ZyPart* second = box(ZyTest::at(4.0, 0.0, 5.0));
  const size_t firstPart = watchers(first), firstGeometry = watchers(geometryOf(first));
  const size_t secondPart = watchers(second), secondGeometry = watchers(geometryOf(second));
  State a(first->createState());
  State b(second->createState());
  EXPECT_EQ(watchers(first), firstPart + 1);
  EXPECT_EQ(watchers(geometryOf(second)), secondGeometry + 1);

  ZyPartState moved(std::move(*a));
  EXPECT_EQ(moved.getPart(), first);
  EXPECT_EQ(moved.getCollisionGeometryStates().size(), 1u);
  EXPECT_EQ(a->getPart(), nullptr);
  EXPECT_TRUE(a->getCollisionGeometryStates().empty());
  EXPECT_EQ(watchers(first), firstPart + 1);
  EXPECT_EQ(watchers(geometryOf(first)), firstGeometry + 1);

  *b = std::move(moved);
  EXPECT_EQ(b->getPart(), first);
  EXPECT_EQ(watchers(second), secondPart);
  EXPECT_EQ(watchers(geometryOf(second)), secondGeometry);
  EXPECT_EQ(watchers(first), firstPart + 1);
  ZyPartState& same = *b;
  *b = std::move(same);
  EXPECT_EQ(b->getPart(), first);
  ASSERT_EQ(b->getCollisionGeometryStates().size(), 1u);

  first->setPosition(9.0, 9.0, 9.0);
  geometryOf(first)->enableCollision(false);
  b->restore();
  expectNear(first->getTransform(), ZyTest::at(0.0, 0.0, 5.0));
  EXPECT_TRUE(geometryOf(first)->isCollisionEnabled());
  a.reset();
  b.reset();
  EXPECT_EQ(watchers(first), firstPart);
  EXPECT_EQ(watchers(geometryOf(first)), firstGeometry);
}

}  // namespace
