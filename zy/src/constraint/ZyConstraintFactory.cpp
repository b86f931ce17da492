#include <Zy/ZyConstraintFactory>
#include <Zy/ZyConstraintRegistry>
#include <algorithm>

namespace Zy {

ZyConstraintFactory::ZyConstraintFactory(const std::string& name) : mName(name) {
  ZyConstraintRegistry::instance()->registerFactory(this);
}

ZyConstraintFactory::~ZyConstraintFactory() {
  destroyAll();
  ZyConstraintRegistry::instance()->unregisterFactory(this);
}

ZyConstraint* ZyConstraintFactory::createConstraint() {
  ZyConstraint* constraint = createImpl();
  if (!constraint) return nullptr;
  constraint->addSubscriber(ZyBase::kEventDestruction, this);
  const Key key{constraint->getCreationNumber(), constraint};
  std::lock_guard<std::mutex> lock(mMutex);
  auto at = std::lower_bound(mKeys.begin(), mKeys.end(), key);
  if (at != mKeys.end() && *at == key) return constraint;
  mConstraints.insert(mConstraints.begin() + (at - mKeys.begin()), constraint);
  mKeys.insert(at, key);
  return constraint;
}

// Called from the constraint's ZyBase destructor: the object is a ZyBase by then, so it is found
// by the key taken while it was whole.
void ZyConstraintFactory::notify(int event, ZyBase* object) {
  if (event != ZyBase::kEventDestruction || !object) return;
  const Key key{object->getCreationNumber(), object};
  std::lock_guard<std::mutex> lock(mMutex);
  auto at = std::lower_bound(mKeys.begin(), mKeys.end(), key);
  if (at == mKeys.end() || !(*at == key)) return;
  mConstraints.erase(mConstraints.begin() + (at - mKeys.begin()));
  mKeys.erase(at);
}

// One constraint at a time, taken off the list before it is deleted and deleted without the lock:
// its destruction may delete others of the list (they leave it through notify, so they are not
// deleted twice) or use the factory, and its notify finds nothing left to take off.
void ZyConstraintFactory::destroyAll() {
  for (;;) {
    ZyConstraint* constraint;
    {
      std::lock_guard<std::mutex> lock(mMutex);
      if (mConstraints.empty()) return;
      constraint = mConstraints.front();
      mConstraints.erase(mConstraints.begin());
      mKeys.erase(mKeys.begin());
    }
    delete constraint;
  }
}

// By address, without touching the object: the pointer may be to a constraint deleted since.
bool ZyConstraintFactory::lists(const ZyConstraint* constraint) const {
  std::lock_guard<std::mutex> lock(mMutex);
  return std::find(mConstraints.begin(), mConstraints.end(), constraint) != mConstraints.end();
}

ZyConstraintFactory* ZyConstraintFactory::findFactoryCreatorOf(ZyConstraint* constraint) {
  if (!constraint) return nullptr;
  ZyConstraintRegistry* registry = ZyConstraintRegistry::instance();
  std::lock_guard<std::mutex> lock(registry->mMutex);
  for (ZyConstraintFactory* factory : registry->mFactories)
    if (factory->lists(constraint)) return factory;
  return nullptr;
}

}  // namespace Zy
