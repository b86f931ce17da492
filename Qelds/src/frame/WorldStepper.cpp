/*
 * Carries one partition through a step: setup prepares the bodies and the base right-hand side,
 * get_forces solves, and integrate advances the bodies. When partitions share bodies,
 * pre_sync_forces and post_sync_forces bracket each solve and exchange forces through the bodies'
 * constraint force. getForcesCount links these calls, telling whether this partition already has
 * forces of its own in that sum.
 */
#include "WorldStepper.h"

#include <cstddef>
#include <cstring>

#include "LCPMatrix.h"
#include "QeldGeometricStiffness.h"
#include "QeldsBody.h"
#include "QeldsConstraints.h"
#include "QeldsJacobianKernels.h"
#include "QeldsParameters.h"
#include "QeldsVectorKernels.h"
#include "QelMemoryPool.h"
#include "constraint_solver.h"

namespace {
// Byte offsets of the body vectors the row kernels read: eight doubles each, linear then angular.
constexpr size_t kMomentum = offsetof(_QeldsBody, linearMomentum);
constexpr size_t kAppliedForce = offsetof(_QeldsBody, force);
constexpr size_t kConstraintForce = offsetof(_QeldsBody, constraintForce);
}  // namespace

bool WorldStepper::hasConstraints() const { return rows && rows->constraintCount > 0; }

// With a count of zero, the next pre_sync_forces has no earlier forces of this partition to take
// out.
void WorldStepper::initialize() { getForcesCount = 0; }

void WorldStepper::prepareBodies(_QeldsBody** bodies, int n, double h, bool noAddedMass, bool nonInertialForces) {
  QeldsBodyUpdateInertiaTensor(bodies, n, noAddedMass);
  QeldsBodyUpdateMomentum(bodies, n, noAddedMass);
  QeldsBodyBuildMassMatrixStabilizedInverse(bodies, n, h, noAddedMass);
  if (nonInertialForces) QeldsBodyAddNonInertialForces(bodies, n);
}

void WorldStepper::computeAcceleration() { QeldsBodyUpdateAcceleration(bodies, nBodies, noAddedMass != 0); }

void WorldStepper::integrate() {
  const double step = params ? params->h : h;
  // Velocity is advanced before position, the semi-implicit order.
  QeldsBodyUpdateVelocity(bodies, nBodies, step, noAddedMass != 0);
  QeldsBodyUpdatePosition(bodies, nBodies, step);
  QeldsBodyUpdateQuaternion(bodies, nBodies, step, QeldsRotationFiniteRotation);
  QeldsBodyUpdateRotation(bodies, nBodies);
}

// Clears the sums that the sync calls read and add to; applied forces stay. The count must be zero
// afterwards, or pre_sync_forces would subtract forces that are no longer there.
void WorldStepper::resetBodyForces() {
  for (int k = 0; k < nBodies; ++k) {
    std::memset(bodies[k]->constraintForce, 0, sizeof bodies[k]->constraintForce);
    std::memset(bodies[k]->constraintTorque, 0, sizeof bodies[k]->constraintTorque);
  }
}

// Other partitions' forces on shared bodies enter this partition's right-hand side as known
// external forces: rhs = base rhs - J M^-1 Fc.
void WorldStepper::pre_sync_forces() {
  if (!hasConstraints()) return;
  // Starts from the base each time, so repeated coupling iterations do not pile up corrections.
  double_copy(rows->rowCount, rows->baseRhs, 1, rows->rhs, 1);
  // Takes out what post_sync_forces added after the previous solve, leaving only the other
  // partitions' share; otherwise this partition would count its own forces as external.
  if (getForcesCount > 0) jacobian_get_forces(rows, -1.0);
  jacobian_with_body_vector_mv(-1.0, rows, rows->blockG, kConstraintForce, 1.0, rows->rhs);
}

void WorldStepper::post_sync_forces() {
  if (hasConstraints()) jacobian_get_forces(rows, 1.0);
}

void WorldStepper::cleanup() {
  if (solver) solver->cleanup();
  if (params && params->memoryPool) {
    params->memoryPool->cleanup();
    params->heapBytesNeeded += params->memoryPool->extra_bytes_needed();
  }
}

void StableStepper::setup(QeldsConstraints* rows_, QeldsParameters* params_, _QeldsBody** bodies_, int nBodies_,
                          bool noAddedMass_, lcp_fn lcp_, LCPMatrix* matrix_, constraint_solver* solver_,
                          bool setupSolver) {
  rows = rows_;
  params = params_;
  bodies = bodies_;
  nBodies = nBodies_;
  noAddedMass = noAddedMass_ ? 1 : 0;
  lcp = lcp_;
  matrix = matrix_;
  solver = solver_;
  h = params->h;
  // The step must be non-zero and already written by the world: the default of -1 would flip the
  // sign of the 1/h terms.
  invH = 1.0 / h;
  if (matrix) matrix->memory = params->memoryPool;

  prepareBodies(bodies, nBodies, h, noAddedMass_, nonInertialForces != 0);
  // Bodies without constraints are prepared all the same, so they can still be accelerated and
  // integrated.
  if (!hasConstraints()) return;

  const int m = rows->rowCount;
  jacobian_mass_mm(rows, bodies, noAddedMass_);
  if (rows->gsCount > 0) gsUpdateConstraintDamping(rows, h, params->memoryPool);

  // base rhs = (v_target - G p) / h - gamma phi / h^2 - G f
  double* b = rows->baseRhs;
  // For one row with h = 0.01, target velocity 0.5, G p = 0.2, gamma = 0.1, phi = 0.001 and G f =
  // 3, b goes 0.5, 50, 49, 29, 26.
  double_copy(m, rows->velocity, 1, b, 1);
  double_scal(m, invH, b, 1);
  double_had(m, -invH * invH, rows->gamma, 1, rows->phi, 1, 1.0, b, 1);
  jacobian_with_body_vector_mv(-invH, rows, rows->blockG, kMomentum, 1.0, b);
  jacobian_with_body_vector_mv(-1.0, rows, rows->blockG, kAppliedForce, 1.0, b);

  if (solver && setupSolver) solver->setup(m, matrix, rows, params, lcp, bodies, nBodies, nullptr);
}

void StableStepper::get_forces() {
  if (solver && hasConstraints()) solver->solve();
  // Counted even when nothing was solved; pre_sync_forces returns early without constraints, so
  // the count does no harm there.
  ++getForcesCount;
}

const char* StableStepper::get_name() { return "stable rotational model: very stable with non-inertial forces"; }
