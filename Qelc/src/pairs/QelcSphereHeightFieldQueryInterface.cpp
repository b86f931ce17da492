/*
 * Collides a sphere with a height field, working in the field's frame and taking contacts to the
 * world at the end. The pair entry checks its input and passes the inner function on, which first
 * drops spheres lying wholly above the nearby vertices. When just one contact may be written, it
 * searches a smoothed surface for the point nearest the centre; otherwise it tests the two
 * triangles of each cell walked. A sphere that touched no triangle may still get a vertical
 * contact if it has sunk under the ground.
 */
#include <cmath>

#include "QelScalar.h"
#include "QelcPrimitives.h"
#include "QelcTerrainPairsInternal.h"
#include "lsVec3Math.h"

using lsv::add;
using lsv::cross;
using lsv::dot;
using lsv::length;
using lsv::length2;
using lsv::scale;
using lsv::sub;

// Expects a unit normal and edges[k] running from corner k to corner k + 1. The contact normal is
// the triangle's own, even when the nearest point lies on an edge or corner. Without a transform
// the contact stays in the triangle's frame; on false, out is untouched.
bool CxCollideSphereTriangle(lsVec3 const& centre, double const& radius, CxTriangleNE const* triangle,
                             lsTransform const* transform, QelcContact* out) {
  QEL_REFUSE_IF(!triangle || !out, false, "Input is null.\n");
  QEL_REFUSE_IF(!QelIsFinite3(&centre.x) || !std::isfinite(radius), false, "The sphere is not finite.\n");
  const lsVec3& n = triangle->normal;
  const double s = dot(n, sub(centre, *triangle->corners[0]));
  // Only the front side rejects. A centre behind the plane goes on with s negative, so a face
  // contact grows deeper: radius 1 and s = -3 give a penetration of 4.
  if (s > radius) return false;
  bool inside = true;
  // cross(n, edge) points into the triangle when the corners run counter-clockwise seen from the
  // normal's side. A centre exactly over an edge gives 0 and still counts as inside.
  for (int k = 0; k < 3; ++k)
    if (dot(sub(centre, *triangle->corners[k]), cross(n, triangle->edges[k])) < 0.0) inside = false;
  lsVec3 point;
  double penetration;
  uint16_t word;
  // A sphere that just touches the face (s = radius) falls to the outline branch, where no point
  // is nearer than the radius, and so gives no contact.
  if (inside && radius - s > 0.0) {
    point = lsv::along(centre, -s, n);
    penetration = radius - s;
    word = 0x0203;
  } else {
    // The nearest point of the outline; a later edge only when strictly nearer.
    double best = -1.0;
    for (int k = 0; k < 3; ++k) {
      const lsVec3& a = *triangle->corners[k];
      const lsVec3& b = *triangle->corners[(k + 1) % 3];
      const lsVec3& e = triangle->edges[k];
      lsVec3 q;
      const double along = dot(sub(centre, a), e);
      // Clamps the foot of the perpendicular to the edge. With a at x = 0, b at x = 2 and the
      // centre at x = 0.5, along is 1 and length2(e) is 4, so q lies a quarter of the way, at x =
      // 0.5.
      if (dot(sub(centre, b), e) >= 0.0)
        q = b;
      else if (along > 0.0)
        q = lsv::along(a, along / length2(e), e);
      else
        q = a;
      const double d2 = length2(sub(centre, q));
      if (best < 0.0 || d2 < best) {
        best = d2;
        point = q;
      }
    }
    penetration = radius - std::sqrt(best);
    if (!(penetration > 0.0)) return false;
    word = 0x0103;
  }
  lsVec3 position = point, normal = n;
  if (transform) {
    transform->transform(point, position);
    transform->transformWithoutTranslate(n, normal);
  }
  QelcTerrainWriteContact(*out, position, normal, -penetration, word, kQelcContactSurfaceA, -1, -1);
  return true;
}

namespace {

// The smooth surface of a patch: heights linear over the two triangles of each cell, slopes
// interpolated the same way from central differences at the vertices.
struct SmoothPatch {
  // Borrowed, not owned. The grid needs at least 2 vertices a side: the extrapolation reads the
  // second vertex from each border and cell() clamps to nx - 2 and ny - 2.
  const CxRGHeightField_* f;

  double h(int i, int j) const { return f->heights[i + j * f->nx]; }
  // A height one step beyond the grid, extrapolated from the two nearest.
  double hx(int i, int j) const {
    // Heights 1 and 3 at the first two vertices give -1 before the border, so the central
    // difference there is (3 - (-1)) / (2 dx) = 2 / dx, the slope of the first cell.
    if (i < 0) return 2.0 * h(0, j) - h(1, j);
    if (i >= f->nx) return 2.0 * h(f->nx - 1, j) - h(f->nx - 2, j);
    return h(i, j);
  }
  double hy(int i, int j) const {
    if (j < 0) return 2.0 * h(i, 0) - h(i, 1);
    if (j >= f->ny) return 2.0 * h(i, f->ny - 1) - h(i, f->ny - 2);
    return h(i, j);
  }
  double gx(int i, int j) const { return (hx(i + 1, j) - hx(i - 1, j)) / (2.0 * f->dx); }
  double gy(int i, int j) const { return (hy(i, j + 1) - hy(i, j - 1)) / (2.0 * f->dy); }

  // The cell under a clamped (x, y) and the fractions within it.
  void cell(double x, double y, int& i, int& j, double& fx, double& fy) const {
    // On the far border u is nx - 1; the index is pulled back to nx - 2 and the fraction becomes
    // 1, so the last vertex is still reached without reading past the grid.
    const double u = (x - f->ox) * f->invDx, v = (y - f->oy) * f->invDy;
    i = static_cast<int>(u);
    j = static_cast<int>(v);
    if (i < 0) i = 0;
    if (i > f->nx - 2) i = f->nx - 2;
    if (j < 0) j = 0;
    if (j > f->ny - 2) j = f->ny - 2;
    fx = u - i;
    fy = v - j;
  }
  // value = f00 + fx·(f10 − f00) + fy·(f01 − f00) below the diagonal, the upper triangle's plane above.
  template <class F>
  static double blend(F value, int i, int j, double fx, double fy) {
    // The diagonal joins (i + 1, j) and (i, j + 1), and both formulas agree on it. With f00 = 0,
    // f10 = 1, f01 = 2, f11 = 4 and both fractions 0.5, each gives 1.5.
    if (fx + fy <= 1.0) {
      const double f00 = value(i, j);
      return f00 + fx * (value(i + 1, j) - f00) + fy * (value(i, j + 1) - f00);
    }
    const double f10 = value(i + 1, j), f01 = value(i, j + 1), f11 = value(i + 1, j + 1);
    return f10 + f01 - f11 + fx * (f11 - f01) + fy * (f11 - f10);
  }
  double height(double x, double y) const {
    int i, j;
    double fx, fy;
    cell(x, y, i, j, fx, fy);
    return blend([this](int a, int b) { return h(a, b); }, i, j, fx, fy);
  }
  void eval(double x, double y, double& z, double& sx, double& sy) const {
    int i, j;
    double fx, fy;
    cell(x, y, i, j, fx, fy);
    z = blend([this](int a, int b) { return h(a, b); }, i, j, fx, fy);
    sx = blend([this](int a, int b) { return gx(a, b); }, i, j, fx, fy);
    sy = blend([this](int a, int b) { return gy(a, b); }, i, j, fx, fy);
  }
};

// For a face contact, separation + 2 radius is the height of the sphere's far side over the plane.
// With radius 1 and thickness 0.5, a separation of -2.5 or lower is discarded; the extended
// bounding box switches this limit off.
bool sphereBelowThickness(const CxRGHeightField_* field, double separation, double radius) {
  return !field->useExtendedBoundingBox && separation + 2.0 * radius <= -field->surfaceThickness;
}

}  // namespace

// Runs in the field's frame (no transform is passed) and returns depth as a positive number. The
// outputs are written only on true.
bool CxCollideSphereHFTriangle(CxRGHeightField_* field, lsVec3 const& centre, double radius, CxTriangleNE& triangle,
                               lsVec3& point, lsVec3& normal, double& depth) {
  QEL_REFUSE_NULL(field, false, "Field");
  QelcContact c;
  if (!CxCollideSphereTriangle(centre, radius, &triangle, nullptr, &c)) return false;
  if (sphereBelowThickness(field, c.separation, radius)) return false;
  point = c.position;
  normal = c.normal;
  depth = -c.separation;
  return true;
}

// Starts under the centre and slides along the surface's steepest tangent until the centre
// projects onto the foot point. The contact must be at least tolerance deep. Point, normal and
// depth may already be overwritten when the answer is false.
bool IxSphereRGHeightFieldSingleContact(CxRGHeightField_* field, lsVec3 centre, double radius, double tolerance,
                                        lsVec3& point, lsVec3& normal, double& depth, unsigned int maxIterations,
                                        double slopeThreshold, double stepFactor) {
  QEL_REFUSE_NULL(field, false, "Field");
  QEL_REFUSE_IF(field->nx < 2 || field->ny < 2, false, "The field has %d by %d vertices, fewer than 2 a side.\n",
                field->nx, field->ny);
  QEL_REFUSE_IF(!QelIsFinite3(&centre.x) || !std::isfinite(radius) || !std::isfinite(tolerance), false,
                "The sphere is not finite.\n");
  const SmoothPatch s{field};
  const lsVec3& c = centre;
  const double converged = 0.001 * radius;
  // Keeps the foot point just short of the far borders, inside the last cell.
  const double xMax = field->ox + field->extentX - 1e-7, yMax = field->oy + field->extentY - 1e-7;
  auto clampXY = [&](lsVec3& p) {
    p.x = p.x < field->ox ? field->ox : (p.x > xMax ? xMax : p.x);
    p.y = p.y < field->oy ? field->oy : (p.y > yMax ? yMax : p.y);
  };
  lsVec3 p = {c.x, c.y, 0.0};
  lsVec3 t = {1.0, 0.0, 0.0};
  double previous = 0.0;
  for (unsigned int iteration = 0;;) {
    clampXY(p);
    double sx, sy;
    s.eval(p.x, p.y, p.z, sx, sy);
    const double g2 = sx * sx + sy * sy;
    // Nearly level ground ends the search, before the division by g. On the first pass t is still
    // the x axis, which makes the up vector below (0, 0, 1).
    if (g2 <= slopeThreshold) break;
    // t: the unit tangent up the steepest slope.
    const double g = std::sqrt(g2);
    // One unit of horizontal travel rises by g. A slope of 0.75 along x gives (1, 0, 0.75),
    // normalised to (0.8, 0, 0.6).
    t = {sx / g, sy / g, g};
    t = scale(t, 1.0 / length(t));
    const double proj = dot(sub(c, p), t);
    // A projection larger than the previous one is shortened, to damp overshooting. As previous
    // starts at 0, an uphill first step is shortened too: with a factor of 0.5, 0.4 becomes 0.2,
    // while -0.4 is taken whole.
    const double step = proj > previous ? proj * stepFactor : proj;
    p = lsv::along(p, step, t);
    if ((previous - proj) * (previous - proj) <= converged) break;
    // The count is checked after the step, so at least one step is taken even for a limit of 0.
    // The last step followed the tangent, hence the return to the grid and the fresh height.
    if (++iteration >= maxIterations) {
      clampXY(p);
      p.z = s.height(p.x, p.y);
      break;
    }
    previous = proj;
  }
  point = p;

  // The foot point's cell, clamped into the grid before the lookup.
  int i, j;
  double fx, fy;
  s.cell(p.x < field->ox ? field->ox : p.x, p.y < field->oy ? field->oy : p.y, i, j, fx, fy);
  if (!CxRGHeightFieldGetCellDisabled(field, i, j)) {
    const lsVec3 toCentre = sub(c, p);
    const double distance = length(toCentre);
    normal = distance > 0.0 ? scale(toCentre, 1.0 / distance) : toCentre;
    depth = radius - distance;
    // Perpendicular to t and pointing upwards: t = (0.8, 0, 0.6) gives (-0.48, 0, 0.64). Its
    // length does not matter, as only the sign of the dot product is used.
    const lsVec3 up = {-t.x * t.z, -t.y * t.z, t.x * t.x + t.y * t.y};
    if (dot(up, normal) < 0.0) {
      // The centre is under the surface, so the way out is through it: radius 1 and a centre 0.3
      // below give a depth of 1.3, not 0.7.
      depth = radius + distance;
      normal = scale(normal, -1.0);
    }
    // With the extended bounding box, a sphere whose top is above the extended floor is accepted
    // at whatever depth; otherwise the depth must stay under 2 radius + thickness, the limit the
    // triangle path uses.
    const bool accepted = field->useExtendedBoundingBox && c.z + radius > field->minHeight - field->extensionDepth
                              ? true
                              : depth - 2.0 * radius < field->surfaceThickness;
    return accepted && depth >= tolerance;
  }

  // On a disabled cell: the deepest of the discrete triangles under the sphere.
  int i0, i1, j0, j1;
  // The indices are vertices, so the cells stop one short of i1 and j1: vertices 2 to 4 span cells
  // 2 and 3.
  if (!CxRGHeightFieldFindIndicesOfInterest(field, &c, radius, &i0, &i1, &j0, &j1)) return false;
  QelcHeightFieldTriangle tri;
  bool found = false;
  for (int jj = j0; jj < j1; ++jj)
    for (int ii = i0; ii < i1; ++ii) {
      if (CxRGHeightFieldGetCellDisabled(field, ii, jj)) continue;
      for (int k = 0; k < 2; ++k) {
        QelcHeightFieldLoadTriangle(field, ii, jj, k, nullptr, tri);
        lsVec3 q, n;
        double d = 0.0;
        if (!CxCollideSphereHFTriangle(field, c, radius, tri.record, q, n, d)) continue;
        // The found flag comes first because depth still holds the smooth surface's value, which
        // must not compete with the triangles. Equal depths keep the earlier triangle.
        if (!found || d > depth) {
          point = q;
          normal = n;
          depth = d;
          found = true;
        }
      }
    }
  return found && depth >= tolerance;
}

bool SphereHeightFieldQueryInterfaceFn(QelcIntersectResult* result, QelcModel* sphere, QelcModel* heightField,
                                       double const& tolerance, void*) {
  if (!QelcTerrainInnerValid(__func__, result, sphere, heightField, kQelcGeometrySphere, tolerance)) return false;
  // The walk with the sphere's own cell range: a vertex range for the scan, a cell range for the walk.
  QelcHeightFieldWalk walk;
  if (!QelcTerrainInnerBegin(result, sphere, heightField, walk)) return false;
  const lsTransform& fieldPose = QelcPairModelTransform(heightField);
  const double r = QelcSphereGetRadius(sphere->geometry);
  CxRGHeightField_* patch = const_cast<CxRGHeightField_*>(walk.patch);
  const lsVec3 c = lsv::row(walk.pose, 3);
  if (!CxRGHeightFieldFindIndicesOfInterest(patch, &c, r, &walk.i0, &walk.i1, &walk.j0, &walk.j1)) return false;
  bool high = false;
  // The surface is linear between vertices and cannot rise above the highest of them. If all in
  // range are lower than the sphere's bottom, c.z - r, nothing can touch.
  for (int j = walk.j0; j <= walk.j1 && !high; ++j)
    for (int i = walk.i0; i <= walk.i1 && !high; ++i) high = patch->heights[i + j * patch->nx] >= c.z - r;
  if (!high) return false;
  const int requested = result->pair->request->contactMaxCount;
  const int maxCount = requested < result->capacity ? requested : result->capacity;
  const lsVec3 up = lsv::row(fieldPose, 2);

  if (maxCount == 1) {
    lsVec3 point, normal;
    double depth = 0.0;
    // The threshold is compared with the squared slope, so 1e-5 treats slopes up to about 0.003 as
    // level.
    if (!IxSphereRGHeightFieldSingleContact(patch, c, r, tolerance, point, normal, depth, 5, 1e-5, 0.5))
      return false;
    lsVec3 position, worldNormal;
    fieldPose.transform(point, position);
    fieldPose.transformWithoutTranslate(normal, worldNormal);
    QelcTerrainWriteContact(result->contacts[0], position, worldNormal, -depth, 0x0203, kQelcContactSurfaceB, -1,
                            -1);
    result->contactCount = 1;
    result->normal = worldNormal;
    return true;
  }

  QelcHeightFieldTriangle tri;
  bool overlap = false;
  QelcHeightFieldWalkCells(walk, false, [&](int i, int j) {
    // The triangle test writes straight into the next place of the buffer, so that place must
    // exist before it is taken.
    if (result->contactCount >= result->capacity) return false;
    for (int k = 0; k < 2; ++k) {
      QelcHeightFieldLoadTriangle(patch, i, j, k, nullptr, tri);
      QelcContact& out = result->contacts[result->contactCount];
      if (CxCollideSphereTriangle(c, r, &tri.record, &fieldPose, &out)) {
        if (maxCount == 0) {
          overlap = true;
          return false;
        }
        // The count moves on only for a contact that is kept; the place of a discarded one is
        // reused by the next triangle.
        if (!sphereBelowThickness(patch, out.separation, r)) {
          out.index2 = tri.number;
          ++result->contactCount;
          result->normal = add(result->normal, out.normal);
        }
      }
      if (result->contactCount >= result->capacity) return false;
    }
    return true;
  });
  if (overlap) return QelcTerrainOverlap(result);
  if (result->contactCount == 0) {
    // Nothing touched: the straight-down contact of a sphere sunk under the surface.
    double ground = 0.0;
    // c.z - r - ground is the height of the sphere's bottom over the ground: c.z = 1, r = 0.5 and
    // ground = 2 give -1.5, which also becomes the contact's separation.
    if (!CxRGHeightFieldGetHeightAtLocal(patch, c.x, c.y, &ground) || !QelcTerrainSunk(patch, c.z - r - ground))
      return false;
    // When no contacts are wanted, the answer alone reports the sunk sphere.
    if (maxCount > 0) {
      lsVec3 position;
      fieldPose.transform(lsVec3{c.x, c.y, ground}, position);
      QelcTerrainWriteContact(result->contacts[0], position, up, c.z - r - ground, 0x0201, kQelcContactSurfaceB, -1,
                              -1);
      result->contactCount = 1;
      result->normal = up;
    }
    return true;
  }
  return QelcTerrainInnerFinish(result, gQelcSphereHeightFieldQueryInterfaceContactBufferSize, "SphereHeightField");
}

int QelcSphereHeightFieldQueryInterfaceIntersect(QelcModelPair* pair, QelcIntersectResult* result) {
  QelcPairModels m;
  if (!QelcPairBegin(__func__, pair, result, kQelcGeometrySphere, kQelcGeometryHeightFieldQueryInterface, m))
    return 0;
  return QelcTerrainScratchEntry(pair, result, m, gQelcSphereHeightFieldQueryInterfaceContactBufferSize,
                                 SphereHeightFieldQueryInterfaceFn);
}

// The null safe time leaves both the path intersect and safe time slots empty; the pair offers the
// intersect alone.
int QelcSphereHeightFieldQueryInterfaceRegisterInteraction() {
  return QelcPairRegister(kQelcGeometrySphere, kQelcGeometryHeightFieldQueryInterface,
                          QelcSphereHeightFieldQueryInterfaceIntersect, nullptr);
}
