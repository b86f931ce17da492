/*
 * Decides whether a partition slot can be solved, reports the reason when it cannot, and zeroes
 * the results of a slot that is passed over. The time step is tested apart from the other causes,
 * which are searched in a fixed order up to the first one found. The silent and the reporting
 * query share that search, so they agree on the same slot state.
 */
#include "PartitionFaults.h"

#include <ZyFoundation/ZyLog.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "QelCheck.h"
#include "QeldsConstraints.h"
#include "StepperData.h"

namespace {

// What a partition lacks to be solved, in the order it is looked for.
enum Fault : uint8_t { kNoFault, kNoRowStore, kNoFrame, kNoPool, kNoLCPFunction, kNoSolver };

// The first fault of the slot; value is the index or id concerned.
Fault faultOf(const StepperData* sd, int& value) {
  // Stays 0 for a fault without an id, so the comparison with the reported value then depends on
  // the fault alone.
  value = 0;
  if (!sd->constraints()) return kNoRowStore;
  if (!sd->frame()) return kNoFrame;
  if (!sd->memoryPool()) return kNoPool;
  if (!sd->lcp_solver()) {
    value = sd->parameters.lcp.functionIndex;
    return kNoLCPFunction;
  }
  // An id out of range, unknown to the registry, or whose factory was deleted.
  if (!sd->ct_solver()) {
    value = sd->parameters.constraintSolverId;
    return kNoSolver;
  }
  return kNoFault;
}

void logFault(Fault fault, unsigned position, int value) {
  switch (fault) {
    case kNoRowStore:
      Zy::LogError("QeldsStep: Partition %u has no row store and is not solved.\n", position);
      break;
    case kNoFrame:
      Zy::LogError("QeldsStep: Partition %u has no solver frame and is not solved.\n", position);
      break;
    case kNoPool:
      Zy::LogError("QeldsStep: Partition %u has no solver memory pool and is not solved.\n", position);
      break;
    case kNoLCPFunction:
      Zy::LogError("QeldsStep: Partition %u has no LCP function %d and is not solved.\n", position, value);
      break;
    case kNoSolver:
      Zy::LogError("QeldsStep: Partition %u has no constraint solver %d and is not solved.\n", position, value);
      break;
    case kNoFault:
      break;
  }
}

}  // namespace

bool QeldsUsableTimeStep(double h) { return std::isfinite(h) && h > 0.0 && std::isfinite(1.0 / (h * h)); }

bool QeldsPartitionSolvable(const StepperData* sd) {
  int value = 0;
  return QeldsUsableTimeStep(sd->parameters.h) && faultOf(sd, value) == kNoFault;
}

bool QeldsPartitionSolvableThisStep(StepperData* sd, unsigned position) {
  const double h = sd->parameters.h;
  if (!QeldsUsableTimeStep(h))
    return QelRefuse("QeldsStep", "Partition %u has no usable time step (h = %g) and is not solved.\n", position, h);
  int value = 0;
  const Fault fault = faultOf(sd, value);
  // A changed id counts as news: going from missing solver 7 to missing solver 9 logs again. A
  // slot that recovers stores kNoFault, so the same fault is logged anew if it returns. A bad time
  // step returns earlier and leaves this memory untouched.
  if (fault != sd->reportedFault || value != sd->reportedFaultValue) logFault(fault, position, value);
  sd->reportedFault = fault;
  sd->reportedFaultValue = value;
  return fault == kNoFault;
}

void QeldsClearPartitionResults(QeldsConstraints* rows) {
  // A slot may be unsolvable just because it has no row store.
  if (!rows) return;
  if (rows->rowCount > 0) std::memset(rows->lambda, 0, sizeof(double) * rows->rowCount);
  if (rows->blockCount > 0) std::memset(rows->blockForce, 0, sizeof(double) * 8 * rows->blockCount);
}
