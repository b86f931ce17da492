// The slip velocity of a contact, read from its rows' Jacobian (QeldcContact.h).
#include "QelCheck.h"
#include "QeldContact.h"
#include "QeldcContact.h"

// out[k] = Σ_bodies J_k·(v, ω) over the contact's rows 0 to 2 (the normal, then the first two
// friction rows); a joint of another kind reads (0, 0, 0).
void QeldContactGetSlipVelocity(const QeldBaseConstraint* contact, double out[3]) {
  QEL_REFUSE_NULL(contact, , "Contact");
  QEL_REFUSE_NULL(out, , "Output");
  QeldcContactGetSlipVelocity(&contact->header, out);
}
