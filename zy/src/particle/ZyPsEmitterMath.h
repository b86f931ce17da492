#pragma once
// Float arithmetic shared by the emitters and fillers: rigid row-vector transforms applied to
// float points in double and narrowed, and the random direction of the sphere and point shapes.
#include <Zy/ZyRandomNumberGenerator>

#include <cmath>

namespace Zy {

// p' = float(x*m[0] + y*m[1] + z*m[2]) + float(m[3]), rows of m: axes, then translation.
inline void ZyPsTransformPoint(const double (*m)[4], float* p) {
  const double x = p[0], y = p[1], z = p[2];
  for (int i = 0; i < 3; ++i)
    p[i] = static_cast<float>(x * m[0][i] + y * m[1][i] + z * m[2][i]) + static_cast<float>(m[3][i]);
}

// v' = float(x*m[0] + y*m[1] + z*m[2]): a direction, no translation.
inline void ZyPsRotateVector(const double (*m)[4], float* v) {
  const double x = v[0], y = v[1], z = v[2];
  for (int i = 0; i < 3; ++i) v[i] = static_cast<float>(x * m[0][i] + y * m[1][i] + z * m[2][i]);
}

// d = (u0, u1, u2) / |u| with u uniform in the unit cube's positive octant, then each component
// negated when a further draw is below 0.5. Six draws, in that order.
inline void ZyPsRandomOctantDirection(ZyRandomNumberGenerator& rng, float* d) {
  for (int i = 0; i < 3; ++i) d[i] = static_cast<float>(rng.generate(1.0));
  const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  for (int i = 0; i < 3; ++i) d[i] /= length;
  for (int i = 0; i < 3; ++i)
    if (static_cast<float>(rng.generate(1.0)) < 0.5f) d[i] = -d[i];
}

// velocity = float(base + s*d), per coordinate.
inline void ZyPsAddScaledDirection(const float* base, double s, const float* d, float* velocity) {
  for (int i = 0; i < 3; ++i)
    velocity[i] = static_cast<float>(static_cast<double>(base[i]) + s * static_cast<double>(d[i]));
}

// The half-angle of a flat emitter's cone, at most pi/2, with its sine and cosine.
inline double ZyPsFlatSpread(double angle, double* sinSpread, double* cosSpread) {
  constexpr double kHalfPi = 1.5707963267948966;
  if (angle > kHalfPi) {
    *sinSpread = 1.0;
    *cosSpread = 6.123233995736766e-17;
    return kHalfPi;
  }
  *sinSpread = std::sin(angle);
  *cosSpread = std::cos(angle);
  return angle;
}

// The velocity of a flat emitter: a Gaussian speed s along a direction of the cone around n, a
// point of the disc of radius sin(spread) at distance cos(spread) along n, u and v spanning it:
//   velocity = float(base + s*cos*n), then float(s*sin*a*u) + velocity + float(s*sin*b*v)
inline void ZyPsConeVelocity(ZyRandomNumberGenerator& rng, double speedMean, double speedDev, const float* base,
                             double spread, double sinSpread, double cosSpread, const double* n, const double* u,
                             const double* v, float* velocity) {
  const double s = rng.generateGaussian(speedMean, speedDev);
  for (int i = 0; i < 3; ++i) velocity[i] = static_cast<float>(static_cast<double>(base[i]) + s * cosSpread * n[i]);
  if (!(spread > 0.0)) return;
  double a, b;
  rng.generateDisc(&a, &b);
  for (int i = 0; i < 3; ++i)
    velocity[i] = static_cast<float>(s * sinSpread * a * u[i]) + velocity[i] + static_cast<float>(s * sinSpread * b * v[i]);
}

}  // namespace Zy
