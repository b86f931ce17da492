/*
 * Holds a symmetric-by-blocks 6x6 tensor as three 3x3 blocks: linear at the upper left, coupling
 * at the upper right and angular at the lower right. The lower-left block is not stored but read
 * as the transpose of the coupling, so both setters, get and the element operators share one
 * layout. Flat arrays are row by row, element (i, j) at 6 * i + j.
 */
#include <Zy/ZyAddedMassTensor>

#include "QelCheck.h"
#include "QelScalar.h"

#include <cstring>

namespace Zy {

namespace {

constexpr const char* kScope = "ZyAddedMassTensor";

// What an index outside 0 to 5 writes to; reads of such an index answer 0, not this.
thread_local double sScratch = 0.0;

bool inRange(int i, int j) { return i >= 0 && i <= 5 && j >= 0 && j <= 5; }

}  // namespace

ZyAddedMassTensor::ZyAddedMassTensor(const double linear[3][3], const double angular[3][3],
                                     const double coupling[3][3]) {
  set(linear, angular, coupling);
}

void ZyAddedMassTensor::set(const double linear[3][3], const double angular[3][3], const double coupling[3][3]) {
  QEL_REFUSE_IN(kScope, !linear || !angular || !coupling, , "Block is null.\n");
  // All three blocks are checked before the first copy, so a refused call leaves the old tensor
  // whole.
  QEL_REFUSE_IN(kScope, !QelAllFinite(&linear[0][0], 9) || !QelAllFinite(&angular[0][0], 9) ||
                            !QelAllFinite(&coupling[0][0], 9),
                , "The blocks must be finite.\n");
  // The size comes from the member because an array parameter is really a pointer, whose sizeof
  // would not cover the nine elements.
  std::memcpy(mLinear, linear, sizeof(mLinear));
  std::memcpy(mCoupling, coupling, sizeof(mCoupling));
  std::memcpy(mAngular, angular, sizeof(mAngular));
}

void ZyAddedMassTensor::set(const double* m) {
  QEL_REFUSE_IN(kScope, m == nullptr, , "Tensor is null.\n");
  // Only the stored blocks are read: the lower-left one may hold anything.
  for (int i = 0; i < 6; ++i)
    QEL_REFUSE_IN(kScope, !QelAllFinite(m + 6 * i + (i < 3 ? 0 : 3), i < 3 ? 6 : 3), , "The tensor must be finite.\n");
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      mLinear[i][j] = m[6 * i + j];
      mCoupling[i][j] = m[6 * i + 3 + j];
      mAngular[i][j] = m[6 * (3 + i) + 3 + j];
    }
}

void ZyAddedMassTensor::get(double* m) const {
  QEL_REFUSE_IN(kScope, m == nullptr, , "Tensor is null.\n");
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      m[6 * i + j] = mLinear[i][j];
      m[6 * i + 3 + j] = mCoupling[i][j];
      // The indices are swapped for the transpose: element (3, 1), at m[19], comes from
      // mCoupling[1][0].
      m[6 * (3 + i) + j] = mCoupling[j][i];
      m[6 * (3 + i) + 3 + j] = mAngular[i][j];
    }
}

double& ZyAddedMassTensor::operator()(int i, int j) {
  if (!inRange(i, j)) {
    QelRefuseIn(kScope, "operator()", "Index (%d, %d) is outside 0 to 5.\n", i, j);
    // Cleared on each refusal so that a value written through an earlier bad index is not read
    // back.
    sScratch = 0.0;
    return sScratch;
  }
  if (i <= 2) return j <= 2 ? mLinear[i][j] : mCoupling[i][j - 3];
  // Element (5, 0) is mCoupling[0][2], the same storage as element (0, 5), so writing either one
  // changes both.
  return j <= 2 ? mCoupling[j][i - 3] : mAngular[i - 3][j - 3];
}

double ZyAddedMassTensor::operator()(int i, int j) const {
  QEL_REFUSE_IN(kScope, !inRange(i, j), 0.0, "Index (%d, %d) is outside 0 to 5.\n", i, j);
  if (i <= 2) return j <= 2 ? mLinear[i][j] : mCoupling[i][j - 3];
  return j <= 2 ? mCoupling[j][i - 3] : mAngular[i - 3][j - 3];
}

bool ZyAddedMassTensor::operator==(const ZyAddedMassTensor& other) const {
  // Element by element, so that a NaN is unequal even to itself.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      if (mLinear[i][j] != other.mLinear[i][j] || mCoupling[i][j] != other.mCoupling[i][j] ||
          mAngular[i][j] != other.mAngular[i][j])
        return false;
  return true;
}

}  // namespace Zy
