/*
 * Checks the filter through which a stepper callback sees a batch of solver partitions, first
 * alone and then over a running universe. The plain tests need no scene: they build filters on a
 * dummy address and call the static mass-matrix inverse directly. The universe tests share a
 * fixture that rests one box on a static plane. There a probe subscribed to the frame's stepper
 * option is called during a step, copies what it sees into its own fields, and the test compares
 * those after the step returns. A last test builds the filter itself between steps and reads the
 * partition statistics through it.
 */
#include <Zy/ZyBox>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyFrame>
#include <Zy/ZyFrameStepperOption>
#include <Zy/ZyPart>
#include <Zy/ZyPartitionFilter>
#include <Zy/ZyPlane>
#include <Zy/ZyUniverse>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/LogCapture.h"

namespace {

// Gives an address to compare, not an object: it points at a static int, so nothing may read a
// universe through it. Being static, it is the same on every call, which the equality checks rely
// on.
Zy::ZyUniverse* someUniverse() {
  static int storage;
  return reinterpret_cast<Zy::ZyUniverse*>(&storage);
}

TEST(ZyPartitionFilterTest, HoldsTheBatchOfItsUniverse) {
  ZyTest::LogCapture log;
  const Zy::ZyPartitionFilter filter(someUniverse(), 2, 5);
  EXPECT_EQ(filter.getUniverse(), someUniverse());
  EXPECT_EQ(filter.getFirst(), 2);
  EXPECT_EQ(filter.getLast(), 5);
  // A batch with first equal to last is empty but valid: it keeps its bounds, 4 and 4, and logs
  // nothing, unlike the refused ranges below.
  const Zy::ZyPartitionFilter empty(someUniverse(), 4, 4);
  EXPECT_EQ(empty.getFirst(), 4);
  EXPECT_EQ(empty.getLast(), 4);
  EXPECT_EQ(log.size(), 0u);
}

// A range that is no batch of partitions is refused; the filter then covers none.
TEST(ZyPartitionFilterTest, ReversedOrNegativeRangesHoldNoPartition) {
  // One row for each way to be wrong: reversed, starting below zero, and wholly negative though in
  // order, so that a check of the order alone would not pass.
  struct Row {
    int first, last;
  } rows[] = {{3, 2}, {-1, 2}, {-3, -1}};
  for (const Row& r : rows) {
    const std::string message = "ZyPartitionFilter::ZyPartitionFilter: [" + std::to_string(r.first) + ", " +
                                std::to_string(r.last) + ") is not a batch of partitions.\n";
    SCOPED_TRACE(message);
    ZyTest::LogCapture log;
    const Zy::ZyPartitionFilter filter(someUniverse(), r.first, r.last);
    EXPECT_TRUE(log.contains(message, Zy::kLogDebug));
    EXPECT_EQ(log.size(), 1u);
    EXPECT_EQ(filter.getUniverse(), someUniverse());
    // Both bounds fall back to 0 rather than keeping the one that was valid, so a loop from first
    // to last runs zero times.
    EXPECT_EQ(filter.getFirst(), 0);
    EXPECT_EQ(filter.getLast(), 0);
  }
}

}  // namespace

// ---- over a universe ----

namespace {

using Option = Zy::ZyFrameStepperOption;
using Filter = Zy::ZyPartitionFilter;

// Inverting the packed mass matrix: the 3x3 block by its adjugate, the mass alone, the last
// column and row cleared; a singular block is refused and leaves the output as it was.
TEST(ZyPartitionFilterTest, InverseMassMatrixInvertsTheBlockAndTheMass) {
  struct Row {
    double mass;
    double inertia[9];
    bool invertible;
  } rows[] = {
      {2.0, {1, 0, 0, 0, 2, 0, 0, 0, 4}, true},
      {3.0, {2, 0.5, 0.1, 0.5, 3, -0.2, 0.1, -0.2, 1}, true},
      {1.0, {0, 0, 0, 0, 0, 0, 0, 0, 0}, false},
      {1.0, {1, 2, 3, 2, 4, 6, 0, 0, 1}, false},  // rows 0 and 1 in line
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.mass);
    // The packed form keeps the 3x3 block at 4·i + j, that is 0–2, 4–6 and 8–10, and the mass at
    // index 3.
    Zy::ZyTransform in = Zy::ZyTransform::kIdentity;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) in[4 * i + j] = r.inertia[3 * i + j];
    in[3] = r.mass;
    Zy::ZyTransform out = Zy::ZyTransform::kIdentity;
    // A marker in the last column: a successful inverse must clear it to 0, a refused one must
    // leave the 9.
    out[7] = 9.0;
    ASSERT_EQ(Filter::Part::inverseMassMatrix(in, out), r.invertible);
    // The last row's determinant is 1·(4·1 − 6·0) − 2·(2·1 − 6·0) + 3·(2·0 − 4·0) = 4 − 4 = 0,
    // exact in doubles, so the refusal does not hang on rounding.
    if (!r.invertible) {
      EXPECT_EQ(out[0], 1.0);
      EXPECT_EQ(out[7], 9.0);
      continue;
    }
    EXPECT_DOUBLE_EQ(out[3], 1.0 / r.mass);
    // The reciprocals of 1, 2 and 4 are exact in binary, so these entries are compared without a
    // tolerance.
    if (r.mass == 2.0) {  // diag(1, 2, 4) inverts exactly
      EXPECT_EQ(out[3], 0.5);
      EXPECT_EQ(out[0], 1.0);
      EXPECT_EQ(out[5], 0.5);
      EXPECT_EQ(out[10], 0.25);
    }
    for (int i : {7, 11, 12, 13, 14, 15}) EXPECT_EQ(out[i], 0.0) << i;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        // Entry (i, j) of the block times its inverse, which must be the identity; this also
        // covers the row with off-diagonal terms.
        double p = 0.0;
        for (int k = 0; k < 3; ++k) p += in[4 * i + k] * out[4 * k + j];
        EXPECT_NEAR(p, i == j ? 1.0 : 0.0, 1e-14) << i << j;
      }
  }
}

// What a check sees of a box of mass 2 and inertia diag(1, 2, 4) resting on a plane, between
// the packing of its partition and the solve.
struct Probe : Option::CheckSubscriber {
  bool subPreUpdateForceCheck(Filter* filter) override {
    ++calls;
    partitions = filter->getLast() - filter->getFirst();
    Filter::Partition p = filter->getPartition(0);
    primary = p.isPrimary();
    parts = p.getPartCount();
    constraints = p.getConstraintCount();
    if (parts > 0) {
      Filter::Part part = p.getPart(0);
      owner = part.getZyPart();
      mass = part.getMassMatrix();
    }
    // Writes a bound through the constraint view, then reads it back both from the partition's
    // vector and from the view, to show that they share one store.
    if (constraints > 0) {
      Filter::Constraint c = p.getConstraint(0);
      className = c.getZyConstraintClassName();
      contact = c.isContact();
      constraintParts = c.getPartCount();
      constraintRows = c.getRowCount();
      c.setRowUpperForce(0, 5.0);
      // The constraint's multipliers lie inside the partition's vector, so the pointer difference
      // is the index of its first row, and the upper bounds use the same index.
      const int firstRow = static_cast<int>(c.getLambda() - p.getLambdaVector());
      upperAtFirstRow = p.getUpperVector()[firstRow];
      upperRead = c.getRowUpperForce(0);
      std::ostringstream os;
      os << c;
      text = os.str();
      // Opened only now, so that the messages kept are those of the deliberate misuse below: one
      // row past the end, row -1, a part past the end, and partitions on both sides of the batch.
      ZyTest::LogCapture log(Zy::kLogDebug);
      outsideRow = c.getRowUpperForce(c.getRowCount());
      c.setRowPhi(-1, 7.0);
      nullConstraint = c.getZyConstraint() == nullptr;
      outsidePart = c.getPartJacobianRow(c.getPartCount(), 0) == nullptr;
      outsidePartition = filter->getPartition(partitions).getRowCount() == 0 &&
                         filter->getPartition(-1).getPartCount() == 0;
      messages = log.entries();
    }
    return true;
  }
  int calls = 0, partitions = 0, parts = 0, constraints = 0, constraintParts = 0, constraintRows = 0;
  bool primary = false, contact = false, nullConstraint = false, outsidePart = false, outsidePartition = false;
  Zy::ZyPart* owner = nullptr;
  Zy::ZyTransform mass;
  std::string className, text;
  // outsideRow starts at -1 so that the 0 expected from a refused read cannot be mistaken for a
  // field never written.
  double upperAtFirstRow = 0.0, upperRead = 0.0, outsideRow = -1.0;
  std::vector<ZyTest::LogEntry> messages;
};

class ZyPartitionFilterUniverseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mFrame = Zy::ZyFrame::instance();
    mUniverse = new Zy::ZyUniverse(100, 1000, nullptr);
    mFrame->addUniverse(mUniverse);
    // A box at rest could otherwise be put to sleep and leave the probe no partition to look at.
    mUniverse->setAutoSleep(false);
    auto* ground = new Zy::ZyPart();
    mUniverse->addPart(ground);
    ground->setControl(Zy::ZyPart::kControlStatic);
    ground->addCollisionGeometry(new Zy::ZyCollisionGeometry(new Zy::ZyPlane));
    mBox = new Zy::ZyPart(1.0);
    Zy::ZyTransform pose;
    // Half the box's height, so its lower face starts on the plane.
    pose.setTranslation(0.0, 0.0, 0.5);
    mBox->setTransform(pose);
    mUniverse->addPart(mBox);
    mBox->addCollisionGeometry(new Zy::ZyCollisionGeometry(new Zy::ZyBox(1.0, 1.0, 1.0)));
    // Three different diagonal entries, so that swapped axes would show in the packed matrix.
    const double inertia[3][3] = {{1, 0, 0}, {0, 2, 0}, {0, 0, 4}};
    mBox->setMassAndInertia(2.0, inertia);
  }
  // The probe is unsubscribed before it is deleted, or the option would keep a dangling pointer,
  // and all this comes before the release because the option is reached through the frame. mProbe
  // is null in tests that never asked for one.
  void TearDown() override {
    Option* o = mFrame->getStepperOption();
    if (mProbe) o->unsubscribeCheck(mProbe);
    delete mProbe;
    o->setStepperMode(Option::kModeFull);
    Zy::ZyFrame::release();
  }
  // Call it at most once per test: mProbe holds a single probe, and TearDown unsubscribes and
  // deletes only that one.
  Probe* probe() {
    mProbe = new Probe;
    Option* o = mFrame->getStepperOption();
    o->subscribeCheck(mProbe);
    o->setStepperMode(Option::kModeFullWithCheck);
    return mProbe;
  }

  Zy::ZyFrame* mFrame = nullptr;
  Zy::ZyUniverse* mUniverse = nullptr;
  Zy::ZyPart* mBox = nullptr;
  Probe* mProbe = nullptr;
};

TEST_F(ZyPartitionFilterUniverseTest, RowsOfARestingBoxAreSeenAndChangedBeforeTheSolve) {
  // These steps run before the probe subscribes, so it counts exactly one call, from the step
  // after.
  for (int i = 0; i < 10; ++i) mFrame->step();
  Probe* p = probe();
  mFrame->step();
  ASSERT_EQ(p->calls, 1);
  EXPECT_EQ(p->partitions, 1);
  EXPECT_TRUE(p->primary);
  EXPECT_EQ(p->parts, 1);
  EXPECT_EQ(p->constraints, 4);  // the four corners
  EXPECT_EQ(p->owner, mBox);
  EXPECT_EQ(p->mass[3], 2.0);
  EXPECT_EQ(p->mass[0], 1.0);
  EXPECT_EQ(p->mass[5], 2.0);
  EXPECT_EQ(p->mass[10], 4.0);
  EXPECT_EQ(p->mass[15], 1.0);
  EXPECT_TRUE(p->contact);
  EXPECT_EQ(p->className, "ZyDynamicsContact");
  EXPECT_EQ(p->constraintParts, 1);  // the plane is static
  EXPECT_GE(p->constraintRows, 1);
  EXPECT_EQ(p->upperAtFirstRow, 5.0);
  EXPECT_EQ(p->upperRead, 5.0);
  // One "    (six entries)" per row for the box, the normal row first.
  EXPECT_EQ(p->text.rfind("c0={\n    (", 0), 0u) << p->text;
  EXPECT_EQ(p->text.substr(p->text.size() - 2), "}\n");
  // Outside its rows, parts or partitions a view does nothing and says so.
  EXPECT_EQ(p->outsideRow, 0.0);
  EXPECT_TRUE(p->nullConstraint);
  EXPECT_TRUE(p->outsidePart);
  EXPECT_TRUE(p->outsidePartition);
  // Looks for a part of the text at exactly the given level, so a message logged at another level
  // does not count.
  auto said = [p](const std::string& text, int level) {
    for (const ZyTest::LogEntry& e : p->messages)
      if (e.level == level && e.text.find(text) != std::string::npos) return true;
    return false;
  };
  // The row asked for was the row count itself, so the same number appears twice: with 3 rows, row
  // 3 is outside the 3 rows.
  const std::string rows = std::to_string(p->constraintRows);
  EXPECT_TRUE(said("ZyPartitionFilter::Constraint::getRowUpperForce: row " + rows + " is outside the constraint's " +
                       rows + " rows.\n",
                   Zy::kLogDebug));
  EXPECT_TRUE(said("ZyPartitionFilter::Constraint::setRowPhi: row -1 is outside", Zy::kLogDebug));
  EXPECT_TRUE(said("ZyPartitionFilter::Constraint::getZyConstraint: No ZyConstraint for a contact", Zy::kLogError));
  EXPECT_TRUE(said("Constraint::getPartJacobianRow: invalid part id", Zy::kLogError));
  EXPECT_TRUE(said("ZyPartitionFilter::getPartition index out of bounds", Zy::kLogError));
}

// The filter of a whole step covers its partitions only when the universe solves them in one
// pass.
TEST_F(ZyPartitionFilterUniverseTest, WholeStepFilterIsEmptyUnlessSplittingIsOnePass) {
  // Steps first, so that there are partitions to cover; the loop below changes only the splitting
  // mode and takes no further step.
  for (int i = 0; i < 3; ++i) mFrame->step();
  struct Row {
    Zy::ZyUniverse::SolverPartitionSplittingEnum splitting;
    size_t records;
  } rows[] = {
      {Zy::ZyUniverse::kSolverPartitionSplittingOnePass, 1},
      {Zy::ZyUniverse::kSolverPartitionSplittingAutomatic, 0},
      {Zy::ZyUniverse::kSolverPartitionSplittingSliced, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.splitting);
    mUniverse->setSolverPartitionSplitting(r.splitting);
    const Filter filter(mUniverse);
    // Starts longer than any expected result, so the call must shrink it to the number covered, 1
    // or 0, rather than just fill it.
    std::vector<Filter::PartitionStatistics> records(3);
    filter.getPartitionStatistics(records);
    EXPECT_EQ(filter.getFirst(), 0);
    EXPECT_EQ(filter.getLast(), static_cast<int>(r.records));
    ASSERT_EQ(records.size(), r.records);
    if (r.records) {
      EXPECT_TRUE(records[0].primary);
      EXPECT_EQ(records[0].partCount, 1);
      EXPECT_EQ(records[0].constraintCount, 4);
    }
  }
}

}  // namespace
