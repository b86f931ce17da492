// Per-row relaxation (softness and force bounds that replace the defaults of a row) and the
// lock that solves a whole constraint as rigid.
#include <cmath>

#include "QelScalar.h"
#include "QeldBaseConstraintInternal.h"
#include "QeldJointKinds.h"
#include "QeldcJointRows.h"

using namespace QeldConstraintDetail;

// ---- Relaxation ----

void QeldConstraintRelaxConstraint(QeldBaseConstraint* c, int row, double stiffness, double damping, double loss) {
  if (!validRow(c, row, __func__)) return;
  // Zero gets its own message here; the next check catches negatives and NaN, since NaN fails
  // every ordered comparison.
  QEL_REFUSE_IF(stiffness == 0.0, , "A constraint can't be relaxed with zero stiffness.\n");
  QEL_REFUSE_IF(!(stiffness > 0.0) || std::isnan(damping) || std::isnan(loss), ,
                "Stiffness must be positive, damping and loss numbers.\n");
  // Infinite arguments end here, as does a stiffness so small that its reciprocal overflows, such
  // as 1e-310. The checks all come before the first store, so a refused call leaves the row as it
  // was.
  if (!finiteStiffness(stiffness, __func__) || !finiteNonNegative(damping, "Damping", __func__) ||
      !finiteNonNegative(loss, "Loss", __func__))
    return;
  QeldcConstraintHeader& h = c->header;
  h.relaxDamping[row] = damping;
  // Kept as the reciprocal: a stiffness of 200 is held as 0.005, and the getters convert it back.
  h.relaxCompliance[row] = QelComplianceFromStiffness(stiffness);
  h.relaxLoss[row] = loss;
  // The single-value setters below leave this flag alone, so changing a stiffness, damping or loss
  // there does not by itself mark the row as relaxed.
  h.relaxed[row] = 1;
}

// Any output may be null to skip it. A refused row writes none of them, and the values are read
// whether or not the row is marked relaxed.
void QeldConstraintGetRelaxConstraint(const QeldBaseConstraint* c, int row, double* stiffness, double* damping,
                                      double* loss) {
  if (!validRow(c, row, __func__)) return;
  const QeldcConstraintHeader& h = c->header;
  if (stiffness) *stiffness = QelStiffnessFromCompliance(h.relaxCompliance[row]);
  if (damping) *damping = h.relaxDamping[row];
  if (loss) *loss = h.relaxLoss[row];
}

void QeldConstraintSetRelaxConstraintStiffness(QeldBaseConstraint* c, int row, double stiffness) {
  if (!validRow(c, row, __func__)) return;
  QEL_REFUSE_IF(stiffness == 0.0, , "A constraint can't be relaxed with zero stiffness.\n");
  QEL_REFUSE_IF(!(stiffness > 0.0), , "Stiffness must be positive.\n");
  if (!finiteStiffness(stiffness, __func__)) return;
  c->header.relaxCompliance[row] = QelComplianceFromStiffness(stiffness);
}

void QeldConstraintSetRelaxConstraintDamping(QeldBaseConstraint* c, int row, double damping) {
  if (validRow(c, row, __func__) && finiteNonNegative(damping, "Damping", __func__))
    c->header.relaxDamping[row] = damping;
}

void QeldConstraintSetRelaxConstraintLoss(QeldBaseConstraint* c, int row, double loss) {
  if (validRow(c, row, __func__) && finiteNonNegative(loss, "Loss", __func__)) c->header.relaxLoss[row] = loss;
}

// ±DBL_MAX are open bounds.
void QeldConstraintSetRelaxConstraintMinMaxForce(QeldBaseConstraint* c, int row, double min, double max) {
  // Finiteness must be tested first: a NaN bound would pass the comparison below.
  if (!validRow(c, row, __func__) || !finiteValues(__func__, {min, max})) return;
  // Equal bounds are accepted. A reversed pair such as (5, -5) is refused rather than swapped,
  // unlike the motor and lock forces of a limit.
  QEL_REFUSE_IF(min > max, , "Minimum force %g is above maximum force %g.\n", min, max);
  c->header.lowerForce[row] = min;
  c->header.upperForce[row] = max;
}

double QeldConstraintGetRelaxConstraintStiffness(const QeldBaseConstraint* c, int row) {
  // The 0.0 of a refused row cannot be mistaken for a stiffness set here, because the setters
  // refuse zero.
  if (!validRow(c, row, __func__)) return 0.0;
  return QelStiffnessFromCompliance(c->header.relaxCompliance[row]);
}

double QeldConstraintGetRelaxConstraintDamping(const QeldBaseConstraint* c, int row) {
  return validRow(c, row, __func__) ? c->header.relaxDamping[row] : 0.0;
}

double QeldConstraintGetRelaxConstraintLoss(const QeldBaseConstraint* c, int row) {
  return validRow(c, row, __func__) ? c->header.relaxLoss[row] : 0.0;
}

void QeldConstraintGetRelaxConstraintMinMaxForce(const QeldBaseConstraint* c, int row, double* min, double* max) {
  if (!validRow(c, row, __func__)) return;
  if (min) *min = c->header.lowerForce[row];
  if (max) *max = c->header.upperForce[row];
}

// Marks the row with whatever compliance, damping and loss it already holds.
void QeldConstraintEnableRelaxation(QeldBaseConstraint* c, int row) {
  if (validRow(c, row, __func__)) c->header.relaxed[row] = 1;
}

// Clears only the flag; the stored values stay, so enabling the row again brings back the same
// softness.
void QeldConstraintDisableRelaxation(QeldBaseConstraint* c, int row) {
  if (validRow(c, row, __func__)) c->header.relaxed[row] = 0;
}

int QeldConstraintIsConstraintRelaxed(const QeldBaseConstraint* c, int row) {
  return validRow(c, row, __func__) && c->header.relaxed[row] ? 1 : 0;
}

// ---- Lock ----

// A lock needs more than five rows.
int QeldConstraintIsLockableConstraint(const QeldBaseConstraint* c) {
  QEL_REFUSE_NULL(c, 0, "Constraint");
  // Both conditions must hold: a lockable kind with a capacity of 5 gives 0, with 6 it gives 1.
  return QeldJointKindIsLockable(c->header.kind) && c->header.rowCapacity > 5 ? 1 : 0;
}

int QeldConstraintLockConstraint(QeldBaseConstraint* c) {
  QEL_REFUSE_NULL(c, 0, "Constraint");
  QEL_REFUSE_IF(!QeldConstraintIsLockableConstraint(c), 0, "%s not supported on this constraint\n", ownerName(c));
  // Swapping the row builder is the whole lock: kind, limits and relaxation values are untouched,
  // and locking twice changes nothing.
  c->addRows = QeldcAddLockJoint;
  return 1;
}

int QeldConstraintIsLockedConstraint(const QeldBaseConstraint* c) {
  QEL_REFUSE_NULL(c, 0, "Constraint");
  // No separate flag exists, so assigning another builder to addRows also ends the lock.
  return c->addRows == QeldcAddLockJoint ? 1 : 0;
}

// A locked constraint that is not lockable is reported and still unlocked. The kind's own
// builder comes back; a kind without one in the table stays locked, so that an enabled
// constraint always has rows to build.
void QeldConstraintUnlockConstraint(QeldBaseConstraint* c) {
  QEL_REFUSE_NULL(c, , "Constraint");
  // Leaving early keeps the current builder of an unlocked constraint from being replaced by the
  // table's.
  if (!QeldConstraintIsLockedConstraint(c)) return;
  if (!QeldConstraintIsLockableConstraint(c)) QelRefuse(__func__, "'%s' constraint is not lockable.\n", ownerName(c));
  // Locking does not save the builder it replaces, so the one to restore is looked up by kind.
  const QeldJointKindInfo* kind = QeldJointKindGetInfo(c->header.kind);
  if (kind && kind->addRows) c->addRows = kind->addRows;
}
