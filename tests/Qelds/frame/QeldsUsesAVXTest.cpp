#include <QeldsUsesAVX.h>
#include <ZyPlatform/CPU.h>
#include <gtest/gtest.h>

TEST(QeldsUsesAVX, FollowsTheProcessor) { EXPECT_EQ(QeldsUsesAVX(), ZyPlatform::CPU::is_avx_supported()); }
