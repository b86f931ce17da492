// Directional separation of two triangles (features cast into each other's prisms along D) and
// the bounding-sphere bound of two boxes.
#include "CxSODist.h"

#include <cfloat>
#include <cmath>

#include "lsVec3Math.h"

using lsv::along;
using lsv::cross;
using lsv::dot;
using lsv::sub;

namespace {

constexpr double kParallel = 1e-14;

}  // namespace

CxSODistTriTri::CxSODistTriTri(lsVec3 const* a0, lsVec3 const* a1, lsVec3 const* a2, lsVec3 const* b0,
                               lsVec3 const* b1, lsVec3 const* b2, lsVec3 const* normal0, lsVec3 const* normal1,
                               lsVec3 const* direction_)
    : triVertex{{a0, a1, a2}, {b0, b1, b2}},
      triNormal{normal0, normal1},
      direction(*direction_),
      walls{},
      planes{},
      bestDistance(DBL_MAX) {}

int CxSODistTriTri::process() {
  if (buildWalls() == 0) {
    processCoplanar();
  } else if (cullTriAgainstWalls(0, 1) != 1) {
    cullTriAgainstWalls(1, 0);
  }
  return bestDistance != DBL_MAX ? 1 : 0;
}

int CxSODistTriTri::buildWalls() {
  for (int t = 0; t < 2; ++t) planes[t] = {*triNormal[t], dot(*triNormal[t], *triVertex[t][0])};
  if (checkCoplanar(&planes[0], &planes[1])) return 0;
  for (int t = 0; t < 2; ++t) {
    // Wall j: normal D × (v_j+1 − v_j), turned to face into the prism.
    const double side = dot(direction, *triNormal[t]) < 0.0 ? -1.0 : 1.0;
    for (int j = 0; j < 3; ++j) {
      const lsVec3& v = *triVertex[t][j];
      const lsVec3 n = lsv::scale(cross(direction, sub(*triVertex[t][(j + 1) % 3], v)), side);
      walls[t][j] = {n, dot(n, v)};
    }
  }
  return 1;
}

int CxSODistTriTri::checkCoplanar(lsPlane const* a, lsPlane const* b) {
  return std::fabs(a->offset - b->offset) <= 1e-14 && std::fabs(a->normal.x - b->normal.x) <= 1e-14 &&
                 std::fabs(a->normal.y - b->normal.y) <= 1e-14 && std::fabs(a->normal.z - b->normal.z) <= 1e-14
             ? 1
             : 0;
}

int CxSODistTriTri::processCoplanar() {
  // In-plane coordinates: x along D, y across it.
  const lsVec3 across = cross(direction, *triNormal[0]);
  double x[2][3], y[2][3];
  for (int t = 0; t < 2; ++t)
    for (int k = 0; k < 3; ++k) {
      x[t][k] = dot(direction, *triVertex[t][k]);
      y[t][k] = dot(across, *triVertex[t][k]);
    }
  int bestT = -1, bestV = 0, bestEdge = 0;
  double bestS = 0.0;
  // Each vertex against the other triangle's edges on its line across D: the gap
  //   x_V − x_edge (V on triangle 0) or x_edge − x_V (V on triangle 1).
  for (int t = 0; t < 2; ++t) {
    const int o = 1 - t;
    for (int v = 0; v < 3; ++v)
      for (int m = 0; m < 3; ++m) {
        const int e = (m + 1) % 3;
        const double yV = y[t][v], yS = y[o][m], yE = y[o][e];
        if (!((yS <= yV && yV <= yE) || (yE <= yV && yV <= yS))) continue;
        if (yE == yS) continue;
        const double s = (yE - yV) / (yE - yS);
        const double xEdge = x[o][e] - (x[o][e] - x[o][m]) * s;
        const double gap = t == 0 ? x[t][v] - xEdge : xEdge - x[t][v];
        if (gap < bestDistance) {
          bestDistance = gap;
          bestT = t, bestV = v, bestEdge = m, bestS = s;
        }
      }
  }
  if (bestT < 0) return 0;
  const int o = 1 - bestT;
  const lsVec3& S = *triVertex[o][bestEdge];
  const lsVec3& E = *triVertex[o][(bestEdge + 1) % 3];
  points[bestT] = *triVertex[bestT][bestV];
  points[o] = along(E, -bestS, sub(E, S));
  return 1;
}

bool CxSODistTriTri::insideWalls(int w, const lsVec3& p, int first, int second) const {
  return dot(walls[w][first].normal, p) - walls[w][first].offset >= 0.0 &&
         dot(walls[w][second].normal, p) - walls[w][second].offset >= 0.0;
}

// p of triangle t cast along D onto w's plane: the slide x = −λ (t = 0) or λ (t = 1) brings
// triangle 1 onto triangle 0 there.
void CxSODistTriTri::takeCandidate(int t, int w, const lsVec3& p) {
  lsVec3 foot;
  double lambda;
  if (!distVertexToPlane(&p, &planes[w], &foot, lambda)) return;
  const double x = t == 0 ? -lambda : lambda;
  if (x < bestDistance) {
    points[t] = p;
    points[w] = foot;
    bestDistance = x;
  }
}

int CxSODistTriTri::cullTriAgainstWalls(int const& t, int const& w) {
  int inside = 0;
  for (int v = 0; v < 3; ++v) {
    const lsVec3& p = *triVertex[t][v];
    if (dot(walls[w][0].normal, p) - walls[w][0].offset < 0.0 || !insideWalls(w, p, 1, 2)) continue;
    ++inside;
    takeCandidate(t, w, p);
  }
  if (inside == 3) return 1;
  for (int j = 0; j < 3; ++j)
    for (int k = 0; k < 3; ++k) {
      lsVec3 crossing;
      if (!intersectLineSegWithPlane(triVertex[t][j], triVertex[t][(j + 1) % 3], &walls[w][k], &crossing)) continue;
      int first, second;
      indexSelect(k, first, second);
      if (insideWalls(w, crossing, first, second)) takeCandidate(t, w, crossing);
    }
  return 0;
}

int CxSODistTriTri::distVertexToPlane(lsVec3 const* p, lsPlane const* plane, lsVec3* foot, double& lambda) {
  // λ = (offset − n·p) / (n·D), foot = p + λ·D.
  const double den = dot(plane->normal, direction);
  if (std::fabs(den) < kParallel) return 0;
  lambda = (plane->offset - dot(plane->normal, *p)) / den;
  *foot = along(*p, lambda, direction);
  return 1;
}

int CxSODistTriTri::intersectLineSegWithPlane(lsVec3 const* e0, lsVec3 const* e1, lsPlane const* plane,
                                              lsVec3* crossing) {
  const lsVec3 e = sub(*e1, *e0);
  const double den = dot(plane->normal, e);
  if (std::fabs(den) < kParallel) return 0;
  const double s = (plane->offset - dot(plane->normal, *e0)) / den;
  if (!(s >= 0.0 && s <= 1.0)) return 0;
  *crossing = along(*e0, s, e);
  return 1;
}

void CxSODistTriTri::indexSelect(int const& wall, int& first, int& second) {
  first = wall == 0 ? 1 : 0;
  second = wall == 2 ? 1 : 2;
}

namespace {

// The spheres' slide: u = −D, s = u·T, p = T − s·u, h = √(R² − |p|²), w = (s − h)·u.
// False when |p| > R (the slide never brings the spheres together).
bool sphereSlide(CxObb const& box0, CxObb const& box1, BVTransform const& transform, lsVec3 const& direction,
                 double& slide, double& rB, lsVec3& p, double& h, lsVec3& u) {
  const lsVec3 h0 = {box0.halfExtents[0], box0.halfExtents[1], box0.halfExtents[2]};
  const lsVec3 h1 = {box1.halfExtents[0], box1.halfExtents[1], box1.halfExtents[2]};
  rB = lsv::length(h1);
  const double R = lsv::length(h0) + rB;
  const lsVec3 T = {transform.translation[0], transform.translation[1], transform.translation[2]};
  u = lsv::scale(direction, -1.0);
  const double s = dot(u, T);
  p = along(T, -s, u);
  const double pp = lsv::length2(p);
  if (pp > R * R) return false;
  h = std::sqrt(R * R - pp);
  const lsVec3 w = lsv::scale(u, s - h);
  slide = dot(u, w) > 0.0 ? lsv::length(w) : -lsv::length(w);
  return true;
}

}  // namespace

double CxSODistBoxBox(CxObb const& box0, CxObb const& box1, BVTransform const& transform, lsVec3 const& direction) {
  double slide, rB, h;
  lsVec3 p, u;
  return sphereSlide(box0, box1, transform, direction, slide, rB, p, h, u) ? slide : DBL_MAX;
}

double CxSODistBoxBox(CxObb const& box0, CxObb const& box1, BVTransform const& transform, lsVec3 const& direction,
                      lsVec3* point0, lsVec3* point1) {
  double slide, rB, h;
  lsVec3 p, u;
  if (!sphereSlide(box0, box1, transform, direction, slide, rB, p, h, u)) return DBL_MAX;
  // c: box 1's sphere centre after the slide; the touching point lies rB from it towards box 0.
  const lsVec3 c = along(p, h, u);
  lsVec3 n = c;
  n.normalize();
  const lsVec3 T = {transform.translation[0], transform.translation[1], transform.translation[2]};
  *point0 = along(c, -rB, n);
  *point1 = along(T, -rB, n);
  return slide;
}
