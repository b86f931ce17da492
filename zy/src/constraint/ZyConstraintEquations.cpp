// The equations of a constraint: the rows of its low-level constraint, each of which can be
// relaxed into a spring (compliance, damping, loss and force bounds while relaxed), and the
// results of the last solve per row. Switching relaxation wakes the bodies; tuning a row wakes
// them only while it is relaxed.
#include <Zy/ZyConstraint>

#include "QelCheck.h"
#include "QeldBaseConstraint.h"

namespace Zy {

namespace {
constexpr const char* kScope = "ZyConstraint";
}  // namespace

// Gate for the row methods below: each passes its own __func__, so a refusal names the method that
// was called. usable comes first because the next line reads through mConstraint.
bool ZyConstraint::validEquation(int e, const char* method) const {
  if (!usable(method)) return false;
  // The smaller of the row capacity and the fixed maximum is the exclusive upper bound: with rows
  // = 6, e = 5 passes, while 6 and -1 are refused.
  const int rows = mConstraint->header.rowCapacity < kQeldConstraintMaxRows ? mConstraint->header.rowCapacity
                                                                              : kQeldConstraintMaxRows;
  if (e >= 0 && e < rows) return true;
  return QelRefuseIn(kScope, method, "equation %d is not in [0, %d) for constraint [%s].\n", e, rows, getName());
}

// Takes a row index; ZyContactGear::getConstraintEquationForce turns its equation into a row
// before calling this. A refused row gives 0.0, which looks the same as a row without force.
double ZyConstraint::getConstraintEquationForce(int e) const {
  return validEquation(e, __func__) ? QeldConstraintGetLambda(mConstraint, e) : 0.0;
}
int ZyConstraint::getConstraintEquationPivotCount(int e) const {
  return validEquation(e, __func__) ? QeldConstraintGetPivotCount(mConstraint, e) : 0;
}
int ZyConstraint::forceLimitReached(int e) const {
  return validEquation(e, __func__) ? QeldConstraintForceLimitReached(mConstraint, e) : 0;
}
int ZyConstraint::complianceOverride(int e) const {
  return validEquation(e, __func__) ? QeldConstraintComplianceOverride(mConstraint, e) : 0;
}

// Wakes the bodies even if the row was already in the requested state, since the old state is not
// compared.
void ZyConstraint::enableRelaxation(int e, bool enable) {
  if (!validEquation(e, __func__)) return;
  if (enable)
    QeldConstraintEnableRelaxation(mConstraint, e);
  else
    QeldConstraintDisableRelaxation(mConstraint, e);
  enableBodies();
}

bool ZyConstraint::getRelaxationEnabled(int e) const {
  return validEquation(e, __func__) && QeldConstraintIsConstraintRelaxed(mConstraint, e);
}

// The parameters go in before the switch, so enableRelaxation wakes the bodies with the new values
// in place. With enable false they are still handed over, and the row is then switched off.
void ZyConstraint::setRelaxationParameters(int e, double stiffness, double damping, double loss, bool enable) {
  if (!validEquation(e, __func__)) return;
  QeldConstraintRelaxConstraint(mConstraint, e, stiffness, damping, loss);
  enableRelaxation(e, enable);
  enableBodies();
}

void ZyConstraint::getRelaxationParameters(int e, double* stiffness, double* damping, double* loss,
                                           bool* enabled) const {
  // Outputs are cleared before the row is checked, so a refused row leaves zeros and false rather
  // than the caller's old values.
  for (double* out : {stiffness, damping, loss})
    if (out) *out = 0.0;
  if (enabled) *enabled = false;
  if (!validEquation(e, __func__)) return;
  QeldConstraintGetRelaxConstraint(mConstraint, e, stiffness, damping, loss);
  if (enabled) *enabled = QeldConstraintIsConstraintRelaxed(mConstraint, e) != 0;
}

// The value is handed on for an unrelaxed row too, without a wake-up; enableRelaxation wakes the
// bodies if the row is switched on later.
void ZyConstraint::setRelaxationStiffness(int e, double stiffness) {
  if (!validEquation(e, __func__)) return;
  QeldConstraintSetRelaxConstraintStiffness(mConstraint, e, stiffness);
  if (QeldConstraintIsConstraintRelaxed(mConstraint, e)) enableBodies();
}

void ZyConstraint::setRelaxationDamping(int e, double damping) {
  if (!validEquation(e, __func__)) return;
  QeldConstraintSetRelaxConstraintDamping(mConstraint, e, damping);
  if (QeldConstraintIsConstraintRelaxed(mConstraint, e)) enableBodies();
}

void ZyConstraint::setRelaxationLoss(int e, double loss) {
  if (!validEquation(e, __func__)) return;
  QeldConstraintSetRelaxConstraintLoss(mConstraint, e, loss);
  if (QeldConstraintIsConstraintRelaxed(mConstraint, e)) enableBodies();
}

// Both values go in under one row check and at most one wake-up.
void ZyConstraint::setRelaxationStiffnessAndDamping(int e, double stiffness, double damping) {
  if (!validEquation(e, __func__)) return;
  QeldConstraintSetRelaxConstraintStiffness(mConstraint, e, stiffness);
  QeldConstraintSetRelaxConstraintDamping(mConstraint, e, damping);
  if (QeldConstraintIsConstraintRelaxed(mConstraint, e)) enableBodies();
}

// Sets both bounds at once; to change one, read the other first with getRelaxationMinMaxForce.
void ZyConstraint::setRelaxationMinMaxForce(int e, double minimum, double maximum) {
  if (!validEquation(e, __func__)) return;
  QeldConstraintSetRelaxConstraintMinMaxForce(mConstraint, e, minimum, maximum);
  if (QeldConstraintIsConstraintRelaxed(mConstraint, e)) enableBodies();
}

// This getter and the next two do not look at whether the row is relaxed; getRelaxationEnabled
// tells that. 0.0 also stands for a refused row.
double ZyConstraint::getRelaxationStiffness(int e) const {
  return validEquation(e, __func__) ? QeldConstraintGetRelaxConstraintStiffness(mConstraint, e) : 0.0;
}
double ZyConstraint::getRelaxationDamping(int e) const {
  return validEquation(e, __func__) ? QeldConstraintGetRelaxConstraintDamping(mConstraint, e) : 0.0;
}
double ZyConstraint::getRelaxationLoss(int e) const {
  return validEquation(e, __func__) ? QeldConstraintGetRelaxConstraintLoss(mConstraint, e) : 0.0;
}
void ZyConstraint::getRelaxationMinMaxForce(int e, double* minimum, double* maximum) const {
  // Cleared ahead of the check for the same reason as in getRelaxationParameters.
  if (minimum) *minimum = 0.0;
  if (maximum) *maximum = 0.0;
  if (validEquation(e, __func__)) QeldConstraintGetRelaxConstraintMinMaxForce(mConstraint, e, minimum, maximum);
}

}  // namespace Zy
