#include <Zy/ZyArray>
#include <gtest/gtest.h>
#include <support/LogCapture.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// Element that keeps a register of live objects, so a double destruction or a leak shows.
struct Tracked {
  static inline std::multiset<const Tracked*> live;
  static inline int constructions = 0;
  int value = 0;

  Tracked() { enter(); }
  explicit Tracked(int v) : value(v) { enter(); }
  Tracked(const Tracked& other) : value(other.value) { enter(); }
  Tracked& operator=(const Tracked& other) {
    value = other.value;
    return *this;
  }
  ~Tracked() {
    auto it = live.find(this);
    EXPECT_NE(it, live.end()) << "destroyed twice or never constructed";
    if (it != live.end()) live.erase(it);
  }
  void enter() {
    EXPECT_EQ(live.count(this), 0u) << "constructed over a live element";
    live.insert(this);
    ++constructions;
  }
};

class ZyArrayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Tracked::live.clear();
    Tracked::constructions = 0;
  }
  void TearDown() override { EXPECT_TRUE(Tracked::live.empty()) << Tracked::live.size() << " elements leaked"; }
};

std::vector<int> values(const Zy::ZyArray<Tracked>& a) {
  std::vector<int> v;
  for (const Tracked& t : a) v.push_back(t.value);
  return v;
}

TEST_F(ZyArrayTest, InsertionGrowsByHalfPlusOne) {
  const std::vector<size_t> expected{1, 2, 4, 7, 11, 17, 26, 40, 61, 92, 139, 209};
  Zy::ZyArray<int> a;
  EXPECT_EQ(a.begin(), nullptr);
  EXPECT_EQ(a.capacity(), 0u);
  std::vector<size_t> seen;
  for (int i = 0; i < 209; ++i) {
    const size_t before = a.capacity();
    a.push_back(i);
    if (a.capacity() != before) seen.push_back(a.capacity());
  }
  EXPECT_EQ(seen, expected);
  for (int i = 0; i < 209; ++i) ASSERT_EQ(a[i], i);
}

TEST_F(ZyArrayTest, InsertAtFrontOfFullArray) {
  Zy::ZyArray<Tracked> a;
  for (int i = 1; i <= 4; ++i) a.push_back(Tracked(i));
  ASSERT_EQ(a.capacity(), 4u);
  Tracked* p = a.insert(a.begin(), Tracked(0));
  EXPECT_EQ(p, a.begin());
  EXPECT_EQ(a.capacity(), 7u);
  EXPECT_EQ(values(a), (std::vector<int>{0, 1, 2, 3, 4}));
  p = a.insert(a.begin() + 2, Tracked(9));
  EXPECT_EQ(p, a.begin() + 2);
  EXPECT_EQ(values(a), (std::vector<int>{0, 1, 9, 2, 3, 4}));
}

// The inserted value is one of the array's own elements: it must be read before anything moves,
// both when the array has room and when it must reallocate.
TEST_F(ZyArrayTest, InsertingAnElementIntoItsOwnArray) {
  for (size_t reserve : {0u, 16u}) {
    Zy::ZyArray<Tracked> a;
    a.reserve(reserve);
    for (int i = 1; i <= 4; ++i) a.push_back(Tracked(i * 10));
    ASSERT_EQ(a.capacity(), reserve ? reserve : 4u);
    a.insert(a.begin() + 1, a[2]);  // copy of 30 before the 20
    EXPECT_EQ(values(a), (std::vector<int>{10, 30, 20, 30, 40})) << "capacity " << reserve;
    a.push_back(a[0]);  // at the end
    EXPECT_EQ(values(a), (std::vector<int>{10, 30, 20, 30, 40, 10})) << "capacity " << reserve;
  }
  Zy::ZyArray<std::string> s;
  s.push_back("a");
  s.push_back(s[0]);  // full: grows from 1 to 2
  s.insert(s.begin(), s[1]);
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0] + s[1] + s[2], "aaa");
}

TEST_F(ZyArrayTest, ResizeFollowsTheGrowthRule) {
  struct Case {
    size_t size, capacity, n, expectedCapacity;
  };
  const Case cases[] = {{4, 5, 9, 9}, {4, 4, 5, 8}, {0, 0, 10, 10}, {4, 7, 6, 7}, {6, 7, 0, 7}};
  for (const Case& c : cases) {
    Zy::ZyArray<int> a;
    a.reserve(c.capacity);
    for (size_t i = 0; i < c.size; ++i) a.push_back(static_cast<int>(i + 1));
    ASSERT_EQ(a.capacity(), c.capacity);
    a.resize(c.n);
    EXPECT_EQ(a.size(), c.n);
    EXPECT_EQ(a.capacity(), c.expectedCapacity) << "resize(" << c.n << ") at size " << c.size;
    for (size_t i = 0; i < c.n; ++i) EXPECT_EQ(a[i], i < c.size ? static_cast<int>(i + 1) : 0) << i;
  }
}

TEST_F(ZyArrayTest, ResizeConstructsAndDestroysElements) {
  Zy::ZyArray<Tracked> a;
  a.resize(5);
  EXPECT_EQ(Tracked::live.size(), 5u);
  a.resize(2);
  EXPECT_EQ(Tracked::live.size(), 2u);
  EXPECT_EQ(a.capacity(), 5u);
  a.resize(12);
  EXPECT_EQ(Tracked::live.size(), 12u);
  a.resize(0);
  EXPECT_EQ(Tracked::live.size(), 0u);
  EXPECT_NE(a.begin(), nullptr) << "shrinking keeps the storage";
}

TEST_F(ZyArrayTest, CopyAndAssignment) {
  Zy::ZyArray<Tracked> a;
  for (int i = 0; i < 5; ++i) a.push_back(Tracked(i));
  Zy::ZyArray<Tracked> b(a);
  EXPECT_EQ(b.capacity(), 5u) << "exactly the source's size";
  EXPECT_EQ(values(b), values(a));

  Zy::ZyArray<Tracked> empty;
  Zy::ZyArray<Tracked> c(empty);
  EXPECT_EQ(c.begin(), nullptr);

  Zy::ZyArray<Tracked> small;
  small.push_back(Tracked(7));
  small = a;  // more than its capacity: new storage of exactly 5
  EXPECT_EQ(values(small), values(a));
  EXPECT_EQ(small.capacity(), 5u);

  Zy::ZyArray<Tracked> big;
  big.reserve(10);
  for (int i = 0; i < 8; ++i) big.push_back(Tracked(100 + i));
  big = a;  // fits: surplus destroyed, capacity kept
  EXPECT_EQ(values(big), values(a));
  EXPECT_EQ(big.capacity(), 10u);

  Zy::ZyArray<Tracked>& alias = big;
  big = alias;
  EXPECT_EQ(values(big), values(a));
}

TEST_F(ZyArrayTest, EraseKeepsOrder) {
  Zy::ZyArray<Tracked> a;
  for (int i = 0; i < 6; ++i) a.push_back(Tracked(i));
  a.erase(a.begin() + 1);
  EXPECT_EQ(values(a), (std::vector<int>{0, 2, 3, 4, 5}));
  a.erase(a.begin() + 1, a.begin() + 3);
  EXPECT_EQ(values(a), (std::vector<int>{0, 4, 5}));
  a.pop_back();
  EXPECT_EQ(values(a), (std::vector<int>{0, 4}));
  a.clear();
  EXPECT_TRUE(a.empty());
  EXPECT_EQ(Tracked::live.size(), 0u);
}

// Positions outside the array used to write past the storage (a reversed range, erase(end()))
// or into unrelated memory (an insertion far behind end). They are refused and the array keeps
// its elements, its size and its storage.
TEST_F(ZyArrayTest, PositionsOutsideTheArrayAreRefused) {
  struct Case {
    const char* what;
    std::ptrdiff_t first, last;  // erase(first, last); last < 0 for erase(first); first only for insert
    bool insert;
    const char* message;
  };
  const Case cases[] = {
      {"erase(end())", 4, -1, false, "ZyArray::erase: position 4 is not an element of the 4 elements.\n"},
      {"erase(begin() - 1)", -1, -1, false, "ZyArray::erase: position -1 is not an element of the 4 elements.\n"},
      {"reversed range", 3, 1, false, "ZyArray::erase: range [3, 1) is not within the 4 elements.\n"},
      {"range past end", 2, 6, false, "ZyArray::erase: range [2, 6) is not within the 4 elements.\n"},
      {"range before begin", -2, 1, false, "ZyArray::erase: range [-2, 1) is not within the 4 elements.\n"},
      {"insert(begin() + 100)", 100, 0, true, "ZyArray::insert: position 100 is outside the 4 elements.\n"},
      {"insert(begin() - 1)", -1, 0, true, "ZyArray::insert: position -1 is outside the 4 elements.\n"},
  };
  for (const Case& c : cases) {
    ZyTest::LogCapture log;
    Zy::ZyArray<Tracked> a;
    a.reserve(6);
    for (int i = 0; i < 4; ++i) a.push_back(Tracked(i));
    Tracked* const storage = a.begin();
    // Positions are formed by integer arithmetic: outside the storage, pointer arithmetic is
    // not defined, and that is exactly what a careless caller hands in.
    const auto at = [&](std::ptrdiff_t i) {
      return reinterpret_cast<Tracked*>(reinterpret_cast<std::intptr_t>(storage) +
                                        i * static_cast<std::intptr_t>(sizeof(Tracked)));
    };
    if (c.insert) {
      EXPECT_EQ(a.insert(at(c.first), Tracked(9)), nullptr) << c.what;
      Tracked moved(9);
      EXPECT_EQ(a.insert(at(c.first), std::move(moved)), nullptr) << c.what;
      EXPECT_EQ(log.count(c.message), 2u) << c.what;
    } else {
      EXPECT_EQ(c.last < 0 ? a.erase(at(c.first)) : a.erase(at(c.first), at(c.last)), a.end()) << c.what;
      EXPECT_TRUE(log.contains(c.message, Zy::kLogDebug)) << c.what;
    }
    EXPECT_EQ(values(a), (std::vector<int>{0, 1, 2, 3})) << c.what;
    EXPECT_EQ(a.begin(), storage) << c.what;
    EXPECT_EQ(a.capacity(), 6u) << c.what;
  }
  // The ends themselves are sound: an empty range anywhere, and an insertion at end.
  Zy::ZyArray<int> b;
  EXPECT_EQ(b.erase(b.end(), b.end()), b.end());
  EXPECT_NE(b.insert(b.end(), 1), nullptr);
  EXPECT_EQ(b.erase(b.begin(), b.end()), b.begin());
  EXPECT_TRUE(b.empty());
}

TEST_F(ZyArrayTest, StorageThatCannotBeHadLeavesTheArrayAsItWas) {
  ZyTest::LogCapture log;
  Zy::ZyArray<int> a;
  a.push_back(1);
  a.reserve(SIZE_MAX / 2);  // more bytes than can be addressed: refused, not wrapped
  a.resize(SIZE_MAX / 2);
  EXPECT_EQ(a.size(), 1u);
  EXPECT_EQ(a.capacity(), 1u);
  EXPECT_EQ(a[0], 1);
  EXPECT_EQ(log.count("ZyArray: 9223372036854775807 elements of 4 bytes do not fit in memory.\n"), 2u);
}

TEST_F(ZyArrayTest, DestroyRangeDestroysEachOnce) {
  alignas(Tracked) unsigned char raw[3 * sizeof(Tracked)];
  auto* first = reinterpret_cast<Tracked*>(raw);
  for (int i = 0; i < 3; ++i) new (first + i) Tracked(i);
  Zy::ZyArrayDestroy(first, first + 3);
  EXPECT_TRUE(Tracked::live.empty());
}

}  // namespace
