// A box against a capsule: the capsule's end spheres against the box by the closest-point test,
// its straight part by the box-cylinder separating-axis test in its capsule mode; the convex-
// contact reduction keeps the candidates. Everything is worked in the box's frame.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>

#include "QelcContactSimplify.h"
#include "QelcPairsInternal.h"
#include "QelcPrimitivePairs.h"
#include "QelcPrimitives.h"
#include "lsVec3Math.h"

namespace {

constexpr int kContactCapacity = 48;

lsVec3 row(const lsTransform& t, int k) { return {t.m[k][0], t.m[k][1], t.m[k][2]}; }

}  // namespace

// End centres e0 = c - l·a (index -1) and e1 = c + l·a (index +1). A contact of an end sphere,
// at the box point q with separation s and normal n, touches the capsule at q - s·n; it belongs
// to the end when that point lies on the end's side of its centre along a (within tol).
int OverlapOBBCap(QelcContact* two, double const& tolerance, lsVec3 const& h, double const& r, double const& l,
                  lsTransform const& capsuleInBox) {
  const lsVec3 a = row(capsuleInBox, 2), c = row(capsuleInBox, 3);
  int kept = 0;
  for (int end = -1; end <= 1; end += 2) {
    const lsVec3 e = lsv::along(c, end * l, a);
    QelcContact& k = two[kept];
    short word;
    if (!OverlapOBBSphere(k.separation, k.normal, k.position, word, tolerance, h, r, e)) continue;
    const double along = lsv::dot(lsv::sub(lsv::along(k.position, -k.separation, k.normal), e), a);
    if (end < 0 ? !(along <= tolerance) : !(along >= -tolerance)) continue;
    QelcPairSetFeatureWord(k, static_cast<uint16_t>(word));
    k.volume = 0.0;
    k.index1 = 0;
    k.index2 = end;
    k.surfaceIndex = kQelcContactSurfaceA;
    ++kept;
  }
  return kept;
}

bool OverlapOBBCap2(double& separation, lsVec3& normal, double& offset, lsVec3*& points, double const& tolerance,
                    lsVec3 const& h, double const& r, double const& l, lsTransform const& capsuleInBox, int* indices,
                    int* codes, unsigned char& axisCode) {
  lsVec3* const begin = points;
  const bool touching =
      OverlapOBBCyl(separation, normal, offset, points, tolerance, h, r, l, capsuleInBox, codes, axisCode, true);
  std::fill(indices, indices + (points - begin), 0);
  return touching;
}

// The side points p of the side test (normal m, offset d, separation s*), x = p·m - d: on both
// surfaces (-1) separation 0, else max(s*, min(s* - x, x)), a capsule point moved onto the box.
// The shapes' separation handed to the reduction is s*, or, without a side, the deepest end's.
int QelcBoxCapsuleIntersect(QelcModelPair* pair, QelcIntersectResult* result) {
  QelcPairModels m{};
  if (!QelcPairBegin(__func__, pair, result, QelcBoxGetTypeId(), QelcCapsuleGetTypeId(), m)) return 0;
  const double* hb = QelcBoxGetRadii(m.geometryA);
  const lsVec3 h = {hb[0], hb[1], hb[2]};
  const double r = QelcCapsuleGetRadius(m.geometryB), l = QelcCapsuleGetHalfLength(m.geometryB);
  lsTransform T;
  T.thisIsFirstThenInverseSecond(*m.transformB, *m.transformA);
  const lsVec3 a = row(T, 2);

  QelcContact contacts[kContactCapacity] = {};
  const int ends = OverlapOBBCap(contacts, m.tolerance, h, r, l, T);
  lsVec3 working = ends >= 1 ? contacts[0].normal : lsVec3{0.0, 0.0, 0.0};
  double deepest = DBL_MAX;
  for (int k = 0; k < ends; ++k) deepest = std::min(deepest, contacts[k].separation);

  lsVec3 points[kContactCapacity];
  int indices[kContactCapacity], codes[kContactCapacity];
  lsVec3* end = points;
  double sideSeparation = 0.0, offset = 0.0;
  bool side = false;
  if (ends < 2) {
    lsVec3 normal;
    unsigned char axisCode;
    side = OverlapOBBCap2(sideSeparation, normal, offset, end, m.tolerance, h, r, l, T, indices, codes, axisCode);
    if (side) working = normal;
    if (!side) end = points;
    if (!side && ends == 0) return 0;
  }
  int answer;
  if (!QelcPairHasRoom(pair, result, answer)) return answer;
  const uint16_t word = QelcPairBoxAxisWord(working, a);
  for (int k = 0; k < ends; ++k) {
    QelcContact& c = contacts[k];
    const lsVec3 p = c.position, n = c.normal;
    m.transformA->transform(p, c.position);
    m.transformA->transformWithoutTranslate(n, c.normal);
    QelcPairSetFeatureWord(c, word);
    result->normal = c.normal;
  }
  if (side) m.transformA->transformWithoutTranslate(working, result->normal);
  int count = ends;
  for (long k = 0; k < end - points && count < kContactCapacity; ++k) {
    lsVec3 p = points[k];
    int code = codes[k];
    double s = 0.0;
    if (code != -1) {
      const double x = lsv::dot(p, working) - offset;
      s = std::fmax(sideSeparation, std::fmin(sideSeparation - x, x));
      if (code == 1) {
        p = lsv::along(p, s, working);
        code = 0;
      }
    }
    QelcContact& c = contacts[count++];
    m.transformA->transform(p, c.position);
    c.normal = result->normal;
    c.separation = s;
    c.volume = 0.0;
    QelcPairSetFeatureWord(c, word);
    c.surfaceIndex = static_cast<int16_t>(code);
    c.index1 = indices[k];
    c.index2 = 0;
  }
  if (count == 0) return 0;
  QelcSimplifyConvexContacts64(contacts, count, result, side ? sideSeparation : deepest);
  return result->contactCount > 0 ? 1 : 0;
}

// The box bounded by its half extents, the capsule by (r, r, r + half length).
int QelcBoxCapsuleSafeTime(QelcModelPair* pair, double dt, QelcSafeTimeResult* result) {
  return QelcPairBoxBoundSafeTime(__func__, pair, dt, result, QelcBoxGetTypeId(), QelcCapsuleGetTypeId(),
                                  [](const QelcPairModels& m, double* hA, double* hB) {
                                    const double* b = QelcBoxGetRadii(m.geometryA);
                                    for (int k = 0; k < 3; ++k) hA[k] = b[k];
                                    QelcPairRoundBound(QelcCapsuleGetRadius(m.geometryB),
                                                       QelcCapsuleGetHalfLength(m.geometryB), hB);
                                  });
}

int QelcBoxCapsuleRegisterInteraction() {
  return QelcPairRegister(QelcBoxGetTypeId(), QelcCapsuleGetTypeId(), QelcBoxCapsuleIntersect,
                          QelcBoxCapsuleSafeTime);
}
