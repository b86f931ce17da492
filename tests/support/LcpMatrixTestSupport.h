#pragma once
// Dense references and random matrices for the LCP-matrix tests.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

namespace LcpTest {

// Row-major n x n.
struct Dense {
  int n = 0;
  std::vector<double> a;
  explicit Dense(int size = 0) : n(size), a(static_cast<size_t>(size) * size, 0.0) {}
  double& operator()(int i, int j) { return a[static_cast<size_t>(i) * n + j]; }
  double operator()(int i, int j) const { return a[static_cast<size_t>(i) * n + j]; }
};

inline std::vector<double> multiply(const Dense& A, const std::vector<double>& x) {
  std::vector<double> y(A.n, 0.0);
  for (int i = 0; i < A.n; ++i)
    for (int j = 0; j < A.n; ++j) y[i] += A(i, j) * x[j];
  return y;
}

// Gaussian elimination with partial pivoting in long double: the reference solution.
inline std::vector<double> solve(const Dense& A, const std::vector<double>& b) {
  const int n = A.n;
  std::vector<long double> m(static_cast<size_t>(n) * n), r(b.begin(), b.end());
  std::copy(A.a.begin(), A.a.end(), m.begin());
  for (int k = 0; k < n; ++k) {
    int p = k;
    for (int i = k + 1; i < n; ++i)
      if (std::fabs(m[i * n + k]) > std::fabs(m[p * n + k])) p = i;
    for (int j = 0; j < n; ++j) std::swap(m[k * n + j], m[p * n + j]);
    std::swap(r[k], r[p]);
    for (int i = k + 1; i < n; ++i) {
      const long double f = m[i * n + k] / m[k * n + k];
      for (int j = k; j < n; ++j) m[i * n + j] -= f * m[k * n + j];
      r[i] -= f * r[k];
    }
  }
  std::vector<double> x(n);
  for (int i = n - 1; i >= 0; --i) {
    long double s = r[i];
    for (int j = i + 1; j < n; ++j) s -= m[i * n + j] * x[j];
    x[i] = static_cast<double>(s / m[i * n + i]);
  }
  return x;
}

inline double normInf(const std::vector<double>& v) {
  double s = 0.0;
  for (double x : v) s = std::max(s, std::fabs(x));
  return s;
}

inline double maxDiff(const std::vector<double>& a, const std::vector<double>& b, int n) {
  double s = 0.0;
  for (int i = 0; i < n; ++i) s = std::max(s, std::fabs(a[i] - b[i]));
  return s;
}

// A = L L^T for a random lower-triangular L whose row i starts at a random column
// first[i] <= i, so that A has the envelope of L: A(i,j) = 0 for j < first[i].
inline Dense randomEnvelopeSpd(int n, std::mt19937& rng, std::vector<int>* firstOut = nullptr) {
  std::uniform_real_distribution<double> off(-0.5, 0.5), diag(1.0, 2.0);
  std::uniform_int_distribution<int> widthPick(0, n);
  const int width = widthPick(rng);
  Dense L(n);
  std::vector<int> first(n);
  for (int i = 0; i < n; ++i) {
    std::uniform_int_distribution<int> back(0, std::min(i, width));
    first[i] = i - back(rng);
    for (int j = first[i]; j < i; ++j) L(i, j) = off(rng);
    L(i, i) = diag(rng);
  }
  Dense A(n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j <= i; ++j) {
      double s = 0.0;
      for (int k = 0; k <= j; ++k) s += L(i, k) * L(j, k);
      A(i, j) = A(j, i) = s;
    }
  if (firstOut) *firstOut = first;
  return A;
}

// Zero-filled doubles aligned to 32 bytes, as the matrix vectors must be.
struct AlignedVector {
  explicit AlignedVector(int n)
      : size(n), data(static_cast<double*>(std::aligned_alloc(32, sizeof(double) * RoundUp(n))), &std::free) {
    std::fill(data.get(), data.get() + RoundUp(n), 0.0);
  }
  static size_t RoundUp(int n) { return (static_cast<size_t>(std::max(n, 1)) + 3) / 4 * 4; }
  double& operator[](int i) { return data.get()[i]; }
  double* get() { return data.get(); }
  std::vector<double> head(int n) const { return std::vector<double>(data.get(), data.get() + n); }
  int size;
  std::unique_ptr<double, decltype(&std::free)> data;
};

}  // namespace LcpTest
