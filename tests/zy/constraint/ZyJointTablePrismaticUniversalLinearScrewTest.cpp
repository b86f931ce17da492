// One row per joint class: its class identity, its slots, the low-level kind and rows it wraps,
// its equations in list order with their friction slots, and its coordinates. Each row is checked
// the same way, so that a class that lists an equation in the wrong place, maps it to the wrong
// friction slot or wraps the wrong kind shows in its own row.
#include <Zy/ZyHomokinetic>
#include <Zy/ZyLinear1>
#include <Zy/ZyLinear2>
#include <Zy/ZyLinear3>
#include <Zy/ZyPrismatic>
#include <Zy/ZyScrewJoint>
#include <Zy/ZyUniversal>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QeldBaseConstraint.h"

namespace {

using Zy::ZyConstraint;

// Lies outside the slots 0 to 5 that the rows use, so it cannot be mistaken for a real friction
// slot.
constexpr int kNoFriction = -1;
constexpr int kLinear = 0, kAngular = 1;

// The index is what the friction query takes and is checked apart from the place in the list. In
// these rows the two agree.
struct EquationRow {
  int index;
  const char* name;
  int friction;  // kNoFriction: getConstraintEquationFrictionIndex answers false
};

struct CoordinateRow {
  const char* name;
  int type;           // 0 linear, 1 angular, 2 distance
  int referencePart;  // slot whose frame the coordinate is measured in
  // Must be a real slot: the coordinate test expects the query to succeed for each row, so
  // kNoFriction would fail here.
  int friction;
};

// Rows are filled by position, and id, slots, kind and rows are all ints, so two swapped numbers
// still compile and show only as a failed expectation.
struct JointRow {
  int id;
  const char* name;
  // A factory rather than a joint, so each test builds its own and no state passes from one to the
  // next. The caller owns the result.
  std::function<ZyConstraint*()> make;
  int slots;
  int kind;  // low-level joint kind
  // For the prismatic joint, 13 fits 5 equations, 2 rows for its one limit and 6 friction rows.
  // The sum is no general rule: ZyLinear3 has three equations, no coordinates and 10 rows.
  int rows;  // low-level row capacity
  std::vector<EquationRow> equations;
  std::vector<CoordinateRow> coordinates;
};

// T needs a default constructor. The lambda returns T*, which std::function converts to the base
// pointer.
template <class T>
std::function<ZyConstraint*()> maker() {
  return [] { return new T(); };
}

const std::vector<JointRow>& joints() {
  // Built on the first call, so it does not depend on the initialization order of other globals.
  static const std::vector<JointRow> rows = {
      {292, "ZyPrismatic", maker<Zy::ZyPrismatic>(), 2, 2, 13,
       {{0, "Secondary axis position", 1},
        {1, "Third axis position", 2},
        {2, "Primary axis orientation", 3},
        {3, "Secondary axis orientation", 4},
        {4, "Third axis orientation", 5}},
       {{"Linear", kLinear, 0, 0}}},
      {295, "ZyUniversal", maker<Zy::ZyUniversal>(), 2, 8, 14,
       {{0, "Primary axis position", 0},
        {1, "Secondary axis position", 1},
        {2, "Third axis position", 2},
        {3, "Third axis orientation", 5}},
       {{"Angular0", kAngular, 0, 3}, {"Angular1", kAngular, 1, 4}}},
      {387, "ZyHomokinetic", maker<Zy::ZyHomokinetic>(), 2, 9, 10,
       {{0, "Primary axis position", 0},
        {1, "Secondary axis position", 1},
        {2, "Third axis position", 2},
        {3, "Primary axis orientation", 3}},
       {}},
      {289, "ZyLinear1", maker<Zy::ZyLinear1>(), 2, 10, 7, {{0, "Primary axis position", kNoFriction}}, {}},
      {290, "ZyLinear2", maker<Zy::ZyLinear2>(), 2, 11, 8,
       {{0, "Secondary axis position", kNoFriction}, {1, "Third axis position", kNoFriction}},
       {}},
      {291, "ZyLinear3", maker<Zy::ZyLinear3>(), 2, 12, 10,
       {{0, "Secondary axis position", kNoFriction},
        {1, "Third axis position", kNoFriction},
        {2, "Primary axis orientation", kNoFriction}},
       {}},
      {293, "ZyScrewJoint", maker<Zy::ZyScrewJoint>(), 4, 18, 1, {{0, "ScrewJoint equation", kNoFriction}}, {}},
  };
  return rows;
}

class JointTable : public testing::TestWithParam<JointRow> {};

TEST_P(JointTable, ClassIdentityAndLowLevelKind) {
  const JointRow& row = GetParam();
  std::unique_ptr<ZyConstraint> joint(row.make());
  EXPECT_EQ(joint->getExactClassType(), row.id);
  EXPECT_TRUE(joint->isOfExactClassType(row.id));
  EXPECT_TRUE(joint->isOfClassType(row.id));
  EXPECT_TRUE(joint->isOfClassType(Zy::kClassTypeZyConstraint));
  // The base id matches only the inexact query, which tells a derived class from the base itself.
  EXPECT_FALSE(joint->isOfExactClassType(Zy::kClassTypeZyConstraint));
  EXPECT_STREQ(joint->getClassName(), row.name);
  EXPECT_EQ(joint->getPartSlotCount(), row.slots);
  EXPECT_EQ(joint->getPartCount(), 0);
  // Fatal, because the lines below dereference the pointer.
  ASSERT_NE(joint->getQeldConstraint(), nullptr);
  EXPECT_EQ(joint->getQeldConstraint()->header.kind, row.kind);
  EXPECT_EQ(joint->getQeldConstraint()->header.rowCapacity, row.rows);
  EXPECT_EQ(joint->getQeldConstraint()->owner, joint.get());
}

TEST_P(JointTable, EquationsInListOrderWithTheirFrictionSlots) {
  const JointRow& row = GetParam();
  std::unique_ptr<ZyConstraint> joint(row.make());
  // A fatal check, since the loop indexes the joint's list by the row's length.
  ASSERT_EQ(joint->getConstraintEquationCount(), static_cast<int>(row.equations.size()));
  int last = -1;
  for (size_t k = 0; k < row.equations.size(); ++k) {
    const EquationRow& want = row.equations[k];
    SCOPED_TRACE(std::string("equation ") + want.name);
    const Zy::ConstraintEquation* e = joint->getConstraintEquations()[k];
    EXPECT_EQ(e->getIndex(), want.index);
    EXPECT_STREQ(e->getName(), want.name);
    EXPECT_EQ(e->getConstraint(), joint.get());
    // 42 is no valid slot, so it shows whether the query wrote. For the universal joint, equation
    // 3 must turn it into 5; for a ZyLinear1 equation it must stay 42.
    int slot = 42;
    EXPECT_EQ(joint->getConstraintEquationFrictionIndex(want.index, slot), want.friction != kNoFriction);
    EXPECT_EQ(slot, want.friction == kNoFriction ? 42 : want.friction);
    // Takes the highest index rather than the final entry's, so the probe below is past the end
    // even if a list is not in index order.
    last = std::max(last, want.index);
  }
  // For the prismatic joint the highest index is 4, so 5 and -1 are asked.
  for (int outside : {last + 1, -1}) {
    int slot = 42;
    EXPECT_FALSE(joint->getConstraintEquationFrictionIndex(outside, slot)) << "equation " << outside;
    EXPECT_EQ(slot, 42) << "equation " << outside;
  }
}

TEST_P(JointTable, CoordinatesWithTheirTypeAndReferencePart) {
  const JointRow& row = GetParam();
  std::unique_ptr<ZyConstraint> joint(row.make());
  ASSERT_EQ(joint->getCoordinateCount(), static_cast<int>(row.coordinates.size()));
  ASSERT_EQ(joint->getCoordinates().size(), row.coordinates.size());
  for (size_t k = 0; k < row.coordinates.size(); ++k) {
    const CoordinateRow& want = row.coordinates[k];
    // A coordinate's index must equal its place in the list here; a joint that numbers them
    // otherwise would need an index field in its row.
    const int i = static_cast<int>(k);
    SCOPED_TRACE(std::string("coordinate ") + want.name);
    EXPECT_STREQ(joint->getCoordinates()[k]->getName(), want.name);
    EXPECT_EQ(joint->getCoordinates()[k]->getIndex(), i);
    EXPECT_EQ(joint->getCoordinateType(i), want.type);
    EXPECT_EQ(joint->getCoordinateReferencePartIndex(i), want.referencePart);
    int slot = 42;
    EXPECT_TRUE(joint->getCoordinateFrictionIndex(i, slot));
    EXPECT_EQ(slot, want.friction);
  }
}

// The row's name becomes the test name's suffix, so it must be unique in the table and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(PrismaticUniversalLinearScrew, JointTable, testing::ValuesIn(joints()),
                         [](const testing::TestParamInfo<JointRow>& info) { return std::string(info.param.name); });

}  // namespace
