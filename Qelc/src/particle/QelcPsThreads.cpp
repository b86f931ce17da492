// The per-thread buffers of the particle pairs on the pool and the slots that keep those pairs
// out of the narrow phase's own parallel work.
#include "QelCheck.h"
#include "QelMemoryAPI.h"
#include "QelcCoreInternal.h"
#include "QelcFrameThreadPool.h"
#include "QelcPs.h"
#include "QelcPsPairs.h"
#include "QelcPsThreadsInternal.h"

namespace {

bool alwaysThreaded(QelcModelPair*) { return true; }

// Slot 7 of (a, b) and (b, a), written only when it changes. The first call of either pair
// kind after the thread count rose writes it while the other kind's call, or the start-up of a
// further world, may write the (Ps, composite) entry too: under the layer's lock, as every
// registration. Hellos read the table without that lock; the word is stored whole.
void setThreadedSlot(int a, int b, QelcUsesMultithreadingFn fn) {
  QelcCoreLock lock(QelcCoreMutex());
  for (int k = 0; k < 2; ++k) {
    QelcInteractionTableElement* e =
        k == 0 ? QelcInteractionTableGetElementPtr(a, b) : QelcInteractionTableGetElementPtr(b, a);
    if (!e) continue;
    QelcUsesMultithreadingFn* slot = &e->interactions.usesMultithreading;
    if (__atomic_load_n(slot, __ATOMIC_ACQUIRE) != fn) __atomic_store_n(slot, fn, __ATOMIC_RELEASE);
  }
}

QelcContact* newBuffer(int size) {
  return static_cast<QelcContact*>(QelMemoryAPI->create(sizeof(QelcContact) * static_cast<size_t>(size)));
}

}  // namespace

std::unique_lock<std::mutex> QelcPsThreadsEnter(QelcPsThreadState& s, ZyPlatform::ThreadPool*& pool) {
  std::unique_lock<std::mutex> guard(s.lock);
  pool = QelcFrameThreadPool ? QelcFrameThreadPool() : nullptr;
  const int threads = pool ? pool->getThreadCount() : 1;
  if (uint64_t(threads) != s.threadCount) QelcPsThreadsUpdate(s, threads);
  return guard;
}

bool QelcPsThreadsSetCount(const char* function, QelcPsThreadState& s, int threads) {
  if (threads < 0) return QelRefuse(function, "The thread count %d is negative.\n", threads);
  std::lock_guard<std::mutex> guard(s.lock);
  QelcPsThreadsUpdate(s, threads);
  return true;
}

int QelcPsThreadsRegister(const char* function, QelcPsThreadState& s, int (*registerInteraction)(), int threads) {
  if (threads < 0) return QelRefuse(function, "The thread count %d is negative.\n", threads);
  registerInteraction();
  return QelcPsThreadsSetCount(function, s, threads) ? 1 : 0;
}

void QelcPsThreadsUnregister(QelcPsThreadState& s) {
  std::lock_guard<std::mutex> guard(s.lock);
  QelcPsThreadsRelease(s);
}

void QelcPsThreadsRelease(QelcPsThreadState& s) {
  if (s.threadCount > 1) {
    for (QelcContact* buffer : s.buffers) QelMemoryAPI->destroy(buffer);
    for (QelcTriangleList& list : s.lists) QelMemoryAPI->destroy(list.triangles);
  }
  s.buffers.clear();
  s.counts.clear();
  s.capacities.clear();
  s.lists.clear();
  s.threadCount = 0;
}

bool QelcPsThreadsUpdate(QelcPsThreadState& s, int n) {
  if (uint64_t(n) != s.threadCount) QelcPsThreadsRelease(s);
  if (s.threadCount == 0) {
    s.threadCount = uint64_t(n);
    if (n > 1) {
      s.buffers.resize(size_t(n));
      s.counts.resize(size_t(n));
      s.capacities.resize(size_t(n));
      if (s.withLists) s.lists.resize(size_t(n));
      bool made = s.buffers.size() == size_t(n) && s.counts.size() == size_t(n) && s.capacities.size() == size_t(n) &&
                  (!s.withLists || s.lists.size() == size_t(n));
      for (int k = 0; made && k < n; ++k) {
        s.buffers[k] = newBuffer(s.contactSize);
        s.capacities[k] = s.contactSize;
        s.counts[k] = 0;
        made = s.buffers[k] != nullptr;
        if (made && s.withLists) {
          QelcTriangleList& list = s.lists[k];
          QelcTriangleListInit(&list);
          auto* triangles = static_cast<QelcUserTriangle*>(
              QelMemoryAPI->create(sizeof(QelcUserTriangle) * static_cast<size_t>(s.triangleSize)));
          list.triangles = triangles;
          list.capacity = triangles ? uint32_t(s.triangleSize) : 0u;
          made = triangles != nullptr;
        }
      }
      if (!made) {
        Zy::LogError(
            "%s: The per-thread buffers for %d threads could not be had; the cells run on the calling "
            "thread.\n",
            s.name, n);
        QelcPsThreadsRelease(s);
        return false;
      }
    }
  }
  if (s.threadCount >= 2) {
    setThreadedSlot(QelcPsGetTypeId(), s.shapeTypeId(), alwaysThreaded);
    setThreadedSlot(QelcPsGetTypeId(), kQelcGeometryComposite, QelcPsCompositePairUsesMultiThreading);
  }
  return true;
}

bool QelcPsThreadsGrow(QelcPsThreadState& s, uint64_t units, int size) {
  for (uint64_t k = 0; k < units; ++k) {
    if (s.capacities[k] >= size) continue;
    void* grown = QelMemoryAPI->resize(s.buffers[k], sizeof(QelcContact) * static_cast<size_t>(size));
    if (!grown) {
      Zy::LogError(
          "%s: A per-thread contact buffer of %d contacts could not be had; the cells run on the calling "
          "thread.\n",
          s.name, size);
      QelcPsThreadsRelease(s);
      return false;
    }
    s.buffers[k] = static_cast<QelcContact*>(grown);
    s.capacities[k] = size;
  }
  return true;
}
