/*
 * Supplies the defaults of a solver settings block and decides whether its values can be used.
 * Small fault functions turn one value into null or the tail of an error sentence;
 * QeldsParametersCheck runs them over a block and hands the pairs to QeldsAcceptSettings, which
 * refuses the first fault. QeldsValidateQeldsParameters is the narrower test made against the
 * frame a block really carries.
 */
#include "QeldsParameters.h"

#include <ZyFoundation/ZyLog.h>

#include <cmath>
#include <cstdio>
#include <iterator>

#include "QelCheck.h"
#include "QeldsFrame.h"
#include "ZyConstraintSolverRegistry.h"

namespace {
// Entries of a frame's LCP function table that are filled: the cycle-detecting solver only.
constexpr unsigned kFrameLCPFunctionCount = 1;
}  // namespace

const char* QeldsCountFault(int n) { return n < 0 ? "must not be negative" : nullptr; }
const char* QeldsSizeFault(int n) { return n < 1 ? "must be 1 or more" : nullptr; }
const char* QeldsFlagFault(int on) { return on == 0 || on == 1 ? nullptr : "must be 0 or 1"; }
const char* QeldsNonNegativeFault(double v) {
  // Tested before the sign because NaN < 0.0 is false: a NaN would otherwise pass as a good
  // tolerance.
  if (!std::isfinite(v)) return "must be finite";
  return v < 0.0 ? "must not be negative" : nullptr;
}
// The cast folds both bounds into one comparison: -1 becomes 4294967295 and is refused like any
// index past the table.
const char* QeldsLCPFunctionFault(int index) {
  return static_cast<unsigned>(index) < kFrameLCPFunctionCount ? nullptr
                                                               : "must name one of the frame's LCP functions";
}
const char* QeldsConstraintSolverFault(int id) {
  const Zy::ZyConstraintSolverRegistry* registry = Zy::ZyConstraintSolverRegistry::instance();
  // The range is tested first, so a negative id never reaches the registry as a huge unsigned one.
  if (id >= 0 && id < kQeldsFrameSolverSlots && registry->isIdValid(static_cast<uint32_t>(id))) return nullptr;
  // "must be 0, 1 or 2" with the three built-in solvers.
  int valid[kQeldsFrameSolverSlots];
  int count = 0;
  for (int k = 0; k < kQeldsFrameSolverSlots; ++k)
    if (registry->isIdValid(static_cast<uint32_t>(k))) valid[count++] = k;
  if (count == 0) return "must name a registered constraint solver";
  // Per thread, so the returned pointer outlives the call, but the next refused id on the same
  // thread overwrites the text. With all 20 slots registered the list takes 78 characters and its
  // terminator, within the 96 bytes.
  thread_local char text[16 + 4 * kQeldsFrameSolverSlots];
  int at = std::snprintf(text, sizeof text, "must be %d", valid[0]);
  // With ids 0, 1 and 2 the text grows from "must be 0" to "must be 0, 1" and ends as "must be 0,
  // 1 or 2".
  for (int k = 1; k < count; ++k)
    at += std::snprintf(text + at, sizeof text - at, k + 1 < count ? ", %d" : " or %d", valid[k]);
  return text;
}

bool QeldsAcceptSettings(const char* function, const QeldsSettingFault* settings, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (settings[i].fault) return QelRefuse(function, "The %s %s.\n", settings[i].setting, settings[i].fault);
  return true;
}

QeldsParameters::QeldsParameters() {
  // Leaves the pool fields untouched, hence the four assignments after it.
  QeldsParametersSetDefault(this);
  poolBuffer = nullptr;
  memoryPool = nullptr;
  poolSize = 0;
  heapBytesNeeded = 0;
}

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
  // The float literal is widened, so the stored value keeps single-precision rounding and differs
  // slightly from the double 1e-4.
  params->lcp.scaledBoxTolerance = static_cast<double>(1e-4f);
  params->lcp.degeneracyFilter = 0.0;
  params->lcp.problemDump = 0;
  params->lcp.problemDumpDescription = nullptr;
  params->iterativeMaxIterations = 20;
  params->iterativeTolerance = static_cast<double>(0.001f);
  params->warmStarting = 0;
  params->constraintSolverId = 0;
  // The pointer is dropped, not destroyed: whoever owns the frame must hold it elsewhere, as
  // StepperData does.
  params->frame = nullptr;
  params->scaledBox = 1;
}

bool QeldsParametersCheck(const QeldsParameters* params, const char* function) {
  QEL_REFUSE_NULL(params, false, "Parameters");
  const QeldsLCPSolverParameters& lcp = params->lcp;
  // Every fault is worked out before any is reported; the order of the entries decides which one
  // is named when several settings are bad.
  const QeldsSettingFault settings[] = {
      {"coupling iteration limit", QeldsCountFault(params->maxCouplingIterations)},
      {"LCP function index", QeldsLCPFunctionFault(lcp.functionIndex)},
      {"LCP iteration limit", QeldsCountFault(lcp.maxIterations)},
      {"block iteration limit", QeldsCountFault(lcp.blockPivotIterations)},
      {"LCP tolerance", QeldsNonNegativeFault(lcp.tolerance)},
      // Cycle detection is on for any non-zero value: nothing to refuse.
      {"scaled-box iteration limit", QeldsCountFault(lcp.scaledBoxMaxIterations)},
      {"scaled-box tolerance", QeldsNonNegativeFault(lcp.scaledBoxTolerance)},
      {"degeneracy filter", QeldsNonNegativeFault(lcp.degeneracyFilter)},
      {"problem-dump flag", QeldsFlagFault(lcp.problemDump)},
      {"iterative iteration limit", QeldsCountFault(params->iterativeMaxIterations)},
      {"iterative tolerance", QeldsNonNegativeFault(params->iterativeTolerance)},
      {"constraint solver id", QeldsConstraintSolverFault(params->constraintSolverId)},
  };
  return QeldsAcceptSettings(function, settings, std::size(settings));
}

bool QeldsValidateQeldsParameters(QeldsParameters* params) {
  QEL_REFUSE_NULL(params, false, "Parameters");
  const unsigned index = static_cast<unsigned>(params->lcp.functionIndex);
  if (params->frame && index < static_cast<unsigned>(params->frame->lcpFunctionCount)) return true;
  Zy::LogTrace("QeldsStep: no such lcp solver : %d\n", params->lcp.functionIndex);
  return false;
}
