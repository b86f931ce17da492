#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "DovAssocArray.h"
#include "QelMemoryAPI.h"
#include "QelVector3.h"
#include "QeldBaseConstraint.h"
#include "QeldBody.h"
#include "QeldConstraintKind.h"
#include "QeldGrouping.h"
#include "QeldWorld.h"
#include "QeldcConstraintParameters.h"
#include "QeldcRowFrame.h"
#include "QeldsConstraints.h"
#include "support/LogCapture.h"
#include "support/TwoBodyRowStore.h"

namespace {

constexpr double kH = 1.0 / 60.0;

int handBuilt(QeldsConstraints*, QeldcConstraintHeader*, const QeldcConstraintParameters*) { return 0; }

// Two awake bodies joined by one constraint, a row store of 48 rows that knows both bodies, and
// the default row softness updated for step h.
class QeldcRowFrameTest : public ZyTest::TwoBodyRowStore {
 protected:
  void SetUp() override {
    TwoBodyRowStore::SetUp();
    c = BaseConstraintCreate(world);
    c->header.kind = kQeldKindHinge;
    c->header.rowCapacity = kQeldConstraintMaxRows;  // room for every row a test writes
    c->addRows = handBuilt;  // a record needs a builder to be enabled; the tests build by hand
    QeldConstraintSetBodies(c, a, b);
    QeldConstraintEnable(c);
  }

  // A builder of `types.size()` rows along world y through the two attachment points:
  //   C = d·n,   J = [ nᵀ  (r0 × n)ᵀ   −nᵀ  −(r1 × n)ᵀ ],   n = (0, 1, 0),
  // each row with target velocity `velocity`, bounds [lower, upper] and the type word given;
  // `own` (epsilon, gamma) is written first, as a builder of a limit or friction row does.
  struct Row {
    uint32_t type;
    double epsilon = 0.0, gamma = 0.0;
    double lower = -DBL_MAX, upper = DBL_MAX;
    double velocity = 0.0;
  };
  int build(const std::vector<Row>& wanted) {
    QeldcRowFrame f;
    if (!QeldcBeginConstraint(rows, &c->header, &f)) return -1;
    const double n[3] = {0.0, 1.0, 0.0};
    for (int k = 0; k < static_cast<int>(wanted.size()); ++k) {
      double* J0 = f.J[0] + 6 * k;
      double* J1 = f.J[1] + 6 * k;
      QelVector3Copy(n, J0);
      QelVector3Cross(f.levers[0], n, J0 + 3);
      for (int e = 0; e < 3; ++e) J1[e] = -n[e];
      QelVector3Cross(n, f.levers[1], J1 + 3);
      f.factors.phi[k] = QelVector3Dot(f.separation, n);
      f.factors.rowFlags[k] = static_cast<int>(wanted[k].type);
      f.factors.epsilon[k] = wanted[k].epsilon;
      f.factors.gamma[k] = wanted[k].gamma;
      f.factors.lower[k] = wanted[k].lower;
      f.factors.upper[k] = wanted[k].upper;
      f.factors.velocity[k] = wanted[k].velocity;
    }
    return QeldcEndConstraint(rows, &c->header, &f.factors, static_cast<int>(wanted.size()), &params);
  }

  QeldBaseConstraint* c = nullptr;
};

// Softness rule: gamma = 1/(1 + c·d/h), epsilon = c·gamma/h². The default record has
// c = 1e-10 and critical damping d = h'·5/c with h' = 1/60, so c·d = 5/60:
//   h = 1/60:   gamma = 1/(1 + (5/60)·60)  = 1/6,   epsilon = 1e-10·(1/6)·3600  = 6e-8;
//   h = 1/120:  gamma = 1/(1 + (5/60)·120) = 1/11,  epsilon = 1e-10·(1/11)·14400 = 1.3090909e-7.
TEST_F(QeldcRowFrameTest, ALinearPositionRowTakesTheDefaultSoftnessOfTheStep) {
  ASSERT_EQ(build({{kQeldcRowLinearPosition}}), 1);
  EXPECT_DOUBLE_EQ(rows->gamma[0], 1.0 / 6.0);
  EXPECT_DOUBLE_EQ(rows->epsilon[0], 6e-8);

  QeldcUpdateConstraintParameters(&params, 0, 0.0, 0.0, 0.0, 1.0 / 120.0);
  ASSERT_EQ(build({{kQeldcRowLinearPosition}}), 1);
  EXPECT_DOUBLE_EQ(rows->gamma[1], 1.0 / 11.0);
  EXPECT_DOUBLE_EQ(rows->epsilon[1], 1e-10 * 14400.0 / 11.0);
  EXPECT_EQ(rows->constraintCount, 2);
  EXPECT_EQ(c->header.rowFlags[0], 0u);  // the default is the row's own: no floor flag
}

// With angular compliance 4e-10 the two families differ: angular epsilon = 4e-10·3600/6 =
// 2.4e-7 (gamma still 1/6); the loss rates are (c/h')/h: linear 1e-10·3600 = 3.6e-7, angular
// 1.44e-6.
TEST_F(QeldcRowFrameTest, EveryRowEndsAtLeastAtTheDefaultOfItsFamily) {
  QeldcSetCriticalConstraintParameters(&params, 1e-10, 4e-10, kH, 5.0);
  QeldcUpdateConstraintParameters(&params, 0, 0.0, 0.0, 0.0, kH);
  const double linE = 6e-8, angE = 2.4e-7, linL = 3.6e-7, angL = 1.44e-6, g = 1.0 / 6.0;
  struct Case {
    const char* what;
    Row row;
    double epsilon, gamma;
    bool floored;
  };
  const Case cases[] = {
      {"linear position row", {10}, linE, g, false},
      {"angular position row", {12}, angE, g, false},
      // Loss rows: epsilon only, the builder's gamma is not touched.
      {"linear loss row", {18, 0.0, 0.25}, linL, 0.25, false},
      {"angular loss row", {20, 0.0, 0.25}, angL, 0.25, false},
      // Not an exact word: the floor gives the defaults and says so.
      {"warm-startable linear row", {10 | 64}, linE, g, true},
      {"warm-startable angular row", {12 | 64}, angE, g, true},
      {"own factors below the default", {10 | 32, 1e-12, 0.9}, linE, g, true},
      {"own factors above the default", {10 | 32, 1e-3, 0.3}, 1e-3, 0.3, false},
      {"own angular loss below the default", {20 | 32, 1e-9, 0.4}, angL, 0.0, true},
      {"own linear loss above the default", {18 | 32, 1e-3, 0.4}, 1e-3, 0.4, false},
  };
  std::vector<Row> wanted;
  for (const Case& k : cases) wanted.push_back(k.row);
  ASSERT_EQ(build(wanted), static_cast<int>(wanted.size()));
  for (int k = 0; k < static_cast<int>(wanted.size()); ++k) {
    SCOPED_TRACE(cases[k].what);
    EXPECT_DOUBLE_EQ(rows->epsilon[k], cases[k].epsilon);
    EXPECT_DOUBLE_EQ(rows->gamma[k], cases[k].gamma);
    EXPECT_EQ(c->header.rowFlags[k], cases[k].floored ? kQeldcRowSoftnessFloor : 0u);
    EXPECT_EQ(rows->rowFlags[k], static_cast<int>(cases[k].row.type));
  }
}

// A relaxed row takes its own compliance c = 1e-4, damping d and loss L instead of the
// defaults: with d = h/c, gamma = 1/(d·c/h + 1) = 1/2 and epsilon = c·gamma/h² = 1e-4·0.5·3600 =
// 0.18; d = DBL_MAX gives gamma = epsilon = 0; a loss row has epsilon = L/h = 0.01·60 = 0.6.
// Its bounds narrow to the relaxation force range [−5, 7]; with 32 it is left as built.
TEST_F(QeldcRowFrameTest, ARelaxedRowTakesItsOwnSoftnessAndForceRange) {
  struct Case {
    const char* what;
    double damping;
    Row row;
    double epsilon, gamma, lower, upper;
  };
  const Case cases[] = {
      {"position row", kH / 1e-4, {10}, 0.18, 0.5, -5.0, 7.0},
      {"infinite damping", DBL_MAX, {10}, 0.0, 0.0, -5.0, 7.0},
      {"loss row", 0.0, {18, 0.0, 0.3, -2.0, 20.0}, 0.6, 0.0, -2.0, 7.0},
      {"own factors", 1.0, {10 | 32, 1e-12, 0.9, -9.0, 9.0}, 1e-12, 0.9, -9.0, 9.0},
  };
  std::vector<Row> wanted;
  for (int k = 0; k < 4; ++k) {
    QeldConstraintRelaxConstraint(c, k, 1e4, cases[k].damping, 0.01);
    QeldConstraintSetRelaxConstraintMinMaxForce(c, k, -5.0, 7.0);
    wanted.push_back(cases[k].row);
  }
  ASSERT_EQ(build(wanted), 4);
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(cases[k].what);
    EXPECT_DOUBLE_EQ(rows->epsilon[k], cases[k].epsilon);
    EXPECT_DOUBLE_EQ(rows->gamma[k], cases[k].gamma);
    EXPECT_EQ(rows->lower[k], cases[k].lower);
    EXPECT_EQ(rows->upper[k], cases[k].upper);
    EXPECT_EQ(c->header.rowFlags[k], 0u);  // no floor for relaxed rows
  }
}

// Body b at (1, 2, 3) turned 90° about z; its attachment (1, 0, 0) in its centre-of-mass
// frame is at (1, 2, 3) + (0, 1, 0) in the world, lever (0, 1, 0). Body a sits at the origin
// with its attachment at (0, 0, 2). d = p0 − p1 = (−1, −3, −1).
TEST_F(QeldcRowFrameTest, ThePreambleGivesWorldFramesLeversAndSeparation) {
  QeldBodySetPosition(b, 1.0, 2.0, 3.0);
  const double s = std::sqrt(0.5);
  QeldBodySetQuaternion(b, s, 0.0, 0.0, s);
  QeldConstraintBodyCOMSetPositionRel(c, 0, 0.0, 0.0, 2.0);
  QeldConstraintBodyCOMSetPositionRel(c, 1, 1.0, 0.0, 0.0);
  QeldcRowFrame f;
  ASSERT_TRUE(QeldcBeginConstraint(rows, &c->header, &f));
  const double* F1 = f.frames[1];
  EXPECT_NEAR(F1[12], 1.0, 1e-12);
  EXPECT_NEAR(F1[13], 3.0, 1e-12);
  EXPECT_NEAR(F1[14], 3.0, 1e-12);
  EXPECT_NEAR(F1[1], 1.0, 1e-12);  // the x axis of the attachment now points along world y
  EXPECT_NEAR(f.levers[1][0], 0.0, 1e-12);
  EXPECT_NEAR(f.levers[1][1], 1.0, 1e-12);
  EXPECT_NEAR(f.levers[0][2], 2.0, 1e-12);
  EXPECT_NEAR(f.separation[0], -1.0, 1e-12);
  EXPECT_NEAR(f.separation[1], -3.0, 1e-12);
  EXPECT_NEAR(f.separation[2], -1.0, 1e-12);
  EXPECT_EQ(f.factors.phi, rows->phi);
  EXPECT_EQ(f.factors.J, f.J);
}

// The factors start where the last pushed constraint ended, on cleared rows: what a
// constraint dropped for the step left behind is not inherited by the next one.
TEST_F(QeldcRowFrameTest, TheFactorsPointAtTheNextFreeRowsCleared) {
  c->header.partitionCounter = 1;  // listed elsewhere: rows written, not pushed
  EXPECT_EQ(build({{10 | 64, 1.0, 1.0, -1.0, 1.0, 5.0}}), 0);
  EXPECT_EQ(rows->constraintCount, 0);
  c->header.partitionCounter = 0;
  QeldcRowFrame f;
  ASSERT_TRUE(QeldcBeginConstraint(rows, &c->header, &f));
  EXPECT_EQ(f.factors.rowFlags[0], 0);
  EXPECT_EQ(f.factors.velocity[0], 0.0);
  EXPECT_EQ(f.factors.upper[0], 0.0);

  ASSERT_EQ(build({{10}, {12}}), 2);
  ASSERT_TRUE(QeldcBeginConstraint(rows, &c->header, &f));
  EXPECT_EQ(f.factors.phi, rows->phi + 2);
  EXPECT_EQ(f.factors.epsilon, rows->epsilon + 2);
  for (int i = 0; i < kQeldConstraintMaxBodies; ++i)
    for (double v : f.blocks[i]) ASSERT_EQ(v, 0.0);
}

TEST_F(QeldcRowFrameTest, NoRowsPushNothingAndLeaveTheResultFlags) {
  c->header.rowFlags[3] = 5u;
  EXPECT_EQ(build({}), 0);
  EXPECT_EQ(c->header.rowFlags[3], 5u);
  EXPECT_EQ(rows->constraintCount, 0);
}

// A constraint with both attachments on body a: one block carries the sum J0 + J1 (here the
// linear parts cancel and the angular parts add), the second slot is pushed with zeros.
TEST_F(QeldcRowFrameTest, ABodyListedTwiceActsThroughOneBlock) {
  QeldConstraintDisable(c);
  QeldConstraintSetBodies(c, a, a);
  QeldConstraintEnable(c);
  QeldConstraintBodyCOMSetPositionRel(c, 0, 1.0, 0.0, 0.0);
  QeldConstraintBodyCOMSetPositionRel(c, 1, -1.0, 0.0, 0.0);
  ASSERT_EQ(build({{10}}), 1);
  ASSERT_EQ(rows->blockCount, 2);
  const double* J0 = rows->blockJ[0];
  const double* J1 = rows->blockJ[1];
  // r0 × n = (1,0,0) × (0,1,0) = (0,0,1); −(r1 × n) = −((−1,0,0) × (0,1,0)) = (0,0,1).
  const double expected[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 2.0};
  for (int e = 0; e < 6; ++e) {
    EXPECT_NEAR(J0[e], expected[e], 1e-15) << e;
    EXPECT_EQ(J1[e], 0.0) << e;
  }
  EXPECT_EQ(rows->blockBody[1], &a->solverBody);
}

// A kinematic body b moving at v = (0, 2, 0), ω = (0, 0, 3) with its attachment 1 m along x:
// J_b·(v, ω) = −n·v − (r1 × n)·ω = −2 − 3 = −5 leaves the row through the target velocity,
// target = 0.5 − (−5) = 5.5, and b gets no block.
TEST_F(QeldcRowFrameTest, AKinematicBodyMovesIntoTheTargetVelocity) {
  QeldBodyMakeKinematic(b);
  QeldConstraintDisable(c);
  QeldConstraintSetBodies(c, a, b);
  QeldConstraintEnable(c);
  ASSERT_EQ(c->header.solverBodies[1], nullptr);
  ASSERT_NE(c->header.velocities[1], nullptr);
  QeldBodySetLinearVelocity(b, 0.0, 2.0, 0.0);
  QeldBodySetAngularVelocity(b, 0.0, 0.0, 3.0);
  QeldConstraintBodyCOMSetPositionRel(c, 1, 1.0, 0.0, 0.0);
  ASSERT_EQ(build({{10, 0, 0, -DBL_MAX, DBL_MAX, 0.5}}), 1);
  EXPECT_DOUBLE_EQ(rows->velocity[0], 5.5);
  ASSERT_EQ(rows->blockCount, 1);
  EXPECT_EQ(rows->blockBody[0], &a->solverBody);
}

// Bodies of a stronger grouping, or solved in another partition than the weakest body, are
// not moved by this partition: with b's velocity (0, 1, 0) and acceleration (0, −6, 0) over
// h = 1/60, J_b·(v + h·a) = −(1 − 0.1) = −0.9 goes into the target.
TEST_F(QeldcRowFrameTest, BodiesThePartitionDoesNotSolveMoveIntoTheTarget) {
  QeldGroupingGet(world, 1)->strength = 1;
  QeldBodySetLinearVelocity(b, 0.0, 1.0, 0.0);
  b->solverBody.linearAcceleration[1] = -6.0;
  struct Case {
    const char* what;
    int groupOfB, partitionOfA, partitionOfB;
    bool strongestB, weakestA;
    bool bSolved;
  };
  const Case cases[] = {
      {"b is the strongest body", 1, 0, 0, true, false, false},
      {"weakest a elsewhere, groupings of other strength", 1, 0, 1, false, true, false},
      {"weakest a elsewhere, groupings of equal strength", 0, 0, 1, false, true, true},
      {"weakest a in the same partition", 1, 1, 1, false, true, true},
      {"no strongest or weakest body", 1, 0, 1, false, false, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    sizeStore(48);
    QeldBodySetUserGroup(b, k.groupOfB);
    QeldBodySetUserGroup(a, 0);
    a->partitionIndex = k.partitionOfA;
    b->partitionIndex = k.partitionOfB;
    c->header.strongestBody = k.strongestB ? b : nullptr;
    c->header.weakestBody = k.weakestA ? a : nullptr;
    ASSERT_EQ(build({{10}}), 1);
    EXPECT_EQ(rows->blockCount, k.bSolved ? 2 : 1);
    EXPECT_NEAR(rows->velocity[0], k.bSolved ? 0.0 : 0.9, 1e-12);
  }
}

// With warm starting on, a row typed 64 starts from the last solve (lambda 2.5, solver mode 4,
// bounds [−3, 3]) whatever its builder computed; the plain row and warm starting off keep the
// builder's bounds and the reset lambda 0.
TEST_F(QeldcRowFrameTest, WarmStartableRowsStartFromTheLastSolve) {
  for (int k = 0; k < 2; ++k) {
    c->header.lambda[k] = 2.5;
    c->header.rowSolverModes[k] = 4u;
    c->header.lowerForce[k] = -3.0;
    c->header.upperForce[k] = 3.0;
  }
  const std::vector<Row> wanted = {{10 | 64, 0, 0, -1.0, 1.0}, {10, 0, 0, -1.0, 1.0}};
  params.warmStart = 1;
  ASSERT_EQ(build(wanted), 2);
  EXPECT_EQ(rows->lambda[0], 2.5);
  EXPECT_EQ(rows->indexState[0], 4);
  EXPECT_EQ(rows->lower[0], -3.0);
  EXPECT_EQ(rows->upper[0], 3.0);
  EXPECT_EQ(rows->lambda[1], 0.0);
  EXPECT_EQ(rows->upper[1], 1.0);

  params.warmStart = 0;
  ASSERT_EQ(build(wanted), 2);
  EXPECT_EQ(rows->lambda[2], 0.0);
  EXPECT_EQ(rows->indexState[2], 0);
  EXPECT_EQ(rows->lower[2], -1.0);
  EXPECT_EQ(rows->upper[2], 1.0);
}

// A store with 12 rows has no room for 16 from row 0: the builder writes into the frame's own
// rows, which are copied in when the rows written fit, and refused when they do not (the store's
// arrays are never written past their end).
TEST_F(QeldcRowFrameTest, RowsThatDoNotFitTheStoreAreRefused) {
  sizeStore(12);
  ASSERT_EQ(rows->rowCapacity, 12);
  ASSERT_EQ(build(std::vector<Row>(10, Row{10})), 10);
  EXPECT_DOUBLE_EQ(rows->epsilon[9], 6e-8);
  EXPECT_EQ(rows->rowFlags[9], 10);
  std::vector<uint32_t> flagsBefore(std::begin(c->header.rowFlags), std::end(c->header.rowFlags));
  ZyTest::LogCapture log;
  EXPECT_EQ(build(std::vector<Row>(3, Row{10})), 0);
  EXPECT_TRUE(log.contains("QeldcEndConstraint: 3 rows from row 10 do not fit the store of 12 rows.\n",
                           Zy::kLogDebug));
  // Refused before the header was touched.
  EXPECT_EQ(std::vector<uint32_t>(std::begin(c->header.rowFlags), std::end(c->header.rowFlags)), flagsBefore);
  EXPECT_EQ(rows->rowCount, 10);
  EXPECT_EQ(rows->constraintCount, 1);
  ASSERT_EQ(build(std::vector<Row>(2, Row{12})), 2);
  EXPECT_EQ(rows->rowCount, 12);
}

// The store reserves for each constraint the rows its kind declares (16 for a kind that
// declares none, as a user constraint); a builder that writes more takes rows reserved for the
// constraints after it, which a debug build reports. The rows are still pushed while the store
// has room.
TEST_F(QeldcRowFrameTest, RowsBeyondTheReservedCapacityAreReportedInDebugBuilds) {
#ifdef NDEBUG
  GTEST_SKIP() << "a debug assertion";
#endif
  auto reported = [](const ZyTest::LogCapture& log) {
    const std::string text = "QeldcEndConstraint: 3 rows written, 2 reserved.";
    for (const ZyTest::LogEntry& e : log.entries())
      if (e.level == Zy::kLogError && e.text.find(text) != std::string::npos) return true;
    return false;
  };
  c->header.rowCapacity = 2;
  {
    ZyTest::LogCapture log;
    EXPECT_EQ(build({{10}, {10}}), 2);
    EXPECT_EQ(log.size(), 0u);
  }
  {
    ZyTest::LogCapture log;
    EXPECT_EQ(build({{10}, {10}, {12}}), 3);
    EXPECT_TRUE(reported(log));
  }
  c->header.rowCapacity = -1;
  ZyTest::LogCapture log;
  EXPECT_EQ(build(std::vector<Row>(16, Row{10})), 16);
  EXPECT_EQ(log.size(), 0u);
}

TEST_F(QeldcRowFrameTest, CallsWithoutMeaningAreRefused) {
  QeldcRowFrame f;
  ASSERT_TRUE(QeldcBeginConstraint(rows, &c->header, &f));
  QeldcConstraintParameters stale{};
  QeldcSetDefaultConstraintParameters(&stale);  // no step yet
  QeldsInputRowFactors empty{};
  // A header claiming seven bodies, for the length of one call.
  auto wide = [&](auto call) {
    c->header.bodyCount = 7;
    const int r = call();
    c->header.bodyCount = 2;
    return r;
  };
  struct Case {
    std::function<int()> call;
    const char* message;
  };
  const Case cases[] = {
      {[&] { return QeldcEndConstraint(nullptr, &c->header, &f.factors, 1, &params); },
       "QeldcEndConstraint: Row store is null.\n"},
      {[&] { return QeldcEndConstraint(rows, nullptr, &f.factors, 1, &params); }, "QeldcEndConstraint: Header is null.\n"},
      {[&] { return QeldcEndConstraint(rows, &c->header, nullptr, 1, &params); },
       "QeldcEndConstraint: Factors is null.\n"},
      {[&] { return QeldcEndConstraint(rows, &c->header, &f.factors, 1, nullptr); },
       "QeldcEndConstraint: Parameters is null.\n"},
      {[&] { return QeldcEndConstraint(rows, &c->header, &f.factors, 17, &params); },
       "QeldcEndConstraint: Row count 17 is not in 0..16.\n"},
      {[&] { return QeldcEndConstraint(rows, &c->header, &f.factors, -1, &params); },
       "QeldcEndConstraint: Row count -1 is not in 0..16.\n"},
      {[&] { return wide([&] { return QeldcEndConstraint(rows, &c->header, &f.factors, 1, &params); }); },
       "QeldcEndConstraint: Body count 7 is not in 0..6.\n"},
      {[&] { return QeldcEndConstraint(rows, &c->header, &empty, 1, &params); },
       "QeldcEndConstraint: A row array of the factors is null.\n"},
      {[&] { return QeldcEndConstraint(rows, &c->header, &f.factors, 1, &stale); },
       "QeldcEndConstraint: The parameters have no positive finite time step (0).\n"},
      {[&] { return QeldcBeginConstraint(nullptr, &c->header, &f) ? 1 : 0; },
       "QeldcBeginConstraint: Row store is null.\n"},
      {[&] { return QeldcBeginConstraint(rows, nullptr, &f) ? 1 : 0; }, "QeldcBeginConstraint: Header is null.\n"},
      {[&] { return QeldcBeginConstraint(rows, &c->header, nullptr) ? 1 : 0; },
       "QeldcBeginConstraint: Frame is null.\n"},
      {[&] { return wide([&] { return QeldcBeginConstraint(rows, &c->header, &f) ? 1 : 0; }); },
       "QeldcBeginConstraint: Body count 7 is not in 0..6.\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.message);
    c->header.rowFlags[0] = 9u;
    ZyTest::LogCapture log;
    EXPECT_EQ(k.call(), 0);
    EXPECT_TRUE(log.contains(k.message, Zy::kLogDebug));
    EXPECT_EQ(log.size(), 1u);
    EXPECT_EQ(rows->constraintCount, 0);
    EXPECT_EQ(c->header.rowFlags[0], 9u);  // refused before anything is written
  }
}

}  // namespace
