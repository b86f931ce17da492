// Parts merged into rigid islands: momentum kept by a merge, the island's control and solver
// group, the tree when parts leave, refusals, members' own bodies kept out of the step, and the
// merged paths of forces, kinematic moves and the members' following of the root.
#include <Zy/ZyBallAndSocket>
#include <Zy/ZyBox>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyConstraintAttachmentCheck>
#include <Zy/ZyDynamicsContact>
#include <Zy/ZyFrame>
#include <Zy/ZyMassProperties>
#include <Zy/ZyPart>
#include <Zy/ZyPartMergeData>
#include <Zy/ZyPartMerging>
#include <Zy/ZyPlane>
#include <Zy/ZyUniverse>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <vector>

#include "QeldBaseConstraint.h"
#include "QeldBody.h"
#include "support/LogCapture.h"
#include "support/MergeScene.h"

namespace {

using Zy::ZyFrame;
using Zy::ZyPart;
using Zy::ZyPartMerging;
using Zy::ZyTransform;
using Zy::ZyUniverse;
using Vector3 = ZyPart::Vector3;
using Event = ZyUniverse::eIntersectEventType;

constexpr double kTight = 1e-12;

using ZyTest::expectMergedInertia;
using ZyTest::expectNear;

class ZyPartMergeTest : public ZyTest::MergeScene {
 protected:

  // A dynamic part of mass m and inertia diag(1, 1, 1) at p, in the universe.
  ZyPart* dynamicPart(double m, const Vector3& p, const char* name) {
    auto* part = new ZyPart(m);
    static const double kUnit[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    part->setMassAndInertia(m, kUnit);
    part->setPosition(p[0], p[1], p[2]);
    part->setName(name);
    EXPECT_TRUE(universe->addPart(part));
    return part;
  }
  ZyPart* controlled(ZyPart::EntityControlTypeEnum control, const Vector3& p, const char* name) {
    ZyPart* part = dynamicPart(1.0, p, name);
    part->setControl(control);
    return part;
  }
  static void step(int n) {
    for (int i = 0; i < n; ++i) ZyFrame::instance()->step();
  }
  // A static plane through the origin, and two 1 kg unit boxes at (dx·i, 0, z) for i = 0, 1.
  void groundAndTwoBoxes(double dx, double z, ZyPart* (&boxes)[2]) {
    auto* ground = new ZyPart();
    ground->setName("ground");
    universe->addPart(ground);
    ground->setControl(ZyPart::kControlStatic);
    ground->addCollisionGeometry(new Zy::ZyCollisionGeometry(new Zy::ZyPlane));
    for (int i = 0; i < 2; ++i) {
      boxes[i] = new ZyPart(1.0);
      boxes[i]->setName(i ? "right" : "left");
      boxes[i]->setPosition(dx * i, 0.0, z);
      universe->addPart(boxes[i]);
      boxes[i]->addCollisionGeometry(new Zy::ZyCollisionGeometry(new Zy::ZyBox(1.0, 1.0, 1.0)));
    }
  }
  static Vector3 mergedCOM(const ZyPart* p) { return p->getMergedMassProperties()->getCOMPositionAbsolute(); }

};

// A 2 kg at the origin moving (1, 0, 0), B 1 kg at (0, 3, 0) at rest: the island of mass 3 about
// (0, 1, 0) has I = diag(1 + 1 + 2·1 + 1·4, 2, 8), v = 2/3 and L = (0, −1, 0) × (2, 0, 0) = (0, 0, 2),
// so w = 2/8 about z. B's own body moves with the island at its place: v + w × (0, 2, 0).
TEST_F(ZyPartMergeTest, MergeBetweenStepsKeepsLinearAndAngularMomentum) {
  ZyPart* a = dynamicPart(2.0, Vector3(0, 0, 0), "A");
  ZyPart* b = dynamicPart(1.0, Vector3(0, 3, 0), "B");
  a->setLinearVelocity(Vector3(1, 0, 0));
  ASSERT_TRUE(ZyPart::merge(a, b));
  EXPECT_TRUE(a->isMergeRoot());
  EXPECT_EQ(b->getMergeRoot(), a);
  EXPECT_TRUE(a->isMerged());
  EXPECT_TRUE(b->isMerged());
  EXPECT_NEAR(a->getMergedMassProperties()->getMass(), 3.0, kTight);
  expectNear(mergedCOM(a), Vector3(0, 1, 0), kTight, "centre of mass");
  expectMergedInertia(a, Vector3(8, 2, 8), kTight);
  expectNear(a->getLinearVelocity(), Vector3(2.0 / 3.0, 0, 0), kTight, "v");
  expectNear(a->getAngularVelocity(), Vector3(0, 0, 0.25), kTight, "w");
  expectNear(b->getLinearVelocity(), Vector3(2.0 / 3.0 - 0.5, 0, 0), kTight, "member v");
  EXPECT_EQ(b->getRootQeldBody(), a->getQeldBody());
  EXPECT_EQ(b->getMass(), 1.0) << "the member keeps its own mass";
}

// The island takes the control of highest priority (static over animated over dynamic) and the
// motion of its animated side, none for static.
TEST_F(ZyPartMergeTest, IslandTakesTheControlOfHighestPriority) {
  struct Case {
    const char* name;
    ZyPart::EntityControlTypeEnum other;
    Vector3 otherVelocity, dynamicVelocity, islandVelocity;
  };
  const Case cases[] = {
      {"dynamic with static", ZyPart::kControlStatic, Vector3(), Vector3(1, 0, 0), Vector3()},
      {"animated with dynamic", ZyPart::kControlAnimated, Vector3(0, 0, 1), Vector3(), Vector3(0, 0, 1)},
  };
  double x = 0.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZyPart* dynamic = dynamicPart(1.0, Vector3(x, 0, 0), "dynamic");
    ZyPart* other = controlled(c.other, Vector3(x, 2, 0), "other");
    x += 10.0;
    dynamic->setLinearVelocity(c.dynamicVelocity);
    other->setLinearVelocity(c.otherVelocity);
    ASSERT_TRUE(ZyPart::merge(dynamic, other));
    EXPECT_EQ(dynamic->getMergeRoot(), other) << "the part of higher priority receives";
    EXPECT_EQ(dynamic->getEffectiveControl(), c.other);
    EXPECT_EQ(other->getEffectiveControl(), c.other);
    EXPECT_EQ(dynamic->getControl(), ZyPart::kControlDynamic) << "the requested control stays";
    expectNear(other->getLinearVelocity(), c.islandVelocity, kTight, "island v");
    expectNear(other->getAngularVelocity(), Vector3(), kTight, "island w");
    EXPECT_FALSE(QeldBodyIsEnabled(dynamic->getQeldBody()));
  }
}

// A frozen member holds its island static; once it leaves, the rest takes the highest control
// left (animated over dynamic) and the frozen part stays static alone.
TEST_F(ZyPartMergeTest, FrozenMemberMakesTheIslandStaticUntilItLeaves) {
  ZyPart* a = dynamicPart(1.0, Vector3(0, 0, 0), "a");
  ZyPart* b = dynamicPart(1.0, Vector3(1, 0, 0), "b");
  ZyPart* c = controlled(ZyPart::kControlAnimated, Vector3(2, 0, 0), "c");
  ASSERT_TRUE(ZyPart::merge(a, b));
  ASSERT_TRUE(ZyPart::merge(a, c));
  EXPECT_EQ(a->getEffectiveControl(), ZyPart::kControlAnimated);
  b->freeze(true);
  for (ZyPart* p : {a, b, c}) EXPECT_EQ(p->getEffectiveControl(), ZyPart::kControlStatic) << p->getName();
  b->unMerge(true);
  EXPECT_FALSE(b->isMerged());
  EXPECT_EQ(b->getEffectiveControl(), ZyPart::kControlStatic);
  for (ZyPart* p : {a, c}) EXPECT_EQ(p->getEffectiveControl(), ZyPart::kControlAnimated) << p->getName();
}

TEST_F(ZyPartMergeTest, IslandBodyTakesTheSmallestSolverGroup) {
  ZyPart* a = dynamicPart(1.0, Vector3(0, 0, 0), "a");
  ZyPart* b = dynamicPart(1.0, Vector3(1, 0, 0), "b");
  a->setSolverGroup(4);
  b->setSolverGroup(2);
  ASSERT_TRUE(ZyPart::merge(a, b));
  EXPECT_EQ(QeldBodyGetUserGroup(a->getRootQeldBody()), 2);
  EXPECT_EQ(b->getEffectiveSolverGroup(), 2);
  b->setSolverGroup(9);
  EXPECT_EQ(a->getEffectiveSolverGroup(), 4);
  b->unMerge(true);
  EXPECT_EQ(b->getEffectiveSolverGroup(), 9) << "alone again, its own group";
  EXPECT_EQ(a->getEffectiveSolverGroup(), 4);
}

// Unmerging the root of a three-part island: its first child (the last merged) carries the
// rest; the root is alone with its own mass and control.
TEST_F(ZyPartMergeTest, UnmergingTheRootLeavesTheRestUnderItsFirstChild) {
  ZyPart* a = dynamicPart(2.0, Vector3(0, 0, 0), "a");
  ZyPart* b = dynamicPart(1.0, Vector3(1, 0, 0), "b");
  ZyPart* c = dynamicPart(1.0, Vector3(0, 1, 0), "c");
  a->setControl(ZyPart::kControlAnimated);
  ASSERT_TRUE(ZyPart::merge(a, b));
  ASSERT_TRUE(ZyPart::merge(a, c));
  EXPECT_EQ(a->unMerge(true), c);
  EXPECT_EQ(b->getMergeRoot(), c);
  EXPECT_TRUE(c->isMergeRoot());
  EXPECT_FALSE(a->isMerged());
  EXPECT_EQ(a->getMergedMassProperties()->getMass(), 2.0);
  EXPECT_EQ(a->getEffectiveControl(), ZyPart::kControlAnimated);
  EXPECT_EQ(c->getEffectiveControl(), ZyPart::kControlDynamic) << "the rest recomputes its control";
  EXPECT_NEAR(c->getMergedMassProperties()->getMass(), 2.0, kTight);
  expectNear(mergedCOM(c), Vector3(0.5, 0.5, 0), kTight, "rest's centre of mass");
  EXPECT_EQ(a->getRootQeldBody(), a->getQeldBody());
  EXPECT_EQ(b->getRootQeldBody(), c->getQeldBody());
}

// A linked member stays through an unforced unmerge; forced, it leaves and the island keeps the
// rest.
TEST_F(ZyPartMergeTest, LinkedMemberLeavesOnlyWhenForced) {
  ZyPart* a = dynamicPart(1.0, Vector3(0, 0, 0), "a");
  ZyPart* b = dynamicPart(1.0, Vector3(1, 0, 0), "b");
  ZyPart* c = dynamicPart(1.0, Vector3(2, 0, 0), "c");
  ASSERT_NE(ZyPartMerging::addLink(a, b).id, 0u);
  ASSERT_NE(ZyPartMerging::addLink(b, c).id, 0u);
  EXPECT_EQ(b->unMerge(false), a);
  EXPECT_EQ(b->getMergeRoot(), a);
  EXPECT_NEAR(a->getMergedMassProperties()->getMass(), 3.0, kTight);
  EXPECT_EQ(b->unMerge(true), a);
  EXPECT_TRUE(b->isMergeRoot());
  EXPECT_FALSE(b->isMerged());
  EXPECT_EQ(c->getMergeRoot(), a);
  EXPECT_NEAR(a->getMergedMassProperties()->getMass(), 2.0, kTight);
}

TEST_F(ZyPartMergeTest, MergeRefusesNullAndPartsOfDifferentUniversesAndTakesItselfAsDone) {
  ZyPart* a = dynamicPart(1.0, Vector3(0, 0, 0), "a");
  EXPECT_TRUE(ZyPart::merge(a, a));
  EXPECT_EQ(a->_getMergeData(), nullptr) << "merging a part with itself makes no merge data";
  auto* elsewhere = new ZyUniverse(10, 100, nullptr);
  ZyFrame::instance()->addUniverse(elsewhere);
  auto* far = new ZyPart(1.0);
  far->setName("far");
  elsewhere->addPart(far);
  auto* loose = new ZyPart(1.0);
  ZyTest::LogCapture log(Zy::kLogDebug);
  EXPECT_FALSE(ZyPart::merge(nullptr, a));
  EXPECT_FALSE(ZyPart::merge(a, nullptr));
  EXPECT_TRUE(log.contains("ZyPart::merge: part is null.\n"));
  EXPECT_FALSE(ZyPart::merge(a, far));
  EXPECT_TRUE(log.contains("ZyPart::merge: parts a and far are in different universes.\n"));
  EXPECT_FALSE(ZyPart::merge(loose, a));
  EXPECT_EQ(ZyPartMerging::addLink(a, far), ZyPartMerging::kInvalidLink);
  EXPECT_FALSE(a->isMerged());
  EXPECT_FALSE(far->isMerged());
  delete loose;
}

// An intersect subscriber runs while the universe steps: the merge is refused, islands unchanged.
struct MergingSubscriber : ZyUniverse::IntersectSubscriber {
  ZyPart* a = nullptr;
  ZyPart* b = nullptr;
  int calls = 0;
  bool merged = true;
  void notifyDisjoint(Event, Zy::ZyIntersectResult*) override {}
  void notifyIntersect(Event, Zy::ZyIntersectResult*, Zy::ZyDynamicsResponseInput*) override {
    ++calls;
    merged = merged && ZyPart::merge(a, b);
  }
};

TEST_F(ZyPartMergeTest, MergeFromAnIntersectSubscriberIsRefused) {
  ZyPart* a = dynamicPart(1.0, Vector3(0, 0, 5), "a");
  ZyPart* b = dynamicPart(1.0, Vector3(0.5, 0, 5), "b");
  for (ZyPart* p : {a, b}) p->addCollisionGeometry(new Zy::ZyCollisionGeometry(new Zy::ZyBox(1.0, 1.0, 1.0)));
  MergingSubscriber subscriber;
  subscriber.a = a;
  subscriber.b = b;
  universe->addIntersectSubscriber(ZyUniverse::kResponseRigidBody, ZyUniverse::kResponseRigidBody,
                                   ZyUniverse::kFirstIntersection, &subscriber, 0);
  ZyTest::LogCapture log(Zy::kLogDebug);
  step(1);
  ASSERT_GT(subscriber.calls, 0);
  EXPECT_FALSE(subscriber.merged);
  EXPECT_TRUE(log.contains(
      "ZyPartMergeData::merge: cannot be called while stepping universe (check intersect subscribers).\n"));
  EXPECT_FALSE(a->isMerged());
  EXPECT_FALSE(b->isMerged());
  EXPECT_EQ(b->getRootQeldBody(), b->getQeldBody());
  universe->removeIntersectSubscriber(ZyUniverse::kResponseRigidBody, ZyUniverse::kResponseRigidBody,
                                      ZyUniverse::kFirstIntersection, &subscriber);
}

// A member's own body is out of the step whatever wakes it, and back when the part leaves.
TEST_F(ZyPartMergeTest, MemberBodyStaysOutOfTheStepUntilThePartLeaves) {
  ZyPart* a = dynamicPart(1.0, Vector3(0, 0, 0), "a");
  ZyPart* b = dynamicPart(1.0, Vector3(1, 0, 0), "b");
  ASSERT_TRUE(ZyPart::merge(a, b));
  QeldBody* own = b->getQeldBody();
  EXPECT_FALSE(QeldBodyIsEnabled(own));
  b->wakeDynamics(true);
  b->addForce(Vector3(1, 0, 0));
  b->setControl(ZyPart::kControlAnimated);
  b->setControl(ZyPart::kControlDynamic);
  universe->setGravity(Vector3(0, 0, -1));
  step(3);
  EXPECT_FALSE(QeldBodyIsEnabled(own));
  EXPECT_TRUE(b->isDynamicsAwake()) << "through the root's body";
  std::vector<ZyPart*> visited;
  for (auto it = universe->dynamicPartBegin(); it != universe->dynamicPartEnd(); ++it) visited.push_back(*it);
  EXPECT_EQ(visited, std::vector<ZyPart*>{a}) << "the island is visited once, at its root";
  b->unMerge(true);
  EXPECT_TRUE(QeldBodyIsEnabled(own));
  EXPECT_TRUE(b->isDynamicsAwake());
}

// The member's pushes reach the root body: F, and the moment r × F about the island's centre of
// mass (here r = (1, 0, 0) − (0.5, 0, 0)), besides its own torque.
TEST_F(ZyPartMergeTest, MemberForceReachesTheRootBodyWithItsLeverArm) {
  ZyPart* a = dynamicPart(1.0, Vector3(0, 0, 0), "a");
  ZyPart* b = dynamicPart(1.0, Vector3(1, 0, 0), "b");
  ASSERT_TRUE(ZyPart::merge(a, b));
  b->addForce(Vector3(0, 2, 0));
  b->addTorque(Vector3(0, 0, 0.25));
  a->_forwardForces();
  b->_forwardForces();
  const _QeldsBody& root = a->getQeldBody()->solverBody;
  expectNear(Vector3(root.force), Vector3(0, 2, 0), kTight, "force");
  expectNear(Vector3(root.torque), Vector3(0, 0, 0.5 * 2 + 0.25), kTight, "torque");
  const _QeldsBody& own = b->getQeldBody()->solverBody;
  expectNear(Vector3(own.force), Vector3(), 0.0, "member body's force");
  EXPECT_EQ(b->getForce(), Vector3());
}

// A member's new mass or place reaches its island: the island's sum follows, and a member moved
// by setTransform rejoins its island at the new place.
TEST_F(ZyPartMergeTest, MassAndPoseChangesOfAMemberReachTheIsland) {
  ZyPart* a = dynamicPart(1.0, Vector3(0, 0, 0), "a");
  ZyPart* b = dynamicPart(1.0, Vector3(2, 0, 0), "b");
  ASSERT_TRUE(ZyPart::merge(a, b));
  b->setMass(3.0);
  EXPECT_NEAR(a->getMergedMassProperties()->getMass(), 4.0, kTight);
  expectNear(mergedCOM(a), Vector3(1.5, 0, 0), kTight, "after the mass change");
  EXPECT_NEAR(a->getQeldBody()->solverBody.mass, 4.0, kTight) << "the root's body carries the island";
  b->setPosition(0.0, 4.0, 0.0);
  EXPECT_EQ(b->getMergeRoot(), a);
  expectNear(b->getMergeRootRelativeTransform().getTranslation(), Vector3(0, 4, 0), kTight, "new place");
  expectNear(mergedCOM(a), Vector3(0, 3, 0), kTight, "after the move");
  a->setPosition(1.0, 0.0, 0.0);
  EXPECT_TRUE(a->isMerged());
  expectNear(b->getTransform().getTranslation(), Vector3(0, 4, 0), kTight, "the member stays where it was");
  expectNear(mergedCOM(b->getMergeRoot()), Vector3(0.25, 3, 0), kTight, "after the root's move");
}

// A member answers for its island's motion: momentum, energy and accelerations are the root
// body's (the member's linear acceleration at its own centre of mass), and stopping it stops
// the island.
TEST_F(ZyPartMergeTest, MemberMotionQueriesAreTheIslands) {
  ZyPart* a = dynamicPart(1.0, Vector3(0, 0, 0), "a");
  ZyPart* b = dynamicPart(1.0, Vector3(2, 0, 0), "b");
  ASSERT_TRUE(ZyPart::merge(a, b));
  a->setAngularVelocity(Vector3(0, 0, 2));
  b->addForce(Vector3(0, 4, 0));  // at b's centre: the island (I = 2 + 2·1² about z) spins up too
  step(1);
  EXPECT_GT(a->getKineticEnergy(), 0.0);
  EXPECT_EQ(b->getKineticEnergy(), a->getKineticEnergy());
  EXPECT_EQ(b->getAngularMomentum(), a->getAngularMomentum());
  EXPECT_EQ(b->getAngularAcceleration(), a->getAngularAcceleration());
  EXPECT_GT(a->getAngularAcceleration()[2], 0.0);
  Vector3 atB;
  QeldBodyGetAccelerationAtPoint(a->getQeldBody(), b->getMassProperties()->getCOMPositionAbsolute().data(), atB.data());
  EXPECT_EQ(b->getLinearAcceleration(), atB);
  EXPECT_EQ(b->getEnabledSteps(), a->getEnabledSteps());
  b->resetVelocities();
  for (ZyPart* p : {a, b}) {
    EXPECT_EQ(p->getLinearVelocity(), Vector3()) << p->getName();
    EXPECT_EQ(p->getAngularVelocity(), Vector3()) << p->getName();
  }
}

// A member moved kinematically moves its island by the same displacement; the root's members
// follow it, at their fixed place.
TEST_F(ZyPartMergeTest, KinematicMoveOfAMemberMovesTheIsland) {
  ZyPart* a = controlled(ZyPart::kControlAnimated, Vector3(0, 0, 0), "a");
  ZyPart* b = dynamicPart(1.0, Vector3(1, 0, 0), "b");
  ASSERT_TRUE(ZyPart::merge(a, b));
  ZyTransform T = b->getTransform();
  T.setTranslation(1.0, 2.0, 3.0);
  b->setTransformKinematic(T, 0.0);
  expectNear(a->getTransform().getTranslation(), Vector3(0, 2, 3), kTight, "root");
  expectNear(b->getTransform().getTranslation(), Vector3(1, 2, 3), kTight, "member");
  ZyTransform R = a->getTransform();
  R.setTranslation(5.0, 0.0, 0.0);
  a->setTransformKinematic(R, 0.0);
  expectNear(b->getTransform().getTranslation(), Vector3(6, 0, 0), kTight, "member after the root");
}

// Falling and spinning, the member is placed on the root after every step and moves with the
// root's body at its own centre of mass.
TEST_F(ZyPartMergeTest, MembersFollowTheRootAfterEachStep) {
  ZyPart* a = dynamicPart(1.0, Vector3(0, 0, 0), "a");
  ZyPart* b = dynamicPart(3.0, Vector3(0, 2, 0), "b");
  ASSERT_TRUE(ZyPart::merge(a, b));
  a->setAngularVelocity(Vector3(0.3, 0, 1));
  const ZyTransform relative = b->getMergeRootRelativeTransform();
  for (int n = 0; n < 30; ++n) {
    step(1);
    ZyTransform expected;
    expected.compound(relative, a->getTransform());
    for (int i = 0; i < 16; ++i) ASSERT_NEAR(b->getTransform()[i], expected[i], 1e-12) << "step " << n << " element " << i;
    Vector3 v;
    QeldBodyGetVelocityAtPoint(a->getQeldBody(), b->getMassProperties()->getCOMPositionAbsolute().data(), v.data());
    expectNear(b->getLinearVelocity(), v, 1e-12, "member v");
    expectNear(b->getAngularVelocity(), a->getAngularVelocity(), 1e-12, "member w");
  }
  EXPECT_LT(a->getTransform().getTranslation()[2], -0.01) << "the island falls";
}

// Two boxes merged side by side fall onto a static plane and rest there as one body: the member
// keeps its place in the island and the two never touch each other.
TEST_F(ZyPartMergeTest, MergedBoxesComeToRestOnAPlaneAsOneBody) {
  ZyPart* boxes[2];
  groundAndTwoBoxes(1.0, 1.5, boxes);
  ASSERT_TRUE(ZyPart::merge(boxes[0], boxes[1]));
  const ZyTransform relative = boxes[1]->getMergeRootRelativeTransform();
  for (int n = 0; n < 300; ++n) {
    step(1);
    for (auto it = universe->dynamicsContactBegin(); it != universe->dynamicsContactEnd(); ++it) {
      ZyPart *p, *q;
      (*it)->getOriginalPartPair(&p, &q);
      ASSERT_FALSE((p == boxes[0] && q == boxes[1]) || (p == boxes[1] && q == boxes[0])) << "step " << n;
    }
  }
  EXPECT_EQ(boxes[1]->getMergeRoot(), boxes[0]);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(boxes[1]->getMergeRootRelativeTransform()[i], relative[i], 1e-9);
  ZyTransform placed;
  placed.compound(relative, boxes[0]->getTransform());
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(boxes[1]->getTransform()[i], placed[i], 1e-9);
  EXPECT_LT(boxes[0]->getLinearVelocity().length(), 1e-2);
  EXPECT_LT(boxes[0]->getAngularVelocity().length(), 1e-2);
  // Resting flat on its face: both centres half a box above the plane.
  for (ZyPart* box : boxes) EXPECT_NEAR(box->getTransform().getTranslation()[2], 0.5, 0.02) << box->getName();
  EXPECT_GE(boxes[0]->getContactCount(), 1u) << "the island touches the plane";
  EXPECT_FALSE(QeldBodyIsEnabled(boxes[1]->getQeldBody()));
}

// A joint holding a member acts on the root's body with the attachment where it was on the
// member: merging and unmerging leave the member's relative attachment as it was, and the island
// swings about the joint's point.
TEST_F(ZyPartMergeTest, JointOfAMemberActsOnTheRootBodyAtTheMembersAttachment) {
  auto* anchor = new ZyPart();
  universe->addPart(anchor);
  anchor->setControl(ZyPart::kControlStatic);
  ZyPart* a = dynamicPart(1.0, Vector3(0, 0, 1), "a");
  ZyPart* b = dynamicPart(1.0, Vector3(1, 0, 1), "b");
  const double point[3] = {1.5, 0, 1}, axis[3] = {0, 0, 1};
  auto* joint = new Zy::ZyBallAndSocket(b, anchor, point, axis);
  joint->setName("socket");
  universe->addConstraint(joint);
  double before[3];
  joint->getPartAttachmentPositionRel(0, before);
  ZyTest::LogCapture log(Zy::kLogError);
  {
    Zy::internal::ScopedConstraintAttachmentCheck check(b);
    ASSERT_TRUE(ZyPart::merge(a, b));
  }
  EXPECT_EQ(log.size(), 0u) << "merging keeps the member's relative attachment";
  EXPECT_EQ(QeldConstraintGetBody(joint->getQeldConstraint(), 0), a->getQeldBody());
  double rel[3];
  joint->getPartAttachmentPositionRel(0, rel);
  expectNear(Vector3(rel), Vector3(before), 1e-12, "relative attachment");
  double rootRel[3] = {};
  QeldConstraintBodyGetPositionRel(joint->getQeldConstraint(), 0, rootRel);
  expectNear(Vector3(rootRel), Vector3(1.5, 0, 0), 1e-12, "in the root's frame");
  double farthest = 0.0;
  for (int n = 0; n < 120; ++n) {
    step(1);
    double p[3];
    joint->getPartAttachmentPosition(0, p);
    farthest = std::max(farthest, (Vector3(p) - Vector3(point)).length());
  }
  EXPECT_LT(farthest, 1e-3) << "the joint holds the island";
  EXPECT_LT(a->getTransform().getTranslation()[2], 0.9) << "the island swings down about the joint";
  {
    Zy::internal::ScopedConstraintAttachmentCheck check(a);
    b->unMerge(true);
  }
  EXPECT_EQ(log.size(), 0u) << "unmerging keeps it too";
  EXPECT_EQ(QeldConstraintGetBody(joint->getQeldConstraint(), 0), b->getQeldBody());
}

// Boxes resting on the plane, then merged: the member's contacts with the plane are bound to the
// root's body at once (its own body keeps none), and the island stays at rest.
TEST_F(ZyPartMergeTest, MergingRestingBoxesBindsTheMembersContactsToTheRootBody) {
  ZyPart* boxes[2];
  groundAndTwoBoxes(1.5, 0.5, boxes);
  step(30);
  ASSERT_GT(boxes[1]->getContactCount(), 0u);
  ASSERT_TRUE(ZyPart::merge(boxes[0], boxes[1]));
  EXPECT_EQ(boxes[1]->getContactCount(), 0u) << "the member's own body holds no contact";
  int memberContacts = 0;
  for (auto it = universe->dynamicsContactBegin(); it != universe->dynamicsContactEnd(); ++it) {
    ZyPart *p, *q, *slot0, *slot1;
    (*it)->getOriginalPartPair(&p, &q);
    (*it)->getPartPair(&slot0, &slot1);
    if (p != boxes[1] && q != boxes[1]) continue;
    ++memberContacts;
    EXPECT_EQ(p == boxes[1] ? slot0 : slot1, boxes[0]);
  }
  EXPECT_GT(memberContacts, 0);
  step(120);
  for (ZyPart* box : boxes) EXPECT_NEAR(box->getTransform().getTranslation()[2], 0.5, 0.02);
  EXPECT_LT(boxes[0]->getLinearVelocity().length(), 1e-2);
  EXPECT_NEAR(boxes[1]->getTransform().getTranslation()[0] - boxes[0]->getTransform().getTranslation()[0], 1.5, 1e-9);
}

TEST_F(ZyPartMergeTest, DumpOfAMergedDynamicPartNamesItsRoot) {
  ZyPart* a = dynamicPart(1.0, Vector3(0, 0, 0), "a");
  ZyPart* b = dynamicPart(1.0, Vector3(1, 0, 0), "b");
  ASSERT_TRUE(ZyPart::merge(a, b));
  std::ostringstream os;
  os << *b << *a;
  EXPECT_EQ(os.str(), "Part: b\nDynamic : b is merged to root part a\n\nPart: a\nDynamic : a is merged to root part a\n\n");
}

}  // namespace
