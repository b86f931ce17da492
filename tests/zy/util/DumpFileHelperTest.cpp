#include <Zy/DumpFileHelper>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "support/DumpText.h"

namespace {

using ZyTest::readFile;
using ZyTest::tempPath;

bool fileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// A dump that calls another dump, as a material table dumps its materials.
void innerDump(const char* path) {
  Zy::DumpFileHelper helper(path);
  ASSERT_NE(helper.getFilePtr(), nullptr);
  std::fprintf(helper.getFilePtr(), "inner\n");
}

}  // namespace

TEST(DumpFileHelper, NestedHelpersWriteIntoTheOuterFile) {
  const std::string outer = tempPath("dump_outer");
  const std::string inner = tempPath("dump_inner");
  std::remove(inner.c_str());
  {
    Zy::DumpFileHelper helper(outer.c_str());
    ASSERT_NE(helper.getFilePtr(), nullptr);
    std::fprintf(helper.getFilePtr(), "outer begin\n");
    innerDump(inner.c_str());
    EXPECT_EQ(Zy::DumpFileHelper::sDumpHandler.getReferenceCount(), 1);
    std::fprintf(helper.getFilePtr(), "outer end\n");
  }
  EXPECT_EQ(Zy::DumpFileHelper::sDumpHandler.getReferenceCount(), 0);
  EXPECT_EQ(readFile(outer), "outer begin\ninner\nouter end\n");
  EXPECT_FALSE(fileExists(inner)) << "the inner path is ignored while the outer file is open";
  std::remove(outer.c_str());
}

TEST(DumpFileHelper, LastReleaseClosesAndTheNextHelperTruncates) {
  const std::string path = tempPath("dump_truncate");
  {
    Zy::DumpFileHelper helper(path.c_str());
    std::fprintf(helper.getFilePtr(), "a long first dump\n");
  }
  {
    Zy::DumpFileHelper helper(path.c_str());
    EXPECT_EQ(readFile(path), "") << "reopened with mode w";
    std::fprintf(helper.getFilePtr(), "second\n");
  }
  EXPECT_EQ(readFile(path), "second\n");
  std::remove(path.c_str());
}

TEST(DumpFileHelper, NullPathUsesStandardErrorAndLeavesItOpen) {
  {
    Zy::DumpFileHelper helper(nullptr);
    EXPECT_EQ(helper.getFilePtr(), stderr);
  }
  {
    Zy::DumpFileHelper helper("");  // shares nothing now: a fresh reference
    EXPECT_EQ(helper.getFilePtr(), nullptr) << "an empty path cannot be opened";
  }
  EXPECT_NE(std::fprintf(stderr, "%s", ""), -1) << "stderr still open";
  EXPECT_EQ(std::fflush(stderr), 0);
}

TEST(DumpFileHelper, FailedOpenStillCountsReferences) {
  {
    Zy::DumpFileHelper outer(ZyTest::unopenableDumpPath());
    EXPECT_EQ(outer.getFilePtr(), nullptr);
    {
      Zy::DumpFileHelper inner(nullptr);
      EXPECT_EQ(inner.getFilePtr(), nullptr) << "the shared file stays the failed one";
      EXPECT_EQ(Zy::DumpFileHelper::sDumpHandler.getReferenceCount(), 2);
    }
  }
  EXPECT_EQ(Zy::DumpFileHelper::sDumpHandler.getReferenceCount(), 0);
  Zy::DumpFileHelper after(nullptr);
  EXPECT_EQ(after.getFilePtr(), stderr);
}
