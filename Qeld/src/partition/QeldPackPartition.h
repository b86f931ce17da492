#pragma once
// Packing turns one partition of the partitioner's output into a solver problem: gravity and
// pending impulses go into its bodies' forces, its row store learns which bodies take part, and
// every constraint writes its rows through its add-rows function (then its geometric-stiffness
// block when it has one). Unpacking copies the solver's results back into each constraint record
// and refreshes the bounds of proportional joint friction. The per-partition wrappers pick the
// solver and row parameters of the partition's grouping; the step runs them for every partition
// of a slice, serially or on the thread pool.
//
// Partitions of one slice are packed and unpacked at once on different threads: each touches
// only its own row store, its own ranges of the output and its own bodies and constraints
// (a secondary partition leaves its bodies to their primaries). No shared block is written.
//
// A null output, store, entry or parameter block, a partition outside the output and a step that
// is not positive and finite are refused with a debug message and nothing changes.
#include "QeldPartition.h"

struct QeldsConstraints;
struct QeldBaseConstraint;
struct QeldcConstraintParameters;
struct QeldPartitionEntry;
struct QeldsParameters;
struct QeldsFrame;

// The block of source over a slot's, keeping the slot's own pool and frame, with step h: what a
// partition is solved with.
void QeldCopySolverParametersToSlot(QeldsParameters* slot, const QeldsParameters& source, QeldsFrame* frame, double h);

// The rows a constraint may write: its row capacity, or, for a capacity left open (negative, a
// user constraint), the most any constraint writes (16). A constraint without an add-rows function
// writes none.
int QeldConstraintRowBudget(const QeldBaseConstraint* c);

// The rows of every partition of the output: the sum of its constraints' row budgets.
void QeldPartitionCountRows(QeldPartitionOutput* out);

// Packs partition p into rows with step h; stepAndGravity points at the world's time step, which
// the gravity vector follows (only the gravity is read). A constraint whose add-rows function
// pushes no constraint (returns 0, or has none) is dropped for this step: the partition's last
// constraint takes its place, so constraint i of the partition stays constraint i of the store.
// Returns the store's row count.
int QeldPackPartition(QeldPartitionOutput* out, int p, const double* stepAndGravity, QeldcConstraintParameters* params,
                      QeldsConstraints* rows, double h);

// Copies the results of partition p, solved into rows, back into its constraints.
void QeldUnpackPartition(QeldsConstraints* rows, int p, QeldPartitionOutput* out);

// The smallest safe time of the bodies of partition p; the largest double without bodies.
double QeldPartitionGetSafeTime(QeldPartitionOutput* out, int p);

// The step's per-partition functions. Pre: the partition's coupling budget, its row store's type
// and owner, the parameters of its grouping (a secondary partition's: the universe's global
// coupling group, else its grouping's secondary group; a group that names no grouping: the
// world's), then the packing. Post: the unpacking.
void PreProcessPartition(QeldPartitionEntry* entry);
void PostProcessPartition(QeldPartitionEntry* entry);
