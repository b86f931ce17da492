/*
 * Wraps a low-level spring record that acts along the distance between the attachment points of
 * two parts. Setters refuse bad values before they touch the record, and getters return 0 when
 * there is no record. Saved state carries the natural length only, so a restore leaves stiffness
 * and damping as they are.
 */
#include <Zy/ZySpring>
#include <cmath>

#include "QelCheck.h"
#include "QeldBaseConstraint.h"
#include "QeldJointOperations.h"
#include "QeldJoints.h"

namespace Zy {

namespace {
constexpr const char* kScope = "ZySpring";
}

ZySpring::ZySpring() : ZyConstraint(takeRecord(QeldSpringCreateInPool), 2) { init(); }

// Each setter checks its own value, so one refused argument leaves that setting as the record was
// created and the others still apply. Both attachment points end at relative position 0, 0, 0.
ZySpring::ZySpring(ZyPart* part0, ZyPart* part1, double naturalLength, double stiffness, double damping) : ZySpring() {
  setPart(0, part0);
  setPart(1, part1);
  setNaturalLength(naturalLength);
  setStiffness(stiffness);
  setDamping(damping);
  ZyConstraint::setPartAttachmentPositionRel(0, 0.0, 0.0, 0.0);
  ZyConstraint::setPartAttachmentPositionRel(1, 0.0, 0.0, 0.0);
}

ZySpring::~ZySpring() { enable(false); }

void ZySpring::init() { addCoordinate(0, "Distance"); }

void ZySpring::setNaturalLength(double length) {
  if (!usable(__func__)) return;
  // Zero is a valid length; a negative, infinite or NaN one returns before the record is written
  // or the bodies are enabled.
  QEL_REFUSE_IN(kScope, !std::isfinite(length) || length < 0.0, ,
                "natural length %g must be finite and not negative for constraint [%s].\n", length, getName());
  QeldSpringSetNaturalLength(getQeldConstraint(), length);
  enableBodies();
}

double ZySpring::getNaturalLength() const {
  return getQeldConstraint() ? QeldSpringGetNaturalLength(getQeldConstraint()) : 0.0;
}

void ZySpring::resetNaturalLength() {
  if (!usable(__func__)) return;
  double p0[3], p1[3];
  getPartAttachmentPosition(0, p0);
  getPartAttachmentPosition(1, p1);
  // Takes the present distance between the attachment points as the natural length: points (0, 0,
  // 0) and (1, 2, 2) give sqrt(1 + 4 + 4) = 3. Going through setNaturalLength keeps its finite
  // check and enables the bodies.
  setNaturalLength(std::sqrt((p1[0] - p0[0]) * (p1[0] - p0[0]) + (p1[1] - p0[1]) * (p1[1] - p0[1]) +
                             (p1[2] - p0[2]) * (p1[2] - p0[2])));
}

// Kept as the compliance 1/k: a k of 0 or below would give an infinite or negative compliance.
void ZySpring::setStiffness(double stiffness) {
  if (!usable(__func__)) return;
  // Written as !(stiffness > 0.0) so that NaN, which fails every comparison, is refused too.
  QEL_REFUSE_IN(kScope, !(stiffness > 0.0) || !std::isfinite(stiffness), ,
                "stiffness %g must be > 0 and finite for constraint [%s].\n", stiffness, getName());
  QeldSpringSetStiffness(getQeldConstraint(), stiffness);
}

double ZySpring::getStiffness() const {
  return getQeldConstraint() ? QeldSpringGetStiffness(getQeldConstraint()) : 0.0;
}

void ZySpring::setDamping(double damping) {
  if (!usable(__func__)) return;
  QEL_REFUSE_IN(kScope, !std::isfinite(damping) || damping < 0.0, ,
                "damping %g must be finite and not negative for constraint [%s].\n", damping, getName());
  QeldSpringSetDamping(getQeldConstraint(), damping);
}

double ZySpring::getDamping() const { return getQeldConstraint() ? QeldSpringGetDamping(getQeldConstraint()) : 0.0; }

double ZySpring::getLength() const { return getQeldConstraint() ? QeldSpringGetLength(getQeldConstraint()) : 0.0; }

ZyConstraintState* ZySpring::createStateImpl() const {
  auto* state = new ZySpringState();
  state->naturalLength = getNaturalLength();
  return state;
}

void ZySpring::restoreStateImpl(ZyConstraintState* state) {
  // A state of another kind, or a null one, makes the cast yield null and the spring stays
  // unchanged.
  if (auto* own = dynamic_cast<ZySpringState*>(state)) setNaturalLength(own->naturalLength);
}

// The low-level reset clears the record's owner with the rest: the spring binds itself again.
void ZySpring::_reset() {
  ZyConstraint::_reset();
  QeldBaseConstraint* c = getQeldConstraint();
  if (!c) return;
  QeldSpringReset(c);
  c->setZyConstraint(this);
}

}  // namespace Zy
