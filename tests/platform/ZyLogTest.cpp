#include <ZyFoundation/ZyLog.h>
#include <gtest/gtest.h>

#include "support/LogCapture.h"

TEST(ZyLog, SinkReceivesExactFormattedTextAndLevel) {
  ZyTest::LogCapture log;
  Zy::LogDebug("QeldWorldInsertBody: Body already in world.\n");
  Zy::LogError("%s: %d of %.1f\n", "f", 3, 2.5);
  auto entries = log.entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].level, Zy::kLogDebug);
  EXPECT_EQ(entries[0].text, "QeldWorldInsertBody: Body already in world.\n");
  EXPECT_EQ(entries[1].level, Zy::kLogError);
  EXPECT_EQ(entries[1].text, "f: 3 of 2.5\n");
}

TEST(ZyLog, MessagesAboveTheLevelAreDropped) {
  ZyTest::LogCapture log(Zy::kLogWarn);
  Zy::LogInfo("info\n");
  Zy::LogDebug("debug\n");
  Zy::LogTrace("trace\n");
  Zy::LogWarn("warn\n");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_TRUE(log.contains("warn\n", Zy::kLogWarn));
}

TEST(ZyLog, LongMessagesAreNotTruncated) {
  ZyTest::LogCapture log;
  std::string longText(5000, 'x');
  Zy::LogInfo("%s\n", longText.c_str());
  EXPECT_TRUE(log.contains(longText + "\n"));
}

TEST(ZyLog, AssertReportsFileLineConditionAndMessage) {
  ZyTest::LogCapture log;
  Zy::ZyAssertImplementation("file.cpp", 12, "n > 0", "n was %d\n", -1);
  EXPECT_TRUE(log.contains("file.cpp:12: assertion 'n > 0' failed: n was -1\n", Zy::kLogError));
}
