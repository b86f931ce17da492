// A cylinder against a capsule: the capsule's end spheres by the cylinder-sphere decision, an
// axis crossing beside the cylinder's side directly, else the straight part as a second
// cylinder by the cylinder-pair test.
#include <ZyMath/Vector3T.h>

#include <cmath>

#include "QelcContactSimplify.h"
#include "QelcPairsInternal.h"
#include "QelcPrimitivePairs.h"
#include "QelcPrimitives.h"
#include "lsVec3Math.h"

// The cylinder-sphere decision on the outside vector type, point on the sphere. Unlike the
// lsVec3 form it leaves its word also when it answers no contact: an end face beyond tol writes
// the end-face normal, 0x0302 and side radius 0, a rim beyond tol writes 0x0301; only a side
// beyond or at tol writes nothing.
template <class S, class V>
bool OverlapCylSphere(S& separation, ZyMath::Vector3T<V>& normal, ZyMath::Vector3T<V>& point, short& featureWord,
                      S& sideRadius, S const& tol, S const& r, S const& h, S const& rs,
                      ZyMath::Vector3T<V> const& centre) {
  const lsVec3 c = {centre[0], centre[1], centre[2]};
  lsVec3 n, p;
  short word = featureWord;
  double side = sideRadius;
  double sep;
  const bool touching = OverlapCylSphere(sep, n, p, word, side, tol, r, h, rs, c);
  separation = sep;
  if (touching) {
    normal = {n.x, n.y, n.z};
    point = {p.x, p.y, p.z};
    featureWord = word;
    sideRadius = side;
    return true;
  }
  const double cap = std::fabs(c.z) - rs - h;
  if (!(cap <= tol)) {
    normal = {0.0, 0.0, c.z > 0.0 ? -1.0 : 1.0};
    featureWord = 0x0302;
    sideRadius = 0.0;
  } else if (sep != std::hypot(c.x, c.y) - r - rs) {
    featureWord = 0x0301;
  }
  return false;
}

namespace {

using lsv::cross;
using lsv::row;

// One end sphere (centre e, beyond the plane across the axis through e within tol): its contact
// moved onto the cylinder's surface into slot k.
bool endSphere(double* separations, lsVec3* normals, lsVec3* positions, int* surfaces, int* features, int k,
               short& word, double tol, double rC, double hC, double rP, const lsVec3& e, const lsVec3& a,
               int feature) {
  double separation, sideRadius = 0.0;
  ZyMath::Vector3T<double> n, p;
  if (!OverlapCylSphere<double, double>(separation, n, p, word, sideRadius, tol, rC, hC, rP, {e.x, e.y, e.z}))
    return false;
  const lsVec3 normal = {n[0], n[1], n[2]}, point = {p[0], p[1], p[2]};
  const double along = lsv::dot(lsv::sub(point, e), a);
  if (feature < 0 ? !(along <= tol) : !(along >= -tol)) return false;
  separations[k] = separation;
  normals[k] = normal;
  positions[k] = lsv::along(point, separation, normal);
  surfaces[k] = 0;
  features[k] = feature;
  return true;
}

}  // namespace

int OverlapCylCap(double* separations, lsVec3* normals, lsVec3* positions, int* surfaces, short& featureWord,
                  double const& tol, double const& rC, double const& hC, double const& rP, double const& hP,
                  lsTransform const& T, int* capsuleFeatures) {
  const lsVec3 a = row(T, 2), t = row(T, 3);
  const lsVec3 eMinus = lsv::along(t, -hP, a), ePlus = lsv::along(t, hP, a);
  int k = 0;
  if (endSphere(separations, normals, positions, surfaces, capsuleFeatures, 0, featureWord, tol, rC, hC, rP, eMinus,
                a, -1))
    k = 1;
  if (endSphere(separations, normals, positions, surfaces, capsuleFeatures, k, featureWord, tol, rC, hC, rP, ePlus, a,
                +1)) {
    if (k == 1) return 2;  // both ends touch: they stand for the straight part
    k = 1;
  }
  // The capsule's axis e- + s·D against the cylinder's (0, 0, -hC) + u·A.
  const lsVec3 D = lsv::sub(ePlus, eMinus), A = {0.0, 0.0, 2.0 * hC};
  const lsVec3 w = lsv::sub(eMinus, lsVec3{0.0, 0.0, -hC});
  const lsVec3 c = cross(D, A);
  const double cc = lsv::dot(c, c);
  if (!(cc > 0.0)) return k;  // parallel axes: the end spheres stand for the capsule
  const double s = lsv::dot(cross(A, w), c) / cc;
  if (s >= 0.0 && s <= 1.0) {
    const double u = lsv::dot(cross(D, w), c) / cc;
    if (u >= 0.0 && u <= 1.0) {
      // The axes cross within both segments: the side decides, strictly overlapping only.
      const lsVec3 P = lsv::along(eMinus, s, D);
      const double L = std::hypot(P.x, P.y);
      const lsVec3 n = L > 0.0 ? lsVec3{P.x / L, P.y / L, 0.0} : lsVec3{P.x, P.y, 0.0};
      const double separation = L - (rC + rP);
      if (L > 0.0 && separation < 0.0) {
        separations[k] = separation;
        positions[k] = {rC * n.x, rC * n.y, P.z};
        normals[k] = {-n.x, -n.y, 0.0};
        surfaces[k] = 0;
        capsuleFeatures[k] = 0;
        return k + 1;
      }
      return k;
    }
  }
  double separation, offset;
  lsVec3 normal;
  lsVec3* cursor = positions + k;
  if (!SubOverlapCylCap(separation, normal, offset, cursor, surfaces + k, featureWord, tol, rC, hC, rP, hP, T))
    return k;
  const int n = static_cast<int>(cursor - positions);
  for (int i = k; i < n; ++i) {
    normals[i] = normal;
    separations[i] = lsv::dot(normal, positions[i]) - offset;
    capsuleFeatures[i] = 0;
    if (surfaces[i] == 1) {
      // From the capsule's surface onto the cylinder's.
      positions[i] = lsv::along(positions[i], separations[i], normal);
      surfaces[i] = 0;
    } else if (surfaces[i] == -2) {
      separations[i] = 0.0;
    }
  }
  return n;
}

namespace {
constexpr int kCylCapCandidates = 32;
}  // namespace

int QelcCylinderCapsuleIntersect(QelcModelPair* pair, QelcIntersectResult* result) {
  QelcPairModels m{};
  if (!QelcPairBegin(__func__, pair, result, QelcCylinderGetTypeId(), QelcCapsuleGetTypeId(), m)) return 0;
  lsTransform T;
  T.thisIsFirstThenInverseSecond(*m.transformB, *m.transformA);
  double separations[kCylCapCandidates];
  lsVec3 normals[kCylCapCandidates], positions[kCylCapCandidates];
  int surfaces[kCylCapCandidates], features[kCylCapCandidates];
  short word = 0;
  const double rC = QelcCylinderGetRadius(m.geometryA), hC = QelcCylinderGetHalfHeight(m.geometryA);
  const double rP = QelcCapsuleGetRadius(m.geometryB), hP = QelcCapsuleGetHalfLength(m.geometryB);
  const int count = OverlapCylCap(separations, normals, positions, surfaces, word, m.tolerance, rC, hC, rP, hP, T,
                                  features);
  if (count == 0) return 0;
  int answer;
  if (!QelcPairHasRoom(pair, result, answer)) return answer;
  // Every candidate has its place: the buffer holds as many as the overlap test can return.
  QelcContact contacts[kCylCapCandidates] = {};
  int n = 0;
  for (int i = 0; i < count; ++i) {
    if (surfaces[i] == -2) continue;
    QelcContact& c = contacts[n++];
    m.transformA->transform(positions[i], c.position);
    m.transformA->transformWithoutTranslate(normals[i], c.normal);
    c.separation = separations[i];
    c.volume = 0.0;
    QelcPairSetFeatureWord(c, static_cast<uint16_t>(word));
    c.surfaceIndex = static_cast<int16_t>(surfaces[i]);
    c.index1 = 0;
    c.index2 = features[i];
  }
  result->normal = contacts[0].normal;
  result->contactCount = QelcContactSimplify(result->normal, contacts, n, result, nullptr, false);
  return result->contactCount > 0 ? 1 : 0;
}

// The cylinder bounded by (r, r, r + half height), the capsule by (r, r, r + half length).
int QelcCylinderCapsuleSafeTime(QelcModelPair* pair, double dt, QelcSafeTimeResult* result) {
  return QelcPairBoxBoundSafeTime(__func__, pair, dt, result, QelcCylinderGetTypeId(), QelcCapsuleGetTypeId(),
                                  [](const QelcPairModels& m, double* hA, double* hB) {
                                    QelcPairRoundBound(QelcCylinderGetRadius(m.geometryA),
                                                       QelcCylinderGetHalfHeight(m.geometryA), hA);
                                    QelcPairRoundBound(QelcCapsuleGetRadius(m.geometryB),
                                                       QelcCapsuleGetHalfLength(m.geometryB), hB);
                                  });
}

int QelcCylinderCapsuleRegisterInteraction() {
  return QelcPairRegister(QelcCylinderGetTypeId(), QelcCapsuleGetTypeId(), QelcCylinderCapsuleIntersect,
                          QelcCylinderCapsuleSafeTime);
}
