#include "QeldGrouping.h"

#include <ZyFoundation/ZyLog.h>

#include "QelMemoryAPI.h"
#include "QelPool.h"
#include "QeldBody.h"
#include "QeldWorld.h"

namespace {

constexpr int kMinGroupingCapacity = 10;
// Group numbers come from the application; a huge one must not exhaust the memory.
constexpr int kMaxGroupings = 1 << 16;

// One slot always stays free: the array grows when only one is left.
bool reserveGroupingSlot(QeldWorld* world) {
  if (world->groupings && world->groupingCapacity - world->groupingCount != 1) return true;
  int capacity = 2 * world->groupingCount;
  if (capacity < kMinGroupingCapacity) capacity = kMinGroupingCapacity;
  void* grown = QelMemoryAPI->resize(world->groupings, sizeof(QeldGrouping*) * static_cast<size_t>(capacity));
  if (!grown) return false;
  world->groupings = static_cast<QeldGrouping**>(grown);
  world->groupingCapacity = capacity;
  return true;
}

}  // namespace

QeldGrouping* QeldGroupingCreate(QeldWorld* world) {
  if (!world) {
    Zy::LogDebug("QeldGroupingCreate: World is null.\n");
    return nullptr;
  }
  if (world->groupingCount >= kMaxGroupings) {
    Zy::LogDebug("QeldGroupingCreate: No more than %d groupings.\n", kMaxGroupings);
    return nullptr;
  }
  if (!reserveGroupingSlot(world)) {
    Zy::LogError("QeldGroupingCreate: Cannot grow the grouping array.\n");
    return nullptr;
  }
  auto* g = static_cast<QeldGrouping*>(QelPoolGetStruct(&world->groupingsPool));
  if (!g) {
    Zy::LogError("QeldGroupingCreate: Groupings pool exhausted.\n");
    return nullptr;
  }
  const int index = world->groupingCount;
  g->world = world;
  g->solverGroup = index;
  g->secondarySolverGroup = index;
  g->worldPrivate = -1;
  g->partitionCrossGroupingDepth = -1;
  g->strength = 0;
  g->partitionSplitting = 0;
  g->partitionPartMaxCount = 50;
  g->solverParameters = world->solverParameters;
  // The dump text belongs to the world's block; a copy would dangle once the world replaces it.
  g->solverParameters.lcp.problemDumpDescription = nullptr;
  g->constraintParameters = world->constraintParameters;
  world->groupings[index] = g;
  world->groupingCount = index + 1;
  return g;
}

QeldGrouping* QeldGroupingGet(QeldWorld* world, int i) {
  if (i < 0 || !world) return nullptr;
  if (i >= kMaxGroupings) {
    Zy::LogDebug("QeldGroupingGet: Grouping index %d is beyond the limit of %d.\n", i, kMaxGroupings);
    return nullptr;
  }
  while (world->groupingCount <= i)
    if (!QeldGroupingCreate(world)) return nullptr;
  return world->groupings[i];
}

int QeldGroupingGetIndex(const QeldGrouping* grouping) {
  if (grouping) return grouping->solverGroup;
  Zy::LogDebug("QeldGroupingGetIndex: Grouping is null.\n");
  return -1;
}

void QeldGroupingAddBody(QeldGrouping* grouping, QeldBody* body) {
  if (grouping && body) QeldBodySetUserGroup(body, grouping->solverGroup);
}

void QeldGroupingRemoveBody(QeldGrouping*, QeldBody* body) {
  if (body) QeldBodySetUserGroup(body, -1);
}

QeldsParameters* QeldGroupingGetSolverParameters(QeldGrouping* grouping) {
  return grouping ? &grouping->solverParameters : nullptr;
}

QeldcConstraintParameters* QeldGroupingGetConstraintsParameters(QeldGrouping* grouping) {
  return grouping ? &grouping->constraintParameters : nullptr;
}

void QeldGroupingSetSolverParameters(QeldGrouping* grouping, QeldsParameters params) {
  if (!grouping) {
    Zy::LogDebug("QeldGroupingSetSolverParameters: Grouping is null.\n");
    return;
  }
  grouping->solverParameters = params;
}

void QeldGroupingSetConstraintsParameters(QeldGrouping* grouping, QeldcConstraintParameters params) {
  if (!grouping) {
    Zy::LogDebug("QeldGroupingSetConstraintsParameters: Grouping is null.\n");
    return;
  }
  grouping->constraintParameters = params;
}
