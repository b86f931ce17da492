#include "QeldGrouping.h"

#include <ZyFoundation/ZyLog.h>

#include "QelCheck.h"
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
  QEL_REFUSE_NULL(world, nullptr, "World");
  QEL_REFUSE_IF(world->groupingCount >= kMaxGroupings, nullptr, "No more than %d groupings.\n", kMaxGroupings);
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
  QEL_REFUSE_NULL(world, nullptr, "World");
  // A negative index names no grouping: null, as for a body outside every grouping.
  if (i < 0) return nullptr;
  QEL_REFUSE_IF(i >= kMaxGroupings, nullptr, "Grouping index %d is beyond the limit of %d.\n", i, kMaxGroupings);
  while (world->groupingCount <= i)
    if (!QeldGroupingCreate(world)) return nullptr;
  return world->groupings[i];
}

int QeldGroupingGetIndex(const QeldGrouping* grouping) {
  QEL_REFUSE_NULL(grouping, -1, "Grouping");
  return grouping->solverGroup;
}

void QeldGroupingAddBody(QeldGrouping* grouping, QeldBody* body) {
  QEL_REFUSE_IF(!grouping || !body, , "Grouping or body is null.\n");
  QeldBodySetUserGroup(body, grouping->solverGroup);
}

// The grouping is not needed to leave it.
void QeldGroupingRemoveBody(QeldGrouping*, QeldBody* body) {
  QEL_REFUSE_NULL(body, , "Body");
  QeldBodySetUserGroup(body, -1);
}

QeldsParameters* QeldGroupingGetSolverParameters(QeldGrouping* grouping) {
  QEL_REFUSE_NULL(grouping, nullptr, "Grouping");
  return &grouping->solverParameters;
}

QeldcConstraintParameters* QeldGroupingGetConstraintsParameters(QeldGrouping* grouping) {
  QEL_REFUSE_NULL(grouping, nullptr, "Grouping");
  return &grouping->constraintParameters;
}

// A block is taken whole or not at all. The dump text stays the world's, as at creation.
void QeldGroupingSetSolverParameters(QeldGrouping* grouping, QeldsParameters params) {
  QEL_REFUSE_NULL(grouping, , "Grouping");
  if (!QeldsParametersCheck(&params, __func__)) return;
  params.lcp.problemDumpDescription = nullptr;
  grouping->solverParameters = params;
}

void QeldGroupingSetConstraintsParameters(QeldGrouping* grouping, QeldcConstraintParameters params) {
  QEL_REFUSE_NULL(grouping, , "Grouping");
  if (!QeldWorldCheckSoftness(&params, __func__)) return;
  grouping->constraintParameters = params;
}
