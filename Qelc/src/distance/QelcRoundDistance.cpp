// Distances of the round primitives: spheres against spheres, boxes, capsules and cylinders, and
// capsules against capsules.
#include <cfloat>
#include <cmath>

#include "QelcPrimitiveDistance.h"
#include "lsVec3Math.h"

namespace {

// The unit radial direction of (x, y), zero on the axis; its length.
double radial(double x, double y, double& ux, double& uy) {
  const double rho = std::sqrt(x * x + y * y);
  ux = rho != 0.0 ? x / rho : 0.0;
  uy = rho != 0.0 ? y / rho : 0.0;
  return rho;
}

}  // namespace

double sphereSphereDist(const lsVec3& c0, double r0, const lsVec3& c1, double r1, lsVec3& p0, lsVec3& p1) {
  lsVec3 n = lsv::sub(c1, c0);
  const double L = lsv::length(n);
  n.normalize();
  p0 = lsv::along(c0, r0, n);
  p1 = lsv::along(c1, -r1, n);
  return std::fmax(0.0, L - (r0 + r1));
}

// δ = clamp(c) - c; touching when r² >= |δ|², else |δ| - r.
double boxSphereDist(const lsVec3& h, double r, const lsVec3& c, lsVec3& pBox, lsVec3& pSphere) {
  lsVec3 delta = {0.0, 0.0, 0.0};
  for (int k = 0; k < 3; ++k) {
    const double ck = lsv::at(c, k), hk = lsv::at(h, k);
    if (ck > hk)
      lsv::at(delta, k) = hk - ck;
    else if (ck < -hk)
      lsv::at(delta, k) = -hk - ck;
  }
  if (r * r >= lsv::length2(delta)) {
    pBox = {0.0, 0.0, 0.0};
    pSphere = c;
    return 0.0;
  }
  const double L = lsv::length(delta);
  pSphere = lsv::along(c, r / L, delta);
  pBox = lsv::add(c, delta);
  return L - r;
}

// v = c - (nearest axis point), distance = |v| - rCapsule - rSphere.
double capsuleSphereDist(double rCapsule, double h, double rSphere, const lsVec3& c, lsVec3& pCapsule,
                         lsVec3& pSphere) {
  const double e = std::fabs(c.z) < h ? 0.0 : (c.z > 0.0 ? c.z - h : c.z + h);
  lsVec3 v = {c.x, c.y, e};
  const double L = lsv::length(v);
  v.normalize();
  const double d = L - (rCapsule + rSphere);
  if (!(d > 0.0)) {
    pCapsule = {0.0, 0.0, 0.0};
    pSphere = c;
    return 0.0;
  }
  pSphere = lsv::along(c, -rSphere, v);
  pCapsule = lsv::along(pSphere, -d, v);
  return d;
}

double capsuleSideSphereDist(double rCapsule, double h, double rSphere, const lsVec3& c, lsVec3& pCapsule,
                             lsVec3& pSphere) {
  pCapsule = {0.0, 0.0, 0.0};
  pSphere = c;
  if (!(h > std::fabs(c.z))) return DBL_MAX;
  double ux, uy;
  const double d = radial(c.x, c.y, ux, uy) - (rSphere + rCapsule);
  if (!(d > 0.0)) return 0.0;
  pCapsule = {rCapsule * ux, rCapsule * uy, c.z};
  pSphere = {c.x - rSphere * ux, c.y - rSphere * uy, c.z};
  return d;
}

namespace {

// The candidate replaces the best only when strictly nearer.
void keepNearer(double d, const lsVec3& a, const lsVec3& b, double& best, lsVec3& pA, lsVec3& pB) {
  if (d < best) {
    best = d;
    pA = a;
    pB = b;
  }
}

// Axes not parallel: the crossing of the axis lines when it lies on both segments, then B's end
// spheres on A, then A's end spheres on B's side.
double crossingCapsules(double rA, double hA, double rB, double hB, const lsTransform& poseB, const lsVec3& n,
                        lsVec3& pA, lsVec3& pB) {
  const lsVec3 cB = lsv::row(poseB, 3), zB = lsv::row(poseB, 2);
  const lsVec3 a0 = {0.0, 0.0, -hA}, dA = {0.0, 0.0, 2.0 * hA};
  const lsVec3 b0 = lsv::along(cB, -hB, zB), b1 = lsv::along(cB, hB, zB), dB = lsv::scale(zB, 2.0 * hB);
  // s = (c·d − b·e)/(a·c − b²), t = (b·d − a·e)/(a·c − b²), w = b0 − a0.
  const lsVec3 w0 = lsv::sub(b0, a0);
  const double a = lsv::dot(dA, dA), b = lsv::dot(dA, dB), c = lsv::dot(dB, dB);
  const double d = lsv::dot(dA, w0), e = lsv::dot(dB, w0), den = lsv::length2(n);
  const double s = (c * d - b * e) / den, t = (b * d - a * e) / den;
  double best = DBL_MAX;
  if (s >= 0.0 && s <= 1.0 && t >= 0.0 && t <= 1.0) {
    const lsVec3 PA = lsv::along(a0, s, dA), PB = lsv::along(b0, t, dB);
    lsVec3 w = lsv::sub(PB, PA);
    const double L = lsv::length(w);
    w.normalize();
    best = L - (rA + rB);
    if (best > 0.0) {
      pA = lsv::along(PA, rA, w);
      pB = lsv::along(PB, -rB, w);
    } else {
      best = 0.0;
      pA = PA;
      pB = PB;
    }
  }
  lsVec3 qA, qB;
  keepNearer(capsuleSphereDist(rA, hA, rB, b0, qA, qB), qA, qB, best, pA, pB);
  keepNearer(capsuleSphereDist(rA, hA, rB, b1, qA, qB), qA, qB, best, pA, pB);
  for (double side : {-hA, hA}) {
    lsVec3 end, onB, onA;
    poseB.inverseTransform(lsVec3{0.0, 0.0, side}, end);
    const double dSide = capsuleSideSphereDist(rB, hB, rA, end, onB, onA);
    if (dSide < best) {
      best = dSide;
      poseB.transform(onB, pB);
      poseB.transform(onA, pA);
    }
  }
  return best;
}

// Axes parallel: end spheres when B lies wholly beyond an end of A, else the signed side gap.
double parallelCapsules(double rA, double hA, double rB, double hB, const lsTransform& poseB, lsVec3& pA,
                        lsVec3& pB) {
  const lsVec3 cB = lsv::row(poseB, 3), zB = lsv::row(poseB, 2);
  const lsVec3 b0 = lsv::along(cB, -hB, zB), b1 = lsv::along(cB, hB, zB);
  if (cB.z - hB > hA || cB.z + hB < -hA) {
    const lsVec3 end = {0.0, 0.0, cB.z - hB > hA ? hA : -hA};
    double best = sphereSphereDist(end, rA, b0, rB, pA, pB);
    lsVec3 qA, qB;
    keepNearer(sphereSphereDist(end, rA, b1, rB, qA, qB), qA, qB, best, pA, pB);
    return best;
  }
  const double z = std::fmin(std::fmax(cB.z, -hA), hA);
  double ux, uy;
  const double rho = radial(cB.x, cB.y, ux, uy);
  pA = {rA * ux, rA * uy, z};
  pB = {cB.x - rB * ux, cB.y - rB * uy, z};
  return rho - (rA + rB);
}

}  // namespace

double capsuleCapsuleDist(double rA, double hA, double rB, double hB, const lsTransform& poseB, lsVec3& pA,
                          lsVec3& pB) {
  pA = {0.0, 0.0, 0.0};
  pB = lsv::row(poseB, 3);
  if (hA == 0.0) {
    // A is a sphere: its centre against B, in B's frame.
    lsVec3 c, onB, onA;
    poseB.inverseTransform(lsVec3{0.0, 0.0, 0.0}, c);
    const double d = capsuleSphereDist(rB, hB, rA, c, onB, onA);
    poseB.transform(onB, pB);
    poseB.transform(onA, pA);
    return d;
  }
  const lsVec3 dA = {0.0, 0.0, 2.0 * hA};
  const lsVec3 n = lsv::cross(dA, lsv::scale(lsv::row(poseB, 2), 2.0 * hB));
  if (lsv::length2(n) > 0.0) return crossingCapsules(rA, hA, rB, hB, poseB, n, pA, pB);
  return parallelCapsules(rA, hA, rB, hB, poseB, pA, pB);
}

double cylinderSphereDist(double rCylinder, double hh, double rSphere, const lsVec3& c, lsVec3& pCylinder,
                          lsVec3& pSphere) {
  if (std::fabs(c.z) > hh) {
    double x = c.x, y = c.y;
    const double rho2 = x * x + y * y;
    if (rho2 > rCylinder * rCylinder) {
      const double k = std::sqrt(rCylinder * rCylinder / rho2);
      x *= k;
      y *= k;
    }
    pCylinder = {x, y, c.z > 0.0 ? hh : -hh};
    const lsVec3 u = lsv::sub(pCylinder, c);
    const double L = lsv::length(u);
    pSphere = lsv::along(c, rSphere / L, u);
    return L - rSphere;
  }
  double ux, uy;
  const double rho = radial(c.x, c.y, ux, uy);
  pCylinder = {rCylinder * ux, rCylinder * uy, c.z};
  pSphere = {c.x - rSphere * ux, c.y - rSphere * uy, c.z};
  return rho - rCylinder - rSphere;
}
