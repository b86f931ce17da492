#include "QeldsConstraintFrames.h"

#include "QelCheck.h"
#include "QeldsParameters.h"

QeldsConstraintFrames* QeldsConstraintFramesCreate(QelMemoryAPIStruct* memApi, int type) {
  QEL_REFUSE_IF(type < 0 || type > 2, nullptr, "Type %d is not 0, 1 or 2.\n", type);
  QEL_REFUSE_IF(!memApi, nullptr, "null memory table.\n");
  // An allocation failure is the caller's to report: it knows what the coupler was for.
  auto* frames = static_cast<QeldsConstraintFrames*>(memApi->createCleared(sizeof(QeldsConstraintFrames)));
  if (!frames) return nullptr;
  frames->threaded = 1;
  frames->memoryAPI = memApi;
  frames->type = type;
  return frames;
}

// Destroy and reset take a null coupler as nothing to do: a world may have none.
void QeldsConstraintFramesDestroy(QeldsConstraintFrames* frames) {
  if (!frames) return;
  frames->memoryAPI->destroy(frames);
}

void QeldsConstraintFramesReset(QeldsConstraintFrames* frames) {
  if (!frames) return;
  frames->couplingIterationCount = 0;
  frames->couplingConverged = 0;
}

int QeldsConstraintFramesGetThreaded(QeldsConstraintFrames* frames) {
  QEL_REFUSE_NULL(frames, 0, "Frames");
  return frames->threaded;
}

int QeldsConstraintFramesSetThreaded(QeldsConstraintFrames* frames, int threaded) {
  QEL_REFUSE_NULL(frames, 0, "Frames");
  // Any non-zero value means threaded.
  const int previous = frames->threaded;
  frames->threaded = threaded;
  return previous;
}

// Slots exist only while a slice is prepared.
void QeldsConstraintFramesSetFrameCouplingIterations(QeldsConstraintFrames* frames, int slot, int n) {
  QEL_REFUSE_NULL(frames, , "Frames");
  if (!QeldsAcceptSetting(__func__, "coupling iteration limit", QeldsCountFault(n))) return;
  QEL_REFUSE_IF(slot < 0 || slot >= frames->primaryCount + frames->secondaryCount, , "No partition %d.\n", slot);
}

QeldsConstraints* QeldsConstraintFramesGetConstraints(QeldsConstraintFrames* frames, int) {
  QEL_REFUSE_NULL(frames, nullptr, "Frames");
  return nullptr;
}

QeldsParameters* QeldsConstraintFramesGetParameters(QeldsConstraintFrames* frames, int) {
  QEL_REFUSE_NULL(frames, nullptr, "Frames");
  return nullptr;
}

QeldsFrame* QeldsConstraintFramesGetQeldsFrame(QeldsConstraintFrames* frames, int) {
  QEL_REFUSE_NULL(frames, nullptr, "Frames");
  return nullptr;
}

int QeldsConstraintFramesGetStepCount(QeldsConstraintFrames* frames) {
  QEL_REFUSE_NULL(frames, 0, "Frames");
  return frames->stepCount;
}

void QeldsConstraintFramesPrintMemoryUsage(QeldsConstraintFrames* frames) { QEL_REFUSE_NULL(frames, , "Frames"); }

double QeldsConstraintFramesGetLCPMatrixEnvelopeSize(QeldsConstraintFrames* frames) {
  QEL_REFUSE_NULL(frames, 0.0, "Frames");
  if (frames->sampleCount == 0) return 0.0;
  const double n = frames->sampleCount;
  return frames->envelopeAccumulator / (n * n);
}

double QeldsConstraintFramesGetLCPMatrixNbZeroInEnvelope(QeldsConstraintFrames* frames) {
  QEL_REFUSE_NULL(frames, 0.0, "Frames");
  if (frames->sampleCount == 0) return 0.0;
  const double n = frames->sampleCount;
  return frames->zeroAccumulator / (n * n);
}

void QeldsConstraintFramesEnableLCPMatrixProfiling(QeldsConstraintFrames* frames, bool on) {
  QEL_REFUSE_NULL(frames, , "Frames");
  frames->profiling = on ? 1 : 0;
}

int QeldsConstraintFramesGetCouplingIterationCount(QeldsConstraintFrames* frames) {
  QEL_REFUSE_NULL(frames, 0, "Frames");
  return frames->couplingIterationCount;
}

bool QeldsConstraintFramesGetCouplingConverged(QeldsConstraintFrames* frames) {
  QEL_REFUSE_NULL(frames, false, "Frames");
  return frames->couplingConverged != 0;
}
