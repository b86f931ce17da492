// What the base constraint reads of its high-level owner (Zy::ZyConstraint): its name and its
// per-slot attachments. Both go through the owner's links (QeldConstraintOwnerHooks.h) so that
// the owner's class stays out of the low layer.
#include "QeldBaseConstraintInternal.h"
#include "QeldConstraintOwnerHooks.h"

namespace QeldConstraintDetail {

const char* ownerName(const QeldBaseConstraint* c) {
  if (!c->owner) return "(no owner)";
  return QeldConstraintOwnerName ? QeldConstraintOwnerName(c->owner) : "(unnamed)";
}

bool ownerAttachment(const QeldBaseConstraint* c, int slot, double* T) {
  return c->owner && QeldConstraintOwnerAttachment && QeldConstraintOwnerAttachment(c->owner, slot, T);
}

}  // namespace QeldConstraintDetail
