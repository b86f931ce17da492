/*
 * Sorts particles into a lattice of macro cells, which are found by hashed coordinate, made on
 * demand and each divided into a regular grid of micro cells. A rebuild makes one record per
 * particle and sorts the records by macro coordinate, then sorts each macro cell's run by micro
 * index while gathering the particle data in that order, and at last copies the data back to the
 * system. The phases share hashData, runCounts and occupiedMacroCoords, so they work only in that
 * order. Binding a built particle system sizes these records and the sorted copy. With enough
 * threads and particles, work units share out the runs.
 */
#include <Zy/ZyFrame>
#include <Zy/ZyParticleSystem>
#include <Zy/ZyPs3dHashGrid>
#include <Zy/ZyStructuredArrays>
#include <ZyFoundation/ZyLog.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "QelCheck.h"
#include "QelcPs.h"

namespace Zy {

namespace {

constexpr const char* kScope = "ZyPs3dHashGrid";
// Fixed cost of one macro cell in the least-load assignment, besides its particles.
constexpr int kMacroCellLoad = 100;
// Out-of-order records the broad phase inserts one by one before it sorts once at the end.
constexpr int kMaxInsertions = 64;

bool lessByCoord(const ZyPs3dHashGrid::HashData& a, const ZyPs3dHashGrid::HashData& b) { return a.coord < b.coord; }

// The order the one-by-one insertion produces: coordinate, then particle order.
bool lessByCoordThenParticle(const ZyPs3dHashGrid::HashData& a, const ZyPs3dHashGrid::HashData& b) {
  if (a.coord != b.coord) return a.coord < b.coord;
  return a.particle < b.particle;
}

bool lessByMicroIndex(const ZyPs3dHashGrid::HashData& a, const ZyPs3dHashGrid::HashData& b) {
  return a.microIndex < b.microIndex;
}

// Three-way partitioning quicksort (Bentley and McIlroy) of records l .. r by micro index; the
// pivot is the last record, equal keys gather at the ends and then move to the middle. The
// smaller of the two parts recurses and the larger continues the loop, so the depth stays
// logarithmic on a nearly sorted run (whose last record splits off little); the parts are
// disjoint, so the order they are sorted in does not change the result.
void sortByMicroIndex(ZyPs3dHashGrid::HashData* a, int l, int r) {
  while (l < r) {
    const int v = a[r].microIndex;
    int i = l - 1, j = r, p = l - 1, q = r;
    for (;;) {
      while (a[++i].microIndex < v) {
      }
      // The scan from the left stops at the latest on the pivot in a[r]; the scan from the right
      // has no such stop and needs the test against l.
      while (v < a[--j].microIndex)
        if (j == l) break;
      if (i >= j) break;
      std::swap(a[i], a[j]);
      if (a[i].microIndex == v) std::swap(a[++p], a[i]);
      if (a[j].microIndex == v) std::swap(a[j], a[--q]);
    }
    // Puts the pivot between the parts, then the two loops bring the equal keys next to it. For
    // keys 2, 1, 2 the scan ends with 1, 2, 2 and i = 1; after the moves j = 0 and i = 3, so only
    // the 1 is left over and neither part needs more work.
    std::swap(a[i], a[r]);
    j = i - 1;
    i = i + 1;
    for (int k = l; k <= p; ++k, --j) std::swap(a[k], a[j]);
    for (int k = r - 1; k >= q; --k, ++i) std::swap(a[i], a[k]);
    if (j - l < r - i) {
      sortByMicroIndex(a, l, j);
      l = i;
    } else {
      sortByMicroIndex(a, i, r);
      r = j;
    }
  }
}

bool isFinite3(const float* p) { return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]); }

// floor(q) as an int, saturated to the coordinate range (NaN gives the low end).
int clampedCoord(float q) {
  const float lo = float(ZyPs::getMinCoordinate());
  const float hi = float(ZyPs::getMaxCoordinate());
  if (!(q >= lo)) return ZyPs::getMinCoordinate();
  if (q > hi) return ZyPs::getMaxCoordinate();
  return static_cast<int>(std::floor(q));
}

// A count of 1 means one value shared by the whole system, so the stride becomes 0 and each index
// reads that same element.
const float* particlePosition(const ZyParticleSystem* ps, int i) {
  const ZyStructuredArrays::SingleData& d = ps->singleData[ps->positionIndex];
  const int stride = d.count == 1 ? 0 : d.stride;
  return reinterpret_cast<const float*>(d.data + static_cast<ptrdiff_t>(i) * stride);
}

}  // namespace

// ---- MacroCell ----

ZyPs3dHashGrid::MacroCell::MacroCell(const ZyMath::Vector3T<double>& centre, const unsigned int* dims, double size)
    : ZyPs3dGrid(centre, dims, size) {}

void ZyPs3dHashGrid::MacroCell::setParticleSystem(ZyParticleSystem* ps) { ZyPsGrid::setParticleSystem(ps, false); }

// Turns records first .. last, both inclusive, into cells of this macro cell and gathers their
// particle data into target. A cell's start is its place in the sorted order, and ids count up
// from idBase. A run at 10 .. 14 with micro indices 3, 3, 7, 7, 7 gives cell 3 start 10, count 2,
// id 10 and cell 7 start 12, count 3, id 11. A run never has more cells than records, so ids based
// on the run's first record do not clash between macro cells.
void ZyPs3dHashGrid::MacroCell::updateCells(HashData* records, int first, int last, int idBase,
                                            ZyStructuredArrays* target) {
  // The cells linked last time; their next fields may run on into another macro cell.
  for (Cell* c : occupiedCells) {
    c->count = 0;
    c->next = nullptr;
  }
  firstOccupiedCell = nullptr;
  occupiedCells.clear();
  cells[outOfGridIndex].count = 0;
  if (!particleSystem || particleSystem->particleCount == 0) return;

  // A run still in micro order from the last rebuild (the usual case) keeps it: the sort
  // would only shuffle equal keys, which it leaves in no promised order anyway.
  if (!std::is_sorted(records + first, records + last + 1, lessByMicroIndex)) sortByMicroIndex(records, first, last);
  const ZyStructuredArrays* from = particleSystem;
  Cell* previous = nullptr;
  for (int i = first; i <= last; ++i) {
    Cell* c = &cells[records[i].microIndex];
    // A zero count marks the first record of a cell. This holds only because the counts were reset
    // above and the sort put equal micro indices side by side.
    if (c->count == 0) {
      c->start = i;
      c->grid = this;
      c->id = previous ? previous->id + 1 : idBase;
      if (previous) {
        previous->next = c;
        for (int a = 0; a < 3; ++a) {
          occupiedMin[a] = std::min(occupiedMin[a], c->coord[a]);
          occupiedMax[a] = std::max(occupiedMax[a], c->coord[a]);
        }
      } else {
        firstOccupiedCell = c;
        for (int a = 0; a < 3; ++a) occupiedMin[a] = occupiedMax[a] = c->coord[a];
      }
      occupiedCells.push_back(c);
      previous = c;
    }
    ++c->count;
    // Reads the system's arrays and writes only slots first .. last of target. Runs do not
    // overlap, so several macro cells can be filled at the same time without a lock.
    copyRecords(target, from, from->persistentStructs, from->persistentStructCount, i, 1, records[i].particle);
  }

  // One cell beyond the outer faces of the outermost occupied cells.
  float lo[3], hi[3];
  getCellPos(occupiedMin, lo);
  getCellPos(occupiedMax, hi);
  double boxMin[3], boxMax[3];
  for (int a = 0; a < 3; ++a) {
    // Half a cell from the centre to the face plus one whole cell: with cell size 2 and the lowest
    // centre at 5, the face is at 4 and the box starts at 2.
    boxMin[a] = lo[a] - 1.5f * cellSize;
    boxMax[a] = hi[a] + 1.5f * cellSize;
  }
  QelcPsSetBox(psGeometry, boxMin, boxMax);
}

// ---- UpdateCellsWorkUnit ----

void ZyPs3dHashGrid::UpdateCellsWorkUnit::process() {
  // The threaded path has turned runCounts into exclusive ends by now: counts 3, 2, 4 have become
  // 3, 5, 9, so run 1 covers records 3 and 4. Each unit is run twice per rebuild, and the sorted
  // flag tells the two passes apart.
  const int* ends = grid->runCounts.data();
  if (!sorted) {
    for (size_t k = 0; k < runs.size(); ++k) {
      const int r = runs[k];
      const int start = r ? ends[r - 1] : 0;
      assignedCells[k]->updateCells(hashData, start, ends[r] - 1, start, sortedArrays);
    }
    sorted = true;
    return;
  }
  // The second pass overwrites the system's arrays. A sorted slot may have come from anywhere in
  // them, so no unit may get here while another is still gathering in its first pass.
  ZyParticleSystem* ps = grid->particleSystem;
  for (size_t k = 0; k < runs.size(); ++k) {
    const int r = runs[k];
    const int start = r ? ends[r - 1] : 0;
    copyRecords(ps, sortedArrays, ps->persistentStructs, ps->persistentStructCount, start, ends[r] - start, start);
  }
  // Emptied for the next rebuild; with the load back at 0, the least-load choice starts even
  // again.
  runs.clear();
  assignedCells.clear();
  load = 0;
  sorted = false;
}

// ---- Construction ----

ZyPs3dHashGrid::ZyPs3dHashGrid(const ZyMath::Vector3T<double>& position, const unsigned int* dims, float size,
                               int poolSize)
    : macroCells(new MacroCellMap(10, 1.0f)),
      macroCellPool(sizeof(MacroCell), poolSize > 0 ? static_cast<unsigned long>(poolSize) : 1ul, 0),
      hashData(nullptr),
      sortedArrays(nullptr),
      bounded(false),
      checkAllPositions(false),
      outOfGridCell{},
      minParticlesPerThread(100),
      minMacroCellsPerThread(1),
      workUnitHeap(new ZyArray<UpdateCellsWorkUnit*>),
      cellUserDataCreated(false) {
  const unsigned int one[3] = {1, 1, 1};
  ZyMath::Vector3T<double> centre = position;
  const bool finiteCentre = std::isfinite(position[0]) && std::isfinite(position[1]) && std::isfinite(position[2]);
  // A macro cell is a regular grid: its cells and the out-of-grid cell must fit its limit.
  const bool dimsOk = dims && dims[0] && dims[1] && dims[2] &&
                      uint64_t(dims[0]) * dims[1] * dims[2] < ZyPs3dGrid::kMaxCellCount;
  // The negated size test also refuses NaN. A refused grid is still built, with harmless values,
  // so that its methods can run.
  if (!dimsOk || !(size > 0.0f) || !std::isfinite(size) || !finiteCentre || poolSize < 0) {
    QelRefuseIn(kScope, kScope,
                "micro dimensions must be positive with fewer than %llu cells, the cell size finite and > 0, the "
                "position finite and the pool size not negative.\n",
                static_cast<unsigned long long>(ZyPs3dGrid::kMaxCellCount));
    // Safe values for the arithmetic; the box below keeps every particle out of grid.
    mRefused = true;
    dims = one;
    size = 1.0f;
    centre = ZyMath::Vector3T<double>(0.0, 0.0, 0.0);
    poolSize = 0;
  }
  microCellSize = size;
  cellSize = size;
  invMicroCellSize = 1.0f / size;
  // Macro cell (0, 0, 0) is centred on the given position and the others follow at steps of
  // macroExtent. With 8 cells of size 0.5 around 1, the width is 4, macroMin is -1 and macroMax is
  // 3.
  for (int a = 0; a < 3; ++a) {
    gridPosition[a] = static_cast<float>(centre[a]);
    microDims[a] = dims[a];
    const float w = static_cast<float>(dims[a]) * size;
    macroMin[a] = static_cast<float>(centre[a]) - w * 0.5f;
    macroMax[a] = w + macroMin[a];
    macroExtent[a] = macroMax[a] - macroMin[a];
  }
  // Must follow the sizes and gridPosition, because createMacroCell builds its cells from them.
  createMacroCellPool(poolSize);
  if (mRefused) {
    // A NaN box: every box test fails, so every particle goes out of grid.
    for (int a = 0; a < 3; ++a) gridMin[a] = gridMax[a] = std::nanf("");
    computeNumericLimitMacroCoords(innerMin, innerMax);
    outOfGridCoord.set(innerMax.x + 1, innerMax.y + 1, innerMax.z + 1);
    // Both flags are needed: with bounded alone, a particle whose macro coordinate lies in the
    // inner range would skip the box test.
    bounded = true;
    checkAllPositions = true;
    return;
  }
  // The widest box there is. setGridBBox cuts it to the coordinate limits, and a box equal to
  // those limits leaves the grid unbounded.
  const double lo[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
  const double hi[3] = {FLT_MAX, FLT_MAX, FLT_MAX};
  setGridBBox(lo, hi);
}

ZyPs3dHashGrid::~ZyPs3dHashGrid() {
  // A macro cell is either in the map or on the free list, not in both, so these two loops give
  // each one back to the pool once.
  for (MacroCellMap::CellIterator it = macroCells->begin(); !it.atEnd(); ++it) destroyMacroCell((*it)->value);
  for (MacroCell* m : freeMacroCells) destroyMacroCell(m);
  delete macroCells;
  std::free(hashData);
  delete sortedArrays;
  clearWorkUnits();
  delete workUnitHeap;
}

ZyPs3dHashGrid::MacroCell* ZyPs3dHashGrid::createMacroCell() {
  void* slot = macroCellPool.getStructSize() >= sizeof(MacroCell) ? macroCellPool._get() : nullptr;
  if (!slot) {
    LogError("ZyPs3dHashGrid::createMacroCell: could not allocate a macro cell.\n");
    return nullptr;
  }
  const ZyMath::Vector3T<double> centre(gridPosition[0], gridPosition[1], gridPosition[2]);
  auto* m = ::new (slot) MacroCell(centre, microDims, microCellSize);
  // A macro cell can be made in the middle of a rebuild, so it must get the same binding and cell
  // user data as those made earlier.
  if (particleSystem) m->setParticleSystem(particleSystem);
  if (cellUserDataCreated) m->createCellUserData(cellUserDataSize);
  return m;
}

void ZyPs3dHashGrid::createMacroCellPool(int poolSize) {
  for (int i = 0; i < poolSize; ++i)
    if (MacroCell* m = createMacroCell()) freeMacroCells.push_back(m);
  // Room for every macro cell of the pool in the map and the per-rebuild arrays, so that a
  // cloud that stays within the pool asks for no memory however it moves.
  const size_t room = static_cast<size_t>(poolSize);
  macroCells->reserve(room);
  occupiedMacroCoords.reserve(room);
  runCounts.reserve(room);
}

void ZyPs3dHashGrid::destroyMacroCell(MacroCell* macroCell) { macroCellPool.put(macroCell); }

void ZyPs3dHashGrid::clearWorkUnits() {
  // workUnits owns the units; the heap holds the same pointers in another order and would dangle
  // if it were not cleared too.
  for (UpdateCellsWorkUnit* u : workUnits) delete u;
  workUnits.clear();
  workUnitHeap->clear();
}

// ---- Grid box ----

void ZyPs3dHashGrid::setGridBBox(const double* min, const double* max) {
  QEL_REFUSE_IN(kScope, !min || !max, , "Input is null.\n");
  QEL_REFUSE_IN(kScope,
                !std::isfinite(min[0]) || !std::isfinite(min[1]) || !std::isfinite(min[2]) ||
                    !std::isfinite(max[0]) || !std::isfinite(max[1]) || !std::isfinite(max[2]),
                , "the box must be finite.\n");
  QEL_REFUSE_IN(kScope, mRefused, , "the grid was built from bad arguments.\n");

  float limitMin[3], limitMax[3];
  computeNumericLimitGridBBox(limitMin, limitMax);
  // The two corners may come swapped on any axis: 5 and -3 give the range -3 .. 5.
  for (int a = 0; a < 3; ++a) {
    // Clamped in double, so that the conversion to float stays in range.
    const double lo = std::min(min[a], max[a]);
    const double hi = std::max(min[a], max[a]);
    gridMin[a] = static_cast<float>(std::max(lo, double(limitMin[a])));
    gridMax[a] = static_cast<float>(std::min(hi, double(limitMax[a])));
  }
  innerMin = computeCoord3D(gridMin);
  innerMax = computeCoord3D(gridMax);
  // Taken from the corner cells before the narrowing below, and it has to be. With macro cells 4
  // wide starting at -2, a box of -3 .. 9 has its corners in cells -1 and 2, so the out-of-grid
  // coordinate is 3. The narrowing leaves 0 .. 1; one past that would be 2, a macro cell that
  // still lies partly in the box and can hold particles.
  outOfGridCoord.set(innerMax.x + 1, innerMax.y + 1, innerMax.z + 1);

  float lo[3], hi[3];
  const int* inner[2] = {&innerMin.x, &innerMax.x};
  const float* corner[2] = {gridMin, gridMax};
  const double* given[2] = {min, max};
  // Checks that the macro cell computed for each corner really contains it. A miss is only logged;
  // the narrowing below then corrects the inner range.
  for (int side = 0; side < 2; ++side) {
    const int* c = inner[side];
    getMacroCellBBox(lo, hi, c[0], c[1], c[2]);
    bool inside = true;
    for (int a = 0; a < 3; ++a)
      inside = inside && std::min(lo[a], hi[a]) <= corner[side][a] && corner[side][a] <= std::max(lo[a], hi[a]);
    if (!inside)
      LogError(side == 0 ? "ZyPs3dHashGrid::setGridBBox: Overflow or underflow error during computation of boundary "
                           "coords (%d,%d,%d) for bboxMin (%.2f,%.2f,%.2f).\n"
                         : "ZyPs3dHashGrid::setGridBBox: Overflow or underflow error during computation of boundary "
                           "coords (%d,%d,%d) for bboxMax (%.2f,%.2f,%.2f).\n",
               c[0], c[1], c[2], given[side][0], given[side][1], given[side][2]);
  }

  // Narrow [innerMin, innerMax] to the macro cells wholly inside the box. Usually one step at
  // most; after an overflow above, as many as it takes.
  ZyCoord3D limitLo, limitHi;
  computeNumericLimitMacroCoords(limitLo, limitHi);
  int* in[2] = {&innerMin.x, &innerMax.x};
  const int lowest[3] = {limitLo.x, limitLo.y, limitLo.z};
  const int highest[3] = {limitHi.x, limitHi.y, limitHi.z};
  for (int a = 0; a < 3; ++a) {
    int& first = in[0][a];
    int& last = in[1][a];
    // The limits allow one step past either end, so that a range with no whole macro cell can be
    // written as first > last and both loops come to an end.
    first = std::clamp(first, lowest[a], highest[a] + 1);
    last = std::clamp(last, lowest[a] - 1, highest[a]);
    auto low = [&](int c) { return float(c) * macroExtent[a] + macroMin[a]; };
    auto high = [&](int c) { return float(c) * macroExtent[a] + macroMax[a]; };
    while (first <= highest[a] && low(first) < gridMin[a]) ++first;
    while (last >= lowest[a] && high(last) > gridMax[a]) --last;
  }
  // The coordinates were changed through references and not through set(), so a code derived from
  // the old values must be dropped.
  innerMin.invalidateCode();
  innerMax.invalidateCode();
  // If no macro cell lies wholly inside the box on some axis, no particle may skip the exact
  // position test.
  checkAllPositions = innerMax.x < innerMin.x || innerMax.y < innerMin.y || innerMax.z < innerMin.z;
  // Smaller than the whole range of macro coordinates. (That range's own box ends on the low
  // face of the last coordinate, so its inner range never reaches limitHi: compared as boxes.)
  bounded = false;
  for (int a = 0; a < 3; ++a) bounded = bounded || gridMin[a] > limitMin[a] || gridMax[a] < limitMax[a];
}

// ---- Binding ----

void ZyPs3dHashGrid::setParticleSystem(ZyParticleSystem* ps) {
  // Null is ignored and leaves the present binding in place. A system that is not built yet is
  // only remembered; _doUpdateCells binds it at the first rebuild after it has been built.
  if (!ps) return;
  if (!ps->built) {
    mPendingSystem = ps;
    return;
  }
  mPendingSystem = nullptr;
  // At least one record: realloc with zero bytes may return null, which would be taken for a
  // failure below.
  const size_t records = ps->capacity > 0 ? static_cast<size_t>(ps->capacity) : 1;
  void* grown = std::realloc(static_cast<void*>(hashData), records * sizeof(HashData));
  if (!grown) {
    LogError("ZyPs3dHashGrid::setParticleSystem: Failed to reallocate enough memory.\n");
    // Unbound: the old records are kept, no particle is sorted until a bind succeeds.
    for (MacroCellMap::CellIterator it = macroCells->begin(); !it.atEnd(); ++it)
      (*it)->value->setParticleSystem(nullptr);
    for (MacroCell* m : freeMacroCells) m->setParticleSystem(nullptr);
    ZyPsGrid::setParticleSystem(nullptr, false);
    return;
  }
  hashData = static_cast<HashData*>(grown);
  delete sortedArrays;
  // The target for gathered data, made from the system's own arrays. copyRecords uses the source's
  // stride on both sides, so the two must have the same block layout.
  sortedArrays = new ZyStructuredArrays(*ps);

  ZyFrame* frame = ZyFrame::currentInstance();
  const int threads = frame ? frame->getMaxThreadCount() : 1;
  // With an unchanged thread count the units are kept and only their pointers renewed, since both
  // arrays were just replaced. With one thread no units are made, and their absence keeps
  // _narrowPhase serial.
  if (threads > 1 && workUnits.size() == static_cast<size_t>(threads)) {
    for (UpdateCellsWorkUnit* u : workUnits) {
      u->hashData = hashData;
      u->sortedArrays = sortedArrays;
    }
  } else {
    clearWorkUnits();
    for (int t = 0; threads > 1 && t < threads; ++t) {
      auto* u = new UpdateCellsWorkUnit(this, hashData, sortedArrays);
      // Room for every macro cell made so far (the pool), as in the grid's own arrays.
      u->runs.reserve(macroCells->size() + freeMacroCells.size());
      u->assignedCells.reserve(macroCells->size() + freeMacroCells.size());
      workUnits.push_back(u);
      workUnitHeap->push_back(u);
      std::push_heap(workUnitHeap->begin(), workUnitHeap->end(), UpdateCellsWorkUnit::GreaterWorkUnitPtr());
    }
    mUnitList.reserve(workUnits.size());
  }
  // The free macro cells are bound as well, because getOrCreateMacroCell puts them back to use
  // without binding them again.
  for (MacroCellMap::CellIterator it = macroCells->begin(); !it.atEnd(); ++it) (*it)->value->setParticleSystem(ps);
  for (MacroCell* m : freeMacroCells) m->setParticleSystem(ps);
  ZyPsGrid::setParticleSystem(ps, false);
}

bool ZyPs3dHashGrid::createCellUserData(unsigned int bytesPerCell) {
  // Works once: a second call returns false and keeps the first size, even if another is asked
  // for. The size is stored for macro cells made later.
  if (cellUserDataCreated) return false;
  cellUserDataCreated = true;
  cellUserDataSize = bytesPerCell;
  for (MacroCellMap::CellIterator it = macroCells->begin(); !it.atEnd(); ++it)
    (*it)->value->createCellUserData(bytesPerCell);
  for (MacroCell* m : freeMacroCells) m->createCellUserData(bytesPerCell);
  return true;
}

// ---- Inherited slots without a meaning here ----

void ZyPs3dHashGrid::setReorderParticles(bool) {}
bool ZyPs3dHashGrid::getReorderParticles() const { return false; }
uint32_t ZyPs3dHashGrid::getMaxCellCount() const { return UINT32_MAX; }
uint32_t ZyPs3dHashGrid::getCellCount() const { return UINT32_MAX; }
// True even with a box set: the box only decides which particles count as out of grid.
bool ZyPs3dHashGrid::isUnbounded() const { return true; }
// A cell is identified by its macro coordinate together with an index inside that macro cell, so
// there is no single index to give. The result is -1 for any position, UINT32_MAX read as an int.
int ZyPs3dHashGrid::computeCellIndex(const float*) const { return static_cast<int>(UINT32_MAX); }
int ZyPs3dHashGrid::computeCellIndex(int, int, int) const { return static_cast<int>(UINT32_MAX); }
// The outputs of these calls are left untouched, so a caller must not read them as results.
void ZyPs3dHashGrid::computeCellIndices(const float*, int&, int&, int&) const {}
void ZyPs3dHashGrid::getCellPos(int, float*) const {}
void ZyPs3dHashGrid::getCellPos(const int*, float*) const {}
void ZyPs3dHashGrid::computeAllCellIndices(int*) {}
void ZyPs3dHashGrid::setGridPosition(const double*) {}

void ZyPs3dHashGrid::getGridPosition(double* centre) const {
  QEL_REFUSE_IN(kScope, !centre, , "Output is null.\n");
  for (int a = 0; a < 3; ++a) centre[a] = gridPosition[a];
}

// Its particles are the last ones in the sorted order, count of them from start on, as set by
// _broadPhase. It is not linked into the list of occupied cells.
ZyPsGrid::Cell* ZyPs3dHashGrid::getOutOfGridCell() const { return const_cast<Cell*>(&outOfGridCell); }

// ---- Position conversions ----

void ZyPs3dHashGrid::computeCoord3D(const float* p, int& x, int& y, int& z) const {
  int* c[3] = {&x, &y, &z};
  // Floor and not truncation, so that cells left of macroMin count down properly: with macroMin -2
  // and extent 4, a position of -3 gives -0.25 and so coordinate -1, not 0.
  for (int a = 0; a < 3; ++a) *c[a] = clampedCoord(std::floor((p[a] - macroMin[a]) / macroExtent[a]));
}

ZyCoord3D ZyPs3dHashGrid::computeCoord3D(const float* p) const {
  int x, y, z;
  computeCoord3D(p, x, y, z);
  return ZyCoord3D(x, y, z);
}

void ZyPs3dHashGrid::computeMacroMicroCellCoords(const float* p, int& mx, int& my, int& mz, int& ux, int& uy,
                                                 int& uz) const {
  int* macro[3] = {&mx, &my, &mz};
  int* micro[3] = {&ux, &uy, &uz};
  for (int a = 0; a < 3; ++a) {
    // The signed distance from the low corner of macro cell (0, 0, 0), counted in micro cells.
    // Whole part and remainder of its division by the micro dimension give both coordinates in one
    // step.
    const double v = (double(p[a]) - double(macroMin[a])) * double(invMicroCellSize);
    // Saturated before the conversion (NaN included), so that a far position stays far.
    double m = std::fabs(v);
    if (!(m < 2147483647.0)) m = 2147483647.0;
    const uint32_t t = static_cast<uint32_t>(static_cast<int32_t>(m));
    const uint32_t n = microDims[a];
    // Below zero the division is mirrored. With 8 micro cells, 19.3 gives macro 2 and micro 3;
    // -0.5 gives macro -1 and micro 7; -9.5 gives macro -2 and micro 6. Micro coordinates thus
    // stay within 0 .. n - 1 on both sides.
    if (v >= 0.0) {
      *macro[a] = static_cast<int>(t / n);
      *micro[a] = static_cast<int>(t % n);
    } else {
      *macro[a] = -static_cast<int>(t / n) - 1;
      *micro[a] = static_cast<int>(n - 1 - t % n);
    }
  }
}

void ZyPs3dHashGrid::getMacroCellPosition(float* centre, int x, int y, int z) const {
  const int c[3] = {x, y, z};
  for (int a = 0; a < 3; ++a) centre[a] = static_cast<float>(gridPosition[a] + double(float(c[a]) * macroExtent[a]));
}

void ZyPs3dHashGrid::getMacroCellBBox(float* min, float* max, int x, int y, int z) const {
  const int c[3] = {x, y, z};
  for (int a = 0; a < 3; ++a) {
    min[a] = float(c[a]) * macroExtent[a] + macroMin[a];
    max[a] = float(c[a]) * macroExtent[a] + macroMax[a];
  }
}

// Worked out from coordinates alone, so it also answers for places where no macro cell exists.
void ZyPs3dHashGrid::getCellBBoxAtPos(const float* p, float* min, float* max) const {
  int m[3], u[3];
  computeMacroMicroCellCoords(p, m[0], m[1], m[2], u[0], u[1], u[2]);
  float centre[3];
  getMacroCellPosition(centre, m[0], m[1], m[2]);
  for (int a = 0; a < 3; ++a) {
    min[a] = centre[a] - macroExtent[a] / 2 + float(u[a]) * microCellSize;
    max[a] = min[a] + microCellSize;
  }
}

void ZyPs3dHashGrid::computeNumericLimitGridBBox(float* min, float* max) const {
  const float eps = ZyPs::getSmallEpsilon();
  const float lowest = float(ZyPs::getMinCoordinate());
  const float highest = float(ZyPs::getMaxCoordinate() - 1);
  for (int a = 0; a < 3; ++a) {
    min[a] = lowest * macroExtent[a] + macroMin[a] + eps;
    max[a] = highest * macroExtent[a] + macroMin[a] - eps;
  }
}

void ZyPs3dHashGrid::computeNumericLimitMacroCoords(ZyCoord3D& min, ZyCoord3D& max) const {
  const int lowest = ZyPs::getMinCoordinate();
  // One coordinate is kept back at the top, so that outOfGridCoord, which is innerMax + 1, still
  // fits into the range.
  const int highest = ZyPs::getMaxCoordinate() - 1;
  min.set(lowest, lowest, lowest);
  max.set(highest, highest, highest);
}

// True means only that the macro cell is not wholly inside the box. A particle there may still be
// in the grid, which _broadPhase settles by testing its position.
bool ZyPs3dHashGrid::outOfBounds(int x, int y, int z) const {
  return !(innerMin.x <= x && x <= innerMax.x && innerMin.y <= y && y <= innerMax.y && innerMin.z <= z &&
           z <= innerMax.z);
}

bool ZyPs3dHashGrid::outOfBounds(const ZyCoord3D& coord) const { return outOfBounds(coord.x, coord.y, coord.z); }

// ---- Lookups ----

ZyPs3dHashGrid::MacroCell* ZyPs3dHashGrid::getMacroCell(const ZyCoord3D& coord) const {
  // After a rebuild the map holds just the macro cells that received particles, so null stands for
  // empty space as well as for a place out of the grid.
  const MacroCellMap::Element* e = macroCells->find(coord);
  return e ? e->value : nullptr;
}

ZyPs3dHashGrid::MacroCell* ZyPs3dHashGrid::getMacroCellAtPos(const float* p, ZyCoord3D& coord,
                                                            ZyPs3dGrid*& macroCell) const {
  coord = computeCoord3D(p);
  MacroCell* m = getMacroCell(coord);
  macroCell = m;
  return m;
}

ZyPsGrid::Cell* ZyPs3dHashGrid::getCellAtPos(const float* p, ZyCoord3D& coord, Cell*& cell) const {
  ZyPs3dGrid* m = nullptr;
  getMacroCellAtPos(p, coord, m);
  cell = m ? m->getCellAtPos(p) : nullptr;
  return cell;
}

ZyPsGrid::Cell* ZyPs3dHashGrid::getCellAtPos(const float* p) const {
  ZyCoord3D coord;
  Cell* cell = nullptr;
  return getCellAtPos(p, coord, cell);
}

// Changes the map, the free list and the pool without a lock, so it is called on the rebuilding
// thread before any work unit starts.
ZyPs3dHashGrid::MacroCell* ZyPs3dHashGrid::getOrCreateMacroCell(ZyCoord3D& coord) {
  if (MacroCell* m = getMacroCell(coord)) return m;
  MacroCell* m = nullptr;
  if (!freeMacroCells.empty()) {
    m = freeMacroCells.back();
    freeMacroCells.pop_back();
  } else {
    m = createMacroCell();
    if (!m) return nullptr;
  }
  macroCells->insert(coord, m);
  float c[3];
  getMacroCellPosition(c, coord.x, coord.y, coord.z);
  const double centre[3] = {c[0], c[1], c[2]};
  // A macro cell from the free list still sits where it was last used. It has to be moved before
  // updateCells takes cell positions from it for its box.
  m->setGridPosition(centre);
  return m;
}

// The out-of-grid cell has no macro cell and so no position.
#define ZY_REFUSE_CELL_WITHOUT_MACRO_CELL(cell) \
  QEL_REFUSE_IN(kScope, !(cell) || !(cell)->grid, , "the cell is null or lies in no macro cell.\n")

void ZyPs3dHashGrid::getCellPos(const Cell* cell, float* centre) const {
  ZY_REFUSE_CELL_WITHOUT_MACRO_CELL(cell);
  cell->grid->getCellPos(cell->index, centre);
}

void ZyPs3dHashGrid::getCellBBox(const Cell* cell, double* min, double* max) const {
  ZY_REFUSE_CELL_WITHOUT_MACRO_CELL(cell);
  static_cast<const ZyPs3dGrid*>(cell->grid)->getCellBBox(cell, min, max);
}

// ---- Proximity ----

void ZyPs3dHashGrid::getProximityCell(const float* min, const float* max, CellList& out) const {
  // The loops below step through each macro coordinate in the range. Cutting the query to the
  // occupied box first keeps a very large query from walking through vast empty space.
  float occupiedLo[3], occupiedHi[3];
  if (!getBBox(occupiedLo, occupiedHi)) return;
  float lo[3], hi[3];
  for (int a = 0; a < 3; ++a) {
    lo[a] = std::max(min[a], occupiedLo[a]);
    hi[a] = std::min(max[a], occupiedHi[a]);
    if (!(lo[a] <= hi[a])) return;  // empty, or NaN
  }
  const ZyCoord3D first = computeCoord3D(lo);
  const ZyCoord3D last = computeCoord3D(hi);
  if (first == last) {
    if (MacroCell* m = getMacroCell(first)) m->getProximityCell(lo, hi, out);
    return;
  }
  ZyCoord3D at;
  for (int x = first.x; x <= last.x; ++x)
    for (int y = first.y; y <= last.y; ++y)
      for (int z = first.z; z <= last.z; ++z) {
        at.set(x, y, z);
        if (MacroCell* m = getMacroCell(at)) m->getProximityCell(lo, hi, out);
      }
}

void ZyPs3dHashGrid::getProximityCell(const Cell* cell, float radius, CellList& out) const {
  ZY_REFUSE_CELL_WITHOUT_MACRO_CELL(cell);
  // Measured from the cell's centre: a particle in the cell is at most half a cell away from it on
  // each axis. With cell size 1 and radius 2 the half width is 3, where 2.5 would just reach.
  const float r = radius + microCellSize;
  float centre[3];
  cell->grid->getCellPos(cell->coord, centre);
  const float lo[3] = {centre[0] - r, centre[1] - r, centre[2] - r};
  const float hi[3] = {centre[0] + r, centre[1] + r, centre[2] + r};
  getProximityCell(lo, hi, out);
}

// ---- Rebuild ----

void ZyPs3dHashGrid::updateCellsImpl() { _doUpdateCells(); }

// Copies n consecutive records of the listed blocks from index source to index first. It uses
// memcpy, so to and from must be different arrays; the callers go between the system and
// sortedArrays.
void ZyPs3dHashGrid::copyRecords(ZyStructuredArrays* to, const ZyStructuredArrays* from, const int* blocks,
                                 int blockCount, int first, int n, int source) {
  for (int k = 0; k < blockCount; ++k) {
    const int b = blocks[k];
    const size_t stride = static_cast<size_t>(from->structData[b].stride);
    std::memcpy(to->structData[b].data + first * stride, from->structData[b].data + source * stride, n * stride);
  }
}

void ZyPs3dHashGrid::appendOccupiedCells(MacroCell* macroCell) {
  // Joins the macro cell's own chain to the end of the grid's list. The array and the next links
  // must stay in the same order, since the last array entry is where the next chain is hung on.
  if (!macroCell->firstOccupiedCell) return;
  if (!occupiedCells.empty()) occupiedCells.back()->next = macroCell->firstOccupiedCell;
  for (Cell* c : macroCell->occupiedCells) occupiedCells.push_back(c);
}

void ZyPs3dHashGrid::_doUpdateCells() {
  // Binding replaces hashData and the sorted arrays, so it has to come before anything in this
  // rebuild uses them.
  if (mPendingSystem && mPendingSystem->built) setParticleSystem(mPendingSystem);

  // The one list runs through every macro cell that was occupied.
  for (Cell* c = firstOccupiedCell; c; c = std::exchange(c->next, nullptr)) c->count = 0;
  firstOccupiedCell = nullptr;
  occupiedCells.clear();
  outOfGridCell.count = 0;
  outOfGridCell.start = 0;
  occupiedMacroCoords.clear();

  if (!particleSystem || particleSystem->particleCount == 0) {
    // Nothing to sort: every macro cell returns to the free list and the box is empty.
    runCounts.clear();
    _cleanupPhase();
    setEmptyGeometryBox();
    return;
  }
  bool outside = false;
  int firstOutside = -1;
  // Records before firstOutside belong to macro cells, the rest are out of grid. Cleanup looks up
  // the macro coordinates collected by the broad phase, and the box comes last, because macro
  // cells left over from the previous rebuild would still widen it.
  _broadPhase(outside, firstOutside);
  _narrowPhase(outside, firstOutside);
  _cleanupPhase();
  updateGeometryBox();
}

// Makes one record per particle, sorts them by macro coordinate and cuts the result into runs, one
// for each occupied macro cell. The previous rebuild left the particles themselves in sorted
// order, so a cloud that moves little needs few corrections.
void ZyPs3dHashGrid::_broadPhase(bool& outside, int& firstOutside) {
  outside = false;
  firstOutside = -1;
  const ZyParticleSystem* ps = particleSystem;
  const int n = ps->particleCount;
  const uint32_t nx = microDims[0], ny = microDims[1];
  ZyCoord3D largest(ZyPs::getMinCoordinate(), ZyPs::getMinCoordinate(), ZyPs::getMinCoordinate());
  int insertions = 0;
  bool sortAtEnd = false;
  const int lowest = ZyPs::getMinCoordinate();
  const int highest = ZyPs::getMaxCoordinate() - 1;

  for (int i = 0; i < n; ++i) {
    const float* p = particlePosition(ps, i);
    HashData rec;
    rec.particle = i;
    int m[3], u[3];
    computeMacroMicroCellCoords(p, m[0], m[1], m[2], u[0], u[1], u[2]);
    // x runs fastest: with dimensions 4, 3, 2 the micro cell (1, 2, 1) gets (1 * 3 + 2) * 4 + 1 =
    // 21. updateCells uses this number directly as an index into the macro cell's cells, so both
    // must count the same way.
    rec.microIndex = static_cast<int32_t>((uint32_t(u[2]) * ny + uint32_t(u[1])) * nx + uint32_t(u[0]));
    // Not finite or beyond the coordinate range: out of grid, bounded or not.
    bool in = isFinite3(p);
    for (int a = 0; a < 3; ++a) in = in && lowest <= m[a] && m[a] <= highest;
    // Only macro cells cut by the surface of the box need the exact test; for those wholly inside,
    // the coordinate is proof enough.
    if (in && bounded && (checkAllPositions || outOfBounds(m[0], m[1], m[2]))) {
      for (int a = 0; a < 3; ++a) in = in && double(gridMin[a]) <= double(p[a]) && double(p[a]) <= double(gridMax[a]);
    }
    rec.coord.set(m[0], m[1], m[2]);
    // The out-of-grid records must sort last (rounding at the box's high faces).
    if (!in || !(rec.coord < outOfGridCoord)) {
      rec.coord.set(outOfGridCoord.x, outOfGridCoord.y, outOfGridCoord.z);
      outside = true;
    }

    // Kept sorted as made: appends are the normal case after the previous rebuild.
    if (!(rec.coord < largest)) {
      largest = rec.coord;
      hashData[i] = rec;
    } else if (sortAtEnd || ++insertions > kMaxInsertions) {
      sortAtEnd = true;
      hashData[i] = rec;
    } else {
      // The upper bound places the record behind those with the same coordinate, so they stay in
      // particle order. Slot i is still free and takes up the shift.
      HashData* at = std::upper_bound(hashData, hashData + i, rec, lessByCoord);
      std::move_backward(at, hashData + i, hashData + i + 1);
      *at = rec;
    }
  }
  // Many records out of order: one sort; the particle tie-break gives the insertion's order.
  if (sortAtEnd) std::sort(hashData, hashData + n, lessByCoordThenParticle);

  runCounts.clear();
  // Equal coordinates are adjacent, so comparing with the last entry is enough. Coordinates A A B
  // B B followed by two out-of-grid records give the counts 2 and 3 and firstOutside 5.
  // occupiedMacroCoords comes out sorted and without duplicates, which the binary search in
  // _cleanupPhase needs.
  for (int r = 0; r < n; ++r) {
    const ZyCoord3D& c = hashData[r].coord;
    if (outside && c == outOfGridCoord) {
      firstOutside = r;
      break;
    }
    if (occupiedMacroCoords.empty() || occupiedMacroCoords.back() != c) {
      occupiedMacroCoords.push_back(c);
      runCounts.push_back(0);
    }
    ++runCounts.back();
  }
  // No macro cell gathers these, so their data goes to the sorted arrays here. It is copied back
  // only at the end of _narrowPhase, once the macro cells have finished reading the system's
  // arrays.
  if (outside) {
    for (int r = firstOutside; r < n; ++r)
      copyRecords(sortedArrays, ps, ps->persistentStructs, ps->persistentStructCount, r, 1, hashData[r].particle);
    outOfGridCell.start = firstOutside;
    outOfGridCell.count = n - firstOutside;
  }
}

void ZyPs3dHashGrid::_narrowPhase(bool& outside, int& firstOutside) {
  ZyParticleSystem* ps = particleSystem;
  const int n = ps->particleCount;
  const int inside = outside ? firstOutside : n;
  const int runs = static_cast<int>(runCounts.size());
  ZyFrame* frame = ZyFrame::currentInstance();
  const int threads = frame ? frame->getMaxThreadCount() : 1;
  // Threads are used only if each gets enough macro cells and particles: with 4 threads and the
  // starting minimum of 100, 350 particles give 87 each and stay serial. Without work units, as
  // when the grid was bound with a single thread, the work is serial whatever the count.
  const bool serial = threads < 2 || runs / threads < minMacroCellsPerThread || n / threads < minParticlesPerThread ||
                      workUnits.empty();

  occupiedCells.clear();
  if (serial) {
    int s = 0;
    for (int r = 0; r < runs; ++r) {
      const int e = s + runCounts[r] - 1;
      MacroCell* m = getOrCreateMacroCell(hashData[s].coord);
      ZY_ASSERT(m, "ZyPs3dHashGrid::_narrowPhase: no macro cell.\n");
      m->updateCells(hashData, s, e, s, sortedArrays);
      appendOccupiedCells(m);
      s = e + 1;
    }
    // One copy after the loop, not one per run: a later macro cell may still need a particle from
    // a slot that an earlier run would overwrite.
    copyRecords(ps, sortedArrays, ps->persistentStructs, ps->persistentStructCount, 0, inside, 0);
  } else {
    UpdateCellsWorkUnit** heap = workUnitHeap->data();
    const size_t units = workUnitHeap->size();
    const UpdateCellsWorkUnit::GreaterWorkUnitPtr greater;
    int s = 0;
    for (int r = 0; r < runs; ++r) {
      // Moves the unit with the least load to the end of the heap; it takes this run and goes back
      // in with its new load. The fixed cost counts: two runs of 50 particles weigh 300, a single
      // run of 150 only 250.
      std::pop_heap(heap, heap + units, greater);
      UpdateCellsWorkUnit* u = heap[units - 1];
      MacroCell* m = getOrCreateMacroCell(hashData[s].coord);
      ZY_ASSERT(m, "ZyPs3dHashGrid::_narrowPhase: no macro cell.\n");
      u->runs.push_back(r);
      u->assignedCells.push_back(m);
      u->load += runCounts[r] + kMacroCellLoad;
      std::push_heap(heap, heap + units, greater);
      s += runCounts[r];
      // From here on the entry is the run's end and no longer its count, as process() expects. The
      // load above had to read the count first.
      runCounts[r] = s;
    }
    ZyPlatform::ThreadPool* pool = frame->getThreadPool();
    ZyPlatform::ThreadPoolExecute(pool, workUnits, mUnitList);  // sort
    ZyPlatform::ThreadPoolExecute(pool, workUnits, mUnitList);  // copy back
    // Joined on this thread in coordinate order, so the list of cells is the same as in the serial
    // path, whichever unit handled which run.
    for (const ZyCoord3D& c : occupiedMacroCoords) appendOccupiedCells(getMacroCell(c));
  }
  firstOccupiedCell = occupiedCells.empty() ? nullptr : occupiedCells[0];
  if (outside)
    copyRecords(ps, sortedArrays, ps->persistentStructs, ps->persistentStructCount, firstOutside, n - firstOutside,
                firstOutside);
}

void ZyPs3dHashGrid::_cleanupPhase() {
  // Macro cells without particles in this rebuild leave the map but are not destroyed; they wait
  // on the free list with their cells, binding and user data for the next place that needs one.
  macroCells->eraseIf([this](MacroCellMap::Element* e) {
    if (std::binary_search(occupiedMacroCoords.begin(), occupiedMacroCoords.end(), e->key)) return false;
    freeMacroCells.push_back(e->value);
    return true;
  });
}

// The union of the boxes that updateCells gave the occupied macro cells. If all particles are out
// of grid the map is empty and the starting values go through, a box with its low corner above its
// high one.
void ZyPs3dHashGrid::updateGeometryBox() {
  double lo[3] = {FLT_MAX, FLT_MAX, FLT_MAX};
  double hi[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
  for (MacroCellMap::CellIterator it = macroCells->begin(); !it.atEnd(); ++it) {
    const QelcPs* g = (*it)->value->psGeometry;
    for (int a = 0; a < 3; ++a) {
      lo[a] = std::min(lo[a], g->min[a]);
      hi[a] = std::max(hi[a], g->max[a]);
    }
  }
  // The macro cells' boxes carry a margin of one cell, which can reach beyond the grid box.
  if (bounded) {
    for (int a = 0; a < 3; ++a) {
      lo[a] = std::max(lo[a], double(gridMin[a]));
      hi[a] = std::min(hi[a], double(gridMax[a]));
    }
  }
  QelcPsSetBox(psGeometry, lo, hi);
}

}  // namespace Zy
