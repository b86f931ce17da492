// Shapes on static triangle-mesh floors in a stepped universe (dt 1/60, g 9.80665, default
// material): the table the start of the collision layer leaves for the mesh pairs; a 1 m box
// dropped from z 1 onto a two-triangle floor and onto a vertex of a fine grid comes to rest at
// its half height, where it fell; pushed frictionless across the grid it slides level at its
// speed; a cylinder, a capsule and a hull cube rest on the grid; a sphere rolls over a wavy
// terrain keeping its radius from it; a cube mesh falls onto a plane.
#include <Zy/ZyBox>
#include <Zy/ZyCapsule>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyConvexMesh>
#include <Zy/ZyCylinder>
#include <Zy/ZyDynamicsContact>
#include <Zy/ZyFrame>
#include <Zy/ZyMaterial>
#include <Zy/ZyPart>
#include <Zy/ZyPlane>
#include <Zy/ZySphere>
#include <Zy/ZyUniverse>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "QelcInteractions.h"
#include "support/MeshFixtures.h"
#include "support/TriangleMeshShape.h"

namespace {

using Zy::ZyCollisionGeometry;
using Zy::ZyFrame;
using Zy::ZyPart;
using Zy::ZyTransform;
using Zy::ZyUniverse;
using Vector3 = ZyPart::Vector3;

constexpr double kDt = 1.0 / 60.0;

double length(const Vector3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// The fixture's vertices moved by (dx, dy) and scaled by s in the plane; links again.
ZyTest::MeshFixture placed(ZyTest::MeshFixture f, double s, double dx, double dy) {
  for (lsVec3& v : f.vertices) v = {s * v.x + dx, s * v.y + dy, v.z};
  f.link();
  return f;
}

// 64 × 64 cells of 0.125 m on [-4, 4]²: the origin is a vertex.
ZyTest::MeshFixture fineGrid() { return placed(ZyTest::gridMesh(64, 64, 0.125), 1.0, -4.0, -4.0); }

class TriangleMeshPairsSceneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    universe = new ZyUniverse(2000, 10000, nullptr);
    ZyFrame::instance()->addUniverse(universe);
    ZyFrame::instance()->setTimeStep(kDt);
  }
  void TearDown() override { ZyFrame::release(); }

  ZyPart* add(Zy::ZyGeometry* shape, const ZyTransform& pose, double mass, Zy::ZyMaterial* material = nullptr) {
    auto* part = mass > 0.0 ? new ZyPart(mass) : new ZyPart();
    part->setTransform(pose);
    EXPECT_TRUE(universe->addPart(part));
    if (!(mass > 0.0)) part->setControl(ZyPart::kControlStatic);
    EXPECT_TRUE(part->addCollisionGeometry(material ? new ZyCollisionGeometry(shape, material)
                                                    : new ZyCollisionGeometry(shape)));
    return part;
  }
  ZyPart* floorOf(ZyTest::MeshFixture& mesh, Zy::ZyMaterial* material = nullptr) {
    return add(new ZyTest::TriangleMeshShape(mesh), ZyTransform(), 0.0, material);
  }
  static ZyTransform at(double x, double y, double z) {
    ZyTransform t;
    t.setTranslation(x, y, z);
    return t;
  }
  static void step(int n) {
    for (int i = 0; i < n; ++i) ZyFrame::instance()->step();
  }

  ZyUniverse* universe = nullptr;
};

}  // namespace

// Mesh against plane, sphere, box, cylinder and capsule: the intersect slot alone; against the
// convex mesh: hello, goodbye and intersect. The reversed entries exchange.
TEST_F(TriangleMeshPairsSceneTest, AfterStartUpTheMeshRowsHoldTheirSlots) {
  for (int shape : {int(kQelcGeometryPlane), int(kQelcGeometrySphere), int(kQelcGeometryBox),
                    int(kQelcGeometryCylinder), int(kQelcGeometryCapsule), int(kQelcGeometryConvex)}) {
    SCOPED_TRACE(shape);
    const QelcInteractionTableElement* e = QelcInteractionTableGetElementPtr(kQelcGeometryTriangleMesh, shape);
    ASSERT_NE(e, nullptr);
    const bool convex = shape == kQelcGeometryConvex;
    EXPECT_EQ(e->swap, 0u);
    EXPECT_EQ(e->interactions.hello != nullptr, convex);
    EXPECT_EQ(e->interactions.goodbye != nullptr, convex);
    EXPECT_NE(e->interactions.intersect, nullptr);
    EXPECT_EQ(e->interactions.pathIntersect, nullptr);
    EXPECT_EQ(e->interactions.safeTime, nullptr);
    EXPECT_EQ(e->interactions.usesMultithreading, nullptr);
    EXPECT_EQ(QelcInteractionTableGetElementPtr(shape, kQelcGeometryTriangleMesh)->swap, 1u);
  }
}

// A 1 m box of mass 1 from z 1: on the 4 × 4 floor of two triangles, and on a vertex of the grid
// (placed 100 m away along x).
TEST_F(TriangleMeshPairsSceneTest, ADroppedBoxRestsOnAMeshFloorWhereItFell) {
  ZyTest::MeshFixture twoTriangles = placed(ZyTest::floorMesh(), 2.0, 0.0, 0.0);
  ZyTest::MeshFixture grid = placed(ZyTest::gridMesh(64, 64, 0.125), 1.0, 96.0, -4.0);
  floorOf(twoTriangles);
  floorOf(grid);
  ZyPart* boxes[2] = {add(new Zy::ZyBox(1.0, 1.0, 1.0), at(0, 0, 1), 1.0),
                      add(new Zy::ZyBox(1.0, 1.0, 1.0), at(100, 0, 1), 1.0)};
  step(120);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const double* p = boxes[i]->getPosition();
    EXPECT_NEAR(p[2], 0.5, 2e-3);
    EXPECT_NEAR(p[0], 100.0 * i, 1e-6);
    EXPECT_NEAR(p[1], 0.0, 1e-6);
    EXPECT_LT(length(boxes[i]->getLinearVelocity()), 1e-3);
  }
}

// Resting on the grid, pushed to (0.8, 0.6, 0) m/s without friction: 3 s level at 0.5 across
// many triangle edges, the speed kept, every contact normal vertical.
TEST_F(TriangleMeshPairsSceneTest, ABoxSlidesAcrossTheGridWithoutBumps) {
  Zy::ZySmartPtr<Zy::ZyMaterial> ice(new Zy::ZyMaterial);
  ice->setFrictionCoefficient(Zy::ZyMaterialBase::kFrictionAxisLinear, 0.0);
  ZyTest::MeshFixture grid = fineGrid();
  floorOf(grid, ice.get());
  ZyPart* box = add(new Zy::ZyBox(1.0, 1.0, 1.0), at(-1.2, -0.9, 0.5), 1.0, ice.get());
  box->setLinearVelocity(Vector3(0.8, 0.6, 0.0));
  for (int i = 0; i < 180; ++i) {
    step(1);
    ASSERT_NEAR(box->getPosition()[2], 0.5, 1e-3) << "step " << i;
    ASSERT_NEAR(length(box->getLinearVelocity()), 1.0, 0.01) << "step " << i;
    for (auto it = universe->dynamicsContactBegin(); it != universe->dynamicsContactEnd(); ++it) {
      double n[3];
      (*it)->getNormal(n);
      ASSERT_NEAR(std::fabs(n[2]), 1.0, 1e-6) << "step " << i;
    }
  }
  EXPECT_GT(box->getPosition()[0], 1.0);
}

// An upright cylinder (r 0.5, half height 0.5), a capsule (r 0.25, half length 0.5) along x and a
// hull cube of side 1, each from 0.3 m above its rest height, rest on the grid.
TEST_F(TriangleMeshPairsSceneTest, ACylinderACapsuleAndAHullCubeRestOnTheGrid) {
  ZyTest::MeshFixture grid = fineGrid();
  floorOf(grid);
  double corners[8][3];
  for (int i = 0; i < 8; ++i)
    for (int k = 0; k < 3; ++k) corners[i][k] = (i >> k & 1) ? 0.5 : -0.5;
  ZyTransform alongX = at(0.0, 0.0, 0.55);
  alongX.setRotation(Vector3(0, 0, -1), Vector3(0, 1, 0), Vector3(1, 0, 0));  // capsule axis z onto x
  struct Case {
    const char* name;
    Zy::ZyGeometry* shape;
    ZyTransform pose;
    double rest;
  } cases[] = {
      {"cylinder", new Zy::ZyCylinder(0.5, 1.0), at(-2.0, 0.3, 0.8), 0.5},
      {"capsule", new Zy::ZyCapsule(0.25, 1.0), alongX, 0.25},
      {"hull cube", new Zy::ZyConvexMesh(corners, 8, 0.0), at(2.0, -0.4, 0.8), 0.5},
  };
  std::vector<ZyPart*> parts;
  for (Case& c : cases) parts.push_back(add(c.shape, c.pose, 1.0));
  step(120);
  for (size_t i = 0; i < parts.size(); ++i) {
    EXPECT_NEAR(parts[i]->getPosition()[2], cases[i].rest, 2e-3) << cases[i].name;
    EXPECT_LT(length(parts[i]->getLinearVelocity()), 1e-2) << cases[i].name;
  }
}

// z = 0.1·sin x·cos y on [-8, 8]² in 64 × 64 cells; a sphere of radius 0.5 with scaled-box
// friction 0.5 rolls at 2 m/s along x: 5 s with its centre between r - 5e-3 and r + 1e-2 from
// the surface, more than 5 m gained.
TEST_F(TriangleMeshPairsSceneTest, ASphereRollsOverAWavyTerrainKeepingItsRadiusFromIt) {
  auto surface = [](double x, double y) { return 0.1 * std::sin(x) * std::cos(y); };
  ZyTest::MeshFixture terrain = placed(ZyTest::gridMesh(64, 64, 0.25), 1.0, -8.0, -8.0);
  for (lsVec3& v : terrain.vertices) v.z = surface(v.x, v.y);
  terrain.link();
  Zy::ZySmartPtr<Zy::ZyMaterial> rough(new Zy::ZyMaterial);
  rough->setFrictionModel(Zy::ZyMaterialBase::kFrictionAxisLinear, Zy::ZyMaterialBase::kFrictionModelScaledBox);
  rough->setFrictionCoefficient(Zy::ZyMaterialBase::kFrictionAxisLinear, 0.5);
  floorOf(terrain, rough.get());
  const double r = 0.5;
  ZyPart* ball = add(new Zy::ZySphere(r), at(-5.0, 0.2, surface(-5.0, 0.2) + r), 1.0, rough.get());
  ball->setLinearVelocity(Vector3(2.0, 0.0, 0.0));
  ball->setAngularVelocity(Vector3(0.0, 2.0 / r, 0.0));
  // The distance to the surface by a fine search about the centre.
  auto distance = [&](const double* c) {
    double best = 1e9;
    for (int i = -40; i <= 40; ++i)
      for (int j = -40; j <= 40; ++j) {
        const double x = c[0] + 0.01 * i, y = c[1] + 0.01 * j, z = surface(x, y);
        best = std::min(best, std::sqrt((x - c[0]) * (x - c[0]) + (y - c[1]) * (y - c[1]) + (z - c[2]) * (z - c[2])));
      }
    return best;
  };
  const double startX = ball->getPosition()[0];
  for (int i = 0; i < 300; ++i) {
    step(1);
    if (i < 30 || i % 5) continue;  // after the first half second
    const double d = distance(ball->getPosition());
    ASSERT_GT(d, r - 5e-3) << "step " << i;
    ASSERT_LT(d, r + 1e-2) << "step " << i;
  }
  EXPECT_GT(ball->getPosition()[0] - startX, 5.0);
}

// The 12-triangle cube mesh of side 1, mass 1, from z 1 onto a static plane.
TEST_F(TriangleMeshPairsSceneTest, ACubeMeshFallsOntoAPlaneAndRests) {
  add(new Zy::ZyPlane, ZyTransform(), 0.0);
  ZyTest::MeshFixture cube = ZyTest::cubeMesh(0.5);
  ZyPart* part = add(new ZyTest::TriangleMeshShape(cube), at(0, 0, 1), 1.0);
  step(120);
  EXPECT_NEAR(part->getPosition()[2], 0.5, 2e-3);
  EXPECT_LT(length(part->getLinearVelocity()), 1e-3);
}
