// The fixed path's velocities, the user constraint's function and data, and the generic
// constraint's owner and kinematic update, on a world of two awake bodies.
#include <gtest/gtest.h>

#include <cfloat>
#include <limits>
#include <numbers>
#include <vector>

#include "QelPool.h"
#include "QeldBaseConstraint.h"
#include "QeldBody.h"
#include "QeldConstraintKind.h"
#include "QeldJointKinds.h"
#include "QeldJoints.h"
#include "QeldLimit.h"
#include "QeldPathUserGenericJoints.h"
#include "QeldWorld.h"
#include "QeldWorldStep.h"
#include "QeldsConstraints.h"
#include "support/LogCapture.h"
#include "support/RefusalTable.h"

// The high layer's side of the generic constraint's kinematic update, as a test double: it
// records whom it was asked to update, with which step.
namespace {
struct OwnerCall {
  Zy::ZyGenericConstraint* owner;
  double h;
};
std::vector<OwnerCall> gOwnerCalls;
}  // namespace
void QeldGenericConstraintOwnerUpdateKinematic(Zy::ZyGenericConstraint* owner, double h) {
  gOwnerCalls.push_back({owner, h});
}

namespace {

class PathUserGenericTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gOwnerCalls.clear();
    world = QeldWorldCreate(2, 8);
    a = awakeBody();
    b = awakeBody();
  }
  QeldBody* awakeBody() {
    QeldBody* body = QeldBodyCreate(world);
    QeldBodyEnable(body, true);
    return body;
  }
  void TearDown() override { QeldWorldDestroy(world); }

  static std::vector<double> velocity(const QeldBaseConstraint* c, int slot) {
    std::vector<double> v(3, -1.0);
    QeldFixedPathGetVelocity(c, slot, v.data());
    return v;
  }
  // A stand-in for the owning high-level constraint: only its address is used.
  Zy::ZyGenericConstraint* owner() { return reinterpret_cast<Zy::ZyGenericConstraint*>(&ownerStandIn); }

  QeldWorld* world = nullptr;
  QeldBody* a = nullptr;
  QeldBody* b = nullptr;
  int ownerStandIn = 0;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
};

// Slot 0 names the first path velocity, every other slot the second; a reset stops both.
TEST_F(PathUserGenericTest, TheFixedPathKeepsOneVelocityPerSlotUntilReset) {
  QeldBaseConstraint* path = QeldFixedPathCreate(world);
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(velocity(path, 0), (std::vector<double>{0.0, 0.0, 0.0}));
  QeldFixedPathSetVelocity(path, 0, -1.0, 0.5, 4.0);
  QeldFixedPathSetVelocity(path, 7, 1.0, 2.0, 3.0);
  EXPECT_EQ(velocity(path, 0), (std::vector<double>{-1.0, 0.5, 4.0}));
  EXPECT_EQ(velocity(path, 1), (std::vector<double>{1.0, 2.0, 3.0}));
  EXPECT_EQ(velocity(path, -3), velocity(path, 1));
  QeldFixedPathReset(path);
  EXPECT_EQ(velocity(path, 0), (std::vector<double>{0.0, 0.0, 0.0}));
  EXPECT_EQ(velocity(path, 1), (std::vector<double>{0.0, 0.0, 0.0}));
}

// Each refused call logs its one message and leaves the record as it was.
TEST_F(PathUserGenericTest, BadFixedPathVelocitiesAreRefused) {
  QeldBaseConstraint* path = QeldFixedPathCreate(world);
  QeldBaseConstraint* hinge = QeldHingeCreate(world);
  QeldFixedPathSetVelocity(path, 1, 1.0, 2.0, 3.0);
  const auto second = [&] { return velocity(path, 1)[1]; };
  const ZyTest::Refusal cases[] = {
      {"QeldFixedPathSetVelocity: Values must be finite.\n", [&] { QeldFixedPathSetVelocity(path, 1, 0.0, nan, 0.0); },
       second},
      {"QeldFixedPathSetVelocity: Values must be finite.\n", [&] { QeldFixedPathSetVelocity(path, 1, 0.0, 0.0, -inf); },
       second},
      {"QeldFixedPathSetVelocity: Constraint of kind 1 is not of kind 6 (FixedPath).\n",
       [&] { QeldFixedPathSetVelocity(hinge, 1, 9.0, 9.0, 9.0); }, second},
      {"QeldFixedPathSetVelocity: Constraint is null.\n", [&] { QeldFixedPathSetVelocity(nullptr, 1, 9.0, 9.0, 9.0); },
       second},
      {"QeldFixedPathGetVelocity: Output is null.\n", [&] { QeldFixedPathGetVelocity(path, 1, nullptr); }, second},
  };
  ZyTest::expectRefused(cases, path, QeldJointKindRecordSize(kQeldKindFixedPath));
  double out[3] = {5.0, 5.0, 5.0};
  ZyTest::LogCapture log;
  QeldFixedPathGetVelocity(hinge, 0, out);
  EXPECT_TRUE(log.contains("QeldFixedPathGetVelocity: Constraint of kind 1 is not of kind 6 (FixedPath).\n",
                           Zy::kLogDebug));
  EXPECT_EQ(out[0], 5.0);
}

int oneRow(QeldsConstraints*, QeldcConstraintHeader*, const QeldcConstraintParameters*) { return 1; }

// A new user constraint: six coordinates in slot 0's frame, the last rotation between active
// stops at ±π with a motor velocity of 20, no function and no data. Function and data are the
// user's and a reset keeps them.
TEST_F(PathUserGenericTest, AUserConstraintHoldsTheFunctionAndDataItIsGiven) {
  QeldBaseConstraint* user = QeldUserConstraintCreate(world);
  ASSERT_NE(user, nullptr);
  ASSERT_EQ(QeldConstraintGetLimitCount(user), 6);
  QeldcLimit* last = QeldConstraintGetIndexedLimit(user, 5);
  EXPECT_EQ(QeldLimitGetState(last), QELD_LIMIT_ACTIVE);
  EXPECT_EQ(QeldSingleLimitGetStop(QeldLimitGetLowerLimit(last)), -std::numbers::pi);
  EXPECT_EQ(QeldSingleLimitGetStop(QeldLimitGetUpperLimit(last)), std::numbers::pi);
  EXPECT_EQ(QeldLimitGetMotorDesiredVelocity(last), 20.0);
  EXPECT_EQ(QeldUserConstraintGetFunction(user), nullptr);
  EXPECT_EQ(QeldUserConstraintGetConstraintData(user), nullptr);

  int data = 0;
  QeldUserConstraintSetFunction(user, oneRow);
  QeldUserConstraintSetConstraintData(user, &data);
  QeldUserConstraintReset(user);
  EXPECT_EQ(QeldUserConstraintGetFunction(user), &oneRow);
  EXPECT_EQ(QeldUserConstraintGetConstraintData(user), &data);
  QeldConstraintSetBodies(user, a, b);
  QeldConstraintEnable(user);
  EXPECT_TRUE(QeldConstraintIsEnabled(user));

  QeldBaseConstraint* hinge = QeldHingeCreate(world);
  const QeldcAddRowsFn hingeRows = hinge->addRows;
  ZyTest::LogCapture log;
  QeldUserConstraintSetFunction(hinge, oneRow);
  QeldUserConstraintSetConstraintData(hinge, &data);
  EXPECT_EQ(QeldUserConstraintGetFunction(hinge), nullptr);
  EXPECT_EQ(QeldUserConstraintGetConstraintData(nullptr), nullptr);
  EXPECT_EQ(hinge->addRows, hingeRows);
  EXPECT_EQ(log.count("QeldUserConstraintSetFunction: Constraint of kind 1 is not of kind 30 (UserConstraint).\n"), 1u);
  EXPECT_EQ(log.count("QeldUserConstraintGetConstraintData: Constraint is null.\n"), 1u);
  EXPECT_EQ(log.size(), 4u);
}

// Made in a pool or on a world, a generic constraint starts without an owner and with its own
// kinematic update; a reset keeps the owner.
TEST_F(PathUserGenericTest, AGenericConstraintKeepsItsOwnerThroughAReset) {
  QelPool pool;
  QelPoolInit(&pool, 2, QeldConstraintUnionSize, 0);
  for (QeldBaseConstraint* c : {QeldGenericConstraintCreate(world), QeldGenericConstraintCreateInPool(&pool)}) {
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(QeldGenericConstraintGetZyPointer(c), nullptr);
    EXPECT_EQ(c->kinematicUpdate, &QeldGenericConstraintUpdateKinematic);
    QeldGenericConstraintSetZyPointer(c, owner());
    QeldGenericConstraintReset(c);
    EXPECT_EQ(QeldGenericConstraintGetZyPointer(c), owner());
    EXPECT_EQ(c->kinematicUpdate, &QeldGenericConstraintUpdateKinematic);
  }
  QelPoolTerm(&pool);
}

// Registered for kinematic updates, the constraint hands the world's step to its owner. Without
// an owner, or with a step that means nothing, nothing is called.
TEST_F(PathUserGenericTest, TheGenericKinematicUpdateGoesToTheOwner) {
  QeldBaseConstraint* c = QeldGenericConstraintCreate(world);
  QeldConstraintSetBodies(c, a, b);
  QeldConstraintSetNeedKinematicUpdate(c, 1);
  QeldConstraintEnable(c);
  {
    ZyTest::LogCapture log;
    QeldWorldUpdateKinematicConstraint(world, 0.01);
    EXPECT_TRUE(gOwnerCalls.empty());
    EXPECT_TRUE(log.contains("QeldGenericConstraintUpdateKinematic: The constraint has no owner to update.\n",
                             Zy::kLogDebug));
  }
  QeldGenericConstraintSetZyPointer(c, owner());
  QeldWorldUpdateKinematicConstraint(world, 0.01);
  ASSERT_EQ(gOwnerCalls.size(), 1u);
  EXPECT_EQ(gOwnerCalls[0].owner, owner());
  EXPECT_EQ(gOwnerCalls[0].h, 0.01);

  ZyTest::LogCapture log;
  for (double h : {-0.01, nan, inf}) QeldGenericConstraintUpdateKinematic(c, h);
  QeldGenericConstraintUpdateKinematic(QeldHingeCreate(world), 0.01);
  EXPECT_EQ(gOwnerCalls.size(), 1u);
  EXPECT_EQ(log.count("QeldGenericConstraintUpdateKinematic: The time step must be finite and not negative.\n"), 3u);
  EXPECT_TRUE(log.contains(
      "QeldGenericConstraintUpdateKinematic: Constraint of kind 1 is not of kind 31 (GenericConstraint).\n"));
}

}  // namespace
