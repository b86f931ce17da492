// How the collision layer's particle pairs read the particles of a grid's system.
#include <Zy/ZyParticleSystem>
#include <Zy/ZyPsGrid>

#include "QelcPsParticles.h"

bool QelcPsGridParticles(const Zy::ZyPsGrid* grid, QelcPsParticles* particles) {
  const Zy::ZyParticleSystem* ps = grid->getParticleSystem();
  if (!ps) return false;
  particles->positions = Zy::VectorAccessor(ps, ps->positionIndex);
  // As getParticleRadiusValue: the system's value when it has one, else the property.
  particles->uniform = ps->radiusValue != 0.0f || ps->radiusIndex < 0;
  particles->radiusValue = ps->radiusValue;
  if (!particles->uniform) particles->radii = Zy::FloatAccessor(ps, ps->radiusIndex);
  return true;
}
