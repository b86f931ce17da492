// Sleeping: the wake pass, the partitioner's end callback, the selective wake test and the
// group and selective sleep passes.
#include "QeldAutoDisable.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <span>

#include "QelCheck.h"
#include "QeldBaseConstraint.h"
#include "QeldBody.h"
#include "QeldWorld.h"
#include "QeldcRowFrame.h"
#include "QeldsConstraintFrames.h"
#include "QeldsConstraints.h"

namespace {

constexpr int32_t kNoKey = INT_MAX;  // a primary outside every coupled group

bool isDynamic(const QeldBody* b) { return b->state == 0; }
bool isAsleep(const QeldBody* b) { return b->enabledTime == -1; }
bool hasSelectiveWake(const QeldBody* b) { return b->autoDisable.selectiveWakeUp != 0; }

void putToSleep(QeldBody* b) {
  QeldBodyDisable(b, true);
  QeldBodyResetForces(b);
  QeldBodyResetVelocityAndAcceleration(b);
}

// The bodies of partition p, as listed in the output.
std::span<QeldBody*> bodiesOf(const QeldPartitionOutput* out, int p) {
  return {out->bodies + out->firstBody[p], static_cast<size_t>(out->bodyCount[p])};
}

bool anyMoves(const QeldPartitionOutput* out, int p) {
  for (QeldBody* b : bodiesOf(out, p))
    if (QeldBodyIsMovingTest(b)) return true;
  return false;
}

// Takes the last partition off the output, with its bodies and constraints.
void removeLastPartition(QeldPartitionOutput* out) {
  const int p = out->partitionCount - 1;
  out->totalBodyCount -= out->bodyCount[p];
  out->totalConstraintCount -= out->constraintCount[p];
  out->partitionCount = p;
}

bool validPartition(const QeldPartitionOutput* out, int p, const char* function) {
  if (!out) return QelRefuse(function, "Output is null.\n");
  if (p >= 0 && p < out->partitionCount) return true;
  return QelRefuse(function, "Partition %d does not exist (%d partitions).\n", p, out->partitionCount);
}

// ---- Wake pass ----

// The search queue: bodies visited in this pass, their depth in the graph node's depth key.
struct WakeQueue {
  QeldBody** bodies;
  int capacity;
  int tail;
};

// Wakes Y when the wake may pass from X to it through c, and queues it unless the queue is
// full (a woken body is enabled, so the disabled test keeps it from being visited twice).
void wakeNeighbour(QeldBaseConstraint* c, QeldBody* X, QeldBody* Y, int d, int* depthLimit, WakeQueue* q) {
  if (!Y || Y == X || !isDynamic(Y) || !isAsleep(Y) || Y == c->header.strongestBody) return;
  QeldBodyEnable(Y, true);
  int depth = 0;
  if (hasSelectiveWake(Y)) {
    *depthLimit = std::max(*depthLimit, static_cast<int>(Y->autoDisable.wakeUpDepth));
    depth = d + 1;
  } else {
    // Bodies without selective wake hand the wake on at depth 0, so it spreads without limit.
    *depthLimit = std::max(*depthLimit, 1);
  }
  if (q->tail == q->capacity) return;
  Y->graphNode.depthKey = depth;
  q->bodies[q->tail++] = Y;
}

// Breadth first from the freshly enabled body B.
void wakeFrom(QeldBody* B, WakeQueue* q) {
  int depthLimit = hasSelectiveWake(B) ? static_cast<int>(B->autoDisable.wakeUpDepth) : 1;
  int head = q->tail;
  B->graphNode.depthKey = 0;
  q->bodies[q->tail++] = B;
  while (head < q->tail) {
    QeldBody* X = q->bodies[head++];
    const int d = X->graphNode.depthKey;
    if (d >= depthLimit) continue;
    for (cNode* n = X->constraints; n; n = n->next) {
      QeldBaseConstraint* c = n->constraint;
      for (int slot = 0; slot < c->header.bodyCount; ++slot) wakeNeighbour(c, X, c->bodies[slot], d, &depthLimit, q);
    }
  }
}

// ---- Selective wake test ----

struct WakeThresholds {
  double linearVelocity, angularVelocity, linearAcceleration, angularAcceleration;
};

WakeThresholds wakeThresholds(const QeldBody* Y) {
  const QeldAutoDisableParams& p = Y->autoDisable;
  const double s = p.wakeUpThresholdScale;
  return {s * p.linearVelocityThreshold, s * p.angularVelocityThreshold, s * p.linearAccelerationThreshold,
          s * p.angularAccelerationThreshold};
}

// The first body of c, in slot order, that sleeps, is dynamic and has selective wake.
QeldBody* sleepingSelectiveBody(const QeldBaseConstraint* c) {
  for (int slot = 0; slot < c->header.bodyCount; ++slot) {
    QeldBody* b = c->bodies[slot];
    if (b && isDynamic(b) && isAsleep(b) && hasSelectiveWake(b)) return b;
  }
  return nullptr;
}

// J·(l; w) for a Jacobian row (linear, angular) and a body's linear and angular vectors.
double project(const double* J, const double* l, const double* w) {
  return J[0] * l[0] + J[1] * l[1] + J[2] * l[2] + J[3] * w[0] + J[4] * w[1] + J[5] * w[2];
}

// True when, for a row of constraint j of the store with a non-zero multiplier, the velocity or
// acceleration of one of its solved bodies, projected on the row, exceeds the thresholds.
bool constraintPushes(const QeldsConstraints* rows, int j, const WakeThresholds& t) {
  const int firstBlock = rows->constraintFirstBlock[j];
  const int blocks = rows->constraintBlockCount[j];
  if (blocks < 1) return false;
  const int firstRow = rows->blockFirstRow[firstBlock];
  const int rowCount = rows->blockRows[firstBlock];
  for (int part = 0; part < blocks; ++part) {
    const int b = firstBlock + part;
    const _QeldsBody* body = rows->blockBody[b];
    if (!body) continue;
    for (int r = 0; r < rowCount; ++r) {
      const int row = firstRow + r;
      if (rows->lambda[row] == 0.0) continue;
      const bool linear = (rows->rowFlags[row] & kQeldcRowLinear) != 0;
      const double* J = rows->blockJ[b] + 6 * r;
      const double a = std::fabs(project(J, body->linearAcceleration, body->angularAcceleration));
      const double v = std::fabs(project(J, body->linearVelocity, body->angularVelocity));
      if (a > (linear ? t.linearAcceleration : t.angularAcceleration) ||
          v > (linear ? t.linearVelocity : t.angularVelocity))
        return true;
    }
  }
  return false;
}

void wakeSleepingBodies(QeldBaseConstraint* c) {
  for (int slot = 0; slot < c->header.bodyCount; ++slot) {
    QeldBody* b = c->bodies[slot];
    if (b && isDynamic(b) && isAsleep(b)) QeldBodyEnable(b, true);
  }
}

// ---- Group sleep ----

bool coupledPrimary(const QeldPartitionOutput* out, int p) { return !out->secondary[p] && out->key[p] != kNoKey; }

// The primaries of the group with the given key, from partition `from` on.
template <class Fn>
void forGroup(const QeldPartitionOutput* out, int key, int from, Fn fn) {
  for (int q = from; q < out->partitionCount; ++q)
    if (coupledPrimary(out, q) && out->key[q] == key) fn(q);
}

bool groupSeenBefore(const QeldPartitionOutput* out, int p) {
  for (int q = 0; q < p; ++q)
    if (coupledPrimary(out, q) && out->key[q] == out->key[p]) return true;
  return false;
}

bool onlySelectiveBodies(const QeldPartitionOutput* out, int p) {
  for (const QeldBody* b : bodiesOf(out, p))
    if (!hasSelectiveWake(b)) return false;
  return true;
}

}  // namespace

void QeldAutoDisableLastPartition(QeldPartitionOutput* out) {
  QEL_REFUSE_NULL(out, , "Output");
  QEL_REFUSE_IF(out->partitionCount < 1, , "No partition was closed.\n");
  const int p = out->partitionCount - 1;
  // A partition pushed from outside, or held by coupling constraints, is not at rest alone.
  if (out->movingBoundary[p] || out->partitionCouplingCount[p]) return;
  if (out->bodyCount[p] == 0) {
    removeLastPartition(out);
    return;
  }
  if (anyMoves(out, p)) return;
  for (QeldBody* b : bodiesOf(out, p))
    if (b->partitionIndex == p) putToSleep(b);
  // Disabling the bodies freed the partition's constraints (their edge data was reset).
  removeLastPartition(out);
}

bool WakeConnectedBodies(QeldBody** firstEnabled) {
  QEL_REFUSE_NULL(firstEnabled, false, "Enabled list");
  QeldBody* first = *firstEnabled;
  if (!first) return false;
  QEL_REFUSE_IF(!first->world, false, "Body is not in a world.\n");
  QeldPartitionOutput* out = &first->world->partitionOutput;
  // Every body of the world fits the queue; capacities trail insertions until the step grows them.
  const int bodies = first->world->totalBodies;
  if (out->bodyCapacity < bodies) QeldPartitionOutputResize(out, 0, bodies, 0, nullptr);
  WakeQueue q{out->queue, out->bodyCapacity, 0};

  bool selective = false;
  // Woken bodies are linked in front of `first`, so the walk meets only the bodies enabled
  // before the pass.
  for (QeldBody* B = first; B; B = B->nextEnabled) {
    selective = selective || hasSelectiveWake(B);
    if (B->enabledTime == 0 && q.tail < q.capacity) wakeFrom(B, &q);
  }
  for (int i = 0; i < q.tail; ++i) QeldBodyGraphDataReset(q.bodies[i]);
  return selective;
}

void WakeSelectiveBodies(QeldWorld* world, int first, int last) {
  QEL_REFUSE_NULL(world, , "World");
  QeldPartitionOutput* out = &world->partitionOutput;
  QEL_REFUSE_IF(first < 0 || last < first || last > out->partitionCount, ,
                "Slice %d..%d is not within the %d partitions.\n", first, last, out->partitionCount);
  if (!world->solverFrames) return;
  for (int k = first; k < last; ++k) {
    const QeldsConstraints* rows = QeldsConstraintFramesGetConstraints(world->solverFrames, k - first);
    if (rows) WakeSelectiveBodiesOfPartition(out, out->order[k], rows);
  }
}

void WakeSelectiveBodiesOfPartition(QeldPartitionOutput* out, int p, const QeldsConstraints* rows) {
  if (!validPartition(out, p, __func__)) return;
  QEL_REFUSE_NULL(rows, , "Row store");
  // Packing keeps the partition's list and the store in step; a store that holds fewer
  // constraints was not packed from this partition's whole list.
  const int n = std::min(out->constraintCount[p], rows->constraintCount);
  QeldBaseConstraint** constraints = out->constraints + out->firstConstraint[p];
  for (int j = 0; j < n; ++j) {
    QeldBaseConstraint* c = constraints[j];
    const QeldBody* Y = sleepingSelectiveBody(c);
    if (Y && constraintPushes(rows, j, wakeThresholds(Y))) wakeSleepingBodies(c);
  }
}

void AutoDisableRestingPartitions(QeldPartitionOutput* out) {
  QEL_REFUSE_NULL(out, , "Output");
  for (int p = 0; p < out->partitionCount; ++p) {
    if (!coupledPrimary(out, p) || groupSeenBefore(out, p)) continue;
    const int key = out->key[p];
    bool moves = false;
    forGroup(out, key, p, [&](int q) { moves = moves || anyMoves(out, q); });
    if (moves) continue;
    forGroup(out, key, p, [&](int q) {
      for (QeldBody* b : bodiesOf(out, q)) putToSleep(b);
    });
  }
}

void AutoDisableSelectiveBodies(QeldPartitionOutput* out) {
  QEL_REFUSE_NULL(out, , "Output");
  for (int p = 0; p < out->partitionCount; ++p) {
    if (out->bodyCount[p] == 0 || !onlySelectiveBodies(out, p)) continue;
    for (QeldBody* b : bodiesOf(out, p))
      if (b->enabledTime > 0 && !QeldBodyIsMovingTest(b)) putToSleep(b);
  }
}
