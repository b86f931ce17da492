#pragma once
// Temporary dump files for the tests: a per-process path, its text, and a dump run into one.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <unistd.h>

namespace ZyTest {

// A path in the test's temporary folder, distinct per process so parallel runs do not share it.
inline std::string tempPath(const char* stem) {
  return std::string(::testing::TempDir()) + stem + "_" + std::to_string(::getpid());
}

// The whole text of a file; empty when it cannot be read.
inline std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::string dumpText(const std::function<void(const char* path)>& dump) {
  const std::string path = tempPath("zy_dump");
  std::remove(path.c_str());
  dump(path.c_str());
  std::string text = readFile(path);
  std::remove(path.c_str());
  return text;
}

// A path whose folder does not exist: the dump file cannot be opened.
inline const char* unopenableDumpPath() { return "/nonexistent-folder/zy_dump.txt"; }

// Runs a dump into the unopenable path and hands back what reached standard output and
// standard error meanwhile: a dump with no file must not fall back to the console.
inline std::string unopenableDumpConsole(const std::function<void(const char* path)>& dump) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  dump(unopenableDumpPath());
  const std::string err = ::testing::internal::GetCapturedStderr();
  const std::string out = ::testing::internal::GetCapturedStdout();
  return out + err;
}

}  // namespace ZyTest
