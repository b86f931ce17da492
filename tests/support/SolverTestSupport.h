#pragma once
// Small partitions for the constraint-solver tests: solver bodies at rest under gravity, rows
// pushed the way the builders push them, G and the right-hand side rhs = -J M^-1 f made by the
// row kernels as the stepper makes them, and a run of setup, solve and cleanup on a pool.
#include <DovAssocArray.h>
#include <QelMemoryAPI.h>
#include <QelMemoryPool.h>
#include <QeldsBody.h>
#include <QeldsConstraints.h>
#include <QeldsJacobianKernels.h>
#include <QeldsLCP.h>
#include <QeldsParameters.h>
#include <ZyConstraintSolverRegistry.h>
#include <bvbCholRRT.h>
#include <constraint_solver.h>
#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "support/LogCapture.h"

namespace SolverTest {

constexpr double kGravity = 9.80665;

// The three built-in solvers by name, for tables over them.
inline const std::vector<std::string>& builtInSolverNames() {
  static const std::vector<std::string> names = {"std_constraint_solver", "itr_constraint_solver",
                                                 "HybridDirectIterativeConstraintSolver"};
  return names;
}

// The error an iterative solver logs, once, for its first constraint too large for a dense block.
inline std::string bandBlockMessage(const std::string& owner, int c, int rows) {
  return owner + "::setup: constraint " + std::to_string(c) + " has " + std::to_string(rows) +
         " rows, more than the 16 of a dense block; it is solved on a band Cholesky block with "
         "cycle_detect_lcp_solver.\n";
}

// A solver made by its registered factory; deleting it unlists it.
inline std::unique_ptr<constraint_solver> makeSolver(const std::string& name) {
  Zy::ZyConstraintSolverFactory* f = Zy::ZyConstraintSolverRegistry::instance()->getFactory(name.c_str());
  return std::unique_ptr<constraint_solver>(f ? f->create() : nullptr);
}

using Row6 = std::array<double, 6>;  // linear x, y, z, angular x, y, z

// One row of a constraint: its Jacobian per body slot, bounds, softness and friction link.
struct TestRow {
  std::vector<Row6> J;
  double lo = -DBL_MAX;
  double hi = DBL_MAX;
  double eps = 0.0;
  int ref = -1;  // distance back to the normal row of a scaled friction row
  double mu = 0.0;
};

struct TestConstraint {
  int kind;
  std::vector<int> bodies;  // indices of Problem bodies
  std::vector<TestRow> rows;
};

// A scratch pool over a buffer of its own, as a partition's parameters carry one.
struct Pool {
  explicit Pool(size_t bytes = 4u << 20) : buffer(bytes) { reset(); }
  void reset() { pool.init(buffer.data(), buffer.size()); }
  std::vector<unsigned char> buffer;
  QelMemoryPool pool;
};

class Problem {
 public:
  Problem() { QeldsParametersSetDefault(&params); }
  ~Problem() {
    if (rows) QeldsConstraintsDestroy(rows);
  }
  Problem(const Problem&) = delete;
  Problem& operator=(const Problem&) = delete;

  // A box of the given mass and full side lengths, at rest under gravity along -z.
  int addBox(double mass, double sx, double sy, double sz) {
    bodies.emplace_back();
    _QeldsBody& b = bodies.back();
    QeldsBodyInit(&b);
    QeldsBodySetMass(&b, mass);
    const double I[9] = {mass / 12 * (sy * sy + sz * sz), 0, 0, 0, mass / 12 * (sx * sx + sz * sz), 0,
                         0, 0, mass / 12 * (sx * sx + sy * sy)};
    QeldsBodySetInertiaTensor(&b, I);
    b.force[2] = -mass * kGravity;
    return static_cast<int>(bodies.size()) - 1;
  }

  void add(const TestConstraint& c) { queued.push_back(c); }

  // Pushes every constraint, then G = J M^-1 and rhs = base rhs = -J M^-1 f.
  void pack() {
    int nRows = 0;
    for (const TestConstraint& c : queued) nRows += static_cast<int>(c.rows.size());
    const int nBodies = static_cast<int>(bodies.size());
    pointers.clear();
    entries.clear();
    for (int i = 0; i < nBodies; ++i) {
      pointers.push_back(&bodies[i]);
      entries.push_back({&bodies[i], i});
    }
    map.count = nBodies;
    map.entries = entries.data();
    DovAssocArraySort(&map);
    rows = QeldsConstraintsCreate(QelMemoryAPI);
    ASSERT_TRUE(QeldsConstraintsResize(rows, static_cast<int>(queued.size()), nBodies, nRows));
    QeldsConstraintsSetIndices(rows, &map);
    ASSERT_TRUE(QeldsConstraintsReset(rows, (nRows + 3) / 4 * 4, static_cast<int>(queued.size()), nBodies));
    for (const TestConstraint& c : queued) push(c);
    jacobian_mass_mm(rows, pointers.data(), false);
    for (int r = 0; r < rows->rowCount; ++r) rows->rhs[r] = 0.0;
    jacobian_with_body_vector_mv(-1.0, rows, rows->blockG, offsetof(_QeldsBody, force), 1.0, rows->rhs);
    for (int r = 0; r < rows->rowCount; ++r) rows->baseRhs[r] = rows->rhs[r];
  }

  // The solver's setup as the stepper calls it, on a fresh pool (or none).
  void setup(constraint_solver& solver, bvbCholRRT& matrix, bool withPool = true) {
    pool.reset();
    params.memoryPool = withPool ? &pool.pool : nullptr;
    matrix.memory = params.memoryPool;
    solver.setup(rows->rowCount, &matrix, rows, &params, cycle_detect_lcp_solver, pointers.data(),
                 static_cast<int>(pointers.size()), nullptr);
  }

  // setup, solve and cleanup as the stepper runs them; returns the solve's result.
  int solve(constraint_solver& solver, int solves = 1) {
    bvbCholRRT matrix;
    setup(solver, matrix);
    int result = -1;
    for (int k = 0; k < solves; ++k) result = solver.solve();
    solver.cleanup();
    heapBytes = pool.pool.extra_bytes_needed();
    pool.pool.cleanup();
    return result;
  }

  std::vector<double> lambda() const { return std::vector<double>(rows->lambda, rows->lambda + rows->rowCount); }

  std::deque<_QeldsBody> bodies;  // stable addresses
  std::vector<_QeldsBody*> pointers;
  std::vector<TestConstraint> queued;
  QeldsConstraints* rows = nullptr;
  QeldsParameters params{};
  Pool pool;
  size_t heapBytes = 0;  // what the last run had to take beside the pool's buffer

 private:
  // What a builder does: rows at the current row count, then the push with one Jacobian table
  // per body slot.
  void push(const TestConstraint& c) {
    const int first = rows->rowCount;
    const int n = static_cast<int>(c.rows.size());
    std::vector<std::vector<double>> tables(c.bodies.size(), std::vector<double>(6 * n));
    for (int k = 0; k < n; ++k) {
      const TestRow& r = c.rows[k];
      rows->lower[first + k] = r.lo;
      rows->upper[first + k] = r.hi;
      rows->epsilon[first + k] = r.eps;
      rows->frictionReference[first + k] = r.ref;
      rows->frictionCoefficient[first + k] = r.mu;
      if (r.ref != -1) ++rows->scaledBoxCount;
      for (size_t s = 0; s < c.bodies.size(); ++s)
        for (int e = 0; e < 6; ++e) tables[s][6 * k + e] = r.J[s][e];
    }
    std::vector<double*> table;
    std::vector<_QeldsBody*> slots;
    for (size_t s = 0; s < c.bodies.size(); ++s) {
      table.push_back(tables[s].data());
      slots.push_back(&bodies[c.bodies[s]]);
    }
    QeldsInputRowFactors factors{};
    factors.J = table.data();
    ASSERT_TRUE(
        QeldsConstraintsPushConstraint(rows, &factors, slots.data(), static_cast<int>(slots.size()), n, c.kind));
  }

  std::vector<DovAssocArrayEntry> entries;
  DovAssocArray map{};
};

// A partition whose constraint 0 has more than 16 rows, solved by the named solver on two steps
// from a cold start: the constraint never goes into a dense 16-row block, the answer is the
// standard solver's (to tol), the error is logged once, and everything fitted the pool.
inline void expectBandBlockSolve(Problem& p, const std::string& name, double tol) {
  const int rowsOf0 = p.rows->blockRows[p.rows->constraintFirstBlock[0]];
  auto reference = makeSolver("std_constraint_solver");
  ASSERT_EQ(p.solve(*reference), kLCPSolved);
  const std::vector<double> expected = p.lambda();
  ZyTest::LogCapture log;
  auto solver = makeSolver(name);
  for (int step = 0; step < 2; ++step) {
    for (int r = 0; r < p.rows->rowCount; ++r) p.rows->lambda[r] = 0.0, p.rows->indexState[r] = 0;
    p.solve(*solver);
    for (int r = 0; r < p.rows->rowCount; ++r) EXPECT_NEAR(p.rows->lambda[r], expected[r], tol) << "row " << r;
    EXPECT_EQ(p.heapBytes, 0u);
  }
  const std::string message = bandBlockMessage(name, 0, rowsOf0);
  EXPECT_EQ(log.count(message), 1u);
  EXPECT_TRUE(log.contains(message, Zy::kLogError));
  for (const ZyTest::LogEntry& e : log.entries()) EXPECT_EQ(e.text.find("smv_matrix"), std::string::npos) << e.text;
}

}  // namespace SolverTest
