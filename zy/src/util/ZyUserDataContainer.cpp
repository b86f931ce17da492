#include <Zy/ZyUserDataContainer>

namespace Zy {

namespace {

const ZyUserData& defaultUserData() {
  static const ZyUserData data;
  return data;
}

// Built when the library is loaded.
[[maybe_unused]] const ZyUserData& gLoadedDefault = defaultUserData();

}  // namespace

ZyUserDataContainer::DataSet::const_iterator ZyUserDataContainer::find(const ZyID& name) const {
  for (auto it = mData.begin(); it != mData.end(); ++it)
    if (it->getNameID().id() == name.id()) return it;
  return mData.end();
}

const ZyUserData& ZyUserDataContainer::getData(const ZyID& name) const {
  const auto it = find(name);
  return it != mData.end() ? *it : defaultUserData();
}

bool ZyUserDataContainer::hasData(const ZyID& name) const { return find(name) != mData.end(); }

void ZyUserDataContainer::setData(const ZyUserData& data) {
  const ZyUserData copy(data);  // data may be the entry about to be erased
  mData.erase(copy);
  mData.insert(copy);
}

void ZyUserDataContainer::setData(const DataSet& data) {
  if (&data != &mData) mData = data;
}

void ZyUserDataContainer::removeData(const ZyID& name) {
  const auto it = find(name);
  if (it != mData.end()) mData.erase(it);
}

}  // namespace Zy
