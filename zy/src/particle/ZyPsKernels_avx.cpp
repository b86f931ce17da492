// The AVX kernel set: 8 floats at a time, aligned stores to a, unaligned loads from b. Built
// with -mavx only (no FMA), so a += s * b rounds twice, as the plain kernel.
#include <Zy/ZyPsKernels>

#include <immintrin.h>

#include <cstdlib>

namespace Zy {

namespace {

constexpr size_t kAvxAlignment = 32;

}  // namespace

void* PsMalloc_avx(size_t bytes) {
  void* p = nullptr;
  return posix_memalign(&p, kAvxAlignment, bytes) == 0 ? p : nullptr;
}

void PsAddValue_avx(float* a, double v, int n) {
  const float value = static_cast<float>(v);
  const __m256 v8 = _mm256_set1_ps(value);
  int i = 0;
  for (; i + 8 <= n; i += 8) _mm256_store_ps(a + i, _mm256_add_ps(_mm256_load_ps(a + i), v8));
  for (; i < n; ++i) a[i] += value;
}

void PsAdd_avx(float* a, const float* b, int n) {
  int i = 0;
  for (; i + 8 <= n; i += 8) _mm256_store_ps(a + i, _mm256_add_ps(_mm256_load_ps(a + i), _mm256_loadu_ps(b + i)));
  for (; i < n; ++i) a[i] += b[i];
}

void PsScale_avx(float* a, double s, int n) {
  const float scale = static_cast<float>(s);
  const __m256 s8 = _mm256_set1_ps(scale);
  int i = 0;
  for (; i + 8 <= n; i += 8) _mm256_store_ps(a + i, _mm256_mul_ps(_mm256_load_ps(a + i), s8));
  for (; i < n; ++i) a[i] *= scale;
}

void PsScale2_avx(float* a, double s, const float* b, int n) {
  const float scale = static_cast<float>(s);
  const __m256 s8 = _mm256_set1_ps(scale);
  int i = 0;
  for (; i + 8 <= n; i += 8) _mm256_store_ps(a + i, _mm256_mul_ps(s8, _mm256_loadu_ps(b + i)));
  for (; i < n; ++i) a[i] = scale * b[i];
}

void PsScaleAdd_avx(float* a, double s, const float* b, int n) {
  const float scale = static_cast<float>(s);
  const __m256 s8 = _mm256_set1_ps(scale);
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    _mm256_store_ps(a + i, _mm256_add_ps(_mm256_load_ps(a + i), _mm256_mul_ps(s8, _mm256_loadu_ps(b + i))));
  }
  for (; i < n; ++i) a[i] += scale * b[i];
}

}  // namespace Zy
