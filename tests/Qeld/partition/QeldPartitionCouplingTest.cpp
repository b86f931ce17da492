#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <string>
#include <vector>

#include "support/LogCapture.h"
#include "Qeld/partition/PartitionTestWorld.h"

namespace {

using ZyTest::PartitionTestWorld;

// Two chains of groupings 0 and 1 joined by one joint, with cross-grouping depth 0: two
// primaries, and one secondary holding the joint with one body of each chain; primaries and
// secondary share the smaller primary's index as key. With depth 1 (the world's, or the
// grouping's own, which takes precedence) one primary holds both.
TEST(QeldPartitionCoupling, TwoChainsOfTwoGroupingsShareOneSecondary) {
  PartitionTestWorld w(2);
  const std::vector<QeldBody*> left = w.chain(4, 0);
  const std::vector<QeldBody*> right = w.chain(4, 1);
  QeldBaseConstraint* bridge = w.joint(left.back(), right.front());
  w.partition();
  const QeldPartitionOutput& out = w.out();
  ASSERT_EQ(out.partitionCount, 3);
  EXPECT_EQ(w.primaries(), 2);
  EXPECT_EQ(w.bodyCounts(0), (std::vector<int>{4, 4}));
  for (QeldBody* b : left) EXPECT_TRUE(w.holds(0, b));
  for (QeldBody* b : right) EXPECT_TRUE(w.holds(1, b));
  EXPECT_EQ(bridge->edge.state, 2);
  EXPECT_EQ(bridge->edge.partition, 0);
  EXPECT_EQ(bridge->edge.secondPartition, 1);
  EXPECT_EQ(out.partitionCouplingCount[0], 1);
  EXPECT_EQ(out.partitionCouplingCount[1], 1);
  EXPECT_EQ(out.secondary[2], 1);
  EXPECT_EQ(out.key[0], 0);
  EXPECT_EQ(out.key[1], 0);
  EXPECT_EQ(out.key[2], 0);
  EXPECT_EQ(out.constraintCount[2], 1);
  EXPECT_TRUE(w.holds(2, bridge));
  EXPECT_EQ(out.bodyCount[2], 2);
  EXPECT_TRUE(w.holds(2, left.back()));
  EXPECT_TRUE(w.holds(2, right.front()));
  EXPECT_EQ(out.totalBodyCount, 10);  // the secondary's bodies repeat two of the eight
  EXPECT_EQ(out.totalConstraintCount, 7);
  EXPECT_EQ(bridge->edge.key, 0);
  EXPECT_EQ(bridge->header.partitionCounter, 1);
  // The secondary's bodies keep their primary partitions.
  EXPECT_EQ(left.back()->solverBody.solverPartition, 0);
  EXPECT_EQ(right.front()->solverBody.solverPartition, 1);

  for (const int worldDepth : {1, 0}) {
    SCOPED_TRACE(worldDepth);
    QeldWorldSetPartitionerCrossGroupingDepth(w.world, worldDepth);
    w.grouping(0)->partitionCrossGroupingDepth = worldDepth == 1 ? -1 : 1;
    w.partition();
    ASSERT_EQ(w.out().partitionCount, 1);
    EXPECT_EQ(w.out().bodyCount[0], 8);
    EXPECT_EQ(w.out().constraintCount[0], 7);
    EXPECT_TRUE(w.holds(0, bridge));
    EXPECT_EQ(w.out().key[0], INT_MAX);
  }
}

// Eleven couplings of one component (a chain of twelve bodies joined by weak joints): with the
// coupling flag 0 and a secondary maximum of 10, secondaries of 10 and 1 constraints; with a
// Schur-complement coupler (flag 1) one secondary of 11.
TEST(QeldPartitionCoupling, SecondariesAreCutAtTheSecondaryMaximum) {
  const struct {
    int couplingSolver;
    std::vector<int> secondaries;
  } cases[] = {{0, {10, 1}}, {1, {11}}, {2, {11}}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.couplingSolver);
    PartitionTestWorld w;
    QeldWorldSetCouplingSolverType(w.world, k.couplingSolver);
    const std::vector<QeldBody*> chain = w.chain(12, 0, /*weak=*/2);
    w.partition();
    EXPECT_EQ(w.primaries(), 12);
    EXPECT_EQ(w.constraintCounts(1), k.secondaries);
    const QeldPartitionOutput& out = w.out();
    for (int p = 0; p < out.partitionCount; ++p) EXPECT_EQ(out.key[p], 0) << p;
    // A secondary lists each body of its constraints, once.
    for (int p = 12; p < out.partitionCount; ++p) {
      std::set<const QeldBody*> listed(out.bodies + out.firstBody[p], out.bodies + out.firstBody[p] + out.bodyCount[p]);
      EXPECT_EQ(static_cast<int>(listed.size()), out.bodyCount[p]) << p;
      for (int i = out.firstConstraint[p]; i < out.firstConstraint[p] + out.constraintCount[p]; ++i)
        for (int slot = 0; slot < 2; ++slot) EXPECT_EQ(listed.count(out.constraints[i]->bodies[slot]), 1u) << p;
    }
  }
}

// Separate components get secondaries of their own, keyed by their smallest primary.
TEST(QeldPartitionCoupling, EachComponentHasItsOwnKey) {
  PartitionTestWorld w;
  const std::vector<QeldBody*> a = w.chain(3, 0, /*weak=*/2);
  const std::vector<QeldBody*> b = w.chain(2, 0, /*weak=*/2);
  QeldBody* lone = w.body();
  w.partition();
  const QeldPartitionOutput& out = w.out();
  ASSERT_EQ(w.primaries(), 6);
  ASSERT_EQ(out.partitionCount, 8);
  EXPECT_EQ(out.key[lone->partitionIndex], INT_MAX);
  const int keyA = out.key[a[0]->partitionIndex];
  const int keyB = out.key[b[0]->partitionIndex];
  EXPECT_NE(keyA, keyB);
  for (QeldBody* x : a) EXPECT_EQ(out.key[x->partitionIndex], keyA);
  for (QeldBody* x : b) EXPECT_EQ(out.key[x->partitionIndex], keyB);
  int smallestA = INT_MAX;
  for (QeldBody* x : a) smallestA = std::min(smallestA, x->partitionIndex);
  EXPECT_EQ(keyA, smallestA);
  // Sorted by key: the component with the smaller root comes first.
  EXPECT_EQ(out.key[6], std::min(keyA, keyB));
  EXPECT_EQ(out.key[7], std::max(keyA, keyB));
  EXPECT_EQ(out.constraintCount[6] + out.constraintCount[7], 3);
}

// Each coupling is keyed by the smallest maximum of coupling iterations of its bodies'
// groupings (5 and 8 here). Without a Schur-complement coupler a secondary keeps to one key;
// every partition a coupling touches gets at least its key as coupling iterations.
TEST(QeldPartitionCoupling, CouplingIterationKeysSplitAndRaiseThePartitions) {
  for (int couplingSolver : {0, 1}) {
    SCOPED_TRACE(couplingSolver);
    PartitionTestWorld w(2);
    QeldWorldSetCouplingSolverType(w.world, couplingSolver);
    w.grouping(0)->solverParameters.maxCouplingIterations = 5;
    w.grouping(1)->solverParameters.maxCouplingIterations = 8;
    const std::vector<QeldBody*> chain = w.chain({0, 1, 1}, /*weak=*/2);
    w.partition();
    const QeldPartitionOutput& out = w.out();
    ASSERT_EQ(w.primaries(), 3);
    EXPECT_EQ(out.couplingIterations[chain[0]->partitionIndex], 5);
    EXPECT_EQ(out.couplingIterations[chain[1]->partitionIndex], 8);
    EXPECT_EQ(out.couplingIterations[chain[2]->partitionIndex], 8);
    if (couplingSolver == 0) {
      ASSERT_EQ(out.partitionCount, 5);
      EXPECT_EQ(out.couplingIterations[3], 5);  // ascending keys
      EXPECT_EQ(out.couplingIterations[4], 8);
      EXPECT_EQ(out.constraints[out.firstConstraint[3]]->edge.couplingIterationKey, 5);
    } else {
      ASSERT_EQ(out.partitionCount, 4);
      EXPECT_EQ(out.constraintCount[3], 2);
      EXPECT_EQ(out.couplingIterations[3], 8);
    }
  }
}

// Bodies of secondaries repeat bodies of primaries: arrays sized to the world's bodies grow.
TEST(QeldPartitionCoupling, SecondariesGrowTheBodyArrays) {
  PartitionTestWorld w;
  const std::vector<QeldBody*> chain = w.chain(4, 0, /*weak=*/2);
  QeldWorldResizeIfNeeded(w.world);
  QeldPartitionOutput out;
  QeldPartitionOutputInit(&out);
  QeldPartitionOutputResize(&out, 10, 4, 3, QelMemoryAPI);
  QeldPartitionResetGraphData(w.world);
  QeldPartitionerExp(w.world->firstEnabledBody, &out, &w.params());
  ASSERT_EQ(out.partitionCount, 5);
  EXPECT_EQ(out.totalBodyCount, 8);
  EXPECT_EQ(out.bodyCapacity, 8);  // twice 4 when full
  EXPECT_EQ(out.bodyCount[4], 4);
  for (int i = 4; i < 8; ++i) EXPECT_EQ(out.solverBodies[i], &out.bodies[i]->solverBody);
  QeldPartitionOutputDestroy(&out, nullptr);
}

// The coupling-iteration raise of one secondary, and its refusals.
TEST(QeldPartitionCoupling, FindCouplingIterationRaisesOnlyToTheKeys) {
  PartitionTestWorld w;
  w.chain(2, 0, /*weak=*/2);
  w.partition();
  QeldPartitionOutput& out = w.out();
  ASSERT_EQ(out.partitionCount, 3);
  out.couplingIterations[0] = 9;  // above the key: kept
  out.couplingIterations[1] = 0;
  out.couplingIterations[2] = 0;
  findSecondaryPartitionCouplingIteration(&out, 2);
  EXPECT_EQ(out.couplingIterations[0], 9);
  EXPECT_EQ(out.couplingIterations[1], 5);
  EXPECT_EQ(out.couplingIterations[2], 5);

  ZyTest::LogCapture log;
  findSecondaryPartitionCouplingIteration(&out, -1);
  findSecondaryPartitionCouplingIteration(&out, 4);
  EXPECT_EQ(log.count("findSecondaryPartitionCouplingIteration: Partition -1 is not in 0..3.\n"), 1u);
  EXPECT_EQ(log.count("findSecondaryPartitionCouplingIteration: Partition 4 is not in 0..3.\n"), 1u);
  EXPECT_EQ(out.couplingIterations[1], 5);
}

// A coupling whose bodies all ended in the partition that coupled it joins that partition
// after all, unless it is weak. A triangle with a body maximum of 3: the third joint meets a
// full partition and couples, though both its bodies are already inside.
TEST(QeldPartitionCoupling, CouplingsInsideOnePartitionArePromoted) {
  PartitionTestWorld w;
  w.grouping(0)->partitionSplitting = 1;
  w.grouping(0)->partitionPartMaxCount = 3;
  const std::vector<QeldBody*> chain = w.chain(3);
  QeldBaseConstraint* closing = w.joint(chain[2], chain[0]);
  w.partition();
  ASSERT_EQ(w.out().partitionCount, 1);
  EXPECT_EQ(w.out().couplingCount, 0);
  EXPECT_EQ(w.out().partitionCouplingCount[0], 0);
  EXPECT_EQ(w.out().constraintCount[0], 3);
  EXPECT_EQ(closing->edge.state, 1);

  QeldConstraintSetWeak(closing, 1);
  w.partition();
  EXPECT_EQ(w.bodyCounts(0), (std::vector<int>{3}));
  EXPECT_EQ(w.constraintCounts(0), (std::vector<int>{2}));
  EXPECT_EQ(w.constraintCounts(1), (std::vector<int>{1}));
  EXPECT_EQ(closing->edge.state, 2);
}

}  // namespace
