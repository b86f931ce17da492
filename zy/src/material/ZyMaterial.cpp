/*
 * Holds one material's surface values and passes changes on to the contact materials built from
 * it. Accepted setter calls, renaming and assignment end in _updateDependecies, which re-merges
 * the unlocked dependents. Separately, a registry counts the live users of the material; the
 * material table consults it before it removes the material or lets it go.
 */
#include <Zy/DumpFileHelper>
#include <Zy/ZyContactMaterial>
#include <Zy/ZyMaterial>

#include "QelCheck.h"

#include <algorithm>

namespace Zy {

ZyMaterial::ZyMaterial() = default;

// Usage registrations and dependents are not copied: they belong to the source object, not to its
// values.
ZyMaterial::ZyMaterial(const ZyMaterial& other)
    : ZyMaterialBase(other),
      ZyRefCount(),
      mIntegratedSlipDisplacement(other.mIntegratedSlipDisplacement),
      mOrigin(other.mOrigin),
      mOriginFilename(other.mOriginFilename) {}

// The base assignment writes the block without calling updateValue, so the dependents are merged
// once, at the end, from the complete set of values. The name, the registrations and the
// dependents stay as they were.
ZyMaterial& ZyMaterial::operator=(const ZyMaterial& other) {
  if (this == &other) return *this;
  ZyMaterialBase::operator=(other);
  mIntegratedSlipDisplacement = other.mIntegratedSlipDisplacement;
  mOrigin = other.mOrigin;
  mOriginFilename = other.mOriginFilename;
  _updateDependecies();
  return *this;
}

ZyMaterial::~ZyMaterial() = default;

// Contact material names are built from both material names, so unlocked pairs must be rebuilt
// after a rename.
void ZyMaterial::setName(const char* name) {
  ZyMaterialBase::setName(name);
  _updateDependecies();
}

void ZyMaterial::updateValue() { _updateDependecies(); }

void ZyMaterial::setIntegratedSlipDisplacement(IntegratedSlipDisplacement value) {
  QEL_REFUSE_IN("ZyMaterial", value < kIntegratedSlipDisplacementNeutral || value > kIntegratedSlipDisplacementNever, ,
                "Value %d is not an integrated slip displacement.\n", static_cast<int>(value));
  mIntegratedSlipDisplacement = value;
  _updateDependecies();
}

void ZyMaterial::dump(const char* fileName) const {
  static constexpr const char* kVoteLines[] = {
      "integrated displacement: \t Neutral \n", "integrated displacement: \t Deactivated \n",
      "integrated displacement: \t Activated \n", "integrated displacement: \t Never \n"};
  const DumpFileHelper helper(fileName);
  FILE* file = helper.getFilePtr();
  if (!file) return;
  ZyMaterialBase::dump(fileName);
  const int vote = mIntegratedSlipDisplacement;
  // The vote is an index into kVoteLines, so the lines must keep the order of the enum.
  if (vote >= kIntegratedSlipDisplacementNeutral && vote <= kIntegratedSlipDisplacementNever)
    std::fputs(kVoteLines[vote], file);
  std::fputs("\n", file);
}

// ---- Usage registry ----

void ZyMaterial::registerUsage(ZyBase* user) {
  QEL_REFUSE_IN("ZyMaterial", !user, , "User is null.\n");
  // Entries of users that died count no more; drop them so the map does not grow.
  std::erase_if(mUsage, [](const auto& entry) { return entry.second.user.get() == nullptr; });
  // The first registration creates the entry; a repeated one only raises its count, so a user that
  // registers twice must unregister twice.
  Usage& usage = mUsage[user];
  if (usage.count == 0) usage.user = user;
  ++usage.count;
}

void ZyMaterial::unregisterUsage(ZyBase* user) {
  QEL_REFUSE_IN("ZyMaterial", !user, , "User is null.\n");
  auto it = mUsage.find(user);
  if (it == mUsage.end()) return;
  // A dead user's entry is no registration of whoever lives at its address now.
  if (it->second.user.get() == nullptr || --it->second.count <= 0) mUsage.erase(it);
}

bool ZyMaterial::isRegisteredAsUsed() const {
  // Dead users are skipped here because their entries can linger until the next registration.
  return std::any_of(mUsage.begin(), mUsage.end(),
                     [](const auto& entry) { return entry.second.user.get() != nullptr && entry.second.count >= 1; });
}

// ---- Dependent contact materials ----

void ZyMaterial::_addDependency(ZyContactMaterial* contactMaterial) {
  if (!contactMaterial) return;
  // The list holds plain pointers and owns nothing: the table calls _removeDependency before it
  // deletes a pair.
  if (std::find(mDependencies.begin(), mDependencies.end(), contactMaterial) == mDependencies.end())
    mDependencies.push_back(contactMaterial);
}

void ZyMaterial::_removeDependency(ZyContactMaterial* contactMaterial) {
  auto it = std::find(mDependencies.begin(), mDependencies.end(), contactMaterial);
  if (it != mDependencies.end()) mDependencies.erase(it);
}

void ZyMaterial::_updateDependecies() {
  // A merge function runs inside this walk, so it must not add or remove dependents of this
  // material.
  for (ZyContactMaterial* dependent : mDependencies)
    if (!dependent->isLocked()) dependent->update(false);
}

}  // namespace Zy
