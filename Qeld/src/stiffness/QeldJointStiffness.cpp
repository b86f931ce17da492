#include "QeldJointStiffness.h"

#include <algorithm>
#include <cmath>

#include "QelCheck.h"
#include "QelMatrixProduct.h"
#include "QelScalar.h"
#include "QelVector3.h"
#include "QeldBaseConstraint.h"
#include "QeldBody.h"
#include "QeldConstraintKind.h"
#include "QeldJointKinds.h"
#include "QeldcLeverTurn.h"
#include "QeldsBody.h"

namespace {

// An attachment point closer than this (squared) to its centre of mass has no lever.
constexpr double kLeverFloor = 1e-14;

bool countsForStiffness(const QeldBaseConstraint* c) {
  return c->header.kind == kQeldKindBSJoint && QeldConstraintIsEnabled(c) && !c->merged &&
         QeldJointGetLinearAxisReferenceSlot(&c->header) < 0;
}

// Calls visit(a, aa, F) for every counted joint slot of the body with a lever: a the world
// lever, aa = |a|², F the force of the joint's last solve on the body.
template <class Visit>
void forEachLever(const QeldBody* body, Visit visit) {
  const _QeldsBody& s = body->solverBody;
  for (const cNode* n = body->constraints; n; n = n->next) {
    const QeldBaseConstraint* c = n->constraint;
    if (!countsForStiffness(c)) continue;
    for (int i = 0; i < 2; ++i) {
      if (c->bodies[i] != body) continue;
      // The lever turns with the body: the attachment point of the centre-of-mass frame, rotated.
      const double* local = c->header.frames[i] + 12;
      const double aa = QelVector3Dot(local, local);
      if (aa < kLeverFloor) continue;
      double a[3];
      QelMatrix3TransposeMulVector(s.comTransform, 4, local, a);
      visit(a, aa, c->forces[i]);
    }
  }
}

}  // namespace

void QeldBodyUpdateJointStiffness(QeldBody* body) {
  QEL_REFUSE_NULL(body, , "Body");
  _QeldsBody& s = body->solverBody;
  double K[3][3] = {};
  bool any = false;
  forEachLever(body, [&](const double* a, double aa, const double* F) {
    // k (I − â âᵀ), k = a·F of the pulled joint.
    const double k = QelVector3Dot(a, F);
    if (!(k > 0.0)) return;
    for (int r = 0; r < 3; ++r)
      for (int q = 0; q < 3; ++q) K[r][q] += k * ((r == q ? 1.0 : 0.0) - a[r] * a[q] / aa);
    any = true;
  });
  for (int r = 0; r < 3 && any; ++r)
    for (int q = 0; q < 3; ++q) any = any && std::isfinite(K[r][q]);
  for (int r = 0; r < 3; ++r) {
    for (int q = 0; q < 3; ++q) s.jointStiffness[r][q] = any ? K[r][q] : 0.0;
    s.jointStiffness[r][3] = 0.0;
  }
  if (any)
    s.flags |= QELDS_BODY_JOINT_STIFFNESS;
  else
    s.flags &= ~QELDS_BODY_JOINT_STIFFNESS;
}

namespace {

// The eigenvalues of the symmetric 3×3 matrix A (row stride `stride`), from the roots of its
// characteristic polynomial in trigonometric form; out[0] ≤ out[1] ≤ out[2].
void symmetricEigenvalues(const double* A, int stride, double* out) {
  auto at = [&](int r, int c) { return A[stride * r + c]; };
  const double p1 = at(0, 1) * at(0, 1) + at(0, 2) * at(0, 2) + at(1, 2) * at(1, 2);
  const double q = (at(0, 0) + at(1, 1) + at(2, 2)) / 3.0;
  const double d[3] = {at(0, 0) - q, at(1, 1) - q, at(2, 2) - q};
  const double p2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2] + 2.0 * p1;
  if (!(p2 > 0.0)) {
    out[0] = out[1] = out[2] = q;
    return;
  }
  const double p = std::sqrt(p2 / 6.0);
  // det((A − q·I)/p) / 2, clamped to the cosine's range against rounding.
  const double b00 = d[0] / p, b11 = d[1] / p, b22 = d[2] / p;
  const double b01 = at(0, 1) / p, b02 = at(0, 2) / p, b12 = at(1, 2) / p;
  const double det = b00 * (b11 * b22 - b12 * b12) - b01 * (b01 * b22 - b12 * b02) + b02 * (b01 * b12 - b11 * b02);
  const double r = std::clamp(0.5 * det, -1.0, 1.0);
  const double phi = std::acos(r) / 3.0;
  constexpr double kThird = 2.0943951023931954923;  // 2π/3
  out[2] = q + 2.0 * p * std::cos(phi);
  out[0] = q + 2.0 * p * std::cos(phi + kThird);
  out[1] = 3.0 * q - out[0] - out[2];
}

}  // namespace

bool QeldBodyGateJointStiffness(QeldBody* body, double h) {
  QEL_REFUSE_NULL(body, false, "Body");
  QEL_REFUSE_IF(!(h > 0.0) || !std::isfinite(h), false, "The time step must be finite and positive.\n");
  _QeldsBody& s = body->solverBody;
  if (!(s.flags & QELDS_BODY_JOINT_STIFFNESS)) return false;
  // λ_max(I⁻¹·K) as the eigenvalue of L⁻¹·K_b·L⁻ᵀ, K_b = C·K·Cᵀ the stiffness on the centre-of-mass
  // axes (the rows of C, as the levers turn with QelMatrix3TransposeMulVector), I_b = L·Lᵀ.
  const double* C = s.comTransform;
  double CK[3][3], Kb[3][3];
  for (int r = 0; r < 3; ++r)
    for (int q = 0; q < 3; ++q) {
      CK[r][q] = 0.0;
      for (int e = 0; e < 3; ++e) CK[r][q] += C[4 * r + e] * s.jointStiffness[e][q];
    }
  for (int r = 0; r < 3; ++r)
    for (int q = 0; q < 3; ++q) {
      Kb[r][q] = 0.0;
      for (int e = 0; e < 3; ++e) Kb[r][q] += CK[r][e] * C[4 * q + e];
    }
  double L[3][3] = {};
  for (int r = 0; r < 3; ++r)
    for (int q = 0; q <= r; ++q) {
      double sum = s.bodyInertia[r][q];
      for (int e = 0; e < q; ++e) sum -= L[r][e] * L[q][e];
      if (r == q) {
        if (!(sum > 0.0) || !std::isfinite(sum)) return true;  // no inertia to compare with
        L[r][r] = std::sqrt(sum);
      } else {
        L[r][q] = sum / L[q][q];
      }
    }
  // X = L⁻¹·K_b by forward substitution, then S = L⁻¹·Xᵀ (K_b symmetric).
  double X[3][3], S[3][4];
  for (int q = 0; q < 3; ++q)
    for (int r = 0; r < 3; ++r) {
      double sum = Kb[r][q];
      for (int e = 0; e < r; ++e) sum -= L[r][e] * X[e][q];
      X[r][q] = sum / L[r][r];
    }
  for (int q = 0; q < 3; ++q)
    for (int r = 0; r < 3; ++r) {
      double sum = X[q][r];
      for (int e = 0; e < r; ++e) sum -= L[r][e] * S[e][q];
      S[r][q] = sum / L[r][r];
    }
  for (int r = 0; r < 3; ++r)
    for (int q = 0; q < r; ++q) S[r][q] = S[q][r] = 0.5 * (S[r][q] + S[q][r]);
  double lambda[3];
  symmetricEigenvalues(&S[0][0], 4, lambda);
  if (!std::isfinite(lambda[2])) return true;
  if (h * h * lambda[2] > kQeldJointStiffnessGate) return true;
  for (int r = 0; r < 3; ++r)
    for (int q = 0; q < 3; ++q) s.jointStiffness[r][q] = 0.0;
  s.flags &= ~QELDS_BODY_JOINT_STIFFNESS;
  return false;
}

void QeldBodyAddJointTurnTorque(QeldBody* body, double h) {
  QEL_REFUSE_NULL(body, , "Body");
  QEL_REFUSE_IF(!std::isfinite(h), , "The time step must be finite.\n");
  _QeldsBody& s = body->solverBody;
  double theta[3];
  for (int e = 0; e < 3; ++e) theta[e] = h * s.angularVelocity[e];
  double t[3] = {0.0, 0.0, 0.0};
  // a × F̃ − J_lᵀ·(R·a × F̃) per joint slot, F̃ = R·F.
  forEachLever(body, [&](const double* a, double, const double* F) {
    const QeldcLeverTurn force = QeldcTurnLever(theta, F);
    const QeldcLeverTurn lever = QeldcTurnLever(theta, a);
    double start[3], turned[3], rows[3];
    QelVector3Cross(a, force.turned, start);
    QelVector3Cross(lever.turned, force.turned, turned);
    QeldcLeverTurnLeftJacobianTransposed(lever, turned, rows);
    for (int e = 0; e < 3; ++e) t[e] += start[e] - rows[e];
  });
  if (!QelIsFinite3(t)) return;
  for (int e = 0; e < 3; ++e) s.torque[e] += t[e];
}
