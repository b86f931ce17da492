#pragma once
// The partition coupler of a world: the per-partition solver state and the settings that the
// world forwards to it. Type 0 couples partitions by point forces, 1 and 2 by Schur
// complements (standard and Eigen matrices).
#include <cstdint>

#include "QelMemoryAPI.h"

struct QeldsConstraints;
struct QeldsParameters;
struct QeldsFrame;
struct QeldsConstraintFrames;

typedef int (*QeldsStepFunc)(QeldsConstraintFrames* frames, bool threaded);

struct QeldsConstraintFrames {
  int32_t threaded;  // 1: slots may be solved on the frame's thread pool
  double couplingTolerance;
  int32_t stepCount;  // final-slice steps seen
  int32_t couplingIterationCount;
  uint8_t couplingConverged;
  int32_t primaryCount;
  int32_t secondaryCount;
  QelMemoryAPIStruct* memoryAPI;
  QeldsStepFunc stepFunction;
  double envelopeAccumulator;
  double zeroAccumulator;
  int32_t sampleCount;
  uint8_t profiling;
  double timings[6];
  int32_t type;
};

// Null for a type other than 0, 1 and 2 or a null table (refused) or when the record cannot be
// allocated. Every function but destroy and reset refuses a null coupler with a debug message.
QeldsConstraintFrames* QeldsConstraintFramesCreate(QelMemoryAPIStruct* memApi, int type);
void QeldsConstraintFramesDestroy(QeldsConstraintFrames* frames);  // null-safe
void QeldsConstraintFramesReset(QeldsConstraintFrames* frames);    // null-safe
int QeldsConstraintFramesGetThreaded(QeldsConstraintFrames* frames);
// 0 or 1; returns the previous value (the one kept when refused).
int QeldsConstraintFramesSetThreaded(QeldsConstraintFrames* frames, int threaded);
void QeldsConstraintFramesSetFrameCouplingIterations(QeldsConstraintFrames* frames, int slot, int n);
QeldsConstraints* QeldsConstraintFramesGetConstraints(QeldsConstraintFrames* frames, int slot);
QeldsParameters* QeldsConstraintFramesGetParameters(QeldsConstraintFrames* frames, int slot);
QeldsFrame* QeldsConstraintFramesGetQeldsFrame(QeldsConstraintFrames* frames, int slot);
int QeldsConstraintFramesGetStepCount(QeldsConstraintFrames* frames);  // 0 for null
void QeldsConstraintFramesPrintMemoryUsage(QeldsConstraintFrames* frames);
double QeldsConstraintFramesGetLCPMatrixEnvelopeSize(QeldsConstraintFrames* frames);
double QeldsConstraintFramesGetLCPMatrixNbZeroInEnvelope(QeldsConstraintFrames* frames);
void QeldsConstraintFramesEnableLCPMatrixProfiling(QeldsConstraintFrames* frames, bool on);
int QeldsConstraintFramesGetCouplingIterationCount(QeldsConstraintFrames* frames);
bool QeldsConstraintFramesGetCouplingConverged(QeldsConstraintFrames* frames);
