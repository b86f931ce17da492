// Hole snapping: box and cylinder holes whose origin lies in a box or cylinder child of the
// same composite are turned, moved and resized so that their faces lie flush with that solid's
// faces, or at least a margin inside them. Everything is worked out in the solid's frame S:
// M is the hole's absolute transform expressed in S (rows 0 to 2 its axes, row 3 its origin p).
#include <Zy/ZyBox>
#include <Zy/ZyBoxHole>
#include <Zy/ZyCompositeCollisionGeometry>
#include <Zy/ZyCylinder>
#include <Zy/ZyCylinderHole>

#include <algorithm>
#include <cmath>
#include <utility>

#include "QelcCore.h"

namespace Zy {

namespace {

using Vector3 = ZyMath::Vector3T<double>;

// Single-precision constants, kept as such: the margin a face stays inside the solid, and the
// cosine above which two axes count as aligned.
constexpr double kMargin = static_cast<double>(0.9f);
constexpr double kAligned = static_cast<double>(0.707f);

Vector3 row(const ZyTransform& M, int r) { return Vector3(M(r, 0), M(r, 1), M(r, 2)); }

void setRow(ZyTransform& M, int r, const Vector3& v) {
  for (int c = 0; c < 3; ++c) M(r, c) = v[c];
}

Vector3 unit(int axis) {
  Vector3 v(0.0, 0.0, 0.0);
  v[axis] = 1.0;
  return v;
}

void setIdentityRotation(ZyTransform& M) {
  for (int r = 0; r < 3; ++r) setRow(M, r, unit(r));
}

// Flush with the nearer end of [-E, E] for a half length e (the upper end from 0).
double flush(double p, double e, double E, bool upperAtZero) {
  const bool lower = upperAtZero ? p < 0.0 : p <= 0.0;
  return lower ? e - E : E - e;
}

// An origin farther than reach from the cylinder's axis is moved radially to the distance to.
void pullTowardsAxis(ZyTransform& M, double reach, double to) {
  const double d = std::hypot(M(3, 0), M(3, 1));
  if (d <= reach) return;
  M(3, 0) *= to / d;
  M(3, 1) *= to / d;
}

// Cylinder hole (half height h, radius r) in a cylinder (H, R): axes made parallel, a hole of
// 90 % of the height or more runs through, a shorter one ends flush with the nearer cap.
void snapCylinderInCylinder(ZyTransform& M, ZyCylinderHole& hole, double H, double R) {
  double h = 0.5 * hole.getHeight(), r = hole.getRadius();
  setIdentityRotation(M);
  if (h >= kMargin * H) {
    h = H;
    M(3, 2) = 0.0;
  } else {
    M(3, 2) = flush(M(3, 2), h, H, true);
  }
  const double limit = kMargin * R;
  if (r >= limit) {
    r = limit;
    M(3, 0) = M(3, 1) = 0.0;
  } else {
    pullTowardsAxis(M, limit - r, limit - r);
  }
  hole.setHeight(2.0 * h);
  hole.setRadius(r);
}

// Box hole (half extents e) in a cylinder: the hole axis nearest the cylinder's becomes it.
void snapBoxInCylinder(ZyTransform& M, ZyBoxHole& hole, double H, double R) {
  double dims[3];
  hole.getDimensions(dims);
  double e[3] = {0.5 * dims[0], 0.5 * dims[1], 0.5 * dims[2]};
  int i = 0;
  for (int m = 1; m < 3; ++m)
    if (std::fabs(M(m, 2)) > std::fabs(M(i, 2))) i = m;
  setRow(M, i, unit(2));
  M.makeOrthonormal(i);
  if (e[i] > kMargin * H) {
    e[i] = H;
    M(3, 2) = 0.0;
  } else {
    M(3, 2) = flush(M(3, 2), e[i], H, false);
  }
  const int j1 = (i + 1) % 3, j2 = (i + 2) % 3;
  const double q = std::hypot(e[j1], e[j2]);
  const double limit = kMargin * R;
  if (q > limit) {
    M(3, 0) = M(3, 1) = 0.0;
    e[j1] *= limit / q;
    e[j2] *= limit / q;
  } else {
    pullTowardsAxis(M, R - q, limit - q);
  }
  hole.setDimensions(2.0 * e[0], 2.0 * e[1], 2.0 * e[2]);
}

// Cylinder hole (h, r) in a box (half extents E): its axis becomes the box axis nearest it.
void snapCylinderInBox(ZyTransform& M, ZyCylinderHole& hole, const double E[3]) {
  double h = 0.5 * hole.getHeight(), r = hole.getRadius();
  const int k = row(M, 2).maxComponentIndex();
  setRow(M, 2, unit(k));
  setRow(M, 0, unit((k + 1) % 3));
  setRow(M, 1, unit((k + 2) % 3));
  if (h > kMargin * E[k]) {
    h = E[k];
    M(3, k) = 0.0;
  } else {
    M(3, k) = flush(M(3, k), h, E[k], false);
  }
  for (int a = 0; a < 3; ++a) {
    if (a == k) continue;
    const double L = kMargin * E[a];
    if (r >= L) {
      r = L;
      M(3, a) = 0.0;
    } else {
      M(3, a) = std::clamp(M(3, a), r - L, L - r);
    }
  }
  hole.setHeight(2.0 * h);
  hole.setRadius(r);
}

// A hole turned against the box about its best-aligned axis keeps its turn when its four
// corners across that axis lie within the margin; false when they do not.
bool snapTurnedBoxAlongAxis(ZyTransform& M, double e[3], const double E[3], int i, int k) {
  setRow(M, i, unit(k));
  M.makeOrthonormal(i);
  const int j1 = (i + 1) % 3, j2 = (i + 2) % 3;
  const Vector3 p = row(M, 3), a = row(M, j1) * e[j1], b = row(M, j2) * e[j2];
  for (const Vector3& corner : {p + a + b, p + a - b, p - a + b, p - a - b})
    for (int u : {(k + 1) % 3, (k + 2) % 3})
      if (std::fabs(corner[u]) > kMargin * E[u]) return false;
  if (e[i] > kMargin * E[k]) {
    e[i] = E[k];
    M(3, k) = 0.0;
  } else {
    M(3, k) = flush(M(3, k), e[i], E[k], false);
  }
  return true;
}

// An aligned hole: the first axis longer than the margin runs through, further ones shrink to
// the margin; with none, the face nearest a box face is made flush; the rest are pulled inside.
void snapAlignedBox(ZyTransform& M, double e[3], const double E[3], int i, int k) {
  double ne[3];
  for (int t = 0; t < 3; ++t) ne[(k + t) % 3] = e[(i + t) % 3];
  if (std::fabs(M((i + 1) % 3, (k + 1) % 3)) < kAligned) std::swap(ne[(k + 1) % 3], ne[(k + 2) % 3]);
  std::copy(ne, ne + 3, e);
  setIdentityRotation(M);
  int mark[3] = {-1, -1, -1};
  int marked = 0;
  for (int a = 0; a < 3; ++a) {
    if (e[a] <= kMargin * E[a]) continue;
    e[a] = marked == 0 ? E[a] : kMargin * E[a];
    mark[a] = marked == 0 ? 1 : 0;
    M(3, a) = 0.0;
    ++marked;
  }
  if (marked == 3) return;
  int flushAxis = -1;
  if (marked == 0) {
    flushAxis = 0;
    for (int s = 1; s < 3; ++s)
      if (std::fabs(std::fabs(M(3, s)) + e[s] - E[s]) < std::fabs(std::fabs(M(3, flushAxis)) + e[flushAxis] - E[flushAxis]))
        flushAxis = s;
    M(3, flushAxis) = flush(M(3, flushAxis), e[flushAxis], E[flushAxis], false);
  }
  for (int a = 0; a < 3; ++a) {
    if (mark[a] != -1 || a == flushAxis) continue;
    if (std::fabs(M(3, a)) + e[a] > kMargin * E[a]) M(3, a) = M(3, a) <= 0.0 ? e[a] - kMargin * E[a] : kMargin * E[a] - e[a];
  }
}

// Box hole (half extents e) in a box (E).
void snapBoxInBox(ZyTransform& M, ZyBoxHole& hole, const double E[3]) {
  double dims[3];
  hole.getDimensions(dims);
  double e[3] = {0.5 * dims[0], 0.5 * dims[1], 0.5 * dims[2]};
  int i = 0, k = 0;
  double best = -1.0, amin = 1.0;
  for (int m = 0; m < 3; ++m) {
    const int c = row(M, m).maxComponentIndex();
    const double a = std::fabs(M(m, c));
    amin = std::min(amin, a);
    if (a > best) {
      best = a;
      i = m;
      k = c;
    }
  }
  if (!(amin < kMargin && snapTurnedBoxAlongAxis(M, e, E, i, k))) snapAlignedBox(M, e, E, i, k);
  hole.setDimensions(2.0 * e[0], 2.0 * e[1], 2.0 * e[2]);
}

bool isExactly(const ZyGeometry* shape, int classType) { return shape && shape->isOfExactClassType(classType); }

}  // namespace

// The new placement is set as the absolute transform, so that it holds wherever the composite
// stands.
void ZyCompositeCollisionGeometry::snapHoleSurfaces() {
  updateAbsoluteTransform();
  for (ZyCollisionGeometry* solid : mChildren) {
    if (!solid || solid->isHole()) continue;
    if (solid->isOfExactClassType(ZyCompositeCollisionGeometry::getStaticClassType())) {
      static_cast<ZyCompositeCollisionGeometry*>(solid)->snapHoleSurfaces();
      continue;
    }
    ZyGeometry* shape = solid->getGeometry();
    const bool cylinder = isExactly(shape, ZyCylinder::getStaticClassType());
    const bool box = isExactly(shape, ZyBox::getStaticClassType());
    if (!cylinder && !box) continue;
    const ZyTransform S = solid->getTransformAbsolute();
    double E[3] = {0.0, 0.0, 0.0};
    double H = 0.0, R = 0.0;
    if (box) {
      static_cast<ZyBox*>(shape)->getDimensions(E);
      for (double& v : E) v *= 0.5;
    } else {
      H = 0.5 * static_cast<ZyCylinder*>(shape)->getHeight();
      R = static_cast<ZyCylinder*>(shape)->getRadius();
    }
    for (ZyCollisionGeometry* hole : mChildren) {
      if (!hole || !hole->isHole()) continue;
      const ZyTransform K = hole->getTransformAbsolute();
      const double origin[3] = {K[12], K[13], K[14]};
      if (!QelcGeometryGetPointInVolume(shape->getQelcGeometry(), S.data(), origin)) continue;
      ZyTransform M = ZyTransform::kIdentity;
      M.compoundFirstThenInverseSecond(K, S);
      ZyGeometry* holeShape = hole->getGeometry();
      if (isExactly(holeShape, ZyCylinderHole::getStaticClassType())) {
        auto* h = static_cast<ZyCylinderHole*>(holeShape);
        if (cylinder)
          snapCylinderInCylinder(M, *h, H, R);
        else
          snapCylinderInBox(M, *h, E);
      } else if (isExactly(holeShape, ZyBoxHole::getStaticClassType())) {
        auto* h = static_cast<ZyBoxHole*>(holeShape);
        if (cylinder)
          snapBoxInCylinder(M, *h, H, R);
        else
          snapBoxInBox(M, *h, E);
      } else {
        continue;
      }
      ZyTransform placed = ZyTransform::kIdentity;
      placed.compound(M, S);
      hole->setTransformAbsolute(placed);
    }
  }
  updateAbsoluteTransform();
}

}  // namespace Zy
