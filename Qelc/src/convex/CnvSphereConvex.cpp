// A sphere sunk into a convex polyhedron: its deepest point, and the ring, equator and far points
// that keep a sphere resting on a facet or sunk deep supported. The walk over the polyhedron's
// vertices, edges and facets near the contact follows.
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

constexpr uint16_t kCurvedOnFace = 0x0203;  // A: curved surface (3), B: face (2)

int facetIndex(const Convex* B, const CnvFacet* f) { return static_cast<int>(f - B->poly->facets); }

QelcContact* addOnFacet(QelcLocalContactInfo& info, const Convex* B, const lsVec3& local, const CnvFacet* f,
                        double separation, int16_t surface) {
  lsVec3 world;
  B->transform->transform(local, world);
  QelcContact* c = info.addContact(world, 0, facetIndex(B, f), kCurvedOnFace, surface);
  if (c) c->separation = separation;
  return c;
}


}  // namespace

bool tryAddPointFace(const lsVec3& p, uint16_t code, int id, QelcLocalContactInfo& info, const lsVec3& n, double c,
                     const Convex* B, CnvFacet** facet) {
  const lsVec3 q = sub(p, scale(n, c));
  lsVec3 hit;
  if (!findSegmentFaceIntersect(p, q, n, B, facet, hit)) return false;
  const double sep = dot(sub(p, hit), n);
  if (sep <= 0.01 * c) {
    lsVec3 world;
    B->transform->transform(p, world);
    const auto word = static_cast<uint16_t>((code & 0xFF) | 0x0200);
    if (QelcContact* k = info.addContact(world, id, facetIndex(B, *facet), word, kQelcContactSurfaceA))
      k->separation = sep;
  }
  return true;
}

// In B's frame: centre cB, deepest point s0 = cB - r n, cast to s1 = s0 - 1.1 d n; its contact has
// separation (s0 - hit)·n. The far point s0 + 2r n, the ring points hit ± t·1.1r·w on the sphere
// (w the facet's nearest edge direction e and u = e x nf), the equator points cB ± r e, cB ± r u.
void addSphereConvexContacts(QelcLocalContactInfo& info, const lsTransform& tmS, double r, const Convex* B,
                             const lsVec3* dir, const lsVec3* n, const lsVec3* nW, double d, CnvPolyhedronVertex* SB,
                             bool deep) {
  CnvFacet* slot = SB ? cnvSupportFacet(SB, *n) : nullptr;
  if (!slot) {
    Zy::ZyAssertImplementation("ConvexConvex", __LINE__, "SB->facetCount > 0",
                               "addSphereConvexContacts: convex support vertex inapropriate\n");
  } else {
    const lsTransform& tmB = *B->transform;
    const lsVec3 centre = {tmS.m[3][0], tmS.m[3][1], tmS.m[3][2]};
    lsVec3 cB;
    tmB.inverseTransform(centre, cB);
    const lsVec3 s0 = sub(cB, scale(*n, r));
    const lsVec3 s1 = sub(s0, scale(*n, 1.1 * d));
    lsVec3 hit;
    if (findSegmentFaceIntersect(s0, s1, *n, B, &slot, hit)) {
      addOnFacet(info, B, s0, slot, dot(sub(s0, hit), *n), kQelcContactSurfaceA);
      if (deep && -d > 2.0 * r) {
        const lsVec3 far = add(s0, scale(*n, 2.0 * r));
        const double sep = dot(sub(far, hit), *n);
        if (sep < 0.0) addOnFacet(info, B, far, slot, sep, kQelcContactSurfaceA);
      }
      CnvFacet* f = slot;
      const double c = dot(*n, f->normal);
      const bool ring = c > 0.99, equator = deep && -d > r;
      if (ring || equator) {
        lsVec3 e;
        IxPointInsideFacet(f, hit, e);
        const double le = lsv::length(e);
        if (le > 0.0) e = scale(e, 1.0 / le);
        const lsVec3 u = cross(e, f->normal);
        if (ring) {
          // The ray from the hit point (inside the sphere) along ±w leaves the sphere on the
          // circle where the facet's plane cuts it; both are cast in the sphere's frame.
          lsVec3 hitW, hS;
          tmB.transform(hit, hitW);
          tmS.inverseTransform(hitW, hS);
          const double k = 1.1 * r;
          for (const lsVec3& w : {e, u}) {
            lsVec3 rayW, rayS;
            tmB.transformWithoutTranslate(scale(w, k), rayW);
            tmS.inverseTransformWithoutTranslate(rayW, rayS);
            double t;
            if (!findRaySphereIntersect01(hS, rayS, r, t)) continue;
            for (double sign : {1.0, -1.0}) {
              const lsVec3 P = add(hit, scale(w, sign * t * k));
              if (IxPointInsideFacet(f, P)) addOnFacet(info, B, P, f, 0.0, kQelcContactSurfaceUnset);
            }
          }
        }
        if (equator)
          for (const lsVec3& p : {add(cB, scale(e, r)), sub(cB, scale(e, r)), add(cB, scale(u, r)),
                                  sub(cB, scale(u, r))})
            tryAddPointFace(p, 3, 0, info, *n, d, B, &slot);
      }
    }
  }
  // The walk starts only once the deepest point found B's surface.
  if (info.count > 0) {
    CnvRoundedShapeArgs sphere{CnvRoundedShape::kSphere, B, {}, tmS, r, 0.0};
    sphere.M.thisIsFirstThenInverseSecond(*B->transform, tmS);
    cnvRoundedWalk(sphere, info, SB, *dir, d);
  }
  for (int i = 0; i < info.count; ++i) info.block[i].normal = *nW;
  if (info.result) info.result->normal = *nW;
}

void CnvGetContactListWalkForSphere(QelcIntersectResult* result, const Convex* a, const Convex* b, const lsVec3* dirA,
                                    const lsVec3* dirB, const lsVec3* s, double separation, lsVec3* /*scratchA*/,
                                    lsVec3* /*scratchB*/, CnvPolyhedronVertex* /*startA*/,
                                    CnvPolyhedronVertex* startB) {
  QelcLocalContactInfo info(result);
  addSphereConvexContacts(info, *a->transform, a->radius, b, dirA, dirB, s, separation, startB, true);
  if (info.count > 0) QelcSimplifyConvexContacts(info.block, info.count, result, separation);
}
