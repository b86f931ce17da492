// Touch sensors: a hello that gives their pairs the sensor's own request, and nothing else.
#include <Zy/ZyCollisionGeometryPair>
#include <Zy/ZyContactSensorResponseModel>
#include <Zy/ZyResponsePair>
#include <Zy/ZyRigidBodyResponseModel>
#include <Zy/ZyTouchSensorResponseModel>
#include <Zy/ZyUniverse>
#include <ZyFoundation/ZyLog.h>

#include "QelcModelPair.h"

namespace Zy {

namespace {

// Lets a model that is absent from the universe be compared like the others, without a null check
// at each use.
int idOf(const ZyResponseModel* model) { return model ? model->getResponseID() : ZyResponseModel::kInvalidResponseID; }

}  // namespace

// The pair keeps pointing at the model's request until the bridge binds another one.
void ZyTouchSensorResponseModel::TouchSensorHello::operator()(ZyBridge* bridge, ZyCollisionGeometryPair* pair,
                                                               const ZyResponsePair* response) const {
  (void)bridge;
  (void)response;
  QelcModelPair* modelPair = pair ? pair->getQelcModelPair() : nullptr;
  if (!modelPair) return;
  // Response data set on this pair earlier is dropped, so that it does not stay beside the new
  // request.
  QelcModelPairSetResponseData(modelPair, nullptr);
  // The request lives inside the model, so the model must outlive each pair bound to it.
  QelcModelPairSetRequestPtr(modelPair, mModel->mRequest.getRequest());
}

ZyTouchSensorResponseModel::ZyTouchSensorResponseModel() : mHello(new TouchSensorHello(this)) {}

ZyTouchSensorResponseModel::~ZyTouchSensorResponseModel() = default;

// Returns false and leaves the pair untouched unless the other model is a touch sensor with this
// response ID, the universe's rigid body model or its contact sensor model.
bool ZyTouchSensorResponseModel::_specifyResponseFunctions(const ZyResponseModel& other, ZyResponsePair& pair) {
  ZyUniverse* universe = getUniverse();
  ZY_ASSERT(universe, "ZyTouchSensorResponseModel::_specifyResponseFunctions: internal error: universe must be present.\n");
  if (!universe) return false;
  const int id = other.getResponseID();
  bool served = id == getResponseID() || id == idOf(universe->getRigidBodyResponseModel().get());
  // The contact sensor model is asked for only when the first two IDs do not match.
  if (!served) served = id == idOf(universe->getContactSensorResponseModel().get());
  if (!served) return false;
  // One hello object serves all pairs of this model; it keeps no state per pair.
  pair.hello = mHello;
  return true;
}

}  // namespace Zy
