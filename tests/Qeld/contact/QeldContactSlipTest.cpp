#include <gtest/gtest.h>

#include <Zy/ZyContactMaterial>

#include "QeldBaseConstraint.h"
#include "QeldBody.h"
#include "QeldConstraintKind.h"
#include "QeldContact.h"
#include "QeldWorld.h"
#include "support/LogCapture.h"

namespace {

using Zy::ZyMaterialBase;

// A ball of radius 0.5 with its centre at (0, 0, 0.5) touching the ground, or a second body,
// at the origin; normal (0, 0, 1), linear friction on both axes, so the first three rows are
// the normal, t1 = (1, 0, 0) and t2 = n × t1 = (0, 1, 0).
class QeldContactSlipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    world = QeldWorldCreate(4, 4);
    ball = QeldBodyCreate(world);
    other = QeldBodyCreate(world);
    QeldBodyEnable(ball, true);
    QeldBodyEnable(other, true);
    QeldBodySetPosition(ball, 0.0, 0.0, 0.5);
    contact = QeldContactCreate(world);
    QeldContactSetBodies(contact, ball, nullptr);
    QeldContactSetNormal(contact, 0.0, 0.0, 1.0);
    QeldContactGetParams(contact)->setFrictionModel(ZyMaterialBase::kFrictionAxisLinear,
                                                    ZyMaterialBase::kFrictionModelBox);
    QeldConstraintEnable(contact);
  }
  void TearDown() override { QeldWorldDestroy(world); }

  QeldWorld* world = nullptr;
  QeldBody* ball = nullptr;
  QeldBody* other = nullptr;
  QeldContact* contact = nullptr;
};

// The slip of a body is its contact point's velocity v + ω × (p − x) relative to the other
// body's, along (n, t1, t2):
//   sliding at (2, −1, 0): (0, 2, −1), its tangential velocity;
//   rolling at (2, 0, 0) with ω = (0, 4, 0): ω × (0, 0, −0.5) = (−2, 0, 0), no slip;
//   sinking at 3 m/s: normal slip −3;
//   on a body moving at (1, 1, 0): (0, 1, −2), the velocity relative to it.
TEST_F(QeldContactSlipTest, TheSlipOfASlidingBodyIsItsTangentialVelocity) {
  struct Case {
    const char* what;
    double v[3], w[3];
    bool onOther;
    double slip[3];
  } const cases[] = {
      {"sliding", {2, -1, 0}, {0, 0, 0}, false, {0, 2, -1}},
      {"rolling", {2, 0, 0}, {0, 4, 0}, false, {0, 0, 0}},
      {"sinking", {0, 0, -3}, {0, 0, 0}, false, {-3, 0, 0}},
      {"on a moving body", {2, -1, 0}, {0, 0, 0}, true, {0, 1, -2}},
  };
  QeldBodySetLinearVelocity(other, 1.0, 1.0, 0.0);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    QeldContactSetBodies(contact, ball, k.onOther ? other : nullptr);
    QeldBodySetLinearVelocity(ball, k.v[0], k.v[1], k.v[2]);
    QeldBodySetAngularVelocity(ball, k.w[0], k.w[1], k.w[2]);
    double slip[3];
    QeldContactGetSlipVelocity(contact, slip);
    for (int e = 0; e < 3; ++e) EXPECT_DOUBLE_EQ(slip[e], k.slip[e]) << "component " << e;
  }
}

// Reading the slip chooses the tangents but keeps the stored friction direction; another kind
// reads zero; null arguments are refused.
TEST_F(QeldContactSlipTest, ReadingTheSlipChangesNothing) {
  QeldContactSetNormal(contact, 0.0, 1.0, 0.0);  // t1 would be (0, 0, 1)
  QeldBodySetLinearVelocity(ball, 0.0, 0.0, 5.0);
  double slip[3];
  QeldContactGetSlipVelocity(contact, slip);
  EXPECT_DOUBLE_EQ(slip[1], 5.0);
  double d[3];
  QeldContactGetDirection(contact, d);
  EXPECT_EQ(d[0], 1.0);
  EXPECT_EQ(d[2], 0.0);

  QeldBaseConstraint* hinge = BaseConstraintCreate(world);
  hinge->header.kind = kQeldKindHinge;
  QeldConstraintSetBodies(hinge, ball, nullptr);
  double out[3] = {7, 7, 7};
  QeldContactGetSlipVelocity(hinge, out);
  EXPECT_EQ(out[0], 0.0);
  EXPECT_EQ(out[1], 0.0);
  EXPECT_EQ(out[2], 0.0);

  ZyTest::LogCapture log;
  QeldContactGetSlipVelocity(nullptr, out);
  QeldContactGetSlipVelocity(contact, nullptr);
  EXPECT_TRUE(log.contains("QeldContactGetSlipVelocity: Contact is null.\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains("QeldContactGetSlipVelocity: Output is null.\n", Zy::kLogDebug));
}

}  // namespace
