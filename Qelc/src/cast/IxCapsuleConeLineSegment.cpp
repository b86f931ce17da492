// Segment casts against capsules and cones.
#include "IxCapsuleConeLineSegment.h"

#include <cfloat>
#include <cmath>

#include "IxPrimitiveLineSegment.h"
#include "IxSegmentCastInternal.h"
#include "QelcPairQueries.h"
#include "QelcPairsInternal.h"
#include "QelcPrimitives.h"
#include "lsVec3Math.h"

namespace {

constexpr double kDegenerate = 1e-14;

lsVec3 vec(const double* p) { return {p[0], p[1], p[2]}; }

void copyHit(const QelcLineSegIntersectResult& from, QelcLineSegIntersectResult* to) {
  for (int k = 0; k < 3; ++k) to->point[k] = from.point[k], to->normal[k] = from.normal[k];
  to->distance = from.distance;
}

// The capsule entered from outside: the nearest of the end spheres' hits beyond their end planes
// (|local z| >= h on their side; within them a sphere lies inside the straight part) and the
// finite cylinder's hit. From outside the cylinder's caps are never the nearest: the end spheres
// cover them.
int entry(lsTransform& pose, double r, double h, double* from, double* to, QelcLineSegIntersectResult* hit,
          Zy::ZyLineSegIntersectSub* sub) {
  const lsVec3 axis = lsv::row(pose, 2), centre = lsv::row(pose, 3);
  QelcLineSegIntersectResult best = *hit, candidate = *hit;
  best.distance = DBL_MAX;
  for (const double side : {1.0, -1.0}) {
    lsTransform end = pose;
    const lsVec3 c = lsv::along(centre, side * h, axis);
    end.m[3][0] = c.x, end.m[3][1] = c.y, end.m[3][2] = c.z;
    if (!SphereLineSeg(&end, r, from, to, &candidate, sub)) continue;
    if (side * lsv::dot(lsv::sub(vec(candidate.point), centre), axis) >= h && candidate.distance < best.distance)
      best = candidate;
  }
  if (CylinderLineSegment(&pose, r, h, from, to, &candidate, sub) && candidate.distance < best.distance)
    best = candidate;
  if (best.distance == DBL_MAX) return 0;
  copyHit(best, hit);
  return 1;
}

// Inside or on the capsule: within r of its axis segment.
bool insideCapsule(const lsTransform& pose, double r, double h, const double* p) {
  lsVec3 q;
  pose.inverseTransform(vec(p), q);
  const double z = q.z - std::fmax(-h, std::fmin(h, q.z));
  return q.x * q.x + q.y * q.y + z * z <= r * r;
}

}  // namespace

// A segment that starts inside leaves where the reversed segment, from its end outside, enters;
// one that ends inside too lies wholly in the capsule and hits nothing.
int IxCapsuleLineSegment(QelcModel* model, double* from, double* to, QelcLineSegIntersectResult* hit,
                         Zy::ZyLineSegIntersectSub* sub) {
  if (!IxSegmentCastAccepted(__func__, model, from, to, hit, QelcCapsuleGetTypeId(), "capsule")) return 0;
  lsTransform pose = QelcPairModelTransform(model);
  QEL_REFUSE_IF(!QelcPairTransformFinite(pose), 0, "The model's transform is not finite.\n");
  const double r = QelcCapsuleGetRadius(model->geometry), h = QelcCapsuleGetHalfLength(model->geometry);
  if (h < kDegenerate) return SphereLineSeg(&pose, r, from, to, hit, sub);
  if (!insideCapsule(pose, r, h, from)) return entry(pose, r, h, from, to, hit, sub);
  if (insideCapsule(pose, r, h, to) || !entry(pose, r, h, to, from, hit, sub)) return 0;
  hit->distance = lsv::distance(vec(to), vec(from)) - hit->distance;
  return 1;
}

// In the cone's frame, a = from, d = to - from, k2 = (R/L)²: the double cone x² + y² = k2(U - z)²
// meets a + s·d where A s² + B s + C = 0, A = dx² + dy² - k2 dz², B = 2(ax dx + ay dy +
// k2 dz (U - az)), C = ax² + ay² - k2 (U - az)²; a root counts for s in [0, 1] between the base
// plane and the apex. The base plane z = -D is crossed at s = (-D - az)/dz, inside x² + y² < R².
int IxConeLineSegment(QelcModel* model, double* from, double* to, QelcLineSegIntersectResult* hit,
                      Zy::ZyLineSegIntersectSub*) {
  if (!IxSegmentCastAccepted(__func__, model, from, to, hit, QelcConeGetTypeId(), "cone")) return 0;
  const lsTransform& T = QelcPairModelTransform(model);
  QEL_REFUSE_IF(!QelcPairTransformFinite(T), 0, "The model's transform is not finite.\n");
  const QelcGeometry* cone = model->geometry;
  const double U = QelcConeGetUpperHeight(cone), D = QelcConeGetLowerHeight(cone), R = QelcConeGetLowerRadius(cone);
  const double L = U + D;
  if (L < kDegenerate) return 0;
  lsVec3 a, b;
  T.inverseTransform(vec(from), a);
  T.inverseTransform(vec(to), b);
  const lsVec3 d = lsv::sub(b, a);
  const double k2 = (R / L) * (R / L);
  const double A = d.x * d.x + d.y * d.y - k2 * d.z * d.z;
  const double B = 2.0 * (a.x * d.x + a.y * d.y + k2 * d.z * (U - a.z));
  const double C = a.x * a.x + a.y * a.y - k2 * (U - a.z) * (U - a.z);
  const double disc = B * B - 4.0 * A * C;
  // A line through the apex is a double root there: its discriminant rounds either way and its
  // height may round above the apex, by the rounding of the segment's coordinates.
  const double slack = 1e-12 * (L + std::fabs(a.z) + std::fabs(d.z));
  double s = DBL_MAX;
  bool base = false;
  if (disc >= 0.0 && std::fabs(A) > kDegenerate) {
    const double root = std::sqrt(disc);
    for (const double t : {(root - B) / (2.0 * A), (-B - root) / (2.0 * A)}) {
      const double z = a.z + t * d.z;
      if (t >= 0.0 && t <= 1.0 && z >= -D && z <= U + slack && t < s) s = t;
    }
  } else if (std::fabs(A) > kDegenerate) {
    // No crossing but the apex, when the line runs through it within rounding. Near the apex
    // the discriminant is of the square of the distance: a tolerance on it would take lines
    // passing far wider than rounding.
    const lsVec3 w = lsv::sub({0.0, 0.0, U}, a);
    const double t = lsv::dot(w, d) / lsv::length2(d);
    if (t >= 0.0 && t <= 1.0 && lsv::length(lsv::along(w, -t, d)) <= slack) s = t;
  }
  // The base is tried even after two slant roots: a segment up the axis meets the slant only at
  // the apex, a double root behind the base.
  if (!(std::fabs(d.z) < kDegenerate)) {
    const double t = (-D - a.z) / d.z;
    const double x = a.x + t * d.x, y = a.y + t * d.y;
    if (t >= 0.0 && t <= 1.0 && x * x + y * y < R * R && t < s) s = t, base = true;
  }
  if (s == DBL_MAX) return 0;
  lsVec3 p = lsv::along(a, s, d);
  // The outward normal: -z on the base; on the slant the gradient (x, y, k2 (U - z)), which
  // vanishes at the apex, where the axis stands for it.
  lsVec3 n = {0.0, 0.0, -1.0};
  if (base) {
    p.z = -D;
  } else {
    n = {p.x, p.y, k2 * (U - p.z)};
    const double length = lsv::length(n);
    n = length > kDegenerate ? lsv::scale(n, 1.0 / length) : lsVec3{0.0, 0.0, 1.0};
  }
  lsVec3 point, normal;
  T.transform(p, point);
  T.transformWithoutTranslate(n, normal);
  for (int k = 0; k < 3; ++k) hit->point[k] = lsv::at(point, k), hit->normal[k] = lsv::at(normal, k);
  hit->distance = s * lsv::length(d);
  return 1;
}

int QelcCapsuleLineSegmentRegisterInteraction() {
  QelcLineSegRegisterInteraction(QelcCapsuleGetTypeId(), IxCapsuleLineSegment);
  return 1;
}

int QelcConeLineSegmentRegisterInteraction() {
  QelcLineSegRegisterInteraction(QelcConeGetTypeId(), IxConeLineSegment);
  return 1;
}
