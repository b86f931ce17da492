// The particle array kernels over 10^6 floats (aligned destination, packed source), each in its
// plain, SSE and AVX variant; arguments: kernel (0 add value, 1 add, 2 scale, 3 scale2,
// 4 scale-add), variant (0 plain, 1 SSE, 2 AVX). Then one particle step (preCollision + step:
// force zeroing, Euler stepper) of 100,000 free particles without grid or forces, in the separate
// and the interleaved layout; argument: layout. Reported: time per call and floats (particles)
// per second.
#include <benchmark/benchmark.h>

#include <Zy/ZyFrame>
#include <Zy/ZyParticleSystem>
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

constexpr int kParticles = 100000;

// count particles in a 10 m cube, moving at up to 1 m/s per axis, seeded.
Zy::ZyParticleSystem* makeFreeParticles(unsigned seed, int count, Zy::ZyParticleSystem::MemoryLayoutEnum layout) {
  auto* ps = new Zy::ZyParticleSystem(count, layout);
  ps->build();
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  for (int i = 0; i < count; ++i) {
    const double x[3] = {5 * unit(rng), 5 * unit(rng), 5 * unit(rng)};
    const double v[3] = {unit(rng), unit(rng), unit(rng)};
    ps->addParticle(x, v);
  }
  return ps;
}

void BM_FreeParticleStep(benchmark::State& state) {
  const auto layout = static_cast<Zy::ZyParticleSystem::MemoryLayoutEnum>(state.range(0));
  state.SetLabel(layout == Zy::ZyParticleSystem::kMemoryLayoutSeparate ? "separate" : "interleaved");
  Zy::ZyFrame::instance()->setTimeStep(1.0 / 60.0);
  Zy::ZyParticleSystem* ps = makeFreeParticles(1, kParticles, layout);
  ps->preCollision();  // the added particles become live
  ps->step();
  for (auto _ : state) {
    ps->preCollision();
    ps->step();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * int64_t(kParticles));
  delete ps;
}
BENCHMARK(BM_FreeParticleStep)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
