// The secondary phase of the partitioner. The coupling constraints left after the primaries
// were grown are tied to the connected component of primaries they couple, a union-find over
// the partitions' keys, and each component's constraints are cut into secondary partitions
// that list them with the bodies they touch. The coupler solves a component's primaries and
// secondaries together.
#include <algorithm>

#include "QelCheck.h"
#include "QeldPartitionerInternal.h"

using namespace QeldPartitionDetail;

namespace {

// The smallest coupling iteration count among the groupings of c's traversable bodies; none
// without such a body.
int32_t couplingIterationKeyOf(const QeldBaseConstraint* c) {
  int32_t key = kNoKey;
  for (int slot = 0; slot < c->header.bodyCount; ++slot)
    if (isTraversable(c, c->bodies[slot])) key = std::min(key, maxCouplingIterationsOf(c->bodies[slot]));
  return key;
}

// Key links lead to smaller indices; a component's root links to itself, or to none while the
// partition couples nothing.
int32_t findRoot(const int32_t* key, int32_t p) {
  while (key[p] < p) p = key[p];
  return p;
}

// Links every partition on the chain from p, the root included, straight to root.
void linkChain(int32_t* key, int32_t p, int32_t root) {
  for (;;) {
    const int32_t next = key[p];
    key[p] = root;
    if (next == root || next == kNoKey || next == p) return;
    p = next;
  }
}

bool isPrimary(const QeldPartitionOutput* out, int32_t p) { return p >= 0 && p < out->partitionCount; }

// c's key becomes the root of the component of its partition and of its bodies' partitions, the
// chains of which are linked to it. The first pass also merges components (smallest root wins),
// the second one only brings every constraint to its component's final root.
void joinComponent(QeldPartitionOutput* out, QeldBaseConstraint* c, bool merge) {
  int32_t* key = out->key;
  int32_t root = isPrimary(out, c->edge.key) ? findRoot(key, c->edge.key) : kNoKey;
  const int n = c->header.bodyCount;
  for (int slot = 0; merge && slot < n; ++slot) {
    const QeldBody* x = c->bodies[slot];
    if (isTraversable(c, x) && isPrimary(out, x->solverBody.solverPartition))
      root = std::min(root, findRoot(key, x->solverBody.solverPartition));
  }
  if (root != kNoKey)
    for (int slot = 0; slot < n; ++slot) {
      const QeldBody* x = c->bodies[slot];
      if (isTraversable(c, x) && isPrimary(out, x->solverBody.solverPartition))
        linkChain(key, x->solverBody.solverPartition, root);
    }
  c->edge.key = root;
}

bool byComponentThenIterations(const QeldBaseConstraint* a, const QeldBaseConstraint* b) {
  if (a->edge.key != b->edge.key) return a->edge.key < b->edge.key;
  return a->edge.couplingIterationKey < b->edge.couplingIterationKey;
}

// Bodies of a secondary repeat bodies of primaries, so the body arrays may have to grow here.
bool appendSecondaryBody(QeldPartitionOutput* out, QeldBody* x, int32_t s) {
  if (out->totalBodyCount >= out->bodyCapacity) {
    const int grown = out->bodyCapacity > INT_MAX / 2 ? INT_MAX : std::max(1, 2 * out->bodyCapacity);
    QeldPartitionOutputResize(out, 0, grown, 0, nullptr);
    if (out->totalBodyCount >= out->bodyCapacity) return false;
  }
  x->graphNode.lastSecondaryPartition = s;
  out->bodies[out->totalBodyCount] = x;
  out->solverBodies[out->totalBodyCount] = &x->solverBody;
  ++out->totalBodyCount;
  ++out->bodyCount[s];
  return true;
}

// c with each of its traversable bodies not yet listed in s.
bool addToSecondary(QeldPartitionOutput* out, int32_t s, QeldBaseConstraint* c) {
  for (int slot = 0; slot < c->header.bodyCount; ++slot) {
    QeldBody* x = c->bodies[slot];
    if (isTraversable(c, x) && x->graphNode.lastSecondaryPartition != s && !appendSecondaryBody(out, x, s))
      return false;
  }
  if (out->totalConstraintCount >= out->constraintCapacity) return false;
  out->constraints[out->totalConstraintCount++] = c;
  ++out->constraintCount[s];
  ++c->header.partitionCounter;
  return true;
}

void closeSecondary(QeldPartitionOutput* out, int32_t s, int32_t componentKey) {
  out->key[s] = componentKey;
  findSecondaryPartitionCouplingIteration(out, s);
  out->secondary[s] = 1;
  ++out->partitionCount;
}

// Runs of one component become secondaries; without a Schur-complement coupler a secondary
// also keeps to one coupling-iteration key and to the secondary maximum size.
void cutSecondaries(QeldPartitionOutput* out, const QeldPartitionParameters* params) {
  QeldBaseConstraint** cc = out->couplingConstraints;
  const int n = out->couplingCount;
  const bool unlimited = static_cast<uint8_t>(params->couplingFlag) != 0;
  for (int i = 0; i < n;) {
    const int32_t componentKey = cc[i]->edge.key;
    const int32_t iterationKey = cc[i]->edge.couplingIterationKey;
    if (!OpenPartition(out)) return;
    const int32_t s = out->partitionCount;
    bool fitted = true;
    do {
      fitted = addToSecondary(out, s, cc[i]);
      ++i;
    } while (fitted && i < n && cc[i]->edge.key == componentKey &&
             (unlimited || (cc[i]->edge.couplingIterationKey == iterationKey &&
                            out->constraintCount[s] < params->secondaryMaxSize)));
    closeSecondary(out, s, componentKey);
    if (!fitted) return;
  }
}

}  // namespace

namespace QeldPartitionDetail {

void buildSecondaryPartitions(QeldPartitionOutput* out, const QeldPartitionParameters* params) {
  QeldBaseConstraint** cc = out->couplingConstraints;
  const int n = out->couplingCount;
  if (n == 0) return;
  for (int i = 0; i < n; ++i) cc[i]->edge.couplingIterationKey = couplingIterationKeyOf(cc[i]);
  for (int i = 0; i < n; ++i) joinComponent(out, cc[i], true);
  for (int i = 0; i < n; ++i) joinComponent(out, cc[i], false);
  std::sort(cc, cc + n, byComponentThenIterations);
  cutSecondaries(out, params);
}

}  // namespace QeldPartitionDetail

void findSecondaryPartitionCouplingIteration(QeldPartitionOutput* out, int partition) {
  QEL_REFUSE_NULL(out, , "Output");
  // The partition being closed is the one at the partition count.
  QEL_REFUSE_IF(partition < 0 || partition > out->partitionCount || partition >= out->partitionCapacity, ,
                "Partition %d is not in 0..%d.\n", partition, out->partitionCount);
  int32_t* iterations = out->couplingIterations;
  const int first = out->firstConstraint[partition];
  for (int i = first; i < first + out->constraintCount[partition]; ++i) {
    const QeldBaseConstraint* c = out->constraints[i];
    const int32_t key = c->edge.couplingIterationKey;
    for (int slot = 0; slot < c->header.bodyCount; ++slot) {
      const QeldBody* x = c->bodies[slot];
      if (!isTraversable(c, x)) continue;
      const int32_t p = x->solverBody.solverPartition;
      if (p >= 0 && p < partition) iterations[p] = std::max(iterations[p], key);
    }
    iterations[partition] = std::max(iterations[partition], key);
  }
}
