#pragma once
// The hybrid constraint solver (registry id 2, "HybridDirectIterativeConstraintSolver"): every
// row except the friction rows of contacts is solved directly, by block pivoting on one band
// Cholesky factor of their matrix, alternated with Gauss-Seidel sweeps over the contacts that
// have friction, each contact solved exactly on its own block. The direct matrix is factorised
// once per setup and reused by every pass.
#include <cstddef>

#include "QeldsConstraintBlocks.h"
#include "constraint_solver.h"

class bvbCholRRT;

class HybridDirectIterativeConstraintSolver : public constraint_solver {
 public:
  // Stores the arguments (the LCP function is always lcp_solver_hybrid_direct, whatever is
  // passed); builds and factorises the direct matrix (the normal row of each contact, every row
  // of every other constraint) and the blocks of the contacts with friction, all in the pool.
  void setup(int n, LCPMatrix* matrix, QeldsConstraints* rows, QeldsParameters* params, lcp_fn lcp,
             _QeldsBody** bodies, int nBodies, void* user) override;
  // Passes of direct solve, friction boxes and friction sweeps, then a final direct solve with
  // the friction forces known; returns the result of that final solve.
  int solve() override;
  void cleanup() override;
  // Body force = J^T lambda of the friction rows of every friction contact; the direct rows of
  // the scratch right-hand side then lose the pull of those forces (rhsScratch -= G bodyForce).
  void accumulate_friction_rhs();

  bvbCholRRT* dctM = nullptr;  // matrix of the direct rows
  int* dctToFull = nullptr;    // direct row -> store row
  int nDirect = 0;
  // The direct rows' index states, multipliers, bounds and right-hand side, padded to whole
  // tiles with zeros.
  int* indexDct = nullptr;
  double* zDct = nullptr;
  double* lowerDct = nullptr;
  double* upperDct = nullptr;
  double* rhsDct = nullptr;
  QeldsConstraintBlocks frictionBlocks;  // one per contact with friction ("itr_M")
  int* contactIdx = nullptr;             // those contacts, in constraint order
  int contactCount = 0;
  double* bodyForce = nullptr;  // 8 per body
  size_t bodyForceBytes = 0;
  double* rhsScratch = nullptr;  // n doubles

 private:
  bool buildDirect(QelMemoryPool* pool);
  bool buildFriction(QelMemoryPool* pool);
  // Solves the direct rows against the scratch right-hand side; the states come back only with
  // keepStates.
  int solveDirect(bool keepStates);
  // The normal row of a contact whose point is open (a gap) starts at its lower bound, not free.
  // The friction boxes of the friction contacts from their normal multipliers; the states stay.
  void scaleFrictionBoxes();
  void sweepFriction(double tol, int sweepMax);

  problem_data mScratch{};  // of lcp_solver_hybrid_direct, for the direct size
};
