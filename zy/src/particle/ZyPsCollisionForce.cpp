/*
 * Supplies the non-template side of particle collision forces: the two force models and the
 * helpers that prepare grid cells for them. The generic model owns a callback and clones it
 * whenever the model is copied. The helpers split a cell list into one contiguous run per work
 * unit, group particle indices by cell, and drop cells beyond reach of a given cell. The
 * instantiations at the end tie both models to the force and its gather unit.
 */
#include <Zy/ZyPsCollisionForce>
#include <ZyFoundation/ZyLog.h>

#include <algorithm>
#include <cmath>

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

// Yields a fresh base callback, which only logs, so a callback type with its own behaviour needs
// its own clone() to survive a copy of the model.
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
  // Cloning comes before the delete, so a clone that throws leaves the model with its old
  // callback.
  CollisionCallback* copy = other.callback->clone();
  delete callback;
  callback = copy;
  return *this;
}

ZyPsGenericCollisionForceModel::~ZyPsGenericCollisionForceModel() { delete callback; }

void ZyPsGenericCollisionForceModel::setCollisionCallback(CollisionCallback* cb) {
  // The model deletes the callback later, so cb must come from new and belong to no other model.
  // Ignoring null keeps callback non-null; ignoring the current one avoids keeping a pointer just
  // deleted.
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
    // A run closes at the target, or when the cells left are just enough to give each later unit
    // one. With counts 5, 1, 3, 3 and 12 particles over three units, the target is 4 and the runs
    // hold 5, 4 and 3 particles.
    if (a >= target || cellCount - c < unitCount - u) {
      a -= target;
      ++u;
      firstCell[u] = c;
    }
  }
  runCellCount[u] = cellCount - c;
}

// Both cells have edge w: the gap along axis a is max(0, |c'_a - c_a| - w). A particle may sit a
// few ulps outside its cell's box, so the reach grows by a margin relative to it and to the size
// of the coordinates.
const int32_t* ZyPsSortParticlesByCell(ZyPsGrid& grid, int particleCount, std::vector<int32_t>& cellOfParticle,
                                       std::vector<int32_t>& particleOfSlot) {
  const size_t n = static_cast<size_t>(particleCount);
  cellOfParticle.resize(n);
  particleOfSlot.resize(n);
  grid.computeAllCellIndices(cellOfParticle.data());
  for (size_t p = 0; p < n; ++p) particleOfSlot[p] = static_cast<int32_t>(p);
  const int32_t* cellOf = cellOfParticle.data();
  // Ties break on the particle index, so the order is fully determined although std::sort is not
  // stable.
  std::sort(particleOfSlot.begin(), particleOfSlot.end(),
            [cellOf](int32_t a, int32_t b) { return cellOf[a] < cellOf[b] || (cellOf[a] == cellOf[b] && a < b); });
  return particleOfSlot.data();
}

void ZyPsDropFarCells(const ZyPsGrid& grid, const ZyPsGrid::Cell* cell, float reach, ZyPsGrid::CellList& cells) {
  const float w = grid.getCellSize();
  float centre[3];
  grid.getCellPos(cell, centre);
  const float size = std::max({std::fabs(centre[0]), std::fabs(centre[1]), std::fabs(centre[2])}) + w;
  // With w = 1, reach = 1 and centre (10, 0, 0), size is 11 and limit about 1.00101. A cell at
  // (12, 0, 0) has gap 1 and stays; one at (12, 2, 0) has a squared gap of 2 and goes.
  const float limit = reach * (1.0f + 1e-3f) + 1e-6f * size;
  size_t kept = 0;
  for (size_t k = 0; k < cells.size(); ++k) {
    float other[3];
    grid.getCellPos(cells[k], other);
    float gap2 = 0.0f;
    for (int a = 0; a < 3; ++a) {
      const float gap = std::max(0.0f, std::fabs(other[a] - centre[a]) - w);
      gap2 += gap * gap;
    }
    if (gap2 <= limit * limit) cells[kept++] = cells[k];
  }
  cells.resize(kept);
}

}  // namespace Zy

namespace Zy {
template class ZyPsCollisionForce<ZyPsSimpleCollisionForceModel>;
template class ZyPsCollisionForce<ZyPsGenericCollisionForceModel>;
template class GatherCollisionForceUnit<ZyPsSimpleCollisionForceModel>;
template class GatherCollisionForceUnit<ZyPsGenericCollisionForceModel>;
}  // namespace Zy
