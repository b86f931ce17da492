// The signed-distance level set: distance fields of shapes combined into value arrays, the
// gradient and curvature of the CSG value, marching-cubes cells and the text dump of one block.
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyIntersect>
#include <Zy/ZyLevelSetSDF>
#include <Zy/ZyLineSegIntersect>
#include <Zy/ZySmartPtr>
#include <Zy/ZyTriangleMeshBVTree>
#include <Zy/ZyTriangleMeshData>
#include <Zy/ZyTriangleMeshUVGrid>
#include <ZyFoundation/ZyLog.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "QelCheck.h"
#include "ZyMarchingCubes.h"

namespace Zy {

namespace {

constexpr const char* kScope = "ZyLevelSetSDF";
// Plane distances below this fraction of h are rounding, not a side.
constexpr double kPlaneTolerance = 1e-9;

using MicroCell = ZyHashGrid3D::MicroCell;
using Vec3 = ZyLevelSet::Vec3;

float combine(ZyLevelSet::eBooleanOpType op, float stored, float value) {
  switch (op) {
    case ZyLevelSet::kBooleanSubtraction:
      return std::max(stored, -value);
    case ZyLevelSet::kBooleanIntersection:
      return std::max(stored, value);
    case ZyLevelSet::kBooleanReplace:
      return value;
    default:
      return std::min(stored, value);
  }
}

bool finitePositive(double v) { return std::isfinite(v) && v > 0.0; }

float readCorner0(const MicroCell* cell, size_t dataId) {
  float v;
  std::memcpy(&v, cell->macroCell->vertexData[dataId].element(cell->vertexIndex[0]), sizeof(float));
  return v;
}

// Stores v at corner 0 of cell straight into the array, then copies it into the other blocks
// that hold the vertex (through the surface table).
void writeCorner0(ZyHashGrid3D* grid, const MicroCell* cell, size_t dataId, float v) {
  std::memcpy(cell->macroCell->vertexData[dataId].element(cell->vertexIndex[0]), &v, sizeof(float));
  const ZyHashGrid3D::SurfaceEntry& entry = cell->macroCell->surfaceTable[cell->vertexIndex[0]];
  if (entry.cell) grid->_notifyWriteAccess(entry.cell, entry.corner, dataId);
}

// Every live micro cell from global coordinate c0 to c1 plus one on each axis (x outer, z inner),
// with its origin (its corner 0).
template <class Visit>
void forEachCell(const ZyHashGrid3D& grid, const ZyCoord3D& c0, const ZyCoord3D& c1, Visit visit) {
  for (int64_t x = c0.x; x <= int64_t(c1.x) + 1; ++x)
    for (int64_t y = c0.y; y <= int64_t(c1.y) + 1; ++y)
      for (int64_t z = c0.z; z <= int64_t(c1.z) + 1; ++z) {
        if (x > INT32_MAX || y > INT32_MAX || z > INT32_MAX) continue;
        const MicroCell* cell = grid.getMicroCell(ZyCoord3D(int32_t(x), int32_t(y), int32_t(z)));
        if (cell) visit(cell, cell->macroCell->getMicroCellOrigin(cell));
      }
}

// The triangle mesh of a BV-tree mesh or a u/v-grid terrain; null for any other shape.
const ZyTriangleMeshData* meshDataOf(const ZyGeometry* g) {
  if (g->isOfExactClassType(ZyTriangleMeshBVTree::getStaticClassType()))
    return &static_cast<const ZyTriangleMeshBVTree*>(g)->getMeshData();
  if (g->isOfExactClassType(ZyTriangleMeshUVGrid::getStaticClassType()))
    return static_cast<const ZyTriangleMeshUVGrid*>(g)->getMeshData();
  return nullptr;
}

// The point of triangle (p0, p1, p2) with unit normal n nearest to p: the projection of p on the
// plane when it lies inside all three edges, else the nearest point of the first edge it lies
// strictly outside of.
Vec3 closestPointOnTriangle(const Vec3 (&v)[3], const Vec3& n, const Vec3& p) {
  const Vec3 q = p - n * n.dot(p - v[0]);
  for (int k = 0; k < 3; ++k) {
    const Vec3& a = v[k];
    const Vec3& b = v[(k + 1) % 3];
    const Vec3 e = b - a;
    if (e.cross(q - a).dot(n) >= 0.0) continue;
    const double t = e.dot(p - a), len2 = e.dot(e);
    if (t <= 0.0) return a;
    if (t > len2) return b;
    return a + e * (t / len2);
  }
  return q;
}

struct GradientContext {
  const ZyLevelSetSDF* levelSet;
  const MicroCell* cell;
};

Vec3 cornerGradient(const void* context, uint32_t corner) {
  const auto* c = static_cast<const GradientContext*>(context);
  return c->levelSet->computeGradientAtVertex(c->cell, corner);
}

}  // namespace

ZyLevelSetSDF::ZyLevelSetSDF() = default;

ZyLevelSetSDF::ZyLevelSetSDF(const uint32_t* counts, double h, uint32_t poolSize, const Vec3& origin)
    : ZyLevelSet(counts, h, poolSize, origin), mBandWidth(static_cast<float>(4.0 * h)) {}

ZyLevelSetSDF::ZyLevelSetSDF(float w, const uint32_t* counts, double h, uint32_t poolSize, const Vec3& origin)
    : ZyLevelSet(counts, h, poolSize, origin), mBandWidth(w) {}

ZyLevelSetSDF::~ZyLevelSetSDF() = default;

ZyLevelSetSDF* ZyLevelSetSDF::createFromGeometry(ZyGeometry* geometry, const ZyTransform& transform, float w,
                                                 const uint32_t* counts, double h, uint32_t poolSize,
                                                 const Vec3& origin) {
  QEL_REFUSE_IN(kScope, !geometry || !geometry->getQelcGeometry() || !counts, nullptr,
                "geometry (with a record) and counts must not be null.\n");
  QEL_REFUSE_IN(kScope, !finitePositive(h) || !(w > 0.0f) || std::isinf(w), nullptr,
                "h %g and w %g must be positive and finite.\n", h, static_cast<double>(w));
  QEL_REFUSE_IN(kScope, counts[0] < 2 || counts[1] < 2 || counts[2] < 2, nullptr,
                "micro-cell counts must be at least 2.\n");
  for (int a = 0; a < 3; ++a)
    QEL_REFUSE_IN(kScope, !std::isfinite(origin[a]), nullptr, "origin must be finite.\n");
  ZyMath::BoundingBoxT<double> box;
  geometry->getBoundingBox(reinterpret_cast<const double(*)[4]>(transform.data()), &box.min[0], &box.max[0]);
  for (int a = 0; a < 3; ++a)
    QEL_REFUSE_IN(kScope, !std::isfinite(box.min[a]) || !std::isfinite(box.max[a]) || box.isEmpty(), nullptr,
                  "the geometry's box is not bounded.\n");
  auto* levelSet = new ZyLevelSetSDF(w, counts, h, poolSize, origin);
  const Vec3 margin(h + w, h + w, h + w);
  if (!levelSet->getGrid()->isWithinCellRange(box.min - margin) ||
      !levelSet->getGrid()->isWithinCellRange(box.max + margin)) {
    QelRefuseIn(kScope, __func__, "the geometry's box lies outside the grid's 32-bit cell range.\n");
    levelSet->ref();
    levelSet->unref();
    return nullptr;
  }
  const size_t id = levelSet->generateDistanceField(geometry, transform);
  levelSet->update();
  levelSet->setCSGTree(new CSGGeometry(id));
  levelSet->setBoundingBox(box.min, box.max);
  return levelSet;
}

ZyGeometry* ZyLevelSetSDF::clone() const {
  LogDebug("ZyLevelSetSDF::clone: cloning of a ZyLevelSetSDF is not implemented, it will be shared.\n");
  return const_cast<ZyLevelSetSDF*>(this);
}

size_t ZyLevelSetSDF::_createDistanceFieldDataImplementation(ZyHashGrid3D* grid) const {
  return grid->_createVertexDataArray(sizeof(float), &mBandWidth, "");
}

float ZyLevelSetSDF::getNextVertexSDF(const MicroCell* cell, uint32_t vertex, uint32_t axis, int direction) const {
  QEL_REFUSE_IN(kScope, !ownCell(cell) || vertex > 7 || axis > 2 || (direction != 1 && direction != -1),
                static_cast<float>(getGrid() ? getGrid()->getH() : 0.0),
                "needs a micro cell of the grid, a corner 0 to 7, an axis 0 to 2 and a direction of +1 or -1.\n");
  const CSGNode* root = getCSGTree();
  if (!root) return mBandWidth;
  const uint32_t bit = MicroCell::sVertexIDAxisBit[axis];
  if ((direction > 0) != ((vertex & bit) != 0)) return root->traverse(cell, vertex ^ bit);
  int d[3] = {0, 0, 0};
  d[axis] = direction;
  const MicroCell* next = ZyHashGrid3D::MicroCellIterator(cell).get(d[0], d[1], d[2]);
  return next ? root->traverse(next, vertex) : static_cast<float>(getGrid()->getH());
}

// Per axis, with lo and hi the values one step below and above:
//   g = (c - lo)/h across a sign change below, (hi - c)/h above, else (hi - lo)/(2h)
ZyLevelSetSDF::Vec3 ZyLevelSetSDF::computeGradientAtVertex(const MicroCell* cell, uint32_t vertex) const {
  QEL_REFUSE_IN(kScope, !ownCell(cell) || vertex > 7, Vec3(), "needs a micro cell of the grid and a corner 0 to 7.\n");
  const CSGNode* root = getCSGTree();
  if (!root) return Vec3();
  const double h = getGrid()->getH();
  const float c = root->traverse(cell, vertex);
  Vec3 g;
  for (uint32_t a = 0; a < 3; ++a) {
    const float lo = getNextVertexSDF(cell, vertex, a, -1);
    const float hi = getNextVertexSDF(cell, vertex, a, +1);
    if (c * lo < 0.0f)
      g[a] = static_cast<double>(c - lo) / h;
    else if (c * hi < 0.0f)
      g[a] = static_cast<double>(hi - c) / h;
    else
      g[a] = static_cast<double>(hi - lo) / (2.0 * h);
  }
  return g;
}

// Σ_axes (hi - 2c + lo)/h²
double ZyLevelSetSDF::computeCurvatureAtVertex(const MicroCell* cell, uint32_t vertex) const {
  QEL_REFUSE_IN(kScope, !ownCell(cell) || vertex > 7, 0.0, "needs a micro cell of the grid and a corner 0 to 7.\n");
  const CSGNode* root = getCSGTree();
  if (!root) return 0.0;
  const double h = getGrid()->getH();
  const float c = root->traverse(cell, vertex);
  double sum = 0.0;
  for (uint32_t a = 0; a < 3; ++a)
    sum += static_cast<double>(getNextVertexSDF(cell, vertex, a, 1) - 2.0f * c + getNextVertexSDF(cell, vertex, a, -1));
  return sum / (h * h);
}

void ZyLevelSetSDF::_updateDistanceFieldImplementation(size_t dataId, eBooleanOpType op, ZyGeometry* geometry,
                                                       const ZyTransform& transform,
                                                       const ZyMath::BoundingBoxT<double>& box) {
  ZyHashGrid3D* grid = getGrid();
  QEL_REFUSE_IN(kScope, !grid || !geometry || dataId >= grid->getVertexDataArrayCount(), ,
                "no grid, no geometry or an unknown data id.\n");
  if (op > kBooleanReplace) {
    LogError("ZyLevelSetSDF::_updateDistanceFieldImplementation: given operation type is invalid.\n");
    op = kBooleanUnion;
  }
  const double h = grid->getH();
  const double w = mBandWidth;
  Vec3 lo = box.min, hi = box.max + Vec3(h, h, h);
  if (mBandWidth < kMaxDistanceFieldValue) {
    lo -= Vec3(w, w, w);
    hi += Vec3(w, w, w);
  }
  QEL_REFUSE_IN(kScope, !grid->isWithinCellRange(lo) || !grid->isWithinCellRange(hi), ,
                "the region lies outside the grid's 32-bit cell range.\n");
  const ZyCoord3D m0 = grid->computeMacroCellCoord(lo), m1 = grid->computeMacroCellCoord(hi);
  for (int64_t x = m0.x; x <= m1.x; ++x)
    for (int64_t y = m0.y; y <= m1.y; ++y)
      for (int64_t z = m0.z; z <= m1.z; ++z)
        grid->getOrCreateMacroCell(ZyCoord3D(int32_t(x), int32_t(y), int32_t(z)));

  ZySmartPtr<ZyGeometry> hold(geometry);
  auto* placed = new ZyCollisionGeometry(geometry);
  placed->setTransformAbsolute(transform);

  const ZyTriangleMeshData* mesh = meshDataOf(geometry);
  const Vec3 extent = box.max - box.min;
  const double largest = std::max(extent[0], std::max(extent[1], extent[2]));
  if (mesh && op == kBooleanReplace && w < 0.5 * largest) {
    _fillInsideOutside(dataId, placed, lo, hi);
    _writeMeshDistances(dataId, *mesh, transform, lo, hi);
    delete placed;
    return;
  }

  forEachCell(*grid, grid->computeMicroCellCoordGlobal(lo), grid->computeMicroCellCoordGlobal(hi),
              [&](const MicroCell* cell, const Vec3& p) {
                const double d = distancePointSurface(placed, p);
                const float v = static_cast<float>(std::max(-w, std::min(w, d)));
                writeCorner0(grid, cell, dataId, combine(op, readCorner0(cell, dataId), v));
                notifyDeformation(cell, MicroCell::kVertex000);
              });
  delete placed;
}

// Per column of corner-0 vertices over [lo, hi] (x outer, y inner): one segment cast up from the
// lowest vertex; below the first hit the column is outside unless that hit faces up, and every
// hit flips the side (once where a column meets several triangles at one crossing). A vertex gets
// -w inside and +w outside, +w above the last hit.
void ZyLevelSetSDF::_fillInsideOutside(size_t dataId, const ZyCollisionGeometry* placed, const Vec3& lo,
                                       const Vec3& hi) {
  ZyHashGrid3D* grid = getGrid();
  const double h = grid->getH();
  const ZyCoord3D g0 = grid->computeMicroCellCoordGlobal(lo), g1 = grid->computeMicroCellCoordGlobal(hi);
  const int64_t nz = int64_t(g1.z) - g0.z + 1;
  ZyArray<ZyLineSegIntersectResult> hits;
  for (int64_t x = g0.x; x <= g1.x; ++x)
    for (int64_t y = g0.y; y <= g1.y; ++y) {
      const MicroCell* bottom = grid->getMicroCell(ZyCoord3D(int32_t(x), int32_t(y), g0.z));
      if (!bottom) continue;
      const Vec3 p0 = bottom->macroCell->getMicroCellOrigin(bottom);
      const Vec3 p1 = p0 + Vec3(0.0, 0.0, double(nz) * h + 0.1 * h);
      hits.clear();
      ZyLineSegIntersectWithCollisionGeometry(placed, p0.data(), p1.data(), hits, nullptr);
      bool inside = !hits.empty() && !(hits[0].normal[2] < 0.0);
      size_t next = 0;
      // A column through an edge or a vertex meets every triangle there at one distance: hits at
      // the distance of the one before that face the same way are that one crossing again.
      double lastAt = -DBL_MAX;
      bool lastUp = false;
      for (int64_t k = 0; k <= nz && int64_t(g0.z) + k <= INT32_MAX; ++k) {
        const MicroCell* cell = grid->getMicroCell(ZyCoord3D(int32_t(x), int32_t(y), int32_t(g0.z + k)));
        if (!cell) continue;
        const double at = double(k) * h;
        while (next < hits.size() && hits[next].distance <= at) {
          const bool up = hits[next].normal[2] >= 0.0;
          if (next == 0 || hits[next].distance - lastAt > 1e-9 * h || up != lastUp) inside = !inside;
          lastAt = hits[next].distance;
          lastUp = up;
          ++next;
        }
        const float v = next < hits.size() && inside ? -mBandWidth : mBandWidth;
        notifyDeformation(cell, MicroCell::kVertex000);
        ZyHashGrid3D::VertexDataAccessor(cell, dataId).write(MicroCell::kVertex000, sizeof(float), &v);
      }
    }
}

// Per triangle with an area (vertices placed by transform): the corner-0 vertices within w of its
// box, inside [lo, hi] and one cell beyond, take the distance to the triangle when it is below the
// magnitude stored, negative behind the triangle.
void ZyLevelSetSDF::_writeMeshDistances(size_t dataId, const ZyTriangleMeshData& mesh, const ZyTransform& transform,
                                        const Vec3& lo, const Vec3& hi) {
  ZyHashGrid3D* grid = getGrid();
  const double h = grid->getH();
  const double w = mBandWidth;
  const Vec3 band(w, w, w);
  const uint32_t count = static_cast<uint32_t>(mesh.getTriangleCount());
  // One entry per vertex within w of a triangle.
  std::unordered_map<const MicroCell*, double> nearest;
  for (uint32_t t = 0; t < count; ++t) {
    Vec3 *a = nullptr, *b = nullptr, *c = nullptr;
    if (!mesh.getTriangleVertexPointers(t, &a, &b, &c)) continue;
    const Vec3 v[3] = {transform.transformPoint(*a), transform.transformPoint(*b), transform.transformPoint(*c)};
    ZyMath::BoundingBoxT<double> tb;
    for (const Vec3& p : v) tb.expand(p);
    Vec3 bmin = tb.min - band, bmax = tb.max + band;
    bool empty = false;
    for (int i = 0; i < 3; ++i) {
      bmin[i] = std::max(bmin[i], lo[i]);
      bmax[i] = std::min(bmax[i], hi[i]);
      empty = empty || bmin[i] > bmax[i];
    }
    if (empty) continue;
    Vec3 n = (v[1] - v[0]).cross(v[2] - v[1]);
    const double len = n.length();
    // A triangle without area has no plane to project on nor a side: it would read as a surface
    // through every vertex near it, so it adds no distances (its edges are its neighbours').
    if (!(len > 0.0)) continue;
    n = n / len;
    forEachCell(*grid, grid->computeMicroCellCoordGlobal(bmin), grid->computeMicroCellCoordGlobal(bmax),
                [&](const MicroCell* cell, const Vec3& p) {
                  const double d = std::min(w, (closestPointOnTriangle(v, n, p) - p).length());
                  // Compared with the nearest distance found so far in double: two triangles
                  // whose distances round to one float keep the nearer one, and its side.
                  const auto found = nearest.find(cell);
                  const double stored =
                      found != nearest.end() ? found->second : std::fabs(double(readCorner0(cell, dataId)));
                  if (!(d < stored)) return;
                  nearest[cell] = d;
                  // Behind the plane by more than rounding: a vertex in the plane of a triangle
                  // it lies beside (an axis-aligned face through grid points) stays in front.
                  const double signedD = n.dot(v[0] - p) > kPlaneTolerance * h ? -d : d;
                  writeCorner0(grid, cell, dataId, static_cast<float>(signedD));
                  notifyDeformation(cell, MicroCell::kVertex000);
                });
  }
}

void ZyLevelSetSDF::_triangulateImplementation(const MicroCell* cell, double isoLevel, double mergeEpsilon,
                                               const CSGNode* node, MicroCellTriangulation* out) const {
  ZY_DEBUG_ASSERT(cell && out, "ZyLevelSetSDF::_triangulateImplementation: null cell or record.\n");
  out->triangleCount = 0;
  if (!node) return;
  float values[8];
  node->traverse(cell, values);
  const GradientContext context{this, cell};
  MarchingCubes::CellTriangles triangles;
  MarchingCubes::triangulate(*cell, values, isoLevel, mergeEpsilon, mBandWidth, cornerGradient, &context, triangles);
  MarchingCubes::copyTriangles(triangles, *out);
}

void ZyLevelSetSDF::saveSDFData(uint32_t dataId, const std::string& path) const {
  const ZyHashGrid3D* grid = getGrid();
  QEL_REFUSE_IN(kScope, !isValueArray(dataId), , "data id %u is not a value array.\n", dataId);
  const ZyHashGrid3D::MacroCell* block = grid->getMacroCell(ZyCoord3D(0, 0, 0));
  QEL_REFUSE_IN(kScope, !block, , "the grid has no macro cell at (0, 0, 0); nothing written.\n");
  FILE* file = std::fopen(path.c_str(), "w");
  if (!file) return;
  const uint32_t* nv = block->nv;
  const size_t count = size_t(nv[0]) * nv[1] * nv[2];
  const ZyHashGrid3D::DataArray& values = block->vertexData[dataId];
  for (size_t i = 0; i < count; ++i) {
    float v;
    std::memcpy(&v, values.element(i), sizeof(float));
    std::fprintf(file, "%zu,%zu,%zu,%zu,%g\n", i, i % nv[0], (i / nv[0]) % nv[1], i / (size_t(nv[0]) * nv[1]),
                 static_cast<double>(v));
  }
  std::fflush(file);
  std::fclose(file);
}

}  // namespace Zy
