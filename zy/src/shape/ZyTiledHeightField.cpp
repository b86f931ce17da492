// The tiled terrain: tiles of heights, a cache of grid records cut from them for the collision
// layer, and the vertex accessor.
#include <Zy/ZyTiledHeightField>
#include <ZyFoundation/ZyLog.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>
#include <new>

#include "CxRGHeightField.h"
#include "QelCheck.h"
#include "QelcHeightFieldQueryInterface.h"

namespace Zy {

namespace {

constexpr const char* kScope = "ZyTiledHeightField";

using Coord = ZyTiledHeightField::Coord;
using Vector3 = ZyGeometry::Vector3;

// Floor division with a non-negative remainder.
long long floorDiv(long long a, long long b) {
  const long long q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

long long floorMod(long long a, long long b) { return a - floorDiv(a, b) * b; }

// Grid index of a coordinate, kept well inside the 64-bit range so sums and products of
// indices cannot overflow.
constexpr double kIndexLimit = 4.0e18;
long long toIndex(double v) { return static_cast<long long>(std::clamp(v, -kIndexLimit, kIndexLimit)); }

// Vertices of one record: its triangle ids, 6 per cell, are ints.
constexpr long long kMaxRecordVertices = (1LL << 31) / 6 - 1;

// Whether countX by countY tiles of resX by resY vertices are more than one record can hold;
// logged, as such a record is never built.
bool recordTooLarge(long long countX, long long countY, const ZyTiledHeightField::Resolution& res) {
  const long long nx = countX * static_cast<long long>(res.x());
  const long long ny = countY * static_cast<long long>(res.y());
  if (nx <= kMaxRecordVertices / ny) return false;
  LogError("ZyTiledHeightField::_heightPatchQueryFn: a record of %lld x %lld vertices is too large.\n", nx, ny);
  return true;
}

bool boxIsEmpty(const Vector3& min, const Vector3& max) { return min[0] > max[0] || min[1] > max[1]; }

bool xyIsNan(const Vector3& a, const Vector3& b) {
  return std::isnan(a[0]) || std::isnan(a[1]) || std::isnan(b[0]) || std::isnan(b[1]);
}

// The vertices from floor(x0/dx), floor(y0/dy) to ceil(x1/dx), ceil(y1/dy).
void vertexRange(double x0, double y0, double x1, double y1, const ZyTiledHeightField::CellSize& cell, Coord& vmin,
                 Coord& vmax) {
  vmin = Coord(toIndex(std::floor(x0 / cell.x())), toIndex(std::floor(y0 / cell.y())));
  vmax = Coord(toIndex(std::ceil(x1 / cell.x())), toIndex(std::ceil(y1 / cell.y())));
}

}  // namespace

// ---- Tile ----

ZyTiledHeightField::Tile::Tile(ZyTiledHeightField* owner, const Coord& coordinates, const double* heights)
    : mOwner(owner), mCoordinates(coordinates) {
  const Resolution& res = owner->mTileResolution;
  ZY_ASSERT(res.x() > 0 && res.y() > 0, "ZyTiledHeightField::Tile::Tile: internal error: insufficient vertices.\n");
  mHeights.assign(heights, heights + res.x() * res.y());
  const ZyMath::Vector2T<double> origin = getOrigin();
  mBoxMin = Vector3(origin.x(), origin.y(), 0.0);
  mBoxMax = Vector3(origin.x() + static_cast<double>(res.x()) * owner->mCellSize.x(),
                    origin.y() + static_cast<double>(res.y()) * owner->mCellSize.y(), 0.0);
  computeHeightRange();
}

ZyMath::Vector2T<double> ZyTiledHeightField::Tile::getOrigin() const {
  const Resolution& res = mOwner->mTileResolution;
  const CellSize& cell = mOwner->mCellSize;
  return {static_cast<double>(mCoordinates.x()) * static_cast<double>(res.x()) * cell.x(),
          static_cast<double>(mCoordinates.y()) * static_cast<double>(res.y()) * cell.y()};
}

void ZyTiledHeightField::Tile::computeHeightRange() {
  const auto [lo, hi] = std::minmax_element(mHeights.begin(), mHeights.end());
  mBoxMin[2] = *lo;
  mBoxMax[2] = *hi;
}

void ZyTiledHeightField::Tile::markDirty() {
  if (mDirty) return;
  mDirty = true;
  mOwner->mDirtyTiles.push_back(this);
}

// ---- VertexAccessor ----

ZyTiledHeightField::VertexAccessor::VertexAccessor(ZyTiledHeightField* field)
    : mField(field), mCellSize(field->mCellSize), mResolution(field->mTileResolution) {}

ZyTiledHeightField::Tile* ZyTiledHeightField::VertexAccessor::findTile(const Coord& vertex, Coord& local) {
  if (!mField->mValid) return nullptr;
  const long long rx = static_cast<long long>(mResolution.x()), ry = static_cast<long long>(mResolution.y());
  const Coord tile(floorDiv(vertex.x(), rx), floorDiv(vertex.y(), ry));
  local = Coord(floorMod(vertex.x(), rx), floorMod(vertex.y(), ry));
  if (mLastTile && mLastTileCoordinates == tile) return mLastTile;
  Tile* found = mField->getTile(tile);
  if (found) {
    mLastTile = found;
    mLastTileCoordinates = tile;
  }
  return found;
}

bool ZyTiledHeightField::VertexAccessor::getVertexHeight(const Coord& vertex, double& height) {
  Coord local;
  const Tile* tile = findTile(vertex, local);
  if (!tile) return false;
  height = tile->mHeights[static_cast<size_t>(local.x() + local.y() * static_cast<long long>(mResolution.x()))];
  return true;
}

bool ZyTiledHeightField::VertexAccessor::getVertexPosition(const Coord& vertex, Vector3& position) {
  double height = 0.0;
  if (!getVertexHeight(vertex, height)) return false;
  position = Vector3(static_cast<double>(vertex.x()) * mCellSize.x(), static_cast<double>(vertex.y()) * mCellSize.y(),
                     height);
  return true;
}

bool ZyTiledHeightField::VertexAccessor::setVertexHeight(const Coord& vertex, double height) {
  QEL_REFUSE_IN("ZyTiledHeightField::VertexAccessor", !std::isfinite(height), false, "height %g is not finite.\n",
                height);
  Coord local;
  Tile* tile = findTile(vertex, local);
  if (!tile) return false;
  tile->mHeights[static_cast<size_t>(local.x() + local.y() * static_cast<long long>(mResolution.x()))] = height;
  tile->markDirty();
  return true;
}

// ---- Field ----

ZyTiledHeightField::ZyTiledHeightField(const Resolution& tileResolution, const CellSize& cellSize)
    : mTiles(10),
      mTileResolution(tileResolution),
      mCellSize(cellSize),
      mBoxMin(DBL_MAX, DBL_MAX, DBL_MAX),
      mBoxMax(-DBL_MAX, -DBL_MAX, -DBL_MAX),
      mCache(10),
      mTileUsers(10) {
  mTiles.max_load_factor(1.0f);
  mCache.max_load_factor(1.0f);
  mTileUsers.max_load_factor(1.0f);
  _createHeightFieldQueryInterface();
  if (tileResolution.x() <= 1 || tileResolution.y() <= 1) {
    ZyAssertImplementation(__FILE__, __LINE__, "tileResolution.x() > 1 && tileResolution.y() > 1",
                           "ZyTiledHeightField::ZyTiledHeightField: Given tile resolution (%u x %u) is invalid. "
                           "Resolution must be at least 2 x 2.\n",
                           static_cast<unsigned>(tileResolution.x()), static_cast<unsigned>(tileResolution.y()));
    return;
  }
  QEL_REFUSE_IN(kScope,
                !(std::isfinite(cellSize.x()) && std::isfinite(cellSize.y()) && cellSize.x() > 0.0 &&
                  cellSize.y() > 0.0), ,
                "cell size (%g, %g) must be positive and finite.\n", cellSize.x(), cellSize.y());
  mValid = true;
}

ZyTiledHeightField::~ZyTiledHeightField() {
  _freeRetired();
  for (auto& [key, entry] : mCache) {
    _releaseRecord(*entry, false);
    delete entry;
  }
  for (auto& [key, tile] : mTiles) delete tile;
  // The query geometry is the base's record and goes with it.
}

ZyGeometry* ZyTiledHeightField::clone() const {
  LogDebug("ZyTiledHeightField::clone(): cloning of ZyTiledHeightField is not implemented, it will be shared.\n");
  return const_cast<ZyTiledHeightField*>(this);
}

bool ZyTiledHeightField::_insertTile(const Coord& coordinates, const double* heights, double height, Tile*& out) {
  out = nullptr;
  QEL_REFUSE_IN(kScope, !mValid, false, "the tile resolution is invalid.\n");
  const size_t count = mTileResolution.x() * mTileResolution.y();
  if (heights) {
    for (size_t k = 0; k < count; ++k)
      QEL_REFUSE_IN(kScope, !std::isfinite(heights[k]), false, "height %zu is not finite.\n", k);
  }
  auto it = mTiles.find(coordinates);
  if (it != mTiles.end()) {
    out = it->second;
    return false;
  }
  try {
    std::vector<double> flat;
    if (!heights) {
      flat.assign(count, height);
      heights = flat.data();
    }
    auto tile = std::make_unique<Tile>(this, coordinates, heights);
    mTiles.emplace(coordinates, tile.get());
    out = tile.release();
    out->markDirty();
  } catch (const std::bad_alloc&) {
    LogError("ZyTiledHeightField::createTile: not enough memory for a tile.\n");
    return false;
  }
  return true;
}

bool ZyTiledHeightField::createTile(const Coord& coordinates, double height, Tile*& out) {
  out = nullptr;
  QEL_REFUSE_IN(kScope, !std::isfinite(height), false, "height %g is not finite.\n", height);
  return _insertTile(coordinates, nullptr, height, out);
}

bool ZyTiledHeightField::createTile(const Coord& coordinates, const double* heights, Tile*& out) {
  out = nullptr;
  QEL_REFUSE_IN(kScope, !heights, false, "heights must not be null.\n");
  return _insertTile(coordinates, heights, 0.0, out);
}

ZyTiledHeightField::Tile* ZyTiledHeightField::getTile(const Coord& coordinates) const {
  auto it = mTiles.find(coordinates);
  return it == mTiles.end() ? nullptr : it->second;
}

void ZyTiledHeightField::updateBoundingBox() {
  _freeRetired();
  if (mDirtyTiles.empty()) return;
  for (Tile* tile : mDirtyTiles) {
    tile->computeHeightRange();
    tile->mDirty = false;
    auto users = mTileUsers.find(tile->mCoordinates);
    if (users == mTileUsers.end()) continue;
    for (CacheEntry* entry : users->second) entry->needsRefresh = true;
  }
  mDirtyTiles.clear();
  mBoxMin = Vector3(DBL_MAX, DBL_MAX, DBL_MAX);
  mBoxMax = Vector3(-DBL_MAX, -DBL_MAX, -DBL_MAX);
  for (const auto& [key, tile] : mTiles) {
    for (int a = 0; a < 3; ++a) {
      mBoxMin[a] = std::min(mBoxMin[a], tile->mBoxMin[a]);
      mBoxMax[a] = std::max(mBoxMax[a], tile->mBoxMax[a]);
    }
  }
  if (mQuery) mQuery->setBoundingBox(mBoxMin, mBoxMax);
  updateOwners();
}

void ZyTiledHeightField::getBoundingBoxVertexCoords(Coord& vmin, Coord& vmax) const {
  vertexRange(mBoxMin[0], mBoxMin[1], mBoxMax[0], mBoxMax[1], mCellSize, vmin, vmax);
}

bool ZyTiledHeightField::getVerticesOfInterest(const Vector3& boxMin, const Vector3& boxMax, Coord& vmin,
                                               Coord& vmax) const {
  QEL_REFUSE_IN(kScope, xyIsNan(boxMin, boxMax), false, "the box is not a number.\n");
  vertexRange(std::max(boxMin[0], mBoxMin[0]), std::max(boxMin[1], mBoxMin[1]), std::min(boxMax[0], mBoxMax[0]),
              std::min(boxMax[1], mBoxMax[1]), mCellSize, vmin, vmax);
  return true;
}

void ZyTiledHeightField::_createHeightFieldQueryInterface() {
  mQuery = QelcHeightFieldQueryInterfaceCreate(
      [this](const Vector3& boxMin, const Vector3& boxMax) { return _heightPatchQueryFn(boxMin, boxMax); });
  _setQelcGeometry(mQuery);
}

// The box grown by one cell and clamped to the terrain, in vertices; then the first cached
// record of its tiles that covers it, or the entry of its first tile built or widened.
CxRGHeightField_* ZyTiledHeightField::_heightPatchQueryFn(const Vector3& boxMin, const Vector3& boxMax) {
  // Called from the collision layer, which takes no exception.
  try {
    return _findOrBuildPatch(boxMin, boxMax);
  } catch (const std::bad_alloc&) {
    LogError("ZyTiledHeightField::_heightPatchQueryFn: not enough memory for a cache entry.\n");
    return nullptr;
  }
}

CxRGHeightField_* ZyTiledHeightField::_findOrBuildPatch(const Vector3& boxMin, const Vector3& boxMax) {
  if (!mValid || boxIsEmpty(mBoxMin, mBoxMax) || xyIsNan(boxMin, boxMax)) return nullptr;
  // Grown by a cell, so that a box over the cells between two tiles still gets both tiles.
  const double x0 = std::max(boxMin[0] - mCellSize.x(), mBoxMin[0]);
  const double y0 = std::max(boxMin[1] - mCellSize.y(), mBoxMin[1]);
  const double x1 = std::min(boxMax[0] + mCellSize.x(), mBoxMax[0]);
  const double y1 = std::min(boxMax[1] + mCellSize.y(), mBoxMax[1]);
  if (x0 > x1 || y0 > y1) return nullptr;
  const long long rx = static_cast<long long>(mTileResolution.x()), ry = static_cast<long long>(mTileResolution.y());
  Coord vmin, vmax;
  vertexRange(x0, y0, x1, y1, mCellSize, vmin, vmax);
  // At least one vertex wide, so the tile range is never empty.
  vmax = Coord(std::max(vmax.x(), vmin.x() + 1), std::max(vmax.y(), vmin.y() + 1));
  const Coord tmin(floorDiv(vmin.x(), rx), floorDiv(vmin.y(), ry));
  const Coord tmax(floorDiv(vmax.x(), rx), floorDiv(vmax.y(), ry));
  // Before walking the tiles: a box over terrain far apart would visit each tile between.
  if (recordTooLarge(tmax.x() - tmin.x() + 1, tmax.y() - tmin.y() + 1, mTileResolution)) return nullptr;

  ZyPlatform::MutexLock lock(mMutex);
  for (long long ty = tmin.y(); ty <= tmax.y(); ++ty) {
    for (long long tx = tmin.x(); tx <= tmax.x(); ++tx) {
      auto users = mTileUsers.find(Coord(tx, ty));
      if (users == mTileUsers.end()) continue;
      for (CacheEntry* entry : users->second) {
        if (entry->vertexMin.x() > vmin.x() || entry->vertexMin.y() > vmin.y() || entry->vertexEnd.x() < vmax.x() ||
            entry->vertexEnd.y() < vmax.y())
          continue;
        if (entry->needsRefresh) {
          _refreshCacheEntry(*entry);
          entry->needsRefresh = false;
        }
        return entry->record;
      }
    }
  }

  CacheEntry*& slot = mCache[tmin];
  if (!slot) {
    slot = new (std::nothrow) CacheEntry;
    if (!slot) {
      mCache.erase(tmin);
      LogError("ZyTiledHeightField::_heightPatchQueryFn: not enough memory for a cache entry.\n");
      return nullptr;
    }
  } else if (slot->record) {
    // Narrower than the query: widen to cover both. Earlier callers may still read the old
    // record on other threads, so it is retired rather than destroyed.
    // (An entry whose build failed has no record and no users: it is built anew for this box.)
    CacheEntry* entry = slot;
    _unregisterUser(entry);
    vmin = Coord(std::min(vmin.x(), entry->vertexMin.x()), std::min(vmin.y(), entry->vertexMin.y()));
    vmax = Coord(std::max(vmax.x(), entry->vertexEnd.x()), std::max(vmax.y(), entry->vertexEnd.y()));
    _releaseRecord(*entry, true);
  }
  CacheEntry& entry = *slot;
  entry.vertexMin = vmin;
  entry.vertexEnd = vmax;
  entry.lastTile = Coord(floorDiv(vmax.x() - 1, rx), floorDiv(vmax.y() - 1, ry));
  entry.needsRefresh = false;
  _createHeightField(entry);
  return entry.record;
}

bool ZyTiledHeightField::_computeTiles(CacheEntry& entry, long long& countX, long long& countY) {
  const long long rx = static_cast<long long>(mTileResolution.x()), ry = static_cast<long long>(mTileResolution.y());
  const Coord t0(floorDiv(entry.vertexMin.x(), rx), floorDiv(entry.vertexMin.y(), ry));
  const Coord t1(floorDiv(entry.vertexEnd.x() - 1, rx), floorDiv(entry.vertexEnd.y() - 1, ry));
  countX = t1.x() - t0.x() + 1;
  countY = t1.y() - t0.y() + 1;
  entry.vertexMin = Coord(t0.x() * rx, t0.y() * ry);
  entry.vertexEnd = Coord((t1.x() + 1) * rx, (t1.y() + 1) * ry);
  entry.lastTile = t1;
  mScratch.clear();
  // The record counts its vertices and triangle ids in ints.
  if (recordTooLarge(countX, countY, mTileResolution)) return false;
  for (long long ty = t0.y(); ty <= t1.y(); ++ty)
    for (long long tx = t0.x(); tx <= t1.x(); ++tx) mScratch.push_back(getTile(Coord(tx, ty)));
  return true;
}

// Row-major over the whole range, x fastest: each tile's rows at its block, -DBL_MAX where a
// tile is missing.
void ZyTiledHeightField::_copyTileRows(long long countX, long long countY, double* heights) const {
  const size_t rx = mTileResolution.x(), ry = mTileResolution.y();
  const size_t stride = static_cast<size_t>(countX) * rx;
  for (long long by = 0; by < countY; ++by) {
    for (long long bx = 0; bx < countX; ++bx) {
      const Tile* tile = mScratch[static_cast<size_t>(by * countX + bx)];
      for (size_t j = 0; j < ry; ++j) {
        double* row = heights + (static_cast<size_t>(by) * ry + j) * stride + static_cast<size_t>(bx) * rx;
        if (tile)
          std::copy_n(tile->mHeights.data() + j * rx, rx, row);
        else
          std::fill_n(row, rx, -DBL_MAX);
      }
    }
  }
}

bool ZyTiledHeightField::_createHeightField(CacheEntry& entry) {
  long long countX = 0, countY = 0;
  entry.record = nullptr;
  entry.ownsHeights = false;
  if (!_computeTiles(entry, countX, countY)) return false;
  const long long nx = countX * static_cast<long long>(mTileResolution.x());
  const long long ny = countY * static_cast<long long>(mTileResolution.y());
  // One present tile is read in place; anything else (a lone missing tile too) gets its own array.
  const bool ownsHeights = !(countX == 1 && countY == 1 && mScratch[0]);
  double* heights = nullptr;
  if (ownsHeights) {
    heights = new (std::nothrow) double[static_cast<size_t>(nx * ny)];
    if (!heights) {
      LogError("ZyTiledHeightField::_heightPatchQueryFn: not enough memory for %lld x %lld heights.\n", nx, ny);
      return false;
    }
    _copyTileRows(countX, countY, heights);
  } else {
    heights = mScratch[0]->mHeights.data();
  }
  const int inx = static_cast<int>(nx), iny = static_cast<int>(ny);
  const double ox = mCellSize.x() * static_cast<double>(entry.vertexMin.x());
  const double oy = mCellSize.y() * static_cast<double>(entry.vertexMin.y());
  entry.record = CxRGHeightFieldCreate(heights, nullptr, inx, iny, mCellSize.x(), mCellSize.y(), ox, oy);
  if (!entry.record) {
    if (ownsHeights) delete[] heights;
    return false;
  }
  entry.ownsHeights = ownsHeights;
  // Registered only with a record: an entry without one is rebuilt by the next query.
  const Coord t0(floorDiv(entry.vertexMin.x(), static_cast<long long>(mTileResolution.x())),
                 floorDiv(entry.vertexMin.y(), static_cast<long long>(mTileResolution.y())));
  for (long long ty = t0.y(); ty <= entry.lastTile.y(); ++ty)
    for (long long tx = t0.x(); tx <= entry.lastTile.x(); ++tx) mTileUsers[Coord(tx, ty)].insert(&entry);
  return true;
}

// The tiles may have been created or changed since the build: copy them again where the record
// has its own array, and take the new lowest and highest height either way, as the pair tests
// reject early on them.
void ZyTiledHeightField::_refreshCacheEntry(CacheEntry& entry) {
  long long countX = 0, countY = 0;
  if (!_computeTiles(entry, countX, countY) || !entry.record) return;
  if (entry.ownsHeights) _copyTileRows(countX, countY, entry.record->heights);
  CxRGHeightFieldComputeMinMaxHeight(entry.record);
}

void ZyTiledHeightField::_releaseRecord(CacheEntry& entry, bool retire) {
  if (!entry.record) return;
  double* owned = entry.ownsHeights ? entry.record->heights : nullptr;
  if (retire) {
    mRetired.push_back({entry.record, owned});
  } else {
    CxRGHeightFieldDestroy(entry.record);
    delete[] owned;
  }
  entry.record = nullptr;
  entry.ownsHeights = false;
}

void ZyTiledHeightField::_unregisterUser(CacheEntry* entry) {
  const long long rx = static_cast<long long>(mTileResolution.x()), ry = static_cast<long long>(mTileResolution.y());
  const Coord t0(floorDiv(entry->vertexMin.x(), rx), floorDiv(entry->vertexMin.y(), ry));
  for (long long ty = t0.y(); ty <= entry->lastTile.y(); ++ty) {
    for (long long tx = t0.x(); tx <= entry->lastTile.x(); ++tx) {
      auto users = mTileUsers.find(Coord(tx, ty));
      if (users != mTileUsers.end()) users->second.erase(entry);
    }
  }
}

// Called between steps, when no narrow-phase thread holds a record.
void ZyTiledHeightField::_freeRetired() {
  ZyPlatform::MutexLock lock(mMutex);
  for (const Retired& r : mRetired) {
    CxRGHeightFieldDestroy(r.record);
    delete[] r.heights;
  }
  mRetired.clear();
}

}  // namespace Zy
