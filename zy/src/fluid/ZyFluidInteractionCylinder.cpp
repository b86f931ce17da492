// Buoyancy, drag and lift of cylinders, and of capsules and cable segments taken as cylinders.
#include <Zy/ZyCapsule>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyCylinder>
#include <Zy/ZyFluidInteraction>
#include <Zy/ZyFluidInteractionUniverseUpdate>
#include <Zy/ZyFluidState>
#include <Zy/ZyPart>

#include <cmath>

#include "QelCheck.h"
#include "fluid/ZyFluidImmersion.h"

namespace Zy {

using Vector3 = ZyMath::Vector3T<double>;
using namespace FluidImmersion;

namespace {

// How the wet volume of a partly submerged cylinder was found; the side drag follows it.
enum class Cut { kFull, kQuarters, kOneVolume, kSlices };

}  // namespace

// Finds the wet volume by one of four routes, recorded in cut, then adds end drag and lift, side
// drag and spin lift. With withDrag false it stops after buoyancy, which is how it calls itself
// for the quarter cylinders. Geometry and fluid are dereferenced unchecked, so callers run
// refusedCall() first.
bool cylinderFluidInteractionForce(ZyCollisionGeometry* geometry, const ZyTransform& T, const ZyFluidState* fluid,
                                   bool withDrag, bool withEnds, double r, double H) {
  const Vector3 u = fluid->getUp(), c = T.getTranslation(), X = T.getAxis(0), Y = T.getAxis(1);
  Vector3 a = T.getAxis(2);
  // The two ends are alike, so the axis may be turned to point up; aH then lies between 0 and H.
  if (a.dot(u) < 0.0) a = -a;
  const double aH = a.dot(u) * H;  // vertical half extent due to the axis
  Vector3 d;                       // across the axis, closest to up
  double rH = 0.0;
  // For a nearly vertical axis the direction across it closest to up is poorly defined, so d stays
  // zero and rH stays 0.
  if (H - aH > 0.001 * H) {
    // This double cross product is u minus its part along the axis. Half the cylinder's height is
    // rH + aH: an axis 30 degrees from vertical gives aH = 0.866 H and rH = 0.5 r.
    d = a.cross(u.cross(a));
    if (d.normalize(1e-7)) {
      rH = r * d.dot(u);
      if (rH < 0.0) {
        rH = -rH;
        d = -d;
      }
    } else {
      d = Vector3();
    }
  }

  const double h = u.dot(c), level = fluid->getLevel(c), g = fluid->getGravityMagnitude();
  const ZyMath::BoundingBoxT<double> box = geometry->getBoundingBox();
  double minLevel = 0.0, maxLevel = 0.0;
  fluid->getMinMaxLevel(box.min, box.max, minLevel, maxLevel);
  const ZyCollisionGeometry::FluidInteractionData* data = geometry->getFluidInteractionData();
  const double k = data ? data->buoyancyScale : 1.0;
  // The level at the centre decides between dry, partly under and fully under; the lowest and
  // highest level over the bounding box serve only the quarter test below.
  if (level - 1e-7 <= h - (rH + aH)) return false;

  ZyPart* part = geometry->getPartRecursive();
  LocalPartHelper acc(geometry, fluid);
  bool quarterResult = false;
  Cut cut = Cut::kFull;
  Vector3 cRef = c;
  // F = rho(p) V k g u at p.
  auto addBuoyancy = [&](double V, const Vector3& p) { acc.add(u * (fluid->getDensity(p) * V * k * g), p); };

  if (level + 1e-7 < h + rH + aH) {
    if (withDrag && ((aH > 0.7 * H && r > H) || (aH > 0.99 * H && maxLevel - minLevel > 0.05 * H))) {
      // Four half-radius cylinders follow an uneven or tilted surface better than one.
      cut = Cut::kQuarters;
      Vector3 e1, e2;
      if (rH > 0.7 * r) {
        e1 = d;
        e2 = d.cross(a);
      } else {
        Vector3 copy = a;
        if (std::fabs(a.x()) > std::fabs(a.y()))
          copy[1] += 1.0;
        else
          copy[0] += 1.0;
        // The 1 was added to the smaller of the x and y components, so copy cannot be parallel to
        // a and the cross product does not vanish. For a = (0, 0, 1), copy is (1, 0, 1), e2 is (0,
        // -1, 0) and e1 is (-1, 0, 0).
        e2 = copy.cross(a);
        e2.normalize();
        e1 = e2.cross(a);
      }
      // Four circles of radius r / 2 have the area of one of radius r, so the total volume is
      // kept.
      const Vector3 offsets[4] = {e1 * (r / 2.0), e1 * (-r / 2.0), e2 * (r / 2.0), e2 * (-r / 2.0)};
      for (const Vector3& o : offsets) {
        ZyTransform Ti = T;
        Ti.setTranslation(c + o);
        // Passing withDrag false bars a second split and leaves drag to the outer call. The inner
        // call gathers forces in its own helper, so its result has to be carried in quarterResult.
        // The |= does not short-circuit, so all four quarters run.
        quarterResult |= cylinderFluidInteractionForce(geometry, Ti, fluid, false, withEnds, r / 2.0, H);
      }
    } else if (std::fabs(level - h) <= (aH - rH) - 1e-7) {
      // The surface crosses the side wall only: one volume of axial length L below it.
      cut = Cut::kOneVolume;
      // z is the height of the surface over the centre, measured along the axis. With H = 2, aH =
      // 1 and level - h = 0.5, z = 1 and L = 3, centred at -0.5, which spans -2 to 1. The branch
      // condition keeps aH above 0. A slanted cut through the side wall encloses the same volume
      // as a straight one at z.
      const double z = (level - h) * H / aH, L = z + H;
      addBuoyancy(kPi * r * r * L, c + a * (z - L / 2.0));
    } else {
      cut = Cut::kSlices;
      // Each slice is cut by the level at its own centre. For H = 1, ds is 0.4 and the centres lie
      // at -0.8, -0.4, 0, 0.4 and 0.8.
      const double ds = 2.0 * H / 5.0;
      for (int i = 0; i < 5; ++i) {
        const Vector3 pi = c + a * (i * ds + ds / 2.0 - H);
        const double li = fluid->getLevel(pi), hi = u.dot(pi);
        if (hi - rH >= li) continue;
        if (hi + rH <= li) {
          addBuoyancy(kPi * r * r * ds, pi);
        } else if (hi <= li) {
          // Height differences are stretched by r / rH to become distances along d. With r = 1, rH
          // = 0.5 and the surface 0.25 above the centre, the dry segment is 1 - 0.5 = 0.5 high. rH
          // is not 0 here, since the two tests above would then have taken the slice.
          const double e = r - (li - hi) * r / rH;  // dry segment height
          addBuoyancy((kPi * r * r - circularSegmentArea(r, e)) * ds, pi - d * (e / 3.0));
        } else {
          // The mirrored case: a surface 0.25 below the centre gives t = 0.5 and f = 0.5, and the
          // force acts 0.667 below the centre along d.
          const double t = (hi - li) * r / rH, f = r - t;  // wet segment height f
          addBuoyancy(circularSegmentArea(r, f) * ds, pi - d * (t + f / 3.0));
        }
      }
    }
  } else {
    acc.fullySubmerged = true;
    // Only the outer call applies the offset; a fully submerged quarter is buoyed on its own axis.
    // cRef later also serves as the point where flow is sampled and as the base of the drag points
    // when not turning.
    if (withDrag && data) cRef = c + T.transformVector(Vector3(data->centerOfBuoyancyOffset));
    addBuoyancy(2.0 * kPi * r * r * H, cRef);
  }
  if (!withDrag) return !acc.empty || quarterResult;

  const bool full = cut == Cut::kFull;
  const double CendRaw = data ? data->dragCoefficients[2] : ZyFluidState::sFaceDragCoeff;
  // Leaving the ends out cancels their drag only. The end lift keeps its own coefficient, and the
  // raw drag value still takes part in the tests below.
  const double Cend = withEnds ? CendRaw : 0.0;
  const double Cside = data ? data->dragCoefficients[0] : ZyFluidState::sCylinderDragCoeff;
  const double CLend = data ? data->liftCoefficients[2] : ZyFluidState::sFaceLiftCoeff;
  const double armSide = data ? data->torqueDragScales[0] : ZyFluidState::sCylinderTorqueDragScale;
  const double armEnd = data ? data->torqueDragScales[2] : ZyFluidState::sCylinderTorqueDragScale;
  Vector3 vf;
  fluid->getVelocity(cRef, vf);
  const Vector3 omega = part->getAngularVelocity();
  const bool spinning = omega.length2() >= 1e-7;

  if (CendRaw > 0.0 || Cside > 0.0 || CLend > 0.0) {
    if (spinning || !full) {
      if (CendRaw > 0.0 || CLend > 0.0) {
        // Each end face in four patches of a quarter of its area.
        const double A = kPi * r * r / 4.0;
        const Vector3 o1 = (X + Y) * (r / 2.0), o2 = (X - Y) * (r / 2.0);
        const double beta = full ? 0.0 : std::fabs(u.dot(o1));
        for (double sigma : {-1.0, 1.0}) {
          const Vector3 f = c + a * (sigma * H), normal = a * sigma;
          const Vector3 centres[4] = {f + o1, f + o2, f - o2, f - o1};
          const Vector3 levers[4] = {f + o1 * armEnd, f + o2 * armEnd, f - o2 * armEnd, f - o1 * armEnd};
          for (int j = 0; j < 4; ++j)
            addFacePatch(acc, fluid, part, vf, centres[j], levers[j], normal, A, beta, full, Cend, CLend);
        }
      }
      if (Cside > 0.0) {
        // The side in two halves along the axis, each pushed across the axis.
        const double A = 2.0 * r * H, aHh = aH / 2.0;
        for (int i = 0; i < 2; ++i) {
          // i = 0 gives the half centred at -H / 2, i = 1 the one at +H / 2. Each has its own
          // velocity, which is how tumbling meets side drag.
          const Vector3 pi = c + a * ((2 * i - 1) * H / 2.0);
          const Vector3 w = part->getLinearVelocityAtAbsolutePosition(pi) - vf;
          double depth = 0.0;
          if (!full) {
            // Positive depth means the centre of this half lies above the surface, negative below.
            depth = u.dot(pi) - fluid->getLevel(pi);
            if (depth > rH + aHh) continue;
          }
          // The part of the relative velocity across the axis. Pure axial motion leaves nothing to
          // normalize, and the half gets no side drag.
          Vector3 n = a.cross(w.cross(a));
          if (!n.normalize(1e-7)) continue;
          double vPerp = n.dot(w);
          if (std::fabs(vPerp) <= 1e-7) continue;
          Vector3 q = pi + n * r;
          double Ap = A;
          if (cut == Cut::kSlices) {
            // cz tells whether the half moves up or down, and so whether its leading side is the
            // wet one. With rH = 1, sinking with the centre 0.25 above the surface keeps 0.75 of
            // the area; rising with it 0.25 below keeps 0.25, and rising with it above keeps none.
            const double cz = n.dot(u);
            if (cz <= 0.0 && depth > 0.0 && depth < rH)
              Ap *= (rH - depth) / rH;
            else if (cz > 0.0 && depth >= 0.0)
              continue;
            else if (cz > 0.0 && -depth < rH)
              Ap *= -depth / rH;
            if (std::fabs(cz) < 0.9) {
              const Vector3 y = a.cross(u.cross(a));
              if (depth > 0.0 && depth < rH) {
                Vector3 m = q - y * ((depth + rH) / 2.0) - pi;
                m.normalize();
                vPerp *= m.dot(n);
                n = m;
                q = pi + m * r;
              } else if (depth < 0.0 && -depth < rH) {
                Vector3 m = q - y * ((rH - depth) / 2.0) - pi;
                m.normalize();
                if (m.dot(y) < y.dot(n)) {
                  n = m;
                  q = pi + m * r;
                }
              }
            }
          } else if (!full) {
            if (depth > aHh) continue;
            // The wet share falls linearly with height: 1 at depth = -aHh, 0.5 at 0 and 0 at aHh.
            if (depth > -aHh) Ap *= (1.0 - depth / aHh) / 2.0;
          }
          // The push is across the axis and acts on the axis, with armSide scaling its distance
          // from the centre; q serves only for the density lookup.
          acc.add(n * (-0.5 * Cside * fluid->getDensity(q) * Ap * vPerp * vPerp),
                  c + a * ((2 * i - 1) * (H / 2.0) * armSide));
        }
      }
    } else {
      // Fully under and not turning: one point per end and one on the side.
      const Vector3 w = part->getLinearVelocity() - vf;
      const double va = w.dot(a);
      if (std::fabs(va) > 1e-7) {
        // Only the end that moves into the fluid is loaded, over its whole area.
        const double sigma = va > 0.0 ? 1.0 : -1.0;
        const Vector3 p = cRef + a * (sigma * H);
        const double rho = fluid->getDensity(p);
        acc.add(w * (-0.5 * Cend * rho * kPi * r * r * std::fabs(va)), p);
        acc.add(liftDirection(w, a * sigma) * (-0.5 * CLend * rho * kPi * r * r * std::fabs(va)), p);
      }
      Vector3 n = a.cross(w.cross(a));
      if (n.normalize(1e-7)) {
        const double vPerp = n.dot(w);
        if (std::fabs(vPerp) > 1e-7) {
          const Vector3 q = cRef + n * r;
          // 4 r H is the side's projected area, 2r wide and 2H long.
          acc.add(w * (-0.5 * Cside * fluid->getDensity(q) * (4.0 * r * H) * std::fabs(vPerp)), q);
        }
      }
    }
  }

  // Spin lift: F = Cs 8 1/2 pi rho r^3 |omega_a| |w| L, L = unit(omega_a x w^).
  const double Cs = data ? data->spinLiftCoefficient : 0.0;
  if (full && omega.length2() > 1e-7 && Cs > 0.0) {
    Vector3 wHat = part->getLinearVelocity() - vf;
    double speed = 0.0;
    if (wHat.normalize(1e-7, speed)) {
      // Keeps the spin about the axis after removing the part of omega along the motion. Axis z,
      // omega (0, 0, 2) and motion along x give lift along y; motion along z leaves a zero vector,
      // and the normalize below then skips the force.
      const Vector3 omegaA = a * (omega - wHat * omega.dot(wHat)).dot(a);
      Vector3 L = omegaA.cross(wHat);
      if (L.normalize(1e-7))
        acc.add(L * (Cs * 8.0 * 0.5 * kPi * fluid->getDensity(c) * r * r * r * omegaA.length() * speed), c);
    }
  }
  // The quarters report through quarterResult because their forces never pass through this call's
  // helper.
  return !acc.empty || quarterResult;
}

namespace {

// A ZyCylinder geometry's force, its end drag kept or left out; function names the caller.
bool addCylinderForce(const char* function, ZyCollisionGeometry* geometry, const ZyFluidState* fluid, bool withEnds) {
  if (refusedCall(function, geometry, fluid)) return false;
  const ZyCylinder* cylinder = shapeOf<ZyCylinder>(geometry, function, "ZyCylinder");
  if (!cylinder) return false;
  // The worker takes half the height, so a cylinder of height 2 passes H = 1.
  return cylinderFluidInteractionForce(geometry, geometry->getTransformAbsolute(), fluid, true, withEnds,
                                       cylinder->getRadius(), cylinder->getHeight() / 2.0);
}

}  // namespace

bool ZyAddCylinderFluidInteractionForce(ZyCollisionGeometry* geometry, const ZyFluidState* fluid) {
  return addCylinderForce(__func__, geometry, fluid, true);
}

bool ZyAddCylinderSideFluidInteractionForce(ZyCollisionGeometry* geometry, const ZyFluidState* fluid) {
  return addCylinderForce(__func__, geometry, fluid, false);
}

// Takes the capsule's straight part alone as the cylinder: the round caps add no volume, and the
// end drag is left out.
bool ZyAddCableSegmentFluidInteractionForce(ZyCollisionGeometry* geometry, const ZyFluidState* fluid) {
  if (refusedCall(__func__, geometry, fluid)) return false;
  const ZyCapsule* capsule = shapeOf<ZyCapsule>(geometry, __func__, "ZyCapsule");
  if (!capsule) return false;
  return cylinderFluidInteractionForce(geometry, geometry->getTransformAbsolute(), fluid, true, false,
                                       capsule->getRadius(), capsule->getLength() / 2.0);
}

bool ZyAddCapsuleFluidInteractionForce(ZyCollisionGeometry* geometry, const ZyFluidState* fluid) {
  if (refusedCall(__func__, geometry, fluid)) return false;
  const ZyCapsule* capsule = shapeOf<ZyCapsule>(geometry, __func__, "ZyCapsule");
  if (!capsule) return false;
  const double r = capsule->getRadius(), L = capsule->getLength();
  // A capsule much shorter than its radius is treated as a plain sphere: r = 1 with L = 0.05 goes
  // this way. Otherwise the caps become extra length, 4r/3 in total, so r = 0.3 and L = 1 give a
  // cylinder 1.4 long with H = 0.7.
  if (0.1 * r > L) return sphereFluidInteractionForce(geometry, geometry->getTransformAbsolute(), fluid, r);
  // The cylinder of the capsule's volume: pi r^2 (L + 4r/3).
  return cylinderFluidInteractionForce(geometry, geometry->getTransformAbsolute(), fluid, true, true, r,
                                       (L + 4.0 * r / 3.0) / 2.0);
}

}  // namespace Zy
