#pragma once
// The stepper of one partition: turns its packed row store and its bodies into the right-hand
// side of the partition's LCP, runs the constraint solver, and exchanges constraint forces with
// the bodies. The couplers call its operations in a fixed order per step: setup, initialize,
// then per coupling iteration pre_sync_forces, get_forces, post_sync_forces, and at the end
// computeAcceleration and cleanup.
//
// With G = J M^-1, h the step, p the bodies' momenta and f their applied forces, setup builds
//   base rhs = (v_target - J v) / h - gamma phi / h^2 - J M^-1 f,   J v = G p,
// so that the multipliers lambda are forces: J M^-1 (f + J^T lambda) h = v_target - J v - gamma phi / h.
#include "QeldsLCP.h"

class LCPMatrix;
class constraint_solver;
struct QeldsConstraints;
struct QeldsParameters;
struct _QeldsBody;

class WorldStepper {
 public:
  WorldStepper() = default;
  WorldStepper(const WorldStepper&) = delete;
  WorldStepper& operator=(const WorldStepper&) = delete;

  // get-forces count = 0.
  virtual void initialize();
  virtual void setup(QeldsConstraints* rows, QeldsParameters* params, _QeldsBody** bodies, int nBodies,
                     bool noAddedMass, lcp_fn lcp, LCPMatrix* matrix, constraint_solver* solver,
                     bool setupSolver) = 0;
  virtual void check_collisions(int, int*, double) {}
  virtual void get_forces() = 0;
  virtual void computeAcceleration();
  virtual void integrate();
  virtual void resetBodyForces();
  // rhs = base rhs - G Fc, Fc the bodies' constraint-force accumulators without this
  // partition's own last forces (taken off first once a solve has run).
  virtual void pre_sync_forces();
  // Fc += J^T lambda of this partition, recorded per block.
  virtual void post_sync_forces();
  virtual void cleanup();
  virtual const char* get_name() = 0;

  // The body preparation that precedes the right-hand side, in this order: inertia tensor,
  // momentum, stabilised inverse mass for step h, non-inertial forces. The first three are
  // recomputed from the state; the last adds to the torque, so it runs once per body and step
  // (nonInertialForces false leaves it out).
  static void prepareBodies(_QeldsBody** bodies, int n, double h, bool noAddedMass, bool nonInertialForces);

  QeldsConstraints* rows = nullptr;
  QeldsParameters* params = nullptr;
  _QeldsBody** bodies = nullptr;
  LCPMatrix* matrix = nullptr;
  int nBodies = 0;
  double h = 1.0;
  double invH = 1.0;
  lcp_fn lcp = nullptr;
  constraint_solver* solver = nullptr;
  int getForcesCount = 0;
  unsigned char noAddedMass = 0;
  // 0 leaves the non-inertial forces out of the setup's body preparation: set by the coupler
  // for a secondary partition, whose bodies got them with their primary partition.
  unsigned char nonInertialForces = 1;

 protected:
  // Embedded in a solver frame and never deleted through this base.
  ~WorldStepper() = default;
  bool hasConstraints() const;
};

class StableStepper final : public WorldStepper {
 public:
  void setup(QeldsConstraints* rows, QeldsParameters* params, _QeldsBody** bodies, int nBodies, bool noAddedMass,
             lcp_fn lcp, LCPMatrix* matrix, constraint_solver* solver, bool setupSolver) override;
  // The solver's solve when there is a solver and a constraint; counts the call.
  void get_forces() override;
  const char* get_name() override;
};
