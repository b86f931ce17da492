#include "QelcPlaneTriangleKernels.h"

#include <algorithm>

#include "QelcSegmentClip.h"
#include "QelcTriangleKernelSupport.h"

namespace {

constexpr short kPlaneFace = 0x02;

// No corner above the tolerance level: the whole triangle lies under the plane's contact band.
bool sunk(const CxTriangleNE& tri, double tol) {
  return !(tri.corners[0]->z > tol) && !(tri.corners[1]->z > tol) && !(tri.corners[2]->z > tol);
}

// +1 above the tolerance level, 0 exactly on it, -1 below.
int side(const lsVec3& p, double tol) { return p.z > tol ? 1 : (p.z == tol ? 0 : -1); }

}  // namespace

bool OverlapPlaneTri(double& depth, lsVec3& normal, lsVec3*& points, short& kinds, double tol, CxTriangleNE const& tri,
                     int*& surfaces) {
  const lsVec3* c[3] = {tri.corners[0], tri.corners[1], tri.corners[2]};
  normal = {0.0, 0.0, -1.0};
  int lowest = 0;
  for (int k = 1; k < 3; ++k)
    if (c[k]->z < c[lowest]->z) lowest = k;
  depth = c[lowest]->z;
  if (depth > tol) return false;

  const lsVec3* first = points;
  const bool under = sunk(tri, tol);
  const int s[3] = {side(*c[0], tol), side(*c[1], tol), side(*c[2], tol)};
  for (int k = 0; k < 3; ++k) {
    if (s[k] != 0 && !under) continue;
    *points++ = *c[k];
    *surfaces++ = kQelcContactSurfaceB;
  }
  // Corner states change sign an even number of times around the triangle: at most two crossings.
  for (int k = 0; k < 3 && !under; ++k) {
    const int next = (k + 1) % 3;
    if (s[k] * s[next] != -1) continue;
    lsVec3 x;
    if (SegmentPlaneIntersect(*c[k], *c[next], &x) != 1) continue;
    *points++ = x;
    *surfaces++ = kQelcContactSurfaceUnset;
  }
  const int n = static_cast<int>(points - first);
  ZY_DEBUG_ASSERT(n <= kQelcPlaneTriMaxPoints, "OverlapPlaneTri: %d points appended.\n", n);
  const int triangleKind = n == 0 ? 0xFF : std::min(n - 1, 2);
  kinds = static_cast<short>(kPlaneFace | (triangleKind << 8));
  return true;
}

bool PlaneCxTriangleNEIntersect(QelcIntersectResult* result, CxTriangleNE* tri, lsTransform const* planeTransform,
                                double tol) {
  QelcLocalTriangle local;
  local.inFrame(*tri, *planeTransform, false);
  lsVec3 points[kQelcPlaneTriMaxPoints];
  int surfaces[kQelcPlaneTriMaxPoints];
  lsVec3* p = points;
  int* s = surfaces;
  double depth;
  lsVec3 normal;
  short kinds;
  if (!OverlapPlaneTri(depth, normal, p, kinds, tol, local.tri, s)) return false;

  const lsVec3 worldNormal = lsv::scale(lsv::row(*planeTransform, 2), -1.0);
  // A sunk triangle's points are its corners, each as deep as it lies.
  const bool under = sunk(local.tri, tol);
  const int n = static_cast<int>(p - points);
  for (int j = 0; j < n && result->contactCount < result->capacity; ++j) {
    writeKernelContact(QelcNextKernelContact(result), *planeTransform, points[j], worldNormal,
                       under ? points[j].z : depth, kinds, QelcSwitchSurfaceIndex(surfaces[j]), tri->id);
  }
  QelcAddToContactsNormal(result, worldNormal);
  return n > 0;
}
