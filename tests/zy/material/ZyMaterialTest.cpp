/*
 * Checks a material's values, copies, usage counts and printed text, and how its changes reach the
 * contact materials built from it. A setter on the material ends in an update call, which
 * re-merges the contact materials in its dependency list, so tests change the material and read
 * the result from the contact material. That list is filled with raw pointers, which are taken out
 * again before the contact material is deleted. The dump tests compare against one shared default
 * text and put the expected friction axis block in front of it.
 */
#include <Zy/DumpFileHelper>
#include <Zy/ZyContactMaterial>
#include <Zy/ZyMaterial>
#include <Zy/ZySmartPtr>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>

#include "support/DumpText.h"
#include "support/LogCapture.h"
#include "support/RefusalTable.h"

namespace {

using Zy::ZyContactMaterial;
using Zy::ZyMaterial;
using Zy::ZyMaterialBase;
using Axis = ZyMaterialBase::FrictionAxis;
using Model = ZyMaterialBase::FrictionModel;
using Vote = ZyMaterial::IntegratedSlipDisplacement;

// Counts the value-changed calls and still re-merges.
class CountingMaterial : public ZyMaterial {
 public:
  void updateValue() override {
    ++updates;
    ZyMaterial::updateValue();
  }
  int updates = 0;
};

// Puts the material on the heap under a smart pointer, because the contact materials below are
// built from such pointers. A stack material must not be handed over this way, since dropping the
// last reference would delete it.
Zy::ZySmartPtr<ZyMaterial> named(const char* name) {
  Zy::ZySmartPtr<ZyMaterial> m(new ZyMaterial);
  m->setName(name);
  return m;
}

// The scalar lines of a default block, then the vote and the closing empty line.
const char* const kDefaultMaterialDump =
    "restitution                              0\n"
    "velThreshold                         0.001\n"
    "compliance                               0\n"
    "damping                                  0\n"
    "max_adhesive_force                       0\n"
    "integrated displacement: \t Neutral \n"
    "\n";

TEST(ZyMaterial, ANewMaterialHasTheDefaultValues) {
  const ZyMaterial m;
  EXPECT_EQ(m.getRestitution(), 0.0);
  EXPECT_EQ(m.getRestitutionThreshold(), 0.001);
  EXPECT_EQ(m.getCompliance(), 0.0);
  EXPECT_EQ(m.getDamping(), 0.0);
  EXPECT_EQ(m.getAdhesiveForce(), 0.0);
  for (int a = 0; a < ZyMaterialBase::kFrictionAxisCount; ++a) {
    const Axis axis = Axis(a);
    EXPECT_EQ(m.getFrictionModel(axis), ZyMaterialBase::kFrictionModelNone) << a;
    EXPECT_EQ(m.getStaticFrictionScale(axis), 1.0) << a;
    EXPECT_EQ(m.getBoxFrictionForce(axis), 0.0) << a;
    EXPECT_EQ(m.getSlip(axis), 0.0) << a;
    EXPECT_EQ(m.getSlide(axis), 0.0) << a;
    EXPECT_EQ(m.getFrictionCoefficient(axis), 0.0) << a;
  }
  EXPECT_FALSE(m.isCompliant());
  EXPECT_EQ(m.getID(), ZyMaterial::INVALID_INDEX);
  EXPECT_EQ(ZyMaterial::INVALID_INDEX, SIZE_MAX);
  EXPECT_EQ(m.getIntegratedSlipDisplacement(), ZyMaterial::kIntegratedSlipDisplacementNeutral);
  EXPECT_FALSE(m.isRegisteredAsUsed());
  EXPECT_TRUE(m.getDependencies().empty());
  EXPECT_EQ(m.getMaterialOrigin(), nullptr);
  EXPECT_EQ(m.getMaterialOriginFilename(), "");
  EXPECT_STREQ(m.getClassName(), "ZyMaterial");

  // Damping alone is enough to make a material compliant; its compliance is still 0 here.
  ZyMaterial damped;
  damped.setDamping(0.001);
  EXPECT_TRUE(damped.isCompliant());
  ZyMaterial nan;
  // NaN has to count as compliant. A test such as "greater than 0" is false for NaN and would fail
  // here, while "not equal to 0" holds.
  nan.setCompliance(std::nan(""));
  EXPECT_TRUE(nan.isCompliant());
}

TEST(ZyMaterial, TheLinearAxisSetsBothLinearAxesWithOneUpdate) {
  CountingMaterial m;
  m.setFrictionCoefficient(ZyMaterialBase::kFrictionAxisLinear, 0.5);
  EXPECT_EQ(m.getFrictionCoefficient(ZyMaterialBase::kFrictionAxisLinearPrimary), 0.5);
  EXPECT_EQ(m.getFrictionCoefficient(ZyMaterialBase::kFrictionAxisLinearSecondary), 0.5);
  // Starting at 2 relies on the two linear axes having the values 0 and 1; the remaining axes must
  // stay untouched.
  for (int a = 2; a < ZyMaterialBase::kFrictionAxisCount; ++a) EXPECT_EQ(m.getFrictionCoefficient(Axis(a)), 0.0);
  // Two coefficients were written, yet dependents must re-merge once and not once per axis.
  EXPECT_EQ(m.updates, 1);
}

TEST(ZyMaterial, EqualityNeedsEqualNamesAndExactlyEqualValues) {
  ZyMaterial a;
  a.setName("steel");
  a.setSlide(ZyMaterialBase::kFrictionAxisAngularSecondary, 0.25);
  ZyMaterial b(a);
  EXPECT_TRUE(a == b);
  b.setName("iron");
  EXPECT_TRUE(a != b);

  // NaN never equals itself, so even a faithful copy compares as different. The name check below
  // shows that the copied name is not the cause.
  a.setCompliance(std::nan(""));
  const ZyMaterial copy(a);
  EXPECT_STREQ(copy.getName(), "steel");
  EXPECT_TRUE(a != copy);
}

// A copy is a new material outside any table; an assignment changes values, not identity.
TEST(ZyMaterial, CopiesTakeTheValuesAndLeaveTheTableStateBehind) {
  int file = 0;
  // Stands in as a distinct non-null address; the test only compares the pointer and does not read
  // through it.
  auto* origin = reinterpret_cast<ZyPersistence::ZyFile*>(&file);
  const Zy::ZySmartPtr<ZyMaterial> source = named("rubber");
  source->setRestitution(0.6);
  source->setFrictionModel(ZyMaterialBase::kFrictionAxisLinear, ZyMaterialBase::kFrictionModelScaledBox);
  source->setIntegratedSlipDisplacement(ZyMaterial::kIntegratedSlipDisplacementActivated);
  source->_setMaterialOrigin(origin);
  source->_setMaterialOriginFilename("tyres.mat");
  // An ID other than the default lets the copy's INVALID_INDEX show that the ID was not carried
  // over.
  source->setID(3);
  Zy::ZyBase user;
  // This registration is still open when the test ends. Locals die in reverse order, so target
  // goes before user and source after it, which exercises both orders.
  source->registerUsage(&user);

  const ZyMaterial copy(*source);
  // Equality includes the name, so this also shows that copy construction takes "rubber" along,
  // unlike the assignment below, which keeps "road".
  EXPECT_TRUE(copy == *source);
  EXPECT_EQ(copy.getIntegratedSlipDisplacement(), ZyMaterial::kIntegratedSlipDisplacementActivated);
  EXPECT_EQ(copy.getMaterialOrigin(), origin);
  EXPECT_EQ(copy.getMaterialOriginFilename(), "tyres.mat");
  EXPECT_EQ(copy.getID(), ZyMaterial::INVALID_INDEX);
  EXPECT_FALSE(copy.isRegisteredAsUsed());
  // The source is held by a smart pointer, but the reference count belongs to the object and
  // starts again at zero in a copy.
  EXPECT_EQ(copy.getRefCount(), 0);

  const Zy::ZySmartPtr<ZyMaterial> target = named("road");
  target->setID(5);
  target->registerUsage(&user);
  // With target on both sides, the merge sees 0.6 twice, so the expected result does not depend on
  // a second material's values.
  ZyContactMaterial* pair = new ZyContactMaterial(target, target);
  target->_addDependency(pair);
  *target = *source;
  EXPECT_STREQ(target->getName(), "road");
  EXPECT_EQ(target->getID(), 5u);
  EXPECT_TRUE(target->isRegisteredAsUsed());
  ASSERT_EQ(target->getDependencies().size(), 1u);
  EXPECT_EQ(target->getRestitution(), 0.6);
  EXPECT_EQ(target->getMaterialOriginFilename(), "tyres.mat");
  // The dependent followed.
  EXPECT_EQ(pair->getRestitution(), 0.6);
  // The model was set through the combined linear axis on source, then travelled by assignment to
  // target and by re-merge to pair.
  EXPECT_EQ(pair->getFrictionModel(ZyMaterialBase::kFrictionAxisLinearSecondary), ZyMaterialBase::kFrictionModelScaledBox);
  EXPECT_TRUE(pair->getIntegratedSlipDisplacement());
  // Must come before the delete, or target would be left with a dangling pointer in its list.
  target->_removeDependency(pair);
  delete pair;
}

// Materials a and b with two contact materials made from them, one that follows them and one
// locked to its own values.
class Dependents : public ::testing::Test {
 protected:
  void SetUp() override {
    following = new ZyContactMaterial(a, b);
    locked = new ZyContactMaterial(a, b);
    // Setting a value directly on a contact material locks it, so later merges leave it alone.
    locked->setRestitution(0.9);
    // Both materials list both contact materials, so a change to either one reaches them. The
    // order matters too: the list test expects following at index 0 and locked at index 1.
    for (ZyContactMaterial* cm : {following, locked}) {
      a->_addDependency(cm);
      b->_addDependency(cm);
    }
  }
  // Runs while a and b are still alive. Each contact material leaves both lists before it is
  // deleted; a test that removes one early may put it back, as removing an unlisted one does
  // nothing.
  void TearDown() override {
    for (ZyContactMaterial* cm : {following, locked}) {
      a->_removeDependency(cm);
      b->_removeDependency(cm);
      delete cm;
    }
  }
  Zy::ZySmartPtr<ZyMaterial> a = named("a");
  Zy::ZySmartPtr<ZyMaterial> b = named("b");
  ZyContactMaterial* following = nullptr;
  ZyContactMaterial* locked = nullptr;
};

TEST_F(Dependents, ValuesNamesAndVotesReMergeTheUnlockedOnes) {
  ASSERT_FALSE(following->isLocked());
  ASSERT_TRUE(locked->isLocked());
  // b keeps compliance 0, and the merged value is expected to be exactly a's 1e-5.
  a->setCompliance(1e-5);
  EXPECT_EQ(following->getCompliance(), 1e-5);
  EXPECT_EQ(locked->getCompliance(), 0.0);

  a->setName("granite");
  EXPECT_STREQ(following->getName(), "granite+b");
  // The lock freezes the name as well: it stays as joined when the contact material was made.
  EXPECT_STREQ(locked->getName(), "a+b");

  // This change comes from the second material, and one Activated vote against a's Neutral is
  // enough to turn the merged flag on.
  b->setIntegratedSlipDisplacement(ZyMaterial::kIntegratedSlipDisplacementActivated);
  EXPECT_TRUE(following->getIntegratedSlipDisplacement());
  EXPECT_FALSE(locked->getIntegratedSlipDisplacement());
  EXPECT_EQ(locked->getRestitution(), 0.9);
}

// Reset restores the defaults without the update call, so following keeps the old 1e-5 while a
// already reads 0. Code that needs dependents to follow a reset has to trigger an update itself.
TEST_F(Dependents, ResetReMergesNothing) {
  a->setCompliance(1e-5);
  a->reset();
  EXPECT_EQ(a->getCompliance(), 0.0);
  EXPECT_EQ(following->getCompliance(), 1e-5);
}

TEST_F(Dependents, TheListHoldsEachContactMaterialOnceInOrder) {
  // A duplicate and a null are both ignored, so the size stays 2 and the order is unchanged.
  a->_addDependency(following);
  a->_addDependency(nullptr);
  ASSERT_EQ(a->getDependencies().size(), 2u);
  EXPECT_EQ(a->getDependencies()[0], following);
  EXPECT_EQ(a->getDependencies()[1], locked);
  ZyContactMaterial stranger;
  a->_removeDependency(&stranger);
  EXPECT_EQ(a->getDependencies().size(), 2u);
  a->_removeDependency(following);
  ASSERT_EQ(a->getDependencies().size(), 1u);
  EXPECT_EQ(a->getDependencies()[0], locked);
  a->_addDependency(following);  // back for TearDown
}

// Each registration counts until it is unregistered or its user dies; an object born where a
// dead user was is a new user.
TEST(ZyMaterial, UsageCountsEachRegistrationUntilTheUserDies) {
  ZyMaterial m;
  Zy::ZyBase u;
  m.registerUsage(&u);
  m.registerUsage(&u);
  m.unregisterUsage(&u);
  EXPECT_TRUE(m.isRegisteredAsUsed());
  m.unregisterUsage(&u);
  EXPECT_FALSE(m.isRegisteredAsUsed());
  m.unregisterUsage(&u);  // no longer registered: nothing
  // Shows that the surplus unregister did not count below zero: from -1 this registration would
  // only reach 0, and the material would read as unused.
  m.registerUsage(&u);
  EXPECT_TRUE(m.isRegisteredAsUsed());
  m.unregisterUsage(&u);

  auto* only = new Zy::ZyBase;
  m.registerUsage(only);
  EXPECT_TRUE(m.isRegisteredAsUsed());
  // No unregister call is made; the user's death alone has to drop its registration.
  delete only;
  EXPECT_FALSE(m.isRegisteredAsUsed());

  // Aligned raw storage lets two users live one after the other at the same address.
  alignas(Zy::ZyBase) unsigned char place[sizeof(Zy::ZyBase)];
  auto* dead = new (place) Zy::ZyBase;
  m.registerUsage(dead);
  m.registerUsage(dead);
  dead->~ZyBase();
  auto* reborn = new (place) Zy::ZyBase;
  // If the two registrations of the dead user had stayed filed under this address, the count would
  // go 2, 3, 2 and the material would still read as used. It has to go 0, 1, 0.
  m.registerUsage(reborn);
  m.unregisterUsage(reborn);
  EXPECT_FALSE(m.isRegisteredAsUsed());
  m.registerUsage(reborn);
  EXPECT_TRUE(m.isRegisteredAsUsed());
  // The storage is a plain local array, so nothing else would run this destructor.
  reborn->~ZyBase();
  EXPECT_FALSE(m.isRegisteredAsUsed());
}

TEST(ZyMaterial, NullUsersAndVotesOutsideZeroToThreeAreRefused) {
  ZyMaterial m;
  // Starts from a vote other than the default, so a refused call that fell back to Neutral would
  // show.
  m.setIntegratedSlipDisplacement(ZyMaterial::kIntegratedSlipDisplacementNever);
  // Each row holds the expected message, the refused call and a reading of the state it must leave
  // alone. Readings are cast to double so that flags and votes fit one column. The values 4 and -1
  // lie just outside either end of the range.
  const ZyTest::Refusal cases[] = {
      {"ZyMaterial::registerUsage: User is null.\n", [&] { m.registerUsage(nullptr); },
       [&] { return double(m.isRegisteredAsUsed()); }},
      {"ZyMaterial::unregisterUsage: User is null.\n", [&] { m.unregisterUsage(nullptr); },
       [&] { return double(m.isRegisteredAsUsed()); }},
      {"ZyMaterial::setIntegratedSlipDisplacement: Value 4 is not an integrated slip displacement.\n",
       [&] { m.setIntegratedSlipDisplacement(Vote(4)); }, [&] { return double(m.getIntegratedSlipDisplacement()); }},
      {"ZyMaterial::setIntegratedSlipDisplacement: Value -1 is not an integrated slip displacement.\n",
       [&] { m.setIntegratedSlipDisplacement(Vote(-1)); }, [&] { return double(m.getIntegratedSlipDisplacement()); }},
  };
  ZyTest::expectRefused(cases, &m, sizeof m);
}

TEST(ZyMaterial, ADefaultMaterialDumpsOnlyItsScalarsAndVote) {
  const ZyMaterial m;
  EXPECT_EQ(ZyTest::dumpText([&](const char* path) { m.dump(path); }), kDefaultMaterialDump);
}

// An axis bounded by models 0 to 4 comes first with its model, its value (box force or
// coefficient) and the three per-axis lines; neutral and frictionless axes print nothing.
TEST(ZyMaterial, EachBoundedAxisDumpsItsModelAndValues) {
  struct Case {
    Model model;
    const char* lines;  // what comes before the scalar lines
  };
  const std::string axisLines =
      "   slip                                0.5\n"
      "   slide                               1.5\n"
      "   static friction scale                 2\n";
  // The box and proportional models print the force 7, the scaled ones the coefficient 0.25. A
  // null entry means that no axis block is expected.
  const Case cases[] = {
      {ZyMaterialBase::kFrictionModelBox, "Friction Model Box\n   max force                           7\n"},
      {ZyMaterialBase::kFrictionModelScaledBox, "Friction Model Scaled Box\n   coefficient                       0.25\n"},
      {ZyMaterialBase::kFrictionModelBoxProportionalLow,
       "Friction Model Box proportional Low\n   max accel                           7\n"},
      {ZyMaterialBase::kFrictionModelBoxProportionalHigh,
       "Friction Model Box proportional High\n   max accel                           7\n"},
      {ZyMaterialBase::kFrictionModelScaledBoxFast,
       "Friction Model Scaled Box Fast\n   coefficient                       0.25\n"},
      {ZyMaterialBase::kFrictionModelNeutral, nullptr},
      {ZyMaterialBase::kFrictionModelNone, nullptr},
  };
  for (const Case& k : cases) {
    ZyMaterial m;
    const Axis normal = ZyMaterialBase::kFrictionAxisAngularNormal;
    m.setFrictionModel(normal, k.model);
    // Force and coefficient are both set for every model, and all five numbers differ, so printing
    // the wrong one changes the text.
    m.setBoxFrictionForce(normal, 7.0);
    m.setFrictionCoefficient(normal, 0.25);
    m.setSlip(normal, 0.5);
    m.setSlide(normal, 1.5);
    m.setStaticFrictionScale(normal, 2.0);
    // The null check has to come first, because building a std::string from a null pointer is
    // undefined.
    const std::string head = k.lines ? "Axis kFrictionAxisAngularNormal: " + std::string(k.lines) + axisLines : "";
    EXPECT_EQ(ZyTest::dumpText([&](const char* path) { m.dump(path); }), head + kDefaultMaterialDump) << k.model;
  }
}

TEST(ZyMaterial, TheVoteLineNamesTheVote) {
  const std::pair<Vote, const char*> cases[] = {
      {ZyMaterial::kIntegratedSlipDisplacementDeactivated, "integrated displacement: \t Deactivated \n"},
      {ZyMaterial::kIntegratedSlipDisplacementActivated, "integrated displacement: \t Activated \n"},
      {ZyMaterial::kIntegratedSlipDisplacementNever, "integrated displacement: \t Never \n"},
  };
  for (const auto& [vote, line] : cases) {
    ZyMaterial m;
    m.setIntegratedSlipDisplacement(vote);
    const std::string text = ZyTest::dumpText([&](const char* path) { m.dump(path); });
    // Compares the end of the text only: the vote line plus one character for the closing empty
    // line. For the Never line that is 34 + 1 = 35 characters.
    EXPECT_EQ(text.substr(text.size() - std::string(line).size() - 1), std::string(line) + "\n");
  }
}

// A dump file that cannot be opened gets nothing, and nothing is written anywhere else.
TEST(ZyMaterial, ADumpWithoutAFileWritesNothing) {
  const ZyMaterial m;
  EXPECT_EQ(ZyTest::unopenableDumpConsole([&](const char* path) { m.dump(path); }), "");
  // Opening for reading must fail as well, which shows that the dump did not create the file.
  EXPECT_EQ(std::fopen(ZyTest::unopenableDumpPath(), "r"), nullptr);
  // The dump handler is shared static state; a reference kept after the failed open would leave
  // its count above zero.
  EXPECT_EQ(Zy::DumpFileHelper::sDumpHandler.getReferenceCount(), 0);
}

}  // namespace
