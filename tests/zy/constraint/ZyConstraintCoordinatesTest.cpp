// The coordinate and equation operations on the hinge's one coordinate (its angle) and its rows:
// each setter's value read back and the states in which it wakes a sleeping box; the controller's
// choice; refused indices.
#include <Zy/ZyConstraint>
#include <Zy/ZyConstraintFriction>
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "QeldBaseConstraint.h"
#include "QeldBody.h"
#include "QeldJoints.h"
#include "QeldLimit.h"
#include "support/HingeScene.h"
#include "support/LogCapture.h"

namespace {

using Zy::ZyConstraint;
using Hinge = Zy::ZyHinge;

// The values index kStateNames and the wakes columns of the setter table, so their order is shared
// by all three. A new state goes before kStateCount and needs a name and a column in each row; a
// forgotten column would silently read as false, a forgotten name would be a null pointer.
enum State { kFree, kStopsActive, kMotorized, kLocked, kStateCount };
const char* const kStateNames[kStateCount] = {"free", "stops active", "motorized", "locked"};

class ZyConstraintCoordinatesTest : public ::testing::Test {
 protected:
  // Both calls are made for every state, so the states exclude one another: the stops are on only
  // in kStopsActive, and the coordinate is then controlled as kFree, just as in kFree itself. The
  // result of setControl is dropped because it is false when the control does not change, as it
  // would be for kFree on a free coordinate.
  void put(State state) {
    Hinge& h = *scene.hinge;
    h.setLimitsActive(0, state == kStopsActive);
    h.setControl(0, state == kMotorized ? ZyConstraint::kMotorized
                    : state == kLocked  ? ZyConstraint::kLocked
                                        : ZyConstraint::kFree);
  }
  bool boxAwake() const { return QeldBodyIsEnabled(scene.box->getQeldBody()) != 0; }
  HingeScene::Scene scene;
};

// Every setter stores what it is given; it wakes a sleeping box only in the states where the
// value acts: stops while active, motor values while motorized, lock values while locked; damping,
// restitution, the plastic flag and the direct positions never; the offset always.
TEST_F(ZyConstraintCoordinatesTest, SettersStoreTheirValueAndWakeOnlyWhereItActs) {
  using L = ZyConstraint::LimitEnum;
  // One setter under test, with a getter that reduces what it stored to a single number. That
  // number may combine several stored values, so that setters with more than one argument fit the
  // same table.
  struct Row {
    const char* name;
    std::function<void(Hinge&)> set;
    std::function<double(const Hinge&)> get;
    double value;
    bool wakes[kStateCount];  // free, stops active, motorized, locked
  };
  // Some expected values are derived. A motor maximum force of 10 must leave max − min = 20, a
  // range of −10 to 10; the stop positions −0.2 and 0.3 lie 0.5 apart; the lock parameters give
  // 0.1 + 40 + 2 = 42.1. Switching the stops on is expected to wake the box in each state, even
  // where put has already switched them on.
  const Row rows[] = {
      {"lower stop position", [](Hinge& h) { h.setLimitPosition(0, L::kLowerLimit, -0.3); },
       [](const Hinge& h) { return h.getLimitPosition(0, L::kLowerLimit); }, -0.3, {false, true, false, false}},
      {"upper stop velocity", [](Hinge& h) { h.setLimitVelocity(0, L::kUpperLimit, 0.2); },
       [](const Hinge& h) { return h.getLimitVelocity(0, L::kUpperLimit); }, 0.2, {false, true, false, false}},
      {"stop maximum force", [](Hinge& h) { h.setLimitMaximumForce(0, L::kUpperLimit, 50.0); },
       [](const Hinge& h) { return h.getLimitMaximumForce(0, L::kUpperLimit); }, 50.0, {false, true, false, false}},
      {"stop stiffness", [](Hinge& h) { h.setLimitStiffness(0, L::kLowerLimit, 1e5); },
       [](const Hinge& h) { return h.getLimitStiffness(0, L::kLowerLimit); }, 1e5, {false, true, false, false}},
      {"stop damping", [](Hinge& h) { h.setLimitDamping(0, L::kLowerLimit, 3.0); },
       [](const Hinge& h) { return h.getLimitDamping(0, L::kLowerLimit); }, 3.0, {false, false, false, false}},
      {"stop restitution", [](Hinge& h) { h.setLimitRestitution(0, L::kLowerLimit, 0.5); },
       [](const Hinge& h) { return h.getLimitRestitution(0, L::kLowerLimit); }, 0.5, {false, false, false, false}},
      {"motor velocity", [](Hinge& h) { h.setMotorDesiredVelocity(0, 0.7); },
       [](const Hinge& h) { return h.getMotorDesiredVelocity(0); }, 0.7, {false, false, true, false}},
      {"motor maximum force", [](Hinge& h) { h.setMotorMaximumForce(0, 10.0); },
       [](const Hinge& h) { return h.getMotorMaximumForce(0) - h.getMotorMinimumForce(0); }, 20.0,
       {false, false, true, false}},
      {"motor loss", [](Hinge& h) { h.setMotorLoss(0, 0.1); }, [](const Hinge& h) { return h.getMotorLoss(0); },
       0.1, {false, false, true, false}},
      {"lock position", [](Hinge& h) { h.setLockPosition(0, 0.2); },
       [](const Hinge& h) { return h.getLockPosition(0); }, 0.2, {false, false, false, true}},
      {"lock maximum force", [](Hinge& h) { h.setLockMaximumForce(0, 30.0); },
       [](const Hinge& h) { return h.getLockMaximumForce(0); }, 30.0, {false, false, false, true}},
      {"lock stiffness", [](Hinge& h) { h.setLockStiffness(0, 1e4); },
       [](const Hinge& h) { return h.getLockStiffness(0); }, 1e4, {false, false, false, true}},
      {"lock damping", [](Hinge& h) { h.setLockDamping(0, 2.0); }, [](const Hinge& h) { return h.getLockDamping(0); },
       2.0, {false, false, false, true}},
      {"lock plastic", [](Hinge& h) { h.setLockPlastic(0, true); },
       [](const Hinge& h) { return h.isLockPlastic(0) ? 1.0 : 0.0; }, 1.0, {false, false, false, false}},
      {"offset", [](Hinge& h) { h.setCoordinateOffset(0, 0.1); },
       [](const Hinge& h) { return h.getCoordinateOffset(0); }, 0.1, {true, true, true, true}},
      {"internal position", [](Hinge& h) { h.setCoordinateInternalPosition(0, 0.25); },
       [](const Hinge& h) { return h.getCoordinateInternalPosition(0); }, 0.25, {false, false, false, false}},
      {"current position", [](Hinge& h) { h.setCoordinateCurrentPosition(0, 0.4); },
       [](const Hinge& h) { return h.recalculateCoordinateCurrentPosition(0); }, 0.4, {false, false, false, false}},
      {"lower stop", [](Hinge& h) { h.setLowerLimit(0, -0.4, 0.0, 0.3, 1e4, 1.0); },
       [](const Hinge& h) { return h.getLimitPosition(0, L::kLowerLimit); }, -0.4, {false, true, false, false}},
      {"upper stop", [](Hinge& h) { h.setUpperLimit(0, 0.6, 0.0, 0.3, 1e4, 1.0); },
       [](const Hinge& h) { return h.getLimitPosition(0, L::kUpperLimit); }, 0.6, {false, true, false, false}},
      {"stop positions", [](Hinge& h) { h.setLimitPositions(0, -0.2, 0.3); },
       [](const Hinge& h) { return h.getLimitPosition(0, L::kUpperLimit) - h.getLimitPosition(0, L::kLowerLimit); },
       0.5, {false, true, false, false}},
      {"stops active", [](Hinge& h) { h.setLimitsActive(0, true); },
       [](const Hinge& h) { return h.getLimitsActive(0) ? 1.0 : 0.0; }, 1.0, {true, true, true, true}},
      {"motor parameters", [](Hinge& h) { h.setMotorParameters(0, 0.5, 20.0, 0.05); },
       [](const Hinge& h) { return h.getMotorDesiredVelocity(0) + h.getMotorMaximumForce(0) + h.getMotorLoss(0); },
       20.55, {false, false, true, false}},
      {"motor force range", [](Hinge& h) { h.setMotorMinimumAndMaximumForce(0, -3.0, 7.0); },
       [](const Hinge& h) { return h.getMotorMaximumForce(0) - h.getMotorMinimumForce(0); }, 10.0,
       {false, false, true, false}},
      {"motor stop at lock", [](Hinge& h) { h.setMotorStopAtLock(0, true); },
       [](const Hinge& h) { return h.getMotorStopAtLock(0) ? 1.0 : 0.0; }, 1.0, {false, false, false, false}},
      {"lock parameters", [](Hinge& h) { h.setLockParameters(0, 0.1, 40.0, 1e4, 2.0, 0.0); },
       [](const Hinge& h) { return h.getLockPosition(0) + h.getLockMaximumForce(0) + h.getLockDamping(0); }, 42.1,
       {false, false, false, true}},
      {"lock velocity", [](Hinge& h) { h.setLockVelocity(0, 0.3); },
       [](const Hinge& h) { return h.getLockVelocity(0); }, 0.3, {false, false, false, true}},
      {"lock minimum force", [](Hinge& h) { h.setLockMinimumForce(0, -8.0); },
       [](const Hinge& h) { return h.getLockMinimumForce(0); }, -8.0, {false, false, false, true}},
      {"lock force range", [](Hinge& h) { h.setLockMinimumAndMaximumForce(0, -4.0, 6.0); },
       [](const Hinge& h) { return h.getLockMaximumForce(0) - h.getLockMinimumForce(0); }, 10.0,
       {false, false, false, true}},
      {"lock spring", [](Hinge& h) { h.setLockStiffnessAndDamping(0, 5e3, 1.5); },
       [](const Hinge& h) { return h.getLockStiffness(0) + h.getLockDamping(0); }, 5001.5, {false, false, false, true}},
      {"force-calculated position", [](Hinge& h) { h.setForceCalculateCoordinatePosition(0, true); },
       [](const Hinge& h) { return h._getLimit(0)->forceCalculatePosition * 1.0; }, 1.0,
       {false, false, false, false}},
  };
  for (const Row& row : rows)
    for (int state = 0; state < kStateCount; ++state) {
      SCOPED_TRACE(std::string(row.name) + ", " + kStateNames[state]);
      // The hinge is renewed for every pair of row and state, so that no value or control from the
      // pair before is left. It comes before put, which acts on whatever hinge the scene holds at
      // that moment.
      scene.renewHinge();
      put(static_cast<State>(state));
      // The box is put to sleep only after put, because put calls setLimitsActive and that wakes
      // it. In the opposite order the assertion below would stop the test.
      scene.box->wakeDynamics(false);
      ASSERT_FALSE(boxAwake());
      row.set(*scene.hinge);
      // The tolerance is relative, 1e-9 of the value: 1e-4 for a stiffness of 1e5, 2e-10 for a
      // velocity of 0.2. A row expecting 0 would therefore have to match exactly. The getter runs
      // before the box is looked at, so a getter that woke it would fail the test too.
      EXPECT_NEAR(row.get(*scene.hinge), row.value, 1e-9 * std::fabs(row.value));
      EXPECT_EQ(boxAwake(), row.wakes[state]);
    }
}

// The controller is stored only when it changes; an empty motor range (a NaN force) cannot be
// switched on, and a range given in either order can.
TEST_F(ZyConstraintCoordinatesTest, TheControllerChangesOnlyToAUsableState) {
  // setControl returns whether the control changed, not whether the coordinate is now in the state
  // asked for. A coordinate that starts free thus answers false to kFree, and the second kLocked
  // answers false although the lock holds.
  Hinge& h = *scene.hinge;
  EXPECT_FALSE(h.setControl(0, ZyConstraint::kFree));
  EXPECT_TRUE(h.setControl(0, ZyConstraint::kLocked));
  EXPECT_FALSE(h.setControl(0, ZyConstraint::kLocked));
  EXPECT_EQ(h.getControl(0), ZyConstraint::kLocked);
  EXPECT_TRUE(h.setControl(0, ZyConstraint::kFree));

  // NaN is accepted here and stored as a force, unlike an infinity, which the force setters
  // refuse. The motor then has no usable range, so kMotorized is turned down and the coordinate
  // stays free.
  h.setMotorMaximumForce(0, std::numeric_limits<double>::quiet_NaN());
  EXPECT_FALSE(h.setControl(0, ZyConstraint::kMotorized));
  EXPECT_EQ(h.getControl(0), ZyConstraint::kFree);
  // Both ends are overwritten, which also removes the NaN, and they are stored in ascending order:
  // 0 and −5 become the range −5 to 0. That range pushes one way only, but it is not empty, so the
  // motor can start.
  h.setMotorMinimumAndMaximumForce(0, 0.0, -5.0);
  EXPECT_EQ(h.getMotorMinimumForce(0), -5.0);
  EXPECT_EQ(h.getMotorMaximumForce(0), 0.0);
  EXPECT_TRUE(h.setControl(0, ZyConstraint::kMotorized));
  EXPECT_TRUE(h.isMotorized(0));
  // A running motor given an empty range stops.
  h.setMotorMaximumForce(0, std::numeric_limits<double>::quiet_NaN());
  // No setControl call comes in between: the force setter itself has to take the coordinate out of
  // kMotorized.
  EXPECT_EQ(h.getControl(0), ZyConstraint::kFree);
  // Its desired velocity is still stored, for when it has a range again.
  h.setMotorDesiredVelocity(0, 0.7);
  EXPECT_EQ(h.getMotorDesiredVelocity(0), 0.7);
  EXPECT_FALSE(h.setControl(0, ZyConstraint::kMotorized));
  // A usable force restores the range but does not restart the motor. The setControl below returns
  // true, which it does only for a change, so the coordinate was still free until then.
  h.setMotorMaximumForce(0, 5.0);
  EXPECT_EQ(h.getMotorDesiredVelocity(0), 0.7);
  EXPECT_TRUE(h.setControl(0, ZyConstraint::kMotorized));
}

// Values without a meaning for a coordinate (NaN, infinities; negative losses and lock dampings)
// are refused in the setter's name, in the state where the setter would wake the box: the old
// value stays and the box sleeps on.
TEST_F(ZyConstraintCoordinatesTest, MeaninglessValuesAreRefusedWithoutWaking) {
  using L = ZyConstraint::LimitEnum;
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN(), kInf = HUGE_VAL;
  // The setter's name is pasted into the expected log text, so it must match the method exactly.
  // The state is chosen so that an accepted value would show: a stop value is tried with the stops
  // active, a motor value while motorized, a lock value while locked.
  struct Row {
    const char* setter;
    State state;
    std::function<void(Hinge&)> set;
    std::function<double(const Hinge&)> get;
    const char* rule;
  };
  // There are three rules, and they differ on NaN: the two for values refuse it, while the one for
  // forces names infinities only, since a NaN force is the way to give a motor an empty range.
  const char* finite = "values must be finite";
  const char* notNegative = "values must be finite and >= 0";
  const char* notInfinite = "forces must not be infinite";
  // The setLowerLimit row passes a good position, −0.3, with an infinity in a later argument, and
  // reads the position back. The setter must therefore check all its arguments before it stores
  // the first one.
  const Row rows[] = {
      {"setLimitPosition", kStopsActive, [&](Hinge& h) { h.setLimitPosition(0, L::kLowerLimit, kNaN); },
       [](const Hinge& h) { return h.getLimitPosition(0, L::kLowerLimit); }, finite},
      {"setLowerLimit", kStopsActive, [&](Hinge& h) { h.setLowerLimit(0, -0.3, 0.0, 0.5, kInf, 1.0); },
       [](const Hinge& h) { return h.getLimitPosition(0, L::kLowerLimit); }, finite},
      {"setLimitVelocity", kStopsActive, [&](Hinge& h) { h.setLimitVelocity(0, L::kUpperLimit, -kInf); },
       [](const Hinge& h) { return h.getLimitVelocity(0, L::kUpperLimit); }, finite},
      {"setMotorDesiredVelocity", kMotorized, [&](Hinge& h) { h.setMotorDesiredVelocity(0, kInf); },
       [](const Hinge& h) { return h.getMotorDesiredVelocity(0); }, finite},
      {"setMotorLoss", kMotorized, [&](Hinge& h) { h.setMotorLoss(0, -1.0); },
       [](const Hinge& h) { return h.getMotorLoss(0); }, notNegative},
      {"setMotorMaximumForce", kMotorized, [&](Hinge& h) { h.setMotorMaximumForce(0, kInf); },
       [](const Hinge& h) { return h.getMotorMaximumForce(0); }, notInfinite},
      {"setLockVelocity", kLocked, [&](Hinge& h) { h.setLockVelocity(0, kNaN); },
       [](const Hinge& h) { return h.getLockVelocity(0); }, finite},
      {"setLockDamping", kLocked, [&](Hinge& h) { h.setLockDamping(0, -2.0); },
       [](const Hinge& h) { return h.getLockDamping(0); }, notNegative},
      {"setLockMaximumForce", kLocked, [&](Hinge& h) { h.setLockMaximumForce(0, -kInf); },
       [](const Hinge& h) { return h.getLockMaximumForce(0); }, notInfinite},
      {"setCoordinateOffset", kFree, [&](Hinge& h) { h.setCoordinateOffset(0, kNaN); },
       [](const Hinge& h) { return h.getCoordinateOffset(0); }, finite},
      {"setCoordinateCurrentPosition", kFree, [&](Hinge& h) { h.setCoordinateCurrentPosition(0, kInf); },
       [](const Hinge& h) { return h.getCoordinateCurrentPosition(0); }, finite},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.setter);
    scene.renewHinge();
    // The name belongs to the hinge, so it has to be set again after each renewal; the expected
    // message ends with it in brackets.
    scene.hinge->setName("h");
    put(row.state);
    scene.box->wakeDynamics(false);
    // This is read after put, so it is the value the setter finds. The comparison below is exact,
    // and a stored NaN would fail it as well, because NaN equals nothing.
    const double before = row.get(*scene.hinge);
    // The capture starts after put and just before the setter, so that the count of one covers
    // this single call.
    ZyTest::LogCapture log;
    row.set(*scene.hinge);
    EXPECT_EQ(row.get(*scene.hinge), before);
    EXPECT_FALSE(boxAwake());
    // For the lock damping row this is "ZyConstraint::setLockDamping: values must be finite and >=
    // 0 for constraint [h]." and a line feed.
    EXPECT_TRUE(log.contains(std::string("ZyConstraint::") + row.setter + ": " + row.rule + " for constraint [h].\n",
                             Zy::kLogDebug));
    EXPECT_EQ(log.size(), 1u);
  }
}

TEST_F(ZyConstraintCoordinatesTest, StoredValuesKeepTheirMeaning) {
  Hinge& h = *scene.hinge;
  h.setLockStiffness(0, 0.0);
  EXPECT_EQ(h.getLockStiffness(0), 0.0);
  // The lock range is put in ascending order just as the motor range is: 5 and −5 read back as −5
  // and 5.
  h.setLockMinimumAndMaximumForce(0, 5.0, -5.0);
  double lo = 0.0, hi = 0.0;
  h.getLockMinimumAndMaximumForce(0, &lo, &hi);
  EXPECT_EQ(lo, -5.0);
  EXPECT_EQ(hi, 5.0);
  // The two ways to set a restitution differ: setLowerLimit keeps 2.0 as given, while
  // setLimitRestitution cuts the same 2.0 down to 1.0.
  h.setLowerLimit(0, -1.0, 0.0, 2.0, 1e3, 1.0);
  EXPECT_EQ(h.getLimitRestitution(0, ZyConstraint::kLowerLimit), 2.0);
  h.setLimitRestitution(0, ZyConstraint::kLowerLimit, 2.0);
  EXPECT_EQ(h.getLimitRestitution(0, ZyConstraint::kLowerLimit), 1.0);
  // A stop force of zero or less does not mean a stop without strength; it reads back as DBL_MAX,
  // the largest finite force.
  for (double bad : {0.0, -1.0}) {
    h.setLimitMaximumForce(0, ZyConstraint::kUpperLimit, bad);
    EXPECT_EQ(h.getLimitMaximumForce(0, ZyConstraint::kUpperLimit), DBL_MAX);
  }
  EXPECT_FALSE(h.isLimitReached(0, ZyConstraint::kUpperLimit, 0.01));
  h.setCoordinateCurrentPosition(0, 0.75);
  EXPECT_NEAR(h.getCoordinateCurrentPosition(0), 0.75, 1e-12);
  // Type 1 is an angular coordinate; the sliding one in the last test answers 0.
  EXPECT_EQ(h.getCoordinateType(0), 1);
  EXPECT_TRUE(h.isAngular(0));
  EXPECT_EQ(h.getCoordinateCount(), 1);
}

// Relaxing a row: its values read back and switching it wakes the box.
TEST_F(ZyConstraintCoordinatesTest, RelaxedRowsReadBackAndWake) {
  Hinge& h = *scene.hinge;
  scene.box->wakeDynamics(false);
  h.setRelaxationParameters(2, 1e6, 10.0, 0.01, true);
  EXPECT_TRUE(boxAwake());
  double k = 0.0, d = 0.0, loss = 0.0;
  bool on = false;
  h.getRelaxationParameters(2, &k, &d, &loss, &on);
  // The stiffness may be off by 1e-3, one part in 1e9, whereas the damping and the loss must come
  // back exactly.
  EXPECT_NEAR(k, 1e6, 1e-3);
  EXPECT_EQ(d, 10.0);
  EXPECT_EQ(loss, 0.01);
  EXPECT_TRUE(on);
  // The box was woken by the call above and must sleep again, or the next check could not tell
  // whether a force range on an unrelaxed row wakes it.
  scene.box->wakeDynamics(false);
  h.setRelaxationMinMaxForce(1, -3.0, 3.0);  // row 1 is not relaxed
  EXPECT_FALSE(boxAwake());
  double lo = 0.0, hi = 0.0;
  h.getRelaxationMinMaxForce(1, &lo, &hi);
  EXPECT_EQ(lo, -3.0);
  EXPECT_EQ(hi, 3.0);
  h.enableRelaxation(2, false);
  EXPECT_TRUE(boxAwake());
  EXPECT_FALSE(h.getRelaxationEnabled(2));
}

// Indices outside the coordinates and the rows are refused in the method's name, answering 0 or
// false and changing nothing.
TEST_F(ZyConstraintCoordinatesTest, CoordinatesAndEquationsOutOfRangeAreRefused) {
  Hinge& h = *scene.hinge;
  h.setName("h");
  ZyTest::LogCapture log;
  // A hinge has one coordinate and 13 rows, so 1 and 13 are the first indices past the end; −1,
  // −2, 5 and 16 lie further out on either side.
  EXPECT_EQ(h.getLimitPosition(1, ZyConstraint::kUpperLimit), 0.0);
  EXPECT_FALSE(h.setControl(-1, ZyConstraint::kLocked));
  h.setLockPosition(5, 1.0);
  EXPECT_EQ(h.getMotorMaximumForce(1), 0.0);
  EXPECT_EQ(h.getCoordinateCurrentPosition(1), 0.0);
  EXPECT_EQ(h._getLimit(1), nullptr);
  EXPECT_EQ(h.getConstraintEquationForce(13), 0.0);
  EXPECT_EQ(h.getConstraintEquationPivotCount(-1), 0);
  h.enableRelaxation(16, true);
  EXPECT_FALSE(h.getRelaxationEnabled(16));
  h.setRelaxationStiffness(-2, 5.0);
  EXPECT_TRUE(log.contains("ZyConstraint::getLimitPosition: coordinate 1 is not in [0, 1) for constraint [h].\n"));
  EXPECT_TRUE(log.contains("ZyConstraint::setControl: coordinate -1 is not in [0, 1) for constraint [h].\n"));
  EXPECT_TRUE(log.contains("ZyConstraint::setLockPosition: coordinate 5 is not in [0, 1) for constraint [h].\n"));
  EXPECT_TRUE(log.contains("ZyConstraint::getConstraintEquationForce: equation 13 is not in [0, 13) for constraint "
                           "[h].\n"));
  EXPECT_TRUE(log.contains("ZyConstraint::enableRelaxation: equation 16 is not in [0, 13) for constraint [h].\n"));
  // The refused setControl(−1, kLocked) must not have been turned into a call on coordinate 0.
  EXPECT_EQ(h.getControl(0), ZyConstraint::kFree);
}

// The reference part of a linear coordinate is a slot of the constraint, and its friction follows
// it; an angular coordinate keeps its own.
TEST_F(ZyConstraintCoordinatesTest, TheReferencePartIsASlot) {
  // A minimal sliding constraint made straight from a pool record, since the hinge has no linear
  // coordinate to offer. It has two part slots and no parts in them, which is enough for the
  // indices tested here.
  struct Prismatic : ZyConstraint {
    Prismatic() : ZyConstraint(takeRecord(QeldPrismaticCreateInPool), 2) {}
    const char* getClassName() const override { return "Prismatic"; }
  } slide;
  ASSERT_EQ(slide.getCoordinateType(0), 0);
  int slot = -1;
  // Asserted rather than expected, because the friction of this coordinate is dereferenced below.
  ASSERT_TRUE(slide.getCoordinateFrictionIndex(0, slot));
  slide.setCoordinateReferencePartIndex(0, 1);
  EXPECT_EQ(slide.getCoordinateReferencePartIndex(0), 1);
  EXPECT_EQ(slide.getCoordinateFriction(0)->getPartReferenceIndex(), 1);
  ZyTest::LogCapture log;
  for (int bad : {2, -1}) {
    slide.setCoordinateReferencePartIndex(0, bad);
    EXPECT_EQ(slide.getCoordinateReferencePartIndex(0), 1);
    EXPECT_TRUE(log.contains("ZyConstraint::setCoordinateReferencePartIndex: part " + std::to_string(bad) +
                             " is not in [0, 2) for constraint [].\n"));
  }
  // Asking for 1 − before names the other slot whichever one the hinge starts with, so an
  // unchanged index shows that the call was ignored.
  const int before = scene.hinge->getCoordinateReferencePartIndex(0);
  scene.hinge->setCoordinateReferencePartIndex(0, 1 - before);
  EXPECT_EQ(scene.hinge->getCoordinateReferencePartIndex(0), before);
}

}  // namespace
