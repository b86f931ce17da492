#pragma once
// Boxed LCP problems for the LCP-function tests: random SPD problems with every kind of bound,
// the brute-force reference over all index sets, the complementarity check, and the matrices and
// pool the LCP functions run on.
#include <QelMemoryPool.h>
#include <QeldsConstraints.h>
#include <QeldsLCP.h>
#include <QeldsParameters.h>
#include <bvbCholRRT.h>
#include <smv_matrix.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <random>
#include <vector>

#include "support/LcpMatrixTestSupport.h"

namespace LcpTest {

// w = A x - b with lo <= x <= hi and, per row, w = 0 inside the box, w >= 0 at lo, w <= 0 at hi.
struct BoxedProblem {
  Dense A;
  std::vector<double> b, lo, hi;
  int n() const { return A.n; }
};

// A = B B^T + eps I with B random n x n; b random; bounds drawn from: unbounded, [0, inf),
// (-inf, 0], a finite box, a fixed value lo = hi (zero or not), a one-sided finite bound.
inline BoxedProblem randomBoxedProblem(int n, std::mt19937& rng, double eps = 0.05) {
  std::uniform_real_distribution<double> u(-1.0, 1.0), width(0.05, 1.0);
  std::uniform_int_distribution<int> kind(0, 6);
  BoxedProblem P{Dense(n), std::vector<double>(n), std::vector<double>(n), std::vector<double>(n)};
  Dense B(n);
  for (double& v : B.a) v = u(rng);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      double s = i == j ? eps : 0.0;
      for (int k = 0; k < n; ++k) s += B(i, k) * B(j, k);
      P.A(i, j) = s;
    }
  for (int i = 0; i < n; ++i) {
    P.b[i] = 2.0 * u(rng);
    switch (kind(rng)) {
      case 0: P.lo[i] = -DBL_MAX; P.hi[i] = DBL_MAX; break;
      case 1: P.lo[i] = 0.0; P.hi[i] = DBL_MAX; break;
      case 2: P.lo[i] = -DBL_MAX; P.hi[i] = 0.0; break;
      case 3: P.lo[i] = -width(rng); P.hi[i] = width(rng); break;
      case 4: P.lo[i] = P.hi[i] = (u(rng) > 0.0 ? 0.0 : 0.5 * u(rng)); break;
      case 5: P.lo[i] = 0.5 * u(rng); P.hi[i] = DBL_MAX; break;
      default: P.lo[i] = -DBL_MAX; P.hi[i] = 0.5 * u(rng); break;
    }
  }
  return P;
}

inline std::vector<double> slack(const BoxedProblem& P, const std::vector<double>& x) {
  std::vector<double> w = multiply(P.A, x);
  for (int i = 0; i < P.n(); ++i) w[i] -= P.b[i];
  return w;
}

// The largest violation of the box and complementarity conditions by x (with w = A x - b): a row
// inside its box contributes |w|, a row at or beyond a bound its distance outside the box and
// the wrong-signed part of w.
inline double complementarityError(const BoxedProblem& P, const std::vector<double>& x) {
  const std::vector<double> w = slack(P, x);
  double worst = 0.0;
  for (int i = 0; i < P.n(); ++i) {
    const double below = P.lo[i] - x[i], above = x[i] - P.hi[i];
    worst = std::max({worst, below, above});
    // Distance to the nearest bound decides which condition the row must meet.
    const double dLo = P.lo[i] == -DBL_MAX ? DBL_MAX : std::fabs(x[i] - P.lo[i]);
    const double dHi = P.hi[i] == DBL_MAX ? DBL_MAX : std::fabs(x[i] - P.hi[i]);
    double e = std::fabs(w[i]);                                  // inside: w = 0
    if (dLo < 1e-6) e = std::min(e, std::max(0.0, -w[i]));       // at lo: w >= 0
    if (dHi < 1e-6) e = std::min(e, std::max(0.0, w[i]));        // at hi: w <= 0
    worst = std::max(worst, e);
  }
  return worst;
}

// Brute force over the 3^n index sets (free, at lo, at hi; a fixed row only at its value): the
// x of every set that meets the conditions within tol. For an SPD A there is exactly one.
inline std::vector<std::vector<double>> enumerateSolutions(const BoxedProblem& P, double tol = 1e-9) {
  const int n = P.n();
  std::vector<std::vector<double>> found;
  std::vector<int> set(n, 0);  // 0 free, 1 lo, 2 hi
  auto valid = [&](int i, int s) {
    if (s == 1) return P.lo[i] != -DBL_MAX;
    if (s == 2) return P.hi[i] != DBL_MAX && P.hi[i] != P.lo[i];
    return P.lo[i] != P.hi[i];
  };
  for (;;) {
    bool usable = true;
    for (int i = 0; i < n && usable; ++i) usable = valid(i, set[i]);
    if (usable) {
      std::vector<int> F;
      std::vector<double> x(n, 0.0);
      for (int i = 0; i < n; ++i) {
        if (set[i] == 1) x[i] = P.lo[i];
        else if (set[i] == 2) x[i] = P.hi[i];
        else F.push_back(i);
      }
      const int m = static_cast<int>(F.size());
      Dense AFF(m);
      std::vector<double> r(m);
      for (int a = 0; a < m; ++a) {
        r[a] = P.b[F[a]];
        for (int j = 0; j < n; ++j)
          if (set[j] != 0) r[a] -= P.A(F[a], j) * x[j];
        for (int c = 0; c < m; ++c) AFF(a, c) = P.A(F[a], F[c]);
      }
      const std::vector<double> xF = m > 0 ? solve(AFF, r) : std::vector<double>();
      for (int a = 0; a < m; ++a) x[F[a]] = xF[a];
      const std::vector<double> w = slack(P, x);
      bool ok = true;
      for (int i = 0; i < n && ok; ++i) {
        if (set[i] == 0) ok = x[i] >= P.lo[i] - tol && x[i] <= P.hi[i] + tol;
        else if (set[i] == 1) ok = w[i] >= -tol || P.lo[i] == P.hi[i];
        else ok = w[i] <= tol;
      }
      if (ok) found.push_back(x);
    }
    int i = 0;
    while (i < n && ++set[i] == 3) set[i++] = 0;
    if (i == n) break;
  }
  return found;
}

// A stack pool over its own buffer, the LCP functions' scratch allocator.
struct Pool {
  explicit Pool(size_t bytes = size_t{8} << 20) : buffer(bytes) { pool.init(buffer.data(), buffer.size()); }
  std::vector<char> buffer;
  QelMemoryPool pool;
};

// The partition matrix, loaded from a dense A (its lower part) and factorised.
struct Band {
  Pool memory;
  bvbCholRRT m;
  explicit Band(const Dense& A) {
    m.memory = &memory.pool;
    EXPECT_TRUE(m.allocate(A.n));
    m.reset_sparse_maps();
    for (int i = 0; i < A.n; ++i)
      for (int j = 0; j <= i; ++j) m.setElement(i, j, A(i, j));
    EXPECT_TRUE(m.factorize());
  }
};

// A constraint block matrix, loaded from a dense A (at most 16 rows) and factorised.
struct Block {
  smv_matrix m;
  explicit Block(const Dense& A) {
    EXPECT_TRUE(m.allocate(A.n));
    for (int i = 0; i < A.n; ++i)
      for (int j = 0; j <= i; ++j) m.setElement(i, j, A(i, j));
    EXPECT_TRUE(m.factorize());
  }
};

// What one call of an LCP function left: its result, x, the index states and the statistics
// (a row store record of which only the statistics fields are written).
struct Outcome {
  int result = -99;
  std::vector<double> x;
  std::vector<int> state;
  QeldsConstraints stats{};
};

inline double scaleOf(const std::vector<double>& v) { return std::max(1.0, normInf(v)); }

// The LCP settings with the defaults of a parameter block.
inline QeldsLCPSolverParameters defaultLcpParameters() {
  QeldsParameters params{};
  QeldsParametersSetDefault(&params);
  return params.lcp;
}

}  // namespace LcpTest
