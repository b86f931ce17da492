// Two capsules: where their straight parts cross, or else the end spheres of each against the
// other; only where they overlap or touch.
#include "QelcContactSimplify.h"
#include "QelcPairsInternal.h"
#include "QelcPrimitivePairs.h"
#include "QelcPrimitives.h"
#include "lsVec3Math.h"

// In A's frame: A's straight part S0 + s·d1, S0 = (0, 0, -hA), d1 = (0, 0, 2hA); B's Q0 + t·d2,
// Q0/Q1 = B's centre ∓ hB·(B's axis), d2 = Q1 - Q0.
//   crossing (m = d2 × d1 ≠ 0, w = Q0 - S0, t = m·(d1 × w)/|m|², s = m·(d2 × w)/|m|², both in
//   [0, 1]): P = Q0 + t·d2, u = (P.x, P.y, 0), n = u/|u| (m/|m| when the lines cut, |u| < 1e-7),
//   separation |u| - rA - rB; when negative the one contact at (rA·n.x, rA·n.y, P.z), normal -n,
//   word 0x0101;
//   else A's end spheres against capsule B (in B's frame), then B's end spheres against A's
//   straight part, all words 0x0301.
int OverlapCapCap(double separations[3], lsVec3 normals[3], lsVec3 points[3], short featureWords[3],
                  double const& tolerance, double const& rA, double const& hA, double const& rB, double const& hB,
                  lsTransform const& bInA, int featuresA[3], int featuresB[3], int surfaceIndices[3]) {
  const lsVec3 axisB = {bInA.m[2][0], bInA.m[2][1], bInA.m[2][2]};
  const lsVec3 centreB = {bInA.m[3][0], bInA.m[3][1], bInA.m[3][2]};
  const lsVec3 S0 = {0.0, 0.0, -hA};
  const lsVec3 d1 = {0.0, 0.0, 2.0 * hA};
  const lsVec3 Q[2] = {lsv::along(centreB, -hB, axisB), lsv::along(centreB, hB, axisB)};
  const lsVec3 d2 = lsv::sub(Q[1], Q[0]);

  lsVec3 m;
  lsVec3::cross(d2, d1, m);
  const double m2 = lsv::dot(m, m);
  if (m2 > 0.0) {
    const lsVec3 w = lsv::sub(Q[0], S0);
    lsVec3 d1w, d2w;
    lsVec3::cross(d1, w, d1w);
    lsVec3::cross(d2, w, d2w);
    const double t = lsv::dot(m, d1w) / m2;
    const double s = lsv::dot(m, d2w) / m2;
    if (t >= 0.0 && t <= 1.0 && s >= 0.0 && s <= 1.0) {
      const lsVec3 P = lsv::along(Q[0], t, d2);
      const double L = std::hypot(P.x, P.y);
      lsVec3 n = L < 1e-7 ? lsv::scale(m, 1.0 / std::sqrt(m2)) : lsVec3{P.x / L, P.y / L, 0.0};
      const double separation = L - rA - rB;
      if (separation < 0.0) {
        separations[0] = separation;
        normals[0] = lsv::scale(n, -1.0);
        points[0] = {rA * n.x, rA * n.y, P.z};
        featureWords[0] = 0x0101;
        featuresA[0] = 0;
        featuresB[0] = 0;
        surfaceIndices[0] = 0;
        return 1;
      }
    }
  }

  int k = 0;
  double separation;
  lsVec3 normal, point;
  short word;
  for (int end = -1; end <= 1; end += 2) {
    lsVec3 endInB;
    bInA.inverseTransform(lsVec3{0.0, 0.0, end * hA}, endInB);
    int featureB, surface;
    if (!OverlapCapsuleSphere(separation, normal, point, word, tolerance, rB, hB, rA, endInB, featureB, surface))
      continue;
    // The point moves from B's surface onto A's end sphere; the normal turns to point at A.
    bInA.transform(lsv::along(point, -separation, normal), points[k]);
    bInA.transformWithoutTranslate(lsv::scale(normal, -1.0), normals[k]);
    separations[k] = separation;
    featureWords[k] = word;
    featuresA[k] = end;
    featuresB[k] = featureB;
    surfaceIndices[k] = surface;
    ++k;
  }
  if (k == 2) return 2;
  for (int end = 0; end < 2; ++end) {
    if (!OverlapCapsuleSideSphere(separation, normal, point, word, tolerance, rA, hA, rB, Q[end])) continue;
    // From B's end sphere onto A's side.
    points[k] = lsv::along(point, separation, normal);
    normals[k] = normal;
    separations[k] = separation;
    featureWords[k] = word;
    featuresA[k] = 0;
    featuresB[k] = end == 0 ? -1 : 1;
    surfaceIndices[k] = 0;
    ++k;
  }
  return k;
}

int QelcCapsuleCapsuleIntersect(QelcModelPair* pair, QelcIntersectResult* result) {
  QelcPairModels m{};
  if (!QelcPairBegin(__func__, pair, result, QelcCapsuleGetTypeId(), QelcCapsuleGetTypeId(), m)) return 0;
  const double rA = QelcCapsuleGetRadius(m.geometryA);
  const double hA = QelcCapsuleGetHalfLength(m.geometryA);
  const double rB = QelcCapsuleGetRadius(m.geometryB);
  const double hB = QelcCapsuleGetHalfLength(m.geometryB);
  const lsTransform& a = *m.transformA;
  lsTransform bInA;
  bInA.thisIsFirstThenInverseSecond(*m.transformB, a);

  double separations[3];
  lsVec3 normals[3], points[3];
  short words[3];
  int featuresA[3], featuresB[3], surfaces[3];
  const int k = OverlapCapCap(separations, normals, points, words, m.tolerance, rA, hA, rB, hB, bInA, featuresA,
                              featuresB, surfaces);
  if (k == 0) return 0;
  int answer;
  if (!QelcPairHasRoom(pair, result, answer)) return answer;

  QelcContact contacts[3] = {};
  for (int i = 0; i < k; ++i) {
    QelcContact& c = contacts[i];
    a.transform(points[i], c.position);
    a.transformWithoutTranslate(normals[i], c.normal);
    c.separation = separations[i];
    c.volume = 0.0;
    QelcPairSetFeatureWord(c, static_cast<uint16_t>(words[i]));
    c.surfaceIndex = static_cast<int16_t>(surfaces[i]);
    c.index1 = featuresA[i];
    c.index2 = featuresB[i];
  }
  result->normal = contacts[0].normal;
  result->contactCount = QelcContactSimplify(result->normal, contacts, k, result, nullptr, false);
  return result->contactCount > 0 ? 1 : 0;
}

// Both capsules bounded by (r, r, r + half length) along their own axes.
int QelcCapsuleCapsuleSafeTime(QelcModelPair* pair, double dt, QelcSafeTimeResult* result) {
  return QelcPairBoxBoundSafeTime(__func__, pair, dt, result, QelcCapsuleGetTypeId(), QelcCapsuleGetTypeId(),
                                  [](const QelcPairModels& m, double* hA, double* hB) {
                                    QelcPairRoundBound(QelcCapsuleGetRadius(m.geometryA),
                                                       QelcCapsuleGetHalfLength(m.geometryA), hA);
                                    QelcPairRoundBound(QelcCapsuleGetRadius(m.geometryB),
                                                       QelcCapsuleGetHalfLength(m.geometryB), hB);
                                  });
}

int QelcCapsuleCapsuleRegisterInteraction() {
  return QelcPairRegister(QelcCapsuleGetTypeId(), QelcCapsuleGetTypeId(), QelcCapsuleCapsuleIntersect,
                          QelcCapsuleCapsuleSafeTime);
}
