// Requests: the defaults of a new request, copying, and the default request of new pairs.
#include "QelcRequest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <thread>
#include <vector>

#include "QelcuRequestTable.h"
#include "support/LogCapture.h"

namespace {

// Every field away from its default, both flags included.
QelcRequest unusual() {
  QelcRequest r;
  std::memset(&r, 0, sizeof r);
  r.contactMaxCount = 9;
  r.faceNormalsFirst = 1;
  r.collinearThreshold = 0.3;
  r.maxPenetrationFactor = 0.25;
  r.groupMaxCount = 6;
  r.groupAngleCosTolerance = 0.9;
  r.computeArea = 1;
  r.groupNormalMethod = 3;
  r.contactMatchingEpsilon = 0.02;
  r.reductionMode = 1;
  r.areaOnlyRemoval = true;
  r.normalizeVolume = false;
  return r;
}

void expectDefaults(const QelcRequest& r) {
  EXPECT_EQ(r.contactMaxCount, 4);
  EXPECT_EQ(r.faceNormalsFirst, 0);
  EXPECT_EQ(r.collinearThreshold, 0.1);
  EXPECT_EQ(r.maxPenetrationFactor, 0.05);
  EXPECT_EQ(r.groupMaxCount, 4);
  EXPECT_EQ(r.groupAngleCosTolerance, 0.5);
  EXPECT_EQ(r.computeArea, 0);
  EXPECT_EQ(r.groupNormalMethod, 0);
  EXPECT_EQ(r.contactMatchingEpsilon, 0.001);
  EXPECT_EQ(r.reductionMode, 2);
  EXPECT_FALSE(r.areaOnlyRemoval);
  EXPECT_TRUE(r.normalizeVolume);
}

}  // namespace

TEST(QelcRequest, ContactMaxCountLeadsTheRecord) {
  EXPECT_EQ(offsetof(QelcRequest, contactMaxCount), 0u);
  EXPECT_LT(offsetof(QelcRequest, faceNormalsFirst), offsetof(QelcRequest, collinearThreshold));
  EXPECT_LT(offsetof(QelcRequest, reductionMode), offsetof(QelcRequest, areaOnlyRemoval));
  EXPECT_LT(offsetof(QelcRequest, areaOnlyRemoval), offsetof(QelcRequest, normalizeVolume));
}

TEST(QelcRequest, InitThenCopyReproducesEveryDefault) {
  QelcRequest r = unusual();
  QelcRequestInit(&r);
  expectDefaults(r);
  QelcRequest copy = unusual();
  QelcRequestCopy(&r, &copy);
  expectDefaults(copy);
}

TEST(QelcRequest, CopyCarriesEveryField) {
  const QelcRequest from = unusual();
  QelcRequest to;
  QelcRequestInit(&to);
  QelcRequestCopy(&from, &to);
  EXPECT_EQ(std::memcmp(&from, &to, sizeof from), 0);
}

TEST(QelcRequest, TheDefaultRequestExistsBeforeAnyInitAndDefaultInitRestoresIt) {
  ASSERT_EQ(QelcGetDefaultRequestPtr(), &gQelcDefaultRequestObject);
  expectDefaults(*QelcGetDefaultRequestPtr());

  QelcRequest own = unusual();
  QelcSetDefaultRequestPtr(&own);
  EXPECT_EQ(QelcGetDefaultRequestPtr(), &own);
  EXPECT_EQ(gQelcDefaultRequest, &own);
  gQelcDefaultRequestObject.contactMaxCount = 1;

  QelcRequestDefaultInit();
  EXPECT_EQ(QelcGetDefaultRequestPtr(), &gQelcDefaultRequestObject);
  expectDefaults(gQelcDefaultRequestObject);
}

TEST(QelcRequest, NullRecordsAreRefused) {
  ZyTest::LogCapture log;
  QelcRequest r = unusual();
  QelcRequestInit(nullptr);
  QelcRequestCopy(nullptr, &r);
  QelcRequestCopy(&r, nullptr);
  QelcSetDefaultRequestPtr(nullptr);
  EXPECT_TRUE(log.contains("QelcRequestInit: Request is null.\n", Zy::kLogDebug));
  EXPECT_EQ(log.count("QelcRequestCopy: Request is null.\n"), 2u);
  EXPECT_TRUE(log.contains("QelcSetDefaultRequestPtr: Request is null.\n", Zy::kLogDebug));
  EXPECT_EQ(r.contactMaxCount, 9);
  EXPECT_EQ(QelcGetDefaultRequestPtr(), &gQelcDefaultRequestObject);
}

// The system installs its default request on one thread while worlds on other threads read it,
// directly and through the request table (no table: every id reads the default). Each read is one
// of the two records (run under ThreadSanitizer to see the reads are not racing the writes).
TEST(QelcRequest, TheDefaultRequestChangesOnOneThreadWhileOthersReadIt) {
  QelcRequest own = unusual();
  std::atomic<int> reads{0}, strays{0};
  std::atomic<bool> done{false};
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t)
    readers.emplace_back([&] {
      while (!done.load()) {
        for (const QelcRequest* r : {QelcGetDefaultRequestPtr(), QelcuRequestTableGetRequestPtr(0, 0)})
          strays += r != &own && r != &gQelcDefaultRequestObject;
        ++reads;
      }
    });
  for (int i = 0; i < 2000 || reads.load() < 3000; ++i) {  // the readers run throughout
    if (i % 2)
      QelcSetDefaultRequestPtr(&own);
    else
      QelcRequestDefaultInit();
  }
  done = true;
  for (std::thread& t : readers) t.join();
  QelcRequestDefaultInit();
  EXPECT_EQ(strays.load(), 0);
  expectDefaults(gQelcDefaultRequestObject);
}
