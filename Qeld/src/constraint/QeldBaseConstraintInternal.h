#pragma once
// Helpers shared by the sources of the base constraint and its kinds: the row builders they
// install, boundary checks and the owner queries.
#include <ZyFoundation/ZyLog.h>

#include "QeldBaseConstraint.h"

// The lock builder and the kinds' own builders belong to the row-building layer, which is
// written after the constraint records. They are declared weak so that the library links
// before they exist: a builder that is not linked in is a null address, and then its kind has
// no builder to restore on unlock, a lock cannot be taken and the kind's add-rows function
// stays null (the packer drops such a constraint). Once every builder is defined, the weak
// declarations change nothing.
#define QELD_ADD_ROWS(name) \
  int name(QeldsConstraints*, QeldcConstraintHeader*, const QeldcConstraintParameters*) __attribute__((weak))
QELD_ADD_ROWS(QeldcAddLockJoint);
QELD_ADD_ROWS(QeldcAddBSJoint);
QELD_ADD_ROWS(QeldcAddHinge);
QELD_ADD_ROWS(QeldcAddPrismatic);
QELD_ADD_ROWS(QeldcAddCarWheel2);
QELD_ADD_ROWS(QeldcAddWheelConstraint);
QELD_ADD_ROWS(QeldcAddContact);
QELD_ADD_ROWS(QeldcAddFixedPath);
QELD_ADD_ROWS(QeldcAddRPROJoint);
QELD_ADD_ROWS(QeldcAddUniversal);
QELD_ADD_ROWS(QeldcAddHomokinetic);
QELD_ADD_ROWS(QeldcAddLinear1);
QELD_ADD_ROWS(QeldcAddLinear2);
QELD_ADD_ROWS(QeldcAddLinear3);
QELD_ADD_ROWS(QeldcAddAngular3);
QELD_ADD_ROWS(QeldcAddSpring);
QELD_ADD_ROWS(QeldcAddConeLimit);
QELD_ADD_ROWS(QeldcAddGearRatio);
QELD_ADD_ROWS(QeldcAddScrewJoint);
QELD_ADD_ROWS(QeldcAddWinchJoint);
QELD_ADD_ROWS(QeldcAddDoubleWinchJoint);
QELD_ADD_ROWS(QeldcAddCylindrical);
QELD_ADD_ROWS(QeldcAddDistance);
QELD_ADD_ROWS(QeldcAddDoubleHinge);
QELD_ADD_ROWS(QeldcAddA1P3Joint);
QELD_ADD_ROWS(QeldcAddA2P3Joint);
QELD_ADD_ROWS(QeldcAddMotorJoint);
QELD_ADD_ROWS(QeldcAddGenericConstraint);
#undef QELD_ADD_ROWS

namespace QeldConstraintDetail {

inline bool validConstraint(const QeldBaseConstraint* c, const char* function) {
  if (c) return true;
  Zy::LogDebug("%s: Constraint is null.\n", function);
  return false;
}

inline bool validSlot(const QeldBaseConstraint* c, int slot, const char* function) {
  if (!validConstraint(c, function)) return false;
  if (slot >= 0 && slot < kQeldConstraintMaxBodies) return true;
  Zy::LogDebug("%s: Slot %d is not in 0..5.\n", function, slot);
  return false;
}

inline bool validRow(const QeldBaseConstraint* c, int row, const char* function) {
  if (!validConstraint(c, function)) return false;
  if (row >= 0 && row < kQeldConstraintMaxRows) return true;
  Zy::LogDebug("%s: Row %d is not in 0..15.\n", function, row);
  return false;
}

// Name of the owning high-level constraint for messages; "(no owner)" without one.
const char* ownerName(const QeldBaseConstraint* c);
// The owner's attachment of the slot in world coordinates; false when there is none to use.
bool ownerAttachment(const QeldBaseConstraint* c, int slot, double T[16]);

}  // namespace QeldConstraintDetail
