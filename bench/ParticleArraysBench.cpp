// The particle array kernels over 10^6 floats (aligned destination, packed source), each in its
// plain, SSE and AVX variant. Reported: time per call and floats per second. Arguments: kernel
// (0 add value, 1 add, 2 scale, 3 scale2, 4 scale-add), variant (0 plain, 1 SSE, 2 AVX).
#include <benchmark/benchmark.h>

#include <Zy/ZyPsKernels>
#include <ZyPlatform/CPU.h>

#include <random>

namespace {

constexpr int kFloats = 1000000;

// Two arrays of count seeded floats in [-1, 1], 32-byte aligned; the destination is a.
struct FloatArrays {
  FloatArrays(unsigned seed, int count)
      : a(static_cast<float*>(Zy::PsMalloc_avx(sizeof(float) * count))),
        b(static_cast<float*>(Zy::PsMalloc_avx(sizeof(float) * count))) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (int i = 0; i < count; ++i) {
      a[i] = unit(rng);
      b[i] = unit(rng);
    }
  }
  ~FloatArrays() {
    Zy::PsFree_intrinsic(a);
    Zy::PsFree_intrinsic(b);
  }
  float* a;
  float* b;
};

struct Variant {
  Zy::PsAddValueFunction addValue;
  Zy::PsAddFunction add;
  Zy::PsScaleFunction scale;
  Zy::PsScale2Function scale2;
  Zy::PsScaleAddFunction scaleAdd;
};

const Variant kVariants[] = {
    {Zy::PsAddValue, Zy::PsAdd, Zy::PsScale, Zy::PsScale2, Zy::PsScaleAdd},
    {Zy::PsAddValue_sse, Zy::PsAdd_sse, Zy::PsScale_sse, Zy::PsScale2_sse, Zy::PsScaleAdd_sse},
    {Zy::PsAddValue_avx, Zy::PsAdd_avx, Zy::PsScale_avx, Zy::PsScale2_avx, Zy::PsScaleAdd_avx},
};
const char* const kKernelNames[] = {"PsAddValue", "PsAdd", "PsScale", "PsScale2", "PsScaleAdd"};
const char* const kVariantNames[] = {"plain", "sse", "avx"};

void BM_ParticleKernel(benchmark::State& state) {
  const int kernel = int(state.range(0));
  const int variant = int(state.range(1));
  if (variant == 2 && !ZyPlatform::CPU::is_avx_supported()) {
    state.SkipWithError("no AVX on this processor");
    return;
  }
  state.SetLabel(std::string(kKernelNames[kernel]) + "_" + kVariantNames[variant]);
  FloatArrays arrays(1, kFloats);
  const Variant& k = kVariants[variant];
  // Scale factors near 1 keep the values finite however often the kernel runs.
  for (auto _ : state) {
    switch (kernel) {
      case 0: k.addValue(arrays.a, 1e-7, kFloats); break;
      case 1: k.add(arrays.a, arrays.b, kFloats); break;
      case 2: k.scale(arrays.a, 0.9999999, kFloats); break;
      case 3: k.scale2(arrays.a, 0.5, arrays.b, kFloats); break;
      default: k.scaleAdd(arrays.a, 1e-7, arrays.b, kFloats); break;
    }
    benchmark::DoNotOptimize(arrays.a);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * int64_t(kFloats));
}
BENCHMARK(BM_ParticleKernel)->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1, 2}})->Unit(benchmark::kMicrosecond);

}  // namespace
