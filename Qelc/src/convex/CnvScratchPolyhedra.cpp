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

CnvPolyhedron* CnvThreadPointPolyhedron() {
  if (!tPoint) {
    PolyhedronGC& collector = CnvScratchPolyhedronGC();
    tPoint = cnvCreatePoint(nullptr);
    collector.insert(tPoint);
  }
  return tPoint;
}

CnvPolyhedron* CnvThreadSegmentPolyhedron(double halfLength) {
  if (!tSegment) {
    PolyhedronGC& collector = CnvScratchPolyhedronGC();
    tSegment = cnvCreateLineSegment(1.0);
    collector.insert(tSegment);
  }
  if (!tSegment) return nullptr;
  return modifyLineSegment(tSegment, halfLength);
}
