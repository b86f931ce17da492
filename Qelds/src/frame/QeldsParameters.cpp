#include "QeldsParameters.h"

#include <ZyFoundation/ZyLog.h>

#include "QelCheck.h"
#include "QelMemoryAPI.h"

namespace {
// Entries of a frame's LCP function table that are filled: the cycle-detecting solver only.
constexpr unsigned kFrameLCPFunctionCount = 1;
}  // namespace

void QeldsParametersSetDefault(QeldsParameters* params) {
  QEL_REFUSE_NULL(params, , "Parameters");
  params->h = -1.0;
  params->maxCouplingIterations = 5;
  params->stepperOptions = 0;
  params->lcp.functionIndex = 0;
  params->lcp.maxIterations = 35;
  params->lcp.blockPivotIterations = 20;
  params->lcp.tolerance = 0.001;
  params->lcp.cycleDetection = 1;
  params->lcp.scaledBoxMaxIterations = 1;
  params->lcp.scaledBoxTolerance = static_cast<double>(1e-4f);
  params->lcp.degeneracyFilter = 0.0;
  params->lcp.problemDump = 0;
  params->lcp.problemDumpDescription = nullptr;
  params->iterativeMaxIterations = 20;
  params->iterativeTolerance = static_cast<double>(0.001f);
  params->warmStarting = 0;
  params->constraintSolverId = 0;
  params->frame = nullptr;
  params->scaledBox = 1;
}

bool QeldsValidateQeldsParameters(QeldsParameters* params) {
  QEL_REFUSE_NULL(params, false, "Parameters");
  if (params->frame && static_cast<unsigned>(params->lcp.functionIndex) < kFrameLCPFunctionCount)
    return true;
  Zy::LogTrace("QeldsStep: no such lcp solver : %d\n", params->lcp.functionIndex);
  return false;
}

// The frame's solvers and matrix are torn down with the frame itself by the solver layer; what
// is held here is released through the memory table.
void QeldsFrameDestroy(QeldsParameters* params) {
  QEL_REFUSE_NULL(params, , "Parameters");
  if (params->frame) {
    QelMemoryAPI->destroy(params->frame);
    params->frame = nullptr;
  }
  if (params->memoryPool) {
    QelMemoryAPI->destroy(params->memoryPool);
    params->memoryPool = nullptr;
  }
}
