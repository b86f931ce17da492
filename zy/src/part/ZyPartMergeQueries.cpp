// What a part answers about its island: its merge root, the body that moves it, the effective
// control and the merged mass properties.
#include <Zy/ZyPart>
#include <Zy/ZyPartMergeData>

#include "QeldBody.h"

namespace Zy {

ZyPart::EntityControlTypeEnum ZyPart::getEffectiveControl() const { return getMergeRoot()->mAppliedControl; }

QeldBody* ZyPart::getRootQeldBody() const { return mBody ? mBody->rootBody : nullptr; }

const ZyMassProperties* ZyPart::getMergedMassProperties() const {
  return mMergeData ? &mMergeData->getMergedMassProperties() : mMassProperties;
}

bool ZyPart::isMerged() const { return mMergeData && (!mMergeData->isRoot() || mMergeData->hasChildren()); }

bool ZyPart::isMergeRoot() const { return !mMergeData || mMergeData->isRoot(); }

ZyPart* ZyPart::getMergeRoot() const {
  return mMergeData ? mMergeData->getRoot()->getPart() : const_cast<ZyPart*>(this);
}

const ZyTransform& ZyPart::getMergeRootRelativeTransform() const {
  return mMergeData ? mMergeData->getRelativeTransform() : ZyTransform::kIdentity;
}

}  // namespace Zy
