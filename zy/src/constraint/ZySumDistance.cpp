/*
 * Keeps a line that runs through a chain of parts, where each segment joins two neighbouring slots
 * and its length counts lineCount times. Settings are written straight into the record's data, so
 * each public method checks the joint, and where needed the index and value, before it reaches for
 * that data. The active chain starts at slot 0 and ends at the first segment that has no part at
 * either end or a line count of 0. Inserting or removing a part shifts the slots behind it so that
 * the chain stays contiguous.
 */
#include <Zy/ZySumDistance>

#include <cmath>

#include "QelCheck.h"
#include "QeldBaseConstraint.h"
#include "QeldDistanceCouplings.h"
#include "QeldJoints.h"

namespace Zy {

namespace {
constexpr const char* kScope = "ZySumDistance";
// Segment i runs from slot i to slot i + 1, so n segments need n + 1 slots.
constexpr int kSlots = kQeldSumDistanceSegments + 1;
using Vector3 = ZyMath::Vector3T<double>;
}  // namespace

ZySumDistance::ZySumDistance() : ZyConstraint(takeRecord(QeldSumDistanceCreateInPool), kSlots) { init(); }

ZySumDistance::ZySumDistance(double distance, ZyPart* p0, ZyPart* p1, ZyPart* p2) : ZySumDistance() {
  // A line count of 0 ends the chain in getSegmentCount, so this limits the three-part line to
  // segments 0 and 1 at most.
  for (int segment = 2; segment < kQeldSumDistanceSegments; ++segment) _setLineCount(segment, 0.0);
  ZyPart* parts[3] = {p0, p1, p2};
  for (int i = 0; i < 3; ++i) {
    ZyConstraint::setPart(i, parts[i]);
    setPartAttachmentPositionRel(i, 0.0, 0.0, 0.0);
  }
  setDistance(distance);
}

ZySumDistance::~ZySumDistance() { enable(false); }

void ZySumDistance::init() { addEquation(0, sEquationNameD); }

// Callers must have passed usable first, directly or through segmentIndex, finite or length,
// because the record is not checked for null here. Writes through the pointer change the data in
// place.
QeldSumDistanceData* ZySumDistance::data() const {
  return static_cast<QeldSumDistanceData*>(QeldConstraintGetKindData(getQeldConstraint()));
}

bool ZySumDistance::segmentIndex(int segment, const char* method) const {
  if (segment >= 0 && segment < kQeldSumDistanceSegments) return usable(method);
  return QelRefuseIn(kScope, method, "segment %d is not in [0, %d) for constraint [%s].\n", segment,
                     kQeldSumDistanceSegments, getName());
}

bool ZySumDistance::finite(double value, const char* method) const {
  if (std::isfinite(value)) return usable(method);
  return QelRefuseIn(kScope, method, "value %g must be finite for constraint [%s].\n", value, getName());
}

bool ZySumDistance::length(double value, const char* method) const {
  // Values that are not finite go to finite even when negative, so they get its message: -1 is
  // reported as negative, NaN and -infinity as not finite, and 2.5 passes on to usable.
  if (value >= 0.0 || !std::isfinite(value)) return finite(value, method);
  return QelRefuseIn(kScope, method, "value %g must not be negative for constraint [%s].\n", value, getName());
}

// --- distance and segments ---

void ZySumDistance::setDistance(double distance) {
  if (!length(distance, __func__)) return;
  data()->distance = distance;
  enableBodies();
}

double ZySumDistance::getDistance() const { return usable(__func__) ? data()->distance : 0.0; }

void ZySumDistance::setLineCount(eSegmentIndex segment, double count) { _setLineCount(segment, count); }

double ZySumDistance::getLineCount(eSegmentIndex segment) const { return _getLineCount(segment); }

void ZySumDistance::_setLineCount(int segment, double count) {
  if (segmentIndex(segment, __func__) && length(count, __func__)) data()->lineCount[segment] = count;
}

double ZySumDistance::_getLineCount(int segment) const {
  return segmentIndex(segment, __func__) ? data()->lineCount[segment] : 0.0;
}

int ZySumDistance::getSegmentCount() const {
  if (!usable(__func__)) return 0;
  // One part is enough to keep a segment active, so only two empty neighbouring slots or a zero
  // count stop the walk. Later segments are not looked at, even if they have parts and counts.
  int n = 0;
  while (n < kQeldSumDistanceSegments && (getPart(n) || getPart(n + 1)) && data()->lineCount[n] != 0.0) ++n;
  return n;
}

double ZySumDistance::getCurrentDistance() const {
  const int n = getSegmentCount();
  // This also covers a joint that is not usable, for which getSegmentCount gives 0, so data is
  // never reached without a record.
  if (n == 0) return 0.0;
  const QeldSumDistanceData* s = data();
  double sum = 0.0;
  double p[3];
  getPartAttachmentPosition(0, p);
  Vector3 from(p);
  for (int i = 0; i < n; ++i) {
    getPartAttachmentPosition(i + 1, p);
    const Vector3 to(p);
    // A mid point bends the segment into two straight pieces. From (0, 0, 0) to (3, 4, 0) the span
    // is 5, but through a mid point at (3, 0, 0) it is 3 + 4 = 7; with a line count of 2 that adds
    // 14 to the sum.
    const double span = s->midPointFlags[i]
                            ? (from - Vector3(s->midPoints[i])).length() + (to - Vector3(s->midPoints[i])).length()
                            : (from - to).length();
    sum += s->lineCount[i] * span;
    from = to;
  }
  return sum;
}

double ZySumDistance::resetDistance() {
  if (!usable(__func__)) return 0.0;
  // With no active segment the measured length is 0, and that becomes the distance.
  return data()->distance = getCurrentDistance();
}

// --- forces, rates and range ---

void ZySumDistance::setMaxForce(double force) {
  if (finite(force, __func__)) data()->maxForce = force;
}

double ZySumDistance::getMaxForce() const { return usable(__func__) ? data()->maxForce : 0.0; }

void ZySumDistance::setMinForce(double force) {
  if (finite(force, __func__)) data()->minForce = force;
}

double ZySumDistance::getMinForce() const { return usable(__func__) ? data()->minForce : 0.0; }

void ZySumDistance::setDistanceVelocity(double velocity) {
  if (finite(velocity, __func__)) data()->distanceVelocity = velocity;
}

double ZySumDistance::getDistanceVelocity() const { return usable(__func__) ? data()->distanceVelocity : 0.0; }

void ZySumDistance::setMinDistance(double distance) {
  if (length(distance, __func__)) data()->minDistance = distance;
}

double ZySumDistance::getMinDistance() const { return usable(__func__) ? data()->minDistance : 0.0; }

void ZySumDistance::setMaxDistance(double distance) {
  if (length(distance, __func__)) data()->maxDistance = distance;
}

double ZySumDistance::getMaxDistance() const { return usable(__func__) ? data()->maxDistance : 0.0; }

void ZySumDistance::setResponseTime(double time) {
  if (!finite(time, __func__)) return;
  QEL_REFUSE_IN(kScope, !(time > 0.0), , "response time %g must be above 0 for constraint [%s].\n", time, getName());
  data()->responseTime = time;
}

double ZySumDistance::getResponseTime() const { return usable(__func__) ? data()->responseTime : 0.0; }

// --- mid points ---

void ZySumDistance::addSegmentMidPoint(int segment, const ZyMath::Vector3T<double>& point) {
  if (!segmentIndex(segment, __func__)) return;
  QEL_REFUSE_IN(kScope, !std::isfinite(point[0]) || !std::isfinite(point[1]) || !std::isfinite(point[2]), ,
                "mid point must be finite for constraint [%s].\n", getName());
  QeldSumDistanceData* s = data();
  for (int e = 0; e < 3; ++e) s->midPoints[segment][e] = point[e];
  s->midPointFlags[segment] = 1;
}

void ZySumDistance::removeSegmentMidPoint(int segment) {
  // Only the flag is cleared; the stored coordinates stay but are ignored until addSegmentMidPoint
  // overwrites them.
  if (segmentIndex(segment, __func__)) data()->midPointFlags[segment] = 0;
}

bool ZySumDistance::getSegmentMidPoint(int segment, ZyMath::Vector3T<double>* point) const {
  if (!segmentIndex(segment, __func__)) return false;
  const QeldSumDistanceData* s = data();
  if (!s->midPointFlags[segment]) return false;
  // The output is optional: a null point turns the call into a plain test for a mid point.
  if (point) *point = Vector3(s->midPoints[segment]);
  return true;
}

// --- the chain's slots ---

void ZySumDistance::moveSlot(int from, int to) {
  double rel[3];
  getPartAttachmentPositionRel(from, rel);
  setPart(to, getPart(from));
  setPartAttachmentPositionRel(to, rel);
  // The last slot begins no segment, so it has no line count to copy from or to.
  if (from < kQeldSumDistanceSegments && to < kQeldSumDistanceSegments)
    data()->lineCount[to] = data()->lineCount[from];
}

void ZySumDistance::insertPart(int index, ZyPart* part, const ZyMath::Vector3T<double>& positionRel) {
  if (!usable(__func__) || !validSlot(index, __func__)) return;
  // Runs from the back so that each slot is copied before it is overwritten. The part in the last
  // slot drops out, and the segment at index keeps its count: counts 1, 2, 3 with an insert at 1
  // begin 1, 2, 2 afterwards.
  for (int k = kSlots - 2; k >= index; --k) moveSlot(k, k + 1);
  setPart(index, part);
  setPartAttachmentPositionRel(index, positionRel[0], positionRel[1], positionRel[2]);
}

void ZySumDistance::retrievePart(int index) {
  if (!usable(__func__) || !validSlot(index, __func__)) return;
  setPart(index, nullptr);
  // Runs forward for the same reason, closing the gap one slot at a time. The last slot is then a
  // duplicate of the one before it and has to be emptied below.
  for (int k = index + 1; k < kSlots; ++k) moveSlot(k, k - 1);
  setPart(kSlots - 1, nullptr);
  setPartAttachmentPositionRel(kSlots - 1, 0.0, 0.0, 0.0);
}

void ZySumDistance::retrievePart(ZyPart* part) {
  if (!usable(__func__) || !part) return;
  // Removes the first match only; a part that is not in the chain changes nothing.
  for (int k = 0; k < kSlots; ++k)
    if (getPart(k) == part) return retrievePart(k);
}

// --- state and reset ---

ZyConstraintState* ZySumDistance::createStateImpl() const {
  auto* state = new ZySumDistanceState();
  state->distance = getDistance();
  return state;
}

void ZySumDistance::restoreStateImpl(ZyConstraintState* state) {
  if (auto* own = dynamic_cast<ZySumDistanceState*>(state)) setDistance(own->distance);
}

// The low-level reset clears the record's owner with the rest: the line binds itself again.
void ZySumDistance::_reset() {
  ZyConstraint::_reset();
  QeldBaseConstraint* c = getQeldConstraint();
  if (!c) return;
  QeldSumDistanceReset(c);
  c->setZyConstraint(this);
}

}  // namespace Zy
