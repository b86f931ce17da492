#include <Zy/ZyDynamicsExtension>
#include <Zy/ZyDynamicsExtensionContainer>
#include <Zy/ZyDynamicsExtensionFactory>
#include <Zy/ZyDynamicsExtensionState>

namespace Zy {

// The container's removal may already clear the universe (an assembly takes its content out of
// the universe), so each holder is asked only if it is still set.
ZyDynamicsExtension::~ZyDynamicsExtension() {
  if (mContainer) mContainer->removeExtension(this);
  if (mUniverse && ZyDynamicsExtensionLeaveUniverse) ZyDynamicsExtensionLeaveUniverse(mUniverse, this);
  if (mFactory) mFactory->onExtensionDestroyed(this);
}

void ZyDynamicsExtension::setUniverse(ZyUniverse* universe) {
  if (universe == mUniverse) return;
  ZyUniverse* previous = mUniverse;
  mUniverse = universe;
  onUniverseChanged(previous, universe);
}

void ZyDynamicsExtension::setContainer(ZyDynamicsExtensionContainer* container) {
  if (container == mContainer) return;
  ZyDynamicsExtensionContainer* previous = mContainer;
  mContainer = container;
  onContainerChanged(previous, container);
}

ZyDynamicsExtensionState* ZyDynamicsExtension::createStateImpl() const { return new ZyDynamicsExtensionState; }

ZyDynamicsExtensionState* ZyDynamicsExtension::createState() const {
  ZyDynamicsExtensionState* state = createStateImpl();
  // Binding needs a mutable target for the watch; the extension itself is not changed.
  if (state) state->mExtension.changeTo(const_cast<ZyDynamicsExtension*>(this));
  return state;
}

bool ZyDynamicsExtension::restoreState(ZyDynamicsExtensionState* state) {
  if (!state || state->getExtension() != this) return false;
  restoreStateImpl(state);
  return true;
}

}  // namespace Zy
