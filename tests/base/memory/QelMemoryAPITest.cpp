/*
 * Calls the allocation functions through the QelMemoryAPI table and checks what callers may rely
 * on: alignment, contents kept across a resize, cleared memory, and null accepted by resize and
 * both destroy slots.
 */
#include <QelMemoryAPI.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

TEST(QelMemoryAPI, AlignedSlotHonoursTheAlignment) {
  for (size_t alignment : {16u, 32u, 64u, 128u, 4096u}) {
    // 100 is not a multiple of any alignment tried, so the size need not be rounded up by the
    // caller.
    void* block = QelMemoryAPI->createAligned(100, alignment);
    ASSERT_NE(block, nullptr) << "alignment " << alignment;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignment, 0u) << "alignment " << alignment;
    QelMemoryAPI->destroyAligned(block);
  }
  EXPECT_EQ(QelMemoryAPI->createAligned(64, 24), nullptr);  // not a power of two
}

TEST(QelMemoryAPI, ResizeKeepsContentsAndAcceptsNull) {
  auto* bytes = static_cast<unsigned char*>(QelMemoryAPI->resize(nullptr, 16));
  ASSERT_NE(bytes, nullptr);
  for (int i = 0; i < 16; ++i) bytes[i] = static_cast<unsigned char>(i * 7);
  // Growing from 16 bytes to 1 MiB may move the block, so only the returned pointer is used from
  // here on.
  bytes = static_cast<unsigned char*>(QelMemoryAPI->resize(bytes, 1 << 20));
  ASSERT_NE(bytes, nullptr);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(bytes[i], static_cast<unsigned char>(i * 7));
  bytes = static_cast<unsigned char*>(QelMemoryAPI->resize(bytes, 8));
  // Only the first 8 bytes still belong to the block after shrinking.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(bytes[i], static_cast<unsigned char>(i * 7));
  QelMemoryAPI->destroy(bytes);
}

TEST(QelMemoryAPI, ClearedSlotIsZeroAndFreeAcceptsNull) {
  auto* block = static_cast<unsigned char*>(QelMemoryAPI->createCleared(256));
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(block[i], 0);
  QelMemoryAPI->destroy(block);
  QelMemoryAPI->destroy(nullptr);
  QelMemoryAPI->destroyAligned(nullptr);
}
