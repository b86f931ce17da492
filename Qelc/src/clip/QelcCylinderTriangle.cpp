/*
 * Finds contacts between one triangle and a cylinder centred on the origin of its own frame with
 * its axis along z. IxCylinderTriangle tries a fixed sequence of features (rim points, the axis,
 * triangle corners, cap crossings, edges) and each test writes finished world-space contacts
 * through emit, which moves the cursor and the count together. CylinderCxTriangleNEIntersect takes
 * another path: it moves the triangle into the cylinder's frame, lets OverlapCylTri choose a
 * separating axis and collect points with depths in parallel buffers, then stores them as
 * contacts. In both paths penetration is negative, so a larger value means a shallower contact.
 */
#include "QelcCylinderTriangle.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <utility>

#include "QelcDeepestPointSearch.h"
#include "QelcKernelContact.h"
#include "QelcSegmentClip.h"
#include "lsVec3Math.h"

#include <ZyFoundation/ZyLog.h>

namespace {

using lsv::cross;

// The index wraps, so corner(t, k + 1) ends edge k for k = 2 as well.
const lsVec3& corner(const CxTriangleNE& t, int k) { return *t.corners[k % 3]; }

// Writes the contact at the cursor, in the world, and advances; expects room.
QelcContact& emit(QelcContact** cursor, int& count, const lsTransform* transform, const lsVec3& position,
                  const lsVec3& normal, double separation, uint16_t word, int16_t surface) {
  // index1 and index2 keep whatever the slot held before, so each caller has to fill them. The
  // word is split into bytes: 0x0201 stores 1 in dimensions[0] and 2 in dimensions[1].
  QelcContact& c = **cursor;
  transform->transform(position, c.position);
  transform->transformWithoutTranslate(normal, c.normal);
  c.separation = separation;
  c.volume = 0.0;
  c.dimensions[0] = static_cast<uint8_t>(word & 0xFF);
  c.dimensions[1] = static_cast<uint8_t>(word >> 8);
  c.surfaceIndex = surface;
  ++*cursor;
  ++count;
  return c;
}

// These tell which body the stored position lies on: overlapVertexCylZ moves the corner onto the
// cylinder's surface, while the other tests report a point on the triangle or its plane.
constexpr int16_t kOnCylinder = 0;
constexpr int16_t kOnTriangle = 1;

}  // namespace

// Axis point (0, 0, -hh + 2hh·s), edge point a + t·d: the closest points of the two lines solve
//   g t - e s = -w,  e t - f s = -u,  e = 2hh d.z, f = 4hh², g = d·d,
//   w = (a + (0, 0, hh))·d, u = 2hh (a.z + hh).
int overlapEdgeCylZ(lsVec3 const& a, lsVec3 const& b, lsVec3 const& edgeNormal, double hh, double r,
                    lsTransform const* transform, QelcContact** cursor, int maxCount, int& count,
                    lsVec3 const* referenceNormal) {
  // emit writes without a bounds check, so each test checks for room before it starts.
  if (count >= maxCount) return 0;
  const lsVec3 d = lsv::sub(b, a);
  const double e = 2.0 * hh * d.z, f = 4.0 * hh * hh, g = lsv::dot(d, d);
  if (!(g > 0.0) || !(f > 0.0)) return 0;  // no edge, or no axis to be nearest to
  const double w = a.x * d.x + a.y * d.y + (a.z + hh) * d.z, u = 2.0 * hh * (a.z + hh);
  double s, t;
  if (e != 0.0) {
    // Equals -4hh²(d.x² + d.y²), which is zero for an edge parallel to the axis; such an edge has
    // no single nearest point and is dropped.
    const double det = e * e - f * g;
    if (det == 0.0) return 0;
    t = (f * w - e * u) / det;
    s = (e * w - g * u) / det;
  } else {
    // A horizontal edge uncouples the two equations. With hh = 2 and a.z = 1, u = 12 and f = 16
    // give s = 0.75, which puts P at z = 1, level with the edge.
    s = u / f;
    t = -w / g;
  }
  // The solution is for infinite lines and is not clamped: a nearest point beyond either end
  // rejects the edge, and IxCylinderTriangle has tried the corners and cap crossings before it
  // gets here.
  if (s < 0.0 || s > 1.0 || t < 0.0 || t > 1.0) return 0;
  const lsVec3 Q = lsv::along(a, t, d), P = {0.0, 0.0, 2.0 * hh * s - hh};
  const lsVec3 PQ = lsv::sub(P, Q);
  const double dist2 = lsv::dot(PQ, PQ);
  // PQ runs from the edge to the axis and edgeNormal points into the triangle, so the negative
  // product keeps only an axis passing outside this edge. An edge that meets the axis exactly has
  // dist2 = 0 and is refused, which also protects the divisions by dist.
  if (!(dist2 > 0.0 && dist2 <= r * r) || !(lsv::dot(PQ, edgeNormal) < 0.0)) return 0;
  const double dist = std::sqrt(dist2), capRoom = hh - std::fabs(P.z), sideDepth = r - dist;
  double separation;
  lsVec3 normal;
  if (sideDepth > capRoom) {
    separation = -capRoom;
    normal = {0.0, 0.0, P.z >= 0.0 ? 1.0 : -1.0};
  } else {
    separation = dist - r;
    normal = lsv::scale(PQ, -1.0 / dist);
    // Side normals end up pointing from the edge towards the axis, whichever way PQ ran.
    if (lsv::dot(Q, normal) > 0.0) normal = lsv::scale(normal, -1.0);
  }
  if (referenceNormal && lsv::dot(normal, *referenceNormal) < 0.0) return 0;
  QelcContact& c = emit(cursor, count, transform, Q, normal, separation, 0x0101, kOnTriangle);
  // index2 is left to the caller, which knows the triangle's id.
  c.index1 = 0;
  return 1;
}

int overlapVertexCylZ(lsVec3 const& v, double hh, double r, lsTransform* transform, QelcContact** cursor,
                      int maxCount, int& count, lsVec3 const* referenceNormal) {
  if (count >= maxCount) return 0;
  // Both dz and rho - r are negative inside, and the larger one is the shorter way out. With hh =
  // 2, r = 1 and v = (0.9, 0, 1), dz = -1 and rho - r = -0.1, so the corner leaves through the
  // side: separation -0.1, position (1, 0, 1). A corner on the axis has no radial direction and
  // falls to the cap branch.
  const double dz = std::fabs(v.z) - hh, rho = std::hypot(v.x, v.y);
  if (!(dz <= 0.0 && rho * rho <= r * r)) return 0;
  double separation;
  lsVec3 normal, position;
  if (rho - r > dz && rho > 0.0) {
    separation = rho - r;
    normal = {-v.x / rho, -v.y / rho, 0.0};
    position = {v.x * r / rho, v.y * r / rho, v.z};
  } else {
    separation = dz;
    normal = {0.0, 0.0, v.z >= 0.0 ? -1.0 : 1.0};
    position = {v.x, v.y, v.z > 0.0 ? hh : -hh};
  }
  if (referenceNormal && lsv::dot(normal, *referenceNormal) < 0.0) return 0;
  QelcContact& c = emit(cursor, count, transform, position, normal, separation, 0x0101, kOnCylinder);
  c.index1 = c.index2 = 0;
  return 1;
}

void addPointSurfaceContact(lsVec3 const& point, double, double r, lsTransform* transform,
                            CxTriangleNE const& triangle, QelcContact** cursor, int maxCount, int& count) {
  if (count >= maxCount) return;
  const lsVec3& n = triangle.normal;
  const double s = lsv::dot(lsv::sub(point, corner(triangle, 0)), n);
  // Only a point behind the plane by less than r counts; its contact is placed at its projection
  // on the plane.
  if (!(-r < s && s < 0.0)) return;
  QelcContact& c = emit(cursor, count, transform, lsv::along(point, -s, n), n, s, 0x0201, kOnTriangle);
  c.index1 = c.index2 = 0;
}

int overlapCircleTri3(double hh, double r, lsTransform* transform, CxTriangleNE const& triangle,
                      QelcContact** cursor, int maxCount, int& count) {
  if (count >= maxCount) return 0;
  // Holds the squared distance from the axis of the nearest crossing so far, so starting at r²
  // ignores crossings outside the cap circle. A later crossing has to be nearer by more than 1e-7,
  // so near ties keep the earlier edge.
  double best = r * r;
  lsVec3 crossing = {};
  bool found = false;
  for (int k = 0; k < 3; ++k) {
    const lsVec3 &a = corner(triangle, k), &b = corner(triangle, k + 1);
    const double rise = b.z - a.z;
    // An edge almost parallel to the caps would divide by a tiny rise, so it gives no crossing.
    if (!(std::fabs(rise) >= 1e-7)) continue;
    for (const double z : {hh, -hh}) {
      const double t = (z - a.z) / rise;
      if (!(t >= 0.0 && t <= 1.0)) continue;
      const lsVec3 q = lsv::along(a, t, lsv::sub(b, a));
      const double rho2 = q.x * q.x + q.y * q.y;
      if (rho2 < best - 1e-7) {
        best = rho2;
        crossing = {q.x, q.y, z};
        found = true;
      }
    }
  }
  // The lower bound on best keeps rho away from zero before the radial normal is divided by it.
  if (!found || !(best < r * r - 1e-7) || !(best > 1e-7)) return 0;
  const double rho = std::sqrt(best);
  lsVec3 normal;
  if (crossing.z * triangle.normal.z > 0.5) normal = {0.0, 0.0, crossing.z > 0.0 ? -1.0 : 1.0};
  else normal = {-crossing.x / rho, -crossing.y / rho, 0.0};
  QelcContact& c = emit(cursor, count, transform, crossing, normal, rho - r, 0x0101, kOnTriangle);
  c.index1 = c.index2 = 0;
  return 1;
}

int overlapCircleTri(double h, double r, double* edgeDistances, lsVec3* edgeNormals, lsTransform* transform,
                     CxTriangleNE const& triangle, QelcContact** cursor, int maxCount, int& count) {
  for (int k = 0; k < 3 && count < maxCount; ++k) {
    const lsVec3 &a = corner(triangle, k), &b = corner(triangle, k + 1);
    // A positive distance means outside edge k, the sign that vertexProjInTrianglePlaneLocal
    // produces, so the edge is examined only when it is less than r away.
    if (!(edgeDistances[k] > 0.0 && edgeDistances[k] < r && lsv::dot(a, edgeNormals[k]) > 0.0)) continue;
    const double rise = b.z - a.z;
    if (rise == 0.0) continue;
    const double t = (h - a.z) / rise;
    if (!(t >= 0.0 && t <= 1.0)) continue;
    // t was measured along b - a but is applied to edges[k], so the stored edge has to equal the
    // difference of its corners.
    const lsVec3 E = triangle.edges[k % 3];
    const lsVec3 C = lsv::along(a, t, E);
    const lsVec3 u = lsv::sub(lsVec3{0.0, 0.0, h}, C);
    const double u2 = lsv::dot(u, u);
    if (!(u2 < r * r)) continue;
    // The double product is -|E|² times the part of u perpendicular to E. It vanishes when the
    // cap's centre lies on the edge's line, hence the length test below; the sign is then settled
    // by the triangle's normal.
    lsVec3 N = cross(E, cross(E, u));
    const double nl = lsv::length(N), ul = std::sqrt(u2);
    if (!(nl > 0.0) || !(ul > 0.0)) continue;
    N = lsv::scale(N, 1.0 / nl);
    if (lsv::dot(N, triangle.normal) < 0.0) N = lsv::scale(N, -1.0);
    // The radial gap ul - r is scaled by the cosine between u and N: ul = 3, r = 5 and a cosine of
    // 0.5 give -1.
    const double separation = std::fabs(lsv::dot(u, N) / ul) * (ul - r);
    QelcContact& c = emit(cursor, count, transform, C, N, separation, 0x0101, kOnTriangle);
    c.index1 = c.index2 = 0;
  }
  return 0;
}

// Both normals are compared in world space, because emit has already turned the contact's. With a
// tolerance of 0.7, a contact normal 60 degrees from the face (cosine 0.5) is replaced by the face
// normal.
void checkNormalTolerance(QelcContact* contact, lsTransform* transform, lsVec3 const& normal, double tolerance) {
  lsVec3 m;
  transform->transformWithoutTranslate(normal, m);
  if (lsv::dot(m, contact->normal) < tolerance) contact->normal = m;
}

// Projects the point onto the plane and fills all three distances even after one fails, since
// callers may read them. The edge normals point into the triangle, so a positive distance means
// outside that edge; it is a true length only when the normals are unit vectors.
bool vertexProjInTrianglePlaneLocal(lsVec3 const& point, CxTriangleNE const& triangle, lsVec3* edgeNormals,
                                    double* edgeDistances) {
  const lsVec3& n = triangle.normal;
  const lsVec3 q = lsv::along(point, -lsv::dot(lsv::sub(point, corner(triangle, 0)), n), n);
  bool inside = true;
  for (int k = 0; k < 3; ++k) {
    edgeDistances[k] = -lsv::dot(lsv::sub(q, corner(triangle, k)), edgeNormals[k]);
    if (!(edgeDistances[k] <= 0.0)) inside = false;
  }
  return inside;
}

bool vertexProjInTrianglePlane2(lsVec3 const& point, CxTriangleNE const& triangle) {
  lsVec3 m[3];
  for (int k = 0; k < 3; ++k) m[k] = cross(triangle.normal, triangle.edges[k]);
  return vertexProjInTrianglePlane(point, triangle, m);
}

bool IxCylinderTriangle(CxTriangleNE const& triangle, double const& r, double const& hh, lsTransform* transform,
                        QelcContact* buffer, int maxCount, int& count, double, double normalTolerance,
                        lsVec3 const* referenceNormal) {
  const lsVec3& n = triangle.normal;
  lsVec3 m[3];
  for (int k = 0; k < 3; ++k) {
    // Points into the triangle, so the box is outside when even its farthest reach along m falls
    // short of the edge. With r = 1, hh = 2 and m = (1, 0, 0), an edge at x = 1.5 gives 1 < 1.5
    // and ends the test. An edge of zero length leaves m zero and cannot reject.
    m[k] = cross(n, triangle.edges[k]);
    const double l = lsv::length(m[k]);
    if (l > 0.0) m[k] = lsv::scale(m[k], 1.0 / l);
    // The cylinder's box wholly outside edge k.
    if (r * std::fabs(m[k].x) + r * std::fabs(m[k].y) + hh * std::fabs(m[k].z) < lsv::dot(m[k], corner(triangle, k)))
      return false;
  }
  // The buffer may already hold contacts from earlier calls, so success is judged by growth of the
  // count rather than by its value.
  const int start = count;
  QelcContact* cursor = buffer + count;
  auto check = [&](QelcContact* added) {
    if (normalTolerance != 0.0) checkNormalTolerance(added, transform, n, normalTolerance);
  };
  bool rimInside = false;
  if (lsv::dot(n, corner(triangle, 0)) < 0.0) {
    // The rim points deepest behind the plane.
    lsVec3 w = {-n.x, -n.y, 0.0};
    // A normal along the axis has no horizontal part; w then stays zero and P1 and P2 become the
    // centres of the two caps.
    const double wl = lsv::length(w);
    w = wl > 0.0 ? lsv::scale(w, 1.0 / wl) : lsVec3{0.0, 0.0, 0.0};
    const lsVec3 P1 = {r * w.x, r * w.y, hh}, P2 = {r * w.x, r * w.y, -hh};
    double d[3];
    const bool in1 = vertexProjInTrianglePlaneLocal(P1, triangle, m, d);
    const bool in2 = vertexProjInTrianglePlaneLocal(P2, triangle, m, d);
    if (in1) addPointSurfaceContact(P1, hh, r, transform, triangle, &cursor, maxCount, count);
    if (in2) addPointSurfaceContact(P2, hh, r, transform, triangle, &cursor, maxCount, count);
    // Two projections inside the triangle settle the result even if a depth test refused one or
    // both points, so this can return false.
    if (in1 && in2) return count > start;
    rimInside = in1 || in2;
  }
  if (count >= maxCount) return count > start;
  if (!rimInside && referenceNormal && std::fabs(n.z) > 1e-7) {
    // Where the plane meets the axis, pushed out along the reference normal past every vertex.
    const double z0 = lsv::dot(n, corner(triangle, 0)) / n.z;
    const lsVec3 onAxis = {0.0, 0.0, z0};
    if (std::fabs(z0) < hh && vertexProjInTrianglePlane2(onAxis, triangle)) {
      // Starting from zero keeps the separation from turning positive when no corner lies ahead
      // along the reference normal.
      double deepest = 0.0;
      for (int k = 0; k < 3; ++k)
        deepest = std::fmax(deepest, lsv::dot(lsv::sub(corner(triangle, k), onAxis), *referenceNormal));
      QelcContact& c =
          emit(&cursor, count, transform, onAxis, *referenceNormal, -deepest, 0x0101, kOnTriangle);
      c.index1 = c.index2 = 0;
    }
  }
  bool vertexAdded = false;
  for (int k = 0; k < 3; ++k) {
    // The slot is remembered before the call because a successful test moves the cursor past it,
    // and check has to adjust the contact just written.
    QelcContact* at = cursor;
    if (overlapVertexCylZ(corner(triangle, k), hh, r, transform, &cursor, maxCount, count, &n)) {
      vertexAdded = true;
      check(at);
    }
  }
  // Cap crossings are tried only when no corner lies inside, and one crossing ends the search
  // before the edges.
  if (!vertexAdded) {
    QelcContact* at = cursor;
    if (overlapCircleTri3(hh, r, transform, triangle, &cursor, maxCount, count)) {
      check(at);
      return true;
    }
  }
  for (int k = 0; k < 3; ++k) {
    if (count >= maxCount) break;
    QelcContact* at = cursor;
    // Written ahead of the test because overlapEdgeCylZ sets only index1. The slot is touched even
    // if the edge then misses, so the room check above has to come first.
    at->index2 = triangle.id;
    if (overlapEdgeCylZ(corner(triangle, k), corner(triangle, k + 1), m[k], hh, r, transform, &cursor, maxCount,
                        count, &n)) {
      check(at);
      return true;
    }
  }
  return count > start;
}

// ---- The cylinder-triangle kernel with neighbour edges ----

namespace {

// No cosine can be -2, so the value cannot be confused with a real fold angle.
constexpr double kNoNeighbour = -2.0;

// Where the probe q + s·(-L·n), s in [-1, 1], L = h + r, leaves the cylinder: q lies s1·L inside
// along -n. False when it misses.
bool cylinderProbeExit(const lsVec3& q, const lsVec3& n, double r, double h, double& s1) {
  // The probe also extends behind q, so a hit lying wholly on that side gives s1 <= 0; callers
  // therefore test the sign of s1 as well as the result.
  const double L = h + r;
  double s0 = -1.0;
  s1 = 1.0;
  return SegmentCylinderIntersect(s0, s1, q, lsv::scale(n, -L), r, h);
}

// The depth of p along n to the cylinder's surface, clamped by floor, and unclamped; (0, h + r)
// when p does not lie inside along n.
struct AlongDepth {
  double clamped, raw;
};
AlongDepth CylinderDepthAlong(const lsVec3& p, const lsVec3& n, double floor, double h, double r) {
  const double L = h + r;
  double s1;
  // With h = 2 and r = 1, L is 3 and s1 = 0.2 gives a raw depth of -0.6; a floor of -0.5 raises it
  // to -0.5, so no point is reported deeper than the chosen axis allows.
  if (cylinderProbeExit(p, n, r, h, s1) && s1 > 0.0) return {std::max(-L * s1, floor), -L * s1};
  return {0.0, L};
}

// Whether the line Q + t·dir passes through the triangle: the triple products
// ((V_i - Q) × (V_i+1 - Q))·dir = crosses[i]·dir - (Q × e_i)·dir all have the sign of dir·N.
bool lineThroughTriangle(const CxTriangleNE& tri, const lsVec3* crosses, const lsVec3& Q, const lsVec3& dir,
                         double dirDotN) {
  for (int i = 0; i < 3; ++i) {
    const double f = lsv::dot(crosses[i], dir) - lsv::dot(lsv::cross(Q, tri.edges[i]), dir);
    // A line exactly through an edge gives f = 0 and is accepted only when dir runs with N. A
    // dirDotN of zero would take the second branch, so callers rule it out first.
    if (dirDotN > 0.0 ? !(f >= 0.0) : !(f < 0.0)) return false;
  }
  return true;
}

bool insideCylinder(const lsVec3& p, double r, double h, double& rho) {
  rho = std::hypot(p.x, p.y);
  return rho < r && std::fabs(p.z) < h;
}

// Appends p with depth d, surface 1, when d beats the floor; the floor rises to d.
void appendBeating(const lsVec3& p, double d, double& best, lsVec3*& points, double*& depths, int*& surfaces) {
  // Depths are negative, so this accepts only shallower points: from a best of -0.5, -0.3 is
  // appended and a following -0.4 is refused. best belongs to the caller, whose final depth rises
  // with it.
  if (!(d > best)) return;
  *points++ = p;
  *depths++ = d;
  *surfaces++ = 1;
  best = d;
}

// The corners of edge i pushed out through the side: only when both lie on the same side of the
// edge's horizontal foot ((e·A)(e·B) > 0 in the horizontal plane).
void appendSideCorners(const lsVec3& A, const lsVec3& B, const lsVec3& e, double r, double h, double& best,
                       lsVec3*& points, double*& depths, int*& surfaces) {
  // If the foot of the axis falls between the corners, the edge's interior is nearer the axis than
  // either corner. For A = (0.1, 0.5) and B = (0.6, 0.5) both products are positive and the
  // corners are tried; with A = (-0.3, 0.5) the signs differ and the edge is skipped.
  if (!((e.x * A.x + e.y * A.y) * (e.x * B.x + e.y * B.y) > 0.0)) return;
  for (const lsVec3* p : {&A, &B}) {
    double rho;
    if (insideCylinder(*p, r, h, rho)) appendBeating(*p, rho - r, best, points, depths, surfaces);
  }
}

// The edge axis a = (e.y, -e.x, 0) of edge i, |a| = L: corners i and i+1 project to P0, corner
// i+2 to P0 + 2m.   s = (|P0 + m| - |m|)/L - r
struct CylEdgeAxis {
  lsVec3 a;
  double centre, half;
};
// The axis is e × z, perpendicular to both the edge and the cylinder's axis, so the cylinder's
// radius on it is simply r. It is not normalised; callers divide by L.
CylEdgeAxis cylEdgeAxis(const CxTriangleNE& tri, int i) {
  const lsVec3& e = tri.edges[i];
  const lsVec3 a = {e.y, -e.x, 0.0};
  const double P0 = lsv::dot(a, corner(tri, i));
  const double m = 0.5 * lsv::dot(a, tri.edges[(i + 1) % 3]);
  return {a, P0 + m, m};
}

}  // namespace

// Separating stage: the face (one-sided unless a neighbour says otherwise), the cylinder's axis
// (a cap, preferred where the edges lie flat), then the horizontal edge axes that beat the best
// by more than the tolerance. Contact stage by the chosen axis.
bool OverlapCylTri(double& depth, lsVec3& normal, double& offset, lsVec3*& points, short& kinds, double const& tol,
                   double const& r, double const& h, CxTriangleNE const& tri, double maxEdgeCos, int flag,
                   double*& depths, int*& surfaces) {
  const lsVec3& N = tri.normal;
  const double c = lsv::dot(N, corner(tri, 0));
  const double Nxy = std::hypot(N.x, N.y);

  // On a false return from the separating stage only depth is written. It holds the best value
  // kept so far, which need not belong to the axis that separated.
  double best = std::fabs(c) - (h * std::fabs(N.z) + r * Nxy);
  if (best > tol) {
    depth = best;
    return false;
  }
  double sigmaFace = c <= 0.0 ? 1.0 : -1.0;

  double zlo = corner(tri, 0).z, zhi = zlo;
  for (int j = 1; j < 3; ++j) {
    zlo = std::min(zlo, corner(tri, j).z);
    zhi = std::max(zhi, corner(tri, j).z);
  }
  const double mid = 0.5 * (zhi + zlo);
  // With corners from z = 0.8 to 1.6 and h = 1, mid is 1.2 and the half extent 0.4, giving 1.2 -
  // 1.4 = -0.2.
  const double sz = std::fabs(mid) - (0.5 * (zhi - zlo) + h);
  if (sz > tol) {
    depth = best;
    return false;
  }
  const double sigmaMid = mid <= 0.0 ? 1.0 : -1.0;
  double capBest = best, sigmaCap = sigmaMid;
  bool preferCap = false;
  bool edgeHit[3];
  for (int i = 0; i < 3; ++i) {
    const lsVec3& A = corner(tri, i);
    const lsVec3& e = tri.edges[i];
    const double eLen = lsv::length(e);
    const double ez = eLen > 0.0 ? e.z / eLen : e.z;
    const bool flat = std::fabs(ez) < 0.5;
    const bool noInfo = tri.edgeCos[i] == kNoNeighbour;
    // The slack for the fold test shrinks to nothing as the fold flattens: a cosine of 0.5 is
    // relaxed to 0.4, 0.95 to 0.9, and 1 stays 1.
    const double margin = std::min(1.0 - tri.edgeCos[i], 0.1);
    double t0 = 0.0, t1 = 1.0;
    int k0, k1;
    edgeHit[i] = SegmentCylinderIntersectWithOutput(t0, t1, A, e, r, h, k0, k1);
    if (!edgeHit[i]) continue;
    auto candidate = [&](double s, double sign) {
      if (s > capBest) {
        capBest = s;
        sigmaCap = sign;
      }
    };
    if (k0 == 1 && k1 == 1) candidate(sz, sigmaMid);
    for (const auto& end : {std::pair<int, double>{k0, t0}, std::pair<int, double>{k1, t1}}) {
      if (end.first != 0) continue;
      const double z = A.z + end.second * e.z;
      // An end with code 0 offers its own distance below the nearer cap: h = 2 and z = 1.7 give
      // -0.3. The sign points from that cap towards the cylinder's middle.
      candidate(std::fabs(z) - h, z >= 0.0 ? -1.0 : 1.0);
    }
    const lsVec3& B = corner(tri, i + 1);
    const bool cornerInBand = std::fabs(A.z) < h || std::fabs(B.z) < h;
    // The cap wins over the face in two cases: an open edge within 30 degrees of horizontal whose
    // third corner lies away from the cap normal, or a nearly level convex fold whose range of
    // normals, with the margin, reaches the axis.
    if ((flat && noInfo && cornerInBand && sigmaCap * corner(tri, i + 2).z < 0.0) ||
        (std::fabs(ez) < 0.1 && tri.edgeSin[i] > 0.0 && tri.edgeCos[i] - margin < std::fabs(N.z)))
      preferCap = true;
    else if (!preferCap && capBest > best && std::fabs(N.z) > 0.5)
      best = capBest;  // once the cap is preferred, its candidate must still beat the face below
    // A neighbour across a fold that is not strongly concave makes the face one-sided, so the
    // normal stays +N even with the cylinder's centre behind it.
    if (sigmaFace < 0.0 && !noInfo && tri.edgeSin[i] > -0.2) sigmaFace = 1.0;
  }

  // 12 stands for the face, 11 for the cap and 8 + i for the side against edge i; the contact
  // stage branches on it.
  int code = 12;
  double sigma = 1.0;
  if (preferCap && capBest < 0.0 && capBest > best) {
    code = 11;
    sigma = sigmaCap;
    best = capBest;
  }

  // An edge whose axis gives a shallower depth but whose direction is not acceptable as a normal.
  // Its depth is kept in best while the face or an earlier axis keeps the normal, and the edge is
  // used again for rim points at the end.
  int remembered = -1;
  double edgeOffset = 0.0;
  for (int i = 0; i < 3; ++i) {
    const lsVec3& e = tri.edges[i];
    const double L2 = e.x * e.x + e.y * e.y;
    if (!(L2 > tol * tol)) continue;
    const double L = std::sqrt(L2);
    const CylEdgeAxis ax = cylEdgeAxis(tri, i);
    const double s = (std::fabs(ax.centre) - std::fabs(ax.half)) / L - r;
    if (s > tol) {
      depth = best;
      return false;
    }
    // Near ties stay with the earlier axis, so the normal does not switch to an edge for a gain
    // within the tolerance.
    if (!(s - best > tol)) continue;
    const double sigmaEdge = ax.centre <= 0.0 ? 1.0 : -1.0;
    const lsVec3 n = lsv::scale(ax.a, sigmaEdge / L);
    bool take = false, remember = false;
    if (tri.edgeCos[i] == kNoNeighbour) {
      take = lsv::dot(n, lsv::cross(e, N)) > 0.0;
      remember = !take;
    } else {
      // The same outward test as n · (e × N) in the branch above; the cosine test then keeps n
      // within the neighbour's range.
      const double w = lsv::dot(lsv::cross(N, n), e);
      const double nN = lsv::dot(n, N);
      take = w > 0.0 && nN >= tri.edgeCos[i] - std::min(1.0 - tri.edgeCos[i], 0.1);
      remember = !take && w > 0.0 && nN > 0.5;
    }
    if (take) {
      code = 8 + i;
      sigma = sigmaEdge;
      best = s;
      edgeOffset = (std::fabs(ax.half) - std::fabs(ax.centre)) / L;
    } else if (remember) {
      best = s;
      remembered = i;
      if (code == 12 && sigmaFace == -1.0) sigmaFace = 1.0;
    }
  }

  // ---- Contact points ----
  lsVec3* const start = points;
  double* const firstDepth = depths;
  lsVec3 edgeNormals[3];
  for (int i = 0; i < 3; ++i) edgeNormals[i] = lsv::cross(N, tri.edges[i]);
  lsVec3 u, w;
  if (code == 12) {
    normal = lsv::scale(N, sigmaFace);
    // For a face square to the axis the horizontal part of N is too small to divide by, so fixed
    // axes serve instead.
    if (N.x * N.x + N.y * N.y < 1e-15) {
      u = {1.0, 0.0, 0.0};
      w = {0.0, 1.0, 0.0};
    } else {
      u = {N.x / Nxy, N.y / Nxy, 0.0};
      w = {-N.y / Nxy, N.x / Nxy, 0.0};
    }
    // The cylinder's deepest rim point towards the triangle.
    const double hs = lsv::dot(normal, u) < 0.0 ? r : -r;
    // The rim point farthest against the normal: for normal (0.6, 0, 0.8), u is (1, 0, 0) and q is
    // (-r, 0, -h).
    const lsVec3 q = {hs * u.x, hs * u.y, normal.z <= 0.0 ? h : -h};
    if (AddPointBelowTriangle(q, tri, edgeNormals, points, depths, surfaces, best)) {
      best = depths[-1];
    } else if (tri.edgeCos[0] < maxEdgeCos || tri.edgeCos[1] < maxEdgeCos || tri.edgeCos[2] < maxEdgeCos) {
      for (int i = 0; i < 3; ++i) {
        const lsVec3 &A = corner(tri, i), &B = corner(tri, i + 1);
        double rhoA, rhoB;
        const bool inA = insideCylinder(A, r, h, rhoA), inB = insideCylinder(B, r, h, rhoB);
        if (!inA && !inB) {
          if (!edgeHit[i] || !(sigmaFace > 0.0)) continue;
          double t0 = 0.0, t1 = 1.0;
          if (!SegmentCylinderIntersect(t0, t1, A, tri.edges[i], r, h)) continue;
          // Both corners are outside but the edge passes through, so the middle of the part inside
          // stands for it. best is not raised here, which lets several edges contribute.
          const lsVec3 q2 = lsv::along(A, 0.5 * (t0 + t1), tri.edges[i]);
          double s0 = 0.0, s1 = 1.0;
          int k0, k1;
          if (!SegmentCylinderIntersectWithOutput(s0, s1, q2, lsv::scale(N, -(r + h)), r, h, k0, k1)) continue;
          const double d = -s1 * (r + h);
          if (s1 < 1.0 && d > best) {
            *points++ = q2;
            *depths++ = d;
            *surfaces++ = 1;
          }
          continue;
        }
        appendSideCorners(A, B, tri.edges[i], r, h, best, points, depths, surfaces);
        if (A.z * B.z > 0.0) {
          if (inA) appendBeating(A, std::fabs(A.z) - h, best, points, depths, surfaces);
          if (inB) appendBeating(B, std::fabs(B.z) - h, best, points, depths, surfaces);
        }
      }
      // best may have risen after earlier points were written, so they are lifted to it: -0.5
      // becomes -0.2 once best is -0.2.
      for (double* d = firstDepth; d != depths; ++d) *d = std::max(*d, best);
    }
    offset = lsv::dot(normal, corner(tri, 0)) - best;
    const double nz2 = normal.z * normal.z;
    // The first two cases are the axis within about 0.06 degrees of the normal and of the face's
    // plane; anything else is a tilted cylinder.
    kinds = nz2 > 0.999999 ? 0x0202 : nz2 < 1e-6 ? 0x0203 : 0x0201;
  } else if (code == 11) {
    normal = {0.0, 0.0, sigma};
    offset = -sigma * h;
    kinds = 0;
    u = {1.0, 0.0, 0.0};
    w = {0.0, sigma, 0.0};
    if (AddPointBelowTriangle({-r, 0.0, -sigma * h}, tri, edgeNormals, points, depths, surfaces, best))
      best = depths[-1];
  } else {
    const int i = code - 8;
    const lsVec3& e = tri.edges[i];
    const double L = std::hypot(e.x, e.y);
    u = {e.y / L, -e.x / L, 0.0};
    normal = lsv::scale(u, sigma);
    w = {e.x / L, e.y / L, 0.0};
    // The triangle's near extent along the normal. A centre of -3, a half of 1 and L = 2 span -2
    // to -1, and the offset is -1.
    offset = edgeOffset;
    kinds = 0x0103;
    appendSideCorners(corner(tri, i), corner(tri, i + 1), e, r, h, best, points, depths, surfaces);
  }

  // A triangle small against the cylinder: its corners pushed out along the normal.
  double longest2 = 0.0;
  for (int i = 0; i < 3; ++i) longest2 = std::max(longest2, lsv::length2(tri.edges[i]));
  const double small = std::min(h, r);
  // Applies only when the longest edge is shorter than both h and r. Each corner moves along
  // normal · best and takes the share of depth it travelled: best = -0.4 and t1 = 0.5 give -0.2.
  if (longest2 < small * small) {
    const lsVec3 D = lsv::scale(normal, best);
    for (int i = 0; i < 3; ++i) {
      double t0 = 0.0, t1 = 1.0;
      if (!SegmentCylinderIntersect(t0, t1, corner(tri, i), D, r, h)) continue;
      *points++ = lsv::along(corner(tri, i), t1, D);
      *depths++ = best * t1;
      *surfaces++ = 0;
    }
  }

  const lsVec3 crosses[3] = {cross(corner(tri, 0), corner(tri, 1)), cross(corner(tri, 1), corner(tri, 2)),
                             cross(corner(tri, 2), corner(tri, 0))};
  // Has to follow the steps that raise best, because best is passed as the floor for these depths.
  AddTriCylSegmentPoints(points, r, h, u, w, tri, crosses, lsv::dot(corner(tri, 0), N), depths, best, normal,
                         surfaces);

  // Rim points along the edges, unless a remembered edge flatter than the cylinder accepts says no.
  if (remembered < 0 || flag == 0 || tri.edgeCos[remembered] <= maxEdgeCos) {
    for (int i = 0; i < 3; ++i) {
      // Evaluated afresh for each edge, so a sharp edge stops qualifying once two points exist.
      // The remembered edge and edges without a neighbour do not depend on this.
      const bool sharp = points - start < 2 && tri.edgeSin[i] >= 0.0 && tri.edgeCos[i] < maxEdgeCos;
      if (i != remembered && tri.edgeCos[i] != kNoNeighbour && !sharp) continue;
      AddCylEndSegmentPoints(points, corner(tri, i), tri.edges[i], r, h, 0.0, 1.0, depths, best, normal, surfaces);
    }
  }

  depth = best;
  ZY_DEBUG_ASSERT(points - start <= kQelcCylTriMaxPoints, "OverlapCylTri: %d points appended.\n",
                  static_cast<int>(points - start));
  return points != start;
}

// A line Q + t·dir meets the plane N·x = c' at t = (c' - N·Q)/(N·dir).
void AddTriCylSegmentPoints(lsVec3*& points, double const& r, double const& h, lsVec3 const& u, lsVec3 const& w,
                            CxTriangleNE const& tri, lsVec3 const* crosses, double const& planeOffset,
                            double*& depths, double floor, lsVec3 const& normal, int*& surfaces) {
  const lsVec3& N = tri.normal;
  auto append = [&](const lsVec3& p) {
    const double d = CylinderDepthAlong(p, normal, floor, h, r).clamped;
    // A miss comes back as 0 and is refused here. A floor of zero or more, as when the shapes are
    // apart but within tolerance, refuses every point.
    if (!(d < 0.0)) return false;
    *points++ = p;
    *depths++ = d;
    *surfaces++ = 1;
    return true;
  };
  const double uN = lsv::dot(u, N);
  if (uN != 0.0) {
    int caps = 0;
    // The first candidates are the cap diameters along u; if both caps yield a point, the lines on
    // the side are skipped.
    for (const double z : {h, -h}) {
      const double t = (planeOffset - z * N.z) / uN;
      if (!(std::fabs(t) <= r)) continue;
      const lsVec3 Q = {0.0, 0.0, z};
      if (!lineThroughTriangle(tri, crosses, Q, u, uN)) continue;
      caps += append(lsv::along(Q, t, u)) ? 1 : 0;
    }
    if (caps == 2) return;
  }
  if (N.z == 0.0) return;
  const lsVec3 up = {0.0, 0.0, 1.0};
  // Four vertical lines on the side, at ±u and ±w. A triangle parallel to the axis has already
  // returned, since N.z divides below.
  const double xy[4][2] = {{r * u.x, r * u.y}, {-r * u.x, -r * u.y}, {r * w.x, r * w.y}, {-r * w.x, -r * w.y}};
  for (const auto& g : xy) {
    const double z = (planeOffset - (g[0] * N.x + g[1] * N.y)) / N.z;
    if (!(std::fabs(z) <= h)) continue;
    if (!lineThroughTriangle(tri, crosses, {g[0], g[1], 0.0}, up, N.z)) continue;
    append({g[0], g[1], z});
  }
}

void AddCylEndSegmentPoints(lsVec3*& points, lsVec3 const& start, lsVec3 const& dir, double const& r,
                            double const& h, double const& t0, double const& t1, double*& depths, double,
                            lsVec3 const& normal, int*& surfaces) {
  double u0 = t0, u1 = t1;
  if (!SegmentCylinderIntersect(u0, u1, start, dir, r, h)) return;
  // An edge not cut by more than 1e-7 at either end lies inside the cylinder and adds nothing
  // here.
  if (!(u0 > t0 + 1e-7 || u1 < t1 - 1e-7)) return;
  const double L = r + h;
  appendDeepestEdgePoint(points, depths, surfaces, start, dir, u0, u1, [&](const lsVec3& q, double& d) {
    double s1;
    if (!cylinderProbeExit(q, normal, r, h, s1) || !(s1 > 0.0)) return false;
    d = -s1 * L * kQelcProbeShrink;
    return true;
  });
}

bool CylinderCxTriangleNEIntersect(QelcIntersectResult* result, CxTriangleNE* tri, double r, double h,
                                   lsTransform const* cylinderTransform, double tol, double maxEdgeCos, int flag) {
  // The local triangle refers to its corners by pointer, so this array has to live as long as
  // local is used.
  lsVec3 corners[3];
  CxTriangleNE local;
  TriNEToFrame(*tri, local, corners, *cylinderTransform);
  local.id = -1;

  KernelPointBuffer<kQelcCylTriMaxPoints + 1> buffer;
  double depth, offset;
  lsVec3 normal;
  short kinds;
  if (!OverlapCylTri(depth, normal, offset, buffer.p, kinds, tol, r, h, local, maxEdgeCos, flag, buffer.d, buffer.s))
    return false;
  // The original triangle's id is passed here because the local copy's was overwritten with -1.
  storeKernelContacts(result, *cylinderTransform, buffer, normal, kinds, tri->id, true);
  return true;
}
