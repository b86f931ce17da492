// The high layer's accessors of a collision model's owners.
#include <Zy/ZyModelOwner>

#include <gtest/gtest.h>

TEST(ZyModelOwner, NullModelIsRejected) {
  EXPECT_EQ(nullptr, Zy::getCollisionGeometry(nullptr));
  Zy::setParticleSystem(nullptr, nullptr);  // logged, no effect
}
