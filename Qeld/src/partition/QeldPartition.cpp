#include "QeldPartition.h"

#include <ZyFoundation/ZyLog.h>

#include <cstring>

#include "QelCheck.h"

namespace {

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

}  // namespace

void QeldPartitionParametersSetDefault(QeldPartitionParameters* params) {
  params->groupingMode = 1;
  params->autoDisable = 1;
  params->secondaryMaxSize = 10;
  params->couplingFlag = 0;
  params->partitioner = nullptr;  // installed by the partitioner
  params->endCallback = nullptr;  // installed by sleeping
  params->crossGroupingDepth = 0;
}

void QeldPartitionParametersSetGroupingMode(QeldPartitionParameters* params, int mode) {
  params->groupingMode = mode;
}
int QeldPartitionParametersGetGroupingMode(const QeldPartitionParameters* params) { return params->groupingMode; }

QeldPartitionEndFn QeldPartitionParametersSetAutoDisable(QeldPartitionParameters* params, int on) {
  params->autoDisable = on;
  if (!on) params->endCallback = nullptr;
  return params->endCallback;
}
int QeldPartitionParametersGetAutoDisable(const QeldPartitionParameters* params) { return params->autoDisable; }

void QeldPartitionParametersSetPartitioner(QeldPartitionParameters* params, QeldPartitionerFn fn) {
  params->partitioner = fn;
}
QeldPartitionerFn QeldPartitionParametersGetPartitioner(const QeldPartitionParameters* params) {
  return params->partitioner;
}

void QeldPartitionParametersSetEndCallback(QeldPartitionParameters* params, QeldPartitionEndFn fn) {
  params->endCallback = fn;
}
QeldPartitionEndFn QeldPartitionParametersGetEndCallback(const QeldPartitionParameters* params) {
  return params->endCallback;
}

int QeldPartitionParametersSetCrossGroupingDepth(QeldPartitionParameters* params, int depth) {
  const int previous = params->crossGroupingDepth;
  params->crossGroupingDepth = depth;
  return previous;
}
int QeldPartitionParametersGetCrossGroupingDepth(const QeldPartitionParameters* params) {
  return params->crossGroupingDepth;
}

void QeldPartitionParametersSetSecondaryMaxSize(QeldPartitionParameters* params, int size) {
  params->secondaryMaxSize = size;
}
int QeldPartitionParametersGetSecondaryMaxSize(const QeldPartitionParameters* params) {
  return params->secondaryMaxSize;
}

void QeldPartitionOutputInit(QeldPartitionOutput* out) { std::memset(out, 0, sizeof *out); }

void QeldPartitionOutputResize(QeldPartitionOutput* out, int partitions, int bodies, int constraints,
                               QelMemoryAPIStruct* memApi) {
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
  QelMemoryAPIStruct* m = memApi ? memApi : out->memoryAPI;
  if (m) {
    void* arrays[] = {out->constraints,    out->couplingConstraints, out->firstConstraint, out->constraintCount,
                      out->rows,           out->order,               out->key,             out->partitionCouplingCount,
                      out->bodies,         out->solverBodies,        out->indexEntries,    out->firstBody,
                      out->secondary,      out->bodyCount,           out->movingBoundary,  out->couplingIterations,
                      out->integrationState, out->noAddedMass,       out->touchedBodies,   out->queue};
    for (void* a : arrays) m->destroy(a);
  }
  QeldPartitionOutputInit(out);
}

void QeldPartitionOutputClear(QeldPartitionOutput* out) { out->partitionCount = 0; }
