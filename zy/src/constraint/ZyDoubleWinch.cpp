/*
 * Models a line between two pulleys, with radii, limits and line length held in the record's kind
 * data. Length is measured from two stored attachment points, which must be recomputed after the
 * geometry changes and before they are measured. resetLineLength() does both steps and stores the
 * result, while updateAndGetCurrentLineLength() only reports it. Saved state holds just the line
 * length; restoring it recomputes the points.
 */
#include <Zy/ZyDoubleWinch>

#include <cmath>

#include "QelCheck.h"
#include "QeldBaseConstraint.h"
#include "QeldJoints.h"
#include "QeldWinchJoints.h"

namespace Zy {

namespace {
constexpr const char* kScope = "ZyDoubleWinch";
constexpr int kPulleys = 2;
using Vector3 = ZyMath::Vector3T<double>;
}  // namespace

ZyDoubleWinch::ZyDoubleWinch() : ZyConstraint(takeRecord(QeldDoubleWinchJointCreateInPool), kPulleys) { init(); }

ZyDoubleWinch::ZyDoubleWinch(ZyPart* part0, ZyPart* part1, double radius0, double radius1, const double* position0,
                             const double* position1, const double* axis0, const double* axis1,
                             const double* secondaryAxis0, const double* secondaryAxis1)
    : ZyDoubleWinch() {
  setPartAndAttachment(0, part0, position0, axis0, secondaryAxis0);
  setPartAndAttachment(1, part1, position1, axis1, secondaryAxis1);
  setRadius(0, radius0);
  setRadius(1, radius1);
  // Comes last so that the attachment points and the starting length are worked out from the
  // parts, frames and radii set above.
  resetLineLength();
}

ZyDoubleWinch::~ZyDoubleWinch() { enable(false); }

void ZyDoubleWinch::init() { addEquation(0, sEquationNameD); }

QeldDoubleWinchJointData* ZyDoubleWinch::data() const {
  // No null or kind check is made, so callers must pass usable() first, directly or through
  // finite() or length().
  return static_cast<QeldDoubleWinchJointData*>(QeldConstraintGetKindData(getQeldConstraint()));
}

bool ZyDoubleWinch::finite(double value, const char* method) const {
  if (std::isfinite(value)) return usable(method);
  return QelRefuseIn(kScope, method, "value %g must be finite for constraint [%s].\n", value, getName());
}

bool ZyDoubleWinch::length(double value, const char* method) const {
  // NaN and infinities are handed to finite() so that they get the "must be finite" message; a
  // finite negative such as -1 falls through to the length message. Zero is accepted.
  if (value >= 0.0 || !std::isfinite(value)) return finite(value, method);
  return QelRefuseIn(kScope, method, "length %g must not be negative for constraint [%s].\n", value, getName());
}

// --- pulleys and the line ---

void ZyDoubleWinch::setRadius(int segment, double radius) {
  QEL_REFUSE_IN(kScope, segment < 0 || segment >= kPulleys, , "segment %d is not a pulley (0 or 1).\n", segment);
  // Stores the radius and nothing else: the attachment points and line length are not updated
  // here, so call resetLineLength() if they should follow.
  if (finite(radius, __func__)) data()->radius[segment] = radius;
}

double ZyDoubleWinch::getRadius(int segment) const {
  QEL_REFUSE_IN(kScope, segment < 0 || segment >= kPulleys, 0.0, "segment %d is not a pulley (0 or 1).\n", segment);
  return usable(__func__) ? data()->radius[segment] : 0.0;
}

void ZyDoubleWinch::setLineCount(double count) {
  if (!finite(count, __func__)) return;
  // Fractions such as 2.5 are accepted. The stored line length is not rescaled when the count
  // changes.
  QEL_REFUSE_IN(kScope, !(count > 0.0), , "line count %g must be above 0 for constraint [%s].\n", count, getName());
  data()->lineCount = count;
}

double ZyDoubleWinch::getLineCount() const { return usable(__func__) ? data()->lineCount : 0.0; }

void ZyDoubleWinch::setMaxForce(double force) {
  // Not compared with minForce, so the two limits can be changed in either order.
  if (finite(force, __func__)) data()->maxForce = force;
}

double ZyDoubleWinch::getMaxForce() const { return usable(__func__) ? data()->maxForce : 0.0; }

void ZyDoubleWinch::setMinForce(double force) {
  if (finite(force, __func__)) data()->minForce = force;
}

double ZyDoubleWinch::getMinForce() const { return usable(__func__) ? data()->minForce : 0.0; }

void ZyDoubleWinch::setLineLengthVelocity(double velocity) {
  if (finite(velocity, __func__)) data()->lineLengthVelocity = velocity;
}

double ZyDoubleWinch::getLineLengthVelocity() const { return usable(__func__) ? data()->lineLengthVelocity : 0.0; }

void ZyDoubleWinch::setLineLength(double lineLength) {
  // Stored as given, without clamping to the minimum or maximum line length. Infinity is refused,
  // so it cannot stand for an unlimited length.
  if (length(lineLength, __func__)) data()->lineLength = lineLength;
}

double ZyDoubleWinch::getLineLength() const { return usable(__func__) ? data()->lineLength : 0.0; }

void ZyDoubleWinch::setMinLineLength(double lineLength) {
  if (length(lineLength, __func__)) data()->minLineLength = lineLength;
}

double ZyDoubleWinch::getMinLineLength() const { return usable(__func__) ? data()->minLineLength : 0.0; }

void ZyDoubleWinch::setMaxLineLength(double lineLength) {
  if (length(lineLength, __func__)) data()->maxLineLength = lineLength;
}

double ZyDoubleWinch::getMaxLineLength() const { return usable(__func__) ? data()->maxLineLength : 0.0; }

void ZyDoubleWinch::setConsiderPulleyLinearVelocity(bool consider) {
  if (usable(__func__)) data()->considerPulleyLinearVelocity = consider ? 1 : 0;
}

bool ZyDoubleWinch::getConsiderPulleyLinearVelocity() const {
  return usable(__func__) && data()->considerPulleyLinearVelocity != 0;
}

// --- tangent points and length ---

void ZyDoubleWinch::recomputeLineAttachment() {
  if (usable(__func__)) QeldDoubleWinchUpdateLineAttachment(getQeldConstraint());
}

ZyMath::Vector3T<double> ZyDoubleWinch::getLineAttachment(int i) const {
  QEL_REFUSE_IN(kScope, i < 0 || i >= kPulleys, Vector3(), "index %d is not a pulley (0 or 1).\n", i);
  // Returns a copy of the point last computed, without refreshing it; an unusable joint gives a
  // default vector.
  return usable(__func__) ? Vector3(data()->lineAttachment[i]) : Vector3();
}

double ZyDoubleWinch::currentLineLength() const {
  const QeldDoubleWinchJointData* w = data();
  // Straight distance between the stored points times the line count: points (0, 0, 0) and (3, 4,
  // 0) with a count of 2 give 5 * 2 = 10. Needs a usable record and freshly computed points, which
  // both callers ensure.
  return w->lineCount * (Vector3(w->lineAttachment[0]) - Vector3(w->lineAttachment[1])).length();
}

void ZyDoubleWinch::resetLineLength() {
  if (!usable(__func__)) return;
  recomputeLineAttachment();
  // Goes through the setter, so a result that is not finite is refused and the earlier length
  // stays.
  setLineLength(currentLineLength());
}

double ZyDoubleWinch::updateAndGetCurrentLineLength() {
  if (!usable(__func__)) return 0.0;
  // Changes the stored attachment points but not the stored line length, so the two can be
  // compared afterwards.
  recomputeLineAttachment();
  return currentLineLength();
}

void ZyDoubleWinch::setLineAttachmentPositionAccuracy(int iterations) {
  QEL_REFUSE_IN(kScope, iterations < 1, , "requires iteration count > 0");
  // No record is passed, so the iteration count is not a setting of one winch: changing it through
  // one affects the others.
  QeldDoubleWinchJointSetLineAttachmentIterationCount(iterations);
}

int ZyDoubleWinch::getLineAttachmentPositionAccuracy() {
  return QeldDoubleWinchJointGetLineAttachmentIterationCount();
}

// --- state and reset ---

ZyConstraintState* ZyDoubleWinch::createStateImpl() const {
  auto* state = new ZyDoubleWinchState();
  state->lineLength = getLineLength();
  return state;
}

void ZyDoubleWinch::restoreStateImpl(ZyConstraintState* state) {
  auto* own = dynamic_cast<ZyDoubleWinchState*>(state);
  if (!own) return;
  // The saved length passes the same check as any other. The attachment points are not part of the
  // state and are rebuilt from the current geometry.
  setLineLength(own->lineLength);
  recomputeLineAttachment();
}

// The low-level reset clears the record's owner with the rest: the winch binds itself again.
void ZyDoubleWinch::_reset() {
  ZyConstraint::_reset();
  QeldBaseConstraint* c = getQeldConstraint();
  if (!c) return;
  QeldDoubleWinchJointReset(c);
  c->setZyConstraint(this);
}

}  // namespace Zy
