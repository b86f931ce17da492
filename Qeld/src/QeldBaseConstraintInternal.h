#pragma once
// Helpers shared by the sources of the base constraint: boundary checks and 3-vector algebra.
#include <ZyFoundation/ZyLog.h>

#include "QeldBaseConstraint.h"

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
