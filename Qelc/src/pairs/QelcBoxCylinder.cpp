// A box against a cylinder: a separating-axis test over the box faces, the cylinder axis, the box
// axes crossed with it and the rim direction picks the normal; lines of the cylinder clipped
// against the box and the box's edges clipped against the cylinder give the candidates, which
// the convex-contact reduction keeps. Everything is worked in the box's frame; the same test in
// its capsule mode is the side of box-capsule.
#include <ZyMath/Vector3T.h>

#include <cfloat>
#include <cmath>
#include <cstdint>

#include "QelcContactSimplify.h"
#include "QelcPairsInternal.h"
#include "QelcPrimitivePairs.h"
#include "QelcPrimitives.h"
#include "QelcSegmentClip.h"
#include "lsVec3Math.h"

namespace {

// Room for the candidate points: four prism lines, two end diameters and the twelve box edges,
// two points each, fit with room to spare.
constexpr int kCandidateCapacity = 48;
// A box axis this aligned with the cylinder's makes a box edge along the side a case of its own.
constexpr double kNearParallel = 0.7;

double component(const lsVec3& v, int k) { return k == 0 ? v.x : (k == 1 ? v.y : v.z); }
lsVec3 unitAxis(int k, double s = 1.0) { return {k == 0 ? s : 0.0, k == 1 ? s : 0.0, k == 2 ? s : 0.0}; }
lsVec3 row(const lsTransform& t, int k) { return {t.m[k][0], t.m[k][1], t.m[k][2]}; }
double boxReach(const lsVec3& h, const lsVec3& L) {
  return h.x * std::fabs(L.x) + h.y * std::fabs(L.y) + h.z * std::fabs(L.z);
}

// The axis chosen by the separating-axis phase.
struct Axis {
  double separation = -DBL_MAX;
  lsVec3 normal = {0.0, 0.0, 0.0};  // from the cylinder towards the box
  double offset = 0.0;              // p·normal - offset is 0 at the cylinder's extreme point
  unsigned char code = 15;
};

// An axis better than the best: beyond tol it separates the shapes (false); else it is taken.
bool consider(Axis& best, double s, double tol, unsigned char code, const lsVec3& normal, double offset) {
  if (!(s > best.separation)) return true;
  if (s > tol) return false;
  best = {s, normal, offset, code};
  return true;
}

// The separating-axis phase; false when an axis separates the shapes by more than tol (the rim
// axis sets code 3 then).
bool separatingAxes(Axis& best, double tol, const lsVec3& h, double r, double hh, const lsVec3& a, const lsVec3& c,
                    bool capsule) {
  // Box face k: the cylinder reaches r·√(1 - a_k²) + hh·|a_k| along e_k (a capsule r + hh·|a_k|).
  for (int k = 0; k < 3; ++k) {
    const double ak = std::fabs(component(a, k)), ck = component(c, k), hk = component(h, k);
    const double reach = (capsule ? r : r * std::sqrt(std::fmax(0.0, 1.0 - ak * ak))) + hh * ak;
    const double s = std::fabs(ck) - (reach + hk);
    if (!consider(best, s, tol, static_cast<unsigned char>(12 + k), unitAxis(k, ck >= 0.0 ? -1.0 : 1.0), -hk - s))
      return false;
  }
  // The cylinder's axis: the box reaches Σ h_i |a_i|, the cylinder H = hh (a capsule hh + r).
  {
    const double ac = lsv::dot(a, c), H = capsule ? hh + r : hh;
    const double s = std::fabs(ac) - (H + boxReach(h, a));
    if (s > best.separation) {
      if (s > tol) return false;
      if (!capsule) best = {s, lsv::scale(a, ac >= 0.0 ? -1.0 : 1.0), H - std::fabs(ac), 11};
    }
  }
  // Box axis k crossed with the cylinder's axis: the cylinder reaches r across its axis.
  for (int k = 0; k < 3; ++k) {
    lsVec3 L;
    lsVec3::cross(unitAxis(k), a, L);
    const double length = lsv::length(L);
    if (!(length > 1e-14)) continue;
    L = lsv::scale(L, 1.0 / length);
    const double Lc = lsv::dot(L, c);
    const double s = std::fabs(Lc) - (boxReach(h, L) + r);
    if (!consider(best, s, tol, static_cast<unsigned char>(8 + k), lsv::scale(L, Lc >= 0.0 ? -1.0 : 1.0),
                  r - std::fabs(Lc)))
      return false;
  }
  // The rim direction, from the axis towards the box centre across the axis: it only rejects.
  lsVec3 u = lsv::across(lsv::scale(c, -1.0), a);
  const double length = lsv::length(u);
  if (length > 1e-15) u = lsv::scale(u, 1.0 / length);
  if (!(length > 1e-15) || std::fabs(lsv::dot(u, a)) > 0.087) {
    const ZyMath::Vector3T<double> o = ZyMath::Vector3T<double>(a.x, a.y, a.z).getOrthogonal();
    u = {o[0], o[1], o[2]};
  }
  if (std::fabs(lsv::dot(u, c)) - (boxReach(h, u) + r) > tol) {
    best.code = 3;
    return false;
  }
  return best.code != 15;
}

// The box edge along axis K on the cylinder's side, when the cylinder's axis runs nearly along K
// and lies, over the box's slab along K, beyond the box on one side of both other axes. The edge
// clipped against the cylinder gives its points at depth rho - r (rho their distance from the
// axis); the deepest sets the separation and the normal (radial there), and the edge's point
// nearest the axis joins when it lies inside the clipped part and is deeper. False when the case
// does not hold or nothing penetrates.
bool nearParallelEdge(Axis& best, lsVec3*& points, int*& codes, const lsVec3& h, double r, double hh,
                      const lsTransform& T) {
  const lsVec3 a = row(T, 2), c = row(T, 3);
  int K = 0;
  for (int k = 1; k < 3; ++k)
    if (std::fabs(component(a, k)) > std::fabs(component(a, K))) K = k;
  const double aK = component(a, K);
  if (!(std::fabs(aK) > kNearParallel) || best.code == 11 || best.code == 12 + K) return false;
  // The axis segment c + t·a, |t| <= hh, within the slab |x_K| <= h_K.
  const double hK = component(h, K), cK = component(c, K);
  double t0 = (-hK - cK) / aK, t1 = (hK - cK) / aK;
  if (t0 > t1) std::swap(t0, t1);
  t0 = std::fmax(t0, -hh);
  t1 = std::fmin(t1, hh);
  if (t0 > t1) return false;
  const lsVec3 p0 = lsv::along(c, t0, a), p1 = lsv::along(c, t1, a);
  double edge[3] = {0.0, 0.0, 0.0};
  for (int i = 0; i < 3; ++i) {
    if (i == K) continue;
    const double hi = component(h, i), x0 = component(p0, i), x1 = component(p1, i);
    if (!((x0 > hi && x1 > hi) || (x0 < -hi && x1 < -hi))) return false;
    edge[i] = x0 > hi ? hi : -hi;
  }
  lsVec3 centre, half;
  T.inverseTransform(lsVec3{edge[0], edge[1], edge[2]}, centre);
  T.inverseTransformWithoutTranslate(unitAxis(K, hK), half);
  lsVec3 clipped[2];
  lsVec3* end = clipped;
  double s0 = -1.0, s1 = 1.0;
  if (!AddBoxCylSegmentPointsWithOutput(end, centre, half, r, hh, s0, s1)) return false;
  lsVec3 found[3] = {clipped[0], clipped[1], {}};
  int n = 2;
  double deepest = 0.0;
  lsVec3 radial = {0.0, 0.0, 0.0};
  auto deeper = [&](const lsVec3& q) {
    const double rho = std::hypot(q.x, q.y);
    if (!(rho - r < deepest) || !(rho > 0.0)) return false;
    deepest = rho - r;
    radial = {q.x / rho, q.y / rho, 0.0};
    return true;
  };
  deeper(clipped[0]);
  deeper(clipped[1]);
  const lsVec3 across = lsv::sub(clipped[1], clipped[0]);
  const double across2 = across.x * across.x + across.y * across.y;
  if (across2 > 1e-7) {
    const double s = -(clipped[0].x * across.x + clipped[0].y * across.y) / across2;
    if (s > 0.0 && s < 1.0) {
      const lsVec3 q = lsv::along(clipped[0], s, across);
      if (deeper(q)) found[n++] = q;
    }
  }
  if (!(deepest < 0.0)) return false;
  T.transformWithoutTranslate(radial, best.normal);
  best.separation = deepest;
  best.offset = r - std::fabs(lsv::dot(best.normal, c));
  best.code = 3;
  for (int k = 0; k < n; ++k) {
    T.transform(found[k], *points++);
    *codes++ = 0;
  }
  return true;
}

// Clips the segment centre + t·half, |t| <= 1, against the box; an end that survives unclipped
// lies on the cylinder (code 1), a clipped end on both (-1).
void clipLine(lsVec3*& points, int*& codes, const lsVec3& centre, const lsVec3& half, const lsVec3& h, double tol) {
  double t0 = -1.0, t1 = 1.0;
  if (!AddBoxBoxSegmentPointsWithOutput(points, centre, half, SegmentBoxReciprocal(half), h, tol, t0, t1)) return;
  *codes++ = t0 == -1.0 ? 1 : -1;
  *codes++ = t1 == 1.0 ? 1 : -1;
}

}  // namespace

void BoxCylIntersect(lsVec3*& points, lsTransform const& cylinderInBox, lsVec3 const& h, double const& r,
                     double const& hh, int* codes) {
  const lsTransform& T = cylinderInBox;
  lsVec3 local[4];
  for (int k = 0; k < 3; ++k) {
    const int i = (k + 1) % 3, j = (k + 2) % 3;
    lsVec3 half;
    T.inverseTransformWithoutTranslate(unitAxis(k, component(h, k)), half);
    for (int si = -1; si <= 1; si += 2)
      for (int sj = -1; sj <= 1; sj += 2) {
        double e[3] = {0.0, 0.0, 0.0};
        e[i] = si * component(h, i);
        e[j] = sj * component(h, j);
        lsVec3 centre;
        T.inverseTransform(lsVec3{e[0], e[1], e[2]}, centre);
        lsVec3* end = local;
        int kinds[2] = {-1, -1};
        if (k < 2) {
          AddBoxCylClippedPoints(end, centre, half, r, hh, -1.0, 1.0);
        } else {
          // The edges along z test every corner once: an end that stays is a corner inside.
          double t0 = -1.0, t1 = 1.0;
          if (AddBoxCylSegmentPointsWithOutput(end, centre, half, r, hh, t0, t1)) {
            kinds[0] = t0 == -1.0 ? 0 : -1;
            kinds[1] = t1 == 1.0 ? 0 : -1;
          }
        }
        for (lsVec3* p = local; p != end; ++p) {
          T.transform(*p, *points++);
          *codes++ = kinds[p - local];
        }
      }
  }
}

bool OverlapOBBCyl(double& separation, lsVec3& normal, double& offset, lsVec3*& points, double const& tolerance,
                   lsVec3 const& h, double const& r, double const& hh, lsTransform const& cylinderInBox, int* codes,
                   unsigned char& axisCode, bool capsule) {
  const lsTransform& T = cylinderInBox;
  const lsVec3 a = row(T, 2), c = row(T, 3);
  Axis best;
  const bool touching = separatingAxes(best, tolerance, h, r, hh, a, c, capsule);
  axisCode = best.code;
  if (!touching) return false;
  lsVec3* const begin = points;
  if (nearParallelEdge(best, points, codes, h, r, hh, T)) {
    separation = best.separation;
    normal = best.normal;
    offset = best.offset;
    axisCode = best.code;
    return true;
  }
  separation = best.separation;
  normal = best.normal;
  offset = best.offset;
  const lsVec3& n = best.normal;

  // Two directions across the axis, from the chosen axis; the square prism of half axes r·u,
  // r·v and hh·a encloses the cylinder.
  lsVec3 u, v;
  if (best.code >= 12) {
    const int k = best.code - 12;
    lsVec3::cross(a, unitAxis(k), u);
    const double length = lsv::length(u);
    if (length > 1e-14) {
      u = lsv::scale(u, 1.0 / length);
      lsVec3::cross(a, u, v);
    } else {
      u = unitAxis((k + 1) % 3);
      v = unitAxis((k + 2) % 3);
    }
  } else if (best.code == 11) {
    u = row(T, 0);
    v = row(T, 1);
  } else {
    lsVec3::cross(n, a, u);
    u = lsv::scale(u, 1.0 / std::fmax(lsv::length(u), DBL_MIN));
    v = n;
  }
  const lsVec3 axisHalf = lsv::scale(a, hh);
  const double un = lsv::dot(u, n), vn = lsv::dot(v, n);
  if (std::fabs(un) > 0.5 || std::fabs(vn) > 0.5) {
    // The normal crosses the side: the prism's line on the side facing the box.
    const lsVec3& w = std::fabs(vn) >= std::fabs(un) ? v : u;
    const double wn = std::fabs(vn) >= std::fabs(un) ? vn : un;
    clipLine(points, codes, lsv::along(c, wn >= 0.0 ? r : -r, w), axisHalf, h, tolerance);
  } else {
    for (int side = -1; side <= 1; side += 2) {
      clipLine(points, codes, lsv::along(c, side * r, u), axisHalf, h, tolerance);
      clipLine(points, codes, lsv::along(c, side * r, v), axisHalf, h, tolerance);
    }
  }
  // The end faces' diameters along v.
  const lsVec3 diameter = lsv::scale(v, r);
  const lsVec3 invDiameter = SegmentBoxReciprocal(diameter);
  for (int side = -1; side <= 1; side += 2) {
    lsVec3* from = points;
    AddBoxBoxClippedPoints(points, lsv::along(c, side * hh, a), diameter, invDiameter, h, tolerance);
    for (; from != points; ++from) *codes++ = -1;
  }
  BoxCylIntersect(points, T, h, r, hh, codes);
  return points != begin;
}

namespace {

// Of two contacts on one line along the normal (|cos| > 0.99 between their difference and n, or
// at one place) the less deep goes (the earlier on a tie), the last contact taking its slot.
int mergeAlongNormal(QelcContact* contacts, int count, const lsVec3& n) {
  for (int i = 0; i < count; ++i) {
    int j = i + 1;
    while (j < count) {
      const lsVec3 d = lsv::sub(contacts[i].position, contacts[j].position);
      const double d2 = lsv::dot(d, d), dn = lsv::dot(d, n);
      if (!(d2 < 1e-24 || dn * dn > 0.99 * 0.99 * d2)) {
        ++j;
        continue;
      }
      const int drop = contacts[j].separation > contacts[i].separation ? j : i;
      contacts[drop] = contacts[--count];
      if (drop == i) j = i + 1;
    }
  }
  return count;
}

}  // namespace

// The candidates p of the chosen axis (normal m, offset d, separation s*), x = p·m - d:
//   on both surfaces (-1): separation 0; on the box (0) or the cylinder (1):
//   max(s*, min(s* - x, x)), a cylinder point moved along m onto the box by it.
int QelcBoxCylinderIntersect(QelcModelPair* pair, QelcIntersectResult* result) {
  QelcPairModels m{};
  if (!QelcPairBegin(__func__, pair, result, QelcBoxGetTypeId(), QelcCylinderGetTypeId(), m)) return 0;
  const double* hb = QelcBoxGetRadii(m.geometryA);
  const lsVec3 h = {hb[0], hb[1], hb[2]};
  lsTransform T;
  T.thisIsFirstThenInverseSecond(*m.transformB, *m.transformA);
  double separation, offset;
  lsVec3 normal;
  lsVec3 points[kCandidateCapacity];
  int codes[kCandidateCapacity];
  lsVec3* end = points;
  unsigned char axisCode;
  if (!OverlapOBBCyl(separation, normal, offset, end, m.tolerance, h, QelcCylinderGetRadius(m.geometryB),
                     QelcCylinderGetHalfHeight(m.geometryB), T, codes, axisCode, false))
    return 0;
  int answer;
  if (!QelcPairHasRoom(pair, result, answer)) return answer;
  const uint16_t word = QelcPairBoxAxisWord(normal, row(T, 2));
  lsVec3 worldNormal;
  m.transformA->transformWithoutTranslate(normal, worldNormal);
  result->normal = worldNormal;
  QelcContact contacts[kCandidateCapacity] = {};
  int count = 0;
  for (long k = 0; k < end - points && count < kCandidateCapacity; ++k) {
    lsVec3 p = points[k];
    int code = codes[k];
    double s = 0.0;
    if (code != -1) {
      const double x = lsv::dot(p, normal) - offset;
      s = std::fmax(separation, std::fmin(separation - x, x));
      if (code == 1) {
        p = lsv::along(p, s, normal);
        code = 0;
      }
    }
    QelcContact& c = contacts[count++];
    m.transformA->transform(p, c.position);
    c.normal = worldNormal;
    c.separation = s;
    QelcPairSetFeatureWord(c, word);
    c.surfaceIndex = static_cast<int16_t>(code);
  }
  if (count == 0) return 0;
  count = mergeAlongNormal(contacts, count, worldNormal);
  QelcSimplifyConvexContacts64(contacts, count, result, separation);
  return result->contactCount > 0 ? 1 : 0;
}

// The box bounded by its half extents, the cylinder by (r, r, half height).
int QelcBoxCylinderSafeTime(QelcModelPair* pair, double dt, QelcSafeTimeResult* result) {
  return QelcPairBoxBoundSafeTime(__func__, pair, dt, result, QelcBoxGetTypeId(), QelcCylinderGetTypeId(),
                                  [](const QelcPairModels& m, double* hA, double* hB) {
                                    const double* a = QelcBoxGetRadii(m.geometryA);
                                    for (int k = 0; k < 3; ++k) hA[k] = a[k];
                                    const double r = QelcCylinderGetRadius(m.geometryB);
                                    hB[0] = r;
                                    hB[1] = r;
                                    hB[2] = QelcCylinderGetHalfHeight(m.geometryB);
                                  });
}

int QelcBoxCylinderRegisterInteraction() {
  return QelcPairRegister(QelcBoxGetTypeId(), QelcCylinderGetTypeId(), QelcBoxCylinderIntersect,
                          QelcBoxCylinderSafeTime);
}
