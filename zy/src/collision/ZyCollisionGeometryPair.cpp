// The model-pair handle: reads the collision layer's pair record.
#include <Zy/ZyCollisionGeometryPair>

#include "QelCheck.h"
#include "QelcModel.h"
#include "QelcModelPair.h"
#include "QeldContact.h"

namespace Zy {

void ZyCollisionGeometryPair::getCollisionGeometryPair(ZyCollisionGeometry** first,
                                                       ZyCollisionGeometry** second) const {
  // After a refusal, neither output pointer has been written, not even the valid one.
  QEL_REFUSE_IN("ZyCollisionGeometryPair", !first || !second, , "first and second must not be null.\n");
  // An empty handle leaves both outputs as the caller had them, so set them to null before the
  // call and test them afterwards.
  if (!mPair) return;
  *first = mPair->modelA ? QelcModelGetCollisionGeometry(mPair->modelA) : nullptr;
  *second = mPair->modelB ? QelcModelGetCollisionGeometry(mPair->modelB) : nullptr;
}

bool ZyCollisionGeometryPair::getWasIntersecting() const {
  return mPair && QelcModelPairGetWasIntersecting(mPair) == 1;
}

void* ZyCollisionGeometryPair::getUserData() const { return mPair ? QelcModelPairGetUserData(mPair) : nullptr; }

void ZyCollisionGeometryPair::setUserData(void* data) {
  if (mPair) QelcModelPairSetUserData(mPair, data);
}

ZyDynamicsContactInput ZyCollisionGeometryPair::getDynamicsContactInput() const {
  // The response data is an untyped slot, and the cast takes it to be a QeldContact without
  // checking. An empty handle gives a contact input built on null.
  return ZyDynamicsContactInput(mPair ? static_cast<QeldContact*>(QelcModelPairGetResponseData(mPair)) : nullptr);
}

}  // namespace Zy
