#pragma once
// A world of awake bodies joined by two-body hinges, partitioned as the step does it: graph
// data reset, then the partitioner with the world's settings (sleeping off, so that no
// partition is put away).
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "QeldBaseConstraint.h"
#include "QeldBody.h"
#include "QeldConstraintKind.h"
#include "QeldGrouping.h"
#include "QeldPartition.h"
#include "QeldWorld.h"

namespace ZyTest {

class PartitionTestWorld {
 public:
  static int noRows(QeldsConstraints*, QeldcConstraintHeader*, const QeldcConstraintParameters*) { return 0; }
  explicit PartitionTestWorld(int groupings = 1, int capacity = 16) : world(QeldWorldCreate(capacity, capacity)) {
    QeldGroupingGet(world, groupings - 1);
    QeldWorldSetAutoDisable(world, 0);
  }
  ~PartitionTestWorld() { QeldWorldDestroy(world); }
  PartitionTestWorld(const PartitionTestWorld&) = delete;
  PartitionTestWorld& operator=(const PartitionTestWorld&) = delete;

  QeldBody* body(int group = 0) {
    QeldBody* b = QeldBodyCreate(world);
    QeldBodySetUserGroup(b, group);
    QeldBodyEnable(b, true);
    return b;
  }
  // A hinge between a and b (either may be null, the world).
  QeldBaseConstraint* joint(QeldBody* a, QeldBody* b, int weak = 0) {
    QeldBaseConstraint* c = BaseConstraintCreate(world);
    c->header.kind = kQeldKindHinge;
    c->header.rowCapacity = 5;
    c->addRows = noRows;  // enabling needs a builder; these tests build no rows
    QeldConstraintSetBodies(c, a, b);
    QeldConstraintSetWeak(c, weak);
    QeldConstraintEnable(c);
    return c;
  }
  // Bodies of the given groups, each joined to the next.
  std::vector<QeldBody*> chain(const std::vector<int>& groups, int weak = 0) {
    std::vector<QeldBody*> bodies;
    for (int g : groups) {
      bodies.push_back(body(g));
      if (bodies.size() > 1) joint(bodies[bodies.size() - 2], bodies.back(), weak);
    }
    return bodies;
  }
  std::vector<QeldBody*> chain(int n, int group = 0, int weak = 0) { return chain(std::vector<int>(n, group), weak); }

  QeldGrouping* grouping(int i) { return world->groupings[i]; }
  QeldPartitionOutput& out() { return world->partitionOutput; }
  QeldPartitionParameters& params() { return world->partitionParameters; }

  // What the step does before it partitions, then the run.
  void partition() {
    QeldWorldResizeIfNeeded(world);
    QeldPartitionResetGraphData(world);
    QeldPartitionerExp(world->firstEnabledBody, &out(), &params());
  }

  int primaries() {
    int n = 0;
    for (int p = 0; p < out().partitionCount; ++p) n += out().secondary[p] == 0;
    return n;
  }
  std::vector<int> bodyCounts(int secondary) {
    std::vector<int> counts;
    for (int p = 0; p < out().partitionCount; ++p)
      if (out().secondary[p] == secondary) counts.push_back(out().bodyCount[p]);
    return counts;
  }
  std::vector<int> constraintCounts(int secondary) {
    std::vector<int> counts;
    for (int p = 0; p < out().partitionCount; ++p)
      if (out().secondary[p] == secondary) counts.push_back(out().constraintCount[p]);
    return counts;
  }
  // The output is one primary partition of this many bodies and constraints, nothing coupled.
  void expectOnePrimary(int bodies, int constraints) {
    ASSERT_EQ(out().partitionCount, 1);
    EXPECT_EQ(out().secondary[0], 0);
    EXPECT_EQ(out().bodyCount[0], bodies);
    EXPECT_EQ(out().constraintCount[0], constraints);
    EXPECT_EQ(out().totalBodyCount, bodies);
    EXPECT_EQ(out().totalConstraintCount, constraints);
    EXPECT_EQ(out().couplingCount, 0);
    EXPECT_EQ(out().key[0], INT_MAX);
  }
  // True when b is listed in partition p.
  bool holds(int p, const QeldBody* b) {
    for (int i = out().firstBody[p]; i < out().firstBody[p] + out().bodyCount[p]; ++i)
      if (out().bodies[i] == b) return true;
    return false;
  }
  bool holds(int p, const QeldBaseConstraint* c) {
    for (int i = out().firstConstraint[p]; i < out().firstConstraint[p] + out().constraintCount[p]; ++i)
      if (out().constraints[i] == c) return true;
    return false;
  }

  QeldWorld* world;
};

}  // namespace ZyTest
