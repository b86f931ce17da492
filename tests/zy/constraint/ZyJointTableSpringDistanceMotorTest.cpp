// The spring, the distance joint and the motor constraint as rows of one table: class-type id and
// name, part slots, low-level kind and rows, equations (name and index, in list order) with their
// friction slots, and coordinates (name, type, reference part). Every friction query past the
// equations, and at −1, answers false and leaves the slot alone.
#include <gtest/gtest.h>

#include <Zy/ZyDistanceJoint>
#include <Zy/ZyMotorConstraint>
#include <Zy/ZySpring>
#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "QeldBaseConstraint.h"
#include "QeldConstraintKind.h"

namespace {

using Zy::ZyConstraint;

constexpr int kNoFriction = -1;

struct Equation {
  const char* name;
  int index;
  int friction;  // slot, or kNoFriction
};
struct Coordinate {
  const char* name;
  int type;  // 0 linear, 1 angular, 2 distance
  int referencePart;
};
struct Row {
  std::function<ZyConstraint*()> make;
  int id;
  const char* name;
  int slots;
  int kind;
  int rows;
  std::vector<Equation> equations;  // in list order
  std::vector<Coordinate> coordinates;
};

const std::vector<Row>& table() {
  static const std::vector<Row> rows = {
      // The spring's low-level kind holds 8 rows: the lock row, a second one when locked at a stop,
      // and its six friction rows.
      {[] { return new Zy::ZySpring(); }, 294, "ZySpring", 2, kQeldKindSpring, 8, {}, {{"Distance", 2, 0}}},
      {[] { return new Zy::ZyDistanceJoint(); },
       285,
       "ZyDistanceJoint",
       2,
       kQeldKindDistance,
       7,
       {{"Distance", 0, kNoFriction}},
       {}},
      {[] { return new Zy::ZyMotorConstraint(); },
       407,
       "ZyMotorConstraint",
       2,
       kQeldKindMotorJoint,
       2,
       {},
       {{"Coordinate", 1, 0}}},
  };
  return rows;
}

TEST(ZyJointTableSpringDistanceMotor, EveryClassAsItsRowSays) {
  for (const Row& row : table()) {
    SCOPED_TRACE(row.name);
    std::unique_ptr<ZyConstraint> c(row.make());
    EXPECT_EQ(c->getExactClassType(), row.id);
    EXPECT_STREQ(c->getClassName(), row.name);
    EXPECT_TRUE(c->isOfClassType(row.id));
    EXPECT_TRUE(c->isOfClassType(267));
    EXPECT_FALSE(c->isOfExactClassType(267));
    EXPECT_EQ(c->getPartSlotCount(), row.slots);
    EXPECT_EQ(c->getQeldConstraint()->header.kind, row.kind);
    EXPECT_EQ(c->getQeldConstraint()->header.rowCapacity, row.rows);

    ASSERT_EQ(c->getConstraintEquationCount(), static_cast<int>(row.equations.size()));
    int last = -1;
    for (size_t k = 0; k < row.equations.size(); ++k) {
      const Equation& e = row.equations[k];
      EXPECT_STREQ(c->getConstraintEquations()[k]->getName(), e.name);
      EXPECT_EQ(c->getConstraintEquations()[k]->getIndex(), e.index);
      int slot = 42;
      EXPECT_EQ(c->getConstraintEquationFrictionIndex(e.index, slot), e.friction != kNoFriction) << e.name;
      EXPECT_EQ(slot, e.friction == kNoFriction ? 42 : e.friction) << e.name;
      last = std::max(last, e.index);
    }
    for (int beyond : {last + 1, -1}) {
      int slot = 42;
      EXPECT_FALSE(c->getConstraintEquationFrictionIndex(beyond, slot)) << beyond;
      EXPECT_EQ(slot, 42) << beyond;
    }

    ASSERT_EQ(c->getCoordinates().size(), row.coordinates.size());
    EXPECT_EQ(c->getCoordinateCount(), static_cast<int>(row.coordinates.size()));
    for (size_t k = 0; k < row.coordinates.size(); ++k) {
      const Coordinate& expected = row.coordinates[k];
      const int i = c->getCoordinates()[k]->getIndex();
      EXPECT_EQ(i, static_cast<int>(k));
      EXPECT_STREQ(c->getCoordinates()[k]->getName(), expected.name);
      EXPECT_EQ(c->getCoordinateType(i), expected.type) << expected.name;
      EXPECT_EQ(c->getCoordinateReferencePartIndex(i), expected.referencePart) << expected.name;
    }
  }
}

}  // namespace
