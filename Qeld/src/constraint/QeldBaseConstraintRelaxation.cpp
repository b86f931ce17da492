// Per-row relaxation (softness and force bounds that replace the defaults of a row) and the
// lock that solves a whole constraint as rigid.
#include <cmath>

#include "QelScalar.h"
#include "QeldBaseConstraintInternal.h"

using namespace QeldConstraintDetail;

namespace {

// The kinds whose rows the lock may replace. Kinds 16, 18, 19, 20 and 29 are in the set but
// are created with too few rows to be locked; 17 is in it although no record carries it.
constexpr QeldConstraintKind kLockableKinds[] = {
    kQeldKindBSJoint,        kQeldKindHinge,         kQeldKindPrismatic,      kQeldKindCarWheel2,
    kQeldKindWheelConstraint, kQeldKindContact,      kQeldKindFixedPath,      kQeldKindRPROJoint,
    kQeldKindUniversal,      kQeldKindHomokinetic,   kQeldKindLinear1,        kQeldKindLinear2,
    kQeldKindLinear3,        kQeldKindAngular3,      kQeldKindSpring,         kQeldKindConeLimit,
    kQeldKindGearRatio,      kQeldKindUnused17,      kQeldKindScrewJoint,     kQeldKindWinchJoint,
    kQeldKindDoubleWinchJoint, kQeldKindCylindrical, kQeldKindDistance,       kQeldKindDoubleHinge,
    kQeldKindA1P3Joint,      kQeldKindA2P3Joint,     kQeldKindMotorJoint,
};

bool lockableKind(int kind) {
  for (QeldConstraintKind k : kLockableKinds)
    if (kind == k) return true;
  return false;
}

// The builder of each kind; the kinds without one stay locked.
QeldcAddRowsFn kindBuilder(int kind) {
  switch (kind) {
    case kQeldKindBSJoint: return QeldcAddBSJoint;
    case kQeldKindHinge: return QeldcAddHinge;
    case kQeldKindPrismatic: return QeldcAddPrismatic;
    case kQeldKindCarWheel2: return QeldcAddCarWheel2;
    case kQeldKindWheelConstraint: return QeldcAddWheelConstraint;
    case kQeldKindContact: return QeldcAddContact;
    case kQeldKindFixedPath: return QeldcAddFixedPath;
    case kQeldKindRPROJoint: return QeldcAddRPROJoint;
    case kQeldKindUniversal: return QeldcAddUniversal;
    case kQeldKindHomokinetic: return QeldcAddHomokinetic;
    case kQeldKindLinear1: return QeldcAddLinear1;
    case kQeldKindLinear2: return QeldcAddLinear2;
    case kQeldKindLinear3: return QeldcAddLinear3;
    case kQeldKindAngular3: return QeldcAddAngular3;
    case kQeldKindSpring: return QeldcAddSpring;
    case kQeldKindConeLimit: return QeldcAddConeLimit;
    case kQeldKindGearRatio: return QeldcAddGearRatio;
    case kQeldKindScrewJoint: return QeldcAddScrewJoint;
    case kQeldKindWinchJoint: return QeldcAddWinchJoint;
    case kQeldKindDoubleWinchJoint: return QeldcAddDoubleWinchJoint;
    case kQeldKindCylindrical: return QeldcAddCylindrical;
    case kQeldKindDistance: return QeldcAddDistance;
    case kQeldKindDoubleHinge: return QeldcAddDoubleHinge;
    case kQeldKindA1P3Joint: return QeldcAddA1P3Joint;
    case kQeldKindA2P3Joint: return QeldcAddA2P3Joint;
    case kQeldKindMotorJoint: return QeldcAddMotorJoint;
    case kQeldKindGenericConstraint: return QeldcAddGenericConstraint;
    default: return nullptr;  // 17, 21, 25, 26, 30 and no kind at all
  }
}

}  // namespace

// ---- Relaxation ----

namespace {

// A relaxation stiffness is positive and finite, and so is its compliance (a subnormal k would
// give an infinite one); DBL_MAX is rigid.
bool validStiffness(double stiffness, const char* function) {
  if (!finiteValues(function, {stiffness})) return false;
  if (QelComplianceIsFinite(stiffness)) return true;
  return QelRefuse(function, "The stiffness is too small to give a finite compliance.\n");
}

}  // namespace

void QeldConstraintRelaxConstraint(QeldBaseConstraint* c, int row, double stiffness, double damping, double loss) {
  if (!validRow(c, row, __func__)) return;
  QEL_REFUSE_IF(stiffness == 0.0, , "A constraint can't be relaxed with zero stiffness.\n");
  QEL_REFUSE_IF(!(stiffness > 0.0) || std::isnan(damping) || std::isnan(loss), ,
                "Stiffness must be positive, damping and loss numbers.\n");
  if (!validStiffness(stiffness, __func__) || !finiteNonNegative(damping, "Damping", __func__) ||
      !finiteNonNegative(loss, "Loss", __func__))
    return;
  QeldcConstraintHeader& h = c->header;
  h.relaxDamping[row] = damping;
  h.relaxCompliance[row] = QelComplianceFromStiffness(stiffness);
  h.relaxLoss[row] = loss;
  h.relaxed[row] = 1;
}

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
  if (!validStiffness(stiffness, __func__)) return;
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
  if (!validRow(c, row, __func__) || !finiteValues(__func__, {min, max})) return;
  QEL_REFUSE_IF(min > max, , "Minimum force %g is above maximum force %g.\n", min, max);
  c->header.lowerForce[row] = min;
  c->header.upperForce[row] = max;
}

double QeldConstraintGetRelaxConstraintStiffness(const QeldBaseConstraint* c, int row) {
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

void QeldConstraintEnableRelaxation(QeldBaseConstraint* c, int row) {
  if (validRow(c, row, __func__)) c->header.relaxed[row] = 1;
}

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
  return lockableKind(c->header.kind) && c->header.rowCapacity > 5 ? 1 : 0;
}

int QeldConstraintLockConstraint(QeldBaseConstraint* c) {
  QEL_REFUSE_NULL(c, 0, "Constraint");
  QEL_REFUSE_IF(!QeldConstraintIsLockableConstraint(c), 0, "%s not supported on this constraint\n", ownerName(c));
  QEL_REFUSE_IF(!QeldcAddLockJoint, 0, "No lock row builder.\n");
  c->addRows = QeldcAddLockJoint;
  return 1;
}

int QeldConstraintIsLockedConstraint(const QeldBaseConstraint* c) {
  QEL_REFUSE_NULL(c, 0, "Constraint");
  return c->addRows && c->addRows == QeldcAddLockJoint ? 1 : 0;
}

// A locked constraint that is not lockable is reported and still unlocked.
void QeldConstraintUnlockConstraint(QeldBaseConstraint* c) {
  QEL_REFUSE_NULL(c, , "Constraint");
  if (!QeldConstraintIsLockedConstraint(c)) return;
  if (!QeldConstraintIsLockableConstraint(c)) QelRefuse(__func__, "'%s' constraint is not lockable.\n", ownerName(c));
  if (QeldcAddRowsFn builder = kindBuilder(c->header.kind)) c->addRows = builder;
}
