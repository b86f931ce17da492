// The generic constraint: its record of kind 31, the row-building interface its subclasses write
// through, and the two links by which the low layer calls it back (the rows of a packing and the
// kinematic update). Conventions of the rows: F_i the world attachment frame of slot i (rows 0..2
// its axes, row 3 its point p_i), o_i its offset from the slot body's centre of mass,
// d = p_0 − p_1, J_i = (linear xyz, angular xyz) the row of slot i's Jacobian block.
#include <Zy/ZyGenericConstraint>
#include <ZyFoundation/ZyLog.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <exception>

#include "QelCheck.h"
#include "QelQuaternion.h"
#include "QeldBaseConstraint.h"
#include "QeldBody.h"
#include "QeldJoints.h"
#include "QeldPathUserGenericJoints.h"
#include "QeldcJointRows.h"
#include "QeldcRowFrame.h"
#include "QeldcRowPrimitives.h"

namespace Zy {

namespace {

constexpr int kMaxParts = 6;
constexpr int kMaxRows = 16;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kPi = 3.141592653589793;
constexpr const char* kInternal = "ZyGenericConstraint::ConstraintInternal";
constexpr const char* kFactors = "ZyGenericConstraint::ConstraintInternalFactors";
constexpr int32_t kKindBits = ZyGenericConstraint::kRowLinear | ZyGenericConstraint::kRowAngular |
                              ZyGenericConstraint::kRowPosition | ZyGenericConstraint::kRowLoss;

static_assert(int{ZyGenericConstraint::kRowLinear} == int{kQeldcRowLinear} &&
                  int{ZyGenericConstraint::kRowAngular} == int{kQeldcRowAngular} &&
                  int{ZyGenericConstraint::kRowPosition} == int{kQeldcRowPosition} &&
                  int{ZyGenericConstraint::kRowLoss} == int{kQeldcRowVelocity} &&
                  int{ZyGenericConstraint::kRowOwnFactors} == int{kQeldcRowOwnFactors},
              "the row flags are the row store's");
static_assert(sizeof(int32_t) == sizeof(int), "the flags are the row store's ints");

int cappedParts(int partCount) {
  if (partCount < 1 || partCount > kMaxParts) {
    LogDebug("ZyGenericConstraint::ZyGenericConstraint: part count %d is outside 1..%d: %d is used.\n", partCount,
             kMaxParts, std::clamp(partCount, 1, kMaxParts));
    return std::clamp(partCount, 1, kMaxParts);
  }
  return partCount;
}

int cappedRows(int maxRowCount) {
  if (maxRowCount < 0 || maxRowCount > kMaxRows) {
    LogDebug("ZyGenericConstraint::ZyGenericConstraint: row capacity %d is outside 0..%d: %d is used.\n", maxRowCount,
             kMaxRows, std::clamp(maxRowCount, 0, kMaxRows));
    return std::clamp(maxRowCount, 0, kMaxRows);
  }
  return maxRowCount;
}

// The row store's view of the factors (lambda and index state stay null).
QeldsInputRowFactors rowFactors(const ZyGenericConstraint::ConstraintInternalFactors& f) {
  return {f.phi, f.velocity, f.lowerBound, f.upperBound, f.epsilon, f.gamma, f.jacobians, f.flags, nullptr, nullptr};
}

const double (*framesOf(const ZyGenericConstraint::ConstraintInternal& ci))[16] {
  return reinterpret_cast<const double(*)[16]>(ci.attachmentFrames[0]);
}
const double (*leversOf(const ZyGenericConstraint::ConstraintInternal& ci))[3] {
  return reinterpret_cast<const double(*)[3]>(ci.attachmentOffsets[0]);
}
const double* axisOf(const ZyGenericConstraint::ConstraintInternal& ci, int slot, int axis) {
  return ci.attachmentFrames[slot] + 4 * axis;
}
const double* pointOf(const ZyGenericConstraint::ConstraintInternal& ci, int slot) {
  return ci.attachmentFrames[slot] + 12;
}
double dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
void cross(const double* a, const double* b, double* out) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

// d = p_0 − p_1.
void separation(const ZyGenericConstraint::ConstraintInternal& ci, double* d) {
  for (int e = 0; e < 3; ++e) d[e] = pointOf(ci, 0)[e] - pointOf(ci, 1)[e];
}

// Whether n rows fit from rowCount on, within the capacity and a block's 16 rows.
bool fits(const ZyGenericConstraint::ConstraintInternal& ci, int n, const char* method) {
  const int limit = std::min(ci.maxRowCount, kMaxRows);
  if (ci.rowCount >= 0 && ci.rowCount + n <= limit) return true;
  QelRefuseIn(kInternal, method, "%d rows from row %d would pass the capacity of %d rows.\n", n, ci.rowCount, limit);
  return false;
}

bool twoSlots(const ZyGenericConstraint::ConstraintInternal& ci, const char* method) {
  if (ci.partCount >= 2 && ci.attachmentFrames[0] && ci.attachmentFrames[1]) return true;
  QelRefuseIn(kInternal, method, "The rows need two attachment frames, the constraint has %d.\n", ci.partCount);
  return false;
}

bool frameSlot(const ZyGenericConstraint::ConstraintInternal& ci, long slot, const char* method) {
  if (slot >= 0 && slot < ci.partCount && slot < kMaxParts && ci.attachmentFrames[slot]) return true;
  QelRefuseIn(kInternal, method, "Slot %ld is outside the %d slots.\n", slot, ci.partCount);
  return false;
}

bool validAxis(long axis, const char* method) {
  if (axis >= 0 && axis < 3) return true;
  QelRefuseIn(kInternal, method, "Axis %ld is not 0, 1 or 2.\n", axis);
  return false;
}

// The count a primitive wrote, rowCount advanced by it.
int advance(ZyGenericConstraint::ConstraintInternal& ci, int written) {
  ci.rowCount += written;
  return written;
}

bool validFactorRow(int row, const char* method) {
  if (row >= 0 && row < kMaxRows) return true;
  ZyAssertImplementation("zy/src/ZyGenericConstraint", __LINE__, "row >= 0 && row < 16",
                         "ZyGenericConstraint::ConstraintInternalFactors::setStrength: invalid row index\n");
  QelRefuseIn(kFactors, method, "Row %d is outside 0..15.\n", row);
  return false;
}

}  // namespace

// ---- ConstraintInternalFactors ----

// A velocity-level loss row: ε = loss/h, γ = 0 (the row's force is loss times its rate of error).
void ZyGenericConstraint::ConstraintInternalFactors::setStrength(int row, double loss) {
  if (!validFactorRow(row, __func__)) return;
  QEL_REFUSE_IN(kFactors, !std::isfinite(loss) || loss < 0.0, , "Loss %g must be finite and not negative.\n", loss);
  flags[row] |= kRowLoss | kRowOwnFactors;
  epsilon[row] = loss * invTimeStep;
  gamma[row] = 0.0;
}

// A spring-damper row of stiffness k and damping b (c = 1/k):
//   γ = 1/(c·b/h + 1),  ε = γ·c/h²;  b = DBL_MAX: ε = γ = 0 (the rigid row).
void ZyGenericConstraint::ConstraintInternalFactors::setStrength(int row, double stiffness, double damping) {
  if (!validFactorRow(row, __func__)) return;
  QEL_REFUSE_IN(kFactors, !(stiffness > 0.0) || !std::isfinite(stiffness), ,
                "Stiffness %g must be positive and finite.\n", stiffness);
  QEL_REFUSE_IN(kFactors, !(damping >= 0.0) || !std::isfinite(damping), ,
                "Damping %g must be finite and not negative.\n", damping);
  flags[row] |= kRowPosition | kRowOwnFactors;
  if (damping == DBL_MAX) {
    epsilon[row] = 0.0;
    gamma[row] = 0.0;
    return;
  }
  const double c = 1.0 / stiffness;
  gamma[row] = 1.0 / (c * damping * invTimeStep + 1.0);
  epsilon[row] = gamma[row] * c * invTimeStep * invTimeStep;
}

// ---- ConstraintInternal: rows ----

// C_k = d·e_k (QeldcSetSphericalConstraint): e_k the world axes for slot < 0, J0 = (e_k, o0 × e_k),
// J1 = (−e_k, −o1 × e_k); else slot's axes as Dot2 rows of that mode.
int ZyGenericConstraint::ConstraintInternal::addSphericalConstraint(int slot) {
  if (!twoSlots(*this, __func__) || (slot >= 0 && !frameSlot(*this, slot, __func__)) || !fits(*this, 3, __func__))
    return 0;
  QeldsInputRowFactors f = rowFactors(factors);
  return advance(*this, QeldcSetSphericalConstraint(&f, f.J, rowCount, framesOf(*this), leversOf(*this), slot, 1));
}

// C = d·n, J0 = (n, a × n), J1 = (−n, n × b) (QeldcSetDot2Constraint): slot 0 a = o0 − d, b = o1;
// any other slot a = o0, b = o1 + d.
int ZyGenericConstraint::ConstraintInternal::addDot2Constraint(const ZyMath::Vector3T<double>& d, int slot,
                                                              int axis) {
  if (!frameSlot(*this, slot, __func__) || !validAxis(axis, __func__)) return 0;
  const double* n = axisOf(*this, slot, axis);
  return addDot2Constraint(d, slot, ZyMath::Vector3T<double>(n[0], n[1], n[2]));
}

int ZyGenericConstraint::ConstraintInternal::addDot2Constraint(const ZyMath::Vector3T<double>& d, int slot,
                                                              const ZyMath::Vector3T<double>& n) {
  if (!twoSlots(*this, __func__) || !fits(*this, 1, __func__)) return 0;
  QeldsInputRowFactors f = rowFactors(factors);
  const double sep[3] = {d[0], d[1], d[2]}, dir[3] = {n[0], n[1], n[2]};
  return advance(*this, QeldcSetDot2Constraint(&f, f.J, rowCount, sep, dir, leversOf(*this), slot, 1));
}

// a = slot 0's axis i, b = slot 1's axis j:  C = a·b,  J0 = (0, a × b),  J1 = (0, b × a).
int ZyGenericConstraint::ConstraintInternal::addDot1Constraint(int i, int j) {
  if (!twoSlots(*this, __func__) || !validAxis(i, __func__) || !validAxis(j, __func__) || !fits(*this, 1, __func__))
    return 0;
  QeldsInputRowFactors f = rowFactors(factors);
  return advance(*this, QeldcSetDot1Constraint(&f, f.J, rowCount, axisOf(*this, 0, i), axisOf(*this, 1, j), 1));
}

// The relative rotation rate about a:  J0 = (0, a),  J1 = (0, −a); open bounds; phi and velocity
// are the caller's.
int ZyGenericConstraint::ConstraintInternal::addAxialRow(const ZyMath::Vector3T<double>& a) {
  if (!twoSlots(*this, __func__) || !fits(*this, 1, __func__)) return 0;
  QEL_REFUSE_IN(kInternal, !std::isfinite(a[0]) || !std::isfinite(a[1]) || !std::isfinite(a[2]), 0,
                "The axis must be finite.\n");
  const int r = rowCount;
  for (int e = 0; e < 3; ++e) {
    factors.jacobians[0][6 * r + 3 + e] = a[e];
    factors.jacobians[1][6 * r + 3 + e] = -a[e];
  }
  factors.lowerBound[r] = -DBL_MAX;
  factors.upperBound[r] = DBL_MAX;
  factors.flags[r] |= kRowAngular;
  return advance(*this, 1);
}

// With Q_i = b_i ⊗ a_i and E = conj(Q1) ⊗ Q0 (QeldcSetSphericalLock): C = 2·vec(conj(q) ⊗ E),
// J0 angular = M rows, J1 angular = −M rows, M = G(Q1 ⊗ q)·E(Q0)ᵀ, target velocity from w.
int ZyGenericConstraint::ConstraintInternal::addSphericalLock(const ZyMath::QuaternionT<double>& q,
                                                             const ZyMath::Vector3T<double>& w) {
  const double n2 = q.w() * q.w() + q.x() * q.x() + q.y() * q.y() + q.z() * q.z();
  QEL_REFUSE_IN(kInternal, !std::isfinite(n2) || n2 < 1e-12, 0,
                "The target quaternion must be finite and not zero (|q|^2 = %g).\n", n2);
  QEL_REFUSE_IN(kInternal, !std::isfinite(w[0]) || !std::isfinite(w[1]) || !std::isfinite(w[2]), 0,
                "The target angular velocity must be finite.\n");
  QEL_REFUSE_IN(kInternal, !lowLevelConstraint, 0, "The rows need the low-level constraint.\n");
  if (!twoSlots(*this, __func__) || !fits(*this, 3, __func__)) return 0;
  const QeldcConstraintHeader& h = lowLevelConstraint->header;
  const double s = 1.0 / std::sqrt(n2);
  const double target[4] = {q.w() * s, q.x() * s, q.y() * s, q.z() * s};
  const double velocity[3] = {w[0], w[1], w[2]};
  double attachment[2][4];
  QelQuaternionFromTM(attachment[0], h.frames[0]);
  QelQuaternionFromTM(attachment[1], h.frames[1]);
  static const double kIdentity[4] = {1.0, 0.0, 0.0, 0.0};
  const void* const presence[2] = {h.velocities[0], h.velocities[1]};
  const int use[2] = {1, 1};
  const double* const attachmentQ[2] = {attachment[0], attachment[1]};
  const double* const bodyQ[2] = {h.orientations[0] ? h.orientations[0] : kIdentity,
                                  h.orientations[1] ? h.orientations[1] : kIdentity};
  QeldsInputRowFactors f = rowFactors(factors);
  return advance(*this, QeldcSetSphericalLock(&f, f.J, rowCount, presence, use, attachmentQ, bodyQ, target, velocity,
                                              nullptr));
}

int ZyGenericConstraint::ConstraintInternal::addSphericalLock() {
  return addSphericalLock(ZyMath::QuaternionT<double>(), ZyMath::Vector3T<double>(0.0, 0.0, 0.0));
}

// C = |d| − distance, u = d/|d| (x at d = 0), J0 = (u, o0 × u), J1 = (−u, −o1 × u)
// (QeldcSetDistanceConstraint).
int ZyGenericConstraint::ConstraintInternal::addDistanceConstraint(double distance) {
  if (!twoSlots(*this, __func__) || !fits(*this, 1, __func__)) return 0;
  double d[3];
  separation(*this, d);
  QeldsInputRowFactors f = rowFactors(factors);
  return advance(*this, QeldcSetDistanceConstraint(&f, f.J, rowCount, d, leversOf(*this), distance, 1));
}

// Point a at distance from the line through p_b along u = b's axis:
//   d = p_a − p_b,  t = d·u,  p = d − t·u,  L = |p|,  n = p/L,
//   C = L − distance,  J_a = (n, o_a × n),  J_b = (−n, n × (o_b + t·u))
// (the lever of b reaches the foot of the point on the line). Open bounds, kind 10.
int ZyGenericConstraint::ConstraintInternal::addLinePointDistanceConstraint(unsigned a, unsigned b, unsigned axis,
                                                                           double distance, double& along) {
  if (!frameSlot(*this, a, __func__) || !frameSlot(*this, b, __func__) || !validAxis(axis, __func__)) return 0;
  QEL_REFUSE_IN(kInternal, !std::isfinite(distance), 0, "Distance %g must be finite.\n", distance);
  const int ia = static_cast<int>(a), ib = static_cast<int>(b), k = static_cast<int>(axis);
  const double* u = axisOf(*this, ib, k);
  double d[3], p[3];
  for (int e = 0; e < 3; ++e) d[e] = pointOf(*this, ia)[e] - pointOf(*this, ib)[e];
  const double t = dot(d, u);
  along = t;
  for (int e = 0; e < 3; ++e) p[e] = d[e] - t * u[e];
  const double L = std::sqrt(dot(p, p));
  QEL_REFUSE_IN(kInternal, !std::isfinite(L) || L < 1e-12, 0,
                "The point of slot %d lies on the line (distance %g): the row has no direction.\n", ia, L);
  if (!fits(*this, 1, __func__)) return 0;
  double n[3], footLever[3], ja[3], jb[3];
  for (int e = 0; e < 3; ++e) {
    n[e] = p[e] / L;
    footLever[e] = attachmentOffsets[ib][e] + t * u[e];
  }
  cross(attachmentOffsets[ia], n, ja);
  cross(n, footLever, jb);
  const int r = rowCount;
  double* rowA = factors.jacobians[ia] + 6 * r;
  double* rowB = factors.jacobians[ib] + 6 * r;
  for (int e = 0; e < 3; ++e) {
    rowA[e] = n[e];
    rowA[3 + e] = ja[e];
    rowB[e] = -n[e];
    rowB[3 + e] = jb[e];
  }
  factors.phi[r] = L - distance;
  factors.lowerBound[r] = -DBL_MAX;
  factors.upperBound[r] = DBL_MAX;
  factors.flags[r] = (factors.flags[r] & ~kKindBits) | kRowLinear | kRowPosition;
  return advance(*this, 1);
}

// ---- ConstraintInternal: positions ----

double ZyGenericConstraint::ConstraintInternal::getLinearPosition(int slot, int axis) const {
  if (!twoSlots(*this, __func__) || !frameSlot(*this, slot, __func__) || !validAxis(axis, __func__)) return 0.0;
  double d[3];
  separation(*this, d);
  return dot(d, axisOf(*this, slot, axis));
}

// With o = 1 − slot and k = 3·slot + axis: e = o's axis A[k], θ = atan2(e·B, e·A) against slot's
// axes A[k] and B[k]; the angle is −θ plus the whole turns n·2π that bring it within π of the
// reference.
double ZyGenericConstraint::ConstraintInternal::getAngularPosition(int slot, int axis, double reference) const {
  if (!twoSlots(*this, __func__) || !validAxis(axis, __func__)) return 0.0;
  QEL_REFUSE_IN(kInternal, slot != 0 && slot != 1, 0.0, "Slot %d is not 0 or 1.\n", slot);
  static const int A[6] = {1, 2, 0, 2, 0, 1};
  static const int B[6] = {2, 0, 1, 1, 2, 0};
  const int other = 1 - slot, k = 3 * slot + axis;
  const double* e = axisOf(*this, other, A[k]);
  const double theta = std::atan2(dot(e, axisOf(*this, slot, B[k])), dot(e, axisOf(*this, slot, A[k])));
  double n = 0.0;
  if (-theta < reference - kPi)
    n = std::trunc((reference - (kPi - theta)) / kTwoPi) + 1.0;
  else if (-theta > reference + kPi)
    n = std::trunc((theta + reference + kPi) / kTwoPi) - 1.0;
  return n * kTwoPi - theta;
}

void ZyGenericConstraint::ConstraintInternal::printRows() const {
  for (int i = 0; i < rowCount; ++i)
    std::printf("row %d: phi=%.3f v0=%.3f min=%g max=%g\n", i, factors.phi[i], factors.velocity[i],
                factors.lowerBound[i], factors.upperBound[i]);
  for (int i = 0; i < rowCount; ++i)
    for (int b = 0; b < 2 && b < partCount; ++b) {
      const double* g = factors.jacobians[b] + 6 * i;
      std::printf("row %d, b %d G=%.3f %.3f %.3f %.3f %.3f %.3f\n", i, b, g[0], g[1], g[2], g[3], g[4], g[5]);
    }
}

// ---- ZyGenericConstraint ----

ZyGenericConstraint::ZyGenericConstraint(int partCount, int maxRowCount)
    : ZyConstraint(takeRecord(QeldGenericConstraintCreateInPool), cappedParts(partCount)) {
  QeldBaseConstraint* c = getQeldConstraint();
  if (!c) return;
  QeldGenericConstraintSetZyPointer(c, this);
  c->header.bodyCount = getPartSlotCount();
  c->header.rowCapacity = cappedRows(maxRowCount);
}

ZyGenericConstraint::~ZyGenericConstraint() { enable(false); }

int ZyGenericConstraint::getMaxRowCount() const {
  return getQeldConstraint() ? getQeldConstraint()->header.rowCapacity : 0;
}

int ZyGenericConstraint::addConstraintEquationDefinition(const char* name) {
  const int index = getConstraintEquationCount();
  addEquation(index, name);
  return index;
}

double ZyGenericConstraint::getLambda(int row) const {
  return getQeldConstraint() ? QeldConstraintGetLambda(getQeldConstraint(), row) : 0.0;
}

// q = conj(a1) ⊗ conj(b1) ⊗ b0 ⊗ a0.
void ZyGenericConstraint::getAttachmentRelativeQuaternion(ZyMath::QuaternionT<double>& q) {
  const QeldBaseConstraint* c = getQeldConstraint();
  if (!usable(__func__) || c->header.bodyCount < 2) return;
  double a[2][4], b[2][4] = {{1.0, 0.0, 0.0, 0.0}, {1.0, 0.0, 0.0, 0.0}};
  for (int i = 0; i < 2; ++i) {
    QelQuaternionFromTM(a[i], c->header.frames[i]);
    if (c->bodies[i]) QeldBodyGetQuaternion(c->bodies[i], b[i]);
  }
  double conjA1[4], conjB1[4], t0[4], t1[4], out[4];
  QelQuaternionConjugate(conjA1, a[1]);
  QelQuaternionConjugate(conjB1, b[1]);
  QelQuaternionProduct(t0, b[0], a[0]);
  QelQuaternionProduct(t1, conjB1, t0);
  QelQuaternionProduct(out, conjA1, t1);
  q = ZyMath::QuaternionT<double>(out);
}

void ZyGenericConstraint::updateKinematic(double) {}

void ZyGenericConstraint::resetKinematic() {}

// The low-level reset clears the record's owner with the rest: the constraint binds itself again.
void ZyGenericConstraint::_reset() {
  ZyConstraint::_reset();
  QeldBaseConstraint* c = getQeldConstraint();
  if (!c) return;
  QeldGenericConstraintReset(c);
  c->setZyConstraint(this);
  QeldGenericConstraintSetZyPointer(c, this);
}

}  // namespace Zy

// The rows of one packing: the builder's record seen as the subclass's ConstraintInternal (a copy
// on the stack; the row count goes back). An exception of the subclass's does not leave the
// library: the rows it wrote are dropped.
void QeldcGenericConstraintUpdate(Zy::ZyGenericConstraint* owner, QeldcGenericConstraintRows* record) {
  using CI = Zy::ZyGenericConstraint::ConstraintInternal;
  QEL_REFUSE_NULL(owner, , "Owner");
  QEL_REFUSE_NULL(record, , "Record");
  CI ci{};
  ci.partCount = record->partCount;
  ci.maxRowCount = record->maxRowCount;
  ci.rowCount = 0;
  for (int i = 0; i < 6; ++i) {
    ci.attachmentFrames[i] = record->attachmentFrames[i];
    ci.attachmentOffsets[i] = record->attachmentOffsets[i];
  }
  const QeldsInputRowFactors& f = record->factors;
  ci.factors = {f.phi, f.velocity, f.lower, f.upper, f.epsilon, f.gamma, f.J, f.rowFlags, nullptr, nullptr,
                record->invTimeStep};
  ci.lowLevelConstraint = record->lowLevelConstraint;
  try {
    owner->update(&ci);
    record->rowCount = ci.rowCount;
  } catch (const std::exception& e) {
    Zy::LogError("QeldcGenericConstraintUpdate: update of constraint [%s] threw (%s): its rows are dropped.\n",
                 owner->getName(), e.what());
    record->rowCount = 0;
  } catch (...) {
    Zy::LogError("QeldcGenericConstraintUpdate: update of constraint [%s] threw: its rows are dropped.\n",
                 owner->getName());
    record->rowCount = 0;
  }
}

void QeldGenericConstraintOwnerUpdateKinematic(Zy::ZyGenericConstraint* owner, double h) {
  QEL_REFUSE_NULL(owner, , "Owner");
  try {
    owner->updateKinematic(h);
  } catch (...) {
    Zy::LogError("QeldGenericConstraintOwnerUpdateKinematic: the kinematic update of constraint [%s] threw.\n",
                 owner->getName());
  }
}
