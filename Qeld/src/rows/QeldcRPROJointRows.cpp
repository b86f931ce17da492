// The builder of the relative position and orientation joint. F_i are the world attachment
// frames of the preamble, x_i, y_i, z_i their axes, p_i their origins, r_i the levers,
// d = p0 − p1; q_i the orientations of the bodies (identity for an empty slot), a_i the joint's
// attachment quaternions, q_rel its target relative orientation, v and ω_rel its prescribed
// relative velocities (QeldRPROJoint.h).
#include "QeldcRPROJointRows.h"

#include <cstring>

#include "QelQuaternion.h"
#include "QelVector3.h"
#include "QeldConstraintKind.h"
#include "QeldJointKinds.h"
#include "QeldRPROJoint.h"
#include "QeldcFrictionRows.h"
#include "QeldcJointRowsInternal.h"
#include "QeldcRowFrame.h"
#include "QeldcRowPrimitives.h"
#include "QeldsBody.h"

using namespace QeldcJointRowsDetail;

namespace {

constexpr int kPositionRows = 3;
constexpr int kOrientationRows = 3;
const double kIdentity[4] = {1.0, 0.0, 0.0, 0.0};

// q ⊗ a for a slot: the body's orientation when it has one, else a alone.
void worldOrientation(const double* bodyQ, const double a[4], double out[4]) {
  if (bodyQ)
    QelQuaternionProduct(out, bodyQ, a);
  else
    std::memcpy(out, a, 4 * sizeof(double));
}

// Linear plastic deformation: attachment point 0 := p1 in body 0's centre-of-mass frame,
// (p1 − c0)·Rᵀ with (R, c0) from slot 0's solver body, else from its centre-of-mass transform;
// p1 itself without either. The rows of this build still use the frames of the preamble.
void takeCurrentPosition(QeldcConstraintHeader* header, const QeldcRowFrame& f) {
  const double* p1 = f.frames[1] + 12;
  const _QeldsBody* s = header->solverBodies[0];
  const double* T = s ? s->comTransform : header->comTransforms[0];
  double* p0 = header->frames[0] + 12;
  if (!T) {
    QelVector3Copy(p1, p0);
    return;
  }
  const double r[3] = {p1[0] - T[12], p1[1] - T[13], p1[2] - T[14]};
  for (int k = 0; k < 3; ++k) p0[k] = QelVector3Dot(r, T + 4 * k);
}

}  // namespace

// Relative position and orientation (kind 7), frame 0 held at the pose (v-moved point, q_rel)
// relative to frame 1:
//   rows 0..2  the point: Dot2 along e = x1, y1, z1 through p0 (mode 1): C = d·e,
//              J0 = (e, r0 × e),  J1 = (−e, e × (r1 + d)), open bounds; target velocity
//              −(v·e_k) with e_k row k of slot 1's stored frame (0 for v = 0);
//   rows 3..5  the orientation: the spherical lock of Q0 = q0 ⊗ a0 ⊗ conj(q_rel) against
//              Q1 = q1 ⊗ a1 at the identity: E = conj(Q1) ⊗ Q0, C = 2·vec(E),
//              J0 = (0, M), J1 = (0, −M), M = G(Q1)·E(Q0)ᵀ, target velocity of −ω_rel; it holds
//              conj(q1 ⊗ a1) ⊗ (q0 ⊗ a0) at q_rel;
//   then       the friction rows.
// Before the rows, a plastic coordinate takes its current value as its target: linear, slot 0's
// attachment point moves onto p1 (acting from the next build); angular, q_rel := the current
// relative orientation. Both attachment quaternions are in use from the first build on. The
// strength bounds (relaxation bounds of rows 0 to 5) are applied by the end step.
int QeldcAddRPROJoint(QeldsConstraints* rows, QeldcConstraintHeader* header, const QeldcConstraintParameters* params) {
  QeldcRowFrame f;
  if (!begin(rows, header, params, kQeldKindRPROJoint, 2, &f, __func__)) return 0;
  auto& data = *kindData<QeldRPROJointData>(header);

  if (data.linearPlastic) takeCurrentPosition(header, f);
  int n = QeldcSetSphericalConstraint(&f.factors, f.J, 0, f.frames, f.levers, 1, 1);
  if (n != kPositionRows) return 0;
  const double* v = data.relativeLinearVelocity;
  if (v[0] != 0.0 || v[1] != 0.0 || v[2] != 0.0)
    for (int k = 0; k < kPositionRows; ++k) f.factors.velocity[k] = -QelVector3Dot(v, header->frames[1] + 4 * k);

  const double* const q[2] = {header->orientations[0], header->orientations[1]};
  const double* const a[2] = {data.attachmentQuaternion[0], data.attachmentQuaternion[1]};
  if (data.angularPlastic) {
    double Q0[4], Q1[4], Q1conj[4];
    worldOrientation(q[0], a[0], Q0);
    worldOrientation(q[1], a[1], Q1);
    QelQuaternionConjugate(Q1conj, Q1);
    QelQuaternionProduct(data.relativeQuaternion, Q1conj, Q0);
  }
  data.attachmentQuaternionSet[0] = data.attachmentQuaternionSet[1] = 1;

  double relConj[4], a0[4];
  QelQuaternionConjugate(relConj, data.relativeQuaternion);
  QelQuaternionProduct(a0, a[0], relConj);
  const double* const lockAttachment[2] = {a0, a[1]};
  const void* const presence[2] = {header->velocities[0], header->velocities[1]};
  const double* w = data.relativeAngularVelocity;
  const double targetVelocity[3] = {-w[0], -w[1], -w[2]};
  if (QeldcSetSphericalLock(&f.factors, f.J, n, presence, data.attachmentQuaternionSet, lockAttachment, q, kIdentity,
                            targetVelocity, nullptr) != kOrientationRows)
    return 0;
  n += kOrientationRows;
  markWarmStart(f.factors, 0, n);
  n += QeldcAddFriction(header, &f.factors, f.J, n, f.frames, f.levers, params);
  return QeldcEndConstraint(rows, header, &f.factors, n, params);
}
