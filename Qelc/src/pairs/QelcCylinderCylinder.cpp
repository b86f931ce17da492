// Two cylinders: the largest separation over a fixed list of directions decides the normal; a
// few segments of each cylinder clipped against the other give the points, or, where the rims
// come closest, the nearest rim points found by minimisation give one.
#include <cmath>

#include "IxCylinderCylinderData.h"
#include "QelcContactSimplify.h"
#include "QelcPairsInternal.h"
#include "QelcPrimitivePairs.h"
#include "QelcPrimitives.h"
#include "QelcSegmentClip.h"
#include "ZyFunctionMinimization.h"
#include "lsVec3Math.h"

const int cylHit1 = -1;
const int cylHit2 = -1;
const int planeHit1 = 1;
const int planeHit2 = 0;

namespace {

constexpr double kTiny2 = 1e-15;  // squared lengths below this have no direction

using lsv::cross;
using lsv::row;

// v normalised when its squared length exceeds the threshold.
bool unit(lsVec3& v) {
  const double l2 = lsv::length2(v);
  if (!(l2 > kTiny2)) return false;
  v = lsv::scale(v, 1.0 / std::sqrt(l2));
  return true;
}

// The winning direction and what the point generator needs for it.
struct Best {
  double separation;
  double offset;
  int code;
  lsVec3 normal;  // signed: from B towards A
  lsVec3 a1, a2, b1, b2;
  bool perpA = false, perpB = false;  // take CylPerpAndPara with the normal for A's or B's directions
  lsVec3 mid;                         // the rim-to-rim point
};

struct Core {
  double tol, rA, hA, rB, hB;
  lsVec3 xB, yB, zB, t;
  bool capsuleB;
  Best best{};
  double lastSeparation = 0.0, lastOffset = 0.0;

  // The sign rule: -n when n·t > 0.
  lsVec3 signedNormal(const lsVec3& n) const { return lsv::dot(n, t) > 0.0 ? lsv::scale(n, -1.0) : n; }

  // false when this direction separates the shapes beyond tol.
  bool consider(double separation, double offset, int code, const lsVec3& n, Best& candidate) {
    lastSeparation = separation, lastOffset = offset;
    if (separation > tol) return false;
    if (separation > best.separation) {
      candidate.separation = separation;
      candidate.offset = offset;
      candidate.code = code;
      candidate.normal = signedNormal(n);
      best = candidate;
    }
    return true;
  }
};

// Support of A along unit n: hA |n.z| + rA |n_xy|; of B: hB |zB·n| + rB √(1 - (zB·n)²).
double supportA(const Core& k, const lsVec3& n) {
  const double xy2 = n.x * n.x + n.y * n.y;
  return k.hA * std::fabs(n.z) + (xy2 < kTiny2 ? 0.0 : k.rA * std::sqrt(xy2));
}
double supportB(const Core& k, const lsVec3& n) {
  lsVec3 v = cross(n, k.zB);
  const double z = std::fabs(lsv::dot(k.zB, n));
  if (!unit(v)) return k.hB * z;
  return k.hB * z + k.rB * std::fabs(lsv::dot(n, cross(v, k.zB)));
}

// The rims that come closest: the nearest points of the circles, when each end centre lies
// outside the other cylinder's slab by more than its tilted rim reaches.
bool rimToRim(Core& k, bool& decided) {
  decided = false;
  int bi = 0, bj = 0;
  double bestD2 = INFINITY;
  for (int j = 0; j < 2; ++j)
    for (int i = 0; i < 2; ++i) {
      const lsVec3 cB = lsv::along(k.t, j ? k.hB : -k.hB, k.zB);
      const lsVec3 d = lsv::sub(cB, lsVec3{0.0, 0.0, i ? k.hA : -k.hA});
      const double d2 = lsv::length2(d);
      if (d2 < bestD2) bestD2 = d2, bi = i, bj = j;
    }
  const double zA = (2 * bi - 1) * k.hA, hBs = (2 * bj - 1) * k.hB;
  const lsVec3 cB = lsv::along(k.t, hBs, k.zB);
  const double bz = k.zB.z;
  const double sine = std::sqrt(std::fmax(0.0, 1.0 - bz * bz));
  const double e = lsv::dot(k.zB, lsv::sub(lsVec3{0.0, 0.0, zA}, k.t));
  if (!(std::fabs(cB.z) >= k.hA && std::fabs(cB.z - zA) >= sine * k.rB && std::fabs(e) >= k.hB &&
        std::fabs(e - hBs) >= sine * k.rA))
    return true;
  const lsVec3 d = lsv::sub(cB, lsVec3{0.0, 0.0, zA});
  IxCylinderCylinderData data{{d.x, d.y, lsv::dot(d, k.xB), lsv::dot(d, k.yB), k.xB.x, k.yB.x, k.xB.y, k.yB.y, k.rA,
                               k.rB}};
  double x[2] = {0.0, 0.0};
  ZyMath::FunctionMinimization::fnMinNd<2>(
      x, 0.001, 0.001, [&data](const double* v) { return data.EndCapMin(v); },
      [&data](double* g, const double* v) { data.EndCapMinGrad(g, v); });
  const lsVec3 pA = {k.rA * std::cos(x[0]), k.rA * std::sin(x[0]), zA};
  const lsVec3 pB =
      lsv::along(lsv::along(cB, k.rB * std::cos(x[1]), k.xB), k.rB * std::sin(x[1]), k.yB);
  lsVec3 n = lsv::sub(pB, pA);
  if (!unit(n)) return true;
  const double sB = supportB(k, n);
  const double separation = std::fabs(lsv::dot(n, k.t)) - (supportA(k, n) + sB);
  if (separation > k.best.separation) {
    Best c{};
    c.mid = lsv::scale(lsv::add(pA, pB), 0.5);
    if (!k.consider(separation, sB - std::fabs(lsv::dot(n, k.t)), 4 * bj + bi, n, c)) return false;
    decided = true;
  }
  return true;
}

// Tests the directions in order; false as soon as one separates beyond tol (the separation and
// offset of that one are left in k.last...).
bool separatingDirections(Core& k) {
  const lsVec3 zA = {0.0, 0.0, 1.0};
  const lsVec3& zB = k.zB;
  const lsVec3& t = k.t;
  const double bx = zB.x, by = zB.y, bz = zB.z;
  const bool parallel = !(bx * bx + by * by >= kTiny2);
  const double s = parallel ? 0.0 : std::sqrt(bx * bx + by * by);

  // A's axis.
  {
    Best c{};
    if (!parallel) {
      c.b2 = {by / s, -bx / s, 0.0};
      c.b1 = cross(c.b2, zB);
    } else {
      c.b2 = {0.0, 1.0, 0.0};
      c.b1 = {1.0, 0.0, 0.0};
    }
    CylPerpAndPara(c.a1, c.a2, zA, zB, t);
    const double sep = std::fabs(t.z) - (k.hA + k.hB * std::fabs(bz) + k.rB * s);
    k.best.separation = -INFINITY;
    if (!k.consider(sep, -k.hA - sep, 12, zA, c)) return false;
  }
  // B's axis: with a capsule core it only rejects.
  {
    Best c{};
    if (!parallel) {
      c.a1 = {bx / s, by / s, 0.0};
      c.a2 = {-by / s, bx / s, 0.0};
    } else {
      c.a1 = k.xB;
      c.a2 = k.yB;
    }
    CylPerpAndPara(c.b1, c.b2, zB, zA, t);
    const double zt = lsv::dot(zB, t);
    const double sep = std::fabs(zt) - (k.hB + k.hA * std::fabs(bz) + k.rA * std::fabs(lsv::dot(zB, c.a1)));
    if (k.capsuleB) {
      if (sep > k.tol) {
        k.lastSeparation = k.best.separation, k.lastOffset = k.best.offset;
        return false;
      }
    } else if (!k.consider(sep, k.hB - std::fabs(zt), 3, zB, c)) {
      return false;
    }
  }
  // The common perpendicular of the axes, or across both towards B for parallel ones.
  {
    lsVec3 n = parallel ? lsVec3{t.x, t.y, 0.0} : lsVec3{-by / s, bx / s, 0.0};
    if (!parallel || unit(n)) {
      Best c{};
      CylPerpAndPara(c.a1, c.a2, zA, zB, t);
      CylPerpAndPara(c.b1, c.b2, zB, zA, t);
      const double sep = std::fabs(lsv::dot(n, t)) - (k.rA + k.rB);
      if (!k.consider(sep, -k.rA - sep, 10, n, c)) return false;
    }
  }
  // B's end centre nearer to A's axis.
  const lsVec3 c = bx * t.x + by * t.y <= 0.0 ? lsv::along(t, k.hB, zB) : lsv::along(t, -k.hB, zB);
  // A's side towards that end centre.
  if (std::fabs(bz) > 1e-8) {
    lsVec3 m = lsv::sub(lsVec3{0.0, 0.0, lsv::dot(zB, c) / bz}, c);
    if (unit(m)) {
      lsVec3 r = {k.rB * m.x, k.rB * m.y, 0.0};
      lsVec3 e;
      if (unit(r) && (e = cross(zB, r), unit(e))) {
        Best cand{};
        cand.a1 = r;
        cand.a2 = cross(zA, r);
        cand.b1 = cross(e, zB);
        cand.b2 = e;
        const double support = k.hB * std::fabs(lsv::dot(zB, r)) + k.rB * std::fabs(lsv::dot(cand.b1, r));
        const double sep = std::fabs(lsv::dot(r, t)) - (k.rA + support);
        if (!k.consider(sep, -k.rA - sep, 6, r, cand)) return false;
      }
    }
  }
  // B's side towards A's nearer end centre.
  const double zE = lsv::dot(zB, c) * bz - t.z > 0.0 ? -k.hA : k.hA;
  if (std::fabs(bz) > 1e-8) {
    const lsVec3 P = lsv::along(t, (zE - t.z) / bz, zB);
    lsVec3 g = lsv::sub(P, lsVec3{0.0, 0.0, zE});
    if (unit(g)) {
      lsVec3 kk = lsv::across(g, zB);
      lsVec3 l1, l2;
      if (unit(kk) && (l1 = {kk.x, kk.y, 0.0}, unit(l1)) && (l2 = {-kk.y, kk.x, 0.0}, unit(l2))) {
        Best cand{};
        cand.a1 = l1;
        cand.a2 = l2;
        cand.b1 = kk;
        cand.b2 = cross(zB, kk);
        const double nt = std::fabs(lsv::dot(kk, t));
        const double sep = nt - (k.rB + k.hA * std::fabs(kk.z) + k.rA * std::fabs(lsv::dot(l1, kk)));
        if (!k.consider(sep, k.rB - nt, 9, kk, cand)) return false;
      }
    }
  }
  // A's side towards B's rim point nearest A's axis.
  {
    lsVec3 nB = lsv::across(lsVec3{-c.x, -c.y, 0.0}, zB);
    if (unit(nB)) {
      const lsVec3 R = lsv::along(c, k.rB, nB);
      lsVec3 n = {R.x, R.y, 0.0};
      if (unit(n)) {
        Best cand{};
        cand.perpA = true;
        cand.b1 = nB;
        cand.b2 = cross(zB, nB);
        const double sep =
            std::fabs(lsv::dot(n, t)) - (k.rA + k.hB * std::fabs(lsv::dot(zB, n)) + k.rB * std::fabs(lsv::dot(nB, n)));
        if (!k.consider(sep, -k.rA - sep, 8, n, cand)) return false;
      }
    }
  }
  // B's side towards A's rim point nearest B's axis.
  {
    const lsVec3 F = lsv::along(t, -lsv::dot(zB, lsv::sub(t, lsVec3{0.0, 0.0, zE})), zB);
    lsVec3 nA = {F.x, F.y, 0.0};
    if (unit(nA)) {
      const lsVec3 R = {k.rA * nA.x, k.rA * nA.y, zE};
      lsVec3 n = lsv::across(lsv::sub(R, t), zB);
      if (unit(n)) {
        Best cand{};
        cand.a1 = nA;
        cand.a2 = cross(zA, nA);
        cand.perpB = true;
        const double nt = std::fabs(lsv::dot(n, t));
        const double sep = nt - (k.rB + k.hA * std::fabs(n.z) + k.rA * std::fabs(lsv::dot(nA, n)));
        if (!k.consider(sep, k.rB - nt, 2, n, cand)) return false;
      }
    }
  }
  bool rim;
  if (!rimToRim(k, rim)) return false;
  k.lastSeparation = k.best.separation, k.lastOffset = k.best.offset;
  return true;
}

short wordOfCode(int code) {
  switch (code) {
    case 12: return 0x0002;
    case 3: return 0x0200;
    case 10:
    case 6:
    case 9: return 0x0303;
    case 8: return 0x0103;
    case 2: return 0x0301;
    default: return 0x0000;
  }
}

bool overlapCore(double& separation, lsVec3& normal, double& planeOffset, lsVec3*& points, int* surfaces,
                 short& featureWord, double tol, double rA, double hA, double rB, double hB, const lsTransform& T,
                 bool capsuleB) {
  Core k{tol, rA, hA, rB, hB, row(T, 0), row(T, 1), row(T, 2), row(T, 3), capsuleB};
  const bool touching = separatingDirections(k);
  separation = k.lastSeparation;
  planeOffset = k.lastOffset;
  if (!touching) return false;
  const Best& b = k.best;
  normal = b.normal;
  if (b.code < 2 || b.code == 4 || b.code == 5) {
    *points++ = b.mid;
    *surfaces = -1;
    featureWord = 0x0000;
    return true;
  }
  featureWord = wordOfCode(b.code);
  lsVec3 a1 = b.a1, a2 = b.a2, b1 = b.b1, b2 = b.b2;
  if (b.perpA) CylPerpAndPara(a1, a2, lsVec3{0.0, 0.0, 1.0}, b.normal, k.t);
  if (b.perpB) CylPerpAndPara(b1, b2, k.zB, b.normal, k.t);
  lsVec3* start = points;
  CylCylIntersect(points, T, rA, hA, a1, a2, true, rB, hB, b1, b2, true, surfaces, false, capsuleB);
  return points != start;
}

// A side line p + λ·d, λ in [-1, 1], clipped against the cylinder (r, h): both ends appended
// with flags: rimFlag for an end left uncut, -2 for an end on a capsule core's end plane, else
// hitFlag. toA turns points of the clipping frame into A's.
template <class ToA>
void sideLine(lsVec3*& points, int*& surfaces, const lsVec3& p, const lsVec3& d, double r, double h, bool capsule,
              int rimFlag, int hitFlag, ToA toA) {
  lsVec3 buffer[2];
  lsVec3* end = buffer;
  double t0 = -1.0, t1 = 1.0;
  int kinds[2] = {-1, -1};
  AddBoxCylSegmentPoints2(end, p, d, r, h, t0, t1, kinds);
  if (end == buffer) return;
  const bool uncut[2] = {t0 == -1.0, t1 == 1.0};
  for (int i = 0; i < 2; ++i) {
    *points++ = toA(buffer[i]);
    *surfaces++ = uncut[i] ? rimFlag : (capsule && kinds[i] == 1 ? -2 : hitFlag);
  }
}

// An end-face diameter c + λ·d clipped against the cylinder: its crossings, flag hitFlag.
template <class ToA>
void diameter(lsVec3*& points, int*& surfaces, const lsVec3& c, const lsVec3& d, double r, double h, bool capsule,
              int hitFlag, ToA toA) {
  lsVec3 buffer[2];
  lsVec3* end = buffer;
  AddBoxCylOrCapClippedPoints(end, c, d, r, h, -1.0, 1.0, capsule);
  for (lsVec3* q = buffer; q != end; ++q) {
    *points++ = toA(*q);
    *surfaces++ = hitFlag;
  }
}

}  // namespace

void CylPerpAndPara(lsVec3& first, lsVec3& second, lsVec3 const& a, lsVec3 const& b, lsVec3 const& c) {
  second = cross(a, b);
  if (lsv::length2(second) < kTiny2) second = cross(a, c);
  if (lsv::length2(second) < kTiny2) {
    const double comp[3] = {a.x, a.y, a.z};
    const int i = a.y < a.x ? 1 : 0;
    if (a.z < comp[i]) second = {a.y, -a.x, 0.0};
    else if (i == 0) second = {0.0, a.z, -a.y};
    else second = {-a.z, 0.0, a.x};
  }
  const double l = lsv::length(second);
  if (l > 0.0) second = lsv::scale(second, 1.0 / l);
  first = cross(second, a);
}

void CylCylIntersect(lsVec3*& points, lsTransform const& T, double const& rA, double const& hA, lsVec3 const& fA1,
                     lsVec3 const& fA2, bool clipA, double const& rB, double const& hB, lsVec3 const& fB1,
                     lsVec3 const& fB2, bool clipB, int* surfaces, bool capsuleA, bool capsuleB) {
  const lsVec3 xB = row(T, 0), yB = row(T, 1), zB = row(T, 2), t = row(T, 3);
  if (clipB) {
    auto same = [](const lsVec3& p) { return p; };
    for (double side : {1.0, -1.0})
      diameter(points, surfaces, lsv::along(t, side * hB, zB), lsv::scale(fB1, rB), rA, hA, capsuleA, cylHit1, same);
    const lsVec3 along = lsv::scale(zB, hB);
    const lsVec3 bases[4] = {lsv::along(t, rB, fB1), lsv::along(t, -rB, fB1), lsv::along(t, rB, fB2),
                             lsv::along(t, -rB, fB2)};
    for (const lsVec3& base : bases)
      sideLine(points, surfaces, base, along, rA, hA, capsuleA, planeHit1, cylHit1, same);
  }
  if (clipA) {
    // In B's frame: A's centre and directions dotted with B's axes.
    auto inB = [&](const lsVec3& v) { return lsVec3{lsv::dot(v, xB), lsv::dot(v, yB), lsv::dot(v, zB)}; };
    auto toA = [&](const lsVec3& p) { return lsv::along(lsv::along(lsv::along(t, p.x, xB), p.y, yB), p.z, zB); };
    const lsVec3 centre = lsv::scale(inB(t), -1.0);
    const lsVec3 zA = inB(lsVec3{0.0, 0.0, 1.0}), a1 = inB(fA1), a2 = inB(fA2);
    for (double side : {1.0, -1.0})
      diameter(points, surfaces, lsv::along(centre, side * hA, zA), lsv::scale(a1, rA), rB, hB, capsuleB, cylHit2, toA);
    const lsVec3 along = lsv::scale(zA, hA);
    const lsVec3 bases[4] = {lsv::along(centre, rA, a1), lsv::along(centre, -rA, a1), lsv::along(centre, rA, a2),
                             lsv::along(centre, -rA, a2)};
    for (const lsVec3& base : bases)
      sideLine(points, surfaces, base, along, rB, hB, capsuleB, planeHit2, cylHit2, toA);
  }
}

bool OverlapCylCyl(double& separation, lsVec3& normal, double& planeOffset, lsVec3*& points, int* surfaces,
                   short& featureWord, double const& tol, double const& rA, double const& hA, double const& rB,
                   double const& hB, lsTransform const& T) {
  return overlapCore(separation, normal, planeOffset, points, surfaces, featureWord, tol, rA, hA, rB, hB, T, false);
}

bool SubOverlapCylCap(double& separation, lsVec3& normal, double& planeOffset, lsVec3*& points, int* surfaces,
                      short& featureWord, double const& tol, double const& rC, double const& hC, double const& rP,
                      double const& hP, lsTransform const& T) {
  return overlapCore(separation, normal, planeOffset, points, surfaces, featureWord, tol, rC, hC, rP, hP, T, true);
}

namespace {
constexpr int kCylCylPoints = 48;
}  // namespace

int QelcCylinderCylinderIntersect(QelcModelPair* pair, QelcIntersectResult* result) {
  QelcPairModels m{};
  if (!QelcPairBegin(__func__, pair, result, QelcCylinderGetTypeId(), QelcCylinderGetTypeId(), m)) return 0;
  const double rA = QelcCylinderGetRadius(m.geometryA), hA = QelcCylinderGetHalfHeight(m.geometryA);
  const double rB = QelcCylinderGetRadius(m.geometryB), hB = QelcCylinderGetHalfHeight(m.geometryB);
  lsTransform T;
  T.thisIsFirstThenInverseSecond(*m.transformB, *m.transformA);
  lsVec3 points[kCylCylPoints];
  int surfaces[kCylCylPoints];
  lsVec3* end = points;
  double separation, offset;
  lsVec3 normal;
  short word = 0;
  if (!OverlapCylCyl(separation, normal, offset, end, surfaces, word, m.tolerance, rA, hA, rB, hB, T)) return 0;
  int answer;
  if (!QelcPairHasRoom(pair, result, answer)) return answer;
  lsVec3 worldNormal;
  m.transformA->transformWithoutTranslate(normal, worldNormal);
  result->normal = worldNormal;
  QelcContact contacts[kCylCylPoints] = {};
  int n = 0;
  const int count = static_cast<int>(end - points);
  // Only points deeper than a hundredth of the separation: the tolerance band alone makes none.
  for (int i = 0; i < count && n < result->capacity; ++i) {
    const double d = lsv::dot(normal, points[i]) - offset;
    if (!(d < 0.01 * separation) || surfaces[i] == -2) continue;
    QelcContact& c = contacts[n++];
    m.transformA->transform(points[i], c.position);
    c.normal = worldNormal;
    c.separation = d;
    c.volume = 0.0;
    QelcPairSetFeatureWord(c, static_cast<uint16_t>(word));
    c.index1 = c.index2 = 0;
    if (surfaces[i] == 1) {
      // From B's surface onto A's.
      c.position = lsv::along(c.position, d, worldNormal);
      c.surfaceIndex = kQelcContactSurfaceA;
    } else {
      c.surfaceIndex = static_cast<int16_t>(surfaces[i]);
    }
  }
  result->contactCount = QelcContactSimplify(worldNormal, contacts, n, result, nullptr, false);
  return result->contactCount > 0 ? 1 : 0;
}

// Both cylinders bounded by (r, r, r + half height).
int QelcCylinderCylinderSafeTime(QelcModelPair* pair, double dt, QelcSafeTimeResult* result) {
  return QelcPairBoxBoundSafeTime(__func__, pair, dt, result, QelcCylinderGetTypeId(), QelcCylinderGetTypeId(),
                                  [](const QelcPairModels& m, double* hA, double* hB) {
                                    QelcPairRoundBound(QelcCylinderGetRadius(m.geometryA),
                                                       QelcCylinderGetHalfHeight(m.geometryA), hA);
                                    QelcPairRoundBound(QelcCylinderGetRadius(m.geometryB),
                                                       QelcCylinderGetHalfHeight(m.geometryB), hB);
                                  });
}

int QelcCylinderCylinderRegisterInteraction() {
  return QelcPairRegister(QelcCylinderGetTypeId(), QelcCylinderGetTypeId(), QelcCylinderCylinderIntersect,
                          QelcCylinderCylinderSafeTime);
}
