// Snapshots of a universe: the container of its objects' states, and the universe making and
// restoring one.
#include <Zy/ZyUniverseState>

#include <Zy/ZyAssemblyState>
#include <Zy/ZyAttachment>
#include <Zy/ZyAttachmentState>
#include <Zy/ZyBridge>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyCollisionGeometryState>
#include <Zy/ZyCollisionPairRequest>
#include <Zy/ZyConstraint>
#include <Zy/ZyConstraintState>
#include <Zy/ZyDynamicsExtension>
#include <Zy/ZyDynamicsExtensionState>
#include <Zy/ZyPart>
#include <Zy/ZyPartState>
#include <Zy/ZyUniverse>

#include "QelCheck.h"

namespace Zy {

namespace {
constexpr const char* kScope = "ZyUniverse";
}  // namespace

ZyUniverseState::~ZyUniverseState() {
  for (ZyCollisionGeometryState* state : mCollisionGeometryStates) delete state;
  for (ZyPartState* state : mPartStates) delete state;
  for (BoundConstraintState& bound : mConstraintStates) delete bound.state;
  for (BoundAssemblyState& bound : mAssemblyStates) delete bound.state;
  for (ZyAttachmentState* state : mAttachmentStates) delete state;
  for (ZyDynamicsExtensionState* state : mExtensionStates) delete state;
}

bool ZyUniverseState::restore() {
  ZyUniverse* universe = mUniverse.get();
  return universe && universe->restoreState(this);
}

// A geometry of a part is saved by its part's state, so that it is restored only while it stays
// on that part. Kinds whose objects make no state (a null createState) leave no entry.
ZyUniverseState* ZyUniverse::createState() const {
  auto* state = new ZyUniverseState;
  // Binding needs a mutable target for the watch; the universe itself is not changed.
  state->mUniverse.changeTo(const_cast<ZyUniverse*>(this));
  for (const ZyCollisionGeometry* geometry : mCollisionGeometries)
    if (geometry && !geometry->getPart()) state->mCollisionGeometryStates.push_back(geometry->createState());
  state->mPartStates.reserve(mParts.size());
  for (const ZyPart* part : mParts)
    if (part) state->mPartStates.push_back(part->createState());
  state->mConstraintStates.reserve(mConstraints.size());
  for (ZyConstraint* constraint : mConstraints) {
    if (!constraint) continue;
    if (ZyConstraintState* constraintState = constraint->createState())
      state->mConstraintStates.push_back({constraint, constraintState});
  }
  for (ZyAssembly* assembly : mAssemblies)
    if (assembly) state->mAssemblyStates.push_back({assembly, assembly->createState()});
  for (const ZyAttachment* attachment : mAttachments)
    if (attachment) state->mAttachmentStates.push_back(attachment->createState());
  for (const ZyDynamicsExtension* extension : mExtensions) {
    if (!extension) continue;
    if (ZyDynamicsExtensionState* extensionState = extension->createState())
      state->mExtensionStates.push_back(extensionState);
  }
  state->mGravity = getGravity();
  if (mBridge) state->mContactMaxCount = mBridge->getCollisionPairRequest(0, 0).getContactMaxCount();
  return state;
}

// Each sub-state goes to the object it was made from, never to whatever now stands at its place
// in a list: a constraint made since, or of another class, would take records it has no room
// for.
bool ZyUniverse::restoreState(ZyUniverseState* state) {
  QEL_REFUSE_IN(kScope, !state, false, "state is null.\n");
  QEL_REFUSE_IN(kScope, state->getUniverse() != this, false, "the state belongs to another universe.\n");
  QEL_REFUSE_IN(kScope, mStepping, false, "a state can't be restored during an update step.\n");
  for (ZyCollisionGeometryState* geometryState : state->mCollisionGeometryStates) {
    const ZyCollisionGeometry* geometry = geometryState ? geometryState->getCollisionGeometry() : nullptr;
    if (geometry && geometry->getUniverse() == this && !geometry->getPart()) geometryState->restore();
  }
  for (ZyPartState* partState : state->mPartStates) {
    const ZyPart* part = partState ? partState->getPart() : nullptr;
    if (part && part->getUniverse() == this && !part->getAssembly()) partState->restore();
  }
  for (ZyUniverseState::BoundConstraintState& bound : state->mConstraintStates) {
    ZyConstraint* constraint = bound.object.get();
    if (bound.state && constraint && constraint->getUniverse() == this) constraint->restoreState(bound.state);
  }
  // Each assembly restores its own parts, constraints, attachments and then extensions; its
  // sub-assemblies have entries of their own. Every part of every tree is back before a weld is
  // made again, since a parent's attachment joins parts of its sub-assemblies.
  for (int pass = 0; pass < 2; ++pass)
    for (ZyUniverseState::BoundAssemblyState& bound : state->mAssemblyStates) {
      ZyAssembly* assembly = bound.object.get();
      if (!bound.state || !assembly || assembly->getUniverse() != this) continue;
      if (pass == 0)
        assembly->restorePartAndConstraintStates(bound.state);
      else
        assembly->restoreAttachmentAndExtensionStates(bound.state);
    }
  for (ZyAttachmentState* attachmentState : state->mAttachmentStates) {
    const ZyAttachment* attachment = attachmentState ? attachmentState->attachment.get() : nullptr;
    if (attachment && attachment->getUniverse() == this && !attachment->getAssembly()) attachmentState->restore();
  }
  for (ZyDynamicsExtensionState* extensionState : state->mExtensionStates) {
    const ZyDynamicsExtension* extension = extensionState ? extensionState->getExtension() : nullptr;
    if (extension && extension->getUniverse() == this && !extension->getContainer()) extensionState->restore();
  }
  setGravity(state->mGravity);
  if (ZyCollisionPairRequest* request = getPartPartCollisionPairRequest(0, 0))
    request->setContactMaxCount(static_cast<int>(state->mContactMaxCount));
  resetContacts(state->mNotifySubscribersOnRestore);
  for (ZyUniverseObserver* observer : observersCopy()) observer->onStateRestored();
  return true;
}

}  // namespace Zy
