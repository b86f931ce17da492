#pragma once
// How deeply two triangle meshes overlap along a direction D. Slide the second mesh along D from
// far behind; the answer is the least slide x, over all pairs of one triangle of each mesh, at which
// the second triangle first touches the first (the directional separation of the triangle pair).
// Negative: the second mesh must move back along D by |x| before no pair overlaps along D. A
// best-first search over node pairs of the two trees, like the mesh distance: inner pairs bounded
// by their boxes' spheres, leaf pairs by the exact triangle separation.
//
// Exported for the caller's own use (nothing in the library calls them). Each call owns its heap.
// Refused (debug, result untouched): a null pair, model, geometry, direction or result, a model
// that is not a built triangle mesh with triangles, a direction or centre that is not finite, a
// radius that is negative or not finite.
#include "BVTree.h"
#include "QelcCore.h"
#include "QelcPairQueries.h"
#include "QelcTriangleMeshDistance.h"
#include "lsVec3.h"

struct QelcModelPair;

// One open node pair: the fields and heap order of the distance search's.
typedef BVPairDist BVPairPen;

// The context of the bound routine.
struct QelcMeshMeshPenDataType {
  QelcGeometry* mesh0;
  QelcGeometry* mesh1;
  BVTransform relative;  // the second mesh placed in the first mesh's frame
  lsVec3 sphereCenter;   // world; the three centres only when a centre was given
  lsVec3 sphereCenter0;  // in the first mesh's frame
  lsVec3 sphereCenter1;  // in the second mesh's frame
  double sphereRadius;   // 0: no sphere
};

// direction: world, any non-zero length (a zero one gives DBL_MAX and ids −1). center: world or
// null; with a centre and radius > 0 only the node pairs whose boxes both meet the sphere are
// searched. Writes distance = distanceUpperBound = the least separation and the two triangles,
// with the touching points (point1 + distance·D̂ = point0); DBL_MAX and ids −1 when no pair
// overlaps along D.
void QelcTriangleMeshTriangleMeshPenetrationSphereBounded(QelcModelPair* pair, const double* direction,
                                                          QelcDistanceResult* result, const double* center,
                                                          double radius);
// The same over the whole meshes.
void QelcTriangleMeshTriangleMeshPenetration(QelcModelPair* pair, const double* direction, QelcDistanceResult* result);

// Bounds of one node pair, direction unit in the first mesh's frame. Either box missing the sphere:
// both DBL_MAX. Two leaves: the triangle separation, both bounds. Otherwise the lower bound of the
// boxes' spheres and upper DBL_MAX.
void PenetrationBoxBoxLbUb(QelcMeshMeshPenDataType* data, const BVDNode* nodeA, const BVDNode* nodeB,
                           double* lowerBound, double* upperBound, const lsVec3* direction);
