#include "QeldsConstraintFrames.h"

#include <ZyFoundation/ZyLog.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <new>

#include "PointForceCoupling.h"
#include "QelCheck.h"
#include "QelChunk.h"
#include "QelMemoryPool.h"
#include "QeldsConstraints.h"
#include "QeldsFrameThreadPool.h"
#include "QeldsParameters.h"
#include "SchurComplementCouplingEigen.h"
#include "SchurComplementCouplingStd.h"
#include "StepperData.h"

QeldsConstraintFrames::QeldsConstraintFrames(QelMemoryAPIStruct* memApi, int type_) : memoryAPI(memApi), type(type_) {}

QeldsConstraintFrames::~QeldsConstraintFrames() = default;

void QeldsConstraintFrames::growStepperLists() {
  auto grow = [this](std::vector<StepperData*>& list, int count) {
    while (static_cast<int>(list.size()) < count) {
      StepperData* sd = createStepperData(memoryAPI);
      if (!sd) return;  // the caller sees the short list
      list.push_back(sd);
    }
  };
  grow(primaryList, primaryCount);
  grow(secondaryList, secondaryCount);
  partitionList.clear();
}

int QeldsConstraintFrames::getStepperDataMaxIteration() const {
  int n = 1;
  for (int i = 0; i < primaryCount; ++i) n = std::max(n, primaryList[i]->couplingBudget);
  return n;
}

namespace {
// The coupler in a block of the memory table; destroyed by QeldsConstraintFramesDestroy.
template <class Coupler>
QeldsConstraintFrames* createIn(QelMemoryAPIStruct* memApi) {
  static_assert(alignof(Coupler) <= alignof(std::max_align_t), "the memory table's blocks hold the coupler");
  // An allocation failure is the caller's to report: it knows what the coupler was for.
  void* block = memApi->create(sizeof(Coupler));
  return block ? new (block) Coupler(memApi) : nullptr;
}
}  // namespace

QeldsConstraintFrames* QeldsConstraintFramesCreate(QelMemoryAPIStruct* memApi, int type) {
  QEL_REFUSE_IF(type < 0 || type > 2, nullptr, "Type %d is not 0, 1 or 2.\n", type);
  QEL_REFUSE_IF(!memApi, nullptr, "null memory table.\n");
  switch (type) {
    case 1: return createIn<SchurComplementCouplingStd>(memApi);
    case 2: return createIn<SchurComplementCouplingEigen>(memApi);
    default: return createIn<PointForceCoupling>(memApi);
  }
}

// Destroy and reset take a null coupler as nothing to do: a world may have none.
void QeldsConstraintFramesDestroy(QeldsConstraintFrames* frames) {
  if (!frames) return;
  frames->cleanup();
  QelMemoryAPIStruct* memApi = frames->memoryAPI;
  frames->~QeldsConstraintFrames();
  memApi->destroy(frames);
}

void QeldsConstraintFramesReset(QeldsConstraintFrames* frames) {
  if (frames) frames->reset();
}

namespace {

// The slot's context, or null refused in function's name when the slot is not in the slice.
StepperData* slotOf(QeldsConstraintFrames* frames, int slot, const char* function) {
  if (slot < 0 || slot >= frames->partitionCount()) {
    QelRefuse(function, "No partition %d.\n", slot);
    return nullptr;
  }
  return frames->partitionList[slot];
}

// Everything the slice arrays must hold before anything changes; false refused in the caller's name.
bool sliceIsValid(const char* function, int first, int last, const int* nConstraints, const int* nBodies,
                  const int* nRows, _QeldsBody** bodyArray, const int* bodyOffset, const int* order, int nSecondary,
                  const uint8_t* noAddedMass) {
  if (first < 0 || last < first) return QelRefuse(function, "Slice %d..%d is not a range of partitions.\n", first, last);
  const int n = last - first;
  if (nSecondary < 0 || nSecondary > n)
    return QelRefuse(function, "%d secondary partitions do not fit a slice of %d.\n", nSecondary, n);
  if (n == 0) return true;
  if (!nConstraints || !nBodies || !nRows || !bodyOffset || !noAddedMass)
    return QelRefuse(function, "A per-partition count array is null.\n");
  for (int i = 0; i < n; ++i) {
    const int p = order ? order[first + i] : first + i;
    if (p < 0) return QelRefuse(function, "Slot %d names partition %d.\n", i, p);
    if (nConstraints[p] < 0 || nBodies[p] < 0 || nRows[p] < 0 || bodyOffset[p] < 0)
      return QelRefuse(function, "Partition %d has a negative count or body offset.\n", p);
    if (nBodies[p] > 0 && !bodyArray) return QelRefuse(function, "Body array is null.\n");
  }
  return true;
}

// The pool of one step: at least 256 bytes per row and one more row, grown by what the last step
// had to take from the heap; it never shrinks.
void layPool(StepperData* sd, int nRows) {
  QeldsParameters& params = sd->parameters;
  const uint64_t size = std::max<uint64_t>(256u * (static_cast<uint64_t>(nRows) + 1u),
                                           params.poolSize + params.heapBytesNeeded);
  params.heapBytesNeeded = 0;
  void* buffer = QelChunkGetMem(&sd->chunk, size);
  if (!buffer) Zy::LogError("QeldsConstraintFramesResizeIfNeeded: Cannot allocate a pool of %llu bytes.\n",
                            static_cast<unsigned long long>(size));
  params.poolBuffer = buffer;
  params.poolSize = buffer ? size : 0;
  // Without a buffer every request of the step comes from the heap and the next step asks again.
  if (params.memoryPool) params.memoryPool->init(buffer, buffer ? size : 0);
}

// A slot serves a different partition at every step (the slice orders them by rows) and a
// resize reallocates and clears all of the store: what falls short grows by half at least, and
// what fits is kept, so that a pile whose partitions grow step by step resizes a few times only.
// Stores past a million entries grow to what is needed only, far from what the store can index.
int grown(int capacity, int needed) {
  if (needed <= capacity) return capacity;
  if (capacity > (1 << 20)) return needed;
  return std::max(needed, capacity + capacity / 2);
}

}  // namespace

void QeldsConstraintFramesResizeIfNeeded(QeldsConstraintFrames* frames, int first, int last, const int* nConstraints,
                                         const int* nBodies, const int* nRows, _QeldsBody** bodyArray,
                                         const int* bodyOffset, const int* order, int nSecondary,
                                         const uint8_t* noAddedMass, int pivotMonitoring, const int* sliceKey) {
  QEL_REFUSE_NULL(frames, , "Frames");
  if (!sliceIsValid(__func__, first, last, nConstraints, nBodies, nRows, bodyArray, bodyOffset, order, nSecondary,
                    noAddedMass))
    return;
  const int n = last - first;
  frames->secondaryCount = nSecondary;
  frames->primaryCount = n - nSecondary;
  frames->resize();
  if (static_cast<int>(frames->primaryList.size()) < frames->primaryCount ||
      static_cast<int>(frames->secondaryList.size()) < frames->secondaryCount) {
    Zy::LogError("QeldsConstraintFramesResizeIfNeeded: Cannot create the solver contexts of %d partitions.\n", n);
    frames->primaryCount = frames->secondaryCount = 0;
    frames->partitionList.clear();
    return;
  }
  for (int i = 0; i < n; ++i) {
    const int p = order ? order[first + i] : first + i;
    StepperData* sd =
        i < frames->primaryCount ? frames->primaryList[i] : frames->secondaryList[i - frames->primaryCount];
    frames->partitionList.push_back(sd);
    sd->acquire(frames->memoryAPI);
    layPool(sd, nRows[p]);
    if (QeldsConstraints* rows = sd->constraints()) {
      if (rows->bodyCapacity < nBodies[p] || rows->constraintCapacity < nConstraints[p] ||
          rows->rowCapacity < nRows[p])
        QeldsConstraintsResize(rows, grown(rows->constraintCapacity, nConstraints[p]),
                               grown(rows->bodyCapacity, nBodies[p]), grown(rows->rowCapacity, nRows[p]));
      if (pivotMonitoring) QeldsConstraintsPivotMonitoringInit(rows);
    }
    sd->bodyCount = nBodies[p];
    sd->bodies = bodyArray ? bodyArray + bodyOffset[p] : nullptr;
    sd->noAddedMass = noAddedMass[p];
    sd->sliceKey = sliceKey ? sliceKey[p] : INT_MAX;
  }
}

int QeldsConstraintFramesGetThreaded(QeldsConstraintFrames* frames) {
  QEL_REFUSE_NULL(frames, 0, "Frames");
  return frames->threaded;
}

int QeldsConstraintFramesSetThreaded(QeldsConstraintFrames* frames, int threaded) {
  QEL_REFUSE_NULL(frames, 0, "Frames");
  const int previous = frames->threaded;
  frames->threaded = threaded;
  return previous;
}

double QeldsConstraintFramesGetCouplingTolerance(QeldsConstraintFrames* frames) {
  QEL_REFUSE_NULL(frames, 0.0, "Frames");
  return frames->couplingTolerance;
}

double QeldsConstraintFramesSetCouplingTolerance(QeldsConstraintFrames* frames, double tolerance) {
  QEL_REFUSE_NULL(frames, 0.0, "Frames");
  const double previous = frames->couplingTolerance;
  if (QeldsAcceptSetting(__func__, "coupling tolerance", QeldsNonNegativeFault(tolerance)))
    frames->couplingTolerance = tolerance;
  return previous;
}

double* QeldsConstraintFramesGetTimings(QeldsConstraintFrames* frames) {
  QEL_REFUSE_NULL(frames, nullptr, "Frames");
  return frames->timings;
}

// Slots exist only while a slice is prepared.
void QeldsConstraintFramesSetFrameCouplingIterations(QeldsConstraintFrames* frames, int slot, int n) {
  QEL_REFUSE_NULL(frames, , "Frames");
  if (!QeldsAcceptSetting(__func__, "coupling iteration limit", QeldsCountFault(n))) return;
  if (StepperData* sd = slotOf(frames, slot, __func__)) sd->couplingBudget = n;
}

namespace {
// What pick reads of the slot's context; null, refused in function's name, for a null coupler or
// a slot outside the slice.
template <class Pick>
auto fromSlot(QeldsConstraintFrames* frames, int slot, const char* function, Pick pick) -> decltype(pick(nullptr)) {
  if (!frames) {
    QelRefuse(function, "Frames is null.\n");
    return nullptr;
  }
  StepperData* sd = slotOf(frames, slot, function);
  return sd ? pick(sd) : nullptr;
}
}  // namespace

QeldsConstraints* QeldsConstraintFramesGetConstraints(QeldsConstraintFrames* frames, int slot) {
  return fromSlot(frames, slot, __func__, [](StepperData* sd) { return sd->constraints(); });
}

QeldsParameters* QeldsConstraintFramesGetParameters(QeldsConstraintFrames* frames, int slot) {
  return fromSlot(frames, slot, __func__, [](StepperData* sd) { return &sd->parameters; });
}

QeldsFrame* QeldsConstraintFramesGetQeldsFrame(QeldsConstraintFrames* frames, int slot) {
  return fromSlot(frames, slot, __func__, [](StepperData* sd) { return sd->frame(); });
}

QelChunk* QeldsConstraintFramesGetMemoryPool(QeldsConstraintFrames* frames, int slot) {
  return fromSlot(frames, slot, __func__, [](StepperData* sd) { return &sd->chunk; });
}

int QeldsConstraintFramesGetStepCount(QeldsConstraintFrames* frames) {
  QEL_REFUSE_NULL(frames, 0, "Frames");
  return frames->stepCount;
}

void QeldsConstraintFramesPrintMemoryUsage(QeldsConstraintFrames* frames) {
  QEL_REFUSE_NULL(frames, , "Frames");
  for (int i = 0; i < frames->partitionCount(); ++i) {
    const QeldsConstraints* rows = frames->partitionList[i]->constraints();
    Zy::LogDebug("Frame %d: partCount=%d, constraintCount=%d, maxRows=%d\n", i, rows ? rows->bodyCapacity : 0,
                 rows ? rows->constraintCapacity : 0, rows ? rows->rowCapacity : 0);
  }
}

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

void QeldsConstraintFramesSetStepFunc(QeldsConstraintFrames* frames, QeldsStepFunc fn) {
  QEL_REFUSE_NULL(frames, , "Frames");
  frames->stepFunction = fn;
}

namespace {
// Whether the packed slice holds enough rows and bodies for the pool (see kQeldsPoolMinimumWork).
bool worthThePool(const QeldsConstraintFrames* frames) {
  int work = 0;
  for (const StepperData* sd : frames->partitionList) {
    const QeldsConstraints* rows = sd->constraints();
    work += sd->bodyCount + (rows ? rows->rowCount : 0);
    if (work >= kQeldsPoolMinimumWork) return true;
  }
  return false;
}
}  // namespace

int QeldsStep(QeldsConstraintFrames* frames, int finalSlice) {
  QEL_REFUSE_NULL(frames, 0, "Frames");
  if (finalSlice) {
    ++frames->stepCount;
    if (!frames->unthreadedLogged) {
      frames->unthreadedLogged = 1;
      if (frames->threaded <= 0) Zy::LogDebug("QeldsStep: Not using threaded version.\n");
    }
  }
  const bool threaded = frames->threaded > 0 && frames->primaryCount > 1;
  if (frames->stepFunction) return frames->stepFunction(frames, threaded);
  return frames->work(threaded && worthThePool(frames));
}
