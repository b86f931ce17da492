// The geometric-stiffness terms of the supported joints, the dispatch the packer calls and the
// scaling of the weights.
//
// Notation: F_i the world attachment frame of slot i (x_i, y_i, z_i its axes, p_i its point),
// r_i = p_i − c_i the lever from the centre of mass, d = p0 − p1, skew(v)·u = v × u,
// outer(a, b) = a·bᵀ, and skew(a)·skew(b) = outer(b, a) − (a·b)·I. (Xi, Θj) is the 3x3 block
// of K with the linear coordinates of slot i as rows and the angular ones of slot j as columns.
// A term's generalized forces are Jᵀw of its rows; its block is how they change with δx_j and
// the world rotations δθ_j of the bodies.
#include "QeldGeometricStiffness.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "QelCheck.h"
#include "QelMatrixProduct.h"
#include "QelQuaternion.h"
#include "QelVector3.h"
#include "QeldConstraintKind.h"
#include "QeldJointKinds.h"
#include "QeldJointOperations.h"
#include "QeldLimit.h"
#include "QeldcBuilderHelpers.h"
#include "QeldcRowFrameInternal.h"
#include "QeldsBody.h"
#include "QeldsConstraints.h"

namespace {

constexpr int kRows = kQeldConstraintMaxRows;
constexpr int kBlock = 144;
// An attachment point closer than this (squared) to its centre of mass has no lever.
constexpr double kLeverFloor = 1e-14;

// First index of the linear and of the angular coordinates of a slot in K.
constexpr int X(int slot) { return 6 * slot; }
constexpr int T(int slot) { return 6 * slot + 3; }

struct Mat3 {
  double m[3][3];
};

Mat3 skew(const double* v) {
  Mat3 M;
  make_hat_matrix(&M.m[0][0], 3, v);
  return M;
}

// skew(a)·skew(b) = outer(b, a) − (a·b)·I.
Mat3 skewSkew(const double* a, const double* b) {
  const double ab = QelVector3Dot(a, b);
  Mat3 M;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) M.m[r][c] = b[r] * a[c] - (r == c ? ab : 0.0);
  return M;
}

Mat3 transposed(const Mat3& A) {
  Mat3 M;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) M.m[r][c] = A.m[c][r];
  return M;
}

// The block of one kind function on the stack: its terms add here, and the result goes into
// the caller's block only when every sum is finite.
struct Terms {
  double K[12][12] = {};
  // K[row.., col..] += s·M
  void add(int row, int col, const Mat3& M, double s) {
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) K[row + r][col + c] += s * M.m[r][c];
  }
};

// The per-slot geometry of slots 0 and 1, the quantities of the row builders' preamble.
struct Slots {
  double F[2][16];
  double r[2][3];
  double d[3];
  double qa[2][4];  // attachment frame relative to its body
  double qb[2][4];  // body orientation; identity without a solver body
  const _QeldsBody* body[2];

  const double* axis(int slot, int k) const { return F[slot] + 4 * k; }
};

void slotsOf(const QeldcConstraintHeader& h, Slots& s) {
  QeldcWorldAttachmentFrames(&h, 2, s.F, s.r);
  for (int k = 0; k < 3; ++k) s.d[k] = s.F[0][12 + k] - s.F[1][12 + k];
  for (int i = 0; i < 2; ++i) {
    s.body[i] = h.solverBodies[i];
    QelQuaternionFromTM(s.qa[i], h.frames[i]);
    const double* q = s.body[i] && h.orientations[i] ? h.orientations[i] : nullptr;
    for (int k = 0; k < 4; ++k) s.qb[i][k] = q ? q[k] : (k == 0 ? 1.0 : 0.0);
  }
}

// ---- The terms ----

// Point term: three world-axis rows pinning p0 to p1 (QeldcSetSphericalConstraint, mode < 0),
//   C_k = d·e_k,  J0 = (e_k, a0 × e_k),  J1 = (−e_k, −a1 × e_k),
// so slot i's torque is σ_i·a_i × λ (σ_0 = 1, σ_1 = −1) with a_i the lever turning with body i:
//   (Θi, Θi) += σ_i·skew(λ)·skew(a_i) = σ_i·(outer(a_i, λ) − (a_i·λ)·I).
// The derivative itself. a_i is the attachment point in the centre-of-mass frame, rotated;
// a slot without a solver body or without a lever gets nothing.
void pointTerm(Terms& t, const QeldcConstraintHeader& h, const Slots& s, const double* lambda) {
  if (std::fabs(lambda[0]) + std::fabs(lambda[1]) + std::fabs(lambda[2]) < 1.0) return;
  for (int i = 0; i < 2; ++i) {
    if (!s.body[i]) continue;
    const double* local = h.frames[i] + 12;
    if (QelVector3Dot(local, local) < kLeverFloor) continue;
    double a[3];
    QelMatrix3TransposeMulVector(s.body[i]->comTransform, 4, local, a);
    t.add(T(i), T(i), skewSkew(lambda, a), i == 0 ? 1.0 : -1.0);
  }
}

// Perpendicularity term: one angular row u·p, u of slot 0's frame, p of slot 1's
// (QeldcSetDot1Constraint: C = u·p, J0 = (0, u × p), J1 = (0, p × u)). With
//   M = w·skew(p)·skew(u) = w·(outer(u, p) − (u·p)·I):
//   (Θ0, Θ0) += Mᵀ,  (Θ0, Θ1) −= M,  (Θ1, Θ0) −= Mᵀ,  (Θ1, Θ1) += M.
// These are the transposes, block by block, of ∂(Jᵀw)/∂θ (whose (Θ0, Θ0) block is M), kept
// as the joint's established blocks.
void perpendicularityTerm(Terms& t, const double* u, const double* p, double w) {
  if (std::fabs(w) < 1.0) return;
  const Mat3 M = skewSkew(p, u);
  const Mat3 Mt = transposed(M);
  t.add(T(0), T(0), Mt, w);
  t.add(T(0), T(1), M, -w);
  t.add(T(1), T(0), Mt, -w);
  t.add(T(1), T(1), M, w);
}

// Axial term: one angular row about axis a of frame F_f (QeldcSetAxialConstraint:
// J0 = (0, a), J1 = (0, −a)); the torques ±w·a turn with body f, δa = −skew(a)·δθ_f:
//   (Θ0, Θf) −= w·skew(a),  (Θ1, Θf) += w·skew(a).   The derivative itself.
void axialTerm(Terms& t, const double* a, int f, double w) {
  if (std::fabs(w) < 1.0) return;
  const Mat3 S = skew(a);
  t.add(T(0), T(f), S, -w);
  t.add(T(1), T(f), S, w);
}

// Position-row term: one row along axis e acting at p1 (QeldcSetDot2Constraint, mode 0:
// C = d·e, J0 = (e, (r0 − d) × e), J1 = (−e, e × r1)), m = d − r0:
//   (X0, Θ0) −= w·skew(e),  (Θ0, X0) += w·skew(e),  (X1, Θ0) += w·skew(e),  (Θ0, X1) −= w·skew(e),
//   (Θ0, Θ0) += w·skew(e)·skew(m),   (Θ0, Θ1) += w·skew(r1)·skew(e),
//   (Θ1, Θ0) += w·skew(e)·skew(r1),  (Θ1, Θ1) −= w·skew(r1)·skew(e).
// The four blocks with a linear side are the derivative; the four angular blocks are its
// transposes, block by block, kept as the joint's established blocks. These blocks are for an
// axis of slot 0's frame. An axis of slot 1's frame (mode 1: e turns with body 1, the row acts
// at p0) is placed the same way, only e changing: for such a row the block is neither the
// derivative of Jᵀw nor its transpose, kept as the joint's established placement.
void positionRowTerm(Terms& t, const Slots& s, const double* e, double w) {
  if (std::fabs(w) < 1.0) return;
  const double m[3] = {s.d[0] - s.r[0][0], s.d[1] - s.r[0][1], s.d[2] - s.r[0][2]};
  const Mat3 S = skew(e);
  t.add(X(0), T(0), S, -w);
  t.add(T(0), X(0), S, w);
  t.add(X(1), T(0), S, w);
  t.add(T(0), X(1), S, -w);
  t.add(T(0), T(0), skewSkew(e, m), w);
  t.add(T(0), T(1), skewSkew(s.r[1], e), w);
  t.add(T(1), T(0), skewSkew(e, s.r[1]), w);
  t.add(T(1), T(1), skewSkew(s.r[1], e), -w);
}

// Orientation-lock terms: the kernels on the frames' quaternions.
void lock3Term(Terms& t, const Slots& s, const double* w) {
  gsOrientationStiffness3(s.qb[0], s.qb[1], s.qa[0], s.qa[1], w, t.K);
}
void lock2Term(Terms& t, const Slots& s, double wy, double wz) {
  const double w[2] = {wy, wz};
  gsOrientationStiffness2(s.qb[0], s.qb[1], s.qa[0], s.qa[1], w, t.K);
}

// The two rows of QeldcAdd2AxesOrientationRows with weights wy, wz: the Dot1 rows of the
// fast-spinning body's x axis (slot 0 tested first), else the two-row lock.
void twoAxesTerms(Terms& t, const QeldcConstraintHeader& h, const Slots& s, double wy, double wz) {
  switch (QeldcGetConstraintFastSpinBodyID(&h)) {
    case 0:
      perpendicularityTerm(t, s.axis(0, 0), s.axis(1, 1), wy);
      perpendicularityTerm(t, s.axis(0, 0), s.axis(1, 2), wz);
      break;
    case 1:
      perpendicularityTerm(t, s.axis(0, 1), s.axis(1, 0), wy);
      perpendicularityTerm(t, s.axis(0, 2), s.axis(1, 0), wz);
      break;
    default:
      lock2Term(t, s, wy, wz);
  }
}

// ---- Limits ----

const QeldcLimit& limitOf(const QeldcConstraintHeader& h, int i) {
  return QeldcConstraintHeaderGetLimits(const_cast<QeldcConstraintHeader*>(&h))[i];
}
// The builder writes no row for a free limit unless it is beyond a stop (its stop row); any
// other limit has its stop, lock or motor row.
bool writesNoRow(const QeldcLimit& l) {
  return l.controlMode == QELD_LIMIT_FREE && l.state != QELD_LIMIT_EXCEEDED;
}
// The case in which the builder writes a stop row and a lock row for the limit.
bool lockedAndExceeded(const QeldcLimit& l) {
  return l.controlMode == QELD_LIMIT_LOCKED && l.state == QELD_LIMIT_EXCEEDED;
}

// Row `axisIndex` of the limit's reference frame F_f, f being 0 or 1; null (refused) otherwise.
const double* limitAxis(const Slots& s, const QeldcLimit& l, int axisIndex, const char* function) {
  if ((l.referenceSlot == 0 || l.referenceSlot == 1) && axisIndex >= 0 && axisIndex <= 2)
    return s.axis(l.referenceSlot, axisIndex);
  QelRefuse(function, "The limit's axis %d of slot %d is not one of slots 0 and 1.\n", axisIndex, l.referenceSlot);
  return nullptr;
}

// An angular limit's axial rows from row k (its builder's rows: none, one, or a stop row and a
// lock row); returns the next row.
int angularLimitTerms(Terms& t, const Slots& s, const QeldcLimit& l, int axisIndex, const double* w, int k,
                      const char* function) {
  if (writesNoRow(l)) return k;
  const double* a = limitAxis(s, l, axisIndex, function);
  if (a) axialTerm(t, a, l.referenceSlot, w[k]);
  if (!lockedAndExceeded(l)) return k + 1;
  if (a) axialTerm(t, a, l.referenceSlot, w[k + 1]);
  return k + 2;
}

// A linear limit's position rows along x_f from row k, counted as the angular limit's; returns
// the next row. With f = 1 the rows are placed as positionRowTerm says for slot 1's axes.
int linearLimitTerms(Terms& t, const Slots& s, const QeldcLimit& l, const double* w, int k, const char* function) {
  if (writesNoRow(l)) return k;
  const double* e = limitAxis(s, l, 0, function);
  if (e) positionRowTerm(t, s, e, w[k]);
  if (!lockedAndExceeded(l)) return k + 1;
  if (e) positionRowTerm(t, s, e, w[k + 1]);
  return k + 2;
}

// Rows 0..2 joining the attachment points (QeldcSetSphericalConstraint with the joint's linear
// axis reference slot f as its mode): f < 0, world axes, the point term with (w0, w1, w2);
// f = 0 or 1, Dot2 rows along x_f, y_f, z_f, a position-row term each (placed for slot 1's axes
// as positionRowTerm says). False (refused) for another slot.
bool attachmentPointTerms(Terms& t, const QeldcConstraintHeader& h, const Slots& s, const double* w,
                          const char* function) {
  const int f = QeldJointGetLinearAxisReferenceSlot(&h);
  if (f < 0) {
    pointTerm(t, h, s, w);
    return true;
  }
  if (f > 1) return QelRefuse(function, "Linear axis reference slot %d is not 0 or 1.\n", f);
  for (int k = 0; k < 3; ++k) positionRowTerm(t, s, s.axis(f, k), w[k]);
  return true;
}

// ---- The frame of every kind function ----

// The checks, the 16 weights w_k = lambdaScale[k]·λ_k and the slots' geometry.
bool begin(const QeldcConstraintHeader* joint, int kind, const GeometricStiffnessBcl& gs, double* w, Slots& s,
           const char* function) {
  if (!joint) return QelRefuse(function, "Joint is null.\n");
  if (joint->kind != kind) return QelRefuse(function, "The header is of kind %d, not %d.\n", joint->kind, kind);
  if (joint->bodyCount < 2) return QelRefuse(function, "Body count %d is below 2.\n", joint->bodyCount);
  for (int k = 0; k < kRows; ++k) {
    w[k] = gs.lambdaScale[k] * joint->lambda[k];
    if (!std::isfinite(w[k])) return QelRefuse(function, "Weight %d is not finite.\n", k);
  }
  slotsOf(*joint, s);
  return true;
}

// K += the terms, when every sum is finite.
void end(const Terms& t, double (&K)[12][12], const char* function) {
  for (int r = 0; r < 12; ++r)
    for (int c = 0; c < 12; ++c)
      if (!std::isfinite(K[r][c] + t.K[r][c])) {
        QelRefuse(function, "The terms would not be finite.\n");
        return;
      }
  for (int r = 0; r < 12; ++r)
    for (int c = 0; c < 12; ++c) K[r][c] += t.K[r][c];
}

}  // namespace

bool gsIsSupported(const QeldcConstraintHeader& header) {
  const int kind = header.kind;
  return kind >= 0 && kind <= kQeldKindCylindrical && ((0x402107u >> kind) & 1u);
}

void gsConstraint(QeldsConstraints* rows, const QeldcConstraintHeader& header, int index) {
  QEL_REFUSE_NULL(rows, , "Row store");
  QEL_REFUSE_IF(index < 0 || index >= rows->constraintCount, , "Constraint %d is not in the store (%d constraints).\n",
                index, rows->constraintCount);
  if (!QeldsConstraintsGeometricStiffnessInit(rows)) return;
  if (!gsIsSupported(header)) return;
  QEL_REFUSE_IF(rows->gsCount >= rows->constraintCapacity, , "The list is full (%d constraints).\n", rows->gsCount);

  double(&K)[12][12] = *reinterpret_cast<double(*)[12][12]>(rows->gsBlocks + kBlock * static_cast<size_t>(index));
  const int firstBlock = rows->constraintFirstBlock[index];
  const GeometricStiffnessBcl& gs = header.geometricStiffness;
  switch (header.kind) {
    case kQeldKindBSJoint:
      gsBallAndSocket(rows, &header, firstBlock, gs, K);
      break;
    case kQeldKindHinge:
      gsHinge(rows, &header, firstBlock, gs, K);
      break;
    case kQeldKindPrismatic:
      gsPrismatic(rows, &header, firstBlock, gs, K);
      break;
    case kQeldKindUniversal:
      gsUniversal(rows, &header, firstBlock, gs, K);
      break;
    case kQeldKindAngular3:
      gsAngular3(rows, &header, firstBlock, gs, K);
      break;
    case kQeldKindCylindrical:
      gsCylindrical(rows, &header, firstBlock, gs, K);
      break;
  }

  const int first = rows->blockFirstRow[firstBlock];
  const int n = std::min(rows->blockRows[firstBlock], kRows);
  for (int k = 0; k < n; ++k) rows->gsRowScales[first + k] = gs.thresholdScale[k];
  rows->gsList[rows->gsCount++] = index;
}

// Ball and socket: rows 0..2 join the attachment points, along the world axes or those of the
// reference slot's frame.
void gsBallAndSocket(QeldsConstraints*, const QeldcBSJoint* joint, int, const GeometricStiffnessBcl& gs,
                     double (&K)[12][12]) {
  double w[kRows];
  Slots s;
  if (!begin(joint, kQeldKindBSJoint, gs, w, s, __func__)) return;
  Terms t;
  if (!attachmentPointTerms(t, *joint, s, w, __func__)) return;
  end(t, K, __func__);
}

// Hinge: rows 0..2 join the attachment points as the ball and socket's (its builder reads the
// reference slot the same way); rows 3, 4 the two orientation rows; the angular limit about x_f
// from row 5.
void gsHinge(QeldsConstraints*, const QeldcHinge* joint, int, const GeometricStiffnessBcl& gs, double (&K)[12][12]) {
  double w[kRows];
  Slots s;
  if (!begin(joint, kQeldKindHinge, gs, w, s, __func__)) return;
  Terms t;
  if (!attachmentPointTerms(t, *joint, s, w, __func__)) return;
  twoAxesTerms(t, *joint, s, w[3], w[4]);
  angularLimitTerms(t, s, limitOf(*joint, 0), 0, w, 5, __func__);
  end(t, K, __func__);
}

// Prismatic: rows 0, 1 position rows along y0 and z0; rows 2..4 the three-row lock; the linear
// limit along x_f from row 5.
void gsPrismatic(QeldsConstraints*, const QeldcPrismatic* joint, int, const GeometricStiffnessBcl& gs,
                 double (&K)[12][12]) {
  double w[kRows];
  Slots s;
  if (!begin(joint, kQeldKindPrismatic, gs, w, s, __func__)) return;
  Terms t;
  positionRowTerm(t, s, s.axis(0, 1), w[0]);
  positionRowTerm(t, s, s.axis(0, 2), w[1]);
  lock3Term(t, s, w + 2);
  linearLimitTerms(t, s, limitOf(*joint, 0), w, 5, __func__);
  end(t, K, __func__);
}

// Universal: rows 0..2 join the attachment points as the hinge's (it carries the same
// reference slot); row 3 x0 ⊥ y1; then limits 0 and 1, each about row (axis index) of its
// reference frame, from a running row 4.
void gsUniversal(QeldsConstraints*, const QeldcUniversal* joint, int, const GeometricStiffnessBcl& gs,
                 double (&K)[12][12]) {
  double w[kRows];
  Slots s;
  if (!begin(joint, kQeldKindUniversal, gs, w, s, __func__)) return;
  Terms t;
  if (!attachmentPointTerms(t, *joint, s, w, __func__)) return;
  perpendicularityTerm(t, s.axis(0, 0), s.axis(1, 1), w[3]);
  int k = 4;
  for (int i = 0; i < 2; ++i) {
    const QeldcLimit& l = limitOf(*joint, i);
    k = angularLimitTerms(t, s, l, l.axisIndex, w, k, __func__);
  }
  end(t, K, __func__);
}

// Angular 3: the two-row lock (w0, w1) when rotation about x is enabled, else the three-row
// lock (w0, w1, w2). Fast spin is not consulted.
void gsAngular3(QeldsConstraints*, const QeldcAngular3* joint, int, const GeometricStiffnessBcl& gs,
                double (&K)[12][12]) {
  double w[kRows];
  Slots s;
  if (!begin(joint, kQeldKindAngular3, gs, w, s, __func__)) return;
  Terms t;
  if (QeldAngular3RotationIsEnabled(QeldConstraintFromHeader(joint)))
    lock2Term(t, s, w[0], w[1]);
  else
    lock3Term(t, s, w);
  end(t, K, __func__);
}

// Cylindrical: rows 0, 1 position rows along y0 and z0; rows 2, 3 the two orientation rows;
// the linear limit along x_f from row 4, then the angular limit about x_f.
void gsCylindrical(QeldsConstraints*, const QeldcCylindrical* joint, int, const GeometricStiffnessBcl& gs,
                   double (&K)[12][12]) {
  double w[kRows];
  Slots s;
  if (!begin(joint, kQeldKindCylindrical, gs, w, s, __func__)) return;
  Terms t;
  positionRowTerm(t, s, s.axis(0, 1), w[0]);
  positionRowTerm(t, s, s.axis(0, 2), w[1]);
  twoAxesTerms(t, *joint, s, w[2], w[3]);
  const int k = linearLimitTerms(t, s, limitOf(*joint, 0), w, 4, __func__);
  angularLimitTerms(t, s, limitOf(*joint, 1), 0, w, k, __func__);
  end(t, K, __func__);
}

void gsApplyParams(QeldBaseConstraint* c, double h, double thresholdScale, double lambdaScale,
                   eGeometricStiffnessScalingType type) {
  QEL_REFUSE_NULL(c, , "Constraint");
  QEL_REFUSE_IF(!(std::isfinite(thresholdScale) && thresholdScale >= 0.0), ,
                "Threshold scale %g is not finite and non-negative.\n", thresholdScale);
  QEL_REFUSE_IF(!(std::isfinite(lambdaScale) && lambdaScale >= 0.0), ,
                "Lambda scale %g is not finite and non-negative.\n", lambdaScale);
  QEL_REFUSE_IF(type != kScalingConstant && type != kScalingAdaptive, , "Scaling type %d is not 0 or 1.\n",
                static_cast<int>(type));
  GeometricStiffnessBcl& gs = c->header.geometricStiffness;
  double scales[kRows];
  if (type == kScalingConstant) {
    std::fill(scales, scales + kRows, lambdaScale);
  } else {
    QEL_REFUSE_IF(!(h > 0.0 && std::isfinite(h)), , "The step %g is not positive and finite.\n", h);
    // ln(|λ|) over log10(1/h): the scale grows with the multiplier's magnitude, at least 0.1.
    const double decades = std::log10(1.0 / h);
    for (int k = 0; k < kRows; ++k) {
      const double v = std::log(std::fabs(c->header.lambda[k]) + 1e-7) / decades - 4.0;
      scales[k] = lambdaScale * (v > 0.1 ? v : 0.1);
      QEL_REFUSE_IF(std::isnan(v) || !std::isfinite(scales[k]), , "The scale of row %d would not be finite.\n", k);
    }
  }
  for (int k = 0; k < kRows; ++k) {
    gs.thresholdScale[k] = thresholdScale;
    gs.lambdaScale[k] = scales[k];
  }
}
