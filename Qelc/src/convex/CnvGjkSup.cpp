/*
 * Decides whether two placed convex geometries overlap, and how far apart they are, by an
 * iterative simplex search that only asks each shape for its furthest point along a direction.
 * Both entry points check their input and go through run, which seeds a one-point simplex from
 * FindInitialPair and hands it to GjkLoopSupDisjoint. The loop reports 1 for overlap and 0 for
 * disjoint, which run turns into true for overlap. Witness points also go to two process-wide
 * globals, so concurrent calls overwrite each other's values there.
 */
#include "CnvGjkSup.h"

#include <atomic>

#include "CnvGjkSubset.h"
#include "QelCheck.h"
#include "QelcCore.h"
#include "QelcModel.h"
#include "lsTransform.h"
#include "lsVec3Math.h"

// Witness points on the first and second shape from whichever run stored last. The six components
// are stored one by one, so a concurrent reader can see a mix of runs, and must itself read
// through atomic_ref.
lsVec3 QelcGjkPt1 = {0.0, 0.0, 0.0};
lsVec3 QelcGjkPt2 = {0.0, 0.0, 0.0};

namespace {

// Relaxed per component: concurrent runs race on the value, not on the memory.
void publish(lsVec3& global, const lsVec3& value) {
  std::atomic_ref<double>(global.x).store(value.x, std::memory_order_relaxed);
  std::atomic_ref<double>(global.y).store(value.y, std::memory_order_relaxed);
  std::atomic_ref<double>(global.z).store(value.z, std::memory_order_relaxed);
}

const double* placement(const double* t) { return t ? t : &lsTransform::kIdentity.m[0][0]; }

// The world support point along direction (normalised when not zero); the dot with the direction
// as given.
double support(const QelcGeometry* g, const double* transform, const lsVec3& direction, lsVec3* point) {
  lsVec3 unit = direction;
  unit.normalize();
  *point = {0.0, 0.0, 0.0};
  QelcGeometryMaximumPoint(g, placement(transform), &unit.x, &point->x);
  // Uses the direction at its given length, not the unit one, so that the loop can add the result
  // to a squared length.
  return lsv::dot(*point, direction);
}

lsVec3 translationOf(const double* t) {
  if (!t) return {0.0, 0.0, 0.0};
  return {t[12], t[13], t[14]};
}

bool run(const QelcModel* a, const QelcModel* b, lsVec3* direction, bool useDirection, lsVec3* witnessA,
         lsVec3* witnessB, double* squaredDistance) {
  SimplexPrim simplex{1, {1.0, 0.0, 0.0, 0.0}};
  SimplexPrimCoords coords;
  lsVec3 pA, pB;
  FindInitialPair(a, b, direction, useDirection, &pA, &pB);
  SimplexPrimCoordsInit(&coords, &simplex, &pA, &pB, a->transform, b->transform);
  lsVec3 localA, localB;
  // The local fallbacks keep both witness pointers non-null, so the loop publishes its final
  // points even when the caller wants none.
  return GjkLoopSupDisjoint(a->geometry, b->geometry, a->transform, b->transform, direction,
                            witnessA ? witnessA : &localA, witnessB ? witnessB : &localB, &simplex, &coords,
                            squaredDistance) == 1;
}

}  // namespace

void FindInitialPair(const QelcModel* a, const QelcModel* b, lsVec3* direction, bool useDirection, lsVec3* pointA,
                     lsVec3* pointB) {
  // Points from A's origin to B's, so the two support calls pick the sides that face each other.
  // Coinciding origins give a zero direction.
  if (!useDirection) *direction = lsv::sub(translationOf(b->transform), translationOf(a->transform));
  support(a->geometry, a->transform, *direction, pointA);
  support(b->geometry, b->transform, lsv::scale(*direction, -1.0), pointB);
}

void SimplexPrimCoordsInit(SimplexPrimCoords* coords, const SimplexPrim* simplex, const lsVec3* pointA,
                           const lsVec3* pointB, const double*, const double*) {
  for (int i = 0; i < simplex->count; ++i) {
    coords->a[i] = *pointA;
    coords->b[i] = *pointB;
  }
}

bool GjkSupDisjoint(const QelcModel* a, const QelcModel* b, void*, lsVec3* witnessA, lsVec3* witnessB) {
  QEL_REFUSE_IF(!a || !b || !a->geometry || !b->geometry, false, "A model or its geometry is null.\n");
  lsVec3 direction = {0.0, 0.0, 0.0};
  double d2 = 0.0;
  // Passing &d2 rather than null turns off the loop's early exit at the first separating plane.
  return run(a, b, &direction, false, witnessA, witnessB, &d2);
}

// The direction is read as the start only with useDirection, but may be overwritten either way. A
// null squaredDistance is allowed and asks for the yes/no answer alone.
bool GjkSupDistance(const QelcModel* a, const QelcModel* b, lsVec3* direction, bool useDirection, lsVec3* witnessA,
                    lsVec3* witnessB, double* squaredDistance) {
  QEL_REFUSE_IF(!a || !b || !a->geometry || !b->geometry, false, "A model or its geometry is null.\n");
  QEL_REFUSE_NULL(direction, false, "Direction");
  return run(a, b, direction, useDirection, witnessA, witnessB, squaredDistance);
}

// Needs simplex and coords already filled with at least one point pair, and changes both.
int GjkLoopSupDisjoint(const QelcGeometry* a, const QelcGeometry* b, const double* transformA,
                       const double* transformB, lsVec3* lastDirection, lsVec3* witnessA, lsVec3* witnessB,
                       SimplexPrim* simplex, SimplexPrimCoords* coords, double* squaredDistance) {
  publish(QelcGjkPt1, coords->a[0]);
  publish(QelcGjkPt2, coords->b[0]);
  if (witnessA) *witnessA = coords->a[0];
  if (witnessB) *witnessB = coords->b[0];
  double previous = static_cast<double>(1e30f);
  double d2 = 0.0;
  int result = 1;
  for (int added = 0;;) {
    if (simplex->count == 1) {
      simplex->lambda[0] = 1.0;
    } else {
      cnvgjk::Subsets subsets;
      lsVec3 w[4];
      for (int i = 0; i < simplex->count; ++i) w[i] = lsv::sub(coords->b[i], coords->a[i]);
      const int s = cnvgjk::selectSubset(w, simplex->count, &subsets);
      if (s >= 0) {
        const int members = cnvgjk::kCardinality[s];
        double sum = 0.0;
        for (int j = 0; j < members; ++j) sum += subsets.delta[s][cnvgjk::kElements[s][j]];
        // Weights are scaled to sum to 1: deltas 3 and 1 give 0.75 and 0.25. Survivors are packed
        // to the front in place, which relies on kElements listing indices in ascending order.
        for (int j = 0; j < members; ++j) {
          const int i = cnvgjk::kElements[s][j];
          coords->a[j] = coords->a[i];
          coords->b[j] = coords->b[i];
          simplex->lambda[j] = subsets.delta[s][i] / sum;
        }
        simplex->count = members;
      } else if (simplex->count == 4) {
        break;
      }
    }
    // The origin lies in the tetrahedron.
    if (simplex->count == 4) break;

    lsVec3 pA = {0.0, 0.0, 0.0}, pB = {0.0, 0.0, 0.0};
    for (int i = 0; i < simplex->count; ++i) {
      pA = lsv::along(pA, simplex->lambda[i], coords->a[i]);
      pB = lsv::along(pB, simplex->lambda[i], coords->b[i]);
    }
    const lsVec3 v = lsv::sub(pB, pA);
    d2 = lsv::length2(v);
    // Closer than 1e-4 counts as overlap, since result is still 1.
    if (d2 < 1e-8) break;

    const int n = simplex->count;
    // The count is at most 3 here, so slot n stays within the four places.
    const double gA = support(a, transformA, v, &coords->a[n]);
    const double gB = support(b, transformB, lsv::scale(v, -1.0), &coords->b[n]);
    const double g = gA + gB;  // v . s_A - v . s_B
    // Separated: a separating plane (direction-only use), convergence or no progress.
    if (!squaredDistance && g <= 0.0) {
      result = 0;
      break;
    }
    // Bounds how much the new point can still shorten v. For single points at the origin and
    // (3,0,0), d2 is 9 and g is -9, so e is 0 and the search ends as disjoint. The negated
    // comparison also stops on a NaN d2.
    const double e = d2 + g;
    if (e < 1e-8 || !(d2 < previous)) {
      result = 0;
      break;
    }
    // With zero weight, a failed subset choice next pass reproduces the same v, and the
    // no-progress test then ends the loop.
    simplex->lambda[n] = 0.0;
    simplex->count = n + 1;
    if (witnessA) *witnessA = pA;
    if (witnessB) *witnessB = pB;
    if (lastDirection) *lastDirection = v;
    // Forty points without a verdict: taken as overlap.
    if (++added == 40) break;
    previous = d2;
  }
  // After an overlap this is the last d2 computed, not necessarily zero.
  if (squaredDistance) *squaredDistance = d2;
  if (witnessA) publish(QelcGjkPt1, *witnessA);
  if (witnessB) publish(QelcGjkPt2, *witnessB);
  return result;
}
