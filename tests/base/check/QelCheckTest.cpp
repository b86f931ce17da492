// The one refusal: the message names the function it stands in, at debug level, and the call
// returns what the check says.
#include "QelCheck.h"

#include <gtest/gtest.h>

#include <string>

#include "support/LogCapture.h"

namespace {

int refuseNegative(int v) {
  QEL_REFUSE_IF(v < 0, -1, "Value %d is negative.\n", v);
  return v;
}

const char* refuseNull(const int* p) {
  QEL_REFUSE_NULL(p, "refused", "Record");
  return "kept";
}

struct Gauge {
  bool set(double v) {
    QEL_REFUSE_IN("Gauge", !(v >= 0.0), false, "the reading %g is not a reading.\n", v);
    value = v;
    return true;
  }
  double value = 1.0;
};

}  // namespace

TEST(QelCheck, MessagesNameTheFunctionAtDebugLevel) {
  ZyTest::LogCapture log;
  EXPECT_EQ(refuseNegative(-3), -1);
  EXPECT_EQ(refuseNegative(4), 4);
  EXPECT_STREQ(refuseNull(nullptr), "refused");
  int x = 0;
  EXPECT_STREQ(refuseNull(&x), "kept");
  Gauge g;
  EXPECT_FALSE(g.set(-2.0));
  EXPECT_EQ(g.value, 1.0);
  EXPECT_TRUE(g.set(0.5));
  EXPECT_TRUE(log.contains("refuseNegative: Value -3 is negative.\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains("refuseNull: Record is null.\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains("Gauge::set: the reading -2 is not a reading.\n", Zy::kLogDebug));
  EXPECT_EQ(log.size(), 3u);
}

// A text longer than the formatting buffer is cut, never written past it.
TEST(QelCheck, LongTextsAreCut) {
  ZyTest::LogCapture log;
  const std::string word(5000, 'x');
  EXPECT_FALSE(QelRefuse("Fn", "%s", word.c_str()));
  const auto entries = log.entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].text.rfind("Fn: xxx", 0), 0u);
  EXPECT_LT(entries[0].text.size(), 1100u);
}

// Nothing is formatted when debug messages are off.
TEST(QelCheck, SilentAboveDebugLevel) {
  ZyTest::LogCapture log(Zy::kLogInfo);
  EXPECT_EQ(refuseNegative(-1), -1);
  EXPECT_EQ(log.size(), 0u);
}
