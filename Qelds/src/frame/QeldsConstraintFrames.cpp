#include "QeldsConstraintFrames.h"

#include <ZyFoundation/ZyLog.h>


QeldsConstraintFrames* QeldsConstraintFramesCreate(QelMemoryAPIStruct* memApi, int type) {
  if (type < 0 || type > 2 || !memApi) return nullptr;
  auto* frames = static_cast<QeldsConstraintFrames*>(memApi->createCleared(sizeof(QeldsConstraintFrames)));
  if (!frames) return nullptr;
  frames->threaded = 1;
  frames->memoryAPI = memApi;
  frames->type = type;
  return frames;
}

void QeldsConstraintFramesDestroy(QeldsConstraintFrames* frames) {
  if (!frames) return;
  frames->memoryAPI->destroy(frames);
}

void QeldsConstraintFramesReset(QeldsConstraintFrames* frames) {
  if (!frames) return;
  frames->couplingIterationCount = 0;
  frames->couplingConverged = 0;
}

int QeldsConstraintFramesGetThreaded(QeldsConstraintFrames* frames) { return frames->threaded; }

int QeldsConstraintFramesSetThreaded(QeldsConstraintFrames* frames, int threaded) {
  const int previous = frames->threaded;
  frames->threaded = threaded;
  return previous;
}

// Slots exist only while a slice is prepared.
void QeldsConstraintFramesSetFrameCouplingIterations(QeldsConstraintFrames* frames, int slot, int) {
  if (slot < 0 || slot >= frames->primaryCount + frames->secondaryCount)
    Zy::LogDebug("QeldsConstraintFramesSetFrameCouplingIterations: No partition %d.\n", slot);
}

QeldsConstraints* QeldsConstraintFramesGetConstraints(QeldsConstraintFrames*, int) { return nullptr; }
QeldsParameters* QeldsConstraintFramesGetParameters(QeldsConstraintFrames*, int) { return nullptr; }
QeldsFrame* QeldsConstraintFramesGetQeldsFrame(QeldsConstraintFrames*, int) { return nullptr; }

int QeldsConstraintFramesGetStepCount(QeldsConstraintFrames* frames) { return frames ? frames->stepCount : 0; }

void QeldsConstraintFramesPrintMemoryUsage(QeldsConstraintFrames*) {}

double QeldsConstraintFramesGetLCPMatrixEnvelopeSize(QeldsConstraintFrames* frames) {
  if (frames->sampleCount == 0) return 0.0;
  const double n = frames->sampleCount;
  return frames->envelopeAccumulator / (n * n);
}

double QeldsConstraintFramesGetLCPMatrixNbZeroInEnvelope(QeldsConstraintFrames* frames) {
  if (frames->sampleCount == 0) return 0.0;
  const double n = frames->sampleCount;
  return frames->zeroAccumulator / (n * n);
}

void QeldsConstraintFramesEnableLCPMatrixProfiling(QeldsConstraintFrames* frames, bool on) {
  frames->profiling = on ? 1 : 0;
}

int QeldsConstraintFramesGetCouplingIterationCount(QeldsConstraintFrames* frames) {
  return frames->couplingIterationCount;
}

bool QeldsConstraintFramesGetCouplingConverged(QeldsConstraintFrames* frames) {
  return frames->couplingConverged != 0;
}
