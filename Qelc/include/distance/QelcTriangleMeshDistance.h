#pragma once
// The distance between two triangle meshes: a best-first search over pairs of nodes of their
// bounding-volume trees. Every open pair carries a lower and an upper bound of the distance between
// the triangles under its nodes; the pair with the least lower bound is expanded next, and a leaf
// pair's bounds are its exact triangle distance, so a leaf pair on top is the answer. The request
// lets the caller stop earlier on the bounds.
//
// The first mesh is the pair's first model as the dispatch hands it over; featureId0 is a triangle
// of it, featureId1 of the second; points are world coordinates. Each call owns its heap and frees
// it before returning: calls on different pairs may run at the same time.
//
// The pair functions refuse (debug, result untouched) a null pair, model, geometry, request or
// result, a model that is not a built triangle mesh with triangles, and a request value that is
// not finite.
#include "BVTree.h"
#include "QelcCore.h"
#include "QelcPairQueries.h"
#include "lsVec3.h"

struct QelcModelPair;

// One open node pair of the search.
struct BVPairDist {
  BVDNode* node0;  // of the first mesh's tree
  BVDNode* node1;  // of the second mesh's tree
  int balance;     // descents of the second tree minus those of the first on the way here
  double lowerBound;
  double upperBound;
};

// The context of the bound routine.
struct QelcMeshMeshDistDataType {
  QelcGeometry* mesh0;
  QelcGeometry* mesh1;
  BVTransform relative;  // the second mesh placed in the first mesh's frame
};

// The search. Stops, each test strict, unless the best upper bound U > acceptDistance, the least
// open lower bound lb < maxDistance and U − lb > lb·relativeTolerance. A stop on U reports U with
// the pair that gave it; the other stops report the top pair's bounds and the triangles reached
// from its nodes by first children. An empty heap: both distances DBL_MAX, ids −1, no points.
// The points are those of the reported triangles (after an early stop not `distance` apart).
void QelcTriangleMeshTriangleMeshApproximateDistance(QelcModelPair* pair, QelcDistanceRequest* request,
                                                     QelcDistanceResult* result);
// The search with the default request (0, DBL_MAX, 0): the exact distance.
void QelcTriangleMeshTriangleMeshDistance(QelcModelPair* pair, QelcDistanceResult* result);
// The table's slots of (TriangleMesh, TriangleMesh); after its interactions record, which rewrites
// every slot. 1.
int QelcTriangleMeshTriangleMeshRegisterDistance();
int QelcTriangleMeshTriangleMeshRegisterApproximateDistance();
// featureId0 and featureId1 of a mesh-mesh distance result: the triangles holding the closest
// points. Refused (debug, nothing written) for a null pointer.
void QelcTriangleMeshTriangleMeshGetClosestTriangles(const QelcDistanceResult* result, int* first, int* second);

// Bounds of one node pair. Two leaves: the triangle distance, both bounds. Otherwise, with D the
// centre offset (L = |D|, u = D/L), h the half extents and a_k, b_k the box rows:
//   lower = L − Σ hA_k·|u·a_k| − Σ hB_k·|u·b_k|,   upper = L + |hA| + |hB|
// (no point of either box lies farther than |h| from its centre; the lower bound may be negative).
void distanceBoxBoxLbUb(QelcMeshMeshDistDataType* data, const BVDNode* nodeA, const BVDNode* nodeB, double* lowerBound,
                        double* upperBound);
// The exact distance of two triangles placed in world coordinates by their poses, with the two
// closest points (0 for crossing triangles, whose points are left as they were).
double distanceTriTriTwoTrans(QelcGeometry* mesh0, int triangle0, QelcGeometry* mesh1, int triangle1,
                              const BVTransform* pose0, const BVTransform* pose1, lsVec3* point0, lsVec3* point1);
