// The plain kernel set and the choice of the set for this processor.
#include <Zy/ZyPsKernels>
#include <ZyPlatform/CPU.h>

#include <cstdlib>
#include <mutex>

namespace Zy {

// All seven pointers are null until ZyPsInitializeSIMD has run. A reader that loads this one with
// acquire order and finds it set may rely on the other six.
std::atomic<PsMallocFunction> ZyPsMallocKernel{nullptr};
std::atomic<PsFreeFunction> ZyPsFreeKernel{nullptr};
std::atomic<PsAddValueFunction> ZyPsAddValueKernel{nullptr};
std::atomic<PsAddFunction> ZyPsAddKernel{nullptr};
std::atomic<PsScaleFunction> ZyPsScaleKernel{nullptr};
std::atomic<PsScale2Function> ZyPsScale2Kernel{nullptr};
std::atomic<PsScaleAddFunction> ZyPsScaleAddKernel{nullptr};

// The plain loops handle one float at a time, so ordinary malloc alignment is enough here.
void* PsMalloc(size_t bytes) { return std::malloc(bytes); }

void PsFree(void* p) { std::free(p); }

void PsAddValue(float* a, double v, int n) {
  // Narrowing before the loop keeps each addition in float. Adding the double v directly would
  // compute in double and round afterwards, which can differ in the last bit from the vector sets.
  const float value = static_cast<float>(v);
  for (int i = 0; i < n; ++i) a[i] += value;
}

void PsAdd(float* a, const float* b, int n) {
  for (int i = 0; i < n; ++i) a[i] += b[i];
}

void PsScale(float* a, double s, int n) {
  const float scale = static_cast<float>(s);
  for (int i = 0; i < n; ++i) a[i] *= scale;
}

void PsScale2(float* a, double s, const float* b, int n) {
  const float scale = static_cast<float>(s);
  for (int i = 0; i < n; ++i) a[i] = scale * b[i];
}

void PsScaleAdd(float* a, double s, const float* b, int n) {
  const float scale = static_cast<float>(s);
  for (int i = 0; i < n; ++i) a[i] += scale * b[i];
}

namespace {

// Publishes one complete set. Allocator and loops must come from the same set, because the vector
// loops use aligned stores to a.
void install(PsMallocFunction allocate, PsFreeFunction release, PsAddValueFunction addValue, PsAddFunction add,
             PsScaleFunction scale, PsScale2Function scale2, PsScaleAddFunction scaleAdd) {
  ZyPsFreeKernel.store(release, std::memory_order_release);
  ZyPsAddValueKernel.store(addValue, std::memory_order_release);
  ZyPsAddKernel.store(add, std::memory_order_release);
  ZyPsScaleKernel.store(scale, std::memory_order_release);
  ZyPsScale2Kernel.store(scale2, std::memory_order_release);
  ZyPsScaleAddKernel.store(scaleAdd, std::memory_order_release);
  // Last: a reader that sees the allocator sees the whole set.
  ZyPsMallocKernel.store(allocate, std::memory_order_release);
}

// Makes the choice happen once, even when several threads initialise together; the others wait
// until the set is installed.
std::once_flag gKernelChoice;

}  // namespace

void ZyPsInitializeSIMD() {
  std::call_once(gKernelChoice, [] {
    // The widest set is tried first, as a processor with AVX also supports SSE and would otherwise
    // get the 4-float set. Both vector sets share PsFree_intrinsic.
    if (ZyPlatform::CPU::is_avx_supported()) {
      install(PsMalloc_avx, PsFree_intrinsic, PsAddValue_avx, PsAdd_avx, PsScale_avx, PsScale2_avx, PsScaleAdd_avx);
    } else if (ZyPlatform::CPU::is_sse_supported()) {
      install(PsMalloc_sse, PsFree_intrinsic, PsAddValue_sse, PsAdd_sse, PsScale_sse, PsScale2_sse, PsScaleAdd_sse);
    } else {
      install(PsMalloc, PsFree, PsAddValue, PsAdd, PsScale, PsScale2, PsScaleAdd);
    }
  });
}

}  // namespace Zy
