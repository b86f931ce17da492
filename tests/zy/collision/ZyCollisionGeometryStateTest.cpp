// Snapshots of collision geometries and the clones built on them.
#include <Zy/ZyBox>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyCollisionGeometryState>
#include <Zy/ZyMaterial>
#include <Zy/ZyPart>
#include <Zy/ZyPlane>
#include <Zy/ZySmartPtr>
#include <Zy/ZyUniverse>
#include <gtest/gtest.h>

#include <memory>

#include "support/CollisionGeometryWorld.h"
#include "support/LogCapture.h"

namespace {

using Zy::ZyCollisionGeometry;
using Zy::ZyCollisionGeometryState;
using Zy::ZySmartPtr;
using Zy::ZyTransform;
using ZyTest::LogCapture;
using ZyTest::quarterTurnAboutZ;
using ZyTest::translation;
using State = std::unique_ptr<ZyCollisionGeometryState>;

// Checks that createState takes a snapshot of a geometry's settings, that restore and restoreState
// write it back, and that clone carries over some settings and leaves others behind. The usual
// path is save, change, restore, compare. The caller owns the state that createState returns, held
// here in a unique_ptr. A state refers to its geometry without keeping it alive, and of the
// response IDs it saves just the first.
class ZyCollisionGeometryStateTest : public ZyTest::CollisionGeometryWorld {};

// Bound to nothing, identity, every flag off, ID 0, status 0, a fresh fluid record.
TEST_F(ZyCollisionGeometryStateTest, ADefaultStateHoldsTheStartValues) {
  const ZyCollisionGeometryState s;
  EXPECT_EQ(s.getCollisionGeometry(), nullptr);
  EXPECT_EQ(s.getTransform(), ZyTransform::kIdentity);
  // A default state is not a snapshot of a new geometry, which starts with mass and collision on.
  EXPECT_FALSE(s.isMassEnabled() || s.isCollisionEnabled() || s.isFluidInteractionEnabled() || s.isStatic() ||
               s.isFastMovingEnabled());
  EXPECT_EQ(s.getResponseID(), Zy::ZyUniverse::kResponseRigidBody);
  EXPECT_EQ(s.getTemporaryDisabledStatus(), 0);
  // Reading the record as an array relies on it being 14 doubles in a row: offset (0-2), drag
  // (3-5), lift (6-8), spin lift (9), buoyancy scale (10) and torque drag scales (11-13).
  const double* fluid = reinterpret_cast<const double*>(&s.getFluidInteractionData());
  const double expected[14] = {0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1};
  for (int i = 0; i < 14; ++i) EXPECT_EQ(fluid[i], expected[i]) << "position " << i;
}

// A free geometry gets its pose and its settings back.
TEST_F(ZyCollisionGeometryStateTest, AFreeGeometrysStateRestoresItsTransformAndFlags) {
  auto* g = new ZyCollisionGeometry(new Zy::ZyBox(1, 1, 1));
  ASSERT_TRUE(universe->addCollisionGeometry(g));
  const ZyTransform start = quarterTurnAboutZ(1, 2, 3);
  g->setTransformAbsolute(start);
  ASSERT_TRUE(g->assignResponseID(1));
  const State saved(g->createState());
  EXPECT_EQ(saved->getCollisionGeometry(), g);
  EXPECT_EQ(saved->getTransform(), start);
  g->setTransformAbsolute(translation(9, 9, 9));
  g->enableMass(false);
  g->enableCollision(false);
  g->setStatic(true);
  g->enableFastMoving(true);
  g->setTemporaryDisabledStatus(ZyCollisionGeometry::kTemporaryDisabledNoContacts);
  // The list goes from {0, 1} to {1, 5}, since IDs are kept sorted. The ID that was saved is now
  // absent.
  ASSERT_TRUE(g->replaceResponseID(0, 5));
  saved->restore();
  EXPECT_EQ(g->getTransformAbsolute(), start);
  EXPECT_TRUE(g->isMassEnabled());
  EXPECT_TRUE(g->isCollisionEnabled());
  // Restoring the collision flag must also leave the geometry in the space, which the flag alone
  // would not show.
  EXPECT_TRUE(inSpace(g));
  EXPECT_FALSE(g->isStatic());
  EXPECT_FALSE(g->isFastMovingEnabled());
  EXPECT_EQ(g->getTemporaryDisabledStatus(), ZyCollisionGeometry::kTemporaryDisabledNone);
  // Only the first ID is saved: 1 replaces the first of {1, 5}, which is 1 itself.
  ASSERT_EQ(g->getAssignedResponseIDCount(), 2u);
  // The state saved 0, the first of {0, 1}. On restore it takes the place of 1, the first of {1,
  // 5}, which gives {0, 5}; the second ID of the saved list does not come back.
  EXPECT_EQ(g->getAssignedResponseID(0), 0);
  EXPECT_EQ(g->getAssignedResponseID(1), 5);
}

// On a part the transform is the part's business: the state keeps the identity and leaves the
// geometry where it is.
TEST_F(ZyCollisionGeometryStateTest, APartGeometrysStateLeavesItsTransform) {
  ZyCollisionGeometry* g = addToPart(addPart(), new Zy::ZyBox(1, 1, 1));
  g->setTransformRelative(translation(1, 0, 0));
  const State saved(g->createState());
  EXPECT_EQ(saved->getTransform(), ZyTransform::kIdentity);
  // A second pose tells the outcomes apart: x = 0 would mean the identity was applied, x = 1 that
  // the old pose came back, and x = 2 that the transform was left alone.
  g->setTransformRelative(translation(2, 0, 0));
  EXPECT_TRUE(g->restoreState(saved.get()));
  EXPECT_EQ(g->getTransformRelative(), translation(2, 0, 0));
}

TEST_F(ZyCollisionGeometryStateTest, AStateRestoresOnlyItsOwnGeometryAndOnlyWhileItLives) {
  auto* g = new ZyCollisionGeometry(new Zy::ZyBox(1, 1, 1));
  ZyCollisionGeometry other(new Zy::ZyBox(1, 1, 1));
  // Mass goes off before the save so that a state wrongly accepted by other would switch its mass
  // off too.
  g->enableMass(false);
  const State saved(g->createState());
  EXPECT_FALSE(other.restoreState(saved.get()));
  EXPECT_FALSE(other.restoreState(nullptr));
  EXPECT_TRUE(other.isMassEnabled());
  // Copied before the geometry dies, to show that a copy is bound to g as well and loses it at the
  // same moment.
  const ZyCollisionGeometryState copy = *saved;
  EXPECT_EQ(copy.getCollisionGeometry(), g);
  delete g;
  EXPECT_EQ(saved->getCollisionGeometry(), nullptr);
  EXPECT_EQ(copy.getCollisionGeometry(), nullptr);
  saved->restore();  // nothing to reach
}

// An empty list reads -1 past its end and is saved as -1; restoring -1 removes the first ID,
// and a saved ID restored into an empty list is assigned.
TEST_F(ZyCollisionGeometryStateTest, AnEmptyResponseListIsSavedAndRestored) {
  ZyCollisionGeometry g(new Zy::ZyBox(1, 1, 1));
  const State withZero(g.createState());
  g.removeResponseID(0);
  ASSERT_EQ(g.getAssignedResponseIDCount(), 0u);
  {
    LogCapture log;
    EXPECT_EQ(g.getAssignedResponseID(0), -1);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log.entries()[0].text.find("ZyCollisionGeometry::getResponseID: internal error: index out of bounds."),
              std::string::npos);
  }
  LogCapture log;
  // createState must find the empty list itself: asking for ID 0 would log the out-of-bounds
  // message seen above, and this capture has to stay empty to the end.
  const State empty(g.createState());
  EXPECT_EQ(empty->getResponseID(), -1);
  EXPECT_EQ(log.size(), 0u);
  ASSERT_TRUE(g.restoreState(withZero.get()));
  ASSERT_EQ(g.getAssignedResponseIDCount(), 1u);
  EXPECT_EQ(g.getAssignedResponseID(0), 0);
  ASSERT_TRUE(g.assignResponseID(3));
  // The list is {0, 3} here. A saved -1 takes out the first entry and does not clear the list, so
  // {3} remains.
  ASSERT_TRUE(g.restoreState(empty.get()));
  ASSERT_EQ(g.getAssignedResponseIDCount(), 1u);
  EXPECT_EQ(g.getAssignedResponseID(0), 3);
  EXPECT_EQ(log.size(), 0u);
}

// Its result plays no part here; a non-null force function is what switches fluid interaction on.
bool noForce(ZyCollisionGeometry*, const Zy::ZyFluidState*) { return false; }

// The fluid record travels with the state while fluid interaction is on.
TEST_F(ZyCollisionGeometryStateTest, TheFluidRecordTravelsWhileFluidIsOn) {
  ZyCollisionGeometry g(new Zy::ZyBox(1, 1, 1));
  g.setFluidInteractionForceFn(&noForce);
  ZyCollisionGeometry::FluidInteractionData data;
  data.liftCoefficients[2] = 0.5;
  g.setFluidInteractionData(data);
  const State saved(g.createState());
  EXPECT_TRUE(saved->isFluidInteractionEnabled());
  EXPECT_EQ(saved->getFluidInteractionData().liftCoefficients[2], 0.5);
  // A fresh record has lift 0, so the 0.5 read at the end can come from nowhere but the state.
  ZyCollisionGeometry::FluidInteractionData changed;
  g.setFluidInteractionData(changed);
  ASSERT_TRUE(g.restoreState(saved.get()));
  EXPECT_EQ(g.getFluidInteractionData()->liftCoefficients[2], 0.5);
}

// A shallow clone shares the shape, a deep one copies a box; a plane clones to itself.
TEST_F(ZyCollisionGeometryStateTest, ClonesShareOrCopyTheShape) {
  auto* box = new Zy::ZyBox(1, 2, 3);
  ZyCollisionGeometry g(box, nullptr, quarterTurnAboutZ(4, 5, 6));
  g.setStatic(true);
  // Neither this tolerance nor the material set below reaches a clone: both clones are expected to
  // have the universe's default tolerance and no material, while pose and static flag carry over.
  g.setContactTolerance(0.3);
  const ZySmartPtr<Zy::ZyMaterial> steel(new Zy::ZyMaterial);
  g.setMaterial(steel);
  // Counted once g holds the box, so the rise by one is the shallow clone's own reference.
  const int before = box->getRefCount();
  const std::unique_ptr<ZyCollisionGeometry> shallow(g.clone(false));
  EXPECT_EQ(shallow->getGeometry(), box);
  EXPECT_EQ(box->getRefCount(), before + 1);
  const std::unique_ptr<ZyCollisionGeometry> deep(g.clone(true));
  auto* copied = dynamic_cast<Zy::ZyBox*>(deep->getGeometry());
  ASSERT_NE(copied, nullptr);
  EXPECT_NE(copied, box);
  double dims[3];
  copied->getDimensions(dims);
  EXPECT_EQ(dims[0], 1.0);
  EXPECT_EQ(dims[1], 2.0);
  EXPECT_EQ(dims[2], 3.0);
  for (const ZyCollisionGeometry* c : {shallow.get(), deep.get()}) {
    EXPECT_EQ(c->getTransformAbsolute(), quarterTurnAboutZ(4, 5, 6));
    EXPECT_TRUE(c->isStatic());
    EXPECT_EQ(c->getMaterial(), nullptr);
    EXPECT_EQ(c->getContactTolerance(), Zy::ZyUniverse::getDefaultContactTolerance());
    EXPECT_EQ(c->getUniverse(), nullptr);
    EXPECT_EQ(c->getPart(), nullptr);
  }
  // Even a deep clone shares a plane, so both geometries end up holding the same object.
  auto* plane = new Zy::ZyPlane();
  ZyCollisionGeometry ground(plane);
  const std::unique_ptr<ZyCollisionGeometry> deepGround(ground.clone(true));
  EXPECT_EQ(deepGround->getGeometry(), plane);
}

}  // namespace
