// The regular-grid height field: record and parameters, disabled cells, the per-edge angle
// tables, heights and the cell-range lookups.
#include "CxRGHeightField.h"

#include <ZyFoundation/ZyLog.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>

#include "QelCheck.h"
#include "QelMemoryAPI.h"
#include "QelScalar.h"
#include "lsTransform.h"
#include "lsVec3Math.h"

namespace {

// Sine and cosine of an outer border edge without the flatten flag: no neighbour.
constexpr double kNoNeighbour = -2.0;

double heightAt(const CxRGHeightField_* hf, int i, int j) { return hf->heights[j * hf->nx + i]; }

lsVec3 vertexAt(const CxRGHeightField_* hf, int i, int j) {
  return {hf->ox + i * hf->dx, hf->oy + j * hf->dy, heightAt(hf, i, j)};
}

bool cellInGrid(const CxRGHeightField_* hf, int i, int j) {
  return i >= 0 && i < hf->cellsX && j >= 0 && j < hf->cellsY;
}

bool cellDisabled(const CxRGHeightField_* hf, int i, int j) {
  return hf->disabledCells && hf->disabledCells[j * hf->cellsX + i];
}

// Disabled when none of the cells around the vertex that exist is enabled.
bool vertexDisabled(const CxRGHeightField_* hf, int i, int j) {
  if (!hf->disabledCells) return false;
  for (int cj = j - 1; cj <= j; ++cj)
    for (int ci = i - 1; ci <= i; ++ci)
      if (cellInGrid(hf, ci, cj) && !cellDisabled(hf, ci, cj)) return false;
  return true;
}

int triangleId(const CxRGHeightField_* hf, int i, int j, int t) { return 3 * (2 * (j * hf->cellsX + i) + t); }

// Triangle 0: (i, j), (i+1, j), (i, j+1); triangle 1: (i+1, j), (i+1, j+1), (i, j+1).
void triangleVertices(const CxRGHeightField_* hf, int i, int j, int t, lsVec3 v[3]) {
  if (t == 0) {
    v[0] = vertexAt(hf, i, j);
    v[1] = vertexAt(hf, i + 1, j);
  } else {
    v[0] = vertexAt(hf, i + 1, j);
    v[1] = vertexAt(hf, i + 1, j + 1);
  }
  v[2] = vertexAt(hf, i, j + 1);
}

// n = (p1 − p0) × (p2 − p1), unit unless zero.
lsVec3 triangleNormal(const CxRGHeightField_* hf, int i, int j, int t) {
  lsVec3 v[3];
  triangleVertices(hf, i, j, t, v);
  lsVec3 n;
  lsVec3::cross(lsv::sub(v[1], v[0]), lsv::sub(v[2], v[1]), n);
  n.normalize();
  return n;
}

lsVec3 unitEdge(const lsVec3& from, const lsVec3& to) {
  lsVec3 e = lsv::sub(to, from);
  e.normalize();
  return e;
}

void freeTables(CxRGHeightField_* hf) {
  QelMemoryAPI->destroy(hf->edgeSines);
  QelMemoryAPI->destroy(hf->edgeCosines);
  hf->edgeSines = nullptr;
  hf->edgeCosines = nullptr;
}

// The angle pair of the edge between triangles with normals n and m, e the edge as it runs in
// triangle 1 of its cell: cos = n·m, sin = (n × m)·e. Written at both triangles' entries.
void writeEdge(CxRGHeightField_* hf, int entryA, int entryB, const lsVec3& n, const lsVec3& m, const lsVec3& e) {
  lsVec3 nm;
  lsVec3::cross(n, m, nm);
  const double c = lsv::dot(n, m), s = lsv::dot(nm, e);
  hf->edgeCosines[entryA] = hf->edgeCosines[entryB] = c;
  hf->edgeSines[entryA] = hf->edgeSines[entryB] = s;
}

void writeBorderEntry(CxRGHeightField_* hf, int entry, double s, double c) {
  hf->edgeSines[entry] = s;
  hf->edgeCosines[entry] = c;
}

// Every outer border edge: the left and right edges of each row, the bottom and top of each column.
void writeBorder(CxRGHeightField_* hf) {
  const double s = hf->flattenHeightFieldLimits ? 0.0 : kNoNeighbour;
  const double c = hf->flattenHeightFieldLimits ? 1.0 : kNoNeighbour;
  for (int j = 0; j < hf->cellsY; ++j) {
    writeBorderEntry(hf, triangleId(hf, 0, j, 0) + 2, s, c);
    writeBorderEntry(hf, triangleId(hf, hf->cellsX - 1, j, 1) + 0, s, c);
  }
  for (int i = 0; i < hf->cellsX; ++i) {
    writeBorderEntry(hf, triangleId(hf, i, 0, 0) + 0, s, c);
    writeBorderEntry(hf, triangleId(hf, i, hf->cellsY - 1, 1) + 1, s, c);
  }
}

// Where a local point lies: its grid coordinates fu, fv, the vertex (i, j) they truncate to, and
// the cell it is in (the last one of its row or column on the far border).
struct GridPoint {
  double fu, fv;
  int i, j;
  int cellI, cellJ;
};

// Steps shared by the height lookups: false outside the field (bounds included), for input that
// is not finite, and over a disabled cell.
bool locate(const CxRGHeightField_* hf, double x, double y, GridPoint& p) {
  if (!std::isfinite(x) || !std::isfinite(y)) return false;
  const double u = x - hf->ox, v = y - hf->oy;
  if (!(u >= 0.0 && u <= hf->extentX && v >= 0.0 && v <= hf->extentY)) return false;
  p.fu = u * hf->invDx;
  p.fv = v * hf->invDy;
  // fu <= extentX·(1/dx) stays within a rounding of cellsX, so the conversion is in range.
  p.i = static_cast<int>(p.fu);
  p.j = static_cast<int>(p.fv);
  if (p.i >= hf->nx || p.j >= hf->ny) return false;
  p.cellI = std::min(p.i, hf->cellsX - 1);
  p.cellJ = std::min(p.j, hf->cellsY - 1);
  return !cellDisabled(hf, p.cellI, p.cellJ);
}

// Triangle 0 (a + b <= 1): h = h00 + (h10 − h00)·a + (h01 − h00)·b;
// triangle 1:            h = h10 + h01 − h11 + (h11 − h01)·a + (h11 − h10)·b,
// with a = fu − i, b = fv − j and hXY the heights at (i or i1, j or j1).
double interpolate(const CxRGHeightField_* hf, const GridPoint& p, int i1, int j1) {
  const double a = p.fu - p.i, b = p.fv - p.j;
  const double h00 = heightAt(hf, p.i, p.j), h10 = heightAt(hf, i1, p.j);
  const double h01 = heightAt(hf, p.i, j1), h11 = heightAt(hf, i1, j1);
  if (a + b <= 1.0) return h00 + (h10 - h00) * a + (h01 - h00) * b;
  return h10 + h01 - h11 + (h11 - h01) * a + (h11 - h10) * b;
}

// Cells [first, end) under [lo, hi] on one axis: first = max(trunc((lo − o)/d), 0),
// end = min(trunc((hi − o)/d) + 1, cells). Clamped while still doubles, so that coordinates far
// beyond the int range find the border cells.
void cellRange(double lo, double hi, double o, double inv, int cells, int* first, int* end) {
  const double n = static_cast<double>(cells);
  *first = static_cast<int>(std::clamp(std::trunc((lo - o) * inv), 0.0, n));
  *end = static_cast<int>(std::clamp(std::trunc((hi - o) * inv) + 1.0, 0.0, n));
}

// The XY box misses [ox, ox + extentX] × [oy, oy + extentY].
bool missesField(const CxRGHeightField_* hf, const double box[4]) {
  return hf->ox > box[1] || box[0] > hf->ox + hf->extentX || hf->oy > box[3] || box[2] > hf->oy + hf->extentY;
}

void cellsUnder(const CxRGHeightField_* hf, const double box[4], int* i0, int* i1, int* j0, int* j1) {
  cellRange(box[0], box[1], hf->ox, hf->invDx, hf->cellsX, i0, i1);
  cellRange(box[2], box[3], hf->oy, hf->invDy, hf->cellsY, j0, j1);
}

// A distance query takes the nearest cell on an axis the box lies wholly beyond, and at least
// one cell where it touches the far end.
void distanceRange(double lo, double hi, double o, double extent, double inv, int cells, int* first, int* end) {
  if (hi < o) {
    *first = 0;
    *end = 1;
  } else if (lo > o + extent) {
    *first = cells - 1;
    *end = cells;
  } else {
    cellRange(lo, hi, o, inv, cells, first, end);
    *first = std::min(*first, cells - 1);
  }
}

bool anyEnabled(const CxRGHeightField_* hf, int i0, int i1, int j0, int j1) {
  for (int j = j0; j < j1; ++j)
    for (int i = i0; i < i1; ++i)
      if (!cellDisabled(hf, i, j)) return true;
  return false;
}

}  // namespace

// ---- Record ----

CxRGHeightField_* CxRGHeightFieldCreate(double* heights, bool* disabled, const int& nx, const int& ny,
                                        const double& dx, const double& dy, const double& ox, const double& oy) {
  auto* hf = static_cast<CxRGHeightField_*>(QelMemoryAPI->create(sizeof(CxRGHeightField_)));
  if (!hf) {
    Zy::LogError("CxRGHeightFieldCreate: Allocation failed for a height field.\n");
    return nullptr;
  }
  *hf = CxRGHeightField_{};
  if (!CxRGHeightFieldSetParams(hf, heights, disabled, nx, ny, dx, dy, ox, oy, true, 0.0)) {
    QelMemoryAPI->destroy(hf);
    return nullptr;
  }
  return hf;
}

int CxRGHeightFieldSetParams(CxRGHeightField_* hf, double* heights, bool* disabled, const int& nx, const int& ny,
                             const double& dx, const double& dy, const double& ox, const double& oy,
                             const bool& useExtendedBox, const double& thickness) {
  QEL_REFUSE_NULL(hf, 0, "Height field");
  QEL_REFUSE_NULL(heights, 0, "Heights");
  QEL_REFUSE_IF(nx < 2 || ny < 2, 0, "The grid of %d x %d vertices has fewer than 2 x 2.\n", nx, ny);
  // Triangle ids and table entries are ints.
  QEL_REFUSE_IF(6 * static_cast<int64_t>(nx - 1) * (ny - 1) > INT_MAX, 0,
                "The grid of %d x %d vertices has more cells than ids.\n", nx, ny);
  QEL_REFUSE_IF(!(std::isfinite(dx) && std::isfinite(dy) && dx > 0.0 && dy > 0.0), 0,
                "The spacing (%g, %g) is not finite and positive.\n", dx, dy);
  QEL_REFUSE_IF(!std::isfinite(ox) || !std::isfinite(oy), 0, "The origin (%g, %g) is not finite.\n", ox, oy);
  QEL_REFUSE_IF(!std::isfinite(thickness), 0, "The surface thickness %g is not finite.\n", thickness);
  const int cellsX = nx - 1, cellsY = ny - 1;
  const double extentX = cellsX * dx, extentY = cellsY * dy;
  const double invDx = 1.0 / dx, invDy = 1.0 / dy;
  QEL_REFUSE_IF(!std::isfinite(ox + extentX) || !std::isfinite(oy + extentY) || !std::isfinite(invDx) ||
                    !std::isfinite(invDy),
                0, "The spacing (%g, %g) gives no finite extent or reciprocal.\n", dx, dy);

  // The tables are indexed by triangle: their size follows the cells, not the vertices.
  const bool newCellCount = static_cast<int64_t>(cellsX) * cellsY != static_cast<int64_t>(hf->cellsX) * hf->cellsY;
  hf->heights = heights;
  hf->disabledCells = disabled;
  hf->nx = nx;
  hf->ny = ny;
  hf->dx = dx;
  hf->dy = dy;
  hf->ox = ox;
  hf->oy = oy;
  hf->cellsX = cellsX;
  hf->cellsY = cellsY;
  hf->extentX = extentX;
  hf->extentY = extentY;
  hf->invDx = invDx;
  hf->invDy = invDy;
  hf->useExtendedBoundingBox = useExtendedBox;
  hf->extensionDepth = 0.5 * std::max(extentX, extentY);
  hf->surfaceThickness = thickness;
  hf->boundingBoxExtension = 0.0;
  if (hf->edgeCosines) {
    if (newCellCount) freeTables(hf);
    CxRGHeightFieldComputeSinCos(hf);
  }
  CxRGHeightFieldComputeMinMaxHeight(hf);
  return 1;
}

void CxRGHeightFieldDestroy(CxRGHeightField_* hf) {
  if (!hf) return;
  freeTables(hf);
  QelMemoryAPI->destroy(hf);
}

// ---- Fields ----

void CxRGHeightFieldSetOrigin(CxRGHeightField_* hf, double ox, double oy) {
  QEL_REFUSE_NULL(hf, , "Height field");
  QEL_REFUSE_IF(!std::isfinite(ox + hf->extentX) || !std::isfinite(oy + hf->extentY), ,
                "The origin (%g, %g) gives no finite field.\n", ox, oy);
  hf->ox = ox;
  hf->oy = oy;
}

void CxRGHeightFieldSetCellsDisabledArray(CxRGHeightField_* hf, bool* disabled) {
  QEL_REFUSE_NULL(hf, , "Height field");
  hf->disabledCells = disabled;
}

bool* CxRGHeightFieldGetCellsDisabledArray(const CxRGHeightField_* hf) {
  QEL_REFUSE_NULL(hf, nullptr, "Height field");
  return hf->disabledCells;
}

bool CxRGHeightFieldGetCellDisabled(const CxRGHeightField_* hf, int i, int j) {
  QEL_REFUSE_NULL(hf, true, "Height field");
  QEL_REFUSE_IF(!cellInGrid(hf, i, j), true, "The cell (%d, %d) is outside the %d x %d cells.\n", i, j, hf->cellsX,
                hf->cellsY);
  return cellDisabled(hf, i, j);
}

bool CxRGHeightFieldGetVertexDisabled(const CxRGHeightField_* hf, int i, int j) {
  QEL_REFUSE_NULL(hf, true, "Height field");
  QEL_REFUSE_IF(i < 0 || i >= hf->nx || j < 0 || j >= hf->ny, true,
                "The vertex (%d, %d) is outside the %d x %d vertices.\n", i, j, hf->nx, hf->ny);
  return vertexDisabled(hf, i, j);
}

void CxRGHeightFieldSetUseExtendedBoundingBox(CxRGHeightField_* hf, bool on) {
  QEL_REFUSE_NULL(hf, , "Height field");
  hf->useExtendedBoundingBox = on;
}

bool CxRGHeightFieldGetUseExtendedBoundingBox(const CxRGHeightField_* hf) {
  QEL_REFUSE_NULL(hf, false, "Height field");
  return hf->useExtendedBoundingBox;
}

void CxRGHeightFieldSetExtensionDepth(CxRGHeightField_* hf, double d) {
  QEL_REFUSE_NULL(hf, , "Height field");
  QEL_REFUSE_IF(!std::isfinite(d), , "The extension depth %g is not finite.\n", d);
  hf->extensionDepth = std::max(d, 0.0);
}

double CxRGHeightFieldGetExtensionDepth(const CxRGHeightField_* hf) {
  QEL_REFUSE_NULL(hf, 0.0, "Height field");
  return hf->extensionDepth;
}

void CxRGHeightFieldSetSurfaceThickness(CxRGHeightField_* hf, double t) {
  QEL_REFUSE_NULL(hf, , "Height field");
  QEL_REFUSE_IF(!std::isfinite(t), , "The surface thickness %g is not finite.\n", t);
  hf->surfaceThickness = t;
}

double CxRGHeightFieldGetSurfaceThickness(const CxRGHeightField_* hf) {
  QEL_REFUSE_NULL(hf, 0.0, "Height field");
  return hf->surfaceThickness;
}

// ---- Angle tables ----

void CxRGHeightFieldSetUpdateAdjacentTrianglesEnabled(CxRGHeightField_* hf, bool on) {
  QEL_REFUSE_NULL(hf, , "Height field");
  if (on)
    CxRGHeightFieldComputeSinCos(hf);
  else
    freeTables(hf);
}

bool CxRGHeightFieldGetUpdateAdjacentTrianglesEnabled(const CxRGHeightField_* hf) {
  QEL_REFUSE_NULL(hf, false, "Height field");
  return hf->edgeCosines != nullptr;
}

void CxRGHeightFieldSetFlattenHeightFieldLimits(CxRGHeightField_* hf, bool on) {
  QEL_REFUSE_NULL(hf, , "Height field");
  if (hf->flattenHeightFieldLimits == on) return;
  hf->flattenHeightFieldLimits = on;
  if (hf->edgeCosines) writeBorder(hf);
}

bool CxRGHeightFieldGetFlattenHeightFieldLimits(const CxRGHeightField_* hf) {
  QEL_REFUSE_NULL(hf, false, "Height field");
  return hf->flattenHeightFieldLimits;
}

// Per cell, with u and w the normals of triangles 0 and 1 and the edges of triangle 1
// e0 = (i+1, j)→(i+1, j+1), e1 = (i+1, j+1)→(i, j+1), e2 = (i, j+1)→(i+1, j) (unit):
//   diagonal:           cos = w·u, sin = (w × u)·e2   at (t0, edge 1) and (t1, edge 2);
//   right, i < cellsX−1: m = normal of t0 of (i+1, j): cos = w·m, sin = (w × m)·e0
//                        at (t1, edge 0) and (t0 of (i+1, j), edge 2);
//   top, j < cellsY−1:   m = normal of t0 of (i, j+1): cos = w·m, sin = (w × m)·e1
//                        at (t1, edge 1) and (t0 of (i, j+1), edge 0).
// Outer border edges then get the border value of the flatten flag: after SetParams changed the
// grid's shape but not its cell count, entries that were interior before may be border now.
int CxRGHeightFieldComputeSinCos(CxRGHeightField_* hf) {
  QEL_REFUSE_NULL(hf, 0, "Height field");
  if (!hf->edgeCosines) {
    const size_t entries = 6 * static_cast<size_t>(hf->cellsX) * hf->cellsY;
    hf->edgeSines = static_cast<double*>(QelMemoryAPI->create(entries * sizeof(double)));
    hf->edgeCosines = static_cast<double*>(QelMemoryAPI->create(entries * sizeof(double)));
    if (!hf->edgeSines || !hf->edgeCosines) {
      freeTables(hf);
      Zy::LogError("CxRGHeightFieldComputeSinCos: Allocation failed for angle tables of %zu entries.\n", entries);
      return 0;
    }
  }
  for (int j = 0; j < hf->cellsY; ++j) {
    for (int i = 0; i < hf->cellsX; ++i) {
      const lsVec3 u = triangleNormal(hf, i, j, 0), w = triangleNormal(hf, i, j, 1);
      const lsVec3 p10 = vertexAt(hf, i + 1, j), p11 = vertexAt(hf, i + 1, j + 1), p01 = vertexAt(hf, i, j + 1);
      const int t0 = triangleId(hf, i, j, 0), t1 = triangleId(hf, i, j, 1);
      writeEdge(hf, t0 + 1, t1 + 2, w, u, unitEdge(p01, p10));
      if (i < hf->cellsX - 1)
        writeEdge(hf, t1 + 0, triangleId(hf, i + 1, j, 0) + 2, w, triangleNormal(hf, i + 1, j, 0), unitEdge(p10, p11));
      if (j < hf->cellsY - 1)
        writeEdge(hf, t1 + 1, triangleId(hf, i, j + 1, 0) + 0, w, triangleNormal(hf, i, j + 1, 0), unitEdge(p11, p01));
    }
  }
  // Every entry is an interior edge written above or a border edge written here.
  writeBorder(hf);
  return 1;
}

int CxRGHeightFieldGetSinCos(const CxRGHeightField_* hf, int i, int j, int t, double sines[3], double cosines[3]) {
  QEL_REFUSE_NULL(hf, 0, "Height field");
  QEL_REFUSE_IF(!sines || !cosines, 0, "Output is null.\n");
  QEL_REFUSE_IF(!cellInGrid(hf, i, j) || (t != 0 && t != 1), 0, "The triangle (%d, %d, %d) is outside the grid.\n", i,
                j, t);
  if (hf->edgeCosines) {
    const int id = triangleId(hf, i, j, t);
    for (int k = 0; k < 3; ++k) {
      sines[k] = hf->edgeSines[id + k];
      cosines[k] = hf->edgeCosines[id + k];
    }
    return 1;
  }
  bool border[3] = {false, false, false};
  if (!hf->flattenHeightFieldLimits) {
    if (t == 0) {
      border[0] = j == 0;
      border[2] = i == 0;
    } else {
      border[0] = i == hf->cellsX - 1;
      border[1] = j == hf->cellsY - 1;
    }
  }
  for (int k = 0; k < 3; ++k) {
    sines[k] = border[k] ? kNoNeighbour : 0.0;
    cosines[k] = border[k] ? kNoNeighbour : 1.0;
  }
  return 1;
}

// ---- Grid ----

int CxRGHeightFieldGetTriangleID(const CxRGHeightField_* hf, int i, int j, int t) {
  QEL_REFUSE_NULL(hf, -1, "Height field");
  QEL_REFUSE_IF(!cellInGrid(hf, i, j) || (t != 0 && t != 1), -1, "The triangle (%d, %d, %d) is outside the grid.\n",
                i, j, t);
  return triangleId(hf, i, j, t);
}

int CxRGHeightFieldGetVertex(const CxRGHeightField_* hf, lsVec3* out, int i, int j) {
  QEL_REFUSE_NULL(hf, 0, "Height field");
  QEL_REFUSE_NULL(out, 0, "Output");
  QEL_REFUSE_IF(i < 0 || i >= hf->nx || j < 0 || j >= hf->ny, 0, "The vertex (%d, %d) is outside the %d x %d vertices.\n",
                i, j, hf->nx, hf->ny);
  *out = vertexAt(hf, i, j);
  return 1;
}

int CxRGHeightFieldGetNormal(const CxRGHeightField_* hf, int i, int j, int t, double n[3]) {
  QEL_REFUSE_NULL(hf, 0, "Height field");
  QEL_REFUSE_NULL(n, 0, "Output");
  QEL_REFUSE_IF(!cellInGrid(hf, i, j) || (t != 0 && t != 1), 0, "The triangle (%d, %d, %d) is outside the grid.\n", i,
                j, t);
  const lsVec3 v = triangleNormal(hf, i, j, t);
  n[0] = v.x;
  n[1] = v.y;
  n[2] = v.z;
  return 1;
}

// ---- Heights ----

void CxRGHeightFieldComputeMinMaxHeight(CxRGHeightField_* hf) {
  QEL_REFUSE_NULL(hf, , "Height field");
  CxRGHeightFieldGetIndexRangeMinMaxHeight(hf, 0, hf->nx - 1, 0, hf->ny - 1, &hf->minHeight, &hf->maxHeight);
}

int CxRGHeightFieldGetIndexRangeMinMaxHeight(const CxRGHeightField_* hf, int i0, int i1, int j0, int j1,
                                             double* min, double* max) {
  QEL_REFUSE_NULL(hf, 0, "Height field");
  QEL_REFUSE_IF(!min || !max, 0, "Output is null.\n");
  QEL_REFUSE_IF(i0 < 0 || i0 > i1 || i1 >= hf->nx || j0 < 0 || j0 > j1 || j1 >= hf->ny, 0,
                "The vertex range [%d, %d] x [%d, %d] is not within the %d x %d vertices.\n", i0, i1, j0, j1, hf->nx,
                hf->ny);
  double lo = DBL_MAX, hi = -DBL_MAX;
  for (int j = j0; j <= j1; ++j) {
    for (int i = i0; i <= i1; ++i) {
      if (vertexDisabled(hf, i, j)) continue;
      const double h = heightAt(hf, i, j);
      lo = std::min(lo, h);
      hi = std::max(hi, h);
    }
  }
  *min = lo;
  *max = hi;
  return 1;
}

// ---- Lookups ----

// On the far border the vertex beyond does not exist: i1 = min(i + 1, cellsX), j1 alike. This
// holds whether the point lies on the border exactly or its grid coordinate rounds onto it.
int CxRGHeightFieldGetHeightAtLocal(const CxRGHeightField_* hf, double x, double y, double* h) {
  QEL_REFUSE_NULL(hf, 0, "Height field");
  QEL_REFUSE_NULL(h, 0, "Output");
  GridPoint p;
  if (!locate(hf, x, y, p)) return 0;
  *h = interpolate(hf, p, std::min(p.i + 1, hf->cellsX), std::min(p.j + 1, hf->cellsY));
  return 1;
}

int CxRGHeightFieldGetHeightAndVerticesAtLocal(const CxRGHeightField_* hf, double x, double y, double* h,
                                               lsVec3* a, lsVec3* b, lsVec3* c) {
  QEL_REFUSE_NULL(hf, 0, "Height field");
  QEL_REFUSE_IF(!h || !a || !b || !c, 0, "Output is null.\n");
  GridPoint p;
  if (!locate(hf, x, y, p)) return 0;
  if (p.i + 1 >= hf->nx || p.j + 1 >= hf->ny) return 0;
  lsVec3 v[3];
  triangleVertices(hf, p.i, p.j, (p.fu - p.i) + (p.fv - p.j) <= 1.0 ? 0 : 1, v);
  *h = interpolate(hf, p, p.i + 1, p.j + 1);
  *a = v[0];
  *b = v[1];
  *c = v[2];
  return 1;
}

int CxRGHeightFieldGetPointInVolume(const CxRGHeightField_* hf, const double* transform, const double* point) {
  QEL_REFUSE_NULL(hf, 0, "Height field");
  QEL_REFUSE_IF(!transform || !point, 0, "Input is null.\n");
  lsVec3 q;
  reinterpret_cast<const lsTransform*>(transform)->inverseTransform(lsVec3{point[0], point[1], point[2]}, q);
  double h;
  return CxRGHeightFieldGetHeightAtLocal(hf, q.x, q.y, &h) && h > q.z ? 1 : 0;
}

int CxRGHeightFieldFindIndicesOfInterest(const CxRGHeightField_* hf, const double box[4], int* i0, int* i1, int* j0,
                                         int* j1) {
  QEL_REFUSE_IF(!hf || !box, 0, "Input is null.\n");
  QEL_REFUSE_IF(!i0 || !i1 || !j0 || !j1, 0, "Output is null.\n");
  if (!QelAllFinite(box, 4) || missesField(hf, box)) return 0;
  cellsUnder(hf, box, i0, i1, j0, j1);
  return 1;
}

int CxRGHeightFieldFindIndicesOfInterest(const CxRGHeightField_* hf, const lsVec3* centre, const double& radius,
                                         int* i0, int* i1, int* j0, int* j1) {
  QEL_REFUSE_IF(!hf || !centre, 0, "Input is null.\n");
  QEL_REFUSE_IF(!i0 || !i1 || !j0 || !j1, 0, "Output is null.\n");
  if (!std::isfinite(centre->x) || !std::isfinite(centre->y) || !std::isfinite(centre->z) || !std::isfinite(radius))
    return 0;
  QEL_REFUSE_IF(radius < 0.0, 0, "The radius %g is negative.\n", radius);
  if (centre->z - radius > hf->maxHeight) return 0;
  const double box[4] = {centre->x - radius, centre->x + radius, centre->y - radius, centre->y + radius};
  if (missesField(hf, box)) return 0;
  cellsUnder(hf, box, i0, i1, j0, j1);
  return 1;
}

// The range widens one ring per step, on every side that can; the strips the step adds (the new
// columns over the widened rows, the new rows over the widened columns) are scanned, and the
// first step that finds an enabled cell ends the search with its whole ring.
int CxRGHeightFieldFindIndicesOfInterestForDistance(const CxRGHeightField_* hf, const double box[4], int* i0,
                                                    int* i1, int* j0, int* j1) {
  QEL_REFUSE_IF(!hf || !box, 0, "Input is null.\n");
  QEL_REFUSE_IF(!i0 || !i1 || !j0 || !j1, 0, "Output is null.\n");
  if (!QelAllFinite(box, 4)) return 0;
  int a0, a1, b0, b1;
  distanceRange(box[0], box[1], hf->ox, hf->extentX, hf->invDx, hf->cellsX, &a0, &a1);
  distanceRange(box[2], box[3], hf->oy, hf->extentY, hf->invDy, hf->cellsY, &b0, &b1);
  bool found = !hf->disabledCells || anyEnabled(hf, a0, a1, b0, b1);
  while (!found) {
    const int n0 = std::max(a0 - 1, 0), n1 = std::min(a1 + 1, hf->cellsX);
    const int m0 = std::max(b0 - 1, 0), m1 = std::min(b1 + 1, hf->cellsY);
    if (n0 == a0 && n1 == a1 && m0 == b0 && m1 == b1) return 0;
    found = anyEnabled(hf, n0, a0, m0, m1) || anyEnabled(hf, a1, n1, m0, m1) || anyEnabled(hf, a0, a1, m0, b0) ||
            anyEnabled(hf, a0, a1, b1, m1);
    a0 = n0, a1 = n1, b0 = m0, b1 = m1;
  }
  *i0 = a0;
  *i1 = a1;
  *j0 = b0;
  *j1 = b1;
  return 1;
}

void CxRGHeightFieldGetBoundingBox(const CxRGHeightField_* hf, ZyMath::Vector3T<double>& min,
                                   ZyMath::Vector3T<double>& max) {
  QEL_REFUSE_NULL(hf, , "Height field");
  const double below = hf->useExtendedBoundingBox ? hf->extensionDepth : hf->surfaceThickness;
  min.set(hf->ox, hf->oy, hf->minHeight - below);
  max.set(hf->ox + hf->extentX, hf->oy + hf->extentY, hf->maxHeight + hf->boundingBoxExtension);
}
