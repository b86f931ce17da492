// The row kernels on a two-body partition whose numbers are checked by hand, and the small
// matrix helpers of the solvers (the 3x3 products and the cross-product matrix).
#include <QelMatrixProduct.h>
#include <QeldConstraintKind.h>
#include <QeldsSolverInternal.h>
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>

#include "support/LogCapture.h"
#include "support/SolverTestSupport.h"

using SolverTest::kGravity;
using SolverTest::Problem;
using SolverTest::TestRow;

namespace {

// Body 0: 2 kg, unit cube (I = m/6 on the diagonal, so Iw^-1 = 3). Body 1: 4 kg, cube of side 2
// (I = 4 m/6, Iw^-1 = 0.375). Constraint 0: one row on body 0. Constraint 1: two rows, on both.
void twoBodies(Problem& p) {
  p.addBox(2.0, 1, 1, 1);
  p.addBox(4.0, 2, 2, 2);
  TestRow a;
  a.J = {{0, 0, 1, 1, 0, 0}};
  TestRow b, c;
  b.J = {{1, 0, 0, 0, 0, 0}, {-1, 0, 0, 0, 2, 0}};
  c.J = {{0, 1, 0, 0, 0, 1}, {0, -1, 0, 0, 0, -1}};
  p.add({kQeldKindGenericConstraint, {0}, {a}});
  p.add({kQeldKindGenericConstraint, {0, 1}, {b, c}});
  p.pack();
}

}  // namespace

TEST(QeldsJacobianKernels, MassWeightedRowsAreJTimesTheInverseMass) {
  Problem p;
  twoBodies(p);
  const QeldsConstraints* R = p.rows;
  ASSERT_EQ(R->blockCount, 3);
  const double expected[3][2][6] = {
      {{0, 0, 0.5, 3, 0, 0}},                                  // J/2 linear, 3 J angular
      {{0.5, 0, 0, 0, 0, 0}, {0, 0.5, 0, 0, 0, 3}},            // body 0 rows of constraint 1
      {{-0.25, 0, 0, 0, 0.75, 0}, {0, -0.25, 0, 0, 0, -0.375}}};  // body 1: /4 and 0.375
  for (int b = 0; b < 3; ++b) {
    EXPECT_EQ(R->blockG[b] - R->G, R->blockJ[b] - R->J) << "block " << b;
    for (int r = 0; r < R->blockRows[b]; ++r)
      for (int k = 0; k < 6; ++k) EXPECT_NEAR(R->blockG[b][6 * r + k], expected[b][r][k], 1e-12) << b << r << k;
  }
}

// An added-mass record stands in for the diagonal inverse, unless the partition asks for none.
TEST(QeldsJacobianKernels, AddedMassUsesTheStabilisedSixBySixInverse) {
  Problem p;
  p.addBox(2.0, 1, 1, 1);
  TestRow a;
  a.J = {{1, 2, 3, 4, 5, 6}};
  p.add({kQeldKindGenericConstraint, {0}, {a}});
  p.pack();
  QeldsAddedMass added{};
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) added.Sinv[i][j] = i == j ? 1.0 + i : (i + j == 5 ? 0.5 : 0.0);
  p.bodies[0].addedMass = &added;
  jacobian_mass_mm(p.rows, p.pointers.data(), false);
  const double* g = p.rows->blockG[0];
  const double j[6] = {1, 2, 3, 4, 5, 6};
  for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(g[i], (1.0 + i) * j[i] + 0.5 * j[5 - i]) << i;
  jacobian_mass_mm(p.rows, p.pointers.data(), true);
  EXPECT_DOUBLE_EQ(g[0], 0.5);  // 1 / 2 kg
  EXPECT_DOUBLE_EQ(g[3], 12.0);  // 3 x 4
  p.bodies[0].addedMass = nullptr;
}

// The stepper's right-hand side term: y = beta y + alpha G v, with v read at a byte offset.
TEST(QeldsJacobianKernels, BodyVectorProductReadsTheVectorAtItsOffset) {
  Problem p;
  twoBodies(p);
  // rhs after pack = -G f, f = gravity: row 0 = -(0.5)(-2 g) = g; rows 1, 2 have no z part.
  EXPECT_NEAR(p.rows->rhs[0], kGravity, 1e-12);
  EXPECT_EQ(p.rows->rhs[1], 0.0);
  EXPECT_EQ(p.rows->rhs[2], 0.0);

  for (int i = 0; i < 2; ++i) {
    p.bodies[i].linearMomentum[0] = 1.0 + i;  // (1, 0, 0 | 0, 0, 0) and (2, ...)
    p.bodies[i].angularMomentum[2] = 10.0 * (i + 1);
    p.bodies[i].linearMomentum[3] = p.bodies[i].angularMomentum[3] = 1e300;  // spare slots unread
  }
  double y[3] = {1, 1, 1};
  jacobian_with_body_vector_mv(2.0, p.rows, p.rows->blockJ, offsetof(_QeldsBody, linearMomentum), 1.0, y);
  EXPECT_DOUBLE_EQ(y[0], 1.0);                             // J . v = 0 for row 0
  EXPECT_DOUBLE_EQ(y[1], 1.0 + 2.0 * (1.0 - 2.0));         // 1 x 1 + (-1) x 2
  EXPECT_DOUBLE_EQ(y[2], 1.0 + 2.0 * (10.0 - 20.0));       // angular z parts

  ZyTest::LogCapture log;
  jacobian_with_body_vector_mv(1.0, p.rows, p.rows->blockJ, sizeof(_QeldsBody), 1.0, y);
  EXPECT_TRUE(log.contains("jacobian_with_body_vector_mv: offset " + std::to_string(sizeof(_QeldsBody)) +
                           " does not hold a body vector of eight doubles.\n"));
  jacobian_with_body_vector_mv(std::nan(""), p.rows, p.rows->blockJ, 0, 1.0, y);
  EXPECT_TRUE(log.contains("jacobian_with_body_vector_mv: alpha and beta must be finite.\n"));
  EXPECT_DOUBLE_EQ(y[1], -1.0);  // refused calls wrote nothing
}

TEST(QeldsJacobianKernels, ConstraintForcesAreJTransposeLambdaAndComeOffAgain) {
  Problem p;
  twoBodies(p);
  p.rows->lambda[0] = 2.0;
  p.rows->lambda[1] = 3.0;
  p.rows->lambda[2] = -1.0;
  for (int i = 0; i < 2; ++i) {
    p.bodies[i].constraintForce[0] = 0.25;
    p.bodies[i].constraintTorque[1] = -0.5;
  }
  jacobian_get_forces(p.rows, 1.0);
  // Body 0: 2 (0,0,1 | 1,0,0) + 3 (1,0,0 | 0) - (0,1,0 | 0,0,1).
  const double F0[3] = {0.25 + 3.0, -1.0, 2.0}, T0[3] = {2.0, -0.5, -1.0};
  // Body 1: 3 (-1,0,0 | 0,2,0) - (0,-1,0 | 0,0,-1).
  const double F1[3] = {0.25 - 3.0, 1.0, 0.0}, T1[3] = {0.0, -0.5 + 6.0, 1.0};
  for (int k = 0; k < 3; ++k) {
    EXPECT_DOUBLE_EQ(p.bodies[0].constraintForce[k], F0[k]);
    EXPECT_DOUBLE_EQ(p.bodies[0].constraintTorque[k], T0[k]);
    EXPECT_DOUBLE_EQ(p.bodies[1].constraintForce[k], F1[k]);
    EXPECT_DOUBLE_EQ(p.bodies[1].constraintTorque[k], T1[k]);
  }
  EXPECT_DOUBLE_EQ(p.rows->blockForce[8 * 2 + 5], 6.0);  // block 2's torque y
  jacobian_get_forces(p.rows, -1.0);
  for (int i = 0; i < 2; ++i) {
    EXPECT_DOUBLE_EQ(p.bodies[i].constraintForce[0], 0.25);
    EXPECT_DOUBLE_EQ(p.bodies[i].constraintForce[1], 0.0);
    EXPECT_DOUBLE_EQ(p.bodies[i].constraintTorque[1], -0.5);
    EXPECT_DOUBLE_EQ(p.bodies[i].constraintTorque[2], 0.0);
  }
}

// With lambda = (2, 3, -1) the body sums are F0 = (3, -1, 2 | 2, 0, -1), F1 = (-3, 1, 0 | 0, 6, 1),
// so A lambda = (7, 6.75, -4.125) and, without softness, w = A lambda - rhs = (6, 6, -4). Row 0 in
// [0, inf) at 2 has error min(6, 2) = 2, free row 1 its w = 6, row 2 at the lower end of [-1, 1]
// min(4, 2) = 2 from its upper side: the error is sqrt(44), as get_residual_error gives it.
TEST(QeldsJacobianKernels, ResidualFromBodyForcesIsALambdaMinusRhsWithItsError) {
  Problem p;
  twoBodies(p);
  QeldsConstraints* R = p.rows;
  const double lambda[3] = {2.0, 3.0, -1.0}, rhs[3] = {1.0, 0.75, -0.125};
  const double lo[3] = {0.0, -DBL_MAX, -1.0}, hi[3] = {DBL_MAX, DBL_MAX, 1.0};
  for (int r = 0; r < 3; ++r) {
    R->lambda[r] = lambda[r], R->rhs[r] = rhs[r], R->epsilon[r] = 0.0;
    R->lower[r] = lo[r], R->upper[r] = hi[r];
  }
  double bodyForce[16], w[3] = {9, 9, 9};
  QeldsSumBodyForces(R, bodyForce);
  const double error = QeldsResidualFromBodyForces(R, 3, bodyForce, w);
  EXPECT_DOUBLE_EQ(w[0], 6.0);
  EXPECT_DOUBLE_EQ(w[1], 6.0);
  EXPECT_DOUBLE_EQ(w[2], -4.0);
  EXPECT_DOUBLE_EQ(error, std::sqrt(44.0));
  EXPECT_EQ(error, get_residual_error(3, R->lambda, R->lower, R->upper, R->indexState, w, 0.0));
  // Rows from n on are left out of the error, not out of w.
  EXPECT_DOUBLE_EQ(QeldsResidualFromBodyForces(R, 2, bodyForce, w), std::sqrt(40.0));
  EXPECT_DOUBLE_EQ(w[2], -4.0);
}

TEST(QeldsJacobianKernels, RowDiagonals) {
  Problem p;
  twoBodies(p);
  double out[3] = {9, 9, 9};
  jacobian_row_g_inv_mass_gt(p.rows, out);  // the diagonal of J M^-1 J^T
  EXPECT_DOUBLE_EQ(out[0], 0.5 + 3.0);
  EXPECT_DOUBLE_EQ(out[1], 0.5 + 0.25 + 4 * 0.375);
  EXPECT_DOUBLE_EQ(out[2], 0.5 + 3.0 + 0.25 + 0.375);
  jacobian_row_g_inv_mass_sq_gt(p.rows, out);
  EXPECT_DOUBLE_EQ(out[0], 0.25 + 9.0);
  EXPECT_DOUBLE_EQ(out[1], 0.25 + 0.0625 + 0.5625);
  const double v[12] = {1, 2, 3, 4, 5, 6, 10, 20, 30, 40, 50, 60};
  jacobian_row_g_body_v_gt(p.rows, v, out);
  EXPECT_DOUBLE_EQ(out[0], 3.0 + 4.0);            // J^2 = (0,0,1,1,0,0) on body 0
  EXPECT_DOUBLE_EQ(out[1], 1.0 + 10.0 + 4 * 50);  // body 0 x; body 1 x and 2^2 angular y
  EXPECT_DOUBLE_EQ(out[2], 2.0 + 6.0 + 20.0 + 60.0);
}

TEST(QeldsJacobianKernels, MassMatrixTimesBodyVector) {
  // Two bodies: m = 2, I = diag(1, 2, 3); m = 5, I with one coupling term.
  const double M[24] = {1, 0, 0, 2, 0, 2, 0, 0, 0, 0, 3, 0, 4, 1, 0, 5, 1, 4, 0, 0, 0, 0, 4, 0};
  const double x[16] = {1, 2, 3, 1e300, 1, 1, 1, 1e300, 1, 0, 0, 1e300, 1, 0, 0, 1e300};
  double y[16];
  for (double& v : y) v = -7.0;
  mass_matrix_mv(2, 2.0, M, x, 0.0, y);  // beta 0: y overwritten
  const double expected[16] = {4, 8, 12, -7, 2, 4, 6, -7, 10, 0, 0, -7, 8, 2, 0, -7};
  for (int i = 0; i < 16; ++i) EXPECT_DOUBLE_EQ(y[i], expected[i]) << i;
  mass_matrix_mv(2, 1.0, M, x, 0.5, y);
  EXPECT_DOUBLE_EQ(y[0], 2.0 + 2.0);
  EXPECT_DOUBLE_EQ(y[13], 1.0 + 1.0);
}

TEST(QeldsJacobianKernels, NullStoresAndArraysAreRefused) {
  ZyTest::LogCapture log;
  jacobian_mass_mm(nullptr, nullptr, false);
  jacobian_get_forces(nullptr, 1.0);
  double out[1];
  jacobian_row_g_inv_mass_gt(nullptr, out);
  mass_matrix_mv(-1, 1.0, nullptr, nullptr, 0.0, nullptr);
  EXPECT_TRUE(log.contains("jacobian_mass_mm: Row store is null.\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains("jacobian_get_forces: Row store is null.\n"));
  EXPECT_TRUE(log.contains("jacobian_row_g_inv_mass_gt: Row store is null.\n"));
  EXPECT_TRUE(log.contains("mass_matrix_mv: body count -1 is negative.\n"));
  Problem p;
  twoBodies(p);
  log.clear();
  jacobian_get_forces(p.rows, std::nan(""));
  EXPECT_TRUE(log.contains("jacobian_get_forces: scale must be finite.\n"));
  EXPECT_EQ(p.bodies[0].constraintForce[0], 0.0);
}

// A = rows (1, 2, 3), (4, 5, 6), (7, 8, 10) and B = rows (2, 0, 1), (1, 3, 0), (0, 1, 4), stored
// as 3x4 blocks so that the stride is not 3.
TEST(QelMatrix3x3Products, AllFourTransposeFormsAndTheDispatch) {
  const double A[12] = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 10, 0};
  const double B[12] = {2, 0, 1, 0, 1, 3, 0, 0, 0, 1, 4, 0};
  auto ref = [&](bool ta, bool tb, int r, int c) {
    double s = 0.0;
    for (int k = 0; k < 3; ++k) s += (ta ? A[4 * k + r] : A[4 * r + k]) * (tb ? B[4 * c + k] : B[4 * k + c]);
    return s;
  };
  struct Case {
    void (*fn)(double, const double*, unsigned long, const double*, unsigned long, double, double*, unsigned long);
    transp ta, tb;
  };
  const Case cases[] = {{QelMatrix3x3_mmNN, QelAsIs, QelAsIs},
                        {QelMatrix3x3_mmNT, QelAsIs, QelTransposed},
                        {QelMatrix3x3_mmTN, QelTransposed, QelAsIs},
                        {QelMatrix3x3_mmTT, QelTransposed, QelTransposed}};
  for (const Case& c : cases) {
    const bool ta = c.ta == QelTransposed, tb = c.tb == QelTransposed;
    SCOPED_TRACE(testing::Message() << "transposed " << ta << tb);
    double C[9], D[9];
    for (double& v : C) v = std::nan("");  // beta 0 does not read C
    c.fn(2.0, A, 4, B, 4, 0.0, C, 3);
    for (int i = 0; i < 9; ++i) D[i] = 1.0;
    QelMatrix3x3_mm(c.ta, c.tb, -1.0, A, 4, B, 4, 3.0, D, 3);
    for (int r = 0; r < 3; ++r)
      for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(C[3 * r + k], 2.0 * ref(ta, tb, r, k));
        EXPECT_EQ(D[3 * r + k], 3.0 - ref(ta, tb, r, k));
      }
  }
  // In place: C = A B with C = A.
  double X[9] = {1, 2, 3, 4, 5, 6, 7, 8, 10};
  QelMatrix3x3_mmNN(1.0, X, 3, B, 4, 0.0, X, 3);
  EXPECT_EQ(X[0], ref(false, false, 0, 0));
  EXPECT_EQ(X[8], ref(false, false, 2, 2));

  ZyTest::LogCapture log;
  double E[9] = {5};
  QelMatrix3x3_mm(static_cast<transp>(2), QelAsIs, 1.0, A, 4, B, 4, 0.0, E, 3);
  EXPECT_TRUE(log.contains("QelMatrix3x3_mm: transp values 2 and 1 must each be 0 or 1.\n", Zy::kLogDebug));
  EXPECT_EQ(E[0], 5.0);
}

TEST(QelMatrix3x3Products, HatMatrixTimesUIsTheCrossProduct) {
  const double v[3] = {1.5, -2, 3}, u[3] = {0.5, 4, -1};
  double H[12];
  H[3] = H[7] = H[11] = 99;  // row stride 4: the fourth slot of each row stays
  make_hat_matrix(H, 4, v);
  double Hu[3];
  QelMatrix3MulVector(H, 4, u, Hu);
  const double cross[3] = {v[1] * u[2] - v[2] * u[1], v[2] * u[0] - v[0] * u[2], v[0] * u[1] - v[1] * u[0]};
  for (int k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(Hu[k], cross[k]);
  EXPECT_EQ(H[3], 99.0);
  EXPECT_EQ(H[7], 99.0);
  EXPECT_EQ(H[11], 99.0);
}
