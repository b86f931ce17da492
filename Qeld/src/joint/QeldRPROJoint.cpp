// The relative position and orientation joint's kind data, set-body function and kinematic
// update. Its rows are QeldcAddRPROJoint's (QeldcRPROJointRows.h).
#include "QeldRPROJoint.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "QelQuaternion.h"
#include "QelScalar.h"
#include "QelVector3.h"
#include "QeldBody.h"
#include "QeldBodyFrames.h"
#include "QeldJointsInternal.h"

using namespace QeldConstraintDetail;
using namespace QeldJointDetail;

namespace {

// Below this squared length a prescribed velocity is taken as none.
constexpr double kStillVelocity2 = 1e-7;

// Stored scalar first. A zeroed record would leave its quaternions at (0, 0, 0, 0), which is no
// rotation, so the reset copies this value over them.
const double kIdentityQuaternion[4] = {1.0, 0.0, 0.0, 0.0};

QeldRPROJointData* rproData(QeldBaseConstraint* c, const char* function) {
  return dataOf<QeldRPROJointData>(c, kQeldKindRPROJoint, function);
}
const QeldRPROJointData* rproData(const QeldBaseConstraint* c, const char* function) {
  return dataOf<QeldRPROJointData>(c, kQeldKindRPROJoint, function);
}

// The kind data of the joint with an array to write or read; refused in the caller's name.
template <class C, class A>
auto dataWith(C* c, A* array, const char* function) -> decltype(rproData(c, function)) {
  // The joint is checked before the array, so a call with both wrong is refused for the joint and
  // logs one reason.
  auto* d = rproData(c, function);
  if (d && !array) {
    QelRefuse(function, "Array is null.\n");
    return nullptr;
  }
  return d;
}

// n finite values from `from`, refused in the caller's name otherwise.
bool storeFinite(double* to, const double* from, int n, const char* function) {
  // The n values are tested before the first is copied, so (1, NaN, 3) leaves the old triple whole
  // instead of half replaced.
  if (!QelAllFinite(from, n)) return QelRefuse(function, "Values must be finite.\n");
  std::memcpy(to, from, n * sizeof(double));
  return true;
}

// The relaxation bounds of rows first .. first + 2, with relaxation on.
void setStrengthBounds(QeldBaseConstraint* c, int first, std::initializer_list<double> lower,
                       std::initializer_list<double> upper, const char* function) {
  // Joint, lower and upper values are checked before the first write, so a bad upper bound cannot
  // leave new lower bounds behind. That lower lies below upper is not checked here.
  if (!rproData(c, function) || !finiteValues(function, lower) || !finiteValues(function, upper)) return;
  QeldcConstraintHeader& h = c->header;
  for (int k = 0; k < 3; ++k) {
    // first selects the block: with first = 3 and lower = {-5, -6, -7}, rows 3, 4 and 5 receive
    // -5, -6 and -7, and the linear rows 0 to 2 keep their bounds.
    h.lowerForce[first + k] = lower.begin()[k];
    h.upperForce[first + k] = upper.begin()[k];
    h.relaxed[first + k] = 1;
  }
}

// Rows first .. first + 2 of the header's lower or upper bounds.
using BoundRows = double (QeldcConstraintHeader::*)[kQeldConstraintMaxRows];
// The member pointer lets one function serve both bound arrays. The selected array decays to a
// pointer, so first = 3 copies elements 3 to 5. An output that is null, or a joint of another
// kind, copies nothing.
void getBounds(const QeldBaseConstraint* c, BoundRows bounds, int first, double out[3], const char* function) {
  if (dataWith(c, out, function)) std::memcpy(out, (c->header.*bounds) + first, 3 * sizeof(double));
}

void setFlag(QeldBaseConstraint* c, int32_t QeldRPROJointData::*flag, int value, const char* function) {
  // The value is stored as given, not reduced to 0 or 1: a flag set to 5 reads back as 5 through
  // flagOf, while the combined getter still answers 1.
  if (QeldRPROJointData* d = rproData(c, function)) d->*flag = value;
}
int flagOf(const QeldBaseConstraint* c, int32_t QeldRPROJointData::*flag, const char* function) {
  const QeldRPROJointData* d = rproData(c, function);
  return d ? d->*flag : 0;
}

}  // namespace

// ---- Kind table ----

void QeldRPROJointAtCreation(QeldBaseConstraint* c) {
  // Installed per record, so that base code calling through these pointers reaches this kind's
  // versions, which add the quaternion refresh and the moving target.
  c->setBodyFn = QeldRPROConstraintSetBody;
  c->kinematicUpdate = QeldRPROJointUpdateKinematic;
}

void QeldRPROJointAtReset(QeldBaseConstraint* c) {
  QeldRPROJointData& d = *kindData<QeldRPROJointData>(c);
  // Zeroing also clears both attachmentQuaternionSet flags, so after a reset a new body no longer
  // rewrites the attachment quaternions until the user sets one again.
  d = {};
  for (double* q : {d.attachmentQuaternion[0], d.attachmentQuaternion[1], d.relativeQuaternion})
    std::memcpy(q, kIdentityQuaternion, sizeof kIdentityQuaternion);
}

// ---- Set-body ----

// Enabling and a body's change of state set a slot's own body again: a quaternion the user set
// since is kept, only a new body takes it again from the frame.
void QeldRPROConstraintSetBody(QeldBaseConstraint* joint, QeldBody* body, int slot) {
  QeldRPROJointData* d = rproData(joint, __func__);
  if (!d) return;
  // A slot other than 0 or 1 is still handed to the base function, but this flag keeps it from
  // indexing the two-element arrays here.
  const bool attached = slot == 0 || slot == 1;
  // Read before the base call, which may replace the pointer; afterwards the former body could no
  // longer be compared.
  const QeldBody* old = attached ? joint->bodies[slot] : nullptr;
  BaseConstraintSetBody(joint, body, slot);
  // The comparison uses what the slot now holds, not the body argument, so a change the base
  // function did not carry out leaves the quaternion as it was. The frame is read after the base
  // call for the same reason: it must belong to the new body.
  if (attached && joint->bodies[slot] != old && d->attachmentQuaternionSet[slot])
    QelQuaternionFromTM(d->attachmentQuaternion[slot], joint->header.frames[slot]);
}

// ---- Kind data ----

void QeldRPROJointSetAttachmentQuaternion(QeldBaseConstraint* joint, int slot, double w, double x, double y, double z) {
  QeldRPROJointData* d = rproData(joint, __func__);
  if (!d || !finiteValues(__func__, {w, x, y, z})) return;
  const int i = slot == 0 ? 0 : 1;
  const double q[4] = {w, x, y, z};
  std::memcpy(d->attachmentQuaternion[i], q, sizeof q);
  // From here on, a change of this slot's body overwrites the quaternion with the frame's
  // rotation, so a value meant for the new body has to be set after that body.
  d->attachmentQuaternionSet[i] = 1;
}

void QeldRPROJointGetAttachmentQuaternion(const QeldBaseConstraint* joint, int slot, double out[4]) {
  if (const QeldRPROJointData* d = dataWith(joint, out, __func__))
    std::memcpy(out, d->attachmentQuaternion[slot == 0 ? 0 : 1], 4 * sizeof(double));
}

void QeldRPROJointSetRelativeLinearVelocity(QeldBaseConstraint* joint, const double v[3]) {
  if (QeldRPROJointData* d = dataWith(joint, v, __func__)) storeFinite(d->relativeLinearVelocity, v, 3, __func__);
}
void QeldRPROJointSetRelativeVelocity(QeldBaseConstraint* joint, double x, double y, double z) {
  const double v[3] = {x, y, z};
  // The array is local and cannot be null, so only the joint needs checking; the stored field is
  // the same one the array setter writes.
  if (QeldRPROJointData* d = rproData(joint, __func__)) storeFinite(d->relativeLinearVelocity, v, 3, __func__);
}
void QeldRPROJointGetRelativeLinearVelocity(const QeldBaseConstraint* joint, double out[3]) {
  if (const QeldRPROJointData* d = dataWith(joint, out, __func__))
    std::memcpy(out, d->relativeLinearVelocity, 3 * sizeof(double));
}
void QeldRPROJointGetRelativeVelocity(const QeldBaseConstraint* joint, double out[3]) {
  if (const QeldRPROJointData* d = dataWith(joint, out, __func__))
    std::memcpy(out, d->relativeLinearVelocity, 3 * sizeof(double));
}

void QeldRPROJointSetRelativeQuaternion(QeldBaseConstraint* joint, const double q[4]) {
  if (QeldRPROJointData* d = dataWith(joint, q, __func__)) storeFinite(d->relativeQuaternion, q, 4, __func__);
}
void QeldRPROJointGetRelativeQuaternion(const QeldBaseConstraint* joint, double out[4]) {
  if (const QeldRPROJointData* d = dataWith(joint, out, __func__))
    std::memcpy(out, d->relativeQuaternion, 4 * sizeof(double));
}

void QeldRPROJointSetRelativeAngularVelocity(QeldBaseConstraint* joint, const double w[3]) {
  if (QeldRPROJointData* d = dataWith(joint, w, __func__)) storeFinite(d->relativeAngularVelocity, w, 3, __func__);
}
void QeldRPROJointGetRelativeAngularVelocity(const QeldBaseConstraint* joint, double out[3]) {
  if (const QeldRPROJointData* d = dataWith(joint, out, __func__))
    std::memcpy(out, d->relativeAngularVelocity, 3 * sizeof(double));
}

// ---- Strength ----

void QeldRPROJointSetLinearStrengthBounds(QeldBaseConstraint* joint, double lx, double ly, double lz, double ux,
                                          double uy, double uz) {
  setStrengthBounds(joint, 0, {lx, ly, lz}, {ux, uy, uz}, __func__);
}
void QeldRPROJointSetAngularStrengthBounds(QeldBaseConstraint* joint, double lx, double ly, double lz, double ux,
                                           double uy, double uz) {
  setStrengthBounds(joint, 3, {lx, ly, lz}, {ux, uy, uz}, __func__);
}
void QeldRPROJointGetLinearStrengthLower(const QeldBaseConstraint* joint, double out[3]) {
  getBounds(joint, &QeldcConstraintHeader::lowerForce, 0, out, __func__);
}
void QeldRPROJointGetLinearStrengthUpper(const QeldBaseConstraint* joint, double out[3]) {
  getBounds(joint, &QeldcConstraintHeader::upperForce, 0, out, __func__);
}
void QeldRPROJointGetAngularStrengthLower(const QeldBaseConstraint* joint, double out[3]) {
  getBounds(joint, &QeldcConstraintHeader::lowerForce, 3, out, __func__);
}
void QeldRPROJointGetAngularStrengthUpper(const QeldBaseConstraint* joint, double out[3]) {
  getBounds(joint, &QeldcConstraintHeader::upperForce, 3, out, __func__);
}

// ---- Plastic deformation ----

void QeldRPROJointSetPlasticDeformationEnable(QeldBaseConstraint* joint, int flag) {
  if (QeldRPROJointData* d = rproData(joint, __func__)) d->linearPlastic = d->angularPlastic = flag;
}
int QeldRPROJointGetPlasticDeformationEnable(const QeldBaseConstraint* joint) {
  const QeldRPROJointData* d = rproData(joint, __func__);
  // Linear 1 with angular 0 answers 0, so this does not tell whether one of the two is on; the
  // separate getters do.
  return d && d->linearPlastic && d->angularPlastic ? 1 : 0;
}
void QeldRPROJointSetLinearPlasticDeformationEnable(QeldBaseConstraint* joint, int flag) {
  setFlag(joint, &QeldRPROJointData::linearPlastic, flag, __func__);
}
int QeldRPROJointGetLinearPlasticDeformationEnable(const QeldBaseConstraint* joint) {
  return flagOf(joint, &QeldRPROJointData::linearPlastic, __func__);
}
void QeldRPROJointSetAngularPlasticDeformationEnable(QeldBaseConstraint* joint, int flag) {
  setFlag(joint, &QeldRPROJointData::angularPlastic, flag, __func__);
}
int QeldRPROJointGetAngularPlasticDeformationEnable(const QeldBaseConstraint* joint) {
  return flagOf(joint, &QeldRPROJointData::angularPlastic, __func__);
}

// ---- Kinematic update ----

void QeldRPROJointUpdateKinematic(QeldBaseConstraint* joint, double h) {
  QeldRPROJointData* d = rproData(joint, __func__);
  if (!d) return;
  // A comparison with NaN is false, so the negated test catches NaN as well as negative steps, and
  // isfinite catches +inf. A step of 0 is accepted and moves nothing.
  QEL_REFUSE_IF(!(h >= 0.0) || !std::isfinite(h), , "The time step must be finite and not negative.\n");
  QeldcConstraintHeader& hd = joint->header;

  const double* v = d->relativeLinearVelocity;
  // The threshold is on the square: a speed of 0.0003 gives 9e-8 and is skipped, 0.0004 gives
  // 1.6e-7 and moves the point. The length of h plays no part in this choice.
  if (QelVector3Dot(v, v) > kStillVelocity2) {
    // v in the axes of frame 1, into world, then into slot 0's centre-of-mass frame.
    const double* F1 = hd.frames[1];
    double inFrame1Body[3], world[3], step[3];
    // The axes of frame 1 start at elements 0, 4 and 8, so this is a weighted sum of them: v = (0,
    // 0, 2) gives twice the third axis.
    for (int e = 0; e < 3; ++e) inFrame1Body[e] = v[0] * F1[e] + v[1] * F1[4 + e] + v[2] * F1[8 + e];
    QeldConvertCOMVector(joint->bodies[1], inFrame1Body, nullptr, world);
    QeldConvertCOMVector(nullptr, world, joint->bodies[0], step);
    double* p0 = hd.frames[0] + 12;
    double moved[3];
    // With h = 0.01 and step = (0, 0, 2), the point moves by 0.02 along the third axis of slot 0's
    // frame of reference.
    for (int e = 0; e < 3; ++e) moved[e] = p0[e] + h * step[e];
    // Tested on the copy, so the stored point survives a refusal. The refusal also leaves the
    // function, so the relative quaternion is not turned in that call either.
    QEL_REFUSE_IF(!QelIsFinite3(moved), , "The moved attachment point would not be finite.\n");
    QelVector3Copy(moved, p0);
  }

  const double* w = d->relativeAngularVelocity;
  if (QelVector3Dot(w, w) > kStillVelocity2) {
    double q[4] = {1.0, 0.0, 0.0, 0.0};
    // q starts as the identity and is turned in place, so it holds just this step's increment; the
    // target so far enters in the product below.
    QelQuaternionFiniteRotation(q, w, -h);
    double turned[4];
    // The increment is the left factor, and quaternion products do not commute, so swapping the
    // two would turn about other axes. The separate result array keeps the operand intact while it
    // is being read.
    QelQuaternionProduct(turned, q, d->relativeQuaternion);
    std::memcpy(d->relativeQuaternion, turned, sizeof turned);
  }
}
