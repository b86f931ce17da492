// What ties a collision geometry to the universe's responses: its response IDs checked against
// the universe, its materials registered in the universe's table, and its fluid settings.
#include <Zy/ZyBox>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyContactMaterial>
#include <Zy/ZyMaterial>
#include <Zy/ZyMaterialTable>
#include <Zy/ZyPart>
#include <Zy/ZyPlane>
#include <Zy/ZyRigidBodyResponseModel>
#include <Zy/ZySmartPtr>
#include <Zy/ZySphere>
#include <Zy/ZyTriangleMeshBVTree>
#include <Zy/ZyTriangleMeshUVGrid>
#include <Zy/ZyUniverse>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "QelcModel.h"
#include "support/CollisionGeometryWorld.h"
#include "support/LogCapture.h"

namespace {

using Zy::ZyCollisionGeometry;
using Zy::ZyMaterial;
using Zy::ZyMaterialTable;
using Zy::ZySmartPtr;
using Zy::ZyUniverse;
using ZyTest::LogCapture;

class ZyCollisionGeometryResponseTest : public ZyTest::CollisionGeometryWorld {
 protected:
  ZyMaterialTable* table() const { return universe->getRigidBodyResponseModel()->getMaterialTable(); }
  static std::vector<int> assigned(const ZyCollisionGeometry* g) {
    std::vector<int> ids;
    for (unsigned long i = 0; i < g->getAssignedResponseIDCount(); ++i) ids.push_back(g->getAssignedResponseID(i));
    return ids;
  }
  static std::vector<int> modelIDs(const ZyCollisionGeometry* g) {
    std::vector<int> ids;
    for (int i = 0; i < QelcModelGetResponseIDCount(g->getQelcModel()); ++i)
      ids.push_back(QelcModelGetResponseID(g->getQelcModel(), i));
    return ids;
  }
  std::vector<std::string> materialNames() const {
    std::vector<std::string> names;
    for (size_t i = 0; i < table()->getMaterialCount(); ++i) names.push_back(table()->getMaterial(i)->getName());
    return names;
  }
  static ZySmartPtr<ZyMaterial> material(const char* name) {
    ZySmartPtr<ZyMaterial> m(new ZyMaterial);
    m->setName(name);
    return m;
  }
};

// Outside a universe any ID is taken and nothing reaches the model; entering one drops the IDs
// it does not know.
TEST_F(ZyCollisionGeometryResponseTest, AnIDTheUniverseDoesNotKnowIsDroppedOnEntry) {
  auto* g = new ZyCollisionGeometry(new Zy::ZyBox(1, 1, 1));
  EXPECT_TRUE(g->assignResponseID(7));
  EXPECT_EQ(assigned(g), (std::vector<int>{0, 7}));
  EXPECT_TRUE(modelIDs(g).empty());
  LogCapture log;
  ASSERT_TRUE(universe->addCollisionGeometry(g));
  EXPECT_TRUE(log.contains(
      "ZyCollisionGeometry::_validateAndUpdateResponseIDs: response ID 7 is invalid and will be removed.\n",
      Zy::kLogDebug));
  EXPECT_EQ(assigned(g), std::vector<int>{0});
  EXPECT_EQ(modelIDs(g), std::vector<int>{0});
  log.clear();
  EXPECT_FALSE(g->assignResponseID(7));
  EXPECT_TRUE(log.contains(
      "ZyCollisionGeometry::assignResponseID: the response ID 7 is invalid. No response model that handle this "
      "response ID is registered in the ZyUniverse.\n",
      Zy::kLogDebug));
  // Valid IDs are kept sorted and reach the model in order.
  EXPECT_TRUE(g->assignResponseID(5));
  EXPECT_TRUE(g->assignResponseID(1));
  EXPECT_TRUE(g->assignResponseID(5));
  EXPECT_EQ(assigned(g), (std::vector<int>{0, 1, 5}));
  EXPECT_EQ(modelIDs(g), (std::vector<int>{0, 1, 5}));
  g->removeResponseID(1);
  g->removeResponseID(4);
  EXPECT_EQ(modelIDs(g), (std::vector<int>{0, 5}));
}

TEST_F(ZyCollisionGeometryResponseTest, ReplacingIDsChecksBothEnds) {
  auto* g = new ZyCollisionGeometry(new Zy::ZyBox(1, 1, 1));
  ASSERT_TRUE(universe->addCollisionGeometry(g));
  ASSERT_TRUE(g->assignResponseID(3));
  struct Case {
    int oldID, newID;
    bool result;
    const char* message;  // null: none
    std::vector<int> after;
  };
  const Case cases[] = {
      {3, 3, true, nullptr, {0, 3}},
      {4, 4, false, "ZyCollisionGeometry::replaceResponseID: old response ID 4 does not exist.\n", {0, 3}},
      {3, 9, false, "ZyCollisionGeometry::replaceResponseID: new response ID 9 is invalid.\n", {0, 3}},
      {3, 2, true, nullptr, {0, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.oldID << " -> " << c.newID);
    LogCapture log;
    EXPECT_EQ(g->replaceResponseID(c.oldID, c.newID), c.result);
    EXPECT_EQ(log.size(), c.message ? 1u : 0u);
    if (c.message) {
      EXPECT_TRUE(log.contains(c.message, Zy::kLogDebug));
    }
    EXPECT_EQ(assigned(g), c.after);
    EXPECT_EQ(modelIDs(g), c.after);
  }
  LogCapture log;
  EXPECT_FALSE(g->replaceAllResponseIDs(6));
  EXPECT_TRUE(log.contains("ZyCollisionGeometry::replaceAllResponseIDs: new response ID 6 is invalid.\n"));
  EXPECT_EQ(assigned(g), (std::vector<int>{0, 2}));
  EXPECT_TRUE(g->replaceAllResponseIDs(1));
  EXPECT_EQ(modelIDs(g), std::vector<int>{1});
}

// Two geometries with two objects named "steel" share the table's one; it stays while one of
// them still uses it.
TEST_F(ZyCollisionGeometryResponseTest, GeometriesShareTheTablesMaterialByName) {
  const ZySmartPtr<ZyMaterial> steel1 = material("steel");
  const ZySmartPtr<ZyMaterial> steel2 = material("steel");
  auto* a = new ZyCollisionGeometry(new Zy::ZyBox(1, 1, 1), steel1);
  auto* b = new ZyCollisionGeometry(new Zy::ZyBox(1, 1, 1), steel2);
  EXPECT_EQ(a->getMaterial(), steel1.get());
  ASSERT_TRUE(universe->addCollisionGeometry(a));
  ASSERT_TRUE(universe->addCollisionGeometry(b));
  ZyMaterial* shared = table()->getMaterial("steel");
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(shared->getID(), 1u);
  EXPECT_EQ(a->getMaterial(), shared);
  EXPECT_EQ(b->getMaterial(), shared);
  EXPECT_NE(shared, steel1.get());
  EXPECT_EQ(materialNames(), (std::vector<std::string>{"default", "steel"}));
  ASSERT_EQ(universe->removeCollisionGeometry(a), a);
  EXPECT_EQ(materialNames(), (std::vector<std::string>{"default", "steel"}));
  ASSERT_EQ(universe->removeCollisionGeometry(b), b);
  EXPECT_EQ(materialNames(), std::vector<std::string>{"default"});
  delete a;
  delete b;
}

// Setting again the material nobody else uses keeps it, and the pair locked to it, in the
// table: the new one is registered before the old one is let go.
TEST_F(ZyCollisionGeometryResponseTest, ResettingTheOnlyUseOfAMaterialKeepsItsLockedPair) {
  auto* g = new ZyCollisionGeometry(new Zy::ZyBox(1, 1, 1), material("steel"));
  ASSERT_TRUE(universe->addCollisionGeometry(g));
  ZyMaterial* steel = g->getMaterial();
  ASSERT_EQ(steel, table()->getMaterial("steel"));
  Zy::ZyContactMaterial locked(*table()->getContactMaterial(steel, steel));
  locked.setRestitution(0.123);
  ASSERT_TRUE(table()->setContactMaterial(steel, steel, locked));
  g->setMaterial(steel);
  EXPECT_EQ(g->getMaterial(), steel);
  EXPECT_EQ(table()->getMaterial("steel"), steel);
  EXPECT_DOUBLE_EQ(table()->getContactMaterial(steel, steel)->getRestitution(), 0.123);
  // A material of another name replaces it, and steel, used by nobody now, leaves the table.
  g->setMaterial(material("rubber"));
  EXPECT_EQ(materialNames(), (std::vector<std::string>{"default", "rubber"}));
  g->setMaterial(nullptr);
  EXPECT_EQ(materialNames(), std::vector<std::string>{"default"});
}

// A material handed over without a holder, for which the table gives its own object, is let go.
TEST_F(ZyCollisionGeometryResponseTest, AMaterialNobodyHoldsIsReleasedWhenTheTableKeepsItsOwn) {
  struct CountingMaterial : ZyMaterial {
    ~CountingMaterial() override { ++dead; }
    int& dead;
    explicit CountingMaterial(int& counter) : dead(counter) {}
  };
  auto* g = new ZyCollisionGeometry(new Zy::ZyBox(1, 1, 1));
  ASSERT_TRUE(universe->addCollisionGeometry(g));
  int dead = 0;
  auto* steel = new CountingMaterial(dead);
  steel->setName("steel");
  g->setMaterial(steel);
  EXPECT_EQ(g->getMaterial(), table()->getMaterial("steel"));
  EXPECT_NE(g->getMaterial(), steel);
  EXPECT_EQ(dead, 1);
}

// In a universe the new shape's map is registered as the shape is taken and the old shape's is
// let go; a material both maps use stays in the table, with the pair locked to it.
TEST_F(ZyCollisionGeometryResponseTest, SetGeometryMovesTheMapRegistrationsToTheNewShape) {
  auto* first = new Zy::ZyBox(1, 1, 1);
  first->createMaterialMap(2, material("ice"));
  first->setMaterial(1, material("steel"));
  auto* g = new ZyCollisionGeometry(first);
  ASSERT_TRUE(universe->addCollisionGeometry(g));
  ZyMaterial* steel = table()->getMaterial("steel");
  ASSERT_NE(steel, nullptr);
  ASSERT_NE(table()->getMaterial("ice"), nullptr);
  Zy::ZyContactMaterial locked(*table()->getContactMaterial(steel, steel));
  locked.setRestitution(0.123);
  ASSERT_TRUE(table()->setContactMaterial(steel, steel, locked));
  auto* second = new Zy::ZyBox(1, 1, 1);
  second->createMaterialMap(2, material("rubber"));
  second->setMaterial(1, material("steel"));
  g->setGeometry(second);
  EXPECT_EQ(table()->getMaterial("ice"), nullptr);
  ASSERT_NE(table()->getMaterial("rubber"), nullptr);
  EXPECT_EQ(g->getMaterial(0), table()->getMaterial("rubber"));
  EXPECT_EQ(g->getMaterial(1), steel);
  EXPECT_EQ(table()->getMaterial("steel"), steel);
  EXPECT_DOUBLE_EQ(table()->getContactMaterial(steel, steel)->getRestitution(), 0.123);
  // Leaving the universe lets the new map go.
  ASSERT_EQ(universe->removeCollisionGeometry(g), g);
  EXPECT_EQ(materialNames(), std::vector<std::string>{"default"});
  delete g;
}

// In a universe without rigid-body model the material is stored as it is, as outside one.
TEST_F(ZyCollisionGeometryResponseTest, WithoutRigidBodyModelTheMaterialIsStored) {
  auto* g = new ZyCollisionGeometry(new Zy::ZyBox(1, 1, 1));
  ASSERT_TRUE(universe->addCollisionGeometry(g));
  const ZySmartPtr<Zy::ZyRigidBodyResponseModel> model = universe->getRigidBodyResponseModel();
  ASSERT_TRUE(universe->_unregisterResponseModel(model));
  EXPECT_EQ(universe->getRigidBodyResponseModel(), nullptr);
  EXPECT_TRUE(g->getAssignedResponseIDCount() == 0);  // the universe took ID 0 away
  const ZySmartPtr<ZyMaterial> steel = material("steel");
  g->setMaterial(steel);
  EXPECT_EQ(g->getMaterial(), steel.get());
  EXPECT_EQ(model->getMaterialTable()->getMaterial("steel"), nullptr);
  EXPECT_EQ(model->getUniverse(), nullptr);
  EXPECT_EQ(model->getResponseID(), Zy::ZyResponseModel::kInvalidResponseID);
}

// A feature index inside the shape's map reads the map, null entries included; outside it the
// geometry's own material.
TEST_F(ZyCollisionGeometryResponseTest, AFeatureIndexReadsTheShapesMaterialMap) {
  auto* box = new Zy::ZyBox(1, 1, 1);
  const ZySmartPtr<ZyMaterial> own = material("own");
  const ZySmartPtr<ZyMaterial> face = material("face");
  ZyCollisionGeometry g(box, own);
  box->createMaterialMap(3, face);
  box->setMaterial(1, nullptr);
  EXPECT_EQ(g.getMaterial(0), face.get());
  EXPECT_EQ(g.getMaterial(1), nullptr);
  EXPECT_EQ(g.getMaterial(5), own.get());
  EXPECT_EQ(g.getMaterial(-1), own.get());
}

bool countingForce(ZyCollisionGeometry*, const Zy::ZyFluidState*);
int gForceCalls = 0;
bool countingForce(ZyCollisionGeometry*, const Zy::ZyFluidState*) {
  ++gForceCalls;
  return true;
}

// A force function switches fluid interaction on, null switches it off; the force is asked only
// for a geometry on a dynamic part.
TEST_F(ZyCollisionGeometryResponseTest, TheForceFunctionRunsOnlyForADynamicPart) {
  Zy::ZyPart* part = addPart();
  ZyCollisionGeometry* g = addToPart(part, new Zy::ZyBox(1, 1, 1));
  g->setFluidInteractionForceFn(&countingForce);
  EXPECT_TRUE(g->isFluidInteractionEnabled());
  gForceCalls = 0;
  EXPECT_TRUE(g->addFluidInteractionForce(nullptr));
  part->setControl(Zy::ZyPart::kControlAnimated);
  EXPECT_FALSE(g->addFluidInteractionForce(nullptr));
  part->setControl(Zy::ZyPart::kControlStatic);
  EXPECT_FALSE(g->addFluidInteractionForce(nullptr));
  EXPECT_EQ(gForceCalls, 1);
  g->setFluidInteractionForceFn(nullptr);
  EXPECT_FALSE(g->isFluidInteractionEnabled());
  ZyCollisionGeometry free(new Zy::ZyBox(1, 1, 1));
  free.setFluidInteractionForceFn(&countingForce);
  EXPECT_FALSE(free.addFluidInteractionForce(nullptr));
  EXPECT_EQ(gForceCalls, 1);
}

TEST_F(ZyCollisionGeometryResponseTest, APlaneHasNoDefaultFluidForce) {
  ZyCollisionGeometry g(new Zy::ZyPlane());
  LogCapture log;
  g.enableFluidInteraction(true);
  EXPECT_TRUE(log.contains("ZyCollisionGeometry::setDefaultFluidInteractionForceFn: geom ZyPlane not supported\n",
                           Zy::kLogDebug));
  EXPECT_FALSE(g.isFluidInteractionEnabled());
  EXPECT_EQ(g.getFluidInteractionForceFn(), nullptr);
}

// Both triangle-mesh shapes take the mesh force function, whether or not the fluid code is linked
// in: neither is reported unsupported.
TEST_F(ZyCollisionGeometryResponseTest, ATriangleMeshTakesTheMeshFluidForce) {
  Zy::ZyGeometry* const shapes[] = {new Zy::ZyTriangleMeshBVTree(), new Zy::ZyTriangleMeshUVGrid()};
  for (Zy::ZyGeometry* shape : shapes) {
    SCOPED_TRACE(shape->getClassName());
    ZyCollisionGeometry g(shape);
    LogCapture log;
    g.setDefaultFluidInteractionForceFn();
    for (const auto& e : log.entries()) EXPECT_EQ(e.text.find("not supported"), std::string::npos) << e.text;
  }
}

// A new record starts at offset 0, drag 1, lift 0, spin lift 0, buoyancy scale 1 and torque drag
// scales 1; the short setter writes offset, drag, buoyancy scale and spin lift.
TEST_F(ZyCollisionGeometryResponseTest, FluidDataStartsAtItsDefaultsAndTakesWhatIsGiven) {
  ZyCollisionGeometry g(new Zy::ZyBox(1, 1, 1));
  g.setFluidInteractionForceFn(&countingForce);
  EXPECT_EQ(g.getFluidInteractionData(), nullptr);
  const double a[3] = {1, 2, 3}, b[3] = {4, 5, 6};
  g.setFluidInteractionData(a, b, 7.0, 8.0);
  const ZyCollisionGeometry::FluidInteractionData* d = g.getFluidInteractionData();
  ASSERT_NE(d, nullptr);
  const double* all = reinterpret_cast<const double*>(d);
  const double expected[14] = {1, 2, 3, 4, 5, 6, 0, 0, 0, 8, 7, 1, 1, 1};
  for (int i = 0; i < 14; ++i) EXPECT_EQ(all[i], expected[i]) << "position " << i;
  EXPECT_TRUE(g.isFluidInteractionEnabled());
  const double bad[3] = {1, NAN, 1};
  LogCapture log;
  g.setFluidInteractionData(bad, b, 0.0, 0.0);
  EXPECT_TRUE(log.contains("ZyCollisionGeometry::setFluidInteractionData: the coefficients must be finite.\n",
                           Zy::kLogDebug));
  EXPECT_EQ(d->centerOfBuoyancyOffset[1], 2.0);
}

}  // namespace
