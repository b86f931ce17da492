// Saving and restoring a constraint's state. Restoring goes through the coordinate setters, so
// their wake-up and kinematic-update rules apply, and sets the attachments relative to the parts,
// which keeps each at the same place on its part whatever the parts did meanwhile.
#include <Zy/ZyConstraint>
#include <Zy/ZyConstraintState>

#include <algorithm>

namespace Zy {

ZyConstraintState* ZyConstraint::createStateImpl() const { return new ZyConstraintState; }
void ZyConstraint::restoreStateImpl(ZyConstraintState*) {}

ZyConstraintState* ZyConstraint::createState() const {
  ZyConstraintState* state = createStateImpl();
  if (!state) return nullptr;
  for (int i = 0; i < getCoordinateCount(); ++i) {
    ZyConstraintState::Coordinate c;
    c.limitsActive = getLimitsActive(i);
    if (c.limitsActive) {
      c.lowerLimitPosition = getLimitPosition(i, kLowerLimit);
      c.upperLimitPosition = getLimitPosition(i, kUpperLimit);
      c.lowerLimitVelocity = getLimitVelocity(i, kLowerLimit);
      c.upperLimitVelocity = getLimitVelocity(i, kUpperLimit);
    }
    c.control = getControl(i);
    c.lockPosition = getLockPosition(i);
    c.lockVelocity = getLockVelocity(i);
    c.motorDesiredVelocity = getMotorDesiredVelocity(i);
    c.offset = getCoordinateOffset(i);
    c.internalPosition = getCoordinateInternalPosition(i);
    state->coordinates.push_back(c);
  }
  state->enabled = mEnabled;
  for (const ConstraintPartAttachment* slot : mPartAttachments) {
    ZyConstraintState::Attachment a;
    const ZyMath::Vector3T<double> p = slot->getPositionRel(), u = slot->getPrimaryAxisRel(),
                                   v = slot->getSecondaryAxisRel();
    std::copy(p.data(), p.data() + 3, a.position);
    std::copy(u.data(), u.data() + 3, a.primaryAxis);
    std::copy(v.data(), v.data() + 3, a.secondaryAxis);
    state->attachments.push_back(a);
  }
  return state;
}

// A state of another constraint with fewer records restores the coordinates and slots it has.
bool ZyConstraint::restoreState(ZyConstraintState* state) {
  if (!state) return false;
  resetDynamics();
  const int coordinates = std::min(getCoordinateCount(), static_cast<int>(state->coordinates.size()));
  for (int i = 0; i < coordinates; ++i) {
    const ZyConstraintState::Coordinate& c = state->coordinates[static_cast<size_t>(i)];
    setLimitsActive(i, c.limitsActive);
    if (c.limitsActive) {
      setLimitPosition(i, kLowerLimit, c.lowerLimitPosition);
      setLimitPosition(i, kUpperLimit, c.upperLimitPosition);
      setLimitVelocity(i, kLowerLimit, c.lowerLimitVelocity);
      setLimitVelocity(i, kUpperLimit, c.upperLimitVelocity);
    }
    setControl(i, c.control);
    setLockPosition(i, c.lockPosition);
    setLockVelocity(i, c.lockVelocity);
    setMotorDesiredVelocity(i, c.motorDesiredVelocity);
    setCoordinateOffset(i, c.offset);
    setCoordinateInternalPosition(i, c.internalPosition);
  }
  enable(state->enabled);
  const int slots = std::min(getPartSlotCount(), static_cast<int>(state->attachments.size()));
  for (int i = 0; i < slots; ++i) {
    const ZyConstraintState::Attachment& a = state->attachments[static_cast<size_t>(i)];
    setPartAttachmentAxesRel(i, a.primaryAxis, a.secondaryAxis);
    setPartAttachmentPositionRel(i, a.position);
  }
  restoreStateImpl(state);
  return true;
}

}  // namespace Zy
