#include <QeldsParameters.h>
#include <gtest/gtest.h>

#include "support/LogCapture.h"

TEST(QeldsParameters, NullBlockIsRefused) {
  ZyTest::LogCapture log;
  QeldsParametersSetDefault(nullptr);
  EXPECT_FALSE(QeldsValidateQeldsParameters(nullptr));
  QeldsFrameDestroy(nullptr);
  for (const char* text : {"QeldsParametersSetDefault: Parameters is null.\n",
                           "QeldsValidateQeldsParameters: Parameters is null.\n",
                           "QeldsFrameDestroy: Parameters is null.\n"})
    EXPECT_TRUE(log.contains(text, Zy::kLogDebug)) << text;
  EXPECT_EQ(log.size(), 3u);
}

// A block without a frame has no LCP function to run: invalid, said at trace level.
TEST(QeldsParameters, DefaultsHaveNoFrameAndAreNotValidWithoutOne) {
  QeldsParameters params{};
  QeldsParametersSetDefault(&params);
  EXPECT_EQ(params.frame, nullptr);
  ZyTest::LogCapture log;
  EXPECT_FALSE(QeldsValidateQeldsParameters(&params));
  EXPECT_TRUE(log.contains("QeldsStep: no such lcp solver : 0\n", Zy::kLogTrace));
}
