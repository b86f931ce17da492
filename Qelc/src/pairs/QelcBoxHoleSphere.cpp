// A sphere inside a box hole: one contact per wall it reaches through, and, with its centre in
// an opening's prism, against the rim edges of that opening. Written straight into the result.
#include <cmath>

#include "QelcHolePairsInternal.h"

namespace {

// The rim edge through (si·h_i on axis i, sj·h_j on axis j) along axis k: P its point at c's k,
// d = |P - c|; a contact at P, normal (P - c)/d, separation d - r while 0 < d < r.
void AddSphereEdgeContact(int i, int j, int k, QelcHoleCandidates& out, const lsVec3& halfExtents,
                          const lsVec3& centre, double si, double sj, double radius) {
  lsVec3 P;
  lsv::at(P, i) = si * lsv::at(halfExtents, i);
  lsv::at(P, j) = sj * lsv::at(halfExtents, j);
  lsv::at(P, k) = lsv::at(centre, k);
  const lsVec3 cP = lsv::sub(P, centre);
  const double d2 = lsv::length2(cP);
  if (!(d2 < radius * radius) || d2 == 0.0) return;  // a centre on the edge's line has no direction
  const double d = std::sqrt(d2);
  out.add(P, lsv::scale(cP, 1.0 / d), d - radius, kQelcContactSurfaceA);
}

}  // namespace

// c the sphere's centre in the hole's frame, r its radius; no tolerance: a contact needs overlap.
//   centre inside:  per present face with r + s·c_a > h_a, separation h_a - r - s·c_a, normal s·e_a;
//   centre beyond a face's plane over its rectangle: a present face pushes it on out (normal
//   -s·e_a, separation s·c_a - r - h_a), a removed one lets the rim edges act.
int QelcBoxHoleSphereIntersect(QelcModelPair* pair, QelcIntersectResult* result) {
  QelcPairModels m{};
  if (!QelcPairBegin(__func__, pair, result, QelcBoxHoleGetTypeId(), QelcSphereGetTypeId(), m)) return 0;
  const lsVec3 h = QelcHoleVec(QelcBoxHoleGetRadii(m.geometryA));
  const double r = QelcSphereGetRadius(m.geometryB);
  const lsVec3 c = QelcPairCentreOfBInA(m);
  bool inside = true;
  for (int i = 0; i < 3; ++i) {
    const double ci = std::fabs(lsv::at(c, i)), hi = lsv::at(h, i);
    if (ci > r + hi) return 0;
    inside = inside && ci <= hi;
  }
  const double c2 = lsv::length2(c);
  if (c2 < 1e-14) return 0;
  int answer;
  if (!QelcPairHasRoom(pair, result, answer)) return answer;
  if (c2 < 1e-7) return 1;

  const int maxCount = pair->request->contactMaxCount;
  const int n = result->capacity < maxCount ? result->capacity : maxCount;
  const unsigned flags = QelcBoxHoleGetFlags(m.geometryA);
  // Every write is bounded by n: a removed face adds up to four rim contacts at once.
  QelcHoleCandidates out = {result->contacts, result->contacts + n};
  for (int f = 0; f < 6; ++f) {
    const double s = f < 3 ? 1.0 : -1.0;
    const int a = f % 3, b = (a + 1) % 3, k = (a + 2) % 3;
    const double ha = lsv::at(h, a), sca = s * lsv::at(c, a);
    lsVec3 onPlane = c;
    lsv::at(onPlane, a) = s * ha;
    if (inside) {
      if (!QelcHoleFaceRemoved(flags, f) && r + sca > ha) out.add(onPlane, QelcHoleAxis(a, s), ha - r - sca, 0);
      continue;
    }
    const double cb = lsv::at(c, b), ck = lsv::at(c, k), hb = lsv::at(h, b), hk = lsv::at(h, k);
    if (!(ha <= r + std::fabs(lsv::at(c, a)) && std::fabs(cb) <= hb && std::fabs(ck) <= hk)) continue;
    if (!(sca > ha)) continue;
    if (!QelcHoleFaceRemoved(flags, f)) {
      out.add(onPlane, QelcHoleAxis(a, -s), sca - r - ha, 0);
      continue;
    }
    if (r + std::fabs(cb) > hb) {
      AddSphereEdgeContact(a, b, k, out, h, c, s, 1.0, r);
      AddSphereEdgeContact(a, b, k, out, h, c, s, -1.0, r);
    }
    if (r + std::fabs(ck) > hk) {
      AddSphereEdgeContact(a, k, b, out, h, c, s, 1.0, r);
      AddSphereEdgeContact(a, k, b, out, h, c, s, -1.0, r);
    }
  }
  const int count = static_cast<int>(out.next - result->contacts);
  // The summed normal stays unnormalised; the positions lie on the hole's surface.
  lsVec3 summed = QelcHoleContactsToWorld(m, result->contacts, count);
  result->normal = summed;
  result->contactCount = count;
  return 1;
}

int QelcBoxHoleSphereRegisterInteraction() {
  return QelcPairRegister(QelcBoxHoleGetTypeId(), QelcSphereGetTypeId(), QelcBoxHoleSphereIntersect, nullptr);
}
