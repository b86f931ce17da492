// The rotation search: seeded nodes whose surface never rises and whose box still holds every
// vertex, flat boxes returned as they were, a cube found from its face normals, and builds that
// do not depend on the process's random generator.
#include "ObbFitTighter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <random>
#include <vector>

#include "BVTreeTestMesh.h"
#include "ObbFinder.h"
#include "QelcCore.h"

namespace {

using bvtest::Mesh;

lsVec3 row(const CxObb& b, int k) { return {b.axes[3 * k], b.axes[3 * k + 1], b.axes[3 * k + 2]}; }
double dot(const lsVec3& a, const lsVec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double surface(const CxObb& b) {
  return b.halfExtents[0] * b.halfExtents[1] + b.halfExtents[1] * b.halfExtents[2] + b.halfExtents[0] * b.halfExtents[2];
}

void expectHolds(const Mesh& m, const CxObb& b) {
  for (const lsVec3& v : m.vertices) {
    const lsVec3 d = {v.x - b.center[0], v.y - b.center[1], v.z - b.center[2]};
    for (int k = 0; k < 3; ++k) EXPECT_LE(std::fabs(dot(d, row(b, k))), b.halfExtents[k] + 1e-9);
  }
}

void expectRightHandedSorted(const CxObb& b) {
  lsVec3 c;
  lsVec3::cross(row(b, 0), row(b, 1), c);
  EXPECT_NEAR(dot(c, row(b, 2)), 1.0, 1e-9);
  for (int k = 0; k < 3; ++k)
    for (int l = 0; l < 3; ++l) EXPECT_NEAR(dot(row(b, k), row(b, l)), k == l ? 1.0 : 0.0, 1e-9);
  EXPECT_GE(b.halfExtents[0], b.halfExtents[1]);
  EXPECT_GE(b.halfExtents[1], b.halfExtents[2]);
}

// The principal-axis box of every triangle of the mesh, not tightened.
CxObb principalBox(Mesh& m, std::vector<int>& list) {
  list.resize(m.count());
  std::iota(list.begin(), list.end(), 0);
  CxObb box;
  ObbFinder finder;
  finder.process(m.geometry, &box, list.data(), m.count(), 0);
  return box;
}

class ObbFitTighterTest : public ::testing::Test {
 protected:
  void TearDown() override { QelcTerm(); }
};

}  // namespace

TEST_F(ObbFitTighterTest, SeededNodesNeverGrowAndStillHoldEveryVertex) {
  std::mt19937_64 random(53);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  int improved = 0;
  for (int node = 0; node < 200; ++node) {
    SCOPED_TRACE(node);
    Mesh m;
    const int count = 8 + node % 33;
    // Triangles scattered in a stretched, turned block; every fourth node a jittered box surface.
    const double sx = 1 + 3 * std::fabs(u(random)), sy = 0.2 + std::fabs(u(random)), sz = 0.05 + std::fabs(u(random));
    const double a = 3 * u(random), c = std::cos(a), s = std::sin(a);
    for (int t = 0; t < count; ++t) {
      for (int k = 0; k < 3; ++k) {
        const double x = sx * u(random), y = sy * u(random), z = sz * u(random);
        m.vertices.push_back({c * x - s * y, s * x + c * y, z});
      }
      m.add(3 * t, 3 * t + 1, 3 * t + 2);
    }
    m.build();
    std::vector<int> list;
    const CxObb before = principalBox(m, list);
    CxObb box = before;
    QelcObbFitTighter(m.geometry, list.data(), count, &box);
    EXPECT_LE(surface(box), surface(before));
    if (surface(box) < surface(before)) ++improved;
    expectHolds(m, box);
    expectRightHandedSorted(box);
  }
  EXPECT_GT(improved, 100) << "the search finds smaller boxes for most nodes";
}

TEST_F(ObbFitTighterTest, AFlatBoxComesBackBitForBit) {
  Mesh m;
  bvtest::grid(m, 3);
  m.build();
  std::vector<int> list;
  CxObb box = principalBox(m, list);
  ASSERT_LT(box.halfExtents[0] * box.halfExtents[1] * box.halfExtents[2], 1e-14);
  const CxObb before = box;
  QelcObbFitTighter(m.geometry, list.data(), m.count(), &box);
  EXPECT_EQ(std::memcmp(&box, &before, sizeof(CxObb)), 0);
}

TEST_F(ObbFitTighterTest, ACubeIsFoundFromTwoPerpendicularFaceNormals) {
  Mesh m;
  bvtest::cube(m);
  m.build();
  std::vector<int> list(12);
  std::iota(list.begin(), list.end(), 0);
  // A box around the cube on rows turned 30° about z: larger than the cube's own.
  const double c = std::cos(0.5236), s = std::sin(0.5236);
  CxObb box = {{0, 0, 0}, {c, s, 0, -s, c, 0, 0, 0, 1}, {0, 0, 0}};
  for (int k = 0; k < 3; ++k) {
    double hi, lo;
    ComputeExtremalVertices(m.geometry, list.data(), 12, row(box, k), nullptr, nullptr, &hi, &lo);
    box.halfExtents[k] = (hi - lo) / 2;
    for (int j = 0; j < 3; ++j) box.center[j] += (lo + box.halfExtents[k]) * box.axes[3 * k + j];
  }
  orderAxes(&box);
  ASSERT_GT(surface(box), 0.8);
  QelcObbFitTighter(m.geometry, list.data(), 12, &box);
  EXPECT_NEAR(surface(box), 0.75, 1e-12) << "three faces of half extent 0.5";
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(box.halfExtents[k], 0.5, 1e-12);
    EXPECT_NEAR(box.center[k], 0.5, 1e-12);
  }
  expectRightHandedSorted(box);
}

TEST_F(ObbFitTighterTest, BuildsDoNotDependOnTheProcessRandomGenerator) {
  // The cube's principal box has no torque: the descent draws random axes.
  std::vector<BVNode> first;
  for (unsigned seed : {1u, 12345u}) {
    Mesh m;
    bvtest::cube(m);
    std::srand(seed);
    ASSERT_EQ(m.build(), 1);
    const BVNode* nodes = m.tree()->nodes;
    if (first.empty()) {
      first.assign(nodes, nodes + 23);
      continue;
    }
    for (int i = 0; i < 23; ++i) {
      EXPECT_EQ(std::memcmp(&nodes[i].box, &first[i].box, sizeof(CxObb)), 0) << "node " << i;
      EXPECT_EQ(nodes[i].triangle, first[i].triangle);
    }
  }
}
