#include "QelcBoxTriangleKernels.h"

#include "QelcSegmentClip.h"
#include "lsVec3Math.h"

namespace {

constexpr short kWordFaceEdge = 0x0102;    // A's face, B's edge
constexpr short kWordFaceVertex = 0x0002;  // A's face, B's corner

// Tags the points appended since `from` as edge crossings.
void tagCrossings(const lsVec3* from, const lsVec3* to, int*& surfaces, short*& kinds) {
  for (; from != to; ++from) {
    *surfaces++ = -1;
    *kinds++ = kWordFaceEdge;
  }
}

}  // namespace

// B's half axes in A's frame: d_k = hB_k · row k of T. An edge along d_k is centre ± the other
// two half axes, + t·d_k for t in [-1, 1]. The x and y edges give only their crossings with A's
// faces; the z edges give both clipped ends, so that every corner of B inside A (an end left at
// t = ±1) comes once, from the one z edge it ends.
void BoxEdgeBoxIntersect(lsVec3*& points, lsTransform const& T, lsVec3 const& hA, lsVec3 const& hB, double tol,
                         int*& surfaces, short*& kinds) {
  const lsVec3 c = {T.m[3][0], T.m[3][1], T.m[3][2]};
  const lsVec3 axes[3] = {lsv::scale(lsVec3{T.m[0][0], T.m[0][1], T.m[0][2]}, hB.x),
                          lsv::scale(lsVec3{T.m[1][0], T.m[1][1], T.m[1][2]}, hB.y),
                          lsv::scale(lsVec3{T.m[2][0], T.m[2][1], T.m[2][2]}, hB.z)};
  static const double kSigns[4][2] = {{1.0, 1.0}, {-1.0, 1.0}, {1.0, -1.0}, {-1.0, -1.0}};

  for (int k = 0; k < 2; ++k) {
    const lsVec3& d = axes[k];
    const lsVec3& u = axes[k == 0 ? 1 : 0];
    const lsVec3& v = axes[2];
    const lsVec3 inv = SegmentBoxReciprocal(d);
    for (const auto& s : kSigns) {
      const lsVec3 centre = lsv::along(lsv::along(c, s[0], u), s[1], v);
      const lsVec3* before = points;
      AddBoxBoxClippedPoints(points, centre, d, inv, hA, tol);
      tagCrossings(before, points, surfaces, kinds);
    }
  }

  const lsVec3& d = axes[2];
  const lsVec3 inv = SegmentBoxReciprocal(d);
  static const double kZSigns[4][2] = {{1.0, 1.0}, {1.0, -1.0}, {-1.0, 1.0}, {-1.0, -1.0}};
  for (const auto& s : kZSigns) {
    const lsVec3 centre = lsv::along(lsv::along(c, s[0], axes[0]), s[1], axes[1]);
    double t0 = -1.0, t1 = 1.0;
    if (!AddBoxBoxSegmentPointsWithOutput(points, centre, d, inv, hA, tol, t0, t1)) continue;
    *surfaces++ = t0 == -1.0 ? 1 : -1;
    *kinds++ = t0 == -1.0 ? kWordFaceVertex : kWordFaceEdge;
    *surfaces++ = t1 == 1.0 ? 1 : -1;
    *kinds++ = t1 == 1.0 ? kWordFaceVertex : kWordFaceEdge;
  }
}
