// The pair container: one array of pair pointers in four sections around its middle.
#include "QelcModelPairContainer.h"

#include <ZyFoundation/ZyLog.h>

#include "QelCheck.h"
#include "QelMemoryAPI.h"

QelcModelPairContainer* QelcModelPairContainerCreate(int n) {
  QEL_REFUSE_IF(n < 0, nullptr, "The capacity %d is negative.\n", n);
  auto* container = static_cast<QelcModelPairContainer*>(QelMemoryAPI->create(sizeof(QelcModelPairContainer)));
  // One pointer at least, so that an empty container still has an array of its own.
  auto* pairs = container ? static_cast<QelcModelPair**>(
                                QelMemoryAPI->create(sizeof(QelcModelPair*) * static_cast<size_t>(n > 0 ? n : 1)))
                          : nullptr;
  // One test covers both failures, since pairs is also null when the container itself was not had.
  // The container is given back here, or it would leak when only the array fails.
  if (!pairs) {
    QelMemoryAPI->destroy(container);
    Zy::LogError("QelcModelPairContainerCreate: cannot allocate a container of %d pairs.\n", n);
    return nullptr;
  }
  QelcModelPairContainerInit(container, pairs, n);
  return container;
}

// Frees the array before the container that holds its address; the pairs it points to are not
// freed. An array passed to QelcModelPairContainerInit by hand must therefore come from
// QelMemoryAPI if the container ends here.
void QelcModelPairContainerDestroy(QelcModelPairContainer* container) {
  if (!container) return;
  QelMemoryAPI->destroy(container->pairs);
  QelMemoryAPI->destroy(container);
}

// A null array is accepted only with capacity 0. A refused call leaves the container as it was.
void QelcModelPairContainerInit(QelcModelPairContainer* container, QelcModelPair** pairs, int n) {
  QEL_REFUSE_NULL(container, , "Container");
  QEL_REFUSE_IF(n < 0, , "The capacity %d is negative.\n", n);
  QEL_REFUSE_IF(!pairs && n > 0, , "Input is null.\n");
  container->pairs = pairs;
  container->capacity = n;
  // An odd capacity rounds down: 7 gives middle 3, so 3 slots lie below the middle and 4 from it
  // upwards.
  container->middle = n / 2;
  QelcModelPairContainerReset(container);
}

// Empties the sections by moving bounds only; the pointers in the array stay but no longer count.
// With capacity 10 and middle 5, helloStart and stayingEnd become 5, frozenStart and end become
// 10.
void QelcModelPairContainerReset(QelcModelPairContainer* container) {
  QEL_REFUSE_NULL(container, , "Container");
  container->goodbyeCount = 0;
  container->helloStart = container->middle;
  container->stayingEnd = container->middle;
  container->frozenStart = container->capacity;
  container->end = container->capacity;
}

int QelcModelPairContainerGetGoodbyeCount(const QelcModelPairContainer* container) {
  QEL_REFUSE_NULL(container, 0, "Container");
  return container->goodbyeCount;
}

int QelcModelPairContainerGetHelloCount(const QelcModelPairContainer* container) {
  QEL_REFUSE_NULL(container, 0, "Container");
  // The hello section ends at the middle and extends downwards: middle 5 and helloStart 3 mean 2
  // pairs, in slots 3 and 4.
  return container->middle - container->helloStart;
}

int QelcModelPairContainerGetStayingCount(const QelcModelPairContainer* container) {
  QEL_REFUSE_NULL(container, 0, "Container");
  return container->stayingEnd - container->middle;
}

int QelcModelPairContainerGetFrozenCount(const QelcModelPairContainer* container) {
  QEL_REFUSE_NULL(container, 0, "Container");
  return container->end - container->frozenStart;
}

QelcModelPair** QelcModelPairContainerGetGoodbyeArray(QelcModelPairContainer* container, int* count) {
  QEL_REFUSE_NULL(container, nullptr, "Container");
  QEL_REFUSE_NULL(count, nullptr, "Output");
  *count = container->goodbyeCount;
  return container->pairs;
}

QelcModelPair** QelcModelPairContainerGetHelloArray(QelcModelPairContainer* container, int* count) {
  QEL_REFUSE_NULL(container, nullptr, "Container");
  QEL_REFUSE_NULL(count, nullptr, "Output");
  *count = container->middle - container->helloStart;
  // Points into the container's own array, at the lowest hello slot rather than at the middle.
  return container->pairs + container->helloStart;
}

QelcModelPair** QelcModelPairContainerGetStayingArray(QelcModelPairContainer* container, int* count) {
  QEL_REFUSE_NULL(container, nullptr, "Container");
  QEL_REFUSE_NULL(count, nullptr, "Output");
  *count = container->stayingEnd - container->middle;
  return container->pairs + container->middle;
}

QelcModelPair** QelcModelPairContainerGetFrozenArray(QelcModelPairContainer* container, int* count) {
  QEL_REFUSE_NULL(container, nullptr, "Container");
  QEL_REFUSE_NULL(count, nullptr, "Output");
  *count = container->end - container->frozenStart;
  // After a reset this is one past the last slot, so the count must be checked before the pointer
  // is read.
  return container->pairs + container->frozenStart;
}

void QelcModelPairContainerIteratorInit(QelcModelPairContainerIterator* iterator, QelcModelPairContainer* container) {
  QEL_REFUSE_IF(!iterator || !container, , "Iterator or container is null.\n");
  iterator->container = container;
  // One past the last staying pair: with middle 5 and 3 staying pairs the index is 8. It is a
  // copy, so later changes of stayingEnd do not move it.
  iterator->index = container->stayingEnd;
}
