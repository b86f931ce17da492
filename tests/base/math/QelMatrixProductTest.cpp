// Products of small dense blocks: strides, the row- and column-vector products, tensors in a
// rotated frame, the skew sandwich and the 6x6 block forms, on numbers checkable by hand.
#include "QelMatrixProduct.h"
#include "QelVector3.h"

#include <gtest/gtest.h>

namespace {

// M = rows (1, 2, 3), (4, 5, 6), (7, 8, 9) packed and as the tensor columns of a 3x4 block whose
// spare column holds a value no product may read.
const double kPacked[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
const double kBlock[12] = {1, 2, 3, 1e300, 4, 5, 6, 1e300, 7, 8, 9, 1e300};

// A quarter turn about z as a transform: the body x axis lies along world y (row 0), body y
// along world −x (row 1). The translation must not be read.
const double kQuarterTurnZ[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 7, 8, 9, 1};

void expectVector(const double* expected, const double* got) {
  for (int i = 0; i < 3; ++i) EXPECT_EQ(expected[i], got[i]) << "component " << i;
}

}  // namespace

TEST(QelMatrixProduct, MatrixTimesVectorAndVectorTimesMatrixHonourTheStride) {
  struct Case {
    const char* name;
    const double* M;
    int stride;
  };
  const Case cases[] = {{"packed", kPacked, 3}, {"3x4 block", kBlock, 4}};
  const double v[3] = {1, 0, -1};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double out[3];
    QelMatrix3MulVector(c.M, c.stride, v, out);  // rows minus third column
    const double column[3] = {1 - 3, 4 - 6, 7 - 9};
    expectVector(column, out);
    QelMatrix3TransposeMulVector(c.M, c.stride, v, out);  // first row minus third row
    const double row[3] = {1 - 7, 2 - 8, 3 - 9};
    expectVector(row, out);
  }
}

TEST(QelMatrixProduct, TensorOfATurnedFrameSwapsItsAxes) {
  // diag(1, 2, 3) in the body frame: the body x axis (1) now lies along world y.
  const double body[9] = {1, 0, 0, 0, 2, 0, 0, 0, 3};
  double world[12] = {};
  world[3] = world[7] = world[11] = -5;  // the spare column of a 3x4 block stays
  QelMatrix3RotateTensor(kQuarterTurnZ, body, 3, world, 4);
  const double expected[12] = {2, 0, 0, -5, 0, 1, 0, -5, 0, 0, 3, -5};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(expected[i], world[i]) << "entry " << i;

  // In place, off-diagonal terms too: ones = 1·1ᵀ becomes (Rᵀ1)(Rᵀ1)ᵀ with Rᵀ1 = (−1, 1, 1).
  double ones[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
  QelMatrix3RotateTensor(kQuarterTurnZ, ones, 3, ones, 3);
  const double turned[9] = {1, -1, -1, -1, 1, 1, -1, 1, 1};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(turned[i], ones[i]) << "entry " << i;
}

TEST(QelMatrixProduct, SkewSandwichIsTheDoubleCrossProduct) {
  // [l]×·I·[l]× = l·lᵀ − |l|²·I: for l = z, diag(−1, −1, 0).
  const double z[3] = {0, 0, 1};
  const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  double out[9];
  QelMatrix3SkewSandwich(z, identity, 3, out);
  const double expected[9] = {-1, 0, 0, 0, -1, 0, 0, 0, 0};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(expected[i], out[i]) << "entry " << i;

  // For any X, out·v = l × (X·(l × v)); X read through a 3x4 block.
  const double l[3] = {1, 2, 3};
  QelMatrix3SkewSandwich(l, kBlock, 4, out);
  const double axes[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (const double* v : axes) {
    double lv[3], Xlv[3], expectedColumn[3], column[3];
    QelVector3Cross(l, v, lv);
    QelMatrix3MulVector(kPacked, 3, lv, Xlv);
    QelVector3Cross(l, Xlv, expectedColumn);
    QelMatrix3MulVector(out, 3, v, column);
    expectVector(expectedColumn, column);
  }
}

TEST(QelMatrixProduct, CopyBetweenStridesKeepsTheSpareColumn) {
  double block[12];
  for (double& d : block) d = -1;
  QelMatrix3Copy(kPacked, 3, block, 4);
  const double expected[12] = {1, 2, 3, -1, 4, 5, 6, -1, 7, 8, 9, -1};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(expected[i], block[i]) << "entry " << i;
  double packed[9];
  QelMatrix3Copy(kBlock, 4, packed, 3);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(kPacked[i], packed[i]) << "entry " << i;
}

TEST(QelMatrixProduct, SixBySixBlocksTurnOneByOne) {
  // Blocks [[diag(1, 2, 3), ones], [0, diag(1, 2, 3)]], turned in place.
  double M[36] = {};
  for (int i = 0; i < 3; ++i) {
    M[6 * i + i] = M[6 * (3 + i) + 3 + i] = i + 1;
    for (int j = 0; j < 3; ++j) M[6 * i + 3 + j] = 1;
  }
  QelMatrix6x6RotateTensor(kQuarterTurnZ, M, M);
  const double diagonal[9] = {2, 0, 0, 0, 1, 0, 0, 0, 3};
  const double turnedOnes[9] = {1, -1, -1, -1, 1, 1, -1, 1, 1};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      EXPECT_EQ(diagonal[3 * i + j], M[6 * i + j]) << "upper left " << i << j;
      EXPECT_EQ(turnedOnes[3 * i + j], M[6 * i + 3 + j]) << "upper right " << i << j;
      EXPECT_EQ(0.0, M[6 * (3 + i) + j]) << "lower left " << i << j;
      EXPECT_EQ(diagonal[3 * i + j], M[6 * (3 + i) + 3 + j]) << "lower right " << i << j;
    }
}

TEST(QelMatrixProduct, SixBySixTimesAPairOfVectorsMayWriteOverItsInputs) {
  // M = [[2·I, I], [0, 2·I]]: (a, b) goes to (2a + b, 2b).
  double M[36] = {};
  for (int i = 0; i < 6; ++i) M[6 * i + i] = 2;
  for (int i = 0; i < 3; ++i) M[6 * i + 3 + i] = 1;
  double a[3] = {1, 2, 3}, b[3] = {4, 5, 6};
  QelMatrix6x6MulVectorPair(M, a, b, a, b);
  const double expectedA[3] = {6, 9, 12}, expectedB[3] = {8, 10, 12};
  expectVector(expectedA, a);
  expectVector(expectedB, b);
}
