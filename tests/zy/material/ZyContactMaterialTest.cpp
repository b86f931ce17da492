#include <Zy/DumpFileHelper>
#include <Zy/ZyContactMaterial>
#include <Zy/ZyMaterial>
#include <Zy/ZySmartPtr>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "support/DumpText.h"
#include "support/LogCapture.h"

namespace {

using Zy::ZyContactMaterial;
using Zy::ZyMaterialBase;
using Axis = ZyMaterialBase::FrictionAxis;
using Model = ZyMaterialBase::FrictionModel;

constexpr Axis kAxes[] = {ZyMaterialBase::kFrictionAxisLinearPrimary, ZyMaterialBase::kFrictionAxisLinearSecondary,
                          ZyMaterialBase::kFrictionAxisAngularNormal, ZyMaterialBase::kFrictionAxisAngularPrimary,
                          ZyMaterialBase::kFrictionAxisAngularSecondary};

// A bare property block that counts the value-changed calls.
class CountingBlock : public ZyMaterialBase {
 public:
  const char* getClassName() const override { return "CountingBlock"; }
  void updateValue() override { ++updates; }
  int updates = 0;
};

// The per-axis double fields, each by its setter and getter.
struct AxisField {
  const char* name;
  void (ZyMaterialBase::*set)(Axis, double);
  double (ZyMaterialBase::*get)(Axis) const;
};
const AxisField kAxisFields[] = {
    {"box friction force", &ZyMaterialBase::setBoxFrictionForce, &ZyMaterialBase::getBoxFrictionForce},
    {"slip", &ZyMaterialBase::setSlip, &ZyMaterialBase::getSlip},
    {"slide", &ZyMaterialBase::setSlide, &ZyMaterialBase::getSlide},
    {"friction coefficient", &ZyMaterialBase::setFrictionCoefficient, &ZyMaterialBase::getFrictionCoefficient},
    {"static friction scale", &ZyMaterialBase::setStaticFrictionScale, &ZyMaterialBase::getStaticFrictionScale},
};

// A value of its own for each axis.
double valueOn(Axis a) { return 10.0 * static_cast<int>(a) + 1.0; }

// Every value of the block away from its default, and the two contact-row flags flipped.
void setEveryValue(ZyContactMaterial& m) {
  m.setRestitution(0.5);
  m.setRestitutionThreshold(0.25);
  m.setCompliance(1e-6);
  m.setDamping(0.125);
  m.setAdhesiveForce(3.0);
  for (Axis a : kAxes) {
    m.setFrictionModel(a, static_cast<Model>(a));
    for (const AxisField& f : kAxisFields) (m.*f.set)(a, valueOn(a));
  }
  m.setIntegratedSlipDisplacement(true);
  m.setClampFrictionBoundsToEllipse(false);
}

void expectEveryValue(const ZyContactMaterial& m) {
  EXPECT_EQ(m.getRestitution(), 0.5);
  EXPECT_EQ(m.getRestitutionThreshold(), 0.25);
  EXPECT_EQ(m.getCompliance(), 1e-6);
  EXPECT_EQ(m.getDamping(), 0.125);
  EXPECT_EQ(m.getAdhesiveForce(), 3.0);
  for (Axis a : kAxes) {
    EXPECT_EQ(m.getFrictionModel(a), static_cast<Model>(a));
    for (const AxisField& f : kAxisFields) EXPECT_EQ((m.*f.get)(a), valueOn(a)) << f.name << " axis " << a;
  }
  EXPECT_TRUE(m.getIntegratedSlipDisplacement());
  EXPECT_FALSE(m.getClampFrictionBoundsToEllipse());
}

void expectDefaultBlock(const ZyMaterialBase& m) {
  EXPECT_EQ(m.getRestitution(), 0.0);
  EXPECT_EQ(m.getRestitutionThreshold(), 0.001);
  EXPECT_EQ(m.getCompliance(), 0.0);
  EXPECT_EQ(m.getDamping(), 0.0);
  EXPECT_EQ(m.getAdhesiveForce(), 0.0);
  for (Axis a : kAxes) {
    EXPECT_EQ(m.getFrictionModel(a), ZyMaterialBase::kFrictionModelNone);
    EXPECT_EQ(m.getBoxFrictionForce(a), 0.0);
    EXPECT_EQ(m.getSlip(a), 0.0);
    EXPECT_EQ(m.getSlide(a), 0.0);
    EXPECT_EQ(m.getFrictionCoefficient(a), 0.0);
    EXPECT_EQ(m.getStaticFrictionScale(a), 1.0);
  }
  EXPECT_FALSE(m.isCompliant());
}

TEST(ZyContactMaterial, ANewOneHasTheDefaultBlockAndFlags) {
  const ZyContactMaterial m;
  expectDefaultBlock(m);
  EXPECT_FALSE(m.isLocked());
  EXPECT_TRUE(m.getAutomaticLocking());
  EXPECT_FALSE(m.getIntegratedSlipDisplacement());
  EXPECT_TRUE(m.getClampFrictionBoundsToEllipse());
  EXPECT_EQ(m.getMaterial1(), nullptr);
  EXPECT_EQ(m.getMaterial2(), nullptr);
  EXPECT_STREQ(m.getClassName(), "ZyContactMaterial");
  EXPECT_STREQ(m.getName(), "");
}

TEST(ZyContactMaterial, CompliantWhenComplianceOrDampingIsNotZero) {
  struct Case {
    double compliance, damping;
    bool compliant;
  };
  const double nan = std::nan("");
  const Case cases[] = {{0, 0, false}, {0, 0.001, true}, {1e-9, 0, true}, {-0.0, 0, false},
                        {nan, 0, true}, {0, nan, true}};
  for (const Case& k : cases) {
    CountingBlock m;
    m.setCompliance(k.compliance);
    m.setDamping(k.damping);
    EXPECT_EQ(m.isCompliant(), k.compliant) << k.compliance << ", " << k.damping;
  }
}

// Each setter stores its value as given and calls the hook once; the linear axis writes axes 0
// and 1 with one call of the hook and leaves the angular axes alone.
TEST(ZyContactMaterial, PerAxisSettersWriteTheirAxisOrBothLinearAxes) {
  for (const AxisField& f : kAxisFields) {
    SCOPED_TRACE(f.name);
    for (Axis a : kAxes) {
      CountingBlock m;
      const double before = (m.*f.get)(a == 0 ? Axis(1) : Axis(0));
      (m.*f.set)(a, -2.5);
      EXPECT_EQ((m.*f.get)(a), -2.5);
      EXPECT_EQ((m.*f.get)(a == 0 ? Axis(1) : Axis(0)), before);
      EXPECT_EQ(m.updates, 1);
    }
    CountingBlock m;
    const double angular = (m.*f.get)(ZyMaterialBase::kFrictionAxisAngularNormal);
    (m.*f.set)(ZyMaterialBase::kFrictionAxisLinear, 0.5);
    EXPECT_EQ((m.*f.get)(ZyMaterialBase::kFrictionAxisLinearPrimary), 0.5);
    EXPECT_EQ((m.*f.get)(ZyMaterialBase::kFrictionAxisLinearSecondary), 0.5);
    for (int a = 2; a < 5; ++a) EXPECT_EQ((m.*f.get)(Axis(a)), angular);
    EXPECT_EQ(m.updates, 1);
  }
  CountingBlock m;
  m.setFrictionModel(ZyMaterialBase::kFrictionAxisLinear, ZyMaterialBase::kFrictionModelScaledBox);
  EXPECT_EQ(m.getFrictionModel(ZyMaterialBase::kFrictionAxisLinearPrimary), ZyMaterialBase::kFrictionModelScaledBox);
  EXPECT_EQ(m.getFrictionModel(ZyMaterialBase::kFrictionAxisLinearSecondary), ZyMaterialBase::kFrictionModelScaledBox);
  EXPECT_EQ(m.getFrictionModel(ZyMaterialBase::kFrictionAxisAngularNormal), ZyMaterialBase::kFrictionModelNone);
  EXPECT_EQ(m.updates, 1);
}

// An axis that is neither 0 to 4 nor the linear axis, or a model outside 0 to 6: one debug
// message in the setter's name, no byte of the block changes and the hook is not called.
TEST(ZyContactMaterial, AxesAndModelsWithoutMeaningAreRefused) {
  struct Case {
    const char* message;
    std::function<void(ZyMaterialBase&)> set;
  };
  const Case cases[] = {
      {"ZyMaterialBase::setSlip: Axis 5 is not a friction axis.\n", [](ZyMaterialBase& m) { m.setSlip(Axis(5), 1); }},
      {"ZyMaterialBase::setSlide: Axis -1 is not a friction axis.\n", [](ZyMaterialBase& m) { m.setSlide(Axis(-1), 1); }},
      {"ZyMaterialBase::setBoxFrictionForce: Axis 7 is not a friction axis.\n",
       [](ZyMaterialBase& m) { m.setBoxFrictionForce(Axis(7), 1); }},
      {"ZyMaterialBase::setFrictionCoefficient: Axis 5 is not a friction axis.\n",
       [](ZyMaterialBase& m) { m.setFrictionCoefficient(Axis(5), 1); }},
      {"ZyMaterialBase::setStaticFrictionScale: Axis 5 is not a friction axis.\n",
       [](ZyMaterialBase& m) { m.setStaticFrictionScale(Axis(5), 2); }},
      {"ZyMaterialBase::setFrictionModel: Axis 5 is not a friction axis.\n",
       [](ZyMaterialBase& m) { m.setFrictionModel(Axis(5), ZyMaterialBase::kFrictionModelBox); }},
      {"ZyMaterialBase::setFrictionModel: Model 7 is not a friction model.\n",
       [](ZyMaterialBase& m) { m.setFrictionModel(ZyMaterialBase::kFrictionAxisLinear, Model(7)); }},
      {"ZyMaterialBase::setFrictionModel: Model -1 is not a friction model.\n",
       [](ZyMaterialBase& m) { m.setFrictionModel(ZyMaterialBase::kFrictionAxisAngularNormal, Model(-1)); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.message);
    CountingBlock m;
    unsigned char before[sizeof(CountingBlock)];
    std::memcpy(before, static_cast<const void*>(&m), sizeof m);
    ZyTest::LogCapture log;
    k.set(m);
    EXPECT_TRUE(log.contains(k.message, Zy::kLogDebug));
    EXPECT_EQ(log.size(), 1u);
    EXPECT_EQ(std::memcmp(before, static_cast<const void*>(&m), sizeof m), 0);
  }
}

// The linear axis is for setters only; a getter answers the value of no axis.
TEST(ZyContactMaterial, GettersRefuseAnAxisOutsideZeroToFour) {
  ZyContactMaterial m;
  m.setStaticFrictionScale(ZyMaterialBase::kFrictionAxisLinear, 2.0);
  ZyTest::LogCapture log;
  EXPECT_EQ(m.getStaticFrictionScale(ZyMaterialBase::kFrictionAxisLinear), 0.0);
  EXPECT_EQ(m.getFrictionModel(Axis(5)), Model(0));
  EXPECT_TRUE(log.contains("ZyMaterialBase::getStaticFrictionScale: Axis 6 is not a friction axis.\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains("ZyMaterialBase::getFrictionModel: Axis 5 is not a friction axis.\n", Zy::kLogDebug));
  EXPECT_EQ(log.size(), 2u);
}

TEST(ZyContactMaterial, ResetRestoresTheBlockWithoutTheHookOrTheFlags) {
  CountingBlock block;
  block.setCompliance(1.0);
  block.setFrictionModel(ZyMaterialBase::kFrictionAxisLinear, ZyMaterialBase::kFrictionModelBox);
  block.setStaticFrictionScale(ZyMaterialBase::kFrictionAxisAngularSecondary, 3.0);
  block.updates = 0;
  block.reset();
  expectDefaultBlock(block);
  EXPECT_EQ(block.updates, 0);

  ZyContactMaterial m;
  setEveryValue(m);
  m.setAutomaticLocking(false);
  m.reset();
  expectDefaultBlock(m);
  EXPECT_TRUE(m.isLocked());
  EXPECT_FALSE(m.getAutomaticLocking());
  EXPECT_TRUE(m.getIntegratedSlipDisplacement());
}

// With automatic locking, the first value set locks it; without, values leave it unlocked.
TEST(ZyContactMaterial, SettingAValueLocksItUnderAutomaticLocking) {
  ZyContactMaterial locking;
  locking.setFrictionCoefficient(ZyMaterialBase::kFrictionAxisLinear, 0.5);
  EXPECT_TRUE(locking.isLocked());

  ZyContactMaterial free;
  free.setAutomaticLocking(false);
  free.setFrictionCoefficient(ZyMaterialBase::kFrictionAxisLinear, 0.5);
  free.setRestitution(0.2);
  EXPECT_FALSE(free.isLocked());
  // A refused value is no value set.
  ZyContactMaterial refused;
  ZyTest::LogCapture log;
  refused.setSlip(Axis(5), 1.0);
  EXPECT_FALSE(refused.isLocked());
  // The flags of the contact rows are no values of the block.
  refused.setIntegratedSlipDisplacement(true);
  EXPECT_FALSE(refused.isLocked());
}

// copyAllInternal takes everything but the name; operator= keeps the target's automatic
// locking; the copy constructor takes the name and gives a locked copy without automatic
// locking.
TEST(ZyContactMaterial, TheThreeCopiesTakeWhatTheyShould) {
  ZyContactMaterial source;
  source.setName("steel+ice");
  setEveryValue(source);
  source.setAutomaticLocking(false);
  ASSERT_TRUE(source.isLocked());

  ZyContactMaterial all;
  all.setName("copy");
  all.copyAllInternal(source);
  expectEveryValue(all);
  EXPECT_TRUE(all.isLocked());
  EXPECT_FALSE(all.getAutomaticLocking());
  EXPECT_STREQ(all.getName(), "copy");

  ZyContactMaterial assigned;
  assigned = source;
  expectEveryValue(assigned);
  EXPECT_TRUE(assigned.isLocked());
  EXPECT_TRUE(assigned.getAutomaticLocking());
  EXPECT_STREQ(assigned.getName(), "");

  ZyContactMaterial unlocked;  // locked is taken, also when false
  unlocked.setAutomaticLocking(false);
  unlocked.setRestitution(0.75);
  assigned = unlocked;
  EXPECT_FALSE(assigned.isLocked());
  EXPECT_EQ(assigned.getRestitution(), 0.75);

  const ZyContactMaterial copy(source);
  expectEveryValue(copy);
  EXPECT_TRUE(copy.isLocked());
  EXPECT_FALSE(copy.getAutomaticLocking());
  EXPECT_STREQ(copy.getName(), "steel+ice");
  EXPECT_EQ(copy.getMaterial1(), source.getMaterial1());

  ZyContactMaterial self;
  self.setName("self");
  setEveryValue(self);
  const ZyContactMaterial& alias = self;
  self.copyAllInternal(alias);
  self = alias;
  expectEveryValue(self);
  EXPECT_STREQ(self.getName(), "self");
}

// Equal blocks (names included) and equal contact-row flags; locking is not compared, and a
// NaN makes a material unequal to its own copy.
TEST(ZyContactMaterial, EqualityComparesTheBlocksNamesAndRowFlags) {
  ZyContactMaterial a;
  setEveryValue(a);
  ZyContactMaterial b;
  b.setAutomaticLocking(false);
  setEveryValue(b);
  EXPECT_NE(a.isLocked(), b.isLocked());
  EXPECT_TRUE(a == b);

  b.setName("other");
  EXPECT_TRUE(a != b);
  b.setName("");
  b.setClampFrictionBoundsToEllipse(true);
  EXPECT_TRUE(a != b);
  b.setClampFrictionBoundsToEllipse(false);
  b.setSlide(ZyMaterialBase::kFrictionAxisAngularSecondary, 99.0);
  EXPECT_TRUE(a != b);

  ZyContactMaterial nan;
  nan.setDamping(std::nan(""));
  ZyContactMaterial nanCopy;
  nanCopy.copyAllInternal(nan);
  EXPECT_TRUE(nan != nanCopy);
}

// ---- Contact materials made from two materials ----

using Zy::ZyMaterial;
using MaterialPtr = Zy::ZySmartPtr<ZyMaterial>;

MaterialPtr named(const char* name) {
  MaterialPtr m(new ZyMaterial);
  m->setName(name);
  return m;
}

// Materials ice and steel and the contact material made from them, in both dependent lists
// as a table keeps it.
class PairOfMaterials : public ::testing::Test {
 protected:
  void SetUp() override {
    ice->setFrictionModel(ZyMaterialBase::kFrictionAxisLinear, ZyMaterialBase::kFrictionModelScaledBox);
    ice->setFrictionCoefficient(ZyMaterialBase::kFrictionAxisLinear, 0.05);
    steel->setFrictionModel(ZyMaterialBase::kFrictionAxisLinear, ZyMaterialBase::kFrictionModelScaledBox);
    steel->setFrictionCoefficient(ZyMaterialBase::kFrictionAxisLinear, 0.6);
    pair = new ZyContactMaterial(ice, steel);
    ice->_addDependency(pair);
    steel->_addDependency(pair);
  }
  void TearDown() override {
    ice->_removeDependency(pair);
    steel->_removeDependency(pair);
    delete pair;
  }
  double coefficient() const { return pair->getFrictionCoefficient(ZyMaterialBase::kFrictionAxisLinearPrimary); }

  MaterialPtr ice = named("ice");
  MaterialPtr steel = named("steel");
  ZyContactMaterial* pair = nullptr;
};

// Named after both materials and merged at once (scaled box on both: the smaller coefficient),
// unlocked, following its materials.
TEST_F(PairOfMaterials, ItIsNamedAndMergedAtOnce) {
  EXPECT_STREQ(pair->getName(), "ice+steel");
  EXPECT_EQ(pair->getMaterial1(), ice.get());
  EXPECT_EQ(pair->getMaterial2(), steel.get());
  EXPECT_FALSE(pair->isLocked());
  EXPECT_TRUE(pair->getAutomaticLocking());
  EXPECT_FALSE(pair->getIntegratedSlipDisplacement());
  EXPECT_TRUE(pair->getClampFrictionBoundsToEllipse());
  EXPECT_EQ(pair->getFrictionModel(ZyMaterialBase::kFrictionAxisLinearSecondary), ZyMaterialBase::kFrictionModelScaledBox);
  EXPECT_EQ(coefficient(), 0.05);
  steel->setFrictionCoefficient(ZyMaterialBase::kFrictionAxisLinear, 0.01);
  EXPECT_EQ(coefficient(), 0.01);
}

// A value set on it locks it: the materials no longer reach it, until it is unlocked and
// takes the merged values again. A forced update re-merges a locked one and leaves it locked.
TEST_F(PairOfMaterials, ASetValueLocksItUntilItIsUnlocked) {
  pair->setFrictionCoefficient(ZyMaterialBase::kFrictionAxisLinear, 0.3);
  EXPECT_TRUE(pair->isLocked());
  ice->setFrictionCoefficient(ZyMaterialBase::kFrictionAxisLinear, 0.02);
  EXPECT_EQ(coefficient(), 0.3);
  pair->update(false);
  EXPECT_EQ(coefficient(), 0.3);
  pair->update(true);
  EXPECT_EQ(coefficient(), 0.02);
  EXPECT_TRUE(pair->isLocked());
  pair->setFrictionCoefficient(ZyMaterialBase::kFrictionAxisLinear, 0.3);
  pair->setLocked(false);
  EXPECT_FALSE(pair->isLocked());
  EXPECT_EQ(coefficient(), 0.02);
}

// Without automatic locking a set value leaves it unlocked, and the next change of either
// material overwrites it.
TEST_F(PairOfMaterials, WithoutAutomaticLockingTheNextMaterialChangeOverwrites) {
  pair->setAutomaticLocking(false);
  pair->setFrictionCoefficient(ZyMaterialBase::kFrictionAxisLinear, 0.3);
  EXPECT_FALSE(pair->isLocked());
  EXPECT_EQ(coefficient(), 0.3);
  steel->setRestitution(0.1);
  EXPECT_EQ(coefficient(), 0.05);
  EXPECT_FALSE(pair->getAutomaticLocking());
}

// The copy refers to the same materials and is locked without automatic locking; assignment
// keeps the target's automatic locking and materials; equality looks at neither locks nor
// materials.
TEST_F(PairOfMaterials, CopiesAndAssignmentsKeepWhatTheyShould) {
  const ZyContactMaterial copy(*pair);
  EXPECT_TRUE(copy.isLocked());
  EXPECT_FALSE(copy.getAutomaticLocking());
  EXPECT_EQ(copy.getMaterial1(), ice.get());
  EXPECT_EQ(copy.getMaterial2(), steel.get());
  EXPECT_STREQ(copy.getName(), "ice+steel");
  EXPECT_TRUE(copy == *pair);

  const MaterialPtr rock = named("rock");
  ZyContactMaterial target(rock, rock);
  target.setAutomaticLocking(false);
  target = *pair;
  EXPECT_FALSE(target.getAutomaticLocking());
  EXPECT_FALSE(target.isLocked());
  EXPECT_EQ(target.getMaterial1(), rock.get());
  EXPECT_EQ(target.getMaterial2(), rock.get());
  EXPECT_STREQ(target.getName(), "rock+rock");
  EXPECT_EQ(target.getFrictionCoefficient(ZyMaterialBase::kFrictionAxisLinearSecondary), 0.05);
  target.setName("ice+steel");
  EXPECT_TRUE(target == *pair);
}

// Every reference is counted: two on the diagonal, one more per copy, handed over by
// copyAllInternal (the new one taken first), given back by the destructor.
TEST(ZyContactMaterial, ItCountsItsReferencesToTheMaterials) {
  const MaterialPtr a = named("a");
  const MaterialPtr b = named("b");
  {
    const ZyContactMaterial diagonal(a, a);
    EXPECT_EQ(a->getRefCount(), 3);
    ZyContactMaterial ab(a, b);
    EXPECT_EQ(a->getRefCount(), 4);
    EXPECT_EQ(b->getRefCount(), 2);
    const ZyContactMaterial copy(ab);
    EXPECT_EQ(b->getRefCount(), 3);
    ZyContactMaterial taker;
    taker.copyAllInternal(diagonal);
    EXPECT_EQ(a->getRefCount(), 7);
    taker.copyAllInternal(copy);
    EXPECT_EQ(a->getRefCount(), 6);
    EXPECT_EQ(b->getRefCount(), 4);
    ab = diagonal;  // the materials stay
    EXPECT_EQ(ab.getMaterial2(), b.get());
    EXPECT_EQ(b->getRefCount(), 4);
  }
  EXPECT_EQ(a->getRefCount(), 1);
  EXPECT_EQ(b->getRefCount(), 1);

  // A copy keeps its materials alive after the contact material it came from is gone, and lets
  // them go with itself.
  struct Watch : Zy::ZyBase::Subscriber {
    void notify(int, Zy::ZyBase*) override { ++deaths; }
    int deaths = 0;
  } watch;
  auto* lonely = new ZyMaterial;  // owned by the references alone
  lonely->addSubscriber(Zy::ZyBase::kEventDestruction, &watch);
  auto* holder = new ZyContactMaterial(lonely, lonely);
  {
    ZyContactMaterial keeper;
    keeper.copyAllInternal(*holder);
    delete holder;
    EXPECT_EQ(keeper.getMaterial1(), lonely);
    EXPECT_EQ(lonely->getRefCount(), 2);
    EXPECT_EQ(watch.deaths, 0);
  }
  EXPECT_EQ(watch.deaths, 1);
}

// A missing material leaves the defaults and the default name: nothing to merge.
TEST(ZyContactMaterial, WithoutBothMaterialsNothingIsMerged) {
  const MaterialPtr a = named("a");
  a->setRestitution(0.5);
  ZyContactMaterial half(a, nullptr);
  EXPECT_STREQ(half.getName(), "");
  EXPECT_EQ(half.getRestitution(), 0.0);
  EXPECT_EQ(half.getMaterial2(), nullptr);
  half.update(true);
  EXPECT_EQ(half.getRestitution(), 0.0);
  half.setRestitution(0.2);
  half.setLocked(false);
  EXPECT_EQ(half.getRestitution(), 0.2);
}

TEST(ZyContactMaterial, TheDumpAddsTheFourFlagsToTheBlock) {
  ZyContactMaterial m;
  m.setFrictionModel(ZyMaterialBase::kFrictionAxisLinearPrimary, ZyMaterialBase::kFrictionModelBox);
  m.setBoxFrictionForce(ZyMaterialBase::kFrictionAxisLinearPrimary, 12.5);
  const char* const block =
      "Axis kFrictionAxisLinearPrimary: Friction Model Box\n"
      "   max force                        12.5\n"
      "   slip                                  0\n"
      "   slide                                 0\n"
      "   static friction scale                 1\n"
      "restitution                              0\n"
      "velThreshold                         0.001\n"
      "compliance                               0\n"
      "damping                                  0\n"
      "max_adhesive_force                       0\n";
  EXPECT_EQ(ZyTest::dumpText([&](const char* path) { m.dump(path); }),
            std::string(block) +
                "This material is : Locked\n"
                "This material is : Automat Locking\n"
                "Integrated Slip Displacement : Not Activated\n"
                "Clamp Friction Bounds To Ellipse : Activated\n"
                "\n");
  m.setLocked(false);
  m.setAutomaticLocking(false);
  m.setIntegratedSlipDisplacement(true);
  m.setClampFrictionBoundsToEllipse(false);
  EXPECT_EQ(ZyTest::dumpText([&](const char* path) { m.dump(path); }),
            std::string(block) +
                "This material is : Not Locked\n"
                "This material is : Not Automat Locking\n"
                "Integrated Slip Displacement : Activated\n"
                "Clamp Friction Bounds To Ellipse : Not Activated\n"
                "\n");

  // Nothing to write into: no crash, and nothing on the console instead.
  EXPECT_EQ(ZyTest::unopenableDumpConsole([&](const char* path) { m.dump(path); }), "");
  EXPECT_EQ(Zy::DumpFileHelper::sDumpHandler.getReferenceCount(), 0);
}

}  // namespace
