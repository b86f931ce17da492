// A capsule against a plane: the parts of its end spheres' vertical diameters below the plane
// or, when one end does not reach, of the lines along its straight part, reduced to the
// requested count.
#include "QelcPairsInternal.h"
#include "QelcPairsShapeInternal.h"
#include "QelcPrimitivePairs.h"
#include "QelcPrimitives.h"
#include "QelcSegmentClip.h"
#include "lsVec3Math.h"

namespace {

// Room for the candidates: one end's diameter (2) and both side lines (4).
constexpr int kCapsulePlaneCandidates = 6;

// Appends the part of p ± d below the plane, each point with the feature id.
void addSegment(lsVec3*& points, const lsVec3* start, int* featureIds, const lsVec3& p, const lsVec3& d, int id) {
  const lsVec3* from = points;
  AddPlaneBoxSegmentPoints(points, p, d, SegmentPlaneReciprocalZ(d.z));
  for (const lsVec3* q = from; q != points; ++q) featureIds[q - start] = id;
}

}  // namespace

// Capsule of radius r, axis a, half length l, centre c in the plane frame, H = l·a:
//   depth = c_z - (|a_z|·l + r), the height of its lowest point;
//   candidates: the vertical diameters c ± H ± (0, 0, r) of the end spheres (ids +1, -1); when
//   one of them does not reach, the lines c ± r·d ± H with d the horizontal unit of a × z
//   ((0, 1, 0) for a vertical axis) (id 0).
int OverlapCapsulePlane(double& depth, lsVec3*& points, double const& tolerance, double const& r, double const& l,
                        lsTransform const& capsuleInPlane, int* featureIds) {
  const lsVec3 a = {capsuleInPlane.m[2][0], capsuleInPlane.m[2][1], capsuleInPlane.m[2][2]};
  const lsVec3 c = {capsuleInPlane.m[3][0], capsuleInPlane.m[3][1], capsuleInPlane.m[3][2]};
  depth = c.z - (std::fabs(a.z) * l + r);
  if (!(depth <= tolerance)) return 0;
  const lsVec3* start = points;
  const lsVec3 H = lsv::scale(a, l);
  const lsVec3 down = {0.0, 0.0, r};
  addSegment(points, start, featureIds, lsv::add(c, H), down, 1);
  const lsVec3* upper = points;
  addSegment(points, start, featureIds, lsv::sub(c, H), down, -1);
  if (upper != start && points != upper) return 1;
  lsVec3 d = {a.y, -a.x, 0.0};
  if (lsv::dot(d, d) < 1e-15) {
    d = {0.0, 1.0, 0.0};
  } else {
    d.normalize();
  }
  addSegment(points, start, featureIds, lsv::along(c, r, d), H, 0);
  addSegment(points, start, featureIds, lsv::along(c, -r, d), H, 0);
  return 1;
}

// Contacts: the candidates below 0.01·depth, separation p.z, the plane normal, the word of the
// capsule's axis against the plane (0x0202 upright, 0x0203 lying, 0x0201 tilted), first feature
// index the candidate's id.
int QelcCapsulePlaneIntersect(QelcModelPair* pair, QelcIntersectResult* result) {
  return QelcPlanePairAxisShapeIntersect<kCapsulePlaneCandidates>(
      __func__, pair, result, QelcCapsuleGetTypeId(),
      [](const QelcPairModels& m, const lsTransform& capsuleInPlane, lsVec3*& end, int* ids, double& depth) {
        return OverlapCapsulePlane(depth, end, m.tolerance, QelcCapsuleGetRadius(m.geometryA),
                                   QelcCapsuleGetHalfLength(m.geometryA), capsuleInPlane, ids);
      });
}

int QelcCapsulePlaneRegisterInteraction() {
  return QelcPairRegister(QelcCapsuleGetTypeId(), QelcPlaneGetTypeId(), QelcCapsulePlaneIntersect, nullptr);
}
