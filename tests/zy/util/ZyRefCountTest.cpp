// The count block's subscriber registration, alone and racing the last release.
#include <Zy/ZySmartPtr>
#include <gtest/gtest.h>
#include <support/LogCapture.h>

#include <atomic>
#include <barrier>
#include <memory>
#include <thread>

namespace {

struct Counted : Zy::ZyRefCount {};

struct Counter : Zy::ZyRefCount::Subscriber {
  std::atomic<int> calls{0};
  void notify() override { ++calls; }
};

TEST(ZyRefCountSubscribers, AddAnswersWhetherTheSubscriberWillBeTold) {
  auto* object = new Counted;
  const std::shared_ptr<Zy::ZyRefCount::RefCountData> block = object->getRefCountData();
  Counter kept, removed, late;
  {
    ZyTest::LogCapture log;
    EXPECT_FALSE(block->addSubscriber(nullptr));
    EXPECT_TRUE(log.contains("ZyRefCount::RefCountData::addSubscriber: subscriber is null.\n", Zy::kLogDebug));
  }
  EXPECT_TRUE(block->addSubscriber(&kept));
  EXPECT_TRUE(block->addSubscriber(&kept)) << "already registered: still told, once";
  EXPECT_TRUE(block->addSubscriber(&removed));
  block->removeSubscriber(&removed);
  { Zy::ZySmartPtr<Counted> handle(object); }
  ASSERT_TRUE(block->dead.load());
  EXPECT_EQ(kept.calls.load(), 1);
  EXPECT_EQ(removed.calls.load(), 0);
  EXPECT_FALSE(block->addSubscriber(&late)) << "a dead block takes none";
  EXPECT_EQ(late.calls.load(), 0);
}

// A subscriber added while another thread drops the last handle is either told or refused;
// never registered and then forgotten.
TEST(ZyRefCountSubscribers, AddRacingTheLastReleaseIsToldOrRefused) {
  constexpr int kRounds = 20000;
  std::barrier start(2);
  std::barrier done(2);
  Zy::ZySmartPtr<Counted> handle;
  std::shared_ptr<Zy::ZyRefCount::RefCountData> block;
  Counter counter;
  // Every round must end in one of: told once, or refused and never told.
  int forgotten = 0;    // registered, never told
  int wronglyTold = 0;  // refused, yet told
  int alive = 0;        // the release did not kill the block
  int refused = 0;

  std::thread releaser([&] {
    for (int i = 0; i < kRounds; ++i) {
      start.arrive_and_wait();
      handle = nullptr;
      done.arrive_and_wait();
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    handle = new Counted;
    block = handle->getRefCountData();
    counter.calls = 0;
    start.arrive_and_wait();
    const bool added = block->addSubscriber(&counter);
    done.arrive_and_wait();
    alive += !block->dead.load();
    const int calls = counter.calls.load();
    forgotten += added && calls != 1;
    wronglyTold += !added && calls != 0;
    refused += !added;
  }
  releaser.join();
  EXPECT_EQ(forgotten, 0) << "of " << kRounds << " rounds (" << refused << " refused)";
  EXPECT_EQ(wronglyTold, 0);
  EXPECT_EQ(alive, 0);
}

}  // namespace
