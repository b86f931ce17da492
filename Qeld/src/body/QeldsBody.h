#pragma once
// The solver record of a rigid body: what the packer, the solvers and the integrator work on.
// Every QeldBody embeds one. Vectors are world-frame 3-vectors padded to four doubles, and the
// pairs (F, T), (v, ω), (a, α), (p, L), (Fc, Tc) are each one block of eight doubles
// (linear x, y, z, spare, angular x, y, z, spare) as the solver kernels read them.
#include <cstddef>
#include <cstdint>

// Five 6x6 row-major matrices acting on (linear, angular) 6-vectors.
struct QeldsAddedMass {
  double M0[6][6];     // body-frame generalised mass: added mass + m·I3 + Ib
  double M2[6][6];     // M0 in world coordinates
  double M0inv[6][6];  // M0⁻¹
  double M4[6][6];     // M0⁻¹ in world coordinates
  double Sinv[6][6];   // stabilised inverse mass of the last build
};

enum QeldsBodyFlags : int32_t {
  QELDS_BODY_FAST_SPIN = 1,          // a fast-spin axis is set
  QELDS_BODY_HAS_CONSTRAINTS = 2,    // kept by the packer
  QELDS_BODY_SPHERICAL_INERTIA = 4,  // world inertia is the mean of the body diagonal
  QELDS_BODY_SINGULAR_WARNED = 8,    // the singular-mass warning was given for this body
  QELDS_BODY_NOT_FINITE_WARNED = 16,  // the integration found the body's state not finite once
  QELDS_BODY_JOINT_STIFFNESS = 32,    // jointStiffness holds a term, kept by the packer
};

// Quaternion update of QeldsBodyUpdateQuaternion.
enum QeldsRotationMethod : int {
  QeldsRotationExplicit = 0,        // q += h/2 (0, ω) ⊗ q, renormalised
  QeldsRotationFiniteRotation = 1,  // exact turn of |ω| h about ω
  QeldsRotationRational = 2,        // Cayley-like rational update, renormalised
};

struct _QeldsBody {
  int32_t tag;         // 100 while live, 0 after QeldsBodyTerm
  int32_t recordSize;  // sizeof(_QeldsBody)
  double mass;
  double invMass;
  double linearDamping;   // c_lin
  double angularDamping;  // c_ang
  int32_t flags;          // QeldsBodyFlags
  int32_t flagsPad;

  double force[4];   // applied force F
  double torque[4];  // applied torque T

  // 3x4 blocks: three rows of four doubles, the 3x3 tensor in columns 0..2.
  double worldInertia[3][4];     // Iw;   [0][3] = m
  double worldInvInertia[3][4];  // Iw⁻¹; [0][3] = 1/m
  double bodyInertia[3][4];      // Ib (centre-of-mass frame); [0][3] = 1/m
  double bodyInvInertia[3][4];   // Ib⁻¹; [0][3] = m
  double stabilizedInverse[3][4];  // K⁻¹; [0][3] = ŵ, [1][3] = [2][3] = 0

  QeldsAddedMass* addedMass;  // null without added mass
  int64_t addedMassPad;       // keeps the vectors below on 16-byte offsets

  double linearVelocity[4];   // v of the centre of mass
  double angularVelocity[4];  // ω
  double quaternion[4];       // orientation of the centre-of-mass frame, w first
  double linearAcceleration[4];
  double angularAcceleration[4];
  double fastSpinAxis[4];     // centre-of-mass frame
  double linearMomentum[4];   // p
  double angularMomentum[4];  // L
  double comTransform[16];    // centre-of-mass frame in world coordinates
  double constraintForce[4];   // Fc of the last solve
  double constraintTorque[4];  // Tc of the last solve

  int32_t solverPartition;  // primary partition index, kept by the partitioner and the couplers
  int32_t userGroup;        // solver grouping index, -1 none
  int32_t primaryIndex;     // index within the primary partition
  int32_t tailPad;

  // The rotational stiffness that the joints' last forces give the body (3x4 block, world axes;
  // see QeldJointStiffness.h): the stabilised inverse treats it implicitly, and the solver's
  // mass-weighted rows then use that inverse, so that the velocities the update produces are
  // the ones the rows were solved for. Valid while QELDS_BODY_JOINT_STIFFNESS is set.
  double jointStiffness[3][4];
};

// A record on a 16-byte boundary (the world's body pool) has its vector blocks on 16 bytes.
static_assert(offsetof(_QeldsBody, force) % 16 == 0 && offsetof(_QeldsBody, linearVelocity) % 16 == 0 &&
              offsetof(_QeldsBody, linearAcceleration) % 16 == 0 &&
              offsetof(_QeldsBody, linearMomentum) % 16 == 0 && offsetof(_QeldsBody, comTransform) % 16 == 0 &&
              offsetof(_QeldsBody, constraintForce) % 16 == 0 && offsetof(_QeldsBody, worldInertia) % 16 == 0 &&
              offsetof(_QeldsBody, jointStiffness) % 16 == 0);
static_assert(offsetof(_QeldsBody, torque) == offsetof(_QeldsBody, force) + 4 * sizeof(double));
static_assert(offsetof(_QeldsBody, angularVelocity) ==
              offsetof(_QeldsBody, linearVelocity) + 4 * sizeof(double));
static_assert(offsetof(_QeldsBody, angularAcceleration) ==
              offsetof(_QeldsBody, linearAcceleration) + 4 * sizeof(double));
static_assert(offsetof(_QeldsBody, angularMomentum) ==
              offsetof(_QeldsBody, linearMomentum) + 4 * sizeof(double));
static_assert(offsetof(_QeldsBody, constraintTorque) ==
              offsetof(_QeldsBody, constraintForce) + 4 * sizeof(double));

// What a record takes as its mass and inertia. A step forms products such as m·v², h·F/m,
// ω·Iw·ω, h²·[L]×·Iw⁻¹·[L]× and the determinant of K (three of those multiplied); with the
// speeds, forces and time steps of their own bounds (QeldBody.h, QeldWorld.h) and values inside
// these ranges, m·v² stays below 1e29, h·F/m below 1e35, ω·Iw·ω below 1e37 and the largest, the
// determinant of K for the most lopsided inertia, below 1e250: all far from overflow. Beyond
// them the setters refuse (debug message) and the record keeps its old values.
//   kQeldsBodyMinMass <= m <= kQeldsBodyMaxMass (kg);
//   every element of Ib at most kQeldsBodyMaxInertia and every element of Ib⁻¹ at most
//   1/kQeldsBodyMinInertia (kg·m²), so that no moment is larger or smaller.
constexpr double kQeldsBodyMinMass = 1e-12;
constexpr double kQeldsBodyMaxMass = 1e12;
constexpr double kQeldsBodyMinInertia = 1e-20;
constexpr double kQeldsBodyMaxInertia = 1e20;

// True for a mass inside [kQeldsBodyMinMass, kQeldsBodyMaxMass] (NaN is not).
inline bool QeldsBodyIsMassInRange(double m) { return m >= kQeldsBodyMinMass && m <= kQeldsBodyMaxMass; }

// Record set-up.
void QeldsBodyInit(_QeldsBody* body);
void QeldsBodyResetDynamics(_QeldsBody* body);
void QeldsBodySetMass(_QeldsBody* body, double m);
void QeldsBodySetInertiaTensor(_QeldsBody* body, const double I[9]);
// The same with the refusals in the caller's name; false when refused.
bool QeldsBodyStoreInertiaTensor(const char* function, _QeldsBody* body, const double I[9]);
// What makes I no inertia tensor a body takes ("inertia tensor must be symmetric" ...), or null
// when it is one; inv then holds its inverse (3x4 rows).
const char* QeldsBodyInertiaTensorFault(const double I[9], double inv[3][4]);
void QeldsBodySetAddedMassTensor(_QeldsBody* body, const double A[36]);
void QeldsBodyUnsetAddedMassTensor(_QeldsBody* body);
void QeldsBodyTerm(_QeldsBody* body);
void QeldsBodyGetStabilizedInverseMassMatrix(_QeldsBody* body, double out[6][6]);
// Records in use from the shared added-mass pool.
int QeldsBodyGetAddedMassRecordCount();

// Per-step functions over the n bodies of a partition. noAddedMass true makes every body take
// the path of a body without added mass.
void QeldsBodyUpdateInertiaTensor(_QeldsBody** bodies, int n, bool noAddedMass);
void QeldsBodyUpdateMomentum(_QeldsBody** bodies, int n, bool noAddedMass);
void QeldsBodyBuildMassMatrixStabilizedInverse(_QeldsBody** bodies, int n, double h,
                                               bool noAddedMass);
void QeldsBodyAddNonInertialForces(_QeldsBody** bodies, int n);
void QeldsBodyUpdateAcceleration(_QeldsBody** bodies, int n, bool noAddedMass);
void QeldsBodyUpdateVelocity(_QeldsBody** bodies, int n, double h, bool noAddedMass);
void QeldsBodyUpdatePosition(_QeldsBody** bodies, int n, double h);
void QeldsBodyUpdateQuaternion(_QeldsBody** bodies, int n, double h, QeldsRotationMethod method);
void QeldsBodyUpdateRotation(_QeldsBody** bodies, int n);
void QeldsBodyIntegratePositionAndVelocity(_QeldsBody** bodies, int n, double h,
                                           bool noAddedMass);
void QeldsBodyIntegratePositionOnly(_QeldsBody** bodies, int n, double h);
