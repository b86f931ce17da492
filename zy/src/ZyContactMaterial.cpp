/*
 * Stores a material's properties in one block and builds the contact material for a pair of
 * materials on top of it. An accepted change goes into the block and is followed by updateValue(),
 * where a contact material locks itself if automatic locking is on. Values kept per friction axis
 * pass through two helpers that check the axis. Copy construction, assignment and
 * copyAllInternal() each carry over a different part of the state, so a new field needs a decision
 * in all three.
 */
#include <Zy/ZyContactMaterial>

#include "QelCheck.h"

#include <cstring>

namespace Zy {

namespace {

// The helpers take arrays by reference to exactly this length, so passing an array of another size
// does not compile.
constexpr int kAxisCount = ZyMaterialBase::kFrictionAxisCount;

// Stores the value on the axis, or on both linear axes for kFrictionAxisLinear; any other axis
// is refused in the setter's name and nothing is stored.
template <class V>
bool storePerAxis(V (&values)[kAxisCount], int axis, V value, const char* function) {
  // Handled before the range check because this axis means two elements and is not used as an
  // index.
  if (axis == ZyMaterialBase::kFrictionAxisLinear) {
    values[ZyMaterialBase::kFrictionAxisLinearPrimary] = value;
    values[ZyMaterialBase::kFrictionAxisLinearSecondary] = value;
    return true;
  }
  if (axis < 0 || axis >= kAxisCount) return QelRefuseIn("ZyMaterialBase", function, "Axis %d is not a friction axis.\n", axis);
  values[axis] = value;
  return true;
}

// Reads one axis, or gives the caller's fallback for an axis out of range. Unlike the store it has
// no case for kFrictionAxisLinear, as the two linear axes may hold different values.
template <class V>
V loadPerAxis(const V (&values)[kAxisCount], int axis, V none, const char* function) {
  if (axis >= 0 && axis < kAxisCount) return values[axis];
  QelRefuseIn("ZyMaterialBase", function, "Axis %d is not a friction axis.\n", axis);
  return none;
}

}  // namespace

// ---- Property block ----

ZyMaterialBase::ZyMaterialBase(const ZyMaterialBase& other) : ZyBase(other), mBlock(other.mBlock) {}

// Copies the block only. The ZyBase part stays as it was, so afterwards the two compare equal only
// if their names already matched.
ZyMaterialBase& ZyMaterialBase::operator=(const ZyMaterialBase& other) {
  mBlock = other.mBlock;
  return *this;
}

// Returns the block to its defaults without calling updateValue(), so a reset does not trigger
// automatic locking.
void ZyMaterialBase::reset() { mBlock = Block{}; }

// The member pointer picks the field, so the scalar setters share one path and each of them
// reaches updateValue().
void ZyMaterialBase::setScalar(double Block::*field, double value) {
  mBlock.*field = value;
  updateValue();
}
void ZyMaterialBase::setRestitution(double value) { setScalar(&Block::restitution, value); }
void ZyMaterialBase::setRestitutionThreshold(double value) { setScalar(&Block::restitutionThreshold, value); }
void ZyMaterialBase::setCompliance(double value) { setScalar(&Block::compliance, value); }
void ZyMaterialBase::setDamping(double value) { setScalar(&Block::damping, value); }
void ZyMaterialBase::setAdhesiveForce(double value) { setScalar(&Block::adhesiveForce, value); }

void ZyMaterialBase::setFrictionModel(FrictionAxis axis, FrictionModel model) {
  // The range test relies on kFrictionModelBox being the lowest model and kFrictionModelNone the
  // highest. It comes first, so a bad model is refused before any axis is written.
  QEL_REFUSE_IN("ZyMaterialBase", model < kFrictionModelBox || model > kFrictionModelNone, ,
                "Model %d is not a friction model.\n", static_cast<int>(model));
  // updateValue() runs only after a successful store. __func__ is passed along so that a message
  // names this setter and not the helper.
  if (storePerAxis(mBlock.frictionModel, axis, static_cast<int>(model), __func__)) updateValue();
}
void ZyMaterialBase::setBoxFrictionForce(FrictionAxis axis, double value) {
  if (storePerAxis(mBlock.boxFrictionForce, axis, value, __func__)) updateValue();
}
void ZyMaterialBase::setSlip(FrictionAxis axis, double value) {
  if (storePerAxis(mBlock.slip, axis, value, __func__)) updateValue();
}
void ZyMaterialBase::setSlide(FrictionAxis axis, double value) {
  if (storePerAxis(mBlock.slide, axis, value, __func__)) updateValue();
}
void ZyMaterialBase::setFrictionCoefficient(FrictionAxis axis, double value) {
  if (storePerAxis(mBlock.frictionCoefficient, axis, value, __func__)) updateValue();
}
void ZyMaterialBase::setStaticFrictionScale(FrictionAxis axis, double value) {
  if (storePerAxis(mBlock.staticFrictionScale, axis, value, __func__)) updateValue();
}

ZyMaterialBase::FrictionModel ZyMaterialBase::getFrictionModel(FrictionAxis axis) const {
  // The block keeps models as int, hence the casts; an axis out of range reads as
  // kFrictionModelNone.
  return static_cast<FrictionModel>(loadPerAxis(mBlock.frictionModel, axis, static_cast<int>(kFrictionModelNone), __func__));
}
double ZyMaterialBase::getBoxFrictionForce(FrictionAxis axis) const {
  return loadPerAxis(mBlock.boxFrictionForce, axis, 0.0, __func__);
}
double ZyMaterialBase::getSlip(FrictionAxis axis) const { return loadPerAxis(mBlock.slip, axis, 0.0, __func__); }
double ZyMaterialBase::getSlide(FrictionAxis axis) const { return loadPerAxis(mBlock.slide, axis, 0.0, __func__); }
double ZyMaterialBase::getFrictionCoefficient(FrictionAxis axis) const {
  return loadPerAxis(mBlock.frictionCoefficient, axis, 0.0, __func__);
}
double ZyMaterialBase::getStaticFrictionScale(FrictionAxis axis) const {
  return loadPerAxis(mBlock.staticFrictionScale, axis, 0.0, __func__);
}

// Names are compared as text, so two separate materials with the same name and block are equal.
bool operator==(const ZyMaterialBase& a, const ZyMaterialBase& b) {
  return std::strcmp(a.getName(), b.getName()) == 0 && a.mBlock == b.mBlock;
}

// ---- Contact material ----

ZyContactMaterial::ZyContactMaterial(const ZyContactMaterial& other)
    : ZyMaterialBase(other),
      mLocked(true),
      mAutomaticLocking(false),
      mIntegratedSlipDisplacement(other.mIntegratedSlipDisplacement),
      mClampFrictionBoundsToEllipse(other.mClampFrictionBoundsToEllipse),
      mMaterial1(other.mMaterial1),
      mMaterial2(other.mMaterial2) {}

// Takes over the lock state but leaves automatic locking and the two materials alone. The copy
// constructor differs: it takes the materials, starts locked and has automatic locking off.
ZyContactMaterial& ZyContactMaterial::operator=(const ZyContactMaterial& other) {
  if (this == &other) return *this;
  ZyMaterialBase::operator=(other);
  mLocked = other.mLocked;
  mIntegratedSlipDisplacement = other.mIntegratedSlipDisplacement;
  mClampFrictionBoundsToEllipse = other.mClampFrictionBoundsToEllipse;
  return *this;
}

void ZyContactMaterial::updateValue() {
  // This only sets the lock: with automatic locking off, an existing lock stays.
  if (mAutomaticLocking) mLocked = true;
}

// Once the materials are counted, the new references are taken before the old ones go, so a
// copy from a contact material that only this one keeps alive stays valid.
void ZyContactMaterial::copyAllInternal(const ZyContactMaterial& other) {
  if (this == &other) return;
  *this = other;  // the block, locked and the contact-row flags
  // These three are the fields that operator= leaves untouched.
  mAutomaticLocking = other.mAutomaticLocking;
  mMaterial1 = other.mMaterial1;
  mMaterial2 = other.mMaterial2;
}

// The lock state, automatic locking and the two materials do not count, so contact materials for
// different pairs can be equal.
bool operator==(const ZyContactMaterial& a, const ZyContactMaterial& b) {
  return static_cast<const ZyMaterialBase&>(a) == static_cast<const ZyMaterialBase&>(b) &&
         a.mIntegratedSlipDisplacement == b.mIntegratedSlipDisplacement &&
         a.mClampFrictionBoundsToEllipse == b.mClampFrictionBoundsToEllipse;
}

}  // namespace Zy
