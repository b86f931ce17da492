#pragma once
// The partition coupler of a world: owns the solver context (StepperData) of every partition
// slot and solves the partitions of one slice together. Type 0 couples partitions by point
// forces (PointForceCoupling); types 1 and 2 couple them by Schur complements, on the row
// store's band matrices (SchurComplementCouplingStd) and on Eigen matrices
// (SchurComplementCouplingEigen).
//
// Per slice the world calls QeldsConstraintFramesResizeIfNeeded (primary partitions first, the
// secondary ones last), packs each slot's row store, then QeldsStep. The concrete coupler
// decides which phases run on the frame's thread pool; a slot touches only its own context.
#include <cstdint>
#include <vector>

#include "QelMemoryAPI.h"

struct QeldsConstraints;
struct QeldsParameters;
struct QeldsFrame;
struct QelChunk;
struct _QeldsBody;
class StepperData;
struct QeldsConstraintFrames;

typedef int (*QeldsStepFunc)(QeldsConstraintFrames* frames, bool threaded);

struct QeldsConstraintFrames {
  QeldsConstraintFrames(QelMemoryAPIStruct* memApi, int type);
  QeldsConstraintFrames(const QeldsConstraintFrames&) = delete;
  QeldsConstraintFrames& operator=(const QeldsConstraintFrames&) = delete;
  // Frees the lists, not the StepperData they point at (cleanup() does).
  virtual ~QeldsConstraintFrames();

  // Make the primary and secondary lists hold at least the current counts of StepperData and
  // empty the partition list.
  virtual void resize() = 0;
  // Delete every StepperData.
  virtual void cleanup() = 0;
  // Solve every partition of the slice.
  virtual int work(bool threaded) = 0;
  // Forget the per-step state.
  virtual void reset() = 0;

  // The largest coupling budget among the current primary partitions, at least 1.
  int getStepperDataMaxIteration() const;
  // The part of resize() every coupler shares: the primary and secondary lists grown to the
  // current counts by new StepperData (a failed one leaves the list short), the partition list
  // emptied.
  void growStepperLists();
  int partitionCount() const { return static_cast<int>(partitionList.size()); }

  int32_t threaded = 1;  // positive: slots may be solved on the frame's thread pool
  double couplingTolerance = 0.0;
  int32_t stepCount = 0;  // final-slice steps seen
  int32_t couplingIterationCount = 0;
  uint8_t couplingConverged = 0;
  std::vector<StepperData*> primaryList;
  std::vector<StepperData*> secondaryList;
  std::vector<StepperData*> partitionList;  // the slice in solve order, primary partitions first
  int32_t primaryCount = 0;
  int32_t secondaryCount = 0;
  QelMemoryAPIStruct* memoryAPI;
  QeldsStepFunc stepFunction = nullptr;
  double envelopeAccumulator = 0.0;
  double zeroAccumulator = 0.0;
  int32_t sampleCount = 0;
  uint8_t profiling = 0;
  double timings[6] = {};
  int32_t type;                    // the type it was created with
  uint8_t unthreadedLogged = 0;    // "Not using threaded version" is said once per coupler
};

// Null for a type other than 0, 1 and 2 or a null table (refused) or when the record cannot be
// allocated. Every function but destroy and reset refuses a null coupler with a debug message;
// those taking a slot refuse one that is not in the current partition list.
QeldsConstraintFrames* QeldsConstraintFramesCreate(QelMemoryAPIStruct* memApi, int type);
void QeldsConstraintFramesDestroy(QeldsConstraintFrames* frames);  // null-safe: cleanup, then delete
void QeldsConstraintFramesReset(QeldsConstraintFrames* frames);    // null-safe

// Prepares the slice of partitions first .. last - 1 (per-partition arrays indexed by partition
// number; order and sliceKey may be null): slot i solves partition order[first + i] (or first + i),
// the last nSecondary slots are the secondary partitions. Each slot's pool is laid over its chunk
// with 256 (rows + 1) bytes, or more when the last step overflowed it; its row store grows to
// the partition's counts. A slot whose allocations failed is asked for them again here.
void QeldsConstraintFramesResizeIfNeeded(QeldsConstraintFrames* frames, int first, int last, const int* nConstraints,
                                         const int* nBodies, const int* nRows, _QeldsBody** bodyArray,
                                         const int* bodyOffset, const int* order, int nSecondary,
                                         const uint8_t* noAddedMass, int pivotMonitoring, const int* sliceKey);

int QeldsConstraintFramesGetThreaded(QeldsConstraintFrames* frames);
// Any value is kept; a positive one asks for the threaded solve. Returns the previous value.
int QeldsConstraintFramesSetThreaded(QeldsConstraintFrames* frames, int threaded);
double QeldsConstraintFramesGetCouplingTolerance(QeldsConstraintFrames* frames);
// Finite, 0 or more; returns the previous value (the one kept when refused).
double QeldsConstraintFramesSetCouplingTolerance(QeldsConstraintFrames* frames, double tolerance);
double* QeldsConstraintFramesGetTimings(QeldsConstraintFrames* frames);  // six doubles
void QeldsConstraintFramesSetFrameCouplingIterations(QeldsConstraintFrames* frames, int slot, int n);
QeldsConstraints* QeldsConstraintFramesGetConstraints(QeldsConstraintFrames* frames, int slot);
QeldsParameters* QeldsConstraintFramesGetParameters(QeldsConstraintFrames* frames, int slot);
QeldsFrame* QeldsConstraintFramesGetQeldsFrame(QeldsConstraintFrames* frames, int slot);
QelChunk* QeldsConstraintFramesGetMemoryPool(QeldsConstraintFrames* frames, int slot);
int QeldsConstraintFramesGetStepCount(QeldsConstraintFrames* frames);  // 0 for null
// "Frame %d: partCount=%d, constraintCount=%d, maxRows=%d\n" per slot, at debug level.
void QeldsConstraintFramesPrintMemoryUsage(QeldsConstraintFrames* frames);
double QeldsConstraintFramesGetLCPMatrixEnvelopeSize(QeldsConstraintFrames* frames);
double QeldsConstraintFramesGetLCPMatrixNbZeroInEnvelope(QeldsConstraintFrames* frames);
void QeldsConstraintFramesEnableLCPMatrixProfiling(QeldsConstraintFrames* frames, bool on);
int QeldsConstraintFramesGetCouplingIterationCount(QeldsConstraintFrames* frames);
bool QeldsConstraintFramesGetCouplingConverged(QeldsConstraintFrames* frames);
// Null removes it; the step function then replaces work() in QeldsStep.
void QeldsConstraintFramesSetStepFunc(QeldsConstraintFrames* frames, QeldsStepFunc fn);

// Solves the prepared slice: threaded when the threaded flag is positive and the slice has more
// than one primary partition (the step function is told so); the coupler's own work runs on the
// pool only when the slice also holds kQeldsPoolMinimumWork rows and bodies. A non-zero
// finalSlice counts the step. Returns what work (or the step function) returns.
int QeldsStep(QeldsConstraintFrames* frames, int finalSlice);
