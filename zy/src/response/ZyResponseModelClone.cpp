// A model standing for another under an ID of its own.
#include <Zy/ZyResponseModelClone>
#include <ZyFoundation/ZyLog.h>

namespace Zy {

// After the assertion a clone given as model is replaced by the model it clones, so that the
// cloned model is never a clone.
ZyResponseModelClone::ZyResponseModelClone(ZyResponseModel* model)
    : mCloned(cast(model) ? cast(model)->getClonedModel() : model) {
  ZY_ASSERT(model && !model->isClone(),
            "ZyResponseModelClone::CONSTRUCTOR: can only be used to clone an uncloned response model.\n");
}

bool ZyResponseModelClone::_specifyResponseFunctions(const ZyResponseModel& other, ZyResponsePair& pair) {
  return mCloned && mCloned->_specifyResponseFunctions(other, pair);
}

ZyResponseModelClone* ZyResponseModelClone::cast(ZyResponseModel* model) {
  return model && model->isClone() ? static_cast<ZyResponseModelClone*>(model) : nullptr;
}

const ZyResponseModelClone* ZyResponseModelClone::cast(const ZyResponseModel* model) {
  return model && model->isClone() ? static_cast<const ZyResponseModelClone*>(model) : nullptr;
}

}  // namespace Zy
