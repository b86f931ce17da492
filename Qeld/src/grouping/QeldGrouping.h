#pragma once
// A solver grouping: a numbered set of solver settings of a world. Every body names its
// grouping by its user group; partitions are cut and solved by grouping, and a body of a
// stronger grouping is immovable for the constraints of a weaker one. The high-level
// Zy::ZySolverParameters is a view over this very record, so its field order is fixed.
#include <cstddef>
#include <cstdint>

#include "QeldcConstraintParameters.h"
#include "QeldsParameters.h"

struct QeldWorld;
struct QeldBody;

struct QeldGrouping {
  QeldWorld* world;
  int32_t solverGroup;           // index in the world's grouping array
  int32_t secondarySolverGroup;  // grouping whose settings solve secondaries started here
  int32_t worldPrivate;          // -1; kept by the world, not part of the view
  int32_t partitionCrossGroupingDepth;  // negative: the world's partition parameter
  int32_t strength;
  uint8_t partitionSplitting;  // stop growing a partition at the body maximum
  int32_t partitionPartMaxCount;
  QeldsParameters solverParameters;
  QeldcConstraintParameters constraintParameters;
};

// Appends a grouping with copies of the world's current parameter blocks.
QeldGrouping* QeldGroupingCreate(QeldWorld* world);
// Creates groupings until grouping i exists; null for a negative i or one of 65536 and above.
QeldGrouping* QeldGroupingGet(QeldWorld* world, int i);
int QeldGroupingGetIndex(const QeldGrouping* grouping);  // -1 for null
void QeldGroupingAddBody(QeldGrouping* grouping, QeldBody* body);
void QeldGroupingRemoveBody(QeldGrouping* grouping, QeldBody* body);
QeldsParameters* QeldGroupingGetSolverParameters(QeldGrouping* grouping);  // null-safe
QeldcConstraintParameters* QeldGroupingGetConstraintsParameters(QeldGrouping* grouping);  // null-safe
// Replace the block whole; a block with a setting without meaning is refused and the old one
// stays (the checks of the world's setters). The world's dump text is not taken over.
void QeldGroupingSetSolverParameters(QeldGrouping* grouping, QeldsParameters params);
void QeldGroupingSetConstraintsParameters(QeldGrouping* grouping, QeldcConstraintParameters params);

// Zy::ZySolverParameters reads the record through these offsets.
static_assert(offsetof(QeldGrouping, worldPrivate) == offsetof(QeldGrouping, secondarySolverGroup) + 4);
static_assert(offsetof(QeldGrouping, partitionCrossGroupingDepth) == offsetof(QeldGrouping, worldPrivate) + 4);
