/*
 * Keeps the surface values for a pair of materials, either merged from the two by the table's
 * merge function or set by hand. The lock decides which: while the pair is unlocked, update(false)
 * overwrites the values with a fresh merge; while it is locked, only a forced update does. With
 * automatic locking on, a setter call on the pair reaches updateValue and locks it, so values set
 * by hand outlast later changes to the materials.
 */
#include <Zy/DumpFileHelper>
#include <Zy/ZyContactMaterial>
#include <Zy/ZyMaterial>
#include <Zy/ZyMaterialTable>

#include <string>

namespace Zy {

ZyContactMaterial::ZyContactMaterial() = default;

ZyContactMaterial::ZyContactMaterial(ZyMaterial* material1, ZyMaterial* material2)
    : mMaterial1(material1), mMaterial2(material2) {
  update(false);
}

// A copy starts out locked with automatic locking off, whatever the source had, so update(false)
// leaves the copied values alone.
ZyContactMaterial::ZyContactMaterial(const ZyContactMaterial& other)
    : ZyMaterialBase(other),
      mLocked(true),
      mAutomaticLocking(false),
      mIntegratedSlipDisplacement(other.mIntegratedSlipDisplacement),
      mClampFrictionBoundsToEllipse(other.mClampFrictionBoundsToEllipse),
      mMaterial1(other.mMaterial1),
      mMaterial2(other.mMaterial2) {}

// Takes over values, flags and the lock, but leaves the two materials, the name and automatic
// locking as they are. The table relies on this to fill a pair in place.
ZyContactMaterial& ZyContactMaterial::operator=(const ZyContactMaterial& other) {
  if (this == &other) return *this;
  ZyMaterialBase::operator=(other);
  mLocked = other.mLocked;
  mIntegratedSlipDisplacement = other.mIntegratedSlipDisplacement;
  mClampFrictionBoundsToEllipse = other.mClampFrictionBoundsToEllipse;
  return *this;
}

ZyContactMaterial::~ZyContactMaterial() = default;

void ZyContactMaterial::updateValue() {
  if (mAutomaticLocking) setLocked(true);
}

// The smart pointers take the new references before they let go of the old ones, so a copy
// from a contact material whose materials only this one keeps alive stays valid.
void ZyContactMaterial::copyAllInternal(const ZyContactMaterial& other) {
  if (this == &other) return;
  *this = other;  // the block, locked and the contact-row flags
  mAutomaticLocking = other.mAutomaticLocking;
  mMaterial1 = other.mMaterial1;
  mMaterial2 = other.mMaterial2;
}

void ZyContactMaterial::update(bool force) {
  if (!mMaterial1 || !mMaterial2) return;
  if (mLocked && !force) return;
  // The merge sets the values through the setters; they must not lock the pair.
  const bool automaticLocking = mAutomaticLocking;
  mAutomaticLocking = false;
  // Materials "steel" and "rubber" give the pair the name "steel+rubber".
  setName((std::string(mMaterial1->getName()) + "+" + mMaterial2->getName()).c_str());
  ZyMaterialTable::updateContactMaterial(*mMaterial1, *mMaterial2, this);
  mAutomaticLocking = automaticLocking;
}

void ZyContactMaterial::setLocked(bool value) {
  // The merge runs while mLocked is still true, hence the forced update. Unlocking thus discards
  // values set by hand; a pair that is already unlocked is not merged again.
  if (mLocked && !value) update(true);
  mLocked = value;
}

void ZyContactMaterial::dump(const char* fileName) const {
  const DumpFileHelper helper(fileName);
  FILE* file = helper.getFilePtr();
  if (!file) return;
  ZyMaterialBase::dump(fileName);
  std::fprintf(file, "This material is : %s\n", mLocked ? "Locked" : "Not Locked");
  std::fprintf(file, "This material is : %s\n", mAutomaticLocking ? "Automat Locking" : "Not Automat Locking");
  std::fprintf(file, "Integrated Slip Displacement : %s\n", mIntegratedSlipDisplacement ? "Activated" : "Not Activated");
  std::fprintf(file, "Clamp Friction Bounds To Ellipse : %s\n",
               mClampFrictionBoundsToEllipse ? "Activated" : "Not Activated");
  std::fputs("\n", file);
}

// Lock state, automatic locking and the two materials do not count for equality.
bool operator==(const ZyContactMaterial& a, const ZyContactMaterial& b) {
  return static_cast<const ZyMaterialBase&>(a) == static_cast<const ZyMaterialBase&>(b) &&
         a.mIntegratedSlipDisplacement == b.mIntegratedSlipDisplacement &&
         a.mClampFrictionBoundsToEllipse == b.mClampFrictionBoundsToEllipse;
}
bool operator!=(const ZyContactMaterial& a, const ZyContactMaterial& b) { return !(a == b); }

}  // namespace Zy
