// A cylinder sunk into a convex polyhedron. The walk over the polyhedron's vertices, edges and
// facets runs first; then eight points of the two rims are cast against the support facet, the
// side lines under the near rim are crossed or cast, and the cap faces are cut by the facet.
#include <ZyFoundation/ZyLog.h>

#include <cmath>

#include "CnvContactGenerator.h"
#include "CnvPolyhedralWalk.h"
#include "CnvRoundedFeatures.h"
#include "QelcContact.h"
#include "QelcContactSimplify.h"
#include "QelcPrimitives.h"
#include "lsVec3Math.h"

using lsv::add;
using lsv::cross;
using lsv::dot;
using lsv::scale;
using lsv::sub;

namespace {

constexpr uint16_t kCurvedOnFace = 0x0203;  // A: curved surface (3), B: face (2)
constexpr uint16_t kCapOnFace = 0x0202;     // A: cap face (2), B: face (2)
constexpr uint16_t kRimCode = 1;            // A: rim

lsVec3 unit(const lsVec3& v) {
  const double l = lsv::length(v);
  return l > 0.0 ? scale(v, 1.0 / l) : v;
}

struct CylinderOnHull {
  const Convex* B;
  lsTransform M;     // cylinder-local <- B-local
  lsTransform Minv;  // B-local <- cylinder-local
  double r;
  QelcLocalContactInfo* info;

  void add(const lsVec3& local, const CnvFacet* f, int part, uint16_t word, double separation) const {
    lsVec3 world;
    B->transform->transform(local, world);
    if (QelcContact* c = info->addContact(world, part, static_cast<int>(f - B->poly->facets), word,
                                          kQelcContactSurfaceUnset))
      c->separation = separation;
  }
  lsVec3 intoB(const lsVec3& v) const {
    lsVec3 out;
    Minv.transformWithoutTranslate(v, out);
    return out;
  }
};

// The crossing hit of a cap's diameter with f's plane: along c = axis x f.normal (in both the
// cap's and f's plane) the rim circle lies where the ray from hit, taken to the cylinder's middle
// plane, leaves the sphere of radius r about the centre; the points hit ± t·1.01r·c inside f.
void addCapRimPair(const CylinderOnHull& k, CnvFacet* f, const lsVec3& hit, const lsVec3& axisB, int part) {
  const lsVec3 c = unit(cross(axisB, f->normal));
  lsVec3 cA, hA;
  k.M.transformWithoutTranslate(c, cA);
  k.M.transform(hit, hA);
  hA.z = 0.0;
  double t;
  if (!findRaySphereIntersect01(hA, scale(cA, 1.01 * k.r), k.r, t)) return;
  const lsVec3 DB = scale(c, 1.01 * k.r * t);
  for (const lsVec3& X : {add(hit, DB), sub(hit, DB)})
    if (IxPointInsideFacet(f, X)) k.add(X, f, part, kCurvedOnFace, 0.0);
}

// The cap's diameter from p along 2r·W crossing f inside it gives the cap rim pair.
void capTest(const CylinderOnHull& k, CnvFacet* f, const lsVec3& p, const lsVec3& W, const lsVec3& axisB, int part) {
  if (!f) return;
  lsVec3 x;
  int side;
  const lsVec3 q = add(p, scale(W, 2.0 * k.r));
  if (IxLinesegFacetMaxEdge(f, &p, &q, &x, 0.0, side) == -1) addCapRimPair(k, f, x, axisB, part);
}

// The side frame when the axis is along dir: across the walk's first edge contact, else the
// cylinder's own x and y.
void frameAlongAxis(const CylinderOnHull& k, const lsVec3& axisB, lsVec3& V, lsVec3& W) {
  const CnvPolyhedron* poly = k.B->poly;
  for (int i = 0; i < k.info->count; ++i) {
    const QelcContact& c = k.info->block[i];
    if (c.dimensions[1] != 1) continue;
    const CnvPolyhedronVertex* a = &poly->vertices[c.index2 / 200];
    const CnvPolyhedronVertex* b = a->neighbours[c.index2 % 200];
    W = unit(cross(sub(b->position, a->position), axisB));
    V = unit(cross(W, axisB));
    return;
  }
  V = k.intoB({1.0, 0.0, 0.0});
  W = k.intoB({0.0, 1.0, 0.0});
}

}  // namespace

// s = +1 when dir.z >= 0: the cap at z = s h faces B. Rim points P0..P3 = Tc ∓ rW, Tc ∓ rV about
// the near cap's centre Tc, P4..P7 the same about the far cap's Bc; the side line under Pk runs to
// Qk = Pk - 2h axis.
void CnvGetContactListWalkForCylinder(QelcIntersectResult* result, const Convex* a, const Convex* b, const lsVec3* dirA,
                                      const lsVec3* dirB, const lsVec3* s, double separation, lsVec3* /*scratchA*/,
                                      lsVec3* /*scratchB*/, CnvPolyhedronVertex* /*startA*/,
                                      CnvPolyhedronVertex* startB) {
  const auto* cylinder = reinterpret_cast<const QelcGeometry*>(a->poly);
  const double r = QelcCylinderGetRadius(cylinder), h = QelcCylinderGetHalfHeight(cylinder);
  const double d = separation;
  const lsVec3& dir = *dirA;
  const lsVec3& n = *dirB;
  const lsTransform& tmA = *a->transform;
  const lsTransform& tmB = *b->transform;
  QelcLocalContactInfo info(result);
  CylinderOnHull k{b, {}, {}, r, &info};
  k.M.thisIsFirstThenInverseSecond(tmB, tmA);
  k.Minv.thisIsFirstThenInverseSecond(tmA, tmB);
  const int sgn = dir.z >= 0.0 ? 1 : -1;

  CnvRoundedShapeArgs shape{CnvRoundedShape::kCylinder, b, k.M, tmA, r, h};
  cnvRoundedWalk(shape, info, startB, dir, d);

  CnvFacet* fstar = startB ? cnvSupportFacet(startB, n) : nullptr;
  if (!fstar) {
    Zy::ZyAssertImplementation("ConvexConvex", __LINE__, "SB->facetCount > 0",
                               "CnvGetContactListWalkForCylinder: support vertex inapropriate\n");
  } else {
    const lsVec3 axisA = {0.0, 0.0, double(sgn)};
    const lsVec3 axisB = k.intoB(axisA);
    lsVec3 cB;
    k.Minv.transform({0.0, 0.0, 0.0}, cB);
    const lsVec3 Tc = add(cB, scale(axisB, h)), Bc = sub(cB, scale(axisB, h));
    lsVec3 V, W;
    const lsVec3 across = cross(axisA, dir);
    if (lsv::length(across) >= 1e-7) {
      const lsVec3 v = unit(across);
      V = k.intoB(v);
      W = k.intoB(cross(axisA, v));
    } else {
      frameAlongAxis(k, axisB, V, W);
    }
    const lsVec3 P[8] = {sub(Tc, scale(W, r)), add(Tc, scale(W, r)), sub(Tc, scale(V, r)), add(Tc, scale(V, r)),
                         sub(Bc, scale(W, r)), add(Bc, scale(W, r)), sub(Bc, scale(V, r)), add(Bc, scale(V, r))};
    CnvFacet* slot[8];
    bool flag[8] = {};
    for (CnvFacet*& f : slot) f = fstar;
    for (int first : {0, 4}) {
      const int part = first == 0 ? sgn : -sgn;
      flag[first] = tryAddPointFace(P[first], kRimCode, part, info, n, 1.1 * d, b, &slot[first]);
      if (!flag[first]) continue;
      for (int j = first + 1; j < first + 4; ++j) {
        CnvFacet* copy = slot[j];
        flag[j] = tryAddPointFace(P[j], kRimCode, part, info, n, 1.1 * d, b, &copy);
      }
    }
    for (int j = 0; j < 4; ++j) {
      const lsVec3 Q = sub(P[j], scale(axisB, 2.0 * h));
      CnvFacet* f = slot[j];
      lsVec3 hit;
      if (!flag[j]) {
        if (f && findEdgeFaceIntersect(Q, P[j], &f, hit)) k.add(hit, f, 0, kCurvedOnFace, 0.0);
        if (f && findEdgeFaceIntersect(P[j], Q, &f, hit)) k.add(hit, f, 0, kCurvedOnFace, 0.0);
        if (j == 0 && -d > r) break;
        continue;
      }
      if (j == 0 && !flag[1]) capTest(k, f, P[0], W, axisB, sgn);
      if (!f) continue;
      if (findSegmentFaceIntersect(P[j], Q, n, b, &f, hit)) {
        k.add(hit, f, 0, kCurvedOnFace, 0.0);
      } else if (f && findSegmentFaceIntersect(Q, sub(Q, scale(n, 1.1 * d)), n, b, &f, hit)) {
        k.add(Q, f, -sgn, kCapOnFace, -std::fabs(dot(sub(Q, P[j]), n)));
        if (j == 0) capTest(k, f, Q, W, axisB, -sgn);
      }
    }
  }
  for (int i = 0; i < info.count; ++i) info.block[i].normal = *s;
  if (result) result->normal = *s;
  if (info.count > 0) QelcSimplifyConvexContacts(info.block, info.count, result, d);
}
