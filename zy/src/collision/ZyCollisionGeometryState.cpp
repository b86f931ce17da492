// Snapshots of a collision geometry: capturing and restoring them, and the clone built on them.
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyCollisionGeometryState>

#include <memory>

#include "QelcModel.h"

namespace Zy {

void ZyCollisionGeometryState::restore() {
  if (ZyCollisionGeometry* geometry = mGeometry.get()) geometry->restoreState(this);
}

ZyCollisionGeometryState* ZyCollisionGeometry::createStateImpl() const { return new ZyCollisionGeometryState; }

// The static and fast-moving flags go through the virtual getters, so that a composite answers
// for its children.
ZyCollisionGeometryState* ZyCollisionGeometry::createState() const {
  ZyCollisionGeometryState* state = createStateImpl();
  state->mGeometry = const_cast<ZyCollisionGeometry*>(this);
  if (!mPart && !parentGeometry()) state->mTransform = getTransformAbsolute();
  state->mMassEnabled = mMassEnabled;
  state->mCollisionEnabled = mCollisionEnabled;
  state->mResponseID = firstResponseID();
  state->mFluidInteractionEnabled = mFluidInteractionEnabled;
  state->mTemporaryDisabledStatus = mTemporaryDisabledStatus;
  state->mStatic = isStatic();
  state->mFastMoving = isFastMovingEnabled();
  if (mFluidInteractionEnabled && mFluidInteractionData) state->mFluidInteractionData = *mFluidInteractionData;
  return state;
}

// Only the first response ID is saved: it replaces the first one of the list. A state of an
// empty list (-1) removes the first ID; a saved ID given to an empty list is assigned.
bool ZyCollisionGeometry::restoreState(ZyCollisionGeometryState* state) {
  if (!state || state->mGeometry.get() != this) return false;
  if (!mPart && !parentGeometry()) setTransformAbsolute(state->mTransform);
  enableMass(state->mMassEnabled);
  enableCollision(state->mCollisionEnabled);
  const int saved = state->mResponseID;
  if (mResponses.empty()) {
    if (saved != -1) assignResponseID(saved);
  } else if (saved == -1) {
    removeResponseID(firstResponseID());
  } else {
    replaceResponseID(firstResponseID(), saved);
  }
  enableFluidInteraction(state->mFluidInteractionEnabled);
  setTemporaryDisabledStatus(static_cast<TemporaryDisabledStatus>(state->mTemporaryDisabledStatus));
  setStatic(state->mStatic);
  enableFastMoving(state->mFastMoving);
  if (mFluidInteractionEnabled) setFluidInteractionData(state->mFluidInteractionData);
  // What a derived geometry keeps besides (a composite's children).
  restoreStateImpl(state);
  return true;
}

// What the snapshot does not hold stays the new geometry's own: material, further response IDs,
// request ID, contact tolerance, force function, filter boxes, callbacks, name and user data.
ZyCollisionGeometry* ZyCollisionGeometry::clone(bool deep) const {
  // A deep copy the new geometry refuses (a shape without record) is released here.
  const ZySmartPtr<ZyGeometry> shape = deep && mGeometry ? mGeometry->clone() : mGeometry.get();
  auto* copy = shape ? new ZyCollisionGeometry(shape.get()) : new ZyCollisionGeometry();
  const std::unique_ptr<ZyCollisionGeometryState> state(createState());
  state->mGeometry = copy;
  copy->restoreState(state.get());
  copy->setTransformAbsolute(getTransformAbsolute());
  return copy;
}

}  // namespace Zy
