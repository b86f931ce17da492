// Friction oriented by a hinge attachment's axes. The hinge holds part 0 with primary axis y and
// secondary axis x, set with the part unturned; the part is then turned a quarter turn about z,
// so the world axes are −x and y and a subscriber reading the axes in the part's frame is caught.
#include <Zy/ZyConstraintFrictionDirectionSub>
#include <Zy/ZyHinge>
#include <Zy/ZyPart>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "QeldBody.h"
#include "QeldContact.h"
#include "QeldWorld.h"
#include "support/LogCapture.h"

namespace {

using Vector = ZyMath::Vector3T<double>;
using Zy::ZyConstraintFrictionDirectionSub;

constexpr int kPerpendicular = Zy::FrictionDirectionSubscriber::kFrictionDirectionPerpendicularToAxis;
constexpr int kParallel = Zy::FrictionDirectionSubscriber::kFrictionDirectionParallelToAxis;

class ConstraintFrictionDirection : public ::testing::Test {
 protected:
  void SetUp() override {
    world = QeldWorldCreate(8, 8);
    const double origin[3] = {0.0, 0.0, 0.0};
    const double primary[3] = {0.0, 1.0, 0.0};
    const double secondary[3] = {1.0, 0.0, 0.0};
    hinge = std::make_unique<Zy::ZyHinge>();
    hinge->setPart(0, &part);
    hinge->setPartAttachmentPosition(0, origin);
    hinge->setPartAttachmentAxes(0, primary, secondary);
    const double h = std::sqrt(0.5);
    part.setOrientationQuaternion(h, 0.0, 0.0, h);  // part x → world y, part y → world −x
    record = QeldContactCreate(world);
    QeldContactSetBodies(record, part.getQeldBody(), nullptr);
    QeldContactSetNormal(record, 0.0, 0.0, 1.0);
    QeldContactSetDirection(record, 0.6, 0.8, 0.0);
  }
  void TearDown() override {
    hinge.reset();
    QeldWorldDestroy(world);
  }
  Zy::ZyDynamicsContact* contact() { return reinterpret_cast<Zy::ZyDynamicsContact*>(record); }
  Vector direction() const {
    Vector d;
    QeldContactGetDirection(record, d.data());
    return d;
  }

  Zy::ZyPart part{1.0};
  Zy::ZyPart other{1.0};
  std::unique_ptr<Zy::ZyHinge> hinge;
  QeldWorld* world = nullptr;
  QeldContact* record = nullptr;
};

// World axes: primary −x, secondary y; normal z. Across: a × z; along: a itself.
TEST_F(ConstraintFrictionDirection, TheChosenWorldAxisOrientsTheContact) {
  struct Case {
    int useSecondary;
    int type;
    Vector expected;
  } cases[] = {
      {0, kPerpendicular, {0, 1, 0}},   // −x × z = y
      {0, kParallel, {-1, 0, 0}},       // −x
      {1, kPerpendicular, {1, 0, 0}},   // y × z = x
      {7, kParallel, {0, 1, 0}},        // any non-zero value picks the secondary axis
  };
  for (const Case& c : cases) {
    QeldContactSetDirection(record, 0.6, 0.8, 0.0);
    ZyConstraintFrictionDirectionSub sub(hinge.get(), 0, c.useSecondary, c.type);
    sub.notify(&part, contact());
    EXPECT_NEAR((direction() - c.expected).length(), 0.0, 1e-12) << "secondary " << c.useSecondary << " type " << c.type;
  }
  // The reference direction is the axis in the part's own frame: y for the primary.
  EXPECT_NEAR((ZyConstraintFrictionDirectionSub(hinge.get(), 0, 0, 0).getReferenceDirection() - Vector(0, 1, 0)).length(),
              0.0, 1e-12);
}

// The part's callback reaches the subscriber over the chain, as the step does.
TEST_F(ConstraintFrictionDirection, ThePartsCallbackRunsItOverTheChain) {
  part.setFrictionDirectionSubscriber(new ZyConstraintFrictionDirectionSub(hinge.get(), 0, 0, kPerpendicular));
  part.getQeldBody()->frictionDirectionCB(part.getQeldBody(), record);
  EXPECT_NEAR((direction() - Vector(0, 1, 0)).length(), 0.0, 1e-12);
  part.setFrictionDirectionSubscriber(nullptr);
}

// Another part, or an attachment index the hinge has no part at: the message and no change.
TEST_F(ConstraintFrictionDirection, AnotherPartIsRefusedAndNothingChanges) {
  for (int index : {0, 1, 5}) {
    ZyTest::LogCapture log;
    ZyConstraintFrictionDirectionSub sub(hinge.get(), index, 0, kPerpendicular);
    sub.notify(index == 0 ? &other : &part, contact());
    EXPECT_EQ(log.count("ZyConstraintFrictionDirectionSub::notify: invalid argument\n"), 1u) << index;
    EXPECT_EQ(direction(), Vector(0.6, 0.8, 0.0)) << index;
  }
}

// The subscriber watches its constraint: once the hinge is gone it leaves the contacts alone
// (ASan catches a read of the freed hinge) and answers a zero reference.
TEST_F(ConstraintFrictionDirection, AConstraintDestroyedFirstLeavesTheContactsAlone) {
  ZyConstraintFrictionDirectionSub sub(hinge.get(), 0, 0, kPerpendicular);
  EXPECT_EQ(sub.getConstraint(), hinge.get());
  hinge.reset();
  EXPECT_EQ(sub.getConstraint(), nullptr);
  ZyTest::LogCapture log;
  sub.notify(&part, contact());
  EXPECT_EQ(direction(), Vector(0.6, 0.8, 0.0));
  EXPECT_EQ(sub.getReferenceDirection(), Vector());
  EXPECT_EQ(log.size(), 0u);
  sub.notify(&part, static_cast<Zy::ZyDynamicsContact*>(nullptr));
  EXPECT_TRUE(log.contains("ZyConstraintFrictionDirectionSub::notify: Input is null.\n"));
}

}  // namespace
