#include <Zy/ZyPsCollisionForce>
#include <ZyFoundation/ZyLog.h>

namespace Zy {

void ZyPsSimpleCollisionForceModel::init(ZyParticleSystem* ps) {
  velocities = VectorAccessor(ps, ps->velocityIndex);
  forces = VectorAccessor(ps, ps->forceIndex);
}

namespace {
void reportMissingCallback() {
  LogDebug(
      "ZyPsGenericCollisionForceModel::CollisionCallback: no collision callback implementation given. Call "
      "ZyPsGenericCollisionForceModel::setCollisionCallback.\n");
}
}  // namespace

ZyPsGenericCollisionForceModel::CollisionCallback* ZyPsGenericCollisionForceModel::CollisionCallback::clone() const {
  return new CollisionCallback();
}

void ZyPsGenericCollisionForceModel::CollisionCallback::init(ZyParticleSystem*) {}

void ZyPsGenericCollisionForceModel::CollisionCallback::applyForceUnidirectional(float, float, float*, int, int,
                                                                                  float*, float*, double) {
  reportMissingCallback();
}

void ZyPsGenericCollisionForceModel::CollisionCallback::applyForceBidirectional(float, float, float*, int, int,
                                                                                 float*, float*, double) {
  reportMissingCallback();
}

ZyPsGenericCollisionForceModel::ZyPsGenericCollisionForceModel() : callback(new CollisionCallback()) {}

ZyPsGenericCollisionForceModel::ZyPsGenericCollisionForceModel(const ZyPsGenericCollisionForceModel& other)
    : callback(other.callback->clone()) {}

ZyPsGenericCollisionForceModel& ZyPsGenericCollisionForceModel::operator=(const ZyPsGenericCollisionForceModel& other) {
  if (this == &other) return *this;
  CollisionCallback* copy = other.callback->clone();
  delete callback;
  callback = copy;
  return *this;
}

ZyPsGenericCollisionForceModel::~ZyPsGenericCollisionForceModel() { delete callback; }

void ZyPsGenericCollisionForceModel::setCollisionCallback(CollisionCallback* cb) {
  if (!cb || cb == callback) return;
  delete callback;
  callback = cb;
}

// a carries the excess of a closed run over the target T to the next run.
void ZyPsSplitCollisionCells(const ZyPsGrid::Cell* const* cells, uint64_t cellCount, int particleCount,
                             uint64_t unitCount, uint64_t* firstCell, uint64_t* runCellCount) {
  ZY_DEBUG_ASSERT(unitCount >= 1 && cellCount >= unitCount, "ZyPsSplitCollisionCells: fewer cells than units.\n");
  for (uint64_t u = 0; u < unitCount; ++u) firstCell[u] = runCellCount[u] = 0;
  const int64_t target = particleCount / static_cast<int64_t>(unitCount);
  int64_t a = 0;
  uint64_t u = 0;
  uint64_t c = 0;
  while (u < unitCount - 1) {
    a += cells[c]->count;
    ++runCellCount[u];
    ++c;
    if (a >= target || cellCount - c < unitCount - u) {
      a -= target;
      ++u;
      firstCell[u] = c;
    }
  }
  runCellCount[u] = cellCount - c;
}

}  // namespace Zy

namespace Zy {
template class ZyPsCollisionForce<ZyPsSimpleCollisionForceModel>;
template class ZyPsCollisionForce<ZyPsGenericCollisionForceModel>;
template class GatherCollisionForceUnit<ZyPsSimpleCollisionForceModel>;
template class GatherCollisionForceUnit<ZyPsGenericCollisionForceModel>;
}  // namespace Zy
