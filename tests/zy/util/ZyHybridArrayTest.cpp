#include <QeldsLCPHash.h>
#include <Zy/ZyHybridArray>
#include <gtest/gtest.h>
#include <support/LogCapture.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <utility>

namespace {

// Counts constructions and destructions and keeps the set of live objects, so an element
// destroyed twice, or constructed over a live one, fails at once.
struct Counted {
  static inline std::set<const Counted*> live;
  static inline int constructed = 0;
  static inline int destroyed = 0;
  int value = 0;

  Counted() { enter(); }
  explicit Counted(int v) : value(v) { enter(); }
  Counted(const Counted& other) : value(other.value) { enter(); }
  Counted(Counted&& other) noexcept : value(other.value) { enter(); }
  Counted& operator=(const Counted&) = default;
  ~Counted() {
    EXPECT_EQ(live.erase(this), 1u) << "destroyed twice or never constructed";
    ++destroyed;
  }
  void enter() {
    EXPECT_TRUE(live.insert(this).second) << "constructed over a live element";
    ++constructed;
  }
};

class ZyHybridArrayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Counted::live.clear();
    Counted::constructed = Counted::destroyed = 0;
  }
  void TearDown() override {
    EXPECT_TRUE(Counted::live.empty());
    EXPECT_EQ(Counted::constructed, Counted::destroyed) << "every constructed element destroyed exactly once";
  }
};

TEST_F(ZyHybridArrayTest, ElementsLiveExactlyOnceAcrossGrowthShrinkAndDestruction) {
  {
    Zy::ZyHybridArray<Counted, 32> a;
    EXPECT_EQ(Counted::constructed, 0) << "the inline buffer holds no objects yet";
    EXPECT_EQ(a.capacity(), 32u);
    const Counted* inlineData = a.data();
    for (int i = 0; i < 32; ++i) a.push_back(Counted(i));
    EXPECT_EQ(a.data(), inlineData) << "32 elements need no allocation";
    a.push_back(Counted(32));
    EXPECT_EQ(a.capacity(), 64u);
    EXPECT_NE(a.data(), inlineData);
    for (int i = 33; i < 65; ++i) a.push_back(Counted(i));
    EXPECT_EQ(a.capacity(), 128u);
    for (int i = 0; i < 65; ++i) ASSERT_EQ(a[i].value, i);
    EXPECT_EQ(Counted::live.size(), 65u);

    a.resize(10);  // shrinking destroys what it drops
    EXPECT_EQ(Counted::live.size(), 10u);
    EXPECT_EQ(a.capacity(), 128u) << "shrinking releases nothing";
    a.resize(20);  // regrowing constructs fresh, value-initialised elements
    EXPECT_EQ(Counted::live.size(), 20u);
    EXPECT_EQ(a[15].value, 0);
    a.resize(300);  // exactly n, not doubled
    EXPECT_EQ(a.capacity(), 300u);
    EXPECT_EQ(Counted::live.size(), 300u);
    EXPECT_EQ(a[9].value, 9);
  }
  EXPECT_TRUE(Counted::live.empty());
}

TEST_F(ZyHybridArrayTest, InlineOnlyArrayDestroysItsElements) {
  {
    Zy::ZyHybridArray<Counted, 8> a;
    a.resize(5);
    a.push_back(Counted(7));
    EXPECT_EQ(a.size(), 6u);
    EXPECT_EQ(a.capacity(), 8u);
  }
  EXPECT_EQ(Counted::destroyed, Counted::constructed);
}

TEST_F(ZyHybridArrayTest, PushingAnOwnElementWhileFull) {
  Zy::ZyHybridArray<Counted, 2> a;
  a.push_back(Counted(1));
  a.push_back(Counted(2));
  const Counted& first = a[0];
  a.push_back(first);  // the buffer moves while the value is read
  ASSERT_EQ(a.size(), 3u);
  EXPECT_EQ(a[2].value, 1);
}

// Moving an own element in while the heap buffer must grow: the value is taken before the old
// buffer is released (ASan sees a read of it otherwise).
TEST_F(ZyHybridArrayTest, MovingAnOwnElementWhileFull) {
  const std::string first(40, 'a'), second(40, 'b');  // beyond the short-string buffer
  Zy::ZyHybridArray<std::string, 1> a;
  a.push_back(first);
  a.push_back(second);  // onto a heap buffer of 2
  std::string* added = a.push_back(std::move(a[0]));  // to 4, releasing the buffer of 2
  ASSERT_EQ(a.size(), 3u);
  EXPECT_EQ(added, &a[2]);
  EXPECT_EQ(a[2], first);
  EXPECT_EQ(a[1], second);
}

// A size whose bytes do not fit in memory is refused (logged); the array stays as it was.
TEST_F(ZyHybridArrayTest, UnaddressableSizeIsRefused) {
  ZyTest::LogCapture log;
  Zy::ZyHybridArray<Counted, 4> a;
  a.push_back(Counted(3));
  a.resize(SIZE_MAX / 2);
  EXPECT_EQ(a.size(), 1u);
  EXPECT_EQ(a.capacity(), 4u);
  EXPECT_EQ(a[0].value, 3);
  EXPECT_FALSE(a.reserve(SIZE_MAX / 2));
  EXPECT_EQ(log.count("ZyHybridArray: cannot allocate 9223372036854775807 elements of 4 bytes.\n"), 2u);
}

TEST_F(ZyHybridArrayTest, CopyKeepsItsOwnBuffer) {
  Zy::ZyHybridArray<Counted, 4> small;
  small.push_back(Counted(1));
  Zy::ZyHybridArray<Counted, 4> big;
  for (int i = 0; i < 9; ++i) big.push_back(Counted(i));
  Zy::ZyHybridArray<Counted, 4> copy(small);
  EXPECT_NE(copy.data(), small.data());
  EXPECT_EQ(copy[0].value, 1);
  copy = big;
  EXPECT_NE(copy.data(), big.data());
  ASSERT_EQ(copy.size(), 9u);
  EXPECT_EQ(copy[8].value, 8);
  copy = small;
  EXPECT_EQ(copy.size(), 1u);
}

TEST_F(ZyHybridArrayTest, TrivialElementsResizeToZero) {
  Zy::ZyHybridArray<int, 8> a;
  a.push_back(5);
  a.resize(4);
  EXPECT_EQ(a[0], 5);
  for (size_t i = 1; i < 4; ++i) EXPECT_EQ(a[i], 0);
  a.resize(20);
  EXPECT_EQ(a.capacity(), 20u);
  EXPECT_EQ(a[0], 5);
  EXPECT_EQ(a[19], 0);
}

// An array of elements that own what they point at is moved, never copied: it cannot be copied
// at all, and a move hands the elements over so that each is released exactly once.
static_assert(!std::is_copy_constructible_v<Zy::ZyHybridArray<std::unique_ptr<int>, 2>>);
static_assert(!std::is_copy_assignable_v<Zy::ZyHybridArray<lcp_simple_hash_tbl, 32>>);
static_assert(std::is_nothrow_move_constructible_v<Zy::ZyHybridArray<lcp_simple_hash_tbl, 32>>);
static_assert(std::is_copy_constructible_v<Zy::ZyHybridArray<int, 4>>);

// Moving takes the heap buffer as it is (no element is constructed) or, inline, moves each
// element once; the source is left empty on its inline buffer and still usable.
TEST_F(ZyHybridArrayTest, MoveHandsTheElementsOver) {
  for (int n : {3, 9}) {  // inline, then on the heap
    Zy::ZyHybridArray<Counted, 4> a;
    for (int i = 0; i < n; ++i) a.push_back(Counted(i));
    const Counted* heap = a.data();
    const int before = Counted::constructed;
    Zy::ZyHybridArray<Counted, 4> b(std::move(a));
    ASSERT_EQ(b.size(), static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) EXPECT_EQ(b[i].value, i);
    if (n > 4) {
      EXPECT_EQ(b.data(), heap) << "the heap buffer changes hands";
      EXPECT_EQ(Counted::constructed, before);
    } else {
      EXPECT_EQ(Counted::constructed, before + n);
    }
    EXPECT_EQ(a.size(), 0u);
    EXPECT_EQ(a.capacity(), 4u);
    a.push_back(Counted(42));
    Zy::ZyHybridArray<Counted, 4> c;
    for (int i = 0; i < 6; ++i) c.push_back(Counted(-i));
    c = std::move(b);  // drops c's own elements and heap buffer
    ASSERT_EQ(c.size(), static_cast<size_t>(n));
    EXPECT_EQ(c[n - 1].value, n - 1);
    EXPECT_EQ(Counted::live.size(), static_cast<size_t>(n + 1));
  }
}

// Hash tables own their key arrays: growth, moving the whole array and destruction release each
// array once (AddressSanitizer sees a double release otherwise), and the keys survive.
TEST_F(ZyHybridArrayTest, HashTablesMoveWithTheirKeys) {
  Zy::ZyHybridArray<lcp_simple_hash_tbl, 2> tables;
  for (int i = 0; i < 5; ++i) {
    tables.push_back(lcp_simple_hash_tbl(4, nullptr));
    EXPECT_EQ(tables.back().insert_key(100u + i), lcp_simple_hash_tbl::Insert::kStored);
  }
  Zy::ZyHybridArray<lcp_simple_hash_tbl, 2> moved(std::move(tables));
  ASSERT_EQ(moved.size(), 5u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(moved[i].insert_key(100u + i), lcp_simple_hash_tbl::Insert::kPresent) << i;
  Zy::ZyHybridArray<lcp_simple_hash_tbl, 2> small;
  small.push_back(lcp_simple_hash_tbl(2, nullptr));
  small[0].insert_key(7u);
  moved = std::move(small);
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(moved[0].insert_key(7u), lcp_simple_hash_tbl::Insert::kPresent);
  EXPECT_EQ(small.size(), 0u);
}

}  // namespace
