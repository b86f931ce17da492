#pragma once
// Shared by the sources of the partitioner: the grouping a body names, the border test on a
// constraint's body slots and the bookkeeping of the partition being built. Everything here
// trusts its arguments; the exported functions check them.
#include <climits>
#include <cstdint>

#include "QeldBaseConstraint.h"
#include "QeldBody.h"
#include "QeldGrouping.h"
#include "QeldPartition.h"
#include "QeldWorld.h"

namespace QeldPartitionDetail {

constexpr int32_t kNoKey = INT_MAX;
constexpr int kMinPartitions = 10;

// The grouping named by the body's user group, or null when the group names none of its world's
// groupings; such a body takes the world's own settings and strength 0.
inline const QeldGrouping* groupingOf(const QeldBody* body) {
  const QeldWorld* world = body->world;
  const int32_t group = body->solverBody.userGroup;
  return world && group >= 0 && group < world->groupingCount ? world->groupings[group] : nullptr;
}

// Strength is read through the graph node's owner (the merge root for merged parts).
inline int32_t strengthOf(const QeldBody* body) {
  const QeldGrouping* g = groupingOf(body->graphNode.owner ? body->graphNode.owner : body);
  return g ? g->strength : 0;
}

// The largest coupling iteration count of the body's grouping, or of the world.
inline int32_t maxCouplingIterationsOf(const QeldBody* body) {
  if (const QeldGrouping* g = groupingOf(body)) return g->solverParameters.maxCouplingIterations;
  return body->world ? body->world->solverParameters.maxCouplingIterations : kNoKey;
}

// Only a traversable body is ever taken into a partition through c: present, not c's strongest
// body, dynamic, awake or free to be woken, and as strong as c's weakest body when c has one.
inline bool isTraversable(const QeldBaseConstraint* c, const QeldBody* x) {
  if (!x || x->state != 0) return false;
  const QeldcConstraintHeader& h = c->header;
  if (x == h.strongestBody || x->graphNode.owner == h.strongestBody) return false;
  if (x->enabledTime == -1 && x->autoDisable.selectiveWakeUp) return false;
  return !h.weakestBody || strengthOf(x) == strengthOf(h.weakestBody);
}

// Grows the arrays to hold every body and constraint of the world (and the first partitions);
// nothing is asked of the memory table once they do. False when the table could not serve.
bool reserveForWorld(QeldPartitionOutput* out, const QeldWorld* world);

// Opens partition `partitionCount` with empty counts, growing the partition arrays to
// max(10, 2·count) when they are full. False when they cannot grow.
bool OpenPartition(QeldPartitionOutput* out);

// Appends c to the current partition (index `partitionCount`).
void AddConstraintToPartition(QeldBaseConstraint* c, QeldPartitionOutput* out);

// Appends x to the current partition at depth key `key`, waking it; false for a sleeping body
// with selective wake (and for full arrays).
bool AddBodyToPartition(QeldPartitionOutput* out, QeldBody* x, int32_t key);

// The secondary phase: coupling-iteration keys, components of coupled primaries, and the
// secondary partitions cut from them.
void buildSecondaryPartitions(QeldPartitionOutput* out, const QeldPartitionParameters* params);

}  // namespace QeldPartitionDetail
