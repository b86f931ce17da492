// What the base constraint reads of its high-level owner (Zy::ZyConstraint): its name and its
// per-slot attachments. Both go through here so that the owner's class stays out of the low layer.
#include "QeldBaseConstraintInternal.h"

namespace QeldConstraintDetail {

const char* ownerName(const QeldBaseConstraint* c) { return c->owner ? "(unnamed)" : "(no owner)"; }

bool ownerAttachment(const QeldBaseConstraint*, int, double*) { return false; }

}  // namespace QeldConstraintDetail
