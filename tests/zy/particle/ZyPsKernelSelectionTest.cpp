// The choice of the kernel set: made once per process, by the first universe or, before any
// universe exists, by the first allocation of a property store. Each case needs a process in
// which nothing has chosen yet (CTest runs every case on its own).
#include <Zy/ZyPsKernels>
#include <Zy/ZyStructuredArrays>
#include <Zy/ZyUniverse>
#include <ZyPlatform/CPU.h>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

struct Chosen {
  Zy::PsMallocFunction allocate;
  Zy::PsFreeFunction release;
  Zy::PsAddValueFunction addValue;
  Zy::PsAddFunction add;
  Zy::PsScaleFunction scale;
  Zy::PsScale2Function scale2;
  Zy::PsScaleAddFunction scaleAdd;
  bool operator==(const Chosen&) const = default;
};

Chosen installed() {
  return {Zy::ZyPsMallocKernel.load(), Zy::ZyPsFreeKernel.load(),   Zy::ZyPsAddValueKernel.load(),
          Zy::ZyPsAddKernel.load(),    Zy::ZyPsScaleKernel.load(),  Zy::ZyPsScale2Kernel.load(),
          Zy::ZyPsScaleAddKernel.load()};
}

Chosen expectedForThisProcessor() {
  if (ZyPlatform::CPU::is_avx_supported())
    return {Zy::PsMalloc_avx, Zy::PsFree_intrinsic, Zy::PsAddValue_avx, Zy::PsAdd_avx,
            Zy::PsScale_avx,  Zy::PsScale2_avx,     Zy::PsScaleAdd_avx};
  if (ZyPlatform::CPU::is_sse_supported())
    return {Zy::PsMalloc_sse, Zy::PsFree_intrinsic, Zy::PsAddValue_sse, Zy::PsAdd_sse,
            Zy::PsScale_sse,  Zy::PsScale2_sse,     Zy::PsScaleAdd_sse};
  return {Zy::PsMalloc, Zy::PsFree, Zy::PsAddValue, Zy::PsAdd, Zy::PsScale, Zy::PsScale2, Zy::PsScaleAdd};
}

void requireNothingChosen() {
  if (Zy::ZyPsMallocKernel.load() != nullptr) GTEST_SKIP() << "the kernel set was chosen earlier in this process";
  ASSERT_EQ(installed(), Chosen{});
}

}  // namespace

TEST(ZyPsKernelSelection, AUniverseChoosesTheSetAndALaterCallKeepsIt) {
  requireNothingChosen();
  if (IsSkipped()) return;
  auto* universe = new Zy::ZyUniverse(100, 1000, nullptr);
  EXPECT_EQ(installed(), expectedForThisProcessor());
  Zy::ZyPsInitializeSIMD();
  EXPECT_EQ(installed(), expectedForThisProcessor());
  delete universe;
}

// Stores built on several threads at once, before any universe: every one gets its arrays and
// the set is chosen once.
TEST(ZyPsKernelSelection, TheFirstAllocationChoosesTheSetWithoutAUniverse) {
  requireNothingChosen();
  if (IsSkipped()) return;
  constexpr int kThreads = 4;
  std::vector<int> built(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &built] {
      Zy::ZyStructuredArrays store;
      const int p = store.addSingleData(12, 0, 64, true);
      if (p < 0 || !store.resize()) return;
      Zy::VectorAccessor v(store.singleData[p]);
      const float one[3] = {1, 2, 3};
      v.add(one, 64);
      v.scale(2.0f, 64);
      built[t] = v[63][2] == 6.0f;
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(built, std::vector<int>(kThreads, 1));
  EXPECT_EQ(installed(), expectedForThisProcessor());
}
