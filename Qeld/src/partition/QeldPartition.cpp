/*
 * Keeps the partitioner's settings valid and manages the arrays that hold its output. Integer
 * settings go through one helper that checks a trial copy of the whole block before storing, while
 * function pointers are stored unchecked. The output starts zeroed, grows in three groups
 * (partitions, bodies, constraints), each with its own capacity, and remembers the memory table it
 * was grown with. Initialise an output before its first resize, because growth relies on the
 * zeroed pointers and capacities.
 */
#include "QeldPartition.h"

#include <ZyFoundation/ZyLog.h>

#include <cstring>
#include <iterator>

#include "QelCheck.h"
#include "QeldAutoDisable.h"
#include "QeldsParameters.h"


namespace {

// The caller's pointer is replaced only after the resize succeeded, so on failure it still refers
// to the old block, which the output goes on owning.
bool growArray(void** array, size_t elementBytes, int count, QelMemoryAPIStruct* memApi) {
  void* grown = memApi->resize(*array, elementBytes * static_cast<size_t>(count));
  if (!grown) return false;
  *array = grown;
  return true;
}

template <class T>
bool grow(T** array, int count, QelMemoryAPIStruct* memApi) {
  return growArray(reinterpret_cast<void**>(array), sizeof(T), count, memApi);
}

// The chain stops at the first failure, leaving earlier arrays longer than later ones. Since the
// capacity is then not raised, the next larger request resizes the whole group again. An array
// added here must also go into the list in QeldPartitionOutputDestroy.
bool growPartitions(QeldPartitionOutput* out, int n, QelMemoryAPIStruct* m) {
  return grow(&out->firstConstraint, n, m) && grow(&out->constraintCount, n, m) && grow(&out->rows, n, m) &&
         grow(&out->order, n, m) && grow(&out->key, n, m) && grow(&out->partitionCouplingCount, n, m) &&
         grow(&out->firstBody, n, m) && grow(&out->secondary, n, m) && grow(&out->bodyCount, n, m) &&
         grow(&out->movingBoundary, n, m) && grow(&out->couplingIterations, n, m) &&
         grow(&out->integrationState, n, m) && grow(&out->noAddedMass, n, m);
}

bool growBodies(QeldPartitionOutput* out, int n, QelMemoryAPIStruct* m) {
  return grow(&out->bodies, n, m) && grow(&out->solverBodies, n, m) &&
         grow(&out->indexEntries, n, m) &&
         grow(&out->touchedBodies, n, m) && grow(&out->queue, n, m);
}

bool growConstraints(QeldPartitionOutput* out, int n, QelMemoryAPIStruct* m) {
  return grow(&out->constraints, n, m) && grow(&out->couplingConstraints, n, m);
}

// Stores value in field when the block with it passes the check, refused in function's name.
bool put(QeldPartitionParameters* params, const char* function, int32_t QeldPartitionParameters::*field, int value) {
  // The trial copy means the live block never holds a refused value. The check sees the whole
  // block, so a bad size or depth written directly into it also makes changes to other fields
  // fail.
  QeldPartitionParameters candidate = *params;
  candidate.*field = value;
  if (!QeldPartitionParametersCheck(&candidate, function)) return false;
  params->*field = value;
  return true;
}

}  // namespace

bool QeldPartitionParametersCheck(const QeldPartitionParameters* params, const char* function) {
  QEL_REFUSE_NULL(params, false, "Parameters");
  const QeldsSettingFault settings[] = {
      // Every grouping mode has a meaning (1 sorts, others keep list order) and any non-zero
      // auto-disable switch is on: neither is refused.
      {"secondary partition size", QeldsSizeFault(params->secondaryMaxSize)},
      {"cross-grouping depth", QeldsCountFault(params->crossGroupingDepth)},
  };
  return QeldsAcceptSettings(function, settings, std::size(settings));
}

// Writes the fields directly, without the check. Run it before the setters on a fresh block, since
// they validate fields they do not change.
void QeldPartitionParametersSetDefault(QeldPartitionParameters* params) {
  QEL_REFUSE_NULL(params, , "Parameters");
  params->groupingMode = 1;
  params->autoDisable = 1;
  params->secondaryMaxSize = 10;
  params->couplingFlag = 0;
  params->partitioner = QeldPartitionerExp;
  params->endCallback = QeldAutoDisableLastPartition;
  params->crossGroupingDepth = 0;
}

void QeldPartitionParametersSetGroupingMode(QeldPartitionParameters* params, int mode) {
  QEL_REFUSE_NULL(params, , "Parameters");
  put(params, __func__, &QeldPartitionParameters::groupingMode, mode);
}
int QeldPartitionParametersGetGroupingMode(const QeldPartitionParameters* params) {
  QEL_REFUSE_NULL(params, 0, "Parameters");
  return params->groupingMode;
}

QeldPartitionEndFn QeldPartitionParametersSetAutoDisable(QeldPartitionParameters* params, int on) {
  QEL_REFUSE_NULL(params, nullptr, "Parameters");
  // An accepted switch overwrites the end callback, including one installed by
  // QeldPartitionParametersSetEndCallback, so a custom callback has to be set after this call.
  // When the value is refused, the callback in place stays and is returned.
  if (put(params, __func__, &QeldPartitionParameters::autoDisable, on))
    params->endCallback = on ? QeldAutoDisableLastPartition : nullptr;
  return params->endCallback;
}
int QeldPartitionParametersGetAutoDisable(const QeldPartitionParameters* params) {
  QEL_REFUSE_NULL(params, 0, "Parameters");
  return params->autoDisable;
}

void QeldPartitionParametersSetPartitioner(QeldPartitionParameters* params, QeldPartitionerFn fn) {
  QEL_REFUSE_NULL(params, , "Parameters");
  params->partitioner = fn;
}
QeldPartitionerFn QeldPartitionParametersGetPartitioner(const QeldPartitionParameters* params) {
  QEL_REFUSE_NULL(params, nullptr, "Parameters");
  return params->partitioner;
}

void QeldPartitionParametersSetEndCallback(QeldPartitionParameters* params, QeldPartitionEndFn fn) {
  QEL_REFUSE_NULL(params, , "Parameters");
  // The auto-disable switch is left as it was, so its getter does not tell which callback is
  // installed.
  params->endCallback = fn;
}
QeldPartitionEndFn QeldPartitionParametersGetEndCallback(const QeldPartitionParameters* params) {
  QEL_REFUSE_NULL(params, nullptr, "Parameters");
  return params->endCallback;
}

int QeldPartitionParametersSetCrossGroupingDepth(QeldPartitionParameters* params, int depth) {
  QEL_REFUSE_NULL(params, 0, "Parameters");
  // Read before the store: the caller gets the old depth whether or not the new one was accepted,
  // and must use the getter to find out.
  const int previous = params->crossGroupingDepth;
  put(params, __func__, &QeldPartitionParameters::crossGroupingDepth, depth);
  return previous;
}
int QeldPartitionParametersGetCrossGroupingDepth(const QeldPartitionParameters* params) {
  QEL_REFUSE_NULL(params, 0, "Parameters");
  return params->crossGroupingDepth;
}

void QeldPartitionParametersSetSecondaryMaxSize(QeldPartitionParameters* params, int size) {
  QEL_REFUSE_NULL(params, , "Parameters");
  put(params, __func__, &QeldPartitionParameters::secondaryMaxSize, size);
}
int QeldPartitionParametersGetSecondaryMaxSize(const QeldPartitionParameters* params) {
  QEL_REFUSE_NULL(params, 0, "Parameters");
  return params->secondaryMaxSize;
}

void QeldPartitionOutputInit(QeldPartitionOutput* out) {
  QEL_REFUSE_NULL(out, , "Output");
  // Forgets the arrays without releasing them, so an output that owns memory goes through
  // QeldPartitionOutputDestroy instead.
  std::memset(out, 0, sizeof *out);
}

// Capacities only grow, and each group is judged alone: with room for 8 partitions and 64 bodies,
// a request for 4 and 100 resizes just the body arrays, to 100. Failure is logged, not returned;
// the capacities show what was obtained.
void QeldPartitionOutputResize(QeldPartitionOutput* out, int partitions, int bodies, int constraints,
                               QelMemoryAPIStruct* memApi) {
  QEL_REFUSE_NULL(out, , "Output");
  QEL_REFUSE_IF(partitions < 0 || bodies < 0 || constraints < 0, , "Sizes %d, %d, %d must not be negative.\n",
                partitions, bodies, constraints);
  // Remembered for later calls, which may then pass null. Existing arrays are resized through the
  // new table, so it must be able to handle blocks from the previous one.
  if (memApi) out->memoryAPI = memApi;
  QelMemoryAPIStruct* m = out->memoryAPI;
  QEL_REFUSE_IF(!m, , "No memory table.\n");
  // A group whose growth failed keeps its old capacity; the arrays grown so far stay valid.
  if (partitions > out->partitionCapacity) {
    if (growPartitions(out, partitions, m))
      out->partitionCapacity = partitions;
    else
      Zy::LogError("QeldPartitionOutputResize: Cannot grow the partition arrays to %d.\n", partitions);
  }
  if (bodies > out->bodyCapacity) {
    if (growBodies(out, bodies, m))
      out->bodyCapacity = bodies;
    else
      Zy::LogError("QeldPartitionOutputResize: Cannot grow the body arrays to %d.\n", bodies);
  }
  if (constraints > out->constraintCapacity) {
    if (growConstraints(out, constraints, m))
      out->constraintCapacity = constraints;
    else
      Zy::LogError("QeldPartitionOutputResize: Cannot grow the constraint arrays to %d.\n", constraints);
  }
}

void QeldPartitionOutputDestroy(QeldPartitionOutput* out, QelMemoryAPIStruct* memApi) {
  QEL_REFUSE_NULL(out, , "Output");
  QelMemoryAPIStruct* m = memApi ? memApi : out->memoryAPI;
  // An output that was never resized has neither a table nor arrays, so there is nothing to
  // release.
  if (m) {
    void* arrays[] = {out->constraints,    out->couplingConstraints, out->firstConstraint, out->constraintCount,
                      out->rows,           out->order,               out->key,             out->partitionCouplingCount,
                      out->bodies,         out->solverBodies,        out->indexEntries,    out->firstBody,
                      out->secondary,      out->bodyCount,           out->movingBoundary,  out->couplingIterations,
                      out->integrationState, out->noAddedMass,       out->touchedBodies,   out->queue};
    for (void* a : arrays) m->destroy(a);
  }
  // Zeroing the pointers keeps a second destroy from releasing the same blocks twice. The table is
  // forgotten too, so the next resize has to supply one.
  QeldPartitionOutputInit(out);
}

void QeldPartitionOutputClear(QeldPartitionOutput* out) {
  QEL_REFUSE_NULL(out, , "Output");
  // Arrays and capacities stay for reuse; their old contents merely stop counting as partitions.
  out->partitionCount = 0;
}
