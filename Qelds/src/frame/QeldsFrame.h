#pragma once
// The solver frame of one partition: the LCP functions the partition may use, one instance of
// every registered constraint solver (slot = registry id), the partition's LCP matrix and its
// stepper. Created and destroyed with a parameter block (QeldsFrameCreate / QeldsFrameDestroy in
// QeldsParameters.h), allocated through the global memory table.
#include "QeldsLCP.h"
#include "WorldStepper.h"
#include "bvbCholRRT.h"

class constraint_solver;

// Slots of the LCP function table; only the first is filled (cycle_detect_lcp_solver).
constexpr int kQeldsFrameLCPFunctionSlots = 3;
// Constraint solver slots: a solver whose registry id is 20 or more has no place in a frame.
constexpr int kQeldsFrameSolverSlots = 20;

struct QeldsFrame {
  lcp_fn lcpFunctions[kQeldsFrameLCPFunctionSlots];
  // Slot i holds the solver of registry id i; a solver its factory deletes empties its slot.
  constraint_solver* solvers[kQeldsFrameSolverSlots];
  bvbCholRRT matrix;
  StableStepper stepper;
  int lcpFunctionCount;

  // The tables cleared, then entry 0 = cycle_detect_lcp_solver and a count of 1; no solver yet.
  QeldsFrame();
  QeldsFrame(const QeldsFrame&) = delete;
  QeldsFrame& operator=(const QeldsFrame&) = delete;

  // Null for an index outside the filled part of the table.
  lcp_fn lcpFunction(int index) const;
  // Null for an id outside 0..19 or one that no registered factory holds.
  constraint_solver* solver(int id) const;
};
