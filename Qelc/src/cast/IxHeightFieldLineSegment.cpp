// The segment cast of the height-field query geometry: a walk over the patch's cells.
#include "IxHeightFieldLineSegment.h"

#include <ZyFoundation/ZyLog.h>

#include <algorithm>
#include <cmath>

#include "IxSegmentCastInternal.h"
#include "QelcHeightFieldQueryInterface.h"
#include "QelcPairsInternal.h"
#include "lsVec3Math.h"

namespace {

constexpr double kTiny = 1e-14;

double cross2(double ux, double uy, double vx, double vy) { return ux * vy - uy * vx; }

bool inRect(double xmin, double xmax, double ymin, double ymax, const lsVec3& p) {
  return xmin <= p.x && p.x <= xmax && ymin <= p.y && p.y <= ymax;
}

// The segment's smallest crossing parameter with the rectangle's edges, taken bottom, right, top,
// left; 1 when it crosses none below 1.
double firstEdgeCrossing(double xmin, double xmax, double ymin, double ymax, const lsVec3& a, const lsVec3& b) {
  const double edges[4][4] = {
      {xmin, ymin, xmax, ymin}, {xmax, ymin, xmax, ymax}, {xmax, ymax, xmin, ymax}, {xmin, ymax, xmin, ymin}};
  double t = 1.0;
  for (const auto& e : edges) {
    double s;
    if (IxLinesegLineseg2D(a.x, a.y, b.x, b.y, e[0], e[1], e[2], e[3], &s) && s < t) t = s;
  }
  return t;
}

bool crossesAnEdge(double xmin, double xmax, double ymin, double ymax, const lsVec3& a, const lsVec3& b) {
  const double edges[4][4] = {
      {xmin, ymin, xmax, ymin}, {xmax, ymin, xmax, ymax}, {xmax, ymax, xmin, ymax}, {xmin, ymax, xmin, ymin}};
  double s;
  for (const auto& e : edges)
    if (IxLinesegLineseg2D(a.x, a.y, b.x, b.y, e[0], e[1], e[2], e[3], &s)) return true;
  return false;
}

bool cellExists(const CxRGHeightField_* p, int i, int j) { return 0 <= i && i < p->cellsX && 0 <= j && j < p->cellsY; }

void cellRect(const CxRGHeightField_* p, int i, int j, double* x0, double* x1, double* y0, double* y1) {
  *x0 = p->ox + i * p->dx;
  *x1 = *x0 + p->dx;
  *y0 = p->oy + j * p->dy;
  *y1 = *y0 + p->dy;
}

// The walk may step into cell (i, j): it exists and the segment reaches its rectangle. Whether
// the cell is enabled plays no part, so the walk crosses holes.
bool segmentReachesCell(const CxRGHeightField_* p, int i, int j, const lsVec3& a, const lsVec3& b) {
  if (!cellExists(p, i, j)) return false;
  double x0, x1, y0, y1;
  cellRect(p, i, j, &x0, &x1, &y0, &y1);
  return IxLinesegTile(x0, x1, y0, y1, a, b);
}

}  // namespace

// A + t·(B − A) = C + u·(D − C): crossing both sides with D − C and with B − A.
bool IxLinesegLineseg2D(double ax, double ay, double bx, double by, double cx, double cy, double dx, double dy,
                        double* t) {
  const double den = cross2(bx - ax, by - ay, dx - cx, dy - cy);
  if (std::fabs(den) < kTiny) return false;
  *t = cross2(dx - cx, dy - cy, ax - cx, ay - cy) / den;
  const double u = cross2(bx - ax, by - ay, ax - cx, ay - cy) / den;
  return 0.0 <= *t && *t <= 1.0 && 0.0 <= u && u <= 1.0;
}

bool IxLinesegRect(double xmin, double xmax, double ymin, double ymax, const lsVec3& a, const lsVec3& b,
                   double* t) {
  *t = 0.0;
  const bool aIn = inRect(xmin, xmax, ymin, ymax, a);
  if (aIn) return inRect(xmin, xmax, ymin, ymax, b) || crossesAnEdge(xmin, xmax, ymin, ymax, a, b);
  *t = firstEdgeCrossing(xmin, xmax, ymin, ymax, a, b);
  return *t < 1.0;
}

bool IxLinesegTile(double xmin, double xmax, double ymin, double ymax, const lsVec3& a, const lsVec3& b) {
  if (inRect(xmin, xmax, ymin, ymax, a) && inRect(xmin, xmax, ymin, ymax, b)) return true;
  return crossesAnEdge(xmin, xmax, ymin, ymax, a, b);
}

bool GetTileIndices(const CxRGHeightField_* patch, double x, double y, int* i, int* j) {
  ZY_DEBUG_ASSERT(patch && i && j, "GetTileIndices: null argument.\n");
  // Truncated as doubles first: a far point must not overflow the int.
  const double fi = std::trunc((x - patch->ox) * patch->invDx), fj = std::trunc((y - patch->oy) * patch->invDy);
  if (!(0.0 <= fi && fi < patch->cellsX && 0.0 <= fj && fj < patch->cellsY)) return false;
  *i = static_cast<int>(fi);
  *j = static_cast<int>(fj);
  return true;
}

bool GetTileCoord(const CxRGHeightField_* patch, int i, int j, double* x0, double* x1, double* y0, double* y1,
                  double heights[4]) {
  ZY_DEBUG_ASSERT(patch && x0 && x1 && y0 && y1 && heights, "GetTileCoord: null argument.\n");
  if (!cellExists(patch, i, j) || CxRGHeightFieldGetCellDisabled(patch, i, j)) return false;
  cellRect(patch, i, j, x0, x1, y0, y1);
  const double* h = patch->heights + j * patch->nx + i;
  heights[0] = h[0];
  heights[1] = h[1];
  heights[2] = h[patch->nx + 1];
  heights[3] = h[patch->nx];
  return true;
}

// q = p1 + s·(p2 − p1) + u·(p3 − p1) in x and y, solved by Cramer's rule.
bool IsInsideTri(const lsVec3& p1, const lsVec3& p2, const lsVec3& p3, const lsVec3& q) {
  const double ex = p2.x - p1.x, ey = p2.y - p1.y, fx = p3.x - p1.x, fy = p3.y - p1.y;
  const double qx = q.x - p1.x, qy = q.y - p1.y;
  const double det = fx * ey - ex * fy;
  if (std::fabs(det) < kTiny) return false;
  const double s = (qx * ey - ex * qy) / det;
  const double u = (fx * qy - qx * fy) / det;
  return s >= -kTiny && u >= -kTiny && 1.0 - s - u >= -kTiny;
}

// Per triangle with first corner P and normal n: s = ((P − a)·n)/(n·d), d = b − a, q = a + s·d.
bool IxLineseg2Tris(double x0, double x1, double y0, double y1, const double heights[4], const lsTransform& T,
                    const lsVec3& a, const lsVec3& b, QelcLineSegIntersectResult* hit) {
  const lsVec3 A = {x0, y0, heights[0]}, B = {x1, y0, heights[1]}, C = {x1, y1, heights[2]},
               D = {x0, y1, heights[3]};
  const lsVec3* corners[2][3] = {{&A, &B, &D}, {&B, &C, &D}};
  const lsVec3 d = lsv::sub(b, a);
  double best = 2.0;
  int found = -1;
  lsVec3 bestPoint{}, bestNormal{};
  for (int t = 0; t < 2; ++t) {
    const lsVec3 &p = *corners[t][0], &q = *corners[t][1], &r = *corners[t][2];
    const lsVec3 n = lsv::cross(lsv::sub(q, p), lsv::sub(r, p));
    const double den = lsv::dot(n, d);
    if (std::fabs(den) <= kTiny) continue;
    const double s = lsv::dot(lsv::sub(p, a), n) / den;
    if (s < 0.0 || s > 1.0) continue;
    const lsVec3 at = lsv::along(a, s, d);
    if (!IsInsideTri(p, q, r, at)) continue;
    // Both triangles are tested: the segment may meet triangle 1 before triangle 0.
    if (s < best) best = s, found = t, bestPoint = at, bestNormal = n;
  }
  if (found < 0) return false;
  lsVec3 world, normal = bestNormal;
  normal.normalize();
  T.transform(bestPoint, world);
  T.transformWithoutTranslate(normal, normal);
  hit->point[0] = world.x, hit->point[1] = world.y, hit->point[2] = world.z;
  hit->normal[0] = normal.x, hit->normal[1] = normal.y, hit->normal[2] = normal.z;
  hit->distance = lsv::distance(bestPoint, a);
  hit->id = found;
  return true;
}

int IxHeightFieldQueryInterfaceLineSegment(QelcModel* model, double* from, double* to,
                                           QelcLineSegIntersectResult* hit, Zy::ZyLineSegIntersectSub* /*sub*/) {
  if (!IxSegmentCastAccepted(__func__, model, from, to, hit, kQelcGeometryHeightFieldQueryInterface,
                             "height-field query geometry"))
    return 0;
  const auto* terrain = static_cast<const QelcHeightFieldQueryInterface*>(model->geometry);
  const lsTransform& T = QelcPairModelTransform(model);
  lsVec3 a, b;
  T.inverseTransform({from[0], from[1], from[2]}, a);
  T.inverseTransform({to[0], to[1], to[2]}, b);
  const lsVec3 d = lsv::sub(b, a);
  const CxRGHeightField_* patch =
      terrain->getHeightPatch(ZyMath::Vector3T<double>(std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)),
                              ZyMath::Vector3T<double>(std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)));
  if (!patch) return 0;
  hit->model = model;
  if (patch->minHeight > std::max(a.z, b.z) || std::min(a.z, b.z) > patch->maxHeight) return 0;
  double t;
  if (!IxLinesegRect(patch->ox, patch->ox + patch->extentX, patch->oy, patch->oy + patch->extentY, a, b, &t))
    return 0;
  // A hair past the entry, so that a start on a cell border lands in the cell the segment enters.
  const lsVec3 entry = lsv::along(a, t + kTiny, d);
  const int sx = d.x >= 0.0 ? 1 : -1, sy = d.y >= 0.0 ? 1 : -1;
  int i, j;
  if (!GetTileIndices(patch, entry.x, entry.y, &i, &j)) return 0;
  // Each move changes i by sx or j by sy, so the walk ends; at a cell corner the neighbour along x
  // is taken first.
  for (;;) {
    double x0, x1, y0, y1, h[4];
    if (GetTileCoord(patch, i, j, &x0, &x1, &y0, &y1, h) && IxLineseg2Tris(x0, x1, y0, y1, h, T, a, b, hit)) {
      hit->id += 2 * ((patch->nx - 1) * j + i);
      return 1;
    }
    if (segmentReachesCell(patch, i + sx, j, a, b)) {
      i += sx;
    } else if (segmentReachesCell(patch, i, j + sy, a, b)) {
      j += sy;
    } else if (segmentReachesCell(patch, i + sx, j + sy, a, b)) {
      i += sx;
      j += sy;
    } else {
      return 0;
    }
  }
}

int QelcHeightFieldQueryInterfaceLineSegmentRegisterInteraction() {
  QelcLineSegRegisterInteraction(kQelcGeometryHeightFieldQueryInterface, IxHeightFieldQueryInterfaceLineSegment);
  return 1;
}
