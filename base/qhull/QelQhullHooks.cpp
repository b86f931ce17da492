// qhull's user hooks, reentrant forms. libZyCore links qhull statically, so these replace the
// library's defaults: qhull allocates through QelMemoryAPI (its direct calloc calls are renamed
// qh_calloc when the archive is prepared, see cmake/ZyQhull.cmake) and its messages go to the
// logger. The file argument of the print hooks is only checked for null, never written: the
// logger is the one output.
#include <cstdarg>
#include <cstdio>

#include <libqhull_r/qhull_ra.h>

#include <ZyFoundation/ZyLog.h>

#include "QelMemoryAPI.h"

// Hidden: the qhull inside libZyCore must reach these, never a qhull loaded beside it.
#define QEL_QHULL_HOOK __attribute__((visibility("hidden")))

extern "C" QEL_QHULL_HOOK void* qh_calloc(size_t count, size_t size);

// The archive's stdin and stderr (renamed so that its PC-relative reads resolve inside
// libZyCore); set when the library is loaded, before any qhull call.
extern "C" {
QEL_QHULL_HOOK FILE* QelQhullStdin = stdin;
QEL_QHULL_HOOK FILE* QelQhullStderr = stderr;
}

namespace {

// Message codes: below 6000 traces, 6000-6999 errors, 7000-7999 warnings, 8000-8999 option
// and summary notes, 9000 and above output text.
bool isQhullError(int code) { return code >= 6000 && code < 7000; }
bool isQhullErrorOrWarning(int code) { return code >= 6000 && code < 8000; }

int qhullMessageLevel(int code) {
  if (code < 6000) return Zy::kLogTrace;
  if (code < 8000) return Zy::kLogWarn;
  if (code < 9000) return Zy::kLogInfo;
  return Zy::kLogDebug;
}

// Formats and logs one message; long messages get a block from the memory table.
void logQhullMessage(int level, const char* format, va_list args) {
  if (!Zy::LogIsEnabled(level) || format == nullptr) return;
  char local[1024];
  va_list measure;
  va_copy(measure, args);
  const int length = std::vsnprintf(local, sizeof(local), format, measure);
  va_end(measure);
  if (length < 0) return;
  if (static_cast<size_t>(length) < sizeof(local)) {
    Zy::LogMessage(level, "%s", local);
    return;
  }
  char* text = static_cast<char*>(QelMemoryAPI->create(static_cast<size_t>(length) + 1));
  if (text == nullptr) {
    Zy::LogMessage(level, "%s", local);  // truncated rather than lost
    return;
  }
  std::vsnprintf(text, static_cast<size_t>(length) + 1, format, args);
  Zy::LogMessage(level, "%s", text);
  QelMemoryAPI->destroy(text);
}

}  // namespace

extern "C" {

QEL_QHULL_HOOK void* qh_malloc(size_t size) { return QelMemoryAPI->create(size); }

QEL_QHULL_HOOK void qh_free(void* mem) { QelMemoryAPI->destroy(mem); }

// qhull relies on zero-filled blocks here.
QEL_QHULL_HOOK void* qh_calloc(size_t count, size_t size) {
  if (size != 0 && count > static_cast<size_t>(-1) / size) return nullptr;
  return QelMemoryAPI->createCleared(count * size);
}

// Reached only when qhull has no error return set up; logs and returns to qhull.
QEL_QHULL_HOOK void qh_exit(int exitcode) {
  char text[64];
  std::snprintf(text, sizeof(text), "qh_exit: exit code : %d", exitcode);
  Zy::LogError("%s", text);
}

QEL_QHULL_HOOK void qh_fprintf_stderr(int msgcode, const char* fmt, ...) {
  if (isQhullErrorOrWarning(msgcode)) Zy::LogWarn("QH%.4d ", msgcode);
  va_list args;
  va_start(args, fmt);
  logQhullMessage(qhullMessageLevel(msgcode), fmt, args);
  va_end(args);
}

QEL_QHULL_HOOK void qh_fprintf(qhT* qh, FILE* fp, int msgcode, const char* fmt, ...) {
  if (fp == nullptr)
    Zy::LogError("Error Code: 6232: QH6232 Qhull internal error (userprintf): fp is 0.  Wrong qh_fprintf called.\n");
  if (qh != nullptr && qh->ANNOTATEoutput)
    Zy::LogDebug("[QH%.4d]", msgcode);
  else if (isQhullErrorOrWarning(msgcode))
    Zy::LogWarn("QH%.4d ", msgcode);
  va_list args;
  va_start(args, fmt);
  logQhullMessage(qhullMessageLevel(msgcode), fmt, args);
  va_end(args);
  // qhull reads back the code of its last error message.
  if (qh != nullptr && isQhullError(msgcode)) qh->last_errcode = msgcode;
}

QEL_QHULL_HOOK void qh_fprintf_rbox(qhT* qh, FILE* fp, int msgcode, const char* fmt, ...) {
  (void)qh;
  if (fp == nullptr)
    Zy::LogError(
        "Error Code: 6231: QH6231 Qhull internal error (userprintf): fp is 0.  Wrong qh_fprintf_rbox called.\n");
  int level = Zy::kLogDebug;
  if (isQhullErrorOrWarning(msgcode)) {
    Zy::LogDebug("QH%.4d ", msgcode);
    level = Zy::kLogWarn;
  } else if (msgcode < 6000) {
    level = Zy::kLogTrace;
  } else if (msgcode < 9000) {
    level = Zy::kLogInfo;
  }
  va_list args;
  va_start(args, fmt);
  logQhullMessage(level, fmt, args);
  va_end(args);
}
}
