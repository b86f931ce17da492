// What the base constraint reads of its high-level owner (Zy::ZyConstraint): its name and its
// per-slot attachments. Both go through here so that the owner's class stays out of the low layer.
#include "QeldBaseConstraintInternal.h"

namespace QeldConstraintDetail {

// Until the constraint classes join, an owner has no name to give.
// stand-in: the constraint classes
const char* ownerName(const QeldBaseConstraint* c) { return c->owner ? "(unnamed)" : "(no owner)"; }

// Until the constraint classes join, no owner has attachments: the body's own frame is used.
// stand-in: the constraint classes
bool ownerAttachment(const QeldBaseConstraint*, int, double*) { return false; }

}  // namespace QeldConstraintDetail
