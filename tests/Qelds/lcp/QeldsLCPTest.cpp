#include <QelMemoryAPI.h>
#include <QelMemoryPool.h>
#include <QeldConstraintKind.h>
#include <QeldsConstraints.h>
#include <QeldsLCP.h>
#include <QeldsUsesAVX.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "QeldsLCPInternal.h"
#include "support/LcpProblemSupport.h"
#include "support/LogCapture.h"
#include "support/SolverTestSupport.h"

using LcpTest::Dense;

namespace {

const double kPi = 3.14159265358979323846;
const double kG = 9.80665;

// Records the pool requests of the scratch (name, alignment) and can refuse one of them.
class RecordingPool : public QelMemoryPool {
 public:
  void* create_aligned(size_t size, size_t alignment, const char* name) override {
    names.push_back(name);
    alignments.push_back(alignment);
    if (refuse == name) return nullptr;
    return QelMemoryPool::create_aligned(size, alignment, name);
  }
  std::vector<std::string> names;
  std::vector<size_t> alignments;
  std::string refuse;
};

// A row store of n rows (free, unbounded, no friction reference) and the solver settings with
// a pool over its own buffer.
struct Partition {
  explicit Partition(int n, size_t poolBytes = size_t{1} << 20) : buffer(poolBytes) {
    rows = QeldsConstraintsCreate(QelMemoryAPI);
    EXPECT_TRUE(QeldsConstraintsResize(rows, 1, 1, n));
    EXPECT_TRUE(QeldsConstraintsReset(rows, n, 1, 1));
    for (int i = 0; i < n; ++i) rows->lower[i] = -DBL_MAX, rows->upper[i] = DBL_MAX;
    pool.init(buffer.data(), buffer.size());
    params = QeldsParameters{};
    QeldsParametersSetDefault(&params);
    params.memoryPool = &pool;
  }
  ~Partition() { QeldsConstraintsDestroy(rows); }
  std::vector<char> buffer;
  QelMemoryPool pool;
  QeldsConstraints* rows = nullptr;
  QeldsParameters params{};
};

}  // namespace

// The scratch of one solve: every array under its tag, aligned as the matrix kernels want, w
// zeroed, the order the identity; reset clears it; a pool that refuses leaves it reset.
TEST(ProblemData, AllocateResetAndDestroy) {
  std::vector<char> buffer(1 << 16);
  RecordingPool pool;
  pool.init(buffer.data(), buffer.size());
  problem_data pd;
  reset_problem_data(&pd);
  EXPECT_EQ(pd.orderCount, -1);
  EXPECT_EQ(pd.bestError, DBL_MAX);
  EXPECT_EQ(pd.mjj, nullptr);
  ASSERT_TRUE(allocate_temp(&pd, 6, &pool));
  EXPECT_EQ(pool.names, (std::vector<std::string>{"mjj", "z0", "zbest", "w", "qjj", "tight", "P"}));
  const size_t alignment = QeldsUsesAVX() ? 32 : 16;
  for (size_t a : pool.alignments) EXPECT_EQ(a, alignment);
  for (const void* p : {static_cast<const void*>(pd.mjj), static_cast<const void*>(pd.z0),
                        static_cast<const void*>(pd.w), static_cast<const void*>(pd.tight)})
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignment, 0u);
  EXPECT_EQ(pd.n, 6);
  EXPECT_EQ(pd.orderCount, 6);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(pd.w[i], 0.0);  // padded to 8
  for (int i = 0; i < 6; ++i) EXPECT_EQ(pd.P[i], i);
  destroy_temp(&pd, &pool);
  EXPECT_EQ(pd.z0, nullptr);
  EXPECT_EQ(pd.orderCount, -1);

  pool.refuse = "qjj";
  ZyTest::LogCapture log;
  EXPECT_FALSE(allocate_temp(&pd, 6, &pool));
  EXPECT_TRUE(log.contains("allocate_temp: out of memory for the scratch of 6 rows.\n", Zy::kLogError));
  EXPECT_EQ(pd.mjj, nullptr);
  EXPECT_EQ(pd.orderCount, -1);
  EXPECT_FALSE(allocate_temp(&pd, -1, &pool));
  EXPECT_TRUE(log.contains("allocate_temp: The size -1 is outside 0 .. 268435456.\n", Zy::kLogDebug));
}

// The residual of one row for each kind of bound; a bound is unbounded only at exactly DBL_MAX.
TEST(GetResidualError, RowErrorForEachKindOfBound) {
  struct Row {
    double x, lo, hi, w, e;
  };
  const Row rows[] = {
      {0.0, 0.0, DBL_MAX, 2.0, 0.0},     // at lo, pushing: fine
      {1.0, 0.0, DBL_MAX, 0.5, 0.5},     // inside with slack
      {-1.0, 0.0, DBL_MAX, 3.0, 1.0},    // below lo
      {1.0, -DBL_MAX, 1.0, -2.0, 0.0},   // at hi, pulling: fine
      {0.0, -DBL_MAX, 1.0, -0.5, 0.5},   // inside with slack
      {0.3, -DBL_MAX, DBL_MAX, -3.0, 3.0},
      {0.5, 0.0, 1.0, 0.2, 0.2},
      {0.0, 0.0, 1.0, 0.3, 0.0},
      {1.0, 0.0, 1.0, -0.4, 0.0},
      {1.0, 0.0, 1.0, 0.4, 0.4},         // at hi with the wrong sign
      {0.0, -1e300, 1e300, 0.25, 0.25},  // large but finite bounds: the box rule
  };
  double sum = 0.0;
  std::vector<double> x, lo, hi, w;
  for (const Row& r : rows) {
    SCOPED_TRACE("x " + std::to_string(r.x) + " w " + std::to_string(r.w));
    EXPECT_DOUBLE_EQ(get_residual_error(1, &r.x, &r.lo, &r.hi, nullptr, &r.w, 0.0), r.e);
    sum += r.e * r.e;
    x.push_back(r.x), lo.push_back(r.lo), hi.push_back(r.hi), w.push_back(r.w);
  }
  const int n = static_cast<int>(x.size());
  EXPECT_DOUBLE_EQ(get_residual_error(n, x.data(), lo.data(), hi.data(), nullptr, w.data(), 1.0), std::sqrt(sum));
}

// Friction boxes from the normal multiplier N of the row ref back: [-mu |N|, mu |N|], the row
// starts free; a missing normal force or friction closes the box; infinite values are logged
// and count as 0.
TEST(BoxHelpers, ScaleBoxFromTheNormalMultiplier) {
  struct Case {
    double N, mu, lo, hi;
    const char* message;
  };
  const Case cases[] = {
      {4.0, 0.5, -2.0, 2.0, nullptr},
      {-4.0, 0.5, -2.0, 2.0, nullptr},
      {0.0, 0.5, 0.0, 0.0, nullptr},
      {4.0, 0.0, 0.0, 0.0, nullptr},
      {INFINITY, 0.5, 0.0, 0.0, "Overriding a normal force that was infinite.\n"},
      {NAN, 0.5, 0.0, 0.0, "Overriding a normal force that was infinite.\n"},
      {4.0, INFINITY, 0.0, 0.0, "Overriding an friction coefficient that was infinite\n"},
      {4.0, DBL_MAX, -DBL_MAX, DBL_MAX, nullptr},  // infinite friction: an unbounded box
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("N " + std::to_string(c.N) + " mu " + std::to_string(c.mu));
    double x[3] = {c.N, 0.0, 7.0}, lo[3] = {0, -9, -1}, hi[3] = {DBL_MAX, 9, 1}, mu[3] = {0, c.mu, 0};
    int ref[3] = {-1, 1, -1}, state[3] = {2, 4, 4};
    ZyTest::LogCapture log;
    EXPECT_EQ(scale_box_lcp_data(3, x, lo, hi, ref, mu, state), 1);
    EXPECT_EQ(lo[1], c.lo);
    EXPECT_EQ(hi[1], c.hi);
    EXPECT_EQ(state[1], 0);
    EXPECT_EQ(state[0], 2);
    EXPECT_EQ(state[2], 4);
    EXPECT_EQ(lo[2], -1.0);
    if (c.message) EXPECT_TRUE(log.contains(c.message, Zy::kLogTrace));
    else EXPECT_EQ(log.size(), 0u);
  }
}

TEST(BoxHelpers, DesperateAndClipBoxes) {
  struct Desperate {
    double N, mu, lo, hi;
  };
  const Desperate desperate[] = {
      {0.5, 0.5, -DBL_MAX, DBL_MAX}, {-0.5, 0.5, -DBL_MAX, DBL_MAX}, {0.05, 0.5, -1.0, 1.0},
      {0.0, 0.5, 0.0, 0.0},          {0.05, 0.0, 0.0, 0.0},
  };
  for (const Desperate& c : desperate) {
    SCOPED_TRACE("N " + std::to_string(c.N) + " mu " + std::to_string(c.mu));
    double x[2] = {c.N, 0}, lo[2] = {0, -1}, hi[2] = {DBL_MAX, 1}, mu[2] = {0, c.mu};
    int ref[2] = {-1, 1}, state[2] = {0, 2};
    EXPECT_EQ(desperate_box_lcp_data(2, x, lo, hi, ref, mu, state), 1);
    EXPECT_EQ(lo[1], c.lo);
    EXPECT_EQ(hi[1], c.hi);
    EXPECT_EQ(state[1], 0);
  }

  struct Clip {
    double x, N, mu, clipped;
  };
  const Clip clips[] = {{3.0, 4.0, 0.5, 2.0},  {-3.0, 4.0, 0.5, -2.0}, {1.0, 4.0, 0.5, 1.0},
                        {3.0, -4.0, 0.5, 2.0}, {3.0, 0.0, 0.5, 0.0},   {3.0, 4.0, DBL_MAX, 3.0}};
  for (const Clip& c : clips) {
    SCOPED_TRACE("x " + std::to_string(c.x) + " N " + std::to_string(c.N));
    double x[2] = {c.N, c.x}, lo[2] = {0, -9}, hi[2] = {DBL_MAX, 9}, mu[2] = {0, c.mu};
    int ref[2] = {-1, 1};
    EXPECT_EQ(clip_box_lcp_data(2, x, lo, hi, ref, mu), c.mu == DBL_MAX ? 0 : 1);
    EXPECT_EQ(x[1], c.clipped);
    EXPECT_EQ(x[0], c.N);
    EXPECT_EQ(lo[1], -9.0);
  }
  // A reference that leads before the first row is skipped.
  double x[1] = {1}, lo[1] = {-1}, hi[1] = {1}, mu[1] = {0.5};
  int ref[1] = {1}, state[1] = {2};
  EXPECT_EQ(scale_box_lcp_data(1, x, lo, hi, ref, mu, state), 0);
  EXPECT_EQ(state[0], 2);
}

TEST(BoxHelpers, ScaleBoundsAndPositionBounds) {
  double lo[4] = {-1.0, -DBL_MAX, 0.5, 1e300}, hi[4] = {2.0, 2.0, DBL_MAX, 1e300};
  scale_bounds(4, lo, hi, 3.0);
  EXPECT_EQ(lo[0], -3.0);
  EXPECT_EQ(hi[0], 6.0);
  EXPECT_EQ(lo[1], -DBL_MAX);
  EXPECT_EQ(hi[1], 6.0);
  EXPECT_EQ(lo[2], 1.5);
  EXPECT_EQ(hi[2], DBL_MAX);
  EXPECT_EQ(lo[3], 3e300);
  scale_bounds(4, lo, hi, 1e10);  // 3e310 overflows: the unbounded side
  EXPECT_EQ(lo[3], DBL_MAX);
  EXPECT_EQ(hi[0], 6e10);
  for (double s : {-1.0, double(NAN), double(INFINITY)}) {
    ZyTest::LogCapture log;
    scale_bounds(4, lo, hi, s);
    EXPECT_EQ(log.size(), 1u);
    EXPECT_EQ(hi[0], 6e10);
  }

  const double plo[3] = {-1.0, -DBL_MAX, 0.0}, phi[3] = {1.0, 5.0, DBL_MAX};
  double olo[3], ohi[3];
  scale_position_bounds(3, plo, phi, olo, ohi);
  EXPECT_EQ(olo[0], -DBL_MAX);
  EXPECT_EQ(ohi[0], DBL_MAX);
  EXPECT_EQ(olo[1], -DBL_MAX);
  EXPECT_EQ(ohi[1], 5.0);
  EXPECT_EQ(olo[2], 0.0);
  EXPECT_EQ(ohi[2], DBL_MAX);
}

// A box of mass m on an incline of angle theta: normal row [0, DBL_MAX] and one "Scaled Box"
// friction row whose box starts closed. The first solve gives N = m g cos(theta) and no
// friction; the one re-solve opens the box to mu N: at 20 deg (tan 0.36 < mu = 0.5) it sticks
// with friction m g sin(theta), at 40 deg (tan 0.84) it slides with |friction| = mu N.
TEST(SolveLcpSystem, BoxOnAnInclineSticksOrSlidesAfterTheScaledBoxResolve) {
  const double m = 2.0, mu = 0.5;
  for (double degrees : {20.0, 40.0}) {
    SCOPED_TRACE(std::to_string(degrees) + " degrees");
    const double theta = degrees * kPi / 180.0;
    Partition part(2);
    QeldsConstraints* R = part.rows;
    R->lower[0] = 0.0;
    R->lower[1] = R->upper[1] = 0.0;
    R->frictionReference[1] = 1;
    R->frictionCoefficient[1] = mu;
    R->scaledBoxCount = 1;
    R->rhs[0] = kG * std::cos(theta);  // the velocity change each row must cancel over 1 s
    R->rhs[1] = kG * std::sin(theta);
    Dense A(2);
    A(0, 0) = A(1, 1) = 1.0 / m;
    LcpTest::Band band(A);
    EXPECT_EQ(solve_lcp_system(&band.m, R, &part.params, cycle_detect_lcp_solver), kLCPSolved);
    const double N = m * kG * std::cos(theta);
    EXPECT_NEAR(R->lambda[0], N, 1e-9);
    if (std::tan(theta) < mu)
      EXPECT_NEAR(R->lambda[1], m * kG * std::sin(theta), 1e-9);
    else
      EXPECT_NEAR(std::fabs(R->lambda[1]), mu * N, 1e-9);
    EXPECT_EQ(R->scaledBoxIterations, 1);
    // The friction multiplier came from 0: the relative change is |friction| / N.
    EXPECT_NEAR(R->scaledBoxError, std::fabs(R->lambda[1]) / R->lambda[0], 1e-9);
    EXPECT_NEAR(R->upper[1], mu * N, 1e-9);
    EXPECT_GT(R->solveTime, 0.0);
  }
}

// Friction that tips the load: two normal rows a and b and one "Scaled Box" friction row on a
// (mu = 0.5) coupled by c = 0.4, A = [[1, 0, c], [0, 1, -c], [c, -c, 1]], b = (1, 1, 2). The
// first solve has no friction (N_a = 1); the friction row wants more than its box, sits at
// mu N_a, and N_a = 1 - c f. The one re-solve of the default limit leaves the box at mu times
// the frictionless N_a (0.5 against N_a = 0.8); the loop goes on until the box follows its own
// normal force: N_a = 1 / (1 + c mu) = 0.8333, f = mu N_a.
TEST(SolveLcpSystem, ScaledBoxesFollowTheNormalForceThatTheirFrictionTips) {
  const double mu = 0.5, c = 0.4;
  Partition part(3);
  QeldsConstraints* R = part.rows;
  R->lower[0] = R->lower[1] = 0.0;
  R->lower[2] = R->upper[2] = 0.0;
  R->frictionReference[2] = 2;
  R->frictionCoefficient[2] = mu;
  R->scaledBoxCount = 1;
  R->rhs[0] = R->rhs[1] = 1.0;
  R->rhs[2] = 2.0;
  Dense A(3);
  A(0, 0) = A(1, 1) = A(2, 2) = 1.0;
  A(0, 2) = A(2, 0) = c;
  A(1, 2) = A(2, 1) = -c;
  LcpTest::Band band(A);
  ASSERT_EQ(part.params.lcp.scaledBoxMaxIterations, 1);
  EXPECT_EQ(solve_lcp_system(&band.m, R, &part.params, cycle_detect_lcp_solver), kLCPSolved);
  const double N = 1.0 / (1.0 + c * mu), tolerance = part.params.lcp.scaledBoxTolerance;
  EXPECT_NEAR(R->lambda[0], N, 2.0 * tolerance);
  EXPECT_NEAR(R->lambda[1], 1.0 + c * mu * N, 2.0 * tolerance);
  EXPECT_NEAR(R->lambda[2], mu * R->lambda[0], 2.0 * tolerance * mu);
  EXPECT_NEAR(R->upper[2], mu * R->lambda[0], 2.0 * tolerance * mu);
  EXPECT_GT(R->scaledBoxIterations, 1);
  EXPECT_LE(R->scaledBoxIterations, 9);
}

// Only "Scaled Box Fast" rows: with the default single scaled-box iteration no re-solve happens
// (the builder's box holds); with two, one re-solve does.
TEST(SolveLcpSystem, FastScaledRowsResolveOnlyWithASecondIteration) {
  for (int iterations : {1, 2}) {
    SCOPED_TRACE(std::to_string(iterations) + " scaled-box iterations");
    Partition part(2);
    QeldsConstraints* R = part.rows;
    R->lower[0] = 0.0;
    R->lower[1] = -0.1, R->upper[1] = 0.1;  // the builder's starting box
    R->frictionReference[1] = 1;
    R->frictionCoefficient[1] = 0.5;
    R->scaledBoxFastCount = 1;
    R->rhs[0] = 4.0, R->rhs[1] = 3.0;
    part.params.lcp.scaledBoxMaxIterations = iterations;
    Dense A(2);
    A(0, 0) = A(1, 1) = 1.0;
    LcpTest::Band band(A);
    EXPECT_EQ(solve_lcp_system(&band.m, R, &part.params, cycle_detect_lcp_solver), kLCPSolved);
    EXPECT_NEAR(R->lambda[0], 4.0, 1e-12);
    EXPECT_EQ(R->scaledBoxIterations, iterations - 1);
    EXPECT_NEAR(R->lambda[1], iterations == 1 ? 0.1 : 2.0, 1e-12);
  }
  // Switched off by the parameter block, no row is re-solved.
  Partition part(2);
  part.rows->scaledBoxCount = 1;
  part.rows->frictionReference[1] = 1;
  part.rows->frictionCoefficient[1] = 0.5;
  part.rows->rhs[0] = 4.0;
  part.params.scaledBox = 0;
  Dense A(2);
  A(0, 0) = A(1, 1) = 1.0;
  LcpTest::Band band(A);
  EXPECT_EQ(solve_lcp_system(&band.m, part.rows, &part.params, cycle_detect_lcp_solver), kLCPSolved);
  EXPECT_EQ(part.rows->scaledBoxIterations, 0);
  EXPECT_EQ(part.rows->upper[1], DBL_MAX);
}

// Whatever the LCP function leaves, a multiplier that is not finite reads 0 afterwards.
TEST(SolveLcpSystem, NonFiniteMultipliersBecomeZero) {
  Partition part(3);
  Dense A(3);
  A(0, 0) = A(1, 1) = A(2, 2) = 1.0;
  LcpTest::Band band(A);
  auto spoiling = [](QeldsConstraints*, LCPMatrix*, double* x, double*, double*, double*, int*,
                     QeldsLCPSolverParameters*, QelMemoryPool*, problem_data* pd) -> int {
    EXPECT_EQ(pd->n, 3);
    x[0] = NAN, x[1] = -INFINITY, x[2] = 1.5;
    return kLCPSolved;
  };
  EXPECT_EQ(solve_lcp_system(&band.m, part.rows, &part.params, spoiling), kLCPSolved);
  EXPECT_EQ(part.rows->lambda[0], 0.0);
  EXPECT_EQ(part.rows->lambda[1], 0.0);
  EXPECT_EQ(part.rows->lambda[2], 1.5);
}

// The scratch goes back to the pool: a buffer that holds one solve serves a hundred, and the
// pool never takes memory from the heap.
TEST(SolveLcpSystem, RepeatedSolvesReuseThePoolBuffer) {
  Partition part(24, size_t{64} << 10);
  std::mt19937 rng(8);
  const LcpTest::BoxedProblem P = LcpTest::randomBoxedProblem(24, rng);
  for (int i = 0; i < 24; ++i) part.rows->rhs[i] = P.b[i], part.rows->lower[i] = P.lo[i], part.rows->upper[i] = P.hi[i];
  LcpTest::Band band(P.A);
  for (int k = 0; k < 100; ++k)
    ASSERT_EQ(solve_lcp_system(&band.m, part.rows, &part.params, cycle_detect_lcp_solver), kLCPSolved);
  EXPECT_EQ(part.pool.extra_bytes_needed(), 0u);
  std::vector<double> x(part.rows->lambda, part.rows->lambda + 24);
  EXPECT_LE(LcpTest::complementarityError(P, x), 1.01e-3);
}

TEST(SolveLcpSystem, BadInputIsRefused) {
  Partition part(2);
  Dense A(2);
  A(0, 0) = A(1, 1) = 1.0;
  LcpTest::Band band(A);
  {
    ZyTest::LogCapture log;
    EXPECT_EQ(solve_lcp_system(&band.m, part.rows, &part.params, nullptr), kLCPRefused);
    EXPECT_TRUE(log.contains("solve_lcp_system: LCP function is null.\n", Zy::kLogDebug));
  }
  part.params.memoryPool = nullptr;
  ZyTest::LogCapture log;
  EXPECT_EQ(solve_lcp_system(&band.m, part.rows, &part.params, cycle_detect_lcp_solver), kLCPRefused);
  EXPECT_TRUE(log.contains("solve_lcp_system: Memory pool is null.\n", Zy::kLogDebug));
  EXPECT_EQ(part.rows->lcpIterations, 0);
}

namespace {

using SolverTest::TestConstraint;
using SolverTest::Row6;
using SolverTest::TestRow;

// The same LCP functions under other addresses: solve_lcp_system gives them the whole matrix,
// as it gives it to any function whose treatment of fixed rows it does not know.
int wholeMatrixCycleDetect(QeldsConstraints* rows, LCPMatrix* A, double* x, double* b, double* lo, double* hi,
                           int* state, QeldsLCPSolverParameters* p, QelMemoryPool* pool, problem_data* pd) {
  return cycle_detect_lcp_solver(rows, A, x, b, lo, hi, state, p, pool, pd);
}
int wholeMatrixHybrid(QeldsConstraints* rows, LCPMatrix* A, double* x, double* b, double* lo, double* hi,
                      int* state, QeldsLCPSolverParameters* p, QelMemoryPool* pool, problem_data* pd) {
  return lcp_solver_hybrid_direct(rows, A, x, b, lo, hi, state, p, pool, pd);
}

void cross3(const double* u, const double* v, double* out) {
  out[0] = u[1] * v[2] - u[2] * v[1];
  out[1] = u[2] * v[0] - u[0] * v[2];
  out[2] = u[0] * v[1] - u[1] * v[0];
}

// A contact of box a (pushed along +n, unit) with box b (along -n) or the ground (b = -1) at
// the world point p: rows d = n, t1, t2 with J_a = [d^T (r_a x d)^T], J_b = -[d^T (r_b x d)^T];
// the normal row in [0, inf), the friction rows scaled boxes that start closed.
TestConstraint contact(const SolverTest::Problem& P, int a, int b, const double* p, const double* n, double mu,
                       double eps = 1e-6) {
  double t1[3], t2[3];
  const double e[3] = {std::fabs(n[0]) < 0.9 ? 1.0 : 0.0, std::fabs(n[0]) < 0.9 ? 0.0 : 1.0, 0.0};
  cross3(n, e, t2);
  const double l = std::sqrt(t2[0] * t2[0] + t2[1] * t2[1] + t2[2] * t2[2]);
  for (double& v : t2) v /= l;
  cross3(t2, n, t1);
  const double* directions[3] = {n, t1, t2};
  TestConstraint c{kQeldKindContact, b < 0 ? std::vector<int>{a} : std::vector<int>{a, b}, {}};
  for (int k = 0; k < 3; ++k) {
    TestRow row;
    row.lo = 0.0;
    row.hi = k == 0 ? DBL_MAX : 0.0;
    row.eps = eps;
    row.ref = k == 0 ? -1 : k;
    row.mu = k == 0 ? 0.0 : mu;
    for (int body : c.bodies) {
      const double* x = P.bodies[body].comTransform + 12;
      const double r[3] = {p[0] - x[0], p[1] - x[1], p[2] - x[2]};
      double rxd[3];
      cross3(r, directions[k], rxd);
      const double sign = body == a ? 1.0 : -1.0;
      row.J.push_back(Row6{sign * directions[k][0], sign * directions[k][1], sign * directions[k][2], sign * rxd[0],
                           sign * rxd[1], sign * rxd[2]});
    }
    c.rows.push_back(row);
  }
  return c;
}

int addBoxAt(SolverTest::Problem& P, double x, double y, double z) {
  const int i = P.addBox(1.0, 1.0, 1.0, 1.0);
  P.bodies[i].comTransform[12] = x;
  P.bodies[i].comTransform[13] = y;
  P.bodies[i].comTransform[14] = z;
  return i;
}

// Three unit boxes in a column on the ground, each face carried by four corner contacts; the top
// box pushed sideways harder than its friction holds: 36 rows, 24 of them closed friction boxes.
void slidingStack(SolverTest::Problem& P) {
  int below = -1;
  for (int i = 0; i < 3; ++i) {
    const int box = addBoxAt(P, 0.0, 0.0, 0.5 + i);
    const double n[3] = {0, 0, 1};
    for (double cx : {-0.5, 0.5})
      for (double cy : {-0.5, 0.5}) {
        const double p[3] = {cx, cy, double(i)};
        P.add(contact(P, box, below, p, n, 0.5));
      }
    below = box;
  }
  P.bodies[2].force[0] = 6.0;
  P.bodies[2].force[1] = 1.0;
}

// Six boxes at random places, random contacts among them and with the ground (random points and
// normals, some pulled apart by the forces), two-row joints whose first row is fixed at zero,
// and a row fixed at a small positive value (which the LCP function fixes at zero as well but
// whose residual is not zero there).
void randomPartition(SolverTest::Problem& P, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int i = 0; i < 6; ++i) addBoxAt(P, 2.0 * u(rng), 2.0 * u(rng), 1.0 + u(rng));
  std::uniform_int_distribution<int> body(0, 5);
  for (int c = 0; c < 14; ++c) {
    const int a = body(rng);
    int b = c % 3 == 0 ? -1 : body(rng);
    if (b == a) b = -1;
    double n[3] = {0.3 * u(rng), 0.3 * u(rng), 1.0};
    const double l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (double& v : n) v /= l;
    const double* x = P.bodies[a].comTransform + 12;
    const double p[3] = {x[0] + 0.5 * u(rng), x[1] + 0.5 * u(rng), x[2] - 0.5};
    P.add(contact(P, a, b, p, n, 0.3 + 0.3 * u(rng) * u(rng), 1e-4));
  }
  for (int j = 0; j < 4; ++j) {
    TestConstraint c{kQeldKindHinge, {body(rng), -1}, {}};
    c.bodies[1] = (c.bodies[0] + 1 + j) % 6;
    for (int k = 0; k < 2; ++k) {
      TestRow row;
      row.eps = 1e-3;
      if (k == 0) row.lo = row.hi = 0.0;
      if (k == 1 && j == 3) row.lo = row.hi = 1e-5;
      for (int s = 0; s < 2; ++s) row.J.push_back(Row6{u(rng), u(rng), u(rng), u(rng), u(rng), u(rng)});
      c.rows.push_back(row);
    }
    P.add(c);
  }
  for (int i = 0; i < 6; ++i)
    for (int k = 0; k < 3; ++k) P.bodies[i].force[k] += 12.0 * u(rng);
}

// Two boxes on the ground with three contacts each, every row fixed at zero.
void everyRowFixed(SolverTest::Problem& P) {
  for (int i = 0; i < 2; ++i) {
    const int box = addBoxAt(P, 3.0 * i, 0.0, 0.5);
    const double n[3] = {0, 0, 1};
    for (int k = 0; k < 3; ++k) {
      const double p[3] = {3.0 * i + 0.3 * k - 0.3, 0.1 * k, 0.0};
      TestConstraint c = contact(P, box, -1, p, n, 0.5);
      c.rows[0].hi = 0.0;
      P.add(c);
    }
  }
}

// What one standard solve left in the row store.
struct StoreSolve {
  int result = -99;
  std::vector<double> lambda;
  std::vector<int> state, pivots;
  int iterations = 0, iterationMax = 0, failures = 0, scaledBoxIterations = 0;
  double lastError = 0.0, scaledBoxError = 0.0;
  int fixedColumnsSolved = 0;  // unit solutions of the fixed rows asked of the whole matrix
  size_t heapBytes = 0;
};

// The standard solver's setup and solve on P's rows: A built, its statistics taken and
// factorised, then solve_lcp_system; the pool over poolBytes of P's buffer (0: all of it).
StoreSolve standardSolve(SolverTest::Problem& P, lcp_fn lcp, size_t poolBytes = 0) {
  QeldsConstraints* R = P.rows;
  const int n = R->rowCount;
  std::vector<int> fixedRows;
  for (int i = 0; i < n; ++i)
    if (std::fabs(R->lower[i]) < P.params.lcp.tolerance && std::fabs(R->upper[i]) < P.params.lcp.tolerance)
      fixedRows.push_back(i);
  P.pool.pool.init(P.pool.buffer.data(), poolBytes ? poolBytes : P.pool.buffer.size());
  P.params.memoryPool = &P.pool.pool;
  StoreSolve s;
  {
    bvbCholRRT A;
    A.memory = &P.pool.pool;
    EXPECT_TRUE(A.allocate(n) && A.calcJinvMJT(R) && A.factorize());
    s.result = solve_lcp_system(&A, R, &P.params, lcp);
    for (int i : fixedRows) s.fixedColumnsSolved += A.column_solved[i];
    A.destroy();
  }
  s.heapBytes = P.pool.pool.extra_bytes_needed();
  P.pool.pool.cleanup();
  s.lambda.assign(R->lambda, R->lambda + n);
  s.state.assign(R->indexState, R->indexState + n);
  if (R->pivotCounts) s.pivots.assign(R->pivotCounts, R->pivotCounts + n);
  s.iterations = R->lcpIterations;
  s.iterationMax = R->lcpIterationMax;
  s.failures = R->lcpFailures;
  s.lastError = R->lastLcpError;
  s.scaledBoxIterations = R->scaledBoxIterations;
  s.scaledBoxError = R->scaledBoxError;
  return s;
}

// boxes boxes at random places in a row 1.5 m apart, contacts among neighbours and with the
// ground at random points and normals (some pulled apart by the forces; closed scaled friction
// boxes), joints of two rows between neighbours: one bilateral, one fixed at zero or, for every
// third joint, boxed in [-0.2, 0.2].
void largeRandomPartition(SolverTest::Problem& P, unsigned seed, int boxes, int contacts, int joints) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int i = 0; i < boxes; ++i) addBoxAt(P, 1.5 * i + 0.2 * u(rng), 0.2 * u(rng), 1.0 + 0.5 * u(rng));
  std::uniform_int_distribution<int> body(0, boxes - 1);
  for (int c = 0; c < contacts; ++c) {
    const int a = body(rng);
    const int b = c % 3 == 0 || a + 1 == boxes ? -1 : a + 1;
    double n[3] = {0.3 * u(rng), 0.3 * u(rng), 1.0};
    const double l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (double& v : n) v /= l;
    const double* x = P.bodies[a].comTransform + 12;
    const double p[3] = {x[0] + 0.5 * u(rng), x[1] + 0.5 * u(rng), x[2] - 0.5};
    P.add(contact(P, a, b, p, n, 0.3 + 0.3 * u(rng) * u(rng), 1e-4));
  }
  for (int j = 0; j < joints; ++j) {
    const int a = body(rng);
    TestConstraint c{kQeldKindHinge, {a, (a + 1) % boxes}, {}};
    for (int k = 0; k < 2; ++k) {
      TestRow row;
      row.eps = 1e-3;
      if (k == 1) row.lo = row.hi = 0.0;
      if (k == 1 && j % 3 == 0) {
        row.lo = -0.2;
        row.hi = 0.2;
      }
      for (int s = 0; s < 2; ++s) row.J.push_back(Row6{u(rng), u(rng), u(rng), u(rng), u(rng), u(rng)});
      c.rows.push_back(row);
    }
    P.add(c);
  }
  for (int i = 0; i < boxes; ++i)
    for (int k = 0; k < 3; ++k) P.bodies[i].force[k] += 12.0 * u(rng);
}

// One call of lcp on the whole of P's matrix, told that the matrix is the build of P's rows (as
// the standard solve tells it): the unit solutions it asked of the matrix.
int unitSolutionsOfOneCall(SolverTest::Problem& P, lcp_fn lcp) {
  QeldsConstraints* R = P.rows;
  const int n = R->rowCount;
  P.pool.reset();
  int solved = 0;
  bvbCholRRT A;
  A.memory = &P.pool.pool;
  problem_data pd;
  reset_problem_data(&pd);
  EXPECT_TRUE(A.allocate(n) && A.calcJinvMJT(R) && A.factorize() && allocate_temp(&pd, n, &P.pool.pool));
  pd.blocks = R;
  EXPECT_NE(lcp(R, &A, R->lambda, R->rhs, R->lower, R->upper, R->indexState, &P.params.lcp, &P.pool.pool, &pd),
            kLCPRefused);
  for (int i = 0; i < n; ++i) solved += A.column_solved[i];
  destroy_temp(&pd, &P.pool.pool);
  A.destroy();
  P.pool.pool.cleanup();
  return solved;
}

// Forces one route of the active-set iterations while it lives.
class ForcedRoute {
 public:
  explicit ForcedRoute(QeldsActiveSetRoute route) { QeldsLCPSetActiveSetRoute(route); }
  ~ForcedRoute() { QeldsLCPSetActiveSetRoute(QeldsActiveSetRoute::kByCost); }
  ForcedRoute(const ForcedRoute&) = delete;
  ForcedRoute& operator=(const ForcedRoute&) = delete;
};

}  // namespace

// An iteration on the free rows (A_FF x_F = b_F - A_FT x_T on their band) computes the iterate
// of the tight block (x = z + A^-1 E_T alpha with x_T on the targets): on random partitions of up
// to 300 rows with scaled friction boxes, rows fixed at zero, bilateral and boxed rows, the
// standard solve with every iteration on the free rows, factored anew or bordered on the factor
// kept from an earlier iteration, gives the multipliers (to 1e-9 relative,
// near zero to 1e-12 of the largest), index states, pivot counts and statistics of the one with every iteration on
// the tight block, cold and warm-started, with and without the scaled-box re-solves, for both
// LCP functions; on the whole matrix it asks for no unit solution.
TEST(SolveLcpSystem, TheFreeRowsBandGivesTheTightBlockIterates) {
  struct Case {
    const char* name;
    unsigned seed;
    int boxes, contacts, joints;
  };
  const Case cases[] = {
      {"8 boxes, 48 rows", 11, 8, 12, 6},
      {"20 boxes, 138 rows", 23, 20, 36, 15},
      {"40 boxes, 240 rows", 47, 40, 64, 24},
      {"50 boxes, 300 rows", 59, 50, 84, 24},
  };
  const lcp_fn functions[] = {cycle_detect_lcp_solver, lcp_solver_hybrid_direct};
  int pivoted = 0, resolved = 0, rows = 0;
  for (const Case& c : cases) {
    for (lcp_fn f : functions) {
      for (int scaledBox : {0, 1}) {
        SCOPED_TRACE(std::string(c.name) + (f == cycle_detect_lcp_solver ? ", cycle detect" : ", hybrid") +
                     (scaledBox ? ", scaled box" : ""));
        SolverTest::Problem tight, free, kept;
        for (SolverTest::Problem* P : {&tight, &free, &kept}) {
          largeRandomPartition(*P, c.seed, c.boxes, c.contacts, c.joints);
          P->pack();
          ASSERT_TRUE(QeldsConstraintsPivotMonitoringInit(P->rows));
          P->params.scaledBox = static_cast<uint8_t>(scaledBox);
        }
        const int n = tight.rows->rowCount;
        rows = std::max(rows, n);
        const std::vector<double> lo(tight.rows->lower, tight.rows->lower + n);
        const std::vector<double> hi(tight.rows->upper, tight.rows->upper + n);
        if (!scaledBox) {  // the route taken: unit solutions or none, on a copy of the problem
          SolverTest::Problem once;
          largeRandomPartition(once, c.seed, c.boxes, c.contacts, c.joints);
          once.pack();
          {
            ForcedRoute route(QeldsActiveSetRoute::kFreeRows);
            EXPECT_EQ(unitSolutionsOfOneCall(once, f), 0) << "every iteration on the free rows";
          }
          ForcedRoute route(QeldsActiveSetRoute::kTightBlock);
          EXPECT_GT(unitSolutionsOfOneCall(once, f), 0);
        }
        for (int step = 0; step < 2; ++step) {
          SCOPED_TRACE(step == 0 ? "cold" : "warm-started");
          for (SolverTest::Problem* P : {&tight, &free, &kept}) {  // the builders' boxes again
            std::copy(lo.begin(), lo.end(), P->rows->lower);
            std::copy(hi.begin(), hi.end(), P->rows->upper);
          }
          StoreSolve a;
          {
            ForcedRoute route(QeldsActiveSetRoute::kTightBlock);
            a = standardSolve(tight, f);
          }
          for (const QeldsActiveSetRoute taken :
               {QeldsActiveSetRoute::kFreeRows, QeldsActiveSetRoute::kKeptFreeRows}) {
            SCOPED_TRACE(taken == QeldsActiveSetRoute::kFreeRows ? "factored each iteration" : "kept factor");
            StoreSolve b;
            {
              ForcedRoute route(taken);
              b = standardSolve(taken == QeldsActiveSetRoute::kFreeRows ? free : kept, f);
            }
            EXPECT_EQ(b.result, a.result);
            // Near zero, rounding is that of the problem's largest multipliers.
            const double scale = std::max(1.0, LcpTest::normInf(a.lambda));
            for (int i = 0; i < n; ++i) {
              EXPECT_NEAR(b.lambda[i], a.lambda[i], 1e-9 * std::fabs(a.lambda[i]) + 1e-12 * scale) << "row " << i;
              EXPECT_EQ(b.state[i], a.state[i]) << "row " << i;
              EXPECT_EQ(b.pivots[i], a.pivots[i]) << "row " << i;
            }
            EXPECT_EQ(b.iterations, a.iterations);
            EXPECT_EQ(b.iterationMax, a.iterationMax);
            EXPECT_EQ(b.failures, a.failures);
            // The residual is a difference of near-equal terms: the same to rounding of the problem's
            // scale (the free rows' solve leaves the smaller one).
            EXPECT_NEAR(b.lastError, a.lastError, 1e-9 * scale);
            EXPECT_EQ(b.scaledBoxIterations, a.scaledBoxIterations);
            EXPECT_NEAR(b.scaledBoxError, a.scaledBoxError, 1e-9 * a.scaledBoxError + 1e-12);
          }
          for (int i = 0; i < n; ++i) pivoted += a.pivots[i];
          resolved += a.scaledBoxIterations;
        }
      }
    }
  }
  EXPECT_EQ(rows, 300);
  EXPECT_GT(pivoted, 0) << "the cases change index sets";
  EXPECT_GT(resolved, 0) << "the cases re-solve with scaled boxes";
}

// Iterations on the free rows' band take their products with A from the blocks and A^-1 b only
// when they need it: a standard solve whose every iteration runs there, on a matrix whose
// factorisation is owed, leaves it owed and gives the multipliers, states and statistics of the
// solve on the factorised matrix to the bit, for both LCP functions, with and without the
// scaled-box re-solves. All but ten of the boxes closed at zero are opened: the first call then
// runs on the whole matrix, not on the rows left after the fixed ones (a matrix of its own), and
// the ten fixed rows keep every iteration's tight set non-empty (with none, x = A^-1 b).
TEST(SolveLcpSystem, IterationsOnTheFreeRowsNeverReadTheWholeFactor) {
  const lcp_fn functions[] = {cycle_detect_lcp_solver, lcp_solver_hybrid_direct};
  ForcedRoute route(QeldsActiveSetRoute::kFreeRows);
  for (lcp_fn f : functions) {
    for (int scaledBox : {0, 1}) {
      SCOPED_TRACE(std::string(f == cycle_detect_lcp_solver ? "cycle detect" : "hybrid") +
                   (scaledBox ? ", scaled box" : ""));
      SolverTest::Problem eager, owed;
      for (SolverTest::Problem* P : {&eager, &owed}) {
        largeRandomPartition(*P, 23, 20, 36, 15);
        P->pack();
        P->params.scaledBox = static_cast<uint8_t>(scaledBox);
        QeldsConstraints* R = P->rows;
        for (int i = 0, closed = 0; i < R->rowCount; ++i) {
          if (R->lower[i] != 0.0 || R->upper[i] != 0.0 || ++closed <= 10) continue;
          R->lower[i] = -0.5;
          R->upper[i] = 0.5;
        }
      }
      const StoreSolve a = standardSolve(eager, f);
      QeldsConstraints* R = owed.rows;
      const int n = R->rowCount;
      int fixed = 0;
      for (int i = 0; i < n; ++i) fixed += std::fabs(R->lower[i]) < owed.params.lcp.tolerance &&
                                           std::fabs(R->upper[i]) < owed.params.lcp.tolerance;
      ASSERT_TRUE(fixed > 0 && fixed < 16) << fixed << " fixed rows: the first call leaves none out";
      owed.pool.pool.init(owed.pool.buffer.data(), owed.pool.buffer.size());
      owed.params.memoryPool = &owed.pool.pool;
      bvbCholRRT A;
      A.memory = &owed.pool.pool;
      ASSERT_TRUE(A.allocate(n) && A.calcJinvMJT(R) && A.factorizeOnFirstNeed());
      EXPECT_EQ(solve_lcp_system(&A, R, &owed.params, f), a.result);
      EXPECT_NE(A.flags & kLCPMatrixFactorOwed, 0) << "the whole matrix was factorised";
      A.destroy();
      owed.pool.pool.cleanup();
      EXPECT_EQ(std::vector<double>(R->lambda, R->lambda + n), a.lambda);
      EXPECT_EQ(std::vector<int>(R->indexState, R->indexState + n), a.state);
      EXPECT_EQ(R->lcpIterations, a.iterations);
      EXPECT_EQ(R->scaledBoxIterations, a.scaledBoxIterations);
      EXPECT_GT(a.iterations, 1) << "the case pivots";
    }
  }
}

// With F the rows fixed at zero (state 48) and R the others, the solve on A_RR is the solve on
// A: on partitions of many closed friction boxes the standard solve, which leaves F out, gives
// the multipliers, index states, pivot counts and statistics of the LCP function run on the
// whole matrix, cold and warm-started, with and without the scaled-box re-solves, for both LCP
// functions. The whole-matrix run solves a unit column for every fixed row; the standard solve
// asks the whole matrix for none of them in its first call.
TEST(SolveLcpSystem, LeavingTheFixedRowsOutGivesTheWholeMatrixSolve) {
  struct Case {
    const char* name;
    std::function<void(SolverTest::Problem&)> build;
    double tol;  // relative: rounding grows with A's condition
  };
  const Case cases[] = {
      // Four coplanar contacts share a face's load through epsilon (1e-6) alone: A's condition
      // is about 1e7.
      {"sliding stack", slidingStack, 1e-7},
      {"random partition 1", [](SolverTest::Problem& P) { randomPartition(P, 31); }, 1e-9},
      {"random partition 2", [](SolverTest::Problem& P) { randomPartition(P, 77); }, 1e-9},
      {"every row fixed", everyRowFixed, 0.0},
  };
  struct Function {
    lcp_fn reduced, whole;
  };
  const Function functions[] = {{cycle_detect_lcp_solver, wholeMatrixCycleDetect},
                                {lcp_solver_hybrid_direct, wholeMatrixHybrid}};
  int pivoted = 0, resolved = 0;
  for (const Case& c : cases) {
    for (const Function& f : functions) {
      for (int scaledBox : {0, 1}) {
        SCOPED_TRACE(std::string(c.name) + (f.reduced == cycle_detect_lcp_solver ? ", cycle detect" : ", hybrid") +
                     (scaledBox ? ", scaled box" : ""));
        SolverTest::Problem whole, reduced;
        for (SolverTest::Problem* P : {&whole, &reduced}) {
          c.build(*P);
          P->pack();
          ASSERT_TRUE(QeldsConstraintsPivotMonitoringInit(P->rows));
          P->params.scaledBox = static_cast<uint8_t>(scaledBox);
        }
        const int n = whole.rows->rowCount;
        const std::vector<double> lo(whole.rows->lower, whole.rows->lower + n);
        const std::vector<double> hi(whole.rows->upper, whole.rows->upper + n);
        for (int step = 0; step < 2; ++step) {
          SCOPED_TRACE(step == 0 ? "cold" : "warm-started");
          for (SolverTest::Problem* P : {&whole, &reduced}) {  // the builders' boxes again
            std::copy(lo.begin(), lo.end(), P->rows->lower);
            std::copy(hi.begin(), hi.end(), P->rows->upper);
          }
          const StoreSolve a = standardSolve(whole, f.whole);
          const StoreSolve b = standardSolve(reduced, f.reduced);
          EXPECT_EQ(b.result, a.result);
          const double scale = std::max(1.0, LcpTest::normInf(a.lambda));
          for (int i = 0; i < n; ++i) {
            EXPECT_NEAR(b.lambda[i], a.lambda[i], c.tol * scale) << "row " << i;
            EXPECT_EQ(b.state[i], a.state[i]) << "row " << i;
            EXPECT_EQ(b.pivots[i], a.pivots[i]) << "row " << i;
          }
          EXPECT_EQ(b.iterations, a.iterations);
          EXPECT_EQ(b.iterationMax, a.iterationMax);
          EXPECT_EQ(b.failures, a.failures);
          EXPECT_NEAR(b.lastError, a.lastError, c.tol * scale);
          EXPECT_EQ(b.scaledBoxIterations, a.scaledBoxIterations);
          EXPECT_NEAR(b.scaledBoxError, a.scaledBoxError, c.tol);
          EXPECT_EQ(b.heapBytes, 0u);
          EXPECT_GT(a.fixedColumnsSolved, 0);
          if (!scaledBox) {
            EXPECT_EQ(b.fixedColumnsSolved, 0);
          }
          for (int i = 0; i < n; ++i) pivoted += a.pivots[i];
          resolved += a.scaledBoxIterations;
        }
      }
    }
  }
  EXPECT_GT(pivoted, 0) << "the cases change index sets";
  EXPECT_GT(resolved, 0) << "the cases re-solve with scaled boxes";
}

// Pivot counts land on the rows of the row store whatever problem the LCP function sees: eight
// boxes on one contact each (16 closed friction boxes, left out by the standard solve), three of
// them pulled up off the ground, so that their normal rows go to the bound once. The standard
// solve and the hybrid solver (whose direct problem holds the normal rows only) count exactly
// those rows.
TEST(SolveLcpSystem, PivotCountsLandOnTheStoreRows) {
  const int lifted[] = {1, 4, 6};
  auto build = [&](SolverTest::Problem& P) {
    for (int i = 0; i < 8; ++i) {
      const int box = addBoxAt(P, 2.0 * i, 0.0, 0.5);
      const double p[3] = {2.0 * i, 0.0, 0.0}, n[3] = {0, 0, 1};
      P.add(contact(P, box, -1, p, n, 0.5));
    }
    for (int i : lifted) P.bodies[i].force[2] += 20.0;
    P.pack();
    ASSERT_TRUE(QeldsConstraintsPivotMonitoringInit(P.rows));
  };
  auto expectPivots = [&](const std::vector<int>& pivots) {
    for (int r = 0; r < 24; ++r) {
      const bool liftedNormal = r % 3 == 0 && std::count(std::begin(lifted), std::end(lifted), r / 3) > 0;
      EXPECT_EQ(pivots[r], liftedNormal ? 1 : 0) << "row " << r;
    }
  };
  {
    SCOPED_TRACE("standard solve");
    SolverTest::Problem P;
    build(P);
    const StoreSolve s = standardSolve(P, cycle_detect_lcp_solver);
    EXPECT_EQ(s.result, kLCPSolved);
    for (int i : lifted) EXPECT_EQ(s.state[3 * i], kLCPStateLower);
    expectPivots(s.pivots);
  }
  {
    SCOPED_TRACE("hybrid solver");
    SolverTest::Problem P;
    build(P);
    auto solver = SolverTest::makeSolver("HybridDirectIterativeConstraintSolver");
    ASSERT_NE(solver, nullptr);
    EXPECT_EQ(P.solve(*solver), kLCPSolved);
    for (int i : lifted) EXPECT_EQ(P.rows->lambda[3 * i], 0.0);
    expectPivots(std::vector<int>(P.rows->pivotCounts, P.rows->pivotCounts + 24));
  }
}

// The reduced problem lives in the scratch that the whole-matrix call would use, and the call
// reaches the pool's high mark of a whole-matrix call: a pool just large enough for the solve on
// the whole matrix serves the solve that leaves the fixed rows out (and the other way round), so
// a pool warmed up on either needs no memory from outside on the other.
TEST(SolveLcpSystem, LeavingTheFixedRowsOutNeedsThePoolOfTheWholeMatrixSolve) {
  struct Case {
    const char* name;
    std::function<void(SolverTest::Problem&)> build;
  };
  const Case cases[] = {
      {"sliding stack", slidingStack},
      {"random partition", [](SolverTest::Problem& P) { randomPartition(P, 31); }},
      {"every row fixed", everyRowFixed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The smallest buffer (to 16 bytes) on which the solve takes nothing from the heap.
    auto smallestPool = [&](lcp_fn lcp) {
      size_t lo = 16, hi = size_t{4} << 20;
      while (hi - lo > 16) {
        const size_t mid = (lo + hi) / 2 / 16 * 16;
        SolverTest::Problem P;
        c.build(P);
        P.pack();
        (standardSolve(P, lcp, mid).heapBytes == 0 ? hi : lo) = mid;
      }
      return hi;
    };
    const size_t whole = smallestPool(wholeMatrixCycleDetect);
    EXPECT_EQ(smallestPool(cycle_detect_lcp_solver), whole);
  }
}
