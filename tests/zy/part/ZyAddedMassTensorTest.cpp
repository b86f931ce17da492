/*
 * Checks a 6x6 tensor made of a linear block, an angular block and one coupling block, where the
 * lower-left quarter is the mirror of the upper-right one. Most tests start from distinctTensor,
 * whose input differs at each position, so a misplaced or wrongly mirrored element shows up as a
 * wrong number. Refused input and out-of-range access are checked by comparing with a copy taken
 * beforehand and by the logged messages.
 */
#include <Zy/ZyAddedMassTensor>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

#include "support/LogCapture.h"

namespace {

using Zy::ZyAddedMassTensor;

// Element (i, j) of a 6x6 holding a distinct value everywhere, the lower-left block included.
double distinct(int i, int j) { return 10.0 * i + j + 1.0; }

// The input is deliberately not mirrored: (0, 3) holds 4 and (3, 0) holds 31. After set, both read
// 4, because the lower-left block is ignored.
ZyAddedMassTensor distinctTensor() {
  double m[36];
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) m[6 * i + j] = distinct(i, j);
  ZyAddedMassTensor t;
  t.set(m);
  return t;
}

TEST(ZyAddedMassTensor, GetMirrorsTheCouplingBlockIntoTheLowerLeft) {
  const ZyAddedMassTensor t = distinctTensor();
  double out[36];
  t.get(out);
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) {
      const bool lowerLeft = i >= 3 && j <= 2;
      // Only the coupling block is mirrored; the linear and angular blocks come back as given even
      // though they are not symmetric here, such as 2 at (0, 1) and 11 at (1, 0).
      EXPECT_EQ(out[6 * i + j], lowerLeft ? distinct(j, i) : distinct(i, j)) << i << ", " << j;
      EXPECT_EQ(t(i, j), out[6 * i + j]) << i << ", " << j;
    }
}

TEST(ZyAddedMassTensor, BlockSetterTakesLinearAngularCoupling) {
  double linear[3][3], angular[3][3], coupling[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) linear[i][j] = distinct(i, j), angular[i][j] = distinct(3 + i, 3 + j),
                                coupling[i][j] = distinct(i, 3 + j);
  const ZyAddedMassTensor t(linear, angular, coupling);
  // The coupling argument is the upper-right block, rows 0 to 2 and columns 3 to 5, untransposed.
  // Passing it transposed would break this equality.
  EXPECT_TRUE(t == distinctTensor());
  ZyAddedMassTensor u;
  u.set(linear, angular, coupling);
  EXPECT_TRUE(u == t);
}

TEST(ZyAddedMassTensor, MirroredElementsAreOneValue) {
  ZyAddedMassTensor t;
  t(3, 0) = 7.0;
  EXPECT_EQ(t(0, 3), 7.0);
  t(4, 1) = 8.0;
  EXPECT_EQ(t(1, 4), 8.0);
  t(1, 1) = 9.0;  // inside the linear block: no mirror
  t(4, 4) = 5.0;
  EXPECT_EQ(t(4, 4), 5.0);
  double out[36];
  t.get(out);
  int set = 0;
  // Four writes leave six nonzero elements, since the two coupling writes each appear twice in the
  // full matrix.
  for (double v : out) set += v != 0.0;
  EXPECT_EQ(set, 6);  // (3, 0), (0, 3), (4, 1), (1, 4), (1, 1), (4, 4)
}

TEST(ZyAddedMassTensor, EqualityComparesEveryStoredValue) {
  EXPECT_TRUE(ZyAddedMassTensor() == ZyAddedMassTensor());
  ZyAddedMassTensor a = distinctTensor(), b = distinctTensor();
  EXPECT_TRUE(a == b);
  b(5, 2) = -1.0;  // the coupling block, through its mirror
  EXPECT_FALSE(a == b);
  EXPECT_TRUE(a != b);
  a(2, 2) = std::numeric_limits<double>::quiet_NaN();
  // NaN compares unequal to itself, so a tensor holding one differs even from itself; equality
  // cannot be used to detect an unchanged tensor in that case.
  EXPECT_FALSE(a == a);
}

TEST(ZyAddedMassTensor, IndicesOutsideTheTensorReadZeroAndWriteNothing) {
  ZyAddedMassTensor t = distinctTensor();
  const ZyAddedMassTensor before = t;
  const int bad[][2] = {{6, 0}, {0, 6}, {-1, 2}, {3, -7}};
  for (const auto& ij : bad) {
    SCOPED_TRACE(testing::Message() << ij[0] << ", " << ij[1]);
    const std::string message = "ZyAddedMassTensor::operator(): Index (" + std::to_string(ij[0]) + ", " +
                                std::to_string(ij[1]) + ") is outside 0 to 5.\n";
    ZyTest::LogCapture log;
    const ZyAddedMassTensor& constant = t;
    EXPECT_EQ(constant(ij[0], ij[1]), 0.0);
    EXPECT_EQ(t(ij[0], ij[1]), 0.0);
    t(ij[0], ij[1]) = 42.0;
    // The write through the returned reference landed in a scratch value, which reads 0 again
    // because the access resets it.
    EXPECT_EQ(t(ij[0], ij[1]), 0.0);
    // One message per access: the constant read, the two plain reads and the write.
    EXPECT_EQ(log.count(message), 4u);
    EXPECT_TRUE(t == before);
  }
}

// Each thread has its own scratch value: another thread's out-of-range access does not write
// over the one this thread holds.
TEST(ZyAddedMassTensor, OutOfRangeScratchIsPerThread) {
  ZyTest::LogCapture log;
  ZyAddedMassTensor t;
  // The reference points at this thread's scratch value. Another out-of-range access on this
  // thread before the final check would reset it and spoil the comparison.
  double& mine = t(6, 6);
  mine = 42.0;
  std::thread([] {
    ZyAddedMassTensor other;
    other(7, 7) = 1.0;
  }).join();
  EXPECT_EQ(mine, 42.0);
}

TEST(ZyAddedMassTensor, NonFiniteBlocksAreRefused) {
  ZyAddedMassTensor t = distinctTensor();
  const ZyAddedMassTensor before = t;
  double m[36] = {};
  m[6 * 4 + 5] = std::numeric_limits<double>::infinity();  // angular block
  const double zero[3][3] = {};
  double nan[3][3] = {};
  nan[1][2] = std::numeric_limits<double>::quiet_NaN();
  ZyTest::LogCapture log;
  t.set(m);
  EXPECT_TRUE(log.contains("ZyAddedMassTensor::set: The tensor must be finite.\n", Zy::kLogDebug));
  // The two valid blocks come first and the bad one is the coupling, so a single non-finite block
  // is enough to refuse all three.
  t.set(zero, zero, nan);
  EXPECT_TRUE(log.contains("ZyAddedMassTensor::set: The blocks must be finite.\n", Zy::kLogDebug));
  EXPECT_TRUE(t == before);
  // The lower-left block is not read, so whatever it holds is no reason to refuse.
  m[6 * 4 + 5] = 0.0;
  // Element (4, 1) is in the lower-left block, and its mirror (1, 4) is 0, so the accepted tensor
  // equals a default one.
  m[6 * 4 + 1] = std::numeric_limits<double>::quiet_NaN();
  t.set(m);
  EXPECT_TRUE(t == ZyAddedMassTensor());
}

}  // namespace
