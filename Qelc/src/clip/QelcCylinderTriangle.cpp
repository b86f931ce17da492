#include "QelcCylinderTriangle.h"

#include <cmath>
#include <initializer_list>

#include "lsVec3Math.h"

namespace {

using lsv::cross;

const lsVec3& corner(const CxTriangleNE& t, int k) { return *t.corners[k % 3]; }

// Writes the contact at the cursor, in the world, and advances; expects room.
QelcContact& emit(QelcContact** cursor, int& count, const lsTransform* transform, const lsVec3& position,
                  const lsVec3& normal, double separation, uint16_t word, int16_t surface) {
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

constexpr int16_t kOnCylinder = 0;
constexpr int16_t kOnTriangle = 1;

}  // namespace

// Axis point (0, 0, -hh + 2hh·s), edge point a + t·d: the closest points of the two lines solve
//   g t - e s = -w,  e t - f s = -u,  e = 2hh d.z, f = 4hh², g = d·d,
//   w = (a + (0, 0, hh))·d, u = 2hh (a.z + hh).
int overlapEdgeCylZ(lsVec3 const& a, lsVec3 const& b, lsVec3 const& edgeNormal, double hh, double r,
                    lsTransform const* transform, QelcContact** cursor, int maxCount, int& count,
                    lsVec3 const* referenceNormal) {
  if (count >= maxCount) return 0;
  const lsVec3 d = lsv::sub(b, a);
  const double e = 2.0 * hh * d.z, f = 4.0 * hh * hh, g = lsv::dot(d, d);
  if (!(g > 0.0) || !(f > 0.0)) return 0;  // no edge, or no axis to be nearest to
  const double w = a.x * d.x + a.y * d.y + (a.z + hh) * d.z, u = 2.0 * hh * (a.z + hh);
  double s, t;
  if (e != 0.0) {
    const double det = e * e - f * g;
    if (det == 0.0) return 0;
    t = (f * w - e * u) / det;
    s = (e * w - g * u) / det;
  } else {
    s = u / f;
    t = -w / g;
  }
  if (s < 0.0 || s > 1.0 || t < 0.0 || t > 1.0) return 0;
  const lsVec3 Q = lsv::along(a, t, d), P = {0.0, 0.0, 2.0 * hh * s - hh};
  const lsVec3 PQ = lsv::sub(P, Q);
  const double dist2 = lsv::dot(PQ, PQ);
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
    if (lsv::dot(Q, normal) > 0.0) normal = lsv::scale(normal, -1.0);
  }
  if (referenceNormal && lsv::dot(normal, *referenceNormal) < 0.0) return 0;
  QelcContact& c = emit(cursor, count, transform, Q, normal, separation, 0x0101, kOnTriangle);
  c.index1 = 0;
  return 1;
}

int overlapVertexCylZ(lsVec3 const& v, double hh, double r, lsTransform* transform, QelcContact** cursor,
                      int maxCount, int& count, lsVec3 const* referenceNormal) {
  if (count >= maxCount) return 0;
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
  if (!(-r < s && s < 0.0)) return;
  QelcContact& c = emit(cursor, count, transform, lsv::along(point, -s, n), n, s, 0x0201, kOnTriangle);
  c.index1 = c.index2 = 0;
}

int overlapCircleTri3(double hh, double r, lsTransform* transform, CxTriangleNE const& triangle,
                      QelcContact** cursor, int maxCount, int& count) {
  if (count >= maxCount) return 0;
  double best = r * r;
  lsVec3 crossing = {};
  bool found = false;
  for (int k = 0; k < 3; ++k) {
    const lsVec3 &a = corner(triangle, k), &b = corner(triangle, k + 1);
    const double rise = b.z - a.z;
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
    if (!(edgeDistances[k] > 0.0 && edgeDistances[k] < r && lsv::dot(a, edgeNormals[k]) > 0.0)) continue;
    const double rise = b.z - a.z;
    if (rise == 0.0) continue;
    const double t = (h - a.z) / rise;
    if (!(t >= 0.0 && t <= 1.0)) continue;
    const lsVec3 E = triangle.edges[k % 3];
    const lsVec3 C = lsv::along(a, t, E);
    const lsVec3 u = lsv::sub(lsVec3{0.0, 0.0, h}, C);
    const double u2 = lsv::dot(u, u);
    if (!(u2 < r * r)) continue;
    lsVec3 N = cross(E, cross(E, u));
    const double nl = lsv::length(N), ul = std::sqrt(u2);
    if (!(nl > 0.0) || !(ul > 0.0)) continue;
    N = lsv::scale(N, 1.0 / nl);
    if (lsv::dot(N, triangle.normal) < 0.0) N = lsv::scale(N, -1.0);
    const double separation = std::fabs(lsv::dot(u, N) / ul) * (ul - r);
    QelcContact& c = emit(cursor, count, transform, C, N, separation, 0x0101, kOnTriangle);
    c.index1 = c.index2 = 0;
  }
  return 0;
}

void checkNormalTolerance(QelcContact* contact, lsTransform* transform, lsVec3 const& normal, double tolerance) {
  lsVec3 m;
  transform->transformWithoutTranslate(normal, m);
  if (lsv::dot(m, contact->normal) < tolerance) contact->normal = m;
}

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
    m[k] = cross(n, triangle.edges[k]);
    const double l = lsv::length(m[k]);
    if (l > 0.0) m[k] = lsv::scale(m[k], 1.0 / l);
    // The cylinder's box wholly outside edge k.
    if (r * std::fabs(m[k].x) + r * std::fabs(m[k].y) + hh * std::fabs(m[k].z) < lsv::dot(m[k], corner(triangle, k)))
      return false;
  }
  const int start = count;
  QelcContact* cursor = buffer + count;
  auto check = [&](QelcContact* added) {
    if (normalTolerance != 0.0) checkNormalTolerance(added, transform, n, normalTolerance);
  };
  bool rimInside = false;
  if (lsv::dot(n, corner(triangle, 0)) < 0.0) {
    // The rim points deepest behind the plane.
    lsVec3 w = {-n.x, -n.y, 0.0};
    const double wl = lsv::length(w);
    w = wl > 0.0 ? lsv::scale(w, 1.0 / wl) : lsVec3{0.0, 0.0, 0.0};
    const lsVec3 P1 = {r * w.x, r * w.y, hh}, P2 = {r * w.x, r * w.y, -hh};
    double d[3];
    const bool in1 = vertexProjInTrianglePlaneLocal(P1, triangle, m, d);
    const bool in2 = vertexProjInTrianglePlaneLocal(P2, triangle, m, d);
    if (in1) addPointSurfaceContact(P1, hh, r, transform, triangle, &cursor, maxCount, count);
    if (in2) addPointSurfaceContact(P2, hh, r, transform, triangle, &cursor, maxCount, count);
    if (in1 && in2) return count > start;
    rimInside = in1 || in2;
  }
  if (count >= maxCount) return count > start;
  if (!rimInside && referenceNormal && std::fabs(n.z) > 1e-7) {
    // Where the plane meets the axis, pushed out along the reference normal past every vertex.
    const double z0 = lsv::dot(n, corner(triangle, 0)) / n.z;
    const lsVec3 onAxis = {0.0, 0.0, z0};
    if (std::fabs(z0) < hh && vertexProjInTrianglePlane2(onAxis, triangle)) {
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
    QelcContact* at = cursor;
    if (overlapVertexCylZ(corner(triangle, k), hh, r, transform, &cursor, maxCount, count, &n)) {
      vertexAdded = true;
      check(at);
    }
  }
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
    at->index2 = triangle.id;
    if (overlapEdgeCylZ(corner(triangle, k), corner(triangle, k + 1), m[k], hh, r, transform, &cursor, maxCount,
                        count, &n)) {
      check(at);
      return true;
    }
  }
  return count > start;
}
