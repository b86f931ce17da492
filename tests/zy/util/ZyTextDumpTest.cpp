// The value types' stream operators: what << writes >> reads back (a transform to 15 digits, a
// quaternion exactly), in the documented order, with the caller's format left as it was.
#include <Zy/ZyTextDump>
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

namespace {

using Zy::ZyColor;
using Zy::ZyTransform;
using Quaternion = ZyMath::QuaternionT<double>;
using Zy::operator<<;
using Zy::operator>>;

// A rotation about an oblique axis with a translation: every element has many digits.
ZyTransform obliqueTransform() {
  Quaternion q;
  q[0] = 0.1234567890123456789;
  q[1] = -0.7071067811865476;
  q[2] = 0.3333333333333333;
  q[3] = 0.6;
  const double n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  for (std::size_t i = 0; i < 4; ++i) q[i] /= n;
  return ZyTransform(q, ZyTransform::Vector3(1.0 / 3.0, -2.0 / 7.0, 1e5 / 9.0));
}

TEST(ZyTextDump, TransformReadsBackToFifteenDigits) {
  const ZyTransform written = obliqueTransform();
  std::stringstream text;
  text << written;
  ZyTransform read;
  ASSERT_TRUE(text >> read);
  for (int i = 0; i < 16; ++i)
    EXPECT_NEAR(read[i], written[i], 1e-14 * std::max(1.0, std::fabs(written[i]))) << "element " << i;
}

// Column by column: the numbers written are storage elements 0, 4, 8, 12, 1, ...
TEST(ZyTextDump, TransformIsWrittenColumnByColumn) {
  double m[16];
  for (int i = 0; i < 16; ++i) m[i] = i;
  std::ostringstream text;
  text << ZyTransform(m);
  EXPECT_EQ(text.str(), "0 4 8 12 1 5 9 13 2 6 10 14 3 7 11 15");
}

TEST(ZyTextDump, QuaternionReadsBackExactly) {
  Quaternion written;
  written[0] = 0.1;
  written[1] = -1.0 / 3.0;
  written[2] = std::sqrt(0.5);
  written[3] = 1e-17;
  std::stringstream text;
  text << written;
  Quaternion read;
  ASSERT_TRUE(text >> read);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(read[i], written[i]) << "element " << i;
}

TEST(ZyTextDump, ColourChannelsInOrder) {
  std::stringstream text;
  text << ZyColor(0.25f, 0.5f, 0.75f, 1.0f);
  EXPECT_EQ(text.str(), "0.25 0.5 0.75 1");
  ZyColor read(0, 0, 0, 0);
  ASSERT_TRUE(text >> read);
  EXPECT_EQ(read, ZyColor(0.25f, 0.5f, 0.75f, 1.0f));
}

// The operators set their precision for their own numbers only.
TEST(ZyTextDump, CallersFormatIsKept) {
  std::ostringstream text;
  text.precision(3);
  text << std::fixed << ZyTransform() << " " << Quaternion() << " " << 1.0 / 3.0;
  EXPECT_EQ(text.precision(), 3);
  EXPECT_EQ(text.str().substr(text.str().rfind(' ') + 1), "0.333");
}

// Fewer numbers than the value has: the value stays as it was and the stream reports the failure.
TEST(ZyTextDump, ShortInputLeavesTheValue) {
  const ZyTransform before = obliqueTransform();
  ZyTransform transform = before;
  std::istringstream shortTransform("1 2 3 4 5 6 7 8 9 10 11 12 13 14 15");
  EXPECT_FALSE(shortTransform >> transform);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(transform[i], before[i]);

  Quaternion q;
  q[0] = 7.0;
  std::istringstream shortQuaternion("1 2 x 4");
  EXPECT_FALSE(shortQuaternion >> q);
  EXPECT_EQ(q[0], 7.0);

  ZyColor colour = ZyColor::RED;
  std::istringstream shortColour("0.1 0.2");
  EXPECT_FALSE(shortColour >> colour);
  EXPECT_EQ(colour, ZyColor::RED);
}

}  // namespace
