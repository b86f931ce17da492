#include <Zy/ZyDynamicsExtensionState>

namespace Zy {

void ZyDynamicsExtensionState::restore() {
  if (ZyDynamicsExtension* extension = mExtension.get()) extension->restoreState(this);
}

}  // namespace Zy
