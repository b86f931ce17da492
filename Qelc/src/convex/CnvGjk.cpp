/*
 * Finds how far apart two convex shapes are by walking a simplex of at most four support point
 * pairs toward the origin of their difference. SimplexInit seeds one pair; GjkQel and GjkDistance
 * then rebuild the world coordinates, run the shared loop in its contact or distance form, and
 * turn its code into a result. The simplex holds pointers, either to polyhedron vertices or to the
 * four slots of a GjkLocalCoords cache, so the slot flags must follow each point that enters or
 * leaves. It also carries the last support points, where later searches start. The loop measures
 * the cores alone; the callers deal with the radii.
 */
#include "CnvGjk.h"

#include <cfloat>
#include <cmath>

#include "CnvGjkSubset.h"
#include "lsVec3Math.h"

namespace {

// A null transform counts as identity in these three helpers; the translation is row 3 of the
// matrix.
lsVec3 translationOf(const lsTransform* t) {
  if (!t) return {0.0, 0.0, 0.0};
  return {t->m[3][0], t->m[3][1], t->m[3][2]};
}

lsVec3 toWorld(const lsTransform* t, const lsVec3& p) {
  if (!t) return p;
  lsVec3 out;
  t->transform(p, out);
  return out;
}

lsVec3 toLocalDirection(const lsTransform* t, const lsVec3& d) {
  if (!t) return d;
  lsVec3 out;
  t->inverseTransformWithoutTranslate(d, out);
  return out;
}

// The cache slot that p points to, or -1 for a vertex position.
int slotOf(const GjkLocalCoords* local, const lsVec3* p) {
  if (!local) return -1;
  for (int k = 0; k < 4; ++k)
    if (p == &local->slots[k]) return k;
  return -1;
}

// Keeps the selected subset's points at the front in member order; on a cache side the dropped
// points' pointers go behind the new count and their slots become free.
void keepSubset(Simplex* simplex, SimplexCoords_* coords, GjkLocalCoords* localA, GjkLocalCoords* localB,
                const cnvgjk::Subsets& subsets, int s) {
  // The arrays are gathered in temporaries first, since writing in place would overwrite entries
  // still to be read. With count 3 and s = 5 (bits 0 and 2), points 0 and 2 move to places 0 and
  // 1, and point 1 goes to place 2, behind the new count of 2.
  const int n = simplex->count;
  const int members = cnvgjk::kCardinality[s];
  lsVec3* pa[4];
  lsVec3* pb[4];
  lsVec3 wa[4], wb[4];
  double lambda[4];
  double sum = 0.0;
  for (int j = 0; j < members; ++j) sum += subsets.delta[s][cnvgjk::kElements[s][j]];
  int k = 0;
  for (int j = 0; j < members; ++j) {
    const int i = cnvgjk::kElements[s][j];
    pa[k] = simplex->pointsA[i];
    pb[k] = simplex->pointsB[i];
    wa[k] = coords->worldA[i];
    wb[k] = coords->worldB[i];
    // The weights are scaled to sum to 1: deltas 1 and 3 become 0.25 and 0.75.
    lambda[k] = subsets.delta[s][i] / sum;
    ++k;
  }
  for (int i = 0; i < n; ++i) {
    if (s & (1 << i)) continue;
    const int sa = slotOf(localA, simplex->pointsA[i]);
    const int sb = slotOf(localB, simplex->pointsB[i]);
    if (sa >= 0) localA->inUse[sa] = 0;
    if (sb >= 0) localB->inUse[sb] = 0;
    pa[k] = simplex->pointsA[i];
    pb[k] = simplex->pointsB[i];
    ++k;
  }
  for (int i = 0; i < n; ++i) {
    simplex->pointsA[i] = pa[i];
    simplex->pointsB[i] = pb[i];
  }
  for (int j = 0; j < members; ++j) {
    coords->worldA[j] = wa[j];
    coords->worldB[j] = wb[j];
    coords->lambda[j] = lambda[j];
  }
  simplex->count = members;
}

// One side's support along a world direction, from its last support point: the local point, its
// world position and the world dot product.
struct Support {
  lsVec3* local;
  lsVec3 world;
};

Support supportAlong(CnvPolyhedron* poly, GjkLocalCoords* local, const lsTransform* t, lsVec3* start,
                     const lsVec3& worldDirection, bool fromStart) {
  // The search runs in the shape's own frame, so the direction is rotated back without the
  // translation; only the point found is taken to world space.
  const lsVec3 d = toLocalDirection(t, worldDirection);
  double value = 0.0;
  lsVec3* p = fromStart ? support_function2(poly, local, start, &value, &d) : support_function(poly, local, start, &value, &d);
  return {p, toWorld(t, *p)};
}

// Exact comparison is enough here: the same local point under the same transform gives the same
// world coordinates.
bool same(const lsVec3& a, const lsVec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

enum class LoopKind { Contact, Distance };

// Needs at least one point in the simplex, with its world coordinates filled in. Answers 0 when
// the simplex encloses the origin, 1 when the cores touch (contact only), 2 when they are closer
// than the margin, 3 when they are not, and 4 when progress stalls or the budget of added points
// runs out.
int loop(LoopKind kind, CnvPolyhedron* polyA, CnvPolyhedron* polyB, const lsTransform* tA, const lsTransform* tB,
         lsVec3* witnessA, lsVec3* witnessB, Simplex* simplex, SimplexCoords_* coords, GjkLocalCoords* localA,
         GjkLocalCoords* localB, double margin, double* squaredDistance) {
  const bool contact = kind == LoopKind::Contact;
  const double m2 = margin * margin;
  double previous = contact ? static_cast<double>(1e30f) : DBL_MAX;
  double d2 = contact ? 0.0 : DBL_MAX;
  *squaredDistance = d2;
  for (int budget = 30;;) {
    if (simplex->count > 1) {
      cnvgjk::Subsets subsets;
      lsVec3 w[4];
      // These are points of the difference B - A; its distance from the origin is the distance
      // between the shapes.
      for (int i = 0; i < simplex->count; ++i) w[i] = lsv::sub(coords->worldB[i], coords->worldA[i]);
      const int s = cnvgjk::selectSubset(w, simplex->count, &subsets);
      if (s < 0) {
        if (contact) return m2 > *squaredDistance ? 2 : 3;
        // A full simplex has no room for another point: the loop can only stall.
        if (simplex->count == 4) return 4;
      } else {
        keepSubset(simplex, coords, localA, localB, subsets, s);
        // All four points being needed means the origin lies inside the tetrahedron, so the cores
        // overlap.
        if (simplex->count == 4) {
          *squaredDistance = 0.0;
          return 0;
        }
      }
    } else {
      coords->lambda[0] = 1.0;
    }

    lsVec3 pA = {0.0, 0.0, 0.0}, pB = {0.0, 0.0, 0.0};
    for (int i = 0; i < simplex->count; ++i) {
      pA = lsv::along(pA, coords->lambda[i], coords->worldA[i]);
      pB = lsv::along(pB, coords->lambda[i], coords->worldB[i]);
    }
    *witnessA = pA;
    *witnessB = pB;
    // v runs from A's witness to B's, so A is searched along v and B against it, each toward the
    // other.
    const lsVec3 v = lsv::sub(pB, pA);
    d2 = lsv::length2(v);
    *squaredDistance = d2;
    if (contact && d2 < 1e-16) return 1;

    const Support sA = supportAlong(polyA, localA, tA, simplex->lastA, v, false);
    const Support sB = supportAlong(polyB, localB, tB, simplex->lastB, lsv::scale(v, -1.0), false);
    simplex->lastA = sA.local;
    simplex->lastB = sB.local;
    // g / |v| is the signed overlap along v, negative when a gap separates the shapes. With v =
    // (2, 0, 0) and g = -3 the gap is 1.5; for margin 0.5 the test below reads 9 >= 0.25 * 4, so
    // the answer is 3.
    const double g = lsv::dot(v, lsv::sub(sA.world, sB.world));

    // A separating axis: the shapes are at least the margin apart along v.
    if (contact && g <= 0.0 && (margin == 0.0 || g * g >= m2 * d2)) return 3;

    // e tells how much the new pair could still improve on v, and is zero at the closest points.
    // With d2 = 4, g = -3 leaves e = 1, while g = -4 means v is already the shortest. Rounding can
    // push it below zero.
    double e = d2 + g;
    if (e < 0.0) e = 0.0;
    if (e < 1e-7) {
      // Inside the margin a coarse e settles the answer; outside it the loop goes on to a much
      // finer limit.
      if (m2 > d2) return 2;
      if (e < 2.8e-17) return 3;
    }
    // Converged to rounding: a further point would lie in the plane of the closest feature and
    // leave a flat simplex, whose noisy subset weights can pass for a tetrahedron round the origin.
    if (e <= 1e-13 * d2) return m2 > d2 ? 2 : 3;
    // The distance must fall strictly on each pass; written this way, the test also stops on NaN.
    if (!(d2 < previous)) return 4;
    // A support pair already in the simplex adds nothing but a degenerate simplex: v is as close
    // as the shapes come.
    for (int i = 0; i < simplex->count; ++i)
      if (same(sA.world, coords->worldA[i]) && same(sB.world, coords->worldB[i])) return m2 > d2 ? 2 : 3;

    // n is at most 3 here, because a simplex still holding four points has already returned above.
    const int n = simplex->count;
    simplex->pointsA[n] = sA.local;
    simplex->pointsB[n] = sB.local;
    // A cache slot is claimed only once its point joins the simplex, so a support point rejected
    // by the tests above leaves its slot flag as it was. keepSubset releases it again.
    const int slotA = slotOf(localA, sA.local);
    const int slotB = slotOf(localB, sB.local);
    if (slotA >= 0) localA->inUse[slotA] = 1;
    if (slotB >= 0) localB->inUse[slotB] = 1;
    coords->worldA[n] = sA.world;
    coords->worldB[n] = sB.world;
    // With weight zero the new point leaves the old witnesses unchanged. If the next subset
    // selection fails in the distance form, v therefore repeats and the loop ends instead of using
    // bad weights.
    coords->lambda[n] = 0.0;
    simplex->count = n + 1;
    previous = d2;
    if (--budget == 0) return 4;
  }
}

// World positions are recomputed from the local points, so a simplex kept from an earlier call
// follows the current transforms.
void coordsInit(lsVec3* world, lsVec3* const* points, int count, const lsTransform* t) {
  for (int i = 0; i < count; ++i) world[i] = toWorld(t, *points[i]);
}

}  // namespace

void SimplexInit(Simplex* simplex, GjkLocalCoords* localA, GjkLocalCoords* localB, lsVec3* separation,
                 const Convex* a, const Convex* b) {
  // The starting direction points from B's origin to A's; when the origins coincide, the x axis
  // stands in.
  lsVec3 s = lsv::sub(translationOf(a->transform), translationOf(b->transform));
  s.normalize();
  if (lsv::length2(s) == 0.0) s = {1.0, 0.0, 0.0};
  *separation = s;
  double value = 0.0;
  // The cylinder takes the separating vector as a local direction: any point of it starts the walk.
  if (localA) {
    simplex->pointsA[0] = support_function2(a->poly, localA, &localA->slots[0], &value, &s);
    localA->inUse[0] = 1, localA->inUse[1] = localA->inUse[2] = localA->inUse[3] = 0;
  } else {
    simplex->pointsA[0] = &a->poly->vertices[0].position;
  }
  if (localB) {
    simplex->pointsB[0] = support_function2(b->poly, localB, &localB->slots[0], &value, &s);
    localB->inUse[0] = 1, localB->inUse[1] = localB->inUse[2] = localB->inUse[3] = 0;
  } else {
    simplex->pointsB[0] = &b->poly->vertices[0].position;
  }
  simplex->count = 1;
  simplex->lastA = simplex->pointsA[0];
  simplex->lastB = simplex->pointsB[0];
}

void SimplexCoordsInit1(SimplexCoords_* coords, const Simplex* simplex, const CnvPolyhedron*,
                        const lsTransform* transform) {
  coordsInit(coords->worldA, simplex->pointsA, simplex->count, transform);
}

void SimplexCoordsInit2(SimplexCoords_* coords, const Simplex* simplex, const CnvPolyhedron*,
                        const lsTransform* transform) {
  coordsInit(coords->worldB, simplex->pointsB, simplex->count, transform);
}

int GjkLoop(CnvPolyhedron* polyA, CnvPolyhedron* polyB, const lsTransform* transformA,
            const lsTransform* transformB, lsVec3* witnessA, lsVec3* witnessB, Simplex* simplex,
            SimplexCoords_* coords, GjkLocalCoords* localA, GjkLocalCoords* localB, double margin,
            double* squaredDistance) {
  return loop(LoopKind::Contact, polyA, polyB, transformA, transformB, witnessA, witnessB, simplex, coords, localA,
              localB, margin, squaredDistance);
}

// Has neither the touching exit nor the separating-axis exit, so shapes far beyond the margin are
// still followed to their closest points.
int GjkLoopDistance(CnvPolyhedron* polyA, CnvPolyhedron* polyB, const lsTransform* transformA,
                    const lsTransform* transformB, lsVec3* witnessA, lsVec3* witnessB, Simplex* simplex,
                    SimplexCoords_* coords, GjkLocalCoords* localA, GjkLocalCoords* localB, double margin,
                    double* squaredDistance) {
  return loop(LoopKind::Distance, polyA, polyB, transformA, transformB, witnessA, witnessB, simplex, coords, localA,
              localB, margin, squaredDistance);
}

double GjkQel(const Convex* a, const Convex* b, Simplex* simplex, GjkLocalCoords* localA, GjkLocalCoords* localB,
              lsVec3* separation, bool* flag) {
  SimplexCoords_ coords = {};
  coords.lambda[0] = 1.0;
  SimplexCoordsInit1(&coords, simplex, a->poly, a->transform);
  SimplexCoordsInit2(&coords, simplex, b->poly, b->transform);
  // The summed radii are the margin: rounded shapes meet once their cores come closer than this.
  const double m = a->radius + b->radius;
  lsVec3 pA, pB;
  double d2 = 0.0;
  const int code = GjkLoop(a->poly, b->poly, a->transform, b->transform, &pA, &pB, simplex, &coords, localA, localB,
                           m, &d2);
  // Overlapping or touching cores give no usable direction between witnesses, so the final simplex
  // is handed on for the depth and direction.
  if (code <= 1) return ComputePenetration(a, b, simplex, localA, localB, &coords, separation, flag);
  // The loop may have stopped early on a separating axis, so d2 is replaced by a value whose root
  // exceeds the margin: m = 0.5 gives 1.25, and about 1.118 is returned. Callers can rely on it
  // only as "apart", not as a distance.
  if (code == 3) d2 = m * m + 1.0;
  lsVec3 s = lsv::sub(pA, pB);
  s.normalize();
  *separation = s;
  return std::sqrt(d2);
}

double GjkDistance(const Convex* a, const Convex* b, Simplex* simplex, GjkLocalCoords* localA,
                   GjkLocalCoords* localB, lsVec3* closestA, lsVec3* closestB, bool* flag) {
  SimplexCoords_ coords = {};
  coords.lambda[0] = 1.0;
  SimplexCoordsInit1(&coords, simplex, a->poly, a->transform);
  SimplexCoordsInit2(&coords, simplex, b->poly, b->transform);
  const double m = a->radius + b->radius;
  double d2 = INFINITY;
  const int code = GjkLoopDistance(a->poly, b->poly, a->transform, b->transform, closestA, closestB, simplex,
                                   &coords, localA, localB, m, &d2);
  const double d = std::sqrt(d2);
  // Moves each witness from its core to the rounded surface, A's toward B and B's back toward A.
  // With radii 1 and 0.5 and cores 4 apart, the result is 2.5.
  if (m != 0.0) {
    lsVec3 direction = lsv::sub(*closestB, *closestA);
    // A distance near zero is not divided by, which keeps the direction finite.
    if (d > 2.8e-17) direction = lsv::scale(direction, 1.0 / d);
    if (a->radius != 0.0) *closestA = lsv::along(*closestA, a->radius, direction);
    if (b->radius != 0.0) *closestB = lsv::along(*closestB, -b->radius, direction);
  }
  *flag = code == 4;
  return d - m;
}

// Measures the overlap along one direction: A's farthest point against B's farthest the opposite
// way, less the offset. Along x, with A reaching 1, B starting at 0.25 and offset 0.5, it returns
// 0.25; a negative result is a gap.
double findSupportVertex(const Convex* a, const Convex* b, Simplex* simplex, GjkLocalCoords* localA,
                         GjkLocalCoords* localB, const lsVec3* direction, lsVec3* supportA, lsVec3* supportB,
                         double offset) {
  const Support sA = supportAlong(a->poly, localA, a->transform, simplex->lastA, *direction, true);
  const Support sB = supportAlong(b->poly, localB, b->transform, simplex->lastB, lsv::scale(*direction, -1.0), true);
  simplex->lastA = sA.local;
  simplex->lastB = sB.local;
  *supportA = sA.world;
  *supportB = sB.world;
  return lsv::dot(*direction, sA.world) - lsv::dot(*direction, sB.world) - offset;
}

CnvPolyhedronVertex* NextVertexInRing(const CnvPolyhedron*, const CnvPolyhedronVertex* vertex,
                                      CnvPolyhedronVertex* neighbour, int direction) {
  if (!vertex || vertex->neighbourCount <= 0) return neighbour;
  const int n = vertex->neighbourCount;
  // A neighbour not in the ring keeps at = n, so direction 1 yields the first entry and any other
  // value the last. In a ring of 5, stepping forward from index 4 wraps to 0, and back from 0 to
  // 4.
  int at = n;
  for (int i = 0; i < n; ++i)
    if (vertex->neighbours[i] == neighbour) {
      at = i;
      break;
    }
  if (direction == 1) return vertex->neighbours[at + 1 >= n ? 0 : at + 1];
  return vertex->neighbours[at <= 0 ? n - 1 : at - 1];
}

// Tests the point's projection onto the triangle's plane, so height above it does not matter. The
// inward directions come from the triangle's own normal, so either winding works, and a point on
// an edge counts as inside. For corners (0,0,0), (1,0,0), (0,1,0), the point (0.2, 0.2, 5) gives
// 0.2, 0.6 and 0.2: inside.
bool pointInsideTri(const lsVec3* tri, const lsVec3* point) {
  lsVec3 n;
  lsVec3::cross(lsv::sub(tri[1], tri[0]), lsv::sub(tri[2], tri[1]), n);
  n.normalize();
  const lsVec3 q = lsv::along(*point, -lsv::dot(lsv::sub(*point, tri[0]), n), n);
  for (int k = 0; k < 3; ++k) {
    const lsVec3 e = lsv::sub(tri[(k + 1) % 3], tri[k]);
    lsVec3 inward;
    lsVec3::cross(n, e, inward);
    if (lsv::dot(lsv::sub(q, tri[k]), inward) < 0.0) return false;
  }
  return true;
}
