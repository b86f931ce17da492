// The process-wide lender of triangle lists: lists per client, and the checks of a lookup.
#include <Zy/ZyTriListMemProvider>
#include <gtest/gtest.h>

#include <string>

#include "QelcTriangleList.h"
#include "support/LogCapture.h"

namespace {

using Zy::ZyTriListMemProvider;

// Matches by substring, so text the logger puts around a message does not matter; an empty capture
// gives false.
bool asserted(const ZyTest::LogCapture& log, const std::string& text) {
  for (const auto& e : log.entries())
    if (e.text.find(text) != std::string::npos) return true;
  return false;
}

TEST(ZyTriListMemProviderTest, EachClientHasItsOwnListsUntilItLeaves) {
  ZyTriListMemProvider* provider = ZyTriListMemProvider::instance();
  EXPECT_EQ(provider, ZyTriListMemProvider::instance());
  ASSERT_NE(provider->getDefaultTriList(), nullptr);
  EXPECT_EQ(provider->getDefaultTriList()->capacity, 128u);
  // Only the addresses of a and b are used, as client keys; their values are never read.
  int a = 0, b = 0;
  provider->registerClient(&a, 2, 16);
  provider->registerClient(&a, 5, 64);  // known: kept as it was
  provider->registerClient(&b, 1, 8);
  QelcTriangleList* first = provider->getTriList(&a, 0);
  QelcTriangleList* second = provider->getTriList(&a, 1);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  // 16 and not 64: the second registration of a did not resize its lists.
  EXPECT_EQ(first->capacity, 16u);
  EXPECT_NE(first->triangles, nullptr);
  EXPECT_EQ(provider->getTriList(&b, 0)->capacity, 8u);
  {
    ZyTest::LogCapture log(Zy::kLogError);
    // With a's count still 2, the valid indices are 0 and 1; had the repeat registration's 5 been
    // taken, index 2 would give a list.
    EXPECT_EQ(provider->getTriList(&a, 2), nullptr);
    EXPECT_EQ(provider->getTriList(&a, -1), nullptr);
    EXPECT_TRUE(asserted(log, "ZyTriListMemProvider::getTriList: indices out of range."));
  }
  provider->unregisterClient(&a);
  provider->unregisterClient(&a);  // unknown now: nothing
  EXPECT_FALSE(provider->isRegistered(&a));
  {
    ZyTest::LogCapture log(Zy::kLogError);
    EXPECT_EQ(provider->getTriList(&a, 0), nullptr);
    EXPECT_TRUE(asserted(log, "ZyTriListMemProvider::getTriList client not registered."));
  }
  EXPECT_TRUE(provider->isRegistered(&b));
  // The provider outlives this test, so a key left behind could match a later client at the same
  // stack address, which would then keep b's old sizes.
  provider->unregisterClient(&b);
}

}  // namespace
