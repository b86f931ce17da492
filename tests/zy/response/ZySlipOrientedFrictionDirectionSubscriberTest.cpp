// Friction along the slip. One contact of normal z at the origin between two parts a (body 0)
// and b (body 1), or b and the static world; r = v_b − v_a at the contact, s its tangential part.
// The contact's own contact material carries μ₀ = 0.4 and box force F₀ = 10 on axis 0 and the same
// on axis 1; sliding leaves k·μ₀ and k·F₀ on axis 1.
#include <Zy/ZyContactMaterial>
#include <Zy/ZyDynamicsContact>
#include <Zy/ZyFrictionDirectionPerpendicularToAxisSub>
#include <Zy/ZyMaterialTable>
#include <Zy/ZyPart>
#include <Zy/ZyRigidBodyResponseModel>
#include <Zy/ZySlipOrientedFrictionDirectionSubscriber>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "QeldBody.h"
#include "QeldContact.h"
#include "QeldWorld.h"
#include "support/BoxOnPlaneScene.h"
#include "support/LogCapture.h"

namespace {

using Vector = ZyMath::Vector3T<double>;
using Zy::FrictionDirectionSubscriber;
using Zy::ZyMaterialBase;
using Zy::ZySlipOrientedFrictionDirectionSubscriber;

constexpr auto kAxis0 = ZyMaterialBase::kFrictionAxisLinearPrimary;
constexpr auto kAxis1 = ZyMaterialBase::kFrictionAxisLinearSecondary;
const Vector kStart(0.6, 0.8, 0.0);

class SlipOriented : public ::testing::Test {
 protected:
  void SetUp() override {
    world = QeldWorldCreate(8, 8);
    record = QeldContactCreate(world);
    QeldContactSetNormal(record, 0.0, 0.0, 1.0);
    ZyMaterialBase& m = *contact()->getContactMaterial();
    for (auto axis : {kAxis0, kAxis1}) {
      m.setFrictionModel(axis, ZyMaterialBase::kFrictionModelScaledBox);
      m.setFrictionCoefficient(axis, 0.4);
      m.setBoxFrictionForce(axis, 10.0);
    }
  }
  void TearDown() override { QeldWorldDestroy(world); }

  Zy::ZyDynamicsContact* contact() { return reinterpret_cast<Zy::ZyDynamicsContact*>(record); }
  // b on the world (withA false) or on a, the contact at point x with direction kStart.
  void place(bool withA, const Vector& x) {
    QeldContactSetBodies(record, withA ? a.getQeldBody() : b.getQeldBody(), withA ? b.getQeldBody() : nullptr);
    QeldContactSetPosition(record, x[0], x[1], x[2]);
    QeldContactSetDirection(record, kStart[0], kStart[1], kStart[2]);
  }
  Vector direction() const {
    Vector d;
    QeldContactGetDirection(record, d.data());
    return d;
  }
  const ZyMaterialBase& material() { return *contact()->getContactMaterial(); }

  Zy::ZyPart a{1.0};
  Zy::ZyPart b{1.0};
  QeldWorld* world = nullptr;
  QeldContact* record = nullptr;
};

// Each row: the parts' velocities, where the contact is, and the direction expected (kStart
// when the contact is left alone). The subscriber has a perpendicular fallback of reference y,
// which gives y × z = x.
TEST_F(SlipOriented, SlidingOrientsAlongTheSlipAndBelowTheThresholdTheFallbackDecides) {
  struct Row {
    const char* name;
    bool withA;
    Vector va, vb, wb, x;
    Vector expected;
    bool scaled;  // axis 1 scaled by k
  } rows[] = {
      {"b slides at 0.2 m/s on a", true, {}, {0.12, 0.16, 0}, {}, {}, {0.6, 0.8, 0}, true},
      {"the normal part of r is no slip", true, {}, {0.12, 0.16, 7}, {}, {}, {0.6, 0.8, 0}, true},
      {"a slides under b", true, {0.2, 0, 0}, {}, {}, {}, {-1, 0, 0}, true},
      {"exactly the threshold", true, {}, {0, -0.05, 0}, {}, {}, {0, -1, 0}, true},
      {"b spins about z, contact 1 m off its centre", true, {}, {}, {0, 0, 0.3}, {1, 0, 0}, {0, 1, 0}, true},
      {"just below the threshold: fallback", true, {}, {0, 0.049, 0}, {}, {}, {1, 0, 0}, false},
      {"static world side counts as 0", false, {}, {0, -0.2, 0}, {}, {}, {0, 1, 0}, true},
      {"both at 0.2 m/s: no slip", true, {0.2, 0, 0}, {0.2, 0, 0}, {}, {}, {1, 0, 0}, false},
  };
  ZySlipOrientedFrictionDirectionSubscriber sub(0.05, 0.01, Vector(0, 2, 0),
                                                FrictionDirectionSubscriber::kFrictionDirectionPerpendicularToAxis);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    a.setLinearVelocity(r.va);
    b.setLinearVelocity(r.vb);
    b.setAngularVelocity(r.wb);
    place(r.withA, r.x);
    contact()->getContactMaterial()->setFrictionCoefficient(kAxis1, 0.4);
    contact()->getContactMaterial()->setBoxFrictionForce(kAxis1, 10.0);
    sub.notify(&b, contact());
    EXPECT_NEAR((direction() - r.expected).length(), 0.0, 1e-12);
    EXPECT_DOUBLE_EQ(material().getFrictionCoefficient(kAxis1), r.scaled ? 0.004 : 0.4);
    EXPECT_DOUBLE_EQ(material().getBoxFrictionForce(kAxis1), r.scaled ? 0.1 : 10.0);
    EXPECT_EQ(material().getFrictionModel(kAxis1), ZyMaterialBase::kFrictionModelScaledBox);
    EXPECT_DOUBLE_EQ(material().getFrictionCoefficient(kAxis0), 0.4);
  }
}

// Coefficient 0 (or anything up to 1e-14) takes the secondary axis's friction away; without a
// fallback a contact below the threshold is left as it was.
TEST_F(SlipOriented, CoefficientZeroDropsAxisOneAndNoFallbackLeavesTheContact) {
  ZySlipOrientedFrictionDirectionSubscriber sub;
  EXPECT_EQ(sub.getSlipThreshold(), 0.05);
  EXPECT_EQ(sub.getSecondaryCoefficient(), 0.01);
  EXPECT_EQ(sub.getFallback(), nullptr);
  place(true, Vector());
  b.setLinearVelocity(Vector(0.0, 0.01, 0.0));
  sub.notify(&b, contact());
  EXPECT_EQ(direction(), kStart);
  EXPECT_EQ(material().getFrictionCoefficient(kAxis1), 0.4);

  sub.setSecondaryCoefficient(0.0);
  b.setLinearVelocity(Vector(0.0, 0.2, 0.0));
  sub.notify(&b, contact());
  EXPECT_NEAR((direction() - Vector(0, 1, 0)).length(), 0.0, 1e-12);
  EXPECT_EQ(material().getFrictionModel(kAxis1), ZyMaterialBase::kFrictionModelNone);
  EXPECT_EQ(material().getFrictionModel(kAxis0), ZyMaterialBase::kFrictionModelScaledBox);
}

// Fallback type 2 is refused with its message; the reference is then (0, 0, 0) and setting one
// does nothing. With a fallback, the reference passes through normalised.
TEST_F(SlipOriented, FallbackTypesAndTheReferenceDirection) {
  {
    ZyTest::LogCapture log;
    ZySlipOrientedFrictionDirectionSubscriber sub(0.1, 0.02, Vector(1, 0, 0),
                                                  FrictionDirectionSubscriber::kFrictionDirectionOther);
    EXPECT_EQ(log.count("ZySlipOrientedFrictionDirectionSubscriber::ZySlipOrientedFrictionDirectionSubscriber: type of "
                        "FrictionDirectionSubscriber not supported as the fall back.\n"),
              1u);
    EXPECT_EQ(sub.getFallback(), nullptr);
    EXPECT_EQ(sub.getSlipThreshold(), 0.1);
    EXPECT_EQ(sub.getSecondaryCoefficient(), 0.02);
    EXPECT_EQ(sub.getFrictionDirectionType(), FrictionDirectionSubscriber::kFrictionDirectionOther);
    sub.setReferenceDirection(Vector(0, 0, 1));
    EXPECT_EQ(sub.getReferenceDirection(), Vector());
  }
  for (auto type : {FrictionDirectionSubscriber::kFrictionDirectionPerpendicularToAxis,
                    FrictionDirectionSubscriber::kFrictionDirectionParallelToAxis}) {
    ZySlipOrientedFrictionDirectionSubscriber sub(0.05, 0.01, Vector(0, 0, 2), type);
    ASSERT_NE(sub.getFallback(), nullptr);
    EXPECT_EQ(sub.getFallback()->getFrictionDirectionType(), type);
    EXPECT_EQ(sub.getReferenceDirection(), Vector(0, 0, 1));
    sub.setReferenceDirection(Vector(0, 3, 4));
    EXPECT_NEAR((sub.getReferenceDirection() - Vector(0, 0.6, 0.8)).length(), 0.0, 1e-15);
  }
}

TEST_F(SlipOriented, BadInputIsRefusedAndChangesNothing) {
  ZySlipOrientedFrictionDirectionSubscriber sub;
  ZyTest::LogCapture log;
  sub.setSlipThreshold(std::numeric_limits<double>::quiet_NaN());
  sub.setSecondaryCoefficient(std::numeric_limits<double>::infinity());
  EXPECT_EQ(sub.getSlipThreshold(), 0.05);
  EXPECT_EQ(sub.getSecondaryCoefficient(), 0.01);
  EXPECT_TRUE(log.contains("ZySlipOrientedFrictionDirectionSubscriber::setSlipThreshold: Slip threshold is not a "
                           "number.\n"));
  EXPECT_TRUE(log.contains("ZySlipOrientedFrictionDirectionSubscriber::setSecondaryCoefficient: Secondary "
                           "coefficient is not finite.\n"));
  // An infinite threshold is a setting, not bad input: nothing slides, the contact is left.
  sub.setSlipThreshold(std::numeric_limits<double>::infinity());
  EXPECT_EQ(sub.getSlipThreshold(), std::numeric_limits<double>::infinity());
  place(true, Vector());
  b.setLinearVelocity(Vector(0.0, 50.0, 0.0));
  sub.notify(&b, contact());
  EXPECT_EQ(direction(), kStart);
  EXPECT_EQ(material().getFrictionCoefficient(kAxis1), 0.4);
  sub.notify(&b, static_cast<Zy::ZyDynamicsContact*>(nullptr));
  sub.notify(nullptr, contact());
  sub.notify(&b, static_cast<Zy::ZyDynamicsContactInput*>(nullptr));
  EXPECT_EQ(log.count("ZySlipOrientedFrictionDirectionSubscriber::notify: Input is null.\n"), 3u);
}

// On the main road: a box sliding at 2 m/s along (0.6, 0.8) on a plane of μ = 0.5 and box force 3
// on both linear axes. Every step its contacts point along the slip and carry 0.01 of axis 0's
// values on axis 1, the same every step (the response copies the table's values afresh), and the
// table's contact material keeps its own.
class SlipOrientedOnTheMainRoad : public ZyTest::BoxOnPlaneScene {
 protected:
  void SetUp() override {
    BoxOnPlaneScene::SetUp();
    material->setFrictionModel(ZyMaterialBase::kFrictionAxisLinear, ZyMaterialBase::kFrictionModelScaledBox);
    material->setFrictionCoefficient(ZyMaterialBase::kFrictionAxisLinear, 0.5);
    material->setBoxFrictionForce(ZyMaterialBase::kFrictionAxisLinear, 3.0);
    build();
    step(10);
    box->setFrictionDirectionSubscriber(new ZySlipOrientedFrictionDirectionSubscriber);
  }
};

TEST_F(SlipOrientedOnTheMainRoad, ContactsFollowTheSlipWithoutPilingUp) {
  box->setLinearVelocity(Vector(1.2, 1.6, 0.0));
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    step();
    int count = 0;
    for (auto it = universe->dynamicsContactBegin(); it != universe->dynamicsContactEnd(); ++it, ++count) {
      Vector d;
      (*it)->getPrimaryDirection(d.data());
      EXPECT_NEAR(std::fabs(d.dot(Vector(0.6, 0.8, 0.0))), 1.0, 1e-6);
      const ZyMaterialBase& m = *(*it)->getContactMaterial();
      EXPECT_DOUBLE_EQ(m.getFrictionCoefficient(kAxis1), 0.005);
      EXPECT_DOUBLE_EQ(m.getBoxFrictionForce(kAxis1), 0.03);
      EXPECT_DOUBLE_EQ(m.getFrictionCoefficient(kAxis0), 0.5);
    }
    EXPECT_GT(count, 0);
  }
  const Zy::ZyMaterial* floor = geometryOf(box)->getMaterial();
  const Zy::ZyContactMaterial* entry =
      universe->getRigidBodyResponseModel()->getMaterialTable()->getContactMaterial(floor, floor);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->getFrictionCoefficient(kAxis1), 0.5);
  EXPECT_EQ(entry->getBoxFrictionForce(kAxis1), 3.0);
  EXPECT_FALSE(entry->isLocked());
  // The box kept its heading: the weak secondary axis pulls it neither way.
  const Vector v = box->getLinearVelocity();
  EXPECT_NEAR(v[1] / v[0], 4.0 / 3.0, 1e-6);
  EXPECT_LT(v.length(), 2.0);
}

}  // namespace
