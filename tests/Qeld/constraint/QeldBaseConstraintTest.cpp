/*
 * Checks the base constraint record by calling its public functions on a live world and then
 * reading the record's fields, its bodies' node lists and the pools' use counts. The fixture
 * supplies one world, two enabled bodies and one constraint whose kind is written in by hand, so
 * no kind-specific creation is involved. The world is not stepped here: multipliers, row flags and
 * forces, where a test needs them, are written into the record directly. An enabled constraint
 * needs a row builder, so tests that depend on that state store noRows in it first. Refused calls
 * are judged by the captured log message and, in the two larger tables, also by comparing the
 * record's bytes.
 */
#include <gtest/gtest.h>

#include <Zy/ZyArray>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <iterator>

#include "support/RefusalTable.h"
#include "support/LogCapture.h"
#include "QeldBaseConstraint.h"
#include "QeldBody.h"
#include "QeldConstraintKind.h"
#include "QeldGrouping.h"
#include "QeldLimit.h"
#include "QeldWorld.h"

namespace {

// Enabling needs a row builder; the constraint of these tests builds no rows.
int noRows(QeldsConstraints*, QeldcConstraintHeader*, const QeldcConstraintParameters*) { return 0; }

// Walks the body's linked list and adds the result of the comparison, 0 or 1, for each node. The
// answer can exceed 1, because a body held in two slots of one constraint has two nodes; an empty
// list gives 0.
int nodesOf(const QeldBody* body, const QeldBaseConstraint* c) {
  int n = 0;
  for (const cNode* node = body->constraints; node; node = node->next) n += node->constraint == c;
  return n;
}

// Reads three doubles from the pointer, so it also takes a row inside a stored frame, such as F +
// 4. The tolerance is absolute, which suits values near unit size; huge inputs are therefore
// compared after normalisation.
void expectVec(const double* v, double x, double y, double z) {
  EXPECT_NEAR(v[0], x, 1e-12);
  EXPECT_NEAR(v[1], y, 1e-12);
  EXPECT_NEAR(v[2], z, 1e-12);
}

// Owns the world and nothing else: bodies and constraints created on it are left to
// QeldWorldDestroy. A test that sets up a pool of its own has to empty and terminate it itself,
// since the world does not know that pool.
class QeldBaseConstraintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    world = QeldWorldCreate(4, 4);
    a = QeldBodyCreate(world);
    b = QeldBodyCreate(world);
    // Both bodies are awake from the start, because enabling a constraint takes the solver bodies
    // of awake dynamic bodies, and the test of EnableBodiesIfMoving relies on b being awake.
    QeldBodyEnable(a, true);
    QeldBodyEnable(b, true);
    c = BaseConstraintCreate(world);
    // BaseConstraintCreate leaves the kind at 0, so a real kind is written here. It appears as
    // "kind 1" in the message about the missing row builder.
    c->header.kind = kQeldKindHinge;
    // Ten rows are more than the six that locking asks for, so a refusal to lock under this
    // setting comes from the kind and not from the capacity.
    c->header.rowCapacity = 10;
  }
  void TearDown() override { QeldWorldDestroy(world); }

  QeldWorld* world = nullptr;
  QeldBody* a = nullptr;
  QeldBody* b = nullptr;
  QeldBaseConstraint* c = nullptr;
};

TEST_F(QeldBaseConstraintTest, ANewConstraintHasTheCreationDefaults) {
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->world, world);
  EXPECT_EQ(QeldWorldGetTotalConstraints(world), 1);
  EXPECT_EQ(c->header.bodyCount, 2);
  // -1 means that the constraint is not in the world's kinematic registry; a registered one holds
  // its index there, starting at 0.
  EXPECT_EQ(c->kinematicIndex, -1);
  EXPECT_EQ(c->kinematicUpdate, &QeldConstraintUpdateKinematic);
  EXPECT_EQ(c->setBodyFn, &BaseConstraintSetBody);
  EXPECT_EQ(c->addRows, nullptr);
  EXPECT_EQ(c->owner, nullptr);
  EXPECT_EQ(c->forcedStrongestBody, nullptr);
  EXPECT_FALSE(QeldConstraintIsEnabled(c));
  for (int r = 0; r < kQeldConstraintMaxRows; ++r) {
    EXPECT_EQ(c->header.geometricStiffness.lambdaScale[r], 1.0);
    EXPECT_EQ(c->header.geometricStiffness.thresholdScale[r], 1.0);
  }
  EXPECT_EQ(c->header.geometricStiffness.enabled, 0);
  for (const Zy::ZyConstraintFriction& f : c->header.friction) {
    EXPECT_FALSE(f.getEnabled());
    EXPECT_FALSE(f.isProportional());
    EXPECT_EQ(f.getStaticFrictionScale(), 1.0);
    EXPECT_EQ(f.getMaxForce(), 0.0);
    // Each friction record points at the flag in its own header and raises it through that
    // pointer. A plain byte copy of a constraint would leave the copy's friction records pointing
    // at the source's flag.
    EXPECT_EQ(f.getFrictionActiveFlag(), &c->header.frictionActive);
  }
  EXPECT_EQ(c->header.frictionActive, 0);
  // A record holds the largest kind with its six limits.
  EXPECT_GE(QeldConstraintUnionSize, static_cast<int>(sizeof(QeldBaseConstraint) + 6 * sizeof(QeldcLimit)));
  // Callers size their own pools with the constant, so the function must report the same number.
  EXPECT_EQ(getQeldConstraintUnionSize(), QeldConstraintUnionSize);
}

// Runs the full cycle to show that it balances: a node left behind by disabling would make the
// count 2 after the next enabling, and a second enabling in a row must add neither a node nor a
// count.
TEST_F(QeldBaseConstraintTest, EnableDisableEnableLeavesOneNodePerBody) {
  c->addRows = noRows;
  QeldConstraintSetBodies(c, a, b);
  QeldConstraintEnable(c);
  QeldConstraintDisable(c);
  EXPECT_EQ(nodesOf(a, c), 0);
  EXPECT_EQ(nodesOf(b, c), 0);
  // Disabling also clears the header's solver pointers, so a disabled constraint does not go on
  // referring to its bodies' solver state.
  EXPECT_EQ(c->header.solverBodies[0], nullptr);
  EXPECT_EQ(QeldWorldGetEnabledConstraints(world), 0);
  QeldConstraintEnable(c);
  QeldConstraintEnable(c);  // already enabled
  EXPECT_EQ(nodesOf(a, c), 1);
  EXPECT_EQ(nodesOf(b, c), 1);
  EXPECT_EQ(QeldWorldGetEnabledConstraints(world), 1);
  EXPECT_EQ(QeldConstraintGetFirst(world), c);
  // Enabled with awake dynamic bodies: the solver bodies are taken.
  EXPECT_EQ(c->header.solverBodies[0], &a->solverBody);
  EXPECT_EQ(c->header.solverBodies[1], &b->solverBody);
  EXPECT_EQ(c->header.velocities[0], a->solverBody.linearVelocity);
  // One node for a and one for b, after three calls to enable and one to disable; a higher number
  // would be a leaked node.
  EXPECT_EQ(QelPoolGetUsed(&world->cNodePool), 2);
}

// A constraint without rows to build is refused at error level and stays out of the world's
// list and its bodies' lists; with a builder the same call enables it.
TEST_F(QeldBaseConstraintTest, EnablingWithoutARowBuilderIsRefused) {
  // Both slots hold a body and addRows is still null from creation, so the missing builder is the
  // one reason left for a refusal.
  QeldConstraintSetBodies(c, a, b);
  {
    ZyTest::LogCapture log;
    QeldConstraintEnable(c);
    // This refusal is logged at error level, unlike the null, range and value refusals elsewhere,
    // which are looked for at debug level.
    EXPECT_TRUE(log.contains("QeldConstraintEnable: Constraint of kind 1 has no row builder.\n", Zy::kLogError));
    EXPECT_EQ(log.size(), 1u);
  }
  // The refusal must come before any state is touched: the flag, the world's count and list, the
  // body's nodes and the solver pointers are checked one after another for a half-finished
  // enabling.
  EXPECT_FALSE(QeldConstraintIsEnabled(c));
  EXPECT_EQ(QeldWorldGetEnabledConstraints(world), 0);
  EXPECT_EQ(QeldConstraintGetFirst(world), nullptr);
  EXPECT_EQ(nodesOf(a, c), 0);
  EXPECT_EQ(c->header.solverBodies[0], nullptr);
  // Nothing but the builder changes before the second call, which shows that the refusal left the
  // constraint usable.
  c->addRows = noRows;
  QeldConstraintEnable(c);
  EXPECT_TRUE(QeldConstraintIsEnabled(c));
  EXPECT_EQ(nodesOf(a, c), 1);
}

TEST_F(QeldBaseConstraintTest, EnablingNeedsABodyInSlotZeroOrOne) {
  QeldBaseConstraint* gear = BaseConstraintCreate(world);
  gear->addRows = noRows;
  // Creation sets a body count of 2, so it is raised to 3 to take in slot 2, which is used next.
  gear->header.bodyCount = 3;
  QeldConstraintSetBody(gear, 2, a);
  // The builder is present, so the refusal is due to slots 0 and 1 being empty; a body in slot 2
  // does not count towards the requirement.
  QeldConstraintEnable(gear);
  EXPECT_FALSE(QeldConstraintIsEnabled(gear));
  EXPECT_EQ(a->constraints, nullptr);

  // A constraint with its body in two slots has two nodes in that body's list.
  QeldConstraintSetBody(gear, 0, a);
  // Slots 0 and 2 now hold the same body and slot 1 is empty. Enabling links one node for each
  // occupied slot, which gives 2, and disabling has to take out both; stopping at the first match
  // would leave one in the list.
  QeldConstraintEnable(gear);
  EXPECT_EQ(nodesOf(a, gear), 2);
  QeldConstraintDisable(gear);
  EXPECT_EQ(a->constraints, nullptr);
}

// While a constraint is enabled, its slots and the bodies' lists have to stay in step, so a body
// change must unlink the old body, link the new one and refresh the solver pointer within the same
// call.
TEST_F(QeldBaseConstraintTest, ChangingABodyOfAnEnabledConstraintMovesItsNode) {
  QeldBody* d = QeldBodyCreate(world);
  QeldBodyEnable(d, true);
  c->addRows = noRows;
  QeldConstraintSetBodies(c, a, b);
  QeldConstraintEnable(c);
  QeldConstraintSetBody(c, 1, d);
  EXPECT_EQ(nodesOf(b, c), 0);
  EXPECT_EQ(nodesOf(d, c), 1);
  EXPECT_EQ(c->header.solverBodies[1], &d->solverBody);
  QeldConstraintSetBody(c, 1, nullptr);  // to the world frame: the node goes back to the pool
  EXPECT_EQ(nodesOf(d, c), 0);
  // The node still in use is the one that links a through slot 0.
  EXPECT_EQ(QelPoolGetUsed(&world->cNodePool), 1);
  // Destroying the body with the constraint still attached empties its list.
  QeldBodyDestroy(a);
  // Slot 1 is already the world frame, so a was the last body. Without it the constraint no longer
  // meets the condition for being enabled, and it must not stay in the world's list.
  EXPECT_FALSE(QeldConstraintIsEnabled(c));
}

// A slot that held the world frame gets a node when an enabled constraint takes a body there.
TEST_F(QeldBaseConstraintTest, ABodyPutIntoAnEmptySlotOfAnEnabledConstraintGetsANode) {
  c->addRows = noRows;
  // One body in slot 0 is enough for enabling; slot 1 stays null, which stands for the world
  // frame, and has no node.
  QeldConstraintSetBody(c, 0, a);
  QeldConstraintEnable(c);
  ASSERT_TRUE(QeldConstraintIsEnabled(c));
  QeldConstraintSetBody(c, 1, b);
  EXPECT_EQ(nodesOf(b, c), 1);
  // The list of b holds a single node, so its head must be the very node that the constraint has
  // recorded for slot 1. If the two differed, unlinking through bodyNodes would miss the node in
  // the list.
  EXPECT_EQ(c->bodyNodes[1], b->constraints);
  EXPECT_EQ(c->header.solverBodies[1], &b->solverBody);
  QeldConstraintDisable(c);
  EXPECT_EQ(b->constraints, nullptr);
  // Both the node made by enabling and the one added later by the body change have returned to the
  // pool.
  EXPECT_EQ(QelPoolGetUsed(&world->cNodePool), 0);
}

TEST_F(QeldBaseConstraintTest, ReplacingABodyKeepsTheAttachmentInPlace) {
  QeldBodySetPosition(a, 1, 0, 0);
  QeldBodySetPosition(b, 0, 2, 0);
  QeldConstraintSetBody(c, 0, a);
  // The point is given in world coordinates but read back relative to the body's centre of mass:
  // with a at (1, 0, 0) and not turned, (3, 3, 3) becomes (2, 3, 3).
  QeldConstraintBodySetPosition(c, 0, 3, 3, 3);
  QeldConstraintBodySetAxis(c, 0, 0, 0, 1);
  double p[3], axis[3];
  QeldConstraintBodyCOMGetPositionRel(c, 0, p);
  expectVec(p, 2, 3, 3);

  // Changing the body re-expresses the attachment in the new body's frame. The world point stays
  // at (3, 3, 3), while the relative one becomes (3, 3, 3) - (0, 2, 0) = (3, 1, 3). Keeping the
  // old relative point instead would have moved the joint to (2, 5, 3).
  QeldConstraintSetBody(c, 0, b);
  QeldConstraintBodyGetPosition(c, 0, p);
  expectVec(p, 3, 3, 3);
  QeldConstraintBodyCOMGetPositionRel(c, 0, p);
  expectVec(p, 3, 1, 3);
  QeldConstraintBodyGetAxis(c, 0, axis);
  expectVec(axis, 0, 0, 1);

  // Into the world frame.
  QeldConstraintSetBody(c, 0, nullptr);
  QeldConstraintBodyCOMGetPositionRel(c, 0, p);
  expectVec(p, 3, 3, 3);
  // An empty slot has no transform to point to; relative and world coordinates are then the same,
  // which is why the point reads (3, 3, 3) again.
  EXPECT_EQ(c->header.comTransforms[0], nullptr);
}

// With one axis given, the setter picks the second axis itself and forms the third as primary ×
// secondary. For y that is (0, 1, 0) × (0, 0, 1) = (1, 0, 0). A zero axis has no direction and
// counts as x.
TEST_F(QeldBaseConstraintTest, OneAxisBuildsARightHandedFrame) {
  struct Case {
    double in[3];
    double primary[3], secondary[3], third[3];
  };
  const Case cases[] = {
      {{0, 0, 0}, {1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
      {{0, 2, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
      {{0, 0, 5}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
  };
  for (const Case& k : cases) {
    QeldConstraintBodySetAxis(c, 0, k.in[0], k.in[1], k.in[2]);  // empty slot: world frame
    // A frame is stored as rows of four doubles with an axis in the first three, so the rows begin
    // at offsets 0, 4 and 8.
    const double* F = c->header.frames[0];
    expectVec(F, k.primary[0], k.primary[1], k.primary[2]);
    expectVec(F + 4, k.secondary[0], k.secondary[1], k.secondary[2]);
    expectVec(F + 8, k.third[0], k.third[1], k.third[2]);
  }
}

// With two axes given, each is scaled to unit length but the angle between them is kept. Such a
// frame need not be orthonormal, so its transpose must not be taken for its inverse.
TEST_F(QeldBaseConstraintTest, TwoAxesAreNormalisedButNotOrthogonalised) {
  QeldConstraintBodySetAxes(c, 0, 2, 0, 0, 0, 3, 0);
  const double* F = c->header.frames[0];
  expectVec(F, 1, 0, 0);
  expectVec(F + 4, 0, 1, 0);
  expectVec(F + 8, 0, 0, 1);

  // (1, 1, 0) is scaled to (s, s, 0) with s about 0.7071 and is not turned to stand square to x.
  // The cross product with x is then only s long, and it is stored without being scaled up to 1.
  QeldConstraintBodySetAxesRel(c, 1, 1, 0, 0, 1, 1, 0);
  const double s = std::sqrt(0.5);
  F = c->header.frames[1];
  expectVec(F + 4, s, s, 0);
  expectVec(F + 8, 0, 0, s);  // x × (s, s, 0)
}

// An axis within 1e-7 of unit length is stored as given; any other is normalised without
// overflow or underflow, and one without a direction becomes the x axis. (NaN and ±inf are
// refused: see ValuesWithoutMeaningAreRefusedAndTheOldKept.)
TEST_F(QeldBaseConstraintTest, AxesAreNormalisedAtAnyScale) {
  struct Case {
    double in[3], out[3];
  };
  const double r = std::sqrt(0.5);
  // Plain squaring would fail on these inputs: 1e200 squared overflows to infinity and 1e-200
  // squared becomes 0. The length has to be taken after scaling the components into range.
  const Case cases[] = {
      {{1.0 + 4e-8, 0, 0}, {1.0 + 4e-8, 0, 0}},
      {{0, 0, 0.5}, {0, 0, 1}},
      {{1e200, 1e200, 0}, {r, r, 0}},
      {{0, 1e-200, 0}, {0, 1, 0}},
      {{-DBL_MAX, 0, 0}, {-1, 0, 0}},
  };
  for (const Case& k : cases) {
    QeldConstraintBodySetAxes(c, 0, k.in[0], k.in[1], k.in[2], 0, 1, 0);  // empty slot: as given
    // The tolerance of 1e-12 separates the first case from a normalised result: 1 + 4e-8 is
    // expected back as it was given, and scaling it to 1 would miss by 4e-8.
    expectVec(c->header.frames[0], k.out[0], k.out[1], k.out[2]);
  }
}

// Components up to DBL_MAX through every axis setter, into the frame of a turned body: the
// stored frame is finite and unit, and the primary axis points where it was given.
TEST_F(QeldBaseConstraintTest, HugeAxesAreNormalisedByEverySetter) {
  // The body is turned so that its frame differs from the world's. With an unturned body, a setter
  // that left out the rotation into the body's frame would give the same numbers.
  QeldBodySetQuaternion(a, std::cos(0.3), std::sin(0.3), 0, 0);
  QeldConstraintSetBodies(c, a, b);
  const double r = std::sqrt(0.5);
  const double t = std::sqrt(1.0 / 3.0);
  struct Input {
    double in[3], direction[3];
  };
  // The expected direction follows from the ratios of the components. In the last input the others
  // are at most 1e-50 of the largest one, so they vanish next to it and -y remains.
  const Input inputs[] = {
      {{1e308, 1e308, 1e308}, {t, t, t}},
      {{-DBL_MAX, DBL_MAX, 0}, {-r, r, 0}},
      {{0, 1e308, -1e308}, {0, r, -r}},
      {{1e200, -1e300, 1e250}, {0, -1, 0}},
  };
  using Setter = std::function<void(const double*)>;
  struct Way {
    const char* name;
    Setter set;
    bool world;  // the axis is given in world coordinates
  };
  // The setters of two axes get a permutation of the same components as second axis, so that both
  // axes reach the extreme magnitudes in one call.
  const Way ways[] = {
      {"BodySetAxis", [&](const double* v) { QeldConstraintBodySetAxis(c, 0, v[0], v[1], v[2]); }, true},
      {"BodySetAxes", [&](const double* v) { QeldConstraintBodySetAxes(c, 0, v[0], v[1], v[2], v[2], v[0], v[1]); },
       true},
      {"SetAxis", [&](const double* v) { QeldConstraintSetAxis(c, v[0], v[1], v[2]); }, true},
      {"SetAxes", [&](const double* v) { QeldConstraintSetAxes(c, v[0], v[1], v[2], v[1], v[2], v[0]); }, true},
      {"BodySetPrimaryAxisRel", [&](const double* v) { QeldConstraintBodySetPrimaryAxisRel(c, 0, v[0], v[1], v[2]); },
       false},
      {"BodySetAxesRel",
       [&](const double* v) { QeldConstraintBodySetAxesRel(c, 0, v[0], v[1], v[2], v[1], v[0], v[2]); }, false},
  };
  for (const Way& way : ways) {
    for (const Input& k : inputs) {
      way.set(k.in);
      const double* F = c->header.frames[0];
      // Only the two given axes are checked for unit length. For the input with three equal
      // components the permuted second axis equals the first, so their cross product, the third
      // row, has no length.
      for (int row = 0; row < 2; ++row) {
        ASSERT_TRUE(std::isfinite(F[4 * row]) && std::isfinite(F[4 * row + 1]) && std::isfinite(F[4 * row + 2]))
            << way.name << " row " << row;
        EXPECT_NEAR(std::sqrt(F[4 * row] * F[4 * row] + F[4 * row + 1] * F[4 * row + 1] +
                              F[4 * row + 2] * F[4 * row + 2]),
                    1.0, 1e-12)
            << way.name << " row " << row;
      }
      double primary[3];
      // World axes were rotated into a's frame when they were stored, so they are read through the
      // world getter, which rotates them back. Relative axes are compared with the stored row
      // itself.
      if (way.world)
        QeldConstraintBodyGetAxis(c, 0, primary);
      else
        std::copy(F, F + 3, primary);
      EXPECT_NEAR(primary[0], k.direction[0], 1e-12) << way.name;
      EXPECT_NEAR(primary[1], k.direction[1], 1e-12) << way.name;
      EXPECT_NEAR(primary[2], k.direction[2], 1e-12) << way.name;
    }
  }
}

// The universal joint keeps the dot product of its two normalised axes behind its two limits.
TEST_F(QeldBaseConstraintTest, SetAxesStoresTheUniversalsAxesDotProduct) {
  c->header.kind = kQeldKindUniversal;
  // The kind data lies behind the limits, so the limit count is set before the address of that
  // data is asked for.
  c->limitCount = 2;
  double* dot = static_cast<double*>(QeldConstraintGetKindData(c));
  EXPECT_EQ(reinterpret_cast<char*>(dot), reinterpret_cast<char*>(QeldConstraintGetLimits(c) + 2));
  struct Case {
    double p[3], s[3], dot;
  };
  const double r = std::sqrt(0.5);
  // The product is taken after normalisation: (3, 0, 0) and (2, 2, 0) become x and (r, r, 0),
  // which gives r, about 0.7071. In the last case the zero second axis counts as x, and z · x is
  // 0.
  const Case cases[] = {
      {{1, 0, 0}, {0, 1, 0}, 0.0},
      {{3, 0, 0}, {2, 2, 0}, r},
      {{0, 0, 0}, {5, 0, 0}, 1.0},  // a zero axis counts as x
      {{0, 0, 2}, {0, 0, 0}, 0.0},
  };
  for (const Case& k : cases) {
    *dot = 42.0;
    // 42 cannot be the dot product of two unit vectors, so a call that failed to write the value
    // shows up. For the hinge below, the same 42 has to survive.
    QeldConstraintSetAxes(c, k.p[0], k.p[1], k.p[2], k.s[0], k.s[1], k.s[2]);
    EXPECT_NEAR(*dot, k.dot, 1e-15);
  }
  // Other kinds keep their kind data.
  c->header.kind = kQeldKindHinge;
  *dot = 42.0;
  QeldConstraintSetAxes(c, 1, 0, 0, 0, 1, 0);
  EXPECT_EQ(*dot, 42.0);
}

// Two conditions decide: the kind must allow locking and the row capacity must be at least 6. The
// first part refuses on the kind although the fixture's ten rows would do.
TEST_F(QeldBaseConstraintTest, LockingIsRefusedForKindsThatCannotBeLocked) {
  c->header.kind = kQeldKindSumDistance;
  ZyTest::LogCapture log;
  EXPECT_EQ(QeldConstraintLockConstraint(c), 0);
  EXPECT_TRUE(log.contains("QeldConstraintLockConstraint: (no owner) not supported on this constraint\n",
                           Zy::kLogDebug));
  // A refused lock returns 0 and must not leave the constraint marked as locked.
  EXPECT_EQ(QeldConstraintIsLockedConstraint(c), 0);

  struct Case {
    QeldConstraintKind kind;
    int capacity, lockable;
  };
  // The pairs separate the two conditions: the same kind passes with 9 rows and fails with 5, the
  // motor joint passes with exactly 6, and the user constraint fails even with 16.
  const Case cases[] = {{kQeldKindBSJoint, 9, 1},           {kQeldKindBSJoint, 5, 0},
                        {kQeldKindSumDistance, 10, 0},      {kQeldKindCylindrical, 10, 1},
                        {kQeldKindDifferentialJoint, 10, 0}, {kQeldKindMotorJoint, 6, 1},
                        {kQeldKindUserConstraint, 16, 0}};
  for (const Case& k : cases) {
    c->header.kind = k.kind;
    c->header.rowCapacity = k.capacity;
    EXPECT_EQ(QeldConstraintIsLockableConstraint(c), k.lockable) << "kind " << k.kind;
  }
}

// With rows enough, every kind but the sum of distances, the differential, the coupled
// distance, the user and the generic constraint can be locked; no id outside the kinds can.
TEST_F(QeldBaseConstraintTest, EveryKindButFiveCanBeLockedWithRowsEnough) {
  const int unlockable[] = {kQeldKindSumDistance, kQeldKindDifferentialJoint, kQeldKindCoupledDistance,
                            kQeldKindUserConstraint, kQeldKindGenericConstraint};
  // Six is the smallest capacity that allows locking; the hinge at the end is refused with five.
  c->header.rowCapacity = 6;
  // Starts one below the marker of a destroyed record and ends at kQeldKindCount itself, one past
  // the last kind. Ids outside 0..kQeldKindCount - 1 must give 0 and must not be used to look
  // anything up.
  for (int kind = kQeldKindDestroyed - 1; kind <= kQeldKindCount; ++kind) {
    const bool inRange = kind >= 0 && kind < kQeldKindCount;
    const bool excluded = std::find(std::begin(unlockable), std::end(unlockable), kind) != std::end(unlockable);
    c->header.kind = kind;
    EXPECT_EQ(QeldConstraintIsLockableConstraint(c), inRange && !excluded ? 1 : 0) << "kind " << kind;
  }
  c->header.kind = kQeldKindHinge;
  c->header.rowCapacity = 5;
  EXPECT_EQ(QeldConstraintIsLockableConstraint(c), 0);
}

// A relaxed row stores the reciprocal of the stiffness, its compliance, and the stiffness getter
// inverts that again. Zero stiffness has no finite reciprocal, so both setters refuse it and the
// row stays unrelaxed.
TEST_F(QeldBaseConstraintTest, RelaxationStoresCompliance) {
  {
    ZyTest::LogCapture log;
    QeldConstraintRelaxConstraint(c, 3, 0.0, 1.0, 1.0);
    EXPECT_TRUE(log.contains("QeldConstraintRelaxConstraint: A constraint can't be relaxed with zero stiffness.\n",
                             Zy::kLogDebug));
    QeldConstraintSetRelaxConstraintStiffness(c, 3, 0.0);
    EXPECT_TRUE(log.contains(
        "QeldConstraintSetRelaxConstraintStiffness: A constraint can't be relaxed with zero stiffness.\n",
        Zy::kLogDebug));
  }
  EXPECT_FALSE(QeldConstraintIsConstraintRelaxed(c, 3));

  QeldConstraintRelaxConstraint(c, 3, 100.0, 2.0, 0.5);
  EXPECT_TRUE(QeldConstraintIsConstraintRelaxed(c, 3));
  // Stiffness 100 is stored as 1 / 100 = 0.01.
  EXPECT_EQ(c->header.relaxCompliance[3], 0.01);
  double k, d, loss;
  QeldConstraintGetRelaxConstraint(c, 3, &k, &d, &loss);
  // The stiffness has been through two divisions, so it is compared within rounding; damping and
  // loss are stored as given and compared exactly.
  EXPECT_DOUBLE_EQ(k, 100.0);
  EXPECT_EQ(d, 2.0);
  EXPECT_EQ(loss, 0.5);
  // DBL_MAX stands for a rigid row and is stored as a compliance of exactly 0. Its true reciprocal
  // is a tiny number above 0, so the value needs its own case, and the getter turns 0 back into
  // DBL_MAX.
  QeldConstraintSetRelaxConstraintStiffness(c, 3, DBL_MAX);
  EXPECT_EQ(c->header.relaxCompliance[3], 0.0);
  EXPECT_EQ(QeldConstraintGetRelaxConstraintStiffness(c, 3), DBL_MAX);
  QeldConstraintSetRelaxConstraintMinMaxForce(c, 3, -4.0, 6.0);
  double lo, hi;
  QeldConstraintGetRelaxConstraintMinMaxForce(c, 3, &lo, &hi);
  EXPECT_EQ(lo, -4.0);
  EXPECT_EQ(hi, 6.0);
  QeldConstraintDisableRelaxation(c, 3);
  EXPECT_FALSE(QeldConstraintIsConstraintRelaxed(c, 3));
}

// A negative or NaN stiffness would store a negative or NaN compliance into the row's softness.
TEST_F(QeldBaseConstraintTest, RelaxationRefusesNegativeOrNaNValues) {
  // Row 2 gets valid settings that the refused stiffness calls further down must leave alone. Row
  // 3 stays unrelaxed, so a refused call that still switched relaxation on would be seen.
  QeldConstraintRelaxConstraint(c, 2, 100.0, 2.0, 0.5);
  const double nan = std::nan("");
  ZyTest::LogCapture log;
  QeldConstraintRelaxConstraint(c, 3, -100.0, 1.0, 1.0);
  // Every ordered comparison with NaN is false, so a check written as "refuse if k <= 0" would let
  // it through; the condition has to be one that NaN fails.
  QeldConstraintRelaxConstraint(c, 3, nan, 1.0, 1.0);
  QeldConstraintRelaxConstraint(c, 3, 100.0, nan, 1.0);
  QeldConstraintRelaxConstraint(c, 3, 100.0, 1.0, nan);
  EXPECT_EQ(log.count("QeldConstraintRelaxConstraint: Stiffness must be positive, damping and loss numbers.\n"),
            4u);
  EXPECT_FALSE(QeldConstraintIsConstraintRelaxed(c, 3));
  QeldConstraintSetRelaxConstraintStiffness(c, 2, nan);
  QeldConstraintSetRelaxConstraintStiffness(c, 2, -1.0);
  EXPECT_EQ(log.count("QeldConstraintSetRelaxConstraintStiffness: Stiffness must be positive.\n"), 2u);
  // Still 1 / 100 from the first call, so neither the NaN nor the -1 has reached the stored
  // compliance.
  EXPECT_EQ(c->header.relaxCompliance[2], 0.01);
}

// Each setter of the base record with a value to which the record gives no meaning: one
// message in the name of the function called, the getter reads the old value and no byte of
// the record changes.
TEST_F(QeldBaseConstraintTest, ValuesWithoutMeaningAreRefusedAndTheOldKept) {
  // The far body makes a finite point overflow on conversion: -1e308 - 1e308 is -2e308, beyond the
  // range of a double, which ends near 1.8e308. Checking the arguments alone would not catch that.
  QeldBody* far = QeldBodyCreate(world);
  QeldBodySetPosition(far, 1e308, 0, 0);
  QeldConstraintSetBody(c, 0, a);
  QeldConstraintSetBody(c, 1, far);
  QeldConstraintBodySetPosition(c, 0, 1, 2, 3);
  QeldConstraintBodySetPosition(c, 1, 4, 5, 6);
  // The primary axis becomes y and the secondary z, so the components read back for slot 0 include
  // ones equal to 1, and a frame reset to defaults would be noticed.
  QeldConstraintBodySetAxes(c, 0, 0, 1, 0, 0, 0, 1);
  QeldConstraintRelaxConstraint(c, 2, 100.0, 2.0, 0.5);
  QeldConstraintSetRelaxConstraintMinMaxForce(c, 2, -4.0, 6.0);

  const double nan = std::nan("");
  const double inf = HUGE_VAL;
  double v[3];
  // The comma operator finishes the getter call, which fills v, before the component is read; the
  // shared buffer is therefore fresh on each use.
  auto point = [&](int slot, int k) { return (QeldConstraintBodyCOMGetPositionRel(c, slot, v), v[k]); };
  auto axis = [&](int slot, int k) { return (QeldConstraintBodyGetAxis(c, slot, v), v[k]); };
  // Read straight from the second row of the stored frame, four doubles in, and so in the body's
  // coordinates.
  auto secondary = [&](int k) { return c->header.frames[0][4 + k]; };
  auto lower = [&] {
    double lo, hi;
    QeldConstraintGetRelaxConstraintMinMaxForce(c, 2, &lo, &hi);
    return lo;
  };
  auto upper = [&] {
    double lo, hi;
    QeldConstraintGetRelaxConstraintMinMaxForce(c, 2, &lo, &hi);
    return hi;
  };
  auto stiffness = [&] { return QeldConstraintGetRelaxConstraintStiffness(c, 2); };
  auto damping = [&] { return QeldConstraintGetRelaxConstraintDamping(c, 2); };
  auto loss = [&] { return QeldConstraintGetRelaxConstraintLoss(c, 2); };
  // An entry names the exact message, the refused call and a reader for a value that this call
  // would have changed. The stiffness 1e-320 is positive, yet its reciprocal 1e320 does not fit a
  // double, so a check on the sign would not be enough. Where one function forwards to another,
  // the message still carries the name of the one that was called.
  const ZyTest::Refusal cases[] = {
      {"QeldConstraintBodySetPosition: Values must be finite.\n",
       [&] { QeldConstraintBodySetPosition(c, 0, nan, 0, 0); }, [&] { return point(0, 0); }},
      {"QeldConstraintBodySetPosition: The point would not be finite in the body's frame.\n",
       [&] { QeldConstraintBodySetPosition(c, 1, -1e308, 0, 0); }, [&] { return point(1, 0); }},
      {"QeldConstraintBodySetPositionRel: Values must be finite.\n",
       [&] { QeldConstraintBodySetPositionRel(c, 0, 0, inf, 0); }, [&] { return point(0, 1); }},
      {"QeldConstraintBodyCOMSetPositionRel: Values must be finite.\n",
       [&] { QeldConstraintBodyCOMSetPositionRel(c, 0, 0, 0, -inf); }, [&] { return point(0, 2); }},
      {"QeldConstraintSetPosition: Values must be finite.\n", [&] { QeldConstraintSetPosition(c, nan, 0, 0); },
       [&] { return point(0, 0); }},
      // Both points or neither: slot 0 could take it, slot 1's far body cannot.
      {"QeldConstraintSetPosition: The point would not be finite in the body's frame.\n",
       [&] { QeldConstraintSetPosition(c, -1e308, 0, 0); }, [&] { return point(0, 0); }},
      {"QeldConstraintBodySetAxis: Values must be finite.\n", [&] { QeldConstraintBodySetAxis(c, 0, nan, 1, 0); },
       [&] { return axis(0, 1); }},
      {"QeldConstraintBodySetAxis: Values must be finite.\n", [&] { QeldConstraintBodySetAxis(c, 0, inf, 0, 0); },
       [&] { return axis(0, 0); }},
      {"QeldConstraintBodySetAxes: Values must be finite.\n",
       [&] { QeldConstraintBodySetAxes(c, 0, 1, 0, 0, 0, -inf, 0); }, [&] { return secondary(2); }},
      {"QeldConstraintBodySetPrimaryAxisRel: Values must be finite.\n",
       [&] { QeldConstraintBodySetPrimaryAxisRel(c, 0, 0, 0, nan); }, [&] { return axis(0, 1); }},
      {"QeldConstraintBodySetAxesRel: Values must be finite.\n",
       [&] { QeldConstraintBodySetAxesRel(c, 0, 1, 0, 0, nan, 0, 0); }, [&] { return secondary(2); }},
      {"QeldConstraintSetAxis: Values must be finite.\n", [&] { QeldConstraintSetAxis(c, nan, 0, 0); },
       [&] { return axis(0, 1); }},
      {"BaseConstraintSetAxis: Values must be finite.\n", [&] { BaseConstraintSetAxis(c, 0, inf, 0); },
       [&] { return axis(1, 0); }},
      {"QeldConstraintSetAxes: Values must be finite.\n", [&] { QeldConstraintSetAxes(c, 1, 0, 0, 0, nan, 0); },
       [&] { return secondary(2); }},
      {"QeldConstraintRelaxConstraint: Values must be finite.\n",
       [&] { QeldConstraintRelaxConstraint(c, 2, inf, 1.0, 1.0); }, stiffness},
      {"QeldConstraintRelaxConstraint: The stiffness is too small to give a finite compliance.\n",
       [&] { QeldConstraintRelaxConstraint(c, 2, 1e-320, 1.0, 1.0); }, stiffness},
      {"QeldConstraintRelaxConstraint: Values must be finite.\n",
       [&] { QeldConstraintRelaxConstraint(c, 2, 50.0, inf, 1.0); }, damping},
      {"QeldConstraintRelaxConstraint: Damping must not be negative.\n",
       [&] { QeldConstraintRelaxConstraint(c, 2, 50.0, -1.0, 1.0); }, damping},
      {"QeldConstraintRelaxConstraint: Loss must not be negative.\n",
       [&] { QeldConstraintRelaxConstraint(c, 2, 50.0, 1.0, -1.0); }, loss},
      {"QeldConstraintSetRelaxConstraintStiffness: Values must be finite.\n",
       [&] { QeldConstraintSetRelaxConstraintStiffness(c, 2, inf); }, stiffness},
      {"QeldConstraintSetRelaxConstraintStiffness: The stiffness is too small to give a finite compliance.\n",
       [&] { QeldConstraintSetRelaxConstraintStiffness(c, 2, 1e-320); }, stiffness},
      {"QeldConstraintSetRelaxConstraintDamping: Values must be finite.\n",
       [&] { QeldConstraintSetRelaxConstraintDamping(c, 2, nan); }, damping},
      {"QeldConstraintSetRelaxConstraintDamping: Damping must not be negative.\n",
       [&] { QeldConstraintSetRelaxConstraintDamping(c, 2, -1.0); }, damping},
      {"QeldConstraintSetRelaxConstraintLoss: Values must be finite.\n",
       [&] { QeldConstraintSetRelaxConstraintLoss(c, 2, -inf); }, loss},
      {"QeldConstraintSetRelaxConstraintLoss: Loss must not be negative.\n",
       [&] { QeldConstraintSetRelaxConstraintLoss(c, 2, -0.5); }, loss},
      {"QeldConstraintSetRelaxConstraintMinMaxForce: Values must be finite.\n",
       [&] { QeldConstraintSetRelaxConstraintMinMaxForce(c, 2, nan, 1.0); }, lower},
      {"QeldConstraintSetRelaxConstraintMinMaxForce: Values must be finite.\n",
       [&] { QeldConstraintSetRelaxConstraintMinMaxForce(c, 2, -1.0, inf); }, upper},
      {"QeldConstraintSetRelaxConstraintMinMaxForce: Minimum force 2 is above maximum force 1.\n",
       [&] { QeldConstraintSetRelaxConstraintMinMaxForce(c, 2, 2.0, 1.0); }, upper},
      {"QeldConstraintSetNeedKinematicUpdate: Flag 2 is not 0 or 1.\n",
       [&] { QeldConstraintSetNeedKinematicUpdate(c, 2); }, [&] { return double(c->needKinematicUpdate); }},
  };
  // The comparison spans the whole base record, so a partial write to a field that the entry's
  // reader does not look at is found as well.
  ZyTest::expectRefused(cases, c, sizeof(QeldBaseConstraint));
}

// The extremes the record gives a meaning are taken: open force bounds, a rigid row and a
// damping that switches position correction off.
TEST_F(QeldBaseConstraintTest, MeaningfulExtremesAreKept) {
  ZyTest::LogCapture log;
  QeldConstraintRelaxConstraint(c, 1, DBL_MAX, DBL_MAX, 0.0);
  QeldConstraintSetRelaxConstraintMinMaxForce(c, 1, -DBL_MAX, DBL_MAX);
  // Equal bounds are a valid, if empty, range that fixes the row's force at 3; a refusal needs the
  // minimum to be above the maximum.
  QeldConstraintSetRelaxConstraintMinMaxForce(c, 2, 3.0, 3.0);
  // None of the three calls may log anything, which shows that DBL_MAX passes the finiteness
  // checks that infinity fails.
  EXPECT_EQ(log.size(), 0u);
  double k, d, loss, lo, hi;
  QeldConstraintGetRelaxConstraint(c, 1, &k, &d, &loss);
  EXPECT_EQ(k, DBL_MAX);
  EXPECT_EQ(d, DBL_MAX);
  QeldConstraintGetRelaxConstraintMinMaxForce(c, 1, &lo, &hi);
  EXPECT_EQ(lo, -DBL_MAX);
  EXPECT_EQ(hi, DBL_MAX);
  QeldConstraintGetRelaxConstraintMinMaxForce(c, 2, &lo, &hi);
  EXPECT_EQ(lo, 3.0);
  EXPECT_EQ(hi, 3.0);
}

// Valid slots are 0..5 and valid rows 0..15; both loops try the nearest value outside each end,
// where an off-by-one in a check would show.
TEST_F(QeldBaseConstraintTest, SlotsAndRowsOutOfRangeAreRefused) {
  ZyTest::LogCapture log;
  // The sevens reveal a getter that writes its output in spite of a refused slot.
  double out[3] = {7, 7, 7};
  for (int slot : {-1, 6}) {
    QeldConstraintSetBody(c, slot, a);
    QeldConstraintBodySetPosition(c, slot, 1, 2, 3);
    QeldConstraintGetForce(c, slot, out);
    EXPECT_EQ(QeldConstraintGetBody(c, slot), nullptr);
  }
  EXPECT_EQ(out[0], 7.0);
  for (int row : {-1, 16}) {
    QeldConstraintRelaxConstraint(c, row, 1.0, 1.0, 1.0);
    // The getters have no other way to report a bad row than a neutral result, 0 here, with the
    // reason going to the log.
    EXPECT_EQ(QeldConstraintGetLambda(c, row), 0.0);
    EXPECT_EQ(QeldConstraintGetPivotCount(c, row), 0);
    EXPECT_EQ(QeldConstraintForceLimitReached(c, row), 0);
    EXPECT_EQ(QeldConstraintIsConstraintRelaxed(c, row), 0);
  }
  EXPECT_TRUE(log.contains("QeldConstraintSetBody: Slot 6 is not in 0..5.\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains("QeldConstraintRelaxConstraint: Row 16 is not in 0..15.\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains("QeldConstraintGetLambda: Row -1 is not in 0..15.\n", Zy::kLogDebug));
  EXPECT_EQ(a->constraints, nullptr);
}

// A null constraint is refused with one message in the name of the function called, also where
// that function hands the constraint on to another one; the old state stays.
TEST(QeldBaseConstraintNullTest, ANullConstraintIsRefusedInTheCallersName) {
  // These calls need no fixture, because they have to return before they reach a world or a
  // record.
  struct Case {
    const char* message;
    std::function<void()> call;
  };
  double v[3] = {7, 7, 7};
  double w[3] = {7, 7, 7};
  // A real limit record is passed as the source, so that the null constraint is the one thing
  // wrong with the call.
  QeldcLimit source{};
  const Case cases[] = {
      {"QeldConstraintDestroy: Constraint is null.\n", [] { QeldConstraintDestroy(nullptr); }},
      {"BaseConstraintReset: Constraint is null.\n", [] { BaseConstraintReset(nullptr); }},
      {"QeldConstraintIsEnabled: Constraint is null.\n", [] { EXPECT_EQ(QeldConstraintIsEnabled(nullptr), 0); }},
      {"QeldConstraintGetFirst: World is null.\n", [] { EXPECT_EQ(QeldConstraintGetFirst(nullptr), nullptr); }},
      {"QeldConstraintGetNext: Constraint is null.\n", [] { EXPECT_EQ(QeldConstraintGetNext(nullptr), nullptr); }},
      {"QeldConstraintGetWorld: Constraint is null.\n", [] { EXPECT_EQ(QeldConstraintGetWorld(nullptr), nullptr); }},
      {"QeldConstraintGetTypeId: Constraint is null.\n", [] { EXPECT_EQ(QeldConstraintGetTypeId(nullptr), -1); }},
      {"QeldConstraintGetBody: Constraint is null.\n", [] { EXPECT_EQ(QeldConstraintGetBody(nullptr, 0), nullptr); }},
      {"BaseConstraintSetBodies: Constraint is null.\n", [] { BaseConstraintSetBodies(nullptr, nullptr, nullptr); }},
      {"QeldConstraintGetPosition: Constraint is null.\n", [&] { QeldConstraintGetPosition(nullptr, v); }},
      {"QeldConstraintGetAxis: Constraint is null.\n", [&] { QeldConstraintGetAxis(nullptr, v); }},
      {"QeldConstraintGetAxes: Constraint is null.\n", [&] { QeldConstraintGetAxes(nullptr, v, w); }},
      {"QeldConstraintUnlockConstraint: Constraint is null.\n", [] { QeldConstraintUnlockConstraint(nullptr); }},
      {"QeldConstraintLockConstraint: Constraint is null.\n",
       [] { EXPECT_EQ(QeldConstraintLockConstraint(nullptr), 0); }},
      {"QeldConstraintGetRelaxConstraintStiffness: Constraint is null.\n",
       [] { EXPECT_EQ(QeldConstraintGetRelaxConstraintStiffness(nullptr, 0), 0.0); }},
      {"QeldConstraintGetLimitCount: Constraint is null.\n",
       [] { EXPECT_EQ(QeldConstraintGetLimitCount(nullptr), 0); }},
      {"QeldConstraintGetIndexedLimit: Constraint is null.\n",
       [] { EXPECT_EQ(QeldConstraintGetIndexedLimit(nullptr, 0), nullptr); }},
      {"QeldConstraintGetLimit: Constraint is null.\n", [] { EXPECT_EQ(QeldConstraintGetLimit(nullptr), nullptr); }},
      {"QeldConstraintSetLimit: Constraint is null.\n",
       [&] { EXPECT_EQ(QeldConstraintSetLimit(nullptr, &source, 0), nullptr); }},
      {"QeldConstraintLimitGetPosition: Constraint is null.\n",
       [] { EXPECT_EQ(QeldConstraintLimitGetPosition(nullptr, 0), 0.0); }},
      {"QeldConstraintLimitGetVelocity: Constraint is null.\n",
       [] { EXPECT_EQ(QeldConstraintLimitGetVelocity(nullptr, 0), 0.0); }},
      {"QeldConstraintLimitGetForce: Constraint is null.\n",
       [] { EXPECT_EQ(QeldConstraintLimitGetForce(nullptr, 0), 0.0); }},
      {"QeldConstraintLimitGetLimitPivotCount: Constraint is null.\n",
       [] { EXPECT_EQ(QeldConstraintLimitGetLimitPivotCount(nullptr, 0), 0); }},
      {"QeldConstraintGetKindData: Constraint is null.\n",
       [] { EXPECT_EQ(QeldConstraintGetKindData(nullptr), nullptr); }},
      {"QeldConstraintUpdateKinematic: Constraint is null.\n", [] { QeldConstraintUpdateKinematic(nullptr, 0.1); }},
  };
  for (const Case& k : cases) {
    // A new capture for every case keeps the count to this call. Exactly one entry means that an
    // inner function did not log a second refusal under its own name.
    ZyTest::LogCapture log;
    k.call();
    EXPECT_TRUE(log.contains(k.message, Zy::kLogDebug)) << k.message;
    EXPECT_EQ(log.size(), 1u) << k.message;
  }
  EXPECT_EQ(v[0], 7.0);
  EXPECT_EQ(w[0], 7.0);
}

// A null output array is refused in the name of the function called, after its constraint and
// slot checks, also where the function hands on to another one: one message, no byte of the
// record changed and the other output of the call not written.
TEST_F(QeldBaseConstraintTest, NullOutputArraysAreRefusedAndNothingChanges) {
  QeldConstraintSetBodies(c, a, b);
  QeldConstraintSetPosition(c, 1, 2, 3);
  double v[3] = {7, 7, 7}, w[3] = {7, 7, 7};
  // Adds up both arrays, 6 × 7 = 42 while they are untouched, so a single reader covers the two
  // outputs of a call.
  auto untouched = [&] { return v[0] + v[1] + v[2] + w[0] + w[1] + w[2]; };
  // Joins a message and a call with the shared reader, since the value to protect is the same in
  // all entries of this table.
  auto row = [&](const char* message, std::function<void()> call) {
    return ZyTest::Refusal{message, std::move(call), untouched};
  };
  const ZyTest::Refusal cases[] = {
      row("QeldConstraintBodyGetPosition: Output is null.\n", [&] { QeldConstraintBodyGetPosition(c, 0, nullptr); }),
      row("QeldConstraintBodyGetPositionRel: Output is null.\n",
          [&] { QeldConstraintBodyGetPositionRel(c, 1, nullptr); }),
      row("QeldConstraintBodyCOMGetPositionRel: Output is null.\n",
          [&] { QeldConstraintBodyCOMGetPositionRel(c, 0, nullptr); }),
      row("QeldConstraintGetPosition: Output is null.\n", [&] { QeldConstraintGetPosition(c, nullptr); }),
      row("QeldConstraintBodyGetAxis: Output is null.\n", [&] { QeldConstraintBodyGetAxis(c, 0, nullptr); }),
      row("QeldConstraintBodyGetAxes: Output is null.\n", [&] { QeldConstraintBodyGetAxes(c, 0, nullptr, w); }),
      row("QeldConstraintBodyGetAxes: Output is null.\n", [&] { QeldConstraintBodyGetAxes(c, 1, v, nullptr); }),
      row("QeldConstraintBodyGetAxesRel: Output is null.\n", [&] { QeldConstraintBodyGetAxesRel(c, 0, nullptr, w); }),
      row("QeldConstraintBodyGetAxesRel: Output is null.\n", [&] { QeldConstraintBodyGetAxesRel(c, 1, v, nullptr); }),
      row("QeldConstraintGetAxis: Output is null.\n", [&] { QeldConstraintGetAxis(c, nullptr); }),
      row("QeldConstraintGetAxes: Output is null.\n", [&] { QeldConstraintGetAxes(c, nullptr, w); }),
      row("QeldConstraintGetAxes: Output is null.\n", [&] { QeldConstraintGetAxes(c, v, nullptr); }),
      row("QeldConstraintGetForce: Output is null.\n", [&] { QeldConstraintGetForce(c, 0, nullptr); }),
      row("QeldConstraintGetTorque: Output is null.\n", [&] { QeldConstraintGetTorque(c, 1, nullptr); }),
  };
  // Here the comparison covers a whole pool slot, including the room for limits and kind data
  // behind the base record, which is possible because the constraint lies in such a slot.
  ZyTest::expectRefused(cases, c, static_cast<size_t>(QeldConstraintUnionSize));
  // The relaxation getters skip a null output: the caller asks only for what it needs.
  ZyTest::LogCapture log;
  QeldConstraintGetRelaxConstraint(c, 0, nullptr, nullptr, nullptr);
  QeldConstraintGetRelaxConstraintMinMaxForce(c, 0, nullptr, nullptr);
  EXPECT_EQ(log.size(), 0u);
}

TEST_F(QeldBaseConstraintTest, DestroyingIsCountedOnceAndNeedsAWorld) {
  QeldBaseConstraint* d = BaseConstraintCreate(world);
  // The fixture's own constraint is counted too, so one more makes two.
  ASSERT_EQ(QeldWorldGetTotalConstraints(world), 2);
  QeldConstraintSetBodies(d, a, b);
  QeldConstraintEnable(d);
  QeldConstraintDestroy(d);
  EXPECT_EQ(QeldWorldGetTotalConstraints(world), 1);
  EXPECT_EQ(QeldWorldGetEnabledConstraints(world), 0);
  EXPECT_EQ(a->constraints, nullptr);
  // The second call finds the record marked as destroyed and must not lower the world's total
  // again; without that mark the count would drop to 0 while c still exists.
  QeldConstraintDestroy(d);  // already returned
  EXPECT_EQ(QeldWorldGetTotalConstraints(world), 1);

  QelPool pool;
  // Slots have the size of the largest kind, not of the base record, because a constraint's limits
  // and kind data lie directly behind it.
  QelPoolInit(&pool, 2, QeldConstraintUnionSize, 0);
  QeldBaseConstraint* loose = BaseConstraintCreateInPool(&pool);
  {
    ZyTest::LogCapture log;
    // This record has no world, so the function cannot tell which pool to return it to and
    // refuses. The caller names the pool in the next attempt, and until then the slot stays in
    // use.
    QeldConstraintDestroy(loose);
    EXPECT_EQ(log.count("QeldConstraintDestroy: Constraint is not in a world.\n"), 1u);
  }
  EXPECT_EQ(QelPoolGetUsed(&pool), 1);
  QeldConstraintDestroyInPool(loose, &pool);
  EXPECT_EQ(QelPoolGetUsed(&pool), 0);
  QelPoolTerm(&pool);
}

// A record created on a world goes back to that world's pool also when it was removed from the
// world first; the removal has already uncounted it.
TEST_F(QeldBaseConstraintTest, DestroyingARemovedConstraintFreesItsSlot) {
  // Taken before the new constraint is created, so the same number afterwards means that exactly
  // its slot has come back.
  const int used = QelPoolGetUsed(&world->constraintPool);
  QeldBaseConstraint* d = BaseConstraintCreate(world);
  QeldConstraintSetBodies(d, a, b);
  QeldConstraintEnable(d);
  // Removal takes the constraint out of the world's total but leaves its memory in the world's
  // pool; destroying it afterwards has to free the slot without uncounting it again.
  QeldWorldRemoveConstraint(d);
  ASSERT_EQ(QeldWorldGetTotalConstraints(world), 1);
  {
    ZyTest::LogCapture log;
    QeldConstraintDestroy(d);
    EXPECT_EQ(log.size(), 0u);
  }
  EXPECT_EQ(QelPoolGetUsed(&world->constraintPool), used);
  EXPECT_EQ(QeldWorldGetTotalConstraints(world), 1);
  EXPECT_EQ(a->constraints, nullptr);
  EXPECT_TRUE(QeldConstraintIsDestroyed(d));  // readable also in a poisoned slot
  EXPECT_FALSE(QeldConstraintIsDestroyed(c));
  // Getting the same address back shows that the slot is free; this relies on the pool reusing a
  // returned slot before it hands out a fresh one.
  EXPECT_EQ(BaseConstraintCreate(world), d);  // the slot is free again
  // Creation must overwrite the mark of destruction, or the new constraint would be taken for a
  // dead one.
  EXPECT_FALSE(QeldConstraintIsDestroyed(d));
}

// A record made in the caller's pool and inserted into a world is not the world's to free, and
// a world's record does not go into another pool.
TEST_F(QeldBaseConstraintTest, ARecordGoesBackOnlyToThePoolItCameFrom) {
  QelPool pool;
  QelPoolInit(&pool, 2, QeldConstraintUnionSize, 0);
  QeldBaseConstraint* loose = BaseConstraintCreateInPool(&pool);
  // The inserted record counts towards the world's total, but its memory stays with the caller's
  // pool: membership in a world and ownership of the slot are separate things.
  QeldWorldInsertConstraint(world, loose);
  const int worldUsed = QelPoolGetUsed(&world->constraintPool);
  {
    ZyTest::LogCapture log;
    QeldConstraintDestroy(loose);
    EXPECT_TRUE(log.contains("QeldConstraintDestroy: Constraint was made in a pool of the caller's.\n", Zy::kLogDebug));
    QeldConstraintDestroyInPool(c, &pool);
    EXPECT_TRUE(log.contains("QeldConstraintDestroyInPool: Constraint belongs to another pool.\n", Zy::kLogDebug));
    EXPECT_EQ(log.size(), 2u);
  }
  // Neither refused call may move a slot in either pool, change the total or touch a record. The
  // kinds are read last: c is still a hinge and loose still has the 0 it was created with.
  EXPECT_EQ(QelPoolGetUsed(&world->constraintPool), worldUsed);
  EXPECT_EQ(QelPoolGetUsed(&pool), 1);
  EXPECT_EQ(QeldWorldGetTotalConstraints(world), 2);
  EXPECT_EQ(QeldConstraintGetTypeId(c), kQeldKindHinge);
  EXPECT_EQ(QeldConstraintGetTypeId(loose), 0);
  // The record leaves the world before its slot is returned, since the world would otherwise keep
  // a link to memory that the pool may hand out again.
  QeldWorldRemoveConstraint(loose);
  QeldConstraintDestroyInPool(loose, &pool);
  EXPECT_EQ(QelPoolGetUsed(&pool), 0);
  QelPoolTerm(&pool);
}

// Part merging links nodes of a disabled constraint by hand; reset and destruction unlink them.
TEST_F(QeldBaseConstraintTest, NodesLinkedByHandGoWithResetAndDestruction) {
  QeldConstraintSetBodies(c, a, b);
  // Links nodes without enabling, so cleaning up cannot depend on the enabled flag: reset and
  // destruction have to look at the nodes themselves, or the bodies would keep pointers to a
  // record that is gone.
  QeldAddReferencesFromBodiesConstraintList(c);
  ASSERT_FALSE(QeldConstraintIsEnabled(c));
  ASSERT_EQ(nodesOf(a, c), 1);
  BaseConstraintReset(c);
  EXPECT_EQ(a->constraints, nullptr);
  EXPECT_EQ(b->constraints, nullptr);

  // The reset has cleared the slots, so a body is set again before the destruction path is tried,
  // this time with a single node.
  QeldConstraintSetBody(c, 0, a);
  QeldAddReferencesFromBodyConstraintList(c, 0);
  ASSERT_EQ(nodesOf(a, c), 1);
  QeldConstraintDestroy(c);
  EXPECT_EQ(a->constraints, nullptr);
  EXPECT_EQ(QelPoolGetUsed(&world->cNodePool), 0);
}

// The wish for kinematic updates and the place in the registry are two things: needKinematicUpdate
// survives disabling, while kinematicIndex follows the registration.
TEST_F(QeldBaseConstraintTest, TheKinematicFlagFollowsEnabling) {
  c->addRows = noRows;
  QeldConstraintSetBodies(c, a, b);
  QeldConstraintSetNeedKinematicUpdate(c, 1);
  // Setting the flag registers the constraint at once, although it is still disabled; it becomes
  // the first entry.
  EXPECT_EQ(c->kinematicIndex, 0);
  QeldConstraintEnable(c);
  QeldConstraintDisable(c);
  EXPECT_EQ(c->kinematicIndex, -1);
  // The wish is kept through disabling, which is how the next enabling knows that it has to
  // register the constraint again.
  EXPECT_EQ(c->needKinematicUpdate, 1);
  QeldConstraintEnable(c);
  EXPECT_EQ(c->kinematicIndex, 0);
  QeldConstraintSetNeedKinematicUpdate(c, 0);
  EXPECT_EQ(world->kinematicConstraints->size(), 0u);

  // A registered, disabled constraint that is destroyed leaves the registry.
  QeldBaseConstraint* d = BaseConstraintCreate(world);
  QeldConstraintSetNeedKinematicUpdate(d, 1);
  // The fixture's constraint left the registry when its flag was cleared, so this entry belongs to
  // d.
  ASSERT_EQ(world->kinematicConstraints->size(), 1u);
  QeldConstraintDestroy(d);
  EXPECT_EQ(world->kinematicConstraints->size(), 0u);
  // Walks the registry after the destruction; an entry left behind would make it update a record
  // whose slot has been returned.
  QeldWorldUpdateKinematicConstraint(world, 0.01);
}

TEST_F(QeldBaseConstraintTest, ResetNeedKinematicUpdateLooksForMovingTargets) {
  // The count tells how many limit records behind the base record are to be examined. They are
  // reset next, so that no velocity is left over in them.
  c->limitCount = 2;
  QeldcLimit* limits = QeldConstraintGetLimits(c);
  QeldLimitReset(&limits[0]);
  QeldLimitReset(&limits[1]);
  QeldConstraintResetNeedKinematicUpdate(c);
  EXPECT_EQ(c->needKinematicUpdate, 0);
  QeldLimitSetLock(&limits[1], 0.0, -1.0, 1.0);
  limits[1].lockVelocity = std::nan("");  // the setter refuses NaN; a record filled by hand may hold it
  // NaN has to count as a moving target. It differs from 0, but a test such as "absolute value
  // above 0" is false for it and would skip the update.
  QeldConstraintResetNeedKinematicUpdate(c);
  EXPECT_EQ(c->needKinematicUpdate, 1);
  // Puts the lock's velocity back to 0, which leaves the 0.5 on the first limit's upper stop as
  // the nonzero target to be found.
  QeldLimitSetLockVelocity(&limits[1], 0.0);
  QeldLimitActivateLimits(&limits[0], 1);
  QeldSingleLimitSetVelocity(&limits[0].upper, 0.5);
  QeldConstraintResetNeedKinematicUpdate(c);
  EXPECT_EQ(c->needKinematicUpdate, 1);
}

// In the table, 1 together with 2 reads as the upper force limit (3 gives 1) and 1 together with 4
// as the lower (5 gives -1); with both set, 7, the upper wins. 8 and 16 each read as a positive
// override and 32 as a negative one, independently of the force limits.
TEST_F(QeldBaseConstraintTest, ResultFlagsReadAsLimitsReachedAndOverrides) {
  struct Case {
    uint32_t flags;
    int limit, override;
  };
  const Case cases[] = {{0, 0, 0}, {3, 1, 0}, {5, -1, 0}, {8, 0, 1}, {16, 0, 1}, {32, 0, -1}, {7, 1, 0}};
  for (const Case& k : cases) {
    c->header.rowFlags[4] = k.flags;
    EXPECT_EQ(QeldConstraintForceLimitReached(c, 4), k.limit) << k.flags;
    EXPECT_EQ(QeldConstraintComplianceOverride(c, 4), k.override) << k.flags;
  }
}

// Compares two depths of reset. Clearing the dynamics wipes what a solve leaves behind and keeps
// the settings; the full reset also drops the bodies and returns the settings to their defaults.
TEST_F(QeldBaseConstraintTest, ResetClearsTheResultsAndTheBodies) {
  QeldConstraintSetBodies(c, a, b);
  QeldConstraintEnable(c);
  c->forces[1][2] = 5.0;
  // Row 15 is the last one, so a loop that cleared only the rows in use would leave this value
  // standing.
  c->header.lambda[15] = 2.0;
  c->header.rowFlags[2] = 3;
  c->header.friction[2].setProportional(true);
  c->header.friction[2].storeMaxForce(4.0);
  QeldConstraintRelaxConstraint(c, 1, 10.0, 1.0, 1.0);
  QeldConstraintResetDynamics(c);
  EXPECT_EQ(c->forces[1][2], 0.0);
  EXPECT_EQ(c->header.lambda[15], 0.0);
  EXPECT_EQ(c->header.rowFlags[2], 0u);
  EXPECT_EQ(c->header.friction[2].getMaxForce(), 0.0);
  EXPECT_TRUE(QeldConstraintIsConstraintRelaxed(c, 1));  // settings survive

  BaseConstraintReset(c);
  EXPECT_FALSE(QeldConstraintIsEnabled(c));
  EXPECT_EQ(a->constraints, nullptr);
  EXPECT_EQ(QeldConstraintGetBody(c, 0), nullptr);
  EXPECT_FALSE(QeldConstraintIsConstraintRelaxed(c, 1));
  // The default force bounds are ±DBL_MAX, which means no bound at all.
  EXPECT_EQ(c->header.lowerForce[1], -DBL_MAX);
  EXPECT_EQ(c->header.upperForce[1], DBL_MAX);
  // The proportional mode is a setting and goes with the full reset, whereas the friction's
  // maximum force was a result and was already cleared with the dynamics.
  EXPECT_FALSE(c->header.friction[2].isProportional());
}

// ---- Strongest and weakest body ----

TEST_F(QeldBaseConstraintTest, AFrozenBodyIsTheStrongest) {
  QeldBodyFreeze(b);
  QeldConstraintSetBodies(c, a, b);
  // Neither body has been given a group, so being frozen is what decides here, not a grouping's
  // strength.
  EXPECT_EQ(QeldConstraintFindStrongestBody(c), b);
  QeldConstraintUpdateStrongestAndWeakestBody(c);  // only dynamic bodies are compared
  EXPECT_EQ(c->header.strongestBody, nullptr);
  EXPECT_EQ(c->header.weakestBody, nullptr);
}

TEST_F(QeldBaseConstraintTest, TheStrongerGroupingWins) {
  QeldConstraintSetBodies(c, a, b);
  // Null is the answer for a tie; callers have to be ready for a constraint with two bodies and no
  // strongest one.
  EXPECT_EQ(QeldConstraintFindStrongestBody(c), nullptr);  // equal strengths
  // Strength belongs to the grouping and not to the body: b gets its 5 by joining group 2.
  QeldGroupingGet(world, 2)->strength = 5;
  QeldBodySetUserGroup(b, 2);
  EXPECT_EQ(QeldConstraintFindStrongestBody(c), b);
  QeldConstraintUpdateStrongestAndWeakestBody(c);
  EXPECT_EQ(c->header.strongestBody, b);
  EXPECT_EQ(c->header.weakestBody, a);

  // A group that has no grouping counts as strength 0.
  QeldBodySetUserGroup(a, 40);
  // The comparison is now 0 for a against 5 for b; a missing grouping must not be followed as if
  // it existed.
  EXPECT_EQ(QeldConstraintFindStrongestBody(c), b);
}

TEST_F(QeldBaseConstraintTest, AForcedStrongestBodyWinsOverStrengths) {
  QeldConstraintSetBodies(c, a, b);
  // b would win on strength, 5 against none, so a result of a can only come from the forced body.
  QeldGroupingGet(world, 1)->strength = 5;
  QeldBodySetUserGroup(b, 1);
  c->forcedStrongestBody = a;
  EXPECT_EQ(QeldConstraintFindStrongestBody(c), a);
  QeldConstraintUpdateStrongestAndWeakestBody(c);
  EXPECT_EQ(c->header.strongestBody, a);
  EXPECT_EQ(c->header.weakestBody, b);

  // A forced body that is not one of the constraint's is ignored.
  QeldBody* other = QeldBodyCreate(world);
  c->forcedStrongestBody = other;
  // With the foreign body ignored, the choice falls back to the strengths and b wins again.
  EXPECT_EQ(QeldConstraintFindStrongestBody(c), b);
}

TEST_F(QeldBaseConstraintTest, EnableBodiesIfMovingSparesTheStrongest) {
  QeldBody* d = QeldBodyCreate(world);  // asleep
  QeldBodyFreeze(a);
  c->header.bodyCount = 2;
  // A frozen body never wakes its partner: it does not move, and so d can go on sleeping.
  QeldConstraintSetBodies(c, a, d);
  QeldConstraintEnableBodiesIfMoving(c);  // a frozen and a sleeping body: nothing moves
  EXPECT_FALSE(QeldBodyIsEnabled(d));
  // With the awake b in place of the frozen a, the constraint has a moving body, and the sleeping
  // d has to be woken to take part.
  QeldConstraintSetBody(c, 0, b);  // awake
  QeldConstraintEnableBodiesIfMoving(c);
  EXPECT_TRUE(QeldBodyIsEnabled(d));
}

TEST_F(QeldBaseConstraintTest, OwnerIsSharedWithTheFrictionRecords) {
  auto* owner = reinterpret_cast<Zy::ZyConstraint*>(this);  // only stored, never used
  c->setZyConstraint(owner);
  EXPECT_EQ(c->owner, owner);
  // The owner is stored in every friction record as well, so changing it has to go through
  // setZyConstraint; writing the field alone would leave the records with the old one, and
  // clearing has to reach them too.
  for (const Zy::ZyConstraintFriction& f : c->header.friction) EXPECT_EQ(f.getOwner(), owner);
  c->setZyConstraint(nullptr);
  for (const Zy::ZyConstraintFriction& f : c->header.friction) EXPECT_EQ(f.getOwner(), nullptr);

  Zy::ZyConstraintFriction& f = c->header.friction[4];
  f.setProportional(true);
  EXPECT_EQ(c->header.frictionActive, 1);  // proportional, though disabled: the unpacking lowers it
  // Lowered by hand, so that the next check shows setEnabled raising the flag on its own.
  c->header.frictionActive = 0;
  f.setEnabled(true);
  EXPECT_EQ(c->header.frictionActive, 1);
}

}  // namespace

namespace {

// Fakes the traces of a solve: nonzero multipliers and errors in all rows, and forces and torques
// on the two slots in use.
void markSolved(QeldBaseConstraint* c) {
  for (int r = 0; r < kQeldConstraintMaxRows; ++r) c->header.lambda[r] = 3.0, c->header.phi[r] = 0.25;
  for (int i = 0; i < 2; ++i)
    for (int k = 0; k < 3; ++k) c->forces[i][k] = 7.0, c->torques[i][k] = -7.0;
}

// Asks for exact zeros in all rows and all body slots, not just the two that markSolved fills, so
// leftovers in an unused slot are found too.
bool holdsNoSolve(const QeldBaseConstraint* c) {
  for (int r = 0; r < kQeldConstraintMaxRows; ++r)
    if (c->header.lambda[r] != 0.0 || c->header.phi[r] != 0.0) return false;
  for (int i = 0; i < kQeldConstraintMaxBodies; ++i)
    for (int k = 0; k < 3; ++k)
      if (c->forces[i][k] != 0.0 || c->torques[i][k] != 0.0) return false;
  return true;
}

}  // namespace

// The next step's rows and the joints' stiffness read the last solve's multipliers, errors and
// forces: a constraint enabled again, or given another body, must not take them from a solve of
// long ago or of another body. Staying enabled with the same bodies keeps them.
TEST_F(QeldBaseConstraintTest, EnablingAgainOrAnotherBodyForgetsTheLastSolve) {
  c->addRows = noRows;
  QeldConstraintSetBodies(c, a, b);
  QeldConstraintEnable(c);
  markSolved(c);
  // Enabling an enabled constraint and setting the body that a slot already holds are both no
  // change, so they must not cost the solver its starting values.
  QeldConstraintEnable(c);
  QeldConstraintSetBody(c, 1, b);
  EXPECT_FALSE(holdsNoSolve(c)) << "same state, same bodies";
  QeldConstraintDisable(c);
  QeldConstraintEnable(c);
  EXPECT_TRUE(holdsNoSolve(c)) << "enabled again";
  // The values are written again because the last enabling has cleared them; without this the next
  // check would pass whatever the body change does.
  markSolved(c);
  QeldBody* other = QeldBodyCreate(world);
  QeldBodyEnable(other, true);
  QeldConstraintSetBody(c, 1, other);
  EXPECT_TRUE(holdsNoSolve(c)) << "another body";
}
