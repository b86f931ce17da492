#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "QelTransform.h"
#include "QeldBaseConstraint.h"
#include "QeldBody.h"
#include "QeldConstraintKind.h"
#include "QeldWorld.h"
#include "QeldcBuilderHelpers.h"
#include "QeldsBody.h"
#include "support/LogCapture.h"

namespace {

constexpr double kPi = 3.141592653589793;

// Enabling needs a row builder; the constraint of these tests builds no rows.
int noRows(QeldsConstraints*, QeldcConstraintHeader*, const QeldcConstraintParameters*) { return 0; }

// Rows are the axes: turned by θ about x, y = (0, cos θ, sin θ) and z = (0, −sin θ, cos θ).
void turnAboutX(double* F, double theta) {
  QelMatrix4SetIdentity(F);
  F[5] = std::cos(theta), F[6] = std::sin(theta);
  F[9] = -std::sin(theta), F[10] = std::cos(theta);
}

class QeldcBuilderHelpersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    world = QeldWorldCreate(8, 8);
    for (QeldBody*& body : bodies) {
      body = QeldBodyCreate(world);
      QeldBodyEnable(body, true);
    }
    c = BaseConstraintCreate(world);
    c->header.kind = kQeldKindGearRatio;
    c->header.bodyCount = 4;
    for (auto& F : frames) QelMatrix4SetIdentity(F);
  }
  void TearDown() override { QeldWorldDestroy(world); }

  QeldWorld* world = nullptr;
  QeldBody* bodies[2] = {};
  QeldBaseConstraint* c = nullptr;
  double frames[6][16];
};

TEST_F(QeldcBuilderHelpersTest, OnlyPresentDynamicBodiesCountForTheMasses) {
  QeldBody* a = bodies[0];
  QeldBody* b = bodies[1];
  struct Case {
    const char* what;
    double massA, massB;
    void (*stateA)(QeldBody*);
    void (*stateB)(QeldBody*);
    bool nullA, nullB;
    double min, max;
  };
  auto dynamic = [](QeldBody*) {};
  auto kinematic = [](QeldBody* x) { QeldBodyMakeKinematic(x); };
  auto frozen = [](QeldBody* x) { QeldBodyFreeze(x); };
  const Case cases[] = {
      {"two dynamic bodies", 5.0, 2.0, dynamic, dynamic, false, false, 2.0, 5.0},
      {"dynamic 3 and kinematic 100", 3.0, 100.0, dynamic, kinematic, false, false, 3.0, 3.0},
      {"frozen and dynamic", 7.0, 4.0, frozen, dynamic, false, false, 4.0, 4.0},
      {"two frozen bodies", 7.0, 4.0, frozen, frozen, false, false, 0.0, 0.0},
      {"the world and a dynamic body", 1.0, 4.0, dynamic, dynamic, true, false, 4.0, 4.0},
      {"no bodies", 1.0, 1.0, dynamic, dynamic, true, true, 0.0, 0.0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    QeldBodyUnFreeze(a), QeldBodyUnFreeze(b);
    QeldBodyMakeDynamic(a), QeldBodyMakeDynamic(b);
    QeldsBodySetMass(&a->solverBody, k.massA);
    QeldsBodySetMass(&b->solverBody, k.massB);
    k.stateA(a);
    k.stateB(b);
    double minMass = -1.0, maxMass = -1.0;
    GetPartMass(k.nullA ? nullptr : a, k.nullB ? nullptr : b, minMass, maxMass);
    EXPECT_EQ(minMass, k.min);
    EXPECT_EQ(maxMass, k.max);
    EXPECT_EQ(GetLargerMass(k.nullA ? nullptr : a, k.nullB ? nullptr : b), k.max);
  }
}

TEST_F(QeldcBuilderHelpersTest, TheFastSpinBodyIsTheFirstOfTheTwoWithTheFlag) {
  c->header.bodyCount = 2;
  c->addRows = noRows;
  QeldConstraintSetBodies(c, bodies[0], bodies[1]);
  QeldConstraintEnable(c);
  EXPECT_EQ(QeldcGetConstraintFastSpinBodyID(&c->header), -1);
  QeldBodySetFastSpinAxis(bodies[1], 1.0, 0.0, 0.0);
  EXPECT_EQ(QeldcGetConstraintFastSpinBodyID(&c->header), 1);
  QeldBodySetFastSpinAxis(bodies[0], 0.0, 1.0, 0.0);
  EXPECT_EQ(QeldcGetConstraintFastSpinBodyID(&c->header), 0);
  // The flag counts only on a body the partition solves.
  QeldConstraintDisable(c);
  EXPECT_EQ(QeldcGetConstraintFastSpinBodyID(&c->header), -1);
}

// A gear turning about its x axis by 0.3 rad a step through two and a half turns reports the
// angle itself, not the angle folded into (−π, π].
TEST_F(QeldcBuilderHelpersTest, AnAngularGearPositionStaysContinuousOverTurns) {
  double position = 0.0;
  for (double theta = 0.3; theta < 5.0 * kPi; theta += 0.3) {
    turnAboutX(frames[0], theta);
    position = QeldcGearPosition(frames, position, 0, 2, 3);
    ASSERT_NEAR(position, theta, 1e-9);
  }
}

// Linear: the gear's offset from its reference along its own x axis, (p_i − p_j)·x_i.
TEST_F(QeldcBuilderHelpersTest, ALinearGearPositionIsTheOffsetAlongItsAxis) {
  frames[1][12] = 2.5, frames[1][13] = 4.0;
  frames[3][12] = 0.5, frames[3][14] = -1.0;
  EXPECT_DOUBLE_EQ(QeldcGearPosition(frames, 99.0, 1, 3, 0), 2.0);
}

// At 4 rad a step the plain unwrapping takes the short way back (4 − 2π = −2.28); with the
// gear's spin s = h·ω_x = (1/60)·240 = 4 > π/2 the position keeps counting forward. The
// reference's spin counts only when the reference is a solved body.
TEST_F(QeldcBuilderHelpersTest, AFastGearNeverLosesATurn) {
  const double h = 1.0 / 60.0;
  double gear[8] = {0, 0, 0, 0, 240.0, 0, 0, 0};
  double reference[8] = {0, 0, 0, 0, 1000.0, 0, 0, 0};
  c->header.velocities[0] = gear;
  c->header.velocities[2] = reference;  // no solver body: not counted
  double aware = 0.0, plain = 0.0;
  for (int step = 1; step <= 5; ++step) {
    turnAboutX(frames[0], 4.0 * step);
    aware = QeldcGearPositionWithVelocity(frames, aware, 0, 2, 3, &c->header, h);
    plain = QeldcGearPosition(frames, plain, 0, 2, 3);
    ASSERT_NEAR(aware, 4.0 * step, 1e-9) << step;
  }
  EXPECT_NEAR(plain, 5 * (4.0 - 2.0 * kPi), 1e-9);
  // A linear gear ignores the spin.
  frames[0][12] = 0.75;
  EXPECT_DOUBLE_EQ(QeldcGearPositionWithVelocity(frames, 3.0, 0, 2, 0, &c->header, h), 0.75);
}

// Gears with their axes along world z at (0, 0, 0) and (2, 0, 0): the reference frames keep
// each gear's axis and point their y axes along the line of centres, n = (−1, 0, 0).
TEST_F(QeldcBuilderHelpersTest, IndependentReferenceFramesFaceTheOtherGear) {
  const double gearAxes[16] = {0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1};
  for (int k = 0; k < 2; ++k) std::copy(gearAxes, gearAxes + 16, frames[k]);
  frames[1][12] = 2.0;
  double n[3], distance = 0.0;
  QeldcIndependentReferenceFrames(frames, n, &distance);
  EXPECT_EQ(distance, 2.0);
  EXPECT_EQ(n[0], -1.0);
  for (int k = 2; k < 4; ++k) {
    SCOPED_TRACE(k);
    const double expected[12] = {0, 0, 1, 0, -1, 0, 0, 0, 0, -1, 0, 0};
    for (int e = 0; e < 12; ++e) EXPECT_NEAR(frames[k][e], expected[e], 1e-15) << e;
    EXPECT_EQ(frames[k][12], frames[k - 2][12]);
  }

  // Coincident centres: the third frame's given y axis (0, 1, 0) stands in for the line.
  for (int k = 0; k < 2; ++k) std::copy(gearAxes, gearAxes + 16, frames[k]);
  QelMatrix4SetIdentity(frames[2]);
  QeldcIndependentReferenceFrames(frames, n, &distance);
  EXPECT_EQ(distance, 0.0);
  EXPECT_EQ(n[1], 1.0);
  const double expected[12] = {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0};
  for (int e = 0; e < 12; ++e) EXPECT_NEAR(frames[3][e], expected[e], 1e-15) << e;
}

// From the header's attachment frames (slots without bodies are world frames): gear 0 turned
// 0.7 about x against an unturned reference, gear 1 linear 0.3 ahead of its reference; in
// engage mode gear 1 is measured against a frame at its own centre, offset 0.
TEST_F(QeldcBuilderHelpersTest, TheGearRatioAndDifferentialTrackTheirPositions) {
  QeldcConstraintHeader& h = c->header;
  turnAboutX(h.frames[0], 0.7);
  h.frames[1][12] = 0.5;
  h.frames[3][12] = 0.2;
  const int32_t motion[2] = {3, 0};
  double position[2] = {0.0, 0.0};
  QeldcGearTrack track{motion, position, 0};
  QeldcGearRatioUpdatePositions(&h, &track);
  EXPECT_NEAR(position[0], 0.7, 1e-12);
  EXPECT_NEAR(position[1], 0.3, 1e-12);
  track.engage = 1;
  QeldcGearRatioUpdatePositions(&h, &track);
  EXPECT_NEAR(position[1], 0.0, 1e-12);

  h.kind = kQeldKindDifferentialJoint;
  h.bodyCount = 6;
  turnAboutX(h.frames[1], -0.4);
  turnAboutX(h.frames[4], 0.1);
  h.frames[2][13] = 1.0;
  const int32_t motions[3] = {3, 3, 0};
  double positions[3] = {0.0, 0.0, 0.0};
  const QeldcGearTrack three{motions, positions, 0};
  QeldcDifferentialUpdatePositions(&h, &three);
  EXPECT_NEAR(positions[0], 0.7, 1e-12);
  EXPECT_NEAR(positions[1], -0.5, 1e-12);
  EXPECT_NEAR(positions[2], 0.0, 1e-12);  // gear 2 moved along y, measured along x
}

TEST_F(QeldcBuilderHelpersTest, CallsWithoutMeaningAreRefused) {
  const int32_t motion[3] = {3, 3, 3};
  double position[3] = {1.0, 2.0, 3.0};
  const QeldcGearTrack track{motion, position, 0};
  const QeldcGearTrack noArrays{nullptr, position, 0};
  struct Case {
    std::function<double()> call;
    double answer;
    const char* message;
  };
  QeldcConstraintHeader* h = &c->header;
  const Case cases[] = {
      {[&] { return QeldcGearPosition(nullptr, 1.5, 0, 2, 3); }, 1.5, "QeldcGearPosition: Frames is null.\n"},
      {[&] { return QeldcGearPosition(frames, 1.5, 0, 6, 3); }, 1.5,
       "QeldcGearPosition: Slots 0 and 6 are not both in 0..5.\n"},
      {[&] { return QeldcGearPositionWithVelocity(frames, 1.5, -1, 2, 3, h, 0.1); }, 1.5,
       "QeldcGearPositionWithVelocity: Slots -1 and 2 are not both in 0..5.\n"},
      {[&] { return QeldcGearPositionWithVelocity(frames, 1.5, 0, 2, 3, nullptr, 0.1); }, 1.5,
       "QeldcGearPositionWithVelocity: Header is null.\n"},
      {[&] { return QeldcGearPositionWithVelocity(frames, 1.5, 0, 2, 3, h, std::nan("")); }, 1.5,
       "QeldcGearPositionWithVelocity: The time step must be finite.\n"},
      {[&] { return QeldcGetConstraintFastSpinBodyID(nullptr) * 1.0; }, -1.0,
       "QeldcGetConstraintFastSpinBodyID: Header is null.\n"},
      {[&] { QeldcIndependentReferenceFrames(nullptr, nullptr, nullptr); return 0.0; }, 0.0,
       "QeldcIndependentReferenceFrames: Frames is null.\n"},
      {[&] { QeldcGearRatioUpdatePositions(nullptr, &track); return position[0]; }, 1.0,
       "QeldcGearRatioUpdatePositions: Header is null.\n"},
      {[&] { QeldcGearRatioUpdatePositions(h, nullptr); return position[0]; }, 1.0,
       "QeldcGearRatioUpdatePositions: Track is null.\n"},
      {[&] { QeldcDifferentialUpdatePositions(h, &noArrays); return position[0]; }, 1.0,
       "QeldcDifferentialUpdatePositions: The track has no motion or position array.\n"},
      {[&] { QeldcUpdateGearPositions(nullptr); return 0.0; }, 0.0, "QeldcUpdateGearPositions: Header is null.\n"},
      {[&] { h->kind = kQeldKindHinge; QeldcUpdateGearPositions(h); h->kind = kQeldKindGearRatio; return 0.0; }, 0.0,
       "QeldcUpdateGearPositions: Header is not a gear ratio's (kind 1).\n"},
      {[&] { QeldcUpdateDifferentialGearPositions(h); return 0.0; }, 0.0,
       "QeldcUpdateDifferentialGearPositions: Header is not a differential's (kind 16).\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.message);
    ZyTest::LogCapture log;
    EXPECT_EQ(k.call(), k.answer);
    EXPECT_TRUE(log.contains(k.message, Zy::kLogDebug));
    EXPECT_EQ(log.size(), 1u);
  }
}

}  // namespace
