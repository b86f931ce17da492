#pragma once
// Separating-axis tests for two oriented boxes (Gottschalk, Lin and Manocha's fifteen axes).
// Box A, half extents a, lies centred at the origin on the coordinate axes; box B, half extents b,
// is placed in A's frame by T: row i of T's rotation is B's axis i, row 3 B's centre.
//
// Every radius uses B_ij = |float(R_ij)| + 1e-6, the margin keeping the cross axes of parallel
// edges from degenerating. Results: 0 when no axis separates (overlap or touching, the
// comparisons are strict), 1 to 15 the first separating axis (1-3 A's axes, 4-6 B's axes,
// 7 + 3i + j A's axis i × B's axis j), 16 rejected by the sphere test |t|² > 2(|a|² + |b|²).
#include "lsTransform.h"
#include "lsVec3.h"

struct CxObb;
struct BVTransform;

// A rectangle in its own frame, centred at the origin in the plane z = 0.
struct CxSSR {
  double halfLengths[2];  // along its x and y axes
};

int obbDisjoint(const lsTransform& T, const lsVec3& a, const lsVec3& b);
// Both boxes flat (a.z, b.z ignored): axes 3, 6, 7, 8, 10, 11, in this order, no sphere test.
int obbDisjoint_rect_rect(const lsTransform& T, const lsVec3& a, const lsVec3& b);
// B flat (b.z ignored): axes 1, 2, 3, 6, 7, 8, 10, 11, 13, 14.
int obbDisjoint_box_rect(const lsTransform& T, const lsVec3& a, const lsVec3& b);
// A flat (a.z ignored): axes 3, 4, 5, 6, 7, 8, 9, 10, 11, 12.
int obbDisjoint_rect_box(const lsTransform& T, const lsVec3& a, const lsVec3& b);

// p in the rectangle's frame: squaredDistance = z² + dx² + dy², dx = max(|x| − hx, 0) and so on;
// 0 when p projects inside the rectangle (bounds included), else 1.
int QelcSquaredDistancePointToRectangle(const CxSSR* rectangle, const lsVec3& p, double& squaredDistance);

// A sphere of radius r centred at d in the box's own frame (box centre at the origin, on its axes)
// against the box: false as soon as |d_k| > h_k + r on an axis k (x, then y, then z), else true.
// Only the box's half extents are read.
bool Box_Sphere_Intersect(const CxObb* box, const double* d, double r);

// ---- Box pairs of two trees ----
// Each box is a CxObb in its mesh's frame, placed in the world by its mesh's BVTransform. The
// fifteen axes as above with the plain magnitudes |R_ij|, R_ij = a_i·b_j, and a separation when
// the projected centre distance strictly exceeds the sum of the radii plus 1e-6. In front, the
// sphere test |D|² > 2·(the six half extents squared) gives 16 (D joins the world centres). The
// order of the axes is A's third, B's third, A's second, A's first, B's second, B's first, then
// the nine cross axes in code order: the third axes are the normals of flat leaf boxes. 0 when
// none separates.
int separation(const CxObb& a, const BVTransform& ta, const CxObb& b, const BVTransform& tb);
// The first box taken as a rectangle (its third half extent counts as 0 in every radius, not in
// the sphere test): a leaf against an inner node.
int separation_rect_box(const CxObb& rect, const BVTransform& tr, const CxObb& box, const BVTransform& tbox);
// Both taken as rectangles.
int separation_rect_rect(const CxObb& a, const BVTransform& ta, const CxObb& b, const BVTransform& tb);
// Box B given in A's frame: r's rotation rows are B's axes, its translation B's centre; half
// extents ha and hb. No sphere test; the axes in code order 1 to 15.
int separation(const BVTransform& r, const double* ha, const double* hb);
