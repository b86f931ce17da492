#pragma once
// How much of a sphere, a circle or a box cell lies under a flat fluid surface: the pure
// geometry the fluid force functions cut their shapes with.
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyFluidInteractionUniverseUpdate>
#include <Zy/ZyFluidState>
#include <Zy/ZyPart>
#include <ZyFoundation/ZyLog.h>

#include "QelCheck.h"

#include <algorithm>
#include <cmath>

namespace Zy {

class ZyFluidState;

// The workers behind the force functions of spheres and cylinders (half height H), shared by
// the capsule's.
bool sphereFluidInteractionForce(ZyCollisionGeometry* geometry, const ZyTransform& T, const ZyFluidState* fluid,
                                 double r);
bool cylinderFluidInteractionForce(ZyCollisionGeometry* geometry, const ZyTransform& T, const ZyFluidState* fluid,
                                   bool withDrag, bool withEnds, double r, double H);

namespace FluidImmersion {

constexpr double kPi = 3.14159265358979323846;

// The wet part of a sphere of radius r whose centre lies z above the surface (z < 0: below).
struct SphereImmersion {
  double volume = 0.0;
  double depthOfCentre = 0.0;  // the centre of buoyancy lies this far below the sphere's centre
  double s1 = 1.0;             // drag shape factors
  double s2 = 1.0;
  bool full = false;
};

// Cap of height e: V = (pi/3) e^2 (3r - e).
inline double sphereCapVolume(double r, double e) { return kPi / 3.0 * e * e * (3.0 * r - e); }

// Meaningful for -r <= z; z < -r is fully under.
inline SphereImmersion sphereImmersion(double r, double z) {
  SphereImmersion s;
  if (z < -r) {
    s.volume = 4.0 * kPi / 3.0 * r * r * r;
    s.full = true;
  } else if (z <= 0.0) {
    const double e = z + r;  // dry cap
    s.volume = 4.0 * kPi / 3.0 * r * r * r - sphereCapVolume(r, e);
    s.depthOfCentre = e / 3.0;
    s.s1 = ((r - e) / r + 1.0) / 2.0;
  } else {
    const double d = r - z;  // wet cap
    s.volume = sphereCapVolume(r, d);
    s.depthOfCentre = z + d / 3.0;
    s.s2 = d / r;
    s.s1 = d / (2.0 * r);
  }
  return s;
}

// Area of the circular segment of height f of a circle of radius r:
// A = r^2/2 (2 theta - sin 2 theta), theta = acos(1 - f/r). The argument is clamped: a height
// a rounding past 0 or 2r must not give NaN.
inline double circularSegmentArea(double r, double f) {
  const double theta = std::acos(std::clamp(1.0 - f / r, -1.0, 1.0));
  return 0.5 * r * r * (2.0 * theta - std::sin(2.0 * theta));
}

// Cells along one half extent h for a largest cell side L: floor(h / L), at least 2, at most
// kMaxBoxCells (clamped tells whether the bound cut the count).
constexpr int kMaxBoxCells = 64;
inline int boxCellCount(double h, double L, bool& clamped) {
  clamped = false;
  if (!(L > 0.0)) return 2;
  const double n = std::floor(h / L);
  if (n > kMaxBoxCells) {
    clamped = true;
    return kMaxBoxCells;
  }
  return n < 2.0 ? 2 : static_cast<int>(n);
}

// Wet fraction of a cell of vertical half extent ec whose centre lies hp - lp above the level;
// a cell of no height (ec 0) that is not above the level is wet.
inline double cellWetFraction(double hp, double ec, double lp) {
  if (hp - ec > lp) return 0.0;
  if (hp + ec < lp || !(ec > 0.0)) return 1.0;
  return 1.0 - (hp + ec - lp) / (2.0 * ec);
}

using Vector3 = ZyMath::Vector3T<double>;

// The lift direction of a face of outward normal n in the flow w: unit(w) x (n x w).
inline Vector3 liftDirection(const Vector3& w, const Vector3& normal) {
  Vector3 wHat = w;
  wHat.normalize();
  return wHat.cross(normal.cross(w));
}

// One patch of a face (outward normal n, area A, centre p), its force applied at the lever
// point q. When the shape is partly under, the patch is wet by the part of the band of levels
// [hp - beta, hp + beta] below the surface. A patch moving into the fluid (vn = w.n > 0) feels
// F = -1/2 Cd rho A' vn w and the lift -1/2 CL rho A' vn l.
inline void addFacePatch(LocalPartHelper& acc, const ZyFluidState* fluid, const ZyPart* part, const Vector3& vf,
                         const Vector3& p, const Vector3& q, const Vector3& normal, double A, double beta, bool full,
                         double Cd, double CL) {
  double Ap = A;
  if (!full) {
    const double lp = fluid->getLevel(p), hp = fluid->getUp().dot(p);
    if (hp - beta > lp) return;
    if (lp < hp + beta) Ap *= (lp - hp + beta) / (2.0 * beta);
  }
  const Vector3 w = part->getLinearVelocityAtAbsolutePosition(p) - vf;
  const double vn = w.dot(normal);
  if (!(vn > 1e-7)) return;
  const double rho = fluid->getDensity(p);
  acc.add(w * (-0.5 * Cd * rho * Ap * vn), q);
  acc.add(liftDirection(w, normal) * (-0.5 * CL * rho * Ap * vn), q);
}

// The checks every force function makes: a null geometry or state, or a geometry without a
// part, is refused with "<function>: ...".
inline bool refusedCall(const char* function, const ZyCollisionGeometry* geometry, const ZyFluidState* fluid) {
  if (!geometry) return QelRefuse(function, "geometry is null.\n"), true;
  if (!fluid) return QelRefuse(function, "fluid is null.\n"), true;
  if (!geometry->getPartRecursive()) return QelRefuse(function, "the geometry has no part.\n"), true;
  return false;
}

// The geometry's shape as a T, or null with "<function>: the shape is not a <T>.\n" logged:
// a geometry whose shape was replaced by one of another kind keeps the old force function.
template <class T>
T* shapeOf(const ZyCollisionGeometry* geometry, const char* function, const char* typeName) {
  T* shape = dynamic_cast<T*>(geometry->getGeometry());
  if (!shape) LogDebug("%s: the shape is not a %s.\n", function, typeName);
  return shape;
}

}  // namespace FluidImmersion
}  // namespace Zy
