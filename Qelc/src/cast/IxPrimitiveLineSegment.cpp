// Segment casts against primitives and the ray-box routines.
#include "IxPrimitiveLineSegment.h"

#include <cfloat>
#include <cmath>

#include "QelCheck.h"
#include "QelScalar.h"
#include "QelcCore.h"
#include "QelcModel.h"
#include "QelcPairQueries.h"
#include "QelcPairsInternal.h"
#include "QelcPrimitives.h"
#include "lsVec3Math.h"

namespace {

// An absolute threshold, not scaled to the model. It is compared with lengths, with a height
// difference and, in the cylinder's side equation, with a squared length.
constexpr double kDegenerate = 1e-14;

// Where the origin lies on one axis: below min, above max, or between them with both bounds
// included.
enum Quadrant { kLeft, kRight, kMiddle };

// Returns 0 on a miss, 1 on a hit from outside and 2 when the origin is inside or on the surface.
// Only 1 writes face, so a caller that needs the face must tell 1 from 2. t is in multiples of dir
// and is a distance only if dir has unit length. With the box [-1, 1] on each axis, origin (-3, 0,
// 0) and dir (1, 0.25, 0), T[0] = 2 and the hit is (-1, 0.5, 0) on the min side of axis 0.
int rayBoxFromOutside(const double* min, const double* max, const double* origin, const double* dir, double* point,
                      double* t, FaceId* face) {
  Quadrant quadrant[3];
  double candidate[3] = {0.0, 0.0, 0.0};
  bool inside = true;
  for (int k = 0; k < 3; ++k) {
    if (origin[k] < min[k]) {
      quadrant[k] = kLeft, candidate[k] = min[k], inside = false;
    } else if (origin[k] > max[k]) {
      quadrant[k] = kRight, candidate[k] = max[k], inside = false;
    } else {
      quadrant[k] = kMiddle;
    }
  }
  if (inside) {
    for (int k = 0; k < 3; ++k) point[k] = origin[k];
    *t = 0.0;
    return 2;
  }
  // T_k = (plane_k - o_k)/d_k on the axes the origin lies outside of; the latest plane is entered.
  double T[3];
  // -1 marks an axis that offers no plane to enter, which also avoids a division by zero. A plane
  // behind the origin comes out negative by itself.
  for (int k = 0; k < 3; ++k) T[k] = quadrant[k] != kMiddle && dir[k] != 0.0 ? (candidate[k] - origin[k]) / dir[k] : -1.0;
  int entry = 0;
  // The strict comparison keeps the lowest axis on a tie, so a ray into an edge or corner reports
  // the first of the faces that meet there.
  for (int k = 1; k < 3; ++k)
    if (T[k] > T[entry]) entry = k;
  // No plane lies ahead: the origin is outside on some axis and the ray moves away from the box or
  // parallel to it.
  if (T[entry] < 0.0) return 0;
  double p[3];
  for (int k = 0; k < 3; ++k) {
    if (k == entry) {
      // Copied from the plane rather than computed, so rounding cannot lift the point off the
      // face.
      p[k] = candidate[k];
      continue;
    }
    p[k] = origin[k] + T[entry] * dir[k];
    // This also rejects a ray that is outside on a second axis and never comes back into range
    // there, such as one with dir[k] = 0.
    if (p[k] < min[k] || p[k] > max[k]) return 0;
  }
  // Outputs are written only once every axis has passed, so a miss leaves them untouched.
  for (int k = 0; k < 3; ++k) point[k] = p[k];
  face->axis = static_cast<uint16_t>(entry);
  face->minSide = quadrant[entry] == kLeft ? 1 : 0;
  *t = T[entry];
  return 1;
}

// From inside or on the surface: per axis the plane the direction leaves through, (plane - o)/d;
// the nearest one is the exit.
bool rayBoxFromInside(const double* min, const double* max, const double* origin, const double* dir, double* point,
                      double* t, FaceId* face) {
  double s[3];
  bool minSide[3] = {false, false, false};
  for (int k = 0; k < 3; ++k) {
    // An axis the ray does not move along keeps DBL_MAX and cannot win the search for the
    // smallest.
    s[k] = DBL_MAX;
    if (dir[k] > 0.0) {
      // Zero when the origin is already on this face and heading out, so the exit is then the
      // origin itself.
      s[k] = (max[k] - origin[k]) / dir[k];
    } else if (dir[k] < 0.0) {
      s[k] = (min[k] - origin[k]) / dir[k];
      minSide[k] = true;
    }
  }
  int exit = 0;
  for (int k = 1; k < 3; ++k)
    if (s[k] < s[exit]) exit = k;
  // Reached when dir is zero on all three axes.
  if (s[exit] == DBL_MAX) {
    Zy::LogDebug(
        "IxRayAABBIntersect: ray origin lies inside aabb but no intersection could be found. Check input parameters, "
        "e.g. ray direction vector and bounding box!\n");
    return false;
  }
  for (int k = 0; k < 3; ++k) point[k] = origin[k] + s[exit] * dir[k];
  // Replaces the computed coordinate with the plane's own, so the exit lies exactly on the face.
  point[exit] = minSide[exit] ? min[exit] : max[exit];
  face->axis = static_cast<uint16_t>(exit);
  face->minSide = minSide[exit] ? 1 : 0;
  *t = s[exit];
  return true;
}

// Guards the two public ray functions. That min does not exceed max is not checked, so it stays a
// precondition.
bool rayArgumentsAreSound(const double* min, const double* max, const double* origin, const double* dir,
                          const double* point, const double* t, const FaceId* face, const char* caller) {
  if (!min || !max || !origin || !dir) return QelRefuse(caller, "Input is null.\n");
  if (!point || !t || !face) return QelRefuse(caller, "Output is null.\n");
  if (!QelIsFinite3(min) || !QelIsFinite3(max) || !QelIsFinite3(origin) || !QelIsFinite3(dir))
    return QelRefuse(caller, "The box or the ray is not finite.\n");
  return true;
}

}  // namespace

// Passes on the three-way answer: 2 means the origin itself is the point, t is 0 and face was not
// written. Refused arguments give 0, the same as a miss.
int IxRayAABBOverlap(double* min, double* max, double* origin, double* dir, double* point, double* t, FaceId* face) {
  if (!rayArgumentsAreSound(min, max, origin, dir, point, t, face, __func__)) return 0;
  return rayBoxFromOutside(min, max, origin, dir, point, t, face);
}

// Gives a point on the box's surface in both cases: the entry for an origin outside, the exit for
// one inside or on the surface.
bool IxRayAABBIntersect(double* min, double* max, double* origin, double* dir, double* point, double* t,
                        FaceId* face) {
  if (!rayArgumentsAreSound(min, max, origin, dir, point, t, face, __func__)) return false;
  // One axis out of range is enough to be outside, so the answer 2 cannot come back here and
  // comparing with 1 separates hit from miss.
  for (int k = 0; k < 3; ++k)
    if (origin[k] < min[k] || origin[k] > max[k]) return rayBoxFromOutside(min, max, origin, dir, point, t, face) == 1;
  return rayBoxFromInside(min, max, origin, dir, point, t, face);
}

namespace {

// Sets only these three fields; others in the record, such as id, keep what the caller had there.
void writeHit(QelcLineSegIntersectResult* result, const lsVec3& point, const lsVec3& normal, double distance) {
  result->point[0] = point.x, result->point[1] = point.y, result->point[2] = point.z;
  result->normal[0] = normal.x, result->normal[1] = normal.y, result->normal[2] = normal.z;
  result->distance = distance;
}

lsVec3 vec(const double* p) { return {p[0], p[1], p[2]}; }

// The checks every segment function makes; type is the one its model must have.
bool castIsSound(const QelcModel* model, const double* from, const double* to, const QelcLineSegIntersectResult* result,
                 int type, const char* caller) {
  if (!model) return QelRefuse(caller, "Model is null.\n");
  if (!from || !to) return QelRefuse(caller, "Segment is null.\n");
  if (!result) return QelRefuse(caller, "Result is null.\n");
  if (!QelIsFinite3(from) || !QelIsFinite3(to)) return QelRefuse(caller, "The segment is not finite.\n");
  // Must pass before the casts call the getters of their own geometry type on this pointer.
  if (!model->geometry || model->geometry->typeId != type)
    return QelRefuse(caller, "The model's geometry is not of type %d.\n", type);
  return true;
}

// The counterpart of castIsSound for functions that get a pose and sizes instead of a model.
bool kernelIsSound(const lsTransform* pose, const double* from, const double* to,
                   const QelcLineSegIntersectResult* result, double r, double hh, const char* caller) {
  if (!pose || !from || !to) return QelRefuse(caller, "Input is null.\n");
  if (!result) return QelRefuse(caller, "Result is null.\n");
  if (!QelIsFinite3(from) || !QelIsFinite3(to) || !QelAllFinite(&pose->m[0][0], 16))
    return QelRefuse(caller, "The pose or the segment is not finite.\n");
  // Written as a negation so that NaN, which fails every comparison, is refused too.
  if (!(r >= 0.0 && hh >= 0.0) || !std::isfinite(r) || !std::isfinite(hh))
    return QelRefuse(caller, "The size is negative or not finite.\n");
  return true;
}

// A root t of the side (x² + y² = r²) counts within the segment and between the caps, both
// bounds included.
bool onSide(const lsVec3& a, const lsVec3& d, double hh, double t) {
  const double z = a.z + t * d.z;
  return t >= 0.0 && t <= 1.0 && z >= -hh && z <= hh;
}

// t is where the segment's line meets the cap's plane; the rim counts as part of the cap.
bool onCap(const lsVec3& a, const lsVec3& d, double r, double t) {
  const double x = a.x + t * d.x, y = a.y + t * d.y;
  return t >= 0.0 && t <= 1.0 && x * x + y * y <= r * r;
}

int cylinderCast(const lsTransform& T, double r, double hh, const double* from, const double* to,
                 QelcLineSegIntersectResult* result) {
  // Besides skipping a flat cylinder, this keeps a cap's height from being 0, which capZ below
  // uses to mean "no cap".
  if (hh < kDegenerate) return 0;
  lsVec3 a, b;
  T.inverseTransform(vec(from), a);
  T.inverseTransform(vec(to), b);
  const lsVec3 d = lsv::sub(b, a);
  // The result's distance is t * S, with S measured in the local frame, so it equals the world
  // distance only if the pose does not scale.
  const double S = lsv::length(d);
  // Side: A t² + B t + C = 0 with A = dx² + dy², B = 2(ax dx + ay dy), C = ax² + ay² - r².
  const double A = d.x * d.x + d.y * d.y, B = 2.0 * (a.x * d.x + a.y * d.y), C = a.x * a.x + a.y * a.y - r * r;
  const double disc = B * B - 4.0 * A * C;
  double side = DBL_MAX;
  bool bothRoots = false;
  // A close to zero means the segment runs along the axis; it has no side crossing to solve for
  // and only the caps remain.
  if (disc >= 0.0 && std::fabs(A) > kDegenerate) {
    const double root = std::sqrt(disc);
    const double t1 = (-B + root) / (2.0 * A), t2 = (-B - root) / (2.0 * A);
    const bool v1 = onSide(a, d, hh, t1), v2 = onSide(a, d, hh, t2);
    // A line crosses a convex surface at most twice, so two valid side roots leave nothing for the
    // caps. With r = hh = 1 and a local segment from (-3, 0, 0) to (3, 0, 0), A = 36, B = -36, C =
    // 8 and the roots are 2/3 and 1/3; side = 1/3 gives distance 2.
    bothRoots = v1 && v2;
    if (bothRoots)
      side = std::fmin(t1, t2);
    else if (v1)
      side = t1;
    else if (v2)
      side = t2;
  }
  double t = side, capZ = 0.0;
  // Caps only when the side did not give both crossings and the segment is not across the axis.
  if (!bothRoots && !(std::fabs(d.z) < kDegenerate && side != DBL_MAX) && d.z != 0.0) {
    const double top = (hh - a.z) / d.z, bottom = (-hh - a.z) / d.z;
    double cap = DBL_MAX, z = 0.0;
    if (onCap(a, d, r, top)) cap = top, z = hh;
    // The bottom replaces the top only when it is nearer. From (0, 0, 3) to (0, 0, -3) with hh =
    // 1, top = 1/3 and bottom = 2/3, so the top cap is kept.
    if (onCap(a, d, r, bottom) && bottom < cap) cap = bottom, z = -hh;
    // On a tie at the rim the side's parameter stays and capZ remains 0.
    if (cap < side) t = cap, capZ = z;
  }
  if (t == DBL_MAX) return 0;
  lsVec3 p = lsv::along(a, t, d);
  if (capZ != 0.0) p.z = capZ;  // on the cap's plane exactly, so that it takes the cap's normal
  const double radial = std::sqrt(p.x * p.x + p.y * p.y);
  lsVec3 n = {0.0, 0.0, p.z >= 0.0 ? 1.0 : -1.0};
  // The normal points outward even when the segment starts inside. The radial test prevents a
  // division by zero on the axis.
  if ((bothRoots || std::fabs(p.z) < hh) && radial > 0.0) n = {p.x / radial, p.y / radial, 0.0};
  lsVec3 point, normal;
  T.transform(p, point);
  T.transformWithoutTranslate(n, normal);
  writeHit(result, point, normal, t * S);
  return 1;
}

// With m = c - from and u the unit direction: s = m·u, q² = m² - s², k = √(r² - q²); the entry
// s - k from outside, the exit s + k from inside or on the surface.
int sphereCast(const lsTransform& T, double r, const double* from, const double* to,
               QelcLineSegIntersectResult* result) {
  // Works in world space: a sphere needs only the pose's translation, row 3, and its rotation has
  // no effect.
  const lsVec3 f = vec(from), c = lsv::row(T, 3);
  const lsVec3 d = lsv::sub(vec(to), f);
  const double S = lsv::length(d);
  if (S < kDegenerate) return 0;
  const lsVec3 u = lsv::scale(d, 1.0 / S);
  const lsVec3 m = lsv::sub(c, f);
  const double s = lsv::dot(m, u), m2 = lsv::length2(m), q2 = m2 - s * s, r2 = r * r;
  // The centre is behind the start and the start is outside, so the ray only moves away. A start
  // inside goes on, since it still has an exit.
  if (s < 0.0 && m2 > r2) return 0;
  // The line passes farther from the centre than r. This also keeps the square root below from a
  // negative argument.
  if (q2 > r2) return 0;
  const double k = std::sqrt(r2 - q2);
  // With r = 1 and the centre 5 straight ahead, s = 5 and k = 1 give t = 4; from the centre itself
  // s = 0 and t = 1.
  const double t = m2 > r2 ? s - k : s + k;
  if (t > S) return 0;
  const lsVec3 point = lsv::along(f, t, u);
  writeHit(result, point, lsv::scale(lsv::sub(point, c), 1.0 / r), t);
  return 1;
}

}  // namespace

// Takes the pose and sizes directly, without a model, and runs the same kernel as
// IxCylinderLineSegment. The last parameter is ignored.
int CylinderLineSegment(lsTransform* pose, double r, double hh, double* from, double* to,
                        QelcLineSegIntersectResult* result, Zy::ZyLineSegIntersectSub*) {
  if (!kernelIsSound(pose, from, to, result, r, hh, __func__)) return 0;
  return cylinderCast(*pose, r, hh, from, to, result);
}

int SphereLineSeg(lsTransform* pose, double r, double* from, double* to, QelcLineSegIntersectResult* result,
                  Zy::ZyLineSegIntersectSub*) {
  // A sphere has no half height, so 0.0 is passed to satisfy that check.
  if (!kernelIsSound(pose, from, to, result, r, 0.0, __func__)) return 0;
  return sphereCast(*pose, r, from, to, result);
}

int IxCylinderLineSegment(QelcModel* model, double* from, double* to, QelcLineSegIntersectResult* result,
                          Zy::ZyLineSegIntersectSub*) {
  if (!castIsSound(model, from, to, result, kQelcGeometryCylinder, __func__)) return 0;
  return cylinderCast(QelcPairModelTransform(model), QelcCylinderGetRadius(model->geometry),
                      QelcCylinderGetHalfHeight(model->geometry), from, to, result);
}

int IxSphereLineSegment(QelcModel* model, double* from, double* to, QelcLineSegIntersectResult* result,
                        Zy::ZyLineSegIntersectSub*) {
  if (!castIsSound(model, from, to, result, kQelcGeometrySphere, __func__)) return 0;
  return sphereCast(QelcPairModelTransform(model), QelcSphereGetRadius(model->geometry), from, to, result);
}

// The ray from the local start along the unit direction u against [-h, h]; a hit past the
// segment's length S misses.
int IxBoxLineSegment(QelcModel* model, double* from, double* to, QelcLineSegIntersectResult* result,
                     Zy::ZyLineSegIntersectSub*) {
  if (!castIsSound(model, from, to, result, kQelcGeometryBox, __func__)) return 0;
  const lsTransform& T = QelcPairModelTransform(model);
  const double* h = QelcBoxGetRadii(model->geometry);
  // Most casts pass far from a box: a line farther from the centre than the half diagonal misses
  // it. |w × e|² = |w|²|e|² - (w·e)², with w = centre - from and e = to - from, against r²|e|²
  // with a little room for rounding.
  const lsVec3 f = vec(from), e = lsv::sub(vec(to), f), w = lsv::sub(lsv::row(T, 3), f);
  const double ee = lsv::length2(e), we = lsv::dot(w, e);
  // The test is on the infinite line, so a segment that stops short of the box passes it and is
  // rejected later by t > S. A zero-length segment passes as well, since both sides are 0, and is
  // caught by the length check.
  if (lsv::length2(w) * ee - we * we > (h[0] * h[0] + h[1] * h[1] + h[2] * h[2]) * ee * (1.0 + 1e-6)) return 0;
  lsVec3 a, b;
  T.inverseTransform(vec(from), a);
  T.inverseTransform(vec(to), b);
  const lsVec3 d = lsv::sub(b, a);
  const double S = lsv::length(d);
  if (S < kDegenerate) return 0;
  // A unit direction makes the t of the ray routines a distance, which can be compared with S and
  // reported as it is.
  const lsVec3 u = lsv::scale(d, 1.0 / S);
  double min[3] = {-h[0], -h[1], -h[2]}, max[3] = {h[0], h[1], h[2]};
  double origin[3] = {a.x, a.y, a.z}, dir[3] = {u.x, u.y, u.z}, p[3], t;
  FaceId face;
  bool hit = false;
  // Here hit briefly means "the start is outside"; the next statement turns it into the real
  // answer.
  for (int k = 0; k < 3 && !hit; ++k) hit = origin[k] < min[k] || origin[k] > max[k];
  // The start has to be sorted first: for one inside, rayBoxFromOutside would answer 2 and leave
  // face unset, and the normal depends on face.
  hit = hit ? rayBoxFromOutside(min, max, origin, dir, p, &t, &face) == 1
            : rayBoxFromInside(min, max, origin, dir, p, &t, &face);
  // The order matters, because t is not set on a miss.
  if (!hit || t > S) return 0;
  lsVec3 point, normal;
  T.transform(vec(p), point);
  // Row k of the pose is the box's axis k in world space, negated for a min face, so the normal
  // points outward for entries and exits alike.
  normal = lsv::scale(lsv::row(T, face.axis), face.minSide ? -1.0 : 1.0);
  writeHit(result, point, normal, t);
  return 1;
}

// Heights za, zb above the plane; crossing at t = -za/(zb - za).
int IxPlaneLineSegment(QelcModel* model, double* from, double* to, QelcLineSegIntersectResult* result,
                       Zy::ZyLineSegIntersectSub*) {
  if (!castIsSound(model, from, to, result, kQelcGeometryPlane, __func__)) return 0;
  const lsTransform& T = QelcPairModelTransform(model);
  lsVec3 a, b;
  T.inverseTransform(vec(from), a);
  T.inverseTransform(vec(to), b);
  const double za = a.z, zb = b.z;
  // Strict signs let an end lying on the plane count as a hit. The last test drops segments
  // parallel to the plane, including those within it, and protects the division.
  if ((za > 0.0 && zb > 0.0) || (za < 0.0 && zb < 0.0) || std::fabs(zb - za) < kDegenerate) return 0;
  // Heights 3 and -1 give t = -3 / -4 = 0.75, so a segment of length 4 reports distance 3.
  const double t = -za / (zb - za);
  lsVec3 point;
  T.transform({a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), 0.0}, point);
  // The normal is the plane's local z axis whichever side the segment comes from; it is not turned
  // towards the start.
  writeHit(result, point, lsv::row(T, 2), t * lsv::distance(vec(to), vec(from)));
  return 1;
}

// The id registered here has to equal kQelcGeometryBox, which IxBoxLineSegment checks, or the cast
// would refuse each model sent to it. The same holds for the other three shapes.
int QelcBoxLineSegmentRegisterInteraction() {
  QelcLineSegRegisterInteraction(QelcBoxGetTypeId(), IxBoxLineSegment);
  return 1;
}

int QelcSphereLineSegmentRegisterInteraction() {
  QelcLineSegRegisterInteraction(QelcSphereGetTypeId(), IxSphereLineSegment);
  return 1;
}

int QelcCylinderLineSegmentRegisterInteraction() {
  QelcLineSegRegisterInteraction(QelcCylinderGetTypeId(), IxCylinderLineSegment);
  return 1;
}

// Returns 1 unconditionally, so the value says nothing about how the registration went.
int QelcPlaneLineSegmentRegisterInteraction() {
  QelcLineSegRegisterInteraction(QelcPlaneGetTypeId(), IxPlaneLineSegment);
  return 1;
}
