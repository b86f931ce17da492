// Factorize + solve of the block variable-band Cholesky beside Eigen's dense LLT and its
// SimplicialLDLT (natural ordering, pattern analysed once), on the same constraint-shaped
// matrices: A = J W J^T + eps I for blocks of 1 to 6 rows, each on a pair of 6-DOF bodies, with
// an envelope of up to `band` columns. This file is a program of its own (zy_band_bench), built
// for the build machine's processor so that Eigen runs at its best there; nothing it builds is
// exported, so the library keeps its own baseline code (see bench/CMakeLists.txt).
//
// Counters: GFLOP/s counts two flops per multiply-add of the factorisation, n b^2 / 2 for the
// band solvers and n^3 / 6 for the dense LLT, over the time of factorize + solve. vs_LLT is the
// flop rate over that of the dense LLT of the same case in the same run (the median of its
// repetitions), so each case registers the LLT first. A band of n or more (band 192 at n = 96)
// is the dense matrix: the band count becomes n n^2 / 2, three times the LLT's n^3 / 6 for the
// same work, so those cases print no vs_LLT (the label says so). env is the mean envelope width
// in rows.
//
// BM_BandBvbSolve and BM_BandBvbSolveUnit time the substitutions alone on a matrix factored once:
// solve of a full right-hand side, and solveUnit (as the LCP calls it once per row entering its
// active set) for 16 columns spread over the matrix, per call. best_us is the fastest iteration,
// the figure that holds up on a loaded machine.
//   zy_band_bench --benchmark_filter=BM_Band --benchmark_repetitions=5 --benchmark_report_aggregates_only
#include <StdMemoryAllocator.h>
#include <ZyPlatform/CPU.h>
#include <benchmark/benchmark.h>
#include <bvbCholRRT.h>
#include <kernel_bvb_inl_rrt.h>

#include <Eigen/Cholesky>
#include <Eigen/Dense>
#include <Eigen/OrderingMethods>
#include <Eigen/SparseCholesky>
#include <Eigen/SparseCore>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr unsigned kSeed = 19;
constexpr double kEpsilon = 1e-6;
constexpr int kBodyDof = 6;

// A = J W J^T + eps I as a dense matrix, a plain function of (seed, n, band). Body k is in reach
// of the rows [s_k, s_k + band), s_k = (k - 1) h, a new body every h rows. A block of r rows at
// row p takes the oldest body whose reach holds it and one other in reach, so rows i and j share a
// body only when |i - j| < band: the envelope reaches up to band - 1 columns back.
Eigen::MatrixXd constraintMatrix(unsigned seed, int n, int band) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> entry(-1.0, 1.0), mass(1.0, 10.0);
  // h = band / 4 within 4 .. 6 rows, a new body no faster than the blocks (3.5 rows on average)
  // take them up; but at most (band - 5) / 2, so that two bodies are in reach of a block of 6 rows
  // (h = 3 at band 12, where a body now and then goes unused).
  const int h = std::max(1, std::min(std::clamp(band / 4, 4, 6), (band - 5) / 2));
  const int bodies = n / h + 3;
  auto reachStart = [h](int k) { return (k - 1) * h; };

  // W per body: 1/m on the linear part, a random SPD inverse inertia on the angular part.
  std::vector<Eigen::Matrix<double, kBodyDof, kBodyDof>> W(bodies);
  for (auto& w : W) {
    w.setZero();
    w.topLeftCorner<3, 3>().diagonal().setConstant(1.0 / mass(rng));
    Eigen::Matrix3d q;
    for (int e = 0; e < 9; ++e) q(e / 3, e % 3) = entry(rng);
    w.bottomRightCorner<3, 3>() = q * q.transpose() / 3.0 + 0.1 * Eigen::Matrix3d::Identity();
  }

  // Rows with their two bodies and Jacobian halves; the rows of each body.
  struct Row {
    int body[2];
    Eigen::Matrix<double, kBodyDof, 1> j[2];
  };
  std::vector<Row> rows(n);
  std::vector<std::vector<int>> rowsOf(bodies);
  // At most band - 2h + 1 rows (6 for every band from 12 on), so that at least two bodies are in
  // reach of every block.
  const int maxBlock = std::clamp(band - 2 * h + 1, 1, 6);
  for (int p = 0; p < n;) {
    const int r = std::min(std::uniform_int_distribution<int>(1, maxBlock)(rng), n - p);
    // Bodies whose reach [s_k, s_k + band) holds rows p .. p + r - 1.
    int kmin = 0;
    while (reachStart(kmin) < p + r - band) ++kmin;
    int kmax = kmin;
    while (kmax + 1 < bodies && reachStart(kmax + 1) <= p) ++kmax;
    // The oldest body in reach that has no row yet, so that each body is used from the start of
    // its reach on; else the newest or, half the time, any other in reach.
    int other = kmin + 1;
    while (other < kmax && !rowsOf[other].empty()) ++other;
    if (!rowsOf[other].empty())
      other = std::bernoulli_distribution(0.5)(rng) ? kmax : std::uniform_int_distribution<int>(kmin + 1, kmax)(rng);
    for (int i = p; i < p + r; ++i) {
      rows[i].body[0] = kmin;
      rows[i].body[1] = other;
      for (auto& half : rows[i].j)
        for (int e = 0; e < kBodyDof; ++e) half[e] = entry(rng);
      rowsOf[kmin].push_back(i);
      rowsOf[other].push_back(i);
    }
    p += r;
  }

  Eigen::MatrixXd A = kEpsilon * Eigen::MatrixXd::Identity(n, n);
  for (int k = 0; k < bodies; ++k) {
    for (int i : rowsOf[k]) {
      const auto& ji = rows[i].j[rows[i].body[0] == k ? 0 : 1];
      const Eigen::Matrix<double, kBodyDof, 1> g = W[k] * ji;
      for (int j : rowsOf[k]) {
        const auto& jj = rows[j].j[rows[j].body[0] == k ? 0 : 1];
        A(i, j) += g.dot(jj);
      }
    }
  }
  return A;
}

// One case's matrix in the three forms, built once per (n, band) and shared by its benchmarks.
struct Problem {
  int n = 0;
  Eigen::MatrixXd dense;
  Eigen::SparseMatrix<double> sparse;
  Eigen::VectorXd rhs;
  double envelope = 0.0;  // mean over rows of i - (first column of row i)
};

const Problem& problem(int n, int band) {
  static std::map<std::pair<int, int>, std::unique_ptr<Problem>> cache;
  auto& slot = cache[{n, band}];
  if (!slot) {
    slot = std::make_unique<Problem>();
    Problem& p = *slot;
    p.n = n;
    p.dense = constraintMatrix(kSeed, n, band);
    p.sparse = p.dense.sparseView();
    p.rhs.resize(n);
    for (int i = 0; i < n; ++i) p.rhs[i] = std::sin(0.1 * i);
    double width = 0.0;
    for (int i = 0; i < n; ++i) {
      int first = 0;
      while (p.dense(i, first) == 0.0) ++first;
      width += i - first;
    }
    p.envelope = width / n;
  }
  return *slot;
}

// Flop rates of the dense LLT per case with the iteration count of their run. The runs that
// size the iteration count come first; the measured ones (every repetition) have the largest.
std::map<std::pair<int, int>, std::vector<std::pair<benchmark::IterationCount, double>>>& denseRates() {
  static std::map<std::pair<int, int>, std::vector<std::pair<benchmark::IterationCount, double>>> rates;
  return rates;
}

// The median rate of the measured runs.
double measuredRate(const std::vector<std::pair<benchmark::IterationCount, double>>& runs) {
  benchmark::IterationCount most = 0;
  for (const auto& run : runs) most = std::max(most, run.first);
  std::vector<double> v;
  for (const auto& run : runs)
    if (run.first == most) v.push_back(run.second);
  std::sort(v.begin(), v.end());
  const size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : 0.5 * (v[m - 1] + v[m]);
}

// 2 x n b^2 / 2, with b at most n: a band wider than the matrix is the dense matrix.
double bandFlops(int n, int band) {
  const double b = std::min(band, n);
  return static_cast<double>(n) * b * b;
}

using Clock = std::chrono::steady_clock;

// Sets the counters and the label of a finished run: seconds is the total timed time over all
// iterations. A band solver gets vs_LLT only for a band below n (see the top of the file).
void report(benchmark::State& state, const Problem& p, int band, double flops, double seconds, bool dense,
            std::string label) {
  const double rate = seconds > 0.0 ? flops * static_cast<double>(state.iterations()) / seconds * 1e-9 : 0.0;
  state.counters["GFLOP/s"] = rate;
  state.counters["env"] = p.envelope;
  auto& rates = denseRates()[{p.n, band}];
  if (dense) {
    rates.emplace_back(state.iterations(), rate);
  } else if (band >= p.n) {
    label += label.empty() ? "" : ", ";
    label += "band >= n: flops n^3/2, no vs_LLT";
  } else if (!rates.empty()) {
    state.counters["vs_LLT"] = rate / measuredRate(rates);
  }
  state.SetLabel(label);
}

void BM_BandDenseLLT(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0)), band = static_cast<int>(state.range(1));
  const Problem& p = problem(n, band);
  Eigen::LLT<Eigen::MatrixXd> llt(n);
  Eigen::VectorXd x(n);
  double seconds = 0.0;
  for (auto _ : state) {
    const auto start = Clock::now();
    llt.compute(p.dense);
    x = p.rhs;
    llt.solveInPlace(x);
    benchmark::DoNotOptimize(x.data());
    const double t = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(t);
    seconds += t;
  }
  report(state, p, band, static_cast<double>(n) * n * n / 3.0, seconds, true, Eigen::SimdInstructionSetsInUse());
}

void BM_BandSimplicialLDLT(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0)), band = static_cast<int>(state.range(1));
  const Problem& p = problem(n, band);
  Eigen::SimplicialLDLT<Eigen::SparseMatrix<double>, Eigen::Lower, Eigen::NaturalOrdering<int>> ldlt;
  ldlt.analyzePattern(p.sparse);
  Eigen::VectorXd x(n);
  double seconds = 0.0;
  for (auto _ : state) {
    const auto start = Clock::now();
    ldlt.factorize(p.sparse);
    x = ldlt.solve(p.rhs);
    benchmark::DoNotOptimize(x.data());
    const double t = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(t);
    seconds += t;
  }
  report(state, p, band, bandFlops(n, band), seconds, false, "");
}

// The processor's own variant, whatever another benchmark forced before, by its name.
const char* chooseVariant() {
  const bool avx = ZyPlatform::CPU::is_avx_supported();
  kernel_bvb_inl_rrt_force_variant(avx ? kKernelBvbAVX : kKernelBvbSSE);
  return avx ? "avx" : "sse";
}

// A case's matrix as a bvbCholRRT, unfactored, with a 32-byte aligned vector of its padded size.
struct BvbCase {
  StdMemoryAllocator allocator;
  bvbCholRRT source, m;
  double* x = nullptr;
  int N = 0;

  explicit BvbCase(const Problem& p) {
    source.memory = m.memory = &allocator;
    source.allocate(p.n);
    for (int i = 0; i < p.n; ++i)
      for (int j = 0; j <= i; ++j) source.setElement(i, j, p.dense(i, j));
    m.allocate(p.n);
    N = source.padded_dimension;
    x = static_cast<double*>(std::aligned_alloc(32, sizeof(double) * N));
  }
  ~BvbCase() {
    std::free(x);
    m.destroy();
    source.destroy();
  }
  BvbCase(const BvbCase&) = delete;
  BvbCase& operator=(const BvbCase&) = delete;

  void loadRhs(const Problem& p) {
    std::fill(x, x + N, 0.0);
    std::copy(p.rhs.data(), p.rhs.data() + p.n, x);
  }
};

void BM_BandBvbCholRRT(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0)), band = static_cast<int>(state.range(1));
  const Problem& p = problem(n, band);
  const char* variant = chooseVariant();
  BvbCase c(p);
  double seconds = 0.0;
  for (auto _ : state) {
    c.m = c.source;  // the unfactored matrix again, outside the timing
    c.loadRhs(p);
    const auto start = Clock::now();
    c.m.factorize();
    c.m.solve(c.x);
    benchmark::DoNotOptimize(c.x);
    benchmark::ClobberMemory();
    const double t = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(t);
    seconds += t;
  }
  report(state, p, band, bandFlops(n, band), seconds, false, variant);
}

// The substitutions alone, the matrix factored once: a full right-hand side (unit = false) or
// solveUnit for 16 columns spread over the matrix, every position inside a tile among them.
void bvbSubstitutions(benchmark::State& state, bool unit) {
  const int n = static_cast<int>(state.range(0)), band = static_cast<int>(state.range(1));
  const Problem& p = problem(n, band);
  const char* variant = chooseVariant();
  BvbCase c(p);
  c.m = c.source;
  c.m.factorize();
  constexpr int kColumns = 16;
  int columns[kColumns];
  for (int j = 0; j < kColumns; ++j) columns[j] = std::min(n - 1, j * n / kColumns + j % 4);
  const int calls = unit ? kColumns : 1;
  double best = 1e300;
  for (auto _ : state) {
    if (!unit) c.loadRhs(p);
    const auto start = Clock::now();
    if (unit) {
      for (int k : columns) {
        c.m.solveUnit(c.x, k);
        benchmark::DoNotOptimize(c.x);
        benchmark::ClobberMemory();
      }
    } else {
      c.m.solve(c.x);
      benchmark::DoNotOptimize(c.x);
      benchmark::ClobberMemory();
    }
    const double t = std::chrono::duration<double>(Clock::now() - start).count() / calls;
    state.SetIterationTime(t);
    best = std::min(best, t);
  }
  state.counters["best_us"] = best * 1e6;
  state.counters["env"] = p.envelope;
  state.SetLabel(variant);
}

void BM_BandBvbSolve(benchmark::State& state) { bvbSubstitutions(state, false); }
void BM_BandBvbSolveUnit(benchmark::State& state) { bvbSubstitutions(state, true); }

// Per case the dense LLT first, so that the band solvers find its rate.
const bool kRegistered = [] {
  for (int n : {96, 768, 3000}) {
    for (int band : {12, 48, 192}) {
      using Fn = void (*)(benchmark::State&);
      const std::pair<const char*, Fn> solvers[] = {{"BM_BandDenseLLT", BM_BandDenseLLT},
                                                    {"BM_BandSimplicialLDLT", BM_BandSimplicialLDLT},
                                                    {"BM_BandBvbCholRRT", BM_BandBvbCholRRT},
                                                    {"BM_BandBvbSolve", BM_BandBvbSolve},
                                                    {"BM_BandBvbSolveUnit", BM_BandBvbSolveUnit}};
      for (const auto& [name, fn] : solvers) {
        benchmark::RegisterBenchmark(name, fn)
            ->Args({n, band})
            ->ArgNames({"n", "band"})
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);
      }
    }
  }
  return true;
}();

}  // namespace
