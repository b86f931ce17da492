#pragma once
// A constraint solver turns a partition's packed row store and its LCP matrix into multipliers.
// Every partition's solver frame holds one instance of each registered solver; the solver
// group's constraint solver id picks the one its stepper uses. Per step: setup (after packing),
// solve (once, or once per coupling iteration), cleanup. Everything setup takes comes from the
// parameters' memory pool and is given back in cleanup.
//
// A setup that is refused (null store or parameters, no memory pool, counts that do not match
// the store) or that the pool cannot serve leaves the solver not ready: solve then refuses with
// a debug message and returns kLCPIterationLimit with the multipliers untouched. (The standard
// solver needs no setup of its own: a coupler may store the eight fields and factorise the
// matrix itself.) Every solver leaves only finite multipliers: one that is not finite after the
// solve becomes 0.
#include "QeldsLCP.h"

class LCPMatrix;
struct QeldsConstraints;
struct QeldsParameters;
struct _QeldsBody;

class constraint_solver {
 public:
  constraint_solver() = default;
  constraint_solver(const constraint_solver&) = delete;
  constraint_solver& operator=(const constraint_solver&) = delete;
  // Takes the solver off the created list of the factory that made it and empties the frame
  // slot that holds it: a factory deletes what it made, frames included.
  virtual ~constraint_solver();
  // The base only stores its arguments.
  virtual void setup(int n, LCPMatrix* matrix, QeldsConstraints* rows, QeldsParameters* params, lcp_fn lcp,
                     _QeldsBody** bodies, int nBodies, void* user);
  virtual int solve() = 0;  // the LCP result of the last (direct or block) solve
  virtual void cleanup() = 0;

  int n = 0;  // row count
  QeldsConstraints* rows = nullptr;
  QeldsParameters* params = nullptr;
  LCPMatrix* matrix = nullptr;
  lcp_fn lcp = nullptr;
  _QeldsBody** bodies = nullptr;
  int nBodies = 0;
  void* user = nullptr;
  constraint_solver** frameSlot = nullptr;  // the solver frame's slot holding it, set by QeldsFrameCreate

 protected:
  // The checks every setup makes on the stored arguments, refused in "<scope>::setup"; clears
  // ready first.
  bool acceptSetup(const char* scope, bool needsMatrix);
  // Refuses, in "<scope>::solve", a solver whose last setup did not complete.
  bool acceptSolve(const char* scope) const;

  bool ready = false;  // the last setup completed
};
