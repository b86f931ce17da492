// Factorize + solve of the block variable-band Cholesky for envelopes 12, 48 and 192 rows wide,
// with each block-row product variant.
#include <StdMemoryAllocator.h>
#include <benchmark/benchmark.h>
#include <bvbCholRRT.h>
#include <kernel_bvb_inl_rrt.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kDimension = 768;

// A diagonally dominant matrix whose row i reaches back `band` columns.
void buildBand(bvbCholRRT& m, int band) {
  m.reset_sparse_maps();
  for (int i = 0; i < kDimension; ++i) {
    // Row i has at most band entries to its left and, by symmetry, at most band below its
    // diagonal, each at most 1 in magnitude. For band 12 the diagonal is 25 against a sum of at
    // most 24, so the matrix is positive definite and Cholesky needs no pivoting.
    m.setElement(i, i, 2.0 * band + 1.0);
    for (int j = std::max(0, i - band); j < i; ++j) m.setElement(i, j, std::cos(0.37 * i + 1.3 * j));
  }
}

void BM_BvbFactorizeSolve(benchmark::State& state) {
  const int band = static_cast<int>(state.range(0));
  const int variant = static_cast<int>(state.range(1));
  // Tested before anything is allocated, so the early return has nothing to release.
  if (!kernel_bvb_inl_rrt_force_variant(variant)) {
    state.SkipWithError("variant not available on this processor");
    return;
  }
  StdMemoryAllocator allocator;
  bvbCholRRT source, m;
  source.memory = m.memory = &allocator;
  source.allocate(kDimension);
  buildBand(source, band);
  m.allocate(kDimension);
  const int N = source.padded_dimension;
  // Sized by the padded dimension rather than kDimension; aligned_alloc also expects a byte count
  // divisible by 32, which means N divisible by four.
  double* rhs = static_cast<double*>(std::aligned_alloc(32, sizeof(double) * N));
  double* x = static_cast<double*>(std::aligned_alloc(32, sizeof(double) * N));
  for (int i = 0; i < N; ++i) rhs[i] = std::sin(0.1 * i);

  for (auto _ : state) {
    // The solve overwrites x and the factorization replaces the matrix, so both are restored each
    // iteration with the clock stopped.
    state.PauseTiming();
    m = source;  // the unfactored matrix again
    std::copy(rhs, rhs + N, x);
    state.ResumeTiming();
    m.factorize();
    m.solve(x);
    benchmark::DoNotOptimize(x);
    benchmark::ClobberMemory();
  }
  state.SetLabel(variant == kKernelBvbScalar ? "scalar" : variant == kKernelBvbSSE ? "sse" : "avx");
  std::free(rhs);
  std::free(x);
  m.destroy();
  source.destroy();
}

}  // namespace

BENCHMARK(BM_BvbFactorizeSolve)
    ->ArgsProduct({{12, 48, 192}, {kKernelBvbScalar, kKernelBvbSSE, kKernelBvbAVX}})
    ->ArgNames({"band", "variant"})
    ->Unit(benchmark::kMicrosecond);
