/*
 * Creates, completes and destroys the solver context of a partition slot. The slot keeps its own
 * frame and pool pointers beside those in its parameters, because a settings block copied over the
 * parameters replaces them; the accessors read the kept frame.
 */
#include "StepperData.h"

#include <ZyFoundation/ZyLog.h>

#include <new>

#include "QelCheck.h"
#include "QeldsConstraints.h"
#include "QeldsFrame.h"

namespace {
// The chunk starts tiny and self-growing: the first resize sizes it from the partition's rows.
constexpr uint64_t kInitialPoolBytes = 10;
constexpr int kPoolAlignment = 16;
}  // namespace

StepperData::StepperData() { QelChunkInit(&chunk); }

WorldStepper* StepperData::model() const { return mFrame ? &mFrame->stepper : nullptr; }

LCPMatrix* StepperData::linear_solver() const { return mFrame ? &mFrame->matrix : nullptr; }

constraint_solver* StepperData::ct_solver() const {
  return mFrame ? mFrame->solver(parameters.constraintSolverId) : nullptr;
}

lcp_fn StepperData::lcp_solver() const { return mFrame ? mFrame->lcpFunction(parameters.lcp.functionIndex) : nullptr; }

void StepperData::restoreOwned() {
  parameters.frame = mFrame;
  parameters.memoryPool = mPool;
}

bool StepperData::acquire(QelMemoryAPIStruct* memApi) {
  if (!mRows) mRows = QeldsConstraintsCreate(memApi);
  // Must precede QeldsFrameCreate, which fills null pointers only: a copied block's null would
  // otherwise get a second frame and the first would leak.
  restoreOwned();
  if (!mFrame || !mPool) {
    // The result is not needed: whichever half succeeded is kept, and solvable() gives the
    // verdict.
    QeldsFrameCreate(&parameters);
    mFrame = parameters.frame;
    mPool = parameters.memoryPool;
  }
  return solvable();
}

bool StepperData::solvable() const { return mRows && mFrame && mPool; }

StepperData* createStepperData(QelMemoryAPIStruct* memApi) {
  QEL_REFUSE_NULL(memApi, nullptr, "Memory table");
  auto* sd = new (std::nothrow) StepperData();
  if (!sd) {
    Zy::LogError("createStepperData: Cannot allocate %zu bytes for a partition slot.\n", sizeof(StepperData));
    return nullptr;
  }
  sd->acquire(memApi);
  QelChunkSetAuto(&sd->chunk, kInitialPoolBytes, kPoolAlignment);
  sd->parameters.poolSize = kInitialPoolBytes;
  sd->parameters.heapBytesNeeded = 0;
  return sd;
}

void deleteStepperData(StepperData* sd, QelMemoryAPIStruct*) {
  if (!sd) return;
  // QeldsFrameDestroy works from the parameters, so they must name the slot's own frame and pool
  // again.
  sd->restoreOwned();
  QeldsFrameDestroy(&sd->parameters);
  if (sd->constraints()) QeldsConstraintsDestroy(sd->constraints());
  QelChunkDestroy(&sd->chunk);
  delete sd;
}
