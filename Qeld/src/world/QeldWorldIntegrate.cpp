// Per-partition work on the calling thread or the frame's pool, and the integration after the
// step with its guard: a body whose integrated state is not finite (an overflow the setters'
// bounds did not foresee, or a value written into the record past them) goes back to its pose of
// before the step, at rest, so that no NaN reaches the next step's collisions, contacts and
// neighbours. The body frame is only rewritten from the centre-of-mass frame after the guard, so
// it still holds that pose. One warning per body, the first time.
#include <Zy/ZyTimeline>
#include <ZyFoundation/ZyLog.h>

#include <algorithm>
#include <memory>
#include <new>

#include "QelCheck.h"
#include "QelMemoryAPI.h"
#include "QelScalar.h"
#include "QeldAutoDisable.h"
#include "QeldBody.h"
#include "QeldBodyFrames.h"
#include "QeldWorldStep.h"
#include "QeldWorldStepHooks.h"
#include "QeldsBody.h"
#include "QeldsConstraintFrames.h"
#include "QeldsFrameThreadPool.h"

namespace {

// A partition of more than this many bodies has a unit of its own.
constexpr int kLargePartitionBodies = 10;
// A unit takes a partition after its first only when it has fewer bodies than this.
constexpr int kSmallPartitionBodies = 6;

int bodiesOfEntry(const QeldWorld* world, int k) {
  return world->partitionOutput.bodyCount[world->entries[k].partition];
}

// Whether the entries first .. last - 1 hold enough rows and bodies for the pool.
bool worthThePool(const QeldWorld* world, int first, int last) {
  const QeldPartitionOutput& out = world->partitionOutput;
  int work = 0;
  for (int k = first; k < last && work < kQeldsPoolMinimumWork; ++k) {
    const int p = world->entries[k].partition;
    work += out.bodyCount[p] + out.rows[p];
  }
  return work >= kQeldsPoolMinimumWork;
}

void runSerially(QeldWorld* world, QeldPartitionFn fn, int first, int last) {
  for (int k = first; k < last; ++k) fn(&world->entries[k]);
}

// The world's units, grown to hold at least n; null when they cannot be had (logged).
QeldPartitionWorkUnits* unitsFor(QeldWorld* world, int n) {
  QeldPartitionWorkUnits* u = world->partitionWorkUnits;
  if (!u) {
    void* memory = QelMemoryAPI->create(sizeof(QeldPartitionWorkUnits));
    if (!memory) {
      Zy::LogError("ForEachPartition: Cannot allocate the work units.\n");
      return nullptr;
    }
    u = new (memory) QeldPartitionWorkUnits{nullptr, 0, {}};
    world->partitionWorkUnits = u;
  }
  if (n <= u->capacity) return u;
  const int capacity = std::max(n, 2 * u->capacity);
  void* memory = QelMemoryAPI->create(sizeof(ProcessPartitionWorkUnit) * static_cast<size_t>(capacity));
  if (!memory) {
    Zy::LogError("ForEachPartition: Cannot allocate %d work units.\n", capacity);
    return nullptr;
  }
  auto* units = static_cast<ProcessPartitionWorkUnit*>(memory);
  std::uninitialized_default_construct_n(units, capacity);
  std::destroy_n(u->units, u->capacity);
  QelMemoryAPI->destroy(u->units);
  u->units = units;
  u->capacity = capacity;
  u->list.reserve(static_cast<size_t>(capacity));
  return u;
}

// What the integration wrote and the next step reads: the centre-of-mass pose, the orientation,
// the velocities and accelerations, and the forces the body reports as the last ones.
bool stateIsFinite(const _QeldsBody& s) {
  return QelAllFinite(s.comTransform, 16) && QelAllFinite(s.quaternion, 4) && QelIsFinite3(s.linearVelocity) &&
         QelIsFinite3(s.angularVelocity) && QelIsFinite3(s.linearAcceleration) &&
         QelIsFinite3(s.angularAcceleration) && QelIsFinite3(s.force) && QelIsFinite3(s.torque) &&
         QelIsFinite3(s.constraintForce) && QelIsFinite3(s.constraintTorque);
}

// The pose of before the step, from the body frame, at rest and without forces; the warning is in
// the caller's name.
void keepLastFiniteState(const char* function, QeldBody* body) {
  _QeldsBody& s = body->solverBody;
  UpdateCOMTransform(body);
  double* vectors[] = {s.linearVelocity, s.angularVelocity, s.linearAcceleration, s.angularAcceleration,
                       s.linearMomentum, s.angularMomentum, s.force,              s.torque,
                       s.constraintForce, s.constraintTorque};
  for (double* v : vectors) v[0] = v[1] = v[2] = 0.0;
  if (s.flags & QELDS_BODY_NOT_FINITE_WARNED) return;
  s.flags |= QELDS_BODY_NOT_FINITE_WARNED;
  Zy::LogWarn("%s: Body %p would leave the step with a state that is not finite; it keeps its pose of before the "
              "step, at rest.\n",
              function, static_cast<void*>(body));
}

}  // namespace

void ProcessPartitionWorkUnit::process() {
  for (int i = 0; i < count; ++i) function(entries[i]);
  count = 0;
}

int QeldPartitionWorkUnitRunEnd(const QeldWorld* world, int k0, int last) {
  QEL_REFUSE_NULL(world, k0, "World");
  int k = k0;
  for (int n = 1;; ++n, ++k) {
    if (k + 1 >= last || n == ProcessPartitionWorkUnit::kCapacity) break;
    if (bodiesOfEntry(world, k) > kLargePartitionBodies) break;
    if (bodiesOfEntry(world, k + 1) >= kSmallPartitionBodies) break;
  }
  return k + 1;
}

void ForEachPartition(QeldWorld* world, QeldPartitionFn fn, int first, int last) {
  QEL_REFUSE_IF(!world || !fn, , "World or function is null.\n");
  QEL_REFUSE_IF(first < 0 || last < first || last > world->entryCapacity, , "Entries %d..%d do not exist.\n", first,
                last);
  const bool threaded = world->solverFrames && QeldsConstraintFramesGetThreaded(world->solverFrames) > 0;
  ZyPlatform::ThreadPool* pool = threaded && last - first > 1 && QeldsFrameThreadPool && worthThePool(world, first, last)
                                      ? QeldsFrameThreadPool()
                                      : nullptr;
  // A pool of one thread would run the units in order on one thread all the same.
  QeldPartitionWorkUnits* u = pool && pool->getThreadCount() > 1 ? unitsFor(world, last - first) : nullptr;
  if (!u) {
    runSerially(world, fn, first, last);
    return;
  }
  u->list.clear();
  for (int k0 = first; k0 < last;) {
    const int end = QeldPartitionWorkUnitRunEnd(world, k0, last);
    ProcessPartitionWorkUnit& unit = u->units[u->list.size()];
    unit.function = fn;
    unit.count = 0;
    for (int k = k0; k < end; ++k) unit.entries[unit.count++] = &world->entries[k];
    u->list.push_back(&unit);
    k0 = end;
  }
  pool->execute(u->list);
}

void QeldWorldDestroyPartitionWorkUnits(QeldWorld* world) {
  QEL_REFUSE_NULL(world, , "World");
  QeldPartitionWorkUnits* u = world->partitionWorkUnits;
  if (!u) return;
  std::destroy_n(u->units, u->capacity);
  QelMemoryAPI->destroy(u->units);
  std::destroy_at(u);
  QelMemoryAPI->destroy(u);
  world->partitionWorkUnits = nullptr;
}

void IntegratePartition(QeldPartitionEntry* entry) {
  QEL_REFUSE_IF(!entry || !entry->world, , "Entry or its world is null.\n");
  QeldWorld* w = entry->world;
  const QeldPartitionOutput* out = &w->partitionOutput;
  const int p = entry->partition;
  QEL_REFUSE_IF(p < 0 || p >= out->partitionCount, , "Partition %d does not exist.\n", p);
  const int n = out->bodyCount[p];
  if (n == 0 || out->secondary[p]) return;
  QeldBody** bodies = out->bodies + out->firstBody[p];
  if (bodies[0]->enabledTime == -1) return;  // put to sleep after the solve
  _QeldsBody** solver = out->solverBodies + out->firstBody[p];
  switch (out->integrationState[p]) {
    case 1:
      QeldsBodyIntegratePositionOnly(solver, n, w->timeStep);
      break;
    case 2:
      break;
    default:
      QeldsBodyIntegratePositionAndVelocity(solver, n, w->timeStep, out->noAddedMass[p] != 0);
      break;
  }
  for (int i = 0; i < n; ++i) {
    if (!stateIsFinite(bodies[i]->solverBody)) keepLastFiniteState(__func__, bodies[i]);
    UpdateBodyTransform(bodies[i]);
  }
}

void QeldWorldIntegrate(QeldWorld* world) {
  QEL_REFUSE_NULL(world, , "World");
  QeldPartitionOutput* out = &world->partitionOutput;
  ZyTimeline::Interval* interval = ZyTimeline::Timeline::instance().addInterval();
  if (QeldWorldFrameStepAborted()) {
    for (QeldBody* b = world->firstEnabledBody; b; b = b->nextEnabled) QeldBodyResetForces(b);
  } else {
    // The entries are those of the last step; an output filled otherwise has none to integrate.
    const int n = std::min(out->partitionCount, world->entryCapacity);
    ForEachPartition(world, IntegratePartition, 0, n);
  }
  if (world->partitionParameters.autoDisable) AutoDisableSelectiveBodies(out);
  for (QeldBody* b = world->firstEnabledBody; b; b = b->nextEnabled) QeldBodyResetForces(b);
  if (interval) {
    interval->end();
    interval->getMetaData().strings["name"] = "solver:world_integrate";
    interval->getMetaData().ints["bodies"] = out->totalBodyCount;
  }
}
