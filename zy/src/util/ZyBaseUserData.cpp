#include <Zy/ZyBaseUserData>

namespace Zy {

ZyBaseUserData::~ZyBaseUserData() { delete mUserData; }

// A failed allocation propagates; the pointer stays null until a bag is fully built.
ZyUserDataContainer* ZyBaseUserData::ensureUserData() const {
  if (!mUserData) mUserData = new ZyUserDataContainer;
  return mUserData;
}

ZyUserDataContainer* ZyBaseUserData::userData() { return ensureUserData(); }

const ZyUserDataContainer* ZyBaseUserData::userData() const { return ensureUserData(); }

}  // namespace Zy
