// A box against a plane: the box's corners below the plane and, for a box that only grazes it,
// the crossings of its edges (for one within the tolerance above it, its corners within the
// tolerance), reduced to the requested count.
#include <cfloat>

#include "QelcPairsInternal.h"
#include "QelcPairsShapeInternal.h"
#include "QelcPrimitivePairs.h"
#include "QelcPrimitives.h"
#include "QelcSegmentClip.h"
#include "lsVec3Math.h"

namespace {

// Room for the candidates of one box: at most 8 edge crossings and 4 × 2 ends of the edges along z.
constexpr int kBoxPlaneCandidates = 24;

// Below this depth a point counts as a corner sunk into the plane; above, as an edge on it.
constexpr double kBoxPlaneCornerDepth = -1e-7;

}  // namespace

// Box of half extents h, axes R_j (rows), centre c, in the plane frame (plane z = 0):
//   depth = c_z - Σ_j h_j·|R_j.z|, the height of the lowest corner;
//   word: low byte = number of axes with |R_j.z| < 1e-4, high byte 2 (the plane's face).
bool OverlapOBBPlane(double& depth, lsVec3*& points, short& featureWord, double const& tolerance, lsVec3 const& h,
                     lsTransform const& boxInPlane) {
  const double hj[3] = {h.x, h.y, h.z};
  double d = boxInPlane.m[3][2];
  int flat = 0;
  for (int j = 0; j < 3; ++j) {
    const double rz = std::fabs(boxInPlane.m[j][2]);
    d -= hj[j] * rz;
    flat += rz < 1e-4;
  }
  depth = d;
  featureWord = static_cast<short>(0x0200 | flat);
  if (!(d <= tolerance)) return false;
  const lsVec3* start = points;
  if (d >= 0.0) {
    // Nothing reaches the plane, yet the box is within the tolerance: its corners within the
    // tolerance stand for it, with their heights, so that a box lying on the plane is held up.
    for (int corner = 0; corner < 8; ++corner) {
      lsVec3 p = {boxInPlane.m[3][0], boxInPlane.m[3][1], boxInPlane.m[3][2]};
      for (int j = 0; j < 3; ++j)
        p = lsv::along(p, (corner >> j & 1) ? hj[j] : -hj[j],
                       lsVec3{boxInPlane.m[j][0], boxInPlane.m[j][1], boxInPlane.m[j][2]});
      if (p.z <= tolerance) *points++ = p;
    }
    return points != start;
  }
  BoxPlaneIntersect(points, boxInPlane, h);
  return points != start;
}

// The twelve edges, each centre ± its half vector h_j·R_j: the eight along the box's x and y
// axes give only their crossings with z = 0; the four along z give their part below the plane,
// so that each sunk corner (on exactly one of them) and each crossing comes once.
void BoxPlaneIntersect(lsVec3*& points, lsTransform const& boxInPlane, lsVec3 const& h) {
  const double hj[3] = {h.x, h.y, h.z};
  lsVec3 axis[3];
  for (int j = 0; j < 3; ++j) axis[j] = {boxInPlane.m[j][0], boxInPlane.m[j][1], boxInPlane.m[j][2]};
  const lsVec3 c = {boxInPlane.m[3][0], boxInPlane.m[3][1], boxInPlane.m[3][2]};
  for (int j = 0; j < 3; ++j) {
    const int u = (j + 1) % 3, v = (j + 2) % 3;
    const lsVec3 d = lsv::scale(axis[j], hj[j]);
    const double invDz = SegmentPlaneReciprocalZ(d.z);
    for (int su = -1; su <= 1; su += 2) {
      for (int sv = -1; sv <= 1; sv += 2) {
        const lsVec3 p = lsv::along(lsv::along(c, su * hj[u], axis[u]), sv * hj[v], axis[v]);
        if (j == 2) {
          AddPlaneBoxSegmentPoints(points, p, d, invDz);
        } else {
          AddPlaneBoxClippedPoints(points, p, d, invDz);
        }
      }
    }
  }
}

// Contacts: the candidates below 0.01·depth (all of them for a box not below the plane: its
// corners within the tolerance), separation p.z, the plane normal; a point deeper than 1e-7 is a
// corner in the face (0x0200, on the box), else an edge on it (0x0201, on both).
int QelcBoxPlaneIntersect(QelcModelPair* pair, QelcIntersectResult* result) {
  QelcPairModels m{};
  if (!QelcPairBegin(__func__, pair, result, QelcBoxGetTypeId(), QelcPlaneGetTypeId(), m)) return 0;
  const double* r = QelcBoxGetRadii(m.geometryA);
  const lsVec3 h = {r[0], r[1], r[2]};
  QelcPlanePairFrame f;
  QelcPlanePairFrameInit(m, f);
  lsVec3 points[kBoxPlaneCandidates];
  lsVec3* end = points;
  double depth;
  short word;
  if (!OverlapOBBPlane(depth, end, word, m.tolerance, h, f.shapeInPlane)) return 0;
  int answer;
  if (!QelcPairHasRoom(pair, result, answer)) return answer;
  QelcContact contacts[kBoxPlaneCandidates] = {};
  const double keepBelow = depth >= 0.0 ? DBL_MAX : depth;  // a hundredth of DBL_MAX keeps every corner
  const int n = QelcPlanePairContacts(f, points, static_cast<int>(end - points), keepBelow, contacts,
                                      kBoxPlaneCandidates, [](int, double z, QelcContact& c) {
                                        const bool corner = z < kBoxPlaneCornerDepth;
                                        QelcPairSetFeatureWord(c, corner ? 0x0200 : 0x0201);
                                        c.surfaceIndex = corner ? kQelcContactSurfaceA : kQelcContactSurfaceUnset;
                                        c.index1 = 0;
                                      });
  return QelcPlanePairReduce(f, contacts, n, result);
}

// The box's corner p deepest towards the plane (support point along -n) is g = dist(p) above it
// and closes at s = (vA - vB)·(-n): below the plane (g < 0) time 0; else t = g/s. A time beyond
// dt answers 0 and stays in the result (a box that does not close, s = 0, gets dt there); a box
// moving away (t < 0) and a box on the plane that does not close (0/0) get time 0 and answer 1.
int QelcBoxPlaneSafeTime(QelcModelPair* pair, double dt, QelcSafeTimeResult* result) {
  QelcPairModels m{};
  if (!QelcPairSafeTimeBegin(__func__, pair, dt, result, QelcBoxGetTypeId(), QelcPlaneGetTypeId(), m)) return 0;
  const lsTransform& plane = *m.transformB;
  const double down[3] = {-plane.m[2][0], -plane.m[2][1], -plane.m[2][2]};
  double p[3];
  QelcBoxMaximumPoint(m.geometryA, &m.transformA->m[0][0], down, p);
  const double g = QelcPlaneGetDistanceToPoint(m.geometryB, &plane.m[0][0], p);
  const lsVec3 v = lsv::sub(QelcPairVelocity(QelcModelGetLinearVelocityPtr(m.a)),
                            QelcPairVelocity(QelcModelGetLinearVelocityPtr(m.b)));
  const double closing = v.x * down[0] + v.y * down[1] + v.z * down[2];
  result->time = 0.0;
  // A speed that is not finite bounds nothing.
  if (g < 0.0 || !std::isfinite(closing)) return 1;
  if (closing == 0.0) {
    if (g > 0.0) {
      result->time = dt;
      return 0;
    }
    return 1;
  }
  const double t = g / closing;
  if (t > dt) {
    result->time = t;
    return 0;
  }
  if (t > 0.0) result->time = t;
  return 1;
}

int QelcBoxPlaneRegisterInteraction() {
  return QelcPairRegister(QelcBoxGetTypeId(), QelcPlaneGetTypeId(), QelcBoxPlaneIntersect, QelcBoxPlaneSafeTime);
}
