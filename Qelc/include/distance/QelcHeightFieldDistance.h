#pragma once
// The distance between a box, sphere or cylinder (the pair's first model) and a height field
// reached through a height-field query geometry (the second): the two triangles of every enabled
// cell under the primitive, then, while the best distance exceeds the request's acceptDistance,
// the ring of cells that distance can still reach (triangles lying too low skipped). featureId0
// and featureId1 are the column and row of the cell holding the nearest triangle; point0 on the
// primitive, point1 on the field, world coordinates. Box and cylinder distances are clamped at 0,
// the sphere's signed.
//
// Nothing found (no patch, no enabled cell, another primitive type): DBL_MAX twice, ids −1.
// Refused (debug, result untouched): a null pair, model, geometry, request or result, a request
// value that is not finite; a pose that is not finite: DBL_MAX twice, ids −1.
#include "QelcPairQueries.h"

struct QelcModelPair;

void QelcPrimitiveHeightFieldQueryInterfaceApproximateDistance(QelcModelPair* pair, QelcDistanceRequest* request,
                                                               QelcDistanceResult* result);
// The approximate slot of (Sphere | Box | Cylinder, HeightFieldQueryInterface); after their
// interactions records. 1.
int QelcSphereHeightFieldQueryInterfaceRegisterDistance();
int QelcBoxHeightFieldQueryInterfaceRegisterDistance();
int QelcCylinderHeightFieldQueryInterfaceRegisterDistance();
// The three above: sphere, box, cylinder.
int QelcPrimitiveHeightFieldQueryInterfaceRegisterDistance();
