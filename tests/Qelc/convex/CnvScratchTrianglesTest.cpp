// The per-thread scratch triangles: one slot per thread of the frame's pool, kept across a
// second creation and across a pool that grows, empty after the term action, and a thread index
// outside the array answered with the calling thread's own triangle.
#include "CnvScratchTriangles.h"

#include <Zy/ZyFrame>
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "QelcContact.h"
#include "QelcIntersectThreadedData.h"

namespace {

class CnvScratchTrianglesTest : public ::testing::Test {
 protected:
  void SetUp() override { DeleteTriangleArray(); }
  void TearDown() override {
    DeleteTriangleArray();
    Zy::ZyFrame::release();
  }

  // The triangle a result carrying thread index i gets.
  CnvPolyhedron* forThread(int i) {
    QelcIntersectThreadedData data{};
    data.threadIndex = i;
    QelcIntersectResult result;
    result.threadedData = &data;
    return CnvScratchTriangleFor(&result);
  }
};

}  // namespace

TEST_F(CnvScratchTrianglesTest, WithoutAFrameOneSlotServesTheResultsWithoutThreadedData) {
  CreateTriangleArray();
  ASSERT_EQ(CnvScratchTriangleCount(), 1);
  QelcIntersectResult plain;
  CnvPolyhedron* slot0 = CnvScratchTriangleFor(&plain);
  ASSERT_NE(slot0, nullptr);
  EXPECT_EQ(forThread(0), slot0);
  CreateTriangleArray();  // same thread count: nothing changes
  EXPECT_EQ(CnvScratchTriangleCount(), 1);
  EXPECT_EQ(CnvScratchTriangleFor(&plain), slot0);
  QelcConvexMeshTriangleListTermAction(nullptr);
  EXPECT_EQ(CnvScratchTriangleCount(), 0);
  QelcConvexMeshTriangleListTermAction(nullptr);  // may run twice
  EXPECT_EQ(CnvScratchTriangleCount(), 0);
}

TEST_F(CnvScratchTrianglesTest, APoolThatGrowsKeepsItsSlotsAndAddsTheNewOnes) {
  Zy::ZyFrame* frame = Zy::ZyFrame::instance();
  frame->setMaxThreadCount(2);
  CreateTriangleArray();
  ASSERT_EQ(CnvScratchTriangleCount(), 2);
  CnvPolyhedron* first[2] = {forThread(0), forThread(1)};
  EXPECT_NE(first[0], first[1]);
  frame->setMaxThreadCount(4);
  CreateTriangleArray();
  ASSERT_EQ(CnvScratchTriangleCount(), 4);
  EXPECT_EQ(forThread(0), first[0]);
  EXPECT_EQ(forThread(1), first[1]);
  std::set<CnvPolyhedron*> all;
  for (int i = 0; i < 4; ++i) all.insert(forThread(i));
  EXPECT_EQ(all.size(), 4u);
  frame->setMaxThreadCount(3);  // a smaller pool keeps the larger array
  CreateTriangleArray();
  EXPECT_EQ(CnvScratchTriangleCount(), 4);
}

TEST_F(CnvScratchTrianglesTest, AThreadIndexOutsideTheArrayGetsTheThreadsOwnTriangle) {
  CreateTriangleArray();
  CnvPolyhedron* slot0 = forThread(0);
  for (int index : {1, 7, -1}) {
    CnvPolyhedron* own = forThread(index);
    ASSERT_NE(own, nullptr) << index;
    EXPECT_NE(own, slot0) << index;
    EXPECT_EQ(forThread(index), own) << index;
  }
  // Two threads beyond the array never share a triangle; each holds on until both have theirs,
  // so that the first one's triangle is not released before the second takes its own.
  CnvPolyhedron* other[2] = {nullptr, nullptr};
  std::atomic<int> taken{0};
  auto take = [&](int k) {
    other[k] = forThread(5);
    taken.fetch_add(1);
    while (taken.load() < 2) std::this_thread::yield();
  };
  std::thread a(take, 0);
  std::thread b(take, 1);
  a.join();
  b.join();
  EXPECT_NE(other[0], nullptr);
  EXPECT_NE(other[0], other[1]);
  DeleteTriangleArray();
  EXPECT_NE(forThread(0), nullptr);  // no array at all: still a triangle of the thread's own
}
