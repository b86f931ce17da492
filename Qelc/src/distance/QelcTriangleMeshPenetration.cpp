// How deeply two triangle meshes overlap along a direction: best-first over node pairs of their
// trees, like the mesh distance, with directional separations as bounds.
#include "QelcTriangleMeshPenetration.h"

#include <cfloat>
#include <cmath>

#include "BVPairSearchInternal.h"
#include "CxSODist.h"
#include "ObbDisjoint.h"
#include "lsVec3Math.h"

namespace {

using bvsearch::isLeaf;

// A NaN direction has a NaN length, which does not equal 0.0 and would pass the zero-length check
// in search.
bool finite3(const double* v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// Row k starts at axes[3 * k]: k = 1 reads entries 3, 4 and 5.
lsVec3 obbRow(const CxObb& box, int k) { return {box.axes[3 * k], box.axes[3 * k + 1], box.axes[3 * k + 2]}; }
lsVec3 obbCentre(const CxObb& box) { return {box.center[0], box.center[1], box.center[2]}; }

// A vector of the box's frame along the box's rows.
lsVec3 alongRows(const CxObb& box, const lsVec3& v) {
  // The rows are the box's axes written in its mesh frame, so the three dot products are the
  // vector's coordinates along those axes.
  return {lsv::dot(v, obbRow(box, 0)), lsv::dot(v, obbRow(box, 1)), lsv::dot(v, obbRow(box, 2))};
}

// The sphere against the box, the centre given in the box's mesh frame.
bool boxMeetsSphere(const CxObb& box, const lsVec3& centre, double radius) {
  // The centre is taken relative to the box and along its rows before the test. &d.x is then read
  // as an array of three, which relies on x, y and z lying next to each other in lsVec3.
  const lsVec3 d = alongRows(box, lsv::sub(centre, obbCentre(box)));
  return Box_Sphere_Intersect(&box, &d.x, radius);
}

// The directional separation of two triangles given in one frame; DBL_MAX when no line along D
// meets both. The touching points when asked for and found.
double triangleSeparation(const bvsearch::PlacedTriangle& a, const bvsearch::PlacedTriangle& b, const lsVec3& D,
                          lsVec3* pa, lsVec3* pb) {
  CxSODistTriTri s(&a.vertex[0], &a.vertex[1], &a.vertex[2], &b.vertex[0], &b.vertex[1], &b.vertex[2], &a.normal,
                   &b.normal, &D);
  // The points are written just when process reports 1, so a caller's points keep their old values
  // otherwise. The distance is returned in both cases.
  if (s.process() == 1 && pa) {
    *pa = s.points[0];
    *pb = s.points[1];
  }
  return s.bestDistance;
}

void noPenetration(QelcDistanceResult* result) {
  result->featureId0 = result->featureId1 = -1;
  result->distance = result->distanceUpperBound = DBL_MAX;
}

// U starts at 0, so only pairs that may overlap along D (lower bound at most 0) are kept.
void search(QelcModelPair* pair, const double* direction, QelcDistanceResult* result, const double* center,
            double radius) {
  QelcGeometry* mesh0 = QelcModelGetGeometry(pair->modelA);
  QelcGeometry* mesh1 = QelcModelGetGeometry(pair->modelB);
  const BVTransform pose0 = bvsearch::modelPose(pair->modelA);
  const BVTransform pose1 = bvsearch::modelPose(pair->modelB);
  QelcMeshMeshPenDataType data{mesh0, mesh1, bvsearch::relativePose(pose0, pose1), {}, {}, {}, 0.0};
  // Without a centre sphereRadius stays 0, which switches off the sphere test in
  // PenetrationBoxBoxLbUb. A radius of 0 given with a centre does the same.
  if (center) {
    data.sphereCenter = {center[0], center[1], center[2]};
    const lsVec3 c0 =
        lsv::sub(data.sphereCenter, lsVec3{pose0.translation[0], pose0.translation[1], pose0.translation[2]});
    const lsVec3 c1 =
        lsv::sub(data.sphereCenter, lsVec3{pose1.translation[0], pose1.translation[1], pose1.translation[2]});
    // The node boxes are stored in their own mesh's frame, so the world centre is taken back
    // through each pose: translation off first, then the rotation undone. With translation (5, 0,
    // 0) and no rotation, the centre (7, 0, 0) becomes (2, 0, 0).
    data.sphereCenter0 = bvsearch::unrotate(pose0, c0);
    data.sphereCenter1 = bvsearch::unrotate(pose1, c1);
    data.sphereRadius = radius;
  }
  lsVec3 D = {direction[0], direction[1], direction[2]};
  const double length = lsv::length(D);
  if (length == 0.0) {
    // No direction to slide along: no overlap along it.
    noPenetration(result);
    return;
  }
  // Scaled to unit length so that separations along D are lengths: (0, 0, 2) becomes (0, 0, 1).
  D = lsv::scale(D, 1.0 / length);
  // The bounds are computed in mesh0's frame and need the direction there. D itself stays in world
  // coordinates for the closing call, which places both triangles in the world.
  const lsVec3 D0 = bvsearch::unrotate(pose0, D);

  double U = 0.0;
  bvsearch::PairHeap heap;
  BVPairPen root{CxTriangleMeshGetBVTreePtr(mesh0)->nodes, CxTriangleMeshGetBVTreePtr(mesh1)->nodes, 0, 0.0, 0.0};
  PenetrationBoxBoxLbUb(&data, root.node0, root.node1, &root.lowerBound, &root.upperBound, &D0);
  // Pushed without a bound test, so the root is the one pair that can reach the loop with a
  // positive lower bound, for example DBL_MAX when its boxes miss the sphere.
  heap.push(root);
  auto bound = [&](BVDNode* n0, BVDNode* n1, int balance) {
    BVPairPen p{n0, n1, balance, 0.0, 0.0};
    PenetrationBoxBoxLbUb(&data, n0, n1, &p.lowerBound, &p.upperBound, &D0);
    // Box pairs report DBL_MAX here, so U drops at leaf pairs alone. A leaf pair at -0.3 takes U
    // from 0 to -0.3 and is itself kept by the tie; after that a pair with lower bound -0.1 is
    // dropped and one with -0.5 is pushed.
    if (p.upperBound < U) U = p.upperBound;
    if (p.lowerBound <= U) heap.push(p);
  };
  for (;;) {
    if (heap.empty()) return noPenetration(result);
    const BVPairPen p = heap.pop();
    if (p.lowerBound > 0.0) return noPenetration(result);
    const bool leaf0 = isLeaf(p.node0), leaf1 = isLeaf(p.node1);
    // The first leaf pair taken from the heap is the deepest, as the pairs left have lower bounds
    // no smaller than its exact separation. The distance is 0 or negative: -0.3 means an overlap
    // of 0.3 along D.
    if (leaf0 && leaf1) {
      result->distance = result->distanceUpperBound = p.lowerBound;
      result->featureId0 = p.node0->triangle;
      result->featureId1 = p.node1->triangle;
      break;
    }
    // Balance 0 splits the first tree and -1 the second, so the splits alternate until one side is
    // a leaf; from then on the other side is split.
    if (leaf0 || (!leaf1 && p.balance < 0)) {
      bound(p.node0, p.node1->left, p.balance + 1);
      bound(p.node0, p.node1->right, p.balance + 1);
    } else {
      bound(p.node0->left, p.node1, p.balance - 1);
      bound(p.node0->right, p.node1, p.balance - 1);
    }
  }
  // The touching points of the deepest pair, found again in world coordinates.
  triangleSeparation(bvsearch::placedTriangle(mesh0, result->featureId0, pose0),
                     bvsearch::placedTriangle(mesh1, result->featureId1, pose1), D, &result->point0, &result->point1);
}

}  // namespace

// The direction must be given in mesh0's frame. The lower bound decides whether search keeps the
// pair; the upper bound carries information for leaf pairs alone.
void PenetrationBoxBoxLbUb(QelcMeshMeshPenDataType* data, const BVDNode* nodeA, const BVDNode* nodeB,
                           double* lowerBound, double* upperBound, const lsVec3* direction) {
  ZY_DEBUG_ASSERT(data && nodeA && nodeB && lowerBound && upperBound && direction,
                  "PenetrationBoxBoxLbUb: a null argument.\n");
  const CxObb& A = nodeA->box;
  const CxObb& B = nodeB->box;
  // Comes before the leaf case, so leaves are tested as well, by their boxes and not by their
  // triangles. Each box has to meet the sphere, but they need not meet it at a common place.
  // DBL_MAX lies above any U in search, so the pair is never pushed as a child.
  if (data->sphereRadius > 0.0 && (!boxMeetsSphere(A, data->sphereCenter0, data->sphereRadius) ||
                                   !boxMeetsSphere(B, data->sphereCenter1, data->sphereRadius))) {
    *lowerBound = *upperBound = DBL_MAX;
    return;
  }
  if (isLeaf(nodeA) && isLeaf(nodeB)) {
    // Mesh0's own frame is the working frame, so its triangle is placed unchanged while mesh1's
    // goes through data->relative.
    const BVTransform identity = {{1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0}};
    *lowerBound = *upperBound = triangleSeparation(
        bvsearch::placedTriangle(data->mesh0, nodeA->triangle, identity),
        bvsearch::placedTriangle(data->mesh1, nodeB->triangle, data->relative), *direction, nullptr, nullptr);
    return;
  }
  // Box B in box A's frame: its rows and centre offset along A's rows.
  BVTransform pose;
  // Each row of B goes into mesh0's frame and then along A's rows, so row k of the rotation is B's
  // axis k as A sees it.
  for (int k = 0; k < 3; ++k) {
    const lsVec3 row = alongRows(A, bvsearch::rotate(data->relative, obbRow(B, k)));
    pose.rotation[3 * k] = row.x, pose.rotation[3 * k + 1] = row.y, pose.rotation[3 * k + 2] = row.z;
  }
  const lsVec3 t = alongRows(A, lsv::sub(bvsearch::place(data->relative, obbCentre(B)), obbCentre(A)));
  // The box separation needs everything in A's axes, which is why the direction is converted in
  // the call as well. The upper bound is DBL_MAX because overlapping boxes do not show that any
  // triangles inside them meet.
  pose.translation[0] = t.x, pose.translation[1] = t.y, pose.translation[2] = t.z;
  *lowerBound = CxSODistBoxBox(A, B, pose, alongRows(A, *direction));
  *upperBound = DBL_MAX;
}

// A null centre is accepted and means no sphere; the radius is still checked but then has no
// effect. The arguments are checked before search writes anything to the result.
void QelcTriangleMeshTriangleMeshPenetrationSphereBounded(QelcModelPair* pair, const double* direction,
                                                          QelcDistanceResult* result, const double* center,
                                                          double radius) {
  if (!bvsearch::meshPairUsable(pair, __func__)) return;
  QEL_REFUSE_NULL(direction, , "Direction");
  QEL_REFUSE_NULL(result, , "Result");
  QEL_REFUSE_IF(!finite3(direction), , "The direction is not finite.\n");
  QEL_REFUSE_IF(center && !finite3(center), , "The centre is not finite.\n");
  QEL_REFUSE_IF(!std::isfinite(radius) || radius < 0.0, , "The radius must be finite and not negative.\n");
  search(pair, direction, result, center, radius);
}

void QelcTriangleMeshTriangleMeshPenetration(QelcModelPair* pair, const double* direction, QelcDistanceResult* result) {
  if (!bvsearch::meshPairUsable(pair, __func__)) return;
  QEL_REFUSE_NULL(direction, , "Direction");
  QEL_REFUSE_NULL(result, , "Result");
  QEL_REFUSE_IF(!finite3(direction), , "The direction is not finite.\n");
  search(pair, direction, result, nullptr, 0.0);
}
