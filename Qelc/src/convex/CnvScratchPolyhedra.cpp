#include "CnvScratchPolyhedra.h"

#include "CnvPolyhedron.h"

PolyhedronGC::~PolyhedronGC() {
  for (CnvPolyhedron* p : mHeld) cnvFreeHull(p);
}

void PolyhedronGC::insert(CnvPolyhedron* polyhedron) {
  if (!polyhedron) return;
  ZyPlatform::MutexLock lock(mMutex);
  mHeld.insert(polyhedron);
}

int PolyhedronGC::count() {
  ZyPlatform::MutexLock lock(mMutex);
  return static_cast<int>(mHeld.size());
}

CnvPolyhedron* PolyhedronGC::pointIn(CnvPolyhedron*& slot) {
  if (!slot) {
    slot = cnvCreatePoint(nullptr);
    insert(slot);
  }
  return slot;
}

CnvPolyhedron* PolyhedronGC::segmentIn(CnvPolyhedron*& slot, double halfLength) {
  if (!slot) {
    slot = cnvCreateLineSegment(1.0);
    insert(slot);
  }
  return slot ? modifyLineSegment(slot, halfLength) : nullptr;
}

PolyhedronGC& CnvScratchPolyhedronGC() {
  // Built on first use and destroyed after every thread_local of the main thread that used it,
  // since those were made after it.
  static PolyhedronGC collector;
  return collector;
}

namespace {
// Not owned by the thread: the collector frees them at exit, so a pointer stays valid after its
// thread ends (a pair's warm start may still hold it).
thread_local CnvPolyhedron* tPoint = nullptr;
thread_local CnvPolyhedron* tSegment = nullptr;
}  // namespace

CnvPolyhedron* CnvThreadPointPolyhedron() { return CnvScratchPolyhedronGC().pointIn(tPoint); }

CnvPolyhedron* CnvThreadSegmentPolyhedron(double halfLength) {
  return CnvScratchPolyhedronGC().segmentIn(tSegment, halfLength);
}
