#pragma once
// One triangle with corners of its own for the per-triangle kernel tests, and an intersect result
// over a small buffer filled with a pattern, so that untouched contacts can be told.
#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "CxTriangleNE.h"
#include "QelcContact.h"
#include "lsTransform.h"
#include "lsVec3.h"

namespace ZyTest {

struct KernelTriangle {
  lsVec3 v[3];
  CxTriangleNE t;
  // Built; id 7, no neighbour information unless folds are set.
  KernelTriangle(lsVec3 a, lsVec3 b, lsVec3 c, int id = 7) : v{a, b, c} {
    QelcTriangleNEInit(&t, &v[0], &v[1], &v[2]);
    QelcTriangleNEBuild(&t);
    t.id = id;
  }
  KernelTriangle(const KernelTriangle&) = delete;
  // The same triangle with its corners put through T (local to world).
  KernelTriangle(const KernelTriangle& local, const lsTransform& T, int id = 7) {
    for (int k = 0; k < 3; ++k) T.transform(local.v[k], v[k]);
    QelcTriangleNEInit(&t, &v[0], &v[1], &v[2]);
    QelcTriangleNEBuild(&t);
    t.id = id;
    for (int k = 0; k < 3; ++k) {
      t.edgeCos[k] = local.t.edgeCos[k];
      t.edgeSin[k] = local.t.edgeSin[k];
    }
  }
  void setFold(int k, double cosine, double sine) {
    t.edgeCos[k] = cosine;
    t.edgeSin[k] = sine;
  }
  void setFolds(double cosine, double sine) {
    for (int k = 0; k < 3; ++k) setFold(k, cosine, sine);
  }
};

template <int N>
struct KernelResult {
  QelcContact buffer[N];
  QelcContact pristine[N];
  QelcIntersectResult result;
  explicit KernelResult(int capacity = N) {
    std::memset(buffer, 0x5A, sizeof buffer);
    std::memcpy(pristine, buffer, sizeof buffer);
    result.contacts = buffer;
    result.capacity = capacity;
  }
  int count() const { return result.contactCount; }
  const QelcContact& operator[](int i) const { return buffer[i]; }
  bool untouched() const { return std::memcmp(buffer, pristine, sizeof buffer) == 0; }
  uint16_t kinds(int i) const { return static_cast<uint16_t>(buffer[i].dimensions[0] | (buffer[i].dimensions[1] << 8)); }
};

inline void expectNear(const lsVec3& got, const lsVec3& want, double eps) {
  EXPECT_NEAR(got.x, want.x, eps);
  EXPECT_NEAR(got.y, want.y, eps);
  EXPECT_NEAR(got.z, want.z, eps);
}

// A proper rotation (about the axis (1, 2, 2)/3 by 0.7 rad) and a translation, for putting a scene
// somewhere in the world.
inline lsTransform placedFrame(lsVec3 origin = {0.3, -1.2, 2.5}) {
  const double a[3] = {1.0 / 3.0, 2.0 / 3.0, 2.0 / 3.0}, c = std::cos(0.7), s = std::sin(0.7);
  lsTransform T = lsTransform::kIdentity;
  // Row i is the image of local axis i: R e_i by Rodrigues' formula.
  for (int i = 0; i < 3; ++i) {
    double e[3] = {0, 0, 0};
    e[i] = 1.0;
    const double d = a[0] * e[0] + a[1] * e[1] + a[2] * e[2];
    const double x[3] = {a[1] * e[2] - a[2] * e[1], a[2] * e[0] - a[0] * e[2], a[0] * e[1] - a[1] * e[0]};
    for (int j = 0; j < 3; ++j) T.m[i][j] = e[j] * c + x[j] * s + a[j] * d * (1.0 - c);
  }
  T.m[3][0] = origin.x;
  T.m[3][1] = origin.y;
  T.m[3][2] = origin.z;
  return T;
}

}  // namespace ZyTest
