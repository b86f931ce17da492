/*
 * Compares material reference counts before and after a contact is given a contact material, reset
 * or destroyed. The fixture builds a new world, contact and two-material table for each test. The
 * first two tests record counts beforehand and check differences, so they don't depend on how many
 * references the table holds. The last one removes a material from the table and reads it through
 * the contact, where the absolute count matters.
 */
#include <gtest/gtest.h>

#include <Zy/ZyContactMaterial>
#include <Zy/ZyMaterial>
#include <Zy/ZyMaterialTable>

#include "QeldContact.h"
#include "QeldWorld.h"

namespace {

using Zy::ZyMaterialBase;

// A contact's copy of a table's contact material holds its own counted references to the two
// materials: they stay alive while the contact does, and go back when it is reset or destroyed.
class QeldContactMaterials : public ::testing::Test {
 protected:
  void SetUp() override {
    world = QeldWorldCreate(2, 2);
    contact = QeldContactCreate(world);
    rubber = table.registerMaterial("rubber");
    asphalt = table.registerMaterial("asphalt");
    pair = table.getContactMaterial(rubber, asphalt);
    pair->setFrictionModel(ZyMaterialBase::kFrictionAxisLinear, ZyMaterialBase::kFrictionModelScaledBox);
    pair->setFrictionCoefficient(ZyMaterialBase::kFrictionAxisLinear, 0.8);
    pair->setAutomaticLocking(false);
    pair->setIntegratedSlipDisplacement(true);
    pair->setClampFrictionBoundsToEllipse(false);
  }
  // The table is a fixture member, so it is destroyed after this returns and outlasts the world.
  void TearDown() override { QeldWorldDestroy(world); }

  QeldWorld* world = nullptr;
  QeldContact* contact = nullptr;
  Zy::ZyMaterialTable table;
  Zy::ZyMaterial* rubber = nullptr;
  Zy::ZyMaterial* asphalt = nullptr;
  Zy::ZyContactMaterial* pair = nullptr;
};

TEST_F(QeldContactMaterials, TheCopyTakesBlockFlagsAndCountedMaterials) {
  const int rubberCount = rubber->getRefCount();
  const int asphaltCount = asphalt->getRefCount();
  QeldContactSetParams(contact, pair, rubber, asphalt, nullptr, nullptr);
  const Zy::ZyContactMaterial* copy = QeldContactGetParams(contact);
  // The 0.8 was set through kFrictionAxisLinear, so this relies on that setter covering the
  // secondary axis too.
  EXPECT_EQ(copy->getFrictionCoefficient(ZyMaterialBase::kFrictionAxisLinearSecondary), 0.8);
  EXPECT_EQ(copy->isLocked(), pair->isLocked());
  EXPECT_FALSE(copy->getAutomaticLocking());
  EXPECT_TRUE(copy->getIntegratedSlipDisplacement());
  EXPECT_FALSE(copy->getClampFrictionBoundsToEllipse());
  EXPECT_EQ(copy->getMaterial1(), pair->getMaterial1());
  EXPECT_EQ(copy->getMaterial2(), pair->getMaterial2());
  EXPECT_EQ(rubber->getRefCount(), rubberCount + 1);
  EXPECT_EQ(asphalt->getRefCount(), asphaltCount + 1);

  // Setting the same pair again keeps one reference each.
  QeldContactSetParams(contact, pair, rubber, asphalt, nullptr, nullptr);
  // Taking new references without releasing the old ones would give rubberCount + 2 here.
  EXPECT_EQ(rubber->getRefCount(), rubberCount + 1);

  QeldContactDestroy(contact);
  EXPECT_EQ(rubber->getRefCount(), rubberCount);
  EXPECT_EQ(asphalt->getRefCount(), asphaltCount);
}

TEST_F(QeldContactMaterials, ResetGivesTheReferencesBack) {
  const int rubberCount = rubber->getRefCount();
  QeldContactSetParams(contact, pair, rubber, asphalt, nullptr, nullptr);
  QeldContactReset(contact);
  EXPECT_EQ(rubber->getRefCount(), rubberCount);
  // The parameters stay readable after a reset, with the material pointer cleared.
  EXPECT_EQ(QeldContactGetParams(contact)->getMaterial1(), nullptr);
}

// A material the table dropped lives on in the contacts made from it.
TEST_F(QeldContactMaterials, AMaterialOutlivesItsTableInAContact) {
  QeldContactSetParams(contact, table.getContactMaterial(rubber, rubber), rubber, rubber, nullptr, nullptr);
  ASSERT_TRUE(table.removeMaterial(rubber));
  const Zy::ZyMaterial* kept = QeldContactGetParams(contact)->getMaterial1();
  ASSERT_EQ(kept, rubber);
  EXPECT_STREQ(kept->getName(), "rubber");
  // Rubber fills both material slots, so the contact accounts for 1 + 1 = 2 and the table for
  // none.
  EXPECT_EQ(kept->getRefCount(), 2);
  // This gives up the last two references, so neither kept nor rubber may be used afterwards.
  QeldContactDestroy(contact);
}

}  // namespace
