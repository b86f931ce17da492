#pragma once
// The distance between a triangle mesh (the pair's first model) and a box, sphere or cylinder
// (the second): a best-first search over the mesh's tree, nodes ranked by a lower bound of their
// distance to the primitive; the first leaf on top is the nearest triangle, whose distance and
// points the triangle kernel then gives exactly. featureId0 is that triangle, featureId1 −1;
// points are world coordinates, point0 on the mesh. Box and cylinder distances are clamped at 0,
// the sphere's signed (minus the depth).
//
// Each call owns its queue and frees it before returning. Refused (debug, result untouched): a
// null pair, model, geometry, request or result, a first model that is not a built mesh, a
// second that is no box, sphere or cylinder, a request value that is not finite. A pose that is
// not finite: DBL_MAX twice, ids −1, one debug line.
#include "BVTree.h"
#include "QelcCore.h"
#include "QelcPairQueries.h"

struct QelcModelPair;

// One open node of the search.
struct BVDist {
  BVNode* node;
  double lowerBound;  // of the distance from the primitive to any triangle under the node
  double upperBound;  // of the distance from the primitive to the nearest triangle under it

  // The queue's order: the least lower bound on top.
  static bool less(const BVDist& a, const BVDist& b) { return a.lowerBound > b.lowerBound; }

  // Bounds of this entry's node against the primitive, with pose the mesh in the primitive's
  // frame. A leaf: both its triangle's distance (at most runningUpperBound). An inner node, box
  // centre c and half extents h mapped to the primitive's frame, d = |c|, n = c/d:
  //   lower = d − Σ|n·a_k|·h_k − rPrim(n),   upper = d + |h|  (0 when that ball lies in the primitive)
  // lowering runningUpperBound to upper. The double is not read.
  void distanceBoxNodeLbUb(const QelcGeometry* mesh, const QelcGeometry* primitive, const BVTransform* pose, double,
                           double& runningUpperBound);
};

// Stops, each test strict, unless the running upper bound U > acceptDistance, the top's lower
// bound lb < maxDistance and U − lb > lb·relativeTolerance: then distance and upper bound are the
// top's bounds (the distance at least 0 for a box or cylinder), ids −1, points not written. A leaf on top: its triangle's exact distance in both
// fields, featureId0 that triangle. Nothing found (empty queue): DBL_MAX twice, ids −1.
void QelcTriangleMeshPrimitiveApproximateDistance(QelcModelPair* pair, QelcDistanceRequest* request,
                                                  QelcDistanceResult* result);
// The search with the default request (0, DBL_MAX, 0).
void QelcTriangleMeshPrimitiveDistance(QelcModelPair* pair, QelcDistanceResult* result);
// Every triangle against the box, the lowest index winning ties; the request is not read. A mesh
// without triangles: DBL_MAX twice, ids −1.
void QelcTriangleMeshBoxApproximateDistanceBF(QelcModelPair* pair, QelcDistanceRequest* request,
                                              QelcDistanceResult* result);
// The triangle (mesh-local corners, normal or null) against the primitive through M (mesh to
// primitive, rows 0 to 2 rotation, row 3 translation), points in the primitive's frame (point0 on
// the primitive); what the kernel returns. Another type: DBL_MAX and −DBL_MAX, 0.
int primTriDist(const QelcGeometry* primitive, double** vertices, double* normal, const double (*M)[4],
                QelcDistanceResult& result);
// The approximate slot of (TriangleMesh, Sphere), (TriangleMesh, Box), (TriangleMesh, Cylinder);
// after their interactions records. Both register the same; the exact slot stays empty. 1.
int QelcTriangleMeshPrimitiveRegisterApproximateDistance();
int QelcTriangleMeshPrimitiveRegisterDistance();
