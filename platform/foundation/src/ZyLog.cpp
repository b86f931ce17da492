#include <ZyFoundation/ZyLog.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace Zy {
namespace {

std::atomic<int> gLevel{kLogInfo};
// Held while the sink runs, so that replacing the sink from another thread waits for it to
// return; recursive, so that the sink itself may replace the sink.
std::recursive_mutex gSinkMutex;
LogSink gSink = nullptr;
void* gSinkUser = nullptr;
// Sink calls running on this thread: a message logged from inside the sink goes to standard
// error instead of back into the sink.
thread_local int tSinkDepth = 0;

const char* levelPrefix(int level) {
  switch (level) {
    case kLogFatal: return "FATAL: ";
    case kLogError: return "ERROR: ";
    case kLogWarn: return "WARN: ";
    case kLogInfo: return "";
    case kLogDebug: return "DEBUG: ";
    default: return "TRACE: ";
  }
}

// Some messages carry no line end of their own; on the console the next output would run on
// in the same line, so the line is ended here. A sink gets the text as it was logged.
void writeToStandardError(int level, const char* text) {
  const size_t length = std::strlen(text);
  if (length == 0) return;  // nothing to show, and no line to leave open
  // One lock of the stream keeps the prefix with its text when threads write together.
  flockfile(stderr);
  std::fputs(levelPrefix(level), stderr);
  std::fputs(text, stderr);
  if (text[length - 1] != '\n') std::fputc('\n', stderr);
  funlockfile(stderr);
}

void emit(int level, const char* format, va_list args) {
  if (!LogIsEnabled(level)) return;
  char stackBuffer[1024];
  va_list copy;
  va_copy(copy, args);
  int length = std::vsnprintf(stackBuffer, sizeof stackBuffer, format, copy);
  va_end(copy);
  if (length < 0) return;
  std::string heapBuffer;
  const char* text = stackBuffer;
  if (static_cast<size_t>(length) >= sizeof stackBuffer) {
    heapBuffer.resize(static_cast<size_t>(length) + 1);
    std::vsnprintf(heapBuffer.data(), heapBuffer.size(), format, args);
    text = heapBuffer.c_str();
  }
  if (tSinkDepth > 0) {
    writeToStandardError(level, text);
    return;
  }
  std::lock_guard<std::recursive_mutex> lock(gSinkMutex);
  if (!gSink) {
    writeToStandardError(level, text);
    return;
  }
  struct Depth {
    Depth() { ++tSinkDepth; }
    ~Depth() { --tSinkDepth; }
  } inSink;
  gSink(level, text, gSinkUser);
}

}  // namespace

void LogSetLevel(int level) { gLevel.store(level < kLogFatal ? kLogFatal : (level > kLogTrace ? kLogTrace : level)); }
int LogGetLevel() { return gLevel.load(); }
bool LogIsEnabled(int level) { return level <= gLevel.load(std::memory_order_relaxed); }

void LogSetSink(LogSink sink, void* user) {
  std::lock_guard<std::recursive_mutex> lock(gSinkMutex);
  gSink = sink;
  gSinkUser = sink ? user : nullptr;
}

#define ZY_DEFINE_LOG_FUNCTION(name, level) \
  void name(const char* format, ...) {      \
    va_list args;                           \
    va_start(args, format);                 \
    emit(level, format, args);              \
    va_end(args);                           \
  }
ZY_DEFINE_LOG_FUNCTION(LogFatal, kLogFatal)
ZY_DEFINE_LOG_FUNCTION(LogError, kLogError)
ZY_DEFINE_LOG_FUNCTION(LogWarn, kLogWarn)
ZY_DEFINE_LOG_FUNCTION(LogInfo, kLogInfo)
ZY_DEFINE_LOG_FUNCTION(LogDebug, kLogDebug)
ZY_DEFINE_LOG_FUNCTION(LogTrace, kLogTrace)
#undef ZY_DEFINE_LOG_FUNCTION

void LogMessage(int level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  emit(level, format, args);
  va_end(args);
}

void ZyAssertImplementation(const char* file, int line, const char* condition, const char* format, ...) {
  char message[512] = "";
  if (format) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    size_t n = std::strlen(message);
    if (n > 0 && message[n - 1] == '\n') message[n - 1] = '\0';
  }
  LogError("%s:%d: assertion '%s' failed: %s\n", file ? file : "?", line, condition ? condition : "?", message);
}

}  // namespace Zy
