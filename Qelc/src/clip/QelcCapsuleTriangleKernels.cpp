#include "QelcCapsuleTriangleKernels.h"

#include <cmath>

#include "IxTriangleMeshLineSegment.h"
#include "QelcCylinderTriangle.h"
#include "QelcSphereTriangleKernels.h"
#include "QelcTriangleKernelSupport.h"

namespace {

constexpr int kTopEnd = -1;
constexpr int kBottomEnd = 1;
constexpr int kSide = 0;
constexpr short kCornerKinds = 0;
constexpr short kAxisKinds = 0;
// A fold sharper than this (a ridge) lets an edge or its corners touch the side.
constexpr double kRidgeSine = 0.01;

bool hasRoom(const QelcIntersectResult* result) { return result->contactCount < result->capacity; }

// A capsule contact: the capsule's feature first, the triangle's id second.
void writeCapsuleContact(QelcIntersectResult* result, const lsTransform& frame, const lsVec3& point, const lsVec3& normal,
                      double separation, short kinds, int16_t surface, int feature, int id) {
  QelcContact& c = QelcNextKernelContact(result);
  writeKernelContact(c, frame, point, normal, separation, kinds, surface, feature);
  c.index2 = id;
}

// An edge without neighbour information, or a ridge, can touch the capsule's side.
bool edgeCanTouchSide(const CxTriangleNE& tri, int k) {
  return tri.edgeCos[k] == -2.0 || tri.edgeSin[k] > kRidgeSine;
}

// The end sphere at `end` (world), when it touches within tol in front of the face.
bool addEnd(QelcIntersectResult* result, const CxTriangleNE& tri, const lsVec3& end, double r, double tol, int feature) {
  QelcLocalTriangle local;
  local.translated(tri, end);
  double sep;
  lsVec3 normal, point;
  short kinds;
  if (!OverlapSphereTri(sep, normal, point, kinds, tol, r, local.tri)) return false;
  if (!(lsv::dot(tri.normal, normal) > 0.0) || !hasRoom(result)) return false;
  writeCapsuleContact(result, lsTransform::kIdentity, lsv::add(end, point), normal, sep, kinds, kQelcContactSurfaceA,
                   feature, tri.id);
  return true;
}

// Corner k (capsule frame) strictly inside the radius of the straight part, pushed away from the
// axis: n = -(x, y, 0)/ρ, separation ρ - r.
bool addCorner(QelcIntersectResult* result, const CxTriangleNE& local, int k, double r, double halfLength,
               const lsTransform& T, int id) {
  const lsVec3& p = *local.corners[k];
  if (!(std::fabs(p.z) < halfLength)) return false;
  if (!edgeCanTouchSide(local, k) && !edgeCanTouchSide(local, (k + 2) % 3)) return false;
  const double rho = std::hypot(p.x, p.y);
  const double s = rho - r;
  if (!(s < 0.0) || !(rho > 0.0)) return false;
  const lsVec3 n = {-p.x / rho, -p.y / rho, 0.0};
  if (!(lsv::dot(n, local.normal) > 0.0) || !hasRoom(result)) return false;
  lsVec3 normal;
  T.transformWithoutTranslate(n, normal);
  writeCapsuleContact(result, T, p, normal, s, kCornerKinds, kQelcContactSurfaceB, kSide, id);
  return true;
}

// Edge k (capsule frame) nearer the axis than r, on the edge's outer side.
bool addEdge(QelcIntersectResult* result, const CxTriangleNE& local, int k, double r, double halfLength,
             const lsTransform& T, int id) {
  if (!edgeCanTouchSide(local, k)) return false;
  lsVec3 m = lsv::cross(local.normal, local.edges[k]);
  if (!(lsv::length2(m) > 0.0)) return false;
  m.normalize();
  QelcContact* cursor = result->contacts + result->contactCount;
  if (!overlapEdgeCylZ(*local.corners[k], *local.corners[(k + 1) % 3], m, halfLength, r, &T, &cursor,
                       result->capacity, result->contactCount, &local.normal))
    return false;
  // overlapEdgeCylZ writes the side's id first and leaves the second to us.
  (cursor - 1)->index2 = id;
  return true;
}

// The axis segment from (0, 0, -halfLength) to (0, 0, halfLength) through the face.
bool addAxis(QelcIntersectResult* result, const CxTriangleNE& local, double r, double halfLength, const lsTransform& T,
             int id) {
  double from[3] = {0.0, 0.0, -halfLength}, to[3] = {0.0, 0.0, halfLength};
  const lsVec3 dir = {0.0, 0.0, 2.0 * halfLength};
  const double length = 2.0 * halfLength;
  double tBest = 1.0, distance;
  lsVec3 hit;
  if (!IxTriangleLineSegment(*local.corners[0], *local.corners[1], *local.corners[2], local.normal, from, to, dir,
                             length, &tBest, &hit, &distance) ||
      !hasRoom(result))
    return false;
  lsVec3 normal;
  T.transformWithoutTranslate(local.normal, normal);
  writeCapsuleContact(result, T, hit, normal, -r, kAxisKinds, kQelcContactSurfaceUnset, kSide, id);
  return true;
}

}  // namespace

bool CapsuleCxTriangleNEIntersect(QelcIntersectResult* result, CxTriangleNE* tri, double r, double halfLength,
                                  lsTransform const* capsuleTransform, double tol, double) {
  const lsTransform& T = *capsuleTransform;
  const lsVec3 axis = lsv::row(T, 2), centre = lsv::row(T, 3);
  const bool top = addEnd(result, *tri, lsv::along(centre, halfLength, axis), r, tol, kTopEnd);
  const bool bottom = addEnd(result, *tri, lsv::along(centre, -halfLength, axis), r, tol, kBottomEnd);
  if (top && bottom) return true;

  QelcLocalTriangle local;
  local.inFrame(*tri, T, true);
  bool side = false;
  for (int k = 0; k < 3; ++k) side |= addCorner(result, local.tri, k, r, halfLength, T, tri->id);
  for (int k = 0; k < 3; ++k) side |= addEdge(result, local.tri, k, r, halfLength, T, tri->id);
  if (!side) side = addAxis(result, local.tri, r, halfLength, T, tri->id);

  const bool wrote = top || bottom || side;
  if (wrote) {
    lsVec3 faceNormal;
    T.transformWithoutTranslate(local.tri.normal, faceNormal);
    QelcAddToContactsNormal(result, faceNormal);
  }
  return wrote;
}
