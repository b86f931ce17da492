// The wheel constraint: its rigid locks as built, one attachment for both slots, springs on the
// coordinates and equations, the owned wheel table and what the low level holds of it, power
// steering, and a 100 kg wheel resting on its vertical spring.
#include <Zy/ZyWheelConstraint>
#include <ZyFoundation/ZyNumeric.h>
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "QeldBaseConstraint.h"
#include "QeldWheelJoints.h"
#include "support/BobScene.h"
#include "support/LogCapture.h"

namespace {

using Zy::ZyConstraint;
using Zy::ZyWheelConstraint;

const QeldWheelConstraintData& lowLevelTable(const ZyWheelConstraint& wheel) {
  return *static_cast<const QeldWheelConstraintData*>(QeldConstraintGetKindData(wheel.getQeldConstraint()));
}

constexpr double kTable3[3][6] = {
    {-0.1, 0.01, 0.02, 0.03, 0.04, 0.05}, {0.0, 0.0, 0.0, 0.0, 0.0, 0.0}, {0.1, 0.11, 0.12, 0.13, 0.14, 0.15}};
constexpr double kTable4[4][6] = {{-0.2, 1, 2, 3, 4, 5}, {-0.1, 6, 7, 8, 9, 10}, {0.0, 0, 0, 0, 0, 0}, {0.3, 1, 1, 1, 1, 1}};

TEST(ZyWheelConstraint, VerticalLateralAndSteeringAreLockedRigidlyAtZeroAndThePitchIsFree) {
  ZyWheelConstraint wheel;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(testing::Message() << "coordinate " << i);
    EXPECT_EQ(wheel.getControl(i), ZyConstraint::kLocked);
    EXPECT_EQ(wheel.getLockPosition(i), 0.0);
    EXPECT_EQ(wheel.getLockStiffness(i), DBL_MAX);
    EXPECT_EQ(wheel.getLockDamping(i), 0.0);
    EXPECT_EQ(wheel.getLockMaximumForce(i), DBL_MAX);
    EXPECT_EQ(wheel.getLockMinimumForce(i), -DBL_MAX);
  }
  EXPECT_EQ(wheel.getControl(3), ZyConstraint::kFree);
  EXPECT_EQ(wheel.getWheelTableRowCount(), 0);
  EXPECT_EQ(lowLevelTable(wheel).tableRowCount, 0);
  int slot = 42;
  EXPECT_FALSE(wheel.getConstraintEquationFrictionIndex(0, slot));
  EXPECT_EQ(slot, 42);

  // A reset frees all four; the locks as built are not restored.
  wheel._reset();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(wheel.getControl(i), ZyConstraint::kFree) << "coordinate " << i;
}

TEST(ZyWheelConstraint, EitherSlotsAttachmentMovesBoth) {
  ZyWheelConstraint wheel;
  const double steering[3] = {0.0, 0.0, 2.0}, hinge[3] = {0.0, 3.0, 0.0};
  wheel.setPartAttachmentAxes(0, steering, hinge);
  wheel.setPartAttachmentPosition(1, 1.0, 2.0, 3.0);
  for (int slot = 0; slot < 2; ++slot) {
    SCOPED_TRACE(testing::Message() << "slot " << slot);
    double p[3], q[3], x[3];
    wheel.getPartAttachmentAxes(slot, p, q);
    wheel.getPartAttachmentPosition(slot, x);
    EXPECT_NEAR(p[2], 1.0, 1e-15);
    EXPECT_NEAR(q[1], 1.0, 1e-15);
    EXPECT_NEAR(std::hypot(p[0], p[1]) + std::hypot(q[0], q[2]), 0.0, 1e-15);
    EXPECT_EQ(x[0], 1.0);
    EXPECT_EQ(x[1], 2.0);
    EXPECT_EQ(x[2], 3.0);
  }
}

TEST(ZyWheelConstraint, SpringsOnTheCoordinatesLockThemAtTheReferenceAndAStiffnessOfZeroFreesThem) {
  ZyWheelConstraint wheel;
  wheel.setVerticalParams(1e4, 200.0, -0.05);
  double k, d, r;
  wheel.getVerticalParams(&k, &d, &r);
  EXPECT_DOUBLE_EQ(k, 1e4);
  EXPECT_EQ(d, 200.0);
  EXPECT_EQ(r, -0.05);
  EXPECT_EQ(wheel.getControl(0), ZyConstraint::kLocked);
  EXPECT_EQ(wheel.getLockPosition(0), -0.05);

  // Stiffness 0 frees the coordinate and stores the softest spring (compliance DBL_MAX): the
  // spring reads back its reciprocal, 1/DBL_MAX, as the car wheel's suspension does; the
  // coordinate's lock stiffness answers 0.
  wheel.setVerticalParams(0.0, 7.0, 0.2);
  wheel.getVerticalParams(&k, &d, &r);
  EXPECT_EQ(k, 5.562684646268003e-309);
  EXPECT_EQ(wheel.getLockStiffness(0), 0.0);
  EXPECT_EQ(d, 7.0);
  EXPECT_EQ(r, 0.2);
  EXPECT_EQ(wheel.getControl(0), ZyConstraint::kFree);

  wheel.setLateralParams(0.0, 3.0);
  EXPECT_EQ(wheel.getControl(1), ZyConstraint::kFree);
  wheel.setLateralParams(500.0, 3.0);
  wheel.getLateralParams(&k, &d);
  EXPECT_DOUBLE_EQ(k, 500.0);
  EXPECT_EQ(d, 3.0);
  EXPECT_EQ(wheel.getControl(1), ZyConstraint::kLocked);

  // The yaw spring moves the steering lock back to 0.
  wheel.setPowerSteeringDesiredAngle(0.4);
  wheel.setYawParams(50.0, 1.0);
  wheel.getYawParams(&k, &d);
  EXPECT_DOUBLE_EQ(k, 50.0);
  EXPECT_EQ(d, 1.0);
  EXPECT_EQ(wheel.getLockPosition(2), 0.0);
}

TEST(ZyWheelConstraint, EquationSpringsReadBackDampingFirst) {
  ZyWheelConstraint wheel;
  wheel.setLongitudinalParams(800.0, 9.0);
  wheel.setRollParams(300.0, 4.0);
  double first, second;
  wheel.getLongitudinalParams(&first, &second);
  EXPECT_EQ(first, 9.0);
  EXPECT_DOUBLE_EQ(second, 800.0);
  EXPECT_TRUE(wheel.getRelaxationEnabled(1));
  wheel.getRollParams(&first, &second);
  EXPECT_EQ(first, 4.0);
  EXPECT_DOUBLE_EQ(second, 300.0);
  EXPECT_TRUE(wheel.getRelaxationEnabled(2));
}

TEST(ZyWheelConstraint, TheTableIsOwnedAndTheLowLevelReadsItInPlace) {
  ZyWheelConstraint wheel(3, kTable3);
  ASSERT_EQ(wheel.getWheelTableRowCount(), 3);
  for (int r = 0; r < 3; ++r)
    for (int j = 0; j < 6; ++j) EXPECT_EQ(wheel.getWheelTableData(r, j), kTable3[r][j]) << r << ", " << j;
  const QeldWheelConstraintData& low = lowLevelTable(wheel);
  ASSERT_EQ(low.tableRowCount, 3);
  EXPECT_EQ(low.tableColumns[5][2], kTable3[2][5]);
  const double* column5 = low.tableColumns[5];

  // The same count keeps the storage; another count replaces it.
  double other[3][6];
  for (int r = 0; r < 3; ++r)
    for (int j = 0; j < 6; ++j) other[r][j] = kTable3[r][j] + (j == 0 ? 0.0 : 1.0);
  wheel.setWheelTable(3, other);
  EXPECT_EQ(low.tableColumns[5], column5);
  EXPECT_EQ(wheel.getWheelTableData(2, 5), other[2][5]);
  wheel.setWheelTable(4, kTable4);
  EXPECT_EQ(low.tableRowCount, 4);
  EXPECT_EQ(wheel.getWheelTableData(3, 0), 0.3);
  EXPECT_EQ(low.tableColumns[1][1], 6.0);

  // A reset keeps the table, with the low level too.
  wheel._reset();
  EXPECT_EQ(low.tableRowCount, 4);
  EXPECT_EQ(low.tableColumns[0][3], 0.3);

  // Count 0 takes it from the low level and frees it.
  wheel.setWheelTable(0, nullptr);
  EXPECT_EQ(wheel.getWheelTableRowCount(), 0);
  EXPECT_EQ(low.tableRowCount, 0);
}

TEST(ZyWheelConstraint, ARefusedTableLeavesTheOldOneWithTheObjectAndTheLowLevel) {
  double descending[3][6] = {};
  descending[0][0] = 0.0, descending[1][0] = 0.2, descending[2][0] = 0.2;
  double notFinite[3][6] = {};
  notFinite[0][0] = -1.0, notFinite[2][0] = 1.0, notFinite[1][3] = NAN;
  struct Case {
    int count;
    const double (*table)[6];
    std::string message;
  };
  const std::vector<Case> cases = {
      {-1, kTable4, "ZyWheelConstraint::setWheelTable: row count -1 is not 0 or at least 2.\n"},
      {1, kTable4, "ZyWheelConstraint::setWheelTable: row count 1 is not 0 or at least 2.\n"},
      {2, nullptr, "ZyWheelConstraint::setWheelTable: Input is null.\n"},
      {3, descending, "ZyWheelConstraint::setWheelTable: key 2 (0.2) is not above key 1 (0.2).\n"},
      {3, notFinite, "ZyWheelConstraint::setWheelTable: row 1 holds a value that is not finite.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ZyWheelConstraint wheel(3, kTable3);
    const QeldWheelConstraintData& low = lowLevelTable(wheel);
    const double* column2 = low.tableColumns[2];
    ZyTest::LogCapture log;
    wheel.setWheelTable(c.count, c.table);
    EXPECT_TRUE(log.contains(c.message, Zy::kLogDebug));
    EXPECT_EQ(wheel.getWheelTableRowCount(), 3);
    EXPECT_EQ(low.tableRowCount, 3);
    EXPECT_EQ(low.tableColumns[2], column2);
    EXPECT_EQ(low.tableColumns[2][1], kTable3[1][2]);
  }
  // The constructor refuses as the setter does: no table.
  ZyTest::LogCapture log;
  ZyWheelConstraint wheel(1, kTable3);
  EXPECT_TRUE(log.contains("ZyWheelConstraint::setWheelTable: row count 1 is not 0 or at least 2.\n"));
  EXPECT_EQ(wheel.getWheelTableRowCount(), 0);
  EXPECT_EQ(lowLevelTable(wheel).tableRowCount, 0);
}

TEST(ZyWheelConstraint, ReadingOutsideTheTableGivesZero) {
  ZyWheelConstraint wheel(3, kTable3);
  for (auto [row, column] : std::vector<std::pair<int, int>>{{3, 0}, {-1, 0}, {0, 6}, {0, -1}}) {
    ZyTest::LogCapture log;
    EXPECT_EQ(wheel.getWheelTableData(row, column), 0.0);
    EXPECT_TRUE(log.contains("ZyWheelConstraint::getWheelTableData: entry (" + std::to_string(row) + ", " +
                             std::to_string(column) + ") is outside the table of 3 rows and 6 columns.\n"));
  }
}

TEST(ZyWheelConstraint, PowerSteeringDrivesTowardTheAngleUnlessItIsAtTheLockAlready) {
  ZyWheelConstraint wheel;
  wheel.setPowerSteeringVelocity(-3.0);
  EXPECT_EQ(wheel.getPowerSteeringVelocity(), 3.0);

  // Lock 1 and 1 + eps/2 count as equal: the locked steering stays as it was.
  const double eps = Zy::ZY_SMALL_REAL<double>::epsilon;
  wheel.setLockPosition(2, 1.0);
  wheel.setPowerSteeringDesiredAngle(1.0 + eps / 2.0);
  EXPECT_EQ(wheel.getControl(2), ZyConstraint::kLocked);
  EXPECT_EQ(wheel.getLockPosition(2), 1.0);
  EXPECT_TRUE(wheel.getMotorStopAtLock(2));

  // A free steering whose lock is at the angle only locks.
  wheel.setControl(2, ZyConstraint::kFree);
  wheel.setPowerSteeringDesiredAngle(1.0);
  EXPECT_EQ(wheel.getControl(2), ZyConstraint::kLocked);
  EXPECT_EQ(wheel.getMotorDesiredVelocity(2), -3.0);

  // Elsewhere: motorized toward it, the velocity's sign on the angle's side.
  wheel.setPowerSteeringDesiredAngle(-0.5);
  EXPECT_EQ(wheel.getControl(2), ZyConstraint::kMotorized);
  EXPECT_EQ(wheel.getPowerSteeringDesiredAngle(), -0.5);
  EXPECT_EQ(wheel.getMotorDesiredVelocity(2), -3.0);
  wheel.setPowerSteeringDesiredAngle(0.5);
  EXPECT_EQ(wheel.getMotorDesiredVelocity(2), 3.0);

  wheel.setPowerSteeringParameters(2.0, 0.1, 400.0, 5.0, 60.0);
  EXPECT_EQ(wheel.getMotorDesiredVelocity(2), 2.0);
  EXPECT_EQ(wheel.getPowerSteeringLoss(), 0.1);
  EXPECT_EQ(wheel.getPowerSteeringStiffness(), 400.0);
  EXPECT_EQ(wheel.getPowerSteeringDamping(), 5.0);
  EXPECT_EQ(wheel.getPowerSteeringMaxForce(), 60.0);
  EXPECT_EQ(wheel.getLockMaximumForce(2), 60.0);
}

// 100 kg hanging 1 m below a static part on a wheel constraint whose steering axis is vertical and
// hinge axis y, with the given wheel table (none for a count of 0), on a vertical spring
// k = 1e4 N/m, critically damped (c = 2·sqrt(k·m) = 2e3 N·s/m), stepped for 3 s. At rest it has
// sunk m·g/k = 0.0980665 m along the steering axis.
constexpr double kHangingMass = 100.0;
const double kSag = kHangingMass * BobScene::kG / 1e4;

ZyWheelConstraint* hangAndSettle(BobScene::Scene& scene, int count, const double (*table)[6]) {
  const double i = 0.4 * kHangingMass * BobScene::kRadius * BobScene::kRadius;
  const double inertia[3][3] = {{i, 0.0, 0.0}, {0.0, i, 0.0}, {0.0, 0.0, i}};
  scene.bob->setMassAndInertia(kHangingMass, inertia);
  const double position[3] = {0.0, 0.0, -1.0}, steering[3] = {0.0, 0.0, 1.0}, hinge[3] = {0.0, 1.0, 0.0};
  auto* wheel = new ZyWheelConstraint(scene.anchor, scene.bob, position, steering, hinge);
  if (count > 0) wheel->setWheelTable(count, table);
  scene.add(wheel);
  wheel->enable(true);
  wheel->setVerticalParams(1e4, 2e3, 0.0);
  BobScene::Scene::step(180);
  return wheel;
}

TEST(ZyWheelConstraint, AHangingWheelRestsWhereItsVerticalSpringCarriesItsWeight) {
  BobScene::Scene scene(0.0, 0.0, -1.0);
  ZyWheelConstraint* wheel = hangAndSettle(scene, 0, nullptr);
  EXPECT_NEAR(std::fabs(wheel->getCoordinateCurrentPosition(0)), kSag, 0.02 * kSag);
  EXPECT_NEAR(scene.bob->getPosition()[2], -1.0 - kSag, 0.02 * kSag);
  // The rigid lateral lock and steering lock hold.
  EXPECT_NEAR(scene.bob->getPosition()[0], 0.0, 1e-6);
  EXPECT_NEAR(scene.bob->getPosition()[1], 0.0, 1e-6);
  EXPECT_NEAR(wheel->getCoordinateCurrentPosition(2), 0.0, 1e-6);
}

// With a table that shifts it along the hinge axis by half its vertical travel, the resting wheel
// stands |v|/2 off to the side (the spring along the steering axis does not see the shift, so v
// is the same m·g/k).
TEST(ZyWheelConstraint, AWheelTableShiftsTheRestingWheelSidewaysWithItsTravel) {
  BobScene::Scene scene(0.0, 0.0, -1.0);
  const double table[2][6] = {{-1.0, -0.5, 0.0, 0.0, 0.0, 0.0}, {1.0, 0.5, 0.0, 0.0, 0.0, 0.0}};
  hangAndSettle(scene, 2, table);
  EXPECT_NEAR(scene.bob->getPosition()[2], -1.0 - kSag, 0.02 * kSag);
  EXPECT_NEAR(std::fabs(scene.bob->getPosition()[1]), 0.5 * kSag, 0.02 * kSag);
  EXPECT_NEAR(scene.bob->getPosition()[0], 0.0, 1e-6);
}

}  // namespace
