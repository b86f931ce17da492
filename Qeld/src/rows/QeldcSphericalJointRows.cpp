// The builders without limit rows: the ball and socket, the lock that stands in for a locked
// joint, and the generic constraint whose owner writes its rows. F_i are the world attachment
// frames, x_i, y_i, z_i their axes, r_i the levers and d = p(F_0) − p(F_1) the separation of
// the preamble; J = (linear, angular) per body.
#include <ZyFoundation/ZyLog.h>

#include <atomic>
#include <cmath>

#include "QelCheck.h"
#include "QelVector3.h"
#include "QeldBaseConstraint.h"
#include "QeldConstraintKind.h"
#include "QeldJointKinds.h"
#include "QeldcConstraintParameters.h"
#include "QeldcFrictionRows.h"
#include "QeldcJointRows.h"
#include "QeldcJointRowsInternal.h"
#include "QeldcLeverTurn.h"
#include "QeldcRowFrame.h"
#include "QeldcRowPrimitives.h"

using namespace QeldcJointRowsDetail;

namespace {

// The owner of a generic constraint: its kind data.
Zy::ZyGenericConstraint* genericOwner(QeldcConstraintHeader* header) {
  return *kindData<Zy::ZyGenericConstraint*>(header);
}

// The owner's update, or, while the high layer is not linked in, nothing: said once per
// process, since every generic constraint of every step would say it again. Builders run on
// the pool's threads, hence the atomic.
std::atomic<bool> gUpdateMissingReported{false};

void ownerUpdate(Zy::ZyGenericConstraint* owner, QeldcGenericConstraintRows* record, const char* function) {
  if (QeldcGenericConstraintUpdate) {
    QeldcGenericConstraintUpdate(owner, record);
    return;
  }
  if (!gUpdateMissingReported.exchange(true, std::memory_order_relaxed))
    Zy::LogDebug("%s: The owner's update (QeldcGenericConstraintUpdate) is not linked: only friction rows are built.\n",
                 function);
}

// Body i's lever r turned by θ = h·ω over the step (ω the body's angular velocity at the step's
// start); a slot without a velocity does not turn.
QeldcLeverTurn leverTurn(const QeldcConstraintHeader* header, int i, const double* r, double h) {
  const double* vel = header->velocities[i];
  double theta[3] = {0.0, 0.0, 0.0};
  if (vel)
    for (int e = 0; e < 3; ++e) theta[e] = h * vel[4 + e];
  return QeldcTurnLever(theta, r);
}

// What the last solve missed of the separation it aimed at (see QeldcAddBSJoint): with the
// rows' default softness γ, ε and the last solve's error φ' and force λ' of row k,
//   m_k = d·e_k − ((1 − γ)·φ'_k − h²·ε·λ'_k),
// capped in length at Σ_i θ_i²·|r_i| (θ_i = h·|ω_i|, the size of the levers' arcs over the step),
// so that only a miss a turn can make is taken, and nothing at ω = 0. A relaxed row keeps its
// own softness and takes no miss.
void lastMiss(const QeldcConstraintHeader* header, const QeldcRowFrame& f, const QeldcLeverTurn* t,
              const QeldcConstraintParameters& params, double* miss) {
  const double gamma = params.linearGamma, e = params.h * params.h * params.linearEpsilon;
  double arcs = 0.0;
  for (int i = 0; i < 2; ++i)
    arcs += QelVector3Dot(t[i].theta, t[i].theta) * std::sqrt(QelVector3Dot(f.levers[i], f.levers[i]));
  for (int k = 0; k < 3; ++k)
    miss[k] = header->relaxed[k] ? 0.0 : f.factors.phi[k] - ((1.0 - gamma) * header->phi[k] - e * header->lambda[k]);
  const double length = std::sqrt(QelVector3Dot(miss, miss));
  if (!std::isfinite(length) || !std::isfinite(arcs) || !(arcs > 0.0)) {
    miss[0] = miss[1] = miss[2] = 0.0;
    return;
  }
  if (length > arcs)
    for (int k = 0; k < 3; ++k) miss[k] *= arcs / length;
}

// The world-axis rows measured at the step's end (see QeldcAddBSJoint): angular Jacobians
// ±J_l,iᵀ·(R_i·r_i × e_k), targets −(Δ_0 − Δ_1)·e_k/h − (1 − γ)·m_k/h. A step that is not
// positive and finite is left to the end step to refuse.
void measureAtStepEnd(const QeldcConstraintHeader* header, QeldcRowFrame& f, const QeldcConstraintParameters& params) {
  const double h = params.h;
  if (!(h > 0.0) || !std::isfinite(h)) return;
  const QeldcLeverTurn t[2] = {leverTurn(header, 0, f.levers[0], h), leverTurn(header, 1, f.levers[1], h)};
  double miss[3];
  lastMiss(header, f, t, params, miss);
  double known[3] = {0.0, 0.0, 0.0};  // Δ_0 − Δ_1
  for (int i = 0; i < 2; ++i) {
    const double sign = i == 0 ? 1.0 : -1.0;
    double spin[3];
    QelVector3Cross(t[i].theta, t[i].turned, spin);
    for (int e = 0; e < 3; ++e) known[e] += sign * (t[i].turned[e] - f.levers[i][e] - spin[e]);
  }
  for (int k = 0; k < 3; ++k) {
    const double axis[3] = {k == 0 ? 1.0 : 0.0, k == 1 ? 1.0 : 0.0, k == 2 ? 1.0 : 0.0};
    for (int i = 0; i < 2; ++i) {
      double a[3];
      QelVector3Cross(t[i].turned, axis, a);
      double* angular = f.J[i] + 6 * k + 3;
      QeldcLeverTurnLeftJacobianTransposed(t[i], a, angular);
      if (i == 1)
        for (int e = 0; e < 3; ++e) angular[e] = -angular[e];
    }
    f.factors.velocity[k] -= (known[k] + (1.0 - params.linearGamma) * miss[k]) / h;
  }
}

}  // namespace

// Ball and socket (kind 0): the attachment points coincide, three linear rows k = 0, 1, 2
// (QeldcSetSphericalConstraint with the linear axis reference slot s as its mode):
//   s = −1:  e_k the world axes, each body at its own attachment point,
//            C = d·e_k,  J0 = (e_k, r0 × e_k),  J1 = (−e_k, −(r1 × e_k));
//   s ≥ 0:   e_k = x_s, y_s, z_s, Dot2 rows with mode s,  C = d·e_k,  J0 = (e_k, a × e_k),
//            J1 = (−e_k, e_k × b):  s = 0 acts at attachment 1's point (a = r0 − d, b = r1),
//            any other slot at attachment 0's point (a = r0, b = r1 + d).
// With s = −1 the rows measure the separation the step leaves rather than its rate at the start:
// the update moves body i's attachment point by h·v_i' + R(h·ω_i')·r_i − r_i (v', ω' the solved
// velocities). Linearised about the turn θ_i = h·ω_i at the step's start (QeldcTurnLever),
//   d(h) = d + h·J·v' + Δ_0 − Δ_1,   Δ_i = R(θ_i)·r_i − r_i − θ_i × R(θ_i)·r_i,
//   J0 = (e_k, J_l(θ_0)ᵀ·(R(θ_0)·r0 × e_k)),   J1 = (−e_k, −J_l(θ_1)ᵀ·(R(θ_1)·r1 × e_k)),
//   target_k = −(Δ_0 − Δ_1)·e_k/h,
// so that the correction aims at the error left after the step, not at the chord the rates
// follow (a lever turning by θ falls inside its tangent by about ½·θ²·|r|). The update turns by
// the solved ω', not by the start's ω: the linearisation misses about (J_l·h·δω)²·|r| of the
// separation, δω = ω' − ω. The soft rows would take γ of that back per step; the part of the
// error that the last solve did not aim at (its miss m, see lastMiss) is taken back whole:
//   target_k −= (1 − γ)·m_k/h,
// which leaves a load's stretch (the compliance times the force, which the last solve aimed at)
// as it was. At rest θ = 0: the levers r_i and no target. The force then acts at the turned
// levers, which turns it with the body over the step and brakes a body whose force turns with
// it; QeldBodyAddJointTurnTorque takes that turn back out for the last solve's force.
// Open bounds: the socket holds both ways. Then the friction rows of the joint's records
// (velocity level, J·v → 0, |λ| up to the record's maximum force). Rows 0..2 are warm-startable.
int QeldcAddBSJoint(QeldsConstraints* rows, QeldcConstraintHeader* header, const QeldcConstraintParameters* params) {
  QeldcRowFrame f;
  if (!begin(rows, header, params, kQeldKindBSJoint, 2, &f, __func__)) return 0;
  const int mode = QeldJointGetLinearAxisReferenceSlot(header);
  if (!sphericalMode(header, mode, __func__)) return 0;
  if (QeldcSetSphericalConstraint(&f.factors, f.J, 0, f.frames, f.levers, mode, 1) != 3) return 0;
  if (mode < 0) measureAtStepEnd(header, f, *params);
  const int n = 3 + QeldcAddFriction(header, &f.factors, f.J, 3, f.frames, f.levers, params);
  markWarmStart(f.factors, 0, 3);
  return QeldcEndConstraint(rows, header, &f.factors, n, params);
}

// The lock of a locked joint (any lockable kind): the two attachment frames coincide in
// position and orientation, six rows with open bounds, no limits and no friction:
//   rows 0, 2, 4   C = d·n,  n = x0, y0, z0 (Dot2, mode 0: n rides with body 0 and the rows act
//                  at attachment 1's point),  J0 = (n, (r0 − d) × n),  J1 = (−n, n × r1);
//   rows 1, 3, 5   C = a·b for (a, b) = (z0, x1), (z0, y1), (y0, x1) (Dot1),  J0 = (0, a × b),
//                  J1 = (0, b × a).
// The three Dot1 errors vanish when frame 1 has frame 0's axes, and also at the half turns of
// frame 1 about frame 0's x, y or z axis (x1 = ±x0, z1 = ±z0): frames locked far from
// coincidence may settle in such a half turn. All six are warm-startable.
int QeldcAddLockJoint(QeldsConstraints* rows, QeldcConstraintHeader* header, const QeldcConstraintParameters* params) {
  QeldcRowFrame f;
  if (!begin(rows, header, params, -1, 2, &f, __func__)) return 0;
  QeldsInputRowFactors* fa = &f.factors;
  int n = 0;
  n += QeldcSetDot2Constraint(fa, f.J, 0, f.separation, axisOf(f, 0, 0), f.levers, 0, 1);
  n += QeldcSetDot1Constraint(fa, f.J, 1, axisOf(f, 0, 2), axisOf(f, 1, 0), 1);
  n += QeldcSetDot2Constraint(fa, f.J, 2, f.separation, axisOf(f, 0, 1), f.levers, 0, 1);
  n += QeldcSetDot1Constraint(fa, f.J, 3, axisOf(f, 0, 2), axisOf(f, 1, 1), 1);
  n += QeldcSetDot2Constraint(fa, f.J, 4, f.separation, axisOf(f, 0, 2), f.levers, 0, 1);
  n += QeldcSetDot1Constraint(fa, f.J, 5, axisOf(f, 0, 1), axisOf(f, 1, 0), 1);
  if (n != 6) return 0;
  markWarmStart(f.factors, 0, 6);
  // No friction rows while locked: the records point at none, so that after the unlock their
  // static-friction test does not read the result of a lock row.
  for (Zy::ZyConstraintFriction& friction : header->friction) friction.setRowIndex(0);
  return QeldcEndConstraint(rows, header, fa, 6, params);
}

// Generic constraint (kind 31): the owning high-level constraint writes rows 0 .. r − 1 in its
// update, each with the equation and Jacobian of the row operation it used (the primitives of
// QeldcRowPrimitives.h: C and J as stated there, open bounds unless the owner narrows them);
// the friction rows of the joint's records follow. None is marked warm-startable. No rows at
// all drop the constraint from the partition for the step. While the owner's update is not
// linked in, only the friction rows are built.
int QeldcAddGenericConstraint(QeldsConstraints* rows, QeldcConstraintHeader* header,
                              const QeldcConstraintParameters* params) {
  QeldcRowFrame f;
  if (!begin(rows, header, params, kQeldKindGenericConstraint, 0, &f, __func__)) return 0;
  Zy::ZyGenericConstraint* owner = genericOwner(header);
  QEL_REFUSE_NULL(owner, 0, "Owner");
  QeldcGenericConstraintRows record{};
  record.partCount = header->bodyCount;
  record.maxRowCount = header->rowCapacity;
  for (int i = 0; i < header->bodyCount; ++i) {
    record.attachmentFrames[i] = f.frames[i];
    record.attachmentOffsets[i] = f.levers[i];
  }
  record.factors = f.factors;
  record.factors.lambda = nullptr;
  record.factors.indexState = nullptr;
  record.invTimeStep = params->invH;
  record.lowLevelConstraint = QeldConstraintFromHeader(header);
  ownerUpdate(owner, &record, __func__);

  const int r = record.rowCount;
  QEL_REFUSE_IF(r < 0 || r > kQeldConstraintMaxRows, 0, "The owner wrote %d rows, not 0..16.\n", r);
  // Friction acts between two attachment frames: a one-part constraint has none.
  const int friction =
      header->bodyCount >= 2 ? QeldcAddFriction(header, &f.factors, f.J, r, f.frames, f.levers, params) : 0;
  return QeldcEndConstraint(rows, header, &f.factors, r + friction, params);
}
