// The per-thread point and segment of the sphere and capsule pairs and their collector: made once
// per thread, recorded once, reused and resized in place.
#include <gtest/gtest.h>

#include <thread>

#include "CnvPolyhedron.h"
#include "CnvScratchPolyhedra.h"

namespace {

// What one thread sees on two calls of each accessor.
struct ThreadScratch {
  CnvPolyhedron* point[2];
  CnvPolyhedron* segment[2];
  int recordedAfterFirst;
  int recordedAfterSecond;
};

ThreadScratch useOnNewThread() {
  ThreadScratch s{};
  std::thread([&s] {
    s.point[0] = CnvThreadPointPolyhedron();
    s.segment[0] = CnvThreadSegmentPolyhedron(0.5);
    s.recordedAfterFirst = CnvScratchPolyhedronGC().count();
    s.point[1] = CnvThreadPointPolyhedron();
    s.segment[1] = CnvThreadSegmentPolyhedron(2.0);
    s.recordedAfterSecond = CnvScratchPolyhedronGC().count();
  }).join();
  return s;
}

}  // namespace

// A thread's first calls make one point and one segment and record both; its later calls make
// nothing; another thread gets its own pair.
TEST(CnvScratchPolyhedraTest, EachThreadMakesAndRecordsItsOwnPointAndSegmentOnce) {
  const int before = CnvScratchPolyhedronGC().count();
  const ThreadScratch one = useOnNewThread();
  EXPECT_EQ(one.recordedAfterFirst, before + 2);
  EXPECT_EQ(one.recordedAfterSecond, before + 2);
  EXPECT_EQ(one.point[0], one.point[1]);
  EXPECT_EQ(one.segment[0], one.segment[1]);
  const ThreadScratch two = useOnNewThread();
  EXPECT_EQ(two.recordedAfterFirst, before + 4);
  EXPECT_NE(two.point[0], one.point[0]);
  EXPECT_NE(two.segment[0], one.segment[0]);
  // The polyhedra outlive their threads: the collector frees them at exit.
  ASSERT_EQ(one.point[0]->vertexCount, 1);
  EXPECT_EQ(one.point[0]->facetCount, 0);
  EXPECT_EQ(one.point[0]->vertices[0].position.x, 0.0);
  EXPECT_EQ(one.point[0]->vertices[0].position.y, 0.0);
  EXPECT_EQ(one.point[0]->vertices[0].position.z, 0.0);
}

// The segment follows the half length of every call, in place.
TEST(CnvScratchPolyhedraTest, TheSegmentTakesEachCallsHalfLength) {
  for (double h : {0.5, 0.0, 3.25}) {
    SCOPED_TRACE(h);
    CnvPolyhedron* s = CnvThreadSegmentPolyhedron(h);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->vertexCount, 2);
    EXPECT_EQ(s->vertices[0].position.z, h);
    EXPECT_EQ(s->vertices[1].position.z, -h);
    EXPECT_EQ(s->vertices[0].neighbours[0], &s->vertices[1]);
  }
}

// The collector holds each polyhedron once, whoever inserts it.
TEST(CnvScratchPolyhedraTest, TheCollectorHoldsEachPolyhedronOnce) {
  PolyhedronGC collector;
  CnvPolyhedron* p = cnvCreatePoint(nullptr);
  collector.insert(p);
  std::thread([&] { collector.insert(p); }).join();
  collector.insert(nullptr);
  EXPECT_EQ(collector.count(), 1);
}
