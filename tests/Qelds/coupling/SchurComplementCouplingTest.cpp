// The Schur-complement coupler's frame: a chain cut into two primary partitions and the
// secondary holding the joint across the cut solved as one system, the ends of the iteration
// (no secondary, convergence, budget, cycles), the linking and budgets of a group, the shared
// friction-box pass and its place between coupling iterations, slots that cannot be solved,
// refused arguments, and a threaded step that gives the serial result bit for bit.
#include <QeldsConstraintFrames.h>
#include <QeldsConstraints.h>
#include <QelMemoryAPI.h>
#include <QeldsFrameThreadPool.h>
#include <SchurComplementCouplingEigen.h>
#include <SchurComplementCouplingStd.h>
#include <StepperData.h>
#include <Zy/ZyFrame>
#include <ZyConstraintSolverRegistry.h>
#include <ZyPlatform/ThreadPool.h>
#include <constraint_solver.h>
#include <gtest/gtest.h>
#include <std_constraint_solver.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/LogCapture.h"
#include "support/SchurChainSupport.h"

namespace {

using SchurChain::Scene;

struct Coupler {
  explicit Coupler(int type = 1) : frames(QeldsConstraintFramesCreate(QelMemoryAPI, type)) {}
  ~Coupler() { QeldsConstraintFramesDestroy(frames); }
  Coupler(const Coupler&) = delete;
  Coupler& operator=(const Coupler&) = delete;
  SchurComplementCoupling* schur() const { return static_cast<SchurComplementCoupling*>(frames); }
  QeldsConstraintFrames* frames;
};

int iterations(const Coupler& c) { return QeldsConstraintFramesGetCouplingIterationCount(c.frames); }
bool converged(const Coupler& c) { return QeldsConstraintFramesGetCouplingConverged(c.frames); }

void expectNear(const std::vector<double>& actual, const std::vector<double>& expected, double tol,
                const std::string& what) {
  ASSERT_EQ(actual.size(), expected.size()) << what;
  for (size_t i = 0; i < actual.size(); ++i) EXPECT_NEAR(actual[i], expected[i], tol) << what << ", row " << i;
}

TEST(SchurComplementCoupling, CreateMakesTheCouplerOfEachType) {
  Coupler pointForce(0), standard(1), eigen(2);
  EXPECT_EQ(dynamic_cast<SchurComplementCoupling*>(pointForce.frames), nullptr);
  EXPECT_NE(dynamic_cast<SchurComplementCouplingStd*>(standard.frames), nullptr);
  EXPECT_NE(dynamic_cast<SchurComplementCouplingEigen*>(eigen.frames), nullptr);
  EXPECT_EQ(standard.frames->type, 1);
  EXPECT_EQ(eigen.frames->type, 2);
}

// The chain of four boxes cut at the joint between boxes 1 and 2 is one LCP: eliminating the
// free rows of each half gives the joint across the cut its exact Schur system, so the coupled
// multipliers are the monolithic ones. The first iteration assumes every row free; the top
// contact on box 2 then pulls (negative), goes to its bound, and the second iteration, with the
// right active set, reproduces the monolithic solve and changes nothing: converged in 2.
TEST(SchurComplementCoupling, CutChainEqualsTheMonolithicSolve) {
  Scene scene;
  SchurChain::buildChain(scene);
  const std::vector<double> expected = scene.monolithicLambda();
  ASSERT_EQ(expected.size(), 14u);
  // The physics of the reference: the ground contact under box 3 pushes, the top contact holds
  // nothing, and the hanging joint carries the chain's weight less the ground's share.
  EXPECT_GT(expected[9], 0.0);
  EXPECT_EQ(expected[10], 0.0);
  Coupler c;
  scene.step(c.frames);
  expectNear(scene.lambda(c.frames), expected, 1e-6, "coupled chain");
  EXPECT_TRUE(converged(c));
  EXPECT_LE(iterations(c), 5);
  EXPECT_EQ(iterations(c), 2);
}


// Without a secondary partition every primary is uncoupled: budget 1, solved once, and the call
// ends after one iteration, converged. A single primary holding every row is the standard solve
// itself: the point-force coupler's answer to the last bit of the solve.
TEST(SchurComplementCoupling, NoSecondaryIsOneConvergedIteration) {
  for (bool oneBlock : {false, true}) {
    Scene scene;
    SchurChain::buildChain(scene, false);
    if (oneBlock) {
      SchurChain::Partition all;
      all.bodies = {0, 1, 2, 3};
      for (const SchurChain::Partition& p : scene.partitions)
        all.constraints.insert(all.constraints.end(), p.constraints.begin(), p.constraints.end());
      scene.partitions = {all};
    }
    const std::vector<double> expected = scene.monolithicLambda();
    Coupler c;
    scene.step(c.frames);
    EXPECT_EQ(iterations(c), 1) << oneBlock;
    EXPECT_TRUE(converged(c)) << oneBlock;
    for (int slot = 0; slot < c.frames->partitionCount(); ++slot) {
      EXPECT_EQ(c.frames->partitionList[slot]->couplingBudget, 1) << slot;
      EXPECT_EQ(c.frames->partitionList[slot]->couplingIterations, 1) << slot;
    }
    expectNear(scene.lambda(c.frames), expected, oneBlock ? 1e-12 : 1e-6, oneBlock ? "one block" : "two halves");
  }
}

// A secondary without rows couples nothing: it is converged at once and the two halves are
// solved once each. A primary that shares no body with the secondary's rows is uncoupled at its
// setup (budget 1) while the other keeps the group's budget.
TEST(SchurComplementCoupling, PartitionsWithoutAnInterfaceAreSolvedOnce) {
  {
    Scene scene;
    SchurChain::buildChain(scene);
    scene.partitions[2].constraints.clear();
    Coupler c;
    scene.step(c.frames);
    EXPECT_EQ(iterations(c), 1);
    EXPECT_TRUE(converged(c));
    EXPECT_EQ(c.frames->partitionList[0]->couplingBudget, 1);
    EXPECT_EQ(c.frames->partitionList[1]->couplingBudget, 1);
  }
  {
    // The secondary's joint moved between boxes 0 and 1: only the left half shares its bodies.
    Scene scene;
    SchurChain::buildChain(scene);
    const double p[3] = {1.0, 0.0, 0.5};
    scene.partitions[2].bodies = {0, 1};
    scene.partitions[2].constraints = {scene.ballJoint(1, 0, p)};
    const std::vector<double> expected = scene.monolithicLambda();
    Coupler c;
    scene.step(c.frames);
    EXPECT_EQ(c.frames->partitionList[0]->couplingBudget, 5);
    EXPECT_EQ(c.frames->partitionList[1]->couplingBudget, 1);
    EXPECT_EQ(c.frames->partitionList[1]->couplingIterations, 1);
    EXPECT_EQ(c.frames->partitionList[2]->couplingBudget, 5);
    EXPECT_TRUE(converged(c));
    expectNear(scene.lambda(c.frames), expected, 1e-6, "left half coupled");
  }
}

// Reset forgets the last step's counts; the coupler's slots, units and partition data are reused
// by the next step, which solves as the first did.
TEST(SchurComplementCoupling, ResetForgetsTheStepAndKeepsTheSlots) {
  Scene scene;
  SchurChain::buildChain(scene);
  Coupler c;
  scene.step(c.frames);
  const std::vector<double> first = scene.lambda(c.frames);
  ASSERT_EQ(QeldsConstraintFramesGetStepCount(c.frames), 1);
  QeldsConstraintFramesReset(c.frames);
  EXPECT_EQ(QeldsConstraintFramesGetStepCount(c.frames), 0);
  EXPECT_EQ(iterations(c), 0);
  EXPECT_FALSE(converged(c));
  const size_t units = c.schur()->primarySolverPool.size();
  scene.step(c.frames);
  EXPECT_EQ(c.schur()->primarySolverPool.size(), units);
  EXPECT_EQ(scene.lambda(c.frames), first);
  EXPECT_EQ(iterations(c), 2);
}

// With no primary partition there is nothing to couple to: work returns at once, the timings are
// cleared, and the iteration count and converged flag of the last call stay.
TEST(SchurComplementCoupling, SliceWithoutPrimaryDoesNothing) {
  Scene scene;
  SchurChain::buildChain(scene);
  Coupler c;
  scene.step(c.frames);
  ASSERT_EQ(iterations(c), 2);
  Scene lone;
  SchurChain::buildChain(lone);
  lone.partitions = {lone.partitions[2]};
  lone.secondaryCount = 1;
  for (double& t : c.frames->timings) t = 1.0;
  lone.step(c.frames);
  EXPECT_EQ(iterations(c), 2);
  EXPECT_TRUE(converged(c));
  for (double t : c.frames->timings) EXPECT_EQ(t, 0.0);
  const QeldsConstraints* rows = QeldsConstraintFramesGetConstraints(c.frames, 0);
  for (int r = 0; r < rows->rowCount; ++r) EXPECT_EQ(rows->lambda[r], 0.0);
}

// One budget for a group: the largest of every member's budget (at least 1) and its friction
// passes + 1 (scaled-box maximum iterations, one fewer without a scaled-box row). The chain's
// secondary joint gets a frictional contact beside it for the cases with a scaled-box row.
TEST(SchurComplementCoupling, GroupSharesOneBudget) {
  const struct {
    int primaryBudget, secondaryBudget;
    bool friction;
    int group;
  } cases[] = {{0, 0, false, 1}, {0, 0, true, 2}, {3, 0, true, 3}, {0, 4, false, 4}};
  for (const auto& k : cases) {
    Scene scene;
    SchurChain::buildChain(scene);
    if (k.friction) {
      const double p[3] = {2.0, 0.0, 0.5}, n[3] = {1.0, 0.0, 0.0};
      scene.partitions[2].constraints.push_back(scene.contact(2, 1, p, n, 3));
    }
    Coupler c;
    scene.applyForces();
    scene.pack(c.frames);
    for (int slot = 0; slot < 3; ++slot)
      QeldsConstraintFramesSetFrameCouplingIterations(c.frames, slot, slot < 2 ? k.primaryBudget : k.secondaryBudget);
    QeldsStep(c.frames, 1);
    for (int slot = 0; slot < 3; ++slot)
      EXPECT_EQ(c.frames->partitionList[slot]->couplingBudget, k.group)
          << "slot " << slot << ", budgets " << k.primaryBudget << "/" << k.secondaryBudget << ", friction " << k.friction;
    EXPECT_LE(iterations(c), k.group);
  }
}

// A solver that solves nothing and moves row 0 between free and its lower bound at every solve:
// the primaries' index states alternate, so the states at the start of the third iteration are
// those of the first.
class FlipSolver : public constraint_solver {
 public:
  int solve() override {
    int& state = rows->indexState[0];
    state = state == kLCPStateFree ? kLCPStateLower : kLCPStateFree;
    return kLCPSolved;
  }
  void cleanup() override {}
};
Zy::ZyConstraintSolverFactoryImpl<FlipSolver> gFlipFactory("flip_constraint_solver");

TEST(SchurComplementCoupling, RepeatedIndexStatesEndTheGroupAsACycle) {
  const int flip = static_cast<int>(Zy::ZyConstraintSolverRegistry::instance()->getId(gFlipFactory.getName()));
  Scene scene;
  SchurChain::buildChain(scene);
  Coupler c;
  ZyTest::LogCapture log;
  scene.step(c.frames, flip, 5);
  const std::string warning = "SchurComplementCoupling::work: cycle detected in coupling.\n";
  EXPECT_EQ(log.count(warning), 1u);
  EXPECT_TRUE(log.contains(warning, Zy::kLogWarn));
  EXPECT_EQ(iterations(c), 2);
  EXPECT_FALSE(converged(c));
  for (int slot = 0; slot < 3; ++slot) EXPECT_EQ(c.frames->partitionList[slot]->couplingIterations, 2) << slot;
}

// A memory table that refuses every aligned request of one size.
struct AlignedSizeRefusingTable {
  static inline size_t refused = 0;
  AlignedSizeRefusingTable() : saved(QelMemoryAPI), table(*QelMemoryAPI) {
    table.createAligned = [](size_t bytes, size_t alignment) -> void* {
      return bytes == refused ? nullptr : QelMemoryAPI_createAligned(bytes, alignment);
    };
    QelMemoryAPI = &table;
  }
  ~AlignedSizeRefusingTable() {
    QelMemoryAPI = saved;
    refused = 0;
  }
  AlignedSizeRefusingTable(const AlignedSizeRefusingTable&) = delete;
  AlignedSizeRefusingTable& operator=(const AlignedSizeRefusingTable&) = delete;
  QelMemoryAPIStruct* saved;
  QelMemoryAPIStruct table;
};

// A cycle table whose keys cannot be had answers every insert as full, which a cycle check would
// take for a repeat: the group is then coupled without cycle detection, said once, and runs to
// its budget (the flip solver never settles). The table asks for 5 keys of 4 bytes.
TEST(SchurComplementCoupling, CycleTableWithoutRoomLeavesTheGroupToItsBudget) {
  const int flip = static_cast<int>(Zy::ZyConstraintSolverRegistry::instance()->getId(gFlipFactory.getName()));
  Scene scene;
  SchurChain::buildChain(scene);
  Coupler c;
  AlignedSizeRefusingTable refusing;
  AlignedSizeRefusingTable::refused = 5 * sizeof(uint32_t);
  ZyTest::LogCapture log;
  scene.step(c.frames, flip, 5);
  EXPECT_TRUE(log.contains("lcp_simple_hash_tbl: cannot allocate 5 hash keys.\n", Zy::kLogError));
  const std::string error =
      "SchurComplementCoupling::work: no room for the cycle keys of partition 2; its group is coupled without "
      "cycle detection.\n";
  EXPECT_EQ(log.count(error), 1u);
  EXPECT_TRUE(log.contains(error, Zy::kLogError));
  EXPECT_EQ(log.count("SchurComplementCoupling::work: cycle detected in coupling.\n"), 0u);
  EXPECT_EQ(iterations(c), 5);
  EXPECT_FALSE(converged(c));
  for (int slot = 0; slot < 3; ++slot) EXPECT_EQ(c.frames->partitionList[slot]->couplingIterations, 5) << slot;
}

// A slot that cannot be solved says why once while the cause lasts, as the other couplers do; a
// time step without meaning is refused every step. Faulty, faulty again, mended, faulty.
TEST(SchurComplementCoupling, UnsolvableSlotIsReportedOncePerCause) {
  const struct {
    int solver;
    double h;
    const char* format;
    bool everyStep;
  } cases[] = {
      {19, 1.0 / 60.0, "QeldsStep: Partition %d has no constraint solver 19 and is not solved.\n", false},
      {0, 0.0, "QeldsStep: Partition %d has no usable time step (h = 0) and is not solved.\n", true},
  };
  for (const auto& k : cases) {
    Scene scene;
    SchurChain::buildChain(scene);
    Coupler c;
    for (int step = 0; step < 4; ++step) {
      const bool mended = step == 2;
      ZyTest::LogCapture log;
      scene.step(c.frames, mended ? 0 : k.solver, 5, mended ? 1.0 / 60.0 : k.h);
      if (mended) {
        EXPECT_EQ(log.size(), 0u) << k.format;
        EXPECT_TRUE(converged(c)) << k.format;
        continue;
      }
      const size_t expected = step == 1 && !k.everyStep ? 0u : 1u;
      for (int slot = 0; slot < 3; ++slot) {
        char message[128];
        std::snprintf(message, sizeof message, k.format, slot);
        EXPECT_EQ(log.count(message), expected) << message << " step " << step;
      }
      EXPECT_EQ(log.size(), 3 * expected) << k.format << " step " << step;
      for (double l : scene.lambda(c.frames)) EXPECT_EQ(l, 0.0) << k.format << " step " << step;
    }
  }
}

// The standard solver that records, for one row store, the upper bound and the state of a
// watched friction row before each solve and its normal multiplier after.
class BoxRecordingSolver : public std_constraint_solver {
 public:
  int solve() override {
    if (rows != watched) return std_constraint_solver::solve();
    boxes.push_back(rows->upper[watchedRow]);
    states.push_back(rows->indexState[watchedRow]);
    const int result = std_constraint_solver::solve();
    normals.push_back(rows->lambda[watchedRow - rows->frictionReference[watchedRow]]);
    return result;
  }
  // From now on the given row of the given store.
  static void watch(const QeldsConstraints* store, int row) {
    watched = store;
    watchedRow = row;
    boxes.clear();
    states.clear();
    normals.clear();
  }
  static inline const QeldsConstraints* watched = nullptr;
  static inline int watchedRow = 0;
  static inline std::vector<double> boxes, normals;
  static inline std::vector<int> states;
};
Zy::ZyConstraintSolverFactoryImpl<BoxRecordingSolver> gBoxRecordingFactory("box_recording_constraint_solver");

// The friction boxes are re-scaled from the normal multiplier after solve k of a coupling
// iteration while k < passes (the scaled-box maximum iterations) and k + 1 < budget: never after
// the solve of the last iteration that the budget allows. The chain's ground contact under box 3 gets two friction rows (μ = 0.01, so
// that the sideways push saturates them); its normal multiplier moves between the first
// iterations with the secondary's forces, so the box each solve sees tells how many passes ran.
TEST(SchurComplementCoupling, FrictionBoxesAreRescaledBetweenCouplingIterations) {
  const int recording =
      static_cast<int>(Zy::ZyConstraintSolverRegistry::instance()->getId(gBoxRecordingFactory.getName()));
  const double mu = 0.01;
  std::vector<double> finalBoxes;
  for (int passes : {0, 1, 2, 4, 6}) {
    Scene scene;
    SchurChain::buildChain(scene);
    const double under[3] = {3.5, 0, -0.5}, up[3] = {0, 0, 1};
    scene.partitions[1].constraints[1] = scene.contact(3, -1, under, up, 3, mu);
    Coupler c;
    scene.applyForces();
    scene.pack(c.frames, recording, 5);
    for (int slot = 0; slot < 3; ++slot)
      QeldsConstraintFramesGetParameters(c.frames, slot)->lcp.scaledBoxMaxIterations = passes;
    QeldsConstraints* rows = QeldsConstraintFramesGetConstraints(c.frames, 1);
    ASSERT_EQ(rows->frictionReference[5], 2);  // the friction row along y, after the joint's 3 rows
    BoxRecordingSolver::watch(rows, 5);
    QeldsStep(c.frames, 1);
    BoxRecordingSolver::watched = nullptr;
    const int budget = std::max(5, passes + 1);
    const StepperData* sd = c.frames->partitionList[1];
    EXPECT_EQ(sd->couplingBudget, budget) << passes;
    const std::vector<double>& box = BoxRecordingSolver::boxes;
    const std::vector<double>& normal = BoxRecordingSolver::normals;
    const int solves = sd->couplingIterations;
    ASSERT_EQ(box.size(), static_cast<size_t>(solves)) << passes;
    ASSERT_GE(solves, 2) << passes;
    EXPECT_EQ(box[0], 0.0) << passes;
    for (int k = 1; k < solves; ++k)
      EXPECT_EQ(box[k], k - 1 < passes ? mu * normal[k - 1] : box[k - 1]) << passes << ", solve " << k;
    const bool lastRescaled = solves - 1 < passes && solves < budget;
    EXPECT_EQ(rows->upper[5], lastRescaled ? mu * normal[solves - 1] : box[solves - 1]) << passes;
    EXPECT_NE(normal[0], normal[1]) << "the normal force moves between iterations";
    // The friction saturates: it ends at its box (clamped by a last pass, when one ran); without a
    // pass the rows keep their zero box and no force.
    EXPECT_EQ(std::fabs(rows->lambda[5]), rows->upper[5]) << passes;
    finalBoxes.push_back(rows->upper[5]);
  }
  // Three solves: passes after the first, after the first two, and after all three (4 and 6 alike)
  // each end with another box.
  EXPECT_EQ(finalBoxes[0], 0.0);
  EXPECT_NE(finalBoxes[1], finalBoxes[2]);
  EXPECT_NE(finalBoxes[2], finalBoxes[3]);
  EXPECT_EQ(finalBoxes[3], finalBoxes[4]);
}

// The top contact on box 2 holds nothing (its normal row ends at its bound 0). Its friction rows,
// given a box and a warm start, are deactivated by the pass after the first solve (state 16,
// λ 0, box (−0, +0)); each later solve leaves them out and forced to zero (16 | 32), and they end
// with no force.
TEST(SchurComplementCoupling, FrictionOfAContactThatHoldsNothingEndsInactive) {
  const int recording =
      static_cast<int>(Zy::ZyConstraintSolverRegistry::instance()->getId(gBoxRecordingFactory.getName()));
  Scene scene;
  SchurChain::buildChain(scene);
  const double top[3] = {2.5, 0, 0.5}, down[3] = {0, 0, -1};
  SchurChain::Constraint contact = scene.contact(2, -1, top, down, 3, 0.5);
  for (int r = 1; r < 3; ++r) {
    contact.rows[r].lo = -1.0;
    contact.rows[r].hi = 1.0;
    contact.rows[r].lambda = 0.3;
  }
  scene.partitions[1].constraints[2] = contact;
  Coupler c;
  scene.applyForces();
  scene.pack(c.frames, recording);
  const QeldsConstraints* rows = QeldsConstraintFramesGetConstraints(c.frames, 1);
  ASSERT_EQ(rows->rowCount, 7);  // joint 2-3, ground contact, then the top contact's three rows
  BoxRecordingSolver::watch(rows, 6);
  QeldsStep(c.frames, 1);
  BoxRecordingSolver::watched = nullptr;
  const std::vector<int>& states = BoxRecordingSolver::states;
  ASSERT_GE(states.size(), 2u);
  EXPECT_EQ(BoxRecordingSolver::normals[0], 0.0);
  EXPECT_EQ(states[0], 0);
  EXPECT_EQ(BoxRecordingSolver::boxes[0], 1.0);
  EXPECT_EQ(states[1], kLCPStateExcluded);
  EXPECT_EQ(BoxRecordingSolver::boxes[1], 0.0);
  for (size_t k = 2; k < states.size(); ++k) EXPECT_EQ(states[k], kLCPStateExcluded | kLCPStateForcedZero) << k;
  EXPECT_EQ(rows->lambda[4], 0.0);
  EXPECT_EQ(rows->indexState[4], kLCPStateLower);
  for (int r = 5; r < 7; ++r) {
    EXPECT_NE(rows->indexState[r] & kLCPStateExcluded, 0) << r;
    EXPECT_EQ(rows->lambda[r], 0.0) << r;
    EXPECT_EQ(rows->upper[r], 0.0) << r;
    EXPECT_EQ(rows->lower[r], 0.0) << r;
  }
  EXPECT_TRUE(converged(c));
}

// Every exported helper refuses a null record (or arrays that do not match) with one debug
// message, and changes nothing.
TEST(SchurComplementCoupling, HelpersRefuseNullArguments) {
  Scene scene;
  SchurChain::buildChain(scene);
  Coupler c;
  scene.pack(c.frames);
  QeldsConstraints* rows = QeldsConstraintFramesGetConstraints(c.frames, 0);
  const std::vector<double> lambda(rows->lambda, rows->lambda + rows->rowCount);
  double v[16] = {};
  int positions[16] = {};
  const std::vector<int> slots = {0}, none;
  StepperData empty;
  PartitionDataStd withoutStepper, withoutRows;
  withoutRows.stepperData = &empty;
  LCPMatrixStats stats;
  stats.rows = 7;
  int answer = 0;
  const struct {
    const char* message;
    std::function<void()> call;
  } cases[] = {
      {"get_free_variables: The index states or the output are null.\n",
       [&] { answer = get_free_variables(2, nullptr, positions); }},
      {"get_free_variables: The index states or the output are null.\n",
       [&] { answer = get_free_variables(2, rows->indexState, nullptr); }},
      {"get_tight_variables: The index states or the output are null.\n",
       [&] { answer = get_tight_variables(1, nullptr, positions); }},
      {"get_tight_variables: The index states or the output are null.\n",
       [&] { answer = get_tight_variables(3, rows->indexState, nullptr); }},
      {"update_variable_sets: Stepper data is null.\n", [&] { update_variable_sets(withoutStepper); }},
      {"update_variable_sets: Row store is null.\n", [&] { update_variable_sets(withoutRows); }},
      {"update_contact_friction_boxes: Row store is null.\n",
       [&] { answer = update_contact_friction_boxes(nullptr); }},
      {"QeldsBodyInPrimary: Body is null.\n", [&] { answer = QeldsBodyInPrimary(nullptr, -1) ? 1 : 0; }},
      {"LCPMatrixStats::extractStats: Row store is null.\n", [&] { stats.extractStats(nullptr); }},
      {"subtract_coupling_forces_from_rhs: A row store, the right-hand side or the forces are null.\n",
       [&] { subtract_coupling_forces_from_rhs(nullptr, rows, v, v, slots, slots); }},
      {"subtract_coupling_forces_from_rhs: A row store, the right-hand side or the forces are null.\n",
       [&] { subtract_coupling_forces_from_rhs(rows, nullptr, v, v, slots, slots); }},
      {"subtract_coupling_forces_from_rhs: A row store, the right-hand side or the forces are null.\n",
       [&] { subtract_coupling_forces_from_rhs(rows, rows, nullptr, v, slots, slots); }},
      {"subtract_coupling_forces_from_rhs: A row store, the right-hand side or the forces are null.\n",
       [&] { subtract_coupling_forces_from_rhs(rows, rows, v, nullptr, slots, slots); }},
      {"subtract_coupling_forces_from_rhs: The slot lists differ in length (0 and 1).\n",
       [&] { subtract_coupling_forces_from_rhs(rows, rows, v, v, none, slots); }},
      {"subtract_tight_forces_from_free_rhs: The row store, the right-hand side, the forces or a position array "
       "is null.\n",
       [&] { subtract_tight_forces_from_free_rhs(nullptr, v, v, positions, positions); }},
      {"subtract_tight_forces_from_free_rhs: The row store, the right-hand side, the forces or a position array "
       "is null.\n",
       [&] { subtract_tight_forces_from_free_rhs(rows, nullptr, v, positions, positions); }},
      {"subtract_tight_forces_from_free_rhs: The row store, the right-hand side, the forces or a position array "
       "is null.\n",
       [&] { subtract_tight_forces_from_free_rhs(rows, v, nullptr, positions, positions); }},
      {"subtract_tight_forces_from_free_rhs: The row store, the right-hand side, the forces or a position array "
       "is null.\n",
       [&] { subtract_tight_forces_from_free_rhs(rows, v, v, nullptr, positions); }},
      {"subtract_tight_forces_from_free_rhs: The row store, the right-hand side, the forces or a position array "
       "is null.\n",
       [&] { subtract_tight_forces_from_free_rhs(rows, v, v, positions, nullptr); }},
      {"add_tight_forces_to_interface_rhs: A row store, deltab, the forces or the tight positions are null.\n",
       [&] { add_tight_forces_to_interface_rhs(nullptr, rows, v, v, slots, slots, positions); }},
      {"add_tight_forces_to_interface_rhs: A row store, deltab, the forces or the tight positions are null.\n",
       [&] { add_tight_forces_to_interface_rhs(rows, nullptr, v, v, slots, slots, positions); }},
      {"add_tight_forces_to_interface_rhs: A row store, deltab, the forces or the tight positions are null.\n",
       [&] { add_tight_forces_to_interface_rhs(rows, rows, nullptr, v, slots, slots, positions); }},
      {"add_tight_forces_to_interface_rhs: A row store, deltab, the forces or the tight positions are null.\n",
       [&] { add_tight_forces_to_interface_rhs(rows, rows, v, nullptr, slots, slots, positions); }},
      {"add_tight_forces_to_interface_rhs: A row store, deltab, the forces or the tight positions are null.\n",
       [&] { add_tight_forces_to_interface_rhs(rows, rows, v, v, slots, slots, nullptr); }},
      {"add_tight_forces_to_interface_rhs: The slot lists differ in length (1 and 0).\n",
       [&] { add_tight_forces_to_interface_rhs(rows, rows, v, v, slots, none, positions); }},
  };
  for (const auto& k : cases) {
    answer = -1;
    ZyTest::LogCapture log;
    k.call();
    EXPECT_TRUE(log.contains(k.message, Zy::kLogDebug)) << k.message;
    EXPECT_EQ(log.size(), 1u) << k.message;
    EXPECT_TRUE(answer == -1 || answer == 0) << k.message;  // the refused answer, where there is one
    for (double x : v) EXPECT_EQ(x, 0.0) << k.message;
    EXPECT_EQ(std::vector<double>(rows->lambda, rows->lambda + rows->rowCount), lambda) << k.message;
  }
  EXPECT_EQ(stats.rows, 7);
  EXPECT_EQ(withoutStepper.freeCount, 0);
}

// Rows i < n in state 0 are free, in 2 or 4 tight; excluded (16) and forced-zero (32) rows, and
// their combinations with a bound, are neither.
TEST(SchurComplementCoupling, FreeAndTightVariables) {
  const int states[] = {0, 2, 4, 16, 0, 32, 18, 48, 4};
  int out[9];
  const struct {
    int n;
    std::vector<int> free, tight;
  } cases[] = {{9, {0, 4}, {1, 2, 8}}, {3, {0}, {1, 2}}, {0, {}, {}}, {-2, {}, {}}};
  for (const auto& k : cases) {
    const int f = get_free_variables(k.n, states, out);
    EXPECT_EQ(std::vector<int>(out, out + f), k.free) << k.n;
    const int t = get_tight_variables(k.n, states, out);
    EXPECT_EQ(std::vector<int>(out, out + t), k.tight) << k.n;
  }
}

// One contact with a normal row and two friction rows (μ = 0.5) under the rescaling of the
// friction boxes: each friction box becomes ±μ·λ_n (none for a pulling contact), a zero box (−0, +0) deactivates its row
// (state 16, λ = 0), a box that opens again frees the row, and every λ is clamped into its box.
TEST(SchurComplementCoupling, FrictionBoxesFollowTheNormalForce) {
  const double nan = std::nan(""), inf = INFINITY;
  const struct {
    const char* what;
    double normal, mu;
    double lambda[2];
    int states[2];
    double box;  // the friction rows' hi (lo = -hi)
    double lambdaAfter[2];
    int statesAfter[2];
    int changes;
  } cases[] = {
      {"pushing contact", 4.0, 0.5, {0.5, -3.0}, {0, 0}, 2.0, {0.5, -2.0}, {0, 2}, 1},
      // A pulling contact has no friction; its normal row is clamped to its lower bound 0.
      {"pulling contact", -4.0, 0.5, {3.0, 1.0}, {0, 0}, 0.0, {0.0, 0.0}, {16, 16}, 3},
      {"no normal force", 0.0, 0.5, {0.3, -0.2}, {0, 2}, 0.0, {0.0, 0.0}, {16, 16}, 2},
      {"normal force not finite", nan, 0.5, {0.3, 0.0}, {0, 0}, 0.0, {0.0, 0.0}, {16, 16}, 2},
      {"no friction", 4.0, 0.0, {0.3, 0.0}, {0, 0}, 0.0, {0.0, 0.0}, {16, 16}, 2},
      {"infinite friction counts as none", 4.0, inf, {0.3, 0.0}, {0, 0}, 0.0, {0.0, 0.0}, {16, 16}, 2},
      {"reactivated and clamped", 4.0, 0.5, {0.0, 5.0}, {16, 16}, 2.0, {0.0, 2.0}, {0, 4}, 2},
      {"forced-zero row reactivated", 2.0, 0.5, {0.0, -0.5}, {32, 48}, 1.0, {0.0, -0.5}, {0, 0}, 2},
      {"nothing to change", 4.0, 0.5, {1.0, -1.0}, {0, 0}, 2.0, {1.0, -1.0}, {0, 0}, 0},
  };
  for (const auto& k : cases) {
    Scene scene;
    scene.addBody(1.0, 0.0, 0.0, 0.5);
    SchurChain::Partition p;
    p.bodies = {0};
    const double at[3] = {0, 0, 0}, up[3] = {0, 0, 1};
    p.constraints = {scene.contact(0, -1, at, up, 3, k.mu)};
    scene.partitions = {p};
    Coupler c(0);
    scene.pack(c.frames);
    QeldsConstraints* rows = QeldsConstraintFramesGetConstraints(c.frames, 0);
    rows->lambda[0] = k.normal;
    for (int i = 0; i < 2; ++i) {
      rows->lambda[1 + i] = k.lambda[i];
      rows->indexState[1 + i] = k.states[i];
    }
    EXPECT_EQ(update_contact_friction_boxes(rows), k.changes) << k.what;
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(rows->upper[1 + i], k.box) << k.what;
      EXPECT_EQ(rows->lower[1 + i], -k.box) << k.what;
      EXPECT_EQ(rows->lambda[1 + i], k.lambdaAfter[i]) << k.what << ", row " << 1 + i;
      EXPECT_EQ(rows->indexState[1 + i], k.statesAfter[i]) << k.what << ", row " << 1 + i;
    }
    if (k.box == 0.0) {
      EXPECT_TRUE(std::signbit(rows->lower[1]) && !std::signbit(rows->upper[1])) << k.what;
    }
    // The normal row keeps its own box; a pulling one ends at its bound.
    EXPECT_EQ(rows->lower[0], 0.0) << k.what;
    EXPECT_EQ(rows->upper[0], DBL_MAX) << k.what;
    EXPECT_EQ(rows->indexState[0], k.normal < 0.0 ? 2 : 0) << k.what;
    if (k.normal < 0.0) {
      EXPECT_EQ(rows->lambda[0], 0.0) << k.what;
    }
  }
}

// Only contacts have scaled friction rows: a joint row that names a reference row is left alone.
TEST(SchurComplementCoupling, FrictionBoxesOfOtherKindsStay) {
  Scene scene;
  scene.addBody(1.0, 0.0, 0.0, 0.0);
  const double at[3] = {0, 0, 0};
  SchurChain::Constraint joint = scene.ballJoint(0, -1, at);
  joint.rows[1].ref = 1;
  joint.rows[1].mu = 0.5;
  joint.rows[1].lo = -0.25;
  joint.rows[1].hi = 0.25;
  SchurChain::Partition p;
  p.bodies = {0};
  p.constraints = {joint};
  scene.partitions = {p};
  Coupler c(0);
  scene.pack(c.frames);
  QeldsConstraints* rows = QeldsConstraintFramesGetConstraints(c.frames, 0);
  rows->lambda[0] = 4.0;
  rows->lambda[1] = 3.0;
  EXPECT_EQ(update_contact_friction_boxes(rows), 0);
  EXPECT_EQ(rows->upper[1], 0.25);
  EXPECT_EQ(rows->lambda[1], 3.0);
}

// Eight primaries of random rows coupled through one secondary, over three steps with profiling
// on: everything a threaded step writes equals the serial step, bit for bit.
TEST(SchurComplementCoupling, ThreadedStepEqualsTheSerialStepBitForBit) {
  Zy::ZyFrame::instance()->setMaxThreadCount(8);
  ASSERT_NE(QeldsFrameThreadPool(), nullptr);
  ASSERT_GT(QeldsFrameThreadPool()->getThreadCount(), 1);
  auto results = [](Scene& scene, QeldsConstraintFrames* frames) {
    std::vector<double> out = scene.lambda(frames);
    for (int slot = 0; slot < frames->partitionCount(); ++slot) {
      const QeldsConstraints* rows = QeldsConstraintFramesGetConstraints(frames, slot);
      out.insert(out.end(), rows->blockForce, rows->blockForce + 8 * rows->blockCount);
    }
    for (int i = 0; i < scene.bodyCount(); ++i) {
      const _QeldsBody* b = scene.body(i);
      out.insert(out.end(), b->constraintForce, b->constraintForce + 8);
      out.insert(out.end(), b->linearAcceleration, b->linearAcceleration + 8);
    }
    out.push_back(frames->sampleCount);
    out.push_back(frames->envelopeAccumulator);
    out.push_back(frames->zeroAccumulator);
    out.push_back(QeldsConstraintFramesGetCouplingIterationCount(frames));
    return out;
  };
  for (int seed = 1; seed <= 3; ++seed) {
    Scene threaded, serial;
    std::mt19937 a(seed), b(seed);
    SchurChain::buildRandom(threaded, a, 8, 3, 4, 10);
    SchurChain::buildRandom(serial, b, 8, 3, 4, 10);
    Coupler t, s;
    QeldsConstraintFramesEnableLCPMatrixProfiling(t.frames, true);
    QeldsConstraintFramesEnableLCPMatrixProfiling(s.frames, true);
    QeldsConstraintFramesSetThreaded(s.frames, 0);
    for (int step = 0; step < 3; ++step) {
      threaded.step(t.frames);
      serial.step(s.frames);
      const std::vector<double> x = results(threaded, t.frames), y = results(serial, s.frames);
      ASSERT_EQ(x.size(), y.size());
      EXPECT_EQ(std::memcmp(x.data(), y.data(), sizeof(double) * x.size()), 0) << "seed " << seed << " step " << step;
    }
    EXPECT_GT(t.frames->sampleCount, 0);
    EXPECT_GT(QeldsConstraintFramesGetCouplingIterationCount(t.frames), 1) << "the secondary couples something";
  }
  Zy::ZyFrame::release();
}

}  // namespace
