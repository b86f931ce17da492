// The growable arrays of vectors and int triples: growth, trimming and failed allocations.
#include "QelcVec3Array.h"

#include <gtest/gtest.h>

#include "support/CountingMemoryAPI.h"
#include "support/LogCapture.h"

namespace {

// Element i is (i, 2i, 3i), so a lost, repeated or reordered element shows up when the values are
// read back. A failed ASSERT here ends only this helper; the calling test goes on.
void fill(QelcVec3Array& array, int n) {
  for (int i = 0; i < n; ++i) ASSERT_NE(array.insert(lsVec3{double(i), 2.0 * i, 3.0 * i}), nullptr);
}

// The count is an ASSERT so that a short array ends the helper before the loop reads past its
// elements.
void expectElements(const QelcVec3Array& array, int n) {
  ASSERT_EQ(array.getNumOfElements(), n);
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(array.data[i].x, double(i));
    EXPECT_EQ(array.data[i].y, 2.0 * i);
    EXPECT_EQ(array.data[i].z, 3.0 * i);
  }
}

}  // namespace

TEST(QelcVec3Array, StartsEmpty) {
  QelcVec3Array array;
  EXPECT_EQ(array.data, nullptr);
  EXPECT_EQ(array.capacity, 0);
  EXPECT_EQ(array.getNumOfElements(), 0);
}

TEST(QelcVec3Array, FullArrayOfFourDoublesOnInsertAndSqueezeTrimsToFive) {
  QelcVec3Array array;
  ASSERT_TRUE(array.init(4));
  EXPECT_EQ(array.capacity, 4);
  fill(array, 4);
  EXPECT_EQ(array.capacity, 4);
  // The array is full, so this insert has to grow it: the larger of 2 * 4 and the 5 needed is 8.
  const lsVec3* fifth = array.insert(lsVec3{4.0, 8.0, 12.0});
  ASSERT_NE(fifth, nullptr);
  EXPECT_EQ(fifth, &array.data[4]);  // the address of the stored element
  EXPECT_EQ(array.capacity, 8);
  expectElements(array, 5);
  array.squeeze();
  EXPECT_EQ(array.capacity, 5);
  expectElements(array, 5);
  array.squeeze();  // already tight
  EXPECT_EQ(array.capacity, 5);
}

TEST(QelcVec3Array, ResizeTakesTheLargerOfTwiceTheCapacityAndTheRequest) {
  struct Case {
    // From 0, doubling gives nothing, so the request of 1 decides. From 3, a request of 4 yields
    // 6, but 10 exceeds 6 and is taken as it is. The last case grows to 16 although 8 already
    // fits.
    int start, request, expected;
  } cases[] = {{0, 1, 1}, {0, 0, 0}, {3, 4, 6}, {3, 10, 10}, {8, 8, 16}};
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << k.start << " asked " << k.request);
    QelcVec3Array array;
    ASSERT_TRUE(array.init(k.start));
    ASSERT_TRUE(array.resize(k.request));
    EXPECT_EQ(array.capacity, k.expected);
  }
}

TEST(QelcVec3Array, InitKeepsTheElementsThatStillFit) {
  QelcVec3Array array;
  ASSERT_TRUE(array.init(2));
  fill(array, 6);
  // Unlike resize, init sets the capacity exactly and may shrink: of six elements the first three
  // stay. The later init(10) adds room but leaves the count at 3.
  ASSERT_TRUE(array.init(3));
  EXPECT_EQ(array.capacity, 3);
  expectElements(array, 3);
  ASSERT_TRUE(array.init(10));
  EXPECT_EQ(array.capacity, 10);
  expectElements(array, 3);
}

TEST(QelcVec3Array, InsertOfAnOwnElementSurvivesTheGrowth) {
  QelcVec3Array array;
  fill(array, 1);  // capacity 1, full
  // The argument lies in the very block that this growth replaces, so its value must be read
  // before that block is released.
  const lsVec3* copy = array.insert(array.data[0]);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(array.capacity, 2);
  EXPECT_EQ(copy->x, 0.0);
  EXPECT_EQ(array.data[1].z, 0.0);
}

TEST(QelcVec3Array, FailedAllocationsLeaveTheArrayAsItWas) {
  QelcVec3Array array;
  // Growth runs 1, 2, 4, so the array is full and the next insert must allocate.
  fill(array, 4);  // capacity 4
  ZyTest::CountingMemoryAPI memory;
  memory.failAfter = 0;
  ZyTest::LogCapture log;
  EXPECT_EQ(array.insert(lsVec3{9.0, 9.0, 9.0}), nullptr);
  EXPECT_FALSE(array.resize(20));
  // Even a smaller size needs a new block, so the old one may only be given up once the allocation
  // has succeeded.
  EXPECT_FALSE(array.init(2));
  EXPECT_EQ(array.capacity, 4);
  expectElements(array, 4);
  EXPECT_TRUE(log.contains("QelcVec3Array::resize: cannot allocate 8 elements.\n", Zy::kLogError));
  EXPECT_TRUE(log.contains("QelcVec3Array::init: cannot allocate 2 elements.\n", Zy::kLogError));
  memory.failAfter = -1;
}

TEST(QelcVec3Array, NegativeSizesAreRefused) {
  QelcVec3Array array;
  fill(array, 3);
  ZyTest::LogCapture log;
  // A refused size is logged at debug level, a failed allocation at error level.
  EXPECT_FALSE(array.init(-1));
  EXPECT_FALSE(array.resize(-5));
  EXPECT_TRUE(log.contains("QelcVec3Array::init: The size -1 is negative.\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains("QelcVec3Array::resize: The size -5 is negative.\n", Zy::kLogDebug));
  expectElements(array, 3);
}

TEST(QelcVec3Array, DestroyAndTheDestructorFreeTheStorage) {
  ZyTest::CountingMemoryAPI memory;
  {
    QelcVec3Array array;
    fill(array, 3);
    // Three inserts went through capacities 1, 2 and 4, yet one block is live: each growth frees
    // its predecessor.
    EXPECT_EQ(memory.live, 1);
    array.destroy();
    EXPECT_EQ(memory.live, 0);
    EXPECT_EQ(array.data, nullptr);
    EXPECT_EQ(array.capacity, 0);
    EXPECT_EQ(array.getNumOfElements(), 0);
    // The array is usable again after destroy, and this gives the destructor a block to free while
    // the counter still watches.
    fill(array, 2);
  }
  EXPECT_EQ(memory.live, 0);
}

TEST(QelcVec3IntArray, InsertReturnsTheNewCountAndGrowsLikeTheVectorArray) {
  QelcVec3IntArray triangles;
  ASSERT_TRUE(triangles.init(4));
  // This insert answers with the count, not an address, so the first success gives 1.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(triangles.insert(i, i + 1, i + 2), i + 1);
  EXPECT_EQ(triangles.insert(7, 8, 9), 5);
  EXPECT_EQ(triangles.capacity, 8);
  triangles.squeeze();
  EXPECT_EQ(triangles.capacity, 5);
  EXPECT_EQ(triangles.data[4].a, 7);
  EXPECT_EQ(triangles.data[4].b, 8);
  EXPECT_EQ(triangles.data[4].c, 9);
  EXPECT_EQ(triangles.data[2].c, 4);
}

TEST(QelcVec3IntArray, FailedGrowthAnswersMinusOne) {
  QelcVec3IntArray triangles;
  ZyTest::CountingMemoryAPI memory;
  memory.failAfter = 0;
  ZyTest::LogCapture log;
  // Success gives at least 1, so -1 cannot be mistaken for a count.
  EXPECT_EQ(triangles.insert(1, 2, 3), -1);
  EXPECT_EQ(triangles.getNumOfElements(), 0);
  EXPECT_TRUE(log.contains("QelcVec3IntArray::resize: cannot allocate 1 elements.\n", Zy::kLogError));
}
