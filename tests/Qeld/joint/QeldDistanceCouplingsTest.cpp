// The sum of distances and the coupled distance as kinds: their defaults, the target length
// that the sum of distances' kinematic update moves and clamps, and the coupled distance's
// force range.
#include <gtest/gtest.h>

#include <cfloat>
#include <limits>

#include "QeldBaseConstraint.h"
#include "QeldConstraintKind.h"
#include "QeldDistanceCouplings.h"
#include "QeldJointKinds.h"
#include "QeldJoints.h"
#include "QeldWorld.h"
#include "QeldcGearJointRows.h"
#include "support/RefusalTable.h"

namespace {

// Each test runs in a world of its own, created before it and destroyed after it, so the tests
// leave the couplings they create to the world instead of destroying them one by one.
class QeldDistanceCouplingsTest : public ::testing::Test {
 protected:
  void SetUp() override { world = QeldWorldCreate(4, 8); }
  void TearDown() override { QeldWorldDestroy(world); }
  // Casts the kind data without checking the kind, so c has to be a sum of distances; a coupled
  // distance's data would be read as the wrong struct. The reference reaches into the live record,
  // which lets the tests write fields directly.
  static QeldSumDistanceData& rope(QeldBaseConstraint* c) {
    return *static_cast<QeldSumDistanceData*>(QeldConstraintGetKindData(c));
  }

  QeldWorld* world = nullptr;
};

TEST_F(QeldDistanceCouplingsTest, NewCouplingsStartFromTheirDefaults) {
  QeldBaseConstraint* c = QeldSumDistanceCreate(world);
  // Three fields are moved off their defaults first, so that the checks below depend on what the
  // reset writes and not on what the create function left behind.
  rope(c).lineCount[3] = 0.0;
  rope(c).midPointFlags[1] = 1;
  rope(c).distance = 2.0;
  QeldSumDistanceReset(c);
  const QeldSumDistanceData& s = rope(c);
  for (int i = 0; i < kQeldSumDistanceSegments; ++i) {
    EXPECT_EQ(s.lineCount[i], 1.0);
    EXPECT_EQ(s.midPointFlags[i], 0);
  }
  EXPECT_EQ(s.maxForce, DBL_MAX);
  // With a minimum of 0 the sum of distances starts with a one-sided force range, whereas the
  // coupled distance below starts open on both sides.
  EXPECT_EQ(s.minForce, 0.0);
  EXPECT_EQ(s.distance, 0.0);
  EXPECT_EQ(s.maxDistance, DBL_MAX);
  EXPECT_EQ(s.responseTime, 1.0 / 6.0);
  EXPECT_EQ(c->addRows, QeldcAddSumDistance);
  EXPECT_EQ(c->kinematicUpdate, QeldSumDistanceUpdateKinematic);
  EXPECT_EQ(c->header.bodyCount, 6);

  QeldBaseConstraint* coupled = QeldCoupledDistanceCreate(world);
  EXPECT_EQ(QeldCoupledDistanceGetMinForce(coupled), -DBL_MAX);
  EXPECT_EQ(QeldCoupledDistanceGetMaxForce(coupled), DBL_MAX);
  EXPECT_EQ(coupled->addRows, QeldcAddCoupledDistance);
  EXPECT_EQ(coupled->header.bodyCount, 3);
}

// L += h·v, then clamped: 1 + 0.01·10 past the maximum 1.05 ends at 1.05, 1 − 0.01·10 below
// the minimum 0.95 at 0.95, within the range at 1 + 0.01·2.
TEST_F(QeldDistanceCouplingsTest, TheTargetLengthMovesAtItsVelocityWithinItsRange) {
  QeldBaseConstraint* c = QeldSumDistanceCreate(world);
  rope(c).minDistance = 0.95;
  rope(c).maxDistance = 1.05;
  struct Case {
    double velocity, expected;
  };
  for (const Case& k : {Case{10.0, 1.05}, Case{-10.0, 0.95}, Case{2.0, 1.02}}) {
    // The update writes its result back into distance, so every case has to start from 1.0 again.
    // Carried over from the second case, 0.95 + 0.01·2 would give 0.97 where the third expects
    // 1.02.
    rope(c).distance = 1.0;
    rope(c).distanceVelocity = k.velocity;
    QeldSumDistanceUpdateKinematic(c, 0.01);
    EXPECT_NEAR(rope(c).distance, k.expected, 1e-15) << k.velocity;
  }
}

// Stored as passed: a minimum above the maximum stays so.
TEST_F(QeldDistanceCouplingsTest, CoupledDistanceForcesAreStoredAsPassed) {
  QeldBaseConstraint* c = QeldCoupledDistanceCreate(world);
  // The minimum goes first, while the maximum is still DBL_MAX; the −5 that follows then lies
  // below the stored 5. The torque setters of the gear kinds would swap the roles at this point.
  QeldCoupledDistanceSetMinForce(c, 5.0);
  QeldCoupledDistanceSetMaxForce(c, -5.0);
  EXPECT_EQ(QeldCoupledDistanceGetMinForce(c), 5.0);
  EXPECT_EQ(QeldCoupledDistanceGetMaxForce(c), -5.0);
}

TEST_F(QeldDistanceCouplingsTest, CouplingValuesWithoutMeaningAreRefused) {
  QeldBaseConstraint* c = QeldCoupledDistanceCreate(world);
  QeldBaseConstraint* sum = QeldSumDistanceCreate(world);
  auto minForce = [&] { return QeldCoupledDistanceGetMinForce(c); };
  auto maxForce = [&] { return QeldCoupledDistanceGetMaxForce(c); };
  // Each row holds the expected message, the call to refuse and a getter for a value to watch. The
  // row that passes sum watches c, since c must not change either.
  const ZyTest::Refusal cases[] = {
      {"QeldCoupledDistanceSetMinForce: Values must be finite.\n",
       [&] { QeldCoupledDistanceSetMinForce(c, std::numeric_limits<double>::quiet_NaN()); }, minForce},
      {"QeldCoupledDistanceSetMaxForce: Values must be finite.\n",
       [&] { QeldCoupledDistanceSetMaxForce(c, std::numeric_limits<double>::infinity()); }, maxForce},
      {"QeldCoupledDistanceSetMaxForce: Constraint of kind 21 is not of kind 26 (CoupledDistance).\n",
       [&] { QeldCoupledDistanceSetMaxForce(sum, 1.0); }, maxForce},
      {"QeldCoupledDistanceSetMinForce: Constraint is null.\n", [&] { QeldCoupledDistanceSetMinForce(nullptr, 1.0); },
       minForce},
  };
  ZyTest::expectRefused(cases, c, static_cast<size_t>(QeldJointKindRecordSize(kQeldKindCoupledDistance)));

  rope(sum).distance = 1.0;
  // The velocity is finite, but 1 + 10·DBL_MAX is infinite. The update has to refuse it before
  // clamping, because the default maximum of DBL_MAX would turn the infinity into a finite length.
  // The step of −0.01 gives a finite product, so that row is refused for the sign of the step
  // alone.
  rope(sum).distanceVelocity = DBL_MAX;
  auto distance = [&] { return rope(sum).distance; };
  const ZyTest::Refusal updates[] = {
      {"QeldSumDistanceUpdateKinematic: The time step must be finite and not negative.\n",
       [&] { QeldSumDistanceUpdateKinematic(sum, -0.01); }, distance},
      {"QeldSumDistanceUpdateKinematic: The advanced value would not be finite.\n",
       [&] { QeldSumDistanceUpdateKinematic(sum, 10.0); }, distance},
      {"QeldSumDistanceUpdateKinematic: Constraint of kind 26 is not of kind 21 (SumDistance).\n",
       [&] { QeldSumDistanceUpdateKinematic(c, 0.01); }, distance},
  };
  ZyTest::expectRefused(updates, sum, static_cast<size_t>(QeldJointKindRecordSize(kQeldKindSumDistance)));
}

}  // namespace
