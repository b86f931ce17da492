// Saving and restoring a hinge's state: the stops only while active, the controller only where it
// can run, the enabled flag the user set, the attachments relative to the parts; a state with
// fewer records than the constraint restores what it has.
#include <Zy/ZyConstraintFriction>
#include <Zy/ZyConstraintState>
#include <gtest/gtest.h>

#include <cfloat>
#include <limits>
#include <memory>

#include "QeldBaseConstraint.h"
#include "QeldJoints.h"
#include "support/HingeScene.h"

namespace {

using Zy::ZyConstraint;
using Zy::ZyConstraintState;
using L = ZyConstraint::LimitEnum;

class ZyConstraintStateTest : public ::testing::Test {
 protected:
  std::unique_ptr<ZyConstraintState> save() const { return std::unique_ptr<ZyConstraintState>(h().createState()); }
  Zy::ZyHinge& h() const { return *scene.hinge; }
  HingeScene::Scene scene;
};

TEST_F(ZyConstraintStateTest, DefaultRecords) {
  const ZyConstraintState::Attachment a;
  EXPECT_EQ(a.primaryAxis[0], 1.0);
  EXPECT_EQ(a.secondaryAxis[1], 1.0);
  const ZyConstraintState::Coordinate c;
  EXPECT_FALSE(c.limitsActive);
  EXPECT_EQ(c.upperLimitPosition, DBL_MAX);
  EXPECT_EQ(c.lowerLimitPosition, -DBL_MAX);
  EXPECT_EQ(c.control, ZyConstraint::kFree);
  EXPECT_FALSE(ZyConstraintState().enabled);
}

// Stops that are off are saved as the open defaults; restoring turns them off and leaves the
// constraint's stop positions where they are.
TEST_F(ZyConstraintStateTest, StopsThatAreOffAreSavedOpen) {
  h().setLimitPositions(0, -0.3, 0.3);
  h().setLimitVelocity(0, L::kUpperLimit, 0.1);
  const auto state = save();
  ASSERT_EQ(state->coordinates.size(), 1u);
  const ZyConstraintState::Coordinate& c = state->coordinates[0];
  EXPECT_FALSE(c.limitsActive);
  EXPECT_EQ(c.lowerLimitPosition, -DBL_MAX);
  EXPECT_EQ(c.upperLimitPosition, DBL_MAX);
  EXPECT_EQ(c.upperLimitVelocity, 0.0);
  h().setLimitsActive(0, true);
  EXPECT_TRUE(h().restoreState(state.get()));
  EXPECT_FALSE(h().getLimitsActive(0));
  EXPECT_EQ(h().getLimitPosition(0, L::kLowerLimit), -0.3);
  EXPECT_EQ(h().getLimitPosition(0, L::kUpperLimit), 0.3);
}

// Active stops and the lock and motor targets come back as saved.
TEST_F(ZyConstraintStateTest, ActiveStopsAndTargetsComeBack) {
  h().setLimitPositions(0, -0.4, 0.6);
  h().setLimitsActive(0, true);
  h().setLockPosition(0, 0.2);
  h().setMotorDesiredVelocity(0, 1.5);
  h().setCoordinateOffset(0, 0.05);
  h().setControl(0, ZyConstraint::kLocked);
  const auto state = save();
  h().setLimitsActive(0, false);
  h().setLimitPositions(0, -1.0, 1.0);
  h().setLockPosition(0, 0.0);
  h().setMotorDesiredVelocity(0, 0.0);
  h().setCoordinateOffset(0, 0.0);
  h().setControl(0, ZyConstraint::kFree);
  ASSERT_TRUE(h().restoreState(state.get()));
  EXPECT_TRUE(h().getLimitsActive(0));
  EXPECT_EQ(h().getLimitPosition(0, L::kLowerLimit), -0.4);
  EXPECT_EQ(h().getLimitPosition(0, L::kUpperLimit), 0.6);
  EXPECT_EQ(h().getLockPosition(0), 0.2);
  EXPECT_EQ(h().getMotorDesiredVelocity(0), 1.5);
  EXPECT_EQ(h().getCoordinateOffset(0), 0.05);
  EXPECT_TRUE(h().isLocked(0));
}

// A coordinate saved motorized is restored motorized only when its motor's range is not empty.
TEST_F(ZyConstraintStateTest, MotorizedComesBackOnlyWithARange) {
  ASSERT_TRUE(h().setControl(0, ZyConstraint::kMotorized));
  const auto state = save();
  h().setControl(0, ZyConstraint::kFree);
  h().setMotorMaximumForce(0, std::numeric_limits<double>::quiet_NaN());
  h().restoreState(state.get());
  EXPECT_EQ(h().getControl(0), ZyConstraint::kFree);
  h().setMotorMaximumForce(0, 10.0);
  h().restoreState(state.get());
  EXPECT_EQ(h().getControl(0), ZyConstraint::kMotorized);
}

// The enabled flag saved is the user's: a hinge saved enabled outside any universe comes back
// enabled and takes effect once in a universe.
TEST_F(ZyConstraintStateTest, TheEnabledFlagIsTheUsers) {
  scene.universe->removeConstraint(scene.hinge);
  ASSERT_FALSE(QeldConstraintIsEnabled(h().getQeldConstraint()));
  const auto state = save();
  EXPECT_TRUE(state->enabled);
  h().enable(false);
  h().restoreState(state.get());
  EXPECT_TRUE(h().isEnabled());
  EXPECT_FALSE(QeldConstraintIsEnabled(h().getQeldConstraint()));
  scene.universe->addConstraint(scene.hinge);
  EXPECT_TRUE(QeldConstraintIsEnabled(h().getQeldConstraint()));
  h().enable(false);
  const auto off = save();
  h().enable(true);
  h().restoreState(off.get());
  EXPECT_FALSE(h().isEnabled());
  EXPECT_FALSE(QeldConstraintIsEnabled(h().getQeldConstraint()));
}

// Attachments are saved relative to the parts: restored after the box moved and the slot was
// given another frame, the attachment is back at its place on the box.
TEST_F(ZyConstraintStateTest, AttachmentsStayPutOnMovedParts) {
  double before[3], primary[3], secondary[3];
  h().getPartAttachmentPositionRel(1, before);
  h().getPartAttachmentAxesRel(1, primary, secondary);
  const auto state = save();
  ASSERT_EQ(state->attachments.size(), 2u);
  scene.box->setPosition(3.0, 1.0, -2.0);
  const double elsewhere[3] = {0.1, 0.2, 0.3}, x[3] = {1.0, 0.0, 0.0}, z[3] = {0.0, 0.0, 1.0};
  h().setPartAttachmentPositionRel(1, elsewhere);
  h().setPartAttachmentAxesRel(1, z, x);
  h().restoreState(state.get());
  double after[3], p[3], s[3];
  h().getPartAttachmentPositionRel(1, after);
  h().getPartAttachmentAxesRel(1, p, s);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(after[k], before[k], 1e-12);
    EXPECT_NEAR(p[k], primary[k], 1e-12);
    EXPECT_NEAR(s[k], secondary[k], 1e-12);
  }
  double world[3];
  h().getPartAttachmentPosition(1, world);
  EXPECT_NEAR(world[0], 3.0 + before[0], 1e-12);  // the box was not turned
}

// Friction is not part of the state.
TEST_F(ZyConstraintStateTest, FrictionIsNotSaved) {
  const auto state = save();
  h().getCoordinateFriction(0)->setMaxForce(7.0);
  h().restoreState(state.get());
  EXPECT_EQ(h().getCoordinateFriction(0)->getMaxForce(), 7.0);
}

// A state of a constraint with fewer coordinates and slots (a one-slot ball and socket, no
// coordinate) restores its one attachment and leaves the rest as it is.
TEST_F(ZyConstraintStateTest, AShorterStateRestoresWhatItHas) {
  struct OneSlot : ZyConstraint {
    OneSlot() : ZyConstraint(takeRecord(QeldBSJointCreateInPool), 1) {}
    const char* getClassName() const override { return "OneSlot"; }
  } small;
  const double at[3] = {0.0, 0.5, 0.0};
  small.setPartAttachmentPositionRel(0, at);
  const std::unique_ptr<ZyConstraintState> state(small.createState());
  ASSERT_EQ(state->coordinates.size(), 0u);
  ASSERT_EQ(state->attachments.size(), 1u);
  h().setLockPosition(0, 0.3);
  double slot1[3];
  h().getPartAttachmentPositionRel(1, slot1);
  EXPECT_TRUE(h().restoreState(state.get()));
  double p[3], q[3];
  h().getPartAttachmentPositionRel(0, p);
  h().getPartAttachmentPositionRel(1, q);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(p[k], at[k], 1e-12);
    EXPECT_EQ(q[k], slot1[k]);
  }
  EXPECT_EQ(h().getLockPosition(0), 0.3);
  EXPECT_FALSE(h().restoreState(nullptr));
}

}  // namespace
