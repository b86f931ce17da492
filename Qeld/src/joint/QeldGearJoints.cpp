// The kind data and operations of the gear ratio, the screw joint and the differential.
#include "QeldGearJoints.h"

#include <cfloat>

#include "QeldBaseConstraint.h"
#include "QeldConstraintKind.h"
#include "QeldMechanismsInternal.h"
#include "QeldcBuilderHelpers.h"

using namespace QeldMechanismDetail;
using QeldConstraintDetail::finiteValues;

namespace {

// Starting mean lifetime of the position offset, shared by the gear ratio and the differential
// resets.
constexpr double kMeanLifetime = 1.0 / 6.0;

// These typed lookups guard the operations below: a null result means a null constraint or one of
// another kind, so each caller tests it before touching a field. Callers pass their own __func__
// as the name.
QeldGearRatioData* gearRatio(QeldBaseConstraint* c, const char* function) {
  return dataOf<QeldGearRatioData>(c, kQeldKindGearRatio, function);
}
const QeldGearRatioData* gearRatio(const QeldBaseConstraint* c, const char* function) {
  return dataOf<QeldGearRatioData>(c, kQeldKindGearRatio, function);
}
QeldScrewJointData* screw(QeldBaseConstraint* c, const char* function) {
  return dataOf<QeldScrewJointData>(c, kQeldKindScrewJoint, function);
}
const QeldScrewJointData* screw(const QeldBaseConstraint* c, const char* function) {
  return dataOf<QeldScrewJointData>(c, kQeldKindScrewJoint, function);
}
QeldDifferentialJointData* differential(QeldBaseConstraint* c, const char* function) {
  return dataOf<QeldDifferentialJointData>(c, kQeldKindDifferentialJoint, function);
}
const QeldDifferentialJointData* differential(const QeldBaseConstraint* c, const char* function) {
  return dataOf<QeldDifferentialJointData>(c, kQeldKindDifferentialJoint, function);
}

// The torque range rules of the three kinds: a new maximum below the minimum makes the
// minimum the maximum and itself the minimum; a new minimum above the maximum the other way.
template <class T>
void setMaxTorque(T* data, double t, const char* function) {
  // The finite check has to come first: a NaN fails every comparison, so it would reach the else
  // branch and be stored.
  if (!data || !finiteValues(function, {t})) return;
  // With the range [-5, 5], a new maximum of -8 gives [-8, -5]: the old minimum moves up and the
  // old maximum 5 is lost. The maximum must take the old minimum before that is overwritten.
  if (data->minTorque > t) {
    data->maxTorque = data->minTorque;
    data->minTorque = t;
  } else {
    data->maxTorque = t;
  }
}
template <class T>
void setMinTorque(T* data, double t, const char* function) {
  if (!data || !finiteValues(function, {t})) return;
  // The mirror case: [-5, 5] with a new minimum of 8 gives [5, 8]. Because of the swap, the order
  // of two calls matters. Going from [-5, 5] to [10, 20] works with the maximum first; with the
  // minimum first the range becomes [5, 10] and then [5, 20].
  if (t > data->maxTorque) {
    data->minTorque = data->maxTorque;
    data->maxTorque = t;
  } else {
    data->minTorque = t;
  }
}

// offset = −(ratio-weighted sum of the positions), when finite.
void zeroError(double& offset, double weightedSum, const char* function) {
  // Finite ratios and positions can still overflow in the products or the sum, so the result is
  // tested here. On refusal the previous offset stays.
  if (std::isfinite(weightedSum))
    offset = -weightedSum;
  else
    QelRefuse(function, "The position offset would not be finite.\n");
}

}  // namespace

// ---- Gear ratio ----

QELD_MECHANISM_VALUE(QeldGearRatioGetRatio, QeldGearRatioSetRatio, gearRatio, QeldGearRatioData, ratio)
QELD_MECHANISM_VALUE(QeldGearRatioGetDifferential, QeldGearRatioSetDifferential, gearRatio, QeldGearRatioData,
                     differential)
QELD_MECHANISM_GETTER(QeldGearRatioGetMaxTorque, gearRatio, QeldGearRatioData, maxTorque)
QELD_MECHANISM_GETTER(QeldGearRatioGetMinTorque, gearRatio, QeldGearRatioData, minTorque)

void QeldGearRatioSetMinMaxTorque(QeldBaseConstraint* joint, double t1, double t2) {
  QeldGearRatioData* g = gearRatio(joint, __func__);
  // Both values are checked before either is stored, and they may come in either order: (3, -2)
  // and (-2, 3) both give [-2, 3]. The old range plays no part, so this sets a new range without
  // the swaps of the single setters.
  if (!g || !finiteValues(__func__, {t1, t2})) return;
  g->maxTorque = t1 > t2 ? t1 : t2;
  g->minTorque = t1 > t2 ? t2 : t1;
}
void QeldGearRatioSetMaxTorque(QeldBaseConstraint* joint, double t) {
  setMaxTorque(gearRatio(joint, __func__), t, __func__);
}
void QeldGearRatioSetMinTorque(QeldBaseConstraint* joint, double t) {
  setMinTorque(gearRatio(joint, __func__), t, __func__);
}

void QeldGearRatioSetUpdateMode(QeldBaseConstraint* joint, int mode) {
  QeldGearRatioData* g = gearRatio(joint, __func__);
  if (!g) return;
  // A refused mode leaves the old one in force. Changing the mode does not touch the position
  // offset; only mode 1 lets the kinematic update move it.
  QEL_REFUSE_IF(mode < 0 || mode > 2, , "Update mode %d is not 0, 1 or 2.\n", mode);
  g->updateMode = mode;
}
int QeldGearRatioGetUpdateMode(const QeldBaseConstraint* joint) {
  return valueOf(gearRatio(joint, __func__), &QeldGearRatioData::updateMode);
}

void QeldGearRatioUseIndependentReferenceAxes(QeldBaseConstraint* joint, int flag) {
  // Both indices switch together, to the pair 0 and 1 or the pair 2 and 3, so the two gears never
  // mix the pairs. Positions and offset are left alone.
  if (QeldGearRatioData* g = gearRatio(joint, __func__)) {
    g->referenceIndex[0] = flag ? 2 : 0;
    g->referenceIndex[1] = flag ? 3 : 1;
  }
}

void QeldGearRatioResetPositions(QeldBaseConstraint* joint) {
  QeldGearRatioData* g = gearRatio(joint, __func__);
  if (!g) return;
  // The positions must be refreshed before the sum is formed, or the offset would cancel an
  // outdated error. With ratio 2 and positions 1 and 0.5 the sum is 2, the offset becomes -2 and
  // the error reads 0.
  QeldcUpdateGearPositions(&joint->header);
  zeroError(g->positionOffset, g->ratio * g->position[1] + g->position[0], __func__);
}

// Takes a non-const joint because reading the error first refreshes the stored positions.
// Continuing the example above, a second position of 0.6 gives 2·0.6 + 1 - 2 = 0.2.
double QeldGearRatioGetPositionError(QeldBaseConstraint* joint) {
  QeldGearRatioData* g = gearRatio(joint, __func__);
  if (!g) return 0.0;
  QeldcUpdateGearPositions(&joint->header);
  return g->ratio * g->position[1] + g->position[0] + g->positionOffset;
}

// The row of mode 1 asks rate0 + ρ·rate1 = v − e/τ with e = ρ·pos1 + pos0 + o. Turning at v moves
// the positions by +h·v a step, so the offset takes h·v off to keep e where it was; moving it with
// v instead would settle e at 2·v·τ and turn the gears at −v.
void QeldGearRatioUpdateKinematic(QeldBaseConstraint* joint, double h) {
  QeldGearRatioData* g = gearRatio(joint, __func__);
  // The step is checked before the mode, so a bad h is refused in every mode. In mode 1, a
  // differential of 2 and h of 0.01 lower the offset by 0.02 a step; modes 0 and 2 leave it alone.
  if (g && validStep(h, __func__) && g->updateMode == 1) advance(g->positionOffset, -g->differential, h, __func__);
}

// ---- Screw joint ----

QELD_MECHANISM_VALUE(QeldScrewJointGetRatio, QeldScrewJointSetRatio, screw, QeldScrewJointData, ratio)
QELD_MECHANISM_VALUE(QeldScrewJointGetDifferential, QeldScrewJointSetDifferential, screw, QeldScrewJointData,
                     differential)
QELD_MECHANISM_GETTER(QeldScrewJointGetMaxTorque, screw, QeldScrewJointData, maxTorque)
QELD_MECHANISM_GETTER(QeldScrewJointGetMinTorque, screw, QeldScrewJointData, minTorque)
void QeldScrewJointSetMaxTorque(QeldBaseConstraint* joint, double t) { setMaxTorque(screw(joint, __func__), t, __func__); }
void QeldScrewJointSetMinTorque(QeldBaseConstraint* joint, double t) { setMinTorque(screw(joint, __func__), t, __func__); }
void QeldScrewJointUseIndependentReferenceAxes(QeldBaseConstraint* joint, int flag) {
  if (QeldScrewJointData* s = screw(joint, __func__)) {
    // The rotation uses index 0 or 2 and the translation 1 or 3, so the two never share an index.
    s->rotationReferenceIndex = flag ? 2 : 0;
    s->translationReferenceIndex = flag ? 3 : 1;
  }
}

// ---- Differential ----

double QeldDifferentialJointGetRatio(const QeldBaseConstraint* joint, int i) {
  const QeldDifferentialJointData* d = differential(joint, __func__);
  if (!d) return 0.0;
  // Keeps the index inside the three ratios; the null test comes first, so a wrong joint gives 0
  // whatever i is.
  QEL_REFUSE_IF(i < 0 || i > 2, 0.0, "Gear %d is not 0, 1 or 2.\n", i);
  return d->ratio[i];
}
void QeldDifferentialJointSetRatios(QeldBaseConstraint* joint, double r0, double r1, double r2) {
  QeldDifferentialJointData* d = differential(joint, __func__);
  // All three ratios are taken or none, so one non-finite value cannot leave a mixed set. The
  // position offset is not adapted: at positions 1, 2 and -3, ratios of 1 sum to 0, but a first
  // ratio of 2 makes the sum 1 until the positions are reset.
  if (!d || !finiteValues(__func__, {r0, r1, r2})) return;
  d->ratio[0] = r0;
  d->ratio[1] = r1;
  d->ratio[2] = r2;
}
QELD_MECHANISM_GETTER(QeldDifferentialJointGetMaxTorque, differential, QeldDifferentialJointData, maxTorque)
QELD_MECHANISM_GETTER(QeldDifferentialJointGetMinTorque, differential, QeldDifferentialJointData, minTorque)
void QeldDifferentialJointSetMaxTorque(QeldBaseConstraint* joint, double t) {
  setMaxTorque(differential(joint, __func__), t, __func__);
}
void QeldDifferentialJointSetMinTorque(QeldBaseConstraint* joint, double t) {
  setMinTorque(differential(joint, __func__), t, __func__);
}
void QeldDifferentialJointUseIndependentReferenceAxes(QeldBaseConstraint* joint, int flag) {
  // Gear i takes index i or i + 3, so the two sets 0 to 2 and 3 to 5 do not overlap.
  if (QeldDifferentialJointData* d = differential(joint, __func__))
    for (int i = 0; i < 3; ++i) d->referenceIndex[i] = flag ? i + 3 : i;
}

void QeldDifferentialJointResetPositions(QeldBaseConstraint* joint) {
  QeldDifferentialJointData* d = differential(joint, __func__);
  if (!d) return;
  // Refreshed first for the same reason as in the gear ratio. Ratios 1, 1 and -2 at positions 1, 2
  // and 0.5 sum to 2, so the offset becomes -2.
  QeldcUpdateDifferentialGearPositions(&joint->header);
  zeroError(d->positionOffset, d->ratio[0] * d->position[0] + d->ratio[1] * d->position[1] +
                                   d->ratio[2] * d->position[2], __func__);
}

// Runs the kind and step checks only; nothing in the record advances with time.
void QeldDifferentialUpdateKinematic(QeldBaseConstraint* joint, double h) {
  if (differential(joint, __func__)) validStep(h, __func__);
}

// ---- Gear tracks ----

int QeldGearRatioGetGearTrack(QeldcConstraintHeader* header, QeldcGearTrack* track) {
  QEL_REFUSE_IF(!header || !track, 0, "Header or track is null.\n");
  // The kind must be known before the cast, since the bytes behind the header are laid out
  // differently for each kind. On refusal the result is 0 and the track keeps its old content.
  QEL_REFUSE_IF(header->kind != kQeldKindGearRatio, 0, "Header is not a gear ratio's (kind %d).\n", header->kind);
  QeldGearRatioData* g = QeldJointDetail::kindData<QeldGearRatioData>(QeldConstraintFromHeader(header));
  *track = {g->motion, g->position, g->engage};
  // The track refers to the motion and position arrays inside the record, so it is usable only
  // while the constraint lives. The engage value is a copy.
  return 1;
}

int QeldDifferentialGetGearTrack(QeldcConstraintHeader* header, QeldcGearTrack* track) {
  QEL_REFUSE_IF(!header || !track, 0, "Header or track is null.\n");
  QEL_REFUSE_IF(header->kind != kQeldKindDifferentialJoint, 0, "Header is not a differential's (kind %d).\n",
                header->kind);
  // Same contract as the gear ratio's track, with three gears instead of two; the engage value is
  // a constant 0 here.
  QeldDifferentialJointData* d = QeldJointDetail::kindData<QeldDifferentialJointData>(QeldConstraintFromHeader(header));
  *track = {d->motion, d->position, 0};
  return 1;
}

// ---- Kind-table hooks ----

void QeldGearRatioAtCreation(QeldBaseConstraint* c) { c->kinematicUpdate = QeldGearRatioUpdateKinematic; }

// Replaces the whole kind data, so a ratio, offset or mode set earlier is gone. The initialisers
// must follow the order in which the fields are declared, which is why the maximum torque precedes
// the minimum here and follows it in the differential.
void QeldGearRatioAtReset(QeldBaseConstraint* c) {
  *QeldJointDetail::kindData<QeldGearRatioData>(c) = {.ratio = 1.0,
                                                      .maxTorque = DBL_MAX,
                                                      .minTorque = -DBL_MAX,
                                                      .positionOffset = 0.0,
                                                      .positionOffsetMeanLifetime = kMeanLifetime,
                                                      .backlash = 0.0,
                                                      .differential = 0.0,
                                                      .motion = {3, 3},
                                                      .referenceIndex = {0, 1},
                                                      .updateMode = 0,
                                                      .position = {0.0, 0.0},
                                                      .engage = 0};
}

// The indices 0 and 1 are the same as those chosen by a zero flag in the function for independent
// reference axes.
void QeldScrewJointAtReset(QeldBaseConstraint* c) {
  *QeldJointDetail::kindData<QeldScrewJointData>(c) = {.ratio = 1.0,
                                                       .maxTorque = DBL_MAX,
                                                       .minTorque = -DBL_MAX,
                                                       .differential = 0.0,
                                                       .rotationReferenceIndex = 0,
                                                       .translationReferenceIndex = 1};
}

void QeldDifferentialJointAtCreation(QeldBaseConstraint* c) { c->kinematicUpdate = QeldDifferentialUpdateKinematic; }

// Offset and positions both start at 0, so the stored error is 0 until the positions are
// refreshed. From then on it is the plain sum of the three positions, as long as the ratios stay 1
// and the offset is not reset.
void QeldDifferentialJointAtReset(QeldBaseConstraint* c) {
  *QeldJointDetail::kindData<QeldDifferentialJointData>(c) = {.ratio = {1.0, 1.0, 1.0},
                                                              .minTorque = -DBL_MAX,
                                                              .maxTorque = DBL_MAX,
                                                              .referenceIndex = {0, 1, 2},
                                                              .motion = {3, 3, 3},
                                                              .positional = 0,
                                                              .position = {0.0, 0.0, 0.0},
                                                              .positionOffset = 0.0,
                                                              .positionOffsetMeanLifetime = kMeanLifetime};
}
