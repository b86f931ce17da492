#pragma once
// The table of constraint kinds, indexed by QeldConstraintKind: per kind its name, bodies, row
// capacity, limits (what each measures), lockability and add-rows function. Every place that
// dispatches on a kind reads it. The kinds' own data, which follows the last limit of the
// record, is declared here too.
#include <cstddef>
#include <cstdint>

#include "QeldBaseConstraint.h"
#include "QeldConstraintKind.h"

// One limit record of a kind as created: QeldLimitType (0 linear, 1 angular, 2 distance), the
// row of the reference slot's attachment frame that gives its axis (-1 none), the slot.
struct QeldJointLimitSetup {
  int32_t type;
  int32_t axisIndex;
  int32_t referenceSlot;
};

struct QeldJointKindInfo {
  const char* name;     // as the kind's functions use it ("Hinge")
  int32_t bodyCount;
  int32_t rowCapacity;  // rows reserved in the store: what the builder can write, at most 16
  int32_t limitCount;
  QeldJointLimitSetup limits[kQeldConstraintMaxLimits];
  bool lockable;           // the lock may replace its rows
  QeldcAddRowsFn addRows;  // null: the kind has no builder in this library yet
  // The friction record (3 angular about the first axis, 4 about the second, 1 linear along the
  // second) whose axes come from slot 1's frame instead of slot 0's; -1 none. Set by every
  // reset, or only once at creation.
  int32_t frictionOnSlot1;
  bool frictionOnSlot1AtCreationOnly;
  // Bytes of kind data after the last limit: with the limits it sizes the record.
  int32_t kindDataSize;
  // The kind data's values at creation (what a reset keeps) and those every reset sets; the
  // reset runs before BaseConstraintReset. Null: nothing to set.
  void (*createKindData)(QeldBaseConstraint* c);
  void (*resetKindData)(QeldBaseConstraint* c);
};

// Null for a kind that no record carries (17, out of range).
const QeldJointKindInfo* QeldJointKindGetInfo(int kind);

// True for the kinds whose rows the lock may replace: 0 to 20, 22, 23, 24, 27, 28 and 29 (17 is
// in the set although no record carries it). A lock needs a row capacity above 5 as well.
bool QeldJointKindIsLockable(int kind);

// The limit count and each limit's type, axis and reference slot as the kind is created.
void QeldJointKindSetLimits(QeldBaseConstraint* c, const QeldJointKindInfo* info);

// Bytes of a record of the kind: the base record, its limits and its kind data, rounded up to
// the record's alignment; 0 for a kind that no record carries.
int QeldJointKindRecordSize(int kind);

// Where the header lies in its record. The record is not standard-layout (its friction records
// have virtual functions) but has no virtual base, so offsetof is exact for it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
inline constexpr size_t kQeldConstraintHeaderOffset = offsetof(QeldBaseConstraint, header);
#pragma GCC diagnostic pop

// The constraint record whose header this is.
inline QeldBaseConstraint* QeldConstraintFromHeader(QeldcConstraintHeader* header) {
  return reinterpret_cast<QeldBaseConstraint*>(reinterpret_cast<char*>(header) - kQeldConstraintHeaderOffset);
}
inline const QeldBaseConstraint* QeldConstraintFromHeader(const QeldcConstraintHeader* header) {
  return QeldConstraintFromHeader(const_cast<QeldcConstraintHeader*>(header));
}

// Kind data of ball and socket (0), hinge (1), homokinetic (9): with -1 the builder joins the
// attachment points along the world axes; with a slot s >= 0 along the axes of slot s's frame.
struct QeldLinearAxisReferenceData {
  int32_t linearAxisReferenceSlot;
};
// Universal (8).
struct QeldUniversalData {
  double axesDot;  // written by QeldConstraintSetAxes
  int32_t linearAxisReferenceSlot;
};
// Angular 3 (13): non-zero lets the bodies turn about the primary axis.
struct QeldAngular3Data {
  int32_t rotationEnabled;
};
// Cone limit (15).
struct QeldConeLimitData {
  double halfAngle;
  double cosHalfAngle;
  double compliance;  // 1/stiffness, 0 rigid
  double damping;
};
// Distance (23): the largest distance the builder allows between the attachment points.
struct QeldDistanceData {
  double distance;
};

// The linear axis reference slot of kinds 0, 1, 8 and 9; -1 for every other kind.
int32_t QeldJointGetLinearAxisReferenceSlot(const QeldcConstraintHeader* header);
// Stores it for those kinds (false for any other; the caller checks the slot's range).
bool QeldJointSetLinearAxisReferenceSlot(QeldcConstraintHeader* header, int32_t slot);
