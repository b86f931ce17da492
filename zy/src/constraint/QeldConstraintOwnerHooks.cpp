// The base constraint's links to its owner (QeldConstraintOwnerHooks.h): the constraint's name
// and the absolute frame of a slot's attachment record.
#include "QeldConstraintOwnerHooks.h"

#include <Zy/ZyConstraint>
#include <Zy/ZyConstraintAttachment>

const char* QeldConstraintOwnerName(const Zy::ZyConstraint* owner) { return owner->getName(); }

bool QeldConstraintOwnerAttachment(const Zy::ZyConstraint* owner, int slot, double T[16]) {
  const Zy::ZyConstraintAttachment* record = owner->_getAttachmentRecord(slot);
  if (!record || record->isEmpty()) return false;
  Zy::ZyTransform t;
  record->getTransform(t);
  t.get(T);
  return true;
}
