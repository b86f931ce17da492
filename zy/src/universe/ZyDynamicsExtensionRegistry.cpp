#include <Zy/ZyDynamicsExtensionFactory>
#include <Zy/ZyDynamicsExtensionRegistry>

#include <algorithm>
#include <functional>

namespace Zy {

namespace {
using Less = std::less<ZyDynamicsExtensionFactory*>;
}  // namespace

ZyDynamicsExtensionRegistry* ZyDynamicsExtensionRegistry::instance() {
  static ZyDynamicsExtensionRegistry registry;
  return &registry;
}

void ZyDynamicsExtensionRegistry::registerFactory(ZyDynamicsExtensionFactory* factory) {
  if (!factory) return;
  ZyPlatform::MutexLock lock(mMutex);
  auto at = std::lower_bound(mFactories.begin(), mFactories.end(), factory, Less());
  if (at == mFactories.end() || *at != factory) mFactories.insert(at, factory);
}

void ZyDynamicsExtensionRegistry::unregisterFactory(ZyDynamicsExtensionFactory* factory) {
  if (!factory) return;
  ZyPlatform::MutexLock lock(mMutex);
  auto at = std::lower_bound(mFactories.begin(), mFactories.end(), factory, Less());
  if (at != mFactories.end() && *at == factory) mFactories.erase(at);
}

ZyDynamicsExtensionFactory* ZyDynamicsExtensionRegistry::getFactory(const std::string& name) const {
  ZyPlatform::MutexLock lock(mMutex);
  for (ZyDynamicsExtensionFactory* factory : mFactories)
    if (factory->getName() == name) return factory;
  return nullptr;
}

std::vector<ZyDynamicsExtensionFactory*> ZyDynamicsExtensionRegistry::getFactories() const {
  ZyPlatform::MutexLock lock(mMutex);
  return mFactories;
}

}  // namespace Zy
