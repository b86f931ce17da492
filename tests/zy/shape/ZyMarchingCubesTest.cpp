// Marching cubes of one micro cell: the case tables, the single-corner cases with their
// orientation, snapping onto corners, the near-equal midpoint, and a sphere whose cells close
// into a surface of the right volume.
#include <Zy/ZyHashGrid3D>
#include <gtest/gtest.h>

#include <cmath>

#include "../zy/src/shape/ZyMarchingCubes.h"

namespace {

using Zy::ZyCoord3D;
using Zy::ZyHashGrid3D;
using Vec3 = ZyHashGrid3D::Vec3;
using MicroCell = ZyHashGrid3D::MicroCell;
namespace MC = Zy::MarchingCubes;

Vec3 vertexOf(const MC::CellTriangles& t, int i) { return Vec3(t.vertices[i]); }

int rowTriangles(int index) {
  int n = 0;
  while (MC::kTriTable[index][3 * n] != -1) ++n;
  return n;
}

TEST(MarchingCubesTables, EdgeMasksMatchTheCrossedEdgesAndTheTriangles) {
  EXPECT_EQ(MC::kEdgeTable[1], 0x109);
  EXPECT_EQ(MC::kEdgeTable[128], 0x8c0);
  EXPECT_EQ(MC::kTriTable[1][0], 0);
  EXPECT_EQ(MC::kTriTable[1][1], 8);
  EXPECT_EQ(MC::kTriTable[1][2], 3);
  EXPECT_EQ(MC::kTriTable[128][0], 7);
  EXPECT_EQ(MC::kTriTable[128][1], 6);
  EXPECT_EQ(MC::kTriTable[128][2], 11);
  for (int c = 0; c < 256; ++c) {
    int crossed = 0, used = 0;
    for (int e = 0; e < 12; ++e)
      if (((c >> MC::kEdgeVertices[e][0]) & 1) != ((c >> MC::kEdgeVertices[e][1]) & 1)) crossed |= 1 << e;
    const int n = rowTriangles(c);
    EXPECT_LE(n, MC::kMaxTrianglesPerCell) << c;
    for (int i = 0; i < 3 * n; ++i) used |= 1 << MC::kTriTable[c][i];
    EXPECT_EQ(MC::kEdgeTable[c], crossed) << c;
    EXPECT_EQ(used, crossed) << c;
  }
}

// One micro cell of a grid with n (2, 2, 2), h 1: cell (0, 0, 0) of macro (0, 0, 0).
class OneCell : public ::testing::Test {
 protected:
  static constexpr uint32_t kN[3] = {2, 2, 2};
  OneCell() : cell(grid.getOrCreateMacroCell(ZyCoord3D(0, 0, 0))->microCellAt(0, 0, 0)) {}

  Vec3 corner(uint32_t k) const {
    return cell->macroCell->getMicroCellOrigin(cell) + Vec3(k & 1u ? 1.0 : 0.0, k & 2u ? 1.0 : 0.0, k & 4u ? 1.0 : 0.0);
  }
  MC::CellTriangles run(const float v[8], double iso, double eps, MC::CornerGradient g = nullptr,
                        const void* ctx = nullptr) const {
    MC::CellTriangles t;
    MC::triangulate(*cell, v, iso, eps, 1.0, g, ctx, t);
    return t;
  }

  ZyHashGrid3D grid{Vec3(0, 0, 0), kN, 1.0, 0};
  const MicroCell* cell;
};

// Every sign pattern of the eight corners (±1, level 0): the triangles face the positive side of
// the trilinear field, and every triangle edge inside the cube is shared by exactly one other
// triangle running the other way (edges on the cube's faces are the surface's border).
TEST_F(OneCell, EveryCaseIsAnOrientedSurfaceClosedInsideTheCube) {
  auto field = [](const float v[8], const Vec3& p) {
    double f = 0.0;
    for (uint32_t k = 0; k < 8; ++k)
      f += v[k] * (k & 1u ? p[0] : 1.0 - p[0]) * (k & 2u ? p[1] : 1.0 - p[1]) * (k & 4u ? p[2] : 1.0 - p[2]);
    return f;
  };
  auto onOneFace = [](const Vec3& a, const Vec3& b) {
    for (int ax = 0; ax < 3; ++ax)
      for (const double side : {0.0, 1.0})
        if (a[ax] == side && b[ax] == side) return true;
    return false;
  };
  const Vec3 base = corner(0);
  for (int signs = 0; signs < 256; ++signs) {
    SCOPED_TRACE(::testing::Message() << "signs " << signs);
    float v[8];
    for (uint32_t k = 0; k < 8; ++k) v[k] = (signs >> k) & 1 ? 1.0f : -1.0f;
    const MC::CellTriangles t = run(v, 0.0, 0.0);
    int directed[12][12] = {};
    for (int i = 0; i < t.triangleCount; ++i) {
      const uint8_t* tri = t.triangles[i];
      const Vec3 a = vertexOf(t, tri[0]) - base, b = vertexOf(t, tri[1]) - base, c = vertexOf(t, tri[2]) - base;
      const Vec3 centroid = (a + b + c) / 3.0, n(t.normals[i]);
      EXPECT_GT(field(v, centroid + n * 1e-3), field(v, centroid - n * 1e-3)) << "triangle " << i;
      for (int e = 0; e < 3; ++e) ++directed[tri[e]][tri[(e + 1) % 3]];
    }
    for (int p = 0; p < 12; ++p)
      for (int q = 0; q < 12; ++q) {
        if (!directed[p][q]) continue;
        EXPECT_EQ(directed[p][q], 1) << p << "-" << q;
        if (!onOneFace(vertexOf(t, p) - base, vertexOf(t, q) - base)) {
          EXPECT_EQ(directed[q][p], 1) << p << "-" << q;
        }
      }
  }
}

TEST_F(OneCell, ALoneCornerGivesOneTriangleThroughItsEdgeMidpointsFacingAway) {
  for (uint32_t k = 0; k < 8; ++k)
    for (const float sign : {1.0f, -1.0f}) {
      SCOPED_TRACE(::testing::Message() << "corner " << k << " sign " << sign);
      float v[8];
      for (float& x : v) x = sign;
      v[k] = -sign;
      const MC::CellTriangles t = run(v, 0.0, 0.0);
      ASSERT_EQ(t.triangleCount, 1);
      // The three vertices are the midpoints of the edges at corner k.
      Vec3 centroid;
      for (int i = 0; i < 3; ++i) {
        const Vec3 p = vertexOf(t, t.triangles[0][i]);
        EXPECT_NEAR((p - corner(k)).length(), 0.5, 1e-12);
        centroid += p / 3.0;
        EXPECT_EQ(t.vertexCorner[t.triangles[0][i]], 8);
      }
      // The normal points from the negative side to the positive side.
      const Vec3 n(t.normals[0]);
      EXPECT_NEAR(n.length(), 1.0, 1e-12);
      const Vec3 away = centroid - corner(k);
      EXPECT_NEAR(n.dot(away) / away.length(), sign > 0 ? 1.0 : -1.0, 1e-12);
    }
}

TEST_F(OneCell, CellsWithoutACrossingHaveNoTriangles) {
  const float cases[][8] = {
      {1, 1, 1, 1, 1, 1, 1, 1}, {-1, -1, -1, -1, -1, -1, -1, -1}, {0, 0, 0, 0, 0, 0, 0, 0}, {2, 3, 4, 5, 6, 7, 8, 9},
      // Within 1e-5 of the level: its three vertices meet at the corner and the triangle collapses.
      {-1e-6f, 1, 1, 1, 1, 1, 1, 1}};
  for (const auto& v : cases) EXPECT_EQ(run(v, 0.0, 0.0).triangleCount, 0);
  EXPECT_EQ(run(cases[3], 1.5, 0.0).triangleCount, 0);
  EXPECT_EQ(run(cases[3], 2.5, 0.0).triangleCount, 1);
}

Vec3 unitDiagonal(const void*, uint32_t) { return Vec3(2.0, 2.0, 2.0); }

TEST_F(OneCell, ASnappedCornerMergesItsVerticesAndDropsCollapsedTriangles) {
  // Bottom face below the level except corner 0, which lies within the snap distance.
  const float v[8] = {-0.01f, -1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
  const MC::CellTriangles plain = run(v, 0.0, 0.0);
  EXPECT_EQ(plain.triangleCount, 2);  // the quad halfway up
  const MC::CellTriangles snapped = run(v, 0.0, 0.05, &unitDiagonal, nullptr);

  // Corner 0 counts as on the level: the case of corners 1, 2, 3 below.
  int index = 0;
  for (int b = 0; b < 8; ++b)
    if (MC::kPermutation[b] != 1 && MC::kPermutation[b] != 2 && MC::kPermutation[b] != 3) index |= 1 << b;
  ASSERT_GT(rowTriangles(index), 0);
  EXPECT_LT(snapped.triangleCount, rowTriangles(index));
  EXPECT_GT(snapped.triangleCount, 0);

  // Its vertices became one, shifted onto the surface: -v·ĝ = 0.01·(1, 1, 1)/√3.
  const uint8_t at0 = snapped.cornerVertex[0];
  ASSERT_NE(at0, 255);
  EXPECT_EQ(snapped.vertexCorner[at0], 0);
  const Vec3 shifted = corner(0) + Vec3(1, 1, 1) * (0.01f / std::sqrt(3.0));
  EXPECT_NEAR((vertexOf(snapped, at0) - shifted).length(), 0.0, 1e-9);
  bool touches = false;
  for (int t = 0; t < snapped.triangleCount; ++t) {
    const uint8_t* tri = snapped.triangles[t];
    EXPECT_TRUE(tri[0] != tri[1] && tri[1] != tri[2] && tri[0] != tri[2]);
    for (int i = 0; i < 3; ++i) {
      if (snapped.vertexCorner[tri[i]] == 0) {
        EXPECT_EQ(tri[i], at0);
      }
      touches |= tri[i] == at0;
    }
    const Vec3 a = vertexOf(snapped, tri[0]), b = vertexOf(snapped, tri[1]), c = vertexOf(snapped, tri[2]);
    EXPECT_GT(0.5 * (b - a).cross(c - a).length(), 1e-14);
  }
  EXPECT_TRUE(touches);
}

TEST_F(OneCell, NearlyEqualEndValuesGiveTheMidpoint) {
  // Interpolation would put the vertices at 0.4 of each edge; the ends agree to 5e-6 relative.
  float v[8];
  for (float& x : v) x = 100.0005f;
  v[0] = 100.0f;
  const MC::CellTriangles t = run(v, 100.0002, 0.0);
  ASSERT_EQ(t.triangleCount, 1);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR((vertexOf(t, t.triangles[0][i]) - corner(0)).length(), 0.5, 1e-12);
}

// A sphere of radius 0.7 across eight blocks (n 8, h 0.125, origin 0.5, blocks spanning [-1, 1)): the cells' triangles
// close around the sphere's volume with outward normals.
struct SphereField {
  static Vec3 gradientAt(const void* ctx, uint32_t k) {
    const auto* s = static_cast<const SphereCorner*>(ctx);
    return s->corners[k];
  }
  struct SphereCorner {
    Vec3 corners[8];
  };
};

TEST(MarchingCubesSphere, CellsCloseAroundTheSphereVolume) {
  const uint32_t n[3] = {8, 8, 8};
  const double h = 0.125, r = 0.7;
  ZyHashGrid3D grid(Vec3(0.5, 0.5, 0.5), n, h, 0);
  for (int x = -1; x <= 0; ++x)
    for (int y = -1; y <= 0; ++y)
      for (int z = -1; z <= 0; ++z) grid.getOrCreateMacroCell(ZyCoord3D(x, y, z));
  double volume = 0.0, area = 0.0;
  Vec3 normalSum;
  int triangles = 0;
  for (ZyHashGrid3D::MacroCell* block : grid.getMacroCells())
    for (const MicroCell& m : block->microCells) {
      float v[8];
      SphereField::SphereCorner g;
      const Vec3 o = block->getMicroCellOrigin(&m);
      for (uint32_t k = 0; k < 8; ++k) {
        const Vec3 p = o + Vec3(k & 1u ? h : 0.0, k & 2u ? h : 0.0, k & 4u ? h : 0.0);
        v[k] = static_cast<float>(p.length() - r);
        g.corners[k] = p;
      }
      MC::CellTriangles t;
      MC::triangulate(m, v, 0.0, 0.2 * h, 4 * h, &SphereField::gradientAt, &g, t);
      for (int i = 0; i < t.triangleCount; ++i) {
        const Vec3 a = vertexOf(t, t.triangles[i][0]), b = vertexOf(t, t.triangles[i][1]),
                   c = vertexOf(t, t.triangles[i][2]);
        // V = Σ a · (b × c) / 6 over an outward-oriented closed surface.
        volume += a.dot(b.cross(c)) / 6.0;
        const Vec3 cr = (b - a).cross(c - a);
        area += 0.5 * cr.length();
        normalSum += cr * 0.5;
        const Vec3 nrm(t.normals[i]);
        EXPECT_GT(nrm.dot((a + b + c) / 3.0), 0.0);
        ++triangles;
      }
    }
  EXPECT_GT(triangles, 100);
  const double exact = 4.0 / 3.0 * M_PI * r * r * r;
  // The facets are chords of the sphere: a little under, never over.
  EXPECT_NEAR(volume, exact, 0.03 * exact);
  EXPECT_LT(volume, exact);
  EXPECT_NEAR(area, 4.0 * M_PI * r * r, 0.03 * 4.0 * M_PI * r * r);
  EXPECT_LT(normalSum.length() / area, 1e-7);
}

}  // namespace
