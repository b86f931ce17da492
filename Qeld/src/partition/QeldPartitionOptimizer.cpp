#include "QeldPartitionOptimizer.h"

#include <ZyFoundation/ZyLog.h>
#include <ZyPlatform/HandOver.h>
#include <ZyPlatform/ThreadPool.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "QelCheck.h"
#include "QeldBaseConstraint.h"
#include "QeldBody.h"
#include "QeldPartition.h"
#include "QeldsFrameThreadPool.h"

namespace {

std::atomic<bool> gEnabled{true};

constexpr const char* kScope = "PartitionOptimizer";
constexpr const char* kAssertFile = "Qeld/src/PartitionOptimizer";  // the path the count checks report
constexpr int32_t kEdgeInPrimary = 1;                              // QeldGraphEdgeData::state

// A body's optimiser mark during one reordering. Only the task of the body's own partition
// writes it.
enum : uint8_t { kUnseen = 0, kQueued = 1, kTaken = 2 };

bool inPartition(const QeldBaseConstraint* c, int p) {
  return c->edge.state == kEdgeInPrimary && c->edge.partition == p;
}

uint8_t& mark(QeldBody* b) { return b->graphNode.optimizerVisited; }

// Constraints of b's list that belong to p and join b to another body of p.
uint32_t degreeIn(const QeldBody* b, int p) {
  uint32_t degree = 0;
  for (const cNode* node = b->constraints; node; node = node->next) {
    const QeldBaseConstraint* c = node->constraint;
    if (!inPartition(c, p)) continue;
    for (int s = 0; s < c->header.bodyCount; ++s) {
      const QeldBody* x = c->bodies[s];
      if (x && x != b && x->partitionIndex == p) {
        ++degree;
        break;
      }
    }
  }
  return degree;
}

// True when the walk placed c before reaching this node of b's list: from another body of p
// taken earlier, or from an earlier node of b's own list (c holds b in two slots). Read off the
// body marks so that the walk never writes a constraint record: a task of another partition
// may be reading the edge data of a constraint that joins its body to a static or stronger one.
bool placedBefore(const QeldBaseConstraint* c, QeldBody* b, const cNode* node, int p) {
  int slotsOfB = 0;
  for (int s = 0; s < c->header.bodyCount; ++s) {
    QeldBody* x = c->bodies[s];
    if (x == b)
      ++slotsOfB;
    else if (x && x->partitionIndex == p && mark(x) == kTaken)
      return true;
  }
  if (slotsOfB < 2) return false;
  for (const cNode* n = b->constraints; n != node; n = n->next)
    if (n->constraint == c) return true;
  return false;
}

bool lowerDegree(const QeldBody* a, const QeldBody* b) { return a->graphNode.degree < b->graphNode.degree; }

// Merges the sorted runs [first, middle) and [middle, last) in place; ties keep their order.
void mergeInPlace(QeldBody** first, QeldBody** middle, QeldBody** last) {
  const ptrdiff_t left = middle - first;
  const ptrdiff_t right = last - middle;
  if (left == 0 || right == 0) return;
  if (left + right == 2) {
    if (lowerDegree(*middle, *first)) std::iter_swap(first, middle);
    return;
  }
  QeldBody** leftCut;
  QeldBody** rightCut;
  if (left > right) {
    leftCut = first + left / 2;
    rightCut = std::lower_bound(middle, last, *leftCut, lowerDegree);
  } else {
    rightCut = middle + right / 2;
    leftCut = std::upper_bound(first, middle, *rightCut, lowerDegree);
  }
  QeldBody** newMiddle = std::rotate(leftCut, middle, rightCut);
  mergeInPlace(first, leftCut, newMiddle);
  mergeInPlace(newMiddle, rightCut, last);
}

// Stable by degree and without scratch memory (std::stable_sort takes a heap buffer): insertion
// for the usual handful of neighbours, in-place merging for a body with many.
void sortByDegree(QeldBody** first, QeldBody** last) {
  const ptrdiff_t n = last - first;
  if (n <= 16) {
    for (QeldBody** i = first + (n > 0); i < last; ++i)
      for (QeldBody** j = i; j > first && lowerDegree(*j, *(j - 1)); --j) std::iter_swap(j, j - 1);
    return;
  }
  QeldBody** middle = first + n / 2;
  sortByDegree(first, middle);
  sortByDegree(middle, last);
  mergeInPlace(first, middle, last);
}

struct WalkCounts {
  int bodies;
  int constraints;
};

// The Cuthill–McKee walk: breadth-first from start over the constraints of p, the neighbours of
// each body appended by increasing degree. A body enters the queue once (marked on entry), which
// leaves the order of a queue that lets it in again and skips it later unchanged; so the queue
// is the new body order and needs no more room than the partition's bodies. A partition in
// several pieces (a single partition of a whole world) goes on with the first body of the
// partition's list that the walk has not reached. Counts what the walk reaches, bodies that find
// no room included; writes nothing but order and the body marks.
WalkCounts walk(QeldBody* const* bodies, int n, QeldBody* start, int p, QeldBody** order, int room) {
  WalkCounts counts{0, 0};
  int tail = 0;
  int overflow = 0;
  int cursor = 0;
  mark(start) = kQueued;
  order[tail++] = start;
  for (int head = 0; head < tail; ++head) {
    QeldBody* b = order[head];
    mark(b) = kTaken;
    const int firstNeighbour = tail;
    for (const cNode* node = b->constraints; node; node = node->next) {
      const QeldBaseConstraint* c = node->constraint;
      if (!inPartition(c, p) || placedBefore(c, b, node, p)) continue;
      ++counts.constraints;
      for (int s = 0; s < c->header.bodyCount; ++s) {
        QeldBody* x = c->bodies[s];
        if (!x || x == b || x->partitionIndex != p || mark(x) != kUnseen) continue;
        mark(x) = kQueued;
        if (tail < room)
          order[tail++] = x;
        else
          ++overflow;
      }
    }
    sortByDegree(order + firstNeighbour, order + tail);
    if (head + 1 == tail && tail < room) {
      while (cursor < n && mark(bodies[cursor]) != kUnseen) ++cursor;
      if (cursor < n) {
        mark(bodies[cursor]) = kQueued;
        order[tail++] = bodies[cursor];
      }
    }
  }
  counts.bodies = tail + overflow;
  return counts;
}

// Writes p's constraints as the walk meets them: each body's own, in list order, bodies in the
// new order. Replays the walk's test on fresh marks, so it places exactly what the walk counted.
void placeConstraints(QeldBody* const* order, int n, int p, QeldBaseConstraint** constraints, int m) {
  for (int i = 0; i < n; ++i) mark(order[i]) = kUnseen;
  int placed = 0;
  for (int i = 0; i < n; ++i) {
    QeldBody* b = order[i];
    mark(b) = kTaken;
    for (const cNode* node = b->constraints; node; node = node->next) {
      QeldBaseConstraint* c = node->constraint;
      if (inPartition(c, p) && !placedBefore(c, b, node, p) && placed < m) constraints[placed++] = c;
    }
  }
  ZY_DEBUG_ASSERT(placed == m, "Constraints placed: %d of %d.\n", placed, m);
}

// A walk that does not account for every body and constraint (a constraint of p whose bodies are
// not all in p) leaves the partition in its order.
bool countsMatch(const WalkCounts& counts, int n, int m) {
  if (counts.bodies != n)
    Zy::ZyAssertImplementation(kAssertFile, __LINE__, "processedBodies == requiredBodies",
                               "Body count mismatch. Processed bodies: %d. Required bodies: %d\n", counts.bodies, n);
  if (counts.constraints != m)
    Zy::ZyAssertImplementation(kAssertFile, __LINE__, "processedConstraints == requiredConstraints",
                               "Constraint count mismatch. Processed constraints: %d. Required constraints: %d\n",
                               counts.constraints, m);
  return counts.bodies == n && counts.constraints == m;
}

// Reorders primary partition p in place; its queue slice is the walk's scratch.
void reorderPartition(QeldPartitionOutput* out, int p) {
  const int first = out->firstBody[p];
  const int n = out->bodyCount[p];
  const int m = out->constraintCount[p];
  QeldBody** bodies = out->bodies + first;
  if (n <= 0) {  // never negative here: the output was checked
    countsMatch(WalkCounts{0, 0}, n, m);
    return;
  }
  int start = 0;
  for (int i = 0; i < n; ++i) {
    mark(bodies[i]) = kUnseen;
    bodies[i]->graphNode.degree = degreeIn(bodies[i], p);
    if (bodies[i]->graphNode.degree < bodies[start]->graphNode.degree) start = i;  // first of smallest
  }
  QeldBody** order = out->queue + first;
  if (countsMatch(walk(bodies, n, bodies[start], p, order, n), n, m)) {
    placeConstraints(order, n, p, out->constraints + out->firstConstraint[p], m);
    std::copy(order, order + n, bodies);
  }
  for (int j = 0; j < n; ++j) {
    out->solverBodies[first + j] = &bodies[j]->solverBody;
    bodies[j]->solverBody.primaryIndex = j;
  }
}

bool sliceFits(int first, int count, int capacity) {
  return first >= 0 && count >= 0 && first <= capacity && count <= capacity - first;
}

template <class T>
bool hasNull(T* const* entries, int count) {
  return std::find(entries, entries + count, nullptr) != entries + count;
}

// The output as the partitioner leaves it: every primary slice inside its arrays, no null entry.
bool acceptOutput(const QeldPartitionOutput* out) {
  const char* fn = "optimize";
  const int count = out->partitionCount;
  if (count < 0 || count > out->partitionCapacity)
    return QelRefuseIn(kScope, fn, "Partition count %d is outside the capacity %d.\n", count, out->partitionCapacity);
  if (count == 0) return true;
  if (!out->secondary || !out->firstBody || !out->bodyCount || !out->firstConstraint || !out->constraintCount)
    return QelRefuseIn(kScope, fn, "The partition arrays are null.\n");
  for (int p = 0; p < count; ++p) {
    if (out->secondary[p]) continue;
    const int n = out->bodyCount[p];
    const int m = out->constraintCount[p];
    if (!sliceFits(out->firstBody[p], n, out->bodyCapacity))
      return QelRefuseIn(kScope, fn, "Partition %d has bodies outside the body arrays.\n", p);
    if (!sliceFits(out->firstConstraint[p], m, out->constraintCapacity))
      return QelRefuseIn(kScope, fn, "Partition %d has constraints outside the constraint array.\n", p);
    if (n > 0 && (!out->bodies || !out->solverBodies || !out->queue))
      return QelRefuseIn(kScope, fn, "The body arrays are null.\n");
    if (m > 0 && !out->constraints) return QelRefuseIn(kScope, fn, "The constraint array is null.\n");
    if (hasNull(out->bodies + out->firstBody[p], n))
      return QelRefuseIn(kScope, fn, "Partition %d lists a null body.\n", p);
    if (hasNull(out->constraints + out->firstConstraint[p], m))
      return QelRefuseIn(kScope, fn, "Partition %d lists a null constraint.\n", p);
  }
  return true;
}

// Whether TBB's threads are worth waking for the reordering: not when the frame's pool has one
// thread (or there is no frame), nor for fewer than two partitions or little work. The threads
// to use (1: none).
int threadsWorthIt(const QeldPartitionOutput* out) {
  if (out->partitionCount < 2 || out->totalBodyCount < kQeldsPoolMinimumWork) return 1;
  const ZyPlatform::ThreadPool* pool = QeldsFrameThreadPool ? QeldsFrameThreadPool() : nullptr;
  return pool ? std::min(pool->getThreadCount(), out->partitionCount) : 1;
}

// The partitions to reorder, taken one at a time from a shared counter by the caller and the
// tasks it made.
struct ReorderRun {
  QeldPartitionOutput* out;
  std::atomic<int> next{0};

  void drain() {
    const int count = out->partitionCount;
    for (int p = next.fetch_add(1, std::memory_order_relaxed); p < count;
         p = next.fetch_add(1, std::memory_order_relaxed)) {
      ZyPlatform::takeBack(out->firstBody + p);
      if (!out->secondary[p]) reorderPartition(out, p);
      ZyPlatform::handOver(out->firstBody + p);
    }
  }
};

}  // namespace

bool PartitionOptimizer::isEnabled() { return gEnabled.load(std::memory_order_relaxed); }

void PartitionOptimizer::setEnabled(bool on) { gEnabled.store(on, std::memory_order_relaxed); }

void PartitionOptimizer::optimize(QeldPartitionOutput* out) {
  QEL_REFUSE_IN(kScope, !out, , "Output is null.\n");
  if (!isEnabled() || !acceptOutput(out)) return;
  // Each task touches only its own partition's slices and the bodies whose partition index is
  // its own; every body and primary constraint belongs to one primary partition, so no lock.
  // Each partition is handed to its task and back under a key of its own, as the thread pool
  // does with its units; the output's arrays, which every task reads, are only handed over. A
  // task reads the run through its copy of the task body, which TBB made on another thread.
  // All tasks are made on the calling thread, whose task pool keeps as many as a step asks for:
  // a loop that TBB splits would make its pieces on whichever threads split it, and a warmed-up
  // step would still ask TBB's allocator for memory when one of them split deeper than before.
  const int count = out->partitionCount;
  const int threads = threadsWorthIt(out);
  if (threads < 2) {
    for (int p = 0; p < count; ++p)
      if (!out->secondary[p]) reorderPartition(out, p);
    return;
  }
  ReorderRun run{out};
  ZyPlatform::handOver(out);
  ZyPlatform::handOver(&run);
  for (int p = 0; p < count; ++p) ZyPlatform::handOver(out->firstBody + p);
  tbb::task_group helpers;
  for (int k = 1; k < threads; ++k)
    helpers.run([captured = &run] {
      ReorderRun* task = ZyPlatform::readCapture(captured);
      ZyPlatform::takeBack(task);
      ZyPlatform::takeBack(task->out);
      task->drain();
      ZyPlatform::handOver(task);
    });
  run.drain();
  helpers.wait();
  ZyPlatform::takeBack(&run);
  for (int p = 0; p < count; ++p) ZyPlatform::takeBack(out->firstBody + p);
}
