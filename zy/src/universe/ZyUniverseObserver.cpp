#include <Zy/ZyUniverse>
#include <Zy/ZyUniverseObserver>

namespace Zy {

// The derived part is gone by now, so the removal notifications reach only this base's no-ops;
// what matters is that the universe no longer calls a dead observer.
ZyUniverseObserver::~ZyUniverseObserver() {
  if (mUniverse) mUniverse->unregisterObserver(this, true);
}

}  // namespace Zy
