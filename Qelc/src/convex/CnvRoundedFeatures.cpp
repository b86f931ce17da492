#include "CnvRoundedFeatures.h"

#include <ZyFoundation/ZyLog.h>

#include <cmath>

#include "lsVec3Math.h"

using lsv::cross;
using lsv::dot;
using lsv::sub;

namespace {

// The chosen root of a t² + b t + c = 0; false when there is no real root (or a is 0).
bool chosenRoot(double a, double b, double c, double& t) {
  const double disc = b * b - 4.0 * a * c;
  if (!(disc >= 0.0) || a == 0.0) return false;
  const double s = std::sqrt(disc);
  const double t1 = (s - b) / (2.0 * a);
  const double t2 = (-b - s) / (2.0 * a);
  t = t1 * t2 > 0.0 ? std::fmin(t1, t2) : std::fmax(t1, t2);
  return true;
}

}  // namespace

// |o + tD|² = r²:  (D·D) t² + 2 (o·D) t + o·o - r² = 0.
bool findRaySphereIntersect01(const lsVec3& o, const lsVec3& D, double radius, double& t) {
  if (!chosenRoot(dot(D, D), 2.0 * dot(o, D), dot(o, o) - radius * radius, t)) return false;
  return t >= 0.0 && t <= 1.0;
}

// Side: (ox + t Dx)² + (oy + t Dy)² = r²; an end sphere about (0, 0, ±h) where |z| > h.
bool findRayCapsuleIntersect01(const lsVec3& o, const lsVec3& D, double radius, double halfLength, double& t,
                               int& part) {
  const double a = D.x * D.x + D.y * D.y;
  if (!chosenRoot(a, 2.0 * (o.x * D.x + o.y * D.y), o.x * o.x + o.y * o.y - radius * radius, t)) return false;
  if (!(t > 0.0 && t < 1.0)) return false;
  const double z = o.z + t * D.z;
  if (std::fabs(z) >= radius + halfLength) return false;
  if (std::fabs(z) <= halfLength) {
    part = 0;
    return true;
  }
  part = z > 0.0 ? 1 : -1;
  const lsVec3 oe = {o.x, o.y, o.z - part * halfLength};
  if (!chosenRoot(dot(D, D), 2.0 * dot(oe, D), dot(oe, oe) - radius * radius, t)) return false;
  return t > 0.0 && t < 1.0;
}

// Cap: z(tc) = zc, inside when x² + y² <= r² + 1e-7; side: x² + y² = r² with |z| <= h + 1e-7.
bool findRayCylinderIntersect01(const lsVec3& o, const lsVec3& D, double radius, double halfHeight, double& t,
                                int& part) {
  t = 1.0;
  bool hit = false;
  if (std::fabs(D.z) > 1e-7) {
    const bool outside = std::fabs(o.z) > halfHeight;
    if (outside && D.z * o.z > 0.0) return false;
    const double zc = outside ? (o.z > 0.0 ? halfHeight : -halfHeight) : (D.z > 0.0 ? halfHeight : -halfHeight);
    const double tc = (zc - o.z) / D.z;
    const double x = o.x + tc * D.x, y = o.y + tc * D.y;
    if (tc >= 0.0 && tc <= 1.0 && x * x + y * y <= radius * radius + 1e-7) {
      t = tc;
      part = zc > 0.0 ? 1 : -1;
      hit = true;
    }
  }
  double ts;
  const double a = D.x * D.x + D.y * D.y;
  if (!chosenRoot(a, 2.0 * (o.x * D.x + o.y * D.y), o.x * o.x + o.y * o.y - radius * radius, ts)) return hit;
  if (ts > 0.0 && ts < t && std::fabs(o.z + ts * D.z) <= halfHeight + 1e-7) {
    t = ts;
    part = 0;
    return true;
  }
  return hit;
}

bool NpointsTowardInsideFacet(const lsVec3& N, int count, const CnvFacetVertex* ring, const CnvPolyhedronVertex* a,
                              const CnvPolyhedronVertex* b) {
  for (int i = 0; i < count; ++i) {
    const CnvPolyhedronVertex* v = ring[i].vertex;
    if (v != a && v != b) return dot(sub(v->position, a->position), N) > 0.0;
  }
  Zy::ZyAssertImplementation("ConvexConvex", __LINE__, "count >= 1", "NpointsTowardInsideFacet: facet corrupted\n");
  return false;
}

// Edge prev -> cur of a clockwise ring: p is inside when ((p - prev) x (cur - prev)) · n >= 0.
bool pointInsideFacetEdges(const lsVec3& p, const CnvFacet* facet) {
  const int count = facet->vertexCount;
  if (count <= 0) return true;
  const lsVec3* prev = &facet->ring[count - 1].vertex->position;
  for (int i = 0; i < count; ++i) {
    const lsVec3* cur = &facet->ring[i].vertex->position;
    if (dot(cross(sub(p, *prev), sub(*cur, *prev)), facet->normal) < 0.0) return false;
    prev = cur;
  }
  return true;
}
