#pragma once
// The particles of a grid's particle system as the collision layer's particle pairs read them,
// and the link through which the particle system hands them over.
#include <Zy/ZyStructuredArrays>

#include "lsVec3.h"

namespace Zy {
class ZyPsGrid;
}

// The particles of a grid's particle system: positions (three floats each, world) and radii.
struct QelcPsParticles {
  Zy::VectorAccessor positions;
  Zy::FloatAccessor radii;  // read unless uniform
  bool uniform = true;      // every particle has radiusValue
  float radiusValue = 0.0f;

  float radius(int i) const { return uniform ? radiusValue : radii[i]; }
  lsVec3 position(int i) const {
    const float* p = positions[i];
    return {double(p[0]), double(p[1]), double(p[2])};
  }
};

// Defined by the particle system in the high layer: the views of the grid's particle system,
// radius(i) answering as its getParticleRadiusValue(i); false when the grid has none.
bool QelcPsGridParticles(const Zy::ZyPsGrid* grid, QelcPsParticles* particles);
