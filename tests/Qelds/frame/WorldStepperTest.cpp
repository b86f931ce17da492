// The stepper of one partition on a 2 kg box at the origin resting on one contact row under its
// centre of mass, J = [0 0 1 | 0 0 0], so G = J M^-1 = [0 0 1/2 | 0 0 0] and every term of the
// right-hand side is one product that can be checked by hand.
#include <QelMemoryPool.h>
#include <QeldsBody.h>
#include <QeldsConstraints.h>
#include <QeldsFrame.h>
#include <QeldsParameters.h>
#include <WorldStepper.h>
#include <gtest/gtest.h>

#include <cstring>

#include "Qelds/frame/BoxContacts.h"

namespace {

using BoxContacts::kGravity;

class WorldStepperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    box = world.addBox(2.0, 0.0, 0.0, 0.5);
    part.bodies = {box};
    part.contacts = {{box, nullptr, {0.0, 0.0, 0.0}, {0.0, 0.0, 1.0}}};
    part.rowsPerContact = 1;
    part.epsilon = 0.0;
    rows = QeldsConstraintsCreate(QelMemoryAPI);
    QeldsConstraintsResize(rows, 1, 1, 1);
    world.applyGravity();
    part.pack(rows);
    ASSERT_TRUE(QeldsFrameCreate(&params));
    params.h = 0.01;
    bodies = part.bodies.data();
  }
  void TearDown() override {
    QeldsFrameDestroy(&params);
    QeldsConstraintsDestroy(rows);
  }
  // The stepper of the frame, set up without a constraint solver.
  WorldStepper& setUp() {
    StableStepper& s = params.frame->stepper;
    s.setup(rows, &params, bodies, 1, false, cycle_detect_lcp_solver, &params.frame->matrix, nullptr, true);
    s.initialize();
    return s;
  }

  BoxContacts::World world;
  BoxContacts::Partition part;
  _QeldsBody* box = nullptr;
  _QeldsBody** bodies = nullptr;
  QeldsConstraints* rows = nullptr;
  QeldsParameters params;
};

// base rhs = v_t / h - gamma phi / h^2 - G p / h - G f with h = 0.01, v_t = 0.3, gamma = 0.5,
// phi = -0.01, p = m v = (0, 0, -2), f = (0, 0, -2 g):
//   30 + 50 + 100 + g.
TEST_F(WorldStepperTest, SetupBuildsTheRightHandSideOfTheStep) {
  rows->velocity[0] = 0.3;
  rows->gamma[0] = 0.5;
  rows->phi[0] = -0.01;
  box->linearVelocity[2] = -1.0;
  WorldStepper& s = setUp();
  EXPECT_EQ(s.h, 0.01);
  EXPECT_EQ(s.invH, 100.0);
  EXPECT_EQ(params.frame->matrix.memory, static_cast<QelMemoryHandler*>(params.memoryPool));
  EXPECT_DOUBLE_EQ(box->linearMomentum[2], -2.0);
  EXPECT_DOUBLE_EQ(rows->blockG[0][2], 0.5);
  EXPECT_NEAR(rows->baseRhs[0], 180.0 + kGravity, 1e-9);
}

// Another partition's force on the box enters the right-hand side; this partition's own force
// is taken off before the next sync and put back after, so the accumulator holds the others'
// plus the last own J^T lambda.
TEST_F(WorldStepperTest, SyncsExchangeOnlyThisPartitionsForce) {
  WorldStepper& s = setUp();
  const double base = rows->baseRhs[0];
  box->constraintForce[2] = 5.0;  // left by another partition
  s.pre_sync_forces();
  EXPECT_DOUBLE_EQ(rows->rhs[0], base - 2.5);
  rows->lambda[0] = 3.0;  // what a solve would find
  s.get_forces();         // no solver: counts the call only
  EXPECT_EQ(s.getForcesCount, 1);
  s.post_sync_forces();
  EXPECT_DOUBLE_EQ(box->constraintForce[2], 8.0);
  EXPECT_DOUBLE_EQ(rows->blockForce[2], 3.0);
  s.pre_sync_forces();
  EXPECT_DOUBLE_EQ(box->constraintForce[2], 5.0);
  EXPECT_DOUBLE_EQ(rows->rhs[0], base - 2.5);
  s.post_sync_forces();
  EXPECT_DOUBLE_EQ(box->constraintForce[2], 8.0);
  s.resetBodyForces();
  for (int k = 0; k < 4; ++k) EXPECT_EQ(box->constraintForce[k] + box->constraintTorque[k], 0.0) << k;
}

// With the weight on the contact the box does not accelerate; the integration is the bodies'
// own position-and-velocity step with the parameters' h and the finite rotation.
TEST_F(WorldStepperTest, AccelerationAndIntegrationUseTheBodyFunctions) {
  box->angularVelocity[0] = 0.7;
  WorldStepper& s = setUp();
  box->constraintForce[2] = 2.0 * kGravity;
  s.computeAcceleration();
  EXPECT_NEAR(box->linearAcceleration[2], 0.0, 1e-12);
  _QeldsBody copy;
  std::memcpy(&copy, box, sizeof copy);
  _QeldsBody* one = &copy;
  QeldsBodyIntegratePositionAndVelocity(&one, 1, 0.01, false);
  s.integrate();
  EXPECT_EQ(std::memcmp(&copy, box, sizeof copy), 0);
}

TEST_F(WorldStepperTest, WithAConstraintSolverGetForcesSolvesTheRow) {
  StableStepper& s = params.frame->stepper;
  s.setup(rows, &params, bodies, 1, false, cycle_detect_lcp_solver, &params.frame->matrix, params.frame->solver(0),
          true);
  s.initialize();
  s.pre_sync_forces();
  s.get_forces();
  EXPECT_NEAR(rows->lambda[0], 2.0 * kGravity, 1e-9);
  s.cleanup();
}

}  // namespace
