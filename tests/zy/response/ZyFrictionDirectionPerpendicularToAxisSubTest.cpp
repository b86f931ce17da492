// Friction across a part's axis, reached the way the step reaches it: through the friction-
// direction callback of the part's body, over a chain of contacts. The part is turned a quarter
// turn about z, so that its own x axis points along world y and a subscriber that forgot to turn
// its axis into world coordinates is caught.
#include <Zy/ZyFrictionDirectionPerpendicularToAxisSub>
#include <Zy/ZyPart>
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "QeldBody.h"
#include "QeldContact.h"
#include "QeldWorld.h"
#include "support/BoxOnPlaneScene.h"
#include "support/LogCapture.h"

namespace {

using Vector = ZyMath::Vector3T<double>;
using Zy::FrictionDirectionSubscriber;
using Zy::ZyFrictionDirectionPerpendicularToAxisSub;

class PerpendicularToAxis : public ::testing::Test {
 protected:
  void SetUp() override {
    const double h = std::sqrt(0.5);
    part.setOrientationQuaternion(h, 0.0, 0.0, h);  // part x → world y
    world = QeldWorldCreate(8, 8);
  }
  void TearDown() override { QeldWorldDestroy(world); }

  // A chain of contacts of the given normals, each with primary direction (0, 0, 1) or (1, 0, 0).
  QeldContact* chain(const std::vector<Vector>& normals) {
    QeldContact* first = nullptr;
    QeldContact* last = nullptr;
    for (const Vector& n : normals) {
      QeldContact* c = QeldContactCreate(world);
      QeldContactSetBodies(c, part.getQeldBody(), nullptr);
      QeldContactSetNormal(c, n[0], n[1], n[2]);
      if (std::fabs(n[2]) > 0.5)
        QeldContactSetDirection(c, 1.0, 0.0, 0.0);
      else
        QeldContactSetDirection(c, 0.0, 0.0, 1.0);
      if (last) QeldContactInsertAfter(last, c);
      if (!first) first = c;
      last = c;
    }
    return first;
  }
  static Vector direction(const QeldContact* c) {
    Vector d;
    QeldContactGetDirection(c, d.data());
    return d;
  }

  Zy::ZyPart part{1.0};
  QeldWorld* world = nullptr;
};

// The axis is the part's x, world y. For each normal n of the chain the primary direction becomes
// (y × n)/|y × n|, unless |y × n|² <= 0.01 (the normal within about 5.74° of the axis).
TEST_F(PerpendicularToAxis, ThePartsCallbackTurnsEveryContactOfTheChainAcrossTheWorldAxis) {
  part.setFrictionDirectionSubscriber(new ZyFrictionDirectionPerpendicularToAxisSub(Vector(2.0, 0.0, 0.0)));
  struct Case {
    Vector normal;
    Vector expected;
  };
  const double s = 1.0 / std::sqrt(1.04);  // a normal (0.2, 1, 0)·s: sin² = 0.04/1.04 of the axis
  const double e = 1.0 / std::sqrt(1.0025);  // (0.05, 1, 0)·e: sin² = 0.0025/1.0025, too close
  const std::vector<Case> cases = {
      {{0.0, 0.0, 1.0}, {1.0, 0.0, 0.0}},           // y × z = x
      {{1.0, 0.0, 0.0}, {0.0, 0.0, -1.0}},          // y × x = −z
      {{0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}},           // along the axis: kept
      {{0.05 * e, e, 0.0}, {0.0, 0.0, 1.0}},        // |t|² = 0.0025/1.0025: kept
      {{0.2 * s, s, 0.0}, {0.0, 0.0, -1.0}},        // |t|² = 0.04/1.04: turned to −z
  };
  std::vector<Vector> normals;
  for (const Case& c : cases) normals.push_back(c.normal);
  QeldContact* first = chain(normals);
  QeldBody* body = part.getQeldBody();
  ASSERT_NE(body->frictionDirectionCB, nullptr);
  body->frictionDirectionCB(body, first);
  const QeldContact* c = first;
  for (const Case& k : cases) {
    ASSERT_NE(c, nullptr);
    const Vector d = direction(c);
    for (int i = 0; i < 3; ++i)
      EXPECT_NEAR(d[i], k.expected[i], 1e-12) << "normal " << k.normal[0] << ", " << k.normal[1] << " axis " << i;
    c = QeldContactGetNext(c);
  }
}

// The reference direction is stored normalised; the type is 0; a direction that is not finite
// is refused and the old one kept; the part's subscriber is replaced (the old one deleted) and
// cleared with its callback by null.
TEST_F(PerpendicularToAxis, ReferenceDirectionTypeAndOwnership) {
  auto* sub = new ZyFrictionDirectionPerpendicularToAxisSub(Vector(0.0, 3.0, 4.0));
  EXPECT_EQ(sub->getFrictionDirectionType(), FrictionDirectionSubscriber::kFrictionDirectionPerpendicularToAxis);
  EXPECT_NEAR((sub->getReferenceDirection() - Vector(0.0, 0.6, 0.8)).length(), 0.0, 1e-15);
  const Vector stored = sub->getReferenceDirection();
  {
    ZyTest::LogCapture log;
    sub->setReferenceDirection(Vector(NAN, 0.0, 0.0));
    EXPECT_TRUE(log.contains("ZyFrictionDirectionPerpendicularToAxisSub::setReferenceDirection: Direction is not "
                             "finite.\n"));
  }
  EXPECT_EQ(sub->getReferenceDirection(), stored);
  EXPECT_EQ(ZyFrictionDirectionPerpendicularToAxisSub().getReferenceDirection(), Vector());

  part.setFrictionDirectionSubscriber(sub);
  EXPECT_EQ(part.getFrictionDirectionSubscriber(), sub);
  EXPECT_EQ(part.getQeldBody()->frictionDirectionData, sub);
  auto* next = new ZyFrictionDirectionPerpendicularToAxisSub(Vector(1.0, 0.0, 0.0));
  part.setFrictionDirectionSubscriber(next);  // sub is deleted (ASan tells otherwise)
  EXPECT_EQ(part.getFrictionDirectionSubscriber(), next);
  EXPECT_EQ(part.getQeldBody()->frictionDirectionData, next);
  part.setFrictionDirectionSubscriber(nullptr);
  EXPECT_EQ(part.getFrictionDirectionSubscriber(), nullptr);
  EXPECT_EQ(part.getQeldBody()->frictionDirectionCB, nullptr);
  part.setFrictionDirectionSubscriber(new ZyFrictionDirectionPerpendicularToAxisSub());  // the part deletes it
}

// A 1 m box sliding on a plane whose material has friction on the secondary axis only (scaled
// box, μ = 1) and none on the primary: the subscriber (reference y of the box) makes x the
// primary direction, so the box slides freely along x (2 m/s within 1e-3 over 0.5 s) and is
// braked along y at μ·g, from 2 m/s to rest in 2/9.81 = 0.2 s. Turned 90° about z, the box's y
// lies along world −x and the two swap.
struct Launch {
  const char* name;
  bool turned;
  Vector velocity;
  bool free;  // slides on unbraked
};
void PrintTo(const Launch& l, std::ostream* os) { *os << l.name; }

class PerpendicularOnTheMainRoad : public ZyTest::BoxOnPlaneScene, public ::testing::WithParamInterface<Launch> {
 protected:
  void SetUp() override {
    BoxOnPlaneScene::SetUp();
    material->setFrictionModel(Zy::ZyMaterialBase::kFrictionAxisLinearPrimary, Zy::ZyMaterialBase::kFrictionModelNone);
    material->setFrictionModel(Zy::ZyMaterialBase::kFrictionAxisLinearSecondary,
                               Zy::ZyMaterialBase::kFrictionModelScaledBox);
    material->setFrictionCoefficient(Zy::ZyMaterialBase::kFrictionAxisLinearSecondary, 1.0);
    build();
    const double h = std::sqrt(0.5);
    if (GetParam().turned) box->setOrientationQuaternion(h, 0.0, 0.0, h);
    box->setFrictionDirectionSubscriber(new ZyFrictionDirectionPerpendicularToAxisSub(Vector(0.0, 1.0, 0.0)));
    step(10);  // settled on its contacts
  }
};

TEST_P(PerpendicularOnTheMainRoad, TheBoxSlidesAcrossItsAxisAndStopsAlongIt) {
  const Launch& l = GetParam();
  box->setLinearVelocity(l.velocity);
  auto horizontalSpeed = [this] {
    const Vector v = box->getLinearVelocity();
    return Vector(v[0], v[1], 0.0).length();
  };
  // Braked at μ·g = 9.81 m/s² exactly while it slides: 1.02 m/s left after 0.1 s.
  step(stepsFor(0.1));
  EXPECT_NEAR(horizontalSpeed(), l.free ? 2.0 : 2.0 - 9.80665 * 0.1, 1e-2);
  step(stepsFor(l.free ? 0.4 : 0.2));
  const Vector v = box->getLinearVelocity();
  if (l.free) {
    EXPECT_NEAR(v.dot(l.velocity) / 2.0, 2.0, 1e-3);
    EXPECT_NEAR(horizontalSpeed(), 2.0, 1e-3);
  } else {
    // It slides flat and stops at 0.2 s; the step it sticks in presses its front edge 2 mm into
    // the plane (as it does with the same friction on both axes and no subscriber: μ = 1 is a
    // cube's tipping limit), and what is left at 0.3 s is that edge rising back (0.7 cm/s
    // across, fading), not sliding.
    EXPECT_LT(horizontalSpeed(), 1e-2) << v[0] << ", " << v[1];
  }
}

INSTANTIATE_TEST_SUITE_P(AlongAndAcross, PerpendicularOnTheMainRoad,
                         ::testing::Values(Launch{"AlongX", false, {2.0, 0.0, 0.0}, true},
                                           Launch{"AlongY", false, {0.0, 2.0, 0.0}, false},
                                           Launch{"TurnedAlongX", true, {2.0, 0.0, 0.0}, false},
                                           Launch{"TurnedAlongY", true, {0.0, 2.0, 0.0}, true}),
                         [](const ::testing::TestParamInfo<Launch>& info) { return std::string(info.param.name); });

}  // namespace
