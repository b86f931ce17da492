/*
 * Checks a class holding mass, centre of mass, inertia tensor and added-mass tensor: how two
 * distributions combine, what a copy carries, how tensors are repaired and which input is refused.
 * makeMass() builds the operands, and expectSameFields() compares two objects field by field, with
 * the tensors bit for bit. Expected results come from hand-worked numbers or from rotateTensor(),
 * which turns a tensor without using the class. The inertia ratio limit is static state shared by
 * the tests, so the test that changes it must put the old value back.
 */
#include <Zy/ZyMassProperties>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "support/LogCapture.h"
#include "support/RefusalTable.h"

namespace {

using Zy::ZyMassProperties;
using Zy::ZyTransform;
using Vector3 = ZyMath::Vector3T<double>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// 90° about z, exactly: x → y, y → −x.
ZyTransform quarterTurnZ(const Vector3& t = Vector3()) {
  // The axes are given as whole numbers rather than through an angle, so no rounded sine or cosine
  // enters the expected values.
  ZyTransform T;
  T.setRotation(Vector3(0, 1, 0), Vector3(-1, 0, 0), Vector3(0, 0, 1));
  T.setTranslation(t);
  return T;
}

ZyMassProperties makeMass(double m, const Vector3& com, const double I[3][3] = nullptr) {
  ZyMassProperties mp;
  mp.setMass(m);
  mp.setCOMPositionLocal(com.data());
  if (I) mp.setInertiaTensorLocal(I);
  return mp;
}

void expectTensorNear(const double A[3][3], const double B[3][3], double tol) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(A[i][j], B[i][j], tol) << "(" << i << ", " << j << ")";
}

// Rᵀ·D·R with R the rotation of T.
void rotateTensor(const double D[3][3], const ZyTransform& T, double out[3][3]) {
  // Takes a full D, not just three moments, and reads T by rows as axes. out is written while D is
  // still being read, so the two must be different arrays.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      out[i][j] = 0.0;
      for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) out[i][j] += T(a, i) * D[a][b] * T(b, j);
    }
}

// Leaves the reference frame out, so it can compare objects whatever they are bound to. The memcmp
// calls tell −0.0 from 0.0, which the comparison of the masses does not.
void expectSameFields(const ZyMassProperties& a, const ZyMassProperties& b) {
  EXPECT_EQ(a.getMass(), b.getMass());
  EXPECT_EQ(a.getCOMTransformLocal(), b.getCOMTransformLocal());
  double Ia[3][3], Ib[3][3];
  a.getInertiaTensorLocal(Ia);
  b.getInertiaTensorLocal(Ib);
  EXPECT_EQ(std::memcmp(Ia, Ib, sizeof(Ia)), 0);
  EXPECT_EQ(std::memcmp(a.getAddedMassTensor(), b.getAddedMassTensor(), 36 * sizeof(double)), 0);
  EXPECT_EQ(a.getHasAddedMassTensor(), b.getHasAddedMassTensor());
}

const double kZero3[3][3] = {};

// --- combination: numbers worked by hand from m = m1 + s·m2, c = (m1·p1 + s·m2·p2)/m and
// K = I1 + s·R_Tᵀ·I2·R_T + s·(m1·m2/m)·P(d), P(v) = |v|²·E − v·vᵀ, d = p2 − p1 ---

struct CombineCase {
  // One row of the table below: two bodies, the transform between them and the expected sum. An
  // empty {} for a tensor means zero, that is a point mass.
  const char* name;
  double m1;
  Vector3 p1;
  double I1[3][3];
  double m2;
  Vector3 p2;
  double I2[3][3];
  // Takes the second body's frame into the first's: p2 and I2 are given before it is applied,
  // while com and inertia are in the first body's frame.
  ZyTransform T;
  double mass;
  Vector3 com;
  double inertia[3][3];
};

TEST(ZyMassPropertiesCombine, AddsMassCentreAndParallelAxisInertia) {
  // In the first row c = 3·4/4 = 3 on y, the mass factor is 1·3/4, and P((0, 4, 0)) = diag(16, 0,
  // 16), which gives diag(12, 0, 12). In the last row both centres coincide, so d = 0 and the
  // tensors simply add.
  const CombineCase cases[] = {
      {"1 kg at the origin plus 3 kg at (0, 4, 0)", 1, Vector3(0, 0, 0), {}, 3, Vector3(0, 4, 0), {}, ZyTransform(), 4,
       Vector3(0, 3, 0), {{12, 0, 0}, {0, 0, 0}, {0, 0, 12}}},
      {"two unit masses 2 apart on x", 1, Vector3(0, 0, 0), {}, 1, Vector3(2, 0, 0), {}, ZyTransform(), 2,
       Vector3(1, 0, 0), {{0, 0, 0}, {0, 2, 0}, {0, 0, 2}}},
      // p2 = (1, 0, 0)·R + (0, 0, 5) = (0, 1, 5); I2 turns to diag(2, 1, 3); (1·1/2)·P((0, 1, 5)).
      {"through a quarter turn and a shift", 1, Vector3(0, 0, 0), {}, 1, Vector3(1, 0, 0),
       {{1, 0, 0}, {0, 2, 0}, {0, 0, 3}}, quarterTurnZ(Vector3(0, 0, 5)), 2, Vector3(0, 0.5, 2.5),
       {{15, 0, 0}, {0, 13.5, -2.5}, {0, -2.5, 3.5}}},
      {"own inertia off the centre is kept", 2, Vector3(1, 1, 1), {{1, 0.5, 0}, {0.5, 1, 0}, {0, 0, 1}}, 2,
       Vector3(1, 1, 1), {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, ZyTransform(), 4, Vector3(1, 1, 1),
       {{2, 0.5, 0}, {0.5, 2, 0}, {0, 0, 2}}},
  };
  for (const CombineCase& k : cases) {
    SCOPED_TRACE(k.name);
    ZyMassProperties a = makeMass(k.m1, k.p1, k.I1);
    const ZyMassProperties b = makeMass(k.m2, k.p2, k.I2);
    a.addMassProperties(b, k.T);
    EXPECT_DOUBLE_EQ(a.getMass(), k.mass);
    const Vector3 c = a.getCOMPositionLocal();
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(c[i], k.com[i], 1e-12);
    double I[3][3];
    a.getInertiaTensorLocal(I);
    expectTensorNear(I, k.inertia, 1e-12);
  }
}

TEST(ZyMassPropertiesCombine, SubtractingUndoesAddingExactly) {
  ZyMassProperties a = makeMass(1, Vector3(0, 0, 0));
  const ZyMassProperties b = makeMass(3, Vector3(0, 4, 0));
  a.addMassProperties(b, ZyTransform());
  // Here s = −1: the mass is 4 − 3 = 1, the centre (4·3 − 3·4)/1 = 0, and the inertia 12 −
  // (4·3/1)·1 = 0 about x and z. These numbers are exact in binary, so the test can ask for
  // equality.
  a.subtractMassProperties(b, ZyTransform());
  EXPECT_EQ(a.getMass(), 1.0);
  EXPECT_EQ(a.getCOMPositionLocal(), Vector3(0, 0, 0));
  double I[3][3];
  a.getInertiaTensorLocal(I);
  EXPECT_EQ(std::memcmp(I, kZero3, sizeof(I)), 0);
}

TEST(ZyMassPropertiesCombine, SubtractingAnEqualMassLeavesTheEmptyDistribution) {
  const double I[3][3] = {{1, 2, 3}, {2, 4, 5}, {3, 5, 6}};
  ZyMassProperties a = makeMass(2, Vector3(1, 2, 3), I);
  // Rows 0 to 2 are the axes and row 3 is the position. The turned axes are there so that the test
  // also sees the orientation go back to the default, not just the position.
  const double com[4][4] = {{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {1, 2, 3, 1}};
  a.setCOMTransformLocal(com);
  const ZyMassProperties b = makeMass(2, Vector3(-5, 0, 7), I);
  // The remaining mass is 0, so the centre, a quotient by that mass, has no value. The result is
  // the default state, even though the two centres differ.
  a -= b;
  EXPECT_EQ(a.getMass(), 0.0);
  EXPECT_EQ(a.getCOMTransformLocal(), ZyTransform());
  double out[3][3];
  a.getInertiaTensorLocal(out);
  EXPECT_EQ(std::memcmp(out, kZero3, sizeof(out)), 0);
}

TEST(ZyMassPropertiesCombine, ZeroMassChangesNothingButItsAddedMassIsAdded) {
  const double I[3][3] = {{1, 0, 0}, {0, 2, 0}, {0, 0, 3}};
  // The far centre and the nonzero inertia of b would both show in the result if a massless
  // operand were not skipped for the rigid part.
  ZyMassProperties a = makeMass(2, Vector3(1, 0, 0), I);
  ZyMassProperties b = makeMass(0, Vector3(100, 0, 0), I);
  double A[6][6] = {};
  for (int i = 0; i < 6; ++i) A[i][i] = i + 1.0;
  b.setAddedMassTensor(A);
  const ZyMassProperties before(a);
  a.addMassProperties(b, quarterTurnZ());
  EXPECT_EQ(a.getMass(), before.getMass());
  EXPECT_EQ(a.getCOMTransformLocal(), before.getCOMTransformLocal());
  double out[3][3];
  a.getInertiaTensorLocal(out);
  EXPECT_EQ(std::memcmp(out, I, sizeof(out)), 0);
  // Each 3x3 block turned by the quarter turn: diag(1, 2, 3) → diag(2, 1, 3), likewise (4, 5, 6).
  ASSERT_TRUE(a.getHasAddedMassTensor());
  // The turn swaps x and y within each block and leaves the blocks apart: 1 and 2 change places,
  // as do 4 and 5.
  const double expected[6] = {2, 1, 3, 5, 4, 6};
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) EXPECT_NEAR(a.getAddedMassTensor()[6 * i + j], i == j ? expected[i] : 0.0, 1e-15);
}

TEST(ZyMassPropertiesCombine, SameFrameOperatorsCombineWithoutAChangeOfFrame) {
  const double I[3][3] = {{1, 0, 0}, {0, 2, 0}, {0, 0, 3}};
  const ZyMassProperties b = makeMass(3, Vector3(0, 4, 1), I);
  // Both objects start from the same values and go through the same two steps, so a difference in
  // rounding between the two routes would already fail the bitwise tensor comparison.
  ZyMassProperties viaOperator = makeMass(1, Vector3(1, 0, 0), I), viaLocal(viaOperator);
  viaOperator += b;
  viaLocal.addMassPropertiesLocal(b);
  expectSameFields(viaOperator, viaLocal);
  viaOperator -= b;
  viaLocal.subtractMassProperties(b, ZyTransform());
  expectSameFields(viaOperator, viaLocal);
}

TEST(ZyMassPropertiesCombine, SelfCombinationAndSelfCopyAreLoggedAndChangeNothing) {
  const double I[3][3] = {{1, 0, 0}, {0, 2, 0}, {0, 0, 3}};
  ZyMassProperties a = makeMass(2, Vector3(1, 2, 3), I);
  const ZyMassProperties before(a);
  const struct {
    const char* message;
    // A plain function pointer is enough because the lambdas capture nothing; the object is passed
    // in, so one call can use it as both operands.
    void (*act)(ZyMassProperties&);
  } cases[] = {
      {"ZyMassProperties::addMassProperties: can't add self.\n",
       [](ZyMassProperties& m) { m.addMassProperties(m, ZyTransform()); }},
      {"ZyMassProperties::subtractMassProperties: can't subtract self.\n",
       [](ZyMassProperties& m) { m.subtractMassProperties(m, ZyTransform()); }},
      {"ZyMassProperties::operator+=: can't add self.\n", [](ZyMassProperties& m) { m += m; }},
      {"ZyMassProperties::operator-=: can't subtract self.\n", [](ZyMassProperties& m) { m -= m; }},
      {"ZyMassProperties::copy: can't copy from self.\n", [](ZyMassProperties& m) { m.copy(m); }},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.message);
    // A new capture for each case, so that the size of 1 counts the messages of this call alone.
    ZyTest::LogCapture log;
    k.act(a);
    EXPECT_TRUE(log.contains(k.message, Zy::kLogDebug));
    EXPECT_EQ(log.size(), 1u);
    expectSameFields(a, before);
  }
}

TEST(ZyMassPropertiesCombine, LocalAddOfItselfDoublesTheMass) {
  ZyMassProperties a = makeMass(2, Vector3(1, 2, 3));
  // Unlike the operators, this call accepts its own object: mass 2 + 2 = 4 and centre (2p + 2p)/4
  // = p. As both operands are the same storage, values must be read before they are overwritten.
  a.addMassPropertiesLocal(a);
  EXPECT_EQ(a.getMass(), 4.0);
  EXPECT_EQ(a.getCOMPositionLocal(), Vector3(1, 2, 3));
}

TEST(ZyMassPropertiesCombine, AResultThatWouldNotBeFiniteIsRefused) {
  // Each mass is finite and passes the setter, but their sum of 2e308 exceeds the largest double,
  // about 1.8e308. The check therefore has to be made on the result, before anything is stored.
  ZyMassProperties a = makeMass(1e308, Vector3(0, 0, 0));
  const ZyMassProperties b = makeMass(1e308, Vector3(1e300, 0, 0));
  const ZyMassProperties before(a);
  ZyTest::LogCapture log;
  a.addMassProperties(b, ZyTransform());
  EXPECT_TRUE(log.contains("ZyMassProperties::addMassProperties: The combined mass properties would not be finite.\n"));
  expectSameFields(a, before);
}

// --- copying and binding ---

TEST(ZyMassPropertiesCopy, AssignmentCopiesTheDistributionButNotTheBinding) {
  const double I[3][3] = {{1, 0, 0}, {0, 2, 0}, {0, 0, 3}};
  ZyMassProperties a = makeMass(2, Vector3(1, 2, 3), I);
  double A[6][6] = {};
  A[0][5] = -0.0;  // the flag reads bits: −0.0 is set
  a.setAddedMassTensor(A);
  EXPECT_TRUE(a.getHasAddedMassTensor());
  ZyMassProperties b;
  EXPECT_TRUE(b.getHasIdentityReferenceFrame());
  b = a;
  expectSameFields(a, b);
  ZyMassProperties c;
  c.copy(a);
  expectSameFields(a, c);
  const ZyMassProperties d(a);
  // Copy construction is looked at separately from assignment: the new object reports the same
  // reference frame as its source.
  EXPECT_EQ(d.getReferenceFrame(), a.getReferenceFrame());
}

// --- added-mass tensor ---

TEST(ZyMassPropertiesAddedMass, SetMirrorsTheUpperTriangleAndTracksTheFlag) {
  ZyMassProperties mp;
  double A[6][6];
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) A[i][j] = j >= i ? 10 * i + j : -1.0;
  mp.setAddedMassTensor(A);
  EXPECT_TRUE(mp.getHasAddedMassTensor());
  double out[6][6];
  mp.getAddedMassTensor(out);
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) EXPECT_EQ(out[i][j], 10 * std::min(i, j) + std::max(i, j));
  double zero[6][6] = {};
  // Setting a zero tensor is how the flag is cleared again; it is worked out anew on each set and
  // does not stay on.
  mp.setAddedMassTensor(zero);
  EXPECT_FALSE(mp.getHasAddedMassTensor());
}

TEST(ZyMassPropertiesAddedMass, ValidityIsInvertibilityOfTheTotalMassMatrix) {
  const double unit[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  // The matrix tested has the mass on its first three diagonal entries and the inertia in the
  // lower block, plus the added mass. With cancel the first entry is 1 − 1 = 0, which leaves an
  // empty row and no inverse.
  double none[6][6] = {}, linear[6][6] = {}, cancel[6][6] = {};
  for (int i = 0; i < 3; ++i) linear[i][i] = 1.0;
  cancel[0][0] = -1.0;  // takes away the whole mass along x
  const struct {
    const char* name;
    double mass;
    const double (*inertia)[3];
    const double (*added)[6];
    bool valid;
  } cases[] = {
      {"plain rigid body", 1, unit, none, true},
      {"no mass at all", 0, kZero3, none, false},
      {"massless but for the added mass", 0, unit, linear, true},
      {"added mass cancelling the mass", 1, unit, cancel, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(ZyMassProperties::addedMassTensorValid(k.mass, k.inertia, k.added), k.valid);
  }
}

// --- validation ---

TEST(ZyMassPropertiesValidation, RepairRaisesSmallMomentsThenEnforcesTheTriangleInequality) {
  // The floor is 0.01 of the largest moment: 10 gives 0.1 and 5 gives 0.05. A moment above the sum
  // of the other two is then lowered to the larger of them, so 10 > 1 + 0.1 becomes 1. The order
  // matters, since the sum uses the raised value.
  const struct {
    const char* name;
    double in[3];
    bool changed;
    double out[3];
  } cases[] = {
      {"floor, then 10 > 1.1 drops to 1", {0.001, 10, 1}, true, {0.1, 1, 1}},
      {"floor, then 5 > 1.05 drops to 1", {5, 0.01, 1}, true, {1, 0.05, 1}},
      {"already acceptable", {2, 3, 4}, false, {2, 3, 4}},
  };
  // The same moments in turned axes: the repair works on the principal moments and keeps the axes.
  const ZyTransform turn(ZyTransform::Quaternion::fromAxisAngle(Vector3(1, 2, 3), 0.7), Vector3());
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    double I[3][3] = {{k.in[0], 0, 0}, {0, k.in[1], 0}, {0, 0, k.in[2]}};
    // True means that the tensor was changed, the opposite sense to
    // ZyInertiaTensor::makePhysical(). This static form works in place on the caller's array.
    EXPECT_EQ(ZyMassProperties::makeValidInertiaTensor(I), k.changed);
    const double expected[3][3] = {{k.out[0], 0, 0}, {0, k.out[1], 0}, {0, 0, k.out[2]}};
    EXPECT_EQ(std::memcmp(I, expected, sizeof(I)), 0);

    double in[3][3] = {{k.in[0], 0, 0}, {0, k.in[1], 0}, {0, 0, k.in[2]}}, turned[3][3], turnedOut[3][3];
    rotateTensor(in, turn, turned);
    rotateTensor(expected, turn, turnedOut);
    ZyMassProperties mp = makeMass(1, Vector3(), turned);
    EXPECT_EQ(mp.makeValidInertiaTensor(), k.changed);
    double out[3][3];
    mp.getInertiaTensorLocal(out);
    // The eigen-solve stops once the root of its squared off-diagonal is at most 0.001 (absolute)
    // and keeps that residual, so the repaired tensor is near the exact one by that much.
    expectTensorNear(out, turnedOut, 1e-3);
    if (!k.changed) {
      // An acceptable tensor must keep its very bits; writing back the product of the eigen-solve
      // would alter them by rounding.
      EXPECT_EQ(std::memcmp(out, turned, sizeof(out)), 0);
    }
  }
}

TEST(ZyMassPropertiesValidation, RatioLimitTakesOnlyValuesBetweenZeroAndOne) {
  // The limit is shared by all objects, and the repair test's floors of 0.1 and 0.05 depend on it.
  // The checks below are EXPECTs, which do not leave the function, so the restoring call at the
  // end is reached.
  const double old = ZyMassProperties::getInertiaRatioLimit();
  for (double r : {0.0, 1.0, -0.5, 2.0, kNaN, kInf}) {
    ZyMassProperties::setInertiaRatioLimit(r);
    EXPECT_EQ(ZyMassProperties::getInertiaRatioLimit(), old) << r;
  }
  ZyMassProperties::setInertiaRatioLimit(0.5);
  EXPECT_EQ(ZyMassProperties::getInertiaRatioLimit(), 0.5);
  // The floor is now 0.5·1, so 0.4 rises to 0.5. The triangle step then has nothing to do, as 1 ≤
  // 1 + 0.5.
  double I[3][3] = {{1, 0, 0}, {0, 0.4, 0}, {0, 0, 1}};
  EXPECT_TRUE(ZyMassProperties::makeValidInertiaTensor(I));
  EXPECT_EQ(I[1][1], 0.5);
  ZyMassProperties::setInertiaRatioLimit(old);
}

// --- principal frame (identity reference frame) ---

TEST(ZyMassPropertiesPrincipal, IsotropicTensorComesBackUnchangedWithTheReferenceAxes) {
  // Three equal diagonal entries are enough to be treated as isotropic here. The off-diagonal
  // elements come back in moments as given, so a caller cannot assume that the result is diagonal.
  const double I[3][3] = {{1, 0.2, 0.1}, {0.2, 1, 0.3}, {0.1, 0.3, 1}};
  const ZyMassProperties mp = makeMass(1, Vector3(1, 2, 3), I);
  double moments[3][3], frame[4][4];
  mp.getOrthogonalInertiaTensor(moments, frame);
  EXPECT_EQ(std::memcmp(moments, I, sizeof(I)), 0);
  ZyTransform expected;
  expected.setTranslation(1, 2, 3);
  EXPECT_EQ(ZyTransform(frame), expected);
}

TEST(ZyMassPropertiesPrincipal, FrameRowsAreEigenvectorsRebuildingTheTensor) {
  // Rᵀ·diag(1, 2, 3)·R for a turn about a skew axis.
  const ZyTransform turn(ZyTransform::Quaternion::fromAxisAngle(Vector3(1, 2, 3), 0.7), Vector3());
  const double D[3][3] = {{1, 0, 0}, {0, 2, 0}, {0, 0, 3}};
  double I[3][3];
  rotateTensor(D, turn, I);
  const ZyMassProperties sum = makeMass(1, Vector3(), I);
  ZyTransform frame;
  double moments[3][3];
  sum.getOrthogonalInertiaTensor(moments, &frame);
  EXPECT_TRUE(frame.isValid(1e-12));
  // frameᵀ·moments·frame = I, the residual off-diagonal moments included.
  double rebuilt[3][3] = {};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) rebuilt[i][j] += frame(a, i) * moments[a][b] * frame(b, j);
  expectTensorNear(rebuilt, I, 1e-12);
  // Without a preferred order the moments may come back in any sequence, hence the sort before
  // comparing with 1, 2, 3.
  double diag[3] = {moments[0][0], moments[1][1], moments[2][2]};
  std::sort(diag, diag + 3);
  // A residual off-diagonal of up to 0.001 shifts a moment by about its square over the gap to the
  // next one, 0.001²/1 = 1e-6.
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(diag[k], k + 1.0, 1e-6);
  EXPECT_EQ(frame.getTranslation(), Vector3());
}

// --- world frame of a free-standing object ---

TEST(ZyMassPropertiesWorld, AbsoluteQueriesOfTheIdentityFrameAreTheLocalValues) {
  const double I[3][3] = {{1, 0.25, 0}, {0.75, 2, 0}, {0, 0, 3}};
  ZyMassProperties mp = makeMass(1, Vector3(1, 2, 3), I);
  EXPECT_EQ(mp.getCOMPositionAbsolute(), Vector3(1, 2, 3));
  const double p[3] = {4, 5, 6};
  mp.setCOMPositionAbsolute(p);
  EXPECT_EQ(mp.getCOMPositionLocal(), Vector3(4, 5, 6));
  double out[3][3];
  // The absolute query averages each off-diagonal pair, (0.25 + 0.75)/2 = 0.5. These fractions are
  // exact in binary, so the bytes can be compared.
  mp.getInertiaTensorAbsolute(out);
  const double symmetric[3][3] = {{1, 0.5, 0}, {0.5, 2, 0}, {0, 0, 3}};
  EXPECT_EQ(std::memcmp(out, symmetric, sizeof(out)), 0);
}

// --- refused values ---

TEST(ZyMassPropertiesRefusal, ValuesWithoutMeaningLeaveTheOldState) {
  // The element 1e300 is finite by itself but overflows when scaled by 1e10, which gives the case
  // of a finite scale with a result that is not.
  const double I[3][3] = {{1e300, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  ZyMassProperties mp = makeMass(2, Vector3(1, 2, 3), I);
  static const double nanTensor[3][3] = {{1, 0, 0}, {0, kNaN, 0}, {0, 0, 1}};
  static const double nanPoint[3] = {kNaN, 0, 0};
  static const double infPoint[3] = {0, kInf, 0};
  static const double nanMatrix[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {kNaN, 0, 0, 1}};
  static double nanAdded[6][6] = {};
  // The entry lies above the diagonal because the setter takes its values from that half.
  nanAdded[2][4] = kNaN;
  auto mass = [&] { return mp.getMass(); };
  auto inertia = [&] {
    double out[3][3];
    mp.getInertiaTensorLocal(out);
    // Both entries are read since nanTensor has its NaN in the second one and a bad scale would
    // show in the first; either would carry into the sum.
    return out[0][0] + out[1][1];
  };
  // Adds x and y because the bad points differ in place: nanPoint has its NaN in x and infPoint
  // its infinity in y.
  auto com = [&] { return mp.getCOMPositionLocal()[0] + mp.getCOMPositionLocal()[1]; };
  auto added = [&] { return static_cast<double>(mp.getHasAddedMassTensor()); };
  const ZyTest::Refusal cases[] = {
      {"ZyMassProperties::setMass: The mass must be finite.\n", [&] { mp.setMass(kNaN); }, mass},
      {"ZyMassProperties::setMass: The mass must be finite.\n", [&] { mp.setMass(-kInf); }, mass},
      {"ZyMassProperties::setInertiaTensorLocal: The tensor must be finite.\n",
       [&] { mp.setInertiaTensorLocal(nanTensor); }, inertia},
      {"ZyMassProperties::scaleInertiaTensor: The scale must be finite.\n", [&] { mp.scaleInertiaTensor(kInf); },
       inertia},
      {"ZyMassProperties::scaleInertiaTensor: The scaled tensor would not be finite.\n",
       [&] { mp.scaleInertiaTensor(1e10); }, inertia},
      {"ZyMassProperties::setCOMPositionLocal: The position must be finite.\n",
       [&] { mp.setCOMPositionLocal(nanPoint); }, com},
      {"ZyMassProperties::setCOMPositionAbsolute: The position must be finite.\n",
       [&] { mp.setCOMPositionAbsolute(infPoint); }, com},
      {"ZyMassProperties::setCOMTransformLocal: The transform must be finite.\n",
       [&] { mp.setCOMTransformLocal(nanMatrix); }, com},
      {"ZyMassProperties::setAddedMassTensor: The tensor must be finite.\n", [&] { mp.setAddedMassTensor(nanAdded); },
       added},
      {"ZyMassProperties::makeValidInertiaTensor: The tensor must be finite.\n",
       [&] {
         // The repair writes into its argument, so it gets a copy of the constant tensor. mp takes
         // no part in this static call, and the probe only confirms that it stays as it was.
         double copy[3][3];
         std::memcpy(copy, nanTensor, sizeof(copy));
         ZyMassProperties::makeValidInertiaTensor(copy);
       },
       inertia},
  };
  ZyTest::expectRefused(cases, &mp, sizeof(mp));
}

}  // namespace
