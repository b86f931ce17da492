// Rigid transforms: every composition against plain 4x4 products, the meaning of "a then b"
// on points, in-place views of plain arrays, orthonormalisation and the identity test.
#include <ZyMath/Matrix44T.h>
#include <ZyMath/ZyOBB.h>
#include <ZyMath/ZyTransform.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <functional>
#include <random>
#include <string>

namespace {

using Zy::ZyTransform;
using Mat = ZyMath::Matrix44T<double>;
using Vec = ZyMath::Vector3T<double>;
using Quat = ZyMath::QuaternionT<double>;

// Normalising four independent normal draws gives a rotation with no preferred direction. The
// order in which the constructor arguments draw from rng is left to the compiler, so a seed does
// not pin one transform on all platforms; the checks must hold for any rigid transform.
ZyTransform randomRigid(std::mt19937& rng) {
  std::normal_distribution<double> n(0.0, 1.0);
  std::uniform_real_distribution<double> u(-5.0, 5.0);
  Quat q(n(rng), n(rng), n(rng), n(rng));
  q.normalize();
  return ZyTransform(q, Vec(u(rng), u(rng), u(rng)));
}

// Both types keep their sixteen elements in the same order, translation in elements 12 to 14, so
// expectNear can compare them index by index.
Mat toMat(const ZyTransform& t) { return Mat(t.data()); }

// Uses the full 4x4 inverse, which assumes nothing about rigidity, so the reference does not lean
// on the shortcuts under test. The check is EXPECT_TRUE because the ASSERT macros return without a
// value and would not compile in a function that returns one.
Mat generalInverse(const Mat& m) {
  Mat r;
  EXPECT_TRUE(m.getInverse(r));
  return r;
}

// A tol of 0.0 is allowed and demands equal values, since EXPECT_NEAR passes when the difference
// is at most tol. A NaN on either side fails.
void expectNear(const Mat& expected, const ZyTransform& got, double tol, const std::string& what) {
  for (int i = 0; i < 16; ++i)
    EXPECT_NEAR(expected[i], got[i], tol) << what << ", element " << i;
}

// One row of the table below: apply runs the ZyTransform operation, expected forms the same
// product from plain matrices, and name labels a failure.
struct CompositionCase {
  const char* name;
  std::function<ZyTransform(const ZyTransform&, const ZyTransform&)> apply;
  std::function<Mat(const Mat&, const Mat&)> expected;
};

// The lambdas for in-place methods take a by value, because those methods overwrite their object
// and the loop passes the same a to the later rows. Random a and b do not commute in general, so a
// row that swapped the factors would fail.
const CompositionCase kCompositions[] = {
    {"compound(a, b) = a·b", [](const ZyTransform& a, const ZyTransform& b) { return ZyTransform().compound(a, b); },
     [](const Mat& a, const Mat& b) { return a * b; }},
    {"compoundInverseFirstThenSecond(a, b) = a⁻¹·b",
     [](const ZyTransform& a, const ZyTransform& b) { return ZyTransform().compoundInverseFirstThenSecond(a, b); },
     [](const Mat& a, const Mat& b) { return generalInverse(a) * b; }},
    {"compoundFirstThenInverseSecond(a, b) = a·b⁻¹",
     [](const ZyTransform& a, const ZyTransform& b) { return ZyTransform().compoundFirstThenInverseSecond(a, b); },
     [](const Mat& a, const Mat& b) { return a * generalInverse(b); }},
    {"a.postCompound(b) = a·b", [](ZyTransform a, const ZyTransform& b) { return a.postCompound(b); },
     [](const Mat& a, const Mat& b) { return a * b; }},
    {"a.postCompoundWithInverse(b) = a·b⁻¹", [](ZyTransform a, const ZyTransform& b) { return a.postCompoundWithInverse(b); },
     [](const Mat& a, const Mat& b) { return a * generalInverse(b); }},
    {"a.preCompound(b) = b·a", [](ZyTransform a, const ZyTransform& b) { return a.preCompound(b); },
     [](const Mat& a, const Mat& b) { return b * a; }},
    {"a.preCompoundWithInverse(b) = b⁻¹·a", [](ZyTransform a, const ZyTransform& b) { return a.preCompoundWithInverse(b); },
     [](const Mat& a, const Mat& b) { return generalInverse(b) * a; }},
    {"a * b = a·b", [](const ZyTransform& a, const ZyTransform& b) { return a * b; },
     [](const Mat& a, const Mat& b) { return a * b; }},
    {"a.inverse() = a⁻¹", [](const ZyTransform& a, const ZyTransform&) { return a.inverse(); },
     [](const Mat& a, const Mat&) { return generalInverse(a); }},
};

TEST(ZyTransform, CompositionsAgreeWithMatrixProducts) {
  std::mt19937 rng(7);
  for (int trial = 0; trial < 50; ++trial) {
    const ZyTransform a = randomRigid(rng), b = randomRigid(rng);
    for (const CompositionCase& c : kCompositions) {
      const ZyTransform got = c.apply(a, b);
      expectNear(c.expected(toMat(a), toMat(b)), got, 1e-12, c.name);
      // Agreement with the matrix product is not the only demand: the result must itself pass as a
      // rigid transform at the same tolerance.
      EXPECT_TRUE(got.isValid(1e-12)) << c.name;
    }
  }
}

// The output may be one of the inputs: out.compound(out, b) and out.compound(a, out).
TEST(ZyTransform, TwoArgumentCompositionsAllowAliasing) {
  using Op = ZyTransform& (ZyTransform::*)(const ZyTransform&, const ZyTransform&);
  // One loop can drive the three methods because they share the signature named by Op. A method
  // with another signature needs its own check, as the in-place ones have further down.
  const struct {
    const char* name;
    Op op;
  } ops[] = {{"compound", &ZyTransform::compound},
             {"compoundInverseFirstThenSecond", &ZyTransform::compoundInverseFirstThenSecond},
             {"compoundFirstThenInverseSecond", &ZyTransform::compoundFirstThenInverseSecond}};
  std::mt19937 rng(11);
  const ZyTransform a = randomRigid(rng), b = randomRigid(rng);
  for (const auto& o : ops) {
    // The reference result goes into an object that is neither input, so it cannot be disturbed by
    // overlapping reads and writes.
    ZyTransform expected;
    (expected.*o.op)(a, b);
    // Here the output is also the left operand. An implementation that stored an element before
    // its last read of the old value would differ from expected.
    ZyTransform first = a;
    (first.*o.op)(first, b);
    ZyTransform second = b;
    (second.*o.op)(a, second);
    // The tolerance is zero because aliasing must not change the arithmetic at all: the same
    // operands have to yield the same doubles.
    expectNear(toMat(expected), first, 0.0, std::string(o.name) + " into its first argument");
    expectNear(toMat(expected), second, 0.0, std::string(o.name) + " into its second argument");
  }
  // The in-place forms get the object as its own argument. The first must give a·a; the second
  // forms a⁻¹·a, which has to come out as the identity.
  ZyTransform self = a;
  self.postCompound(self);
  expectNear(toMat(a) * toMat(a), self, 1e-12, "postCompound with itself");
  self = a;
  self.preCompoundWithInverse(self);
  EXPECT_TRUE(self.isIdentity(1e-12)) << "preCompoundWithInverse with itself";
}

// "a then b": a child point p placed by a (relative to b's frame), then by b, lands at
// p·(a·b); compoundFirstThenInverseSecond expresses a world frame in another one.
TEST(ZyTransform, CompoundAppliesTheFirstTransformFirst) {
  std::mt19937 rng(3);
  const ZyTransform a = randomRigid(rng), b = randomRigid(rng);
  const Vec p(0.3, -1.2, 2.5);
  // With row vectors p·(a·b) equals (p·a)·b, so the left factor acts first. Swapping the operands
  // of compound would place p somewhere else.
  const Vec viaBoth = ZyTransform().compound(a, b).transformPoint(p);
  const Vec stepwise = b.transformPoint(a.transformPoint(p));
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(stepwise[i], viaBoth[i], 1e-12);

  // a relative to b, then placed by b again, gives a back.
  ZyTransform rel;
  rel.compoundFirstThenInverseSecond(a, b);
  expectNear(toMat(a), ZyTransform().compound(rel, b), 1e-12, "(a·b⁻¹)·b");
  // The displacement d from a to b: a then d is b.
  ZyTransform d;
  d.compoundInverseFirstThenSecond(a, b);
  expectNear(toMat(b), a * d, 1e-12, "a·(a⁻¹·b)");
}

TEST(ZyTransform, PointsAndVectorsMatchTheMatrix) {
  std::mt19937 rng(5);
  const ZyTransform t = randomRigid(rng);
  const Vec p(1.5, -0.25, 4.0);
  const Vec viaMatrix = toMat(t).transformPoint(p);
  const Vec viaTransform = t.transformPoint(p);
  const Vec back = t.inverseTransformPoint(viaTransform);
  // Vectors are turned but not moved, so this round trip checks the rotation and its transpose
  // without the translation.
  const Vec dir = t.inverseTransformVector(t.transformVector(p));
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(viaMatrix[i], viaTransform[i], 1e-12);
    EXPECT_NEAR(p[i], back[i], 1e-12);
    EXPECT_NEAR(p[i], dir[i], 1e-12);
  }
  // A rotation keeps lengths. If transformVector added the translation by mistake, the length
  // would in general change and this would fail.
  EXPECT_NEAR(t.transformVector(p).length(), p.length(), 1e-12);
}

TEST(ZyTransform, RotationAndTranslationAccessors) {
  ZyTransform t;
  // The three arguments become the rows of the rotation, that is, the images of the local x, y and
  // z axes.
  t.setRotation(Vec(0, 1, 0), Vec(-1, 0, 0), Vec(0, 0, 1));  // quarter turn about z
  t.setTranslation(1, 2, 3);
  EXPECT_EQ(Vec(0, 1, 0), t.getAxis(0));
  EXPECT_EQ(Vec(1, 2, 3), t.getTranslation());
  // The row index comes first and the translation is row 3, so t(3, 1) is its y component.
  EXPECT_EQ(2.0, t(3, 1));
  // The point picks out row 0, (0, 1, 0), and the translation (1, 2, 3) is added, which gives (1,
  // 3, 3).
  const Vec moved = t.transformPoint(Vec(1, 0, 0));  // local x axis = world y
  EXPECT_NEAR(1.0, moved.x(), 1e-15);
  EXPECT_NEAR(3.0, moved.y(), 1e-15);
  EXPECT_NEAR(3.0, moved.z(), 1e-15);

  const Quat q = t.toQuaternion();
  const Quat expected = Quat::fromAxisAngle(Vec(0, 0, 1), M_PI / 2);
  // q and -q stand for the same rotation, so toQuaternion may return either sign; only the
  // absolute value of the dot product is fixed.
  EXPECT_NEAR(1.0, std::fabs(q.dot(expected)), 1e-15);
  ZyTransform fromQ(q, t.getTranslation());
  expectNear(toMat(t), fromQ, 1e-15, "transform from its own quaternion");
}

// view() works on the caller's storage; the constructor and set() copy it.
TEST(ZyTransform, ViewsAndCopiesOfPlainArrays) {
  double body[16];
  ZyTransform::kIdentity.get(body);
  ZyTransform& seen = ZyTransform::view(body);
  seen.setTranslation(4, 5, 6);
  EXPECT_EQ(4.0, body[12]);
  EXPECT_EQ(6.0, body[14]);
  EXPECT_EQ(static_cast<void*>(body), static_cast<void*>(seen.data()));

  ZyTransform copy(body);
  // Changes the array after the copy was made. The copy must still hold 4, whereas a view would
  // now read -1.
  body[12] = -1;
  EXPECT_EQ(4.0, copy[12]);

  double m[4][4];
  copy.get(m);
  EXPECT_EQ(5.0, m[3][1]);
  const ZyTransform& constView = ZyTransform::view(static_cast<const double(*)[4]>(m));
  EXPECT_EQ(&m[0][0], constView.data());
  EXPECT_EQ(copy, ZyTransform(static_cast<const double(*)[4]>(m)));
  // Row 1 of the matrix form starts four doubles into the flat data, so both accessors look at the
  // same storage row by row.
  EXPECT_EQ(copy.data() + 4, copy.matrix()[1]);
}

TEST(ZyTransform, IdentityConstantsAndTolerance) {
  EXPECT_EQ(ZyTransform::kIdentity, ZyTransform::createIdentity());
  EXPECT_EQ(ZyTransform::kIdentity, ZyTransform());
  EXPECT_TRUE(ZyTransform::kIdentity.isIdentity());
  ZyTransform t;
  // The offset 5e-8 lies between the two tolerances tried, so it passes at 1e-7 and fails at 1e-8.
  t.setTranslation(0, 5e-8, 0);
  EXPECT_TRUE(t.isIdentity(1e-7));
  EXPECT_FALSE(t.isIdentity(1e-8));
  t = ZyTransform();
  t[5] = 1.0 + 1e-15;
  EXPECT_TRUE(t.isIdentity(1e-14));
  // Comparisons with NaN are false, so isIdentity must accept on "within tolerance" rather than
  // reject on "beyond tolerance". The wide tolerance of 1.0 leaves the NaN as the only cause of
  // failure.
  t[3] = std::nan("");
  EXPECT_FALSE(t.isIdentity(1.0));
}

TEST(ZyTransform, IsValidRejectsNonRigidMatrices) {
  std::mt19937 rng(13);
  ZyTransform t = randomRigid(rng);
  EXPECT_TRUE(t.isValid());
  ZyTransform mirrored = t;
  // Negating one row keeps the rows orthonormal but flips the sign of the determinant, so checking
  // lengths and dot products alone would let this pass.
  for (int c = 0; c < 3; ++c) mirrored(2, c) = -mirrored(2, c);
  EXPECT_FALSE(mirrored.isValid()) << "a reflection has orthonormal rows but determinant -1";
  ZyTransform scaled = t;
  // Elements 3 and 7 belong to the fourth column and keep their value; the nine rotation elements
  // grow by 1%, making each squared row length 1.0201.
  for (int i = 0; i < 11; ++i) scaled[i] *= (i % 4 == 3) ? 1.0 : 1.01;
  EXPECT_FALSE(scaled.isValid());
  ZyTransform column = t;
  // Element 7 is the fourth column of row 1, which has to be 0 in a rigid transform.
  column[7] = 0.5;
  EXPECT_FALSE(column.isValid());
  ZyTransform nan = t;
  nan[13] = std::nan("");
  EXPECT_FALSE(nan.isValid());
}

// Each kept axis keeps its direction; the result is a rotation.
TEST(ZyTransform, MakeOrthonormalKeepsTheChosenAxis) {
  std::mt19937 rng(17);
  std::uniform_real_distribution<double> noise(-0.05, 0.05);
  for (int kept = 0; kept < 3; ++kept) {
    ZyTransform t = randomRigid(rng);
    // Perturbs the nine rotation elements only. The fourth column stays exact, as isValid checks
    // it too.
    for (int i = 0; i < 11; ++i)
      if (i % 4 != 3) t[i] += noise(rng);
    // The direction has to be taken before makeOrthonormal overwrites the rows, and normalised
    // because the noise also changed the row's length.
    Vec keptDir = t.getAxis(kept);
    keptDir.normalize();
    const Vec translation = t.getTranslation();
    ASSERT_TRUE(t.makeOrthonormal(kept));
    EXPECT_TRUE(t.isValid(1e-12)) << "kept axis " << kept;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(keptDir[i], t.getAxis(kept)[i], 1e-15) << "kept axis " << kept;
    EXPECT_EQ(translation, t.getTranslation());
  }
}

TEST(ZyTransform, MakeOrthonormalHandlesDegenerateRows) {
  // Row 1 parallel to row 0: row 2 supplies the second direction.
  ZyTransform t;
  // Keeping row 0 gives (1, 0, 0), and row 2 gives (0, 0, 1). Row 1 must then be (0, 1, 0) for the
  // determinant to be +1.
  t.setRotation(Vec(2, 0, 0), Vec(3, 0, 0), Vec(0, 0, 5));
  ASSERT_TRUE(t.makeOrthonormal(0));
  EXPECT_TRUE(t.isValid(1e-15));
  EXPECT_EQ(Vec(1, 0, 0), t.getAxis(0));
  EXPECT_EQ(Vec(0, 0, 1), t.getAxis(2));

  // All rows parallel: any frame around the kept axis.
  t.setRotation(Vec(0, 0, 1), Vec(0, 0, 2), Vec(0, 0, -1));
  ASSERT_TRUE(t.makeOrthonormal(2));
  EXPECT_TRUE(t.isValid(1e-15));
  EXPECT_EQ(Vec(0, 0, -1), t.getAxis(2));

  // A zero kept row cannot be kept: identity rotation, false, translation untouched.
  t.setRotation(Vec(0, 0, 0), Vec(0, 1, 0), Vec(0, 0, 1));
  t.setTranslation(1, 2, 3);
  EXPECT_FALSE(t.makeOrthonormal(0));
  ZyTransform expected;
  expected.setTranslation(1, 2, 3);
  EXPECT_EQ(expected, t);
  // Axis indices run from 0 to 2, so 3 is refused.
  EXPECT_FALSE(t.makeOrthonormal(3));
}

TEST(ZyOBB, HoldsFullExtentsAndAFrame) {
  static_assert(offsetof(Zy::ZyOBB, transform) == 3 * sizeof(double), "extents first, then the frame");
  Zy::ZyOBB box(1, 2, 3, ZyTransform::kIdentity);
  Zy::ZyOBB same = box;
  EXPECT_EQ(box, same);
  // Equality is exact: even a shift of 1e-300 makes two boxes differ. Resetting same to box
  // afterwards lets the extents be tested on their own.
  same.transform.setTranslation(0, 0, 1e-300);
  EXPECT_NE(box, same);
  same = box;
  same.dims[2] = 3.0000001;
  EXPECT_NE(box, same);
}

}  // namespace
