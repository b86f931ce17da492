/*
 * Builds and tears down the world and keeps the books on what it contains. Bodies sit in an
 * intrusive list headed by firstBody, constraints are only counted on insertion and walked through
 * the separate list of enabled ones, and kinematic constraints also sit in an array whose slot
 * each of them records. Insertions raise the totals and changeCounter, which
 * QeldWorldResizeIfNeeded later turns into larger capacities for the partition output. Removal
 * does its unlinking and disabling while the object still points to its world, and clears that
 * pointer last.
 */
#include "QeldWorld.h"

#include <Zy/ZyArray>
#include <ZyFoundation/ZyLog.h>

#include <climits>
#include <new>

#include "QelCheck.h"
#include "QelMemoryAPI.h"
#include "QeldBaseConstraint.h"
#include "QeldBody.h"
#include "QeldBodyForce.h"
#include "QeldConstraintKind.h"
#include "QeldContactInternal.h"
#include "QeldGrouping.h"
#include "QeldWorldStep.h"
#include "QeldsConstraintFrames.h"

namespace {

using KinematicArray = Zy::ZyArray<QeldBaseConstraint*>;

constexpr int kKinematicCapacity = 128;
constexpr int kCNodesPerConstraint = 6;
constexpr int kBodyForcePoolCount = 10;
constexpr int kGroupingsPoolCount = 10;
constexpr int kMinPartitions = 10;

// A pool made with 0 records could never grow.
unsigned poolCount(int n) { return n > 0 ? static_cast<unsigned>(n) : 1u; }

// The array is constructed in place in memory from QelMemoryAPI, so plain delete must not be used
// on it; destroyKinematicArray runs the destructor by hand and returns the block to the same
// allocator. Null means the allocation failed.
KinematicArray* createKinematicArray() {
  void* memory = QelMemoryAPI->create(sizeof(KinematicArray));
  if (!memory) return nullptr;
  auto* array = new (memory) KinematicArray();
  array->reserve(kKinematicCapacity);
  return array;
}

void destroyKinematicArray(KinematicArray* array) {
  if (!array) return;
  array->~KinematicArray();
  QelMemoryAPI->destroy(array);
}

// The records of the constraint pool still in use hold what the pool cannot free: a contact's
// material copy owns memory (its name). Every slot of an older block was handed out; the newest
// block is used up to its bump. A slot given back is marked destroyed.
void endConstraintRecords(QelPool* pool) {
  for (QelPoolBlock* block = pool->block; block; block = block->next) {
    const char* end = block == pool->block ? pool->bump : block->end;
    // Only whole records count: with a stride of 100 bytes and an end 250 bytes past first, the
    // slots at 0 and 100 are visited and the one at 200 is not. A block without storage (first
    // null) is passed over.
    for (char* slot = block->first; slot && slot + pool->stride <= end; slot += pool->stride) {
      auto* c = reinterpret_cast<QeldBaseConstraint*>(slot);
      if (!QeldConstraintIsDestroyed(c)) QeldContactEndMaterialCopy(c);
    }
  }
}

}  // namespace

QeldWorld* QeldWorldCreate(int maxBodies, int maxConstraints) {
  QEL_REFUSE_IF(maxBodies < 0 || maxConstraints < 0, nullptr, "Negative capacity (%d bodies, %d constraints).\n",
                maxBodies, maxConstraints);
  // The node pool holds several nodes per constraint: its count must stay an int.
  QEL_REFUSE_IF(maxConstraints > INT_MAX / kCNodesPerConstraint, nullptr,
                "Capacity of %d constraints needs more than %d constraint nodes.\n", maxConstraints, INT_MAX);
  // Every field not set below reads zero.
  auto* world = static_cast<QeldWorld*>(QelMemoryAPI->createCleared(sizeof(QeldWorld)));
  if (!world) return nullptr;
  // Zero would already read as the type that QeldWorldReset selects further down, so -1 keeps
  // "none chosen yet" distinct from it.
  world->couplingSolverType = -1;

  world->maxBodies = maxBodies;
  QelPoolInit(&world->bodyPool, poolCount(maxBodies), sizeof(QeldBody), 16);
  world->maxSimultaneousSolverCount = 2147483647;
  world->maxConstraints = maxConstraints;

  world->kinematicConstraints = createKinematicArray();
  // At this point only the body pool and the world block exist, so the failure path undoes just
  // these two. Anything initialised earlier than this check must be released here as well.
  if (!world->kinematicConstraints) {
    QelPoolTerm(&world->bodyPool);
    QelMemoryAPI->destroy(world);
    return nullptr;
  }
  QelPoolInit(&world->constraintPool, poolCount(maxConstraints), QeldConstraintUnionSize, 0);
  QelPoolSetPoolName(&world->constraintPool, "world constraintPool");
  // The product cannot overflow, as larger capacities were refused above: INT_MAX / 6 = 357913941,
  // and 6 · 357913941 = 2147483646, one below INT_MAX.
  QelPoolInit(&world->cNodePool, poolCount(kCNodesPerConstraint * maxConstraints), sizeof(cNode), 0);
  QelPoolSetPoolName(&world->cNodePool, "world cNodePool");
  QelPoolInit(&world->bodyForcePool, kBodyForcePoolCount, sizeof(QeldBodyForce), 0);

  QeldPartitionOutputInit(&world->partitionOutput);
  QeldWorldResize(world, maxBodies, maxConstraints);
  world->timeStep = 1.0 / 60.0;
  // Reset releases the old solver frame and dump text before it sets defaults, so it may run on a
  // new world only because the block was cleared and these fields do not hold garbage.
  QeldWorldReset(world);

  QelPoolInit(&world->groupingsPool, kGroupingsPoolCount, sizeof(QeldGrouping), 0);
  QelPoolSetPoolName(&world->groupingsPool, "Groupings Pool");
  return world;
}

// Restores settings, not contents: the body list, the totals and the capacities are not touched
// here, nor is timeStep assigned, which QeldWorldCreate sets itself.
void QeldWorldReset(QeldWorld* world) {
  QEL_REFUSE_NULL(world, , "World");
  world->finalSlicedStep = 0;
  world->partitionSplittingMode = 1;
  world->gravity[0] = world->gravity[1] = world->gravity[2] = 0.0;
  QeldPartitionParametersSetDefault(&world->partitionParameters);
  QeldWorldSetCouplingSolverType(world, 0);
  // The defaults drop the frame and the dump text: release what the block holds first.
  QeldsFrameDestroy(&world->solverParameters);
  QelMemoryAPI->destroy(world->solverParameters.lcp.problemDumpDescription);
  QeldsParametersSetDefault(&world->solverParameters);
  QeldcSetDefaultConstraintParameters(&world->constraintParameters);
}

int QeldWorldDestroy(QeldWorld* world) {
  QEL_REFUSE_NULL(world, 0, "World");
  QeldPartitionOutputDestroy(&world->partitionOutput, QelMemoryAPI);
  QeldsConstraintFramesDestroy(world->solverFrames);
  QeldWorldDestroyPartitionWorkUnits(world);
  destroyKinematicArray(world->kinematicConstraints);
  QelPoolTerm(&world->bodyPool);
  QelPoolTerm(&world->cNodePool);
  // Must come before the constraint pool is terminated, since it walks the pool's blocks and reads
  // the records in them.
  endConstraintRecords(&world->constraintPool);
  QelPoolTerm(&world->constraintPool);
  QelPoolTerm(&world->bodyForcePool);
  QelPoolTerm(&world->groupingsPool);
  QelMemoryAPI->destroy(world->groupings);
  QeldsFrameDestroy(&world->solverParameters);
  QelMemoryAPI->destroy(world->solverParameters.lcp.problemDumpDescription);
  QelMemoryAPI->destroy(world->entries);
  QelMemoryAPI->destroy(world);
  return 1;
}

// Records the capacities and resizes the partition output alone; the body, constraint and node
// pools keep their initial setup. Smaller values than before are accepted too.
void QeldWorldResize(QeldWorld* world, int maxBodies, int maxConstraints) {
  QEL_REFUSE_IF(!world || maxBodies < 0 || maxConstraints < 0, , "Null world or negative capacity.\n");
  world->maxBodies = maxBodies;
  world->maxConstraints = maxConstraints;
  QeldPartitionOutputResize(&world->partitionOutput, kMinPartitions, maxBodies, maxConstraints, QelMemoryAPI);
}

void QeldWorldResizeIfNeeded(QeldWorld* world) {
  QEL_REFUSE_NULL(world, , "World");
  // Insertions raise the counter, so zero means that no total has grown since the last call.
  // Capacities only grow here: with maxBodies 100 and 120 bodies it becomes 120, while 80 bodies
  // leave it at 100.
  if (world->changeCounter == 0) return;
  bool changed = false;
  int maxBodies = world->maxBodies;
  int maxConstraints = world->maxConstraints;
  if (world->totalBodies > maxBodies) {
    maxBodies = world->totalBodies;
    changed = true;
  }
  if (world->totalConstraints > maxConstraints) {
    maxConstraints = world->totalConstraints;
    changed = true;
  }
  if (changed) QeldWorldResize(world, maxBodies, maxConstraints);
  world->changeCounter = 0;
}

// ---- Bodies and constraints ----

void QeldWorldInsertBody(QeldWorld* world, QeldBody* body) {
  QEL_REFUSE_IF(!world || !body, , "World or body is null.\n");
  QEL_REFUSE_IF(body->world == world, , "Body already in world.\n");
  QEL_REFUSE_IF(body->world, , "Body already in a different world.\n");
  body->world = world;
  // prevLink holds the address of whichever pointer leads to the body, either firstBody or the
  // previous body's next. Removal can therefore write through it without treating the head of the
  // list as a special case.
  body->next = world->firstBody;
  if (body->next) body->next->prevLink = &body->next;
  body->prevLink = &world->firstBody;
  world->firstBody = body;
  ++world->totalBodies;
  ++world->changeCounter;
  // A body that was awake elsewhere is awake here, its alive window restarted.
  if (body->enabledTime != -1 && QeldBodyIsDynamic(body)) {
    // The time carried over from outside is dropped first, so that QeldBodyEnable starts from a
    // body marked as not enabled.
    body->enabledTime = -1;
    QeldBodyEnable(body, true);
  }
}

void QeldWorldRemoveBody(QeldBody* body) {
  QEL_REFUSE_IF(!body || !body->world, , "Body is not in a world.\n");
  *body->prevLink = body->next;
  if (body->next) body->next->prevLink = body->prevLink;
  body->next = nullptr;
  body->prevLink = nullptr;
  const bool wasEnabled = QeldBodyIsEnabled(body);
  // Disabling and the count below both come before body->world is cleared; the decrement reads the
  // world through that pointer.
  if (wasEnabled) QeldBodyDisable(body, true);
  --body->world->totalBodies;
  body->world = nullptr;
  // Outside a world an awake body keeps enabled time 0, so that inserting it again wakes it.
  if (wasEnabled) body->enabledTime = 0;
}

// Only counts the constraint and ties it to the world; it is not put on the enabled list here. A
// second insertion is refused even for the same world, so the total cannot count it twice.
void QeldWorldInsertConstraint(QeldWorld* world, QeldBaseConstraint* c) {
  QEL_REFUSE_IF(!world || !c, , "World or constraint is null.\n");
  QEL_REFUSE_IF(c->world, , "Constraint already in a world.\n");
  ++world->totalConstraints;
  ++world->changeCounter;
  c->world = world;
}

void QeldWorldRemoveConstraint(QeldBaseConstraint* c) {
  QEL_REFUSE_NULL(c, , "Constraint");
  // A destroyed record is back in its pool, whose free-list link overlays the world field.
  if (QeldConstraintIsDestroyed(c)) return;
  // Both calls need c->world still set: QeldWorldRemoveKinematicConstraint returns early without
  // it, which would leave a pointer to the removed constraint in the array.
  if (c->world) {
    --c->world->totalConstraints;
    if (QeldConstraintIsEnabled(c)) QeldConstraintDisable(c);
    if (c->needKinematicUpdate) QeldWorldRemoveKinematicConstraint(c);
  }
  c->world = nullptr;
}

void QeldWorldForAllConstraints(QeldWorld* world, void (*fn)(QeldBaseConstraint*, void*), void* data) {
  QEL_REFUSE_IF(!world || !fn, , "World or function is null.\n");
  // fn may disable the constraint it is given.
  for (QeldBaseConstraint* c = world->firstEnabledConstraint; c;) {
    QeldBaseConstraint* next = c->next;
    fn(c, data);
    c = next;
  }
}

// Reaches every body on the world's list, but only those constraints that are on the enabled list.
void QeldWorldResetDynamics(QeldWorld* world) {
  QEL_REFUSE_NULL(world, , "World");
  for (QeldBody* b = world->firstBody; b; b = b->next) QeldBodyResetDynamics(b);
  for (QeldBaseConstraint* c = world->firstEnabledConstraint; c; c = c->next) QeldConstraintResetDynamics(c);
}

void QeldWorldResetForces(QeldWorld* world) {
  QEL_REFUSE_NULL(world, , "World");
  for (QeldBody* b = world->firstBody; b; b = b->next) QeldBodyResetForces(b);
}

// ---- Kinematic constraints ----

void QeldWorldAddKinematicConstraint(QeldWorld* world, QeldBaseConstraint* c) {
  QEL_REFUSE_IF(!world || !c, , "World or constraint is null.\n");
  // An index of -1 means "not in the array", so adding twice does nothing. The world passed should
  // be the constraint's own, because removal finds the array through c->world.
  if (c->kinematicIndex != -1) return;
  KinematicArray& array = *world->kinematicConstraints;
  c->kinematicIndex = static_cast<int32_t>(array.size());
  array.push_back(c);
}

void QeldWorldRemoveKinematicConstraint(QeldBaseConstraint* c) {
  QEL_REFUSE_NULL(c, , "Constraint");
  if (c->kinematicIndex < 0 || !c->world) return;
  KinematicArray& array = *c->world->kinematicConstraints;
  const size_t index = static_cast<size_t>(c->kinematicIndex);
  ZY_DEBUG_ASSERT(index < array.size() && array[index] == c, "QeldWorldRemoveKinematicConstraint: Stale index %d.\n",
                  c->kinematicIndex);
  // The last entry fills the gap, so removal takes constant time but changes the order: removing A
  // from [A, B, C] gives [C, B], with C now at index 0. When c is itself the last entry it is
  // written onto itself, and its index must be set to -1 after that, not before.
  QeldBaseConstraint* last = array[array.size() - 1];
  array[index] = last;
  last->kinematicIndex = c->kinematicIndex;
  array.pop_back();
  c->kinematicIndex = -1;
}

void QeldWorldUpdateKinematicConstraint(QeldWorld* world, double h) {
  QEL_REFUSE_NULL(world, , "World");
  KinematicArray& array = *world->kinematicConstraints;
  // The order follows the array, which removals reshuffle, so no update may count on another
  // having run first. The size is read anew on each pass, so a constraint appended by a callback
  // is updated in the same call.
  for (size_t i = 0; i < array.size(); ++i) {
    QeldBaseConstraint* c = array[i];
    if (c->kinematicUpdate) c->kinematicUpdate(c, h);
  }
}
