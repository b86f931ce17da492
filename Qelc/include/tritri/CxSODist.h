#pragma once
// Directional separation: slide shape 1 along the direction D by x·D, coming from x = −∞; the
// separation is the x at which it first touches shape 0. Positive: shape 1 lies that far behind
// shape 0 along D; negative: they overlap along D and shape 1 must move back by |x|; DBL_MAX when
// no line parallel to D meets both. Callers pass a unit D, so that x is a length.
#include "BVTree.h"
#include "lsVec3.h"

// Exact for two triangles, with the touching points: points[1] + bestDistance·D = points[0].
// Triangle 0's features are cast along D into the prism that triangle 1 sweeps along D, then
// (unless all three vertices of 0 fell inside) triangle 1's into 0's prism; two triangles in one
// plane with the same normal are measured along D within that plane instead. A coplanar pair
// with opposite normals takes the prism path: 0 where they overlap for a D crossing the plane.
// Lives on the caller's stack for one pair.
class CxSODistTriTri {
 public:
  // The points p with normal·p = offset.
  struct lsPlane {
    lsVec3 normal;
    double offset;
  };

  lsVec3 const* triVertex[2][3];  // in winding order
  lsVec3 const* triNormal[2];     // unit, along (p1 − p0) × (p2 − p0) of its own vertices
  lsVec3 direction;
  lsPlane walls[2][3];  // through each edge, parallel to D, facing into the triangle's prism
  lsPlane planes[2];    // of triangle 0 and of triangle 1
  lsVec3 points[2];     // written only when a candidate is taken
  double bestDistance;  // DBL_MAX until a candidate is taken

  // Stores the pointers (both triangles in one frame), copies D, clears walls and planes.
  CxSODistTriTri(lsVec3 const* a0, lsVec3 const* a1, lsVec3 const* a2, lsVec3 const* b0, lsVec3 const* b1,
                 lsVec3 const* b2, lsVec3 const* normal0, lsVec3 const* normal1, lsVec3 const* direction);

  // Runs the solver once: 1 when bestDistance is no longer DBL_MAX (points then hold the pair).
  int process();

  // The two planes and, unless the triangles are coplanar (then 0), the six walls; 1.
  int buildWalls();
  // Same plane with the same normal: offsets and each normal component within 1e-14.
  int checkCoplanar(lsPlane const* a, lsPlane const* b);
  // The in-plane slide along D between the two outlines; 1 when one was found.
  int processCoplanar();
  // Triangle t's vertices, then its edges' crossings of the walls, inside triangle w's prism,
  // projected along D onto w's plane; a strictly smaller slide is taken. 1 when all three
  // vertices lie inside (the edges are then not tried).
  int cullTriAgainstWalls(int const& t, int const& w);
  // foot = p + λ·D on the plane; 0 when D runs parallel to it (|normal·D| < 1e-14).
  int distVertexToPlane(lsVec3 const* p, lsPlane const* plane, lsVec3* foot, double& lambda);
  // The crossing of the segment e0 e1 (ends included) with the plane; 0 when it runs parallel
  // (|normal·(e1 − e0)| < 1e-14) or does not reach it.
  int intersectLineSegWithPlane(lsVec3 const* e0, lsVec3 const* e1, lsPlane const* plane, lsVec3* crossing);
  // The two wall indices other than wall, in rising order.
  void indexSelect(int const& wall, int& first, int& second);

 private:
  bool insideWalls(int w, const lsVec3& p, int first, int second) const;
  void takeCandidate(int t, int w, const lsVec3& p);
};

// A lower bound for two boxes from their bounding spheres (radii the lengths of the half-extent
// vectors). transform carries box 1's frame into box 0's; each box is centred at its own frame's
// origin and only the half extents and the translation are read; D is in box 0's frame.
//   s = −D·T, p = T + s·D, h = √(R² − |p|²): the slide s − h, or DBL_MAX when |p| > R.
double CxSODistBoxBox(CxObb const& box0, CxObb const& box1, BVTransform const& transform, lsVec3 const& direction);
// The same, also writing the touching points of the two spheres after the slide (untouched for
// DBL_MAX).
double CxSODistBoxBox(CxObb const& box0, CxObb const& box1, BVTransform const& transform, lsVec3 const& direction,
                      lsVec3* point0, lsVec3* point1);
