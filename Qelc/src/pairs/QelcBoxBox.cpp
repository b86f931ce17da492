// Box against box: a separating-axis test over fifteen axes picks the normal, the edges of each
// box clipped against the other give the candidate points (for boxes apart within the tolerance,
// with B moved into A first), and the contact reduction keeps the requested number. Everything
// is worked in A's frame.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>

#include "QelQuaternion.h"
#include "QelTransformUpdate.h"
#include "QelcBoxTriangleKernels.h"
#include "QelcContactSimplify.h"
#include "QelcPairsInternal.h"
#include "QelcPrimitivePairs.h"
#include "QelcPrimitives.h"
#include "QelcSegmentClip.h"
#include "lsVec3Math.h"

namespace {

// Room for the candidates: two points for each of the twelve edges of each box.
constexpr int kCandidateCapacity = 48;
// A rotation entry below this makes the axes perpendicular for the feature codes.
constexpr double kPerpendicular = 1e-4;

// The feature word of a face of one box against the other box: 2 for the face, and for the other
// box the count of its axes perpendicular to the face normal (2 face, 1 edge, 0 corner);
// entry(k) is the |R| entry of the other box's axis k and the face normal.
template <typename Entry>
short faceWord(bool faceIsA, Entry entry) {
  int perpendicular = 0;
  for (int k = 0; k < 3; ++k) perpendicular += entry(k) < kPerpendicular ? 1 : 0;
  return static_cast<short>(faceIsA ? (perpendicular << 8) | 2 : (2 << 8) | perpendicular);
}

lsVec3 asVec3(const double* v) { return {v[0], v[1], v[2]}; }

// L = e_i × (row j of R): the edge-edge axis of A's axis i and B's axis j, unnormalised.
lsVec3 edgeAxis(int i, const double (&R)[3][3], int j) {
  const lsVec3 e = {i == 0 ? 1.0 : 0.0, i == 1 ? 1.0 : 0.0, i == 2 ? 1.0 : 0.0};
  lsVec3 L;
  lsVec3::cross(e, lsVec3{R[j][0], R[j][1], R[j][2]}, L);
  return L;
}

// How far p + u·d, u >= 0 (d a unit direction), runs before it leaves the box of half extents h
// that holds p: the nearest exit over the slabs the direction crosses (a point of the clipping is
// inside already). A slab the direction runs along within kPerpendicular is not crossed: over the
// runs that matter (at most the shift, a few tolerances) it moves less than kPerpendicular times
// that across it, while a point of the clipping that lies on its boundary (the corners of two
// faces whose edges are flush, as in a row of touching boxes) would leave through it at once
// under a tilt of a few microradians, and so get a gap of up to the shift where there is none.
double runInside(const lsVec3& p, const lsVec3& d, const lsVec3& h) {
  const double pk[3] = {p.x, p.y, p.z}, dk[3] = {d.x, d.y, d.z}, hk[3] = {h.x, h.y, h.z};
  double run = DBL_MAX;
  for (int k = 0; k < 3; ++k) {
    if (std::fabs(dk[k]) <= kPerpendicular) continue;
    run = std::min(run, (std::copysign(hk[k], dk[k]) - pk[k]) / dk[k]);
  }
  return std::max(run, 0.0);
}

// Boxes apart by a gap in [0, tol] have no edge in the other box, so the candidates are clipped
// with B moved by `shift` along the normal n (from B towards A) into A. A point of B (A's face
// code 2 in its word's low byte) goes back with B; a point of A stays. Either way its gap is the
// shift less how far it runs inside the other box along the way B came: a point of B along −n
// in A, a point of A along n in the moved B.
void gapOfCandidate(lsVec3& point, double& gap, short word, const lsTransform& movedB, const lsVec3& hA,
                    const lsVec3& hB, const lsVec3& n, double shift) {
  if ((word & 0xFF) == 2) {
    gap = shift - runInside(point, lsv::scale(n, -1.0), hA);
    point = lsv::along(point, -shift, n);
    return;
  }
  lsVec3 inB, nInB;
  movedB.inverseTransform(point, inB);
  movedB.inverseTransformWithoutTranslate(n, nInB);
  gap = shift - runInside(inB, nInB, hB);
}

}  // namespace

// R[j][i] = B's axis j · A's axis i, t = B's centre, all in A's frame; |R| = absR.
//   A's face i:  s = |t_i| - (hA_i + Σ_j hB_j |R_ji|)
//   B's face j:  d = t · R_j,  s = |d| - (hB_j + Σ_i hA_i |R_ji|)
//   edge (i, j): L = e_i × R_j with |L|² = q = 1 - R_ji²,
//                s = |t·L| - rA - rB,  rA = hA_i1 |R_j,i2| + hA_i2 |R_j,i1|,
//                rB = hB_j1 |R_j2,i| + hB_j2 |R_j1,i|   (i1, i2 and j1, j2 the other two axes),
//                compared as s/√q without a root: squared, against q.
bool overlapOBBs(double& separation, lsVec3& normal, double& offset, short& featureWord, double const& tolerance,
                 lsVec3 const& hA, lsVec3 const& hB, lsTransform const& bInA, double, unsigned char& axisCode) {
  const double a[3] = {hA.x, hA.y, hA.z};
  const double b[3] = {hB.x, hB.y, hB.z};
  const double t[3] = {bInA.m[3][0], bInA.m[3][1], bInA.m[3][2]};
  double R[3][3], absR[3][3];
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) {
      R[j][i] = bInA.m[j][i];
      absR[j][i] = std::fabs(R[j][i]);
    }
  const double tol = tolerance;
  const double edgeReject = 10.0 * tol * tol;  // edge axes reject beyond √10·tol

  double best = -DBL_MAX;
  double remembered = 0.0;  // t_i, d or t·L of the chosen axis: its sign orients the normal
  axisCode = 15;

  for (int i = 0; i < 3; ++i) {
    const double s = std::fabs(t[i]) - (a[i] + b[0] * absR[0][i] + b[1] * absR[1][i] + b[2] * absR[2][i]);
    if (s > best) {
      if (s > tol) return false;
      best = s;
      axisCode = static_cast<unsigned char>(12 + i);
      offset = -a[i];
      remembered = t[i];
    }
  }
  for (int j = 0; j < 3; ++j) {
    const double d = t[0] * R[j][0] + t[1] * R[j][1] + t[2] * R[j][2];
    const double s = std::fabs(d) - (b[j] + a[0] * absR[j][0] + a[1] * absR[j][1] + a[2] * absR[j][2]);
    if (s > best) {
      if (s > tol) return false;
      best = s;
      axisCode = static_cast<unsigned char>(4 * j + 3);
      offset = b[j] - std::fabs(d);
      remembered = d;
    }
  }
  // The edge axes compare s/√q in squared form against the best so far, kept as sBest/√qBest
  // (qBest = 1 for a face axis); the root is taken once, for the edge axis finally chosen.
  double sBest = best, qBest = 1.0, tLBest = 0.0, rBBest = 0.0;
  for (int j = 0; j < 3; ++j) {
    const int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
    for (int i = 0; i < 3; ++i) {
      const int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
      const double q = 1.0 - R[j][i] * R[j][i];
      if (q <= edgeReject) continue;  // parallel edges
      const lsVec3 L = edgeAxis(i, R, j);
      const double tL = t[0] * L.x + t[1] * L.y + t[2] * L.z;
      const double rA = a[i1] * absR[j][i2] + a[i2] * absR[j][i1];
      const double rB = b[j1] * absR[j2][i] + b[j2] * absR[j1][i];
      const double s = std::fabs(tL) - rA - rB;
      bool take;
      if (s >= 0.0) {
        if (s * s > q * edgeReject) return false;
        take = sBest < 0.0 || s * s * qBest > sBest * sBest * q;
      } else {
        take = sBest < 0.0 && sBest * sBest * q > s * s * qBest;
      }
      if (!take) continue;
      sBest = s;
      qBest = q;
      tLBest = tL;
      rBBest = rB;
      axisCode = static_cast<unsigned char>(4 * j + i);
    }
  }
  const bool edge = axisCode < 12 && (axisCode & 3) != 3;
  const double root = edge ? std::sqrt(qBest) : 1.0;
  if (edge) {
    best = sBest / root;
    offset = (rBBest - std::fabs(tLBest)) / root;
    remembered = tLBest;
  }

  if (axisCode == 15) return false;  // no axis could be measured (a transform that is not finite)
  separation = best;
  const int lo = axisCode & 3, hi = axisCode >> 2;
  if (lo == 3) {  // face hi of B: its axis, turned towards A
    const double sign = remembered > 0.0 ? -1.0 : 1.0;
    normal = {sign * R[hi][0], sign * R[hi][1], sign * R[hi][2]};
    featureWord = faceWord(false, [&](int i) { return absR[hi][i]; });
  } else if (hi == 3) {  // face lo of A: from B towards A
    const double sign = remembered >= 0.0 ? -1.0 : 1.0;
    normal = {lo == 0 ? sign : 0.0, lo == 1 ? sign : 0.0, lo == 2 ? sign : 0.0};
    featureWord = faceWord(true, [&](int j) { return absR[j][lo]; });
  } else {  // edge lo of A with edge hi of B: L / √q with L·t < 0
    const lsVec3 L = edgeAxis(lo, R, hi);
    const double scale = (remembered > 0.0 ? -1.0 : 1.0) / root;
    normal = lsv::scale(L, scale);
    featureWord = 0x0101;
  }
  return true;
}

// B's edges against A, then A's edges against B taken back into A's frame with the roles turned:
// A's corners in B (surface 1 of that clip) lie on A, the first model (surface 0), and the two
// bytes of each word change places (0x0102 -> 0x0201, 0x0002 -> 0x0200).
void BoxBoxIntersect(lsVec3*& cursor, lsTransform const& bInA, lsVec3 const& hA, lsVec3 const& hB, double tolerance,
                     int* surfaceIndices, short* featureWords) {
  int* surfaces = surfaceIndices;
  short* words = featureWords;
  BoxEdgeBoxIntersect(cursor, bInA, hA, hB, tolerance, surfaces, words);

  // A in B's frame: rows = A's axes seen from B (the transposed rotation), translation = A's
  // centre seen from B, -(t · R_j) along B's axis j.
  lsTransform aInB;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) aInB.m[i][j] = bInA.m[j][i];
    aInB.m[i][3] = 0.0;
  }
  lsVec3 back;
  bInA.inverseTransformWithoutTranslate(lsVec3{bInA.m[3][0], bInA.m[3][1], bInA.m[3][2]}, back);
  aInB.m[3][0] = -back.x;
  aInB.m[3][1] = -back.y;
  aInB.m[3][2] = -back.z;
  aInB.m[3][3] = 1.0;

  lsVec3 local[kCandidateCapacity / 2];
  int localSurfaces[kCandidateCapacity / 2];
  short localWords[kCandidateCapacity / 2];
  lsVec3* p = local;
  int* s = localSurfaces;
  short* w = localWords;
  BoxEdgeBoxIntersect(p, aInB, hB, hA, tolerance, s, w);
  for (long k = 0; k < p - local; ++k) {
    bInA.transform(local[k], *cursor++);
    *surfaces++ = localSurfaces[k] == 1 ? 0 : localSurfaces[k];
    const auto word = static_cast<uint16_t>(localWords[k]);
    *words++ = static_cast<short>(((word & 0xFF) << 8) | (word >> 8));
  }
}

int QelcBoxBoxIntersect(QelcModelPair* pair, QelcIntersectResult* result) {
  QelcPairModels m;
  if (!QelcPairBegin(__func__, pair, result, QelcBoxGetTypeId(), QelcBoxGetTypeId(), m)) return 0;
  const lsVec3 hA = asVec3(QelcBoxGetRadii(m.geometryA));
  const lsVec3 hB = asVec3(QelcBoxGetRadii(m.geometryB));
  lsTransform bInA;
  bInA.thisIsFirstThenInverseSecond(*m.transformB, *m.transformA);

  double separation, offset;
  lsVec3 normal;
  short word;
  unsigned char code;
  if (!overlapOBBs(separation, normal, offset, word, m.tolerance, hA, hB, bInA, m.tolerance, code)) return 0;
  int answer;
  if (!QelcPairHasRoom(pair, result, answer)) return answer;

  // Apart within the tolerance: B is clipped moved 2·tol into A (no further than A's smallest
  // half extent past touching), so that every feature within the tolerance is at least tol deep
  // there and the crossings that moving makes (2·tol apart) drop out below.
  const bool apart = separation >= 0.0 && separation <= m.tolerance;
  const double shift =
      apart ? std::min(2.0 * m.tolerance, separation + std::min({hA.x, hA.y, hA.z, hB.x, hB.y, hB.z})) : 0.0;
  lsTransform clipped = bInA;
  clipped.m[3][0] += shift * normal.x;
  clipped.m[3][1] += shift * normal.y;
  clipped.m[3][2] += shift * normal.z;

  lsVec3 points[kCandidateCapacity];
  int surfaces[kCandidateCapacity];
  short words[kCandidateCapacity];
  lsVec3* end = points;
  BoxBoxIntersect(end, clipped, hA, hB, m.tolerance, surfaces, words);
  lsVec3 worldNormal;
  m.transformA->transformWithoutTranslate(normal, worldNormal);
  result->normal = worldNormal;

  // A face of A measures heights over that face towards B; the other axes over B's supporting
  // plane towards A, along the normal.
  const double sign = (code >> 2) == 3 ? -1.0 : 1.0;
  QelcContact candidates[kCandidateCapacity];
  int count = 0;
  for (long k = 0; k < end - points; ++k) {
    lsVec3 point = points[k];
    double gap = 0.0;
    if (apart) {
      gapOfCandidate(point, gap, words[k], clipped, hA, hB, normal, shift);
      if (!(gap <= m.tolerance)) continue;
    }
    QelcContact& c = candidates[count++];
    m.transformA->transform(point, c.position);
    c.normal = worldNormal;
    c.separation = apart ? gap : sign * (lsv::dot(point, normal) - offset);
    c.volume = 0.0;
    QelcPairSetFeatureWord(c, static_cast<uint16_t>(words[k]));
    c.surfaceIndex = static_cast<int16_t>(surfaces[k]);
    c.index1 = 0;
    c.index2 = 0;
    c.modelA = nullptr;
    c.modelB = nullptr;
  }
  if (count == 0) return 0;
  result->contactCount = QelcContactSimplify(worldNormal, candidates, count, result, nullptr, true);
  return 1;
}

// Over one sub-interval of length h the boxes only translate: B's centre relative to A's runs
// from d0 to d1 = d0 + (vB - vA)·h. On an axis L (A's axes, B's axes, their nine cross
// products, unnormalised) the two boxes reach r = Σ hA_i |L·A_i| + Σ hB_j |L·B_j| and their
// centres are p(t) = L·d0 + (t/h)(L·d1 - L·d0) apart: apart over the whole interval when p0 and
// p1 lie beyond r on one side; else an axis that separated them at the start stops doing so at
// t = (r - p0)·h/(p1 - p0) (or -(r + p0)·h/(p1 - p0) on the negative side), and the latest
// such t is the earliest time at which they can meet.
int MovingBoxBoxIntersect(double const* hA, lsTransform const* poseA, lsVec3 const& vA, double const* hB,
                          lsTransform const* poseB, lsVec3 const& vB, double h, double& hitTime, lsVec3&) {
  hitTime = 0.0;
  const lsVec3 d0 = {poseB->m[3][0] - poseA->m[3][0], poseB->m[3][1] - poseA->m[3][1], poseB->m[3][2] - poseA->m[3][2]};
  const lsVec3 d1 = lsv::along(d0, h, lsv::sub(vB, vA));
  lsVec3 axesA[3], axesB[3];
  for (int k = 0; k < 3; ++k) {
    axesA[k] = asVec3(poseA->m[k]);
    axesB[k] = asVec3(poseB->m[k]);
  }
  auto separatedThroughout = [&](const lsVec3& L) {
    double r = 0.0;
    for (int k = 0; k < 3; ++k)
      r += hA[k] * std::fabs(lsv::dot(L, axesA[k])) + hB[k] * std::fabs(lsv::dot(L, axesB[k]));
    const double p0 = lsv::dot(L, d0), p1 = lsv::dot(L, d1);
    double t;
    if (p0 > r) {
      if (p1 > r) return true;
      t = (r - p0) * h / (p1 - p0);
    } else if (p0 < -r) {
      if (p1 < -r) return true;
      t = -(r + p0) * h / (p1 - p0);
    } else {
      return false;
    }
    if (t > hitTime) hitTime = t;
    return false;
  };
  for (int k = 0; k < 3; ++k)
    if (separatedThroughout(axesA[k]) || separatedThroughout(axesB[k])) return 0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      lsVec3 L;
      lsVec3::cross(axesA[i], axesB[j], L);
      if (separatedThroughout(L)) return 0;
    }
  return 1;
}

namespace {

// Each sub-interval turns the two boxes together by at most this many radians.
constexpr double kTurnPerSubInterval = 0.2;

// The number of sub-intervals for the summed angular speed w over dt, in [1, cap]; 0 when no
// count bounds the turn (w not finite).
double subIntervalCount(double w, double dt) {
  const double n = std::floor(w * dt / kTurnPerSubInterval) + 1.0;
  if (!std::isfinite(n)) return 0.0;
  return std::clamp(n, 1.0, static_cast<double>(std::max<int64_t>(QelcGetFastMovingMaxIterations(), 1)));
}

bool finite3(const lsVec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The box's pose: the model's, moved to the box's centre c in the model frame (null: the origin).
lsTransform boxAbout(const lsTransform& model, const double* c) {
  if (!c) return model;
  lsTransform box = model;
  lsVec3 centre;
  model.transform(lsVec3{c[0], c[1], c[2]}, centre);
  box.m[3][0] = centre.x, box.m[3][1] = centre.y, box.m[3][2] = centre.z;
  return box;
}

}  // namespace

// The step is cut into n sub-intervals of h = dt/n. Over sub-interval k both boxes translate from
// their poses at k·h (the start poses moved by the whole motion, turning about the centre of
// mass) at their linear velocities; the first sub-interval in which they may meet gives the
// time k·h + hit. Speeds that are not finite (a NaN, or one whose square overflows) bound
// nothing: the pair may touch at once.
int QelcBoxBoxSafeTimeExt(QelcModelPair* pair, double dt, double* hA, double* hB, QelcSafeTimeResult* result) {
  QEL_REFUSE_IF(pair && result && (!hA || !hB), 0, "Half extents are null.\n");
  QelcPairModels m{};
  if (!QelcPairSafeTimeBegin(__func__, pair, dt, result, -1, -1, m)) return 0;
  return QelcPairBoxBoxSafeTimeCentred(m, dt, hA, nullptr, hB, nullptr, result);
}

int QelcPairBoxBoxSafeTimeCentred(const QelcPairModels& m, double dt, const double* hA, const double* cA,
                                  const double* hB, const double* cB, QelcSafeTimeResult* result) {
  result->time = dt;
  const lsVec3 vA = QelcPairVelocity(QelcModelGetLinearVelocityPtr(m.a));
  const lsVec3 vB = QelcPairVelocity(QelcModelGetLinearVelocityPtr(m.b));
  const lsVec3 wA = QelcPairVelocity(QelcModelGetAngularVelocityPtr(m.a));
  const lsVec3 wB = QelcPairVelocity(QelcModelGetAngularVelocityPtr(m.b));
  const double n = finite3(vA) && finite3(vB) ? subIntervalCount(lsv::length(wA) + lsv::length(wB), dt) : 0.0;
  if (n < 1.0) {
    result->time = 0.0;
    return 1;
  }
  const auto count = static_cast<int64_t>(n);
  const double h = dt / n;
  lsTransform poseA = *m.transformA, poseB = *m.transformB;
  double qA[4], qB[4];
  if (count > 1) {
    QelQuaternionFromTM(qA, &m.transformA->m[0][0]);
    QelQuaternionFromTM(qB, &m.transformB->m[0][0]);
  }
  const double wAv[3] = {wA.x, wA.y, wA.z}, wBv[3] = {wB.x, wB.y, wB.z};
  const double vAv[3] = {vA.x, vA.y, vA.z}, vBv[3] = {vB.x, vB.y, vB.z};
  for (int64_t k = 0; k < count; ++k) {
    double hit;
    lsVec3 unused;
    const lsTransform boxA = boxAbout(poseA, cA), boxB = boxAbout(poseB, cB);
    if (MovingBoxBoxIntersect(hA, &boxA, vA, hB, &boxB, vB, h, hit, unused)) {
      result->time = static_cast<double>(k) * h + hit;
      return 1;
    }
    if (k + 1 < count) {
      const double t = static_cast<double>(k + 1) * h;
      QelMatrix4TMUpdateFromVelocitiesAroundCOM(&poseA.m[0][0], vAv, wAv, &m.transformA->m[0][0], qA,
                                                m.a->comOffset, t);
      QelMatrix4TMUpdateFromVelocitiesAroundCOM(&poseB.m[0][0], vBv, wBv, &m.transformB->m[0][0], qB,
                                                m.b->comOffset, t);
    }
  }
  return 0;
}

int QelcBoxBoxSafeTime(QelcModelPair* pair, double dt, QelcSafeTimeResult* result) {
  return QelcPairBoxBoundSafeTime(__func__, pair, dt, result, QelcBoxGetTypeId(), QelcBoxGetTypeId(),
                                  [](const QelcPairModels& m, double* hA, double* hB) {
                                    const double* a = QelcBoxGetRadii(m.geometryA);
                                    const double* b = QelcBoxGetRadii(m.geometryB);
                                    for (int k = 0; k < 3; ++k) hA[k] = a[k], hB[k] = b[k];
                                  });
}

int QelcBoxBoxRegisterInteraction() {
  return QelcPairRegister(QelcBoxGetTypeId(), QelcBoxGetTypeId(), QelcBoxBoxIntersect, QelcBoxBoxSafeTime);
}
