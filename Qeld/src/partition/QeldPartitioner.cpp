// The partitioner: the start list of touched bodies, the breadth-first growth of primary
// partitions and the entry points around it (update, single partition, graph reset). The
// secondary phase is in QeldPartitionCoupling.cpp.
#include <algorithm>

#include "QelCheck.h"
#include "QelVector3.h"
#include "QeldPartitionOptimizer.h"
#include "QeldPartitionerInternal.h"

using namespace QeldPartitionDetail;

namespace {

// ---- Ordering ----

// Constraints of the body's list with a body other than itself.
uint32_t degreeOf(const QeldBody* body) {
  uint32_t degree = 0;
  for (const cNode* n = body->constraints; n; n = n->next) {
    const QeldBaseConstraint* c = n->constraint;
    for (int slot = 0; slot < c->header.bodyCount; ++slot)
      if (c->bodies[slot] && c->bodies[slot] != body) {
        ++degree;
        break;
      }
  }
  return degree;
}

bool byGroupThenDegree(const QeldBody* a, const QeldBody* b) {
  if (a->solverBody.userGroup != b->solverBody.userGroup) return a->solverBody.userGroup < b->solverBody.userGroup;
  return a->graphNode.degree < b->graphNode.degree;
}

// Sort keys as unsigned integers; group -1 (none) comes first.
uint32_t groupKey(const QeldBody* b) { return static_cast<uint32_t>(b->solverBody.userGroup) + 1u; }
uint32_t degreeKey(const QeldBody* b) { return b->graphNode.degree; }

// One stable counting pass over byte `shift` of the key, from `from` into `to`.
template <class Key>
void radixPass(QeldBody* const* from, QeldBody** to, int n, Key key, int shift) {
  int start[257] = {};
  for (int i = 0; i < n; ++i) ++start[((key(from[i]) >> shift) & 0xffu) + 1];
  for (int d = 0; d < 256; ++d) start[d + 1] += start[d];
  for (int i = 0; i < n; ++i) to[start[(key(from[i]) >> shift) & 0xffu]++] = from[i];
}

// Stable sort of [first, first + n) by group, then degree, with room for n entries in scratch;
// nothing is allocated. Short ranges by insertion; longer ones by a radix sort over the bytes
// in which the keys differ (least significant first: degree, then group), which reads each
// body a few times instead of at every comparison.
void sortByGroupThenDegree(QeldBody** first, int n, QeldBody** scratch) {
  constexpr int kShort = 32;
  if (n <= kShort) {
    for (int i = 1; i < n; ++i) {
      QeldBody* x = first[i];
      int j = i;
      for (; j > 0 && byGroupThenDegree(x, first[j - 1]); --j) first[j] = first[j - 1];
      first[j] = x;
    }
    return;
  }
  uint32_t groups = 0;
  uint32_t degrees = 0;
  for (int i = 0; i < n; ++i) {
    groups |= groupKey(first[i]);
    degrees |= degreeKey(first[i]);
  }
  QeldBody** from = first;
  QeldBody** to = scratch;
  for (int shift = 0; shift < 32 && (degrees >> shift) != 0; shift += 8) {
    radixPass(from, to, n, degreeKey, shift);
    std::swap(from, to);
  }
  for (int shift = 0; shift < 32 && (groups >> shift) != 0; shift += 8) {
    radixPass(from, to, n, groupKey, shift);
    std::swap(from, to);
  }
  if (from != first) std::copy(from, from + n, first);
}

// Orders touched[begin, end) by user group, then degree, keeping list order among equals. The
// growth queue is idle between partitions and serves as scratch.
void SortBodiesByDegree(QeldPartitionOutput* out, int begin, int end) {
  QeldBody** first = out->touchedBodies + begin;
  const int n = end - begin;
  for (int i = 0; i < n; ++i) first[i]->graphNode.degree = degreeOf(first[i]);
  sortByGroupThenDegree(first, n, out->queue);
}

// ---- Growth of one primary partition ----

// The partition being grown and its borders, from its start body's grouping.
struct Growth {
  QeldPartitionOutput* out;
  int32_t partition;
  int32_t startGroup;
  int32_t depthLimit;
  int32_t sizeLimit;
  bool sizeLimitOn;
  int head;  // the pending bodies are queue[head, tail)
  int tail;
};

bool touch(QeldPartitionOutput* out, QeldBody* x) {
  if (out->touchedCount >= out->bodyCapacity) return false;
  x->partitionerMark = 1;
  out->touchedBodies[out->touchedCount++] = x;
  return true;
}

bool movesFasterThanThresholds(const QeldBody* x) {
  const _QeldsBody& s = x->solverBody;
  const QeldAutoDisableParams& a = x->autoDisable;
  return QelVector3Dot(s.linearVelocity, s.linearVelocity) > a.linearVelocityThreshold * a.linearVelocityThreshold ||
         QelVector3Dot(s.angularVelocity, s.angularVelocity) > a.angularVelocityThreshold * a.angularVelocityThreshold;
}

// c is not partitioned from b's side (b is its strongest body, not dynamic or of another
// strength); its other bodies become start candidates, woken unless they wake selectively.
void touchOthers(QeldBaseConstraint* c, const QeldBody* b, QeldPartitionOutput* out) {
  for (int slot = 0; slot < c->header.bodyCount; ++slot) {
    QeldBody* x = c->bodies[slot];
    if (!x || x == b || x->state != 0 || x->partitionerMark) continue;
    x->partitionerMark = 1;
    if (x->enabledTime == -1) {
      if (x->autoDisable.selectiveWakeUp) continue;  // stays asleep: marked, not listed
      QeldBodyEnable(x, true);
    }
    touch(out, x);
  }
}

void couple(QeldBaseConstraint* c, const QeldBody* b, Growth& g) {
  QeldPartitionOutput* out = g.out;
  if (out->couplingCount >= out->constraintCapacity) return;
  QeldGraphEdgeData& e = c->edge;
  e.state = 2;
  out->couplingConstraints[out->couplingCount++] = c;
  ++out->partitionCouplingCount[g.partition];
  if (e.partition == -1)
    e.partition = g.partition;
  else if (e.secondPartition == -1)
    e.secondPartition = g.partition;
  e.key = b->solverBody.solverPartition;
}

// c joins the partition with its free traversable bodies, which are queued at depth key `key`.
void addWithBodies(QeldBaseConstraint* c, const QeldBody* b, int32_t key, Growth& g) {
  QeldPartitionOutput* out = g.out;
  // Waking a body resets the edge data of its constraints, so it happens before c is marked.
  for (int slot = 0; slot < c->header.bodyCount; ++slot) {
    QeldBody* x = c->bodies[slot];
    if (x != b && isTraversable(c, x) && x->graphNode.state == 0 && x->enabledTime == -1) QeldBodyEnable(x, true);
  }
  AddConstraintToPartition(c, out);
  for (int slot = 0; slot < c->header.bodyCount; ++slot) {
    QeldBody* x = c->bodies[slot];
    if (x == b || !isTraversable(c, x) || x->graphNode.state != 0) continue;
    if (AddBodyToPartition(out, x, key) && g.tail < out->bodyCapacity) out->queue[g.tail++] = x;
  }
}

// A constraint nobody has partitioned yet, met from b at depth key `key` (which a body of the
// start group resets to 0 for the rest of b's constraints).
void visitFreeConstraint(QeldBaseConstraint* c, const QeldBody* b, int32_t& key, Growth& g) {
  QeldPartitionOutput* out = g.out;
  int others = 0;
  bool add = true;
  int32_t step = 0;
  for (int slot = 0; slot < c->header.bodyCount; ++slot) {
    QeldBody* x = c->bodies[slot];
    if (!x || x == b) continue;
    if (!isTraversable(c, x)) {
      if (movesFasterThanThresholds(x)) out->movingBoundary[g.partition] = 1;
      continue;
    }
    ++others;
    if (!x->partitionerMark) {
      if (x->enabledTime == -1) QeldBodyEnable(x, true);
      touch(out, x);
    }
    // The last traversable slot decides.
    if (g.sizeLimitOn && out->bodyCount[g.partition] >= g.sizeLimit) {
      add = false;
    } else if (x->solverBody.userGroup == g.startGroup) {
      add = true;
      step = 0;
      key = 0;
    } else if (x->solverBody.userGroup == b->solverBody.userGroup) {
      // Further into a grouping already entered: no new crossing.
      add = true;
      step = 0;
    } else if (key < g.depthLimit) {
      add = true;
      step = 1;
    } else {
      add = x->graphNode.state == 1 && x->partitionIndex == g.partition;
    }
  }
  if (others == 0)
    add = true;
  else if (c->weak)
    add = false;
  if (add)
    addWithBodies(c, b, key + step, g);
  else
    couple(c, b, g);
}

void dequeue(const QeldBody* b, Growth& g) {
  QeldBody** q = g.out->queue;
  if (g.head < g.tail && q[g.head] == b) {
    ++g.head;
  } else if (g.head < g.tail && q[g.tail - 1] == b) {
    --g.tail;
  } else {
    for (int i = g.head; i < g.tail; ++i)
      if (q[i] == b) {
        q[i] = q[--g.tail];
        break;
      }
  }
}

void GrowPartition(QeldBody* b, int32_t key, Growth& g) {
  const bool queued = b->graphNode.state != 0;
  if (!queued && !AddBodyToPartition(g.out, b, key)) return;
  for (cNode* n = b->constraints; n; n = n->next) {
    QeldBaseConstraint* c = n->constraint;
    if (!isTraversable(c, b)) {
      touchOthers(c, b, g.out);
    } else if (c->merged) {
      // Joins parts merged into one body: nothing to solve.
    } else if (c->edge.state == 2) {
      QeldGraphEdgeData& e = c->edge;
      if (e.partition != g.partition && e.secondPartition != g.partition) {
        if (e.secondPartition == -1) e.secondPartition = g.partition;
        ++g.out->partitionCouplingCount[g.partition];
      }
    } else if (c->edge.state == 0) {
      visitFreeConstraint(c, b, key, g);
    }
  }
  b->graphNode.state = 2;
  if (queued) dequeue(b, g);
}

bool byDepthKey(const QeldBody* a, const QeldBody* b) { return a->graphNode.depthKey < b->graphNode.depthKey; }

// Coupling constraints recorded for partition p whose traversable bodies all ended up in p
// join p after all; a weak one stays a coupling.
void promoteInnerCouplings(QeldPartitionOutput* out, int32_t p, int from) {
  for (int i = from; i < out->couplingCount;) {
    QeldBaseConstraint* c = out->couplingConstraints[i];
    bool inner = !c->weak;
    for (int slot = 0; inner && slot < c->header.bodyCount; ++slot)
      if (isTraversable(c, c->bodies[slot]) && c->bodies[slot]->solverBody.solverPartition != p) inner = false;
    if (!inner) {
      ++i;
      continue;
    }
    out->couplingConstraints[i] = out->couplingConstraints[--out->couplingCount];
    --out->partitionCouplingCount[p];
    AddConstraintToPartition(c, out);
  }
}

bool growPrimaryFrom(QeldBody* start, QeldPartitionOutput* out, const QeldPartitionParameters* params) {
  if (!OpenPartition(out)) return false;
  const QeldGrouping* grouping = groupingOf(start);
  Growth g{};
  g.out = out;
  g.partition = out->partitionCount;
  g.startGroup = start->solverBody.userGroup;
  g.depthLimit = grouping && grouping->partitionCrossGroupingDepth >= 0 ? grouping->partitionCrossGroupingDepth
                                                                        : params->crossGroupingDepth;
  g.sizeLimit = grouping ? grouping->partitionPartMaxCount : 0;
  g.sizeLimitOn = grouping && grouping->partitionSplitting;
  const int couplingsBefore = out->couplingCount;

  GrowPartition(start, 0, g);
  while (g.tail > g.head) {
    QeldBody** pending = out->queue + g.head;
    QeldBody** pendingEnd = out->queue + g.tail;
    if (g.tail - g.head > 1 && params->groupingMode == 1 && !std::is_sorted(pending, pendingEnd, byDepthKey))
      std::sort(pending, pendingEnd, byDepthKey);
    GrowPartition(*pending, (*pending)->graphNode.depthKey, g);
  }
  promoteInnerCouplings(out, g.partition, couplingsBefore);

  out->secondary[g.partition] = 0;
  ++out->partitionCount;
  // The callback may take the partition off again.
  if (params->endCallback) params->endCallback(out);
  return true;
}

// Passes over the touched list: each free awake dynamic body starts a partition; bodies met on
// the way are appended and visited by the next pass.
void growPrimaries(QeldPartitionOutput* out, const QeldPartitionParameters* params) {
  for (int begin = 0;;) {
    const int end = out->touchedCount;
    for (int i = begin; i < end; ++i) {
      QeldBody* b = out->touchedBodies[i];
      if (b->graphNode.state == 0 && b->state == 0 && b->enabledTime != -1 && !growPrimaryFrom(b, out, params)) return;
    }
    if (out->touchedCount == end) return;
    if (out->touchedCount - end >= 2) SortBodiesByDegree(out, end, out->touchedCount);
    begin = end;
  }
}

}  // namespace

// ---- Shared bookkeeping ----

namespace QeldPartitionDetail {

bool reserveForWorld(QeldPartitionOutput* out, const QeldWorld* world) {
  if (out->partitionCapacity >= 1 && out->bodyCapacity >= world->totalBodies &&
      out->constraintCapacity >= world->totalConstraints)
    return true;
  QeldPartitionOutputResize(out, kMinPartitions, world->totalBodies, world->totalConstraints,
                            out->memoryAPI ? nullptr : QelMemoryAPI);
  return out->partitionCapacity >= 1 && out->bodyCapacity >= world->totalBodies &&
         out->constraintCapacity >= world->totalConstraints;
}

bool OpenPartition(QeldPartitionOutput* out) {
  const int p = out->partitionCount;
  if (p >= out->partitionCapacity) {
    if (p > INT_MAX / 2) return false;
    QeldPartitionOutputResize(out, std::max(kMinPartitions, 2 * p), 0, 0, out->memoryAPI ? nullptr : QelMemoryAPI);
    if (p >= out->partitionCapacity) return false;
  }
  out->bodyCount[p] = 0;
  out->movingBoundary[p] = 0;
  out->couplingIterations[p] = 0;
  out->integrationState[p] = 0;
  out->constraintCount[p] = 0;
  out->partitionCouplingCount[p] = 0;
  out->firstBody[p] = out->totalBodyCount;
  out->firstConstraint[p] = out->totalConstraintCount;
  out->key[p] = kNoKey;
  out->noAddedMass[p] = 0;
  return true;
}

void AddConstraintToPartition(QeldBaseConstraint* c, QeldPartitionOutput* out) {
  if (out->totalConstraintCount >= out->constraintCapacity) return;
  const int p = out->partitionCount;
  c->edge.state = 1;
  c->edge.partition = p;
  out->constraints[out->totalConstraintCount++] = c;
  ++out->constraintCount[p];
  ++c->header.partitionCounter;
}

bool AddBodyToPartition(QeldPartitionOutput* out, QeldBody* x, int32_t key) {
  if (x->enabledTime == -1) {
    if (x->autoDisable.selectiveWakeUp) return false;
    QeldBodyEnable(x, true);
  }
  if (out->totalBodyCount >= out->bodyCapacity) return false;
  const int p = out->partitionCount;
  x->graphNode.depthKey = key;
  x->graphNode.state = 1;
  x->partitionIndex = p;
  x->solverBody.solverPartition = p;
  x->solverBody.primaryIndex = out->bodyCount[p];
  out->bodies[out->totalBodyCount] = x;
  out->solverBodies[out->totalBodyCount] = &x->solverBody;
  ++out->totalBodyCount;
  ++out->bodyCount[p];
  return true;
}

}  // namespace QeldPartitionDetail

// ---- Entry points ----

void QeldBodyGraphDataReset(QeldBody* body) {
  QEL_REFUSE_NULL(body, , "Body");
  QeldGraphNodeDataReset(&body->graphNode);
  body->partitionIndex = -1;
  body->solverBody.solverPartition = -1;
  body->partitionerMark = 0;
}

void QeldPartitionResetGraphData(QeldWorld* world) {
  QEL_REFUSE_NULL(world, , "World");
  for (QeldBaseConstraint* c = world->firstEnabledConstraint; c; c = c->next) {
    QeldGraphEdgeDataReset(&c->edge);
    c->header.partitionCounter = 0;
    QeldConstraintUpdateStrongestAndWeakestBody(c);
  }
  for (QeldBody* b = world->firstBody; b; b = b->next) QeldBodyGraphDataReset(b);
}

void QeldPartitionOutputInitialize(QeldPartitionOutput* out, QeldBody* firstEnabled, QeldPartitionParameters* params) {
  QEL_REFUSE_NULL(out, , "Output");
  QEL_REFUSE_NULL(params, , "Parameters");
  // A body outside every world cannot be in an enabled list; its world sizes the arrays.
  QEL_REFUSE_IF(firstEnabled && !firstEnabled->world, , "Body is not in a world.\n");
  out->partitionCount = 0;
  out->totalBodyCount = 0;
  out->totalConstraintCount = 0;
  out->couplingCount = 0;
  out->touchedCount = 0;
  if (!firstEnabled) return;
  if (!reserveForWorld(out, firstEnabled->world)) return;
  for (QeldBody* b = firstEnabled; b; b = b->nextEnabled)
    if (!touch(out, b)) break;
  if (params->groupingMode == 1 && out->touchedCount >= 2) SortBodiesByDegree(out, 0, out->touchedCount);
}

void QeldPartitionerExp(QeldBody* firstEnabled, QeldPartitionOutput* out, QeldPartitionParameters* params) {
  QEL_REFUSE_NULL(out, , "Output");
  QEL_REFUSE_NULL(params, , "Parameters");
  QeldPartitionOutputInitialize(out, firstEnabled, params);
  if (out->touchedCount == 0) return;
  growPrimaries(out, params);
  buildSecondaryPartitions(out, params);
}

void QeldPartitionUpdate(QeldBody* firstEnabled, QeldPartitionOutput* out, QeldPartitionParameters* params) {
  QEL_REFUSE_NULL(out, , "Output");
  QEL_REFUSE_NULL(params, , "Parameters");
  QEL_REFUSE_IF(!params->partitioner, , "No partitioner is set.\n");
  params->partitioner(firstEnabled, out, params);
  PartitionOptimizer::optimize(out);
  for (int p = 0; p < out->partitionCount; ++p) {
    if (out->secondary[p]) continue;
    uint8_t none = 1;
    for (int i = out->firstBody[p]; none && i < out->firstBody[p] + out->bodyCount[p]; ++i)
      if (out->bodies[i]->solverBody.addedMass) none = 0;
    out->noAddedMass[p] = none;
  }
}

void QeldMakeSinglePartition(QeldBody* first, QeldPartitionOutput* out, QeldPartitionEndFn callback) {
  QEL_REFUSE_NULL(out, , "Output");
  QeldWorld* world = first ? first->world : nullptr;
  QEL_REFUSE_IF(first && !world, , "Body is not in a world.\n");
  out->partitionCount = 0;
  out->totalBodyCount = 0;
  out->totalConstraintCount = 0;
  out->couplingCount = 0;
  if (world && !reserveForWorld(out, world)) return;
  if (!OpenPartition(out)) return;
  for (QeldBody* b = first; b; b = b->nextEnabled) AddBodyToPartition(out, b, 0);
  if (world)
    for (QeldBaseConstraint* c = world->firstEnabledConstraint; c; c = c->next) AddConstraintToPartition(c, out);
  out->secondary[0] = 0;
  out->partitionCount = 1;
  if (callback) callback(out);
}
