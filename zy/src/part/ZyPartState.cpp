// Snapshots of a part: capturing and restoring them, and the ownership of their geometry states.
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyCollisionGeometryState>
#include <Zy/ZyPart>
#include <Zy/ZyPartState>

#include "QelCheck.h"

namespace Zy {

namespace {
constexpr const char* kScope = "ZyPart";
}  // namespace

ZyPartState::ZyPartState(ZyPartState&& other) { take(other); }

ZyPartState& ZyPartState::operator=(ZyPartState&& other) {
  if (&other == this) return *this;
  deleteGeometryStates();
  take(other);
  return *this;
}

ZyPartState::~ZyPartState() { deleteGeometryStates(); }

void ZyPartState::restore() {
  if (ZyPart* part = mPart.get()) part->restoreState(this);
}

void ZyPartState::deleteGeometryStates() {
  for (ZyCollisionGeometryState* state : mGeometryStates) delete state;
  mGeometryStates.clear();
}

// The binding is re-pointed (the other's watch on the part ends), the geometry states change
// hands: afterwards only this state deletes them.
void ZyPartState::take(ZyPartState& other) {
  mPart.changeTo(other.mPart.get());
  other.mPart.changeTo(nullptr);
  mGeometryStates.swap(other.mGeometryStates);
  other.mGeometryStates.clear();
  mTransform = other.mTransform;
  mLinearVelocity = other.mLinearVelocity;
  mAngularVelocity = other.mAngularVelocity;
  mControl = other.mControl;
  mFrozen = other.mFrozen;
  mAwake = other.mAwake;
}

ZyPartState* ZyPart::createState() const {
  auto* state = new ZyPartState;
  // Binding needs a mutable target for the watch; the part itself is not changed.
  state->mPart.changeTo(const_cast<ZyPart*>(this));
  state->mGeometryStates.reserve(mCollisionGeometries.size());
  for (const ZyCollisionGeometry* geometry : mCollisionGeometries)
    if (geometry) state->mGeometryStates.push_back(geometry->createState());
  state->mTransform = getTransform();
  state->mControl = mRequestedControl;
  state->mFrozen = mFrozen;
  state->mLinearVelocity = getLinearVelocity();
  state->mAngularVelocity = getAngularVelocity();
  state->mAwake = isDynamicsAwake();
  return state;
}

// The control comes before the frozen flag, so that a frozen part ends up applied as static
// whatever its requested control. The dynamics reset clears what the moves and control changes
// left on the body; the velocities come before the sleep state, which a velocity does not wake.
// A geometry that has left the part since (removed, or moved to another part) is not touched.
bool ZyPart::restoreState(ZyPartState* state) {
  QEL_REFUSE_IN(kScope, !state, false, "state is null.\n");
  QEL_REFUSE_IN(kScope, state->getPart() != this, false, "the state belongs to another part.\n");
  setTransform(state->mTransform);
  setControl(state->mControl);
  freeze(state->mFrozen);
  resetDynamics();
  setLinearVelocity(state->mLinearVelocity);
  setAngularVelocity(state->mAngularVelocity);
  wakeDynamics(state->mAwake);
  for (ZyCollisionGeometryState* geometryState : state->mGeometryStates) {
    if (!geometryState) continue;
    const ZyCollisionGeometry* geometry = geometryState->getCollisionGeometry();
    if (geometry && geometry->getPart() == this) geometryState->restore();
  }
  return true;
}

}  // namespace Zy
