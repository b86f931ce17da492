#pragma once
// The block of solver settings that every partition carries; the world and every solver
// grouping keep a copy, which the step copies over a partition's block (the frame-owned
// fields excepted) before the partition is solved.
#include <cstdint>

struct QeldsFrame;
struct QelMemoryPool;

// Passed by address to every LCP function.
struct QeldsLCPSolverParameters {
  int32_t functionIndex;         // index into the frame's LCP function table
  int32_t maxIterations;
  int32_t blockPivotIterations;  // past this many (+1), one index changes per iteration
  double tolerance;
  int32_t cycleDetection;        // repeated index sets are detected by hashing
  int32_t scaledBoxMaxIterations;
  double scaledBoxTolerance;
  double degeneracyFilter;
  int32_t problemDump;           // write each LCP problem to the dump
  char* problemDumpDescription;  // owned by the world's block only; copies hold null
};

struct QeldsParameters {
  double h;  // step of the solve; -1 until the world writes it
  int32_t maxCouplingIterations;
  int32_t stepperOptions;
  QeldsLCPSolverParameters lcp;
  int32_t iterativeMaxIterations;
  double iterativeTolerance;
  uint8_t warmStarting;
  // Frame-owned: kept by a partition's block when a grouping's block is copied over it.
  void* poolBuffer;
  QelMemoryPool* memoryPool;
  uint64_t poolSize;
  uint64_t heapBytesNeeded;
  int32_t constraintSolverId;  // registry id: 0 standard, 1 iterative, 2 hybrid
  QeldsFrame* frame;
  uint8_t scaledBox;  // re-solve loop for scaled-box friction rows
};

// Every default, a null frame included; the pool fields are left as they are.
void QeldsParametersSetDefault(QeldsParameters* params);
// True when the LCP function index is one of the frame's; a block without a frame is invalid.
bool QeldsValidateQeldsParameters(QeldsParameters* params);
// Destroys the frame and the memory pool of the block and clears both pointers.
void QeldsFrameDestroy(QeldsParameters* params);
