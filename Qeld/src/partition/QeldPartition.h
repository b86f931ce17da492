#pragma once
// The partitioner's settings and its result, both embedded in the world. Per-partition, per-body
// and per-constraint arrays are grown through the memory table stored last in the output and
// never shrink.
#include <cstdint>

#include "DovAssocArray.h"
#include "QelMemoryAPI.h"

struct QeldBody;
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
// True when every setting has a meaning: grouping mode and auto-disable switch 0 or 1, a
// secondary size of 1 or more, a depth of 0 or more. Otherwise the first setting that has none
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
