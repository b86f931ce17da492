#include "QeldJointStiffness.h"

#include <cmath>

#include "QelCheck.h"
#include "QelMatrixProduct.h"
#include "QelScalar.h"
#include "QelVector3.h"
#include "QeldBaseConstraint.h"
#include "QeldBody.h"
#include "QeldConstraintKind.h"
#include "QeldJointKinds.h"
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

void QeldBodyAddJointTurnTorque(QeldBody* body, double h) {
  QEL_REFUSE_NULL(body, , "Body");
  QEL_REFUSE_IF(!std::isfinite(h), , "The time step must be finite.\n");
  _QeldsBody& s = body->solverBody;
  const double* w = s.angularVelocity;
  double t[3] = {0.0, 0.0, 0.0};
  // h·K_F·ω = h·((a·F)·ω − a·(F·ω)) per joint slot.
  forEachLever(body, [&](const double* a, double, const double* F) {
    const double aF = QelVector3Dot(a, F), Fw = QelVector3Dot(F, w);
    for (int e = 0; e < 3; ++e) t[e] += h * (aF * w[e] - a[e] * Fw);
  });
  if (!QelIsFinite3(t)) return;
  for (int e = 0; e < 3; ++e) s.torque[e] += t[e];
}
