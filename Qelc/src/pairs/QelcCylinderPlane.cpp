// A cylinder against a plane: the parts of its generators below the plane and the crossings of
// its end faces' diameters, reduced to the requested count.
#include "QelcPairsInternal.h"
#include "QelcPairsShapeInternal.h"
#include "QelcPrimitivePairs.h"
#include "QelcPrimitives.h"
#include "QelcSegmentClip.h"
#include "lsVec3Math.h"

namespace {

// Room for the candidates: four generators and two diameters, two points each.
constexpr int kCylinderPlaneCandidates = 12;

}  // namespace

// Cylinder of radius r, axis a, half height hh, centre c in the plane frame:
//   w = a × z normalised ((0, 1, 0) for a vertical axis), v = a × w (in the vertical plane of a);
//   depth = c_z - (|a_z|·hh + r·|v_z|), the height of the lowest rim point;
//   candidates: the generators c ± r·w ± hh·a and c ± r·v ± hh·a below the plane, the crossings
//   of the end diameters c ± hh·a ± r·v; without any, one point of the cylinder alone.
int OverlapCylPlane(double& depth, lsVec3*& points, double const& tolerance, double const& r, double const& hh,
                    lsTransform const& cylinderInPlane) {
  const lsVec3 a = {cylinderInPlane.m[2][0], cylinderInPlane.m[2][1], cylinderInPlane.m[2][2]};
  const lsVec3 c = {cylinderInPlane.m[3][0], cylinderInPlane.m[3][1], cylinderInPlane.m[3][2]};
  lsVec3 w = {a.y, -a.x, 0.0};
  if (lsv::dot(w, w) < 1e-15) {
    w = {0.0, 1.0, 0.0};
  } else {
    w.normalize();
  }
  lsVec3 v;
  lsVec3::cross(a, w, v);
  depth = c.z - (std::fabs(a.z) * hh + r * std::fabs(v.z));
  if (!(depth <= tolerance)) return 0;
  const lsVec3* start = points;
  const lsVec3 H = lsv::scale(a, hh);
  const double invHz = SegmentPlaneReciprocalZ(H.z);
  const lsVec3 offsets[2] = {lsv::scale(w, r), lsv::scale(v, r)};
  for (const lsVec3& o : offsets) {
    AddPlaneBoxSegmentPoints(points, lsv::add(c, o), H, invHz);
    AddPlaneBoxSegmentPoints(points, lsv::sub(c, o), H, invHz);
  }
  const double invVz = SegmentPlaneReciprocalZ(offsets[1].z);
  AddPlaneBoxClippedPoints(points, lsv::add(c, H), offsets[1], invVz);
  AddPlaneBoxClippedPoints(points, lsv::sub(c, H), offsets[1], invVz);
  if (points != start) return 1;
  // Nothing reaches the plane, yet the cylinder is within the tolerance: one point stands for it
  // (above the plane, so never a contact): the centre for an upright cylinder, the point under
  // it for a lying one, else c - r·v taken along the axis to the lower end.
  if (a.z * a.z > 0.9999999999) {
    *points++ = c;
  } else if (a.z * a.z < 1e-10) {
    *points++ = {c.x, c.y, c.z - r};
  } else {
    *points++ = lsv::along(lsv::sub(c, offsets[1]), a.z < 0.0 ? 1.0 : -1.0, H);
  }
  return 1;
}

// As the capsule: the word of the cylinder's axis against the plane, both feature indices 0.
int QelcCylinderPlaneIntersect(QelcModelPair* pair, QelcIntersectResult* result) {
  return QelcPlanePairAxisShapeIntersect<kCylinderPlaneCandidates>(
      __func__, pair, result, QelcCylinderGetTypeId(),
      [](const QelcPairModels& m, const lsTransform& cylinderInPlane, lsVec3*& end, int*, double& depth) {
        return OverlapCylPlane(depth, end, m.tolerance, QelcCylinderGetRadius(m.geometryA),
                               QelcCylinderGetHalfHeight(m.geometryA), cylinderInPlane);
      });
}

int QelcCylinderPlaneRegisterInteraction() {
  return QelcPairRegister(QelcCylinderGetTypeId(), QelcPlaneGetTypeId(), QelcCylinderPlaneIntersect, nullptr);
}
