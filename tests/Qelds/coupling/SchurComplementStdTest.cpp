// The numerical core of the Schur-complement coupler on band matrices: the Schur term and the
// right-hand-side term a primary hands its secondary against their dense definitions, blocks
// larger than the inline product scratch, a secondary whose rows fixed at zero must not be left
// out of its reduced matrix, warm starts that are not finite, the reuse of a primary's own factor
// only when its setup built it, and matrices that the pool cannot serve.
#include <QelMemoryPool.h>
#include <QeldsConstraintFrames.h>
#include <QeldsConstraints.h>
#include <QeldsParameters.h>
#include <SchurComplementCouplingStd.h>
#include <StepperData.h>
#include <ZyConstraintSolverRegistry.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/LogCapture.h"
#include "support/SchurChainSupport.h"

namespace {

using SchurChain::Scene;

struct Coupler {
  Coupler() : frames(static_cast<SchurComplementCouplingStd*>(QeldsConstraintFramesCreate(QelMemoryAPI, 1))) {}
  ~Coupler() { QeldsConstraintFramesDestroy(frames); }
  Coupler(const Coupler&) = delete;
  Coupler& operator=(const Coupler&) = delete;
  SchurComplementCouplingStd* frames;
};

void expectNear(const std::vector<double>& actual, const std::vector<double>& expected, double tol,
                const std::string& what) {
  ASSERT_EQ(actual.size(), expected.size()) << what;
  for (size_t i = 0; i < actual.size(); ++i) EXPECT_NEAR(actual[i], expected[i], tol) << what << ", row " << i;
}

// A constraint of m random rows (epsilon 0.1, unbounded) on the given bodies.
SchurChain::Constraint randomRows(std::mt19937& rng, std::vector<int> bodies, int m) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  SchurChain::Constraint c;
  c.kind = kQeldKindUserConstraint;
  c.bodies = std::move(bodies);
  for (int k = 0; k < m; ++k) {
    SchurChain::Row r;
    r.eps = 0.1;
    for (size_t s = 0; s < c.bodies.size(); ++s) r.J.push_back({u(rng), u(rng), u(rng), u(rng), u(rng), u(rng)});
    c.rows.push_back(r);
  }
  return c;
}

// Two boxes, one primary each with a constraint of m rows on its box, and a secondary
// constraint of m rows between them: blocks of m rows on both sides of every block product.
void buildBigBlocks(Scene& scene, std::mt19937& rng, int m) {
  scene.addBody(1.5, 0.0, 0.0, 0.0);
  scene.addBody(2.5, 1.0, 0.0, 0.0);
  SchurChain::Partition a, b, s;
  a.bodies = {0};
  a.constraints = {randomRows(rng, {0}, m)};
  b.bodies = {1};
  b.constraints = {randomRows(rng, {1}, m)};
  s.bodies = {0, 1};
  s.constraints = {randomRows(rng, {0, 1}, m)};
  scene.partitions = {a, b, s};
  scene.secondaryCount = 1;
}

int solverId(const char* name) {
  return static_cast<int>(Zy::ZyConstraintSolverRegistry::instance()->getId(name));
}

// One prepare-coupling unit run for every coupled primary after the setups: S (from its triplets)
// and deltab equal Kᵀ A_FF⁻¹ K and Kᵀ A_FF⁻¹ (b_F − A_FT λ_T) + A_sT λ_T computed densely.
// Returns the number of coupled primaries.
int expectDenseSchurTerms(const Scene& scene, SchurComplementCouplingStd* frames, int primaries,
                          const std::string& what) {
  const QeldsConstraints* secondary = QeldsConstraintFramesGetConstraints(frames, primaries);
  int coupled = 0;
  for (int p = 0; p < primaries; ++p) {
    auto* data = static_cast<PartitionDataStd*>(frames->primaryPartitionData[p]);
    if (!data->coupledSecondary) continue;
    ++coupled;
    PrepareCouplingWorkUnitStd unit;
    unit.partitionData = data;
    unit.process();
    const QeldsConstraints* primary = QeldsConstraintFramesGetConstraints(frames, p);
    const SchurChain::DenseSchur expected = SchurChain::denseSchur(scene, primary, secondary);
    Eigen::MatrixXd S = Eigen::MatrixXd::Zero(secondary->rowCount, secondary->rowCount);
    for (const PartitionDataStd::Triplet& t : data->schurTriplets) S(t.row, t.column) += t.value;
    const double scale = 1.0 + expected.S.norm();
    EXPECT_LE((S - expected.S).norm(), 1e-9 * scale) << what << ", primary " << p << "\n"
                                                     << S << "\nexpected\n" << expected.S;
    const Eigen::Map<const Eigen::VectorXd> deltab(data->deltab, secondary->rowCount);
    EXPECT_LE((deltab - expected.deltab).norm(), 1e-9 * (1.0 + expected.deltab.norm())) << what << ", primary " << p;
  }
  return coupled;
}

// After the setups, each coupled primary's prepare-coupling unit gives S (from its triplets) and
// deltab equal to Kᵀ A_FF⁻¹ K and Kᵀ A_FF⁻¹ (b_F − A_FT λ_T) + A_sT λ_T computed densely. Random
// rows, bounds and warm-start states (so random free and tight sets); secondary constraints
// between two primaries and, one in four, on two bodies of one primary (its blocks share their
// interface columns); then every primary row tight (S = 0, deltab = A_sT λ_T), every row free
// (A_FF is the primary's own factor), and blocks of 20 rows (400 products, beyond the inline
// scratch of 256).
TEST(SchurComplementStd, SchurTermEqualsTheDenseSchurComplement) {
  enum Variant { kRandom, kAllTight, kAllFree, kBigBlocks };
  const struct {
    Variant variant;
    int primaries, bodies, constraints, secondary;
  } cases[] = {{kRandom, 2, 3, 4, 6}, {kRandom, 3, 2, 3, 8}, {kRandom, 1, 4, 5, 5},
               {kAllTight, 2, 3, 4, 6}, {kAllFree, 2, 3, 4, 6}, {kBigBlocks, 2, 1, 1, 1}};
  int coupledSeen = 0;
  for (const auto& k : cases) {
    for (int seed = 1; seed <= 5; ++seed) {
      const std::string what = "variant " + std::to_string(k.variant) + ", seed " + std::to_string(seed);
      std::mt19937 rng(seed);
      Scene scene;
      if (k.variant == kBigBlocks) {
        buildBigBlocks(scene, rng, 20);
      } else {
        SchurChain::buildRandom(scene, rng, k.primaries, k.bodies, k.constraints, k.secondary);
      }
      for (int p = 0; p < k.primaries; ++p) {
        for (SchurChain::Constraint& c : scene.partitions[p].constraints) {
          for (SchurChain::Row& r : c.rows) {
            if (k.variant == kAllTight) r = {r.J, -0.5, 0.5, r.eps, -1, 0.0, -0.5, 2};
            if (k.variant == kAllFree) r.state = 0;
          }
        }
      }
      Coupler c;
      scene.applyForces();
      scene.pack(c.frames);
      c.frames->initStepperData(false);
      coupledSeen += expectDenseSchurTerms(scene, c.frames, k.primaries, what);
      if (k.variant == kAllTight) {
        for (int p = 0; p < k.primaries; ++p) {
          const PartitionData* data = c.frames->primaryPartitionData[p];
          if (data->coupledSecondary) {
            EXPECT_EQ(data->freeCount, 0) << what;
          }
        }
      }
      c.frames->cleanupStepperData();
    }
  }
  EXPECT_GT(coupledSeen, 40);
}

// Blocks of 20 rows on both sides of the interface: the coupled solve of the two boxes is the
// monolithic one. Every row is free and stays free, so one iteration converges.
TEST(SchurComplementStd, BlocksBeyondTheInlineScratchCoupleExactly) {
  for (int m : {16, 20, 33}) {
    std::mt19937 rng(m);
    Scene scene;
    buildBigBlocks(scene, rng, m);
    const std::vector<double> expected = scene.monolithicLambda();
    Coupler c;
    scene.step(c.frames);
    expectNear(scene.lambda(c.frames), expected, 1e-8, "blocks of " + std::to_string(m) + " rows");
    EXPECT_TRUE(QeldsConstraintFramesGetCouplingConverged(c.frames)) << m;
    EXPECT_EQ(QeldsConstraintFramesGetCouplingIterationCount(c.frames), 1) << m;
  }
}

// Sixteen rows with both bounds 0 beside the joint across the cut: the standard solve leaves
// such rows out of a matrix that it rebuilds from the rows, which for the secondary would drop
// the Schur terms of both halves. They hold nothing and the chain is the monolithic one.
TEST(SchurComplementStd, RowsFixedAtZeroKeepTheSecondarysSchurTerms) {
  std::mt19937 rng(7);
  Scene scene;
  SchurChain::buildChain(scene);
  SchurChain::Constraint fixed = randomRows(rng, {2, 1}, 16);
  for (SchurChain::Row& r : fixed.rows) r.lo = r.hi = 0.0;
  scene.partitions[2].constraints.push_back(fixed);
  const std::vector<double> expected = scene.monolithicLambda();
  Coupler c;
  scene.step(c.frames);
  const std::vector<double> coupled = scene.lambda(c.frames);
  expectNear(coupled, expected, 1e-6, "chain with rows fixed at zero");
  ASSERT_EQ(coupled.size(), 30u);
  for (int r = 14; r < 30; ++r) EXPECT_EQ(coupled[r], 0.0) << r;  // after 6 + 5 + 3 rows
  EXPECT_TRUE(QeldsConstraintFramesGetCouplingConverged(c.frames));
}

// Warm starts that are not finite (a tight row's λ that would enter deltab, a secondary row's)
// are cleared by the units that read them: the step is the one from a clean start.
TEST(SchurComplementStd, NonFiniteWarmStartsAreCleared) {
  Scene clean;
  SchurChain::buildChain(clean);
  clean.partitions[1].constraints[2].rows[0].state = 2;  // the top contact at its bound
  const std::vector<double> expected = clean.monolithicLambda();
  Coupler reference;
  clean.step(reference.frames);
  const int cleanIterations = QeldsConstraintFramesGetCouplingIterationCount(reference.frames);

  Scene scene;
  SchurChain::buildChain(scene);
  scene.partitions[1].constraints[2].rows[0].state = 2;
  scene.partitions[1].constraints[2].rows[0].lambda = std::nan("");
  scene.partitions[0].constraints[1].rows[1].lambda = INFINITY;
  scene.partitions[2].constraints[0].rows[2].lambda = -INFINITY;
  Coupler c;
  scene.step(c.frames);
  const std::vector<double> coupled = scene.lambda(c.frames);
  for (double l : coupled) EXPECT_TRUE(std::isfinite(l));
  expectNear(coupled, expected, 1e-6, "non-finite warm starts");
  EXPECT_EQ(QeldsConstraintFramesGetCouplingIterationCount(c.frames), cleanIterations);
  EXPECT_TRUE(QeldsConstraintFramesGetCouplingConverged(c.frames));
}

// A step of the standard solver on two boxes of other rows: it leaves the frames' matrices
// factorised, of the size of the next scene's, over pool memory that the next step hands out again.
void stepOtherBoxes(SchurComplementCouplingStd* frames) {
  std::mt19937 rng(5);
  Scene other;
  buildBigBlocks(other, rng, 4);
  other.step(frames);
}

// A primary whose rows are all free takes its linear solver's factor only when this step's setup
// built it. The iterative and hybrid solvers build none: the frame's matrix still reads as
// factorised, of the same size, from the step before (ASan sees the read of released memory).
TEST(SchurComplementStd, AllFreePrimaryReusesOnlyAFactorItsOwnSetupBuilt) {
  for (const char* name : {"itr_constraint_solver", "HybridDirectIterativeConstraintSolver"}) {
    std::mt19937 rng(4);
    Scene scene;
    buildBigBlocks(scene, rng, 4);
    Coupler c;
    stepOtherBoxes(c.frames);
    scene.applyForces();
    scene.pack(c.frames, solverId(name));
    c.frames->initStepperData(false);
    EXPECT_EQ(expectDenseSchurTerms(scene, c.frames, 2, name), 2);
    c.frames->cleanupStepperData();
  }
}

// A coupled step whose primaries are solved by the iterative or the hybrid solver: the coupled
// multipliers are the monolithic ones, to the accuracy of that solver.
TEST(SchurComplementStd, PrimariesOfAnotherSolverCoupleToTheMonolithicSolve) {
  const struct {
    const char* solver;
    double tolerance;
  } cases[] = {{"itr_constraint_solver", 1e-2}, {"HybridDirectIterativeConstraintSolver", 1e-6}};
  for (const auto& k : cases) {
    std::mt19937 rng(4);
    Scene scene;
    buildBigBlocks(scene, rng, 4);
    const std::vector<double> expected = scene.monolithicLambda();
    Coupler c;
    stepOtherBoxes(c.frames);
    scene.step(c.frames, solverId(k.solver));
    const std::vector<double> coupled = scene.lambda(c.frames);
    for (double l : coupled) EXPECT_TRUE(std::isfinite(l)) << k.solver;
    expectNear(coupled, expected, k.tolerance, k.solver);
  }
}

// A memory pool that refuses every request of one name after the first `served` of them.
class RefusingPool : public QelMemoryPool {
 public:
  RefusingPool(const char* name, int served) : mName(name), mServed(served) {}
  void* create_aligned(size_t size, size_t alignment, const char* name) override {
    if (name && std::strcmp(name, mName) == 0 && mSeen++ >= mServed) return nullptr;
    return QelMemoryPool::create_aligned(size, alignment, name);
  }

 private:
  const char* mName;
  int mServed;
  int mSeen = 0;
};

// A matrix that the pool cannot serve uncouples its partition for the step, with an error naming
// the function; no solve runs on a matrix of another step or on an unsolved free block. The
// secondary's band matrices are the linear solver (first "G") and its own copy of A_ss (second);
// primary 1's are its constraint solver's (first) and the free-row factor (second: its top
// contact starts at its bound, so not every row is free). A secondary that couples nothing holds
// no force and its primaries are solved on their own, once; an uncoupled primary is solved on its
// own, once, while the other half stays coupled.
TEST(SchurComplementStd, MatricesThePoolCannotServeUncoupleTheirPartition) {
  const struct {
    int slot, served;
    const char* error;
  } cases[] = {
      {2, 0, "SecondarySetupWorkUnitStd::_initPartitionDataImpl: cannot build the matrices of 3 rows; partition "
             "2 couples nothing this step.\n"},
      {2, 1, "SecondarySetupWorkUnitStd::_initPartitionDataImpl: cannot build the matrices of 3 rows; partition "
             "2 couples nothing this step.\n"},
      {1, 1, "PrepareCouplingWorkUnitStd::_prepareNextCouplingIterationImpl: cannot build the free-row matrix "
             "of 4 rows; partition 1 is solved uncoupled.\n"},
  };
  for (const auto& k : cases) {
    const std::string what = "slot " + std::to_string(k.slot) + ", served " + std::to_string(k.served);
    Scene halves;
    SchurChain::buildChain(halves, false);
    halves.partitions[1].constraints[2].rows[0].state = 2;
    Coupler uncoupled;
    halves.step(uncoupled.frames);
    const std::vector<double> alone = halves.lambda(uncoupled.frames);

    Scene scene;
    SchurChain::buildChain(scene);
    scene.partitions[1].constraints[2].rows[0].state = 2;
    RefusingPool refusing("G", k.served);  // outlives the coupler, whose matrices keep it as their handler
    Coupler c;
    scene.applyForces();
    scene.pack(c.frames);
    QeldsParameters* params = QeldsConstraintFramesGetParameters(c.frames, k.slot);
    QelMemoryPool* own = params->memoryPool;
    params->memoryPool = &refusing;
    ZyTest::LogCapture log(Zy::kLogError);
    QeldsStep(c.frames, 1);
    params->memoryPool = own;
    EXPECT_EQ(log.count(k.error), 1u) << what;
    const std::vector<double> coupled = scene.lambda(c.frames);
    ASSERT_EQ(coupled.size(), 14u) << what;
    for (double l : coupled) EXPECT_TRUE(std::isfinite(l)) << what;
    if (k.slot == 2) {
      for (int slot = 0; slot < 2; ++slot) {
        EXPECT_EQ(c.frames->partitionList[slot]->couplingBudget, 1) << what;
        EXPECT_EQ(c.frames->partitionList[slot]->couplingIterations, 1) << what;
      }
      EXPECT_EQ(c.frames->partitionList[2]->couplingIterations, 0) << what;
      expectNear(std::vector<double>(coupled.begin(), coupled.begin() + 11), alone, 1e-12, what);
      for (int r = 11; r < 14; ++r) EXPECT_EQ(coupled[r], 0.0) << what << ", row " << r;
      EXPECT_TRUE(QeldsConstraintFramesGetCouplingConverged(c.frames)) << what;
    } else {
      EXPECT_EQ(c.frames->partitionList[1]->couplingBudget, 1) << what;
      EXPECT_EQ(c.frames->partitionList[1]->couplingIterations, 1) << what;
      EXPECT_GE(c.frames->partitionList[2]->couplingIterations, 1) << what;
      expectNear(std::vector<double>(coupled.begin() + 6, coupled.begin() + 11),
                 std::vector<double>(alone.begin() + 6, alone.end()), 1e-12, what);
    }
  }
}

}  // namespace
