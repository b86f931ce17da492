// The shape base: the cached volume and centre of mass, the request ID, the owner list, the
// material map outside and inside a universe, and the text of a shape.
#include <Zy/ZyBox>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyContactMaterial>
#include <Zy/ZyGeometry>
#include <Zy/ZyMaterial>
#include <Zy/ZyMaterialTable>
#include <Zy/ZyRigidBodyResponseModel>
#include <Zy/ZySmartPtr>
#include <Zy/ZySphere>
#include <Zy/ZyUniverse>
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "support/CollisionGeometryWorld.h"
#include "support/LogCapture.h"

namespace {

using Zy::ZyCollisionGeometry;
using Zy::ZyGeometry;
using Zy::ZyMaterial;
using Zy::ZySmartPtr;
using ZyTest::LogCapture;

// The cache fills on the first query and is computed again after a dimension changed.
TEST(ZyGeometryTest, VolumeAndCentreAreCachedUntilTheShapeChanges) {
  Zy::ZySphere sphere(1);
  EXPECT_DOUBLE_EQ(sphere.getVolume(), 4.0 / 3.0 * M_PI);
  EXPECT_EQ(sphere.getCOM(), ZyGeometry::Vector3(0, 0, 0));
  sphere.setRadius(2);
  EXPECT_DOUBLE_EQ(sphere.getVolume(), 32.0 / 3.0 * M_PI);
}

TEST(ZyGeometryTest, PrimitivesTakeRequestIDZero) {
  EXPECT_EQ(ZyGeometry::getDefaultRequestID(nullptr), 0);
  Zy::ZyBox box(1, 1, 1);
  EXPECT_EQ(ZyGeometry::getDefaultRequestID(&box), 0);
}

// Shapes standing in for the terrain, mesh and level-set classes by their class-type ids, and a
// shape derived from one of them: the rule goes by id, so derived shapes count too. 308 is the
// triangle bin's id, which is no shape, and takes 0.
template <int Id>
struct ShapeOfId : ZyGeometry {
  ZY_DECLARE_CLASS_TYPE(Id, ZyGeometry, "ShapeOfId")

 public:
  ZyGeometry* clone() const override { return const_cast<ShapeOfId*>(this); }
};
struct DerivedOfMesh : ShapeOfId<307> {
  ZY_DECLARE_CLASS_TYPE(9307, ShapeOfId<307>, "DerivedOfMesh")
};

TEST(ZyGeometryTest, MeshTerrainAndLevelSetShapesTakeRequestIDOne) {
  const struct {
    ZySmartPtr<ZyGeometry> shape;
    int id;
  } cases[] = {{new ShapeOfId<306>(), 1}, {new ShapeOfId<307>(), 1}, {new ShapeOfId<308>(), 0},
               {new ShapeOfId<411>(), 1}, {new ShapeOfId<412>(), 1}, {new DerivedOfMesh(), 1},
               {new ShapeOfId<301>(), 0}, {new ShapeOfId<430>(), 0}, {new ShapeOfId<309>(), 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shape->getExactClassType());
    EXPECT_EQ(ZyGeometry::getDefaultRequestID(c.shape.get()), c.id);
  }
}

// The list keeps insertion order and duplicates; removing takes the first equal entry and
// ignores strangers. The entries are never followed here.
TEST(ZyGeometryTest, OwnerListKeepsOrderAndDuplicates) {
  Zy::ZyBox box(1, 1, 1);
  auto* a = reinterpret_cast<ZyCollisionGeometry*>(0x1000);
  auto* b = reinterpret_cast<ZyCollisionGeometry*>(0x2000);
  auto* stranger = reinterpret_cast<ZyCollisionGeometry*>(0x3000);
  box.addOwner(a);
  box.addOwner(b);
  box.addOwner(a);
  ASSERT_EQ(box.getOwners().size(), 3u);
  box.removeOwner(stranger);
  EXPECT_EQ(box.getOwners().size(), 3u);
  EXPECT_FALSE(box.hasOwner(stranger));
  box.removeOwner(a);
  ASSERT_EQ(box.getOwners().size(), 2u);
  EXPECT_EQ(box.getOwners()[0], b);
  EXPECT_EQ(box.getOwners()[1], a);
  EXPECT_TRUE(box.hasOwner(a));
  box.removeOwner(a);
  box.removeOwner(b);
  EXPECT_TRUE(box.getOwners().empty());
}

// Outside a universe the map stores the materials as given; every entry holds one reference,
// given back when the map is replaced or the shape goes.
TEST(ZyGeometryTest, MaterialMapHoldsItsMaterials) {
  ZySmartPtr<ZyMaterial> steel = new ZyMaterial();
  ZySmartPtr<ZyMaterial> wood = new ZyMaterial();
  {
    ZySmartPtr<ZyGeometry> box = new Zy::ZyBox(1, 1, 1);
    EXPECT_TRUE(box->getMaterialMap().empty());
    LogCapture log;
    EXPECT_FALSE(box->setMaterial(0, steel));
    EXPECT_TRUE(log.contains("ZyGeometry::setMaterial: index 0 is outside the material map of 0 entries.\n",
                             Zy::kLogDebug));

    const ZyGeometry::MaterialMap& map = box->createMaterialMap(3, steel);
    ASSERT_EQ(map.size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(map[i].get(), steel.get());
    EXPECT_EQ(steel->getRefCount(), 4);

    EXPECT_TRUE(box->setMaterial(1, wood));
    EXPECT_EQ(box->getMaterialMap()[1].get(), wood.get());
    EXPECT_EQ(steel->getRefCount(), 3);
    EXPECT_EQ(wood->getRefCount(), 2);
    EXPECT_TRUE(box->setMaterial(2, nullptr));
    EXPECT_EQ(box->getMaterialMap()[2].get(), nullptr);

    log.clear();
    EXPECT_FALSE(box->setMaterial(-1, wood));
    EXPECT_FALSE(box->setMaterial(3, wood));
    EXPECT_TRUE(log.contains("ZyGeometry::setMaterial: index -1 is outside the material map of 3 entries.\n"));
    EXPECT_TRUE(log.contains("ZyGeometry::setMaterial: index 3 is outside the material map of 3 entries.\n"));
    EXPECT_EQ(wood->getRefCount(), 2);

    // A count without meaning keeps the map.
    log.clear();
    EXPECT_EQ(box->createMaterialMap(-2, wood).size(), 3u);
    EXPECT_TRUE(log.contains("ZyGeometry::createMaterialMap: count -2 is negative.\n", Zy::kLogDebug));
    EXPECT_EQ(box->getMaterialMap()[1].get(), wood.get());

    // A new map lets the old entries go.
    EXPECT_EQ(box->createMaterialMap(2, nullptr).size(), 2u);
    EXPECT_EQ(steel->getRefCount(), 1);
    EXPECT_EQ(wood->getRefCount(), 1);
    box->createMaterialMap(1, wood);
    EXPECT_EQ(wood->getRefCount(), 2);
  }
  EXPECT_EQ(wood->getRefCount(), 1);
}

TEST(ZyGeometryTest, StreamsTheHoleFlagThenTheShape) {
  std::ostringstream s;
  s << Zy::ZySphere(0.25);
  EXPECT_EQ(s.str(), "is Hole=0 radius=0.25");
}

// A shape in a universe through a collision geometry that lists itself as the shape's owner.
class ZyGeometryInUniverseTest : public ZyTest::CollisionGeometryWorld {
 protected:
  void SetUp() override {
    CollisionGeometryWorld::SetUp();
    ZyCollisionGeometry::setAutomaticGeometryOwnerListMaintenance(true);
    steel = new ZyMaterial;
    steel->setName("steel");
    box = new Zy::ZyBox(1, 1, 1);
    geometry = new ZyCollisionGeometry(box);
    ASSERT_TRUE(universe->addCollisionGeometry(geometry));
  }
  void TearDown() override {
    ZyCollisionGeometry::setAutomaticGeometryOwnerListMaintenance(false);
    CollisionGeometryWorld::TearDown();
  }
  Zy::ZyMaterialTable* table() const { return universe->getRigidBodyResponseModel()->getMaterialTable(); }

  ZySmartPtr<ZyMaterial> steel;
  Zy::ZyBox* box = nullptr;  // held by the geometry
  ZyCollisionGeometry* geometry = nullptr;
};

// The map holds the table's materials. Setting again a material that only this map uses keeps
// it in the table, with its locked pair: the new use is registered before the old one goes.
TEST_F(ZyGeometryInUniverseTest, ResettingTheOnlyUseKeepsTheMaterialAndItsLockedPair) {
  box->createMaterialMap(2, steel);
  ZyMaterial* own = table()->getMaterial("steel");
  ASSERT_NE(own, nullptr);
  EXPECT_NE(own, steel.get());
  EXPECT_EQ(box->getMaterialMap()[0].get(), own);
  EXPECT_EQ(box->getMaterialMap()[1].get(), own);
  Zy::ZyContactMaterial* pair = table()->getContactMaterial(own, own);
  ASSERT_NE(pair, nullptr);
  pair->setRestitution(0.25);
  pair->setLocked(true);
  const size_t id = own->getID();

  const auto expectKept = [&](const char* step) {
    SCOPED_TRACE(step);
    ASSERT_EQ(table()->getMaterial("steel"), own);
    EXPECT_EQ(own->getID(), id);
    Zy::ZyContactMaterial* kept = table()->getContactMaterial(own, own);
    ASSERT_NE(kept, nullptr);
    EXPECT_TRUE(kept->isLocked());
    EXPECT_EQ(kept->getRestitution(), 0.25);
  };
  box->createMaterialMap(1, own);
  expectKept("createMaterialMap");
  EXPECT_TRUE(box->setMaterial(0, own));
  expectKept("setMaterial");
  EXPECT_EQ(box->getMaterialMap()[0].get(), own);

  // The last use gone, the table drops it.
  EXPECT_TRUE(box->setMaterial(0, nullptr));
  EXPECT_EQ(table()->getMaterial("steel"), nullptr);
}

// Leaving the universe takes the map's materials out of the table; entering again puts them
// back, and the entries then hold the table's new material.
TEST_F(ZyGeometryInUniverseTest, ChangingUniverseMovesTheMapsMaterials) {
  box->createMaterialMap(1, steel);
  ASSERT_NE(table()->getMaterial("steel"), nullptr);
  ASSERT_EQ(universe->removeCollisionGeometry(geometry), geometry);
  EXPECT_EQ(table()->getMaterial("steel"), nullptr);
  // Outside a universe the map stores what it is given.
  EXPECT_TRUE(box->setMaterial(0, steel));
  EXPECT_EQ(box->getMaterialMap()[0].get(), steel.get());
  ASSERT_TRUE(universe->addCollisionGeometry(geometry));
  ZyMaterial* own = table()->getMaterial("steel");
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(box->getMaterialMap()[0].get(), own);
}

}  // namespace
