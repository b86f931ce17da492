#pragma once
// The solver context of one partition slot of a coupler: its row store, its parameter block
// with the frame and memory pool it owns, the chunk behind the pool, and the coupling state of
// the current step. Created by a coupler's resize as slots appear and kept for the coupler's
// life; everything in it only grows.
#include <cstdint>

#include "QelChunk.h"
#include "QelMemoryAPI.h"
#include "QeldsLCP.h"
#include "QeldsParameters.h"

class LCPMatrix;
class WorldStepper;
class constraint_solver;
struct QeldsConstraints;
struct QeldsFrame;
struct _QeldsBody;

class StepperData {
 public:
  StepperData();
  StepperData(const StepperData&) = delete;
  StepperData& operator=(const StepperData&) = delete;

  QeldsConstraints* constraints() const { return mRows; }
  void constraints(QeldsConstraints* rows) { mRows = rows; }
  QeldsFrame* frame() const { return mFrame; }
  void frame(QeldsFrame* frame) { mFrame = frame; }
  QelMemoryPool* memoryPool() const { return mPool; }

  // The frame's stepper and matrix; null without a frame.
  WorldStepper* model() const;
  LCPMatrix* linear_solver() const;
  // The frame's solver of the parameters' constraint solver id; null without a frame, for an
  // id outside 0..19, for an id no registered factory holds and once its factory deleted it.
  constraint_solver* ct_solver() const;
  // The frame's LCP function of the parameters' index; null without a frame or out of range.
  lcp_fn lcp_solver() const;

  // The frame and pool the slot owns put back into its parameters: a block copied over them (a
  // solver grouping's) holds none of its own.
  void restoreOwned();
  // The owned pointers put back, then whatever an allocation failure left out (row store, frame,
  // memory pool) is asked for again; true when the slot has all three and can be solved.
  bool acquire(QelMemoryAPIStruct* memApi);
  bool solvable() const;

  // Fields in record order.
 private:
  QeldsConstraints* mRows = nullptr;  // owned

 public:
  _QeldsBody** bodies = nullptr;  // the partition's bodies in the world's body array (not owned)
  int bodyCount = 0;
  uint8_t noAddedMass = 0;

 private:
  QeldsFrame* mFrame = nullptr;  // the parameters' frame, kept to destroy it however they change
  QelMemoryPool* mPool = nullptr;  // the parameters' memory pool, kept for the same reason

 public:
  QeldsParameters parameters;
  QelChunk chunk;
  int couplingBudget = 0;      // coupling iterations allowed this step
  int couplingIterations = 0;  // coupling iterations taken this step
  int partitionIndex = -1;     // position in the coupler's partition list, written by the setup
  int sliceKey = -1;           // the world's slice key, INT_MAX when it gives none
  uint8_t unsolved = 0;        // set by the setup of a step that cannot solve this slot
  // Why the slot was last not solved (0 when it was solved) and the id or index concerned, so
  // that each cause is said once while it lasts.
  uint8_t reportedFault = 0;
  int32_t reportedFaultValue = 0;
};

// A new slot: row store, default parameters with a frame and a pool, a self-growing chunk. A
// failed allocation is logged and leaves the slot without what failed (not solvable).
StepperData* createStepperData(QelMemoryAPIStruct* memApi);
void deleteStepperData(StepperData* sd, QelMemoryAPIStruct* memApi);
