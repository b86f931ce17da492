#pragma once
// The distance between one triangle and a solid box, cylinder or sphere, with a closest point on
// each. The kernels work in the primitive's frame (centred at its origin, box edges and cylinder
// axis along the frame's axes); the mesh-frame adapters (…TriDist3) take a triangle in a mesh's
// local frame with the mesh-to-primitive matrix (rows 0 to 2 the rotation, row 3 the translation:
// q_j = Σ_i p_i·M[i][j] + M[3][j]) and answer in the primitive's frame; the world adapters
// (…TriDist2) take world corners and the primitive's model and answer in world coordinates. The
// adapters put the primitive's point in point0 and the triangle's in point1, and write a result
// only when its distance drops below the one the result holds (which is the cutoff); the sphere
// kernel writes unconditionally. None touches the ids; only sphereTriDist2 writes the upper bound.
// The world adapters refuse (debug, 0, result untouched) a null model or corner, a model of another
// type, a pose or corner that is not finite.
//
// Box and cylinder distances are clamped at 0 (a crossing gives 0 and a common point); the sphere
// distance is signed (minus the depth of the nearest triangle point inside the sphere).
//
// Pure functions: no allocation, no state.
#include "CxTriangleNE.h"
#include "QelcCore.h"
#include "QelcPairQueries.h"
#include "lsVec3.h"

struct QelcModel;

// Box of half extents e against the triangle: 1 with the distance and both points; 0 when the
// triangle lies farther than cutoff (box point the centre, triangle point corner 0, distance =
// cutoff). A cutoff of DBL_MAX disables the rejection; the edge tests stop once a distance is at
// most stopDistance.
int boxTriDist(const lsVec3& e, const CxTriangleNE& triangle, lsVec3& boxPoint, lsVec3& trianglePoint,
               double& distance, double stopDistance, double cutoff);
// The segment ab against the box: the distance, with the segment's and the box's closest points.
// codesA and codesB are the ends' region codes per axis (−1 below −e_k, +1 above e_k, else 0).
double distEdgeBox(const lsVec3& a, const lsVec3& b, const int* codesA, const int* codesB, const lsVec3& e,
                   lsVec3& trianglePoint, lsVec3& boxPoint);
// The triangle edge ab against the box edge st: replaces the points and distance when the two
// segments lie strictly closer than distance (0 when ab's closest point lies in the box).
void distTEdgeBEdge(const lsVec3& a, const lsVec3& b, const lsVec3& s, const lsVec3& t, lsVec3& trianglePoint,
                    lsVec3& boxPoint, double& distance, const lsVec3& e);
int boxTriDist3(const QelcGeometry* box, const double* p0, const double* p1, const double* p2, const double* normal,
                const double (*M)[4], QelcDistanceResult& result);
int boxTriDist2(QelcModel* box, const double* p0, const double* p1, const double* p2, QelcDistanceResult& result);

// Cylinder of radius *r and half height *hh (bounding radius *R) against the triangle: 1 with the
// distance and both points, 0 when the triangle lies beyond cutoff (as boxTriDist). The fourth
// double is not read.
int cylinderTriDist(const double* r, const double* hh, const double* R, const CxTriangleNE* triangle,
                    lsVec3& trianglePoint, lsVec3& cylinderPoint, double* distance, double, double cutoff);
// The segment ab against the cylinder: the distance (0 when it enters), the cylinder's point and
// the segment's. distEdgeCyl passes the end nearer the axis first; distEdgeCyl2 takes the ends'
// squared distances from the axis. An edge along the axis answers the side distance at the band.
double distEdgeCyl(const lsVec3& a, const lsVec3& b, const double& hh, const double& r, lsVec3& cylinderPoint,
                   lsVec3& edgePoint, double cutoff);
double distEdgeCyl2(const lsVec3& a, double a2, const lsVec3& b, double b2, const double& hh, const double& r,
                    lsVec3& cylinderPoint, lsVec3& edgePoint, double cutoff);
int cylinderTriDist3(const QelcGeometry* cylinder, const double* p0, const double* p1, const double* p2,
                     const double* normal, const double (*M)[4], QelcDistanceResult& result);
int cylinderTriDist2(QelcModel* cylinder, const double* p0, const double* p1, const double* p2,
                     QelcDistanceResult& result);

// Sphere of radius rho at the origin against the triangle: distance = |T| − rho for T the
// triangle's point nearest the centre, point0 on the sphere toward T (the centre when T is),
// point1 = T. Writes the result unconditionally; 1.
int sphereTriDist(const CxTriangleNE* triangle, QelcDistanceResult* result, double rho);
int sphereTriDist3(const QelcGeometry* sphere, const double* p0, const double* p1, const double* p2,
                   const double* normal, const double (*M)[4], QelcDistanceResult& result);
// Also sets the upper bound to the distance.
int sphereTriDist2(QelcModel* sphere, const double* p0, const double* p1, const double* p2, QelcDistanceResult& result);
