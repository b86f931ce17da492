#pragma once
// Captures every log message at or below a level for the life of the object.
#include <ZyFoundation/ZyLog.h>

#include <mutex>
#include <string>
#include <vector>

namespace ZyTest {

struct LogEntry {
  int level;
  std::string text;
};

class LogCapture {
 public:
  explicit LogCapture(int level = Zy::kLogTrace) : mOldLevel(Zy::LogGetLevel()) {
    Zy::LogSetLevel(level);
    Zy::LogSetSink(&LogCapture::sink, this);
  }
  ~LogCapture() {
    Zy::LogSetSink(nullptr, nullptr);
    Zy::LogSetLevel(mOldLevel);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LogEntry> entries() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mEntries;
  }
  // True when some message has exactly this text (and this level, when level >= 0).
  bool contains(const std::string& text, int level = -1) const {
    std::lock_guard<std::mutex> lock(mMutex);
    for (const LogEntry& e : mEntries)
      if (e.text == text && (level < 0 || e.level == level)) return true;
    return false;
  }
  size_t count(const std::string& text) const {
    std::lock_guard<std::mutex> lock(mMutex);
    size_t n = 0;
    for (const LogEntry& e : mEntries) n += (e.text == text);
    return n;
  }
  size_t size() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mEntries.size();
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mMutex);
    mEntries.clear();
  }

 private:
  static void sink(int level, const char* text, void* user) {
    auto* self = static_cast<LogCapture*>(user);
    std::lock_guard<std::mutex> lock(self->mMutex);
    self->mEntries.push_back({level, text});
  }
  int mOldLevel;
  mutable std::mutex mMutex;
  std::vector<LogEntry> mEntries;
};

// True when the call logs exactly one message, and that is this text at debug level.
template <class Call>
bool logsOnlyDebug(const std::string& text, Call&& call) {
  LogCapture log;
  call();
  return log.size() == 1 && log.contains(text, Zy::kLogDebug);
}

}  // namespace ZyTest
