#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "support/CountingMemoryAPI.h"
#include "support/LogCapture.h"
#include "Qeld/partition/PartitionTestWorld.h"
#include "QeldPartitionOptimizer.h"

namespace {

using ZyTest::PartitionTestWorld;

// ---- Primary partitions ----

TEST(QeldPartitioner, TwoBodiesJoinedByOneHingeFormOnePartition) {
  PartitionTestWorld w;
  QeldBody* a = w.body();
  QeldBody* b = w.body();
  QeldBaseConstraint* hinge = w.joint(a, b);
  w.partition();
  w.expectOnePrimary(2, 1);
  const QeldPartitionOutput& out = w.out();
  EXPECT_EQ(out.constraints[0], hinge);
  EXPECT_EQ(hinge->edge.state, 1);
  EXPECT_EQ(hinge->edge.partition, 0);
  EXPECT_EQ(hinge->header.partitionCounter, 1);
  for (int i = 0; i < 2; ++i) {
    QeldBody* body = out.bodies[i];
    EXPECT_TRUE(body == a || body == b);
    EXPECT_EQ(out.solverBodies[i], &body->solverBody);
    EXPECT_EQ(body->partitionIndex, 0);
    EXPECT_EQ(body->solverBody.solverPartition, 0);
    EXPECT_EQ(body->solverBody.primaryIndex, i);
    EXPECT_EQ(body->graphNode.state, 2);
  }
}

// A constraint whose other slot holds no traversable body (the world, a kinematic body) is the
// body's alone; a kinematic body faster than its thresholds marks the partition's boundary as
// moving (default thresholds 0.02 m/s and 0.001 rad/s).
TEST(QeldPartitioner, GroundAndKinematicBodiesStayOutside) {
  const struct {
    const char* name;
    bool kinematic;
    double v, w;
    int moving;
  } cases[] = {
      {"static ground", false, 0.0, 0.0, 0},
      {"kinematic at rest", true, 0.0, 0.0, 0},
      {"kinematic below its thresholds", true, 0.019, 0.0009, 0},
      {"kinematic sliding", true, 0.021, 0.0, 1},
      {"kinematic turning", true, 0.0, 0.0011, 1},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    PartitionTestWorld w;
    QeldBody* box = w.body();
    QeldBody* ground = nullptr;
    if (k.kinematic) {
      ground = w.body();
      QeldBodyMakeKinematic(ground);
      QeldBodySetLinearVelocity(ground, k.v, 0.0, 0.0);
      QeldBodySetAngularVelocity(ground, 0.0, k.w, 0.0);
    }
    QeldBaseConstraint* contact = w.joint(box, ground);
    w.partition();
    ASSERT_EQ(w.out().partitionCount, 1);
    EXPECT_EQ(w.out().bodyCount[0], 1);
    EXPECT_EQ(w.out().bodies[0], box);
    EXPECT_TRUE(w.holds(0, contact));
    EXPECT_EQ(w.out().movingBoundary[0], k.moving);
  }
}

// Chains of bodies in the groups listed, partitioned with the world's cross-grouping depth:
// each crossing into another grouping counts against the depth, coming back to the start
// group resets it, and bodies further inside a grouping already entered cost nothing.
TEST(QeldPartitioner, CrossGroupingDepthBoundsTheGroupCrossings) {
  const struct {
    std::vector<int> groups;
    int depth;
    std::vector<int> primaries;  // body counts, in partition order
    int couplings;
  } cases[] = {
      {{0, 0, 0, 1, 1, 1}, 0, {3, 3}, 1},
      {{0, 0, 0, 1, 1, 1}, 1, {6}, 0},
      {{0, 1, 0, 1}, 1, {4}, 0},
      {{0, 1, 1, 1}, 1, {4}, 0},
      {{0, 1, 1, 2}, 1, {3, 1}, 1},
      {{0, 1, 1, 2}, 2, {4}, 0},
      {{0, 1, 2}, 1, {2, 1}, 1},
      {{0, 1, 2}, 2, {3}, 0},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(::testing::Message() << "depth " << k.depth << ", " << k.groups.size() << " bodies");
    PartitionTestWorld w(3);
    QeldWorldSetPartitionerCrossGroupingDepth(w.world, k.depth);
    w.chain(k.groups);
    w.partition();
    EXPECT_EQ(w.bodyCounts(0), k.primaries);
    EXPECT_EQ(static_cast<int>(w.constraintCounts(1).size()), k.couplings);
  }
}

// Splitting on with a maximum of 3 bodies: the size test comes before a body is taken in, so
// a chain of 7 is cut into 3, 3 and 1 bodies (both ends start first, being of degree 1).
TEST(QeldPartitioner, SplittingCutsAChainAtTheBodyMaximum) {
  PartitionTestWorld w;
  w.grouping(0)->partitionSplitting = 1;
  w.grouping(0)->partitionPartMaxCount = 3;
  const std::vector<QeldBody*> chain = w.chain(7);
  w.partition();
  const std::vector<int> primaries = w.bodyCounts(0);
  EXPECT_EQ(primaries, (std::vector<int>{3, 3, 1}));
  for (int n : primaries) EXPECT_LE(n, 3);
  EXPECT_EQ(w.constraintCounts(0), (std::vector<int>{2, 2, 0}));
  EXPECT_EQ(w.constraintCounts(1), (std::vector<int>{2}));  // the two cut joints

  w.grouping(0)->partitionSplitting = 0;
  w.partition();
  EXPECT_EQ(w.bodyCounts(0), (std::vector<int>{7}));
}

TEST(QeldPartitioner, AWeakJointAlwaysCouples) {
  PartitionTestWorld w;
  const std::vector<QeldBody*> pair = w.chain(2, 0, /*weak=*/2);
  w.partition();
  EXPECT_EQ(w.bodyCounts(0), (std::vector<int>{1, 1}));
  EXPECT_EQ(w.constraintCounts(0), (std::vector<int>{0, 0}));
  EXPECT_EQ(w.constraintCounts(1), (std::vector<int>{1}));
}

// A body of a stronger grouping is immovable for the joint: the weak body's partition takes the
// joint alone, the strong body forms its own partition without it.
TEST(QeldPartitioner, AStrongerBodyIsNotTakenIntoAWeakerPartition) {
  PartitionTestWorld w(2);
  w.grouping(1)->strength = 1;
  QeldBody* weak = w.body(0);
  QeldBody* strong = w.body(1);
  QeldBaseConstraint* joint = w.joint(weak, strong);
  QeldWorldSetPartitionerCrossGroupingDepth(w.world, 5);  // depth plays no part
  w.partition();
  ASSERT_EQ(w.out().partitionCount, 2);
  EXPECT_EQ(w.out().couplingCount, 0);
  EXPECT_EQ(weak->partitionIndex, 0);
  EXPECT_EQ(strong->partitionIndex, 1);
  EXPECT_TRUE(w.holds(0, joint));
  EXPECT_FALSE(w.holds(0, strong));
  EXPECT_EQ(w.out().constraintCount[1], 0);
}

// A sleeping neighbour is woken and taken in, unless it wakes selectively: then it stays asleep
// outside every partition and the joint belongs to the awake body alone.
TEST(QeldPartitioner, OnlyNeighboursWithoutSelectiveWakeAreWoken) {
  for (int selective : {0, 1}) {
    SCOPED_TRACE(selective);
    PartitionTestWorld w;
    QeldBody* awake = w.body();
    QeldBody* sleeper = w.body();
    QeldBaseConstraint* joint = w.joint(awake, sleeper);
    sleeper->autoDisable.selectiveWakeUp = selective;
    QeldBodyDisable(sleeper, true);
    w.partition();
    ASSERT_EQ(w.out().partitionCount, 1);
    EXPECT_TRUE(w.holds(0, joint));
    EXPECT_EQ(QeldBodyIsEnabled(sleeper), selective ? 0 : 1);
    EXPECT_EQ(w.holds(0, sleeper), !selective);
    EXPECT_EQ(w.out().bodyCount[0], selective ? 1 : 2);
  }
}

// A body whose user group names no grouping (none, or beyond the grouping count) partitions
// with the world's own settings and strength 0, not with a grouping read past the array.
TEST(QeldPartitioner, ABodyOutsideEveryGroupingUsesTheWorldsSettings) {
  for (int group : {-1, 2, 40}) {
    SCOPED_TRACE(group);
    {
      // Grouping 0's splitting does not reach ungrouped bodies.
      PartitionTestWorld w(2);
      w.grouping(0)->partitionSplitting = 1;
      w.grouping(0)->partitionPartMaxCount = 1;
      w.grouping(1)->partitionSplitting = 1;
      w.grouping(1)->partitionPartMaxCount = 1;
      w.chain(std::vector<int>(4, group));
      w.partition();
      EXPECT_EQ(w.bodyCounts(0), (std::vector<int>{4}));
    }
    {
      // The world's depth: an ungrouped start body crosses into grouping 0 only with depth 1.
      PartitionTestWorld w(2);
      QeldBody* ungrouped = w.body(group);
      QeldBody* grouped = w.body(0);
      w.joint(ungrouped, grouped);
      w.grouping(0)->partitionCrossGroupingDepth = 0;
      QeldWorldSetPartitionerCrossGroupingDepth(w.world, 1);
      w.partition();
      EXPECT_EQ(w.primaries(), group < 0 ? 1 : 2);  // -1 sorts first and starts the partition
      QeldWorldSetPartitionerCrossGroupingDepth(w.world, 0);
      w.partition();
      EXPECT_EQ(w.primaries(), 2);
    }
    {
      // Strength 0: a body of a grouping of strength 2 is immovable for it.
      PartitionTestWorld w(2);
      w.grouping(0)->strength = 2;
      QeldBody* ungrouped = w.body(group);
      QeldBody* strong = w.body(0);
      QeldBaseConstraint* joint = w.joint(ungrouped, strong);
      QeldWorldSetPartitionerCrossGroupingDepth(w.world, 5);
      w.partition();
      EXPECT_EQ(joint->header.strongestBody, strong);
      EXPECT_EQ(w.primaries(), 2);
      EXPECT_TRUE(w.holds(ungrouped->partitionIndex, joint));
      EXPECT_FALSE(w.holds(ungrouped->partitionIndex, strong));
    }
    {
      // The world's coupling iterations key a weak joint between two ungrouped bodies.
      PartitionTestWorld w(2);
      QeldWorldSetCouplingIterations(w.world, 7);
      w.chain({group, group}, /*weak=*/2);
      w.partition();
      ASSERT_EQ(w.out().partitionCount, 3);
      EXPECT_EQ(w.out().constraints[w.out().firstConstraint[2]]->edge.couplingIterationKey, 7);
      EXPECT_EQ(w.out().couplingIterations[0], 7);
      EXPECT_EQ(w.out().couplingIterations[2], 7);
    }
  }
}

// The partition arrays grow to max(10, 2·count): from a capacity of 1 to 10 at the second
// partition (not to 2), and from 10 to 20.
TEST(QeldPartitioner, FullPartitionArraysGrowToTenOrTwiceTheCount) {
  PartitionTestWorld w;
  for (int i = 0; i < 11; ++i) w.body();
  QeldWorldResizeIfNeeded(w.world);
  const struct {
    int skipped;  // bodies at the head of the enabled list left out
    int partitions;
    int capacity;
  } cases[] = {{2, 9, 10}, {0, 11, 20}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.partitions);
    QeldPartitionOutput out;
    QeldPartitionOutputInit(&out);
    QeldPartitionOutputResize(&out, 1, 11, 1, QelMemoryAPI);
    QeldBody* first = w.world->firstEnabledBody;
    for (int i = 0; i < k.skipped; ++i) first = first->nextEnabled;
    QeldPartitionResetGraphData(w.world);
    QeldPartitionerExp(first, &out, &w.params());
    EXPECT_EQ(out.partitionCount, k.partitions);
    EXPECT_EQ(out.partitionCapacity, k.capacity);
    for (int p = 0; p < k.partitions; ++p) {
      EXPECT_EQ(out.bodyCount[p], 1);
      EXPECT_EQ(out.firstBody[p], p);
      EXPECT_EQ(out.key[p], INT_MAX);
    }
    QeldPartitionOutputDestroy(&out, nullptr);
  }
}

// In grouping mode 1 the start body is the first of the lowest group and smallest degree; in
// mode 0 the first of the enabled list (the body enabled last).
TEST(QeldPartitioner, GroupingModeOrdersTheStartBodies) {
  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    PartitionTestWorld w(2);
    QeldWorldSetPartitionGroupingMode(w.world, mode);
    QeldBody* end0 = w.body();
    QeldBody* end1 = w.body();
    QeldBody* middle = w.body();
    w.joint(end0, middle);
    w.joint(middle, end1);
    QeldBody* other = w.body(1);  // heads the enabled list
    w.partition();
    ASSERT_EQ(w.out().partitionCount, 2);
    if (mode == 1) {
      EXPECT_EQ(w.out().bodies[0], end1);  // degree 1, listed before end0
      EXPECT_EQ(w.out().bodies[3], other);
    } else {
      EXPECT_EQ(w.out().bodies[0], other);
      EXPECT_EQ(w.out().bodies[1], middle);
    }
  }
}

// The end callback runs once per primary, right after it is closed, and may take it off again.
TEST(QeldPartitioner, TheEndCallbackSeesEachPrimaryAsTheLastPartition) {
  static std::vector<int> seen;
  seen.clear();
  PartitionTestWorld w;
  w.chain(3);
  w.chain(2);
  w.body();
  QeldWorldSetPartitionEndCallback(w.world, [](QeldPartitionOutput* out) {
    seen.push_back(out->bodyCount[out->partitionCount - 1]);
    if (out->bodyCount[out->partitionCount - 1] == 2) {  // put away, as sleeping does
      out->totalBodyCount -= 2;
      out->totalConstraintCount -= out->constraintCount[out->partitionCount - 1];
      --out->partitionCount;
    }
  });
  w.partition();
  EXPECT_EQ(seen.size(), 3u);
  EXPECT_EQ(w.bodyCounts(0).size(), 2u);
  EXPECT_EQ(w.out().totalBodyCount, 4);
  EXPECT_EQ(w.out().totalConstraintCount, 2);
}

TEST(QeldPartitioner, ResetClearsTheGraphDataOfEveryBody) {
  PartitionTestWorld w(2);
  w.grouping(1)->strength = 1;
  QeldBody* a = w.body(0);
  QeldBody* b = w.body(1);
  QeldBaseConstraint* joint = w.joint(a, b);
  w.partition();
  EXPECT_EQ(joint->header.strongestBody, b);
  EXPECT_EQ(joint->header.weakestBody, a);
  w.grouping(1)->strength = 0;
  QeldPartitionResetGraphData(w.world);
  EXPECT_EQ(joint->header.strongestBody, nullptr);
  EXPECT_EQ(joint->edge.state, 0);
  EXPECT_EQ(joint->edge.partition, -1);
  EXPECT_EQ(joint->header.partitionCounter, 0);
  for (QeldBody* body : {a, b}) {
    EXPECT_EQ(body->graphNode.state, 0);
    EXPECT_EQ(body->partitionIndex, -1);
    EXPECT_EQ(body->solverBody.solverPartition, -1);
    EXPECT_EQ(body->partitionerMark, 0);
  }
}

// ---- Update and single partition ----

TEST(QeldPartitionUpdate, RunsThePartitionerAndMarksPartitionsWithoutAddedMass) {
  PartitionTestWorld w;
  const std::vector<QeldBody*> plain = w.chain(2);
  const std::vector<QeldBody*> floating = w.chain(2);
  const double added[36] = {1.0};
  QeldsBodySetAddedMassTensor(&floating[1]->solverBody, added);
  QeldPartitionResetGraphData(w.world);
  QeldPartitionUpdate(w.world->firstEnabledBody, &w.out(), &w.params());
  ASSERT_EQ(w.out().partitionCount, 2);
  EXPECT_EQ(w.out().noAddedMass[plain[0]->partitionIndex], 1);
  EXPECT_EQ(w.out().noAddedMass[floating[0]->partitionIndex], 0);

  static int calls = 0;
  QeldWorldSetPartitioner(w.world, [](QeldBody* first, QeldPartitionOutput* out, QeldPartitionParameters*) {
    ++calls;
    QeldMakeSinglePartition(first, out, nullptr);
  });
  QeldPartitionResetGraphData(w.world);
  QeldPartitionUpdate(w.world->firstEnabledBody, &w.out(), &w.params());
  EXPECT_EQ(calls, 1);
  ASSERT_EQ(w.out().partitionCount, 1);
  EXPECT_EQ(w.out().noAddedMass[0], 0);
  QeldsBodyUnsetAddedMassTensor(&floating[1]->solverBody);
}

// Re-partitioning an unchanged world of 1,000 bodies in chains asks nothing of the memory table
// after the first pass.
TEST(QeldPartitionUpdate, AnUnchangedWorldIsRepartitionedWithoutAllocating) {
  ZyTest::CountingMemoryAPI memory;
  {
    PartitionTestWorld w(2, 1000);
    for (int i = 0; i < 100; ++i) w.chain(10, i % 2);
    auto pass = [&] {
      QeldPartitionResetGraphData(w.world);
      QeldPartitionUpdate(w.world->firstEnabledBody, &w.out(), &w.params());
    };
    pass();
    ASSERT_EQ(w.out().partitionCount, 100);
    const size_t requests = ZyTest::CountingMemoryAPI::requests.size();
    for (int i = 0; i < 5; ++i) {
      pass();
      EXPECT_EQ(w.out().partitionCount, 100);
      EXPECT_EQ(w.out().totalBodyCount, 1000);
      EXPECT_EQ(w.out().totalConstraintCount, 900);
    }
    EXPECT_EQ(ZyTest::CountingMemoryAPI::requests.size(), requests);
  }
  EXPECT_EQ(ZyTest::CountingMemoryAPI::live, 0);
}

TEST(QeldMakeSinglePartition, HoldsEveryEnabledBodyAndConstraint) {
  static int calls = 0;
  PartitionTestWorld w;
  w.chain(3);
  w.chain(2, 0, /*weak=*/2);
  QeldBody* lone = w.body();
  QeldPartitionResetGraphData(w.world);
  QeldMakeSinglePartition(w.world->firstEnabledBody, &w.out(), [](QeldPartitionOutput*) { ++calls; });
  EXPECT_EQ(calls, 1);
  w.expectOnePrimary(6, 3);
  const QeldPartitionOutput& out = w.out();
  EXPECT_EQ(out.bodies[0], lone);  // the head of the enabled list
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(out.solverBodies[i], &out.bodies[i]->solverBody);
    EXPECT_EQ(out.bodies[i]->partitionIndex, 0);
    EXPECT_EQ(out.bodies[i]->solverBody.solverPartition, 0);
  }
}

TEST(QeldPartitioner, NullRecordsAreRefusedInTheFunctionsName) {
  PartitionTestWorld w;
  QeldBody* b = w.body();
  QeldPartitionParameters params = w.params();
  params.partitioner = nullptr;
  ZyTest::LogCapture log;
  QeldBodyGraphDataReset(nullptr);
  QeldPartitionResetGraphData(nullptr);
  QeldPartitionOutputInitialize(nullptr, b, &w.params());
  QeldPartitionOutputInitialize(&w.out(), b, nullptr);
  QeldPartitionerExp(b, nullptr, &w.params());
  QeldPartitionerExp(b, &w.out(), nullptr);
  QeldPartitionUpdate(b, nullptr, &w.params());
  QeldPartitionUpdate(b, &w.out(), nullptr);
  QeldPartitionUpdate(b, &w.out(), &params);
  QeldMakeSinglePartition(b, nullptr, nullptr);
  findSecondaryPartitionCouplingIteration(nullptr, 0);
  const std::string expected[] = {
      "QeldBodyGraphDataReset: Body is null.\n",
      "QeldPartitionResetGraphData: World is null.\n",
      "QeldPartitionOutputInitialize: Output is null.\n",
      "QeldPartitionOutputInitialize: Parameters is null.\n",
      "QeldPartitionerExp: Output is null.\n",
      "QeldPartitionerExp: Parameters is null.\n",
      "QeldPartitionUpdate: Output is null.\n",
      "QeldPartitionUpdate: Parameters is null.\n",
      "QeldPartitionUpdate: No partitioner is set.\n",
      "QeldMakeSinglePartition: Output is null.\n",
      "findSecondaryPartitionCouplingIteration: Output is null.\n",
  };
  for (const std::string& text : expected) EXPECT_EQ(log.count(text), 1u) << text;
  EXPECT_EQ(log.size(), std::size(expected));
}

// No awake body: no partition, and the arrays are not touched.
TEST(QeldPartitioner, NoAwakeBodyLeavesNoPartition) {
  PartitionTestWorld w;
  QeldBody* b = w.body();
  w.partition();
  EXPECT_EQ(w.out().partitionCount, 1);
  QeldBodyDisable(b, true);
  w.partition();
  EXPECT_EQ(w.out().partitionCount, 0);
  EXPECT_EQ(w.out().totalBodyCount, 0);
  EXPECT_EQ(w.out().touchedCount, 0);
}

}  // namespace
