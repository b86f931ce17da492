#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include <Zy/ZyContactMaterial>

#include "support/RefusalTable.h"
#include "support/LogCapture.h"
#include "QeldBaseConstraint.h"
#include "QeldBody.h"
#include "QeldConstraintKind.h"
#include "QeldContact.h"
#include "QeldWorld.h"

namespace {

void expectVec(const double* v, double x, double y, double z) {
  EXPECT_EQ(v[0], x);
  EXPECT_EQ(v[1], y);
  EXPECT_EQ(v[2], z);
}

int nodesOf(const QeldBody* body, const QeldBaseConstraint* c) {
  int n = 0;
  for (const cNode* node = body->constraints; node; node = node->next) n += node->constraint == c;
  return n;
}

using Zy::ZyMaterialBase;

// Counts the destructions of the objects it watches.
struct DestructionCount : Zy::ZyBase::Subscriber {
  void notify(int event, Zy::ZyBase*) override { count += event == Zy::ZyBase::kEventDestruction; }
  int count = 0;
};

class QeldContactTest : public ::testing::Test {
 protected:
  void SetUp() override {
    world = QeldWorldCreate(2, 2);
    contact = QeldContactCreate(world);
  }
  void TearDown() override { QeldWorldDestroy(world); }
  QeldWorld* world = nullptr;
  QeldContact* contact = nullptr;
};

TEST_F(QeldContactTest, ANewContactIsAKindFiveConstraintAtItsResetValues) {
  ASSERT_NE(contact, QeldContactInvalidID);
  EXPECT_EQ(contact->world, world);
  EXPECT_EQ(QeldWorldGetTotalConstraints(world), 1);
  EXPECT_EQ(QeldConstraintGetTypeId(contact), 5);
  EXPECT_EQ(contact->header.rowCapacity, 6);
  EXPECT_EQ(contact->header.bodyCount, 2);
  EXPECT_EQ(contact->limitCount, 0);
  EXPECT_EQ(contact->setAxisFn, &QeldContactSetNormal);
  EXPECT_EQ(contact->setBodiesFn, &BaseConstraintSetBodies);
  EXPECT_FALSE(QeldConstraintIsEnabled(contact));
  EXPECT_EQ(QeldConstraintIsLockableConstraint(contact), 1);

  double v[3];
  QeldContactGetNormal(contact, v);
  expectVec(v, 0, 1, 0);
  QeldContactGetDirection(contact, v);
  expectVec(v, 1, 0, 0);
  QeldContactGetPosition(contact, v);
  expectVec(v, 0, 0, 0);
  EXPECT_EQ(QeldContactGetSurface(contact), 1.0);
  EXPECT_EQ(QeldContactGetPenetration(contact), 0.0);
  EXPECT_EQ(QeldContactGetGroupIndex(contact), -1);
  EXPECT_EQ(QeldContactGetWeakContact(contact), 0);
  EXPECT_EQ(QeldContactGetNext(contact), nullptr);
  const QeldContactData& d = contact->data;
  EXPECT_EQ(d.directionSet, 0);
  EXPECT_EQ(d.stateFlags, 0u);
  EXPECT_EQ(d.unmergedBody0, nullptr);
  EXPECT_EQ(d.materialName, nullptr);
}

// The row builder finds the kind data behind the header, where the limits would start.
TEST_F(QeldContactTest, TheKindDataFollowsTheHeader) {
  const char* behindHeader = reinterpret_cast<const char*>(&contact->header + 1);
  EXPECT_EQ(reinterpret_cast<const char*>(&contact->data), behindHeader);
  EXPECT_EQ(QeldcContactGetData(&contact->header), &contact->data);
  EXPECT_EQ(QeldConstraintGetKindData(contact), &contact->data);
  EXPECT_GE(QeldConstraintUnionSize, static_cast<int>(sizeof(QeldContact)));
}

// The base position and axis operations act on the contact point and normal, not on frames.
TEST_F(QeldContactTest, BasePositionAndAxisReachTheContactGeometry) {
  QeldConstraintSetPosition(contact, 1, 2, 3);
  double v[3];
  QeldContactGetPosition(contact, v);
  expectVec(v, 1, 2, 3);
  QeldConstraintGetPosition(contact, v);
  expectVec(v, 1, 2, 3);
  expectVec(contact->header.frames[0] + 12, 0, 0, 0);
  expectVec(contact->header.frames[1] + 12, 0, 0, 0);

  QeldConstraintSetAxis(contact, 0, 0, 2);  // not normalised
  QeldContactGetNormal(contact, v);
  expectVec(v, 0, 0, 2);
  QeldConstraintGetAxis(contact, v);
  expectVec(v, 0, 0, 2);
  expectVec(contact->header.frames[1], 1, 0, 0);
}

TEST_F(QeldContactTest, SettingTheDirectionMarksItSet) {
  QeldContactSetDirection(contact, 0, 0, 1);
  double v[3];
  QeldContactGetDirection(contact, v);
  expectVec(v, 0, 0, 1);
  EXPECT_EQ(contact->data.directionSet, 1);
}

TEST_F(QeldContactTest, InsertAfterSplicesIntoTheList) {
  QeldContact* x = QeldContactCreate(world);
  QeldContact* b = QeldContactCreate(world);
  QeldContactSetNext(contact, x);
  QeldContactInsertAfter(contact, b);
  EXPECT_EQ(QeldContactGetNext(contact), b);
  EXPECT_EQ(QeldContactGetNext(b), x);
  EXPECT_EQ(QeldContactGetNext(x), nullptr);
  ZyTest::LogCapture log;
  QeldContactInsertAfter(b, b);
  EXPECT_EQ(QeldContactGetNext(b), x);
}

TEST_F(QeldContactTest, WeakFlagIsStoredAsOne) {
  QeldContactSetWeakContact(contact, 5);
  EXPECT_EQ(contact->weak, 1);
  EXPECT_EQ(QeldContactGetWeakContact(contact), 1);
  QeldContactSetWeakContact(contact, 0);
  EXPECT_EQ(QeldContactGetWeakContact(contact), 0);
  QeldContactSetGroupIndex(contact, 4);
  EXPECT_EQ(QeldContactGetGroupIndex(contact), 4);
}

TEST_F(QeldContactTest, SetNormalRefusesOtherKinds) {
  QeldBaseConstraint* joint = BaseConstraintCreate(world);
  joint->header.kind = kQeldKindHinge;
  ZyTest::LogCapture log;
  QeldContactSetNormal(joint, 0, 0, 1);
  EXPECT_TRUE(log.contains("QeldContactSetNormal: Constraint of kind 1 is not a contact.\n", Zy::kLogDebug));
}

// The bodies go straight into the slots: no frame is converted, the body pointers are set, and
// an enabled contact's nodes follow the new bodies.
TEST_F(QeldContactTest, SetBodiesRefreshesPointersAndMovesNodes) {
  QeldBody* a = QeldBodyCreate(world);
  QeldBody* b = QeldBodyCreate(world);
  QeldBody* d = QeldBodyCreate(world);
  QeldBodySetPosition(a, 5, 0, 0);
  QeldBodyEnable(a, true);
  QeldBodyEnable(b, true);
  QeldBodyEnable(d, true);
  QeldContactSetBodies(contact, a, b);
  expectVec(contact->header.frames[0] + 12, 0, 0, 0);
  EXPECT_EQ(contact->header.comTransforms[0], a->solverBody.comTransform);
  EXPECT_EQ(contact->header.velocities[1], b->solverBody.linearVelocity);

  QeldConstraintEnable(contact);
  EXPECT_EQ(contact->header.solverBodies[0], &a->solverBody);
  QeldContactSetBodies(contact, d, b);
  EXPECT_EQ(nodesOf(a, contact), 0);
  EXPECT_EQ(nodesOf(d, contact), 1);
  EXPECT_EQ(nodesOf(b, contact), 1);
  EXPECT_EQ(contact->header.solverBodies[0], &d->solverBody);

  QeldContactDestroy(contact);
  EXPECT_EQ(QeldWorldGetTotalConstraints(world), 0);
  EXPECT_EQ(d->constraints, nullptr);
  EXPECT_EQ(b->constraints, nullptr);
  // The record goes back to the world's pool and is reused.
  EXPECT_EQ(QeldContactCreate(world), contact);
}

// A null contact is refused in the name of the function called, with its zero value (-1 for
// the group index) and nothing written.
TEST(QeldContactNullTest, ANullContactIsRefusedInTheCallersName) {
  struct Case {
    const char* message;
    std::function<void()> call;
  };
  double v[3] = {7, 7, 7};
  const Case cases[] = {
      {"QeldContactCreate: World is null.\n", [] { EXPECT_EQ(QeldContactCreate(nullptr), nullptr); }},
      {"QeldContactDestroy: Contact is null.\n", [] { QeldContactDestroy(nullptr); }},
      {"QeldContactReset: Contact is null.\n", [] { QeldContactReset(nullptr); }},
      {"QeldContactSetPosition: Contact is null.\n", [] { QeldContactSetPosition(nullptr, 1, 2, 3); }},
      {"QeldContactGetPosition: Contact is null.\n", [&] { QeldContactGetPosition(nullptr, v); }},
      {"QeldContactSetNormal: Constraint is null.\n", [] { QeldContactSetNormal(nullptr, 1, 2, 3); }},
      {"QeldContactGetNormal: Contact is null.\n", [&] { QeldContactGetNormal(nullptr, v); }},
      {"QeldContactSetPenetration: Contact is null.\n", [] { QeldContactSetPenetration(nullptr, 1); }},
      {"QeldContactGetPenetration: Contact is null.\n", [] { EXPECT_EQ(QeldContactGetPenetration(nullptr), 0.0); }},
      {"QeldContactSetSurface: Contact is null.\n", [] { QeldContactSetSurface(nullptr, 1); }},
      {"QeldContactGetSurface: Contact is null.\n", [] { EXPECT_EQ(QeldContactGetSurface(nullptr), 0.0); }},
      {"QeldContactSetDirection: Contact is null.\n", [] { QeldContactSetDirection(nullptr, 1, 2, 3); }},
      {"QeldContactGetDirection: Contact is null.\n", [&] { QeldContactGetDirection(nullptr, v); }},
      {"QeldContactSetParams: Contact is null.\n",
       [] {
         const Zy::ZyContactMaterial material;
         QeldContactSetParams(nullptr, &material, nullptr, nullptr, nullptr, nullptr);
       }},
      {"QeldContactGetParams: Contact is null.\n",
       [] { EXPECT_EQ(QeldContactGetParams(static_cast<QeldContact*>(nullptr)), nullptr); }},
      {"QeldContactGetParams: Contact is null.\n",
       [] { EXPECT_EQ(QeldContactGetParams(static_cast<const QeldContact*>(nullptr)), nullptr); }},
      {"QeldContactGetNext: Contact is null.\n", [] { EXPECT_EQ(QeldContactGetNext(nullptr), nullptr); }},
      {"QeldContactSetNext: Contact is null.\n", [] { QeldContactSetNext(nullptr, nullptr); }},
      {"QeldContactInsertAfter: Contact is null.\n", [] { QeldContactInsertAfter(nullptr, nullptr); }},
      {"QeldContactSetBodies: Contact is null.\n", [] { QeldContactSetBodies(nullptr, nullptr, nullptr); }},
      {"QeldContactSetWeakContact: Contact is null.\n", [] { QeldContactSetWeakContact(nullptr, 1); }},
      {"QeldContactGetWeakContact: Contact is null.\n", [] { EXPECT_EQ(QeldContactGetWeakContact(nullptr), 0); }},
      {"QeldContactSetGroupIndex: Contact is null.\n", [] { QeldContactSetGroupIndex(nullptr, 3); }},
      {"QeldContactGetGroupIndex: Contact is null.\n", [] { EXPECT_EQ(QeldContactGetGroupIndex(nullptr), -1); }},
  };
  for (const Case& k : cases) {
    ZyTest::LogCapture log;
    k.call();
    EXPECT_TRUE(log.contains(k.message, Zy::kLogDebug)) << k.message;
    EXPECT_EQ(log.size(), 1u) << k.message;
  }
  EXPECT_EQ(v[0], 7.0);
}

// Each setter of a contact with a value to which the contact gives no meaning: one message in
// the name of the function called, the getter reads the old value and no byte of the contact
// changes (a refused direction is not marked set).
TEST_F(QeldContactTest, ValuesWithoutMeaningAreRefusedAndTheOldKept) {
  QeldContactSetPosition(contact, 1, 2, 3);
  QeldContactSetNormal(contact, 0, 0, 1);
  QeldContactSetPenetration(contact, 0.5);
  QeldContactSetSurface(contact, 0.75);
  QeldContactSetGroupIndex(contact, 4);
  const double nan = std::nan("");
  const double inf = HUGE_VAL;
  double v[3];
  auto position = [&](int k) { return (QeldContactGetPosition(contact, v), v[k]); };
  auto normal = [&](int k) { return (QeldContactGetNormal(contact, v), v[k]); };
  const ZyTest::Refusal cases[] = {
      {"QeldContactSetPosition: Values must be finite.\n", [&] { QeldContactSetPosition(contact, nan, 0, 0); },
       [&] { return position(0); }},
      {"QeldConstraintSetPosition: Values must be finite.\n", [&] { QeldConstraintSetPosition(contact, 0, inf, 0); },
       [&] { return position(1); }},
      {"QeldContactSetNormal: Values must be finite.\n", [&] { QeldContactSetNormal(contact, 0, nan, 0); },
       [&] { return normal(1); }},
      {"QeldConstraintSetAxis: Values must be finite.\n", [&] { QeldConstraintSetAxis(contact, -inf, 0, 0); },
       [&] { return normal(0); }},
      {"QeldContactSetPenetration: Values must be finite.\n", [&] { QeldContactSetPenetration(contact, nan); },
       [&] { return QeldContactGetPenetration(contact); }},
      {"QeldContactSetSurface: Values must be finite.\n", [&] { QeldContactSetSurface(contact, inf); },
       [&] { return QeldContactGetSurface(contact); }},
      {"QeldContactSetDirection: Values must be finite.\n", [&] { QeldContactSetDirection(contact, nan, 0, 1); },
       [&] { return double(contact->data.directionSet); }},
      {"QeldContactSetGroupIndex: Group index -2 is neither -1 nor an index.\n",
       [&] { QeldContactSetGroupIndex(contact, -2); }, [&] { return double(QeldContactGetGroupIndex(contact)); }},
  };
  ZyTest::expectRefused(cases, contact, sizeof(QeldContact));
  // -1 is no group; an unnormalised normal and a negative penetration are taken as given.
  ZyTest::LogCapture log;
  QeldContactSetGroupIndex(contact, -1);
  QeldContactSetNormal(contact, 0, 0, 1e308);
  QeldContactSetPenetration(contact, -0.25);
  EXPECT_EQ(log.size(), 0u);
  EXPECT_EQ(QeldContactGetGroupIndex(contact), -1);
  EXPECT_EQ(normal(2), 1e308);
  EXPECT_EQ(QeldContactGetPenetration(contact), -0.25);
}

// A null output is refused in the name of the function called, also by the base getters that
// hand a contact on to its own: one message and no byte of the contact changed.
TEST_F(QeldContactTest, NullOutputsAreRefusedAndNothingChanges) {
  QeldContactSetPosition(contact, 1, 2, 3);
  auto position = [&] {
    double v[3];
    QeldContactGetPosition(contact, v);
    return v[0];
  };
  const ZyTest::Refusal cases[] = {
      {"QeldContactGetPosition: Output is null.\n", [&] { QeldContactGetPosition(contact, nullptr); }, position},
      {"QeldContactGetNormal: Output is null.\n", [&] { QeldContactGetNormal(contact, nullptr); }, position},
      {"QeldContactGetDirection: Output is null.\n", [&] { QeldContactGetDirection(contact, nullptr); }, position},
      {"QeldConstraintGetPosition: Output is null.\n", [&] { QeldConstraintGetPosition(contact, nullptr); }, position},
      {"QeldConstraintGetAxis: Output is null.\n", [&] { QeldConstraintGetAxis(contact, nullptr); }, position},
  };
  ZyTest::expectRefused(cases, contact, sizeof(QeldContact));
}

TEST_F(QeldContactTest, ResetReturnsTheGeometryToItsDefaults) {
  QeldContactSetNormal(contact, 1, 0, 0);
  QeldContactSetSurface(contact, 0.5);
  QeldContactSetPenetration(contact, 0.1);
  QeldContactSetDirection(contact, 0, 1, 0);
  contact->data.stateFlags = QELD_CONTACT_MATCHED | QELD_CONTACT_NEW;
  QeldContactReset(contact);
  double v[3];
  QeldContactGetNormal(contact, v);
  expectVec(v, 0, 1, 0);
  EXPECT_EQ(QeldContactGetSurface(contact), 1.0);
  EXPECT_EQ(QeldContactGetPenetration(contact), 0.0);
  EXPECT_EQ(contact->data.directionSet, 0);
  EXPECT_EQ(contact->data.stateFlags, 0u);
  EXPECT_EQ(QeldConstraintGetTypeId(contact), 5);
}

// The pair's material goes into the contact's own copy whole (block and flags, not the name),
// beside the source's name and the pair's materials and geometries; a null material changes
// no byte of the contact and says nothing.
TEST_F(QeldContactTest, ANewContactsMaterialRoundTripsAndANullMaterialChangesNothing) {
  double v[3];
  QeldContactGetNormal(contact, v);
  expectVec(v, 0, 1, 0);
  QeldContactGetDirection(contact, v);
  expectVec(v, 1, 0, 0);
  EXPECT_EQ(QeldContactGetSurface(contact), 1.0);
  EXPECT_EQ(QeldContactGetGroupIndex(contact), -1);
  EXPECT_TRUE(*QeldContactGetParams(contact) == Zy::ZyContactMaterial());

  Zy::ZyContactMaterial material;
  material.setName("rubber+asphalt");
  material.setRestitution(0.3);
  material.setCompliance(1e-7);
  material.setDamping(0.05);
  material.setAdhesiveForce(2.0);
  material.setFrictionModel(ZyMaterialBase::kFrictionAxisLinear, ZyMaterialBase::kFrictionModelScaledBox);
  material.setFrictionCoefficient(ZyMaterialBase::kFrictionAxisLinear, 0.8);
  material.setStaticFrictionScale(ZyMaterialBase::kFrictionAxisLinear, 1.25);
  material.setSlip(ZyMaterialBase::kFrictionAxisAngularNormal, 0.01);
  material.setIntegratedSlipDisplacement(true);
  material.setClampFrictionBoundsToEllipse(false);
  material.setAutomaticLocking(false);
  int tokens[4];
  auto* material0 = reinterpret_cast<Zy::ZyMaterial*>(&tokens[0]);
  auto* material1 = reinterpret_cast<Zy::ZyMaterial*>(&tokens[1]);
  auto* geometry0 = reinterpret_cast<Zy::ZyCollisionGeometry*>(&tokens[2]);
  auto* geometry1 = reinterpret_cast<Zy::ZyCollisionGeometry*>(&tokens[3]);
  QeldContactSetParams(contact, &material, material0, material1, geometry0, geometry1);

  const Zy::ZyContactMaterial* copy = QeldContactGetParams(contact);
  ASSERT_EQ(copy, &contact->data.material);
  EXPECT_EQ(copy->getRestitution(), 0.3);
  EXPECT_EQ(copy->getRestitutionThreshold(), 0.001);
  EXPECT_EQ(copy->getCompliance(), 1e-7);
  EXPECT_EQ(copy->getDamping(), 0.05);
  EXPECT_EQ(copy->getAdhesiveForce(), 2.0);
  EXPECT_TRUE(copy->isCompliant());
  for (int a = 0; a < ZyMaterialBase::kFrictionAxisCount; ++a) {
    const auto axis = static_cast<ZyMaterialBase::FrictionAxis>(a);
    EXPECT_EQ(copy->getFrictionModel(axis), material.getFrictionModel(axis)) << a;
    EXPECT_EQ(copy->getFrictionCoefficient(axis), material.getFrictionCoefficient(axis)) << a;
    EXPECT_EQ(copy->getStaticFrictionScale(axis), material.getStaticFrictionScale(axis)) << a;
    EXPECT_EQ(copy->getSlip(axis), material.getSlip(axis)) << a;
  }
  EXPECT_EQ(copy->getFrictionModel(ZyMaterialBase::kFrictionAxisLinearSecondary), ZyMaterialBase::kFrictionModelScaledBox);
  EXPECT_EQ(copy->getFrictionCoefficient(ZyMaterialBase::kFrictionAxisLinearSecondary), 0.8);
  EXPECT_TRUE(copy->getIntegratedSlipDisplacement());
  EXPECT_FALSE(copy->getClampFrictionBoundsToEllipse());
  EXPECT_TRUE(copy->isLocked());
  EXPECT_FALSE(copy->getAutomaticLocking());
  EXPECT_STREQ(copy->getName(), "");
  EXPECT_EQ(contact->data.materialName, material.getName());
  EXPECT_EQ(contact->data.material0, material0);
  EXPECT_EQ(contact->data.material1, material1);
  EXPECT_EQ(contact->data.geometry0, geometry0);
  EXPECT_EQ(contact->data.geometry1, geometry1);

  std::vector<unsigned char> before(sizeof(QeldContact));
  std::memcpy(before.data(), static_cast<const void*>(contact), before.size());
  ZyTest::LogCapture log;
  QeldContactSetParams(contact, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(log.size(), 0u);
  EXPECT_EQ(std::memcmp(before.data(), static_cast<const void*>(contact), before.size()), 0);
  EXPECT_EQ(contact->data.materialName, material.getName());
  EXPECT_EQ(contact->data.geometry1, geometry1);
}

// Changes made through a contact's copy stay in that contact: neither the source nor another
// contact made from it sees them.
TEST_F(QeldContactTest, EachContactChangesOnlyItsOwnCopy) {
  QeldContact* other = QeldContactCreate(world);
  Zy::ZyContactMaterial source;
  source.setFrictionCoefficient(ZyMaterialBase::kFrictionAxisLinear, 0.4);
  QeldContactSetParams(contact, &source, nullptr, nullptr, nullptr, nullptr);
  QeldContactSetParams(other, &source, nullptr, nullptr, nullptr, nullptr);
  QeldContactGetParams(contact)->setFrictionCoefficient(ZyMaterialBase::kFrictionAxisLinearPrimary, 0.9);
  EXPECT_EQ(QeldContactGetParams(contact)->getFrictionCoefficient(ZyMaterialBase::kFrictionAxisLinearPrimary), 0.9);
  EXPECT_EQ(QeldContactGetParams(other)->getFrictionCoefficient(ZyMaterialBase::kFrictionAxisLinearPrimary), 0.4);
  EXPECT_EQ(source.getFrictionCoefficient(ZyMaterialBase::kFrictionAxisLinearPrimary), 0.4);
}

// The copy belongs to the contact, not to the application's live objects, whatever the
// tracking switch says; the switch keeps its value. A material made outside is tracked.
TEST_F(QeldContactTest, TheMaterialCopyIsMadeWithMemoryTrackingOff) {
  const Zy::ZyContactMaterial outside;
  EXPECT_TRUE(Zy::ZyBase::isZyBaseValid(&outside));
  for (bool tracking : {true, false}) {
    SCOPED_TRACE(tracking);
    Zy::ZyBase::setEnableMemoryTracking(tracking);
    QeldContact* c = QeldContactCreate(world);
    EXPECT_EQ(Zy::ZyBase::getEnableMemoryTracking(), tracking);
    EXPECT_FALSE(Zy::ZyBase::isZyBaseValid(QeldContactGetParams(c)));
    QeldContactReset(c);
    EXPECT_EQ(Zy::ZyBase::getEnableMemoryTracking(), tracking);
    EXPECT_FALSE(Zy::ZyBase::isZyBaseValid(QeldContactGetParams(c)));
    QeldContactDestroy(c);
  }
  Zy::ZyBase::setEnableMemoryTracking(true);
}

// Reset makes a fresh default copy and destroy ends the copy, once; the reused record starts
// with a default copy again.
TEST_F(QeldContactTest, ResetAndDestroyEndTheMaterialCopy) {
  DestructionCount watcher;
  Zy::ZyContactMaterial* copy = QeldContactGetParams(contact);
  copy->addSubscriber(Zy::ZyBase::kEventDestruction, &watcher);
  copy->setRestitution(0.5);
  ASSERT_TRUE(copy->isLocked());
  QeldContactReset(contact);
  EXPECT_EQ(watcher.count, 1);
  EXPECT_TRUE(*copy == Zy::ZyContactMaterial());
  EXPECT_FALSE(copy->isLocked());
  EXPECT_EQ(copy->getSubscriberCount(Zy::ZyBase::kEventDestruction), 0u);

  copy->addSubscriber(Zy::ZyBase::kEventDestruction, &watcher);
  copy->setDamping(0.25);
  QeldContactDestroy(contact);
  EXPECT_EQ(watcher.count, 2);
  ZyTest::LogCapture log;
  QeldContactDestroy(contact);  // already gone: nothing more, and nothing said
  EXPECT_EQ(watcher.count, 2);
  EXPECT_EQ(log.size(), 0u);
  // The copy of a destroyed contact is neither read nor written.
  const Zy::ZyContactMaterial material;
  QeldContactSetParams(contact, &material, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(QeldContactGetParams(contact), nullptr);
  EXPECT_EQ(log.count("QeldContactSetParams: Contact is destroyed.\n"), 1u);
  EXPECT_EQ(log.count("QeldContactGetParams: Contact is destroyed.\n"), 1u);
  log.clear();
  EXPECT_EQ(QeldWorldGetTotalConstraints(world), 0);

  ASSERT_EQ(QeldContactCreate(world), contact);
  EXPECT_TRUE(*QeldContactGetParams(contact) == Zy::ZyContactMaterial());
  EXPECT_FALSE(QeldContactGetParams(contact)->isLocked());
}

// The copy ends on every route that returns a contact to its pool, not only through the
// contact's own destroy.
TEST_F(QeldContactTest, DestroyingAsAConstraintEndsTheMaterialCopy) {
  DestructionCount watcher;
  QeldContactGetParams(contact)->addSubscriber(Zy::ZyBase::kEventDestruction, &watcher);
  QeldConstraintDestroy(contact);
  EXPECT_EQ(watcher.count, 1);
  QeldConstraintDestroy(contact);  // already gone
  EXPECT_EQ(watcher.count, 1);
  EXPECT_EQ(QeldWorldGetTotalConstraints(world), 0);
}

// Another kind's record holds no material copy: resetting or destroying it as a contact is
// refused and the record stays as it was.
TEST_F(QeldContactTest, ResetAndDestroyRefuseOtherKinds) {
  QeldBaseConstraint* joint = BaseConstraintCreate(world);
  joint->header.kind = kQeldKindHinge;
  auto* asContact = static_cast<QeldContact*>(joint);
  ZyTest::LogCapture log;
  QeldContactReset(asContact);
  QeldContactDestroy(asContact);
  const Zy::ZyContactMaterial material;
  QeldContactSetParams(asContact, &material, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(QeldContactGetParams(asContact), nullptr);
  EXPECT_TRUE(log.contains("QeldContactReset: Constraint of kind 1 is not a contact.\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains("QeldContactDestroy: Constraint of kind 1 is not a contact.\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains("QeldContactSetParams: Constraint of kind 1 is not a contact.\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains("QeldContactGetParams: Constraint of kind 1 is not a contact.\n", Zy::kLogDebug));
  EXPECT_EQ(log.size(), 4u);
  EXPECT_EQ(QeldConstraintGetTypeId(joint), kQeldKindHinge);
  EXPECT_EQ(QeldWorldGetTotalConstraints(world), 2);
}

}  // namespace
