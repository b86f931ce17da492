// Attachment records (a frame with the part and the reference it is given in), the per-slot
// handle ConstraintPartAttachment, and the constraint's operations on its slots' records.
#include <Zy/ZyConstraint>
#include <Zy/ZyConstraintAttachment>
#include <Zy/ZyMassProperties>
#include <Zy/ZyPart>
#include <ZyFoundation/ZyLog.h>

#include <cmath>

#include "QelCheck.h"

namespace Zy {

namespace {

constexpr const char* kScope = "ZyConstraint";
// Up to this size of dot product, two axes count as perpendicular and the handle's setters keep
// the other axis.
constexpr double kPerpendicular = 1e-7;

// The third axis is the cross product, so this is a rotation only if the inputs are unit and
// perpendicular; fixAxes and resetAttachment orthonormalise it afterwards.
ZyTransform frameOf(const ZyMath::Vector3T<double>& primary, const ZyMath::Vector3T<double>& secondary,
                    const ZyMath::Vector3T<double>& position) {
  ZyTransform t;
  t.setRotation(primary, secondary, primary.cross(secondary));
  t.setTranslation(position);
  return t;
}

}  // namespace

// --- the record ---

void ZyConstraintAttachment::reset() { *this = ZyConstraintAttachment(kAttachmentPart); }

void ZyConstraintAttachment::getRelativeTransform(ZyTransform& t) const {
  t = frameOf(mPrimaryAxis, mSecondaryAxis, mPosition);
}

// Only two axes are stored and the third is rebuilt on reading, so fixAxes runs last to make that
// pair orthonormal.
void ZyConstraintAttachment::setRelativeTransform(const ZyTransform& t) {
  mPrimaryAxis = t.getAxis(0);
  mSecondaryAxis = t.getAxis(1);
  mPosition = t.getTranslation();
  fixAxes();
}

void ZyConstraintAttachment::fixAxes() {
  ZyTransform t = frameOf(mPrimaryAxis, mSecondaryAxis, mPosition);
  t.makeOrthonormal(0);
  mPrimaryAxis = t.getAxis(0);
  mSecondaryAxis = t.getAxis(1);
}

// Type 1 turns with the part about the part's centre of mass; 0 and 3 are the part's frame.
bool ZyConstraintAttachment::reference(ZyTransform& r) const {
  if (mType == kAttachmentMaxType || mType < kAttachmentPart || mType > kAttachmentMaxType) {
    ZyAssertImplementation("zy/src/ZyConstraintAttachment", __LINE__, "type < kAttachmentMaxType",
                           "kAttachmentMaxType should not be used as a type of attachment.\n");
    return false;
  }
  if (mType == kAttachmentWorld || !mPart) return false;
  r = mPart->getTransform();
  // The rotation stays the part's and only the origin moves: unrotated, with the centre of mass at
  // (1, 0, 2), a stored (0, 0, 1) lands at (1, 0, 3).
  if (mType == kAttachmentPartCOM) r.setTranslation(mPart->getMassProperties()->getCOMPositionAbsolute());
  return true;
}

void ZyConstraintAttachment::getTransform(ZyTransform& t) const {
  if (isEmpty()) {
    t = ZyTransform::kIdentity;
    return;
  }
  getRelativeTransform(t);
  ZyTransform r;
  if (reference(r)) t.postCompound(r);
}

void ZyConstraintAttachment::setTransform(const ZyTransform& t) {
  // Starts as the identity because reference() leaves it alone when there is no frame, and t is
  // then stored as given. With an unrotated reference at (1, 0, 0), t at (3, 0, 0) is stored as
  // (2, 0, 0).
  ZyTransform r = ZyTransform::kIdentity;
  reference(r);
  ZyTransform relative;
  relative.compoundFirstThenInverseSecond(t, r);
  setRelativeTransform(relative);
}

// --- the slot handle ---

void ConstraintPartAttachment::setPart(ZyPart* part) { mConstraint->setPart(mIndex, part); }
ZyPart* ConstraintPartAttachment::getPart() const { return mConstraint->getPart(mIndex); }

void ConstraintPartAttachment::setPositionRel(const Vector3& position) {
  mConstraint->setPartAttachmentPositionRel(mIndex, position.data());
}

ConstraintPartAttachment::Vector3 ConstraintPartAttachment::getPositionRel() const {
  Vector3 p;
  mConstraint->getPartAttachmentPositionRel(mIndex, p.data());
  return p;
}

ConstraintPartAttachment::Vector3 ConstraintPartAttachment::getPrimaryAxisRel() const {
  Vector3 p, s;
  mConstraint->getPartAttachmentAxesRel(mIndex, p.data(), s.data());
  return p;
}

ConstraintPartAttachment::Vector3 ConstraintPartAttachment::getSecondaryAxisRel() const {
  Vector3 p, s;
  mConstraint->getPartAttachmentAxesRel(mIndex, p.data(), s.data());
  return s;
}

void ConstraintPartAttachment::setPrimaryAxisRel(const Vector3& axis) {
  Vector3 p, s;
  mConstraint->getPartAttachmentAxesRel(mIndex, p.data(), s.data());
  // Keeps the old normal n = p × s and turns s to n × axis. From p = x, s = y, an axis of y gives
  // n = z and s = -x; an axis along n leaves s alone, since their dot product is 0.
  if (std::fabs(axis.dot(s)) > kPerpendicular) s = p.cross(s).cross(axis);
  mConstraint->setPartAttachmentAxesRel(mIndex, axis.data(), s.data());
}

void ConstraintPartAttachment::setSecondaryAxisRel(const Vector3& axis) {
  Vector3 p, s;
  mConstraint->getPartAttachmentAxesRel(mIndex, p.data(), s.data());
  // The same with the roles swapped: p becomes axis × n, so from p = x, s = y an axis of x gives p
  // = -y and the normal is still z.
  if (std::fabs(axis.dot(p)) > kPerpendicular) p = axis.cross(p.cross(s));
  mConstraint->setPartAttachmentAxesRel(mIndex, p.data(), axis.data());
}

// --- the constraint's records ---

void ZyConstraint::setAttachment(int index, const ZyConstraintAttachment& attachment) {
  if (!validSlot(index, __func__)) return;
  ZyTransform t;
  // Part-relative values are passed on as they are; for other types the frame is worked out in
  // world coordinates now, and an empty record gives the identity.
  if (attachment.getType() == ZyConstraintAttachment::kAttachmentPart) {
    attachment.getRelativeTransform(t);
    const ZyMath::Vector3T<double> p = t.getTranslation(), a = t.getAxis(0), b = t.getAxis(1);
    setPartAndAttachmentRel(index, attachment.getPart(), p.data(), a.data(), b.data());
  } else {
    attachment.getTransform(t);
    const ZyMath::Vector3T<double> p = t.getTranslation(), a = t.getAxis(0), b = t.getAxis(1);
    setPartAndAttachment(index, attachment.getPart(), p.data(), a.data(), b.data());
  }
  mAttachments[static_cast<size_t>(index)].copy(attachment);
}

void ZyConstraint::resetAttachment(int index) {
  if (!validSlot(index, __func__)) return;
  ZyConstraintAttachment& record = mAttachments[static_cast<size_t>(index)];
  ZyPart* part = mParts[static_cast<size_t>(index)];
  // Part and type come before setTransform, which reads both to choose the reference. An empty
  // slot has no part to be relative to, hence the world type.
  record.setPart(part);
  if (!part) record.setType(ZyConstraintAttachment::kAttachmentWorld);
  ZyMath::Vector3T<double> primary, secondary, position;
  getPartAttachmentAxes(index, primary.data(), secondary.data());
  getPartAttachmentPosition(index, position.data());
  ZyTransform world = frameOf(primary, secondary, position);
  world.makeOrthonormal(0);
  record.setTransform(world);
}

void ZyConstraint::initAttachment(int index) {
  if (validSlot(index, __func__) && mAttachments[static_cast<size_t>(index)].isEmpty()) resetAttachment(index);
}

void ZyConstraint::getAttachment(int index, ZyConstraintAttachment* out) const {
  QEL_REFUSE_IN(kScope, !out, , "Output is null.\n");
  if (!validSlot(index, __func__)) return;
  // Reading can write here: the first call on an empty record fills it from the slot's current
  // frame.
  const_cast<ZyConstraint*>(this)->initAttachment(index);
  out->copy(mAttachments[static_cast<size_t>(index)]);
}

// Unlike getAttachment, this neither logs nor fills: a bad index gives null, and the record may
// still be empty.
const ZyConstraintAttachment* ZyConstraint::_getAttachmentRecord(int index) const {
  return index >= 0 && index < getPartSlotCount() ? &mAttachments[static_cast<size_t>(index)] : nullptr;
}

// The handle belongs to the constraint, which deletes it in its destructor; callers must not
// delete it.
ConstraintPartAttachment* ZyConstraint::getPartAttachment(int index) const {
  return validSlot(index, __func__) ? mPartAttachments[static_cast<size_t>(index)] : nullptr;
}

}  // namespace Zy
