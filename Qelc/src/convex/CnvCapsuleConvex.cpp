// A capsule sunk into a convex polyhedron. One end alone, not deep, is that end's sphere;
// otherwise four lines of the side and the two end caps are cast against the support facet; the
// walk over the polyhedron's vertices, edges and facets near the contact follows.
#include <ZyFoundation/ZyLog.h>

#include <cmath>
#include <initializer_list>

#include "CnvContactGenerator.h"
#include "CnvPolyhedralWalk.h"
#include "CnvRoundedFeatures.h"
#include "QelcContact.h"
#include "QelcContactSimplify.h"
#include "lsVec3Math.h"

using lsv::add;
using lsv::cross;
using lsv::dot;
using lsv::scale;
using lsv::sub;

namespace {

constexpr uint16_t kCurvedOnFace = 0x0203;

void addOnFacet(QelcLocalContactInfo& info, const Convex* B, const lsVec3& local, const CnvFacet* f, double separation,
                int part, int16_t surface) {
  lsVec3 world;
  B->transform->transform(local, world);
  QelcContact* c = info.addContact(world, part, static_cast<int>(f - B->poly->facets), kCurvedOnFace, surface);
  if (c) c->separation = separation;
}

lsVec3 unit(const lsVec3& v) {
  const double l = lsv::length(v);
  return l > 0.0 ? scale(v, 1.0 / l) : v;
}

// A-local vector into B's frame.
lsVec3 intoB(const lsVec3& v, const lsTransform& tmA, const lsTransform& tmB) {
  lsVec3 world, out;
  tmA.transformWithoutTranslate(v, world);
  tmB.inverseTransformWithoutTranslate(world, out);
  return out;
}

// One side line from P (near end) to Q (far end): where it crosses B's surface, and its ends cast
// out of B.
void addSideLine(QelcLocalContactInfo& info, const Convex* B, const lsVec3& P, const lsVec3& Q, const lsVec3& n,
                 double d, CnvFacet** slot) {
  lsVec3 hit;
  const bool first = findEdgeFaceIntersect(P, Q, slot, hit);
  if (first) {
    addOnFacet(info, B, hit, *slot, 0.0, 0, kQelcContactSurfaceUnset);
    tryAddPointFace(Q, 1, 0, info, n, 1.1 * d, B, slot);
  } else {
    tryAddPointFace(P, 3, 0, info, n, 1.1 * d, B, slot);
  }
  if (!*slot) return;
  if (findEdgeFaceIntersect(Q, P, slot, hit)) {
    addOnFacet(info, B, hit, *slot, 0.0, 0, kQelcContactSurfaceUnset);
    if (first) tryAddPointFace(P, 1, 0, info, n, 1.1 * d, B, slot);
  } else if (!first) {
    tryAddPointFace(Q, 1, 0, info, n, 1.1 * d, B, slot);
  }
}

}  // namespace

// End sphere centre E, axis toward the near end, sgn = -1 near / +1 far. Tip E ± r·axis cast along
// n; the point E - r·nf0 facing the facet met; the rim points hit ± t·1.01r·v and hit + t·1.01r·w on
// the end sphere beyond its centre.
void addCapsuleCapContacts(double r, double d, QelcLocalContactInfo& info, const lsVec3& E, const lsVec3& n,
                           const Convex* B, CnvFacet* facet, const lsVec3& axis, lsVec3& w, lsVec3& v, int part,
                           bool near) {
  const double sgn = near ? -1.0 : 1.0;
  CnvFacet* slot = facet;
  lsVec3 P = E, hit;
  bool found = false;
  if (near || r < -d) {
    P = near ? add(E, scale(axis, r)) : sub(E, scale(axis, r));
    found = findSegmentFaceIntersect(P, sub(P, scale(n, 1.1 * d)), n, B, &slot, hit);
    if (found) addOnFacet(info, B, P, slot, dot(sub(P, hit), n), part, kQelcContactSurfaceA);
  }
  if (!slot) return;
  const lsVec3 nf0 = slot->normal;
  if (dot(nf0, axis) > -0.99) {
    P = sub(E, scale(nf0, r));
    found = findSegmentFaceIntersect(P, sub(E, scale(n, d)), n, B, &slot, hit);
  }
  if (!found || !slot) return;
  if (near) addOnFacet(info, B, P, slot, dot(sub(P, hit), n), part, kQelcContactSurfaceA);
  CnvFacet* f1 = slot;
  if (dot(n, f1->normal) < 0.99) {
    v = unit(cross(axis, nf0));
    w = cross(nf0, v);
  }
  const lsVec3 hc = sub(hit, E);
  double t;
  if (sgn * dot(hc, axis) < 0.0 && findRaySphereIntersect01(hc, scale(v, 1.01 * r), r, t))
    for (double side : {1.0, -1.0}) {
      const lsVec3 X = add(hit, scale(v, side * 1.01 * t * r));
      if (IxPointInsideFacet(f1, X)) addOnFacet(info, B, X, f1, 0.0, part, kQelcContactSurfaceUnset);
    }
  if (std::fabs(dot(w, axis)) > 1e-7) {
    if (sgn * dot(w, axis) > 0.0) w = scale(w, -1.0);
    if (findRaySphereIntersect01(hc, scale(w, 1.01 * r), r, t)) {
      const lsVec3 X = add(hit, scale(w, 1.01 * t * r));
      if (sgn * dot(sub(X, E), axis) < 0.0 && IxPointInsideFacet(f1, X))
        addOnFacet(info, B, X, f1, 0.0, part, kQelcContactSurfaceUnset);
    }
  }
}

// s = +1 when dir.z >= 0 (the near end at +h), sinT = sqrt(1 - dir.z²). The end-sphere path when
// r > -d and the capsule stands (|dir.z| > 0.9999999) or only its end reaches ((1 - sinT) r > -d).
void CnvGetContactListWalkForCapsule(QelcIntersectResult* result, const Convex* a, const Convex* b, const lsVec3* dirA,
                                     const lsVec3* dirB, const lsVec3* s, double separation, lsVec3* /*scratchA*/,
                                     lsVec3* /*scratchB*/, CnvPolyhedronVertex* /*startA*/,
                                     CnvPolyhedronVertex* startB) {
  const double r = a->radius, d = separation;
  const double h = a->poly->vertices[0].position.z;
  const lsVec3& dir = *dirA;
  const lsVec3& n = *dirB;
  const lsTransform& tmA = *a->transform;
  const lsTransform& tmB = *b->transform;
  QelcLocalContactInfo info(result);
  const int sgn = dir.z >= 0.0 ? 1 : -1;
  const double sinT = std::sqrt(std::fmax(0.0, 1.0 - dir.z * dir.z));
  if (r > -d && (std::fabs(dir.z) > 0.9999999 || (1.0 - sinT) * r > -d)) {
    lsTransform end = tmA;
    for (int k = 0; k < 3; ++k) end.m[3][k] += sgn * h * tmA.m[2][k];
    addSphereConvexContacts(info, end, r, b, dirA, dirB, s, d, startB, false);
    for (int i = 0; i < info.count; ++i) info.block[i].index1 = sgn;
  } else {
    CnvFacet* fstar = startB ? cnvSupportFacet(startB, n) : nullptr;
    if (!fstar) {
      Zy::ZyAssertImplementation("ConvexConvex", __LINE__, "SB->facetCount > 0",
                                 "CnvGetContactListWalkForCapsule: support vertex inapropriate\n");
    } else {
      const lsVec3 axisA = {0.0, 0.0, double(sgn)};
      const lsVec3 v = unit(cross(axisA, dir));
      const lsVec3 w = cross(dir, v);
      const lsVec3 u = cross(axisA, v);
      const lsVec3 axisB = intoB(axisA, tmA, tmB), vB = intoB(v, tmA, tmB), uB = intoB(u, tmA, tmB);
      const lsVec3 wB = intoB(w, tmA, tmB);
      lsVec3 cB;
      tmB.inverseTransform({tmA.m[3][0], tmA.m[3][1], tmA.m[3][2]}, cB);
      const lsVec3 E = add(cB, scale(axisB, h));
      CnvFacet* slot = fstar;
      for (const lsVec3& P : {sub(E, scale(uB, r)), add(E, scale(uB, r)), sub(E, scale(vB, r)), add(E, scale(vB, r))}) {
        if (!slot) break;
        addSideLine(info, b, P, sub(P, scale(axisB, 2.0 * h)), n, d, &slot);
      }
      lsVec3 wNear = wB, vNear = vB;
      addCapsuleCapContacts(r, d, info, E, n, b, fstar, axisB, wNear, vNear, sgn, true);
      if (2.0 * h * std::fabs(dir.z) <= -d) {
        lsVec3 wFar = wB, vFar = vB;
        addCapsuleCapContacts(r, d, info, sub(cB, scale(axisB, h)), n, b, fstar, axisB, wFar, vFar, -sgn, false);
      }
      if (info.count > 0) {
        CnvRoundedShapeArgs capsule{CnvRoundedShape::kCapsule, b, {}, tmA, r, h};
        capsule.M.thisIsFirstThenInverseSecond(tmB, tmA);
        cnvRoundedWalk(capsule, info, startB, dir, d);
      }
    }
    for (int i = 0; i < info.count; ++i) info.block[i].normal = *s;
    if (result) result->normal = *s;
  }
  if (info.count > 0) QelcSimplifyConvexContacts(info.block, info.count, result, d);
}
