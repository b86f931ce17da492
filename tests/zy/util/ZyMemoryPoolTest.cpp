#include <QelPoison.h>
#include <Zy/ZyMemoryPool>
#include <gtest/gtest.h>
#include <support/LogCapture.h>

#include <cstdint>
#include <string>

namespace {

struct Record {
  static inline int alive = 0;
  double values[3] = {1.0, 2.0, 3.0};
  Record() { ++alive; }
  virtual ~Record() { --alive; }
};

TEST(ZyMemoryPool, TypedGetConstructsAndTypedPutDestroys) {
  Zy::ZyMemoryPool pool(sizeof(Record), 4, 16);
  EXPECT_EQ(pool.getStructSize(), sizeof(Record));
  Record* records[10];
  for (Record*& r : records) {
    r = pool.get<Record>();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(r) % 16, 0u);
    EXPECT_EQ(r->values[2], 3.0);
  }
  EXPECT_EQ(Record::alive, 10);
  pool.put(records[3]);
  EXPECT_EQ(Record::alive, 9);
  EXPECT_EQ(pool.get<Record>(), records[3]) << "the returned slot is reused";
  for (Record* r : records) pool.put(r);
  EXPECT_EQ(Record::alive, 0);
}

// The assertion only reports; the pool then refuses instead of overrunning its slot.
TEST(ZyMemoryPool, TypeLargerThanTheSlotIsRefused) {
  ZyTest::LogCapture log;
  Zy::ZyMemoryPool pool(8, 4, 0);
  EXPECT_EQ(pool.get<Record>(), nullptr);
  EXPECT_EQ(Record::alive, 0);
  bool found = false;
  for (const ZyTest::LogEntry& e : log.entries())
    found |= e.text.find("zy/include/Zy/ZyMemoryPool:73") != std::string::npos &&
             e.text.find("ZyMemoryPool::get: struct size too small for this type.") != std::string::npos;
  EXPECT_TRUE(found);
}

TEST(ZyMemoryPool, RawSlotsAreFreedWithThePool) {
  Zy::ZyMemoryPool pool(3, 2, 0);  // raised to 8 bytes
  EXPECT_EQ(pool.getStructSize(), 8u);
  for (int i = 0; i < 20; ++i) ASSERT_NE(pool._get(), nullptr);
}

// An object given back is poisoned in the AddressSanitizer build: reading it after put is
// reported like a use after delete, and the slot is usable again once the pool hands it out.
TEST(ZyMemoryPool, UseAfterPutIsReported) {
  if (!QEL_POISON_ENABLED) GTEST_SKIP() << "pools poison only in the AddressSanitizer build";
  EXPECT_DEATH(
      {
        Zy::ZyMemoryPool pool(sizeof(Record), 4, 16);
        Record* r = pool.get<Record>();
        pool.put(r);
        volatile double v = r->values[2];
        (void)v;
      },
      "use-after-poison");
}

TEST(ZyMemoryPool, SlotsHandedOutAgainAreUsable) {
  Zy::ZyMemoryPool pool(sizeof(Record), 2, 16);
  Record* records[6];
  for (Record*& r : records) r = pool.get<Record>();
  for (Record* r : records) pool.put(r);
  for (int i = 0; i < 6; ++i) {
    Record* r = pool.get<Record>();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->values[1], 2.0) << "constructed over the poisoned slot";
    r->values[0] = i;
  }
  EXPECT_EQ(Record::alive, 6);
  Record::alive = 0;  // the pool frees them without their destructors
}

}  // namespace
