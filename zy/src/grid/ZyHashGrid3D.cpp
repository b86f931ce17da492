// The sparse hash grid: placement of macro cells, the chained map of their codes, range queries
// and neighbour walks over micro cells.
#include <Zy/ZyHashGrid3D>
#include <ZyFoundation/ZyLog.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "QelCheck.h"

namespace Zy {

namespace {

// Space is cut into equal blocks of micro cells, and blocks exist only where they were created. A
// position is floored to a global micro coordinate, which splits into a block coordinate and local
// indices; the block's code then picks a chain in mMap and the full key decides. A new block comes
// from the pool or the heap, is placed, linked into the map and filled with its live neighbours'
// shared vertex values. Neighbour walks use plain index arithmetic within a block and look up the
// map when they cross its face.
constexpr const char* kScope = "ZyHashGrid3D";
// The stored bounds of a block lie this far inside the exact block.
constexpr double kBoundsInset = 1e-7;
// Micro coordinates kept one cell inside the int32 range, so a neighbour's coordinate fits too.
constexpr double kCellLimit = 2147483646.0;

// C++ division truncates toward zero, which would put coordinates -1 and 0 into the same block.
// With b = 4, -1 yields 0 and is lowered to -1, while -8 divides evenly and stays -2. Only the
// sign of a is tested, so b must be positive.
int64_t floorDivide(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}

// Takes 64-bit input so that callers can form sums and products without int32 overflow; a value
// out of range sticks to the nearer limit instead of wrapping.
int32_t saturate(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// floor(v) as an int32, saturating (NaN goes to the lower limit).
int32_t floorToCell(double v) {
  // Written as a negated >= because a comparison with NaN is false, so NaN leaves here too. Both
  // limits are tested before the cast, since converting a double outside the int32 range is
  // undefined behaviour.
  if (!(v >= static_cast<double>(INT32_MIN))) return INT32_MIN;
  if (v >= static_cast<double>(INT32_MAX)) return INT32_MAX;
  return static_cast<int32_t>(std::floor(v));
}

// The coordinate c + d, or false when it leaves the int32 range.
bool offsetCoord(const ZyCoord3D& c, int dx, int dy, int dz, ZyCoord3D& out) {
  // A sum that saturate would change did not fit. out is written only on success.
  const int64_t x = int64_t(c.x) + dx, y = int64_t(c.y) + dy, z = int64_t(c.z) + dz;
  if (x != saturate(x) || y != saturate(y) || z != saturate(z)) return false;
  out.set(static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(z));
  return true;
}

}  // namespace

// Corner ids hold x in bit 0, y in bit 1 and z in bit 2, so flipping one bit mirrors the corner on
// that axis: 1 ^ 4 = 5 goes from the lower to the upper z side.
const uint32_t ZyHashGrid3D::MicroCell::sVertexIDAxisBit[3] = {1u, 2u, 4u};

// ---------------------------------------------------------------------------------------------
// Macro cells

ZyHashGrid3D::MacroCell::MacroCell(ZyHashGrid3D* owner, const uint32_t* counts, double edge)
    : grid(owner), h(edge), flags(0) {
  // Only sizes are set here; micro cells and data arrays follow from the create methods or by
  // assignment from another block. The bounds start inverted, so the block covers nothing until it
  // is placed.
  for (int a = 0; a < 3; ++a) {
    ZY_ASSERT(counts[a] >= 2, "MacroCell::_init: at least two cells per axis required.\n");
    n[a] = counts[a];
    nv[a] = counts[a] + 1;
    minimum[a] = DBL_MAX;
    maximum[a] = -DBL_MAX;
  }
}

// Copies placement, flags and data but leaves grid and surfaceTable alone. The saved state uses it
// in both directions, from a live block to its copy and back.
ZyHashGrid3D::MacroCell& ZyHashGrid3D::MacroCell::operator=(const MacroCell& other) {
  if (this == &other) return *this;
  coordinate = other.coordinate;
  for (int a = 0; a < 3; ++a) {
    minimum[a] = other.minimum[a];
    maximum[a] = other.maximum[a];
    n[a] = other.n[a];
    nv[a] = other.nv[a];
  }
  microCells = other.microCells;
  // The copied micro cells still point at the source block; without this step, walks and accessors
  // starting from them would reach other's arrays.
  for (MicroCell& m : microCells) m.macroCell = this;
  h = other.h;
  flags = other.flags;
  vertexData = other.vertexData;
  cellData = other.cellData;
  return *this;
}

// Expects p inside this block; a point outside lands in the nearest border layer instead of
// failing. With n = 4 and h = 0.5, an offset of 1.3 from minimum gives t = 2.6 and index 2, and an
// offset of 2.0 gives t = 4, which is held at 3.
ZyHashGrid3D::MicroCell* ZyHashGrid3D::MacroCell::getMicroCell(const Vec3& p) {
  uint32_t local[3];
  for (int a = 0; a < 3; ++a) {
    // Clamped: a point on the far margin would truncate to n.
    const double t = (p[a] - minimum[a]) / h;
    const double top = static_cast<double>(n[a] - 1);
    local[a] = t >= top ? n[a] - 1 : (t > 0.0 ? static_cast<uint32_t>(t) : 0u);
  }
  return microCellAt(local[0], local[1], local[2]);
}

const ZyHashGrid3D::MicroCell* ZyHashGrid3D::MacroCell::getMicroCell(const Vec3& p) const {
  return const_cast<MacroCell*>(this)->getMicroCell(p);
}

namespace {

// Index range of the box clamped to the block; false when the clamped box is empty.
bool clampedRange(const ZyHashGrid3D::MacroCell& c, const ZyMath::Vector3T<double>& lo,
                  const ZyMath::Vector3T<double>& hi, uint32_t first[3], uint32_t last[3]) {
  for (int a = 0; a < 3; ++a) {
    // Both sides are pulled in, so a box that merely touches a block face does not select the
    // block. For a block from 0 to 4 with h = 1, a box from 1.5 to 2.5 gives indices 1 to 2, while
    // a box ending at 0 is empty.
    const double l = std::max(lo[a], c.minimum[a] + kBoundsInset);
    const double u = std::min(hi[a], c.maximum[a] - kBoundsInset);
    // Negated so that a NaN in the box counts as empty too. Once l <= u holds, the differences
    // below are not negative and can be cast to unsigned.
    if (!(l <= u)) return false;
    const uint32_t top = c.n[a] - 1;
    first[a] = std::min(top, static_cast<uint32_t>((l - c.minimum[a]) / c.h));
    last[a] = std::min(top, static_cast<uint32_t>((u - c.minimum[a]) / c.h));
  }
  return true;
}

}  // namespace

// Appends without clearing out, which lets the grid-wide query collect the cells of several blocks
// in one array.
void ZyHashGrid3D::MacroCell::getMicroCells(const Vec3& lo, const Vec3& hi, ZyArray<MicroCell*>& out) {
  uint32_t first[3], last[3];
  if (!clampedRange(*this, lo, hi, first, last)) return;
  out.reserve(out.size() + size_t(last[0] - first[0] + 1) * (last[1] - first[1] + 1) * (last[2] - first[2] + 1));
  for (uint32_t i = first[0]; i <= last[0]; ++i)
    for (uint32_t j = first[1]; j <= last[1]; ++j)
      for (uint32_t k = first[2]; k <= last[2]; ++k) out.push_back(microCellAt(i, j, k));
}

uint32_t ZyHashGrid3D::MacroCell::getMicroCellCount(const Vec3& lo, const Vec3& hi) const {
  uint32_t first[3], last[3];
  if (!clampedRange(*this, lo, hi, first, last)) return 0;
  return (last[0] - first[0] + 1) * (last[1] - first[1] + 1) * (last[2] - first[2] + 1);
}

ZyHashGrid3D::Vec3 ZyHashGrid3D::MacroCell::getMicroCellOrigin(const MicroCell* cell) const {
  return Vec3(minimum[0] + h * cell->i, minimum[1] + h * cell->j, minimum[2] + h * cell->k);
}

ZyCoord3D ZyHashGrid3D::MacroCell::computeMicroCellCoordGlobal(const MicroCell* cell) const {
  // Inverse of macroOfGlobal: block -1 with n = 4 and i = 3 gives -1 * 4 + 3 = -1. The product is
  // formed in 64 bits because it can leave the int32 range for far blocks.
  return ZyCoord3D(saturate(int64_t(coordinate.x) * n[0] + cell->i), saturate(int64_t(coordinate.y) * n[1] + cell->j),
                   saturate(int64_t(coordinate.z) * n[2] + cell->k));
}

void ZyHashGrid3D::MacroCell::_setCenter(const Vec3& center) {
  for (int a = 0; a < 3; ++a) {
    const double start = center[a] - n[a] * h / 2.0;
    // With n = 4, h = 0.5 and centre 0, start is -1 and the stored bounds are -0.9999999 and
    // 0.9999999.
    minimum[a] = start + kBoundsInset;
    maximum[a] = start + n[a] * h - kBoundsInset;
  }
}

void ZyHashGrid3D::MacroCell::_createMicroCells() {
  // Sized before the loops, because surfaceTable stores addresses of elements of microCells.
  microCells.resize(size_t(n[0]) * n[1] * n[2]);
  surfaceTable.resize(size_t(nv[0]) * nv[1] * nv[2]);
  for (SurfaceEntry& e : surfaceTable) e = SurfaceEntry{nullptr, 0};
  for (uint32_t k = 0; k < n[2]; ++k)
    for (uint32_t j = 0; j < n[1]; ++j)
      for (uint32_t i = 0; i < n[0]; ++i) {
        MicroCell& m = *microCellAt(i, j, k);
        m.macroCell = this;
        m.i = i;
        m.j = j;
        m.k = k;
        // x runs fastest, then y, then z. MicroCellIterator::get relies on this layout to turn an
        // offset into an index difference.
        m.cellIndex = (k * n[1] + j) * n[0] + i;
        for (uint32_t v = 0; v < 8; ++v)
          m.vertexIndex[v] = vertexIndexOf(i + (v & 1u), j + ((v >> 1) & 1u), k + (v >> 2));
        // A cell off the boundary has its 26 neighbours in the same block and no vertex on a block
        // face; the short paths in get and VertexDataAccessor depend on that.
        m.onBoundary = i == 0 || j == 0 || k == 0 || i == n[0] - 1 || j == n[1] - 1 || k == n[2] - 1;
        if (i == 0 || j == 0 || k == 0) surfaceTable[vertexIndexOf(i, j, k)] = SurfaceEntry{&m, 0};
      }
  // Vertices on an upper face: the micro cell below them on that axis (and on every other axis
  // whose upper face they lie on too), with the corner of that offset.
  for (int a = 0; a < 3; ++a) {
    const int p = (a + 1) % 3, q = (a + 2) % 3;
    for (uint32_t s = 0; s < nv[p]; ++s)
      for (uint32_t t = 0; t < nv[q]; ++t) {
        uint32_t v[3];
        v[a] = nv[a] - 1;
        v[p] = s;
        v[q] = t;
        uint32_t o[3] = {0, 0, 0};
        // All three axes are tested, so a vertex on an edge or corner gets the same entry from
        // each pass that reaches it. With n = 2, vertex (2, 0, 1) has o = (1, 0, 0) and is given
        // cell (1, 0, 1) with corner 1.
        for (int b = 0; b < 3; ++b) o[b] = (v[b] == nv[b] - 1) ? 1u : 0u;
        const uint8_t corner = static_cast<uint8_t>(o[0] | o[1] << 1 | o[2] << 2);
        surfaceTable[vertexIndexOf(v[0], v[1], v[2])] =
            SurfaceEntry{microCellAt(v[0] - o[0], v[1] - o[1], v[2] - o[2]), corner};
      }
  }
}

// ---------------------------------------------------------------------------------------------
// Neighbours

const ZyHashGrid3D::MicroCell* ZyHashGrid3D::MicroCellIterator::get(int dx, int dy, int dz) const {
  QEL_REFUSE_IN("ZyHashGrid3D::MicroCellIterator", mCell == nullptr, nullptr, "the iterator has no micro cell.\n");
  // Each offset -1, 0 or 1: farther ones would index past the block.
  QEL_REFUSE_IN("ZyHashGrid3D::MicroCellIterator",
                dx < -1 || dx > 1 || dy < -1 || dy > 1 || dz < -1 || dz > 1, nullptr,
                "offset (%d, %d, %d) is not a neighbour.\n", dx, dy, dz);
  if (dx == 0 && dy == 0 && dz == 0) return mCell;
  const MacroCell* block = mCell->macroCell;
  const uint32_t* n = block->n;
  // Within the block an offset is a fixed index difference. With n = 4 per axis, cell (1, 1, 1)
  // has index 21, and offset (1, 0, -1) leads to 21 + 1 - 16 = 6, which is cell (2, 1, 0).
  if (!mCell->onBoundary) {
    return &block->microCells[static_cast<size_t>(int64_t(mCell->cellIndex) + dx + (dy + int64_t(dz) * n[1]) * n[0])];
  }
  const int d[3] = {dx, dy, dz};
  const uint32_t local[3] = {mCell->i, mCell->j, mCell->k};
  int64_t m[3];
  int leave[3] = {0, 0, 0};
  bool inside = true;
  for (int a = 0; a < 3; ++a) {
    m[a] = int64_t(local[a]) + d[a];
    // A diagonal offset can cross up to three faces at once, so leaving is recorded per axis. With
    // n = 4, i = 3 and dx = 1, m becomes 4, leave is 1 and the index wraps to 0 in the next block.
    if (m[a] < 0 || m[a] >= n[a]) {
      leave[a] = d[a];
      inside = false;
      m[a] = m[a] < 0 ? n[a] - 1 : 0;
    }
  }
  if (!inside) {
    ZyCoord3D next;
    if (!offsetCoord(block->coordinate, leave[0], leave[1], leave[2], next)) return nullptr;
    // Looks up a live block and creates none, so a walk out of the populated region ends with
    // null.
    block = block->grid->getMacroCell(next);
    if (!block) return nullptr;
  }
  return &block->microCells[static_cast<size_t>((m[2] * n[1] + m[1]) * n[0] + m[0])];
}

bool ZyHashGrid3D::MicroCellIterator::step(int dx, int dy, int dz) {
  const MicroCell* next = get(dx, dy, dz);
  if (!next) return false;
  mCell = next;
  return true;
}

// Neighbours in blocks that are not live are left out, so a position in out does not tell the
// direction. out needs room for 26 pointers.
void ZyHashGrid3D::getAdjacentMicroCells(const MicroCell* cell, const MicroCell** out, uint32_t& count) const {
  count = 0;
  QEL_REFUSE_IN(kScope, cell == nullptr || out == nullptr, , "micro cell and output must not be null.\n");
  const MicroCellIterator it(cell);
  for (int dx = -1; dx <= 1; ++dx)
    for (int dy = -1; dy <= 1; ++dy)
      for (int dz = -1; dz <= 1; ++dz) {
        if (dx == 0 && dy == 0 && dz == 0) continue;
        if (const MicroCell* m = it.get(dx, dy, dz)) out[count++] = m;
      }
}

// ---------------------------------------------------------------------------------------------
// The map

ZyHashGrid3D::ListElement* ZyHashGrid3D::findElement(const Map& map, const ZyCoord3D& coord) {
  // Different coordinates can share a code, so the chain is compared by full key.
  const auto found = map.find(coord.getCode());
  if (found == map.end()) return nullptr;
  for (ListElement* e = found->second; e; e = e->next)
    if (e->key == coord) return e;
  return nullptr;
}

void ZyHashGrid3D::insertElement(Map& map, const ZyCoord3D& coord, MacroCell* cell) {
  ListElement*& head = map[coord.getCode()];
  for (ListElement* e = head; e; e = e->next) {
    if (e->key == coord) {
      // The old block is not deleted here; a caller that replaces a value must dispose of it.
      e->value = cell;
      return;
    }
  }
  ListElement* e = new ListElement{coord, cell, head, nullptr};
  e->key = coord;  // assignment keeps the code cache
  // backLink is the address of the predecessor's next pointer and is null for the head. The old
  // head must be linked while head still names it.
  if (head) head->backLink = &e->next;
  head = e;
}

void ZyHashGrid3D::clearMap(Map& map, bool deleteCells) {
  for (auto& entry : map) {
    for (ListElement* e = entry.second; e;) {
      ListElement* next = e->next;
      if (deleteCells) delete e->value;
      delete e;
      e = next;
    }
  }
  map.clear();
}

// ---------------------------------------------------------------------------------------------
// The grid

ZyHashGrid3D::ZyHashGrid3D(const Vec3& origin, const uint32_t* counts, double h, uint32_t poolSize)
    : mMap(new Map(10)), mSavedState(nullptr), mOrigin(origin), mH(h), mPoolCapacity(poolSize) {
  mMap->max_load_factor(1.0f);
  static const uint32_t kFallback[3] = {2, 2, 2};
  if (counts == nullptr) {
    // A constructor cannot return a refusal, so bad input is reported, replaced by a default, and
    // construction goes on.
    QelRefuseIn(kScope, __func__, "counts are null; 2 per axis are used.\n");
    counts = kFallback;
  }
  if (counts[0] == 0 || counts[1] == 0 || counts[2] == 0 ||
      (uint64_t(counts[0]) + 1) * (uint64_t(counts[1]) + 1) * (uint64_t(counts[2]) + 1) > UINT32_MAX) {
    QelRefuseIn(kScope, __func__, "counts must be positive with 32-bit vertex indices; 2 per axis are used.\n");
    counts = kFallback;
  }
  if (!(std::isfinite(h) && h > 0.0)) {
    QelRefuseIn(kScope, __func__, "h must be positive and finite; 1 is used.\n");
    mH = 1.0;
  }
  if (!mOrigin.isFinite()) {
    QelRefuseIn(kScope, __func__, "origin must be finite; (0, 0, 0) is used.\n");
    mOrigin = Vec3();
  }
  for (int a = 0; a < 3; ++a) {
    mN[a] = counts[a];
    mNv[a] = counts[a] + 1;
    // Block (0, 0, 0) is centred on the origin, and its lower bounds are the zero point of the
    // global cell coordinates. With origin 0, n = 4 and h = 0.5, they are -1 and 1, and the block
    // size is 2.
    mMinimum[a] = mOrigin[a] - mN[a] * mH / 2.0;
    mMaximum[a] = mOrigin[a] + mN[a] * mH / 2.0;
    mMacroCellSize[a] = mMaximum[a] - mMinimum[a];
  }
  mPool.reserve(poolSize);
  // Blocks pooled here have no data arrays yet; registerArray visits the pool and adds them later.
  for (uint32_t i = 0; i < poolSize; ++i) mPool.push_back(_createMacroCell());
}

ZyHashGrid3D::~ZyHashGrid3D() {
  clearMap(*mMap, true);
  delete mMap;
  if (mSavedState) {
    clearMap(*mSavedState, true);
    delete mSavedState;
  }
  for (MacroCell* c : mPool) delete c;
  for (uint8_t* init : mVertexInits) delete[] init;
  for (uint8_t* init : mCellInits) delete[] init;
}

bool ZyHashGrid3D::areCountsValid(const uint32_t* counts) {
  if (!counts || counts[0] < 2 || counts[1] < 2 || counts[2] < 2) return false;
  return (uint64_t(counts[0]) + 1) * (uint64_t(counts[1]) + 1) * (uint64_t(counts[2]) + 1) <= UINT32_MAX;
}

// Tested before a position is converted, because the conversion saturates and would give a far
// point the coordinate of a border cell.
bool ZyHashGrid3D::isWithinCellRange(const Vec3& p) const {
  for (int a = 0; a < 3; ++a) {
    const double t = (p[a] - mMinimum[a]) / mH;
    if (!(std::fabs(t) <= kCellLimit)) return false;  // also NaN and inf
  }
  return true;
}

ZyCoord3D ZyHashGrid3D::computeMicroCellCoordGlobal(const Vec3& p) const {
  return ZyCoord3D(floorToCell((p[0] - mMinimum[0]) / mH), floorToCell((p[1] - mMinimum[1]) / mH),
                   floorToCell((p[2] - mMinimum[2]) / mH));
}

ZyCoord3D ZyHashGrid3D::computeMacroCellCoord(const Vec3& p) const {
  // From the micro coordinate, so that the block always holds micro cell floor(t).
  const ZyCoord3D g = computeMicroCellCoordGlobal(p);
  return ZyCoord3D(static_cast<int32_t>(floorDivide(g.x, mN[0])), static_cast<int32_t>(floorDivide(g.y, mN[1])),
                   static_cast<int32_t>(floorDivide(g.z, mN[2])));
}

// Splits g so that q * n + local gives it back, with local from 0 to n - 1. For g = -1 and n = 4,
// q is -1 and local is 3, the last cell of the block below zero.
ZyCoord3D ZyHashGrid3D::macroOfGlobal(const ZyCoord3D& g, uint32_t local[3]) const {
  const int32_t gc[3] = {g.x, g.y, g.z};
  int32_t macro[3];
  for (int a = 0; a < 3; ++a) {
    const int64_t q = floorDivide(gc[a], mN[a]);
    macro[a] = static_cast<int32_t>(q);
    local[a] = static_cast<uint32_t>(int64_t(gc[a]) - q * mN[a]);
  }
  return ZyCoord3D(macro[0], macro[1], macro[2]);
}

ZyHashGrid3D::MacroCell* ZyHashGrid3D::getMacroCell(const ZyCoord3D& coord) const {
  const ListElement* e = findElement(*mMap, coord);
  return e ? e->value : nullptr;
}

ZyHashGrid3D::MacroCell* ZyHashGrid3D::getMacroCell(const Vec3& p) const {
  QEL_REFUSE_IN(kScope, !isWithinCellRange(p), nullptr, "position lies outside the 32-bit cell range.\n");
  return getMacroCell(computeMacroCellCoord(p));
}

ZyHashGrid3D::MicroCell* ZyHashGrid3D::getMicroCell(const ZyCoord3D& global) const {
  uint32_t local[3];
  MacroCell* block = getMacroCell(macroOfGlobal(global, local));
  return block ? block->microCellAt(local[0], local[1], local[2]) : nullptr;
}

ZyHashGrid3D::MicroCell* ZyHashGrid3D::getMicroCell(const Vec3& p) const {
  QEL_REFUSE_IN(kScope, !isWithinCellRange(p), nullptr, "position lies outside the 32-bit cell range.\n");
  MacroCell* block = getMacroCell(computeMacroCellCoord(p));
  return block ? block->getMicroCell(p) : nullptr;
}

ZyHashGrid3D::MacroCell* ZyHashGrid3D::getOrCreateMacroCell(const ZyCoord3D& coord) {
  if (MacroCell* live = getMacroCell(coord)) return live;
  return _createMacroCell(coord);
}

ZyHashGrid3D::MicroCell* ZyHashGrid3D::getOrCreateMicroCell(const ZyCoord3D& global) {
  uint32_t local[3];
  const ZyCoord3D macro = macroOfGlobal(global, local);
  return getOrCreateMacroCell(macro)->microCellAt(local[0], local[1], local[2]);
}

bool ZyHashGrid3D::eraseMacroCell(const ZyCoord3D& coord) {
  ListElement* e = findElement(*mMap, coord);
  if (!e) return false;
  _dropMacroCell(e->value);
  // A null backLink marks the head, so the map entry must name the next element, or go away when
  // the chain ends here; no code is left with an empty chain.
  if (!e->backLink) {
    if (e->next) {
      (*mMap)[coord.getCode()] = e->next;
    } else {
      mMap->erase(coord.getCode());
    }
  }
  if (e->next) e->next->backLink = e->backLink;
  if (e->backLink) *e->backLink = e->next;
  delete e;
  --mLiveCount;
  return true;
}

ZyArray<ZyHashGrid3D::MacroCell*> ZyHashGrid3D::getMacroCells() const {
  ZyArray<MacroCell*> out;
  out.reserve(mLiveCount);
  for (const auto& entry : *mMap)
    for (const ListElement* e = entry.second; e; e = e->next) out.push_back(e->value);
  return out;
}

ZyArray<ZyHashGrid3D::MacroCell*> ZyHashGrid3D::getMacroCells(int mask) const {
  ZyArray<MacroCell*> out;
  for (const auto& entry : *mMap)
    for (const ListElement* e = entry.second; e; e = e->next)
      if (e->value->flags & static_cast<uint32_t>(mask)) out.push_back(e->value);
  return out;
}

void ZyHashGrid3D::getMacroCells(const Vec3& lo, const Vec3& hi, ZyArray<MacroCell*>& out) const {
  forEachMacroCell(lo, hi, [&out](MacroCell* c) { out.push_back(c); });
}

void ZyHashGrid3D::getMicroCells(const Vec3& lo, const Vec3& hi, ZyArray<MicroCell*>& out) const {
  forEachMacroCell(lo, hi, [&](MacroCell* c) { c->getMicroCells(lo, hi, out); });
}

uint32_t ZyHashGrid3D::getMicroCellCount(const Vec3& lo, const Vec3& hi) const {
  uint32_t count = 0;
  forEachMacroCell(lo, hi, [&](MacroCell* c) { count += c->getMicroCellCount(lo, hi); });
  return count;
}

bool ZyHashGrid3D::_macroRange(const Vec3& lo, const Vec3& hi, ZyCoord3D& a, ZyCoord3D& b) const {
  QEL_REFUSE_IN(kScope, !isWithinCellRange(lo) || !isWithinCellRange(hi), false,
                "box lies outside the 32-bit cell range.\n");
  a = computeMacroCellCoord(lo);
  b = computeMacroCellCoord(hi);
  return true;
}

// Tests each live block against the range, both ends included, so the cost follows the number of
// live blocks and not the volume of the box.
void ZyHashGrid3D::_liveInRange(const ZyCoord3D& a, const ZyCoord3D& b, ZyArray<MacroCell*>& out) const {
  for (const auto& entry : *mMap)
    for (const ListElement* e = entry.second; e; e = e->next) {
      const ZyCoord3D& c = e->key;
      if (c.x < a.x || c.x > b.x || c.y < a.y || c.y > b.y || c.z < a.z || c.z > b.z) continue;
      out.push_back(e->value);
    }
  // Map order is arbitrary; sorting by coordinate makes the result repeatable. Entries that out
  // held on entry are sorted along with the new ones.
  std::sort(out.begin(), out.end(),
            [](const MacroCell* l, const MacroCell* r) { return l->coordinate < r->coordinate; });
}

// ---------------------------------------------------------------------------------------------
// Creation and recycling

ZyHashGrid3D::MacroCell* ZyHashGrid3D::_createMacroCell() {
  MacroCell* cell = new MacroCell(this, mN, mH);
  cell->_createMicroCells();
  cell->vertexData.reserve(mVertexStrides.size());
  cell->cellData.reserve(mCellStrides.size());
  // Arrays are added in registration order, so an array's position in the block equals its id in
  // the grid.
  for (size_t id = 0; id < mVertexStrides.size(); ++id)
    cell->_createVertexDataArray(mVertexStrides[id], mVertexInits[id]);
  for (size_t id = 0; id < mCellStrides.size(); ++id) cell->_createCellDataArray(mCellStrides[id], mCellInits[id]);
  return cell;
}

ZyHashGrid3D::MacroCell* ZyHashGrid3D::_retrieveMacroCell(const ZyCoord3D& coord) {
  MacroCell* cell;
  if (!mPool.empty()) {
    cell = mPool.back();
    mPool.pop_back();
    // A pooled block still holds data from its last use, while a newly built one was filled on
    // creation.
    _resetDataArrays(cell);
  } else {
    cell = _createMacroCell();
  }
  cell->coordinate = coord;
  // A placed block carries its code, so lookups through its coordinate write nothing.
  cell->coordinate.getCode();
  cell->_setCenter(Vec3(mOrigin[0] + coord.x * mMacroCellSize[0], mOrigin[1] + coord.y * mMacroCellSize[1],
                        mOrigin[2] + coord.z * mMacroCellSize[2]));
  cell->flags = 0;
  return cell;
}

ZyHashGrid3D::MacroCell* ZyHashGrid3D::_createMacroCell(const ZyCoord3D& coord) {
  MacroCell* cell = _retrieveMacroCell(coord);
  if (ListElement* e = findElement(*mMap, coord)) {
    // Replacing keeps the chain element and mLiveCount, but the old block goes to the pool or is
    // freed, so pointers to it must not be used afterwards.
    _dropMacroCell(e->value);  // a live block replaced in place
    e->value = cell;
  } else {
    insertElement(*mMap, coord, cell);
    ++mLiveCount;
  }
  // Needs the coordinate set above, from which the neighbours are found. Blocks share vertices but
  // no cells, so without vertex arrays there is nothing to copy.
  if (!mVertexStrides.empty()) _syncMacroCell(cell);
  return cell;
}

void ZyHashGrid3D::_dropMacroCell(MacroCell* cell) {
  // mPoolCapacity limits the spare blocks kept for reuse; a block beyond it is freed.
  if (mPool.size() < mPoolCapacity) {
    mPool.push_back(cell);
  } else {
    delete cell;
  }
}

}  // namespace Zy
