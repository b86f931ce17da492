// What a universe lets the broad phase report: subscribers by response-id pair and priority,
// pairs switched off and on over geometries and parts, the pair queries, and the process-wide
// contact tolerance that the first universe applies.
#include <Zy/ZyBox>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyCollisionGeometryPair>
#include <Zy/ZyFrame>
#include <Zy/ZyPart>
#include <Zy/ZyUniverse>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "QelcContactSimplify.h"
#include "QeldBaseConstraint.h"
#include "QeldConstraintKind.h"
#include "QeldContact.h"
#include "QeldWorld.h"
#include "support/LogCapture.h"
#include "support/ThreeBoxesScene.h"

namespace {

using Zy::ZyUniverse;

// Both callbacks are empty because these tests look only at where a subscriber sits in its list,
// never at what it is told.
struct Quiet : ZyUniverse::IntersectSubscriber {
  void notifyDisjoint(ZyUniverse::eIntersectEventType, Zy::ZyIntersectResult*) override {}
  void notifyIntersect(ZyUniverse::eIntersectEventType, Zy::ZyIntersectResult*, Zy::ZyDynamicsResponseInput*) override {}
};

// Three free unit boxes overlapping by half a box along x, out of gravity's reach for one step.
class CollisionControl : public ZyTest::ThreeOverlappingBoxes {
 protected:
  // Contacts the world holds between the bodies of parts i and j.
  int contactsBetween(int i, int j) const {
    // Walks the world's chain of enabled constraints and skips those that are not contacts. A
    // contact may name its two bodies in either order, so both are compared, and
    // contactsBetween(0, 1) equals contactsBetween(1, 0).
    int count = 0;
    for (QeldBaseConstraint* c = universe->getQeldWorld()->firstEnabledConstraint; c; c = c->next) {
      if (QeldConstraintGetTypeId(c) != kQeldKindContact) continue;
      QeldBody* b0 = QeldConstraintGetBody(c, 0);
      QeldBody* b1 = QeldConstraintGetBody(c, 1);
      QeldBody* pi = parts[i]->getQeldBody();
      QeldBody* pj = parts[j]->getQeldBody();
      if ((b0 == pi && b1 == pj) || (b0 == pj && b1 == pi)) ++count;
    }
    return count;
  }
};

// The priority read back is the index in the list of one id pair and event type. Traced for pair
// (0, 2): s1; then s2, s1; then s2, s1, s3. s4 goes in front for a moment and is taken out again.
TEST_F(CollisionControl, SubscribersAreKeptByUnorderedIdPairInPriorityOrder) {
  const auto type = ZyUniverse::kStillIntersecting;
  Quiet s1, s3;
  // On the heap, unlike the others, because the test ends its life midway while two lists still
  // hold it.
  auto* s2 = new Quiet;
  universe->addIntersectSubscriber(2, 0, type, &s1, 0);
  EXPECT_EQ(universe->getIntersectSubscriberPriority(0, 2, type, &s1), 0);
  universe->addIntersectSubscriber(0, 2, type, s2, 0);
  EXPECT_EQ(universe->getIntersectSubscriberPriority(0, 2, type, s2), 0) << "priority 0 goes first";
  EXPECT_EQ(universe->getIntersectSubscriberPriority(2, 0, type, &s1), 1);
  universe->addIntersectSubscriber(0, 2, type, &s3, 99);
  EXPECT_EQ(universe->getIntersectSubscriberPriority(0, 2, type, &s3), 2) << "past the end appends";
  universe->addIntersectSubscriber(0, 2, type, &s1, 0);
  EXPECT_EQ(universe->getIntersectSubscriberPriority(0, 2, type, &s1), 1) << "a second add keeps the place";
  universe->addIntersectSubscriber(0, 2, type, s2, -5);  // already held: nothing changes
  Quiet s4;
  universe->addIntersectSubscriber(0, 2, type, &s4, -1);
  EXPECT_EQ(universe->getIntersectSubscriberPriority(0, 2, type, &s4), 0) << "a negative priority inserts first";
  EXPECT_TRUE(universe->removeIntersectSubscriber(0, 2, type, &s4));

  // Puts s2 into a second list, under another id pair and event type, so that its deletion has to
  // clear more than one.
  universe->addIntersectSubscriber(0, 1, ZyUniverse::kFirstIntersection, s2, 0);
  delete s2;  // leaves every list it was in: the survivors move up
  // Priority 5 lands at index 0 because the list is empty once s2 is gone; a leftover entry would
  // have made it 1.
  universe->addIntersectSubscriber(0, 1, ZyUniverse::kFirstIntersection, &s3, 5);
  EXPECT_EQ(universe->getIntersectSubscriberPriority(1, 0, ZyUniverse::kFirstIntersection, &s3), 0);
  EXPECT_EQ(universe->getIntersectSubscriberPriority(0, 2, type, &s1), 0);
  EXPECT_EQ(universe->getIntersectSubscriberPriority(0, 2, type, &s3), 1);

  // The second removal names the ids the other way round and reaches the same list, where s1 is no
  // longer found, hence false and then -1.
  EXPECT_TRUE(universe->removeIntersectSubscriber(0, 2, type, &s1));
  EXPECT_FALSE(universe->removeIntersectSubscriber(2, 0, type, &s1));
  EXPECT_EQ(universe->getIntersectSubscriberPriority(2, 0, type, &s1), -1);
  EXPECT_EQ(universe->getIntersectSubscriberPriority(7, 8, type, &s3), -1) << "a key without a list";
  EXPECT_FALSE(universe->removeIntersectSubscriber(7, 8, type, &s3));
}

// Switching a pair off suppresses its contacts, while isPairNearby goes on reporting the overlap.
// Enabling takes effect on contacts with the next step, so a second step comes before the last
// count.
TEST_F(CollisionControl, APairDisabledBeforeTheFirstStepMakesNoContactsUntilEnabled) {
  ASSERT_TRUE(universe->getPairIntersectEnabled(geometries[0], geometries[1]));
  EXPECT_TRUE(universe->disablePairIntersect(geometries[0], geometries[1]));
  EXPECT_FALSE(universe->getPairIntersectEnabled(geometries[1], geometries[0]));
  EXPECT_FALSE(universe->disablePairIntersect(geometries[0], geometries[0])) << "a geometry with itself";
  Zy::ZyFrame::instance()->step();
  EXPECT_EQ(contactsBetween(0, 1), 0);
  EXPECT_GT(contactsBetween(1, 2), 0) << "the other pairs still touch";
  EXPECT_TRUE(universe->isPairNearby(geometries[0], geometries[1])) << "disabled, the boxes still overlap";
  EXPECT_TRUE(universe->isPairNearby(parts[0], parts[1]));

  EXPECT_TRUE(universe->enablePairIntersect(geometries[1], geometries[0]));
  Zy::ZyFrame::instance()->step();
  EXPECT_GT(contactsBetween(0, 1), 0);
}

TEST_F(CollisionControl, PartAndWholeFormsReduceToTheGeometryPairs) {
  // The baseline for the counts below: each part brings one geometry here, so switching off one
  // pair of parts lowers it by exactly 1.
  const int all = universe->getPairEnabledCount();
  universe->disablePairIntersect(parts[0], parts[2]);
  EXPECT_FALSE(universe->getPairIntersectEnabled(geometries[0], geometries[2]));
  EXPECT_EQ(universe->getPairEnabledCount(), all - 1);
  // Mixes a geometry with a part and swaps the order used for disabling; it still reaches the same
  // pair.
  universe->enablePairIntersect(geometries[2], parts[0]);
  EXPECT_TRUE(universe->getPairIntersectEnabled(geometries[0], geometries[2]));

  // Takes out the two pairs that contain part 1 and leaves 0-2 alone; enableAllPairs then restores
  // the baseline for the next block.
  universe->disablePairsWith(parts[1]);
  EXPECT_FALSE(universe->getPairIntersectEnabled(geometries[0], geometries[1]));
  EXPECT_FALSE(universe->getPairIntersectEnabled(geometries[2], geometries[1]));
  EXPECT_TRUE(universe->getPairIntersectEnabled(geometries[0], geometries[2]));
  universe->enableAllPairs();
  EXPECT_EQ(universe->getPairEnabledCount(), all);

  // Only the pair of the two static parts is kinematic.
  parts[1]->setControl(Zy::ZyPart::kControlStatic);
  parts[2]->setControl(Zy::ZyPart::kControlStatic);
  universe->disableKinematicPairs();
  EXPECT_FALSE(universe->getPairIntersectEnabled(geometries[1], geometries[2]));
  EXPECT_EQ(universe->getPairEnabledCount(), all - 1);
  universe->enableKinematicPairs();
  EXPECT_EQ(universe->getPairEnabledCount(), all);
  universe->disableAllPairs();
  EXPECT_FALSE(universe->getPairIntersectEnabled(geometries[0], geometries[1]));
  EXPECT_FALSE(universe->getPairIntersectEnabled(geometries[0], geometries[2]));

  // All pairs are still switched off at this point, so the lookup succeeding shows that it does
  // not depend on the enabled state.
  Zy::ZyCollisionGeometryPair pair;
  EXPECT_TRUE(universe->getCollisionGeometryPair(geometries[0], geometries[1], pair));
  // With collision off on one geometry, enabling the pair is refused, and the lookup that
  // succeeded just above now fails.
  geometries[1]->enableCollision(false);
  EXPECT_FALSE(universe->getPairIntersectEnabled(geometries[0], geometries[1]));
  EXPECT_FALSE(universe->enablePairIntersect(geometries[0], geometries[1])) << "collision off";
  EXPECT_FALSE(universe->isPairNearby(geometries[0], geometries[1]));
  EXPECT_FALSE(universe->getCollisionGeometryPair(geometries[0], geometries[1], pair));
  // The casts choose between the geometry and part overloads, which a bare nullptr would leave
  // ambiguous.
  EXPECT_FALSE(universe->disablePairIntersect(static_cast<const Zy::ZyCollisionGeometry*>(nullptr), geometries[0]));
  universe->disablePairIntersect(parts[0], parts[0]);  // the same part: nothing
  universe->enablePairIntersect(static_cast<const Zy::ZyPart*>(nullptr), parts[0]);
}

// The tolerance is process-wide: every test leaves 0.001 behind.
TEST(DefaultContactTolerance, IsStoredWithoutAUniverseAndAppliedByTheFirst) {
  // Clears the process-wide frame first, so that the tolerance is set before this test's universe
  // exists. That universe is not added to a frame, so the test deletes it itself.
  Zy::ZyFrame::release();
  ZyUniverse::setDefaultContactTolerance(0.002);
  EXPECT_EQ(ZyUniverse::getDefaultContactTolerance(), 0.002);
  auto* universe = new ZyUniverse(64, 1000, nullptr);
  double distance = 0.0, cosine = 0.0;
  QelcGetContactDegeneracyThreshold(&distance, &cosine);
  EXPECT_NEAR(distance, 0.002, 1e-15);
  // This is 0.99 rounded to float and widened to double, which is why it can be compared exactly.
  EXPECT_EQ(cosine, 0.9900000095367432);
  // With the layer running the second threshold stays.
  ZyUniverse::setDefaultContactTolerance(0.003);
  // The new distance is read back without a step or another universe in between: with a universe
  // alive the setter passes it on at once.
  QelcGetContactDegeneracyThreshold(&distance, &cosine);
  EXPECT_NEAR(distance, 0.003, 1e-15);
  EXPECT_EQ(cosine, 0.9900000095367432);
  ZyUniverse::setDefaultContactTolerance(0.001);
  delete universe;
  EXPECT_EQ(ZyUniverse::getDefaultContactTolerance(), 0.001);
}

// Another thread setting the tolerance while this one steps and reads it: no data race (the
// thread sanitizer's build tells), and the steps still find the boxes' contacts.
TEST_F(CollisionControl, TheToleranceIsSetOnOneThreadWhileAUniverseStepsOnAnother) {
  // Writes the value that is already in force, so the reading below is 0.001 however the two
  // threads interleave.
  std::thread setter([] {
    for (int i = 0; i < 200; ++i) ZyUniverse::setDefaultContactTolerance(0.001);
  });
  double seen = 0.0;
  for (int i = 0; i < 5; ++i) {
    Zy::ZyFrame::instance()->step();
    seen = ZyUniverse::getDefaultContactTolerance();
  }
  // Must come before the thread object goes out of scope, since destroying a joinable std::thread
  // terminates the program.
  setter.join();
  EXPECT_EQ(seen, 0.001);
  EXPECT_GT(contactsBetween(0, 1), 0);
}

}  // namespace
