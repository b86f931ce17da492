// A body and the constraints attached to it: state refresh, visits, attachments that stay put.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "QeldBaseConstraint.h"
#include "QeldBody.h"
#include "QeldContact.h"
#include "QeldWorld.h"
#include "support/LogCapture.h"

namespace {

// Enabling needs a row builder; the constraints of these tests build no rows.
int noRows(QeldsConstraints*, QeldcConstraintHeader*, const QeldcConstraintParameters*) { return 0; }

void translation(double T[16], double x, double y, double z) {
  for (int i = 0; i < 16; ++i) T[i] = (i % 5 == 0) ? 1.0 : 0.0;
  T[12] = x;
  T[13] = y;
  T[14] = z;
}

void expectVec(const double* got, double x, double y, double z, double tol = 1e-14) {
  EXPECT_NEAR(got[0], x, tol);
  EXPECT_NEAR(got[1], y, tol);
  EXPECT_NEAR(got[2], z, tol);
}

int countNodes(const QeldBody* b) {
  int n = 0;
  for (const cNode* node = b->constraints; node; node = node->next) ++n;
  return n;
}

void countCall(QeldBaseConstraint*, void* data) { ++*static_cast<int*>(data); }

class BodyConstraints : public ::testing::Test {
 protected:
  void SetUp() override {
    world = QeldWorldCreate(1, 1);
    ASSERT_NE(world, nullptr);
  }
  void TearDown() override { QeldWorldDestroy(world); }

  // An enabled joint between two bodies (null for the world).
  QeldBaseConstraint* joint(QeldBody* a, QeldBody* b) {
    QeldBaseConstraint* c = BaseConstraintCreate(world);
    EXPECT_NE(c, nullptr);
    c->addRows = noRows;
    QeldConstraintSetBodies(c, a, b);
    QeldConstraintEnable(c);
    EXPECT_TRUE(QeldConstraintIsEnabled(c));
    return c;
  }

  QeldWorld* world = nullptr;
};

}  // namespace

// The solver-body and velocity pointers of a constraint follow the body's state.
TEST_F(BodyConstraints, StateChangesRefreshTheConstraintPointers) {
  QeldBody* a = QeldBodyCreate(world);
  QeldBodyEnable(a, false);
  QeldBaseConstraint* c = joint(a, nullptr);
  EXPECT_EQ(c->header.solverBodies[0], &a->solverBody);
  EXPECT_EQ(c->header.velocities[0], a->solverBody.linearVelocity);

  c->header.partitionCounter = 3;
  c->edge.state = 1;
  QeldBodyDisable(a, false);
  EXPECT_EQ(c->header.solverBodies[0], nullptr);
  EXPECT_EQ(c->header.velocities[0], nullptr);
  EXPECT_EQ(c->header.partitionCounter, 0);
  EXPECT_EQ(c->edge.state, 0);
  EXPECT_EQ(c->edge.partition, -1);

  QeldBodyMakeKinematic(a);  // a kinematic body is read through its velocity, never solved
  EXPECT_EQ(c->header.solverBodies[0], nullptr);
  EXPECT_EQ(c->header.velocities[0], a->solverBody.linearVelocity);
  QeldBodyMakeDynamic(a);
  EXPECT_EQ(c->header.solverBodies[0], &a->solverBody);
}

// One constraint in two slots has two nodes but is visited once; the marks end at 0.
TEST_F(BodyConstraints, ForAllConstraintsVisitsEachConstraintOnce) {
  QeldBody* a = QeldBodyCreate(world);
  QeldBody* b = QeldBodyCreate(world);
  QeldBaseConstraint* self = joint(a, a);
  QeldBaseConstraint* other = joint(a, b);
  EXPECT_EQ(countNodes(a), 3);
  int calls = 0;
  QeldBodyForAllConstraints(a, countCall, &calls);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(self->header.partitionCounter, 0);
  EXPECT_EQ(other->header.partitionCounter, 0);
}

// Moving the centre of mass keeps a joint where it was on the body.
TEST_F(BodyConstraints, CentreOfMassOffsetKeepsAttachmentPoints) {
  QeldBody* a = QeldBodyCreate(world);
  QeldBaseConstraint* c = joint(a, nullptr);
  QeldConstraintSetPosition(c, 0.0, 0.0, 0.0);  // at the body origin
  double rel[16];
  translation(rel, 0.0, 0.0, 1.0);
  QeldBodySetCenterOfMassRelativeTransform(a, rel);
  double p[3];
  QeldConstraintBodyCOMGetPositionRel(c, 0, p);
  expectVec(p, 0.0, 0.0, -1.0);
  QeldConstraintBodyGetPosition(c, 0, p);
  expectVec(p, 0.0, 0.0, 0.0);
  EXPECT_EQ(c->header.partitionCounter, 0);
}

// More constraints than the inline scratch holds: every one keeps its world attachment.
TEST_F(BodyConstraints, MovingWithAttachmentsKeepsThemInPlace) {
  QeldBody* a = QeldBodyCreate(world);
  std::vector<QeldBaseConstraint*> joints;
  for (int i = 0; i < 40; ++i) {
    QeldBaseConstraint* c = joint(a, nullptr);
    QeldConstraintSetPosition(c, i, 1.0, 0.0);
    QeldConstraintSetAxes(c, 1.0, 0.0, 0.0, 0.0, 1.0, 0.0);
    joints.push_back(c);
  }
  double T[16];
  translation(T, 5.0, 0.0, 0.0);
  T[0] = 0.0;  // and a quarter turn about z
  T[1] = 1.0;
  T[4] = -1.0;
  T[5] = 0.0;
  QeldBodySetTransformAndUpdateConstraintAttachments(a, T);
  double pos[3];
  QeldBodyGetPosition(a, pos);
  expectVec(pos, 5.0, 0.0, 0.0);
  for (int i = 0; i < 40; ++i) {
    double p[3], primary[3], secondary[3];
    QeldConstraintBodyGetPosition(joints[i], 0, p);
    expectVec(p, i, 1.0, 0.0);
    QeldConstraintBodyGetAxes(joints[i], 0, primary, secondary);
    expectVec(primary, 1.0, 0.0, 0.0);
    expectVec(secondary, 0.0, 1.0, 0.0);
  }
  // A plain move carries the attachments along: joint 0 sits at (1, 5, 0) in the body frame.
  translation(T, 6.0, 0.0, 0.0);
  QeldBodySetTransform(a, T);
  double p[3];
  QeldConstraintBodyGetPosition(joints[0], 0, p);
  expectVec(p, 7.0, 5.0, 0.0);
}

// A moving kinematic body wakes the dynamic bodies jointed to it.
TEST_F(BodyConstraints, KinematicMoveWakesJointedBodies) {
  QeldBody* k = QeldBodyCreate(world);
  QeldBody* d = QeldBodyCreate(world);
  QeldBodyMakeKinematic(k);
  joint(k, d);
  double T[16];
  translation(T, 0.0, 0.0, 0.0);
  QeldBodyMoveTo(k, T, 0.5);  // no motion: nobody woken
  EXPECT_FALSE(QeldBodyIsEnabled(d));
  translation(T, 1.0, 0.0, 0.0);
  QeldBodyMoveTo(k, T, 0.5);
  EXPECT_TRUE(QeldBodyIsEnabled(d));
  EXPECT_FALSE(QeldBodyIsEnabled(k));
}

TEST_F(BodyConstraints, DisableAndDestroyConstraints) {
  QeldBody* a = QeldBodyCreate(world);
  QeldBody* b = QeldBodyCreate(world);
  QeldBaseConstraint* c1 = joint(a, b);
  QeldBaseConstraint* c2 = joint(a, nullptr);
  QeldBodyDisableConstraints(a);
  EXPECT_FALSE(QeldConstraintIsEnabled(c1));
  EXPECT_FALSE(QeldConstraintIsEnabled(c2));
  EXPECT_EQ(a->constraints, nullptr);
  EXPECT_EQ(b->constraints, nullptr);

  QeldConstraintEnable(c1);
  QeldConstraintEnable(c2);
  EXPECT_EQ(world->totalConstraints, 2);
  QeldBodyDestroyConstraints(a);
  EXPECT_EQ(a->constraints, nullptr);
  EXPECT_EQ(b->constraints, nullptr);
  EXPECT_EQ(world->totalConstraints, 0);
}

// Destroying a body leaves no node of its constraints behind on the other body.
TEST_F(BodyConstraints, DestroyDisablesTheBodysConstraints) {
  QeldBody* a = QeldBodyCreate(world);
  QeldBody* b = QeldBodyCreate(world);
  QeldBaseConstraint* c = joint(a, b);
  QeldBodyDestroy(a);
  EXPECT_FALSE(QeldConstraintIsEnabled(c));
  EXPECT_EQ(b->constraints, nullptr);
  EXPECT_EQ(world->totalBodies, 1);
}

// A destroyed body lets go of every constraint that held it: the slot becomes the world, with
// the attachment where it was, so that a new body in the freed record is not attached when the
// constraint is enabled again.
TEST_F(BodyConstraints, DestroyDetachesTheBodyFromItsConstraints) {
  QeldBody* a = QeldBodyCreate(world);
  QeldBody* b = QeldBodyCreate(world);
  double T[16];
  translation(T, 2.0, 0.0, 0.0);
  QeldBodySetTransform(a, T);
  QeldBaseConstraint* both = joint(a, b);
  QeldBaseConstraint* self = joint(a, a);
  QeldConstraintSetPosition(both, 3.0, 1.0, 0.0);
  QeldBodyDestroy(a);
  EXPECT_EQ(QeldConstraintGetBody(both, 0), nullptr);
  EXPECT_EQ(QeldConstraintGetBody(both, 1), b);
  EXPECT_EQ(QeldConstraintGetBody(self, 0), nullptr);
  EXPECT_EQ(QeldConstraintGetBody(self, 1), nullptr);
  double p[3];
  QeldConstraintBodyGetPosition(both, 0, p);
  expectVec(p, 3.0, 1.0, 0.0);

  QeldBody* reused = QeldBodyCreate(world);
  ASSERT_EQ(reused, a);  // the pool hands out the freed record again
  QeldConstraintEnable(both);
  QeldConstraintEnable(self);
  EXPECT_EQ(QeldConstraintGetBody(both, 0), nullptr);
  EXPECT_EQ(reused->constraints, nullptr);
  EXPECT_FALSE(QeldConstraintIsEnabled(self));  // no body left: nothing to enable
  EXPECT_TRUE(QeldConstraintIsEnabled(both));
  EXPECT_EQ(countNodes(b), 1);
}

// A wheel-like body turned a quarter about z: its body x axis lies along world y. Each contact
// of the list gets d = n × aw (perpendicular) or n × (n × aw) (parallel), normalised, unless
// |d|² ≤ 0.1, when it keeps its direction.
TEST_F(BodyConstraints, BuiltInFrictionDirectionCallbacksTurnEveryContactOfTheList) {
  QeldBody* wheel = QeldBodyCreate(world);
  double T[16];
  translation(T, 0.0, 0.0, 2.0);
  T[0] = 0.0;
  T[1] = 1.0;
  T[4] = -1.0;
  T[5] = 0.0;
  QeldBodySetTransform(wheel, T);
  double axis[3] = {1.0, 0.0, 0.0};  // body frame; (0, 1, 0) in the world

  const double s = std::sqrt(0.2), c = std::sqrt(0.8);
  const double t = std::sqrt(0.05), u = std::sqrt(0.95);
  struct Case {
    const char* name;
    double normal[3];
    bool changed;
    double perpendicular[3];
    double parallel[3];
  };
  const Case cases[] = {
      {"ground", {0, 0, 1}, true, {-1, 0, 0}, {0, -1, 0}},
      {"side wall", {1, 0, 0}, true, {0, 0, 1}, {0, -1, 0}},
      {"along the axis", {0, 1, 0}, false, {}, {}},
      {"|d|² = 0.2", {0, c, s}, true, {-1, 0, 0}, {0, -s, c}},
      {"|d|² = 0.05", {0, u, t}, false, {}, {}},
  };
  const int n = static_cast<int>(sizeof(cases) / sizeof(cases[0]));

  for (bool parallel : {false, true}) {
    std::vector<QeldContact*> contacts;
    for (const Case& k : cases) {
      QeldContact* contact = QeldContactCreate(world);
      ASSERT_NE(contact, nullptr);
      QeldContactSetNormal(contact, k.normal[0], k.normal[1], k.normal[2]);
      if (!contacts.empty()) QeldContactSetNext(contacts.back(), contact);
      contacts.push_back(contact);
    }
    QeldBodySetFrictionDirectionCB(wheel,
                                   parallel ? QeldBodyFrictionDirectionParallelToAxisCB
                                            : QeldBodyFrictionDirectionPerpendicularToAxisCB,
                                   axis);
    wheel->frictionDirectionCB(wheel, contacts.front());
    for (int i = 0; i < n; ++i) {
      const Case& k = cases[i];
      SCOPED_TRACE(std::string(k.name) + (parallel ? ", parallel" : ", perpendicular"));
      double d[3];
      QeldContactGetDirection(contacts[i], d);
      EXPECT_EQ(contacts[i]->data.directionSet, k.changed ? 1 : 0);
      if (k.changed)
        expectVec(d, parallel ? k.parallel[0] : k.perpendicular[0], parallel ? k.parallel[1] : k.perpendicular[1],
                  parallel ? k.parallel[2] : k.perpendicular[2], 1e-15);
      else
        expectVec(d, 1.0, 0.0, 0.0, 0.0);  // the direction of a reset contact
    }
    for (QeldContact* contact : contacts) QeldContactDestroy(contact);
  }
}

TEST_F(BodyConstraints, BuiltInFrictionDirectionCallbacksRefuseBadInput) {
  QeldBody* wheel = QeldBodyCreate(world);
  QeldContact* contact = QeldContactCreate(world);
  QeldContactSetNormal(contact, 0.0, 0.0, 1.0);
  {
    ZyTest::LogCapture log;
    QeldBodyFrictionDirectionPerpendicularToAxisCB(wheel, contact);  // no axis as data
    EXPECT_TRUE(log.contains("QeldBodyFrictionDirectionPerpendicularToAxisCB: body or its axis is null.\n",
                             Zy::kLogDebug));
    QeldBodyFrictionDirectionParallelToAxisCB(nullptr, contact);
    EXPECT_TRUE(log.contains("QeldBodyFrictionDirectionParallelToAxisCB: body or its axis is null.\n",
                             Zy::kLogDebug));
  }
  EXPECT_EQ(contact->data.directionSet, 0);

  double axis[3] = {1.0, 0.0, 0.0};
  QeldBodySetFrictionDirectionCB(wheel, QeldBodyFrictionDirectionPerpendicularToAxisCB, axis);
  QeldBaseConstraint* notAContact = joint(wheel, nullptr);
  ZyTest::LogCapture log;
  wheel->frictionDirectionCB(wheel, nullptr);  // an empty list is nothing to do
  EXPECT_EQ(log.size(), 0u);
  wheel->frictionDirectionCB(wheel, notAContact);
  char text[160];
  std::snprintf(text, sizeof(text),
                "QeldBodyFrictionDirectionPerpendicularToAxisCB: constraint of kind %d is not a contact.\n",
                notAContact->header.kind);
  EXPECT_TRUE(log.contains(text, Zy::kLogDebug));
  QeldContactDestroy(contact);
}
