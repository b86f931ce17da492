// Per-row relaxation (softness and force bounds that replace the defaults of a row) and the
// lock that solves a whole constraint as rigid.
#include <cfloat>
#include <cmath>

#include "QeldBaseConstraintInternal.h"

using namespace QeldConstraintDetail;

namespace {

// Stiffness k is stored as compliance 1/k; the largest double is rigid.
double complianceOf(double stiffness) { return stiffness == DBL_MAX ? 0.0 : 1.0 / stiffness; }
double stiffnessOf(double compliance) { return compliance == 0.0 ? DBL_MAX : 1.0 / compliance; }

// The builder of each kind; kinds 17, 21, 25, 26 and 30 have none and stay locked.
QeldcAddRowsFn kindBuilder(int kind) {
  const QeldcAddRowsFn builders[32] = {
      QeldcAddBSJoint,        QeldcAddHinge,         QeldcAddPrismatic,   QeldcAddCarWheel2,
      QeldcAddWheelConstraint, QeldcAddContact,      QeldcAddFixedPath,   QeldcAddRPROJoint,
      QeldcAddUniversal,      QeldcAddHomokinetic,   QeldcAddLinear1,     QeldcAddLinear2,
      QeldcAddLinear3,        QeldcAddAngular3,      QeldcAddSpring,      QeldcAddConeLimit,
      QeldcAddGearRatio,      nullptr,               QeldcAddScrewJoint,  QeldcAddWinchJoint,
      QeldcAddDoubleWinchJoint, nullptr,             QeldcAddCylindrical, QeldcAddDistance,
      QeldcAddDoubleHinge,    nullptr,               nullptr,             QeldcAddA1P3Joint,
      QeldcAddA2P3Joint,      QeldcAddMotorJoint,    nullptr,             QeldcAddGenericConstraint,
  };
  return kind >= 0 && kind < 32 ? builders[kind] : nullptr;
}

}  // namespace

// ---- Relaxation ----

void QeldConstraintRelaxConstraint(QeldBaseConstraint* c, int row, double stiffness, double damping, double loss) {
  if (!validRow(c, row, "QeldConstraintRelaxConstraint")) return;
  if (stiffness == 0.0) {
    Zy::LogDebug("QeldConstraintRelaxConstraint: A constraint can't be relaxed with zero stiffness.\n");
    return;
  }
  if (!(stiffness > 0.0) || std::isnan(damping) || std::isnan(loss)) {
    Zy::LogDebug("QeldConstraintRelaxConstraint: Stiffness must be positive, damping and loss numbers.\n");
    return;
  }
  QeldcConstraintHeader& h = c->header;
  h.relaxDamping[row] = damping;
  h.relaxCompliance[row] = complianceOf(stiffness);
  h.relaxLoss[row] = loss;
  h.relaxed[row] = 1;
}

void QeldConstraintGetRelaxConstraint(const QeldBaseConstraint* c, int row, double* stiffness, double* damping,
                                      double* loss) {
  if (!validRow(c, row, "QeldConstraintGetRelaxConstraint")) return;
  const QeldcConstraintHeader& h = c->header;
  if (stiffness) *stiffness = stiffnessOf(h.relaxCompliance[row]);
  if (damping) *damping = h.relaxDamping[row];
  if (loss) *loss = h.relaxLoss[row];
}

void QeldConstraintSetRelaxConstraintStiffness(QeldBaseConstraint* c, int row, double stiffness) {
  if (!validRow(c, row, "QeldConstraintSetRelaxConstraintStiffness")) return;
  if (stiffness == 0.0) {
    Zy::LogDebug("QeldConstraintSetRelaxConstraintStiffness: A constraint can't be relaxed with zero stiffness.\n");
    return;
  }
  if (!(stiffness > 0.0)) {
    Zy::LogDebug("QeldConstraintSetRelaxConstraintStiffness: Stiffness must be positive.\n");
    return;
  }
  c->header.relaxCompliance[row] = complianceOf(stiffness);
}

void QeldConstraintSetRelaxConstraintDamping(QeldBaseConstraint* c, int row, double damping) {
  if (validRow(c, row, "QeldConstraintSetRelaxConstraintDamping")) c->header.relaxDamping[row] = damping;
}

void QeldConstraintSetRelaxConstraintLoss(QeldBaseConstraint* c, int row, double loss) {
  if (validRow(c, row, "QeldConstraintSetRelaxConstraintLoss")) c->header.relaxLoss[row] = loss;
}

void QeldConstraintSetRelaxConstraintMinMaxForce(QeldBaseConstraint* c, int row, double min, double max) {
  if (!validRow(c, row, "QeldConstraintSetRelaxConstraintMinMaxForce")) return;
  c->header.lowerForce[row] = min;
  c->header.upperForce[row] = max;
}

double QeldConstraintGetRelaxConstraintStiffness(const QeldBaseConstraint* c, int row) {
  if (!validRow(c, row, "QeldConstraintGetRelaxConstraintStiffness")) return 0.0;
  return stiffnessOf(c->header.relaxCompliance[row]);
}

double QeldConstraintGetRelaxConstraintDamping(const QeldBaseConstraint* c, int row) {
  return validRow(c, row, "QeldConstraintGetRelaxConstraintDamping") ? c->header.relaxDamping[row] : 0.0;
}

double QeldConstraintGetRelaxConstraintLoss(const QeldBaseConstraint* c, int row) {
  return validRow(c, row, "QeldConstraintGetRelaxConstraintLoss") ? c->header.relaxLoss[row] : 0.0;
}

void QeldConstraintGetRelaxConstraintMinMaxForce(const QeldBaseConstraint* c, int row, double* min, double* max) {
  if (!validRow(c, row, "QeldConstraintGetRelaxConstraintMinMaxForce")) return;
  if (min) *min = c->header.lowerForce[row];
  if (max) *max = c->header.upperForce[row];
}

void QeldConstraintEnableRelaxation(QeldBaseConstraint* c, int row) {
  if (validRow(c, row, "QeldConstraintEnableRelaxation")) c->header.relaxed[row] = 1;
}

void QeldConstraintDisableRelaxation(QeldBaseConstraint* c, int row) {
  if (validRow(c, row, "QeldConstraintDisableRelaxation")) c->header.relaxed[row] = 0;
}

int QeldConstraintIsConstraintRelaxed(const QeldBaseConstraint* c, int row) {
  return validRow(c, row, "QeldConstraintIsConstraintRelaxed") && c->header.relaxed[row] ? 1 : 0;
}

// ---- Lock ----

int QeldConstraintIsLockableConstraint(const QeldBaseConstraint* c) {
  if (!validConstraint(c, "QeldConstraintIsLockableConstraint")) return 0;
  const int kind = c->header.kind;
  const bool lockableKind = (kind >= 0 && kind <= 20) || kind == 22 || kind == 23 || kind == 24 ||
                            (kind >= 27 && kind <= 29);
  return lockableKind && c->header.rowCapacity > 5 ? 1 : 0;
}

int QeldConstraintLockConstraint(QeldBaseConstraint* c) {
  if (!validConstraint(c, "QeldConstraintLockConstraint")) return 0;
  if (!QeldConstraintIsLockableConstraint(c)) {
    Zy::LogDebug("QeldConstraintLockConstraint: %s not supported on this constraint\n", ownerName(c));
    return 0;
  }
  if (!QeldcAddLockJoint) {
    Zy::LogDebug("QeldConstraintLockConstraint: No lock row builder.\n");
    return 0;
  }
  c->addRows = QeldcAddLockJoint;
  return 1;
}

int QeldConstraintIsLockedConstraint(const QeldBaseConstraint* c) {
  if (!validConstraint(c, "QeldConstraintIsLockedConstraint")) return 0;
  return c->addRows && c->addRows == QeldcAddLockJoint ? 1 : 0;
}

void QeldConstraintUnlockConstraint(QeldBaseConstraint* c) {
  if (!QeldConstraintIsLockedConstraint(c)) return;
  if (!QeldConstraintIsLockableConstraint(c))
    Zy::LogDebug("QeldConstraintUnlockConstraint: '%s' constraint is not lockable.\n", ownerName(c));
  if (QeldcAddRowsFn builder = kindBuilder(c->header.kind)) c->addRows = builder;
}
