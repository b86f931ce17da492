// Buoyancy, drag and spin lift of a sphere in a fluid.
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyFluidInteraction>
#include <Zy/ZyFluidInteractionUniverseUpdate>
#include <Zy/ZyFluidState>
#include <Zy/ZyPart>
#include <Zy/ZySphere>

#include "fluid/ZyFluidImmersion.h"

namespace Zy {

using Vector3 = ZyMath::Vector3T<double>;
using namespace FluidImmersion;

// Works in world coordinates and treats the surface as a plane at the level found at the centre.
// Buoyancy, drag and spin lift are summed in acc, whose destructor hands them to the part on
// return. The result is true only if a term was added.
bool sphereFluidInteractionForce(ZyCollisionGeometry* geometry, const ZyTransform& T, const ZyFluidState* fluid,
                                 double r) {
  const Vector3 u = fluid->getUp(), c = T.getTranslation();
  const double level = fluid->getLevel(c), h = u.dot(c), g = fluid->getGravityMagnitude();
  if (level < h - r) return false;

  const ZyCollisionGeometry::FluidInteractionData* data = geometry->getFluidInteractionData();
  ZyPart* part = geometry->getPartRecursive();
  LocalPartHelper acc(geometry, fluid);
  bool added = false;

  const SphereImmersion cut = sphereImmersion(r, h - level);
  // Partly submerged, the centre of buoyancy is shifted along u only; the geometry's own offset
  // counts under full immersion alone.
  Vector3 b = c - u * cut.depthOfCentre;
  if (cut.full) {
    if (data) b = c + T.transformVector(Vector3(data->centerOfBuoyancyOffset));
    acc.fullySubmerged = true;
  }
  // F = rho k V g u at the centre of buoyancy.
  const double k = data ? data->buoyancyScale : 1.0;
  if (k > 0.0) {
    acc.add(u * (fluid->getDensity(b) * k * cut.volume * g), b);
    added = true;
  }

  Vector3 vf;
  fluid->getVelocity(c, vf);
  const Vector3 w = part->getLinearVelocity() - vf;
  // This tests the squared speed, so the cut-off is about 3.2e-4. It keeps the division below away
  // from zero, and buoyancy already in acc is still applied.
  if (!(w.length2() > 1e-7)) return added;
  const double speed = w.length();
  const Vector3 wHat = w / speed;
  Vector3 n = wHat;
  double vEff = speed;

  // F = -1/2 C rho |w|^2 pi r^2 s1 s2 n, the point moved towards the wet side near the surface.
  const double C = data ? data->dragCoefficients[0] : ZyFluidState::sSphereDragCoeff;
  if (C > 0.0) {
    // cz is 1 for motion straight down and -1 for straight up.
    const double cz = -n.dot(u);
    Vector3 p;
    if (cut.full || cz <= -0.9 || cz >= 0.9 || cut.s1 <= 1e-7) {
      p = c + n * (r * cut.s1 / 2.0);
    } else {
      p = c + n * (r * cut.s1);
      const double z = h - level;
      if (z > 0.0 && z < r) {
        // The surface lies z below the centre and the bottom r below it, so the shift reaches the
        // middle of the wet span: r = 1 and z = 0.5 give 0.75. Drag then acts along m with the
        // full speed, while vEff, the speed along m, serves the spin lift alone.
        Vector3 m = p - u * ((z + r) / 2.0) - c;
        m.normalize();
        vEff = m.dot(n) * speed;
        n = m;
        p = c + m * r;
      } else if (z < 0.0 && -z < r) {
        Vector3 m = p - u * ((r - z) / 2.0) - c;
        m.normalize();
        if (cz < -m.dot(u)) {
          n = m;
          p = c + m * r;
        }
      }
    }
    acc.add(n * (-0.5 * C * fluid->getDensity(p) * speed * speed * kPi * r * r * cut.s1 * cut.s2), p);
    added = true;
  }

  // F = Cs 8 1/2 pi rho r^3 |w_perp| v' L, L = unit(w_perp x w^).
  const double Cs = data ? data->spinLiftCoefficient : 0.0;
  if (Cs > 0.0) {
    const Vector3 omega = part->getAngularVelocity();
    const Vector3 omegaPerp = omega - wHat * omega.dot(wHat);
    Vector3 L = omegaPerp.cross(wHat);
    // Fails when the spin is absent or parallel to the motion, which leaves no sideways direction.
    if (L.normalize(1e-7)) {
      acc.add(L * (Cs * 8.0 * 0.5 * kPi * fluid->getDensity(c) * r * r * r * omegaPerp.length() * vEff), c);
      added = true;
    }
  }
  return added;
}

bool ZyAddSphereFluidInteractionForce(ZyCollisionGeometry* geometry, const ZyFluidState* fluid) {
  if (refusedCall(__func__, geometry, fluid)) return false;
  const ZySphere* sphere = shapeOf<ZySphere>(geometry, __func__, "ZySphere");
  if (!sphere) return false;
  return sphereFluidInteractionForce(geometry, geometry->getTransformAbsolute(), fluid, sphere->getRadius());
}

}  // namespace Zy
