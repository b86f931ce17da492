// Particles against a plane (through the model's origin q0, normal its local z axis n).
#include <algorithm>

#include "QelcPrimitives.h"
#include "QelcPs.h"
#include "QelcPsPairs.h"
#include "QelcPsPairsInternal.h"

//   δ = (p - q0)·n;  touching when δ <= r + tol;  at p - δ·n, normal n, separation δ - r,
//   kinds (2, 3).
void collideCellPlane(const Zy::ZyPsGrid::Cell* cell, const QelcPsParticles& particles, double tolerance,
                      const lsVec3& q0, const lsVec3& n, QelcIntersectResult* result) {
  const int end = cell->start + cell->count;
  for (int i = cell->start; i < end && result->contactCount < result->capacity; ++i) {
    const lsVec3 x = particles.position(i);
    const double delta = (x.x - q0.x) * n.x + (x.y - q0.y) * n.y + (x.z - q0.z) * n.z;
    const double r = particles.radius(i);
    if (delta > r + tolerance) continue;
    const lsVec3 position = {x.x - delta * n.x, x.y - delta * n.y, x.z - delta * n.z};
    QelcPsWriteContact(result->contacts[result->contactCount++], position, n, delta - r, 2, 3, i, 0);
  }
}

// The cells of the axis path come from a box query; the particles are measured along the full
// normal all the same, so that a plane a little off the axis is not taken for the axis plane.
void collideCellPlane2(const Zy::ZyPsGrid::Cell* cell, const QelcPsParticles& particles, double tolerance,
                       const lsVec3& q0, int axis, const lsVec3& n, QelcIntersectResult* result) {
  ZY_DEBUG_ASSERT(axis >= 0 && axis < 3, "collideCellPlane2: axis %d is not 0, 1 or 2.\n", axis);
  (void)axis;
  collideCellPlane(cell, particles, tolerance, q0, n, result);
}

namespace {

// The largest particle radius of a cell.
double largestRadius(const Zy::ZyPsGrid::Cell* cell, const QelcPsParticles& particles) {
  if (particles.uniform) return particles.radiusValue;
  float largest = 0.0f;
  for (int i = cell->start; i < cell->start + cell->count; ++i) largest = std::max(largest, particles.radii[i]);
  return largest;
}

}  // namespace

// A normal within 0.999 of an axis: the cells near the plane's world box. Otherwise every
// occupied cell whose centre lies within |n|₁(s/2 + tol) of the plane, widened by the cell's
// largest radius, since a particle larger than half a cell reaches farther than its cell.
int QelcPsPlaneIntersect(QelcModelPair* pair, QelcIntersectResult* result) {
  QelcPsPair p;
  if (!QelcPsPairBegin(__func__, pair, result, QelcPlaneGetTypeId(), p)) return 0;
  const lsTransform& t = *p.shapeTransform;
  const lsVec3 n = {t.m[2][0], t.m[2][1], t.m[2][2]};
  const lsVec3 q0 = {t.m[3][0], t.m[3][1], t.m[3][2]};
  const double tol = p.tolerance;
  int axis = -1;
  for (int a = 0; a < 3 && axis < 0; ++a)
    if (std::fabs((&n.x)[a]) > 0.999) axis = a;
  if (axis >= 0) {
    Zy::ZyPsGrid::CellList& cells = QelcPsScratchCells();
    QelcPsCellsNearShape(p, cells);
    for (size_t k = 0; k < cells.size() && result->contactCount < result->capacity; ++k)
      collideCellPlane2(cells[k], p.particles, tol, q0, axis, n, result);
    return QelcPsPairEnd(result);
  }
  const double reach = (std::fabs(n.x) + std::fabs(n.y) + std::fabs(n.z)) * (0.5 * p.cellSize + tol);
  for (const Zy::ZyPsGrid::Cell* cell = p.grid->getFirstOccupiedCell(); cell && result->contactCount < result->capacity;
       cell = cell->next) {
    float centre[3];
    p.grid->getCellPos(cell, centre);
    const double D = std::fabs((centre[0] - q0.x) * n.x + (centre[1] - q0.y) * n.y + (centre[2] - q0.z) * n.z);
    if (D <= reach + largestRadius(cell, p.particles)) collideCellPlane(cell, p.particles, tol, q0, n, result);
  }
  return QelcPsPairEnd(result);
}

int QelcPsPlaneRegisterInteraction() {
  return QelcPairRegister(QelcPsGetTypeId(), QelcPlaneGetTypeId(), QelcPsPlaneIntersect, nullptr);
}
