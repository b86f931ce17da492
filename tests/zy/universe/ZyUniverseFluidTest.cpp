// The universe's fluid states (densest first, moved between universes, given the universe's
// gravity, deleted with it) and the geometries its fluid updater lists.
#include <Zy/ZyBox>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyCapsule>
#include <Zy/ZyCompositeCollisionGeometry>
#include <Zy/ZyConvexMesh>
#include <Zy/ZyCylinder>
#include <Zy/ZyFluidInteraction>
#include <Zy/ZyFluidInteractionUniverseUpdate>
#include <Zy/ZyFluidState>
#include <Zy/ZyPart>
#include <Zy/ZySphere>
#include <Zy/ZyTriangleMeshBVTree>
#include <Zy/ZyTriangleMeshUVGrid>
#include <Zy/ZyUniverse>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "support/CollisionGeometryWorld.h"
#include "support/CountedFluidState.h"
#include "support/LogCapture.h"

namespace {

using Zy::ZyCollisionGeometry;
using Zy::ZyFluidState;
using Zy::ZyUniverse;
using ZyTest::LogCapture;
using ZyTest::expectVec;
using FlatWater = ZyTest::CountedFluid;
using Vec3 = ZyFluidState::Vec3;

// --- the universe's states ---

class ZyUniverseFluidTest : public ZyTest::CollisionGeometryWorld {
 protected:
  // Reads the densities in the universe's own order, so one comparison checks both the order and
  // the count.
  std::vector<double> densities() const {
    std::vector<double> out;
    for (int i = 0; i < universe->getFluidStateCount(); ++i) out.push_back(universe->getFluidState(i)->getDefaultDensity());
    return out;
  }
};

// Densest first; a new state goes before older ones of its density; a density change re-sorts.
TEST_F(ZyUniverseFluidTest, StatesAreKeptDensestFirst) {
  // Added as 1, 5, 3, 3. The second 3 goes in front of the first, which gives added[1], added[3],
  // added[2], added[0].
  FlatWater* added[4] = {new FlatWater(1.0), new FlatWater(5.0), new FlatWater(3.0), new FlatWater(3.0)};
  for (FlatWater* s : added) universe->addFluidState(s);
  EXPECT_EQ(densities(), (std::vector<double>{5.0, 3.0, 3.0, 1.0}));
  EXPECT_EQ(universe->getFluidState(1), added[3]);
  EXPECT_EQ(universe->getFluidState(2), added[2]);
  // The lightest state moves from last place to second without being added again, so the setter
  // must reach the universe that holds it.
  added[0]->setDefaultDensity(4.0);
  EXPECT_EQ(densities(), (std::vector<double>{5.0, 4.0, 3.0, 3.0}));
  // An index outside 0 to count - 1, on either side, gives null.
  EXPECT_EQ(universe->getFluidState(-1), nullptr);
  EXPECT_EQ(universe->getFluidState(4), nullptr);
  universe->addFluidState(added[1]);  // already there
  EXPECT_EQ(universe->getFluidStateCount(), 4);
}

TEST_F(ZyUniverseFluidTest, UniverseGravityReachesEveryState) {
  universe->setGravity(0.0, 0.0, -9.80665);
  auto* late = new FlatWater(800.0);
  auto* early = new FlatWater(1000.0);
  // This state is added under the first gravity and must follow the later change; the other one is
  // added after the change and must take over the current value.
  universe->addFluidState(early);
  universe->setGravity(0.0, -2.0, 0.0);
  universe->addFluidState(late);
  for (ZyFluidState* s : {early, late}) {
    expectVec(s->getGravity(), Vec3(0.0, -2.0, 0.0), 1e-15);
    // Up is the unit vector against gravity: (0, -2, 0) gives (0, 1, 0), whatever its strength.
    expectVec(s->getUp(), Vec3(0.0, 1.0, 0.0), 1e-15);
  }
}

TEST_F(ZyUniverseFluidTest, AStateMovesBetweenUniversesWithALine) {
  auto other = std::make_unique<ZyUniverse>(10, 100, nullptr);
  auto* water = new FlatWater;
  other->addFluidState(water);
  LogCapture log;
  // The state still belongs to the other universe here. Adding it has to take it out there first,
  // or both universes would delete it at their end.
  universe->addFluidState(water);
  EXPECT_TRUE(log.contains("ZyUniverse::AddFluidState: A fluid state can only be in one universe at a time. fs was "
                           "removed from other universe.\n",
                           Zy::kLogDebug));
  EXPECT_EQ(other->getFluidStateCount(), 0);
  EXPECT_EQ(universe->getFluidState(0), water);
  EXPECT_EQ(water->getUniverse(), universe.get());
  // Removing a state from a universe that no longer holds it is refused and leaves its link to the
  // new universe alone.
  EXPECT_FALSE(other->removeFluidState(water));
  EXPECT_FALSE(universe->removeFluidState(nullptr));
  EXPECT_TRUE(log.contains("ZyUniverse::removeFluidState: fluidState is null.\n", Zy::kLogDebug));
  // A null state is ignored, so the count stays at 1.
  universe->addFluidState(nullptr);
  EXPECT_EQ(universe->getFluidStateCount(), 1);
  EXPECT_TRUE(universe->removeFluidState(water));
  EXPECT_EQ(water->getUniverse(), nullptr);
  EXPECT_EQ(universe->getFluidStateCount(), 0);
  // A removed state belongs to the caller again; the universe will not delete it.
  delete water;
}

// The universe's end deletes its states, each once; a state deleted before leaves on its own.
TEST_F(ZyUniverseFluidTest, AUniverseDeletesTheStatesItHolds) {
  // Shared by the three states, each of which counts its own destruction here.
  int deaths = 0;
  auto* gone = new FlatWater(2.0, &deaths);
  universe->addFluidState(new FlatWater(1000.0, &deaths));
  universe->addFluidState(gone);
  universe->addFluidState(new FlatWater(1000.0, &deaths));
  // The destructor has to take the state off the universe's list, or the universe would delete it
  // a second time.
  delete gone;
  EXPECT_EQ(deaths, 1);
  EXPECT_EQ(universe->getFluidStateCount(), 2);
  // A listed geometry ends after the updater; it must not reach the updater then.
  addToPart(addPart(), new Zy::ZySphere(0.5))->enableFluidInteraction(true);
  ASSERT_EQ(universe->fluidInteractionStepper()->getCollisionGeometryCount(), 1);
  universe.reset();
  // One state deleted by the test and two by the universe make 3. A higher number would mean a
  // double deletion.
  EXPECT_EQ(deaths, 3);
}

// Listed while in a universe with fluid on, a function and a part; dropped otherwise.
TEST_F(ZyUniverseFluidTest, AGeometryIsListedOnlyWhileItCanFeelFluid) {
  // Gives a plain function pointer to set on the geometries. No step runs in this test, so it is
  // never called and its result does not matter.
  struct Force {
    static bool none(ZyCollisionGeometry*, const ZyFluidState*) { return false; }
  };
  Zy::ZyFluidInteractionUniverseUpdate* updater = universe->fluidInteractionStepper();
  Zy::ZyPart* part = addPart();
  ZyCollisionGeometry* g = addToPart(part, new Zy::ZyBox(1.0, 1.0, 1.0));
  EXPECT_EQ(updater->getCollisionGeometryCount(), 0);
  // Setting a function is enough to get the geometry listed; fluid is not switched on separately.
  g->setFluidInteractionForceFn(&Force::none);
  ASSERT_EQ(updater->getCollisionGeometryCount(), 1);
  EXPECT_EQ(updater->getCollisionGeometry(0), g);
  // From here one condition at a time is taken away and given back: the switch, then the universe,
  // then the part. The function stays set throughout, so the geometry returns to the list without
  // setting it again.
  g->enableFluidInteraction(false);
  EXPECT_EQ(updater->getCollisionGeometryCount(), 0);
  g->enableFluidInteraction(true);
  EXPECT_EQ(updater->getCollisionGeometryCount(), 1);
  ASSERT_TRUE(universe->removePart(part));
  EXPECT_EQ(updater->getCollisionGeometryCount(), 0);
  ASSERT_TRUE(universe->addPart(part));
  EXPECT_EQ(updater->getCollisionGeometryCount(), 1);
  ASSERT_TRUE(part->removeCollisionGeometry(g));
  EXPECT_EQ(updater->getCollisionGeometryCount(), 0);
  // Taken off its part, the geometry is the test's to delete.
  delete g;
  // A free geometry in the universe has no part.
  auto* free = new ZyCollisionGeometry(new Zy::ZySphere(1.0));
  ASSERT_TRUE(universe->addCollisionGeometry(free));
  free->setFluidInteractionForceFn(&Force::none);
  // The universe and the function are there, so the missing part alone keeps it off the list.
  EXPECT_EQ(updater->getCollisionGeometryCount(), 0);
  // Deleted while listed: the list lets go.
  ZyCollisionGeometry* doomed = addToPart(part, new Zy::ZyBox(1.0, 1.0, 1.0));
  doomed->setFluidInteractionForceFn(&Force::none);
  EXPECT_EQ(updater->getCollisionGeometryCount(), 1);
  // Deleted without being removed first, so its destructor must take it off the updater's list;
  // otherwise the updater would keep a dangling pointer.
  delete doomed;
  EXPECT_EQ(updater->getCollisionGeometryCount(), 0);
}

Zy::ZyConvexMesh* unitCubeHull() {
  double corners[8][3];
  // Bits 0, 1 and 2 of i choose the sign of x, y and z, so the eight values give each corner once.
  // For example, i = 5 is binary 101 and gives (0.5, -0.5, 0.5).
  for (int i = 0; i < 8; ++i)
    for (int k = 0; k < 3; ++k) corners[i][k] = (i >> k) & 1 ? 0.5 : -0.5;
  return new Zy::ZyConvexMesh(corners, 8, 0.0);
}

// Turning fluid on without a function takes the shape's own, and lists the geometry.
TEST_F(ZyUniverseFluidTest, FluidOnTakesTheShapesFunction) {
  // Pairs each shape with the function it must bring along. Both triangle mesh classes share one
  // function, and the box takes the variant without added mass.
  struct Case {
    Zy::ZyGeometry* shape;
    ZyCollisionGeometry::FluidInteractionForceFn fn;
  } cases[] = {
      {new Zy::ZySphere(0.5), &Zy::ZyAddSphereFluidInteractionForce},
      {new Zy::ZyCylinder(0.5, 1.0), &Zy::ZyAddCylinderFluidInteractionForce},
      {new Zy::ZyCapsule(0.5, 1.0), &Zy::ZyAddCapsuleFluidInteractionForce},
      {new Zy::ZyBox(1.0, 1.0, 1.0), &Zy::ZyAddBoxFluidInteractionForceNoAddedMass},
      {new Zy::ZyTriangleMeshBVTree(), &Zy::ZyAddTriangleMeshDataFluidInteractionForce},
      {new Zy::ZyTriangleMeshUVGrid(), &Zy::ZyAddTriangleMeshDataFluidInteractionForce},
      {unitCubeHull(), &Zy::ZyAddConvexMeshFluidInteractionForce},
  };
  Zy::ZyPart* part = addPart();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shape->getClassName());
    ZyCollisionGeometry* g = addToPart(part, c.shape);
    // No function has been set before this call, so the one read back below was chosen from the
    // shape.
    g->enableFluidInteraction(true);
    EXPECT_TRUE(g->isFluidInteractionEnabled());
    EXPECT_EQ(g->getFluidInteractionForceFn(), c.fn);
  }
  // A composite is a collision geometry itself and not a shape inside one, so it cannot go through
  // the table.
  auto* composite = new Zy::ZyCompositeCollisionGeometry();
  ASSERT_TRUE(part->addCollisionGeometry(composite));
  composite->enableFluidInteraction(true);
  EXPECT_EQ(composite->getFluidInteractionForceFn(), &Zy::ZyAddCompositeFluidInteractionForce);
  // The seven shapes of the table and the composite, all on the same part, make 8 entries.
  EXPECT_EQ(universe->fluidInteractionStepper()->getCollisionGeometryCount(), 8);
}

}  // namespace
