/*
 * Builds the text of a refusal, sends it to the debug log and answers false. Both variadic entries
 * hand their arguments to one formatter, where a null scope selects the message without a class
 * prefix.
 */
#include "QelCheck.h"

#include <cstdarg>
#include <cstdio>

namespace {

// Formats one message; a text longer than the buffer is cut, never overrun.
void refuse(const char* scope, const char* function, const char* format, va_list args) {
  // Tested first, so a refusal costs no formatting while debug logging is off.
  if (!Zy::LogIsEnabled(Zy::kLogDebug)) return;
  char text[1024];
  std::vsnprintf(text, sizeof text, format, args);
  if (scope)
    Zy::LogDebug("%s::%s: %s", scope, function, text);
  else
    Zy::LogDebug("%s: %s", function, text);
}

}  // namespace

bool QelRefuse(const char* function, const char* format, ...) {
  va_list args;
  va_start(args, format);
  refuse(nullptr, function, format, args);
  va_end(args);
  return false;
}

bool QelRefuseIn(const char* scope, const char* function, const char* format, ...) {
  va_list args;
  va_start(args, format);
  refuse(scope, function, format, args);
  va_end(args);
  return false;
}
