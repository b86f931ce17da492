#pragma once
// Three kinds that open the constraint machinery to other code rather than describe one joint:
// the fixed path (kind 6) moves its two attachment points apart at prescribed path velocities,
// the user constraint (30) builds its rows with an add-rows function of the user's, and the
// generic constraint (31) is the record behind a high-level generic constraint, whose update
// writes its rows (QeldcJointRows.h) and to which the world forwards the kinematic update.
// Their create and reset functions follow the family of QeldJoints.h.
//
// A null joint, one given back to its pool, one of another kind, a null output and NaN or ±inf
// are refused (debug message): the call changes nothing and returns 0 or null.
#include "QeldBaseConstraint.h"

namespace Zy {
class ZyGenericConstraint;
}

// Fixed path (6): the path velocity of slot 0 and of slot 1, each in the axes of that slot's
// attachment frame; (0, 0, 0) after a reset.
struct QeldFixedPathData {
  double velocity[2][3];
};

// User constraint (30): the user's data, borrowed; null after creation.
struct QeldUserConstraintData {
  void* data;
};

// Generic constraint (31): the owning high-level constraint, borrowed; null at creation and kept
// by a reset.
struct QeldGenericConstraintData {
  Zy::ZyGenericConstraint* owner;
};

// ---- Fixed path ----

// Slot 0 names the first path velocity, any other slot the second.
void QeldFixedPathSetVelocity(QeldBaseConstraint* joint, int slot, double x, double y, double z);
void QeldFixedPathGetVelocity(const QeldBaseConstraint* joint, int slot, double out[3]);

// ---- User constraint ----

// The add-rows function (the signature of every builder; 0 rows drop the constraint from its
// partition for the step). Null leaves the constraint without rows: it cannot be enabled, and
// an enabled one is packed without rows.
void QeldUserConstraintSetFunction(QeldBaseConstraint* joint, QeldcAddRowsFn function);
QeldcAddRowsFn QeldUserConstraintGetFunction(const QeldBaseConstraint* joint);
void QeldUserConstraintSetConstraintData(QeldBaseConstraint* joint, void* data);
void* QeldUserConstraintGetConstraintData(const QeldBaseConstraint* joint);

// ---- Generic constraint ----

// Null clears the owner.
void QeldGenericConstraintSetZyPointer(QeldBaseConstraint* joint, Zy::ZyGenericConstraint* owner);
Zy::ZyGenericConstraint* QeldGenericConstraintGetZyPointer(const QeldBaseConstraint* joint);
// The kind's kinematic update: the owner's updateKinematic(h). Refused without an owner and for
// a step that is not finite and >= 0.
void QeldGenericConstraintUpdateKinematic(QeldBaseConstraint* joint, double h);

// The owner's Zy::ZyGenericConstraint::updateKinematic(h), defined by the high layer's generic
// constraint (the low layer does not see its class). Weak, as QeldcGenericConstraintUpdate is:
// until the high layer is linked in, the update does nothing (said once per process).
void QeldGenericConstraintOwnerUpdateKinematic(Zy::ZyGenericConstraint* owner, double h) __attribute__((weak));

// ---- For the kind table (QeldJointKinds.cpp) ----

// Reset of the fixed path's data: both path velocities zero.
void QeldFixedPathResetKindData(QeldBaseConstraint* joint);
// Creation of a generic constraint: no owner, and the kinematic update above installed.
void QeldGenericConstraintCreateKindData(QeldBaseConstraint* joint);
