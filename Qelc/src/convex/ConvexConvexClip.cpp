// The support-feature clipping contact list of an overlapping convex pair: each side's support
// feature toward the other (vertex, edge, facet ring, or a cylinder's rim point, side segment or
// end-cap disc), paired by a fixed case table, clipped, and reduced into the result. All working
// storage (features, clip lists, the crossing pool, 200 scratch contacts: some 90 kB) lives in the
// call's frame, so calls on several threads share nothing.
#include <ZyFoundation/ZyLog.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "CnvContactGenerator.h"
#include "QelcContact.h"
#include "QelcContactSimplify.h"
#include "QelcPrimitives.h"
#include "QelcRequest.h"
#include "lsSegmentDistance.h"
#include "lsVec3Math.h"

// Serves both as a cosine slack and as a length: a unit facet normal faces a unit dir when their
// dot product is within 0.01 of 1, about 8.1°, and vertices tie when their projections on dir
// differ by less than 0.01.
double CxCountVerticesTolerance = 0.01;

namespace {

constexpr int kMaxFacets = 32;
constexpr int kMaxContacts = 200;
// Single-precision literals of the feature tests.
constexpr double kVertexTolerance = 0.15f;
constexpr double kEdgeTolerance = 0.1f;
constexpr double kFacingCosine = 0.8f;
// Three points on a circle at 120°.
constexpr double kSin120 = 0.8660253882408142;

using lsv::add;
using lsv::cross;
using lsv::dot;
using lsv::scale;
using lsv::sub;

// A null transform means that the shape's points are already in world, as in rotateToWorld.
void toWorld(const lsTransform* t, const lsVec3& p, lsVec3& out) {
  if (t)
    t->transform(p, out);
  else
    out = p;
}
void rotateToWorld(const lsTransform* t, const lsVec3& v, lsVec3& out) {
  if (t)
    t->transformWithoutTranslate(v, out);
  else
    out = v;
}

// A support feature: count -1 is a disc (centre in points[0]), else vertex, edge or facet ring.
struct Feature {
  // Borrowed pointers in the shape's own frame: into the polyhedron's vertices, or into the
  // caller's cylinder scratch, which must both outlive the feature.
  lsVec3* points[kCnvFeatureMaxPoints];
  int count;
  // 1 only when a polyhedron facet faces the direction. A cylinder's end cap leaves it 0 and is
  // known by count -1 instead.
  int facetFlag;
  lsVec3 facetNormal;
  double discRadius;
  lsVec3 world[kCnvFeatureMaxPoints];  // the points under the side's transform
  // Points into this object's own world array, so a filled Feature must not be copied. For a disc
  // neither array is filled, because the fill loop runs up to count, which is -1.
  lsVec3* worldPtr[kCnvFeatureMaxPoints];
};

struct ContactScratch {
  QelcContact contacts[kMaxContacts];
  int count = 0;

  void add(const lsVec3& position, const lsVec3& normal, double separation) {
    // Contacts past the 200th are dropped silently, so callers need no room check of their own.
    if (count >= kMaxContacts) return;
    QelcContact& c = contacts[count++];
    c.position = position;
    c.normal = normal;
    c.separation = separation;
    c.volume = 0.0;
    c.dimensions[0] = 0;
    c.dimensions[1] = 0;
    c.surfaceIndex = kQelcContactSurfaceUnset;
    c.index1 = 0;
    c.index2 = 0;
    c.modelA = nullptr;
    c.modelB = nullptr;
  }
};

// Reads the shape as a polyhedron. A cylinder's poly is really a geometry, so the caller rules
// that out first.
bool isTriangle(const CnvPolyhedron* p) { return p->facetCount == 1 && p->vertexCount == 3; }

// Two end caps facing each other, in a's cylinder frame; t is b's frame origin there.
int twoDiscs(double tx, double ty, double rA, double rB, double z, lsVec3* out) {
  const double d2 = tx * tx + ty * ty;
  // Taken from d² = rA² + rB² on, so it covers discs that barely overlap as well as touching ones.
  // With rA = 1, rB = 3 and d = 4 the point lies a quarter of the way along t, at distance 1,
  // where the rims touch.
  if (d2 >= rA * rA + rB * rB) {
    const double k = rA / (rA + rB);
    out[0] = {tx * k, ty * k, z};
    return 1;
  }
  const double d = std::sqrt(d2);
  // Beyond this branch d is at least 1e-8, which keeps the divisions by d and d2 below away from
  // zero.
  if (std::fabs(rB - rA) + 1e-8 > d) {
    const double m = std::min(rA, rB);
    out[0] = {0.0, m, z};
    out[1] = {kSin120 * m, -m / 2.0, z};
    out[2] = {-kSin120 * m, -m / 2.0, z};
    return 3;
  }
  // The two circle crossings, then each rim's point toward the other centre.
  const double alpha = (d2 + rA * rA - rB * rB) / (2.0 * d2);
  // alpha·t is the foot of the common chord and eta half its length, both in units of d; the max
  // absorbs rounding when the circles are nearly tangent. For rA = rB = 1 and t = (1, 0), alpha is
  // 0.5 and eta 0.866, so the crossings are (0.5, ∓0.866) and the rim points (1, 0) and (0, 0).
  const double eta = std::sqrt(std::max(rA * rA / d2 - alpha * alpha, 0.0));
  out[0] = {alpha * tx + eta * ty, alpha * ty - eta * tx, z};
  out[1] = {alpha * tx - eta * ty, alpha * ty + eta * tx, z};
  out[2] = {tx * rA / d, ty * rA / d, z};
  out[3] = {tx * (d - rB) / d, ty * (d - rB) / d, z};
  return 4;
}

// A disc side against the other side's feature: the points over the disc in the disc's frame,
// lifted by its rounding radius and placed in world.
void discCase(const Convex* disc, const Feature& fd, const Convex* other, const Feature& fo, const lsVec3& s,
              double separation, ContactScratch& scratch) {
  const lsTransform& td = disc->transform ? *disc->transform : lsTransform::kIdentity;
  const lsTransform& to = other->transform ? *other->transform : lsTransform::kIdentity;
  lsTransform otherInDisc;
  otherInDisc.thisIsFirstThenInverseSecond(to, td);
  // The clipping below works in the disc's frame, where the cylinder axis is z. That is why it
  // takes the features' local points and not their world copies, which a disc does not have.
  const lsVec3 centre = *fd.points[0];
  lsVec3 pts[kCnvFeatureMaxPoints];
  int n = 0;
  if (fo.count == -1) {
    n = twoDiscs(otherInDisc.m[3][0], otherInDisc.m[3][1], fd.discRadius, fo.discRadius, centre.z, pts);
  } else {
    lsVec3 local[kCnvFeatureMaxPoints];
    for (int i = 0; i < fo.count; ++i) otherInDisc.transform(*fo.points[i], local[i]);
    if (fo.count == 2)
      ClipSegmentByDisc(&local[0], &local[1], pts, &n, fd.discRadius);
    else
      IxConvexPolygonCircle(local, fo.count, fd.discRadius, kCnvFeatureMaxPoints, pts, &n);
  }
  // The rounding pushes the cap outward along the axis, away from the cylinder's middle: a cap at
  // z = -1 with radius 0.05 moves its points by -0.05.
  const double lift = centre.z >= 0.0 ? disc->radius : -disc->radius;
  for (int i = 0; i < n; ++i) {
    lsVec3 p = pts[i];
    p.z += lift;
    lsVec3 w;
    td.transform(p, w);
    scratch.add(w, s, separation);
  }
}

// Neither side shows a facet: vertices and edges.
void noFacets(const Feature& fa, double rA, const Feature& fb, double rB, const lsVec3& s, double separation,
              ContactScratch& scratch) {
  const lsVec3* a0 = fa.worldPtr[0];
  const lsVec3* b0 = fb.worldPtr[0];
  // s points from b toward a, so a's rounded surface facing b lies at a0 - rA s, and b's facing a
  // at b0 + rB s.
  const lsVec3 dA = scale(s, rA), dB = scale(s, rB);
  if (fa.count == 1) {
    // These tests measure only the offset across s, since the depth along it is already given by
    // separation. A disc on side b has count -1, matches neither test, and a's vertex is taken as
    // it is.
    if (fb.count == 1 && !VertexVertexTest(a0, b0, &s)) return;
    if (fb.count == 2 && !VertexLinesegTest(a0, b0, fb.worldPtr[1], &s)) return;
    scratch.add(sub(*a0, dA), s, separation);
  } else if (fa.count == 2 && fb.count == 2) {
    lsVec3 pa, pb;
    bool parallel = false;
    int n = 0;
    const double d = LineSegmentDistance(*a0, *fa.worldPtr[1], *b0, *fb.worldPtr[1], pa, pb, parallel, n);
    // Rejects edges whose gap is larger than the pair's depth explains. With separation -0.02 and
    // radii summing to 0.1, a distance above 0.121 gives no contact.
    if (d - (rA + rB) > 0.001 - separation) return;
    if (n >= 1) scratch.add(sub(pa, dA), s, separation);
    if (n == 2) scratch.add(sub(pb, dA), s, separation);
  } else if (fb.count == 1) {
    // Side a is an edge or a disc here. A disc skips the edge test, so b's vertex becomes the
    // contact directly.
    if (fa.count == 2 && !VertexLinesegTest(b0, a0, fa.worldPtr[1], &s)) return;
    scratch.add(add(*b0, dB), s, separation);
  }
}

// Clips ring by the side planes of polygon (each through an edge and along refNormal), keeping
// the part over the polygon. Returns the surviving count; pointers end in ring.
int clipRingByPolygon(lsVec3** ring, int count, lsVec3** polygon, int polygonCount, const lsVec3& refNormal,
                      VerySimpleVec3Pool& pool) {
  lsVec3* other[kCnvFeatureMaxPoints];
  lsVec3** in = ring;
  lsVec3** out = other;
  // Reset once per call and not once per plane: points that survive an earlier plane still live in
  // the pool while later planes are clipped.
  pool.used = 0;
  lsVec3 centre = {0.0, 0.0, 0.0};
  for (int i = 0; i < polygonCount; ++i) centre = add(centre, *polygon[i]);
  centre = scale(centre, 1.0 / polygonCount);
  for (int i = 0; i < polygonCount && count > 0; ++i) {
    const lsVec3& p = *polygon[i];
    // m is perpendicular to both the edge and refNormal, so the clip ignores how far the ring lies
    // from the polygon along refNormal.
    lsVec3 m = cross(sub(*polygon[(i + 1) % polygonCount], p), refNormal);
    // The kept side (n·x <= offset) is the one the polygon lies on, whatever its winding.
    if (dot(m, centre) > dot(m, p)) m = scale(m, -1.0);
    int outCount = 0;
    ClipPolygonByPlane(out, &outCount, in, count, &m, pool, dot(m, p));
    std::swap(in, out);
    count = outCount;
  }
  // After an odd number of swaps the survivors are in the local array, which dies on return, so
  // their pointers are copied back. They still refer to the pool or the input points, which the
  // caller has to keep alive until it has read them.
  if (in != ring) std::copy(in, in + count, ring);
  return count;
}

// A facet side against the other feature: clipped points (two facets), the other edge's part over
// the facet, or the other vertex over it; then normals, separations from the reference plane
// and positions on the other side's rounded surface.
void facetCase(Feature& ref, const lsVec3& refNormal, Feature& other, double rOther, bool clipOther,
               const lsVec3& normal, double rSum, double separation, ContactScratch& scratch) {
  const int start = scratch.count;
  lsVec3** P = ref.worldPtr;
  const int pc = ref.count;
  if (clipOther) {
    VerySimpleVec3Pool pool;
    lsVec3* ring[kCnvFeatureMaxPoints];
    // Clips a copy of the pointers, because clipRingByPolygon overwrites its input and other's
    // first points are needed again below.
    std::copy(other.worldPtr, other.worldPtr + other.count, ring);
    const int n = clipRingByPolygon(ring, other.count, P, pc, refNormal, pool);
    for (int i = 0; i < n; ++i) scratch.add(*ring[i], normal, separation);
  }
  lsVec3** Q = other.worldPtr;
  // Also runs after the clip of two facets, where Q[0] and Q[1] are the first edge of the other
  // ring; the stretch of that edge over the facet is added to the clipped corners.
  if (pc >= 2 && other.count >= 2) {
    double tLow = 0.0, tHigh = 0.0;
    if (IxLinesegPolygon(tLow, tHigh, Q[0], Q[1], pc, P, &refNormal) == 2) {
      const lsVec3 d = sub(*Q[1], *Q[0]);
      scratch.add(add(*Q[0], scale(d, tHigh)), normal, separation);
      scratch.add(add(*Q[0], scale(d, tLow)), normal, separation);
    }
  } else if ((pc == 1 || other.count == 1) && scratch.count < kMaxContacts) {
    if (VertexPolygonTest(Q[0], pc, P, &refNormal)) scratch.add(*Q[0], normal, separation);
  }
  for (int i = start; i < scratch.count; ++i) {
    QelcContact& c = scratch.contacts[i];
    c.normal = normal;
    // Must come before the position moves, because rSum already accounts for both radii. A core
    // point 0.03 above the plane with rSum 0.05 gets -0.02; one at -0.08 under a pair separation
    // of -0.05 is held at -0.05, so no contact is deeper than the pair.
    c.separation = std::max(separation, dot(sub(c.position, *P[0]), refNormal) - rSum);
    c.position = sub(c.position, scale(refNormal, rOther));
  }
}

void computeFeature(Feature& f, const lsVec3* dir, CnvPolyhedron* shape, lsVec3* scratch, const lsTransform* t,
                    bool manyFacets) {
  f.facetFlag = 0;
  f.discRadius = 0.0;
  f.facetNormal = {0.0, 0.0, 0.0};
  // dir is in the shape's own frame, as are the points that come back. A non-null scratch marks
  // the shape as a cylinder.
  ExtendedSupportFunction(*dir, kCnvFeatureMaxPoints, &f.count, f.points, shape, &f.discRadius, scratch, nullptr,
                          CxCountVerticesTolerance, &f.facetNormal, f.facetFlag, manyFacets);
  for (int i = 0; i < f.count; ++i) {
    toWorld(t, *f.points[i], f.world[i]);
    f.worldPtr[i] = &f.world[i];
  }
}

void reduceIntoResult(QelcIntersectResult* result, ContactScratch& scratch) {
  // Handles the empty case first, because the reduction below takes its group normal from contact
  // 0. That one normal stands for the whole list, as each branch of the generator gives all its
  // contacts the same normal.
  if (scratch.count == 0 || result->capacity <= 0) {
    result->contactCount = 0;
    result->groupCount = 0;
    return;
  }
  QelcRequest request;
  QelcRequestInit(&request);
  request.contactMaxCount = result->capacity;
  request.faceNormalsFirst = 0;
  const int n = QelcContactSimplifyGroup(scratch.contacts[0].normal, scratch.contacts, scratch.count,
                                         result->contacts, result->capacity, &request, nullptr, false);
  result->contactCount = n;
  for (int i = 0; i < n; ++i) {
    QelcContact& c = result->contacts[i];
    c.surfaceIndex = kQelcContactSurfaceUnset;
    c.index1 = 0;
    c.index2 = 0;
    // A small bias toward separation on what survives the reduction: -0.02 is reported as -0.0199.
    c.separation += static_cast<double>(1e-4f);
  }
}

}  // namespace

// ---- Support features ----

double ExtendedSupportFunction_useFacets(CnvPolyhedronVertex** points, double* dots, const int& maxCount,
                                         const lsVec3& dir, int* count, CnvPolyhedron* shape, double tolerance,
                                         lsVec3* facetNormal, int& facetFlag, bool manyFacets) {
  (void)maxCount;
  *count = 0;
  if (shape->facetCount > 0) {
    // With a limit of 1 the list holds just the best facet, though k still counts every facing
    // one; hence the min when the list is read.
    const int limit = manyFacets ? kMaxFacets : 1;
    int list[kMaxFacets] = {0};
    int k = 0;
    double bestDot = -DBL_MAX;
    // Entry 0 is always the best facet; the others face dir within the tolerance.
    for (int i = 0; i < shape->facetCount; ++i) {
      const double d = dot(shape->facets[i].normal, dir);
      if (d > bestDot) {
        // Saves the old best in the next free entry before entry 0 is replaced. With dots 0.5,
        // 0.995 and 1.0, facet 0 is overwritten while k is 0, then facet 1 moves to entry 1 as
        // facet 2 takes entry 0, leaving {2, 1} with k = 2.
        if (limit > k) list[k] = list[0];
        list[0] = i;
        bestDot = d;
      }
      if (std::fabs(d - 1.0) < tolerance) {
        if (limit > k) {
          // A facet that has just become the best is already in entry 0, and its predecessor
          // already fills entry k, so only a facet that is not the best is written here.
          if (list[0] != i) list[k] = i;
        }
        ++k;
        // The flag is only raised here, so the caller has to clear it beforehand.
        facetFlag = 1;
      }
    }
    const CnvFacet& best = shape->facets[list[0]];
    if (facetFlag) {
      const int listed = std::min(k, limit);
      for (int e = 0; e < listed; ++e) {
        const CnvFacet& f = shape->facets[list[e]];
        // The rings are laid end to end with the best facet first, so a vertex shared by two
        // listed facets appears twice. Points past the capacity are dropped.
        for (int j = 0; j < f.vertexCount && *count < kCnvFeatureMaxPoints; ++j) points[(*count)++] = f.ring[j].vertex;
      }
      *facetNormal = best.normal;
      const int m = std::min(best.vertexCount, kCnvFeatureMaxPoints);
      // Averages two vertices about half a ring apart, for a quad the ends of a diagonal. This
      // evens out a slight tilt: projections 1.00 and 0.98 give 0.99.
      return (dot(dir, points[0]->position) + dot(dir, points[m / 2]->position)) / 2.0;
    }
    const int m = std::min(best.vertexCount, kCnvFeatureMaxPoints);
    if (m <= 0) return 0.0;
    int jBest = 0;
    for (int j = 0; j < m; ++j) {
      dots[j] = dot(dir, best.ring[j].position);
      if (dots[j] > dots[jBest]) jBest = j;
    }
    const int next = (jBest + 1) % m;
    const int previous = jBest == 0 ? m - 1 : jBest - 1;
    points[0] = best.ring[jBest].vertex;
    // The next vertex is tried before the previous one, so it wins when both tie. Projections
    // {1.000, 0.995, 0.4, 0.998} give the edge 0-1 and the value 0.9975, although vertex 3 is
    // closer.
    if (std::fabs(dots[jBest] - dots[next]) < tolerance) {
      points[1] = best.ring[next].vertex;
      *count = 2;
      return (dots[jBest] + dots[next]) / 2.0;
    }
    if (std::fabs(dots[jBest] - dots[previous]) < tolerance) {
      points[1] = best.ring[previous].vertex;
      *count = 2;
      return (dots[jBest] + dots[previous]) / 2.0;
    }
    *count = 1;
    return dots[jBest];
  }
  // Points and segments: every vertex within the tolerance of the maximum.
  const int n = std::min(shape->vertexCount, kCnvFeatureMaxPoints);
  double top = -DBL_MAX;
  for (int j = 0; j < n; ++j) {
    dots[j] = dot(dir, shape->vertices[j].position);
    top = std::max(top, dots[j]);
  }
  for (int j = 0; j < n; ++j)
    if (std::fabs(top - dots[j]) < tolerance) points[(*count)++] = &shape->vertices[j];
  // An empty shape gives count 0 and the value 0, not -DBL_MAX.
  return n > 0 ? top : 0.0;
}

double ExtendedSupportFunction(const lsVec3& dir, int maxCount, int* count, lsVec3** points, CnvPolyhedron* shape,
                               double* discRadius, lsVec3* cylinderScratch, CnvPolyhedronVertex* start,
                               double tolerance, lsVec3* facetNormal, int& facetFlag, bool manyFacets) {
  (void)start;
  facetFlag = 0;
  if (cylinderScratch) {
    // For a cylinder the polyhedron pointer really holds a geometry, so no polyhedron field may be
    // read on this path.
    const QelcGeometry* cylinder = reinterpret_cast<const QelcGeometry*>(shape);
    const double r = QelcCylinderGetRadius(cylinder);
    const double h = QelcCylinderGetHalfHeight(cylinder);
    points[0] = &cylinderScratch[0];
    points[1] = &cylinderScratch[1];
    const double rho = std::sqrt(dir.x * dir.x + dir.y * dir.y);
    // The rim point farthest along dir. When dir runs along the axis it has no sideways part to
    // normalise, so the offset is set to 0.
    const double rx = rho > 1e-8 ? r * dir.x / rho : 0.0;
    const double ry = rho > 1e-8 ? r * dir.y / rho : 0.0;
    // For a unit dir, 2 r rho is the height difference across the cap, and the cap counts as flat
    // when that is below the tolerance. With r = 0.5 and tolerance 0.01, rho must be under 0.01, a
    // tilt of about 0.57°.
    if (rho <= 1e-8 || r * rho < tolerance / 2.0) {
      *count = -1;
      *discRadius = r;
      cylinderScratch[0] = {0.0, 0.0, dir.z > 0.0 ? h : -h};
    } else if (std::fabs(2.0 * h * dir.z) < tolerance) {
      *count = 2;
      // The ends of the side differ by 2h|dir.z| along dir, which is below the tolerance here;
      // with h = 1 and 0.01 that means |dir.z| < 0.005. The end farther along dir goes first,
      // since the return value is taken from entry 0.
      const double z0 = dir.z > 0.0 ? h : -h;
      cylinderScratch[0] = {rx, ry, z0};
      cylinderScratch[1] = {rx, ry, -z0};
    } else {
      *count = 1;
      cylinderScratch[0] = {rx, ry, dir.z < 0.0 ? -h : h};
    }
    return dot(dir, cylinderScratch[0]);
  }
  CnvPolyhedronVertex* vertices[kCnvFeatureMaxPoints];
  double dots[kCnvFeatureMaxPoints];
  const double value = ExtendedSupportFunction_useFacets(vertices, dots, maxCount, dir, count, shape, tolerance,
                                                         facetNormal, facetFlag, manyFacets);
  for (int i = 0; i < *count; ++i) points[i] = &vertices[i]->position;
  return value;
}

// ---- Clips ----

void ClipPolygonByPlane(lsVec3** out, int* outCount, lsVec3** in, int inCount, const lsVec3* planeNormal,
                        VerySimpleVec3Pool& pool, double planeOffset) {
  int n = 0;
  if (inCount <= 0) {
    *outCount = 0;
    return;
  }
  // Starting from the last point closes the ring, so the edge from last to first is clipped too.
  const lsVec3* previous = in[inCount - 1];
  double vPrev = dot(*planeNormal, *previous) - planeOffset;
  for (int i = 0; i < inCount; ++i) {
    lsVec3* current = in[i];
    const double vCur = dot(*planeNormal, *current) - planeOffset;
    // A point exactly on the plane counts as inside. The two values here lie on different sides of
    // that rule, so vPrev - vCur cannot be zero: values -1 and 3 put the crossing a quarter of the
    // way along.
    if ((vPrev > 0.0) != (vCur > 0.0)) {
      // With the pool used up the crossing is reported and left out, and the remaining points are
      // still clipped.
      if (pool.used >= kVerySimpleVec3PoolSize) {
        Zy::ZyAssertImplementation("ConvexConvex", 126, "pool.used < 2000",
                                   "VerySimpleVec3Pool: used count out of range.");
      } else if (n < kCnvFeatureMaxPoints) {
        lsVec3* x = &pool.points[pool.used++];
        *x = add(*previous, scale(sub(*current, *previous), vPrev / (vPrev - vCur)));
        out[n++] = x;
      }
    }
    // Appended after the crossing, so that an edge entering the kept side yields crossing, then
    // end point, and the ring order holds.
    if (vCur <= 0.0 && n < kCnvFeatureMaxPoints) out[n++] = current;
    previous = current;
    vPrev = vCur;
  }
  *outCount = n;
}

// In x, y: |p0 + t·d|² = r² is a t² + b t + c = 0; t = −b/2a ± √D with D = b²/4a² − c/a.
void ClipSegmentByDisc(const lsVec3* p0, const lsVec3* p1, lsVec3* out, int* outCount, double radius) {
  const lsVec3 d = sub(*p1, *p0);
  // Only x and y enter the equation, so the disc acts as an endless cylinder about z. From (-2, 0)
  // to (2, 0) with radius 1, a = 16, b = -16 and c = 3 give D = 0.0625 and t = 0.25 and 0.75, the
  // points at x = -1 and 1.
  const double a = d.x * d.x + d.y * d.y;
  const double b = 2.0 * (p0->x * d.x + p0->y * d.y);
  const double c = p0->x * p0->x + p0->y * p0->y - radius * radius;
  auto nearest = [&]() {
    PointLineSegDistance(lsVec3{0.0, 0.0, 0.0}, *p0, *p1, out[0]);
    *outCount = 1;
  };
  if (a == 0.0) {
    // Along the axis (b is then 0 too): the point nearest the frame origin.
    nearest();
    return;
  }
  const double D = b * b / (4.0 * a * a) - c / a;
  // The line passes the circle by. One point is still returned, so a pair already known to overlap
  // does not lose its contact here.
  if (D < -1e-8) {
    nearest();
    return;
  }
  if (D >= 1e-8) {
    const double mid = -b / (2.0 * a);
    const double tLow = std::max(mid - std::sqrt(D), 0.0);
    const double tHigh = std::min(mid + std::sqrt(D), 1.0);
    // The line meets the circle only beyond an end of the segment: roots 1.2 and 1.6 clamp to tLow
    // = 1.2 and tHigh = 1.
    if (tLow > tHigh) {
      nearest();
      return;
    }
    out[0] = add(*p0, scale(d, tLow));
    out[1] = add(*p0, scale(d, tHigh));
    *outCount = 2;
    return;
  }
  out[0] = add(*p0, scale(d, -b / (2.0 * a)));
  *outCount = 1;
}

// ---- Feature tests ----

int VertexVertexTest(const lsVec3* a, const lsVec3* b, const lsVec3* n) {
  const lsVec3 d = sub(*b, *a);
  // Removes the part of d along n, which must be a unit vector. For d = (0.1, 0.1, 5) and n along
  // z, 0.02 remains against the bound 0.0225, so the vertices match whatever their depth.
  const lsVec3 across = sub(d, scale(*n, dot(d, *n)));
  return dot(across, across) <= kVertexTolerance * kVertexTolerance ? 1 : 0;
}

int VertexLinesegTest(const lsVec3* v, const lsVec3* a, const lsVec3* b, const lsVec3* n) {
  const lsVec3 e = sub(*b, *a);
  // e keeps its length, so the bounds apply to distance times edge length. For an edge 2 long
  // across a unit n, the vertex may lie 0.05 to the side and 0.05 past either end.
  const lsVec3 m = cross(e, *n);
  const lsVec3 va = sub(*v, *a);
  return std::fabs(dot(m, va)) <= kEdgeTolerance && dot(e, va) >= -kEdgeTolerance &&
                 dot(e, sub(*v, *b)) <= kEdgeTolerance
             ? 1
             : 0;
}

int VertexPolygonTest(const lsVec3* v, const int& count, lsVec3** polygon, const lsVec3* normal) {
  (void)normal;
  if (count < 1) return 1;
  if (count < 3) return 0;
  // Taking N from the ring itself makes m point outward for either winding. The first three points
  // alone set N, so they must not be collinear.
  lsVec3 N = cross(sub(*polygon[1], *polygon[0]), sub(*polygon[2], *polygon[1]));
  N.normalize();
  for (int i = 0; i < count; ++i) {
    const lsVec3& p = *polygon[i];
    const lsVec3 m = cross(sub(*polygon[(i + 1) % count], p), N);
    // m is as long as its edge, so the slack shrinks as edges grow: an edge 3 long admits a vertex
    // 0.05 outside.
    if (dot(m, sub(*v, p)) > kVertexTolerance) return 0;
  }
  return 1;
}

int IxLinesegPolygon(double& tLow, double& tHigh, const lsVec3* p0, const lsVec3* p1, const int& count,
                     lsVec3** polygon, const lsVec3* normal) {
  (void)normal;
  if (count < 3) return 0;
  // Both start values lie outside [0, 1], so they show at the end whether a crossing or an inside
  // end was found.
  tLow = 2.0;
  tHigh = -2.0;
  const lsVec3 N = cross(sub(*polygon[1], *polygon[0]), sub(*polygon[2], *polygon[1]));
  bool inside0 = true, inside1 = true;
  const lsVec3 d = sub(*p1, *p0);
  for (int i = 0; i < count; ++i) {
    const lsVec3& p = *polygon[i];
    const lsVec3 edge = sub(*polygon[(i + 1) % count], p);
    const lsVec3 m = cross(edge, N);
    // Both ends are classified before the parallel edge is skipped, because such an edge can still
    // put an end outside.
    if (dot(m, sub(*p0, p)) > 0.0) inside0 = false;
    if (dot(m, sub(*p1, p)) > 0.0) inside1 = false;
    const double md = dot(m, d);
    if (std::fabs(md) < 1e-14) continue;
    const double t = -dot(m, sub(*p0, p)) / md;
    if (t < 0.0 || t > 1.0) continue;
    const double length = std::sqrt(dot(edge, edge));
    if (length == 0.0) continue;
    const double along = dot(sub(add(*p0, scale(d, t)), p), edge) / length;
    // A crossing with the edge's endless line counts only within the edge itself; otherwise the
    // extensions of far edges would widen the range.
    if (along < 0.0 || along > length) continue;
    tLow = std::min(tLow, t);
    tHigh = std::max(tHigh, t);
  }
  // An inside end replaces the missing crossing on its side. On the unit square, (0.5, 0.5) to
  // (2.5, 0.5) crosses at t = 0.25 and starts inside, which gives the range 0 to 0.25.
  if (inside0) tLow = 0.0;
  if (inside1) tHigh = 1.0;
  return tLow == 2.0 || tHigh == -2.0 ? 0 : 2;
}

int IxLinesegPlane(lsVec3& out, const lsVec3* normal, const double& offset, const lsVec3* p0, const lsVec3* p1) {
  const double v0 = dot(*normal, *p0) - offset;
  const double v1 = dot(*normal, *p1) - offset;
  // An end lying on the plane does not reject the segment. One lying wholly in the plane is turned
  // away by the next test, as it has no single crossing point.
  if ((v0 > 0.0 && v1 > 0.0) || (v0 < 0.0 && v1 < 0.0)) return 0;
  const double nd = v1 - v0;
  if (std::fabs(nd) < 1e-14) return 0;
  out = add(*p0, scale(sub(*p1, *p0), -v0 / nd));
  return 1;
}

int IxLinesegPlaneOriented(lsVec3& out, const lsVec3* normal, const double& offset, const lsVec3* p0,
                           const lsVec3* p1) {
  const double v0 = dot(*normal, *p0) - offset;
  const double v1 = dot(*normal, *p1) - offset;
  // Accepts only a segment going along normal from the back of the plane to its front: -1 when it
  // starts in front or runs within the plane, 0 when it ends behind. out is written only with
  // result 1.
  if (v0 > 0.0) return -1;
  if (v1 < 0.0) return 0;
  const double nd = v1 - v0;
  if (nd < 1e-14) return -1;
  out = add(*p0, scale(sub(*p1, *p0), -v0 / nd));
  return 1;
}

namespace {
bool insideEdges(int count, lsVec3** polygon, const lsVec3* normal, const lsVec3& x) {
  for (int i = 0; i < count; ++i) {
    const lsVec3& p = *polygon[i];
    // normal x edge points outward only for a ring that is clockwise about normal, so the ring
    // must have that winding. Points on an edge count as inside.
    if (dot(sub(x, p), cross(*normal, sub(*polygon[(i + 1) % count], p))) > 0.0) return false;
  }
  return true;
}
}  // namespace

int IxLinesegPolygon3D(int count, lsVec3** polygon, const lsVec3* normal, const lsVec3* p0, const lsVec3* p1,
                       lsVec3* out) {
  if (count < 1) return 0;
  const double offset = dot(*normal, *polygon[0]);
  // out receives the plane crossing before the edges are tested, so it can hold a point even when
  // the result is 0.
  if (!IxLinesegPlane(*out, normal, offset, p0, p1)) return 0;
  return insideEdges(count, polygon, normal, *out) ? 1 : 0;
}

int IxLinesegPolygon3DOriented(int count, lsVec3** polygon, const lsVec3* normal, const lsVec3* p0,
                               const lsVec3* p1, lsVec3* out) {
  if (count < 1) return -1;
  const double offset = dot(*normal, *polygon[0]);
  // Both plane misses become -1 here, which leaves 0 to mean that the plane was crossed in the
  // right direction but outside the polygon.
  if (IxLinesegPlaneOriented(*out, normal, offset, p0, p1) != 1) return -1;
  return insideEdges(count, polygon, normal, *out) ? 1 : 0;
}

// ---- The generator ----

void CnvGetContactList(QelcIntersectResult* result, const Convex* a, const Convex* b, const lsVec3* dirA,
                       const lsVec3* dirB, const lsVec3* s, double separation, lsVec3* scratchA, lsVec3* scratchB,
                       CnvPolyhedronVertex* startA, CnvPolyhedronVertex* startB) {
  (void)startA;
  (void)startB;
  Feature fa, fb;
  computeFeature(fa, dirA, a->poly, scratchA, a->transform, false);
  // Against a single triangle, b gathers every facet that faces it.
  computeFeature(fb, dirB, b->poly, scratchB, b->transform, !scratchA && isTriangle(a->poly));

  // Feature normals in world, both from b toward a.
  lsVec3 nA = {0.0, 0.0, 0.0}, nB = {0.0, 0.0, 0.0};
  if (fb.facetFlag) {
    rotateToWorld(b->transform, fb.facetNormal, nB);
    // A flat shape can be met from behind its facet, so a normal more than about 36.9° (cosine
    // 0.8) away from s is reversed. It then serves as both the reference and the contact normal.
    if (!scratchB && b->poly->vertexCount > 2 && dot(nB, *s) < kFacingCosine) nB = scale(nB, -1.0);
  }
  if (fa.facetFlag) {
    lsVec3 outward;
    rotateToWorld(a->transform, fa.facetNormal, outward);
    nA = scale(outward, -1.0);
    if (!scratchA && a->poly->vertexCount == 3 && dot(nA, *s) < kFacingCosine) nA = outward;
  }

  ContactScratch contacts;
  // Discs go first because the cases below read world points, which a disc lacks. A disc against a
  // single vertex is let through to noFacets, which uses just the vertex.
  if (fa.count == -1 && fb.count != 1) {
    discCase(a, fa, b, fb, *s, separation, contacts);
  } else if (fb.count == -1 && fa.count != 1) {
    discCase(b, fb, a, fa, *s, separation, contacts);
  } else if (!fa.facetFlag && !fb.facetFlag) {
    noFacets(fa, a->radius, fb, b->radius, *s, separation, contacts);
  } else if (!fa.facetFlag) {
    // b's facet is the reference and its normal already points toward a, so it serves both roles.
    // Side a has no ring to clip.
    facetCase(fb, nB, fa, a->radius, false, nB, a->radius + b->radius, separation, contacts);
  } else {
    // Whenever a shows a facet it is the reference, even if b shows one too. nA points from b
    // toward a, so its negative is a's outward normal, from which the plane distances are
    // measured.
    facetCase(fa, scale(nA, -1.0), fb, b->radius, fb.facetFlag != 0, nA, a->radius + b->radius, separation,
              contacts);
  }
  reduceIntoResult(result, contacts);
}
