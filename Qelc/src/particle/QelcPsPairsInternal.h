#pragma once
// What the particle pairs share: the particles of a grid as the kernels read them, the first
// and last steps of every pair, the contact writer and the per-cell kernels.
#include <Zy/ZyPsGrid>

#include <cstdint>

#include "QelcContact.h"
#include "QelcPairsInternal.h"
#include "QelcPsParticles.h"
#include "QelcTerrainPairsInternal.h"
#include "lsTransform.h"
#include "lsVec3.h"

struct CxRGHeightField_;
struct QelcTriangleList;

// A particle pair as its functions read it.
struct QelcPsPair {
  Zy::ZyPsGrid* grid;
  QelcPsParticles particles;
  double tolerance;  // the grid's contact tolerance
  float cellSize;
  const QelcModel* shape;  // model B
  const QelcGeometry* shapeGeometry;
  const lsTransform* shapeTransform;  // never null
};

// Refuses (debug, under the caller's name, result untouched) a null pair or result, models or
// geometries missing or of other types than (Ps, shapeType), a result with a capacity and no
// buffer, a transform that is not finite, a particle model without grid or particle system.
// Then takes the result for the pair: counts 0, normal zero.
bool QelcPsPairBegin(const char* function, QelcModelPair* pair, QelcIntersectResult* result, int shapeType,
                     QelcPsPair& out);

// The intersect flag and the answer of every particle pair: the contact count.
inline int QelcPsPairEnd(QelcIntersectResult* result) {
  result->intersectReturn = result->contactCount > 0 ? 1 : 0;
  return result->contactCount;
}

// One particle contact: scratch 0, surface index 1, feature indices (particle, second), kinds
// (shape's, particle's).
inline void QelcPsWriteContact(QelcContact& c, const lsVec3& position, const lsVec3& normal, double separation,
                               uint8_t shapeKind, uint8_t particleKind, int particle, int second) {
  QelcTerrainWriteContact(c, position, normal, separation, static_cast<uint16_t>(shapeKind | particleKind << 8),
                          kQelcContactSurfaceB, particle, second);
}

// The calling thread's cell list, emptied: it keeps the room it grew to, so that a warmed-up
// pair allocates nothing.
Zy::ZyPsGrid::CellList& QelcPsScratchCells();
// The cells the shape model's cached world box, grown by tolerance + cell size, overlaps.
void QelcPsCellsNearShape(const QelcPsPair& p, Zy::ZyPsGrid::CellList& cells);

// A cell against the plane through q0 with unit normal n (the general path):
//   δ = (p - q0)·n (float);  contact when δ <= r + tol: at p - δ·n, normal n, separation δ - r.
void collideCellPlane(const Zy::ZyPsGrid::Cell* cell, const QelcPsParticles& particles, double tolerance,
                      const lsVec3& q0, const lsVec3& n, QelcIntersectResult* result);
// The same for a cell of the axis path (a normal within 0.999 of axis a, cells from a box
// query): measured along the full normal too, so that a plane a little off the axis is not
// taken for the axis plane.
void collideCellPlane2(const Zy::ZyPsGrid::Cell* cell, const QelcPsParticles& particles, double tolerance,
                       const lsVec3& q0, int axis, const lsVec3& n, QelcIntersectResult* result);

// A run of cellCount cells from first along the links against the height patch, appended to
// buffer after the count it holds while the count is below capacity. relative is the height
// field's frame in the particles' (world) frame, field the height field's world transform.
void processHeightFieldCell(CxRGHeightField_* patch, const QelcPsParticles& particles, const Zy::ZyPsGrid::Cell* first,
                            uint64_t cellCount, const Zy::ZyPsGrid* grid, QelcContact* buffer, int capacity, int* count,
                            const lsTransform& relative, const lsTransform& field);
// The same against the triangles the list's generator makes near each cell; relative is the
// list's frame in the particles' frame.
void processTriCell(QelcModelPair* pair, QelcTriangleList* list, const QelcPsParticles& particles,
                    const Zy::ZyPsGrid::Cell* first, uint64_t cellCount, const Zy::ZyPsGrid* grid, QelcContact* buffer,
                    int capacity, int* count, const lsTransform& relative);

// ---- Box, capsule and cylinder: the particle in the shape's frame ----

// What a shape test finds for one particle, in the shape's frame.
struct QelcPsShapeContact {
  lsVec3 point;   // on the shape's surface
  lsVec3 normal;  // unit, from the shape towards the particle
  double separation;
  uint8_t kind;  // the shape's feature
};

// Visits the cells near the shape in the order the grid gives them and their particles in index
// order while the result has room; test(c, r, out) sees each particle's centre c in the shape's
// frame and its radius r. Its contacts go to the world.
template <class Test>
int QelcPsShapeIntersect(const QelcPsPair& p, QelcIntersectResult* result, Test&& test) {
  Zy::ZyPsGrid::CellList& cells = QelcPsScratchCells();
  QelcPsCellsNearShape(p, cells);
  const lsTransform& t = *p.shapeTransform;
  for (size_t k = 0; k < cells.size() && result->contactCount < result->capacity; ++k) {
    const Zy::ZyPsGrid::Cell* cell = cells[k];
    const int end = cell->start + cell->count;
    for (int i = cell->start; i < end && result->contactCount < result->capacity; ++i) {
      lsVec3 c;
      t.inverseTransform(p.particles.position(i), c);
      QelcPsShapeContact f;
      if (!test(c, double(p.particles.radius(i)), f)) continue;
      lsVec3 position, normal;
      t.transform(f.point, position);
      t.transformWithoutTranslate(f.normal, normal);
      QelcPsWriteContact(result->contacts[result->contactCount++], position, normal, f.separation, f.kind, 3, i, 0);
    }
  }
  return QelcPsPairEnd(result);
}

// The flat end or the side of a shape of radius R and half height h along z against a particle
// of radius r at c, when the rim plays no part (n_in the direction from the particle towards
// the shape):
//   axial A = |z| - h - r, none when A > tol;  radial S = hypot(x, y) - R - r;
//   S <= A: the end, separation A, n_in = ∓z, kind 2;  else the side when S < tol, separation
//   S, n_in = -(x, y, 0)/hypot (x on the axis), kind 3.
// candidate is the separation the rim competes with (A or S); false when neither touches.
inline bool QelcPsEndOrSide(const lsVec3& c, double r, double R, double h, double tol, double& candidate, bool& axial) {
  const double A = std::fabs(c.z) - h - r;
  if (A > tol) return false;
  const double S = std::hypot(c.x, c.y) - R - r;
  axial = S <= A;
  candidate = axial ? A : S;
  return axial || S < tol;
}

// Writes the end or side contact QelcPsEndOrSide chose: the point c + (r + s)·n_in.
inline void QelcPsEndOrSideContact(const lsVec3& c, double r, double separation, bool axial, QelcPsShapeContact& out) {
  lsVec3 towards;
  if (axial) {
    towards = {0.0, 0.0, c.z > 0.0 ? -1.0 : 1.0};
    out.kind = 2;
  } else {
    QelcPairTowardsAxis(c, 0.0, towards);
    out.kind = 3;
  }
  const double reach = r + separation;
  out.point = {c.x + reach * towards.x, c.y + reach * towards.y, c.z + reach * towards.z};
  out.normal = {-towards.x, -towards.y, -towards.z};
  out.separation = separation;
}
