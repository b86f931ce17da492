// The high layer's accessors of a collision model's owners.
#include <Zy/ZyModelOwner>

#include <gtest/gtest.h>
#include <support/LogCapture.h>

TEST(ZyModelOwner, NullModelIsRejected) {
  ZyTest::LogCapture log;
  EXPECT_EQ(nullptr, Zy::getCollisionGeometry(nullptr));
  Zy::setParticleSystem(nullptr, nullptr);  // logged, no effect
  EXPECT_TRUE(log.contains("Zy::getCollisionGeometry: model is null.\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains("Zy::setParticleSystem: model is null.\n", Zy::kLogDebug));
  // The collision core's own accessors refuse it too, for callers below the high layer.
  EXPECT_EQ(nullptr, QelcModelGetCollisionGeometry(nullptr));
  QelcModelSetParticleSystem(nullptr, nullptr);
  EXPECT_TRUE(log.contains("QelcModelGetCollisionGeometry: Model is null.\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains("QelcModelSetParticleSystem: Model is null.\n", Zy::kLogDebug));
  EXPECT_EQ(log.size(), 4u);
}
