/*
 * Draws a starting position and velocity around a point. A positive radius scatters the position,
 * and a positive mean speed gives a random direction with a Gaussian speed; otherwise the
 * emitter's own position and velocity are copied unchanged.
 */
#include <Zy/ZyPointEmitter>

#include "QelCheck.h"
#include "ZyPsEmitterMath.h"

#include <cmath>

namespace Zy {

ZyPointEmitter::ZyPointEmitter() : ZyPsEmitter(kEmitterPoint) {}

void ZyPointEmitter::randomPositionAndVelocity(float* position, float* velocity) {
  if (mRadius > 0.0) {
    // A Gaussian point outside the unit ball, scaled: no particle starts closer than the radius.
    float g[3];
    double lengthSquared;
    do {
      for (float& c : g) c = static_cast<float>(mRandomGenerator.generateGaussian(0.0, 1.0));
      lengthSquared = static_cast<double>(g[0]) * g[0] + static_cast<double>(g[1]) * g[1] +
                      static_cast<double>(g[2]) * g[2];
    } while (lengthSquared < 1.0);
    ZyPsAddScaledDirection(mPosition, mRadius, g, position);
  } else {
    for (int i = 0; i < 3; ++i) position[i] = mPosition[i];
  }
  // Written as a negation so that a NaN mean also takes the fixed velocity.
  if (!(mSpeedMean > 0.0)) {
    for (int i = 0; i < 3; ++i) velocity[i] = mVelocity[i];
    return;
  }
  float d[3];
  ZyPsRandomOctantDirection(mRandomGenerator, d);
  // A Gaussian draw can be negative when the deviation is large, which turns the direction round.
  const double s = mRandomGenerator.generateGaussian(mSpeedMean, mSpeedDev);
  ZyPsAddScaledDirection(mVelocity, s, d, velocity);
}

void ZyPointEmitter::setRadius(double radius) {
  QEL_REFUSE_IN("ZyPointEmitter", !std::isfinite(radius), , "radius must be finite.\n");
  mRadius = radius;
}

}  // namespace Zy
