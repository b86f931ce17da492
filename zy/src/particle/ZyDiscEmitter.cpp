/*
 * Emits particles from random points of a disc, with velocities spread about its normal. setNormal
 * derives a unit normal and two in-plane axes; the position sum and the velocity cone both read
 * them, so the three must change together.
 */
#include <Zy/ZyDiscEmitter>

#include "QelCheck.h"
#include "QelScalar.h"
#include "QelVector3.h"
#include "ZyPsEmitterMath.h"

#include <cmath>

namespace Zy {

namespace {
constexpr const char* kScope = "ZyDiscEmitter";
}

ZyDiscEmitter::ZyDiscEmitter() : ZyPsEmitter(kEmitterDisc) {}

// position = float(P + r*a*U) + float(r*b*V), (a, b) a point of the unit disc
void ZyDiscEmitter::randomPositionAndVelocity(float* position, float* velocity) {
  double a, b;
  mRandomGenerator.generateDisc(&a, &b);
  // The two terms are rounded to float separately; a single double sum could differ in the last
  // bit.
  for (int i = 0; i < 3; ++i)
    position[i] = static_cast<float>(static_cast<double>(mPosition[i]) + mRadius * a * mAxisU[i]) +
                  static_cast<float>(mRadius * b * mAxisV[i]);
  ZyPsConeVelocity(mRandomGenerator, mSpeedMean, mSpeedDev, mVelocity, mVelocityAngularSpread, mSinSpread, mCosSpread,
                   mEmissionNormal, mAxisU, mAxisV, velocity);
}

void ZyDiscEmitter::setVelocityAngularSpread(double angle) {
  QEL_REFUSE_IN(kScope, std::isnan(angle), , "angle must not be NaN.\n");
  // Stores the sine and cosine along with the angle, so emission need not compute them per
  // particle.
  mVelocityAngularSpread = ZyPsFlatSpread(angle, &mSinSpread, &mCosSpread);
}

void ZyDiscEmitter::setRadius(double radius) {
  QEL_REFUSE_IN(kScope, !std::isfinite(radius), , "radius must be finite.\n");
  mRadius = radius;
}

void ZyDiscEmitter::setNormal(double x, double y, double z) {
  double n[3] = {x, y, z};
  const double lengthSquared = QelVector3Dot(n, n);
  // Zero, NaN and overflowing lengths all fall back to the x axis; a component of 1e200 already
  // squares to infinity.
  if (lengthSquared > 0.0 && std::isfinite(lengthSquared)) {
    const double length = std::sqrt(lengthSquared);
    for (double& c : n) c /= length;
  } else {
    QelVector3Copy(QelVector3UnitX(), n);
  }
  QelVector3Copy(n, mEmissionNormal);
  // U lies in the plane of n and the larger of its x, z parts, perpendicular to n.
  if (std::fabs(n[2]) + std::fabs(n[0]) > std::fabs(n[1])) {
    const double l = std::sqrt(n[0] * n[0] + n[2] * n[2]);
    mAxisU[0] = n[2] / l, mAxisU[1] = 0.0, mAxisU[2] = -n[0] / l;
  } else {
    // Here |n[1]| is at least |n[0]| + |n[2]|, so l cannot be zero: n = (0, 1, 0) gives U = (0, 0,
    // 1) and V = (1, 0, 0).
    const double l = std::sqrt(n[1] * n[1] + n[2] * n[2]);
    mAxisU[0] = 0.0, mAxisU[1] = -n[2] / l, mAxisU[2] = n[1] / l;
  }
  QelVector3Cross(mEmissionNormal, mAxisU, mAxisV);
}

}  // namespace Zy
