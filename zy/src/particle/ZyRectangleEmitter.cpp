/*
 * Emits particles from random points of a rectangle centred on the emitter position, with
 * velocities drawn by the cone helper around the same frame. setAxes builds that frame, setSides
 * gives its extent, and setVelocityAngularSpread caches the sine and cosine that the draw reuses.
 */
#include <Zy/ZyRectangleEmitter>

#include "QelCheck.h"
#include "QelScalar.h"
#include "QelVector3.h"
#include "ZyPsEmitterMath.h"

#include <cmath>

namespace Zy {

namespace {
constexpr const char* kScope = "ZyRectangleEmitter";
}

ZyRectangleEmitter::ZyRectangleEmitter() : ZyPsEmitter(kEmitterRectangle) {}

// position = float(a*A + b*B) + P, a uniform in [-sideA/2, sideA/2], b likewise
void ZyRectangleEmitter::randomPositionAndVelocity(float* position, float* velocity) {
  // A side of 4 turns a draw of 0..4 into an offset of -2..2.
  const double a = mRandomGenerator.generate(mSideA) - mSideA * 0.5;
  const double b = mRandomGenerator.generate(mSideB) - mSideB * 0.5;
  for (int i = 0; i < 3; ++i) position[i] = static_cast<float>(a * mAxisA[i] + b * mAxisB[i]) + mPosition[i];
  ZyPsConeVelocity(mRandomGenerator, mSpeedMean, mSpeedDev, mVelocity, mVelocityAngularSpread, mSinSpread, mCosSpread,
                   mEmissionNormal, mAxisA, mAxisB, velocity);
}

void ZyRectangleEmitter::setVelocityAngularSpread(double angle) {
  QEL_REFUSE_IN(kScope, std::isnan(angle), , "angle must not be NaN.\n");
  mVelocityAngularSpread = ZyPsFlatSpread(angle, &mSinSpread, &mCosSpread);
}

void ZyRectangleEmitter::setAxes(const double* a, const double* b) {
  QEL_REFUSE_IN(kScope, a == nullptr || b == nullptr, , "axes must not be null.\n");
  QelVector3Copy(a, mAxisA);
  QelVector3NormalizeOr(mAxisA, QelVector3UnitX());
  QelVector3Copy(b, mAxisB);
  QelVector3NormalizeOr(mAxisB, QelVector3UnitX());
  // The normal has to come first, because B is rebuilt from it: a = (1,0,0) and b = (1,1,0) give
  // the normal (0,0,1) and then B = (0,1,0).
  QelVector3Cross(mAxisA, mAxisB, mEmissionNormal);
  QelVector3NormalizeOr(mEmissionNormal, QelVector3UnitX());
  // B made perpendicular to A within the plane of a and b.
  QelVector3Cross(mEmissionNormal, mAxisA, mAxisB);
}

void ZyRectangleEmitter::setSides(double sideA, double sideB) {
  // The negated comparisons also refuse NaN, for which sideA >= 0.0 is false.
  QEL_REFUSE_IN(kScope, !(sideA >= 0.0) || !(sideB >= 0.0) || !std::isfinite(sideA) || !std::isfinite(sideB), ,
                "sides must be finite and not negative.\n");
  mSideA = sideA;
  mSideB = sideB;
}

}  // namespace Zy
