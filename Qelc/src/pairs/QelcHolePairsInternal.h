#pragma once
// What the hole pairs share: the hole's frame and the second shape's pose in it, the bounded
// candidate buffer the wall and rim routines write into, and the last step that takes the
// candidates to the world and reduces them.
#include <cstring>

#include "QelcContactSimplify.h"
#include "QelcHolePairs.h"
#include "QelcPairsInternal.h"
#include "QelcPrimitives.h"
#include "lsVec3Math.h"

// The hole is model A, the shape inside it model B.
struct QelcHoleFrame {
  lsTransform shapeInHole;  // rows: B's axes in the hole's frame (R), row 3 B's centre p
  lsTransform holeInShape;  // rows: the hole's axes in B's frame (Rᵀ), row 3 the hole's centre q
};

inline void QelcHoleFrameInit(const QelcPairModels& m, QelcHoleFrame& f) {
  f.shapeInHole.thisIsFirstThenInverseSecond(*m.transformB, *m.transformA);
  f.holeInShape.thisIsFirstThenInverseSecond(*m.transformA, *m.transformB);
}

// A candidate record cleared to zero (word 0x0000, both indices 0, surface index 0), or null
// when the buffer is full: a full buffer drops what comes after.
inline QelcContact* QelcHoleCandidates::add() {
  if (next == end) return nullptr;
  QelcContact* c = next++;
  std::memset(c, 0, sizeof *c);
  return c;
}

inline QelcContact* QelcHoleCandidates::add(const lsVec3& position, const lsVec3& normal, double separation,
                                            int surfaceIndex) {
  QelcContact* c = add();
  if (!c) return nullptr;
  c->position = position;
  c->normal = normal;
  c->separation = separation;
  c->surfaceIndex = static_cast<int16_t>(surfaceIndex);
  return c;
}

// The hole's half extents as a vector.
inline lsVec3 QelcHoleVec(const double* h) { return {h[0], h[1], h[2]}; }

// Bit `face` of a hole's removed-face flags.
inline bool QelcHoleFaceRemoved(unsigned flags, int face) { return (flags >> face) & 1u; }

// The unit vector s·e_a of the hole's frame.
inline lsVec3 QelcHoleAxis(int a, double s) {
  lsVec3 n = {0.0, 0.0, 0.0};
  lsv::at(n, a) = s;
  return n;
}

// The corners of the opening of axis a at +h_a: Q0 = h, Q1 with b negated, Q2 with b and k
// negated, Q3 with k negated (b = a + 1, k = a + 2, mod 3); rim edge i runs from Qi to Qi+1.
inline void QelcBoxHoleRimCorners(const lsVec3& h, int a, lsVec3 Q[4]) {
  const int b = (a + 1) % 3, k = (a + 2) % 3;
  for (int i = 0; i < 4; ++i) Q[i] = h;
  lsv::at(Q[1], b) = -lsv::at(Q[1], b);
  lsv::at(Q[2], b) = -lsv::at(Q[2], b);
  lsv::at(Q[2], k) = -lsv::at(Q[2], k);
  lsv::at(Q[3], k) = -lsv::at(Q[3], k);
}

// The corners of a box of half extents g placed by boxInHole, signs on its axes x, y, z:
// K0 (+,+,+), K1 (+,-,+), K2 (+,-,-), K3 (+,+,-), K4 to K7 those with x negated. Edge c
// (c = 0 to 3, c' = c + 1 mod 4) pairs: (Kc, Kc'), (Kc+4, Kc'+4), (Kc, Kc+4).
inline void QelcHoleBoxCorners(const lsTransform& boxInHole, const lsVec3& g, lsVec3 K[8]) {
  static const double kSigns[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
  for (int c = 0; c < 8; ++c)
    boxInHole.transform(lsVec3{(c < 4 ? 1.0 : -1.0) * g.x, kSigns[c % 4][0] * g.y, kSigns[c % 4][1] * g.z}, K[c]);
}

// A stepped search of the angle t that minimises value(t), from start: `steps` steps, the first
// of firstStep; a smaller value makes t the best, otherwise a value that grew against the
// previous step's reverses the step (the first time) or reverses and halves it (every later
// time). Writes the best angle and its value; returns the last angle evaluated.
template <class Value>
double QelcHoleAngleSearch(Value value, double start, int steps, double firstStep, double& best, double& bestValue) {
  best = start;
  bestValue = value(start);
  double previous = bestValue, t = start, step = firstStep;
  bool reversed = false;
  for (int i = 0; i < steps; ++i) {
    t += step;
    const double v = value(t);
    if (v < bestValue) {
      best = t;
      bestValue = v;
    } else if (v > previous) {
      step = reversed ? -0.5 * step : -step;
      reversed = true;
    }
    previous = v;
  }
  return t;
}

constexpr double kQelcHoleTwentyDegrees = 0.3490658503988659;

// The quarter turn (0, pi/2, pi, 3 pi/2) of smallest value(t), the first on a tie.
template <class Value>
double QelcHoleCoarseAngle(Value value) {
  double best = 0.0, bestValue = INFINITY;
  for (int i = 0; i < 4; ++i) {
    const double t = 0.5 * M_PI * i, v = value(t);
    if (v < bestValue) best = t, bestValue = v;
  }
  return best;
}

// An angle brought into [0, 2 pi).
inline double QelcHoleWrapAngle(double t) {
  while (t < 0.0) t += 2.0 * M_PI;
  while (t >= 2.0 * M_PI) t -= 2.0 * M_PI;
  return t;
}

// Positions and normals of the hole-frame contacts to the world; returns the sum of the normals.
inline lsVec3 QelcHoleContactsToWorld(const QelcPairModels& m, QelcContact* contacts, int count) {
  lsVec3 summed = {0.0, 0.0, 0.0};
  for (int i = 0; i < count; ++i) {
    QelcContact& c = contacts[i];
    lsVec3 p, n;
    m.transformA->transform(c.position, p);
    m.transformA->transformWithoutTranslate(c.normal, n);
    c.position = p;
    c.normal = n;
    summed = lsv::add(summed, n);
  }
  return summed;
}

// How the last step treats the candidates.
struct QelcHoleFinish {
  bool moveOntoHole;  // a position on the shape (index 1) moves by separation·normal onto the wall
  bool keepIndex2;    // the shape's feature index stays (capsule ends), else cleared
};

// Positions and normals to the world, indices and word cleared as asked, the summed normal of
// the candidates normalised (unless 0), then the reduction into the result. Answers 1.
inline int QelcHoleReduce(const QelcPairModels& m, QelcContact* contacts, int count, QelcIntersectResult* result,
                          QelcHoleFinish finish) {
  for (int i = 0; i < count; ++i) {
    QelcContact& c = contacts[i];
    if (finish.moveOntoHole && c.surfaceIndex == kQelcContactSurfaceB) {
      c.position = lsv::along(c.position, c.separation, c.normal);
      c.surfaceIndex = kQelcContactSurfaceA;
    }
    c.volume = 0.0;
    c.index1 = 0;
    if (!finish.keepIndex2) c.index2 = 0;
    QelcPairSetFeatureWord(c, 0x0000);
  }
  lsVec3 summed = QelcHoleContactsToWorld(m, contacts, count);
  summed.normalize();
  result->normal = summed;
  result->contactCount = count > 0 ? QelcContactSimplify(summed, contacts, count, result, nullptr, false) : 0;
  return 1;
}


// ---- A shape with an axis (capsule, cylinder) in a cylinder hole ----

// The shape in the hole's frame (e = z): its unit axis a, centre p, the hole's centre q and axes
// X', Y' in the shape's frame; u across both axes (or towards p when parallel), w = u × a,
// t = e × u; the radius rr, the half length LL of the overlap test and LLp of the core; the
// ends E[0] (the upper) and E[1] with their distances rho from the hole's axis and the feature
// indices of the shape's ends they are (+1 for p + LLp·a).
struct QelcCylinderHoleAxisShape {
  lsVec3 a, p, q, Xh, Yh, u, w, t;
  double rr, LL, LLp;
  bool parallel;
  lsVec3 E[2];
  double rho[2];
  int endIndex[2];
};

// Fills the shape and runs the overlap test on e, t, a and w (parallel: along e, across e and
// wholly inside with room), then drops a shape lying across e with both ends beyond the same
// end plane outside the radius. False when they are apart.
bool QelcCylinderHoleAxisShapeInit(const QelcHoleFrame& f, double R, double H, double rr, double LL, double LLp,
                                   QelcCylinderHoleAxisShape& s);

// The rim circle of the removed end face on side sign (+1 top) against the shape's core:
// axial or radial contacts where the rim passes through it (surface index 0).
void QelcCylinderHoleRimSearch(const QelcHoleFrame& f, const QelcCylinderHoleAxisShape& s, double R, double H,
                               double sign, QelcHoleCandidates& out);

// A shape parallel to e and well inside the radius: the four points p ± rr·u, p ± rr·w moved to
// the end on a present face's side (centre inside that face's plane: contacts where they pass
// it, normal s·e) or to the other end (centre beyond it: where they are short of it, normal
// -s·e), top face first.
void QelcCylinderHoleParallelEndContacts(const QelcCylinderHoleAxisShape& s, double H, unsigned flags,
                                         int surfaceIndex, QelcHoleCandidates& out);

// ---- The sphere hole (ball of radius R around c, world coordinates) ----

// The points P (relative to c) of the shape beyond the sphere |P| = R become wall contacts in
// the result's buffer, in order, up to its capacity: normal P/|P|, separation R - |P|, position
// c + R·normal. More than n = min(capacity, max count) are reduced in place; the summed normal
// (normalised unless 0) is the result's normal. Answers 1.
inline int QelcSphereHoleWallContacts(const QelcModelPair* pair, QelcIntersectResult* result, const lsVec3& c,
                                      double R, const lsVec3* points, int count) {
  const int maxCount = pair->request->contactMaxCount;
  const int n = result->capacity < maxCount ? result->capacity : maxCount;
  QelcHoleCandidates out = {result->contacts, result->contacts + result->capacity};
  lsVec3 summed = {0.0, 0.0, 0.0};
  for (int i = 0; i < count; ++i) {
    const double d2 = lsv::length2(points[i]);
    if (!(d2 > R * R)) continue;
    const double d = std::sqrt(d2);
    const lsVec3 normal = lsv::scale(points[i], 1.0 / d);
    if (!out.add(lsv::along(c, R, normal), normal, R - d, kQelcContactSurfaceA)) break;
    summed = lsv::add(summed, normal);
  }
  result->contactCount = static_cast<int>(out.next - result->contacts);
  result->normal = summed;
  if (result->contactCount > n) QelcContactSimplifyResult(result, nullptr);
  summed.normalize();
  result->normal = summed;
  return 1;
}

// The read pair of a cylinder hole (model A) and a shape with an axis (model B).
struct QelcCylinderHoleAxisPair {
  QelcPairModels m;
  QelcHoleFrame f;
  double R, H;
  unsigned flags;
  QelcCylinderHoleAxisShape s;
};

// The first steps of the capsule and cylinder pairs: the pair's checks (QelcPairBegin under the
// caller's name), the frame, and the shape with the overlap test; sizes(m, rr, LL, LLp) reads
// the shape's radius and half lengths. False when refused or apart.
template <class Sizes>
bool QelcCylinderHoleAxisPairBegin(const char* function, QelcModelPair* pair, QelcIntersectResult* result,
                                   int shapeType, Sizes sizes, QelcCylinderHoleAxisPair& out) {
  out.m = {};
  if (!QelcPairBegin(function, pair, result, QelcCylinderHoleGetTypeId(), shapeType, out.m)) return false;
  QelcHoleFrameInit(out.m, out.f);
  out.R = QelcCylinderHoleGetRadius(out.m.geometryA);
  out.H = QelcCylinderHoleGetHalfHeight(out.m.geometryA);
  out.flags = QelcCylinderHoleGetFlags(out.m.geometryA);
  double rr, LL, LLp;
  sizes(out.m, rr, LL, LLp);
  return QelcCylinderHoleAxisShapeInit(out.f, out.R, out.H, rr, LL, LLp, out.s);
}
