// The response-model base: registration fields, the filling of response pairs and clones.
#include <Zy/ZyResponseModel>
#include <Zy/ZyResponseModelClone>
#include <Zy/ZyResponsePair>

namespace Zy {

void ZyResponseModel::_setUniverse(ZyUniverse* universe) {
  _onUniverseAboutToChange(universe);
  mUniverse = universe;
}

bool ZyResponseModel::_specifyResponseFunctions(const ZyResponseModel& other, ZyResponsePair& pair) {
  (void)other;
  (void)pair;
  return false;
}

// A model never sees a clone as the other side: it answers for the model the clone stands for.
bool ZyResponseModel::_fillResponsePair(const ZyResponseModel& other, ZyResponsePair& pair) {
  const ZyResponseModelClone* clone = ZyResponseModelClone::cast(&other);
  const ZyResponseModel& model = clone && clone->getClonedModel() ? *clone->getClonedModel() : other;
  return _specifyResponseFunctions(model, pair);
}

// Clones are never made of clones: a clone's clone stands for the same cloned model.
ZySmartPtr<ZyResponseModel> ZyResponseModel::clone() const {
  const ZyResponseModelClone* self = ZyResponseModelClone::cast(this);
  ZyResponseModel* original = self ? self->getClonedModel() : const_cast<ZyResponseModel*>(this);
  ZyResponseModelClone* made = new ZyResponseModelClone(original);
  made->mClone = true;
  return ZySmartPtr<ZyResponseModel>(made);
}

}  // namespace Zy
