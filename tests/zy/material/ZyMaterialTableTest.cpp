#include <Zy/DumpFileHelper>
#include <Zy/ZyContactMaterial>
#include <Zy/ZyMaterial>
#include <Zy/ZyMaterialTable>
#include <Zy/ZySmartPtr>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "support/DumpText.h"
#include "support/LogCapture.h"

namespace {

using Zy::ZyContactMaterial;
using Zy::ZyMaterial;
using Zy::ZyMaterialBase;
using Zy::ZyMaterialTable;
using Axis = ZyMaterialBase::FrictionAxis;
using Model = ZyMaterialBase::FrictionModel;
using MaterialPtr = Zy::ZySmartPtr<ZyMaterial>;

constexpr Axis kPrimary = ZyMaterialBase::kFrictionAxisLinearPrimary;
constexpr Axis kLinear = ZyMaterialBase::kFrictionAxisLinear;

bool dependsOn(const ZyMaterial* m, const ZyContactMaterial* cm) {
  return std::find(m->getDependencies().begin(), m->getDependencies().end(), cm) != m->getDependencies().end();
}

// What holds between the operations: IDs are indices; entry (i, j) is the one of (j, i), made
// from material i and material j and in both their dependent lists, which hold nothing else.
void expectConsistent(const ZyMaterialTable& t) {
  const size_t n = t.getMaterialCount();
  for (size_t i = 0; i < n; ++i) {
    EXPECT_EQ(t.getMaterial(i)->getID(), i);
    EXPECT_EQ(t.getMaterial(i)->getDependencies().size(), n) << "material " << i;
    for (size_t j = i; j < n; ++j) {
      const ZyContactMaterial* cm = t.getContactMaterial(i, j);
      ASSERT_NE(cm, nullptr) << i << "," << j;
      EXPECT_EQ(t.getContactMaterial(j, i), cm);
      EXPECT_EQ(cm->getMaterial1(), t.getMaterial(i)) << i << "," << j;
      EXPECT_EQ(cm->getMaterial2(), t.getMaterial(j)) << i << "," << j;
      EXPECT_TRUE(dependsOn(t.getMaterial(i), cm) && dependsOn(t.getMaterial(j), cm)) << i << "," << j;
    }
  }
}

// The same value down to the sign of a zero, or both NaN: ties of 0 and -0 tell which side won.
bool sameValue(double a, double b) {
  return (a == b && std::signbit(a) == std::signbit(b)) || (std::isnan(a) && std::isnan(b));
}

ZyMaterial named(const char* name) {
  ZyMaterial m;
  m.setName(name);
  return m;
}

// ---- A new table, registration ----

TEST(ZyMaterialTable, ANewTableHoldsTheDefaultMaterialAndItsPair) {
  const ZyMaterialTable t;
  ASSERT_EQ(t.getMaterialCount(), 1u);
  const ZyMaterial* def = t.getMaterial(size_t(0));
  EXPECT_STREQ(def->getName(), "default");
  EXPECT_EQ(t.getMaterial("default"), def);
  const ZyContactMaterial* pair = t.getContactMaterial(nullptr, nullptr);
  ASSERT_NE(pair, nullptr);
  EXPECT_EQ(pair, t.getContactMaterial(size_t(0), size_t(0)));
  EXPECT_STREQ(pair->getName(), "default+default");
  EXPECT_FALSE(pair->isLocked());
  EXPECT_FALSE(pair->isCompliant());
  EXPECT_EQ(pair->getRestitution(), 0.0);
  for (int a = 0; a < ZyMaterialBase::kFrictionAxisCount; ++a)
    EXPECT_EQ(pair->getFrictionModel(Axis(a)), ZyMaterialBase::kFrictionModelNone);
  expectConsistent(t);
}

// A new name adds one row: its pairs with every earlier material and with itself.
TEST(ZyMaterialTable, RegisteringANewNameAddsARow) {
  ZyMaterialTable t;
  ZyMaterial* rock = t.registerMaterial("rock");
  ASSERT_NE(rock, nullptr);
  EXPECT_EQ(rock->getID(), 1u);
  EXPECT_EQ(t.getMaterialCount(), 2u);
  EXPECT_STREQ(t.getContactMaterial(size_t(0), size_t(1))->getName(), "default+rock");
  EXPECT_STREQ(t.getContactMaterial(size_t(1), size_t(1))->getName(), "rock+rock");
  EXPECT_EQ(t.registerMaterial("rock"), rock);
  expectConsistent(t);
}

// By name a new material starts from "default"; an existing name keeps the table's values;
// the caller's object never enters the table.
TEST(ZyMaterialTable, RegistrationReturnsTheTablesOwnMaterial) {
  ZyMaterialTable t;
  t.getMaterial(size_t(0))->setRestitution(0.3);
  ZyMaterial* ice = t.registerMaterial("ice");
  EXPECT_EQ(ice->getRestitution(), 0.3);

  ZyMaterial otherIce = named("ice");
  otherIce.setRestitution(0.9);
  EXPECT_EQ(t.registerMaterial(&otherIce), ice);
  EXPECT_EQ(ice->getRestitution(), 0.3);
  EXPECT_EQ(t.registerMaterial(ice), ice);

  ZyMaterial foam = named("foam");
  foam.setCompliance(1e-3);
  foam.setRestitution(0.2);
  ZyMaterial* registered = t.registerMaterial(&foam);
  ASSERT_NE(registered, nullptr);
  EXPECT_NE(registered, &foam);
  EXPECT_EQ(foam.getID(), ZyMaterial::INVALID_INDEX);
  EXPECT_EQ(registered->getID(), 2u);
  EXPECT_TRUE(*registered == foam);
  EXPECT_EQ(t.registerMaterial(&foam), registered);
  // Softer than "default": its pair with it takes the foam's normal response.
  const ZyContactMaterial* pair = t.getContactMaterial(t.getMaterial(size_t(0)), registered);
  EXPECT_EQ(pair->getCompliance(), 1e-3);
  EXPECT_EQ(pair->getRestitution(), 0.2);
  expectConsistent(t);

  ZyTest::LogCapture log;
  EXPECT_EQ(t.registerMaterial(static_cast<const ZyMaterial*>(nullptr)), nullptr);
  EXPECT_EQ(t.registerMaterial(static_cast<const char*>(nullptr)), nullptr);
  EXPECT_TRUE(log.contains("ZyMaterialTable::registerMaterial: Material is null.\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains("ZyMaterialTable::registerMaterial: Name is null.\n", Zy::kLogDebug));
  EXPECT_EQ(t.getMaterialCount(), 3u);
}

// ---- The default merge ----

// Two materials a (first) and b and the contact material the merge fills.
class Merge : public ::testing::Test {
 protected:
  void merge() { ZyMaterialTable::defaultMergeMaterialFn(a, b, &cm); }
  ZyMaterial a = named("a");
  ZyMaterial b = named("b");
  ZyContactMaterial cm;
};

// The softer material gives restitution, threshold, compliance and damping: a only when
// strictly more compliant, so a tie or a NaN gives b's.
TEST_F(Merge, TheSofterMaterialGivesTheNormalResponse) {
  struct Case {
    double complianceA, complianceB;
    bool fromA;
  };
  const double nan = std::nan("");
  const Case cases[] = {{1e-4, 1e-6, true}, {1e-6, 1e-4, false}, {1e-5, 1e-5, false}, {nan, 1e-6, false},
                        {1e-6, nan, false}};
  for (const Case& k : cases) {
    a.setRestitution(0.1), a.setRestitutionThreshold(0.01), a.setDamping(0.2), a.setCompliance(k.complianceA);
    b.setRestitution(0.7), b.setRestitutionThreshold(0.02), b.setDamping(0.4), b.setCompliance(k.complianceB);
    merge();
    const ZyMaterial& softer = k.fromA ? a : b;
    SCOPED_TRACE(testing::Message() << k.complianceA << " vs " << k.complianceB);
    EXPECT_EQ(cm.getRestitution(), softer.getRestitution());
    EXPECT_EQ(cm.getRestitutionThreshold(), softer.getRestitutionThreshold());
    EXPECT_EQ(cm.getDamping(), softer.getDamping());
    EXPECT_TRUE(sameValue(cm.getCompliance(), softer.getCompliance()));
  }
}

// One model on both: the smaller coefficient, box force and static scale, the larger slip,
// slide and adhesion. A tie or a NaN on either side gives a's value.
TEST_F(Merge, OneModelTakesTheSmallerBoundsAndTheLargerSlips) {
  struct Field {
    const char* name;
    void (ZyMaterialBase::*set)(Axis, double);
    double (ZyMaterialBase::*get)(Axis) const;
    bool larger;
  };
  const Field fields[] = {
      {"coefficient", &ZyMaterialBase::setFrictionCoefficient, &ZyMaterialBase::getFrictionCoefficient, false},
      {"box force", &ZyMaterialBase::setBoxFrictionForce, &ZyMaterialBase::getBoxFrictionForce, false},
      {"static scale", &ZyMaterialBase::setStaticFrictionScale, &ZyMaterialBase::getStaticFrictionScale, false},
      {"slip", &ZyMaterialBase::setSlip, &ZyMaterialBase::getSlip, true},
      {"slide", &ZyMaterialBase::setSlide, &ZyMaterialBase::getSlide, true},
  };
  struct Case {
    double valueA, valueB;
    bool smallerIsA, largerIsA;
  };
  const double nan = std::nan("");
  const Case cases[] = {{1, 2, true, false}, {3, 2, false, true}, {0.0, -0.0, true, true}, {-0.0, 0.0, true, true},
                        {nan, 2, true, true}, {2, nan, true, true}};
  a.setFrictionModel(kLinear, ZyMaterialBase::kFrictionModelScaledBox);
  b.setFrictionModel(kLinear, ZyMaterialBase::kFrictionModelScaledBox);
  for (const Field& f : fields)
    for (const Case& k : cases) {
      SCOPED_TRACE(testing::Message() << f.name << ": " << k.valueA << " vs " << k.valueB);
      (a.*f.set)(kPrimary, k.valueA);
      (b.*f.set)(kPrimary, k.valueB);
      merge();
      const bool fromA = f.larger ? k.largerIsA : k.smallerIsA;
      const double expected = fromA ? k.valueA : k.valueB;
      EXPECT_TRUE(sameValue((cm.*f.get)(kPrimary), expected)) << (cm.*f.get)(kPrimary);
      EXPECT_EQ(cm.getFrictionModel(kPrimary), ZyMaterialBase::kFrictionModelScaledBox);
    }
  for (const Case& k : cases) {
    a.setAdhesiveForce(k.valueA);
    b.setAdhesiveForce(k.valueB);
    merge();
    const double expected = k.largerIsA ? k.valueA : k.valueB;
    EXPECT_TRUE(sameValue(cm.getAdhesiveForce(), expected)) << k.valueA << " vs " << k.valueB;
  }
}

// Two models: the one of higher priority (none 6, proportional low 5, proportional high 4,
// scaled box 3, scaled box fast 2, box 1, neutral 0) with that material's four values; slide
// is the larger anyway.
TEST_F(Merge, TheModelOfHigherPriorityBringsItsValues) {
  struct Case {
    Model modelA, modelB, merged;
  };
  using M = ZyMaterialBase;
  const Case cases[] = {
      {M::kFrictionModelBoxProportionalLow, M::kFrictionModelScaledBox, M::kFrictionModelBoxProportionalLow},
      {M::kFrictionModelScaledBox, M::kFrictionModelBoxProportionalLow, M::kFrictionModelBoxProportionalLow},
      {M::kFrictionModelBoxProportionalHigh, M::kFrictionModelBoxProportionalLow, M::kFrictionModelBoxProportionalLow},
      {M::kFrictionModelBoxProportionalHigh, M::kFrictionModelScaledBox, M::kFrictionModelBoxProportionalHigh},
      {M::kFrictionModelScaledBoxFast, M::kFrictionModelBox, M::kFrictionModelScaledBoxFast},
      {M::kFrictionModelScaledBox, M::kFrictionModelScaledBoxFast, M::kFrictionModelScaledBox},
      {M::kFrictionModelBox, M::kFrictionModelNone, M::kFrictionModelNone},
      {M::kFrictionModelNone, M::kFrictionModelBoxProportionalLow, M::kFrictionModelNone},
      {M::kFrictionModelNeutral, M::kFrictionModelScaledBox, M::kFrictionModelScaledBox},
      {M::kFrictionModelBox, M::kFrictionModelNeutral, M::kFrictionModelBox},
  };
  a.setFrictionCoefficient(kPrimary, 0.2), a.setBoxFrictionForce(kPrimary, 10), a.setSlip(kPrimary, 0.01);
  a.setStaticFrictionScale(kPrimary, 1.5), a.setSlide(kPrimary, 0.5);
  b.setFrictionCoefficient(kPrimary, 0.8), b.setBoxFrictionForce(kPrimary, 5), b.setSlip(kPrimary, 0.03);
  b.setStaticFrictionScale(kPrimary, 1.1), b.setSlide(kPrimary, 2.0);
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.modelA << " vs " << k.modelB);
    a.setFrictionModel(kPrimary, k.modelA);
    b.setFrictionModel(kPrimary, k.modelB);
    merge();
    const ZyMaterial& winner = k.merged == k.modelA ? a : b;
    EXPECT_EQ(cm.getFrictionModel(kPrimary), k.merged);
    EXPECT_EQ(cm.getFrictionCoefficient(kPrimary), winner.getFrictionCoefficient(kPrimary));
    EXPECT_EQ(cm.getBoxFrictionForce(kPrimary), winner.getBoxFrictionForce(kPrimary));
    EXPECT_EQ(cm.getSlip(kPrimary), winner.getSlip(kPrimary));
    EXPECT_EQ(cm.getStaticFrictionScale(kPrimary), winner.getStaticFrictionScale(kPrimary));
    EXPECT_EQ(cm.getSlide(kPrimary), 2.0);
  }
  // Each axis merges on its own: the other axes kept their frictionless defaults.
  EXPECT_EQ(cm.getFrictionModel(ZyMaterialBase::kFrictionAxisAngularSecondary), ZyMaterialBase::kFrictionModelNone);
}

// The larger vote decides, and only Activated integrates: Never beats it.
TEST_F(Merge, TheLargerVoteOnIntegratedSlipDisplacementDecides) {
  using V = ZyMaterial;
  struct Case {
    V::IntegratedSlipDisplacement voteA, voteB;
    bool integrates;
  };
  const Case cases[] = {
      {V::kIntegratedSlipDisplacementActivated, V::kIntegratedSlipDisplacementNever, false},
      {V::kIntegratedSlipDisplacementNever, V::kIntegratedSlipDisplacementActivated, false},
      {V::kIntegratedSlipDisplacementActivated, V::kIntegratedSlipDisplacementNeutral, true},
      {V::kIntegratedSlipDisplacementDeactivated, V::kIntegratedSlipDisplacementActivated, true},
      {V::kIntegratedSlipDisplacementDeactivated, V::kIntegratedSlipDisplacementNeutral, false},
  };
  for (const Case& k : cases) {
    a.setIntegratedSlipDisplacement(k.voteA);
    b.setIntegratedSlipDisplacement(k.voteB);
    cm.setIntegratedSlipDisplacement(!k.integrates);
    merge();
    EXPECT_EQ(cm.getIntegratedSlipDisplacement(), k.integrates) << k.voteA << " vs " << k.voteB;
  }
}

TEST(ZyMaterialTable, ANullMergeFunctionKeepsTheCurrentOne) {
  // Puts the default merge back whatever the test does.
  struct Restore {
    ~Restore() { ZyMaterialTable::setMergeMaterialFn(&ZyMaterialTable::defaultMergeMaterialFn); }
  } restore;
  static int calls = 0;
  const ZyMaterialTable::MergeMaterialFn counting = [](const ZyMaterial&, const ZyMaterial&, ZyContactMaterial*) {
    ++calls;
  };
  ZyMaterialTable::setMergeMaterialFn(counting);
  ZyMaterialTable::setMergeMaterialFn(nullptr);
  EXPECT_EQ(ZyMaterialTable::getMergeMaterialFn(), counting);
  ZyMaterialTable t;        // the pair of "default"
  t.registerMaterial("sand");  // two new pairs
  EXPECT_EQ(calls, 3);
}

// ---- Entries ----

// A value set on an entry locks it against changes of its materials; unlocking re-merges.
TEST(ZyMaterialTable, ALockedPairKeepsItsValues) {
  ZyMaterialTable t;
  ZyMaterial* def = t.getMaterial(size_t(0));
  ZyMaterial* steel = t.registerMaterial("steel");
  def->setFrictionModel(kLinear, ZyMaterialBase::kFrictionModelScaledBox);
  steel->setFrictionModel(kLinear, ZyMaterialBase::kFrictionModelScaledBox);
  steel->setFrictionCoefficient(kLinear, 0.4);
  ZyContactMaterial* pair = t.getContactMaterial(def, steel);
  pair->setFrictionCoefficient(kLinear, 0.9);
  EXPECT_TRUE(pair->isLocked());
  def->setFrictionCoefficient(kLinear, 0.6);
  EXPECT_EQ(pair->getFrictionCoefficient(kPrimary), 0.9);
  EXPECT_EQ(t.getContactMaterial(steel, steel)->getFrictionCoefficient(kPrimary), 0.4);
  pair->setLocked(false);
  EXPECT_EQ(pair->getFrictionCoefficient(kPrimary), 0.4);
}

// The entry takes the values and the locked flag; its name, materials and automatic locking
// stay.
TEST(ZyMaterialTable, SetContactMaterialAssignsValuesNotIdentity) {
  for (bool locked : {true, false}) {
    SCOPED_TRACE(locked);
    ZyMaterialTable t;
    ZyMaterial* def = t.getMaterial(size_t(0));
    ZyMaterial* steel = t.registerMaterial("steel");
    ZyContactMaterial mine;
    mine.setName("mine");
    mine.setAutomaticLocking(false);
    mine.setFrictionCoefficient(kLinear, 0.9);
    mine.setLocked(locked);
    mine.setClampFrictionBoundsToEllipse(false);
    ASSERT_TRUE(t.setContactMaterial(steel, def, mine));
    const ZyContactMaterial* entry = t.getContactMaterial(def, steel);
    EXPECT_EQ(entry->getFrictionCoefficient(kPrimary), 0.9);
    EXPECT_FALSE(entry->getClampFrictionBoundsToEllipse());
    EXPECT_EQ(entry->isLocked(), locked);
    EXPECT_TRUE(entry->getAutomaticLocking());
    EXPECT_STREQ(entry->getName(), "default+steel");
    EXPECT_EQ(entry->getMaterial1(), def);
    EXPECT_EQ(entry->getMaterial2(), steel);
  }
  ZyMaterialTable t;
  const ZyMaterial outside = named("outside");
  ZyTest::LogCapture log;
  EXPECT_FALSE(t.setContactMaterial(nullptr, t.getMaterial(size_t(0)), ZyContactMaterial()));
  EXPECT_FALSE(t.setContactMaterial(&outside, t.getMaterial(size_t(0)), ZyContactMaterial()));
  EXPECT_TRUE(log.contains("ZyMaterialTable::setContactMaterial: Material is null.\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains(
      "ZyMaterialTable::setContactMaterial: Materials \"outside\" and \"default\" are not both in the table.\n",
      Zy::kLogDebug));
}

// An ID beyond the count stands for material 0 in lookups by material and by ID of a material;
// the lookup of a pair by IDs gives null instead.
TEST(ZyMaterialTable, LookupsOutsideTheTable) {
  ZyMaterialTable t;
  ZyMaterial* a = t.registerMaterial("a");
  t.registerMaterial("b");
  EXPECT_EQ(t.getMaterial(99), t.getMaterial(size_t(0)));
  EXPECT_EQ(t.getContactMaterial(99, 0), nullptr);
  EXPECT_EQ(t.getContactMaterial(0, 3), nullptr);
  const ZyMaterial outside = named("b");
  EXPECT_EQ(t.getContactMaterial(&outside, a), t.getContactMaterial(size_t(0), size_t(1)));
  EXPECT_EQ(t.getMaterial("c"), nullptr);
  t.getMaterial(2)->setName("a");
  EXPECT_EQ(t.getMaterial("a"), a);  // the first of a name
}

// ---- Removal and clearing ----

// Material 0, a material in use or one of another table stays; a free one goes, and the later
// IDs and the entries of the remaining pairs move down with their objects.
TEST(ZyMaterialTable, RemoveMaterialDropsOnlyAFreeMaterialOfItsOwn) {
  ZyMaterialTable t;
  const MaterialPtr a = t.registerMaterial("a");
  ZyMaterial* b = t.registerMaterial("b");
  ZyMaterialTable other;
  ZyMaterial* stranger = other.registerMaterial("a");
  Zy::ZyBase user;
  a->registerUsage(&user);
  const ZyContactMaterial* kept[] = {t.getContactMaterial(size_t(0), size_t(0)), t.getContactMaterial(0, 2), t.getContactMaterial(2, 2)};

  ZyTest::LogCapture log;
  for (ZyMaterial* refused : {t.getMaterial(size_t(0)), a.get(), stranger, static_cast<ZyMaterial*>(nullptr)}) {
    EXPECT_FALSE(t.removeMaterial(refused));
    EXPECT_EQ(t.getMaterialCount(), 3u);
    EXPECT_EQ(t.getMaterial(1), a.get());
  }
  EXPECT_TRUE(log.contains("ZyMaterialTable::removeMaterial: Material is null.\n", Zy::kLogDebug));
  EXPECT_EQ(log.size(), 1u);
  expectConsistent(t);

  a->unregisterUsage(&user);
  ASSERT_TRUE(t.removeMaterial(a));
  EXPECT_EQ(t.getMaterialCount(), 2u);
  EXPECT_EQ(b->getID(), 1u);
  EXPECT_EQ(t.getMaterial(1), b);
  EXPECT_EQ(t.getContactMaterial(size_t(0), size_t(0)), kept[0]);
  EXPECT_EQ(t.getContactMaterial(0, 1), kept[1]);
  EXPECT_EQ(t.getContactMaterial(1, 1), kept[2]);
  EXPECT_EQ(a->getID(), ZyMaterial::INVALID_INDEX);
  EXPECT_TRUE(a->getDependencies().empty());
  EXPECT_EQ(a->getRefCount(), 1);
  expectConsistent(t);
}

// A material in use waits at INVALID_INDEX; registering its name again brings that object back
// with the registered values. A waiting material whose users are gone is let go.
TEST(ZyMaterialTable, ClearKeepsMaterialsInUseForTheirName) {
  ZyMaterialTable t;
  const MaterialPtr rock = t.registerMaterial("rock");
  const MaterialPtr sand = t.registerMaterial("sand");
  Zy::ZyBase geometry;
  auto* shortLived = new Zy::ZyBase;
  rock->registerUsage(&geometry);
  sand->registerUsage(shortLived);
  const MaterialPtr oldDefault = t.getMaterial(size_t(0));

  t.clear(true);
  EXPECT_EQ(t.getMaterialCount(), 1u);
  EXPECT_EQ(rock->getID(), ZyMaterial::INVALID_INDEX);
  EXPECT_EQ(t.getMaterial("rock"), nullptr);
  EXPECT_TRUE(rock->getDependencies().empty());
  EXPECT_NE(t.getMaterial(size_t(0)), oldDefault.get());
  EXPECT_EQ(oldDefault->getID(), ZyMaterial::INVALID_INDEX);
  expectConsistent(t);

  delete shortLived;
  ZyMaterial newRock = named("rock");
  newRock.setRestitution(0.5);
  EXPECT_EQ(t.registerMaterial(&newRock), rock.get());
  EXPECT_EQ(rock->getRestitution(), 0.5);
  EXPECT_EQ(rock->getID(), 1u);
  EXPECT_NE(t.registerMaterial("sand"), sand.get());
  expectConsistent(t);
}

// Without material 0 there is nothing to stand in for a missing material.
TEST(ZyMaterialTable, AnEmptyTableFindsNothing) {
  ZyMaterialTable t;
  t.clear(false);
  EXPECT_EQ(t.getMaterialCount(), 0u);
  EXPECT_EQ(t.getMaterial(size_t(0)), nullptr);
  EXPECT_EQ(t.getMaterial("default"), nullptr);
  EXPECT_EQ(t.getContactMaterial(size_t(0), size_t(0)), nullptr);
  ZyTest::LogCapture log;
  EXPECT_EQ(t.getContactMaterial(nullptr, nullptr), nullptr);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log.entries()[0].level, Zy::kLogError);
  EXPECT_NE(log.entries()[0].text.find("Invalid materials."), std::string::npos) << log.entries()[0].text;

  ZyMaterial* first = t.registerMaterial("first");
  EXPECT_EQ(first->getID(), 0u);
  EXPECT_EQ(first->getRestitutionThreshold(), 0.001);
  expectConsistent(t);
}

// The table lets go of its materials and contact materials; a material kept outside survives
// with no dependents left.
TEST(ZyMaterialTable, DestructionReleasesEverything) {
  MaterialPtr kept;
  MaterialPtr waiting;
  Zy::ZyBase user;
  {
    ZyMaterialTable t;
    kept = t.registerMaterial("kept");
    waiting = t.registerMaterial("waiting");
    waiting->registerUsage(&user);
    t.clear(true);
    kept = t.registerMaterial("kept");
    EXPECT_EQ(kept->getRefCount(), 5);  // the table, its pair with default, twice its own pair, us
  }
  EXPECT_EQ(kept->getRefCount(), 1);
  EXPECT_TRUE(kept->getDependencies().empty());
  EXPECT_EQ(waiting->getRefCount(), 1);
}

// ---- Copies ----

// {default, steel} with (0, 1) locked at coefficient 0.9.
class SteelTable : public ::testing::Test {
 protected:
  void SetUp() override {
    steel = source.registerMaterial("steel");
    steel->setFrictionModel(kLinear, ZyMaterialBase::kFrictionModelScaledBox);
    steel->setFrictionCoefficient(kLinear, 0.4);
    source.getContactMaterial(0, 1)->setFrictionCoefficient(kLinear, 0.9);
  }
  ZyMaterialTable source;
  ZyMaterial* steel = nullptr;
};

TEST_F(SteelTable, AssignmentCopiesMaterialsAndEntriesWithTheirLocks) {
  ZyMaterialTable copy;
  copy.registerMaterial("rubber");
  copy = source;
  ASSERT_EQ(copy.getMaterialCount(), 2u);
  for (size_t id : {0, 1}) {
    EXPECT_NE(copy.getMaterial(id), source.getMaterial(id));
    EXPECT_TRUE(*copy.getMaterial(id) == *source.getMaterial(id));
  }
  EXPECT_TRUE(copy.getContactMaterial(0, 1)->isLocked());
  EXPECT_EQ(copy.getContactMaterial(0, 1)->getFrictionCoefficient(kPrimary), 0.9);
  EXPECT_FALSE(copy.getContactMaterial(1, 1)->isLocked());
  EXPECT_EQ(copy.getContactMaterial(1, 1)->getFrictionCoefficient(kPrimary), 0.4);
  expectConsistent(copy);

  const ZyMaterialTable constructed(source);
  EXPECT_TRUE(constructed.getContactMaterial(0, 1)->isLocked());
  expectConsistent(constructed);

  // Two materials of one name collapse into one; a placeholder fills the slot.
  source.registerMaterial("iron")->setName("steel");
  copy = source;
  ASSERT_EQ(copy.getMaterialCount(), 3u);
  EXPECT_STREQ(copy.getMaterial(2)->getName(), "Material (2)");
  expectConsistent(copy);
}

// Materials are taken by name with the other's values; a pair locked in either table takes the
// other's entry; the other pairs keep this table's merge.
TEST_F(SteelTable, MergeTakesMaterialsByNameAndLockedPairs) {
  ZyMaterialTable target;
  ZyMaterial* rubber = target.registerMaterial("rubber");
  rubber->setFrictionModel(kLinear, ZyMaterialBase::kFrictionModelScaledBox);
  ZyContactMaterial* defaultDefault = target.getContactMaterial(size_t(0), size_t(0));
  defaultDefault->setRestitution(0.7);  // locked here, not in the source
  // Unlocked in the source with a value of its own, so taking it would show.
  ZyContactMaterial* sourceSteelSteel = source.getContactMaterial(1, 1);
  sourceSteelSteel->setAutomaticLocking(false);
  sourceSteelSteel->setFrictionCoefficient(kLinear, 0.77);
  ASSERT_FALSE(sourceSteelSteel->isLocked());
  ASSERT_EQ(sourceSteelSteel->getFrictionCoefficient(kPrimary), 0.77);
  target.merge(source);
  EXPECT_FALSE(defaultDefault->isLocked());
  EXPECT_EQ(defaultDefault->getRestitution(), 0.0);
  ASSERT_EQ(target.getMaterialCount(), 3u);
  ZyMaterial* ownSteel = target.getMaterial("steel");
  ASSERT_NE(ownSteel, nullptr);
  EXPECT_EQ(ownSteel->getID(), 2u);
  EXPECT_EQ(ownSteel->getFrictionCoefficient(kPrimary), 0.4);
  const ZyContactMaterial* defaultSteel = target.getContactMaterial(target.getMaterial(size_t(0)), ownSteel);
  EXPECT_TRUE(defaultSteel->isLocked());
  EXPECT_EQ(defaultSteel->getFrictionCoefficient(kPrimary), 0.9);
  const ZyContactMaterial* steelSteel = target.getContactMaterial(ownSteel, ownSteel);
  EXPECT_FALSE(steelSteel->isLocked());
  EXPECT_EQ(steelSteel->getFrictionCoefficient(kPrimary), 0.4);
  // This table's merge: scaled box against scaled box with coefficient 0.
  EXPECT_EQ(target.getContactMaterial(rubber, ownSteel)->getFrictionCoefficient(kPrimary), 0.0);
  expectConsistent(target);
}

// ---- Dump ----

TEST(ZyMaterialTable, ANewTableDumpsItsDefaultMaterialAndPair) {
  const char* const scalars =
      "restitution                              0\n"
      "velThreshold                         0.001\n"
      "compliance                               0\n"
      "damping                                  0\n"
      "max_adhesive_force                       0\n";
  const std::string expected = std::string("====== Beginning the material table ========= \n\n") +
                               "Number of registered material 1\n\n" +
                               "Name:                        default\t\t ID =     0\n\n" + scalars +
                               "integrated displacement: \t Neutral \n\n" + "\n\n" +
                               "====== Material table Entries ========= \n\n" + "\n\n" +
                               "\nentry (  0,   0)             default      default     :\n" + scalars +
                               "This material is : Not Locked\n" + "This material is : Automat Locking\n" +
                               "Integrated Slip Displacement : Not Activated\n" +
                               "Clamp Friction Bounds To Ellipse : Activated\n" + "\n";
  const ZyMaterialTable t;
  EXPECT_EQ(ZyTest::dumpText([&](const char* path) { t.dump(path); }), expected);

  EXPECT_EQ(ZyTest::unopenableDumpConsole([&](const char* path) { t.dump(path); }), "");
  EXPECT_EQ(Zy::DumpFileHelper::sDumpHandler.getReferenceCount(), 0);
}

TEST(ZyMaterialTable, TheDumpListsEveryPairInRowOrder) {
  ZyMaterialTable t;
  t.registerMaterial("ice");
  const std::string text = ZyTest::dumpText([&](const char* path) { t.dump(path); });
  const size_t d = text.find("\nentry (  0,   0)             default      default     :\n");
  const size_t di = text.find("\nentry (  0,   1)             default      ice         :\n");
  const size_t ii = text.find("\nentry (  1,   1)             ice          ice         :\n");
  EXPECT_NE(d, std::string::npos);
  EXPECT_LT(d, di);
  EXPECT_LT(di, ii);
  EXPECT_NE(ii, std::string::npos);
  EXPECT_NE(text.find("Name:                            ice\t\t ID =     1\n\n"), std::string::npos);
}

}  // namespace
