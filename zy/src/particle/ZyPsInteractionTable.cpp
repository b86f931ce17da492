/*
 * Tabulates pair-interaction functions at evenly spaced arguments, so that a value can be read
 * from an array instead of being computed. The base class holds the samples, the bounds and the
 * inverse spacing, and each kernel supplies computeValue. A kernel constructor first fixes the
 * bounds through the base, then sets its coefficient if that depends on the range, and calls
 * setTableContent last, since sampling reads all of these. Some kernels take the squared distance
 * as argument and others the distance itself, so the bounds of a table are in the unit of its own
 * argument.
 */
#include <Zy/ZyPsInteractionTable>

#include "QelCheck.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace Zy {

// The count is at least 2, so the division by count - 1 in setTableContent cannot be by zero; n =
// 1 gives 2 samples.
ZyPsInteractionTable::ZyPsInteractionTable(int n, double x0, double x1, double c)
    : count(std::clamp(n, 2, kMaxSamples)), lowerBound(x0), upperBound(x1), coefficient(c), inverseSpacing(1.0) {
  std::fill(samples, samples + kMaxSamples, 0.0);
}

// While the base is being constructed a call would reach this version and fill the table with
// zeros, which is why each kernel constructor calls setTableContent in its own body.
double ZyPsInteractionTable::computeValue(double) const { return 0.0; }

// sample i = f(lower + i · spacing); afterwards inverseSpacing = 1 / spacing. The last sample
// is taken at the upper bound itself, where every kernel is exactly 0.
void ZyPsInteractionTable::setTableContent() {
  const double spacing = (upperBound - lowerBound) / (count - 1);
  // Adding up i * spacing can miss the upper bound by a rounding error, hence the separate case
  // for the last sample. Bounds 0 and 1 with 5 samples give arguments 0, 0.25, 0.5, 0.75, 1 and an
  // inverse spacing of 4.
  for (int i = 0; i < count; ++i) samples[i] = computeValue(i == count - 1 ? upperBound : lowerBound + i * spacing);
  inverseSpacing = 1.0 / spacing;
}

void ZyPsInteractionTable::copyFrom(const ZyPsInteractionTable* other) {
  QEL_REFUSE_IN("ZyPsInteractionTable", !other, , "the table is null.\n");
  if (other == this) return;
  count = other->count;
  lowerBound = other->lowerBound;
  upperBound = other->upperBound;
  coefficient = other->coefficient;
  inverseSpacing = other->inverseSpacing;
  // Samples past count keep their former values. The kernel formula is not copied either: a later
  // setTableContent would use this object's own computeValue.
  std::memcpy(samples, other->samples, sizeof(double) * static_cast<size_t>(count));
}

// Walks 98 arguments from the lower bound; each value must lie between the samples on either
// side of its rounded index.
void ZyPsInteractionTable::testTable() const {
  const double dx = (upperBound - lowerBound) / 100.0;
  for (int j = 0; j < 98; ++j) {
    const double x = lowerBound + j * dx;
    const int i = j + 1;
    // With bounds 0 and 1 and 11 samples, x = 0.37 gives int(3.7 + 0.5) = 4, so the value is
    // compared with samples 3 and 5. The comparison presumes a kernel that is monotone between
    // those two.
    const int index = static_cast<int>(x * inverseSpacing + 0.5);
    if (index < 1) {
      std::printf("reach lower bound at i=%d with extracted index %d\n", i, index);
    } else if (index >= count) {
      std::printf("reach upper bound at i=%d with extracted index %d\n", i, index);
    } else {
      const double v = computeValue(x);
      const int hi = std::min(index + 1, count - 1);
      const double a = samples[index - 1];
      const double b = samples[hi];
      if (v < std::min(a, b) || v > std::max(a, b)) std::printf("table error\n");
    }
  }
}

// ---- Kernels: the power of x1 is taken before the upper bound is squared ----

ZyPsKernelPoly6::ZyPsKernelPoly6(int n, double x0, double x1, double c) : ZyPsInteractionTable(n, x0, x1 * x1, 0.0) {
  // Here x1 is still the plain radius while upperBound is its square: x1 = 2 gives upperBound 4
  // and coefficient c / 512, hence c / 8 at x = 0.
  coefficient = c * std::pow(x1, -9.0);
  setTableContent();
}

double ZyPsKernelPoly6::computeValue(double x) const {
  const double u = upperBound - x;
  return coefficient * u * u * u;
}

ZyPsKernelPoly6Gradient::ZyPsKernelPoly6Gradient(int n, double x0, double x1, double c)
    : ZyPsInteractionTable(n, x0, x1 * x1, 0.0) {
  coefficient = c * std::pow(x1, -9.0);
  setTableContent();
}

double ZyPsKernelPoly6Gradient::computeValue(double x) const {
  const double u = upperBound - x;
  // The derivative of coefficient * u^3 by the distance, already divided by the distance, so no
  // square root of x is needed.
  return -6.0 * coefficient * u * u;
}

ZyPsKernelPoly6Laplacian::ZyPsKernelPoly6Laplacian(int n, double x0, double x1, double c)
    : ZyPsInteractionTable(n, x0, x1 * x1, 0.0) {
  coefficient = c * std::pow(x1, -9.0);
  setTableContent();
}

double ZyPsKernelPoly6Laplacian::computeValue(double x) const {
  // Negative below x = 3/7 of the upper bound, zero there and positive above it, until it returns
  // to zero at the bound.
  return 6.0 * coefficient * (upperBound - x) * (7.0 * x - 3.0 * upperBound);
}

ZyPsKernelSpiky::ZyPsKernelSpiky(int n, double x0, double x1, double c) : ZyPsInteractionTable(n, x0, x1, 0.0) {
  coefficient = c * std::pow(x1, -6.0);
  setTableContent();
}

double ZyPsKernelSpiky::computeValue(double x) const {
  // Here x is the distance itself, not its square.
  const double u = upperBound - x;
  return coefficient * u * u * u;
}

ZyPsKernelDSpiky::ZyPsKernelDSpiky(int n, double x0, double x1, double c) : ZyPsInteractionTable(n, x0, x1, 0.0) {
  coefficient = c * std::pow(x1, -6.0);
  setTableContent();
}

double ZyPsKernelDSpiky::computeValue(double x) const {
  const double u = upperBound - x;
  // The factor 3 from differentiating u^3 is not applied, so only a c that includes it yields the
  // exact derivative.
  return -coefficient * u * u;
}

ZyPsKernelViscosity::ZyPsKernelViscosity(int n, double x0, double x1, double c)
    : ZyPsInteractionTable(n, x0, x1, 0.0) {
  coefficient = c * std::pow(x1, -6.0);
  setTableContent();
}

double ZyPsKernelViscosity::computeValue(double x) const { return coefficient * (upperBound - x); }

ZyPsKernelLJnm::ZyPsKernelLJnm(int count, double x0, double x1, double c, int n, int m)
    : ZyPsInteractionTable(count, x0 * x0, x1 * x1, c), n(n), m(m) {
  setTableContent();
}

double ZyPsKernelLJnm::computeValue(double x) const {
  // Since x is a squared distance, exponent n acts as 2n on the distance. x must not be 0. With
  // upperBound 4, x = 2, n = 4 and m = 2 the result is coefficient * (16 - 4) / 2.
  const double q = upperBound / x;
  return coefficient * (std::pow(q, n) - std::pow(q, m)) / x;
}

}  // namespace Zy
