/*
 * Holds the operations of three joint kinds whose behaviour is supplied from outside: path
 * velocities, a row-building function with its data pointer, and an owner object that is updated
 * at each step. Accessors first obtain the kind data through a kind-checked helper and do nothing,
 * or return null, when it refuses. The generic constraint's creation hook installs the kinematic
 * update as a function pointer in the record; that update then forwards the time step to the owner
 * through a separately linked function. The pointers given by callers are stored as they are, and
 * nothing here frees them.
 */
#include "QeldPathUserGenericJoints.h"

#include <ZyFoundation/ZyLog.h>

#include <atomic>
#include <cmath>

#include "QeldJointsInternal.h"

using namespace QeldConstraintDetail;
using namespace QeldJointDetail;

namespace {

// The kind data of a live joint of each kind, or null (refused in the caller's name).
QeldFixedPathData* pathOf(const QeldBaseConstraint* c, const char* function) {
  if (!ofKind(c, kQeldKindFixedPath, function)) return nullptr;
  // Constness is cast away so that setters and getters can share one helper; the getters below
  // bind the result to a const pointer again.
  return kindData<QeldFixedPathData>(const_cast<QeldBaseConstraint*>(c));
}
QeldUserConstraintData* userOf(const QeldBaseConstraint* c, const char* function) {
  if (!ofKind(c, kQeldKindUserConstraint, function)) return nullptr;
  return kindData<QeldUserConstraintData>(const_cast<QeldBaseConstraint*>(c));
}
QeldGenericConstraintData* genericOf(const QeldBaseConstraint* c, const char* function) {
  if (!ofKind(c, kQeldKindGenericConstraint, function)) return nullptr;
  return kindData<QeldGenericConstraintData>(const_cast<QeldBaseConstraint*>(c));
}

// The path velocity a slot names: slot 0 the first, any other the second.
int pathIndex(int slot) { return slot == 0 ? 0 : 1; }

// A process without the high layer has no owner's update to call: said once, since a generic
// constraint is updated at every step.
std::atomic<bool> gOwnerUpdateMissingReported{false};

}  // namespace

// ---- Kind table ----

void QeldFixedPathResetKindData(QeldBaseConstraint* joint) {
  QEL_REFUSE_NULL(joint, , "Constraint");
  *kindData<QeldFixedPathData>(joint) = {};
}

void QeldGenericConstraintCreateKindData(QeldBaseConstraint* joint) {
  QEL_REFUSE_NULL(joint, , "Constraint");
  kindData<QeldGenericConstraintData>(joint)->owner = nullptr;
  // The update is reached through this pointer, so a generic constraint has it from creation,
  // while its owner starts as null and must be set before an update can do anything.
  joint->kinematicUpdate = QeldGenericConstraintUpdateKinematic;
}

// ---- Fixed path ----

void QeldFixedPathSetVelocity(QeldBaseConstraint* joint, int slot, double x, double y, double z) {
  auto* d = pathOf(joint, __func__);
  // All three components are checked before the first is stored, so a refused vector cannot leave
  // a half-written velocity.
  if (!d || !finiteValues(__func__, {x, y, z})) return;
  double* v = d->velocity[pathIndex(slot)];
  v[0] = x;
  v[1] = y;
  v[2] = z;
}

void QeldFixedPathGetVelocity(const QeldBaseConstraint* joint, int slot, double out[3]) {
  QEL_REFUSE_NULL(out, , "Output");
  const auto* d = pathOf(joint, __func__);
  // On a refused joint, out keeps its former contents; a caller that needs a defined value must
  // initialise it.
  if (!d) return;
  // Slots are not range-checked: 0 reads the first velocity, while 1, 5 and -1 all read the
  // second, matching the setter.
  const double* v = d->velocity[pathIndex(slot)];
  for (int k = 0; k < 3; ++k) out[k] = v[k];
}

// ---- User constraint ----

void QeldUserConstraintSetFunction(QeldBaseConstraint* joint, QeldcAddRowsFn function) {
  // The function goes into the base record's addRows, the same field configure fills from the kind
  // table, and not into the kind data. Null is accepted and leaves the joint without a builder.
  if (ofKind(joint, kQeldKindUserConstraint, __func__)) joint->addRows = function;
}

QeldcAddRowsFn QeldUserConstraintGetFunction(const QeldBaseConstraint* joint) {
  return ofKind(joint, kQeldKindUserConstraint, __func__) ? joint->addRows : nullptr;
}

void QeldUserConstraintSetConstraintData(QeldBaseConstraint* joint, void* data) {
  if (auto* d = userOf(joint, __func__)) d->data = data;
}

void* QeldUserConstraintGetConstraintData(const QeldBaseConstraint* joint) {
  const auto* d = userOf(joint, __func__);
  return d ? d->data : nullptr;
}

// ---- Generic constraint ----

void QeldGenericConstraintSetZyPointer(QeldBaseConstraint* joint, Zy::ZyGenericConstraint* owner) {
  if (auto* d = genericOf(joint, __func__)) d->owner = owner;
}

Zy::ZyGenericConstraint* QeldGenericConstraintGetZyPointer(const QeldBaseConstraint* joint) {
  const auto* d = genericOf(joint, __func__);
  return d ? d->owner : nullptr;
}

void QeldGenericConstraintUpdateKinematic(QeldBaseConstraint* joint, double h) {
  auto* d = genericOf(joint, __func__);
  if (!d) return;
  // Written as !(h >= 0.0) so that NaN, which fails every ordered comparison, is refused too; +inf
  // passes that half and is caught by isfinite. A step of 0 is allowed.
  QEL_REFUSE_IF(!(h >= 0.0) || !std::isfinite(h), , "The time step must be finite and not negative.\n");
  QEL_REFUSE_IF(!d->owner, , "The constraint has no owner to update.\n");
  // The function is tested like a pointer because it may be absent from the process; calling it
  // then would jump to a null address.
  if (QeldGenericConstraintOwnerUpdateKinematic) {
    QeldGenericConstraintOwnerUpdateKinematic(d->owner, h);
    return;
  }
  // exchange returns the previous value, so even with several threads arriving together just one
  // sees false and logs. Relaxed order is enough, as the flag guards no other data.
  if (!gOwnerUpdateMissingReported.exchange(true, std::memory_order_relaxed))
    Zy::LogDebug("%s: The owner's kinematic update (QeldGenericConstraintOwnerUpdateKinematic) is not linked.\n",
                 __func__);
}
