// The bulk float kernels: the SSE and AVX variants agree bit for bit with the plain ones for
// every length around their group sizes, with an aligned destination, an unaligned source and a
// scalar tail; nothing past n and nothing for n <= 0 is touched.
#include <Zy/ZyPsKernels>
#include <ZyPlatform/CPU.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using Zy::PsAddFunction;
using Zy::PsAddValueFunction;
using Zy::PsScale2Function;
using Zy::PsScaleAddFunction;
using Zy::PsScaleFunction;

constexpr int kMaxN = 40;
constexpr int kRoom = kMaxN + 8;  // elements past n that must keep their values
constexpr double kScalar = 0.1;   // not a float: narrowed once by every variant

struct KernelSet {
  const char* name;
  PsAddValueFunction addValue;
  PsAddFunction add;
  PsScaleFunction scale;
  PsScale2Function scale2;
  PsScaleAddFunction scaleAdd;
};

const KernelSet kPlain = {"plain", Zy::PsAddValue, Zy::PsAdd, Zy::PsScale, Zy::PsScale2, Zy::PsScaleAdd};
const KernelSet kSse = {"sse", Zy::PsAddValue_sse, Zy::PsAdd_sse, Zy::PsScale_sse, Zy::PsScale2_sse,
                        Zy::PsScaleAdd_sse};
const KernelSet kAvx = {"avx", Zy::PsAddValue_avx, Zy::PsAdd_avx, Zy::PsScale_avx, Zy::PsScale2_avx,
                        Zy::PsScaleAdd_avx};

std::vector<KernelSet> vectorSets() {
  std::vector<KernelSet> sets;
  if (ZyPlatform::CPU::is_sse_supported()) sets.push_back(kSse);
  if (ZyPlatform::CPU::is_avx_supported()) sets.push_back(kAvx);
  return sets;
}

// Values of mixed sign and magnitude, so that every rounding shows.
float sample(int i, int salt) {
  return static_cast<float>(std::sin(1.37 * i + salt) * std::pow(10.0, (i * 7 + salt) % 9 - 4));
}

// An aligned destination (32 bytes, good for both vector sets) and a source one float off alignment.
class Buffers {
 public:
  Buffers() : mA(static_cast<float*>(Zy::PsMalloc_avx(kRoom * sizeof(float)))),
              mB(static_cast<float*>(Zy::PsMalloc_avx((kRoom + 1) * sizeof(float)))) {
    for (int i = 0; i < kRoom; ++i) {
      mA[i] = sample(i, 1);
      mB[i + 1] = sample(i, 2);
    }
  }
  ~Buffers() {
    Zy::PsFree_intrinsic(mA);
    Zy::PsFree_intrinsic(mB);
  }
  float* a() const { return mA; }
  const float* b() const { return mB + 1; }
  std::vector<uint32_t> bits() const {
    std::vector<uint32_t> out(kRoom);
    std::memcpy(out.data(), mA, kRoom * sizeof(float));
    return out;
  }

 private:
  float* mA;
  float* mB;
};

// Runs one kernel of a set on fresh buffers and returns the destination's bits.
using Run = void (*)(const KernelSet&, float*, const float*, int);

struct KernelCase {
  const char* name;
  Run run;
};

const KernelCase kKernels[] = {
    {"PsAddValue", [](const KernelSet& k, float* a, const float*, int n) { k.addValue(a, kScalar, n); }},
    {"PsAdd", [](const KernelSet& k, float* a, const float* b, int n) { k.add(a, b, n); }},
    {"PsScale", [](const KernelSet& k, float* a, const float*, int n) { k.scale(a, kScalar, n); }},
    {"PsScale2", [](const KernelSet& k, float* a, const float* b, int n) { k.scale2(a, kScalar, b, n); }},
    {"PsScaleAdd", [](const KernelSet& k, float* a, const float* b, int n) { k.scaleAdd(a, kScalar, b, n); }},
};

std::vector<uint32_t> result(const KernelCase& kernel, const KernelSet& set, int n) {
  Buffers buffers;
  kernel.run(set, buffers.a(), buffers.b(), n);
  return buffers.bits();
}

}  // namespace

TEST(ZyPsKernels, VectorVariantsAgreeBitForBitWithThePlainOnes) {
  for (const KernelCase& kernel : kKernels) {
    for (const KernelSet& set : vectorSets()) {
      for (int n = 0; n <= kMaxN; ++n) {
        SCOPED_TRACE(testing::Message() << kernel.name << "_" << set.name << " n = " << n);
        EXPECT_EQ(result(kernel, set, n), result(kernel, kPlain, n));
      }
    }
  }
}

// The plain kernels against the formulas, in single precision with the scalar narrowed once.
TEST(ZyPsKernels, PlainKernelsComputeTheirFormulaAndStopAtN) {
  const float s = static_cast<float>(kScalar);
  const int n = 13;
  struct Expected {
    const char* name;
    float (*value)(float a, float b, float s);
  };
  const Expected expected[] = {
      {"PsAddValue", [](float a, float, float s) { return a + s; }},
      {"PsAdd", [](float a, float b, float) { return a + b; }},
      {"PsScale", [](float a, float, float s) { return a * s; }},
      {"PsScale2", [](float, float b, float s) { return s * b; }},
      {"PsScaleAdd", [](float a, float b, float s) { return a + s * b; }},
  };
  for (size_t k = 0; k < std::size(kKernels); ++k) {
    SCOPED_TRACE(kKernels[k].name);
    Buffers buffers;
    kKernels[k].run(kPlain, buffers.a(), buffers.b(), n);
    for (int i = 0; i < kRoom; ++i) {
      const float before = sample(i, 1);
      const float want = i < n ? expected[k].value(before, sample(i, 2), s) : before;
      EXPECT_EQ(buffers.a()[i], want) << "element " << i;
    }
  }
}

TEST(ZyPsKernels, NonPositiveCountChangesNothing) {
  std::vector<KernelSet> sets = vectorSets();
  sets.push_back(kPlain);
  const std::vector<uint32_t> untouched = Buffers().bits();
  for (const KernelCase& kernel : kKernels) {
    for (const KernelSet& set : sets) {
      for (int n : {0, -1, -9}) {
        SCOPED_TRACE(testing::Message() << kernel.name << "_" << set.name << " n = " << n);
        EXPECT_EQ(result(kernel, set, n), untouched);
      }
    }
  }
}

TEST(ZyPsKernels, AllocatorsAlignForTheirSet) {
  struct Case {
    void* (*allocate)(size_t);
    uintptr_t alignment;
  };
  for (const Case& c : {Case{Zy::PsMalloc_sse, 16}, Case{Zy::PsMalloc_avx, 32}}) {
    for (size_t bytes : {1u, 12u, 100u, 4096u}) {
      void* p = c.allocate(bytes);
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % c.alignment, 0u) << bytes << " bytes";
      std::memset(p, 0xab, bytes);
      Zy::PsFree_intrinsic(p);
    }
  }
  void* p = Zy::PsMalloc(64);
  ASSERT_NE(p, nullptr);
  Zy::PsFree(p);
}
