/*
 * Checks the life of joint records: what a new joint of a kind contains, what a reset restores or
 * keeps, and which pool the record returns to. The tests change fields directly, reset or destroy
 * the joint, and then look at the record, the bodies' constraint lists and the counters of the
 * world and its pools. Joints come either from a world or from a pool owned by the test, and in
 * the second case they have to be inserted into a world and removed again by hand. Refused calls
 * are checked by their messages and by the state they leave untouched.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <numbers>

#include "support/CountingMemoryAPI.h"
#include "support/LogCapture.h"
#include "QelPool.h"
#include "QeldBaseConstraint.h"
#include "QeldBody.h"
#include "QeldConstraintKind.h"
#include "QeldJointKinds.h"
#include "QeldJoints.h"
#include "QeldLimit.h"
#include "QeldWorld.h"
#include "QeldcJointRows.h"

namespace {

// Walks the body's linked list and counts the nodes that point to c. The result is 0 for a joint
// that is not listed, and a joint linked twice would give 2.
int nodesOf(const QeldBody* body, const QeldBaseConstraint* c) {
  int n = 0;
  for (const cNode* node = body->constraints; node; node = node->next) n += node->constraint == c;
  return n;
}

// A row builder that adds no rows. It serves joints that have no builder of their own, and its
// address shows whether a reset keeps the builder.
int noRows(QeldsConstraints*, QeldcConstraintHeader*, const QeldcConstraintParameters*) { return 0; }

// The cast is unchecked, so the caller must name the data type that belongs to the joint's kind.
template <class T>
T* dataOf(QeldBaseConstraint* c) {
  return static_cast<T*>(QeldConstraintGetKindData(c));
}

// Gives each test a fresh world with two enabled bodies, ready for joints that are enabled between
// them.
class QeldJointsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    world = QeldWorldCreate(4, 8);
    a = QeldBodyCreate(world);
    b = QeldBodyCreate(world);
    QeldBodyEnable(a, true);
    QeldBodyEnable(b, true);
  }
  void TearDown() override { QeldWorldDestroy(world); }

  QeldWorld* world = nullptr;
  QeldBody* a = nullptr;
  QeldBody* b = nullptr;
};

TEST_F(QeldJointsTest, ANewHingeMeasuresOneAngleAboutSlotOnesPrimaryAxis) {
  QeldBaseConstraint* hinge = QeldHingeCreate(world);
  ASSERT_NE(hinge, nullptr);
  EXPECT_EQ(hinge->header.kind, kQeldKindHinge);
  // A fixed property of the kind: the user constraint further down reserves 16 rows instead.
  EXPECT_EQ(hinge->header.rowCapacity, 13);
  ASSERT_EQ(QeldConstraintGetLimitCount(hinge), 1);
  const QeldcLimit* l = QeldConstraintGetIndexedLimit(hinge, 0);
  EXPECT_EQ(l->type, QELD_LIMIT_ANGULAR);
  EXPECT_EQ(l->axisIndex, 0);
  EXPECT_EQ(l->referenceSlot, 1);
  // The limit is free, with open stops.
  EXPECT_EQ(l->controlMode, QELD_LIMIT_FREE);
  EXPECT_EQ(l->lower.stop, -DBL_MAX);
  EXPECT_EQ(l->upper.stop, DBL_MAX);
  EXPECT_EQ(hinge->addRows, &QeldcAddHinge);
  // Creation does not enable the joint; that takes a separate call.
  EXPECT_FALSE(QeldConstraintIsEnabled(hinge));
  // Angular friction about the first axis takes slot 1's frame.
  EXPECT_EQ(hinge->header.friction[3].getPartReferenceIndex(), 1);
  // The value -1 is neither of the two slots: a new hinge has no reference slot for its linear
  // axes.
  EXPECT_EQ(QeldJointGetLinearAxisReferenceSlot(&hinge->header), -1);
}

TEST_F(QeldJointsTest, ACreateOnAWorldWhosePoolIsExhaustedReturnsNull) {
  // A world of its own, small enough that a single hinge uses up the constraint pool. The test has
  // to destroy it itself, since TearDown only knows the fixture's world.
  QeldWorld* small = QeldWorldCreate(1, 1);
  ASSERT_NE(QeldHingeCreate(small), nullptr);
  ASSERT_EQ(QeldWorldGetTotalConstraints(small), 1);
  {
    // The failing allocator lives only in this block, so creating the first hinge and destroying
    // the world happen outside it.
    ZyTest::CountingMemoryAPI memory;
    ZyTest::CountingMemoryAPI::failAfter = 0;  // the pool cannot grow
    ZyTest::LogCapture log;
    EXPECT_EQ(QeldHingeCreate(small), nullptr);
    EXPECT_EQ(QeldFixedPathCreate(small), nullptr);
    EXPECT_EQ(QeldUserConstraintCreate(small), nullptr);
  }
  // Both counters still show the one successful hinge: a failed creation neither counts as a
  // constraint nor marks the world as changed.
  EXPECT_EQ(QeldWorldGetTotalConstraints(small), 1);
  EXPECT_EQ(small->changeCounter, 1);
  QeldWorldDestroy(small);
}

// A reset leaves the joint disabled, without bodies, in no body's list.
TEST_F(QeldJointsTest, ResettingAnEnabledJointDisablesIt) {
  QeldBaseConstraint* hinge = QeldHingeCreate(world);
  QeldBaseConstraint* gear = QeldGearRatioCreate(world);
  gear->addRows = noRows;  // its builder comes with the gears
  for (QeldBaseConstraint* c : {hinge, gear}) {
    QeldConstraintSetBodies(c, a, b);
    QeldConstraintEnable(c);
    ASSERT_TRUE(QeldConstraintIsEnabled(c));
  }
  // Confirms that the gear was linked, so that the zero counts after the reset really mean
  // removal.
  ASSERT_EQ(nodesOf(a, gear), 1);
  QeldGearRatioReset(gear);
  EXPECT_FALSE(QeldConstraintIsEnabled(gear));
  EXPECT_EQ(nodesOf(a, gear), 0);
  EXPECT_EQ(nodesOf(b, gear), 0);
  EXPECT_EQ(QeldConstraintGetBody(gear, 0), nullptr);
  // Two joints were enabled, and the hinge still is: resetting the gear must not disturb its
  // neighbour on the same bodies.
  EXPECT_EQ(QeldWorldGetEnabledConstraints(world), 1);

  QeldHingeReset(hinge);
  EXPECT_FALSE(QeldConstraintIsEnabled(hinge));
  EXPECT_EQ(a->constraints, nullptr);
  EXPECT_EQ(b->constraints, nullptr);
  EXPECT_EQ(QeldWorldGetEnabledConstraints(world), 0);
  // The list nodes must go back to their pool as well, not merely be unlinked from the bodies.
  EXPECT_EQ(QelPoolGetUsed(&world->cNodePool), 0);
  // Still in its world, with its kind's fields.
  EXPECT_EQ(hinge->world, world);
  EXPECT_EQ(hinge->addRows, &QeldcAddHinge);
  EXPECT_EQ(QeldConstraintGetIndexedLimit(hinge, 0)->referenceSlot, 1);
}

// The limits come back free with open stops; what the creation set (limit axes, the linear
// axis reference) stays; the kind data takes its reset values.
TEST_F(QeldJointsTest, AResetRestoresTheResetValuesAndKeepsTheCreationValues) {
  QeldBaseConstraint* hinge = QeldHingeCreate(world);
  QeldcLimit* l = QeldConstraintGetIndexedLimit(hinge, 0);
  // The next lines move each field away from its reset value, or from its creation value, to tell
  // the two groups apart.
  QeldLimitSetLock(l, 0.5, -1.0, 1.0);
  QeldLimitActivateLock(l, 1);
  l->axisIndex = 2;  // as the high layer may
  dataOf<QeldLinearAxisReferenceData>(hinge)->linearAxisReferenceSlot = 0;
  // Both friction references are set to the opposite of what a hinge reset gives: entry 3 belongs
  // to slot 1 and entry 0 to slot 0.
  hinge->header.friction[3].setPartReferenceIndex(0);
  hinge->header.friction[0].setPartReferenceIndex(1);
  QeldHingeReset(hinge);
  EXPECT_EQ(l->controlMode, QELD_LIMIT_FREE);
  EXPECT_EQ(l->lockPosition, 0.0);
  EXPECT_EQ(l->lockMaxForce, DBL_MAX);
  // The axis and the linear reference slot keep the values written above, since a reset of the
  // hinge does not touch them, while the lock and friction settings are restored.
  EXPECT_EQ(l->axisIndex, 2);
  EXPECT_EQ(dataOf<QeldLinearAxisReferenceData>(hinge)->linearAxisReferenceSlot, 0);
  EXPECT_EQ(hinge->header.friction[3].getPartReferenceIndex(), 1);
  EXPECT_EQ(hinge->header.friction[0].getPartReferenceIndex(), 0);

  // The universal's angular friction about the second axis takes slot 1 at creation only.
  QeldBaseConstraint* universal = QeldUniversalCreate(world);
  EXPECT_EQ(universal->header.friction[4].getPartReferenceIndex(), 1);
  // The axes (1, 0, 0) and (1, 1, 0) are 45 degrees apart, so their stored dot product is not zero
  // and the reset has something to clear.
  QeldConstraintSetAxes(universal, 1, 0, 0, 1, 1, 0);
  EXPECT_NE(dataOf<QeldUniversalData>(universal)->axesDot, 0.0);
  QeldUniversalReset(universal);
  EXPECT_EQ(universal->header.friction[4].getPartReferenceIndex(), 0);
  EXPECT_EQ(dataOf<QeldUniversalData>(universal)->axesDot, 0.0);
  EXPECT_EQ(dataOf<QeldUniversalData>(universal)->linearAxisReferenceSlot, -1);

  QeldBaseConstraint* angular3 = QeldAngular3Create(world);
  dataOf<QeldAngular3Data>(angular3)->rotationEnabled = 1;
  QeldAngular3Reset(angular3);
  EXPECT_EQ(dataOf<QeldAngular3Data>(angular3)->rotationEnabled, 0);

  QeldBaseConstraint* distance = QeldDistanceCreate(world);
  dataOf<QeldDistanceData>(distance)->distance = 3.0;
  QeldDistanceReset(distance);
  EXPECT_EQ(dataOf<QeldDistanceData>(distance)->distance, 0.0);
}

TEST_F(QeldJointsTest, ANewConeLimitIsTheWholeSpaceRigidWithoutPositionCorrection) {
  QeldBaseConstraint* cone = QeldConeLimitCreate(world);
  QeldConeLimitData* d = dataOf<QeldConeLimitData>(cone);
  *d = {1.0, 0.5, 2.0, 3.0};
  // All four fields were overwritten with values that differ from the reset values, so a field the
  // reset skipped would fail its check. The half angle and its cosine have to return together, pi
  // with -1.
  QeldConeLimitReset(cone);
  EXPECT_EQ(d->halfAngle, std::numbers::pi);
  EXPECT_EQ(d->cosHalfAngle, -1.0);
  EXPECT_EQ(d->compliance, 0.0);
  EXPECT_EQ(d->damping, DBL_MAX);
}

// The spring is the lock of a distance limit between the attachment points.
TEST_F(QeldJointsTest, ASpringsLimitIsALockedDistance) {
  QeldBaseConstraint* spring = QeldSpringCreate(world);
  QeldcLimit* l = QeldConstraintGetIndexedLimit(spring, 0);
  // Softens the lock and then switches it off, so the reset has to bring back both the locked mode
  // and the zero compliance.
  QeldLimitSetLockSpring(l, 100.0, 2.0);
  QeldLimitActivateLock(l, 0);
  QeldSpringReset(spring);
  // The same checks run on the reset spring and on a newly created one, as both must end up in the
  // same state.
  for (const QeldcLimit* k : {l, QeldConstraintGetIndexedLimit(QeldSpringCreate(world), 0)}) {
    EXPECT_EQ(k->type, QELD_LIMIT_DISTANCE);
    // A distance between two points has no axis, hence -1.
    EXPECT_EQ(k->axisIndex, -1);
    EXPECT_EQ(k->referenceSlot, 0);
    EXPECT_EQ(k->controlMode, QELD_LIMIT_LOCKED);
    EXPECT_EQ(k->lockCompliance, 0.0);
    EXPECT_EQ(k->lockDamping, 0.0);
  }
}

// Six coordinates in slot 0's frame; the last rotation starts between active stops at ±π.
TEST_F(QeldJointsTest, ANewUserConstraintHasSixLimitsAndNoBuilder) {
  QeldBaseConstraint* user = QeldUserConstraintCreate(world);
  ASSERT_NE(user, nullptr);
  // Until the user supplies a builder there is none, unlike the hinge, which gets its own at
  // creation.
  EXPECT_EQ(user->addRows, nullptr);
  EXPECT_EQ(user->header.rowCapacity, 16);
  ASSERT_EQ(QeldConstraintGetLimitCount(user), 6);
  QeldcLimit* limits = QeldConstraintGetLimits(user);
  // Limits 0 to 2 are linear and 3 to 5 angular, with the axis repeating within each group: limit
  // 4 is angular about axis 4 % 3 = 1. Only limit 5 starts active.
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(limits[i].type, i < 3 ? QELD_LIMIT_LINEAR : QELD_LIMIT_ANGULAR) << i;
    EXPECT_EQ(limits[i].axisIndex, i % 3) << i;
    EXPECT_EQ(limits[i].referenceSlot, 0) << i;
    EXPECT_EQ(limits[i].state, i == 5 ? QELD_LIMIT_ACTIVE : QELD_LIMIT_INACTIVE) << i;
  }
  EXPECT_EQ(limits[5].lower.stop, -std::numbers::pi);
  EXPECT_EQ(limits[5].upper.stop, std::numbers::pi);
  EXPECT_EQ(limits[5].motorVelocity, 20.0);
  EXPECT_EQ(limits[5].controlMode, QELD_LIMIT_FREE);
  EXPECT_FALSE(QeldConstraintIsEnabled(user));
  // A reset lays them out again; the user's builder stays.
  user->addRows = noRows;
  limits[5].state = QELD_LIMIT_INACTIVE;
  // A changed type is put back by the reset. This differs from the hinge, whose changed limit axis
  // survives one.
  limits[1].type = QELD_LIMIT_ANGULAR;
  QeldUserConstraintReset(user);
  EXPECT_EQ(limits[5].state, QELD_LIMIT_ACTIVE);
  EXPECT_EQ(limits[1].type, QELD_LIMIT_LINEAR);
  EXPECT_EQ(user->addRows, &noRows);
}

// A record made on a world goes back to the world's pool; one made in a pool of the caller's
// back to that pool.
TEST_F(QeldJointsTest, JointsGoBackToThePoolTheyCameFrom) {
  QeldBaseConstraint* onWorld = QeldPrismaticCreate(world);
  EXPECT_EQ(onWorld->worldPool, &world->constraintPool);
  // Destroying the joint has to lower the world's count and also release the record in the world's
  // pool.
  QeldConstraintDestroy(onWorld);
  EXPECT_EQ(QeldWorldGetTotalConstraints(world), 0);
  EXPECT_EQ(QelPoolGetUsed(&world->constraintPool), 0);

  QelPool pool;
  QelPoolInit(&pool, 2, QeldConstraintUnionSize, 0);
  QeldBaseConstraint* loose = QeldA1P3JointCreateInPool(&pool);
  // A joint made in a caller's pool belongs to no world yet, so it is inserted before it gets its
  // bodies and is enabled.
  QeldWorldInsertConstraint(world, loose);
  QeldConstraintSetBodies(loose, a, b);
  QeldConstraintEnable(loose);
  EXPECT_TRUE(QeldConstraintIsEnabled(loose));
  // The joint is still enabled when it leaves the world. It has to leave before its record goes
  // back to the pool, or the world would keep a link to a released record.
  QeldWorldRemoveConstraint(loose);
  QeldConstraintDestroyInPool(loose, &pool);
  EXPECT_EQ(QelPoolGetUsed(&pool), 0);
  QelPoolTerm(&pool);
}

// What the family refuses, in the name of the function called, changing nothing.
TEST_F(QeldJointsTest, BadArgumentsAreRefused) {
  // An enabled joint of another kind: a hinge reset that went ahead in spite of the mismatch would
  // disable it.
  QeldBaseConstraint* prismatic = QeldPrismaticCreate(world);
  QeldConstraintSetBodies(prismatic, a, b);
  QeldConstraintEnable(prismatic);
  QelPool tiny;
  // These records hold only the common base and leave no space for the data of a hinge. The pool
  // gets a name because the message quotes it.
  QelPoolInit(&tiny, 2, static_cast<int>(sizeof(QeldBaseConstraint)), 0);
  QelPoolSetPoolName(&tiny, "tiny");
  QelPool roomy;
  // Sized for exactly one kind, the smallest record size that a BSJoint can use.
  QelPoolInit(&roomy, 2, QeldJointKindRecordSize(kQeldKindBSJoint), 0);
  {
    ZyTest::LogCapture log;
    EXPECT_EQ(QeldHingeCreateInPool(nullptr), nullptr);
    EXPECT_EQ(QeldHingeCreate(nullptr), nullptr);
    EXPECT_EQ(QeldFixedPathCreate(nullptr), nullptr);
    EXPECT_EQ(QeldHingeCreateInPool(&tiny), nullptr);
    QeldHingeReset(prismatic);
    QeldHingeReset(nullptr);
    EXPECT_TRUE(log.contains("QeldHingeCreateInPool: Pool is null.\n", Zy::kLogDebug));
    EXPECT_TRUE(log.contains("QeldHingeCreate: World is null.\n", Zy::kLogDebug));
    EXPECT_TRUE(log.contains("QeldFixedPathCreate: World is null.\n", Zy::kLogDebug));
    EXPECT_TRUE(log.contains("QeldHingeCreateInPool: Records of pool tiny are too small for a Hinge.\n",
                             Zy::kLogDebug));
    EXPECT_TRUE(log.contains("QeldHingeReset: Constraint of kind 2 is not of kind 1 (Hinge).\n", Zy::kLogDebug));
    EXPECT_TRUE(log.contains("QeldHingeReset: Constraint is null.\n", Zy::kLogDebug));
    // Four creations and two resets were refused, with one message for each call.
    EXPECT_EQ(log.size(), 6u);
  }
  // The size check must not leave a record taken from the pool that was too small.
  EXPECT_EQ(QelPoolGetUsed(&tiny), 0);
  EXPECT_TRUE(QeldConstraintIsEnabled(prismatic));
  EXPECT_EQ(prismatic->limitCount, 1);
  // A pool sized for the kind is enough.
  EXPECT_NE(QeldBSJointCreateInPool(&roomy), nullptr);

  // A record given back to its pool is not reset.
  QeldBaseConstraint* gone = QeldBSJointCreateInPool(&roomy);
  QeldConstraintDestroyInPool(gone, &roomy);
  {
    // The pool is terminated only after this block, because the reset still has to look at the
    // released record to find that it is destroyed.
    ZyTest::LogCapture log;
    QeldBSJointReset(gone);
    EXPECT_TRUE(log.contains("QeldBSJointReset: Constraint is destroyed.\n", Zy::kLogDebug));
  }
  QelPoolTerm(&tiny);
  QelPoolTerm(&roomy);
}

}  // namespace
