#pragma once
// One way to refuse a call at the boundary of the library.
//
// Policy (docs/ARCHITECTURE.md, "Errors and logs"):
//   - misuse (a null record, a value with no meaning, a result that would not be finite) is
//     logged at debug level and the call returns its failure value with the old state kept;
//   - a failed allocation is logged at error level with what could not be had;
//   - internal errors are ZY_ASSERT / ZY_DEBUG_ASSERT.
// The message is "<function>: <text>" with the function's own name (__func__), so a renamed
// function cannot keep a stale name in its messages. Methods pass their class through
// QEL_REFUSE_IN so that the message reads "Class::method: text".
//
//   QEL_REFUSE_IF(!world, 0, "World is null.\n");
//   QEL_REFUSE_NULL(world, 0, "World");                      // "QeldWorldX: World is null.\n"
//   QEL_REFUSE_IF(!(h > 0.0), , "The time step must be positive.\n");   // void function
#include <ZyFoundation/ZyLog.h>

#include <cmath>

// Logs "<function>: <formatted text>" at debug level. Returns false, so that a check can read
// `return QelRefuse(__func__, "...")` in a function answering bool.
bool QelRefuse(const char* function, const char* format, ...) __attribute__((format(printf, 2, 3)));
// As QelRefuse, with "<scope>::<function>: " in front.
bool QelRefuseIn(const char* scope, const char* function, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

#define QEL_REFUSE_IF(cond, ret, ...)     \
  do {                                    \
    if (cond) {                           \
      QelRefuse(__func__, __VA_ARGS__);   \
      return ret;                         \
    }                                     \
  } while (0)

#define QEL_REFUSE_IN(scope, cond, ret, ...)    \
  do {                                          \
    if (cond) {                                 \
      QelRefuseIn(scope, __func__, __VA_ARGS__); \
      return ret;                               \
    }                                           \
  } while (0)

// The null check every exported function taking a record pointer makes: "<what> is null.\n".
#define QEL_REFUSE_NULL(ptr, ret, what) QEL_REFUSE_IF((ptr) == nullptr, ret, "%s is null.\n", what)
