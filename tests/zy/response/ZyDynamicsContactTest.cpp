/*
 * Checks a contact handle against the record it stands for: `contact` is the address of `record`
 * cast to another type, so a value written through one side can be read through the other. The
 * fixture builds a fresh world, two bodies and one enabled contact for each of its tests, which
 * then set bodies, material or raw record fields and compare what the handle returns. Expected
 * numbers are small hand-worked cases. The sliding velocity threshold scale is static and outlives
 * the world, so whoever changes it has to put 1.0 back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <limits>
#include <thread>

#include <Zy/ZyContactMaterial>
#include <Zy/ZyDynamicsContact>

#include "QeldBaseConstraint.h"
#include "QeldBody.h"
#include "QeldContact.h"
#include "QeldWorld.h"
#include "support/FrictionDirectionCalls.h"
#include "support/LogCapture.h"
#include "support/RefusalTable.h"

namespace {

using Zy::ZyDynamicsContact;
using Zy::ZyMaterialBase;
using Vector = ZyMath::Vector3T<double>;

// NaN compares false with everything, so a check written as `value <= 0` would let it through;
// infinity passes a plain sign check as well. Both are needed to show that finiteness itself is
// tested.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// One enabled contact between a dynamic body (slot 0) and a second body (slot 1), normal +z,
// primary direction +x; the handle is the record's address.
class ZyDynamicsContactTest : public ::testing::Test {
 protected:
  // The world comes first because bodies and contact are created in it. The normal +z and
  // direction +x set here are the starting values that the sliding velocity and refusal tests rely
  // on.
  void SetUp() override {
    world = QeldWorldCreate(4, 4);
    body0 = QeldBodyCreate(world);
    body1 = QeldBodyCreate(world);
    QeldBodyEnable(body0, true);
    QeldBodyEnable(body1, true);
    record = QeldContactCreate(world);
    QeldContactSetBodies(record, body0, body1);
    QeldContactSetNormal(record, 0.0, 0.0, 1.0);
    QeldContactSetDirection(record, 1.0, 0.0, 0.0);
    QeldConstraintEnable(record);
    // No second object is created: the handle is valid as long as the record is, and must not be
    // deleted.
    contact = reinterpret_cast<ZyDynamicsContact*>(record);
  }
  // The scale does not belong to the world, so destroying the world would leave a changed value
  // for the next test.
  void TearDown() override {
    ZyDynamicsContact::setSlidingVelocityThresholdScale(1.0);
    QeldWorldDestroy(world);
  }

  // Overwrites the record's direction and normal, so the fixture's +x and +z no longer hold after
  // a call.
  Vector secondary(const Vector& primary, const Vector& normal) {
    QeldContactSetDirection(record, primary[0], primary[1], primary[2]);
    QeldContactSetNormal(record, normal[0], normal[1], normal[2]);
    double out[3];
    contact->getSecondaryDirection(out);
    return Vector(out);
  }

  QeldWorld* world = nullptr;
  QeldBody* body0 = nullptr;
  QeldBody* body1 = nullptr;
  QeldContact* record = nullptr;
  ZyDynamicsContact* contact = nullptr;
};

// As every class of the tree: its own id, then the base's ids in their order.
TEST_F(ZyDynamicsContactTest, ClassTypeAnswersFromTheStaticsOwnIdBeforeTheBaseIds) {
  EXPECT_EQ(ZyDynamicsContact::getStaticClassType(), 349);
  const std::vector<int>& ids = ZyDynamicsContact::getIDVector();
  // Has to stop the test on a mismatch: `std::equal` below takes no end for the second range and
  // would read past a shorter base vector.
  ASSERT_EQ(ids.size(), 1 + Zy::ZyBase::getIDVector().size());
  EXPECT_EQ(ids[0], 349);
  EXPECT_TRUE(std::equal(ids.begin() + 1, ids.end(), Zy::ZyBase::getIDVector().begin()));
  EXPECT_TRUE(contact->isOfClassType(Zy::ZyBase::getStaticClassType()));
  EXPECT_TRUE(contact->isOfClassType(349));
  // The base's id is accepted by the chain query above but not by the exact one, which answers for
  // the class's own id alone.
  EXPECT_FALSE(contact->isOfExactClassType(Zy::ZyBase::getStaticClassType()));
  EXPECT_EQ(contact->getExactClassType(), 349);
}

// The record's geometry: the contact point, its two anchors, the normal, the two anchor bodies,
// then the penetration.
TEST_F(ZyDynamicsContactTest, RecordKeepsTheAnchorBodiesBetweenNormalAndPenetration) {
  const QeldContactData& d = record->data;
  // Byte offset of a field from the start of the contact data, so the order below is that of the
  // memory layout.
  auto at = [&d](const void* field) { return static_cast<const char*>(field) - reinterpret_cast<const char*>(&d); };
  const std::ptrdiff_t order[] = {at(d.position),     at(d.positionRel0), at(d.positionRel1), at(d.normal),
                                  at(&d.anchorBody0), at(&d.anchorBody1), at(&d.penetration)};
  EXPECT_TRUE(std::is_sorted(std::begin(order), std::end(order)));
  // Stricter than the sort: the first anchor body starts on the byte after the normal, with no
  // padding or other field between.
  EXPECT_EQ(order[4], order[3] + std::ptrdiff_t(sizeof d.normal));
}

// The scale is read inside the step while the application may set it.
TEST(ZyDynamicsContactScaleTest, ScaleIsReadWhileAnotherThreadSetsIt) {
  // Even steps write 4.0 and odd ones 2.0, so the last write, at i = 1999, leaves 2.0 behind.
  std::thread writer([] {
    for (int i = 0; i < 2000; ++i) ZyDynamicsContact::setSlidingVelocityThresholdScale(i % 2 ? 2.0 : 4.0);
  });
  int odd = 0;
  for (int i = 0; i < 2000; ++i) {
    const double scale = ZyDynamicsContact::getSlidingVelocityThresholdScale();
    // 1.0 is legal too, as the reader may run before the first write. Any other value would be a
    // mix of two writes.
    odd += scale != 1.0 && scale != 2.0 && scale != 4.0;
  }
  // Joining comes before the reset, or a late write could replace the 1.0; destroying a thread
  // that is still joinable would also end the program.
  writer.join();
  EXPECT_EQ(odd, 0);
  ZyDynamicsContact::setSlidingVelocityThresholdScale(1.0);
}

// The handle reads and writes the record itself.
TEST_F(ZyDynamicsContactTest, AccessorsReachTheRecordFields) {
  double p[3] = {1.0, 2.0, 3.0};
  contact->setPosition(p);
  EXPECT_EQ(record->data.position[1], 2.0);
  contact->setPenetration(-0.25);  // a separation
  EXPECT_EQ(record->data.penetration, -0.25);
  contact->setGroupIndex(3);
  EXPECT_EQ(QeldContactGetGroupIndex(record), 3);
  contact->setWeakContact(true);
  EXPECT_TRUE(contact->getWeakContact());
  record->data.stateFlags = QELD_CONTACT_MATCHED;
  record->data.mergedParts = 1;
  EXPECT_TRUE(contact->getMatched());
  EXPECT_TRUE(contact->isBetweenMergedParts());
  // The material is reached by pointer inside the record, not as a copy, so the change shows up in
  // the record's own data.
  contact->getContactMaterial()->setRestitution(0.5);
  EXPECT_EQ(record->data.material.getRestitution(), 0.5);
}

TEST_F(ZyDynamicsContactTest, SecondaryDirectionIsAUnitTangentAlsoForAPrimaryAlongTheNormal) {
  struct Case {
    Vector primary, normal;
  };
  // The first case is primary × normal: (1,0,0) × (0,0,1) = (0,-1,0). In the last two the vectors
  // are parallel and the product is zero, so normalising it would give 0/0; some other unit
  // tangent has to be returned, and which one is left open.
  const Case cases[] = {
      {{1, 0, 0}, {0, 0, 1}},  // (0, -1, 0)
      {{2, 0, 0}, {0, 0, 1}},  // not unit: normalised
      {{1, 0, 0}, {1, 0, 0}},  // a new contact on an x wall: no plane between them
      {{0, 0, -3}, {0, 0, 1}},
  };
  for (const Case& c : cases) {
    const Vector s = secondary(c.primary, c.normal);
    ASSERT_TRUE(s.isFinite());
    EXPECT_NEAR(s.length(), 1.0, 1e-15);
    EXPECT_NEAR(s.dot(c.normal), 0.0, 1e-15);
  }
  // Fixes the sign: normal × primary would be just as much a unit tangent, but +y.
  EXPECT_EQ(secondary({1, 0, 0}, {0, 0, 1}), Vector(0, -1, 0));
}

TEST_F(ZyDynamicsContactTest, EnableContactReportsTheStateAfterwards) {
  struct Case {
    bool before, enable, after;
  };
  const Case cases[] = {{true, true, true}, {true, false, false}, {false, false, false}, {false, true, true}};
  for (const Case& c : cases) {
    // The starting state is set through the constraint functions, so it does not depend on the
    // call being tested.
    if (c.before) QeldConstraintEnable(record);
    else QeldConstraintDisable(record);
    EXPECT_EQ(contact->enableContact(c.enable), c.after);
    EXPECT_EQ(contact->isEnabled(), c.after);
  }
}

// Row 0 is the normal; the friction rows follow in axis order, one per axis with friction.
TEST_F(ZyDynamicsContactTest, FrictionPivotCountIsThatOfTheAxisRow) {
  const ZyMaterialBase::FrictionModel models[5] = {
      ZyMaterialBase::kFrictionModelBox, ZyMaterialBase::kFrictionModelNone, ZyMaterialBase::kFrictionModelScaledBox,
      ZyMaterialBase::kFrictionModelNone, ZyMaterialBase::kFrictionModelNone};
  for (int a = 0; a < 5; ++a)
    contact->getContactMaterial()->setFrictionModel(ZyMaterialBase::FrictionAxis(a), models[a]);
  // Rows hold 10, 20, 30 and so on, so a returned count tells which row was read.
  for (int r = 0; r < 6; ++r) record->header.pivotCounts[r] = 10 * (r + 1);
  EXPECT_EQ(contact->getContactNormalPivotCount(), 10);
  EXPECT_EQ(contact->getContactFrictionPivotCount(0), 20);
  EXPECT_EQ(contact->getContactFrictionPivotCount(1), 0);
  // Axis 1 has no friction and takes no row, so axis 2 moves up to row 2 and gives 30, not the 40
  // of row 3.
  EXPECT_EQ(contact->getContactFrictionPivotCount(2), 30);
  EXPECT_EQ(contact->getContactFrictionPivotCount(3), 0);
  // Axes run from 0 to 4; an index past them gives 0 and does not reach into the row counts.
  EXPECT_EQ(contact->getContactFrictionPivotCount(5), 0);
}

// Body 0 moves at (1, 0, 0.5) over a resting body 1: the tangential part is (1, 0, 0); the
// slides 0.25 (primary, +x) and 0.1 (secondary, x × z = -y) are taken off.
TEST_F(ZyDynamicsContactTest, SlidingVelocityIsTheTangentialVelocityLessTheSlides) {
  QeldBodySetLinearVelocity(body0, 1.0, 0.0, 0.5);
  Zy::ZyContactMaterial* m = contact->getContactMaterial();
  m->setSlide(ZyMaterialBase::kFrictionAxisLinearPrimary, 0.25);
  m->setSlide(ZyMaterialBase::kFrictionAxisLinearSecondary, 0.1);
  const Vector v = contact->getSlidingVelocity();
  EXPECT_NEAR(v[0], 0.75, 1e-15);
  // Taking 0.1 along -y off a zero y component leaves +0.1.
  EXPECT_NEAR(v[1], 0.1, 1e-15);
  EXPECT_NEAR(v[2], 0.0, 1e-15);
  double p = 0.0, s = 0.0;
  // This overload gives components along the two directions, not world axes: (0.75, 0.1, 0) ·
  // (0,-1,0) = -0.1, hence the opposite sign to `v[1]`.
  contact->getSlidingVelocity(p, s);
  EXPECT_NEAR(p, 0.75, 1e-15);
  EXPECT_NEAR(s, -0.1, 1e-15);
}

TEST_F(ZyDynamicsContactTest, IntegratedDisplacementIsGivenOnlyWhenValid) {
  record->data.integratedDisplacement[0] = 0.5;
  EXPECT_FALSE(contact->getIntegratedDisplacement(nullptr));
  // Filled with nines to show that the refused call clears the output to zero and does not leave
  // it untouched. A null output is allowed and just asks for validity.
  Vector out(9, 9, 9);
  EXPECT_FALSE(contact->getIntegratedDisplacement(&out));
  EXPECT_EQ(out, Vector());
  record->data.stateFlags |= QELD_CONTACT_DISPLACEMENT_VALID;
  EXPECT_TRUE(contact->getIntegratedDisplacement(nullptr));
  EXPECT_TRUE(contact->getIntegratedDisplacement(&out));
  EXPECT_EQ(out, Vector(0.5, 0, 0));
}

// The larger of the two thresholds times the scale; a scale that is not positive is refused.
TEST_F(ZyDynamicsContactTest, ResetSlidingVelocityThresholdScalesTheLargerBodyThreshold) {
  QeldBodySetAutoDisableVelocityThreshold(body0, 0.02);
  QeldBodySetAutoDisableVelocityThreshold(body1, 0.05);
  for (double bad : {0.0, -1.0, kNaN}) {
    ZyTest::LogCapture log(Zy::kLogDebug);
    ZyDynamicsContact::setSlidingVelocityThresholdScale(bad);
    EXPECT_EQ(log.size(), 1u);
  }
  EXPECT_EQ(ZyDynamicsContact::getSlidingVelocityThresholdScale(), 1.0);
  ZyDynamicsContact::setSlidingVelocityThresholdScale(4.0);
  contact->resetSlidingVelocityThreshold();
  // max(0.02, 0.05) × 4 = 0.2; a sum would give 0.28 and a mean 0.14.
  EXPECT_DOUBLE_EQ(contact->getSlidingVelocityThreshold(), 0.2);
  // Body 0 now sits in slot 1 with slot 0 empty: max(0, 0.02) × 4 = 0.08.
  QeldContactSetBodies(record, nullptr, body0);  // a missing body counts as 0
  contact->resetSlidingVelocityThreshold();
  EXPECT_DOUBLE_EQ(contact->getSlidingVelocityThreshold(), 0.08);
}

TEST_F(ZyDynamicsContactTest, FrictionDirectionSubscriberOfTheFirstBodyThatHasOne) {
  using Calls = ZyTest::FrictionDirectionCalls;
  // The counter is static, so calls recorded earlier would otherwise be counted here.
  Calls::count = 0;
  contact->applyFrictionDirectionSubscriber();  // nobody has one
  EXPECT_EQ(Calls::count, 0);
  body1->frictionDirectionCB = Calls::record;
  contact->applyFrictionDirectionSubscriber();
  EXPECT_EQ(Calls::count, 1);
  EXPECT_EQ(Calls::body, body1);
  EXPECT_EQ(Calls::contact, record);
  body0->frictionDirectionCB = Calls::record;
  contact->applyFrictionDirectionSubscriber();
  // Both bodies have a callback now, yet the count rises by one: slot 0 wins and body 1 is not
  // called as well.
  EXPECT_EQ(Calls::count, 2);
  EXPECT_EQ(Calls::body, body0);
}

TEST_F(ZyDynamicsContactTest, ValuesWithoutMeaningAreRefusedAndTheOldValueStays) {
  double nanVector[3] = {0.0, kNaN, 0.0};
  double infVector[3] = {kInf, 0.0, 0.0};
  double position[3];
  // Reads y because that is where `nanVector` holds its NaN; the normal and direction readers take
  // x, where `infVector` holds infinity. All three share `position` as scratch space.
  auto positionY = [&] {
    contact->getPosition(position);
    return position[1];
  };
  auto normalX = [&] {
    contact->getNormal(position);
    return position[0];
  };
  auto directionX = [&] {
    contact->getPrimaryDirection(position);
    return position[0];
  };
  // Each row gives the expected message, the refused call and a reader for the value that must
  // stay. The limits differ by field: a negative penetration is a valid separation, so NaN is used
  // there, and group index -1 is valid, so -2 is the first one refused.
  const ZyTest::Refusal cases[] = {
      {"ZyDynamicsContact::setPosition: Position is not finite.\n", [&] { contact->setPosition(nanVector); },
       positionY},
      {"ZyDynamicsContact::setPosition: Position is null.\n", [&] { contact->setPosition(nullptr); }, positionY},
      {"ZyDynamicsContact::setNormal: Normal is not finite.\n", [&] { contact->setNormal(infVector); }, normalX},
      {"ZyDynamicsContact::setPrimaryDirection: Direction is not finite.\n",
       [&] { contact->setPrimaryDirection(infVector); }, directionX},
      {"ZyDynamicsContact::setPenetration: Penetration nan is not finite.\n", [&] { contact->setPenetration(kNaN); },
       [&] { return contact->getPenetration(); }},
      {"ZyDynamicsContact::setSurface: Surface -1 is not a finite area.\n", [&] { contact->setSurface(-1.0); },
       [&] { return contact->getSurface(); }},
      {"ZyDynamicsContact::setSlidingVelocityThreshold: Threshold inf is not a finite speed.\n",
       [&] { contact->setSlidingVelocityThreshold(kInf); }, [&] { return contact->getSlidingVelocityThreshold(); }},
      {"ZyDynamicsContact::setContactNormalForce: Force -2 is not a finite magnitude.\n",
       [&] { contact->setContactNormalForce(-2.0); }, [&] { return contact->getContactNormalForce(); }},
      {"ZyDynamicsContact::setGroupIndex: Group index -2 is neither -1 nor an index.\n",
       [&] { contact->setGroupIndex(-2); }, [&] { return double(contact->getGroupIndex()); }},
  };
  ZyTest::expectRefused(cases, record, sizeof(QeldContact));
}

}  // namespace
