#pragma once
// Reorders the bodies and constraints of every primary partition after partitioning and before
// packing. Body order is the column order and constraint order the row order of the partition's
// solver problem, so a Cuthill–McKee order (breadth-first from a body of smallest degree,
// neighbours by increasing degree) keeps coupled bodies and rows close and the matrix narrow for
// the banded factorisation. Partitions are reordered in parallel, one task per partition.
//
// Works in place on the output's arrays; its only scratch is the output's queue array (the
// partitioner is done with it), so once the output is sized nothing is allocated.
struct QeldPartitionOutput;

class PartitionOptimizer {
 public:
  // The process-wide switch; on at load time.
  static bool isEnabled();
  static void setEnabled(bool on);

  // Nothing when the switch is off. Otherwise each primary partition gets the new order of its
  // bodies and constraints, and its slice of the solver-body array (and each body's index within
  // the partition) follows the new body order; secondary partitions are left as they are.
  // A null output, a partition count beyond the capacity, a partition slice outside its array
  // or a null entry in a primary slice is refused and nothing changes. A partition in several
  // pieces (a single partition of a whole world) is walked piece by piece; a walk that still
  // misses a body or constraint is reported through the internal assertion and keeps its order.
  static void optimize(QeldPartitionOutput* out);
};
