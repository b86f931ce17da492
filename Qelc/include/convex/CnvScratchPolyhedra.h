#pragma once
// The scratch polyhedra through which a sphere and a capsule reach the convex machinery: each
// thread owns one point (the origin) and one segment, made on the thread's first use and reused by
// every later call on that thread, so that the pairs allocate nothing once warmed up. A thread that
// ends does not free them: the collector below records every one made and frees them at process
// exit.
#include <set>

#include "ZyPlatform/Mutex.h"

struct CnvPolyhedron;

// The set of scratch polyhedra made by any thread; inserting locks its mutex, the destructor (at
// process exit) frees what it holds.
class PolyhedronGC {
 public:
  PolyhedronGC() = default;
  PolyhedronGC(const PolyhedronGC&) = delete;
  PolyhedronGC& operator=(const PolyhedronGC&) = delete;
  ~PolyhedronGC();

  // Records polyhedron (null and one already held are ignored).
  void insert(CnvPolyhedron* polyhedron);
  // Polyhedra held.
  int count();
  // The point at the origin in slot (a thread's own), made and recorded here when slot is null;
  // null only when memory ran out.
  CnvPolyhedron* pointIn(CnvPolyhedron*& slot);
  // The segment in slot, made (half length 1) and recorded here when slot is null, then set to
  // halfLength in place; null when memory ran out or halfLength is refused.
  CnvPolyhedron* segmentIn(CnvPolyhedron*& slot, double halfLength);

 private:
  ZyPlatform::Mutex mMutex;
  std::set<CnvPolyhedron*> mHeld;
};

// The convex unit's collector.
PolyhedronGC& CnvScratchPolyhedronGC();

// This thread's point at the origin (one vertex, no links), made and recorded on first use; null
// only when memory ran out.
CnvPolyhedron* CnvThreadPointPolyhedron();
// This thread's segment from (0, 0, halfLength) to (0, 0, -halfLength), made on first use and set
// to halfLength in place on every call; null when memory ran out or halfLength is refused (not
// finite).
CnvPolyhedron* CnvThreadSegmentPolyhedron(double halfLength);
