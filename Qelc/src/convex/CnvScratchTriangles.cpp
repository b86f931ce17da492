/*
 * Keeps one reusable triangle polyhedron per frame-pool thread, so that a triangle test can
 * overwrite its own polyhedron without creating one each time. CreateTriangleArray grows the array
 * to the pool's thread count, and DeleteTriangleArray empties it when the framework's term action
 * runs. CnvScratchTriangleFor picks the slot by the thread index carried in the result, and falls
 * back to a thread_local triangle when that slot is absent. The lookup reads the slots without the
 * mutex, so creating and deleting must not overlap with it.
 */
#include "CnvScratchTriangles.h"

#include <ZyPlatform/Mutex.h>
#include <ZyPlatform/ThreadPool.h>

#include <vector>

#include "QelcContact.h"
#include "QelcFrameThreadPool.h"
#include "QelcIntersectThreadedData.h"

namespace {

// Overwritten by every use; any triangle will do.
CnvPolyhedron* makePlaceholder() {
  // (p1 - p0) x (p2 - p0) is (-1, 0, 0), opposite to n, so the ring runs clockwise about its
  // normal.
  static const double p0[3] = {0.0, 0.0, 0.0}, p1[3] = {0.0, 0.0, 1.0}, p2[3] = {0.0, 1.0, 0.0};
  static const double n[3] = {1.0, 0.0, 0.0};
  return cnvCreateTriangle(p0, p1, p2, n);
}

struct ScratchTriangles {
  ZyPlatform::Mutex mutex;  // held by create and delete
  std::vector<CnvPolyhedron*> slots;
};

ScratchTriangles& scratch() {
  static ScratchTriangles s;
  return s;
}

// A thread beyond the array keeps one triangle for its lifetime.
struct OwnTriangle {
  CnvPolyhedron* triangle = nullptr;
  ~OwnTriangle() { cnvDeleteTriangle(triangle); }
};

int frameThreadCount() {
  ZyPlatform::ThreadPool* pool = QelcFrameThreadPool ? QelcFrameThreadPool() : nullptr;
  const int n = pool ? pool->getThreadCount() : 1;
  return n > 1 ? n : 1;
}

}  // namespace

void CreateTriangleArray() {
  const int n = frameThreadCount();
  ScratchTriangles& s = scratch();
  ZyPlatform::MutexLock lock(s.mutex);
  const int have = static_cast<int>(s.slots.size());
  // The array does not shrink here: with 4 slots and a pool of 2 threads, all 4 stay, and existing
  // triangles keep their index.
  if (n <= have) return;
  s.slots.resize(static_cast<size_t>(n), nullptr);
  for (int i = have; i < n; ++i) s.slots[static_cast<size_t>(i)] = makePlaceholder();
}

void DeleteTriangleArray() {
  ScratchTriangles& s = scratch();
  ZyPlatform::MutexLock lock(s.mutex);
  for (CnvPolyhedron*& t : s.slots) {
    if (t) cnvDeleteTriangle(t);
    t = nullptr;
  }
  s.slots.clear();
}

void QelcConvexMeshTriangleListTermAction(QelcFramework*) { DeleteTriangleArray(); }

int CnvScratchTriangleCount() {
  ScratchTriangles& s = scratch();
  ZyPlatform::MutexLock lock(s.mutex);
  return static_cast<int>(s.slots.size());
}

CnvPolyhedron* CnvScratchTriangleFor(const QelcIntersectResult* result) {
  const int index = result && result->threadedData ? result->threadedData->threadIndex : 0;
  const std::vector<CnvPolyhedron*>& slots = scratch().slots;
  if (index >= 0 && static_cast<size_t>(index) < slots.size() && slots[static_cast<size_t>(index)])
    return slots[static_cast<size_t>(index)];
  thread_local OwnTriangle own;
  if (!own.triangle) own.triangle = makePlaceholder();
  return own.triangle;
}
