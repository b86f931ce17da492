// Solver record of a rigid body: mass properties, the per-step updates of the world inertia,
// momenta and stabilised inverse mass, and the semi-implicit integration.
//
// For a body without added mass one step gives
//   v⁺ = (m·v + h·(F + Fc)) / (m + h·c_lin)
//   ω⁺ = K⁻¹·(Iw·ω + h·(T + Tc)),  K = Iw − h²·[L]×·Iw⁻¹·[L]× + h·c_ang·I,
// with T holding the gyroscopic term L × ω added in the set-up, and x⁺ = x + h·v⁺,
// q⁺ = q turned by ω⁺ over h. (Iw − h·[L]×)⁻¹·L = K⁻¹·(L + h·L × ω), so the pair is one
// linearly implicit Euler step of Iw·ω̇ = −ω × Iw·ω.
#include "QeldsBody.h"
#include "QelVector3.h"
#include "QelTransform.h"

#include <ZyFoundation/ZyLog.h>

#include <cmath>
#include <cstring>
#include <mutex>

#include "QelCheck.h"
#include "QelMatrixInverse.h"
#include "QelMatrixProduct.h"
#include "QelMemoryAPI.h"
#include "QelPool.h"
#include "QelQuaternion.h"
#include "QelScalar.h"

namespace {

constexpr int32_t kTagLive = 100;

// Shared pool of added-mass records; created with the first record, freed with the last. The
// bodies of different worlds are edited from different threads, so the pool and the count are
// only touched under the mutex.
std::mutex gAddedMassMutex;
QelPool* gAddedMassPool = nullptr;
int gAddedMassCount = 0;

// Frees the pool once it holds no record in use. Called under the mutex.
void releaseIdleAddedMassPool() {
  if (!gAddedMassPool || gAddedMassCount != 0) return;
  QelPoolTerm(gAddedMassPool);
  QelMemoryAPI->destroy(gAddedMassPool);
  gAddedMassPool = nullptr;
}

// A cleared record from the shared pool, or null when none can be had.
QeldsAddedMass* takeAddedMassRecord() {
  std::lock_guard<std::mutex> lock(gAddedMassMutex);
  if (!gAddedMassPool) {
    gAddedMassPool = static_cast<QelPool*>(QelMemoryAPI->create(sizeof(QelPool)));
    if (!gAddedMassPool) return nullptr;
    QelPoolInit(gAddedMassPool, 1000, static_cast<int>(sizeof(QeldsAddedMass)), 16);
  }
  auto* record = static_cast<QeldsAddedMass*>(QelPoolGetStruct(gAddedMassPool));
  if (!record) {
    releaseIdleAddedMassPool();
    return nullptr;
  }
  std::memset(record, 0, sizeof(*record));
  ++gAddedMassCount;
  return record;
}

void returnAddedMassRecord(QeldsAddedMass* record) {
  std::lock_guard<std::mutex> lock(gAddedMassMutex);
  QelPoolPutStruct(gAddedMassPool, record);
  --gAddedMassCount;
  releaseIdleAddedMassPool();
}

// Ib⁻¹ of a symmetric positive definite Ib, formed on S = D·Ib·D with D = diag(2^-k) chosen so
// that S has a diagonal between 1/2 and 4: neither the minors nor the determinant of S overflow or
// underflow for moments of any magnitude (those of 1e300 moments would), and since powers of
// two scale exactly, Ib⁻¹ = D·S⁻¹·D holds the very bits the unscaled formulas give whenever
// those stay in range. False when Ib is not positive definite; inv may then be not finite.
bool invertInertia(const double I[9], double inv[3][4]) {
  if (!(I[0] > 0.0 && I[4] > 0.0 && I[8] > 0.0)) return false;
  const int k[3] = {std::ilogb(I[0]) / 2, std::ilogb(I[4]) / 2, std::ilogb(I[8]) / 2};
  double S[9];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) S[3 * r + c] = std::ldexp(I[3 * r + c], -(k[r] + k[c]));
  // Positive definite by the leading minors; a singular or negative inertia has no inverse.
  const double m2 = S[0] * S[4] - S[1] * S[3];
  const double m3 = S[0] * (S[4] * S[8] - S[5] * S[7]) - S[1] * (S[3] * S[8] - S[5] * S[6]) +
                    S[2] * (S[3] * S[7] - S[4] * S[6]);
  if (!(m2 > 0.0 && m3 > 0.0)) return false;
  QelMatrix3InvertTo3x4(S, inv[0], inv[1], inv[2]);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) inv[r][c] = std::ldexp(inv[r][c], -(k[r] + k[c]));
  return true;
}

// Warns once per body that its mass properties cannot be inverted.
void warnSingular(_QeldsBody* b, const char* text) {
  if (b->flags & QELDS_BODY_SINGULAR_WARNED) return;
  b->flags |= QELDS_BODY_SINGULAR_WARNED;
  Zy::LogWarn("%s", text);
}

void updateVelocityOne(_QeldsBody* b, double h, bool noAddedMass) {
  if (!noAddedMass && b->addedMass) {
    QelMatrix6x6MulVectorPair(&b->addedMass->Sinv[0][0], b->linearMomentum, b->angularMomentum, b->linearVelocity,
                              b->angularVelocity);
    for (int i = 0; i < 3; ++i) {
      b->linearVelocity[i] += h * b->linearAcceleration[i];
      b->angularVelocity[i] += h * b->angularAcceleration[i];
    }
    return;
  }
  const double w = b->stabilizedInverse[0][3];
  double kl[3];
  QelMatrix3MulVector(&b->stabilizedInverse[0][0], 4, b->angularMomentum, kl);
  for (int i = 0; i < 3; ++i) {
    b->linearVelocity[i] = w * b->linearMomentum[i] + h * b->linearAcceleration[i];
    b->angularVelocity[i] = kl[i] + h * b->angularAcceleration[i];
  }
}

void advancePosition(_QeldsBody* b, double h) {
  b->comTransform[15] = 1.0;
  for (int i = 0; i < 3; ++i) b->comTransform[12 + i] += h * b->linearVelocity[i];
}

// (0, w) ⊗ q: the Hamilton product with the pure quaternion of w.
void pureProduct(const double* w, const double* q, double* out) {
  const double pure[4] = {0.0, w[0], w[1], w[2]};
  QelQuaternionProduct(out, pure, q);
}

void updateQuaternionOne(_QeldsBody* b, double h, QeldsRotationMethod method) {
  double* q = b->quaternion;
  double w[3] = {b->angularVelocity[0], b->angularVelocity[1], b->angularVelocity[2]};

  if (b->flags & QELDS_BODY_FAST_SPIN) {
    // The spin about the axis turns exactly; only the remainder goes through the method.
    double aw[3];
    QelMatrix3TransposeMulVector(b->comTransform, 4, b->fastSpinAxis, aw);
    QelVector3NormalizeOr(aw, QelVector3UnitX());
    const double s = w[0] * aw[0] + w[1] * aw[1] + w[2] * aw[2];
    QelQuaternionFiniteRotation(q, aw, h * s);
    for (int j = 0; j < 3; ++j) w[j] -= s * aw[j];
  }

  switch (method) {
    case QeldsRotationFiniteRotation:
      QelQuaternionFiniteRotation(q, w, h);
      break;
    case QeldsRotationExplicit: {
      double d[4];
      pureProduct(w, q, d);
      for (int i = 0; i < 4; ++i) q[i] += 0.5 * h * d[i];
      QelQuaternionNormalize(q);
      break;
    }
    case QeldsRotationRational: {
      // Turns by 4·atan(h·|w|/4) about w.
      const double r = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
      const double t = (h * r / 4.0) * (h * r / 4.0);
      double d[4];
      pureProduct(w, q, d);
      const double a = (1.0 - t) / (1.0 + t);
      const double c = h / (2.0 * (1.0 + t));
      for (int i = 0; i < 4; ++i) q[i] = a * q[i] + c * d[i];
      QelQuaternionNormalize(q);
      break;
    }
    default:
      break;
  }
}

void updateRotationOne(_QeldsBody* b) { QelQuaternionToRotation(b->comTransform, 4, b->quaternion); }

// A += h²·K_joint on the rotational block (row stride `stride`): the joints' rotational
// stiffness, implicit like the gyroscopic term.
void addJointStiffness(const _QeldsBody* b, double h2, double* A, int stride) {
  if (!(b->flags & QELDS_BODY_JOINT_STIFFNESS)) return;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) A[stride * i + j] += h2 * b->jointStiffness[i][j];
}

}  // namespace

void QeldsBodyInit(_QeldsBody* b) {
  QEL_REFUSE_NULL(b, , "body");
  std::memset(b, 0, sizeof(*b));
  b->tag = kTagLive;
  b->recordSize = static_cast<int32_t>(sizeof(_QeldsBody));
  b->addedMass = nullptr;
  QelMatrix4SetIdentity(b->comTransform);
  b->quaternion[0] = 1.0;
  b->fastSpinAxis[1] = 1.0;
  b->solverPartition = 0;
  b->userGroup = -1;
  b->primaryIndex = -1;
  QeldsBodySetMass(b, 1.0);
  QeldsBodyResetDynamics(b);
}

void QeldsBodyResetDynamics(_QeldsBody* b) {
  QEL_REFUSE_NULL(b, , "body");
  double* vectors[] = {b->force,           b->torque,           b->linearVelocity,
                       b->angularVelocity, b->linearAcceleration, b->angularAcceleration,
                       b->linearMomentum,  b->angularMomentum,  b->constraintForce,
                       b->constraintTorque};
  for (double* v : vectors) std::memset(v, 0, 4 * sizeof(double));
}

void QeldsBodySetMass(_QeldsBody* b, double m) {
  QEL_REFUSE_NULL(b, , "body");
  QEL_REFUSE_IF(!std::isfinite(m) || m <= 0.0, , "mass must be positive and finite.\n");
  QEL_REFUSE_IF(!QeldsBodyIsMassInRange(m), , "mass %g is outside [%g, %g].\n", m, kQeldsBodyMinMass,
                kQeldsBodyMaxMass);
  b->mass = m;
  b->invMass = 1.0 / m;
  b->bodyInertia[0][3] = 1.0 / m;
  b->bodyInvInertia[0][3] = m;
}

void QeldsBodySetInertiaTensor(_QeldsBody* b, const double I[9]) { QeldsBodyStoreInertiaTensor(__func__, b, I); }

const char* QeldsBodyInertiaTensorFault(const double I[9], double inv[3][4]) {
  if (!QelAllFinite(I, 9)) return "inertia tensor must be finite";
  const double largest = QelLargestMagnitude(I, 9);
  if (largest > kQeldsBodyMaxInertia) return "inertia tensor must not exceed 1e+20";
  // The inverse is formed from the symmetric formulas: an unsymmetric tensor would get an
  // inverse that is not its own (and can pass the minors test while that inverse is
  // indefinite). Rounding of a rotated tensor stays far below this tolerance.
  const double tol = 1e-9 * largest;
  if (std::fabs(I[1] - I[3]) > tol || std::fabs(I[2] - I[6]) > tol || std::fabs(I[5] - I[7]) > tol)
    return "inertia tensor must be symmetric";
  if (!invertInertia(I, inv)) return "inertia tensor must be positive definite";
  // A subnormal moment has an infinite inverse.
  for (int r = 0; r < 3; ++r)
    if (!QelIsFinite3(inv[r])) return "inertia tensor has no finite inverse";
  double inverse = 0.0;
  for (int r = 0; r < 3; ++r) inverse = std::fmax(inverse, QelLargestMagnitude(inv[r], 3));
  if (inverse > 1.0 / kQeldsBodyMinInertia) return "inertia tensor's inverse must not exceed 1e+20";
  return nullptr;
}

bool QeldsBodyStoreInertiaTensor(const char* function, _QeldsBody* b, const double I[9]) {
  if (!b) return QelRefuse(function, "body is null.\n");
  if (!I) return QelRefuse(function, "Input is null.\n");
  double inv[3][4];
  if (const char* fault = QeldsBodyInertiaTensorFault(I, inv)) return QelRefuse(function, "%s.\n", fault);
  QelMatrix3Copy(I, 3, b->bodyInertia[0], 4);
  QelMatrix3Copy(inv[0], 4, b->bodyInvInertia[0], 4);
  // The world tensors follow at once, in the body's present orientation.
  QeldsBodyUpdateInertiaTensor(&b, 1, true);
  return true;
}

void QeldsBodySetAddedMassTensor(_QeldsBody* b, const double A[36]) {
  QEL_REFUSE_NULL(b, , "body");
  QEL_REFUSE_NULL(A, , "Input");
  QEL_REFUSE_IF(!QelAllFinite(A, 36), , "added mass tensor must be finite.\n");

  // Work on a copy first so that a tensor that cannot be inverted changes nothing.
  double M0[6][6];
  std::memcpy(M0, A, sizeof(M0));
  const double m = 1.0 / b->invMass;
  for (int i = 0; i < 3; ++i) {
    M0[i][i] += m;
    for (int j = 0; j < 3; ++j) M0[3 + i][3 + j] += b->bodyInertia[i][j];
  }
  QEL_REFUSE_IF(!QelAllFinite(&M0[0][0], 36), ,
                "added mass tensor plus the body's mass would not be finite.\n");
  double M0inv[6][6];
  std::memcpy(M0inv, M0, sizeof(M0));
  if (!QelMatrix6x6SymmetricInvert(&M0inv[0][0])) {
    Zy::LogTrace("QeldsBodySetAddedMassTensor: Cannot invert added mass tensor. body=%p\n",
                 static_cast<void*>(b));
    return;
  }
  // A subnormal pivot inverts to infinity.
  QEL_REFUSE_IF(!QelAllFinite(&M0inv[0][0], 36), , "added mass tensor has no finite inverse.\n");

  if (!b->addedMass) {
    b->addedMass = takeAddedMassRecord();
    if (!b->addedMass) return;
  }
  std::memcpy(b->addedMass->M0, M0, sizeof(M0));
  std::memcpy(b->addedMass->M0inv, M0inv, sizeof(M0inv));
}

void QeldsBodyUnsetAddedMassTensor(_QeldsBody* b) {
  QEL_REFUSE_NULL(b, , "body");
  if (!b->addedMass) return;
  returnAddedMassRecord(b->addedMass);
  b->addedMass = nullptr;
}

int QeldsBodyGetAddedMassRecordCount() {
  std::lock_guard<std::mutex> lock(gAddedMassMutex);
  return gAddedMassCount;
}

void QeldsBodyTerm(_QeldsBody* b) {
  QEL_REFUSE_NULL(b, , "body");
  QeldsBodyUnsetAddedMassTensor(b);
  b->tag = 0;
}

void QeldsBodyGetStabilizedInverseMassMatrix(_QeldsBody* b, double out[6][6]) {
  QEL_REFUSE_NULL(b, , "body");
  QEL_REFUSE_NULL(out, , "Output");
  if (b->addedMass) {
    std::memcpy(out, b->addedMass->Sinv, sizeof(double) * 36);
    return;
  }
  std::memset(out, 0, sizeof(double) * 36);
  for (int i = 0; i < 3; ++i) {
    out[i][i] = b->stabilizedInverse[0][3];
    for (int j = 0; j < 3; ++j) out[3 + i][3 + j] = b->stabilizedInverse[i][j];
  }
}

void QeldsBodyUpdateInertiaTensor(_QeldsBody** bodies, int n, bool noAddedMass) {
  for (int k = 0; k < n; ++k) {
    _QeldsBody* b = bodies[k];
    const double* R = b->comTransform;
    if (!noAddedMass && b->addedMass) {
      QelMatrix6x6RotateTensor(R, &b->addedMass->M0[0][0], &b->addedMass->M2[0][0]);
      QelMatrix6x6RotateTensor(R, &b->addedMass->M0inv[0][0], &b->addedMass->M4[0][0]);
      // The step moves such a body by the tensors above; the plain world tensors below still
      // follow its pose for the queries between steps (the kinetic energy).
    }
    if (b->flags & QELDS_BODY_SPHERICAL_INERTIA) {
      const double i0 = b->bodyInertia[0][0], i1 = b->bodyInertia[1][1], i2 = b->bodyInertia[2][2];
      double d = (i0 + i1 + i2) / 3.0;
      if (!std::isfinite(d)) d = i0 / 3.0 + i1 / 3.0 + i2 / 3.0;  // moments near DBL_MAX
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
          b->worldInertia[r][c] = (r == c) ? d : 0.0;
          b->worldInvInertia[r][c] = (r == c) ? 1.0 / d : 0.0;
        }
    } else {
      QelMatrix3RotateTensor(R, &b->bodyInertia[0][0], 4, &b->worldInertia[0][0], 4);
      QelMatrix3RotateTensor(R, &b->bodyInvInertia[0][0], 4, &b->worldInvInertia[0][0], 4);
    }
    b->worldInertia[0][3] = 1.0 / b->invMass;
    b->worldInvInertia[0][3] = b->invMass;
  }
}

void QeldsBodyUpdateMomentum(_QeldsBody** bodies, int n, bool noAddedMass) {
  for (int k = 0; k < n; ++k) {
    _QeldsBody* b = bodies[k];
    if (!noAddedMass && b->addedMass) {
      QelMatrix6x6MulVectorPair(&b->addedMass->M2[0][0], b->linearVelocity, b->angularVelocity, b->linearMomentum,
                                b->angularMomentum);
      continue;
    }
    const double m = b->worldInertia[0][3];
    for (int i = 0; i < 3; ++i) b->linearMomentum[i] = m * b->linearVelocity[i];
    QelMatrix3MulVector(&b->worldInertia[0][0], 4, b->angularVelocity, b->angularMomentum);
  }
}

void QeldsBodyBuildMassMatrixStabilizedInverse(_QeldsBody** bodies, int n, double h,
                                               bool noAddedMass) {
  const double h2 = h * h;
  for (int k = 0; k < n; ++k) {
    _QeldsBody* b = bodies[k];
    const double* L = b->angularMomentum;

    if (!noAddedMass && b->addedMass) {
      QeldsAddedMass* am = b->addedMass;
      // S = M2 + h·c_lin on the linear diagonal, and the angular block made implicit in the
      // gyroscopic coupling and in the joints' rotational stiffness: A − h²·[L]×·B·[L]× + h·c_ang·I
      // + h²·K_joint.
      double HBH[3][3];
      QelMatrix3SkewSandwich(L, &am->M4[3][3], 6, &HBH[0][0]);
      double S[6][6];
      std::memcpy(S, am->M2, sizeof(S));
      for (int i = 0; i < 3; ++i) {
        S[i][i] += h * b->linearDamping;
        for (int j = 0; j < 3; ++j) S[3 + i][3 + j] = am->M2[3 + i][3 + j] - h2 * HBH[i][j];
        S[3 + i][3 + i] += h * b->angularDamping;
      }
      addJointStiffness(b, h2, &S[3][3], 6);
      if (QelMatrix6x6SymmetricInvert(&S[0][0])) {
        std::memcpy(am->Sinv, S, sizeof(S));
      } else {
        // Fall back to the plain world inverse mass rather than use S uninverted.
        warnSingular(b, "Cannot invert kirchhoff tensor of body. Mass properties are wrong!");
        std::memcpy(am->Sinv, am->M4, sizeof(S));
      }
      continue;
    }

    b->stabilizedInverse[0][3] = 1.0 / (h * b->linearDamping + 1.0 / b->invMass);
    b->stabilizedInverse[1][3] = 0.0;
    b->stabilizedInverse[2][3] = 0.0;

    // K = Iw − h²·[L]×·Iw⁻¹·[L]× + h·c_ang·I + h²·K_joint.
    double HIH[3][3];
    QelMatrix3SkewSandwich(L, &b->worldInvInertia[0][0], 4, &HIH[0][0]);
    double K[9];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) K[3 * i + j] = b->worldInertia[i][j] - h2 * HIH[i][j];
    for (int i = 0; i < 3; ++i) K[4 * i] += h * b->angularDamping;
    addJointStiffness(b, h2, K, 3);

    if (QelMatrix3Invert(K)) {
      QelMatrix3Copy(K, 3, b->stabilizedInverse[0], 4);
    } else {
      // Fall back to the plain inverse world inertia (no gyroscopic term) rather than use K
      // uninverted.
      warnSingular(b, "Cannot invert mass matrix of body.  Mass properties are wrong!");
      QelMatrix3Copy(b->worldInvInertia[0], 4, b->stabilizedInverse[0], 4);
    }
  }
}

void QeldsBodyAddNonInertialForces(_QeldsBody** bodies, int n) {
  // The gyroscopic torque of a torque-free body: Iw·ω̇ = −ω × L = L × ω.
  for (int k = 0; k < n; ++k) {
    _QeldsBody* b = bodies[k];
    double g[3];
    QelVector3Cross(b->angularMomentum, b->angularVelocity, g);
    for (int i = 0; i < 3; ++i) b->torque[i] += g[i];
  }
}

void QeldsBodyUpdateAcceleration(_QeldsBody** bodies, int n, bool noAddedMass) {
  for (int k = 0; k < n; ++k) {
    _QeldsBody* b = bodies[k];
    double f[3], t[3];
    for (int i = 0; i < 3; ++i) {
      f[i] = b->force[i] + b->constraintForce[i];
      t[i] = b->torque[i] + b->constraintTorque[i];
    }
    if (!noAddedMass && b->addedMass) {
      QelMatrix6x6MulVectorPair(&b->addedMass->Sinv[0][0], f, t, b->linearAcceleration, b->angularAcceleration);
      continue;
    }
    const double w = b->stabilizedInverse[0][3];
    for (int i = 0; i < 3; ++i) b->linearAcceleration[i] = w * f[i];
    QelMatrix3MulVector(&b->stabilizedInverse[0][0], 4, t, b->angularAcceleration);
  }
}

void QeldsBodyUpdateVelocity(_QeldsBody** bodies, int n, double h, bool noAddedMass) {
  for (int k = 0; k < n; ++k) updateVelocityOne(bodies[k], h, noAddedMass);
}

void QeldsBodyUpdatePosition(_QeldsBody** bodies, int n, double h) {
  for (int k = 0; k < n; ++k) advancePosition(bodies[k], h);
}

void QeldsBodyUpdateQuaternion(_QeldsBody** bodies, int n, double h, QeldsRotationMethod method) {
  for (int k = 0; k < n; ++k) updateQuaternionOne(bodies[k], h, method);
}

void QeldsBodyUpdateRotation(_QeldsBody** bodies, int n) {
  for (int k = 0; k < n; ++k) updateRotationOne(bodies[k]);
}

void QeldsBodyIntegratePositionAndVelocity(_QeldsBody** bodies, int n, double h,
                                           bool noAddedMass) {
  for (int k = 0; k < n; ++k) {
    _QeldsBody* b = bodies[k];
    updateVelocityOne(b, h, noAddedMass);
    advancePosition(b, h);
    updateQuaternionOne(b, h, QeldsRotationFiniteRotation);
    updateRotationOne(b);
  }
}

void QeldsBodyIntegratePositionOnly(_QeldsBody** bodies, int n, double h) {
  for (int k = 0; k < n; ++k) {
    _QeldsBody* b = bodies[k];
    advancePosition(b, h);
    updateQuaternionOne(b, h, QeldsRotationFiniteRotation);
    updateRotationOne(b);
  }
}
