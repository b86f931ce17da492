// The particle grid base (collision model, binding, rebuild, proximity queries, statistics)
// and the regular grid of nx × ny × nz cells.
#include <Zy/ZyPs3dGrid>

#include <Zy/ZyBridge>
#include <Zy/ZyModelOwner>
#include <Zy/ZyParticleSystem>
#include <Zy/ZyUniverse>
#include <ZyFoundation/ZyLog.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "QelCheck.h"
#include "QelcModel.h"
#include "QelcPs.h"
#include "QelcSpace.h"

namespace Zy {

namespace {

// The particle model lives in world coordinates; the model keeps the pointer and never writes
// through it.
const double kIdentityTransform[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

void clampCoord(int& c, int lo, int hi) { c = std::min(std::max(c, lo), hi); }

// The model answers first under id; an empty list gets it as its one entry.
void setFirstResponseId(QelcModel* model, int id) {
  QelcResponseIDList* ids = QelcModelGetResponseIDs(model);
  if (ids->empty()) ids->resize(1);
  (*ids)[0] = id;
}

}  // namespace

// Detaches the model from a universe that goes first: its space is being destroyed, so the
// model's fields are cleared without calling it.
class ZyPsGrid::UniverseDeleteSubscriber : public ZyBase::Subscriber {
 public:
  UniverseDeleteSubscriber(QelcModel* model, ZyUniverse** universe) : mModel(model), mUniverse(universe) {}
  void notify(int event, ZyBase*) override {
    if (event != ZyBase::kEventDestruction) return;
    mModel->space = nullptr;
    mModel->spaceIndex = -1;
    *mUniverse = nullptr;
  }

 private:
  QelcModel* mModel;
  ZyUniverse** mUniverse;
};

// ---- ZyPsGrid: construction and binding ----

ZyPsGrid::ZyPsGrid()
    : gridMin{-FLT_MAX, -FLT_MAX, -FLT_MAX},
      gridMax{FLT_MAX, FLT_MAX, FLT_MAX},
      reorderParticles(true),
      cells(nullptr),
      firstOccupiedCell(nullptr),
      cellCount(0),
      particleSystem(nullptr),
      cellSize(0.0f),
      upToDate(false),
      cycleBuffer(nullptr),
      cycleLength(0),
      psGeometry(nullptr),
      model(nullptr),
      universe(nullptr),
      outOfGridIndex(0),
      occupiedMin{0, 0, 0},
      occupiedMax{0, 0, 0},
      cellUserData(nullptr),
      cellUserDataSize(0),
      universeSubscriber(nullptr) {
  ZyCollisionDetection_INCREF();
  createQelcModel();
}

ZyPsGrid::~ZyPsGrid() {
  // Out of the space with its pairs' goodbyes, so that the bridge keeps no pair of a freed model;
  // first, so that a goodbye still finds the cells.
  ZyPsGrid::setUniverse(nullptr);
  // The subscriber of a universe that ended first is nobody's any more.
  delete universeSubscriber;
  universeSubscriber = nullptr;
  std::free(cellUserData);
  std::free(cells);
  delete[] cycleBuffer;
  delete[] mCellIndices;
  if (model) {
    QelcSpaceRemoveModel(model);
    QelcModelDestroy(model);
  }
  QelcPsDestroy(psGeometry);
  ZyCollisionDetection_DECREF();
}

void ZyPsGrid::createQelcModel() {
  psGeometry = QelcPsCreate(this);
  model = psGeometry ? QelcModelCreate(&psGeometry->header) : nullptr;
  if (!model) {
    LogError("ZyPsGrid::createQelcModel: cannot create the particle model.\n");
    return;
  }
  QelcModelSetTransformPtr(model, const_cast<double*>(kIdentityTransform));
  QelcModelGetResponseIDs(model)->clear();
  setFirstResponseId(model, ZyUniverse::kResponseParticle);
  setEmptyGeometryBox();
  QelcPsSetPadding(psGeometry, QelcModelGetContactTolerance(model));
}

void ZyPsGrid::registerInternal() {
  if (!particleSystem || !model) return;
  setFirstResponseId(model, particleSystem->responseId);
}

void ZyPsGrid::setEmptyGeometryBox() {
  if (!psGeometry) return;
  const double empty[3] = {kEmptyBoxValue, kEmptyBoxValue, kEmptyBoxValue};
  QelcPsSetBox(psGeometry, empty, empty);
}

void ZyPsGrid::setUniverse(ZyUniverse* u) {
  if (u == universe) return;
  if (universe) {
    if (model && QelcSpaceRemoveModel(model) && universe->getBridge()) universe->getBridge()->updateTransitions();
    universe->removeSubscriber(ZyBase::kEventDestruction, universeSubscriber);
  }
  // Also the subscriber of a universe that went first, which nobody holds any more.
  delete universeSubscriber;
  universeSubscriber = nullptr;
  universe = u;
  if (u) {
    if (model) QelcSpaceInsertModel(u->getQelcSpace(), model);
    universeSubscriber = new (std::nothrow) UniverseDeleteSubscriber(model, &universe);
    if (universeSubscriber)
      u->addSubscriber(ZyBase::kEventDestruction, universeSubscriber);
    else
      LogError("ZyPsGrid::setUniverse: cannot allocate the universe subscriber.\n");
  }
  registerInternal();
}

void ZyPsGrid::setParticleSystem(ZyParticleSystem* ps) { setParticleSystem(ps, true); }

void ZyPsGrid::setParticleSystem(ZyParticleSystem* ps, bool withCycleBuffer) {
  delete[] cycleBuffer;
  cycleBuffer = nullptr;
  particleSystem = ps;
  if (ps && withCycleBuffer) cycleBuffer = new (std::nothrow) int32_t[size_t(ps->capacity) + 1];
  if (ps && withCycleBuffer && !cycleBuffer)
    LogError("ZyPsGrid::setParticleSystem: cannot allocate the cycle buffer of %d entries.\n", ps->capacity + 1);
  // The rebuild's index buffer is had now, so that rebuilds allocate nothing. A hash grid's macro
  // cells (bound without a cycle buffer) never run this rebuild: one buffer per macro cell would
  // cost the capacity in ints for every cell the cloud enters.
  if (ps && withCycleBuffer) cellIndexBuffer(ps->capacity);
  if (model) ::Zy::setParticleSystem(model, ps);
  registerInternal();
}

int32_t* ZyPsGrid::cellIndexBuffer(int count) {
  if (count <= mCellIndexCapacity) return mCellIndices;
  auto* buffer = new (std::nothrow) int32_t[size_t(count)];
  if (!buffer) {
    LogError("ZyPsGrid::updateCellsImpl: cannot allocate the cell indices of %d particles.\n", count);
    return nullptr;
  }
  delete[] mCellIndices;
  mCellIndices = buffer;
  mCellIndexCapacity = count;
  return buffer;
}

void ZyPsGrid::setReorderParticles(bool reorder) { reorderParticles = reorder; }
bool ZyPsGrid::getReorderParticles() const { return reorderParticles; }
uint32_t ZyPsGrid::getMaxCellCount() const { return cellCount; }
bool ZyPsGrid::isUnbounded() const { return false; }

ZyPsGrid::Cell* ZyPsGrid::getOutOfGridCell() const { return cells ? cells + outOfGridIndex : nullptr; }

bool ZyPsGrid::createCellUserData(unsigned int bytesPerCell) {
  if (cellUserData) return false;
  cellUserDataSize = bytesPerCell;
  cellUserData = static_cast<uint8_t*>(std::malloc(std::max<size_t>(size_t(bytesPerCell) * cellCount, 1)));
  return true;
}

void ZyPsGrid::setCellSize(float size) {
  QEL_REFUSE_IN("ZyPsGrid", !(size > 0.0f) || !std::isfinite(size), , "the cell size %g is not finite and > 0.\n",
                double(size));
  cellSize = size;
  upToDate = false;
}

void ZyPsGrid::setContactTolerance(double tolerance) {
  QEL_REFUSE_IN("ZyPsGrid", !std::isfinite(tolerance), , "the tolerance %g is not finite.\n", tolerance);
  if (!model) return;
  QelcPsSetPadding(psGeometry, tolerance);
  QelcModelSetContactTolerance(model, tolerance);
}

double ZyPsGrid::getContactTolerance() const { return model ? QelcModelGetContactTolerance(model) : 0.0; }

void ZyPsGrid::getGridBBox(float* min, float* max) const {
  QEL_REFUSE_IN("ZyPsGrid", !min || !max, , "Output is null.\n");
  for (int a = 0; a < 3; ++a) {
    min[a] = gridMin[a];
    max[a] = gridMax[a];
  }
}

bool ZyPsGrid::getBBox(float* min, float* max) const {
  QEL_REFUSE_IN("ZyPsGrid", !min || !max, false, "Output is null.\n");
  if (!firstOccupiedCell || !psGeometry) {
    for (int a = 0; a < 3; ++a) {
      min[a] = FLT_MAX;
      max[a] = -FLT_MAX;
    }
    return false;
  }
  for (int a = 0; a < 3; ++a) {
    min[a] = float(psGeometry->min[a]);
    max[a] = float(psGeometry->max[a]);
  }
  return true;
}

// ---- ZyPsGrid: the rebuild ----

void ZyPsGrid::updateCellsImpl() {
  // 1. Clear the cells of the last list only.
  for (Cell* c = firstOccupiedCell; c;) {
    Cell* next = c->next;
    c->count = 0;
    c->next = nullptr;
    c = next;
  }
  firstOccupiedCell = nullptr;
  occupiedCells.clear();
  Cell* out = getOutOfGridCell();
  if (!out) return;
  out->count = 0;
  out->next = nullptr;

  ZyParticleSystem* ps = particleSystem;
  ZY_DEBUG_ASSERT(ps, "ZyPsGrid::updateCellsImpl: no particle system bound.\n");
  const int n = ps ? ps->particleCount : 0;
  int32_t* c = n > 0 ? cellIndexBuffer(n) : nullptr;
  if (!c) {
    setEmptyGeometryBox();
    return;
  }
  computeAllCellIndices(c);

  // 2. Count; each newly occupied cell is gathered, then the cells are linked in address order.
  for (int p = 0; p < n; ++p) {
    Cell* cell = cells + c[p];
    if (cell->count++ == 0) occupiedCells.push_back(cell);
  }
  std::sort(occupiedCells.begin(), occupiedCells.end());
  for (size_t i = 0; i + 1 < occupiedCells.size(); ++i) occupiedCells[i]->next = occupiedCells[i + 1];
  firstOccupiedCell = occupiedCells[0];

  // 3. Ranges follow each other from 0; each cursor skips the slots already in place.
  int start = 0;
  for (Cell* cell = firstOccupiedCell; cell; cell = cell->next) {
    cell->start = start;
    start += cell->count;
    int cursor = cell->start;
    while (cursor < start && c[cursor] == cell->index) ++cursor;
    cell->cursor = cursor;
  }

  // 4. Reorder by closing cycles of misplaced particles.
  // The cycle buffer holds capacity + 1 slots, the longest cycle.
  if (reorderParticles && cycleBuffer && n <= ps->capacity) reorder(c);

  // 5. Occupied array without the out-of-grid cell, and the occupied coordinate range.
  if (firstOccupiedCell == out) {
    firstOccupiedCell = nullptr;
    occupiedCells.clear();
  } else if (occupiedCells.back() == out) {
    occupiedCells.pop_back();
    occupiedCells.back()->next = nullptr;
  }
  if (!firstOccupiedCell) {
    setEmptyGeometryBox();
    return;
  }
  for (int a = 0; a < 3; ++a) occupiedMin[a] = occupiedMax[a] = firstOccupiedCell->coord[a];
  for (const Cell* cell : occupiedCells)
    for (int a = 0; a < 3; ++a) {
      occupiedMin[a] = std::min(occupiedMin[a], cell->coord[a]);
      occupiedMax[a] = std::max(occupiedMax[a], cell->coord[a]);
    }

  // 6. Geometry box: one cell beyond the outer faces of the outermost occupied cells,
  //   lo = centre(occupiedMin) - 1.5·cell,  hi = centre(occupiedMax) + 1.5·cell.
  float lo[3], hi[3];
  getCellPos(occupiedMin, lo);
  getCellPos(occupiedMax, hi);
  double min[3], max[3];
  for (int a = 0; a < 3; ++a) {
    min[a] = double(lo[a] - 1.5f * cellSize);
    max[a] = double(hi[a] + 1.5f * cellSize);
  }
  QelcPsSetBox(psGeometry, min, max);
}

// For each cell X in list order, while X still holds a slot whose particle belongs elsewhere,
// follows the chain slot → cursor of the slot's cell until it returns to X, then moves each
// particle one step along the chain. Every cycle goes through the spare record of each block
// (index = the block's record count), so pending particles past particleCount stay intact.
void ZyPsGrid::reorder(const int32_t* c) {
  ZyParticleSystem* ps = particleSystem;
  for (Cell* x = firstOccupiedCell; x; x = x->next) {
    const int xEnd = x->start + x->count;
    while (x->cursor < xEnd) {
      int length = 0;
      int s = x->cursor;
      cycleBuffer[length++] = s;
      Cell* t;
      do {
        t = cells + c[s];
        const int claimed = t->cursor++;
        const int tEnd = t->start + t->count;
        while (t->cursor < tEnd && c[t->cursor] == t->index) ++t->cursor;
        cycleBuffer[length++] = claimed;
        s = claimed;
      } while (t != x);
      cycleLength = length - 1;
      moveCycle(ps);
    }
  }
}

// The particle of slot s(i) moves to s(i+1), i = 0 .. k-1, s(k) = s(0):
//   spare ← s(k-1);  s(i) ← s(i-1) for i = k-1 .. 1;  s(0) ← spare.
void ZyPsGrid::moveCycle(ZyParticleSystem* ps) {
  const int k = cycleLength;
  for (int b = 0; b < ps->persistentStructCount; ++b) {
    ZyStructuredArrays::StructData& block = ps->structData[ps->persistentStructs[b]];
    // A fixed block holds one record for every particle: nothing moves there.
    if (!block.data || block.count < ps->particleCount || block.count < 2) continue;
    const size_t stride = size_t(block.stride);
    unsigned char* base = block.data;
    unsigned char* spare = base + size_t(block.count) * stride;
    std::memcpy(spare, base + size_t(cycleBuffer[k - 1]) * stride, stride);
    for (int i = k - 1; i >= 1; --i)
      std::memcpy(base + size_t(cycleBuffer[i]) * stride, base + size_t(cycleBuffer[i - 1]) * stride, stride);
    std::memcpy(base + size_t(cycleBuffer[0]) * stride, spare, stride);
  }
}

// ---- ZyPsGrid: proximity queries ----

void ZyPsGrid::getProximityCell(const float* min, const float* max, CellList& out) const {
  QEL_REFUSE_IN("ZyPsGrid", !min || !max, , "Input is null.\n");
  bool nan = false;
  for (int a = 0; a < 3; ++a) nan = nan || std::isnan(min[a]) || std::isnan(max[a]);
  QEL_REFUSE_IN("ZyPsGrid", nan, , "the query box is not a number.\n");
  if (!firstOccupiedCell) return;
  int lo[3], hi[3];
  computeCellIndices(min, lo[0], lo[1], lo[2]);
  computeCellIndices(max, hi[0], hi[1], hi[2]);
  for (int a = 0; a < 3; ++a) {
    clampCoord(lo[a], occupiedMin[a], occupiedMax[a]);
    clampCoord(hi[a], occupiedMin[a], occupiedMax[a]);
  }
  if (lo[0] > hi[0]) return;
  for (int i = lo[0]; i <= hi[0]; ++i)
    for (int j = lo[1]; j <= hi[1]; ++j)
      for (int k = lo[2]; k <= hi[2]; ++k) {
        Cell* cell = cells + computeCellIndex(i, j, k);
        if (cell->count > 0) out.push_back(cell);
      }
}

void ZyPsGrid::getProximityCell(const float* position, float radius, CellList& out) const {
  QEL_REFUSE_IN("ZyPsGrid", !position, , "Input is null.\n");
  const float min[3] = {position[0] - radius, position[1] - radius, position[2] - radius};
  const float max[3] = {position[0] + radius, position[1] + radius, position[2] + radius};
  getProximityCell(min, max, out);
}

void ZyPsGrid::getProximityCell(const Cell* cell, float radius, CellList& out) const {
  QEL_REFUSE_IN("ZyPsGrid", !cell, , "the cell is null.\n");
  float centre[3] = {0.0f, 0.0f, 0.0f};
  getCellPos(cell->coord, centre);
  getProximityCell(centre, radius + cellSize, out);
}

// ---- ZyPsGrid: statistics ----

void ZyPsGrid::printStats() const {
  LogTrace("ParticleSystem %s grid stats: \n", particleSystem ? particleSystem->getName() : "");
  if (isUnbounded())
    LogTrace("  number of occupied cells = %d, total cell count is unbounded \n", int(occupiedCells.size()));
  else
    LogTrace("  number of occupied cells = %d, total cell count is %d \n", int(occupiedCells.size()),
             int(cellCount) - 1);
  const Cell* out = getOutOfGridCell();
  LogTrace("  number of particles outside the grid is = %d \n", out ? out->count : 0);
  if (firstOccupiedCell) {
    int least = 1000000000, most = 0, total = 0;
    for (const Cell* cell = firstOccupiedCell; cell; cell = cell->next) {
      least = std::min(least, cell->count);
      most = std::max(most, cell->count);
      total += cell->count;
    }
    LogTrace("  minimum particle count in a cell = %d \n", least);
    LogTrace("  maximum particle count in a cell = %d \n", most);
    LogTrace("  average particle count in a cell = %d \n", total / int(occupiedCells.size()));
  }
  LogTrace("\n\n");
}

// ---- ZyPs3dGrid ----

ZyPs3dGrid::ZyPs3dGrid(const ZyMath::Vector3T<double>& centre, const unsigned int* cellsPerAxis, double size)
    : invCellSize(0.0f), halfCellSize(0.0f), dims{0, 0, 0} {
  const bool finiteCentre = std::isfinite(centre[0]) && std::isfinite(centre[1]) && std::isfinite(centre[2]);
  const float cell = float(size);
  uint64_t count = 1;
  const char* fault = nullptr;
  if (!cellsPerAxis)
    fault = "the cell counts are null";
  else if (!cellsPerAxis[0] || !cellsPerAxis[1] || !cellsPerAxis[2])
    fault = "a cell count is 0";
  else if (!(cell > 0.0f) || !std::isfinite(cell))
    fault = "the cell size is not finite and > 0";
  else if (!std::isfinite(1.0f / cell))
    fault = "the cell size has no finite inverse";
  else if (!finiteCentre)
    fault = "the centre is not finite";
  else {
    count = uint64_t(cellsPerAxis[0]) * cellsPerAxis[1] * cellsPerAxis[2] + 1;
    if (count > kMaxCellCount) fault = "the cell count passes the limit";
    for (int a = 0; a < 3 && !fault; ++a) {
      const double w = double(cellsPerAxis[a]) * size;
      const float lo = float(centre[a] - w / 2);
      if (!std::isfinite(lo) || !std::isfinite(lo + float(w))) fault = "the grid box is not finite in single precision";
    }
  }
  if (fault) {
    // Only the out-of-grid cell: every particle lies outside.
    QelRefuseIn("ZyPs3dGrid", __func__, "%s; the grid has no cells.\n", fault);
    count = 1;
    for (int a = 0; a < 3; ++a) gridMin[a] = gridMax[a] = finiteCentre ? float(centre[a]) : 0.0f;
  } else {
    for (int a = 0; a < 3; ++a) {
      dims[a] = cellsPerAxis[a];
      const double w = double(dims[a]) * size;
      gridMin[a] = float(centre[a] - w / 2);
      gridMax[a] = gridMin[a] + float(w);
    }
    cellSize = cell;
    invCellSize = 1.0f / cell;
    halfCellSize = cell * 0.5f;
  }
  cellCount = uint32_t(count);
  cells = static_cast<Cell*>(std::calloc(count, sizeof(Cell)));
  if (!cells) {
    ZyAssertImplementation("zy/src/ZyPsGrid", 640, "cells != NULL",
                           "ZyPs3dGrid::CONSTRUCTOR: could not allocate memory for cell array. Target cell count "
                           "was %d.\n",
                           int(cellCount));
    cellCount = 0;
    dims[0] = dims[1] = dims[2] = 0;
    return;
  }
  outOfGridIndex = int32_t(cellCount - 1);
  for (uint32_t k = 0; k < dims[2]; ++k)
    for (uint32_t j = 0; j < dims[1]; ++j)
      for (uint32_t i = 0; i < dims[0]; ++i) {
        const int index = computeCellIndex(int(i), int(j), int(k));
        Cell& c = cells[index];
        c.index = c.id = index;
        c.coord[0] = int(i);
        c.coord[1] = int(j);
        c.coord[2] = int(k);
        c.grid = this;
      }
  Cell& out = cells[outOfGridIndex];
  out.index = outOfGridIndex;
  out.id = 0;
  out.coord[0] = out.coord[1] = out.coord[2] = ZyPs::getMaxCoordinate();
  out.grid = this;
}

ZyPs3dGrid::~ZyPs3dGrid() = default;

// Inside when gridMin ≤ p < gridMax on every axis and i < nx, j < ny, k < nz (NaN fails the
// first test):  i = trunc((p.x - gridMin.x)·invCellSize), index = (k·ny + j)·nx + i.
int ZyPs3dGrid::computeCellIndex(const float* p) const {
  QEL_REFUSE_IN("ZyPs3dGrid", !p, outOfGridIndex, "Input is null.\n");
  int c[3];
  for (int a = 0; a < 3; ++a) {
    if (!(p[a] >= gridMin[a] && p[a] < gridMax[a])) return outOfGridIndex;
    // Compared before the conversion, so that no value outside the int range is converted.
    const float t = (p[a] - gridMin[a]) * invCellSize;
    if (!(t >= 0.0f && t < float(dims[a]))) return outOfGridIndex;
    c[a] = int(t);
  }
  return computeCellIndex(c[0], c[1], c[2]);
}

int ZyPs3dGrid::computeCellIndex(int i, int j, int k) const {
  return int((uint32_t(k) * dims[1] + uint32_t(j)) * dims[0] + uint32_t(i));
}

void ZyPs3dGrid::computeCellIndices(const float* p, int& i, int& j, int& k) const {
  if (!p) i = j = k = 0;
  QEL_REFUSE_IN("ZyPs3dGrid", !p, , "Input is null.\n");
  int c[3];
  for (int a = 0; a < 3; ++a) {
    const int last = int(dims[a]) - 1;
    if (p[a] >= gridMax[a])
      c[a] = last;
    else if (p[a] > gridMin[a]) {
      const float t = (p[a] - gridMin[a]) * invCellSize;
      c[a] = t < float(dims[a]) ? std::min(int(t), last) : last;
    } else
      c[a] = 0;  // below the box, and NaN
  }
  i = c[0];
  j = c[1];
  k = c[2];
}

ZyPsGrid::Cell* ZyPs3dGrid::getCellAtPos(const float* p) const {
  const int index = computeCellIndex(p);
  return index == outOfGridIndex ? nullptr : cells + index;
}

void ZyPs3dGrid::getCellPos(const int* coord, float* centre) const {
  QEL_REFUSE_IN("ZyPs3dGrid", !coord || !centre, , "Input or output is null.\n");
  for (int a = 0; a < 3; ++a) centre[a] = float(coord[a]) * cellSize + gridMin[a] + halfCellSize;
}

void ZyPs3dGrid::getCellPos(int index, float* centre) const {
  QEL_REFUSE_IN("ZyPs3dGrid", index < 0 || uint32_t(index) >= cellCount, , "the cell index %d is not below %u.\n",
                index, cellCount);
  getCellPos(cells[index].coord, centre);
}

void ZyPs3dGrid::getCellPos(const Cell* cell, float* centre) const {
  QEL_REFUSE_IN("ZyPs3dGrid", !cell, , "the cell is null.\n");
  getCellPos(cell->index, centre);
}

void ZyPs3dGrid::getCellBBox(const Cell* cell, double* min, double* max) const {
  QEL_REFUSE_IN("ZyPs3dGrid", !cell || !min || !max, , "Input or output is null.\n");
  float centre[3] = {0.0f, 0.0f, 0.0f};
  getCellPos(cell, centre);
  for (int a = 0; a < 3; ++a) {
    min[a] = double(centre[a] - halfCellSize);
    max[a] = double(centre[a] + halfCellSize);
  }
}

void ZyPs3dGrid::setGridPosition(const double* centre) {
  QEL_REFUSE_IN("ZyPs3dGrid", !centre, , "Input is null.\n");
  QEL_REFUSE_IN("ZyPs3dGrid", !std::isfinite(centre[0]) || !std::isfinite(centre[1]) || !std::isfinite(centre[2]), ,
                "the centre is not finite.\n");
  for (int a = 0; a < 3; ++a) {
    const float h = (gridMax[a] - gridMin[a]) * 0.5f;
    gridMin[a] = float(centre[a]) - h;
    gridMax[a] = float(centre[a]) + h;
  }
  upToDate = false;
}

void ZyPs3dGrid::getGridPosition(double* centre) const {
  QEL_REFUSE_IN("ZyPs3dGrid", !centre, , "Output is null.\n");
  for (int a = 0; a < 3; ++a) centre[a] = double((gridMin[a] + gridMax[a]) / 2);
}

void ZyPs3dGrid::setCellSize(float size) {
  QEL_REFUSE_IN("ZyPs3dGrid", !(size > 0.0f) || !std::isfinite(size), , "the cell size %g is not finite and > 0.\n",
                double(size));
  QEL_REFUSE_IN("ZyPs3dGrid", !std::isfinite(1.0f / size), , "the cell size %g has no finite inverse.\n",
                double(size));
  ZyPsGrid::setCellSize(size);
  invCellSize = 1.0f / size;
  halfCellSize = size * 0.5f;
}

void ZyPs3dGrid::computeAllCellIndices(int* out) {
  ZyParticleSystem* ps = particleSystem;
  const VectorAccessor position(ps, ps->positionIndex);
  for (int p = 0; p < ps->particleCount; ++p) out[p] = computeCellIndex(position[p]);
}

}  // namespace Zy
