#pragma once
// The partitioner's settings and its result, both embedded in the world. Per-partition, per-body
// and per-constraint arrays are grown through the memory table stored last in the output and
// never shrink.
#include <cstdint>

#include "DovAssocArray.h"
#include "QelMemoryAPI.h"

struct QeldBody;
struct QeldWorld;
struct QeldBaseConstraint;
struct QeldPartitionOutput;
struct QeldPartitionParameters;
struct _QeldsBody;

typedef void (*QeldPartitionerFn)(QeldBody* firstEnabled, QeldPartitionOutput* out,
                                  QeldPartitionParameters* params);
typedef void (*QeldPartitionEndFn)(QeldPartitionOutput* out);

struct QeldPartitionParameters {
  int32_t groupingMode;       // 1 cross grouping (sorted by group, degree, depth key), 0 list order
  int32_t autoDisable;        // sleeping on
  int32_t secondaryMaxSize;   // coupling constraints per secondary partition (no coupling solver)
  int32_t couplingFlag;       // 1 with a Schur-complement coupling solver; tested as a byte
  QeldPartitionerFn partitioner;
  QeldPartitionEndFn endCallback;  // run after each primary partition is closed
  int32_t crossGroupingDepth;      // for groupings that set none of their own
};

struct QeldPartitionOutput {
  // Per constraint.
  QeldBaseConstraint** constraints;          // partition after partition
  QeldBaseConstraint** couplingConstraints;  // found while growing primaries
  int32_t couplingCount;
  // Per partition.
  int32_t* firstConstraint;
  int32_t* constraintCount;
  int32_t* rows;
  int32_t* order;   // partition solved k-th
  int32_t* key;     // union-find link of primaries, component root of a secondary; INT_MAX none
  int32_t* partitionCouplingCount;
  // Per body.
  QeldBody** bodies;  // partition after partition; secondaries repeat bodies of primaries
  _QeldsBody** solverBodies;
  DovAssocArrayEntry* indexEntries;  // packing scratch
  // Per partition.
  int32_t* firstBody;
  int32_t* secondary;
  int32_t* bodyCount;
  int32_t* movingBoundary;
  int32_t* couplingIterations;
  int32_t* integrationState;  // 0 position and velocity, 1 position only, 2 none
  int32_t partitionCount;
  int32_t partitionCapacity;
  int32_t totalBodyCount;
  int32_t totalConstraintCount;
  int32_t bodyCapacity;
  int32_t constraintCapacity;
  uint8_t* noAddedMass;  // per partition
  QeldBody** touchedBodies;  // per body
  int32_t touchedCount;
  QeldBody** queue;  // per body
  QelMemoryAPIStruct* memoryAPI;
};

// Every function refuses a null record. The setters keep the old value of a setting when the
// block with the new one fails the check.
void QeldPartitionParametersSetDefault(QeldPartitionParameters* params);
// True when every setting has a meaning: a secondary size of 1 or more, a depth of 0 or more
// (every grouping mode and auto-disable switch has one). Otherwise the first setting that has none
// is refused in function's name.
bool QeldPartitionParametersCheck(const QeldPartitionParameters* params, const char* function);
void QeldPartitionParametersSetGroupingMode(QeldPartitionParameters* params, int mode);
int QeldPartitionParametersGetGroupingMode(const QeldPartitionParameters* params);
// Sleeping on (1) or off (0); off drops the end callback. Returns the callback stored.
QeldPartitionEndFn QeldPartitionParametersSetAutoDisable(QeldPartitionParameters* params, int on);
int QeldPartitionParametersGetAutoDisable(const QeldPartitionParameters* params);
void QeldPartitionParametersSetPartitioner(QeldPartitionParameters* params, QeldPartitionerFn fn);
QeldPartitionerFn QeldPartitionParametersGetPartitioner(const QeldPartitionParameters* params);
void QeldPartitionParametersSetEndCallback(QeldPartitionParameters* params, QeldPartitionEndFn fn);
QeldPartitionEndFn QeldPartitionParametersGetEndCallback(const QeldPartitionParameters* params);
// Returns the previous depth (the one kept when refused).
int QeldPartitionParametersSetCrossGroupingDepth(QeldPartitionParameters* params, int depth);
int QeldPartitionParametersGetCrossGroupingDepth(const QeldPartitionParameters* params);
void QeldPartitionParametersSetSecondaryMaxSize(QeldPartitionParameters* params, int size);
int QeldPartitionParametersGetSecondaryMaxSize(const QeldPartitionParameters* params);

// No arrays, zero capacities.
void QeldPartitionOutputInit(QeldPartitionOutput* out);
// Grows every group of arrays whose capacity is below the request to exactly the request,
// keeping the contents; a non-null table replaces the stored one. Never shrinks.
void QeldPartitionOutputResize(QeldPartitionOutput* out, int partitions, int bodies, int constraints,
                               QelMemoryAPIStruct* memApi);
// Frees every array and leaves the output as after init.
void QeldPartitionOutputDestroy(QeldPartitionOutput* out, QelMemoryAPIStruct* memApi);
void QeldPartitionOutputClear(QeldPartitionOutput* out);

// ---- The partitioner ----
//
// Splits the awake bodies into primary partitions, grown breadth first from one body each over
// the constraints that bind them. Growth stops at a body of another grouping beyond the
// cross-grouping depth (the crossings from one grouping into another since the partition last
// was in its start grouping), at the grouping's body maximum (with partition splitting on) and
// at a weak constraint; a constraint across such a border couples its partitions. The coupling
// constraints of each connected component of primaries then form its secondary partitions,
// which the partition coupler solves with the primaries. A body of a stronger grouping than a
// constraint's weakest body is immovable for that constraint and is never taken in through it.
// A body whose user group names no grouping of its world partitions with the world's own
// settings (cross-grouping depth of the parameters, no splitting, the world's coupling
// iterations) and strength 0.
//
// The world's step resets the graph data (QeldPartitionResetGraphData) and grows the output to
// the world's bodies and constraints before it runs; the partitioner grows what is still short
// itself. Once the arrays are large enough no run asks anything of the memory table.

// Every body of the world: node data reset, partition and solver partition -1, touched 0.
void QeldBodyGraphDataReset(QeldBody* body);
// What the step does before partitioning: every enabled constraint gets its edge data reset,
// its partition counter 0 and its strongest and weakest bodies recomputed; every body of the
// world gets its graph data reset.
void QeldPartitionResetGraphData(QeldWorld* world);
// Start of a run: empty output, every body of the enabled list from firstEnabled on listed as
// touched (sorted by group, then degree, in grouping mode 1).
void QeldPartitionOutputInitialize(QeldPartitionOutput* out, QeldBody* firstEnabled, QeldPartitionParameters* params);
// The default partitioner. A null firstEnabled (no awake body) leaves no partition.
void QeldPartitionerExp(QeldBody* firstEnabled, QeldPartitionOutput* out, QeldPartitionParameters* params);
// The parameters' partitioner, then the partition optimiser, then the no-added-mass byte of
// every primary partition.
void QeldPartitionUpdate(QeldBody* firstEnabled, QeldPartitionOutput* out, QeldPartitionParameters* params);
// Raises the coupling iterations of secondary partition s (the one being closed, or a closed
// one) and of the primaries its constraints touch to the constraints' coupling-iteration keys.
void findSecondaryPartitionCouplingIteration(QeldPartitionOutput* out, int partition);
// One partition holding every body of the enabled list from first on and every enabled
// constraint of its world, filled as the partitioner fills a primary (solver bodies and totals
// included); the callback, when given, is called with the output.
void QeldMakeSinglePartition(QeldBody* first, QeldPartitionOutput* out, QeldPartitionEndFn callback);
