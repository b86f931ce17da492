#pragma once
// The block of solver settings that every partition carries; the world and every solver
// grouping keep a copy, which the step copies over a partition's block (the frame-owned
// fields excepted) before the partition is solved.
#include <cstddef>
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
  // The defaults of QeldsParametersSetDefault with the pool fields cleared. The block stays
  // trivially copyable: the world, the groupings and the partitions copy it bytewise.
  QeldsParameters();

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

// What is wrong with a value of a setting, as the end of "The <setting> ...", or null when the
// setting takes it. One home for the ranges of the solver settings; the partitioner and the
// coupler take their switches and counts by the same rules.
const char* QeldsCountFault(int n);              // iteration limits, depths: 0 or more
const char* QeldsSizeFault(int n);               // what a loop takes at a time: 1 or more
const char* QeldsFlagFault(int on);              // switches: 0 or 1
const char* QeldsNonNegativeFault(double v);     // tolerances, filters, damping: finite, 0 or more
const char* QeldsLCPFunctionFault(int index);    // a filled entry of a frame's LCP function table
// A registry id that a frame holds a solver for: registered and below 20 (0 standard,
// 1 iterative, 2 hybrid, further registrations from 3). The fault lists the ids that are.
const char* QeldsConstraintSolverFault(int id);

// A setting and the fault of its value (null for none).
struct QeldsSettingFault {
  const char* setting;
  const char* fault;
};
// True when no setting has a fault; otherwise the first one that has is refused in function's
// name as "The <setting> <fault>.\n". Every check of a block of settings ends here.
bool QeldsAcceptSettings(const char* function, const QeldsSettingFault* settings, size_t count);
inline bool QeldsAcceptSetting(const char* function, const char* setting, const char* fault) {
  const QeldsSettingFault one = {setting, fault};
  return QeldsAcceptSettings(function, &one, 1);
}

// Every default, a null frame included; the pool fields are left as they are.
void QeldsParametersSetDefault(QeldsParameters* params);
// True when every setting of the block has a meaning (h and the frame-owned fields are not
// settings); otherwise the first one that has none is refused in function's name.
bool QeldsParametersCheck(const QeldsParameters* params, const char* function);
// True when the LCP function index, taken as unsigned, is below the frame's LCP function count;
// a block without a frame is invalid ("QeldsStep: no such lcp solver : %d\n" at trace level).
bool QeldsValidateQeldsParameters(QeldsParameters* params);
// Gives the block what it lacks of a frame (QeldsFrame.h: the LCP functions, one instance of every
// registered solver, matrix and stepper) and a memory pool, both from the global memory table;
// a failed allocation is logged and leaves that pointer null. True when the block has both.
bool QeldsFrameCreate(QeldsParameters* params);
// Deletes the frame's solvers, destroys the frame and the memory pool and clears both pointers.
void QeldsFrameDestroy(QeldsParameters* params);
