// Fluid forces on convex meshes, triangle meshes and composites: buoyancy of a unit cube cut by
// flat water (the tetrahedra of the convex function against the columns of the mesh-data
// function), face drag, the wet test on the surface, negligible volumes, another up axis, the
// composite's answer and the refusals.
#include <Zy/ZyBox>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyCompositeCollisionGeometry>
#include <Zy/ZyConvexMesh>
#include <Zy/ZyFluidInteraction>
#include <Zy/ZyMassProperties>
#include <Zy/ZyPart>
#include <Zy/ZyTriangleMeshBVTree>
#include <Zy/ZyTriangleMeshUVGrid>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "support/CollisionGeometryWorld.h"
#include "support/FlatWater.h"
#include "support/LogCapture.h"
#include "support/UVGridMesh.h"

namespace {

using Vec3 = ZyMath::Vector3T<double>;
using Zy::ZyCollisionGeometry;
using Zy::ZyPart;
using Zy::ZyTransform;
using ZyTest::translation;
using ForceFn = bool (*)(ZyCollisionGeometry*, const Zy::ZyFluidState*);

constexpr double kRhoG = 1000.0 * 9.80665;

const double kCorners[8][3] = {{-0.5, -0.5, -0.5}, {0.5, -0.5, -0.5}, {0.5, 0.5, -0.5}, {-0.5, 0.5, -0.5},
                               {-0.5, -0.5, 0.5},  {0.5, -0.5, 0.5},  {0.5, 0.5, 0.5},  {-0.5, 0.5, 0.5}};

// The cube of that side as a closed triangle mesh, counter-clockwise about the outward normals,
// its centre lifted by lift along the local z axis.
Zy::ZyTriangleMeshBVTree* cubeTriangleMesh(double side = 1.0, double lift = 0.0) {
  double corners[8][3];
  for (int v = 0; v < 8; ++v)
    for (int k = 0; k < 3; ++k) corners[v][k] = kCorners[v][k] * side + (k == 2 ? lift : 0.0);
  auto* mesh = new Zy::ZyTriangleMeshBVTree(12);
  const int faces[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                            {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
  for (const auto& f : faces) mesh->addTriangleByVertexCopy(corners[f[0]], corners[f[1]], corners[f[2]]);
  mesh->build();
  return mesh;
}

// Rotation by angle about axis, at position p.
ZyTransform pose(const Vec3& axis, double angle, const Vec3& p) {
  return ZyTransform(ZyTransform::Quaternion::fromAxisAngle(axis, angle), p);
}

class ZyFluidMeshTest : public ZyTest::CollisionGeometryWorld {
 protected:
  void SetUp() override {
    CollisionGeometryWorld::SetUp();
    record = new ZyTest::RecordingFluidSub(false);
    water.setSubscriber(record);
  }

  // A part at pose T carrying one geometry of the shape.
  ZyCollisionGeometry* place(Zy::ZyGeometry* shape, const ZyTransform& T) {
    ZyPart* part = addPart(500.0);
    part->setTransform(T);
    ZyCollisionGeometry* g = addToPart(part, shape);
    g->updateAbsoluteTransform();
    return g;
  }
  Vec3 com(const ZyCollisionGeometry* g) const { return g->getPart()->getMassProperties()->getCOMPositionAbsolute(); }

  ZyTest::FlatWater water{0.0};
  ZyTest::RecordingFluidSub* record = nullptr;  // owned by water
};

void expectNear(const Vec3& got, const Vec3& want, double tol, const char* what) {
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], tol) << what << " component " << k;
}

// A cube centred on the surface is cut in half whatever its orientation: V = 0.5. The convex
// function sums tetrahedra, the mesh-data function vertical columns; their forces and moments
// (hence the centre of buoyancy across the force) must agree, and the planar one with them.
TEST_F(ZyFluidMeshTest, ACubeCentredOnTheSurfaceFloatsOnHalfItsVolumeByEveryMeshFunction) {
  struct Case {
    const char* name;
    Vec3 axis;
    double angle;
    Vec3 centre;
    double wetVolume;
  };
  const double s = 1.0 / std::sqrt(3.0);
  const Case cases[] = {
      {"upright on the surface", {0, 0, 1}, 0.0, {0.3, -0.2, 0.0}, 0.5},
      {"tilted 30 degrees about x", {1, 0, 0}, 0.5235987755982988, {0.0, 0.0, 0.0}, 0.5},
      {"turned about a diagonal", {s, s, s}, 0.7, {-1.0, 2.0, 0.0}, 0.5},
      {"upright, a quarter under", {0, 0, 1}, 0.0, {0.0, 0.0, 0.25}, 0.25},
      {"tilted and mostly under", {s, -s, s}, 1.1, {0.0, 0.0, -0.2}, -1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ZyTransform T = pose(c.axis, c.angle, c.centre);
    ZyCollisionGeometry* hull = place(new Zy::ZyConvexMesh(kCorners, 8, 0.0), T);
    ZyCollisionGeometry* closed = place(cubeTriangleMesh(), T);
    ASSERT_TRUE(Zy::ZyAddConvexMeshFluidInteractionForce(hull, &water));
    const Vec3 force = record->force, torque = record->torque;
    if (c.wetVolume > 0) expectNear(force, Vec3(0, 0, c.wetVolume * kRhoG), 1e-9, "convex force");
    // Torque about the part's centre of mass, here the cube's centre; for an upright cube the
    // centre of buoyancy lies under it.
    if (c.angle == 0.0) expectNear(torque, Vec3(0, 0, 0), 1e-9, "convex torque");
    ASSERT_TRUE(Zy::ZyAddTriangleMeshDataFluidInteractionForce(closed, &water));
    expectNear(record->force, force, 1e-9, "mesh-data force");
    expectNear(record->torque, torque, 1e-9, "mesh-data torque");
    ASSERT_TRUE(Zy::ZyAddTriangleMeshFluidInteractionForcePlanar(closed, &water));
    expectNear(record->force, force, 1e-9, "planar force");
    expectNear(record->torque, torque, 1e-9, "planar torque");
    EXPECT_EQ(record->calls % 3, 0);
  }
}

// A part whose centre of mass lies off the cube's centre feels the buoyancy at the wet centre:
// torque = (C − COM) × F with C on the cube's vertical axis.
TEST_F(ZyFluidMeshTest, TheBuoyancyActsAtTheWetCentreBelowTheCube) {
  ZyPart* part = addPart(500.0);
  auto* g = new ZyCollisionGeometry(new Zy::ZyConvexMesh(kCorners, 8, 0.0), nullptr, translation(0.3, 0.0, 0.0));
  ASSERT_TRUE(part->addCollisionGeometry(g));
  auto* other = new ZyCollisionGeometry(new Zy::ZyBox(1, 1, 1), nullptr, translation(-0.3, 0.0, 2.0));
  ASSERT_TRUE(part->addCollisionGeometry(other));
  g->updateAbsoluteTransform();
  ASSERT_TRUE(Zy::ZyAddConvexMeshFluidInteractionForce(g, &water));
  const Vec3 F(0, 0, 0.5 * kRhoG), C(0.3, 0.0, -0.25);
  expectNear(record->force, F, 1e-9, "force");
  expectNear(record->torque, (C - com(g)).cross(F), 1e-9, "torque");
}

// Under water, moving at w = (2, 0, 1) without spin: only the +x and +z faces meet the flow,
// each F = −½ Cd ρ A |w·m| w (Cd 1, A 1): −500 (2 + 1) w in all; their lifts
// f ŵ × (m × w) cancel. The buoyancy is the whole cube's.
TEST_F(ZyFluidMeshTest, AFullySubmergedCubeFeelsDragOnItsLeadingFacesOnly) {
  const ForceFn functions[] = {&Zy::ZyAddConvexMeshFluidInteractionForce,
                               &Zy::ZyAddTriangleMeshDataFluidInteractionForce,
                               &Zy::ZyAddTriangleMeshFluidInteractionForcePlanar};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    Zy::ZyGeometry* shape = i == 0 ? static_cast<Zy::ZyGeometry*>(new Zy::ZyConvexMesh(kCorners, 8, 0.0))
                                   : static_cast<Zy::ZyGeometry*>(cubeTriangleMesh());
    ZyCollisionGeometry* g = place(shape, translation(10.0 * i, 0.0, -3.0));
    g->getPart()->setLinearVelocity(Vec3(2.0, 0.0, 1.0));
    ASSERT_TRUE(functions[i](g, &water));
    expectNear(record->force, Vec3(-3000.0, 0.0, kRhoG - 1500.0), 1e-9, "force");
  }
}

// A cube whose bottom face lies exactly on the surface, sinking: the convex function takes the
// face for dry (no contact at all), the triangle mesh for wet, but with no volume under water
// its zero sum is all that reaches the subscriber. A cube dipped deeper than the convex wet
// depth but holding at most 1e-7 under water gets no force either, though its face moves in.
TEST_F(ZyFluidMeshTest, VerticesOnTheSurfaceAndNegligibleVolumesGiveNoForce) {
  struct Case {
    const char* name;
    bool convex;
    double bottom;  // height of the bottom face
    double side;
    int subscriberCalls;
  };
  const Case cases[] = {
      {"convex on the surface", true, 0.0, 1.0, 0},
      {"mesh on the surface", false, 0.0, 1.0, 1},
      {"convex dipped 5e-6, side 0.1", true, -5e-6, 0.1, 1},
      {"mesh dipped 5e-6, side 0.1", false, -5e-6, 0.1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double corners[8][3];
    for (int v = 0; v < 8; ++v)
      for (int k = 0; k < 3; ++k) corners[v][k] = kCorners[v][k] * c.side;
    Zy::ZyGeometry* shape = c.convex ? static_cast<Zy::ZyGeometry*>(new Zy::ZyConvexMesh(corners, 8, 0.0))
                                     : static_cast<Zy::ZyGeometry*>(cubeTriangleMesh(c.side));
    ZyCollisionGeometry* g = place(shape, translation(0.0, 0.0, c.bottom + 0.5 * c.side));
    g->getPart()->setLinearVelocity(Vec3(0.0, 0.0, -1.0));
    record->calls = 0;
    record->force = Vec3(1, 1, 1);
    const bool touched = c.convex ? Zy::ZyAddConvexMeshFluidInteractionForce(g, &water)
                                  : Zy::ZyAddTriangleMeshDataFluidInteractionForce(g, &water);
    EXPECT_FALSE(touched);
    EXPECT_EQ(record->calls, c.subscriberCalls);
    if (c.subscriberCalls) expectNear(record->force, Vec3(0, 0, 0), 0.0, "force");
  }
}

// With up along +x the mesh-data function compares the box's extent along up with the levels:
// a cube wholly on the wet side of x = 0, far above z = 0, is fully submerged.
TEST_F(ZyFluidMeshTest, TheMeshDataFunctionMeasuresLevelsAlongTheFluidsUpAxis) {
  water.setGravity(Vec3(-9.80665, 0.0, 0.0));
  struct Case {
    const char* name;
    Vec3 centre;
    bool touched;
    double volume;
  };
  const Case cases[] = {
      {"under, high above z = 0", {-5.0, 0.0, 10.0}, true, 1.0},
      {"centred on the surface", {0.0, 0.0, 10.0}, true, 0.5},
      {"out, below z = 0", {5.0, 0.0, -10.0}, false, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZyCollisionGeometry* g = place(cubeTriangleMesh(), translation(c.centre[0], c.centre[1], c.centre[2]));
    record->force = Vec3(0, 0, 0);
    EXPECT_EQ(Zy::ZyAddTriangleMeshDataFluidInteractionForce(g, &water), c.touched);
    expectNear(record->force, Vec3(c.volume * kRhoG, 0, 0), 1e-9, "force");
  }
}

// A surface sloping along x, L(p) = a p.x: the mesh-data function takes the level under each
// triangle's centroid. For the upright unit cube centred at the origin the two bottom triangles
// (centroids (1/6, -1/6) and (-1/6, 1/6)) hold columns of depth 0.5 +- a/6: V = 0.5 exactly, the
// wet centre at (a/18, -a/18), so the torque about the cube's centre is -(a/18) F (1, 1, 0). One
// level for the whole cube would put the centre on its axis.
class SlopedWater : public Zy::ZyFluidState {
 public:
  explicit SlopedWater(double slope) : mSlope(slope) {}
  double getLevel(const Vec3& p) const override { return mSlope * p[0]; }
  void getMinMaxLevel(const Vec3& lo, const Vec3& hi, double& minLevel, double& maxLevel) const override {
    minLevel = std::min(mSlope * lo[0], mSlope * hi[0]);
    maxLevel = std::max(mSlope * lo[0], mSlope * hi[0]);
  }

 private:
  double mSlope;
};

TEST_F(ZyFluidMeshTest, TheMeshDataFunctionFollowsASlopedSurfaceTriangleByTriangle) {
  const double slopes[] = {0.2, -0.6};
  for (double a : slopes) {
    SCOPED_TRACE(a);
    SlopedWater sloped(a);
    auto* sub = new ZyTest::RecordingFluidSub(false);
    sloped.setSubscriber(sub);
    ZyCollisionGeometry* g = place(cubeTriangleMesh(), translation(0.0, 0.0, 0.0));
    ASSERT_TRUE(Zy::ZyAddTriangleMeshDataFluidInteractionForce(g, &sloped));
    const double F = 0.5 * kRhoG;
    expectNear(sub->force, Vec3(0, 0, F), 1e-9, "force");
    expectNear(sub->torque, Vec3(-(a / 18.0) * F, -(a / 18.0) * F, 0), 1e-9, "torque");
  }
}

// A mesh whose vertices lie far from its geometry's origin: the planar function places the
// oriented box at its own centre. The cube spans z in [-0.7, 0.3]: 0.7 of it is wet, whichever
// way it is turned about the vertical.
TEST_F(ZyFluidMeshTest, ThePlanarFunctionPlacesAnOffCentreMeshAtItsOwnBox) {
  const double angles[] = {0.0, 0.9};
  for (double angle : angles) {
    SCOPED_TRACE(angle);
    ZyCollisionGeometry* g = place(cubeTriangleMesh(1.0, 3.0), pose(Vec3(0, 0, 1), angle, Vec3(0.0, 0.0, -3.2)));
    ASSERT_TRUE(Zy::ZyAddTriangleMeshFluidInteractionForcePlanar(g, &water));
    expectNear(record->force, Vec3(0, 0, 0.7 * kRhoG), 1e-9, "force");
  }
}

// The mesh-data function reads a u/v-grid terrain's own triangles: a flat 2 m x 2 m grid under
// water rising at 1 m/s meets the flow on all its upward faces, F = -1/2 rho (4 m2) |1| (0, 0, 1).
TEST_F(ZyFluidMeshTest, TheMeshDataFunctionTakesATerrainsTriangles) {
  auto* terrain = new Zy::ZyTriangleMeshUVGrid();
  ZyTest::fillGrid(*terrain, 2, 2, 1.0, -1.0, -1.0);
  ASSERT_TRUE(terrain->createTerrain(nullptr));
  ZyCollisionGeometry* g = place(terrain, translation(0.0, 0.0, -1.0));
  g->getPart()->setLinearVelocity(Vec3(0.0, 0.0, 1.0));
  ASSERT_TRUE(Zy::ZyAddTriangleMeshDataFluidInteractionForce(g, &water));
  // An open sheet holds no volume: no buoyancy.
  EXPECT_EQ(terrain->getVolume(), 0.0);
  expectNear(record->force, Vec3(0, 0, -2000.0), 1e-9, "force");
}

// A composite answers true only when a child touched the fluid, so a composite above the water
// goes on to the next state; a child half under feels its force on the composite's part.
TEST_F(ZyFluidMeshTest, ACompositeTouchesTheFluidOnlyThroughAChild) {
  struct Case {
    const char* name;
    double height;
    bool childEnabled;
    bool touched;
    int calls;
  };
  const Case cases[] = {
      {"above the water", 3.0, true, false, 0},
      {"no fluid-enabled child", 0.0, false, false, 0},
      {"half under", 0.0, true, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZyPart* part = addPart(500.0);
    auto* composite = new Zy::ZyCompositeCollisionGeometry();
    auto* child = new ZyCollisionGeometry(new Zy::ZyConvexMesh(kCorners, 8, 0.0));
    ASSERT_TRUE(composite->addCollisionGeometry(child));
    ASSERT_TRUE(part->addCollisionGeometry(composite));
    if (c.childEnabled) child->setFluidInteractionForceFn(&Zy::ZyAddConvexMeshFluidInteractionForce);
    part->setTransform(translation(0.0, 0.0, c.height));
    composite->updateAbsoluteTransform();
    record->calls = 0;
    EXPECT_EQ(Zy::ZyAddCompositeFluidInteractionForce(composite, &water), c.touched);
    EXPECT_EQ(record->calls, c.calls);
    if (c.calls) expectNear(record->force, Vec3(0, 0, 0.5 * kRhoG), 1e-9, "force");
  }
}

// Null input and shapes of another kind: false, one debug line, nothing applied.
TEST_F(ZyFluidMeshTest, RefusesNullInputAndShapesOfAnotherKind) {
  ZyCollisionGeometry* hull = place(new Zy::ZyConvexMesh(kCorners, 8, 0.0), translation(0, 0, 0));
  hull->setName("hull");
  ZyCollisionGeometry* box = place(new Zy::ZyBox(1, 1, 1), translation(0, 0, 0));
  struct Case {
    const char* name;
    ForceFn fn;
    ZyCollisionGeometry* geometry;
    const Zy::ZyFluidState* fluid;
    const char* message;
  };
  const Case cases[] = {
      {"mesh data on a convex mesh", &Zy::ZyAddTriangleMeshDataFluidInteractionForce, hull, &water,
       "ZyAddTriangleMeshDataFluidInteractionForce: geometry type ZyConvexMesh, appearing in collision geometry "
       "with name hull, is not supported.\n"},
      {"convex on a box", &Zy::ZyAddConvexMeshFluidInteractionForce, box, &water,
       "ZyAddConvexMeshFluidInteractionForce: the shape is not a ZyConvexMesh.\n"},
      {"planar on a convex mesh", &Zy::ZyAddTriangleMeshFluidInteractionForcePlanar, hull, &water,
       "ZyAddTriangleMeshFluidInteractionForcePlanar: the shape is not a ZyTriangleMeshBVTree.\n"},
      {"composite on a plain geometry", &Zy::ZyAddCompositeFluidInteractionForce, hull, &water,
       "ZyAddCompositeFluidInteractionForce: the geometry is not a ZyCompositeCollisionGeometry.\n"},
      {"null geometry", &Zy::ZyAddConvexMeshFluidInteractionForce, nullptr, &water,
       "ZyAddConvexMeshFluidInteractionForce: geometry is null.\n"},
      {"null fluid", &Zy::ZyAddTriangleMeshDataFluidInteractionForce, hull, nullptr,
       "ZyAddTriangleMeshDataFluidInteractionForce: fluid is null.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZyTest::LogCapture log;
    record->calls = 0;
    EXPECT_FALSE(c.fn(c.geometry, c.fluid));
    EXPECT_EQ(log.size(), 1u);
    EXPECT_TRUE(log.contains(c.message, Zy::kLogDebug));
    EXPECT_EQ(record->calls, 0);
  }
}

}  // namespace
