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
const char* QeldsConstraintSolverFault(int id);  // a registry id: 0 standard, 1 iterative, 2 hybrid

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
// True when the LCP function index is one of the frame's; a block without a frame is invalid.
bool QeldsValidateQeldsParameters(QeldsParameters* params);
// Destroys the frame and the memory pool of the block and clears both pointers.
void QeldsFrameDestroy(QeldsParameters* params);
