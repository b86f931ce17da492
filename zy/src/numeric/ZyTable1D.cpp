#include <Zy/ZyTable1D>

#include <algorithm>

#include "QelCheck.h"
#include "QelScalar.h"

namespace Zy {

namespace {
constexpr const char* kScope = "ZyTable1D";

// Emptied, then filled; the storage is replaced only when too small, then by exactly n elements.
void copyInto(ZyArray<double>& array, const double* from, int n) {
  array.clear();
  array.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) array.push_back(from[i]);
}
}  // namespace

ZyTable1D::~ZyTable1D() = default;

void ZyTable1D::clear() {
  mRowCount = 0;
  mKeys.clear();
  mValues.clear();
}

void ZyTable1D::set(int count, const double* keys, const double* values) {
  QEL_REFUSE_IN(kScope, count < 0, , "row count %d is negative.\n", count);
  QEL_REFUSE_IN(kScope, count > 0 && (!keys || !values), , "Input is null.\n");
  QEL_REFUSE_IN(kScope, count > 0 && !QelAllFinite(keys, count), , "a key is not finite.\n");
  for (int i = 1; i < count; ++i)
    QEL_REFUSE_IN(kScope, keys[i] < keys[i - 1], , "key %d (%g) is below key %d (%g).\n", i, keys[i], i - 1,
                  keys[i - 1]);
  copyInto(mKeys, keys, count);
  copyInto(mValues, values, count);
  mRowCount = count;
}

// With k the keys and v the values: k[i] <= key < k[i + 1] gives
//   v[i] + (key - k[i]) (v[i + 1] - v[i]) / (k[i + 1] - k[i]).
double ZyTable1D::getValue(double key) const {
  if (mRowCount == 0) return 0.0;
  const double* k = mKeys.begin();
  const double* v = mValues.begin();
  const int n = mRowCount;
  const double* lower = std::lower_bound(k, k + n, key);
  const double* upper = std::upper_bound(lower, k + n, key);
  if (upper == k) return v[0];
  if (upper == k + n) return v[n - 1];
  const int u = static_cast<int>(upper - k);
  const int i = lower == upper ? u - 1 : static_cast<int>(lower - k);
  return v[i] + (key - k[i]) * (v[i + 1] - v[i]) / (k[u] - k[i]);
}

}  // namespace Zy
