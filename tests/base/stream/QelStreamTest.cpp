/*
 * Drives the QelStream calls on real files in the temporary folder, while a CountingMemoryAPI in
 * scope counts the blocks the streams take. The mode given to QelStreamOpen is a number from 0 to
 * 4, standing for "r", "w", "wb", "a+" and "rb". A file is written and closed before it is opened
 * again for reading. Leak checks read the live count after the stream is closed or the open has
 * failed.
 */
#include <QelMemoryAPI.h>
#include <QelStream.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "support/CountingMemoryAPI.h"
#include "support/LogCapture.h"

namespace {

// The process id keeps test processes running at the same time off each other's files; within one
// process the stem must differ from test to test. TempDir() already ends in a separator.
std::string tempPath(const char* stem) {
  return std::string(::testing::TempDir()) + stem + "_" + std::to_string(::getpid());
}

}  // namespace

// 5 is the first number past the last mode, and 0xFFFFFFFF would become -1 if the range check were
// made on a signed int.
TEST(QelStream, ModeAboveFourFailsAndLeaksNothing) {
  const std::string path = tempPath("qelstream_mode");
  for (unsigned int mode : {5u, 6u, 100u, 0xFFFFFFFFu}) {
    ZyTest::CountingMemoryAPI memory;
    EXPECT_EQ(QelStreamOpen(path.c_str(), mode), nullptr) << "mode " << mode;
    EXPECT_EQ(ZyTest::CountingMemoryAPI::live, 0) << "mode " << mode;
  }
  // access() returns 0 for a file that exists, so any other value means no file was found.
  EXPECT_NE(access(path.c_str(), F_OK), 0) << "a failed open must not create the file";
}

TEST(QelStream, MissingFileForReadingFailsAndLeaksNothing) {
  ZyTest::CountingMemoryAPI memory;
  // The folder is missing too, so the open fails whatever the user's rights.
  EXPECT_EQ(QelStreamOpen("/nonexistent-folder/missing.txt", 0), nullptr);
  EXPECT_EQ(QelStreamOpen(nullptr, 1), nullptr);
  EXPECT_EQ(ZyTest::CountingMemoryAPI::live, 0);
}

TEST(QelStream, WriteThenReadBackKeepsPathAndData) {
  const std::string path = tempPath("qelstream_roundtrip");
  // Declared ahead of both streams, so their blocks are taken from and given back to the same
  // table.
  ZyTest::CountingMemoryAPI memory;
  {
    QelStream* out = QelStreamOpen(path.c_str(), 2);  // "wb"
    ASSERT_NE(out, nullptr);
    EXPECT_STREQ(out->path, path.c_str());
    // Compares addresses, not text: the caller may free or change its string while the stream is
    // open.
    EXPECT_NE(out->path, path.c_str()) << "the stream owns a copy of the path";
    const double values[3] = {1.5, -2.25, 1e300};
    EXPECT_EQ(QelStreamWrite(values, sizeof(double), 3, out), 3u);
    // Closed before the file is reopened, so that the reader finds all 24 bytes in it.
    QelStreamClose(out);
  }
  {
    QelStream* in = QelStreamOpen(path.c_str(), 4);  // "rb"
    ASSERT_NE(in, nullptr);
    double values[4] = {0, 0, 0, 0};
    // The result counts whole items, not bytes: the file's 24 bytes hold 3 doubles though 4 are
    // asked for.
    EXPECT_EQ(QelStreamRead(values, sizeof(double), 4, in), 3u) << "only three were written";
    EXPECT_EQ(values[0], 1.5);
    EXPECT_EQ(values[1], -2.25);
    EXPECT_EQ(values[2], 1e300);
    QelStreamClose(in);
  }
  EXPECT_EQ(ZyTest::CountingMemoryAPI::live, 0);
  std::remove(path.c_str());
}

TEST(QelStream, AppendModeAndLineReading) {
  const std::string path = tempPath("qelstream_lines");
  QelStream* out = QelStreamOpen(path.c_str(), 1);  // "w"
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(QelStreamWrite("first\n", 1, 6, out), 6u);
  QelStreamClose(out);
  // Opening with "w" again would empty the file; reading "first" before "second" below shows that
  // the old content stayed in front.
  QelStream* append = QelStreamOpen(path.c_str(), 3);  // "a+"
  ASSERT_NE(append, nullptr);
  EXPECT_EQ(QelStreamWrite("second\n", 1, 7, append), 7u);
  QelStreamClose(append);

  QelStream* in = QelStreamOpen(path.c_str(), 0);  // "r"
  ASSERT_NE(in, nullptr);
  char line[32];
  // Success returns the caller's own buffer, and the line keeps its newline.
  ASSERT_EQ(QelStreamReadLine(line, sizeof line, in), line);
  EXPECT_STREQ(line, "first\n");
  ASSERT_EQ(QelStreamReadLine(line, sizeof line, in), line);
  EXPECT_STREQ(line, "second\n");
  EXPECT_EQ(QelStreamReadLine(line, sizeof line, in), nullptr) << "end of file";
  QelStreamClose(in);
  std::remove(path.c_str());
}

TEST(QelStream, OutOfMemoryGivesNullWithoutLeaks) {
  const std::string path = tempPath("qelstream_nomemory");
  {
    ZyTest::CountingMemoryAPI memory;
    ZyTest::CountingMemoryAPI::failAfter = 0;  // no record
    EXPECT_EQ(QelStreamOpen(path.c_str(), 1), nullptr);
    EXPECT_EQ(ZyTest::CountingMemoryAPI::live, 0);
  }
  {
    ZyTest::CountingMemoryAPI memory;
    // The first request, for the record, succeeds and the second, for the path copy, is refused.
    // The path is then null, and both writing and closing must cope with that.
    ZyTest::CountingMemoryAPI::failAfter = 1;  // a record but no path copy: still a working stream
    QelStream* stream = QelStreamOpen(path.c_str(), 1);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->path, nullptr);
    EXPECT_EQ(QelStreamWrite("x", 1, 1, stream), 1u);
    QelStreamClose(stream);
    EXPECT_EQ(ZyTest::CountingMemoryAPI::live, 0);
  }
  std::remove(path.c_str());
}

// A null stream is refused at debug level; closing one is nothing to do and says nothing.
TEST(QelStream, NullStreamIsHarmless) {
  ZyTest::LogCapture log;
  // A real buffer, so the null stream alone causes the refusals.
  char buffer[8] = "";
  EXPECT_EQ(QelStreamRead(buffer, 1, 8, nullptr), 0u);
  EXPECT_EQ(QelStreamWrite(buffer, 1, 8, nullptr), 0u);
  EXPECT_EQ(QelStreamReadLine(buffer, 8, nullptr), nullptr);
  EXPECT_TRUE(log.contains("QelStreamRead: stream or buffer is null.\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains("QelStreamWrite: stream or buffer is null.\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains("QelStreamReadLine: needs a stream, a buffer and a positive capacity.\n", Zy::kLogDebug));
  // Drops the three messages checked above, so that the size below counts only what the close
  // logs.
  log.clear();
  QelStreamClose(nullptr);
  EXPECT_EQ(log.size(), 0u);
}
