// The particle system's neighbour grid: ownership, binding and the rebuild between events 8
// and 9.
#include <Zy/ZyFrame>
#include <Zy/ZyParticleSystem>
#include <Zy/ZyPsGrid>

#include "QelCheck.h"

namespace Zy {

namespace {

double frameTimeStep() {
  ZyFrame* frame = ZyFrame::currentInstance();
  return frame ? frame->getTimeStep() : 0.0;
}

}  // namespace

// A grid set before is taken out of the universe (its pairs say goodbye) and deleted: the
// system owns one grid at a time.
void ZyParticleSystem::setGrid(ZyPsGrid* newGrid) {
  QEL_REFUSE_IN("ZyParticleSystem", !newGrid, , "the grid is null.\n");
  if (grid && grid != newGrid) {
    grid->setUniverse(nullptr);
    delete grid;
  }
  grid = newGrid;
  grid->setUpToDate(false);
  grid->setUniverse(getUniverse());
  grid->setParticleSystem(this);
}

bool ZyParticleSystem::gridUpdated() const { return grid && grid->isUpToDate(); }

void ZyParticleSystem::resetGridUpdate() {
  if (grid) grid->setUpToDate(true);
}

void ZyParticleSystem::updateGrid(bool force) {
  if (!grid) return;
  deleteParticles();
  const double dt = frameTimeStep();
  notifyEventListeners(kEventPreGridUpdate, dt, 0, nullptr);
  if (!grid->isUpToDate() || force) {
    grid->updateCellsImpl();
    grid->setUpToDate(true);
  }
  notifyEventListeners(kEventPostGridUpdate, dt, 0, nullptr);
}

}  // namespace Zy
