/*
 * Places a particle at the given radius from the emitter position in a random direction, and adds
 * a Gaussian speed along that same direction to the emitter velocity.
 */
#include <Zy/ZySphereEmitter>

#include "QelCheck.h"
#include "ZyPsEmitterMath.h"

#include <cmath>

namespace Zy {

ZySphereEmitter::ZySphereEmitter() : ZyPsEmitter(kEmitterSphere) {}

ZySphereEmitter::ZySphereEmitter(EmitterType type) : ZyPsEmitter(type) {}

// velocity = float(V + s*d), position = float(P + r*d), d a random octant direction
void ZySphereEmitter::randomPositionAndVelocity(float* position, float* velocity) {
  float d[3];
  ZyPsRandomOctantDirection(mRandomGenerator, d);
  // Drawn after the direction; swapping the two would change the sequence a seeded generator
  // yields.
  const double s = mRandomGenerator.generateGaussian(mSpeedMean, mSpeedDev);
  ZyPsAddScaledDirection(mVelocity, s, d, velocity);
  ZyPsAddScaledDirection(mPosition, mRadius, d, position);
}

void ZySphereEmitter::setRadius(double radius) {
  QEL_REFUSE_IN("ZySphereEmitter", !std::isfinite(radius), , "radius must be finite.\n");
  mRadius = radius;
}

}  // namespace Zy
