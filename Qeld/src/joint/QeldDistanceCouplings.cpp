// The kind data and operations of the sum of distances and the coupled distance.
#include "QeldDistanceCouplings.h"

#include <cfloat>

#include "QeldBaseConstraint.h"
#include "QeldConstraintKind.h"
#include "QeldMechanismsInternal.h"

using namespace QeldMechanismDetail;

namespace {

// Gives null when the constraint is null or of another kind, and the callers pass that null
// straight on. The function argument carries the public operation's name down to dataOf.
QeldCoupledDistanceData* coupled(QeldBaseConstraint* c, const char* function) {
  return dataOf<QeldCoupledDistanceData>(c, kQeldKindCoupledDistance, function);
}
const QeldCoupledDistanceData* coupled(const QeldBaseConstraint* c, const char* function) {
  return dataOf<QeldCoupledDistanceData>(c, kQeldKindCoupledDistance, function);
}

}  // namespace

void QeldSumDistanceUpdateKinematic(QeldBaseConstraint* joint, double h) {
  auto* s = dataOf<QeldSumDistanceData>(joint, kQeldKindSumDistance, __func__);
  if (!s || !validStep(h, __func__)) return;
  // Works on a local copy, so the record receives only the clamped length. Distance 2, velocity
  // 0.5 and h 0.1 give 2.05; a maximum of 2.02 then stores 2.02.
  double L = s->distance;
  advance(L, s->distanceVelocity, h, __func__);
  // The clamp runs even at velocity 0. A distance written outside the range is therefore pulled in
  // at the next update: 0 with a minimum of 1 becomes 1.
  if (L > s->maxDistance)
    L = s->maxDistance;
  else if (L < s->minDistance)
    L = s->minDistance;
  s->distance = L;
}

QELD_MECHANISM_GETTER(QeldCoupledDistanceGetMinForce, coupled, QeldCoupledDistanceData, minForce)
QELD_MECHANISM_GETTER(QeldCoupledDistanceGetMaxForce, coupled, QeldCoupledDistanceData, maxForce)
void QeldCoupledDistanceSetMinForce(QeldBaseConstraint* joint, double f) {
  replaceFinite(coupled(joint, __func__), &QeldCoupledDistanceData::minForce, f, __func__);
}
void QeldCoupledDistanceSetMaxForce(QeldBaseConstraint* joint, double f) {
  replaceFinite(coupled(joint, __func__), &QeldCoupledDistanceData::maxForce, f, __func__);
}

// Set once here; the reset hook below writes the kind data alone and leaves this pointer as it is.
void QeldSumDistanceAtCreation(QeldBaseConstraint* c) { c->kinematicUpdate = QeldSumDistanceUpdateKinematic; }

void QeldSumDistanceAtReset(QeldBaseConstraint* c) {
  *QeldJointDetail::kindData<QeldSumDistanceData>(c) = {.lineCount = {1.0, 1.0, 1.0, 1.0, 1.0},
                                                        .maxForce = DBL_MAX,
                                                        .minForce = 0.0,
                                                        .distanceVelocity = 0.0,
                                                        .distance = 0.0,
                                                        .minDistance = 0.0,
                                                        .maxDistance = DBL_MAX,
                                                        .responseTime = 1.0 / 6.0,
                                                        .midPoints = {},
                                                        .midPointFlags = {}};
}

// DBL_MAX stands for no limit. Being finite, it passes the setters' check and can be restored
// through them, which an infinity could not.
void QeldCoupledDistanceAtReset(QeldBaseConstraint* c) {
  *QeldJointDetail::kindData<QeldCoupledDistanceData>(c) = {.minForce = -DBL_MAX, .maxForce = DBL_MAX};
}
