// The steps every particle pair shares: reading the pair and gathering the cells near a shape.
#include "QelcPs.h"
#include "QelcPsPairsInternal.h"

bool QelcPsPairBegin(const char* function, QelcModelPair* pair, QelcIntersectResult* result, int shapeType,
                     QelcPsPair& out) {
  QelcPairModels m{};
  // A refused pair reports no contacts.
  const auto refuse = [&]() {
    if (result) result->contactCount = result->groupCount = 0;
    return false;
  };
  // The buffer is filled up to its capacity whatever the request says: none is needed.
  if (!QelcPairBegin(function, pair, result, QelcPsGetTypeId(), shapeType, m, false)) return refuse();
  Zy::ZyPsGrid* grid = QelcPsGetGrid(reinterpret_cast<const QelcPs*>(m.geometryA));
  if (!grid) return QelRefuse(function, "The particle model has no grid.\n") || refuse();
  if (!QelcPsGridParticles(grid, &out.particles))
    return QelRefuse(function, "The particle model's grid has no particle system.\n") || refuse();
  out.grid = grid;
  out.tolerance = grid->getContactTolerance();
  out.cellSize = grid->getCellSize();
  out.shape = m.b;
  out.shapeGeometry = m.geometryB;
  out.shapeTransform = m.transformB;
  result->normal = {0.0, 0.0, 0.0};
  result->intersectReturn = 0;
  return true;
}

Zy::ZyPsGrid::CellList& QelcPsScratchCells() {
  thread_local Zy::ZyPsGrid::CellList cells;
  cells.clear();
  return cells;
}

void QelcPsCellsNearShape(const QelcPsPair& p, Zy::ZyPsGrid::CellList& cells) {
  const float grow = static_cast<float>(p.tolerance + p.cellSize);
  const double* box = p.shape->box;
  const float min[3] = {float(box[0]) - grow, float(box[2]) - grow, float(box[4]) - grow};
  const float max[3] = {float(box[1]) + grow, float(box[3]) + grow, float(box[5]) + grow};
  p.grid->getProximityCell(min, max, cells);
}
