/*
 * Tests a registry shared by the whole process that hands each new name the next integer id, with
 * 0 for the empty or null name. Constructing or resetting a ZySequentialID with a name registers
 * it when needed, so ids and counts carry over from one test to the next, and later tests compare
 * against a count or id they read first.
 */
#include <Zy/ZySequentialID>
#include <gtest/gtest.h>

#include "support/LogCapture.h"

using Generator = Zy::ZySequentialIDGenerator<Zy::ZySequentialID>;

// Kept first: it needs the registry as a fresh process has it.
TEST(ZySequentialID, NamesGetConsecutiveIdsFromOne) {
  ASSERT_EQ(Generator::getIDCount(), 1u) << "a fresh registry holds only the empty name";
  EXPECT_EQ(int(Zy::ZySequentialID("")), 0);
  EXPECT_EQ(int(Zy::ZySequentialID(nullptr)), 0);
  EXPECT_EQ(int(Zy::ZySequentialID()), 0);

  const Zy::ZySequentialID wheel("wheel");
  EXPECT_EQ(int(wheel), 1);
  EXPECT_EQ(int(Zy::ZySequentialID("wheel")), 1);
  EXPECT_EQ(int(Zy::ZySequentialID("axle")), 2);
  // Ids 0, 1 and 2 are taken; the second use of wheel added nothing.
  EXPECT_EQ(Generator::getIDCount(), 3u);
  EXPECT_EQ(wheel.asString(), "wheel");
  EXPECT_EQ(Zy::ZySequentialID("").asString(), "");
}

TEST(ZySequentialID, UnknownIdsAnswerUnknown) {
  ZyTest::LogCapture log;
  EXPECT_EQ(Generator::getName(-1), "Unknown ID");
  EXPECT_TRUE(log.contains("Cannot get the name from an unknown ID (-1).\n", Zy::kLogDebug));
  // Ids run from 0 to count - 1, so count itself is the lowest one not given out.
  const int count = static_cast<int>(Generator::getIDCount());
  EXPECT_EQ(Generator::getName(count), "Unknown ID");
  EXPECT_TRUE(log.contains("Cannot get the name from an unknown ID (" + std::to_string(count) + ").\n"));
  EXPECT_EQ(Generator::getIDCount(), static_cast<unsigned>(count)) << "nothing else changes";
}

TEST(ZySequentialID, ExistOnlyForNamesGivenAnId) {
  EXPECT_FALSE(Generator::exist("looked-up-only"));
  EXPECT_FALSE(Generator::exist("looked-up-only")) << "asking does not register";
  const Zy::ZySequentialID given("given");
  EXPECT_TRUE(Generator::exist("given"));
  EXPECT_TRUE(Generator::exist(""));
}

TEST(ZySequentialID, ResetCopyAndAssign) {
  Zy::ZySequentialID id("frame");
  const int frame = id;
  Zy::ZySequentialID copy(id);
  EXPECT_EQ(int(copy), frame);
  id.reset("other frame");
  EXPECT_NE(int(id), frame);
  id.reset(nullptr);
  EXPECT_EQ(int(id), 0);
  id = copy;
  EXPECT_EQ(int(id), frame);
}

TEST(ZySequentialID, CreateRefusesNullAndDuplicates) {
  ZyTest::LogCapture log;
  const unsigned int count = Generator::getIDCount();
  // The failed assertion only reports, and create goes on to return 0, the id of the empty name.
  // The expected texts hold a source path and line number, so they must follow when the asserting
  // lines move.
  EXPECT_EQ(Generator::create(nullptr), 0);
  EXPECT_TRUE(log.contains(
      "zy/src/ZySequentialID:53: assertion 'name != NULL' failed: Trying to create a sequential ID with a NULL name.\n"));
  const int bolt = Zy::ZySequentialID("bolt");
  EXPECT_EQ(Generator::create("bolt"), bolt);
  EXPECT_TRUE(log.contains(
      "zy/src/ZySequentialID:54: assertion '!exist(name)' failed: Cannot create a sequential ID 'bolt'. The name is "
      "already in use.\n"));
  EXPECT_EQ(Generator::getIDCount(), count + 1) << "only bolt was added";
}
