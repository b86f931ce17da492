// The distance between two triangle meshes: best-first over node pairs of their trees.
#include "QelcTriangleMeshDistance.h"

#include <cfloat>
#include <cmath>

#include "BVPairSearchInternal.h"
#include "QelcInteractions.h"
#include "QelcTriangleMesh.h"
#include "TriTriDist.h"
#include "lsVec3Math.h"

namespace {

using bvsearch::isLeaf;
using bvsearch::leftmostTriangle;

// The stopping tests in search are negated comparisons such as !(U > acceptDistance), which a NaN
// makes true, so an unchecked NaN would end the search at the root pair. Infinity is refused too;
// a caller who wants no limit has to pass a large finite value.
bool requestIsFinite(const QelcDistanceRequest& r) {
  return std::isfinite(r.acceptDistance) && std::isfinite(r.maxDistance) && std::isfinite(r.relativeTolerance);
}

// The exact distance of two triangles given in one frame.
double triangleDistance(const lsVec3* a[3], const lsVec3* na, const lsVec3* b[3], const lsVec3* nb, lsVec3* pa,
                        lsVec3* pb) {
  // pa alone chooses the form of the call, so pb must be valid whenever pa is. The points come
  // back in the frame the triangles were given in.
  TriTriDist d;
  d.closestKind = TriTriDist::kNone;
  d.distance = 0.0;
  d.triangle[0] = {{a[0], a[1], a[2]}, na};
  d.triangle[1] = {{b[0], b[1], b[2]}, nb};
  return pa ? d.getMinDist(pa, pb) : d.getMinDist();
}

// Writes the bounds of the pair and keeps U, with the pair that gave it, at the least upper bound;
// pushes the pair unless its lower bound exceeds U.
void bound(QelcMeshMeshDistDataType& data, bvsearch::PairHeap& heap, BVDNode* n0, BVDNode* n1, int balance, double& U,
           BVPairDist& best) {
  BVPairDist p{n0, n1, balance, 0.0, 0.0};
  distanceBoxBoxLbUb(&data, n0, n1, &p.lowerBound, &p.upperBound);
  // U is lowered before the push test below, and that test keeps ties. A leaf pair at distance 3
  // met while U is 5 sets U to 3 and is still pushed, since 3 <= 3; with a strict test the pair
  // that gave U would be lost. A later pair with lower bound 3.5 is dropped.
  if (p.upperBound < U) {
    U = p.upperBound;
    best = p;
  }
  if (p.lowerBound <= U) heap.push(p);
}

void search(QelcModelPair* pair, const QelcDistanceRequest& request, QelcDistanceResult* result) {
  QelcGeometry* mesh0 = QelcModelGetGeometry(pair->modelA);
  QelcGeometry* mesh1 = QelcModelGetGeometry(pair->modelB);
  const BVTransform pose0 = bvsearch::modelPose(pair->modelA);
  const BVTransform pose1 = bvsearch::modelPose(pair->modelB);
  QelcMeshMeshDistDataType data{mesh0, mesh1, bvsearch::relativePose(pose0, pose1)};
  // The ids stay -1 when the heap runs empty, which tells the caller that no triangles were found.
  result->featureId0 = result->featureId1 = -1;

  double U = DBL_MAX;
  // The null node0 marks that no pair has lowered U yet. The first stopping test needs it: with
  // acceptDistance at DBL_MAX, U passes at once though there is no pair to report.
  BVPairDist best{nullptr, nullptr, 0, DBL_MAX, DBL_MAX};
  bvsearch::PairHeap heap;
  // The root pair does not lower U.
  BVPairDist root{CxTriangleMeshGetBVTreePtr(mesh0)->nodes, CxTriangleMeshGetBVTreePtr(mesh1)->nodes, 0, 0.0, 0.0};
  distanceBoxBoxLbUb(&data, root.node0, root.node1, &root.lowerBound, &root.upperBound);
  heap.push(root);

  for (;;) {
    // Returns before the closing point computation, which needs two valid triangle ids; the points
    // are left unwritten.
    if (heap.empty()) {
      result->distance = result->distanceUpperBound = DBL_MAX;
      return;
    }
    const BVPairDist& top = heap.top();
    // Copied out because it is read again after the pop, when the reference top no longer stands
    // for this pair.
    const double lb = top.lowerBound;
    if (!(U > request.acceptDistance) && best.node0) {
      // Good enough: U holds for every triangle pair under the pair that gave it.
      result->distance = result->distanceUpperBound = U;
      result->featureId0 = leftmostTriangle(best.node0);
      result->featureId1 = leftmostTriangle(best.node1);
      break;
    }
    // Stops when the least lower bound reaches maxDistance or U is close enough to it. With lb 10,
    // U 10.5 and tolerance 0.1 the gap 0.5 is not above 1, so 10 is reported. The upper bound and
    // ids come from the top pair itself, so that upper bound can be larger than U.
    if (!(U > request.acceptDistance) || !(lb < request.maxDistance) || !(U - lb > lb * request.relativeTolerance)) {
      result->distance = lb;
      result->distanceUpperBound = top.upperBound;
      result->featureId0 = leftmostTriangle(top.node0);
      result->featureId1 = leftmostTriangle(top.node1);
      break;
    }
    const BVPairDist p = heap.pop();
    const bool leaf0 = isLeaf(p.node0), leaf1 = isLeaf(p.node1);
    // With a tolerance of 0 or more, a leaf pair that went through bound has U no larger than its
    // distance and stops at the test above. Two single-triangle trees do get here, since their
    // root pair left U at DBL_MAX.
    if (leaf0 && leaf1) {
      result->distance = result->distanceUpperBound = lb;
      result->featureId0 = p.node0->triangle;
      result->featureId1 = p.node1->triangle;
      break;
    }
    // Split the second tree when the first is a leaf or has been split more often.
    if (leaf0 || (!leaf1 && p.balance < 0)) {
      // The balance makes the splits alternate: the root at 0 splits the first tree, its children
      // at -1 split the second, and theirs are back at 0.
      bound(data, heap, p.node0, p.node1->left, p.balance + 1, U, best);
      bound(data, heap, p.node0, p.node1->right, p.balance + 1, U, best);
    } else {
      bound(data, heap, p.node0->left, p.node1, p.balance - 1, U, best);
      bound(data, heap, p.node0->right, p.node1, p.balance - 1, U, best);
    }
  }
  // Fills in the world points of the chosen triangles and leaves the reported distance alone.
  // After an early stop these are the leftmost triangles of their nodes, so the gap between the
  // points need not equal that distance.
  distanceTriTriTwoTrans(mesh0, result->featureId0, mesh1, result->featureId1, &pose0, &pose1, &result->point0,
                         &result->point1);
}

}  // namespace

// Works in mesh0's frame, with data->relative carrying mesh1 into it. Two leaves get their exact
// distance as both bounds; otherwise the boxes are compared along the line between their centres,
// also when just one node is a leaf.
void distanceBoxBoxLbUb(QelcMeshMeshDistDataType* data, const BVDNode* nodeA, const BVDNode* nodeB, double* lowerBound,
                        double* upperBound) {
  ZY_DEBUG_ASSERT(data && nodeA && nodeB && lowerBound && upperBound, "distanceBoxBoxLbUb: a null argument.\n");
  if (isLeaf(nodeA) && isLeaf(nodeB)) {
    lsVec3 *a0, *a1, *a2, *na;
    CxTriangleMeshGetTriangleVertexPtrs(data->mesh0, nodeA->triangle, &a0, &a1, &a2);
    CxTriangleMeshGetTriangleNormalPtr(data->mesh0, nodeA->triangle, &na);
    const bvsearch::PlacedTriangle b = bvsearch::placedTriangle(data->mesh1, nodeB->triangle, data->relative);
    const lsVec3* a[3] = {a0, a1, a2};
    // These pointers refer into b, which therefore has to stay alive until the distance is
    // computed.
    const lsVec3* bv[3] = {&b.vertex[0], &b.vertex[1], &b.vertex[2]};
    *lowerBound = *upperBound = triangleDistance(a, na, bv, &b.normal, nullptr, nullptr);
    return;
  }
  const CxObb& A = nodeA->box;
  const CxObb& B = nodeB->box;
  const lsVec3 centreB = bvsearch::place(data->relative, lsVec3{B.center[0], B.center[1], B.center[2]});
  lsVec3 u = lsv::sub(centreB, lsVec3{A.center[0], A.center[1], A.center[2]});
  const double L = lsv::length(u);
  // With coinciding centres u stays zero, both reaches below come out 0 and the lower bound is 0.
  if (L != 0.0) u = lsv::scale(u, 1.0 / L);
  // rA and rB are the reaches of the boxes along u, hA and hB their squared half diagonals. With L
  // = 10, rA = 2 and rB = 3 the lower bound is 5; it turns negative when the reaches overlap. Half
  // extents (1, 2, 2) give a half diagonal of 3, so two such boxes get the upper bound 16, which
  // holds for any two points in them.
  double rA = 0.0, rB = 0.0, hA = 0.0, hB = 0.0;
  for (int k = 0; k < 3; ++k) {
    const lsVec3 a = {A.axes[3 * k], A.axes[3 * k + 1], A.axes[3 * k + 2]};
    const lsVec3 b = bvsearch::rotate(data->relative, lsVec3{B.axes[3 * k], B.axes[3 * k + 1], B.axes[3 * k + 2]});
    rA += A.halfExtents[k] * std::fabs(lsv::dot(u, a));
    rB += B.halfExtents[k] * std::fabs(lsv::dot(u, b));
    hA += A.halfExtents[k] * A.halfExtents[k];
    hB += B.halfExtents[k] * B.halfExtents[k];
  }
  *lowerBound = L - rA - rB;
  *upperBound = L + std::sqrt(hA) + std::sqrt(hB);
}

// Both triangles are moved to world coordinates first, so the points come out there too. The
// triangle ids are used unchecked.
double distanceTriTriTwoTrans(QelcGeometry* mesh0, int triangle0, QelcGeometry* mesh1, int triangle1,
                              const BVTransform* pose0, const BVTransform* pose1, lsVec3* point0, lsVec3* point1) {
  const bvsearch::PlacedTriangle a = bvsearch::placedTriangle(mesh0, triangle0, *pose0);
  const bvsearch::PlacedTriangle b = bvsearch::placedTriangle(mesh1, triangle1, *pose1);
  const lsVec3* av[3] = {&a.vertex[0], &a.vertex[1], &a.vertex[2]};
  const lsVec3* bv[3] = {&b.vertex[0], &b.vertex[1], &b.vertex[2]};
  return triangleDistance(av, &a.normal, bv, &b.normal, point0, point1);
}

void QelcTriangleMeshTriangleMeshApproximateDistance(QelcModelPair* pair, QelcDistanceRequest* request,
                                                     QelcDistanceResult* result) {
  if (!bvsearch::meshPairUsable(pair, __func__)) return;
  QEL_REFUSE_NULL(request, , "Request");
  QEL_REFUSE_NULL(result, , "Result");
  QEL_REFUSE_IF(!requestIsFinite(*request), , "A request value is not finite.\n");
  search(pair, *request, result);
}

// Runs the same search with the values QelcDistanceRequestInit sets, so a change to those defaults
// changes this answer as well.
void QelcTriangleMeshTriangleMeshDistance(QelcModelPair* pair, QelcDistanceResult* result) {
  if (!bvsearch::meshPairUsable(pair, __func__)) return;
  QEL_REFUSE_NULL(result, , "Result");
  QelcDistanceRequest request;
  QelcDistanceRequestInit(&request);
  search(pair, request, result);
}

int QelcTriangleMeshTriangleMeshRegisterDistance() {
  const int mesh = QelcTriangleMeshGetTypeId();
  QelcInteractionTableRegisterDistanceFn(mesh, mesh, QelcTriangleMeshTriangleMeshDistance);
  return 1;
}

int QelcTriangleMeshTriangleMeshRegisterApproximateDistance() {
  const int mesh = QelcTriangleMeshGetTypeId();
  QelcInteractionTableRegisterApproximateDistanceFn(mesh, mesh, QelcTriangleMeshTriangleMeshApproximateDistance);
  return 1;
}

// Both outputs are -1 if the search found no pair. After an early stop they name the leftmost
// triangles of the node pair it stopped at, not necessarily the closest two.
void QelcTriangleMeshTriangleMeshGetClosestTriangles(const QelcDistanceResult* result, int* first, int* second) {
  QEL_REFUSE_NULL(result, , "Result");
  QEL_REFUSE_IF(!first || !second, , "Output is null.\n");
  *first = result->featureId0;
  *second = result->featureId1;
}
