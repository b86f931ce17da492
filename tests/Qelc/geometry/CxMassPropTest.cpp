// Mass properties of tetrahedra and their sums.
#include "CxMassProp.h"

#include <gtest/gtest.h>
#include <support/LogCapture.h>

#include <array>
#include <cstring>
#include <vector>

namespace {

// The twelve triangles of an axis-aligned cube, wound counter-clockwise seen from outside.
std::vector<std::array<lsVec3, 3>> cubeMesh(const lsVec3& centre, double side) {
  const double h = 0.5 * side;
  auto corner = [&](int i) {
    return lsVec3{centre.x + (i & 1 ? h : -h), centre.y + (i & 2 ? h : -h), centre.z + (i & 4 ? h : -h)};
  };
  // Quads as corner indices, counter-clockwise from outside.
  const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  std::vector<std::array<lsVec3, 3>> tris;
  for (const auto& q : quads) {
    tris.push_back({corner(q[0]), corner(q[1]), corner(q[2])});
    tris.push_back({corner(q[0]), corner(q[2]), corner(q[3])});
  }
  return tris;
}

CxMassProp massOfMesh(const std::vector<std::array<lsVec3, 3>>& tris) {
  std::vector<CxMassProp> parts(tris.size());
  for (size_t i = 0; i < tris.size(); ++i) TetraMassProp(parts[i], tris[i][0], tris[i][1], tris[i][2]);
  CxMassProp total;
  buildInertiaTensor(parts.data(), static_cast<int>(parts.size()), total);
  return total;
}

}  // namespace

TEST(TetraMassProp, UnitCornerTetrahedron) {
  CxMassProp p;
  TetraMassProp(p, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
  EXPECT_DOUBLE_EQ(1.0 / 6.0, p.mass);
  for (double c : p.centroid) EXPECT_DOUBLE_EQ(0.25, c);
  // Inertia per unit mass about the origin: ∫(y² + z²)/V = 2·(1/10) = 0.2 on the diagonal,
  // −∫xy/V = −1/20 off it.
  for (int j = 0; j < 3; ++j)
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(j == k ? 0.2 : -0.05, p.inertia[j][k], 1e-15) << j << k;
  TetraMassProp(p, {0, 1, 0}, {1, 0, 0}, {0, 0, 1});  // left-handed: negative volume
  EXPECT_DOUBLE_EQ(-1.0 / 6.0, p.mass);
  // The by-value form gives the same record.
  const CxMassProp q = TetraMassProp({0, 1, 0}, {1, 0, 0}, {0, 0, 1});
  EXPECT_EQ(0, std::memcmp(&p, &q, sizeof p));
}

TEST(buildInertiaTensor, UnitCubeAboutItsCentre) {
  const CxMassProp m = massOfMesh(cubeMesh({0.5, 0.5, 0.5}, 1.0));
  EXPECT_NEAR(1.0, m.mass, 1e-14);
  for (double c : m.centroid) EXPECT_NEAR(0.5, c, 1e-14);
  for (int j = 0; j < 3; ++j)
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(j == k ? 1.0 / 6.0 : 0.0, m.inertia[j][k], 1e-14);
}

TEST(buildInertiaTensor, OneCentimetreCubeGetsItsTrueCentroidAndInertia) {
  // Volume 1e-6 m³: a cut-off on the volume would leave the centroid as the weighted sum
  // (1e-6 times the true one) and shift the inertia about the wrong point.
  const lsVec3 centre = {0.3, -0.2, 0.5};
  const double side = 0.01;
  const CxMassProp m = massOfMesh(cubeMesh(centre, side));
  EXPECT_NEAR(1e-6, m.mass, 1e-15);
  EXPECT_NEAR(centre.x, m.centroid[0], 1e-12);
  EXPECT_NEAR(centre.y, m.centroid[1], 1e-12);
  EXPECT_NEAR(centre.z, m.centroid[2], 1e-12);
  const double moment = side * side / 6.0;  // per unit mass about the centre
  for (int j = 0; j < 3; ++j)
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(j == k ? moment : 0.0, m.inertia[j][k], 1e-6 * moment) << j << k;
}

TEST(buildInertiaTensor, ZeroCountAndParallelAxisShift) {
  CxMassProp total;
  total.mass = 7;
  buildInertiaTensor(nullptr, 0, total);
  EXPECT_EQ(0.0, total.mass);
  EXPECT_EQ(0.0, total.centroid[0]);
  EXPECT_EQ(0.0, total.inertia[1][1]);
  {
    ZyTest::LogCapture log;
    total.mass = 7;
    buildInertiaTensor(nullptr, 2, total);
    EXPECT_EQ(0.0, total.mass) << "refused with the zero record";
    EXPECT_TRUE(log.contains("buildInertiaTensor: null records.\n", Zy::kLogDebug));
  }
  // Two point-like parts of mass 1 at x = ±1: centroid 0, inertia per unit mass diag(0, 1, 1)
  // plus the parts' own.
  CxMassProp parts[2] = {};
  parts[0].mass = parts[1].mass = 1.0;
  parts[0].centroid[0] = -1.0;
  parts[1].centroid[0] = 1.0;
  for (CxMassProp& p : parts) {
    double B[3][3];
    BasisTrans(lsVec3{p.centroid[0], p.centroid[1], p.centroid[2]}, B);
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) p.inertia[j][k] = B[j][k] + (j == k ? 0.1 : 0.0);  // about the origin
  }
  buildInertiaTensor(parts, 2, total);
  EXPECT_EQ(2.0, total.mass);
  EXPECT_EQ(0.0, total.centroid[0]);
  EXPECT_NEAR(0.1, total.inertia[0][0], 1e-15);
  EXPECT_NEAR(1.1, total.inertia[1][1], 1e-15);
  EXPECT_NEAR(1.1, total.inertia[2][2], 1e-15);
}

TEST(CxMassProp, TraceAndBasisTrans) {
  double B[3][3];
  BasisTrans({1, 2, 3}, B);
  const double expected[3][3] = {{13, -2, -3}, {-2, 10, -6}, {-3, -6, 5}};
  for (int j = 0; j < 3; ++j)
    for (int k = 0; k < 3; ++k) EXPECT_EQ(expected[j][k], B[j][k]);
  EXPECT_EQ(28.0, trace(B));
}
