/*
 * Keeps one process-wide list of the constraint factories, sorted by address and free of
 * duplicates, which a factory joins in its constructor and leaves in its destructor, with mMutex
 * held around each access.
 */
#include <Zy/ZyConstraintFactory>
#include <Zy/ZyConstraintRegistry>
#include <algorithm>

namespace Zy {

ZyConstraintRegistry* ZyConstraintRegistry::instance() {
  static ZyConstraintRegistry registry;
  return &registry;
}

void ZyConstraintRegistry::registerFactory(ZyConstraintFactory* factory) {
  if (!factory) return;
  std::lock_guard<std::mutex> lock(mMutex);
  // std::less gives pointers a total order, which plain < does not promise for unrelated objects.
  auto at = std::lower_bound(mFactories.begin(), mFactories.end(), factory, std::less<ZyConstraintFactory*>());
  if (at == mFactories.end() || *at != factory) mFactories.insert(at, factory);
}

bool ZyConstraintRegistry::unregisterFactory(ZyConstraintFactory* factory) {
  if (!factory) return false;
  std::lock_guard<std::mutex> lock(mMutex);
  auto at = std::lower_bound(mFactories.begin(), mFactories.end(), factory, std::less<ZyConstraintFactory*>());
  if (at == mFactories.end() || *at != factory) return false;
  mFactories.erase(at);
  return true;
}

ZyConstraintFactory* ZyConstraintRegistry::getFactory(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mMutex);
  // Names need not be unique: among factories sharing one, the first in address order is returned.
  for (ZyConstraintFactory* factory : mFactories)
    if (factory->getName() == name) return factory;
  return nullptr;
}

}  // namespace Zy
