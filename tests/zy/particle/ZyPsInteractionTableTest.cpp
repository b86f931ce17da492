// The sampled tables: the count clamp, every kernel's samples against its formula at
// lower + i·spacing (the last sample 0), the truncating lookup and its clamp past the upper
// bound, copies into a plain table, and the text of the consistency check.
#include <gtest/gtest.h>

#include <Zy/ZyPsInteractionTable>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

namespace {

using Zy::ZyPsInteractionTable;

TEST(ZyPsInteractionTableTest, CountIsClampedToTwoThroughHundred) {
  EXPECT_EQ(ZyPsInteractionTable(150, 0.0, 1.0, 1.0).getCount(), 100);
  // The spacing divides the range by count - 1, so a single sample would divide by zero; two is
  // the smallest usable table.
  EXPECT_EQ(ZyPsInteractionTable(1, 0.0, 1.0, 1.0).getCount(), 2);
  EXPECT_EQ(ZyPsInteractionTable(-5, 0.0, 1.0, 1.0).getCount(), 2);
  EXPECT_EQ(Zy::ZyPsKernelPoly6(150, 0.0, 0.2, 1.0).getCount(), 100);
  // A clamped count still gives finite samples.
  Zy::ZyPsKernelSpiky two(1, 0.0, 0.2, 1.0);
  EXPECT_TRUE(std::isfinite(two.getSamples()[0]));
  EXPECT_EQ(two.getSamples()[1], 0.0);
}

// The bounds and coefficient are those the finished table must report, not the constructor's
// arguments: a kernel may square the bounds or scale the coefficient. make is a factory, so each
// run owns a fresh table.
struct KernelCase {
  const char* name;
  std::function<ZyPsInteractionTable*()> make;
  double lower, upper, coefficient;
  // f(x, upper, coefficient)
  std::function<double(double, double, double)> f;
};

class ZyPsKernelSamplesTest : public ::testing::TestWithParam<KernelCase> {};

TEST_P(ZyPsKernelSamplesTest, SamplesFollowTheFormula) {
  const KernelCase& c = GetParam();
  std::unique_ptr<ZyPsInteractionTable> t(c.make());
  ASSERT_EQ(t->getCount(), 100);
  EXPECT_DOUBLE_EQ(t->getLowerBound(), c.lower);
  EXPECT_DOUBLE_EQ(t->getUpperBound(), c.upper);
  EXPECT_DOUBLE_EQ(t->getCoefficient(), c.coefficient);
  // 100 samples leave 99 intervals.
  const double spacing = (c.upper - c.lower) / 99.0;
  EXPECT_DOUBLE_EQ(t->getInverseSpacing(), 1.0 / spacing);
  for (int i = 0; i < 99; ++i) {
    const double x = c.lower + i * spacing;
    const double expected = c.f(x, c.upper, c.coefficient);
    // The tolerance is relative because the values span a huge range: the first LJ sample is about
    // 1e44. The added 1e-300 keeps it above zero where the formula gives 0.
    EXPECT_NEAR(t->getSamples()[i], expected, 1e-12 * std::fabs(expected) + 1e-300) << c.name << " sample " << i;
    EXPECT_NEAR(t->computeValue(x), expected, 1e-12 * std::fabs(expected) + 1e-300);
  }
  EXPECT_EQ(t->getSamples()[99], 0.0) << c.name;
}

constexpr double h = 0.2;
constexpr double kPoly6 = 3.1333629421216895;
constexpr double kSpiky = 14.32394487827058;
constexpr double d = 0.1;

// The poly6 and LJ tables are indexed by a squared length, so their upper bound is h · h = 0.04 or
// d · d; the spiky and viscosity tables stop at h itself. LJ starts above 0 because its formula
// divides by x.
INSTANTIATE_TEST_SUITE_P(
    Kernels, ZyPsKernelSamplesTest,
    ::testing::Values(
        KernelCase{"poly6", [] { return new Zy::ZyPsKernelPoly6(100, 0.0, h, kPoly6); }, 0.0, h * h,
                   kPoly6 * std::pow(h, -9.0), [](double x, double u, double c) { return c * std::pow(u - x, 3); }},
        KernelCase{"poly6 gradient", [] { return new Zy::ZyPsKernelPoly6Gradient(100, 0.0, h, kPoly6 / 2); }, 0.0,
                   h * h, kPoly6 / 2 * std::pow(h, -9.0),
                   [](double x, double u, double c) { return -6.0 * c * (u - x) * (u - x); }},
        KernelCase{"poly6 laplacian", [] { return new Zy::ZyPsKernelPoly6Laplacian(100, 0.0, h, kPoly6 / 2); }, 0.0,
                   h * h, kPoly6 / 2 * std::pow(h, -9.0),
                   [](double x, double u, double c) { return 6.0 * c * (u - x) * (7.0 * x - 3.0 * u); }},
        KernelCase{"spiky", [] { return new Zy::ZyPsKernelSpiky(100, 0.0, h, kSpiky); }, 0.0, h,
                   kSpiky * std::pow(h, -6.0), [](double x, double u, double c) { return c * std::pow(u - x, 3); }},
        KernelCase{"spiky derivative", [] { return new Zy::ZyPsKernelDSpiky(100, 0.0, h, kSpiky); }, 0.0, h,
                   kSpiky * std::pow(h, -6.0), [](double x, double u, double c) { return -c * (u - x) * (u - x); }},
        KernelCase{"viscosity", [] { return new Zy::ZyPsKernelViscosity(100, 0.0, h, kSpiky); }, 0.0, h,
                   kSpiky * std::pow(h, -6.0), [](double x, double u, double c) { return c * (u - x); }},
        KernelCase{"LJ 6-2", [] { return new Zy::ZyPsKernelLJnm(100, 0.001 * d, d, 1.0, 6, 2); },
                   (0.001 * d) * (0.001 * d), d * d, 1.0,
                   [](double x, double u, double c) { return c * (std::pow(u / x, 6) - std::pow(u / x, 2)) / x; }}),
    [](const ::testing::TestParamInfo<KernelCase>& info) {
      std::string name = info.param.name;
      // Test names may hold only letters, digits and underscores: "LJ 6-2" becomes "LJ_6_2". Names
      // must stay distinct after this replacement.
      for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

// The stored coefficient is kPoly6 · h^-9 and the formula at 0 multiplies it by (h²)³, leaving
// kPoly6 / h³, about 391.7.
TEST(ZyPsInteractionTableTest, Poly6SampleZeroIsCOverHCubed) {
  Zy::ZyPsKernelPoly6 t(100, 0.0, h, kPoly6);
  EXPECT_NEAR(t.getSamples()[0], kPoly6 / (h * h * h), 1e-9 * kPoly6 / (h * h * h));
}

TEST(ZyPsInteractionTableTest, LJIsRepulsiveInsideItsRange) {
  Zy::ZyPsKernelLJnm t(100, 0.001 * d, d, 1.0, 6, 2);
  EXPECT_EQ(t.getN(), 6);
  EXPECT_EQ(t.getM(), 2);
  // The argument is a squared length, so 0.25 · d · d means half of d. There the formula gives
  // (4^6 - 4^2) / 0.0025, about 1.6 million, against about 249 at 0.9 d.
  EXPECT_GT(t.lookup(0.25 * d * d), 0.0);
  EXPECT_GT(t.lookup(0.25 * d * d), t.lookup(0.81 * d * d));
}

// A lookup reads sample ⌊x · inverse spacing⌋, clamped to the last sample.
TEST(ZyPsInteractionTableTest, LookupTruncatesAndClampsToTheLastSample) {
  Zy::ZyPsKernelSpiky t(100, 0.0, h, kSpiky);
  const double inv = t.getInverseSpacing();
  for (double x : {0.0, 0.0001, 0.0137, 0.05, 0.1234, 0.19, 0.1999}) {
    // The inverse spacing is 99 / 0.2 = 495, so 0.05 gives 24.75 and reads sample 24.
    const int index = static_cast<int>(x * inv);
    EXPECT_EQ(t.lookup(x), t.getSamples()[index]) << x;
  }
  // Just below a sample's argument reads the one before it: no rounding, no interpolation.
  EXPECT_EQ(t.lookup(10.0 / inv - 1e-12), t.getSamples()[9]);
  // Beyond the upper bound (the pressure table read up to a larger cut-off): the last sample.
  EXPECT_EQ(t.lookup(h), 0.0);
  EXPECT_EQ(t.lookup(0.3), 0.0);
  // 1e30 · 495 is far beyond the range of int, where a conversion is undefined, so the clamp has
  // to come before the conversion.
  EXPECT_EQ(t.lookup(1e30), 0.0);
}

TEST(ZyPsInteractionTableTest, CopyLooksUpTheSameButComputesZero) {
  Zy::ZyPsKernelPoly6 kernel(100, 0.0, h, kPoly6);
  // Count, bounds and coefficient all differ from the kernel's, so any of them left uncopied would
  // show.
  ZyPsInteractionTable plain(10, 5.0, 6.0, 7.0);
  plain.copyFrom(&kernel);
  EXPECT_EQ(plain.getCount(), kernel.getCount());
  EXPECT_EQ(plain.getUpperBound(), kernel.getUpperBound());
  EXPECT_EQ(plain.getCoefficient(), kernel.getCoefficient());
  // The step is smaller than the sample spacing of 0.04 / 99, about 0.000404, so no sample is
  // skipped; running on to 0.05 also compares the clamped lookups.
  for (double x = 0.0; x < 0.05; x += 0.00037) EXPECT_EQ(plain.lookup(x), kernel.lookup(x)) << x;
  // Copying takes the samples and parameters but not the formula, which belongs to the kernel's
  // class; the plain table's own computeValue gives 0.
  EXPECT_EQ(plain.computeValue(0.01), 0.0);
  EXPECT_NE(kernel.computeValue(0.01), 0.0);
}

TEST(ZyPsInteractionTableTest, TestTableReportsTheLowerBoundFirst) {
  Zy::ZyPsKernelPoly6 t(100, 0.0, h, kPoly6);
  ::testing::internal::CaptureStdout();
  t.testTable();
  const std::string out = ::testing::internal::GetCapturedStdout();
  // rfind with position 0 can match only at the very start, so this is a prefix test.
  EXPECT_EQ(out.rfind("reach lower bound at i=1 with extracted index 0\n", 0), 0u) << out;
  EXPECT_EQ(out.find("table error"), std::string::npos) << out;
}

}  // namespace
