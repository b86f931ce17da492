// The SSE kernel set: 4 floats at a time, aligned stores to a, unaligned loads from b.
#include <Zy/ZyPsKernels>

#include <immintrin.h>

#include <cstdlib>

namespace Zy {

namespace {

constexpr size_t kSseAlignment = 16;

}  // namespace

void* PsMalloc_sse(size_t bytes) {
  void* p = nullptr;
  return posix_memalign(&p, kSseAlignment, bytes) == 0 ? p : nullptr;
}

void PsFree_intrinsic(void* p) { std::free(p); }

void PsAddValue_sse(float* a, double v, int n) {
  const float value = static_cast<float>(v);
  const __m128 v4 = _mm_set1_ps(value);
  int i = 0;
  for (; i + 4 <= n; i += 4) _mm_store_ps(a + i, _mm_add_ps(_mm_load_ps(a + i), v4));
  for (; i < n; ++i) a[i] += value;
}

void PsAdd_sse(float* a, const float* b, int n) {
  int i = 0;
  for (; i + 4 <= n; i += 4) _mm_store_ps(a + i, _mm_add_ps(_mm_load_ps(a + i), _mm_loadu_ps(b + i)));
  for (; i < n; ++i) a[i] += b[i];
}

void PsScale_sse(float* a, double s, int n) {
  const float scale = static_cast<float>(s);
  const __m128 s4 = _mm_set1_ps(scale);
  int i = 0;
  for (; i + 4 <= n; i += 4) _mm_store_ps(a + i, _mm_mul_ps(_mm_load_ps(a + i), s4));
  for (; i < n; ++i) a[i] *= scale;
}

void PsScale2_sse(float* a, double s, const float* b, int n) {
  const float scale = static_cast<float>(s);
  const __m128 s4 = _mm_set1_ps(scale);
  int i = 0;
  for (; i + 4 <= n; i += 4) _mm_store_ps(a + i, _mm_mul_ps(s4, _mm_loadu_ps(b + i)));
  for (; i < n; ++i) a[i] = scale * b[i];
}

// a += s * b, rounded after the product and after the sum (no fused multiply-add), as the plain kernel.
void PsScaleAdd_sse(float* a, double s, const float* b, int n) {
  const float scale = static_cast<float>(s);
  const __m128 s4 = _mm_set1_ps(scale);
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    _mm_store_ps(a + i, _mm_add_ps(_mm_load_ps(a + i), _mm_mul_ps(s4, _mm_loadu_ps(b + i))));
  }
  for (; i < n; ++i) a[i] += scale * b[i];
}

}  // namespace Zy
