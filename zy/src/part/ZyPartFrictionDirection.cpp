// The part's friction-direction subscriber: owned by the part and reached through its body's
// friction-direction callback, which carries the subscriber as its data.
#include <Zy/FrictionDirectionSubscriber>
#include <Zy/ZyDynamicsContactInput>
#include <Zy/ZyPart>

#include "QeldBody.h"

namespace Zy {

namespace {

// The body's chain of one pair's contacts, handed to the subscriber of the body's part.
void notifySubscriber(QeldBody* body, QeldBaseConstraint* contacts) {
  if (!body || !body->owner || !body->frictionDirectionData) return;
  ZyDynamicsContactInput input(contacts);
  static_cast<FrictionDirectionSubscriber*>(body->frictionDirectionData)->notify(body->owner, &input);
}

}  // namespace

void ZyPart::setFrictionDirectionSubscriber(FrictionDirectionSubscriber* subscriber) {
  // The body stops calling the old subscriber before it is deleted; the same one given again is
  // installed again (a joint may have put its own callback on the body meanwhile).
  if (mBody) QeldBodySetFrictionDirectionCB(mBody, subscriber ? notifySubscriber : nullptr, subscriber);
  if (subscriber == mFrictionDirectionSubscriber) return;
  delete mFrictionDirectionSubscriber;
  mFrictionDirectionSubscriber = subscriber;
}

}  // namespace Zy
