/*
 * Compares the library's table of joint kinds with a second one written out by hand, then holds
 * the records made by the create functions against it. The tests on a world walk creators(), which
 * lists the functions for each kind, and look up the expected values through expectedOf(), so a
 * new kind needs a row in both lists. Further tests take the created records through enabling,
 * locking, unlocking and resetting. The fixture offers two homes for records: a world, and a
 * separate pool for those that belong to no world.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/LogCapture.h"
#include "QelPool.h"
#include "QeldBaseConstraint.h"
#include "QeldBody.h"
#include "QeldConstraintKind.h"
#include "QeldContact.h"
#include "QeldJointKinds.h"
#include "QeldJoints.h"
#include "QeldLimit.h"
#include "QeldRPROJoint.h"
#include "QeldWheelJoints.h"
#include "QeldWorld.h"
#include "QeldcContact.h"
#include "QeldcGearJointRows.h"
#include "QeldcJointRows.h"
#include "QeldcRPROJointRows.h"
#include "QeldcWheelJointRows.h"

namespace {

constexpr int kL = QELD_LIMIT_LINEAR;
constexpr int kA = QELD_LIMIT_ANGULAR;
constexpr int kD = QELD_LIMIT_DISTANCE;

// Every kind written out by hand, independently of the table: bodies, the rows
// the builders can write (at most 16), the limits (type, axis, slot), whether the lock may
// replace the rows, the builder this library has (null: none yet) and the friction record that
// takes its axes from slot 1 (-1 none).
struct Expected {
  int kind;
  const char* name;
  int bodies;
  int rows;
  std::vector<QeldJointLimitSetup> limits;
  bool lockable;
  QeldcAddRowsFn builder;
  int frictionOnSlot1;
};

// The list is built on the first call and lives until the program ends, so the references handed
// out by expectedOf() stay valid. It has no row for 17.
const std::vector<Expected>& expectedKinds() {
  static const std::vector<Expected> kinds = {
      {0, "BSJoint", 2, 9, {}, true, QeldcAddBSJoint, -1},
      {1, "Hinge", 2, 13, {{kA, 0, 1}}, true, QeldcAddHinge, 3},
      {2, "Prismatic", 2, 13, {{kL, 0, 0}}, true, QeldcAddPrismatic, -1},
      {3, "CarWheel2", 2, 14, {{kL, 0, 0}, {kA, 1, 1}, {kA, 0, 0}}, true, QeldcAddCarWheel2, 4},
      {4, "WheelConstraint", 2, 15, {{kL, 0, 0}, {kL, 1, 0}, {kA, 0, 0}, {kA, 1, 1}}, true, QeldcAddWheelConstraint,
       4},
      {5, "Contact", 2, 6, {}, true, QeldcAddContact, -1},
      {6, "FixedPath", 2, 9, {}, true, QeldcAddFixedPath, -1},
      {7, "RPROJoint", 2, 12, {}, true, QeldcAddRPROJoint, -1},
      {8, "Universal", 2, 14, {{kA, 0, 0}, {kA, 1, 1}}, true, QeldcAddUniversal, 4},
      {9, "Homokinetic", 2, 10, {}, true, QeldcAddHomokinetic, -1},
      {10, "Linear1", 2, 7, {}, true, QeldcAddLinear1, -1},
      {11, "Linear2", 2, 8, {}, true, QeldcAddLinear2, -1},
      {12, "Linear3", 2, 10, {}, true, QeldcAddLinear3, -1},
      {13, "Angular3", 2, 9, {}, true, QeldcAddAngular3, -1},
      {14, "Spring", 2, 8, {{kD, -1, 0}}, true, QeldcAddSpring, -1},
      {15, "ConeLimit", 2, 7, {}, true, QeldcAddConeLimit, -1},
      {16, "GearRatio", 4, 1, {}, true, QeldcAddGearRatio, -1},
      {18, "ScrewJoint", 4, 1, {}, true, QeldcAddScrewJoint, -1},
      {19, "WinchJoint", 4, 2, {}, true, QeldcAddWinchJoint, -1},
      {20, "DoubleWinchJoint", 2, 1, {}, true, QeldcAddDoubleWinchJoint, -1},
      {21, "SumDistance", 6, 1, {}, false, QeldcAddSumDistance, -1},
      {22, "Cylindrical", 2, 14, {{kL, 0, 0}, {kA, 0, 0}}, true, QeldcAddCylindrical, -1},
      {23, "Distance", 2, 7, {}, true, QeldcAddDistance, -1},
      {24, "DoubleHinge", 2, 14, {{kD, 0, 0}, {kA, 0, 0}, {kA, 0, 1}}, true, QeldcAddDoubleHinge, -1},
      {25, "DifferentialJoint", 6, 1, {}, false, QeldcAddDifferential, -1},
      {26, "CoupledDistance", 3, 1, {}, false, QeldcAddCoupledDistance, -1},
      {27, "A1P3Joint", 2, 16, {{kA, 0, 0}, {kL, 0, 0}, {kL, 1, 0}, {kL, 2, 0}}, true, QeldcAddA1P3Joint, -1},
      {28, "A2P3Joint", 2, 16, {{kA, 0, 0}, {kA, 1, 1}, {kL, 0, 0}, {kL, 1, 0}, {kL, 2, 0}}, true, QeldcAddA2P3Joint,
       1},
      {29, "MotorJoint", 2, 2, {{kA, 0, 0}}, true, QeldcAddMotorJoint, -1},
      {30, "UserConstraint", 2, 16, {{kL, 0, 0}, {kL, 1, 0}, {kL, 2, 0}, {kA, 0, 0}, {kA, 1, 0}, {kA, 2, 0}}, false,
       nullptr, -1},
      {31, "GenericConstraint", 6, 13, {}, false, QeldcAddGenericConstraint, -1},
  };
  return kinds;
}

// Searches by id because the gap at 17 shifts the rows after it: kind 18 sits at index 17. An
// unknown id throws, which fails the running test instead of handing back a wrong row.
const Expected& expectedOf(int kind) {
  for (const Expected& e : expectedKinds())
    if (e.kind == kind) return e;
  throw std::out_of_range("kind");
}

TEST(QeldJointKinds, TheTableHoldsEveryKindAsDesigned) {
  // The ids run from 0 to 31 without 17, which makes 31 rows. The count guards the hand-written
  // list, since a row missing there would otherwise leave its kind unchecked.
  ASSERT_EQ(expectedKinds().size(), 31u);
  for (const Expected& e : expectedKinds()) {
    SCOPED_TRACE(e.name);
    const QeldJointKindInfo* k = QeldJointKindGetInfo(e.kind);
    ASSERT_NE(k, nullptr);
    EXPECT_STREQ(k->name, e.name);
    EXPECT_EQ(k->bodyCount, e.bodies);
    EXPECT_EQ(k->rowCapacity, e.rows);
    EXPECT_LE(k->rowCapacity, kQeldConstraintMaxRows);
    // The loop below indexes the expected limits by the table's count. A larger count would read
    // past the end of the vector, so a mismatch ends the test here.
    ASSERT_EQ(k->limitCount, static_cast<int>(e.limits.size()));
    for (int i = 0; i < k->limitCount; ++i) {
      EXPECT_EQ(k->limits[i].type, e.limits[i].type) << "limit " << i;
      EXPECT_EQ(k->limits[i].axisIndex, e.limits[i].axisIndex) << "limit " << i;
      EXPECT_EQ(k->limits[i].referenceSlot, e.limits[i].referenceSlot) << "limit " << i;
    }
    EXPECT_EQ(k->lockable, e.lockable);
    EXPECT_EQ(QeldJointKindIsLockable(e.kind), e.lockable);
    EXPECT_EQ(k->addRows, e.builder);
    EXPECT_EQ(k->frictionOnSlot1, e.frictionOnSlot1);
    // Several kinds take a friction record's axes from slot 1, such as the hinge and the car
    // wheel, but the universal alone carries this flag.
    EXPECT_EQ(k->frictionOnSlot1AtCreationOnly, e.kind == kQeldKindUniversal);
  }
  // No record carries 17, -1 or an id beyond the kinds; 17 still counts in the lock's set.
  for (int kind : {int{kQeldKindUnused17}, int{kQeldKindDestroyed}, int{kQeldKindCount}, -7, 1000}) {
    // An id outside the table, on either side, is answered with null and a size of 0, so callers
    // have to test for that before they use the result.
    EXPECT_EQ(QeldJointKindGetInfo(kind), nullptr) << kind;
    EXPECT_EQ(QeldJointKindRecordSize(kind), 0) << kind;
  }
  // A kind can count as lockable without having a table entry, so this answer cannot be replaced
  // by a look at the info pointer.
  EXPECT_TRUE(QeldJointKindIsLockable(kQeldKindUnused17));
  EXPECT_FALSE(QeldJointKindIsLockable(kQeldKindCount));
  EXPECT_FALSE(QeldJointKindIsLockable(kQeldKindDestroyed));
}

// One record size serves both constraint pools: the largest kind with its limits and kind data.
TEST(QeldJointKinds, TheRecordSizeCoversEveryKind) {
  int largest = 0;
  for (const Expected& e : expectedKinds()) {
    const int size = QeldJointKindRecordSize(e.kind);
    // A lower bound only: the base record plus one QeldcLimit for each limit. The kind data comes
    // on top, and its size differs from kind to kind.
    EXPECT_GE(size, static_cast<int>(sizeof(QeldBaseConstraint) + e.limits.size() * sizeof(QeldcLimit))) << e.name;
    // A pool lays records of this size end to end. Unless the size is a multiple of the alignment,
    // the records after the first could start at misaligned addresses.
    EXPECT_EQ(size % static_cast<int>(alignof(QeldBaseConstraint)), 0) << e.name;
    largest = std::max(largest, size);
  }
  EXPECT_GE(QeldJointKindRecordSize(kQeldKindContact), static_cast<int>(sizeof(QeldContact)));
  // A smaller value would let the largest kind write past its unit in the pool, and a larger one
  // would waste room in every unit, hence the check for equality. The variable and its getter have
  // to agree as well.
  EXPECT_EQ(QeldConstraintUnionSize, largest);
  EXPECT_EQ(getQeldConstraintUnionSize(), largest);
}

// ---- Records made by every create function ----

using WorldCreate = QeldBaseConstraint* (*)(QeldWorld*);
using PoolCreate = QeldBaseConstraint* (*)(QelPool*);

// Gives the contact's create function the WorldCreate signature. The result converts to the base
// pointer in the return statement, which a function pointer of another return type would not do by
// itself.
QeldBaseConstraint* contactCreate(QeldWorld* w) { return QeldContactCreate(w); }

struct Creator {
  int kind;
  WorldCreate onWorld;
  PoolCreate inPool;  // null: made on a world only
};

// One row per kind, in the order of expectedKinds(). The contact, the fixed path and the user
// constraint have no pool function, which leaves 28 kinds that can be made in a pool.
const std::vector<Creator>& creators() {
  static const std::vector<Creator> all = {
      {0, QeldBSJointCreate, QeldBSJointCreateInPool},
      {1, QeldHingeCreate, QeldHingeCreateInPool},
      {2, QeldPrismaticCreate, QeldPrismaticCreateInPool},
      {3, QeldCarWheel2Create, QeldCarWheel2CreateInPool},
      {4, QeldWheelConstraintCreate, QeldWheelConstraintCreateInPool},
      {5, contactCreate, nullptr},
      {6, QeldFixedPathCreate, nullptr},
      {7, QeldRPROJointCreate, QeldRPROCreateInPool},
      {8, QeldUniversalCreate, QeldUniversalCreateInPool},
      {9, QeldHomokineticCreate, QeldHomokineticCreateInPool},
      {10, QeldLinear1Create, QeldLinear1CreateInPool},
      {11, QeldLinear2Create, QeldLinear2CreateInPool},
      {12, QeldLinear3Create, QeldLinear3CreateInPool},
      {13, QeldAngular3Create, QeldAngular3CreateInPool},
      {14, QeldSpringCreate, QeldSpringCreateInPool},
      {15, QeldConeLimitCreate, QeldConeLimitCreateInPool},
      {16, QeldGearRatioCreate, QeldGearRatioCreateInPool},
      {18, QeldScrewJointCreate, QeldScrewJointCreateInPool},
      {19, QeldWinchJointCreate, QeldWinchJointCreateInPool},
      {20, QeldDoubleWinchJointCreate, QeldDoubleWinchJointCreateInPool},
      {21, QeldSumDistanceCreate, QeldSumDistanceCreateInPool},
      {22, QeldCylindricalCreate, QeldCylindricalCreateInPool},
      {23, QeldDistanceCreate, QeldDistanceCreateInPool},
      {24, QeldDoubleHingeCreate, QeldDoubleHingeCreateInPool},
      {25, QeldDifferentialJointCreate, QeldDifferentialJointCreateInPool},
      {26, QeldCoupledDistanceCreate, QeldCoupledDistanceCreateInPool},
      {27, QeldA1P3JointCreate, QeldA1P3JointCreateInPool},
      {28, QeldA2P3JointCreate, QeldA2P3JointCreateInPool},
      {29, QeldMotorJointCreate, QeldMotorJointCreateInPool},
      {30, QeldUserConstraintCreate, nullptr},
      {31, QeldGenericConstraintCreate, QeldGenericConstraintCreateInPool},
  };
  return all;
}

// Writes no rows and reports 0. It serves where a test needs a builder that is not null and does
// not care about the rows.
int noRows(QeldsConstraints*, QeldcConstraintHeader*, const QeldcConstraintParameters*) { return 0; }

class QeldJointKindsWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    world = QeldWorldCreate(4, 40);
    a = QeldBodyCreate(world);
    b = QeldBodyCreate(world);
    QeldBodyEnable(a, true);
    QeldBodyEnable(b, true);
    // Any kind may be created here, so a unit has to be as large as the largest record. Forty
    // units leave room for the 28 loose records that one test makes.
    QelPoolInit(&pool, 40, QeldConstraintUnionSize, 0);
  }
  void TearDown() override {
    // The two are independent: records made in the pool belong to no world, so destroying the
    // world does not reach them, and they go with the pool.
    QeldWorldDestroy(world);
    QelPoolTerm(&pool);
  }

  // The record as the table says, created not enabled and without bodies.
  static void expectAsTable(const QeldBaseConstraint* c, const Expected& e) {
    // Serves records from a world and from the pool alike, which is why it leaves the world
    // pointers to the caller. A failed ASSERT in here leaves this function only, and the calling
    // test goes on.
    EXPECT_EQ(c->header.kind, e.kind);
    EXPECT_EQ(c->header.bodyCount, e.bodies);
    EXPECT_EQ(c->header.rowCapacity, e.rows);
    ASSERT_EQ(c->limitCount, static_cast<int>(e.limits.size()));
    // The function for the limits takes a non-const record, hence the cast; the limits are only
    // read here.
    const QeldcLimit* limits = QeldConstraintGetLimits(const_cast<QeldBaseConstraint*>(c));
    for (int i = 0; i < c->limitCount; ++i) {
      EXPECT_EQ(limits[i].type, e.limits[i].type) << "limit " << i;
      EXPECT_EQ(limits[i].axisIndex, e.limits[i].axisIndex) << "limit " << i;
      EXPECT_EQ(limits[i].referenceSlot, e.limits[i].referenceSlot) << "limit " << i;
    }
    EXPECT_EQ(c->addRows, e.builder);
    // The wheels move their wheel body's friction-direction callback along with the body; the
    // RPRO joint takes its attachment quaternions again from a new body.
    const QeldSetBodiesFn setBodies = e.kind == kQeldKindCarWheel2          ? &QeldCarWheel2SetBodies
                                      : e.kind == kQeldKindWheelConstraint ? &QeldWheelConstraintSetBodies
                                                                           : &BaseConstraintSetBodies;
    EXPECT_EQ(c->setBodiesFn, setBodies);
    // The RPRO joint replaces the setter for one body but keeps the base function for all bodies.
    // The two wheels replace both, and for them the check is merely that the single-body setter is
    // not the base one. All other kinds keep both base functions.
    if (e.kind == kQeldKindRPROJoint)
      EXPECT_EQ(c->setBodyFn, &QeldRPROConstraintSetBody);
    else if (setBodies != &BaseConstraintSetBodies)
      EXPECT_NE(c->setBodyFn, &BaseConstraintSetBody);
    else
      EXPECT_EQ(c->setBodyFn, &BaseConstraintSetBody);
    EXPECT_FALSE(QeldConstraintIsEnabled(c));
    // At most one of the six friction records takes its axes from slot 1: record 3 for the hinge,
    // record 4 for the universal, none for the spring. The others have to stay at slot 0.
    for (int r = 0; r < 6; ++r)
      EXPECT_EQ(c->header.friction[r].getPartReferenceIndex(), r == e.frictionOnSlot1 ? 1 : 0) << "friction " << r;
    // Goes through all slots a record has room for, including those beyond the kind's own body
    // count.
    for (int i = 0; i < kQeldConstraintMaxBodies; ++i) EXPECT_EQ(c->bodies[i], nullptr);
  }

  QeldWorld* world = nullptr;
  QeldBody* a = nullptr;
  QeldBody* b = nullptr;
  QelPool pool;
};

TEST_F(QeldJointKindsWorld, EveryCreateFunctionMakesTheKindOfTheTable) {
  int total = 0;
  for (const Creator& k : creators()) {
    const Expected& e = expectedOf(k.kind);
    SCOPED_TRACE(e.name);
    QeldBaseConstraint* c = k.onWorld(world);
    ASSERT_NE(c, nullptr);
    expectAsTable(c, e);
    EXPECT_EQ(c->world, world);
    // The count has to rise by exactly one with each world create. As the pool creates further
    // down do not raise total, the next pass also shows that loose records are not counted in the
    // world.
    EXPECT_EQ(QeldWorldGetTotalConstraints(world), ++total);
    if (k.kind != kQeldKindContact) {
      EXPECT_EQ(c->setAxisFn, &BaseConstraintSetAxis);
    }
    // The three kinds without a pool function end their pass here; for the others the same
    // expectations are held against a loose record.
    if (!k.inPool) continue;
    QeldBaseConstraint* loose = k.inPool(&pool);
    ASSERT_NE(loose, nullptr);
    expectAsTable(loose, e);
    // A loose record has neither a world nor a world's pool to go back to, and this is what sets
    // it apart from one created on a world.
    EXPECT_EQ(loose->world, nullptr);
    EXPECT_EQ(loose->worldPool, nullptr);
  }
  // All 31 kinds less the contact, the fixed path and the user constraint: 28 units, one for each
  // pool create.
  EXPECT_EQ(QelPoolGetUsed(&pool), 28);
}

// The motor joint has a world create of its own; the cone limit's creates a cone limit.
TEST_F(QeldJointKindsWorld, TheMotorAndTheConeLimitEachHaveTheirWorldCreate) {
  QeldBaseConstraint* motor = QeldMotorJointCreate(world);
  QeldBaseConstraint* cone = QeldConeLimitCreate(world);
  EXPECT_EQ(QeldConstraintGetTypeId(motor), kQeldKindMotorJoint);
  EXPECT_EQ(QeldConstraintGetTypeId(cone), kQeldKindConeLimit);
  EXPECT_EQ(QeldWorldGetTotalConstraints(world), 2);
  // Both go back to the world's pool.
  QeldConstraintDestroy(motor);
  QeldConstraintDestroy(cone);
  EXPECT_EQ(QeldWorldGetTotalConstraints(world), 0);
  // The constraint count above could drop while the memory stayed taken; this shows that both
  // units really went back.
  EXPECT_EQ(QelPoolGetUsed(&world->constraintPool), 0);
}

// Every joint kind either has its builder or is refused at enabling, at error level.
TEST_F(QeldJointKindsWorld, EnablingAKindWithoutABuilderIsRefused) {
  for (const Creator& k : creators()) {
    const Expected& e = expectedOf(k.kind);
    SCOPED_TRACE(e.name);
    QeldBaseConstraint* c = k.onWorld(world);
    // Fills slots 0 and 1 for every kind, even those with more, such as the sum of distances with
    // its 6. The empty slots beyond do not keep a kind from being enabled.
    QeldConstraintSetBodies(c, a, b);
    // Created anew in each pass, so that a message logged for one kind cannot satisfy the check
    // for the next.
    ZyTest::LogCapture log;
    QeldConstraintEnable(c);
    EXPECT_EQ(QeldConstraintIsEnabled(c), e.builder ? 1 : 0);
    const std::string refusal = "QeldConstraintEnable: Constraint of kind " + std::to_string(e.kind) +
                                " has no row builder.\n";
    EXPECT_EQ(log.contains(refusal, Zy::kLogError), e.builder == nullptr);
    // A refused constraint must not be left half enabled: its first body node is still unset.
    if (!e.builder) {
      EXPECT_EQ(c->bodyNodes[0], nullptr);
    }
    // Called for the refused kind too, which has nothing to undo. The count of 0 after the loop
    // shows that no constraint remained enabled.
    QeldConstraintDisable(c);
  }
  EXPECT_EQ(QeldWorldGetEnabledConstraints(world), 0);
}

// The user constraint is refused until the user gives it a builder.
TEST_F(QeldJointKindsWorld, AUserConstraintIsEnabledOnceItsBuilderIsSet) {
  QeldBaseConstraint* user = QeldUserConstraintCreate(world);
  // One body is enough here; the other slot is left empty.
  QeldConstraintSetBodies(user, a, nullptr);
  QeldConstraintEnable(user);
  EXPECT_FALSE(QeldConstraintIsEnabled(user));
  // The builder goes straight into the record. Enabling looks at this field at the time of the
  // call, so the same constraint that was refused above is accepted now.
  user->addRows = noRows;
  QeldConstraintEnable(user);
  EXPECT_TRUE(QeldConstraintIsEnabled(user));
  EXPECT_EQ(QeldWorldGetEnabledConstraints(world), 1);
}

// The lock takes the rows of every lockable kind as created, and unlocking gives back the
// kind's own builder; a kind whose builder this library lacks stays locked, so that it keeps
// rows to build while enabled.
TEST_F(QeldJointKindsWorld, EveryLockableKindLocksAndUnlocks) {
  for (const Creator& k : creators()) {
    const Expected& e = expectedOf(k.kind);
    SCOPED_TRACE(e.name);
    QeldBaseConstraint* c = k.onWorld(world);
    // The table's flag is not enough: the record must also have room for at least 6 rows. The
    // contact, with exactly 6, can be locked, while the gear ratio has the flag but just 1 row and
    // is refused.
    const bool lockable = e.lockable && e.rows > 5;
    EXPECT_EQ(QeldConstraintIsLockableConstraint(c), lockable ? 1 : 0);
    {
      // The capture is confined to this block, so it sees the messages of the lock attempt and
      // none from the enabling further down.
      ZyTest::LogCapture log;
      EXPECT_EQ(QeldConstraintLockConstraint(c), lockable ? 1 : 0);
      EXPECT_EQ(log.contains("QeldConstraintLockConstraint: (no owner) not supported on this constraint\n",
                             Zy::kLogDebug),
                !lockable);
    }
    EXPECT_EQ(QeldConstraintIsLockedConstraint(c), lockable ? 1 : 0);
    if (!lockable) {
      // A refused lock leaves the builder as it was, which for the user constraint means still
      // null.
      EXPECT_EQ(c->addRows, e.builder);
      continue;
    }
    EXPECT_EQ(c->addRows, &QeldcAddLockJoint);
    // Locked, every lockable kind can be enabled.
    QeldConstraintSetBodies(c, a, b);
    // The lock's builder stands in the record at this point, so enabling finds rows to build
    // whatever the kind's own builder is.
    QeldConstraintEnable(c);
    EXPECT_TRUE(QeldConstraintIsEnabled(c));
    QeldConstraintDisable(c);
    // Unlocking is done after the constraint is disabled, so the builder is not exchanged while
    // the world still counts it as enabled.
    QeldConstraintUnlockConstraint(c);
    EXPECT_EQ(QeldConstraintIsLockedConstraint(c), e.builder ? 0 : 1);
    EXPECT_EQ(c->addRows, e.builder ? e.builder : &QeldcAddLockJoint);
  }
}

// Kinds 0, 1, 8 and 9 join their attachment points along the world axes until a slot is named;
// the reset keeps the slot.
TEST_F(QeldJointKindsWorld, TheLinearAxisReferenceSlotIsMinusOneUntilSet) {
  // The question can be put to any kind: those without such a slot in their data answer −1 as
  // well, the same as a kind whose slot has not been named yet.
  for (const Creator& k : creators()) {
    QeldBaseConstraint* c = k.onWorld(world);
    EXPECT_EQ(QeldJointGetLinearAxisReferenceSlot(&c->header), -1) << expectedOf(k.kind).name;
  }
  QeldBaseConstraint* hinge = QeldHingeCreate(world);
  // The slot is written into the kind data directly, and each kind needs the cast to its own
  // struct. Both are read back below through the one function that takes a header.
  static_cast<QeldLinearAxisReferenceData*>(QeldConstraintGetKindData(hinge))->linearAxisReferenceSlot = 1;
  QeldBaseConstraint* universal = QeldUniversalCreate(world);
  // Slot 0 is a named slot like any other, so code that tests whether one was set has to compare
  // with −1 and not with 0.
  static_cast<QeldUniversalData*>(QeldConstraintGetKindData(universal))->linearAxisReferenceSlot = 0;
  QeldHingeReset(hinge);
  QeldUniversalReset(universal);
  EXPECT_EQ(QeldJointGetLinearAxisReferenceSlot(&hinge->header), 1);
  EXPECT_EQ(QeldJointGetLinearAxisReferenceSlot(&universal->header), 0);
  // Going from a constraint to its header and back has to give the same address, as functions that
  // receive only the header rely on this to reach the rest of the record.
  EXPECT_EQ(QeldConstraintFromHeader(&hinge->header), hinge);
  ZyTest::LogCapture log;
  // A null header gives the same −1 as a slot that was not named; only the debug message tells the
  // two apart.
  EXPECT_EQ(QeldJointGetLinearAxisReferenceSlot(nullptr), -1);
  EXPECT_TRUE(log.contains("QeldJointGetLinearAxisReferenceSlot: Header is null.\n", Zy::kLogDebug));
}

}  // namespace
