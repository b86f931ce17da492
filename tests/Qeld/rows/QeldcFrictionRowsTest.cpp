#include <gtest/gtest.h>

#include <Zy/ZyConstraintFriction>
#include <Zy/ZyGenericConstraint>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "QeldBaseConstraint.h"
#include "QeldJoints.h"
#include "QeldcConstraintParameters.h"
#include "QeldcFrictionRows.h"
#include "QeldcJointRows.h"
#include "QeldcRowFrame.h"
#include "QeldsConstraints.h"
#include "support/FrictionTestAccess.h"
#include "support/LogCapture.h"
#include "support/TwoBodyRowStore.h"

namespace {

constexpr double kH = 0.1;

// A two-body joint's header and what the builder preamble hands to the friction rows: the
// world attachment frames, the levers (zero: the attachment points are the centres of mass) and
// cleared rows. Frame 1 is the world frame at the origin; frame 0 is turned by 90° about z
// (its x axis is world y) and sits at (1, 0, 0), so d = p0 − p1 = (1, 0, 0).
class QeldcFrictionRowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    header.kind = 1;
    header.bodyCount = 2;
    header.rowCapacity = 16;
    const double F0[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1};
    const double F1[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::memcpy(frames[0], F0, sizeof F0);
    std::memcpy(frames[1], F1, sizeof F1);
    QeldcSetDefaultConstraintParameters(&params);
    QeldcUpdateConstraintParameters(&params, 0, 0.0, 0.0, 0.0, kH);
  }

  // Record k enabled with bound `force`, loss 0.3 and static scale 2.5 on part reference p.
  Zy::ZyConstraintFriction& enable(int k, double force, int p = 1) {
    Zy::ZyConstraintFriction& R = header.friction[k];
    R.setEnabled(true);
    R.setMaxForce(force);
    R.setLoss(0.3);
    R.setStaticFrictionScale(2.5);
    R.setPartReferenceIndex(p);
    return R;
  }

  int add(int row) { return QeldcAddFriction(&header, &f, J, row, frames, levers, &params); }

  const double* axis(int slot, int k) const { return frames[slot] + 4 * k; }
  const double* J0(int row) const { return rows.blocks[0] + 6 * row; }
  const double* J1(int row) const { return rows.blocks[1] + 6 * row; }

  QeldcConstraintHeader header{};
  double frames[kQeldConstraintMaxBodies][16] = {};
  double levers[kQeldConstraintMaxBodies][3] = {};
  struct {
    double phi[16], velocity[16], lower[16], upper[16], epsilon[16], gamma[16], lambda[16];
    int flags[16], indexState[16];
    double blocks[2][16 * 6];
  } rows{};
  double* J[kQeldConstraintMaxBodies] = {rows.blocks[0], rows.blocks[1]};
  QeldsInputRowFactors f{rows.phi,  rows.velocity, rows.lower,  rows.upper,  rows.epsilon,
                         rows.gamma, J,             rows.flags, rows.lambda, rows.indexState};
  QeldcConstraintParameters params{};
};

// All six records active, from local row 5 (after a joint's own rows): six velocity-level rows,
// the linear ones first (typed 2 | 16 | 32 = 50), then the angular ones (52), each in x, y, z
// order of its part reference frame; bounds ±F, no error or target, epsilon = loss/h = 3,
// gamma 0; each record remembers its row.
TEST_F(QeldcFrictionRowsTest, SixActiveRecordsGiveSixRowsAfterTheJointsOwnLinearFirst) {
  for (int k = 0; k < 6; ++k) enable(k, 10.0 * (k + 1), k % 2);
  ASSERT_EQ(add(5), 6);
  for (int k = 0; k < 6; ++k) {
    SCOPED_TRACE(k);
    const int row = 5 + k;
    const double* e = axis(k % 2, k % 3);
    const int at = k < 3 ? 0 : 3;  // linear or angular half of the Jacobian row
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(J0(row)[at + c], e[c]);
      EXPECT_EQ(J1(row)[at + c], -e[c]);
    }
    EXPECT_EQ(rows.flags[row], k < 3 ? 50 : 52);
    EXPECT_EQ(rows.lower[row], -10.0 * (k + 1));
    EXPECT_EQ(rows.upper[row], 10.0 * (k + 1));
    EXPECT_EQ(rows.phi[row], 0.0);
    EXPECT_EQ(rows.velocity[row], 0.0);
    EXPECT_DOUBLE_EQ(rows.epsilon[row], 3.0);
    EXPECT_EQ(rows.gamma[row], 0.0);
    EXPECT_EQ(header.friction[k].getRowIndex(), row);
  }
  EXPECT_EQ(rows.flags[11], 0);
}

// A record writes a row only when enabled with a positive bound; any other resets its row
// index to 0, even when enabled.
TEST_F(QeldcFrictionRowsTest, ARecordWithoutAPositiveBoundOrDisabledWritesNoRow) {
  enable(0, 0.0);
  enable(1, -3.0).storeMaxForce(-3.0);
  enable(3, 5.0).setEnabled(false);
  for (int k = 0; k < 6; ++k) header.friction[k].setRowIndex(7);
  EXPECT_EQ(add(2), 0);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(header.friction[k].getRowIndex(), 0) << k;
  EXPECT_EQ(rows.flags[2], 0);
}

// The static scale (2.5) raises the bound while the direction stuck: its row of the last
// build (row index ≥ 1) did not end at a bound (result flag 1). Row index 0 is no previous
// row, whatever the flags of row 0 say.
TEST_F(QeldcFrictionRowsTest, ADirectionThatStuckGetsTheStaticBound) {
  struct Case {
    int previousRow;
    uint32_t previousFlags;
    double bound;
  };
  const Case cases[] = {
      {3, 0u, 25.0},
      {3, kQeldcRowAtBound | kQeldcRowAtUpperBound, 10.0},
      {3, kQeldcRowSoftnessFloor, 25.0},
      {0, 0u, 10.0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.previousRow << " " << k.previousFlags);
    Zy::ZyConstraintFriction& R = enable(4, 10.0);
    R.setRowIndex(k.previousRow);
    std::fill(header.rowFlags, header.rowFlags + 16, kQeldcRowAtBound);
    header.rowFlags[k.previousRow] = k.previousFlags;
    ASSERT_EQ(add(6), 1);
    EXPECT_EQ(rows.lower[6], -k.bound);
    EXPECT_EQ(rows.upper[6], k.bound);
  }
}

// Bodies 1 apart along x, friction along y (frames 0 and 1 share it here): with part reference
// index 1 the row acts at attachment 0's position, so body 1's torque arm reaches across d,
//   J0 = (y, 0),  J1 = (−y, y × d) = (−y, −z);
// with index 0 at attachment 1's position,  J0 = (y, −d × y) = (y, −z),  J1 = (−y, 0).
TEST_F(QeldcFrictionRowsTest, ALinearRowActsAtTheOtherAttachmentOfItsPartReference) {
  std::memcpy(frames[0], frames[1], 12 * sizeof(double));
  struct Case {
    int part;
    double J0[6], J1[6];
  };
  const Case cases[] = {
      {1, {0, 1, 0, 0, 0, 0}, {0, -1, 0, 0, 0, -1}},
      {0, {0, 1, 0, 0, 0, -1}, {0, -1, 0, 0, 0, 0}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.part);
    std::memset(rows.blocks, 0, sizeof rows.blocks);
    enable(1, 4.0, k.part);
    ASSERT_EQ(add(0), 1);
    for (int c = 0; c < 6; ++c) {
      EXPECT_NEAR(J0(0)[c], k.J0[c], 1e-15) << c;
      EXPECT_NEAR(J1(0)[c], k.J1[c], 1e-15) << c;
    }
  }
}

// A constraint takes at most 16 rows, and no more than its row capacity (a negative capacity
// is the user's: 16). Surplus friction rows are dropped with one debug message; their records
// get row index 0.
TEST_F(QeldcFrictionRowsTest, FrictionRowsBeyondTheConstraintsRowsAreDropped) {
  struct Case {
    int capacity, first, written;
    const char* message;
  };
  const Case cases[] = {
      {16, 13, 3, "QeldcAddFriction: 3 friction rows dropped: the constraint holds 16 rows.\n"},
      {13, 10, 3, "QeldcAddFriction: 3 friction rows dropped: the constraint holds 13 rows.\n"},
      {-1, 12, 4, "QeldcAddFriction: 2 friction rows dropped: the constraint holds 16 rows.\n"},
      {40, 16, 0, "QeldcAddFriction: 6 friction rows dropped: the constraint holds 16 rows.\n"},
      {16, 10, 6, nullptr},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.capacity);
    header.rowCapacity = k.capacity;
    for (int r = 0; r < 6; ++r) enable(r, 1.0);
    ZyTest::LogCapture log;
    EXPECT_EQ(add(k.first), k.written);
    for (int r = 0; r < 6; ++r)
      EXPECT_EQ(header.friction[r].getRowIndex(), r < k.written ? k.first + r : 0) << r;
    if (k.message) {
      EXPECT_TRUE(log.contains(k.message, Zy::kLogDebug));
      EXPECT_EQ(log.size(), 1u);
    } else {
      EXPECT_EQ(log.size(), 0u);
    }
  }
}

// A record whose values mean nothing gets no row, with a message naming the function; the
// others still get theirs.
TEST_F(QeldcFrictionRowsTest, ARecordWithValuesWithoutMeaningGetsNoRow) {
  // The setters refuse these values: the record is spoiled past them.
  using Raw = Zy::ZyConstraintFrictionTestAccess;
  struct Case {
    const char* message;
    std::function<void(Zy::ZyConstraintFriction&)> spoil;
  };
  const Case cases[] = {
      {"QeldcAddFriction: The loss nan is not finite and >= 0.\n", [](auto& R) { Raw::setLoss(R, std::nan("")); }},
      {"QeldcAddFriction: The loss -1 is not finite and >= 0.\n", [](auto& R) { Raw::setLoss(R, -1.0); }},
      {"QeldcAddFriction: The static friction scale -2 is not finite and >= 0.\n",
       [](auto& R) { Raw::setStaticFrictionScale(R, -2.0); }},
      {"QeldcAddFriction: The maximum force is NaN.\n", [](auto& R) { Raw::setMaxForce(R, std::nan("")); }},
      {"QeldcAddFriction: Part reference index 2 is not in 0..1.\n", [](auto& R) { R.setPartReferenceIndex(2); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.message);
    enable(0, 1.0);
    enable(5, 2.0).setRowIndex(9);
    k.spoil(enable(2, 3.0));
    ZyTest::LogCapture log;
    EXPECT_EQ(add(4), 2);
    EXPECT_TRUE(log.contains(k.message, Zy::kLogDebug));
    EXPECT_EQ(log.size(), 1u);
    EXPECT_EQ(header.friction[2].getRowIndex(), 0);
    EXPECT_EQ(header.friction[5].getRowIndex(), 5);
  }
}

TEST_F(QeldcFrictionRowsTest, BadArgumentsAreRefused) {
  enable(0, 1.0);
  struct Case {
    const char* message;
    std::function<int()> call;
  };
  const Case cases[] = {
      {"QeldcAddFriction: Header is null.\n",
       [&] { return QeldcAddFriction(nullptr, &f, J, 0, frames, levers, &params); }},
      {"QeldcAddFriction: Row -1 is negative.\n", [&] { return add(-1); }},
      {"QeldcAddFriction: Body count 1 is not in 2..6.\n",
       [&] {
         header.bodyCount = 1;
         return add(0);
       }},
      {"QeldcAddFriction: Frames or levers are null.\n",
       [&] { return QeldcAddFriction(&header, &f, J, 0, nullptr, levers, &params); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.message);
    header.bodyCount = 2;
    ZyTest::LogCapture log;
    EXPECT_EQ(k.call(), 0);
    EXPECT_TRUE(log.contains(k.message, Zy::kLogDebug));
    EXPECT_EQ(log.size(), 1u);
    EXPECT_EQ(rows.flags[0], 0);
  }
}

// One row's factors: the level bits become 16 | 32 while the others (64) stay; an infinite
// bound is the open bound DBL_MAX.
TEST_F(QeldcFrictionRowsTest, AFrictionRowKeepsItsOtherTypeBitsAndAnInfiniteBoundIsOpen) {
  Zy::ZyConstraintFriction& R = enable(0, std::numeric_limits<double>::infinity());
  rows.flags[2] = kQeldcRowLinearPosition | kQeldcRowWarmStart;
  setFrictionRow(&header, &R, &f, &params, 2);
  EXPECT_EQ(rows.flags[2], 2 | 16 | 32 | 64);
  EXPECT_EQ(rows.lower[2], -DBL_MAX);
  EXPECT_EQ(rows.upper[2], DBL_MAX);
  EXPECT_EQ(R.getRowIndex(), 2);

  ZyTest::LogCapture log;
  setFrictionRow(&header, &R, &f, &params, 16);
  EXPECT_TRUE(log.contains("setFrictionRow: Row 16 is not in 0..15.\n", Zy::kLogDebug));
  EXPECT_EQ(R.getRowIndex(), 2);
}

// A direction that stuck (its row 3 of the last build ended inside its bounds) takes the static
// scale s on its bound F, except an open F (+inf or DBL_MAX), which stays open whatever s, even
// 0: ±DBL_MAX, not +inf·0 = NaN. A finite F takes any scale, 0 holding nothing.
TEST_F(QeldcFrictionRowsTest, AnOpenBoundStaysOpenWhateverTheStaticScale) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double force, scale, bound;
  };
  const Case cases[] = {
      {inf, 0.0, DBL_MAX}, {inf, 2.5, DBL_MAX}, {DBL_MAX, 0.0, DBL_MAX},
      {DBL_MAX, 0.5, DBL_MAX}, {4.0, 0.0, 0.0}, {4.0, 0.5, 2.0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.force << " " << k.scale);
    Zy::ZyConstraintFriction& R = enable(1, k.force);
    R.setStaticFrictionScale(k.scale);
    R.setRowIndex(3);
    header.rowFlags[3] = 0;
    ASSERT_EQ(add(6), 1);
    EXPECT_EQ(rows.lower[6], -k.bound);
    EXPECT_EQ(rows.upper[6], k.bound);
  }
}

// A generic constraint whose owner (the library's generic constraint, linked in) writes no row of
// its own: the builder writes only the friction rows, after the owner's zero rows, and says
// nothing of a missing update.
class QeldcGenericFrictionRowsTest : public ZyTest::TwoBodyRowStore {};

class NoRowsOwner : public Zy::ZyGenericConstraint {
 public:
  NoRowsOwner() : Zy::ZyGenericConstraint(2, 6) {}
  void update(ConstraintInternal* ci) override {
    ++updates;
    rowCountOnEntry = ci->rowCount;
  }
  int updates = 0;
  int rowCountOnEntry = -1;
};

TEST_F(QeldcGenericFrictionRowsTest, AGenericConstraintWhoseOwnerWritesNoRowGetsOnlyItsFrictionRows) {
  ASSERT_TRUE(QeldcGenericConstraintUpdate != nullptr);
  NoRowsOwner owner;
  QeldBaseConstraint* c = QeldGenericConstraintCreate(world);
  ASSERT_NE(c, nullptr);
  QeldConstraintSetBodies(c, a, b);
  QeldConstraintEnable(c);
  c->header.bodyCount = 2;
  *static_cast<Zy::ZyGenericConstraint**>(QeldConstraintGetKindData(c)) = &owner;
  c->header.friction[4].setEnabled(true);
  c->header.friction[4].setMaxForce(3.0);

  ZyTest::LogCapture log;
  for (int build = 0; build < 3; ++build) {
    SCOPED_TRACE(build);
    ASSERT_EQ(c->addRows(rows, &c->header, &params), 1);
    EXPECT_EQ(rows->rowFlags[build] & kQeldcRowAngular, static_cast<int>(kQeldcRowAngular));
    EXPECT_EQ(rows->upper[build], 3.0);
    EXPECT_EQ(c->header.friction[4].getRowIndex(), 0);  // local row 0: the owner wrote none
  }
  EXPECT_EQ(owner.updates, 3);
  EXPECT_EQ(owner.rowCountOnEntry, 0);
  EXPECT_EQ(log.count("QeldcAddGenericConstraint: The owner's update (QeldcGenericConstraintUpdate) is not linked: "
                      "only friction rows are built.\n"),
            0u);
}

}  // namespace
