// The AVX kernel set: 8 floats at a time. Built with -mavx only (no FMA), so a += s * b rounds
// twice, as the plain kernel.
#include <Zy/ZyPsKernels>

#include <immintrin.h>

#include "ZyPsKernelLanes.h"

namespace Zy {

namespace {

struct AvxLanes {
  static constexpr int kWidth = 8;
  static __m256 load(const float* p) { return _mm256_load_ps(p); }
  static __m256 loadu(const float* p) { return _mm256_loadu_ps(p); }
  static void store(float* p, __m256 v) { _mm256_store_ps(p, v); }
  static __m256 set1(float x) { return _mm256_set1_ps(x); }
  static __m256 add(__m256 x, __m256 y) { return _mm256_add_ps(x, y); }
  static __m256 mul(__m256 x, __m256 y) { return _mm256_mul_ps(x, y); }
};

}  // namespace

void* PsMalloc_avx(size_t bytes) { return PsLanes::alignedMalloc(bytes, 32); }

void PsAddValue_avx(float* a, double v, int n) { PsLanes::addValue<AvxLanes>(a, v, n); }
void PsAdd_avx(float* a, const float* b, int n) { PsLanes::add<AvxLanes>(a, b, n); }
void PsScale_avx(float* a, double s, int n) { PsLanes::scale<AvxLanes>(a, s, n); }
void PsScale2_avx(float* a, double s, const float* b, int n) { PsLanes::scale2<AvxLanes>(a, s, b, n); }
void PsScaleAdd_avx(float* a, double s, const float* b, int n) { PsLanes::scaleAdd<AvxLanes>(a, s, b, n); }

}  // namespace Zy
