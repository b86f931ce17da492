#include <QeldsUsesAVX.h>
#include <ZyPlatform/CPU.h>
#include <gtest/gtest.h>

// Runs alone in its program: before QeldsInitialize the scalar kernel runs and nothing is said
// to be vectorised; afterwards the answers follow the processor, and a second call changes nothing.
TEST(QeldsUsesAVX, FollowsTheProcessor) {
  EXPECT_FALSE(QeldsUsesSSE());
  EXPECT_FALSE(QeldsUsesAVX());
  EXPECT_FALSE(QeldsUsesFMA());
  QeldsInitialize();
  QeldsInitialize();
  EXPECT_EQ(QeldsUsesAVX(), ZyPlatform::CPU::is_avx_supported());
  EXPECT_EQ(QeldsUsesSSE(), ZyPlatform::CPU::is_avx_supported() || ZyPlatform::CPU::is_sse_supported());
  EXPECT_FALSE(QeldsUsesFMA());
}
