#pragma once
// Closed-form distances of the primitive pairs: sphere-sphere, box-sphere, box-box, box-capsule,
// capsule-sphere, capsule-capsule and cylinder-sphere, reached through one dispatcher that fills
// the approximate-distance slot of each pair (the exact slot stays empty, so an exact query falls
// back to it with the default request, which these functions do not read).
//
// Kernels work in the first shape's frame (sphere-sphere in world) and return the distance with
// the two closest points; a pair function reads the pair, places the second model in the first
// one's frame, calls its kernel and writes the points back to world, the distance into both
// distance fields and -1 into both feature ids (primitives have no features).
//
// Signs: cylinder-sphere, and capsule-capsule with parallel axes whose z ranges overlap, are
// signed (negative by the overlap depth; the cylinder's radial depth, its caps not considered).
// Every other pair is clamped: overlapping shapes give 0, with the two centres as points (sphere-
// sphere: the facing surface points).
//
// The table hands the first model of the type named first (box before sphere or capsule, capsule
// before sphere, cylinder before sphere); for two models of one type, the smaller bounding sphere
// first.
#include "QelcPairQueries.h"
#include "lsTransform.h"
#include "lsVec3.h"

struct QelcModelPair;

// ---- Kernels ----

// d = c1 - c0, n = d/|d| (zero when the centres coincide): max(0, |d| - r0 - r1), p0 = c0 + r0·n,
// p1 = c1 - r1·n.
double sphereSphereDist(const lsVec3& c0, double r0, const lsVec3& c1, double r1, lsVec3& p0, lsVec3& p1);
// Sphere centre c in the box's frame: |c - clamp(c)| - r, 0 with the centres when it touches.
double boxSphereDist(const lsVec3& halfExtents, double r, const lsVec3& c, lsVec3& pBox, lsVec3& pSphere);
// Capsule along z from -halfLength to halfLength: |c - axis point| - rCapsule - rSphere, 0 with the
// centres when not above 0.
double capsuleSphereDist(double rCapsule, double halfLength, double rSphere, const lsVec3& c, lsVec3& pCapsule,
                         lsVec3& pSphere);
// To the capsule's cylindrical side alone: DBL_MAX (points (0,0,0) and c) when |c.z| >= halfLength.
double capsuleSideSphereDist(double rCapsule, double halfLength, double rSphere, const lsVec3& c, lsVec3& pCapsule,
                             lsVec3& pSphere);
// Capsule B placed in A's frame by poseB. A zero-length A is taken as a sphere.
double capsuleCapsuleDist(double rA, double halfLengthA, double rB, double halfLengthB, const lsTransform& poseB,
                          lsVec3& pA, lsVec3& pB);
// Cylinder along z, half height halfHeight; signed.
double cylinderSphereDist(double rCylinder, double halfHeight, double rSphere, const lsVec3& c, lsVec3& pCylinder,
                          lsVec3& pSphere);
// Capsule (radius r, half length L) placed in the box's frame by capsulePose.
double boxCapsuleDist(const lsVec3& h, double r, double L, const lsTransform& capsulePose, lsVec3& pBox,
                      lsVec3& pCapsule);
// Box B placed in A's frame by poseB. Apart along a face axis of either box: the nearest features
// of the two facing rectangles; else, when a cross-edge axis separates them, the least of the 16
// vertex-box and 144 edge-edge distances; else 0 with the centres.
double boxBoxDist(const lsVec3& hA, const lsVec3& hB, const lsTransform& poseB, lsVec3& pA, lsVec3& pB);
// The line P + t·D against the solid box: the squared distance, t and the nearest box point.
double boxLineSqrDist(const lsVec3& h, const lsVec3& P, const lsVec3& D, double* t, lsVec3* boxPoint);

// The nearest features of two rectangles (corner and two edge vectors each, one frame), tried as
// vertex-vertex, vertex-edge, edge-edge and vertex-face; a candidate is taken when the scaled
// vector between its two points separates the rectangles.
struct RectRectDist {
  struct Rectangle {
    lsVec3 corner, edge1, edge2;
  };
  Rectangle rectangles[2];
  lsVec3 vertices[2][4];  // corner, +edge1, +edge1+edge2, +edge2
  double distance;
  lsVec3 point0;  // on the feature named first by the stage that accepted
  lsVec3 point1;
  int32_t vertexOwner;  // 1 when point0 is a vertex of rectangle 1

  // Fills the vertices from the rectangles, distance 0, vertexOwner 0.
  void init();
  // The stages in order; 1 when one accepted.
  int solve();
  int processVertexVertex();
  int processVertexEdge();
  int processEdgeEdge();
  int processVertexFace();
  int minVertexVertex(int i, int j);
  int minVertexEdge(int vertexRect, int vertexIndex, int edgeRect, int edgeIndex);
  int minEdgeEdge(const lsVec3& a0, const lsVec3& a1, const lsVec3& b0, const lsVec3& b1);
  int minVertexFace(int vertexRect, int faceRect);
};

// ---- Pair functions (first model of the type named first); 1 ----

int sphereSphereDist(QelcModelPair* pair, QelcDistanceResult* result);
int boxSphereDist(QelcModelPair* pair, QelcDistanceResult* result);
int capsuleSphereDist(QelcModelPair* pair, QelcDistanceResult* result);
int capsuleCapsuleDist(QelcModelPair* pair, QelcDistanceResult* result);
int cylinderSphereDist(QelcModelPair* pair, QelcDistanceResult* result);
int boxCapsuleDist(QelcModelPair* pair, QelcDistanceResult* result);
int boxBoxDist(QelcModelPair* pair, QelcDistanceResult* result);

// ---- Dispatcher and registration ----

// The pair function of the two models' types. Any other order or pair: DBL_MAX in both distance
// fields, ids -1, points untouched. Refused (debug, result untouched) for a null pair or result and
// a pair without both models and geometries; a transform that is not finite is refused (debug)
// with DBL_MAX in both distance fields and ids -1. The request is not read.
void QelcPrimitivePrimitiveDistance(QelcModelPair* pair, QelcDistanceRequest* request, QelcDistanceResult* result);
// Both store the dispatcher in the approximate slot of the seven pairs; after the pairs'
// interactions records, which rewrite every slot. 1.
int QelcPrimitivePrimitiveRegisterApproximateDistance();
int QelcPrimitivePrimitiveRegisterDistance();
