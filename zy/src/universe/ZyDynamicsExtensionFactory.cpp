#include <Zy/ZyDynamicsExtension>
#include <Zy/ZyDynamicsExtensionFactory>
#include <Zy/ZyDynamicsExtensionRegistry>

#include <algorithm>

namespace Zy {

namespace {

// The list order: creation number, equal numbers by address.
bool madeBefore(const ZyDynamicsExtension* a, const ZyDynamicsExtension* b) {
  if (a->getCreationNumber() != b->getCreationNumber()) return a->getCreationNumber() < b->getCreationNumber();
  return std::less<const ZyDynamicsExtension*>()(a, b);
}

}  // namespace

ZyDynamicsExtensionFactory::ZyDynamicsExtensionFactory(const std::string& name) : mName(name) {
  ZyDynamicsExtensionRegistry::instance()->registerFactory(this);
}

ZyDynamicsExtensionFactory::~ZyDynamicsExtensionFactory() {
  ZyDynamicsExtensionRegistry::instance()->unregisterFactory(this);
  destroyAll();
}

ZyDynamicsExtension* ZyDynamicsExtensionFactory::createExtension() {
  ZyDynamicsExtension* extension = createImpl();
  if (!extension) return nullptr;
  // An extension handed over by another factory leaves that one's list, so that its
  // destruction reaches the factory that now holds it.
  if (extension->mFactory && extension->mFactory != this) extension->mFactory->onExtensionDestroyed(extension);
  auto at = std::lower_bound(mExtensions.begin(), mExtensions.end(), extension, madeBefore);
  if (at == mExtensions.end() || *at != extension) mExtensions.insert(at, extension);
  extension->mFactory = this;
  return extension;
}

void ZyDynamicsExtensionFactory::onExtensionDestroyed(ZyDynamicsExtension* extension) {
  if (!extension) return;
  auto at = std::lower_bound(mExtensions.begin(), mExtensions.end(), extension, madeBefore);
  if (at != mExtensions.end() && *at == extension) mExtensions.erase(at);
}

// The list is emptied first, so the destructors find nothing left to take off it.
void ZyDynamicsExtensionFactory::destroyAll() {
  std::vector<ZyDynamicsExtension*> doomed;
  doomed.swap(mExtensions);
  for (ZyDynamicsExtension* extension : doomed) delete extension;
}

}  // namespace Zy
