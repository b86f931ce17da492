#pragma once
// Process-wide logger: printf-style functions per level, one replaceable sink.
// Messages above the current level are dropped before they are formatted.

namespace Zy {

enum LogLevel { kLogFatal = 0, kLogError = 1, kLogWarn = 2, kLogInfo = 3, kLogDebug = 4, kLogTrace = 5 };

// Receives every message that passes the level filter, already formatted. One call at a time:
// the sink runs under the log's lock. A message the sink logs itself goes to standard error; the
// sink may call LogSetSink. It must not wait for another thread that logs.
using LogSink = void (*)(int level, const char* text, void* user);

void LogSetLevel(int level);
int LogGetLevel();
bool LogIsEnabled(int level);
// A null sink restores the default, which writes to standard error. Waits for a sink running on
// another thread to return, so the old sink's user data is free once this returns.
void LogSetSink(LogSink sink, void* user);

void LogFatal(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogWarn(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogInfo(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogDebug(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogMessage(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Reports a failed internal check at error level; execution goes on.
void ZyAssertImplementation(const char* file, int line, const char* condition, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

}  // namespace Zy

// Checked in every build: internal errors that must be reported.
#define ZY_ASSERT(cond, ...)                                                  \
  do {                                                                        \
    if (!(cond)) ::Zy::ZyAssertImplementation(__FILE__, __LINE__, #cond, __VA_ARGS__); \
  } while (0)

// Checked in debug builds only: inner loops trust validated data.
#ifdef NDEBUG
#define ZY_DEBUG_ASSERT(cond, ...) \
  do {                             \
  } while (0)
#else
#define ZY_DEBUG_ASSERT(cond, ...) ZY_ASSERT(cond, __VA_ARGS__)
#endif
