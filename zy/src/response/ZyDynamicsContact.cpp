// The dynamics-contact handle: every method reads or writes the low-level contact record whose
// address the handle is.
#include <Zy/ZyContactMaterial>
#include <Zy/ZyDynamicsContact>
#include <Zy/ZyPart>
#include <ZyFoundation/ZyBase.h>

#include <algorithm>
#include <cmath>

#include "QelCheck.h"
#include "QelScalar.h"
#include "QelVector3.h"
#include "QeldBody.h"
#include "QeldContact.h"

namespace Zy {

namespace {

// Gives the application access to a contact record through a handle that has no storage of its
// own: the handle's address is the record's address, and record() casts between the two. Setters
// check their arguments before writing, so a refused value leaves the record as it was. Some calls
// write fields directly, while others go through the low-level contact and constraint functions.
// The secondary friction direction and the sliding velocities aren't stored but worked out from
// the record at each call.
constexpr const char* kScope = "ZyDynamicsContact";

using Vector = ZyMath::Vector3T<double>;

// Valid only for handles that came from a record's address; a ZyDynamicsContact constructed on its
// own would be read as a record it is not.
QeldContact* record(ZyDynamicsContact* contact) { return reinterpret_cast<QeldContact*>(contact); }
const QeldContact* record(const ZyDynamicsContact* contact) { return reinterpret_cast<const QeldContact*>(contact); }

// A null body gives a null part, so a contact with only one body reports null on the other side.
ZyPart* partOf(const QeldBody* body) { return body ? body->owner : nullptr; }
QeldBody* bodyOf(const ZyPart* part) { return part ? part->getQeldBody() : nullptr; }

// Either output may be null when the caller wants only one side; the order of the bodies is kept.
void writePair(ZyPart** first, ZyPart** second, const QeldBody* body0, const QeldBody* body1) {
  if (first) *first = partOf(body0);
  if (second) *second = partOf(body1);
}

// Unit tangent perpendicular to the primary direction, as primary x normal: primary (1,0,0) and
// normal (0,0,1) give (0,-1,0). The order of the factors fixes the sign that the secondary sliding
// speed is measured with.
Vector secondaryDirection(const QeldContact* c) {
  const Vector primary(c->data.direction), normal(c->data.normal);
  Vector s = primary.cross(normal);
  // A primary direction along the normal spans no plane with it: any tangent will do.
  if (s.normalize() == 0.0 || !s.isFinite()) s = normal.getOrthogonal();
  return s;
}

// v1 - v2 at the contact point without its part along the normal.
Vector tangentialVelocity(const QeldContact* c) {
  double v0[3], v1[3];
  QeldBodyGetVelocityAtPoint(c->bodies[0], c->data.position, v0);
  QeldBodyGetVelocityAtPoint(c->bodies[1], c->data.position, v1);
  // Removing n * v.dot(n) takes out exactly the normal part only when the stored normal has unit
  // length. With normal (0,0,1) and velocities (3,0,2) and (1,0,0), the difference (2,0,2) becomes
  // (2,0,0).
  const Vector v = Vector(v0) - Vector(v1), n(c->data.normal);
  return v - n * v.dot(n);
}

double slideOf(const QeldContact* c, ZyMaterialBase::FrictionAxis axis) { return c->data.material.getSlide(axis); }

}  // namespace

// Shared by all contacts and atomic, so it can be set on one thread while another resets a
// threshold.
std::atomic<double> ZyDynamicsContact::sSlidingVelocityThresholdScale{1.0};

const std::vector<int>& ZyDynamicsContact::getIDVector() {
  // Built once, on the first call, with this class's id ahead of those of the base; later calls
  // return the same vector.
  static const std::vector<int> ids = [] {
    std::vector<int> v{getStaticClassType()};
    const std::vector<int>& base = ZyBase::getIDVector();
    v.insert(v.end(), base.begin(), base.end());
    return v;
  }();
  return ids;
}

bool ZyDynamicsContact::isOfClassType(int id) const {
  const std::vector<int>& ids = getIDVector();
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

void ZyDynamicsContact::getCollisionGeometryPair(ZyCollisionGeometry** first, ZyCollisionGeometry** second) const {
  if (first) *first = record(this)->data.geometry0;
  if (second) *second = record(this)->data.geometry1;
}

void ZyDynamicsContact::getPartPair(ZyPart** first, ZyPart** second) const {
  writePair(first, second, record(this)->bodies[0], record(this)->bodies[1]);
}

// Reads the unmerged bodies rather than the pair the record currently acts between, which
// getPartPair reports.
void ZyDynamicsContact::getOriginalPartPair(ZyPart** first, ZyPart** second) const {
  writePair(first, second, record(this)->data.unmergedBody0, record(this)->data.unmergedBody1);
}

void ZyDynamicsContact::setPartPair(const ZyPart* first, const ZyPart* second) {
  QeldContact* c = record(this);
  // The bodies are replaced between a disable and an enable, so the constraint is not enabled
  // while its pair changes. The enable doesn't depend on the state before the call.
  QeldConstraintDisable(c);
  QeldContactSetBodies(c, bodyOf(first), bodyOf(second));
  QeldConstraintEnable(c);
}

void ZyDynamicsContact::getPosition(double* out) const {
  QEL_REFUSE_IN(kScope, !out, , "Output is null.\n");
  QelVector3Copy(record(this)->data.position, out);
}

void ZyDynamicsContact::setPosition(double* position) {
  // The null test has to come first, since the finite test is given the same pointer.
  QEL_REFUSE_IN(kScope, !position, , "Position is null.\n");
  QEL_REFUSE_IN(kScope, !QelIsFinite3(position), , "Position is not finite.\n");
  QelVector3Copy(position, record(this)->data.position);
}

void ZyDynamicsContact::getNormal(double* out) const {
  QEL_REFUSE_IN(kScope, !out, , "Output is null.\n");
  QelVector3Copy(record(this)->data.normal, out);
}

void ZyDynamicsContact::setNormal(double* normal) {
  QEL_REFUSE_IN(kScope, !normal, , "Normal is null.\n");
  QEL_REFUSE_IN(kScope, !QelIsFinite3(normal), , "Normal is not finite.\n");
  // The vector is stored at the length given, without normalizing. The tangential velocity and the
  // friction directions derived from it count on a unit normal, so callers should pass one.
  QelVector3Copy(normal, record(this)->data.normal);
}

double ZyDynamicsContact::getPenetration() const { return record(this)->data.penetration; }

// A negative depth is a separation.
void ZyDynamicsContact::setPenetration(double depth) {
  QEL_REFUSE_IN(kScope, !std::isfinite(depth), , "Penetration %g is not finite.\n", depth);
  record(this)->data.penetration = depth;
}

double ZyDynamicsContact::getSurface() const { return record(this)->data.surface; }

void ZyDynamicsContact::setSurface(double surface) {
  // Written as !(surface >= 0.0) so that NaN, which fails every comparison, is refused along with
  // negative values; infinity passes that test and needs the second one. Zero is accepted.
  QEL_REFUSE_IN(kScope, !(surface >= 0.0) || !std::isfinite(surface), , "Surface %g is not a finite area.\n",
                surface);
  record(this)->data.surface = surface;
}

void ZyDynamicsContact::getPrimaryDirection(double* out) const {
  QEL_REFUSE_IN(kScope, !out, , "Output is null.\n");
  QelVector3Copy(record(this)->data.direction, out);
}

void ZyDynamicsContact::setPrimaryDirection(double* direction) {
  QEL_REFUSE_IN(kScope, !direction, , "Direction is null.\n");
  QEL_REFUSE_IN(kScope, !QelIsFinite3(direction), , "Direction is not finite.\n");
  // Set through the low-level call rather than by writing the field as setNormal does. The
  // secondary direction needs no update, because it is derived from the direction and the normal
  // when asked for.
  QeldContactSetDirection(record(this), direction[0], direction[1], direction[2]);
}

void ZyDynamicsContact::getSecondaryDirection(double* out) const {
  QEL_REFUSE_IN(kScope, !out, , "Output is null.\n");
  const Vector s = secondaryDirection(record(this));
  QelVector3Copy(s.data(), out);
}

// Calls the low-level function only when the state has to change, so repeating a request does
// nothing. The result is the state read back afterwards, not the requested one.
bool ZyDynamicsContact::enableContact(bool enable) {
  QeldContact* c = record(this);
  const bool enabled = QeldConstraintIsEnabled(c) != 0;
  if (enable && !enabled) QeldConstraintEnable(c);
  if (!enable && enabled) QeldConstraintDisable(c);
  return QeldConstraintIsEnabled(c) != 0;
}

bool ZyDynamicsContact::isEnabled() const { return QeldConstraintIsEnabled(record(this)) != 0; }

bool ZyDynamicsContact::isBetweenMergedParts() const { return QeldContactGetMergedParts(record(this)) == 1; }

void ZyDynamicsContact::getForce(int body, double* out) const {
  // The index selects the side of the pair, in the order of getPartPair: 0 for first, 1 for
  // second.
  QEL_REFUSE_IN(kScope, body != 0 && body != 1, , "Body %d is neither 0 nor 1.\n", body);
  QEL_REFUSE_IN(kScope, !out, , "Output is null.\n");
  QeldConstraintGetForce(record(this), body, out);
}

void ZyDynamicsContact::getTorque(int body, double* out) const {
  QEL_REFUSE_IN(kScope, body != 0 && body != 1, , "Body %d is neither 0 nor 1.\n", body);
  QEL_REFUSE_IN(kScope, !out, , "Output is null.\n");
  QeldConstraintGetTorque(record(this), body, out);
}

// Points into the record itself, so changes made through it apply to this contact alone, and the
// pointer must not outlive the record.
ZyContactMaterial* ZyDynamicsContact::getContactMaterial() { return &record(this)->data.material; }

void ZyDynamicsContact::getMaterialPair(ZyMaterial** first, ZyMaterial** second) const {
  if (first) *first = record(this)->data.material0;
  if (second) *second = record(this)->data.material1;
}

const char* ZyDynamicsContact::getContactMaterialName() const { return record(this)->data.materialName; }

void ZyDynamicsContact::setWeakContact(bool weak) { QeldContactSetWeakContact(record(this), weak ? 1 : 0); }
bool ZyDynamicsContact::getWeakContact() const { return QeldContactGetWeakContact(record(this)) != 0; }

void ZyDynamicsContact::setGroupIndex(int index) {
  // -1 means no group, the same index ContactGroupWalk gives contacts of a result without groups;
  // -2 and below are refused.
  QEL_REFUSE_IN(kScope, index < -1, , "Group index %d is neither -1 nor an index.\n", index);
  QeldContactSetGroupIndex(record(this), index);
}
int ZyDynamicsContact::getGroupIndex() const { return QeldContactGetGroupIndex(record(this)); }

bool ZyDynamicsContact::getIsSliding() const { return record(this)->data.sliding != 0; }
// ContactMatching::carry sets this flag for exact and nearest matches. It clears it for a contact
// without an earlier one and also for an extrapolated match, so false doesn't prove that the
// contact is new.
bool ZyDynamicsContact::getMatched() const { return (record(this)->data.stateFlags & QELD_CONTACT_MATCHED) != 0; }

void ZyDynamicsContact::setSlidingVelocityThreshold(double threshold) {
  QEL_REFUSE_IN(kScope, !(threshold >= 0.0) || !std::isfinite(threshold), ,
                "Threshold %g is not a finite speed.\n", threshold);
  record(this)->data.slidingVelocityThreshold = threshold;
}
double ZyDynamicsContact::getSlidingVelocityThreshold() const { return record(this)->data.slidingVelocityThreshold; }

// Takes the larger threshold of the bodies present, times the global scale: 0.01 and 0.03 with
// scale 2 give 0.06. With no body the result is 0. This overwrites a value set by
// setSlidingVelocityThreshold.
void ZyDynamicsContact::resetSlidingVelocityThreshold() {
  QeldContact* c = record(this);
  double threshold = 0.0;
  for (const QeldBody* body : {c->bodies[0], c->bodies[1]})
    if (body) threshold = std::max(threshold, QeldBodyGetAutoDisableVelocityThreshold(body));
  c->data.slidingVelocityThreshold = threshold * getSlidingVelocityThresholdScale();
}

double ZyDynamicsContact::getContactNormalForce() const { return record(this)->data.normalForce; }

void ZyDynamicsContact::setContactNormalForce(double force) {
  QEL_REFUSE_IN(kScope, !(force >= 0.0) || !std::isfinite(force), , "Force %g is not a finite magnitude.\n",
                force);
  // Changes only the reported force, not the row multiplier it normally comes from.
  // ContactMatching::carry replaces it when it next runs on this record, with the magnitude of the
  // normal row's multiplier or with zero.
  record(this)->data.normalForce = force;
}

// Row 0 is the normal row.
int ZyDynamicsContact::getContactNormalPivotCount() const { return QeldConstraintGetPivotCount(record(this), 0); }

// The friction rows follow the normal row in axis order, one per axis that has friction.
int ZyDynamicsContact::getContactFrictionPivotCount(unsigned axis) const {
  // The unsigned type makes a negative argument a huge value, which this test also catches.
  if (axis >= unsigned(ZyMaterialBase::kFrictionAxisCount)) return 0;
  const ZyContactMaterial& m = record(this)->data.material;
  auto hasRow = [&m](unsigned a) {
    return m.getFrictionModel(ZyMaterialBase::FrictionAxis(a)) != ZyMaterialBase::kFrictionModelNone;
  };
  if (!hasRow(axis)) return 0;
  // Starts past the normal row and skips axes without friction, since they take up no row. The
  // secondary axis is thus row 2 when the primary one has friction, but row 1 when it has none.
  int row = 1;
  for (unsigned a = 0; a < axis; ++a) row += hasRow(a) ? 1 : 0;
  return QeldConstraintGetPivotCount(record(this), row);
}

// The tangential velocity of the first body relative to the second, less the material's slide
// along each friction direction. It is a world vector; the other overload gives the same motion as
// two components.
ZyMath::Vector3T<double> ZyDynamicsContact::getSlidingVelocity() const {
  const QeldContact* c = record(this);
  const Vector primary(c->data.direction);
  return tangentialVelocity(c) - primary * slideOf(c, ZyMaterialBase::kFrictionAxisLinearPrimary) -
         secondaryDirection(c) * slideOf(c, ZyMaterialBase::kFrictionAxisLinearSecondary);
}

void ZyDynamicsContact::getSlidingVelocity(double& primary, double& secondary) const {
  const QeldContact* c = record(this);
  const Vector u = tangentialVelocity(c);
  // The slide is subtracted from the projected speed: a tangential velocity of (2,0,0) along
  // direction (1,0,0) with a slide of 0.5 gives 1.5.
  primary = u.dot(Vector(c->data.direction)) - slideOf(c, ZyMaterialBase::kFrictionAxisLinearPrimary);
  secondary = u.dot(secondaryDirection(c)) - slideOf(c, ZyMaterialBase::kFrictionAxisLinearSecondary);
}

void ZyDynamicsContact::applyFrictionDirectionSubscriber() {
  QeldContact* c = record(this);
  for (QeldBody* body : {c->bodies[0], c->bodies[1]}) {
    if (!body || !body->frictionDirectionCB) continue;
    body->frictionDirectionCB(body, c);
    // At most one callback runs, and the first body's takes precedence. Going on to the second
    // body would let its callback replace the direction just chosen.
    return;
  }
}

// A null part is passed on as a null body.
void ZyDynamicsContact::setForcePartKinematicResponse(ZyPart* part) {
  QeldContactSetForcedKinematicBody(record(this), bodyOf(part));
}

ZyPart* ZyDynamicsContact::getForcePartKinematicResponse() const {
  return partOf(QeldContactGetForcedKinematicBody(record(this)));
}

// The return value tells whether the record holds a valid displacement. The output is written in
// both cases, with a default vector when invalid, so callers must check the result rather than the
// vector.
bool ZyDynamicsContact::getIntegratedDisplacement(ZyMath::Vector3T<double>* out) const {
  const QeldContact* c = record(this);
  const bool valid = (c->data.stateFlags & QELD_CONTACT_DISPLACEMENT_VALID) != 0;
  if (out) *out = valid ? Vector(c->data.integratedDisplacement) : Vector();
  return valid;
}

// Zero, negative and NaN scales have no meaning.
void ZyDynamicsContact::setSlidingVelocityThresholdScale(double scale) {
  QEL_REFUSE_IN(kScope, !(scale > 0.0) || !std::isfinite(scale), , "Scale %g is not a positive number.\n", scale);
  // Affects only later calls of resetSlidingVelocityThreshold; thresholds already stored in
  // contacts stay as they are. Relaxed order is enough because no other data is published with the
  // scale.
  sSlidingVelocityThresholdScale.store(scale, std::memory_order_relaxed);
}

double ZyDynamicsContact::getSlidingVelocityThresholdScale() {
  return sSlidingVelocityThresholdScale.load(std::memory_order_relaxed);
}

}  // namespace Zy
