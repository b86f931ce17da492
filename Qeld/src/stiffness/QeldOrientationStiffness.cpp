// The two orientation-stiffness kernels: the change of the orientation lock's constraint
// torques with the world-frame rotations of the two bodies.
//
// With qA = qb0 ⊗ qa0 and qB = qb1 ⊗ qa1 the world orientations of the attachment frames, the
// lock's error is φ = 2·vec(conj(qB) ⊗ qA) and its angular Jacobians are J0 = G(qB)·E(qA)ᵀ,
// J1 = −J0. The torques of weights w3 are
//   f0 = J0ᵀ·w3 = E(qA)·G(qB)ᵀ·w3 = vec(qB ⊗ (0, w3) ⊗ conj(qA)),   f1 = −f0,
// using G(q)ᵀ·v = q ⊗ (0, v) and E(q)·p = vec(p ⊗ conj(q)). A world rotation δθ of body 0 moves
// qA by ½(0, δθ) ⊗ qA, one of body 1 moves qB by ½(0, δθ) ⊗ qB. With
//   R = (r, ρ) = qB ⊗ (0, w3) ⊗ conj(qA),
// f0 moves by −½·vec(R ⊗ (0, δθ0)) + ½·vec((0, δθ1) ⊗ R), so the blocks are
//   ∂f0/∂θ0 = −½·(r·I + skew(ρ)),   ∂f0/∂θ1 = ½·(r·I − skew(ρ)),
//   ∂f1/∂θ0 = −∂f0/∂θ0,             ∂f1/∂θ1 = −∂f0/∂θ1,
// the closed forms ½·E(p_c ⊗ qA)·G(qB)ᵀ·w3 and ½·E(qA)·G(p_c ⊗ qB)ᵀ·w3 (column c) written as
// one quaternion R. Each entry is linear in each of qb0, qb1, qa0, qa1 and w; no quaternion is
// normalised. The kernels are straight-line arithmetic over their inputs.
#include <cmath>

#include "QelCheck.h"
#include "QeldGeometricStiffness.h"

namespace {

// Adds the four blocks of R = (r, ρ) at rows and columns 3–5 and 9–11:
//   block (0, 0) = −½·(r·I + skew(ρ)) = [[−a, z, −y], [−z, −a, x], [y, −x, −a]],
//   block (0, 1) =  ½·(r·I − skew(ρ)) = [[ a, z, −y], [−z,  a, x], [y, −x,  a]],
// with (a, x, y, z) = ½·(r, ρ); blocks (1, 0) and (1, 1) are their negatives.
void addLockBlocks(const double R[4], double K[12][12]) {
  const double a = 0.5 * R[0], x = 0.5 * R[1], y = 0.5 * R[2], z = 0.5 * R[3];
  K[3][3] -= a, K[3][4] += z, K[3][5] -= y;
  K[4][3] -= z, K[4][4] -= a, K[4][5] += x;
  K[5][3] += y, K[5][4] -= x, K[5][5] -= a;

  K[3][9] += a, K[3][10] += z, K[3][11] -= y;
  K[4][9] -= z, K[4][10] += a, K[4][11] += x;
  K[5][9] += y, K[5][10] -= x, K[5][11] += a;

  K[9][3] += a, K[9][4] -= z, K[9][5] += y;
  K[10][3] += z, K[10][4] += a, K[10][5] -= x;
  K[11][3] -= y, K[11][4] += x, K[11][5] += a;

  K[9][9] -= a, K[9][10] -= z, K[9][11] += y;
  K[10][9] += z, K[10][10] -= a, K[10][11] -= x;
  K[11][9] -= y, K[11][10] += x, K[11][11] -= a;
}

// R = qB ⊗ (0, w) ⊗ conj(qA), qA = qb0 ⊗ qa0, qB = qb1 ⊗ qa1, written out.
void lockQuaternion(const double* qb0, const double* qb1, const double* qa0, const double* qa1, const double* w,
                    double R[4]) {
  // qA = qb0 ⊗ qa0
  const double A0 = qb0[0] * qa0[0] - qb0[1] * qa0[1] - qb0[2] * qa0[2] - qb0[3] * qa0[3];
  const double A1 = qb0[0] * qa0[1] + qb0[1] * qa0[0] + qb0[2] * qa0[3] - qb0[3] * qa0[2];
  const double A2 = qb0[0] * qa0[2] - qb0[1] * qa0[3] + qb0[2] * qa0[0] + qb0[3] * qa0[1];
  const double A3 = qb0[0] * qa0[3] + qb0[1] * qa0[2] - qb0[2] * qa0[1] + qb0[3] * qa0[0];
  // qB = qb1 ⊗ qa1
  const double B0 = qb1[0] * qa1[0] - qb1[1] * qa1[1] - qb1[2] * qa1[2] - qb1[3] * qa1[3];
  const double B1 = qb1[0] * qa1[1] + qb1[1] * qa1[0] + qb1[2] * qa1[3] - qb1[3] * qa1[2];
  const double B2 = qb1[0] * qa1[2] - qb1[1] * qa1[3] + qb1[2] * qa1[0] + qb1[3] * qa1[1];
  const double B3 = qb1[0] * qa1[3] + qb1[1] * qa1[2] - qb1[2] * qa1[1] + qb1[3] * qa1[0];
  // P = qB ⊗ (0, w)
  const double P0 = -B1 * w[0] - B2 * w[1] - B3 * w[2];
  const double P1 = B0 * w[0] + B2 * w[2] - B3 * w[1];
  const double P2 = B0 * w[1] + B3 * w[0] - B1 * w[2];
  const double P3 = B0 * w[2] + B1 * w[1] - B2 * w[0];
  // R = P ⊗ conj(qA)
  R[0] = P0 * A0 + P1 * A1 + P2 * A2 + P3 * A3;
  R[1] = -P0 * A1 + P1 * A0 - P2 * A3 + P3 * A2;
  R[2] = -P0 * A2 + P1 * A3 + P2 * A0 - P3 * A1;
  R[3] = -P0 * A3 - P1 * A2 + P2 * A1 + P3 * A0;
}

bool validInputs(const double* qb0, const double* qb1, const double* qa0, const double* qa1, const double* w,
                 const void* K, const char* function) {
  if (qb0 && qb1 && qa0 && qa1 && w && K) return true;
  return QelRefuse(function, "A quaternion, the weights or the block is null.\n");
}

// Inputs of no meaning (NaN, ±inf) and products that overflow both leave R not finite.
bool finiteLock(const double R[4], const char* function) {
  if (std::isfinite(R[0]) && std::isfinite(R[1]) && std::isfinite(R[2]) && std::isfinite(R[3])) return true;
  return QelRefuse(function, "The stiffness would not be finite.\n");
}

}  // namespace

// Three-row lock: w3 = (w0, w1, w2).
void gsOrientationStiffness3(const double qb0[4], const double qb1[4], const double qa0[4], const double qa1[4],
                             const double w[3], double K[12][12]) {
  if (!validInputs(qb0, qb1, qa0, qa1, w, K, __func__)) return;
  if (std::fabs(w[0]) + std::fabs(w[1]) + std::fabs(w[2]) < 1.0) return;
  double R[4];
  lockQuaternion(qb0, qb1, qa0, qa1, w, R);
  if (finiteLock(R, __func__)) addLockBlocks(R, K);
}

// Two-row lock (rotation about the attachment frames' x axes free): w3 = (0, w0, w1).
void gsOrientationStiffness2(const double qb0[4], const double qb1[4], const double qa0[4], const double qa1[4],
                             const double w[2], double K[12][12]) {
  if (!validInputs(qb0, qb1, qa0, qa1, w, K, __func__)) return;
  if (std::fabs(w[0]) + std::fabs(w[1]) < 1.0) return;
  const double w3[3] = {0.0, w[0], w[1]};
  double R[4];
  lockQuaternion(qb0, qb1, qa0, qa1, w3, R);
  if (finiteLock(R, __func__)) addLockBlocks(R, K);
}
