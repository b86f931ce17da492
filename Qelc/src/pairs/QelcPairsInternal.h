#pragma once
// What every primitive pair test shares: reading the pair (boundary checks, transforms with the
// identity for a model that has none, the summed tolerance), the room for contacts, the one
// writer of the single-contact pairs, and the steps of the shapes with an axis (capsules,
// cylinders) that pairs of several kinds take.
#include <cmath>
#include <cstdint>

#include "QelCheck.h"
#include "QelScalar.h"
#include "QelcContact.h"
#include "QelcCore.h"
#include "QelcInteractions.h"
#include "QelcModel.h"
#include "QelcModelPair.h"
#include "QelcPairQueries.h"
#include "QelcPrimitivePairs.h"
#include "QelcPathIntersect.h"
#include "QelcRequest.h"
#include "lsTransform.h"
#include "lsVec3.h"

// A model placed at the identity may carry a null transform.
inline const lsTransform& QelcPairModelTransform(const QelcModel* model) {
  const double* t = model->transform;
  return t ? *reinterpret_cast<const lsTransform*>(t) : lsTransform::kIdentity;
}

// The two models of a pair as a pair test reads them.
struct QelcPairModels {
  const QelcModel* a;
  const QelcModel* b;
  const QelcGeometry* geometryA;
  const QelcGeometry* geometryB;
  const lsTransform* transformA;  // never null
  const lsTransform* transformB;
  double tolerance;               // sum of both contact tolerances
};

// The rotation rows and the translation, the twelve entries a pair test reads.
inline bool QelcPairTransformFinite(const lsTransform& t) {
  for (int i = 0; i < 4; ++i)
    if (!QelIsFinite3(t.m[i])) return false;
  return true;
}

// Refuses a pair without both models or geometries, or with geometries of other types than
// typeA and typeB (a negative type takes any), under the caller's name.
inline bool QelcPairModelsOfTypes(const char* function, const QelcModelPair* pair, int typeA, int typeB) {
  if (!pair->modelA || !pair->modelB) return QelRefuse(function, "The pair lacks a model.\n");
  if (!pair->modelA->geometry || !pair->modelB->geometry)
    return QelRefuse(function, "A model of the pair has no geometry.\n");
  if ((typeA >= 0 && pair->modelA->geometry->typeId != typeA) ||
      (typeB >= 0 && pair->modelB->geometry->typeId != typeB))
    return QelRefuse(function, "The models' geometries are not of the pair's types.\n");
  return true;
}

// Fills out's models, geometries and transforms; refuses a transform that is not finite.
inline bool QelcPairModelsRead(const char* function, const QelcModelPair* pair, QelcPairModels& out) {
  out.a = pair->modelA;
  out.b = pair->modelB;
  out.geometryA = out.a->geometry;
  out.geometryB = out.b->geometry;
  out.transformA = &QelcPairModelTransform(out.a);
  out.transformB = &QelcPairModelTransform(out.b);
  if (!QelcPairTransformFinite(*out.transformA) || !QelcPairTransformFinite(*out.transformB))
    return QelRefuse(function, "A model's transform is not finite.\n");
  return true;
}

// The first step of every intersect function: refuses a null pair, result or request, a pair
// without both models or geometries, geometries of other types than the pair's typeA and typeB
// (the table hands A of its first type), a result that belongs to another pair, a result with a
// capacity and no buffer, a transform that is not finite (message under the caller's name,
// false, the result as it was); then takes the result for the pair (the contact reduction reads
// the request and tolerances through it), clears both counts and fills out. A negative capacity
// is served by the room rule (answer 0). needsRequest false: a pair without a request passes.
inline bool QelcPairBegin(const char* function, QelcModelPair* pair, QelcIntersectResult* result, int typeA,
                          int typeB, QelcPairModels& out, bool needsRequest = true) {
  if (!pair) return QelRefuse(function, "Pair is null.\n");
  if (!result) return QelRefuse(function, "Result is null.\n");
  if (!QelcPairModelsOfTypes(function, pair, typeA, typeB)) return false;
  if (needsRequest && !pair->request) return QelRefuse(function, "The pair's request is null.\n");
  if (result->pair && result->pair != pair) return QelRefuse(function, "The result belongs to another pair.\n");
  if (result->capacity > 0 && !result->contacts)
    return QelRefuse(function, "The result has a capacity of %d and no buffer.\n", result->capacity);
  if (!QelcPairModelsRead(function, pair, out)) return false;
  out.tolerance = QelcModelGetContactTolerance(out.a) + QelcModelGetContactTolerance(out.b);
  result->pair = pair;
  result->contactCount = 0;
  result->groupCount = 0;
  return true;
}

// How a touching pair reads its room n = min(result capacity, request contact max count).
enum class QelcPairRoomRule {
  kCapacityAndMaxCount,  // n < 0: nothing can be served
  kCapacityAlone,        // n < 0 still serves one contact while the buffer has a place
                         // (sphere-sphere, sphere-plane)
};

// The room rule of every pair: true when the touching pair may write contacts; else answer is
// what the pair returns, 1 for n = 0 (the models touch, no contacts are wanted), 0 when nothing
// can be served.
inline bool QelcPairHasRoom(const QelcModelPair* pair, const QelcIntersectResult* result, int& answer,
                            QelcPairRoomRule rule = QelcPairRoomRule::kCapacityAndMaxCount) {
  const int maxCount = pair->request->contactMaxCount;
  const int n = result->capacity < maxCount ? result->capacity : maxCount;
  if (n == 0) {
    answer = 1;
    return false;
  }
  const bool served = rule == QelcPairRoomRule::kCapacityAlone ? result->capacity >= 1 : n > 0;
  if (!served) answer = 0;
  return served;
}

// The 16-bit feature word of a candidate written into a contact's two code bytes.
inline void QelcPairSetFeatureWord(QelcContact& c, uint16_t word) {
  c.dimensions[0] = static_cast<uint8_t>(word & 0xFF);
  c.dimensions[1] = static_cast<uint8_t>(word >> 8);
}

// The one contact of a single-contact pair, in world coordinates; its position lies on A's surface.
struct QelcPairContact {
  lsVec3 position;
  lsVec3 normal;          // unit, from B towards A
  double separation;
  uint16_t featureWord;   // A's code in the low byte
  int index1 = 0;         // A's feature
  int index2 = 0;         // B's feature
};

// Writes contact 0 (scratch 0, surface index 0), the summed normal, count 1 and, when the request
// allows a group, group 0: count 1, the contact's normal, separation and position, area 1.0 or,
// with the request's area flag, pi r^2 of the sphere of radius areaRadius (the largest section a
// sphere offers; at most r deep it is the whole disc of the contact). Expects the counts cleared.
// Answers as the pair does: 1 when written or when no contact is wanted, 0 when the room rule
// serves none.
inline int QelcPairWriteSingleContact(const QelcModelPair* pair, QelcIntersectResult* result,
                                      const QelcPairContact& contact, double areaRadius,
                                      QelcPairRoomRule rule = QelcPairRoomRule::kCapacityAndMaxCount) {
  int answer;
  if (!QelcPairHasRoom(pair, result, answer, rule)) return answer;
  QelcContact& c = result->contacts[0];
  c.position = contact.position;
  c.normal = contact.normal;
  c.separation = contact.separation;
  c.volume = 0.0;
  QelcPairSetFeatureWord(c, contact.featureWord);
  c.surfaceIndex = kQelcContactSurfaceA;
  c.index1 = contact.index1;
  c.index2 = contact.index2;
  result->normal = contact.normal;
  result->contactCount = 1;
  const QelcRequest* request = pair->request;
  if (request->groupMaxCount >= 1) {
    QelcContactGroup& g = result->groups[0];
    g.count = 1;
    g.surface = request->computeArea ? M_PI * areaRadius * areaRadius : 1.0;
    g.normal = contact.normal;
    g.volume = 0.0;
    g.separation = contact.separation;
    g.centre = contact.position;
    result->groupCount = 1;
  }
  return 1;
}

// ---- Shapes with an axis (capsules, cylinders: the axis is local z) ----

// Feature code of a capsule's or cylinder's axis a against a unit normal n, from a·n: 2 along
// the axis (an end), 3 across it (the side), else 1 (the rim).
inline uint8_t QelcPairAxisFeatureCode(double aDotN) {
  const double c2 = aDotN * aDotN;
  return c2 > 0.999999 ? 2 : (c2 < 1e-6 ? 3 : 1);
}

// The word of a box (low byte) against a shape with axis a (high byte) for the normal m in the
// box's frame: the box's code is the number of m's components below 1e-10 in magnitude (2 a
// face, 1 an edge, 0 a corner), the shape's that of its axis against m.
inline uint16_t QelcPairBoxAxisWord(const lsVec3& m, const lsVec3& a) {
  const double z = 1e-10;
  const int b = (std::fabs(m.x) < z) + (std::fabs(m.y) < z) + (std::fabs(m.z) < z);
  return static_cast<uint16_t>((QelcPairAxisFeatureCode(m.x * a.x + m.y * a.y + m.z * a.z) << 8) | b);
}

// n = the unit direction from c across the z axis towards it, (-c.x, -c.y, 0)/rho; returns rho,
// the distance of c from the axis. On the axis (rho = 0), and within minDistance of it where the
// caller takes that direction for noise, n is the fixed x axis instead: a shape sunk onto the
// axis is still pushed out, by the full depth rho - (sum of radii).
inline double QelcPairTowardsAxis(const lsVec3& c, double minDistance, lsVec3& n) {
  const double rho = std::hypot(c.x, c.y);
  double v[3] = {-c.x, -c.y, 0.0};
  if (!(rho > minDistance)) {
    const double* x = QelVector3UnitX();
    v[0] = x[0], v[1] = x[1], v[2] = x[2];
  } else {
    QelVector3NormalizeOr(v, QelVector3UnitX());
  }
  n = {v[0], v[1], v[2]};
  return rho;
}

// ---- A sphere (model B) against another shape (model A) ----

// The centre of model B, a sphere, in model A's frame.
inline lsVec3 QelcPairCentreOfBInA(const QelcPairModels& m) {
  lsVec3 c;
  m.transformA->inverseTransform(lsVec3{m.transformB->m[3][0], m.transformB->m[3][1], m.transformB->m[3][2]}, c);
  return c;
}

// The one contact found in A's frame (point on A's surface), taken to the world by A's
// transform and written; second feature index 0. Answers as QelcPairWriteSingleContact.
inline int QelcPairWriteContactInA(const QelcModelPair* pair, QelcIntersectResult* result, const QelcPairModels& m,
                                   const lsVec3& point, const lsVec3& normal, double separation, short word,
                                   int index1, double areaRadius) {
  QelcPairContact contact;
  m.transformA->transform(point, contact.position);
  m.transformA->transformWithoutTranslate(normal, contact.normal);
  contact.separation = separation;
  contact.featureWord = static_cast<uint16_t>(word);
  contact.index1 = index1;
  return QelcPairWriteSingleContact(pair, result, contact, areaRadius);
}

// ---- Safe time and registration ----

// The first step of every safe-time function: refuses a null pair or result, a pair without
// both models or geometries, geometries of other types than typeA and typeB (a negative type
// takes any), a dt or a transform that is not finite (message under the caller's name, false,
// the result as it was); then writes the pair into the result and fills out (tolerance 0).
inline bool QelcPairSafeTimeBegin(const char* function, QelcModelPair* pair, double dt, QelcSafeTimeResult* result,
                                  int typeA, int typeB, QelcPairModels& out) {
  if (!pair) return QelRefuse(function, "Pair is null.\n");
  if (!result) return QelRefuse(function, "Result is null.\n");
  if (!QelcPairModelsOfTypes(function, pair, typeA, typeB)) return false;
  if (!std::isfinite(dt)) return QelRefuse(function, "The time step %g is not finite.\n", dt);
  if (!QelcPairModelsRead(function, pair, out)) return false;
  out.tolerance = 0.0;
  result->pair = pair;
  return true;
}

// A model's velocity vector; one that is not set reads as zero (the model is at rest).
inline lsVec3 QelcPairVelocity(const double* v) { return v ? lsVec3{v[0], v[1], v[2]} : lsVec3{0.0, 0.0, 0.0}; }

// The box-bound safe time of a pair whose models are of typeA and typeB, each bounded by the
// box of half extents along its own axes: checks as QelcPairSafeTimeBegin under the caller's
// name, then QelcBoxBoxSafeTimeExt.
template <class Bounds>
int QelcPairBoxBoundSafeTime(const char* function, QelcModelPair* pair, double dt, QelcSafeTimeResult* result,
                             int typeA, int typeB, Bounds bounds) {
  QelcPairModels m{};
  if (!QelcPairSafeTimeBegin(function, pair, dt, result, typeA, typeB, m)) return 0;
  double hA[3], hB[3];
  bounds(m, hA, hB);
  return QelcBoxBoxSafeTimeExt(pair, dt, hA, hB, result);
}

// QelcBoxBoxSafeTimeExt on read models with boxes centred at cA and cB in their models' frames
// (null: at the origin); hA and hB are not null.
int QelcPairBoxBoxSafeTimeCentred(const QelcPairModels& m, double dt, const double* hA, const double* cA,
                                  const double* hB, const double* cB, QelcSafeTimeResult* result);

// The bounds of a capsule or of a cylinder as the first model of a pair: (r, r, r + half length).
inline void QelcPairRoundBound(double r, double halfLength, double* h) {
  h[0] = r;
  h[1] = r;
  h[2] = r + halfLength;
}

// The registration of a primitive pair: slot 2 the intersect; with a safe time, slot 3 the
// generic path intersect and slot 4 the safe time; every other slot null, no selector. Answers 1.
inline int QelcPairRegister(int firstType, int secondType, QelcIntersectFn intersect, QelcSafeTimeFn safeTime) {
  QelcInteractions f;
  QelcInteractionsInit(&f);
  f.intersect = intersect;
  if (safeTime) {
    f.pathIntersect = QelcGenericPathIntersectWithSafeTime;
    f.safeTime = safeTime;
  }
  QelcInteractionTableSetElement(firstType, secondType, &f, nullptr);
  return 1;
}
