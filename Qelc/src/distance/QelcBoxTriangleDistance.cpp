// The distance between a box and one triangle: vertices and edges are classed against the box so
// that most triangles reach one feature test; the rest take every test that can hold the answer.
#include <cfloat>
#include <cmath>

#include "PrimitiveTriangleInternal.h"
#include "QelcPrimitiveTriangleDistance.h"
#include "QelcPrimitives.h"
#include "QelcSegmentClip.h"
#include "lsSegmentDistance.h"
#include "lsVec3Math.h"

namespace {

// 1e-4 in single precision, and the axis test 1 − that value.
constexpr double kEps = 9.999999747378752e-05;
constexpr double kAlongAxis = 0.9999000000025262;

double sgn(double x) { return x >= 0.0 ? 1.0 : -1.0; }

bool isInBox(const lsVec3& p, const lsVec3& e) {
  return std::fabs(p.x) <= e.x && std::fabs(p.y) <= e.y && std::fabs(p.z) <= e.z;
}

int alongAxis(const lsVec3& n) {
  for (int k = 0; k < 3; ++k)
    if (std::fabs(lsv::at(n, k)) > kAlongAxis) return k;
  return -1;
}

void regionCodes(const lsVec3& v, const lsVec3& e, int* code) {
  for (int k = 0; k < 3; ++k) {
    const double x = lsv::at(v, k), h = lsv::at(e, k);
    code[k] = x < -h ? -1 : (x > h ? 1 : 0);
  }
}

lsVec3 corner(const lsVec3& e, int index) {
  return {(index & 1) ? e.x : -e.x, (index & 2) ? e.y : -e.y, (index & 4) ? e.z : -e.z};
}

lsVec3 clampToBox(const lsVec3& p, const lsVec3& e) {
  return {std::fmax(-e.x, std::fmin(e.x, p.x)), std::fmax(-e.y, std::fmin(e.y, p.y)),
          std::fmax(-e.z, std::fmin(e.z, p.z))};
}

// Box edge k of the twelve: along axis k / 4, the other two coordinates from the low two bits.
void boxEdge(const lsVec3& e, int k, lsVec3& s, lsVec3& t) {
  const int axis = k / 4, i1 = (axis + 1) % 3, i2 = (axis + 2) % 3;
  lsv::at(s, i1) = lsv::at(t, i1) = (k & 1) ? lsv::at(e, i1) : -lsv::at(e, i1);
  lsv::at(s, i2) = lsv::at(t, i2) = (k & 2) ? lsv::at(e, i2) : -lsv::at(e, i2);
  lsv::at(s, axis) = -lsv::at(e, axis);
  lsv::at(t, axis) = lsv::at(e, axis);
}

// What the plane of a triangle that crosses no edge slab entirely can still hold: a box edge
// through the face (distance 0) or a box corner over the face, each tried only when nearer.
void faceTests(const lsVec3& e, const CxTriangleNE& tri, const lsVec3* m, lsVec3& boxPoint, lsVec3& trianglePoint,
               double& distance) {
  const lsVec3& n = tri.normal;
  const lsVec3& v0 = *tri.corners[0];
  double h[8];
  for (int c = 0; c < 8; ++c) h[c] = lsv::dot(lsv::sub(corner(e, c), v0), n);
  for (int c = 0; c < 8; ++c) {
    const lsVec3 p = corner(e, c);
    if (!(std::fabs(h[c]) < distance) || !vertexProjInTrianglePlane(p, tri, m)) continue;
    distance = std::fabs(h[c]);
    boxPoint = p;
    trianglePoint = lsv::along(p, -h[c], n);
  }
  if (!(distance > 0.0)) return;
  for (int k = 0; k < 12; ++k) {
    lsVec3 s, t;
    boxEdge(e, k, s, t);
    const double hs = lsv::dot(lsv::sub(s, v0), n), ht = lsv::dot(lsv::sub(t, v0), n);
    if (hs * ht > 0.0 || hs == ht) continue;
    // The crossing s + hs/(hs − ht)·(t − s), inside the triangle.
    const lsVec3 x = lsv::along(s, hs / (hs - ht), lsv::sub(t, s));
    if (!vertexProjInTrianglePlane(x, tri, m)) continue;
    distance = 0.0;
    boxPoint = trianglePoint = x;
    return;
  }
}

// The triangle edges (all three, or those not coded −1), each replacing only when strictly nearer.
void edgeTests(const lsVec3& e, const CxTriangleNE& tri, const int (*codes)[3], const int* edgeCode, int skipCode,
               double stopDistance, lsVec3& boxPoint, lsVec3& trianglePoint, double& distance) {
  static const int kOrder[3][2] = {{0, 1}, {0, 2}, {1, 2}};
  static const int kEdgeOf[3] = {0, 2, 1};  // the edge index of each ordered pair
  distance = DBL_MAX;
  for (const auto& ends : kOrder) {
    const int j = kEdgeOf[&ends - kOrder];
    if (edgeCode && edgeCode[j] == skipCode) continue;
    lsVec3 tp, bp;
    const double d =
        distEdgeBox(*tri.corners[ends[0]], *tri.corners[ends[1]], codes[ends[0]], codes[ends[1]], e, tp, bp);
    if (d < distance) {
      distance = d;
      trianglePoint = tp;
      boxPoint = bp;
      if (d <= stopDistance) return;
    }
  }
}

}  // namespace

void distTEdgeBEdge(const lsVec3& a, const lsVec3& b, const lsVec3& s, const lsVec3& t, lsVec3& trianglePoint,
                    lsVec3& boxPoint, double& distance, const lsVec3& e) {
  lsVec3 p, q;
  bool parallel;
  int count;
  double d = LineSegmentDistance(a, b, s, t, p, q, parallel, count);
  if (isInBox(p, e)) {
    d = 0.0;
    q = p;
  }
  if (!(d < distance)) return;
  distance = d;
  trianglePoint = p;
  boxPoint = q;
}

// min over: the segment entering the box (0), its ends against the box, and the twelve box edges.
double distEdgeBox(const lsVec3& a, const lsVec3& b, const int* codesA, const int* codesB, const lsVec3& e,
                   lsVec3& trianglePoint, lsVec3& boxPoint) {
  bool oneCorner = true;
  for (int k = 0; k < 3; ++k) oneCorner = oneCorner && codesA[k] != 0 && codesA[k] == codesB[k];
  if (oneCorner) {
    // Both ends beyond the same corner: so is the whole segment, whose nearest box point is that corner.
    boxPoint = {codesA[0] * e.x, codesA[1] * e.y, codesA[2] * e.z};
    return PointLineSegDistance(boxPoint, a, b, trianglePoint);
  }
  const lsVec3 d = lsv::sub(b, a);
  double t0 = 0.0, t1 = 1.0;
  if (ClipSegmentToBox(t0, t1, a, d, SegmentBoxReciprocal(d), e)) {
    trianglePoint = boxPoint = lsv::along(a, t0, d);
    return 0.0;
  }
  double distance = lsv::distance(a, clampToBox(a, e));
  trianglePoint = a;
  boxPoint = clampToBox(a, e);
  const lsVec3 cb = clampToBox(b, e);
  if (lsv::distance(b, cb) < distance) {
    distance = lsv::distance(b, cb);
    trianglePoint = b;
    boxPoint = cb;
  }
  for (int k = 0; k < 12; ++k) {
    lsVec3 s, t;
    boxEdge(e, k, s, t);
    distTEdgeBEdge(a, b, s, t, trianglePoint, boxPoint, distance, e);
  }
  return distance;
}

int boxTriDist(const lsVec3& e, const CxTriangleNE& tri, lsVec3& boxPoint, lsVec3& trianglePoint, double& distance,
               double stopDistance, double cutoff) {
  const lsVec3& n = tri.normal;
  const lsVec3* v[3] = {tri.corners[0], tri.corners[1], tri.corners[2]};
  // r = Σ |n_k|·e_k, the box's reach along the normal; dp the plane's offset.
  const double r = std::fabs(n.x) * e.x + std::fabs(n.y) * e.y + std::fabs(n.z) * e.z;
  const double dp = lsv::dot(n, *v[0]);
  if (cutoff < DBL_MAX) {
    bool reject = std::fabs(dp) - r > cutoff;
    for (int k = 0; k < 3 && !reject; ++k) {
      const double lo = std::fmin(lsv::at(*v[0], k), std::fmin(lsv::at(*v[1], k), lsv::at(*v[2], k)));
      const double hi = std::fmax(lsv::at(*v[0], k), std::fmax(lsv::at(*v[1], k), lsv::at(*v[2], k)));
      reject = lo - lsv::at(e, k) > cutoff || -hi - lsv::at(e, k) > cutoff;
    }
    if (reject) {
      boxPoint = {0.0, 0.0, 0.0};
      trianglePoint = *v[0];
      distance = cutoff;
      return 0;
    }
  }
  int codes[3][3];
  for (int j = 0; j < 3; ++j) {
    regionCodes(*v[j], e, codes[j]);
    if (codes[j][0] == 0 && codes[j][1] == 0 && codes[j][2] == 0) {
      boxPoint = trianglePoint = *v[j];
      distance = 0.0;
      return 1;
    }
  }
  // A triangle without a normal is its longest edge or a point: its edges hold the answer.
  if (lsv::length2(n) == 0.0) {
    edgeTests(e, tri, codes, nullptr, 0, stopDistance, boxPoint, trianglePoint, distance);
    return 1;
  }
  // Edge j's in-plane normal m_j = n × E_j (into the triangle); the box's radius along it against
  // the line's offset s_j = m_j·v_j.
  lsVec3 m[3];
  int edgeCode[3], out = 0, in = 0;
  for (int j = 0; j < 3; ++j) {
    m[j] = lsv::cross(n, tri.edges[j]);
    m[j].normalize();
    const double rj = std::fabs(m[j].x) * e.x + std::fabs(m[j].y) * e.y + std::fabs(m[j].z) * e.z;
    const double sj = lsv::dot(m[j], *v[j]);
    edgeCode[j] = sj > rj ? 1 : (sj < -rj ? -1 : 0);
    out += edgeCode[j] == 1;
    in += edgeCode[j] == -1;
  }
  if (in == 3) {
    // The box lies over the face: the corner nearest the plane and its projection.
    boxPoint = {sgn(dp * n.x) * e.x, sgn(dp * n.y) * e.y, sgn(dp * n.z) * e.z};
    distance = std::fabs(dp) - r;
    trianglePoint = lsv::along(boxPoint, sgn(dp) * distance, n);
    if (distance < 0.0) {
      // Through the plane: where the diagonal from that corner to its opposite crosses it,
      // c·(1 − 2t) with t = (1 − |dp|/r)/2, a point of both.
      distance = 0.0;
      boxPoint = trianglePoint = lsv::scale(boxPoint, std::fabs(dp) / r);
    }
    return 1;
  }
  if (out > 0) {
    // Wholly beyond an edge line, the box sees the triangle's border, but at an obtuse corner not
    // always the shared vertex: the nearest of the edges it does not lie wholly inside of.
    edgeTests(e, tri, codes, edgeCode, -1, stopDistance, boxPoint, trianglePoint, distance);
    return 1;
  }
  const int k = alongAxis(n);
  if (k >= 0) {
    const int next = (k + 1) % 3, prev = (k + 2) % 3;
    const double en = lsv::at(e, next), ep = lsv::at(e, prev);
    const double gap = std::fabs(dp) - r;
    bool found = false;
    for (int j = 0; j < 3 && !found; ++j)
      if (std::fabs(lsv::at(*v[j], next)) <= en + kEps && std::fabs(lsv::at(*v[j], prev)) <= ep + kEps) {
        trianglePoint = *v[j];
        found = true;
      }
    static const double kSigns[4][2] = {{1, 1}, {1, -1}, {-1, -1}, {-1, 1}};
    for (int c = 0; c < 4 && !found; ++c) {
      lsVec3 p{0.0, 0.0, 0.0};
      lsv::at(p, next) = kSigns[c][0] * en;
      lsv::at(p, prev) = kSigns[c][1] * ep;
      if (!vertexProjInTrianglePlane(p, tri, m)) continue;
      // The plane's height over that place: n·p = dp.
      lsv::at(p, k) = (dp - lsv::at(n, next) * lsv::at(p, next) - lsv::at(n, prev) * lsv::at(p, prev)) / lsv::at(n, k);
      trianglePoint = p;
      found = true;
    }
    if (found) {
      boxPoint = trianglePoint;
      lsv::at(boxPoint, k) += lsv::at(boxPoint, k) > 0.0 ? -gap : gap;
      if (!(gap < 0.0)) {
        distance = gap;
        return 1;
      }
      if (isInBox(boxPoint, e)) {
        distance = 0.0;
        boxPoint = trianglePoint;
        return 1;
      }
    }
  }
  // The corner nearest the plane.
  lsVec3 c = {sgn(n.x) * e.x, sgn(n.y) * e.y, sgn(n.z) * e.z};
  if (dp < 0.0) c = lsv::scale(c, -1.0);
  if (vertexProjInTrianglePlane(c, tri, m)) {
    const double gap = std::fabs(dp) - r;
    const lsVec3 q = lsv::along(c, sgn(dp) * gap, n);
    if (!(gap < 0.0)) {
      boxPoint = c;
      trianglePoint = q;
      distance = gap;
      return 1;
    }
    if (isInBox(q, e)) {
      boxPoint = trianglePoint = q;
      distance = 0.0;
      return 1;
    }
  }
  edgeTests(e, tri, codes, nullptr, 0, stopDistance, boxPoint, trianglePoint, distance);
  if (distance > stopDistance) faceTests(e, tri, m, boxPoint, trianglePoint, distance);
  return 1;
}

int boxTriDist3(const QelcGeometry* box, const double* p0, const double* p1, const double* p2, const double* normal,
                const double (*M)[4], QelcDistanceResult& result) {
  pritri::FrameTriangle t;
  pritri::fromMesh(t, p0, p1, p2, normal, M);
  const double* h = QelcBoxGetRadii(box);
  const lsVec3 e = {h[0], h[1], h[2]};
  lsVec3 bp, tp;
  double d;
  const int found = boxTriDist(e, t.tri, bp, tp, d, 0.0, result.distance);
  pritri::keepIfNearer(found, d, bp, tp, result);
  return found;
}

int boxTriDist2(QelcModel* box, const double* p0, const double* p1, const double* p2, QelcDistanceResult& result) {
  if (!pritri::worldArgsUsable(box, QelcBoxGetTypeId(), p0, p1, p2, __func__)) return 0;
  pritri::FrameTriangle t;
  pritri::fromWorld(t, box, p0, p1, p2);
  const double* h = QelcBoxGetRadii(QelcModelGetGeometry(box));
  const lsVec3 e = {h[0], h[1], h[2]};
  lsVec3 bp, tp;
  double d;
  const int found = boxTriDist(e, t.tri, bp, tp, d, 0.0, result.distance);
  // Points only with a distance that drops: a rejection leaves the result as it was.
  pritri::keepIfNearer(found, d, bp, tp, result, QelcModelGetTransformPtr(box));
  return found;
}
