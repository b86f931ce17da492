// Separating-axis tests for oriented boxes and the point-rectangle distance.
#include "ObbDisjoint.h"

#include <cmath>

#include "BVTree.h"
#include "lsVec3Math.h"

namespace {

// The pose of B in A's frame (row j of R is B's axis j) and the magnitudes the radii use: padded,
// B_ij = |float(R_ij)| + 1e-6, for the single-box tests; plain, B_ij = |R_ij|, with the 1e-6 added
// to each radius instead, for the box pairs of two trees.
struct Pose {
  double R[3][3], B[3][3], t[3];
  double margin = 0.0;

  explicit Pose(const lsTransform& T) {
    for (int i = 0; i < 3; ++i) {
      t[i] = T.m[3][i];
      for (int j = 0; j < 3; ++j) {
        R[i][j] = T.m[i][j];
        B[i][j] = std::fabs(static_cast<double>(static_cast<float>(R[i][j]))) + 1e-6;
      }
    }
  }

  // rotation row-major as above, translation B's centre in A's frame.
  Pose(const double* rotation, const double* translation) : margin(1e-6) {
    for (int i = 0; i < 3; ++i) {
      t[i] = translation[i];
      for (int j = 0; j < 3; ++j) {
        R[i][j] = rotation[3 * i + j];
        B[i][j] = std::fabs(R[i][j]);
      }
    }
  }

  // True when axis number n (1 to 15) separates boxes of half extents a and b:
  //   1-3  A's axis k:       |t_k| > a_k + Σ_j b_j·B_jk
  //   4-6  B's axis k:       |t·R_k| > b_k + Σ_j a_j·B_kj
  //   7 + 3i + j, A_i × B_j: |t_i2·R_j,i1 − t_i1·R_j,i2| > a_i1·B_j,i2 + a_i2·B_j,i1 + b_j1·B_j2,i + b_j2·B_j1,i
  // with i1, i2 = i + 1, i + 2 and j1, j2 = j + 1, j + 2 (mod 3).
  bool separates(int n, const double* a, const double* b) const {
    if (n <= 3) {
      const int k = n - 1;
      return std::fabs(t[k]) > a[k] + b[0] * B[0][k] + b[1] * B[1][k] + b[2] * B[2][k] + margin;
    }
    if (n <= 6) {
      const int k = n - 4;
      const double d = t[0] * R[k][0] + t[1] * R[k][1] + t[2] * R[k][2];
      return std::fabs(d) > b[k] + a[0] * B[k][0] + a[1] * B[k][1] + a[2] * B[k][2] + margin;
    }
    const int i = (n - 7) / 3, j = (n - 7) % 3;
    const int i1 = (i + 1) % 3, i2 = (i + 2) % 3, j1 = (j + 1) % 3, j2 = (j + 2) % 3;
    const double d = t[i2] * R[j][i1] - t[i1] * R[j][i2];
    return std::fabs(d) > a[i1] * B[j][i2] + a[i2] * B[j][i1] + b[j1] * B[j2][i] + b[j2] * B[j1][i] + margin;
  }
};

template <int N>
int firstSeparating(const Pose& pose, const double* a, const double* b, const int (&axes)[N]) {
  for (int n : axes)
    if (pose.separates(n, a, b)) return n;
  return 0;
}

template <int N>
int firstSeparating(const lsTransform& T, const double* a, const double* b, const int (&axes)[N]) {
  return firstSeparating(Pose(T), a, b, axes);
}

constexpr int kAllAxes[15] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
// The tree boxes' axes: the third ones (flat leaf normals) first.
constexpr int kTreeBoxAxes[15] = {3, 6, 2, 1, 5, 4, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// A tree's point or direction (three doubles) placed in the world: v.x·row0 + v.y·row1 + v.z·row2
// (+ translation for a point).
lsVec3 place(const BVTransform& t, const double* v, bool point) {
  const lsVec3* rows = reinterpret_cast<const lsVec3*>(t.rotation);
  lsVec3 out = lsv::add(lsv::add(lsv::scale(rows[0], v[0]), lsv::scale(rows[1], v[1])), lsv::scale(rows[2], v[2]));
  if (point) out = lsv::add(out, *reinterpret_cast<const lsVec3*>(t.translation));
  return out;
}

// Box B in box A's frame from the two boxes' world placements:
//   a_i = ta(A's axis i), b_j = tb(B's axis j), R_ji = a_i·b_j, t_i = (tb(c_B) − ta(c_A))·a_i.
// Sets sphereApart when |D|² > 2·(|hA|² + |hB|²).
Pose treeBoxPose(const CxObb& a, const BVTransform& ta, const CxObb& b, const BVTransform& tb, bool& sphereApart) {
  const lsVec3 D = lsv::sub(place(tb, b.center, true), place(ta, a.center, true));
  const lsVec3& h = *reinterpret_cast<const lsVec3*>(a.halfExtents);
  const lsVec3& g = *reinterpret_cast<const lsVec3*>(b.halfExtents);
  sphereApart = lsv::length2(D) > 2.0 * (lsv::length2(h) + lsv::length2(g));
  lsVec3 axA[3], axB[3];
  for (int i = 0; i < 3; ++i) {
    axA[i] = place(ta, a.axes + 3 * i, false);
    axB[i] = place(tb, b.axes + 3 * i, false);
  }
  double rotation[9], translation[3];
  for (int i = 0; i < 3; ++i) {
    translation[i] = lsv::dot(D, axA[i]);
    for (int j = 0; j < 3; ++j) rotation[3 * j + i] = lsv::dot(axA[i], axB[j]);
  }
  return Pose(rotation, translation);
}

int treeBoxSeparation(const CxObb& a, const BVTransform& ta, bool aFlat, const CxObb& b, const BVTransform& tb,
                      bool bFlat) {
  bool sphereApart;
  const Pose pose = treeBoxPose(a, ta, b, tb, sphereApart);
  if (sphereApart) return 16;
  const double ha[3] = {a.halfExtents[0], a.halfExtents[1], aFlat ? 0.0 : a.halfExtents[2]};
  const double hb[3] = {b.halfExtents[0], b.halfExtents[1], bFlat ? 0.0 : b.halfExtents[2]};
  return firstSeparating(pose, ha, hb, kTreeBoxAxes);
}

}  // namespace

int obbDisjoint(const lsTransform& T, const lsVec3& a, const lsVec3& b) {
  const double tt = T.m[3][0] * T.m[3][0] + T.m[3][1] * T.m[3][1] + T.m[3][2] * T.m[3][2];
  if (tt > 2.0 * (a.x * a.x + a.y * a.y + a.z * a.z + b.x * b.x + b.y * b.y + b.z * b.z)) return 16;
  return firstSeparating(T, &a.x, &b.x, kAllAxes);
}

int obbDisjoint_rect_rect(const lsTransform& T, const lsVec3& a, const lsVec3& b) {
  static constexpr int kAxes[6] = {3, 6, 7, 8, 10, 11};
  const double fa[3] = {a.x, a.y, 0.0}, fb[3] = {b.x, b.y, 0.0};
  return firstSeparating(T, fa, fb, kAxes);
}

int obbDisjoint_box_rect(const lsTransform& T, const lsVec3& a, const lsVec3& b) {
  static constexpr int kAxes[10] = {1, 2, 3, 6, 7, 8, 10, 11, 13, 14};
  const double fb[3] = {b.x, b.y, 0.0};
  return firstSeparating(T, &a.x, fb, kAxes);
}

int obbDisjoint_rect_box(const lsTransform& T, const lsVec3& a, const lsVec3& b) {
  static constexpr int kAxes[10] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  const double fa[3] = {a.x, a.y, 0.0};
  return firstSeparating(T, fa, &b.x, kAxes);
}

int QelcSquaredDistancePointToRectangle(const CxSSR* rectangle, const lsVec3& p, double& squaredDistance) {
  const double dx = std::fmax(std::fabs(p.x) - rectangle->halfLengths[0], 0.0);
  const double dy = std::fmax(std::fabs(p.y) - rectangle->halfLengths[1], 0.0);
  squaredDistance = p.z * p.z + dx * dx + dy * dy;
  return dx == 0.0 && dy == 0.0 ? 0 : 1;
}

bool Box_Sphere_Intersect(const CxObb* box, const double* d, double r) {
  for (int k = 0; k < 3; ++k) {
    if (std::fabs(d[k]) > box->halfExtents[k] + r) return false;
  }
  return true;
}

int separation(const CxObb& a, const BVTransform& ta, const CxObb& b, const BVTransform& tb) {
  return treeBoxSeparation(a, ta, false, b, tb, false);
}

int separation_rect_box(const CxObb& rect, const BVTransform& tr, const CxObb& box, const BVTransform& tbox) {
  return treeBoxSeparation(rect, tr, true, box, tbox, false);
}

int separation_rect_rect(const CxObb& a, const BVTransform& ta, const CxObb& b, const BVTransform& tb) {
  return treeBoxSeparation(a, ta, true, b, tb, true);
}

int separation(const BVTransform& r, const double* ha, const double* hb) {
  return firstSeparating(Pose(r.rotation, r.translation), ha, hb, kAllAxes);
}
