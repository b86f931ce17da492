// Separating-axis tests for oriented boxes and the point-rectangle distance.
#include "ObbDisjoint.h"

#include <cmath>

#include "BVTree.h"

namespace {

// The pose of B in A's frame with the padded magnitudes B_ij = |float(R_ij)| + 1e-6.
struct Pose {
  double R[3][3], B[3][3], t[3];

  explicit Pose(const lsTransform& T) {
    for (int i = 0; i < 3; ++i) {
      t[i] = T.m[3][i];
      for (int j = 0; j < 3; ++j) {
        R[i][j] = T.m[i][j];
        B[i][j] = std::fabs(static_cast<double>(static_cast<float>(R[i][j]))) + 1e-6;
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
      return std::fabs(t[k]) > a[k] + b[0] * B[0][k] + b[1] * B[1][k] + b[2] * B[2][k];
    }
    if (n <= 6) {
      const int k = n - 4;
      const double d = t[0] * R[k][0] + t[1] * R[k][1] + t[2] * R[k][2];
      return std::fabs(d) > b[k] + a[0] * B[k][0] + a[1] * B[k][1] + a[2] * B[k][2];
    }
    const int i = (n - 7) / 3, j = (n - 7) % 3;
    const int i1 = (i + 1) % 3, i2 = (i + 2) % 3, j1 = (j + 1) % 3, j2 = (j + 2) % 3;
    const double d = t[i2] * R[j][i1] - t[i1] * R[j][i2];
    return std::fabs(d) > a[i1] * B[j][i2] + a[i2] * B[j][i1] + b[j1] * B[j2][i] + b[j2] * B[j1][i];
  }
};

template <int N>
int firstSeparating(const lsTransform& T, const double* a, const double* b, const int (&axes)[N]) {
  const Pose pose(T);
  for (int n : axes)
    if (pose.separates(n, a, b)) return n;
  return 0;
}

}  // namespace

int obbDisjoint(const lsTransform& T, const lsVec3& a, const lsVec3& b) {
  const double tt = T.m[3][0] * T.m[3][0] + T.m[3][1] * T.m[3][1] + T.m[3][2] * T.m[3][2];
  if (tt > 2.0 * (a.x * a.x + a.y * a.y + a.z * a.z + b.x * b.x + b.y * b.y + b.z * b.z)) return 16;
  static constexpr int kAll[15] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  return firstSeparating(T, &a.x, &b.x, kAll);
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
