#pragma once
// The loops of the vector kernel sets, written once for any lane type L (width, aligned load
// and store, unaligned load, broadcast, add, multiply): whole groups of L::kWidth floats with
// aligned stores to a and unaligned loads from b, then the rest one by one. The scalar is
// narrowed to float once and each lane rounds exactly as the scalar tail, so every set agrees
// bit for bit with the plain kernels. Each including file instantiates it with its own lane
// type (defined there, in an unnamed namespace, so every instantiation stays inside that file)
// under its own instruction-set flags.
#include <cstddef>
#include <cstdlib>

namespace Zy::PsLanes {

// A buffer whose address is a multiple of alignment; null on failure. Internal to each including
// file, so that the copy built with -mavx never stands in for the baseline one.
static inline void* alignedMalloc(size_t bytes, size_t alignment) {
  void* p = nullptr;
  return posix_memalign(&p, alignment, bytes) == 0 ? p : nullptr;
}

// a[i] += v
template <class L>
void addValue(float* a, double v, int n) {
  const float value = static_cast<float>(v);
  const auto lanes = L::set1(value);
  int i = 0;
  for (; i + L::kWidth <= n; i += L::kWidth) L::store(a + i, L::add(L::load(a + i), lanes));
  for (; i < n; ++i) a[i] += value;
}

// a[i] += b[i]
template <class L>
void add(float* a, const float* b, int n) {
  int i = 0;
  for (; i + L::kWidth <= n; i += L::kWidth) L::store(a + i, L::add(L::load(a + i), L::loadu(b + i)));
  for (; i < n; ++i) a[i] += b[i];
}

// a[i] *= s
template <class L>
void scale(float* a, double s, int n) {
  const float factor = static_cast<float>(s);
  const auto lanes = L::set1(factor);
  int i = 0;
  for (; i + L::kWidth <= n; i += L::kWidth) L::store(a + i, L::mul(L::load(a + i), lanes));
  for (; i < n; ++i) a[i] *= factor;
}

// a[i] = s * b[i]
template <class L>
void scale2(float* a, double s, const float* b, int n) {
  const float factor = static_cast<float>(s);
  const auto lanes = L::set1(factor);
  int i = 0;
  for (; i + L::kWidth <= n; i += L::kWidth) L::store(a + i, L::mul(lanes, L::loadu(b + i)));
  for (; i < n; ++i) a[i] = factor * b[i];
}

// a[i] += s * b[i], rounded after the product and after the sum (no fused multiply-add)
template <class L>
void scaleAdd(float* a, double s, const float* b, int n) {
  const float factor = static_cast<float>(s);
  const auto lanes = L::set1(factor);
  int i = 0;
  for (; i + L::kWidth <= n; i += L::kWidth) {
    L::store(a + i, L::add(L::load(a + i), L::mul(lanes, L::loadu(b + i))));
  }
  for (; i < n; ++i) a[i] += factor * b[i];
}

}  // namespace Zy::PsLanes
