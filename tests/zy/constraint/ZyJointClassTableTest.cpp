// One row per joint class: its class identity, slots, low-level kind and rows, equations in list
// order (name, index, friction slot), coordinates (name, type, reference part, friction slot),
// and the friction query of one index past the last equation and of -1, which answer false and
// leave the slot as it was. The row counts are what the builders can write: the A1P3 joint
// 2 + 4·2 + 6 = 16, the double hinge 4 + 2·2 + 6 = 14 (fixed rows, two rows a limit, six
// friction rows).
#include <Zy/ZyAngular1Position3>
#include <Zy/ZyAngular2Position3>
#include <Zy/ZyAngular3>
#include <Zy/ZyBallAndSocket>
#include <Zy/ZyCarWheel>
#include <Zy/ZyConeConstraint>
#include <Zy/ZyContactGear>
#include <Zy/ZyCylindrical>
#include <Zy/ZyDifferential>
#include <Zy/ZyDistanceJoint>
#include <Zy/ZyDoubleWinch>
#include <Zy/ZyDoubleHinge>
#include <Zy/ZyGearRatio>
#include <Zy/ZyGenericConstraint>
#include <Zy/ZyHomokinetic>
#include <Zy/ZyLinear1>
#include <Zy/ZyLinear2>
#include <Zy/ZyLinear3>
#include <Zy/ZyMotorConstraint>
#include <Zy/ZyPrismatic>
#include <Zy/ZyRPRO>
#include <Zy/ZyScrewJoint>
#include <Zy/ZySpring>
#include <Zy/ZySumDistance>
#include <Zy/ZyUniversal>
#include <Zy/ZyWheelConstraint>
#include <Zy/ZyWinch>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "QeldBaseConstraint.h"

namespace {

constexpr int kNoFriction = -1;
constexpr int kLinear = 0, kAngular = 1, kDistance = 2;

struct Equation {
  int index;
  const char* name;
  int friction;  // kNoFriction: none
};

struct Coordinate {
  const char* name;
  int type;
  int referencePart;
  int friction;  // the slot of its limit record's axis; kNoFriction: none (a distance)
  int control = Zy::ZyConstraint::kFree;  // as created
  int index = -1;                          // its coordinate index; -1: its place in the list
};

// The coordinate index of the k-th coordinate in the list.
int indexOf(const Coordinate& c, size_t k) { return c.index >= 0 ? c.index : static_cast<int>(k); }

struct JointRow {
  const char* name;
  int id;
  std::function<Zy::ZyConstraint*()> make;
  int slots;
  int kind;
  int rows;
  std::vector<Equation> equations;
  std::vector<Coordinate> coordinates;
};

// The generic constraint is abstract: a subclass of three slots and 9 rows that names two
// equations, as applications' subclasses do, and writes no row.
class ThreeSlotGeneric : public Zy::ZyGenericConstraint {
 public:
  ThreeSlotGeneric() : Zy::ZyGenericConstraint(3, 9) {
    addConstraintEquationDefinition("Sphere");
    addConstraintEquationDefinition("Twist");
  }
  void update(ConstraintInternal*) override {}
};

template <typename Joint>
std::function<Zy::ZyConstraint*()> maker() {
  return [] { return new Joint(); };
}

const std::vector<JointRow>& table() {
  static const std::vector<JointRow> rows = {
      {"ZyAngular1Position3", 388, maker<Zy::ZyAngular1Position3>(), 2, 27, 16,
       {{0, "Secondary axis orientation", 4}, {1, "Third axis orientation", 5}},
       {{"Angular", kAngular, 0, 3}, {"Linear0", kLinear, 0, 0}, {"Linear1", kLinear, 0, 1}, {"Linear2", kLinear, 0, 2}}},
      {"ZyAngular2Position3", 389, maker<Zy::ZyAngular2Position3>(), 2, 28, 16,
       {{0, "Third axis orientation", 5}},
       {{"Angular0", kAngular, 0, 3},
        {"Angular1", kAngular, 1, 4},
        {"Linear0", kLinear, 0, 0},
        {"Linear1", kLinear, 0, 1},
        {"Linear2", kLinear, 0, 2}}},
      {"ZyAngular3", 279, maker<Zy::ZyAngular3>(), 2, 13, 9,
       {{0, "Primary axis orientation", kNoFriction},
        {1, "Secondary axis orientation", kNoFriction},
        {2, "Third axis orientation", kNoFriction}},
       {}},
      {"ZyBallAndSocket", 280, maker<Zy::ZyBallAndSocket>(), 2, 0, 9,
       {{0, "Primary axis position", 0}, {1, "Secondary axis position", 1}, {2, "Third axis position", 2}},
       {}},
      {"ZyConeConstraint", 281, maker<Zy::ZyConeConstraint>(), 2, 15, 7,
       {{0, "Primary axis orientation", kNoFriction}},
       {}},
      {"ZyCylindrical", 283, maker<Zy::ZyCylindrical>(), 2, 22, 14,
       {{0, "Secondary axis position", 1},
        {1, "Third axis position", 2},
        {3, "Secondary axis orientation", 4},
        {2, "Third axis orientation", 5}},
       {{"Linear", kLinear, 0, 0}, {"Angular", kAngular, 0, 3}}},
      {"ZyDoubleHinge", 286, maker<Zy::ZyDoubleHinge>(), 2, 24, 14,
       {{1, "Primary axis position", kNoFriction},
        {3, "Secondary axis orientation", kNoFriction},
        {2, "Third axis orientation", kNoFriction}},
       {{"Distance", kDistance, 0, kNoFriction}, {"Torsion", kAngular, 0, 3}, {"Wheel", kAngular, 1, 3}}},
      {"ZyPrismatic", 292, maker<Zy::ZyPrismatic>(), 2, 2, 13,
       {{0, "Secondary axis position", 1},
        {1, "Third axis position", 2},
        {2, "Primary axis orientation", 3},
        {3, "Secondary axis orientation", 4},
        {4, "Third axis orientation", 5}},
       {{"Linear", kLinear, 0, 0}}},
      {"ZyUniversal", 295, maker<Zy::ZyUniversal>(), 2, 8, 14,
       {{0, "Primary axis position", 0},
        {1, "Secondary axis position", 1},
        {2, "Third axis position", 2},
        {3, "Third axis orientation", 5}},
       {{"Angular0", kAngular, 0, 3}, {"Angular1", kAngular, 1, 4}}},
      {"ZyHomokinetic", 387, maker<Zy::ZyHomokinetic>(), 2, 9, 10,
       {{0, "Primary axis position", 0},
        {1, "Secondary axis position", 1},
        {2, "Third axis position", 2},
        {3, "Primary axis orientation", 3}},
       {}},
      {"ZyLinear1", 289, maker<Zy::ZyLinear1>(), 2, 10, 7, {{0, "Primary axis position", kNoFriction}}, {}},
      {"ZyLinear2", 290, maker<Zy::ZyLinear2>(), 2, 11, 8,
       {{0, "Secondary axis position", kNoFriction}, {1, "Third axis position", kNoFriction}},
       {}},
      {"ZyLinear3", 291, maker<Zy::ZyLinear3>(), 2, 12, 10,
       {{0, "Secondary axis position", kNoFriction},
        {1, "Third axis position", kNoFriction},
        {2, "Primary axis orientation", kNoFriction}},
       {}},
      {"ZyScrewJoint", 293, maker<Zy::ZyScrewJoint>(), 4, 18, 1, {{0, "ScrewJoint equation", kNoFriction}}, {}},
      // The spring holds 8 rows: its lock row, a second one when locked beyond a stop, and its six
      // friction rows; its coordinate is created locked (the lock is the spring).
      {"ZySpring", 294, maker<Zy::ZySpring>(), 2, 14, 8, {}, {{"Distance", kDistance, 0, kNoFriction, Zy::ZyConstraint::kLocked}}},
      {"ZyDistanceJoint", 285, maker<Zy::ZyDistanceJoint>(), 2, 23, 7, {{0, "Distance", kNoFriction}}, {}},
      {"ZyMotorConstraint", 407, maker<Zy::ZyMotorConstraint>(), 2, 29, 2, {}, {{"Coordinate", kAngular, 0, 3}}},
      // Vertical, lateral and steering are locked rigidly at 0 as built; equation 0 is not one of
      // its own, so it has no friction. 15 rows: 2 fixed, 2 for each linear limit, 1 for the
      // steering and 2 for the spin, and 6 friction rows.
      {"ZyWheelConstraint", 296, maker<Zy::ZyWheelConstraint>(), 2, 4, 15,
       {{1, "Third axis position", 2}, {2, "Third axis orientation", 5}},
       {{"Vertical", kLinear, 0, 0, Zy::ZyConstraint::kLocked},
        {"Lateral", kLinear, 0, 1, Zy::ZyConstraint::kLocked},
        {"Steering", kAngular, 0, 3, Zy::ZyConstraint::kLocked},
        {"Pitch", kAngular, 1, 4}}},
      // The winch's second row holds the drum at an end of the line's range.
      {"ZyWinch", 297, maker<Zy::ZyWinch>(), 4, 19, 2, {{0, "Distance", kNoFriction}}, {}},
      {"ZyDoubleWinch", 417, maker<Zy::ZyDoubleWinch>(), 2, 20, 1, {{0, "Distance", kNoFriction}}, {}},
      {"ZySumDistance", 418, maker<Zy::ZySumDistance>(), 6, 21, 1, {{0, "Distance", kNoFriction}}, {}},
      // Listed suspension, steering, wheel; their indices (the low-level limits) are 0, 2, 1.
      {"ZyCarWheel", 282, maker<Zy::ZyCarWheel>(), 2, 3, 14,
       {{0, "Secondary axis position", 1}, {1, "Third axis position", 2}, {2, "Third axis orientation", 5}},
       {{"Suspension", kLinear, 0, 0, Zy::ZyConstraint::kFree, 0},
        {"Steering", kAngular, 0, 3, Zy::ZyConstraint::kFree, 2},
        {"Wheel", kAngular, 1, 4, Zy::ZyConstraint::kFree, 1}}},
      // Three position and three orientation rows, six friction rows.
      {"ZyRPRO", 298, maker<Zy::ZyRPRO>(), 2, 7, 12,
       {{0, "Primary axis position", 0},
        {1, "Secondary axis position", 1},
        {2, "Third axis position", 2},
        {3, "Primary axis orientation", 3},
        {4, "Secondary axis orientation", 4},
        {5, "Third axis orientation", 5}},
       {}},
      {"ZyGearRatio", 287, maker<Zy::ZyGearRatio>(), 4, 16, 1, {{0, "Primary axis angular velocity", kNoFriction}}, {}},
      {"ZyDifferential", 284, maker<Zy::ZyDifferential>(), 6, 25, 1, {{0, "Primary axis angular velocity", kNoFriction}}, {}},
      // Its slots and rows are the subclass's; its equations have no friction slot, and it has no
      // coordinates.
      {"ZyGenericConstraint", 420, maker<ThreeSlotGeneric>(), 3, 31, 9,
       {{0, "Sphere", kNoFriction}, {1, "Twist", kNoFriction}},
       {}},
      // A generic constraint of two slots and two rows, the teeth row and the proximity row.
      {"ZyContactGear", 419, maker<Zy::ZyContactGear>(), 2, 31, 2,
       {{0, "Constraint Teeth Contact", kNoFriction}, {1, "Proximity Contact", kNoFriction}},
       {}},
  };
  return rows;
}

class JointTable : public testing::TestWithParam<JointRow> {};

TEST_P(JointTable, ClassIdentity) {
  const JointRow& row = GetParam();
  std::unique_ptr<Zy::ZyConstraint> joint(row.make());
  EXPECT_EQ(joint->getExactClassType(), row.id);
  EXPECT_STREQ(joint->getClassName(), row.name);
  EXPECT_TRUE(joint->isOfClassType(row.id));
  EXPECT_TRUE(joint->isOfExactClassType(row.id));
  EXPECT_TRUE(joint->isOfClassType(267));
  EXPECT_FALSE(joint->isOfExactClassType(267));
  EXPECT_FALSE(joint->isOfClassType(288));  // not a hinge
}

TEST_P(JointTable, SlotsAndLowLevelKind) {
  const JointRow& row = GetParam();
  std::unique_ptr<Zy::ZyConstraint> joint(row.make());
  EXPECT_EQ(joint->getPartSlotCount(), row.slots);
  EXPECT_EQ(joint->getPartCount(), 0);
  ASSERT_NE(joint->getQeldConstraint(), nullptr);
  EXPECT_EQ(QeldConstraintGetTypeId(joint->getQeldConstraint()), row.kind);
  EXPECT_EQ(joint->getQeldConstraint()->header.rowCapacity, row.rows);
  EXPECT_EQ(joint->getQeldConstraint()->owner, joint.get());
}

TEST_P(JointTable, EquationsInListOrderWithTheirFriction) {
  const JointRow& row = GetParam();
  std::unique_ptr<Zy::ZyConstraint> joint(row.make());
  ASSERT_EQ(joint->getConstraintEquationCount(), static_cast<int>(row.equations.size()));
  int last = -1;
  for (size_t k = 0; k < row.equations.size(); ++k) {
    SCOPED_TRACE(testing::Message() << "equation " << k << " in the list");
    const Equation& expected = row.equations[k];
    const Zy::ConstraintEquation* e = joint->getConstraintEquations()[k];
    EXPECT_EQ(e->getIndex(), expected.index);
    EXPECT_STREQ(e->getName(), expected.name);
    EXPECT_EQ(e->getConstraint(), joint.get());
    int slot = 42;
    EXPECT_EQ(joint->getConstraintEquationFrictionIndex(expected.index, slot), expected.friction != kNoFriction);
    EXPECT_EQ(slot, expected.friction != kNoFriction ? expected.friction : 42);
    EXPECT_EQ(joint->getConstraintEquationFriction(expected.index),
              expected.friction != kNoFriction ? joint->getFriction(expected.friction % 3, expected.friction < 3)
                                               : nullptr);
    last = std::max(last, expected.index);
  }
  for (int other : {last + 1, -1}) {
    int slot = 42;
    EXPECT_FALSE(joint->getConstraintEquationFrictionIndex(other, slot)) << "equation " << other;
    EXPECT_EQ(slot, 42) << "equation " << other;
  }
}

TEST_P(JointTable, CoordinatesWithTypeAndReferencePart) {
  const JointRow& row = GetParam();
  std::unique_ptr<Zy::ZyConstraint> joint(row.make());
  ASSERT_EQ(joint->getCoordinateCount(), static_cast<int>(row.coordinates.size()));
  ASSERT_EQ(joint->getCoordinates().size(), row.coordinates.size());
  for (size_t k = 0; k < row.coordinates.size(); ++k) {
    SCOPED_TRACE(testing::Message() << "coordinate " << k);
    const Coordinate& expected = row.coordinates[k];
    const int i = indexOf(expected, k);
    EXPECT_STREQ(joint->getCoordinates()[k]->getName(), expected.name);
    EXPECT_EQ(joint->getCoordinates()[k]->getIndex(), i);
    EXPECT_EQ(joint->getCoordinateType(i), expected.type);
    EXPECT_EQ(joint->getCoordinateReferencePartIndex(i), expected.referencePart);
    int slot = 42;
    EXPECT_EQ(joint->getCoordinateFrictionIndex(i, slot), expected.friction != kNoFriction);
    EXPECT_EQ(slot, expected.friction != kNoFriction ? expected.friction : 42);
    EXPECT_EQ(joint->getCoordinateFriction(i),
              expected.friction != kNoFriction ? joint->getFriction(expected.friction % 3, expected.friction < 3)
                                               : nullptr);
    EXPECT_EQ(joint->getControl(i), expected.control);
    EXPECT_FALSE(joint->getLimitsActive(i));
  }
}

// The coordinates' types, axes and reference parts survive a reset, and so does the table.
TEST_P(JointTable, AResetKeepsTheTableAndTheRecordBound) {
  const JointRow& row = GetParam();
  std::unique_ptr<Zy::ZyConstraint> joint(row.make());
  for (int i = 0; i < joint->getCoordinateCount(); ++i) joint->setLimitsActive(i, true);
  joint->_reset();
  EXPECT_EQ(joint->getQeldConstraint()->owner, joint.get());
  EXPECT_EQ(QeldConstraintGetTypeId(joint->getQeldConstraint()), row.kind);
  ASSERT_EQ(joint->getCoordinateCount(), static_cast<int>(row.coordinates.size()));
  for (size_t k = 0; k < row.coordinates.size(); ++k) {
    const Coordinate& expected = row.coordinates[k];
    const int i = indexOf(expected, k);
    EXPECT_FALSE(joint->getLimitsActive(i)) << "coordinate " << i;
    EXPECT_EQ(joint->getCoordinateType(i), expected.type) << "coordinate " << i;
    EXPECT_EQ(joint->getCoordinateReferencePartIndex(i), expected.referencePart) << "coordinate " << i;
  }
  for (int slot = 0; slot < 6; ++slot)
    EXPECT_EQ(joint->getFriction(slot % 3, slot < 3)->getOwner(), joint.get()) << "friction slot " << slot;
}

INSTANTIATE_TEST_SUITE_P(StandardJoints, JointTable, testing::ValuesIn(table()),
                         [](const testing::TestParamInfo<JointRow>& info) { return std::string(info.param.name); });

}  // namespace
