// The signed-distance level set of triangle meshes: a replacing update of a closed BV-tree mesh
// (filled column by column, exact near the triangles) against the per-vertex distance query, the
// volume it encloses, a u/v-grid terrain split into below and above, and an open mesh.
#include <Zy/ZyFrame>
#include <Zy/ZyLevelSetSDF>
#include <Zy/ZySmartPtr>
#include <Zy/ZyTriangleMeshBVTree>
#include <Zy/ZyTriangleMeshData>
#include <Zy/ZyTriangleMeshUVGrid>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "support/BVTreeFromFixture.h"
#include "support/MeshFixtures.h"
#include "support/UVGridMesh.h"

namespace {

using Zy::ZyHashGrid3D;
using Zy::ZyLevelSet;
using Zy::ZyLevelSetSDF;
using Zy::ZySmartPtr;
using Zy::ZyTransform;
using ZyTest::bvTreeOf;
using Vec3 = ZyLevelSet::Vec3;

constexpr uint32_t kN[3] = {8, 8, 8};

ZyTransform at(const Vec3& p) {
  ZyTransform t;
  t.setTranslation(p);
  return t;
}

// Array id at the vertex p (a grid point), read through corner 0 of its micro cell.
float fieldAt(const ZyLevelSet& ls, size_t id, const Vec3& p) {
  const double q = 0.1 * ls.getGrid()->getH();
  const ZyHashGrid3D::MicroCell* cell = ls.getGrid()->getMicroCell(p + Vec3(q, q, q));
  if (!cell) return NAN;
  float v = NAN;
  ZyHashGrid3D::VertexDataAccessor(cell, id).read(0, sizeof v, &v);
  return v;
}

size_t rootId(const ZyLevelSet& ls) { return static_cast<const ZyLevelSet::CSGGeometry*>(ls.getCSGTree())->getDataId(); }

// Every grid point of spacing h in [lo, hi].
void forEachVertex(const Vec3& lo, const Vec3& hi, double h, const std::function<void(const Vec3&)>& visit) {
  for (double x = std::ceil(lo[0] / h) * h; x <= hi[0]; x += h)
    for (double y = std::ceil(lo[1] / h) * h; y <= hi[1]; y += h)
      for (double z = std::ceil(lo[2] / h) * h; z <= hi[2]; z += h) visit(Vec3(x, y, z));
}

// Σ over the triangles of the signed tetrahedron volume to the origin.
double enclosedVolume(const ZyTest::MeshFixture& f) {
  double v = 0.0;
  for (int t = 0; t < f.count(); ++t) {
    const lsVec3& a = f.vertices[f.triangles[3 * t]];
    const lsVec3& b = f.vertices[f.triangles[3 * t + 1]];
    const lsVec3& c = f.vertices[f.triangles[3 * t + 2]];
    v += (a.x * (b.y * c.z - b.z * c.y) - a.y * (b.x * c.z - b.z * c.x) + a.z * (b.x * c.y - b.y * c.x)) / 6.0;
  }
  return v;
}

class ZyLevelSetSDFMeshTest : public ::testing::Test {
 protected:
  void TearDown() override { Zy::ZyFrame::release(); }
};

struct ClosedCase {
  const char* name;
  std::function<ZyTest::MeshFixture()> fixture;
  Vec3 centre;
  double h;
  float w;
};

}  // namespace

// The replacing update of a closed mesh against a union into a fresh array (which keeps the
// per-vertex distance query): equal within h/10 at every vertex, ±w away from the surface.
TEST_F(ZyLevelSetSDFMeshTest, AClosedMeshMatchesThePerVertexDistancesAndEnclosesItsVolume) {
  const ClosedCase cases[] = {
      {"icosphere of 320 triangles", [] { return ZyTest::icosphereMesh(2); }, Vec3(0.03, -0.02, 0.01), 0.125, 0.5f},
      {"cube of side 2", [] { return ZyTest::cubeMesh(1.0); }, Vec3(0.31, 0.17, -0.1), 0.1, 0.3f},
      // Columns run through the faces' diagonals and edges: one crossing each, not two.
      {"cube of side 2 on the grid", [] { return ZyTest::cubeMesh(1.0); }, Vec3(0.0, 0.0, 0.0), 0.1, 0.3f},
  };
  for (const ClosedCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ZyTest::MeshFixture f = c.fixture();
    ZySmartPtr<Zy::ZyGeometry> mesh(bvTreeOf(f));
    const ZyTransform place = at(c.centre);
    ZySmartPtr<ZyLevelSetSDF> fast(ZyLevelSetSDF::createFromGeometry(mesh.get(), place, c.w, kN, c.h, 64, Vec3()));
    ASSERT_NE(fast.get(), nullptr);
    ZySmartPtr<ZyLevelSetSDF> slow(new ZyLevelSetSDF(c.w, kN, c.h, 64, Vec3()));
    ZyLevelSet::CSGGeometry* field = slow->createCSGGeometry();
    slow->setCSGTree(field);
    ZyMath::BoundingBoxT<double> box;
    mesh->getBoundingBox(reinterpret_cast<const double(*)[4]>(place.data()), &box.min[0], &box.max[0]);
    ASSERT_TRUE(slow->updateDistanceField(field->getDataId(), ZyLevelSet::kBooleanUnion, mesh.get(), place, box));

    const Vec3 band(c.w + c.h, c.w + c.h, c.w + c.h);
    int inside = 0, outside = 0, near = 0;
    forEachVertex(box.min - band, box.max + band, c.h, [&](const Vec3& p) {
      const float general = fieldAt(*slow, field->getDataId(), p);
      const float quick = fieldAt(*fast, rootId(*fast), p);
      ASSERT_TRUE(std::isfinite(general) && std::isfinite(quick)) << p[0] << " " << p[1] << " " << p[2];
      if (std::fabs(general) >= c.w) {
        EXPECT_EQ(quick, general) << p[0] << " " << p[1] << " " << p[2];
        ++(general < 0 ? inside : outside);
      } else {
        EXPECT_NEAR(quick, general, 0.1 * c.h) << p[0] << " " << p[1] << " " << p[2];
        ++near;
      }
    });
    EXPECT_GT(inside, 0);
    EXPECT_GT(outside, 0);
    EXPECT_GT(near, 0);
    const double volume = enclosedVolume(f);
    EXPECT_NEAR(fast->getVolume(), volume, 0.05 * volume);
  }
}

// A tilted planar terrain over [-2, 2]² of 0.25 cells: inside the updated region (its box widened
// by w) -w more than w below the surface, +w more than w above, the plane distance in between.
TEST_F(ZyLevelSetSDFMeshTest, ATerrainIsMinusWBelowAndPlusWAbove) {
  struct Case {
    const char* name;
    double gx, gy, z0;
  };
  const Case cases[] = {
      {"rising along x", 0.4, -0.1, 0.05},
      {"falling along y", 0.05, -0.3, -0.2},
  };
  const double h = 0.125;
  const float w = 0.375f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto height = [&c](double x, double y) { return c.gx * x + c.gy * y + c.z0; };
    ZySmartPtr<Zy::ZyTriangleMeshUVGrid> terrain(new Zy::ZyTriangleMeshUVGrid());
    ZyTest::fillGrid(*terrain, 16, 16, 0.25, -2.0, -2.0, height);
    ASSERT_TRUE(terrain->createTerrain(0, 1, 8, 8, 0, 5, 20, 0.0, nullptr));
    ZySmartPtr<ZyLevelSetSDF> ls(ZyLevelSetSDF::createFromGeometry(terrain.get(), ZyTransform(), w, kN, h, 64, Vec3()));
    ASSERT_NE(ls.get(), nullptr);
    const double rise = 2.0 * (std::fabs(c.gx) + std::fabs(c.gy)), slope = std::sqrt(1.0 + c.gx * c.gx + c.gy * c.gy);
    int below = 0, above = 0, near = 0;
    forEachVertex(Vec3(-1.5, -1.5, c.z0 - rise - w), Vec3(1.5, 1.5, c.z0 + rise + w), h, [&](const Vec3& p) {
      const double up = p[2] - height(p[0], p[1]);
      const float v = fieldAt(*ls, rootId(*ls), p);
      if (up < -w * slope - 0.01) {
        EXPECT_EQ(v, -w) << p[0] << " " << p[1] << " " << p[2];
        ++below;
      } else if (up > w * slope + 0.01) {
        EXPECT_EQ(v, w) << p[0] << " " << p[1] << " " << p[2];
        ++above;
      } else if (std::fabs(up) < w * slope - 0.01) {
        EXPECT_NEAR(v, up / slope, 1e-5) << p[0] << " " << p[1] << " " << p[2];
        ++near;
      }
    });
    EXPECT_GT(below, 0);
    EXPECT_GT(above, 0);
    EXPECT_GT(near, 0);
  }
}

// An icosphere with triangles left out has orphan edges: the columns through the holes see an
// odd count of hits, yet every value stays finite and within the band.
TEST_F(ZyLevelSetSDFMeshTest, AnOpenMeshStillGivesFiniteValuesWithinTheBand) {
  const ZyTest::MeshFixture f = ZyTest::icosphereMesh(2);
  const std::function<bool(int)> holes[] = {
      [](int t) { return t % 17 == 3; },
      [](int t) { return t < 40; },
  };
  const double h = 0.125;
  const float w = 0.5f;
  for (const auto& skip : holes) {
    ZySmartPtr<Zy::ZyGeometry> mesh(bvTreeOf(f, skip));
    ZySmartPtr<ZyLevelSetSDF> ls(ZyLevelSetSDF::createFromGeometry(mesh.get(), ZyTransform(), w, kN, h, 64, Vec3()));
    ASSERT_NE(ls.get(), nullptr);
    int count = 0;
    forEachVertex(Vec3(-1.6, -1.6, -1.6), Vec3(1.6, 1.6, 1.6), h, [&](const Vec3& p) {
      const float v = fieldAt(*ls, rootId(*ls), p);
      ASSERT_TRUE(std::isfinite(v)) << p[0] << " " << p[1] << " " << p[2];
      EXPECT_LE(std::fabs(v), w);
      ++count;
    });
    EXPECT_GT(count, 0);
  }
}

// A triangle without area (three points on a line, kept by a mesh whose area threshold is 0)
// inside a cube adds no surface: the level set is the cube's at every vertex.
TEST_F(ZyLevelSetSDFMeshTest, ATriangleWithoutAreaAddsNoSurface) {
  const double h = 0.1;
  const float w = 0.3f;
  ZyTest::MeshFixture cube = ZyTest::cubeMesh(1.0);
  ZyTest::MeshFixture withSliver = ZyTest::cubeMesh(1.0);
  withSliver.vertices.insert(withSliver.vertices.end(), {{-0.33, 0.21, 0.02}, {0.07, 0.21, 0.02}, {0.47, 0.21, 0.02}});
  withSliver.triangles.insert(withSliver.triangles.end(), {8, 9, 10});
  const ZyTransform place = at(Vec3(0.31, 0.17, -0.1));
  ZySmartPtr<Zy::ZyGeometry> plain(bvTreeOf(cube)), sliver(bvTreeOf(withSliver, nullptr, 0.0));
  ZySmartPtr<ZyLevelSetSDF> a(ZyLevelSetSDF::createFromGeometry(plain.get(), place, w, kN, h, 64, Vec3()));
  ZySmartPtr<ZyLevelSetSDF> b(ZyLevelSetSDF::createFromGeometry(sliver.get(), place, w, kN, h, 64, Vec3()));
  ASSERT_NE(a.get(), nullptr);
  ASSERT_NE(b.get(), nullptr);
  int inside = 0;
  forEachVertex(Vec3(-1.0, -1.2, -1.5), Vec3(1.6, 1.5, 1.2), h, [&](const Vec3& p) {
    const float va = fieldAt(*a, rootId(*a), p);
    EXPECT_EQ(fieldAt(*b, rootId(*b), p), va) << p[0] << " " << p[1] << " " << p[2];
    inside += va == -w;
  });
  EXPECT_GT(inside, 0);
}
