// The SSE kernel set: 4 floats at a time.
#include <Zy/ZyPsKernels>

#include <immintrin.h>

#include <cstdlib>

#include "ZyPsKernelLanes.h"

namespace Zy {

namespace {

// load and store need an address that is a multiple of 16, while loadu accepts any float address.
struct SseLanes {
  static constexpr int kWidth = 4;
  static __m128 load(const float* p) { return _mm_load_ps(p); }
  static __m128 loadu(const float* p) { return _mm_loadu_ps(p); }
  static void store(float* p, __m128 v) { _mm_store_ps(p, v); }
  static __m128 set1(float x) { return _mm_set1_ps(x); }
  static __m128 add(__m128 x, __m128 y) { return _mm_add_ps(x, y); }
  static __m128 mul(__m128 x, __m128 y) { return _mm_mul_ps(x, y); }
};

}  // namespace

// 16 bytes is one group of 4 floats, so every group counted from the start of the buffer is
// aligned.
void* PsMalloc_sse(size_t bytes) { return PsLanes::alignedMalloc(bytes, 16); }

// Memory from posix_memalign is returned with plain free, so this serves the 32-byte AVX buffers
// as well.
void PsFree_intrinsic(void* p) { std::free(p); }

// With n = 10, two groups of 4 go through the lanes and the last 2 floats are added singly.
void PsAddValue_sse(float* a, double v, int n) { PsLanes::addValue<SseLanes>(a, v, n); }
void PsAdd_sse(float* a, const float* b, int n) { PsLanes::add<SseLanes>(a, b, n); }
void PsScale_sse(float* a, double s, int n) { PsLanes::scale<SseLanes>(a, s, n); }
void PsScale2_sse(float* a, double s, const float* b, int n) { PsLanes::scale2<SseLanes>(a, s, b, n); }
void PsScaleAdd_sse(float* a, double s, const float* b, int n) { PsLanes::scaleAdd<SseLanes>(a, s, b, n); }

}  // namespace Zy
