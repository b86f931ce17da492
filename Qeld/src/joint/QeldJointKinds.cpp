/*
 * Builds a constant table at compile time with one entry per constraint kind, the kind number
 * being the index, and answers lookups from it. An entry carries the limits, row capacity, row
 * builder and two optional hooks: one fills kind data at creation, the other sets the values that
 * a reset restores. A kind's record size follows from its limits and kind data, and the largest
 * one is published as the slot size for pools. Static assertions stop the build when an entry
 * exceeds the fixed capacities. Position alone ties an entry to its kind, so inserting or moving
 * one shifts the meaning of those after it.
 */
#include "QeldJointKinds.h"

#include <cfloat>
#include <initializer_list>
#include <numbers>

#include "QeldContact.h"
#include "QeldDistanceCouplings.h"
#include "QeldGearJoints.h"
#include "QeldJointsInternal.h"
#include "QeldLimit.h"
#include "QeldPathUserGenericJoints.h"
#include "QeldRPROJoint.h"
#include "QeldWheelJoints.h"
#include "QeldWinchJoints.h"
#include "QeldcContact.h"
#include "QeldcGearJointRows.h"
#include "QeldcJointRows.h"
#include "QeldcRPROJointRows.h"
#include "QeldcWheelJointRows.h"

using QeldJointDetail::kindData;

namespace {

// ---- Kind data: creation values (kept by a reset) and reset values ----

void linearAxisReferenceAtCreation(QeldBaseConstraint* c) {
  // -1 makes the builder use the world axes. It is set at creation and not by a reset hook, so a
  // slot chosen later survives a reset.
  kindData<QeldLinearAxisReferenceData>(c)->linearAxisReferenceSlot = -1;
}

// Needs its own hook because the slot sits behind a double in this kind's data, not at its start
// as in QeldLinearAxisReferenceData.
void universalAtCreation(QeldBaseConstraint* c) { kindData<QeldUniversalData>(c)->linearAxisReferenceSlot = -1; }
// Clears only the stored dot product; the reference slot beside it keeps its value through the
// reset.
void universalAtReset(QeldBaseConstraint* c) { kindData<QeldUniversalData>(c)->axesDot = 0.0; }

// Zero withholds the turn about the primary axis, so a caller who enabled it must do so again
// after a reset.
void angular3AtReset(QeldBaseConstraint* c) { kindData<QeldAngular3Data>(c)->rotationEnabled = 0; }

// Half angle π: the cone is the whole space. Rigid, and damping DBL_MAX: no position correction.
void coneLimitAtReset(QeldBaseConstraint* c) {
  *kindData<QeldConeLimitData>(c) = {.halfAngle = std::numbers::pi, .cosHalfAngle = -1.0, .compliance = 0.0,
                                   .damping = DBL_MAX};
}

// With a largest allowed distance of 0 the attachment points are held together until a distance is
// set.
void distanceAtReset(QeldBaseConstraint* c) { kindData<QeldDistanceData>(c)->distance = 0.0; }

// The spring is the lock of its distance limit: natural length = lock position, stiffness and
// damping = lock spring, maximum force = lock maximum force.
void springAtReset(QeldBaseConstraint* c) {
  // Index 0 exists because the Spring entry declares exactly one limit, D(-1, 0); the type, axis
  // and slot written below match that entry.
  QeldcLimit& l = QeldConstraintGetLimits(c)[0];
  l.type = QELD_LIMIT_DISTANCE;
  l.axisIndex = -1;
  l.referenceSlot = 0;
  // Locked is the mode in which the limit acts as the spring, so a reset also undoes any other
  // control mode set on it.
  l.controlMode = QELD_LIMIT_LOCKED;
}

// Every reset lays out the six coordinates again; the last rotation starts with its stops active
// at ±π and a motor velocity of 20.
void userConstraintAtReset(QeldBaseConstraint* c) {
  // Restores type, axis and slot of the six limits from the table, since a user may have changed
  // them. It must come before the lines below, which rely on record 5 being the last rotation
  // again.
  QeldJointKindSetLimits(c, QeldJointKindGetInfo(kQeldKindUserConstraint));
  // Record 5 is A(2, 0) in the table: the rotation about the third axis of slot 0's frame, after
  // three translations and two rotations.
  QeldcLimit& l = QeldConstraintGetLimits(c)[5];
  l.state = QELD_LIMIT_ACTIVE;
  l.lower.stop = -std::numbers::pi;
  l.upper.stop = std::numbers::pi;
  l.motorVelocity = 20.0;
  l.lockCompliance = 0.0;
  l.lockDamping = 0.0;
}

// ---- The table ----

constexpr QeldJointLimitSetup L(int axis, int slot) { return {QELD_LIMIT_LINEAR, axis, slot}; }
// The axis is a row of the attachment frame of the given slot: A(1, 1) measures an angle about the
// second axis of slot 1's frame.
constexpr QeldJointLimitSetup A(int axis, int slot) { return {QELD_LIMIT_ANGULAR, axis, slot}; }
constexpr QeldJointLimitSetup D(int axis, int slot) { return {QELD_LIMIT_DISTANCE, axis, slot}; }

// What only some kinds have.
struct Extras {
  // The defaults describe a plain kind: no friction record on slot 1, no kind data and no hooks.
  // An entry names only the fields in which it differs.
  int32_t frictionOnSlot1 = -1;
  bool frictionOnSlot1AtCreationOnly = false;
  int32_t kindDataSize = 0;
  void (*createKindData)(QeldBaseConstraint*) = nullptr;
  void (*resetKindData)(QeldBaseConstraint*) = nullptr;
};

// Starts from a zeroed record, so limit places beyond the given list stay zero. The copy loop has
// no bounds check of its own; because the table is constexpr, a list longer than the limits array
// is a write outside it during constant evaluation and fails to compile.
constexpr QeldJointKindInfo kind(const char* name, int bodies, int rows,
                                 std::initializer_list<QeldJointLimitSetup> limits, bool lockable, QeldcAddRowsFn addRows,
                                 Extras extras = {}) {
  QeldJointKindInfo k{};
  k.name = name;
  k.bodyCount = bodies;
  k.rowCapacity = rows;
  k.limitCount = static_cast<int32_t>(limits.size());
  int i = 0;
  for (const QeldJointLimitSetup& limit : limits) k.limits[i++] = limit;
  k.lockable = lockable;
  k.addRows = addRows;
  k.frictionOnSlot1 = extras.frictionOnSlot1;
  k.frictionOnSlot1AtCreationOnly = extras.frictionOnSlot1AtCreationOnly;
  k.kindDataSize = extras.kindDataSize;
  k.createKindData = extras.createKindData;
  k.resetKindData = extras.resetKindData;
  return k;
}

// Shared by BSJoint and Homokinetic. Hinge uses the same data and hook but spells them out, as it
// also sets a friction record.
constexpr Extras kLinearAxisReference{.kindDataSize = sizeof(QeldLinearAxisReferenceData),
                                      .createKindData = linearAxisReferenceAtCreation};

// Row capacities are what the builders can write, at most 16 (the A1P3 joint's two orientation
// rows, four limits with a stop and a lock row each and six friction rows make 16). A null
// builder is one this library does not have yet: such a joint is refused when enabled. The
// kinds whose data is not listed here add it with their own operations.
constexpr QeldJointKindInfo kKinds[kQeldKindCount] = {
    kind("BSJoint", 2, 9, {}, true, QeldcAddBSJoint, kLinearAxisReference),
    kind("Hinge", 2, 13, {A(0, 1)}, true, QeldcAddHinge,
         {.frictionOnSlot1 = 3, .kindDataSize = sizeof(QeldLinearAxisReferenceData),
          .createKindData = linearAxisReferenceAtCreation}),
    kind("Prismatic", 2, 13, {L(0, 0)}, true, QeldcAddPrismatic),
    kind("CarWheel2", 2, 14, {L(0, 0), A(1, 1), A(0, 0)}, true, QeldcAddCarWheel2,
         {.frictionOnSlot1 = 4, .kindDataSize = sizeof(QeldCarWheel2Data), .createKindData = QeldWheelJointAtCreation,
          .resetKindData = QeldCarWheel2AtReset}),
    kind("WheelConstraint", 2, 15, {L(0, 0), L(1, 0), A(0, 0), A(1, 1)}, true, QeldcAddWheelConstraint,
         {.frictionOnSlot1 = 4, .kindDataSize = sizeof(QeldWheelConstraintData),
          .createKindData = QeldWheelJointAtCreation, .resetKindData = QeldWheelConstraintAtReset}),
    kind("Contact", 2, kQeldContactRowCapacity, {}, true, QeldcAddContact, {.kindDataSize = sizeof(QeldContactData)}),
    kind("FixedPath", 2, 9, {}, true, QeldcAddFixedPath,
         {.kindDataSize = sizeof(QeldFixedPathData), .resetKindData = QeldFixedPathResetKindData}),
    kind("RPROJoint", 2, 12, {}, true, QeldcAddRPROJoint,
         {.kindDataSize = sizeof(QeldRPROJointData), .createKindData = QeldRPROJointAtCreation,
          .resetKindData = QeldRPROJointAtReset}),
    kind("Universal", 2, 14, {A(0, 0), A(1, 1)}, true, QeldcAddUniversal,
         {.frictionOnSlot1 = 4, .frictionOnSlot1AtCreationOnly = true, .kindDataSize = sizeof(QeldUniversalData),
          .createKindData = universalAtCreation, .resetKindData = universalAtReset}),
    kind("Homokinetic", 2, 10, {}, true, QeldcAddHomokinetic, kLinearAxisReference),
    kind("Linear1", 2, 7, {}, true, QeldcAddLinear1),
    kind("Linear2", 2, 8, {}, true, QeldcAddLinear2),
    kind("Linear3", 2, 10, {}, true, QeldcAddLinear3),
    kind("Angular3", 2, 9, {}, true, QeldcAddAngular3,
         {.kindDataSize = sizeof(QeldAngular3Data), .resetKindData = angular3AtReset}),
    kind("Spring", 2, 8, {D(-1, 0)}, true, QeldcAddSpring, {.resetKindData = springAtReset}),
    kind("ConeLimit", 2, 7, {}, true, QeldcAddConeLimit,
         {.kindDataSize = sizeof(QeldConeLimitData), .resetKindData = coneLimitAtReset}),
    kind("GearRatio", 4, 1, {}, true, QeldcAddGearRatio,
         {.kindDataSize = sizeof(QeldGearRatioData), .createKindData = QeldGearRatioAtCreation,
          .resetKindData = QeldGearRatioAtReset}),
    kind(nullptr, 0, 0, {}, true, nullptr),  // 17: no record
    kind("ScrewJoint", 4, 1, {}, true, QeldcAddScrewJoint,
         {.kindDataSize = sizeof(QeldScrewJointData), .resetKindData = QeldScrewJointAtReset}),
    kind("WinchJoint", 4, 2, {}, true, QeldcAddWinchJoint,
         {.kindDataSize = sizeof(QeldWinchJointData), .createKindData = QeldWinchJointAtCreation,
          .resetKindData = QeldWinchJointAtReset}),
    kind("DoubleWinchJoint", 2, 1, {}, true, QeldcAddDoubleWinchJoint,
         {.kindDataSize = sizeof(QeldDoubleWinchJointData), .createKindData = QeldDoubleWinchJointAtCreation,
          .resetKindData = QeldDoubleWinchJointAtReset}),
    kind("SumDistance", 6, 1, {}, false, QeldcAddSumDistance,
         {.kindDataSize = sizeof(QeldSumDistanceData), .createKindData = QeldSumDistanceAtCreation,
          .resetKindData = QeldSumDistanceAtReset}),
    kind("Cylindrical", 2, 14, {L(0, 0), A(0, 0)}, true, QeldcAddCylindrical),
    kind("Distance", 2, 7, {}, true, QeldcAddDistance,
         {.kindDataSize = sizeof(QeldDistanceData), .resetKindData = distanceAtReset}),
    kind("DoubleHinge", 2, 14, {D(0, 0), A(0, 0), A(0, 1)}, true, QeldcAddDoubleHinge),
    kind("DifferentialJoint", 6, 1, {}, false, QeldcAddDifferential,
         {.kindDataSize = sizeof(QeldDifferentialJointData), .createKindData = QeldDifferentialJointAtCreation,
          .resetKindData = QeldDifferentialJointAtReset}),
    kind("CoupledDistance", 3, 1, {}, false, QeldcAddCoupledDistance,
         {.kindDataSize = sizeof(QeldCoupledDistanceData), .resetKindData = QeldCoupledDistanceAtReset}),
    kind("A1P3Joint", 2, 16, {A(0, 0), L(0, 0), L(1, 0), L(2, 0)}, true, QeldcAddA1P3Joint),
    kind("A2P3Joint", 2, 16, {A(0, 0), A(1, 1), L(0, 0), L(1, 0), L(2, 0)}, true, QeldcAddA2P3Joint,
         {.frictionOnSlot1 = 1}),
    kind("MotorJoint", 2, 2, {A(0, 0)}, true, QeldcAddMotorJoint),
    // Its builder is the user's.
    kind("UserConstraint", 2, 16, {L(0, 0), L(1, 0), L(2, 0), A(0, 0), A(1, 0), A(2, 0)}, false, nullptr,
         {.kindDataSize = sizeof(QeldUserConstraintData), .resetKindData = userConstraintAtReset}),
    kind("GenericConstraint", 6, 13, {}, false, QeldcAddGenericConstraint,
         {.kindDataSize = sizeof(QeldGenericConstraintData), .createKindData = QeldGenericConstraintCreateKindData}),
};

// Whole records, so that slots laid end to end in a pool stay aligned.
constexpr int recordSize(const QeldJointKindInfo& k) {
  // Adding align - 1 before the integer division rounds up: with an alignment of 8, 100 bytes give
  // 107 / 8 = 13, times 8 = 104, while 104 bytes stay 104.
  constexpr size_t align = alignof(QeldBaseConstraint);
  const size_t bytes = sizeof(QeldBaseConstraint) + k.limitCount * sizeof(QeldcLimit) + k.kindDataSize;
  return static_cast<int>((bytes + align - 1) / align * align);
}

// Skips the nameless entry 17, which no record carries. Growing any kind's data or limits can
// raise this result, and with it the slot size for all kinds.
constexpr int largestRecord() {
  int largest = 0;
  for (const QeldJointKindInfo& k : kKinds)
    if (k.name && recordSize(k) > largest) largest = recordSize(k);
  return largest;
}

// Checks all entries, the nameless one included, whose zero counts pass trivially.
constexpr bool capacitiesFit() {
  for (const QeldJointKindInfo& k : kKinds)
    if (k.rowCapacity > kQeldConstraintMaxRows || k.limitCount > kQeldConstraintMaxLimits) return false;
  return true;
}
static_assert(capacitiesFit(), "A kind reserves more than 16 rows or 6 limits.");
// The Contact entry has no limits, so its record size is just base plus kind data, rounded up.
// This keeps a QeldContact from outgrowing the slot computed for it.
static_assert(sizeof(QeldContact) <= sizeof(QeldBaseConstraint) + sizeof(QeldContactData),
              "The contact's record size is not its base and its kind data.");

}  // namespace

// Set at load, before any pool is made from it.
constinit int QeldConstraintUnionSize = largestRecord();

// Returns the compile-time value and not the variable above, so writing to that variable does not
// change this answer.
int getQeldConstraintUnionSize() { return largestRecord(); }

// The pointer refers to the static table: it stays valid for the whole program and must not be
// freed.
const QeldJointKindInfo* QeldJointKindGetInfo(int kind) {
  return QeldConstraintKindIsValid(kind) ? &kKinds[kind] : nullptr;
}

// Does its own range check and indexes the table directly. Going through QeldJointKindGetInfo
// would turn the answer for 17 to false, as that returns null there although the entry is marked
// lockable.
bool QeldJointKindIsLockable(int kind) { return kind >= 0 && kind < kQeldKindCount && kKinds[kind].lockable; }

int QeldJointKindRecordSize(int kind) {
  const QeldJointKindInfo* k = QeldJointKindGetInfo(kind);
  return k ? recordSize(*k) : 0;
}

// The record must have been sized for the same kind: kind data follows the last limit, so a larger
// count than the record was laid out for would write over it.
void QeldJointKindSetLimits(QeldBaseConstraint* c, const QeldJointKindInfo* info) {
  QEL_REFUSE_IF(!c || !info, , "Constraint or kind is null.\n");
  c->limitCount = info->limitCount;
  QeldcLimit* limits = QeldConstraintGetLimits(c);
  // Writes only what the limit measures. Stops, motor and spring values keep what they held, which
  // is why userConstraintAtReset sets its own afterwards.
  for (int i = 0; i < info->limitCount; ++i) {
    limits[i].type = info->limits[i].type;
    limits[i].axisIndex = info->limits[i].axisIndex;
    limits[i].referenceSlot = info->limits[i].referenceSlot;
  }
}

// -1 has three meanings here: a null header, a kind without such a slot, or a slot set to the
// world axes. The result alone does not tell them apart.
int32_t QeldJointGetLinearAxisReferenceSlot(const QeldcConstraintHeader* header) {
  QEL_REFUSE_NULL(header, -1, "Header");
  // The cast only serves to call kindData; nothing is written through the pointer.
  auto* c = const_cast<QeldBaseConstraint*>(QeldConstraintFromHeader(header));
  switch (header->kind) {
    case kQeldKindBSJoint:
    case kQeldKindHinge:
    case kQeldKindHomokinetic:
      return kindData<QeldLinearAxisReferenceData>(c)->linearAxisReferenceSlot;
    // Universal cannot join the cases above: its data begins with axesDot, so reading it as
    // QeldLinearAxisReferenceData would return part of that double as a slot.
    case kQeldKindUniversal:
      return kindData<QeldUniversalData>(c)->linearAxisReferenceSlot;
    default:
      return -1;
  }
}

// Accepts the same four kinds as the getter, and the two lists must change together. The slot is
// stored as given, and -1 returns the joint to the world axes. False means a null header or
// another kind, with nothing stored.
bool QeldJointSetLinearAxisReferenceSlot(QeldcConstraintHeader* header, int32_t slot) {
  QEL_REFUSE_NULL(header, false, "Header");
  QeldBaseConstraint* c = QeldConstraintFromHeader(header);
  switch (header->kind) {
    case kQeldKindBSJoint:
    case kQeldKindHinge:
    case kQeldKindHomokinetic:
      kindData<QeldLinearAxisReferenceData>(c)->linearAxisReferenceSlot = slot;
      return true;
    case kQeldKindUniversal:
      kindData<QeldUniversalData>(c)->linearAxisReferenceSlot = slot;
      return true;
    default:
      return false;
  }
}
