#pragma once
// Distances of a convex mesh (the second model) to a convex mesh, sphere, capsule, box or cylinder
// (the first): one GJK distance on the two rounded shapes, restarted on every query from the
// direction between the models' origins. Signed only through the rounding: overlapping cores give
// minus the sum of the rounding radii (0 for a box and a sharp hull). point0 and point1 lie on the
// rounded surfaces (world); both ids are -1.
//
// A sphere enters as a point and a capsule as a segment, rounded by their radii: each thread owns
// one of each, made on its first such query and recorded in a collector of this unit, which frees
// them at unload. The pair's warm-start record (from its hello) is GJK's storage; a pair that had
// no hello works on a cold record of its own.
//
// Refused (debug, result untouched): a null pair or result, a pair without both models and
// geometries, models of other types than the function's; a transform that is not finite is refused
// (debug) with DBL_MAX in both distance fields and ids -1. The request is not read.
#include "QelcPairQueries.h"

struct QelcModelPair;
class PolyhedronGC;

void QelcConvexConvexDistance(QelcModelPair* pair, QelcDistanceRequest* request, QelcDistanceResult* result);
void QelcSphereConvexMeshDistance(QelcModelPair* pair, QelcDistanceRequest* request, QelcDistanceResult* result);
void QelcCapsuleConvexMeshDistance(QelcModelPair* pair, QelcDistanceRequest* request, QelcDistanceResult* result);
void QelcBoxConvexMeshDistance(QelcModelPair* pair, QelcDistanceRequest* request, QelcDistanceResult* result);
void QelcCylinderConvexMeshDistance(QelcModelPair* pair, QelcDistanceRequest* request, QelcDistanceResult* result);

// The approximate slots of (Convex, Convex), (Sphere, Convex), (Capsule, Convex), (Box, Convex)
// and (Cylinder, Convex), in this order; after their interactions records. 1.
int QelcConvexRegisterDistance();

// The collector of this unit's scratch polyhedra (separate from the contact pairs' own).
PolyhedronGC& QelcConvexDistancePolyhedronGC();
