// Particles against a sphere: sphere against sphere in world coordinates.
#include "QelcPrimitives.h"
#include "QelcPs.h"
#include "QelcPsPairs.h"
#include "QelcPsPairsInternal.h"

// Sphere of radius R at C, particle of radius r at p, δ = p - C, d = |δ|:
//   separation d - (r + R), touching when <= tol;  at C + R·δ/d, normal δ/d;  a particle
//   centred on C: at p, normal x. Kinds (3, 3). The sphere's rotation plays no part.
int QelcPsSphereIntersect(QelcModelPair* pair, QelcIntersectResult* result) {
  QelcPsPair p;
  if (!QelcPsPairBegin(__func__, pair, result, QelcSphereGetTypeId(), p)) return 0;
  const double R = QelcSphereGetRadius(p.shapeGeometry);
  const double tol = p.tolerance;
  const lsTransform& t = *p.shapeTransform;
  const float centre[3] = {float(t.m[3][0]), float(t.m[3][1]), float(t.m[3][2])};
  const lsVec3 C = {double(centre[0]), double(centre[1]), double(centre[2])};
  Zy::ZyPsGrid::CellList& cells = QelcPsScratchCells();
  p.grid->getProximityCell(centre, static_cast<float>(tol + p.cellSize + R), cells);
  for (size_t k = 0; k < cells.size() && result->contactCount < result->capacity; ++k) {
    const Zy::ZyPsGrid::Cell* cell = cells[k];
    const int end = cell->start + cell->count;
    for (int i = cell->start; i < end && result->contactCount < result->capacity; ++i) {
      const lsVec3 x = p.particles.position(i);
      const lsVec3 delta = {x.x - C.x, x.y - C.y, x.z - C.z};
      const double d = std::sqrt(delta.x * delta.x + delta.y * delta.y + delta.z * delta.z);
      const double separation = d - (double(p.particles.radius(i)) + R);
      if (separation > tol) continue;
      lsVec3 position = x, normal = {1.0, 0.0, 0.0};
      if (d > 0.0) {
        normal = {delta.x / d, delta.y / d, delta.z / d};
        position = {C.x + R * normal.x, C.y + R * normal.y, C.z + R * normal.z};
      }
      QelcPsWriteContact(result->contacts[result->contactCount++], position, normal, separation, 3, 3, i, 0);
    }
  }
  return QelcPsPairEnd(result);
}

int QelcPsSphereRegisterInteraction() {
  return QelcPairRegister(QelcPsGetTypeId(), QelcSphereGetTypeId(), QelcPsSphereIntersect, nullptr);
}
