#include "QelcSphereTriangleKernels.h"

#include <cfloat>

#include "QelcSegmentClip.h"
#include "QelcTriangleKernelSupport.h"

namespace {

constexpr short kSphereFace = 0x0203;
constexpr short kSphereEdge = 0x0103;
constexpr short kSphereCorner = 0x0003;

// The edge whose outside holds the centre's projection and whose line lies nearest the centre,
// -1 when the projection lies on the face. With the centre at the origin,
//   D_i = N·(corner i+1 × corner i) > 0 outside edge i,  distance² to its line = D_i² / |edge i|²,
// compared cross-multiplied; a later edge must be strictly nearer.
int nearestEdgeOutside(const CxTriangleNE& tri) {
  int best = -1;
  double bestNum = DBL_MAX, bestDen = 1.0;
  for (int i = 0; i < 3; ++i) {
    const double D = lsv::dot(tri.normal, lsv::cross(*tri.corners[(i + 1) % 3], *tri.corners[i]));
    if (!(D > 0.0)) continue;
    const double num = D * D, den = lsv::length2(tri.edges[i]);
    if (num * bestDen < bestNum * den) {
      best = i;
      bestNum = num;
      bestDen = den;
    }
  }
  return best;
}

}  // namespace

bool OverlapSphereTri(double& sep, lsVec3& normal, lsVec3& point, short& kinds, double const& tol, double const& r,
                      CxTriangleNE const& tri) {
  const lsVec3& N = tri.normal;
  // The face: the centre lies |c| from the plane, on the side σ.
  const double c = lsv::dot(N, *tri.corners[0]);
  const double sigma = c > 0.0 ? -1.0 : 1.0;
  sep = std::fabs(c) - r;
  normal = lsv::scale(N, sigma);
  kinds = kSphereFace;
  if (sep > tol) return false;

  const int i = nearestEdgeOutside(tri);
  if (i >= 0) {
    const lsVec3& a = *tri.corners[i];
    lsVec3 q;
    kinds = ClosestPointOnSegment(q, a, tri.edges[i], lsv::scale(a, -1.0)) ? kSphereEdge : kSphereCorner;
    const double L = lsv::length(q);
    ZY_DEBUG_ASSERT(L > 0.0, "OverlapSphereTri: the centre lies on an edge it projects beyond.\n");
    sep = L - r;
    normal = lsv::scale(q, -1.0 / L);

    // The neighbour across edge i: its cone runs from N to the neighbour's side, the fold's
    // cosine c_e and sine s_e; w tells on which side of N the edge normal leans.
    const double ce = tri.edgeCos[i], se = tri.edgeSin[i];
    const double cn = lsv::dot(normal, N);
    const double w = lsv::dot(lsv::cross(N, normal), tri.edges[i]);
    if (cn >= ce) {
      if (cn > 0.0 && w * se < 0.0 && !(ce < 0.0 && se < 0.0)) {
        normal = lsv::scale(N, sigma);
        kinds = kSphereFace;
      }
    } else {
      if (w * se < 0.0) return false;
      // Clamped to the cone's border: u·s_e + N·c_e, u the edge normal's part across N.
      lsVec3 u = lsv::along(normal, -cn, N);
      u.normalize();
      normal = lsv::add(lsv::scale(u, se), lsv::scale(N, ce));
    }
  }
  if (!(sep <= tol)) return false;
  point = lsv::scale(normal, -r);
  return true;
}

bool SphereCxTriangleNEIntersect(QelcIntersectResult* result, CxTriangleNE* tri, double r, lsVec3* centre,
                                 double tol) {
  QelcLocalTriangle local;
  local.translated(*tri, *centre);
  double sep;
  lsVec3 normal, point;
  short kinds;
  if (!OverlapSphereTri(sep, normal, point, kinds, tol, r, local.tri)) return false;
  if (result->contactCount >= result->capacity) return false;
  writeKernelContact(QelcNextKernelContact(result), lsTransform::kIdentity, lsv::add(point, *centre), normal, sep,
                     kinds, kQelcContactSurfaceB, tri->id);
  QelcAddToContactsNormal(result, normal);
  return true;
}
