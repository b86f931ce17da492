#pragma once
// The collision layer's numbered error messages: one table of rows (code, level, repeat budget,
// text) and one reporting function. Every row may be reported five times; the fifth report
// carries a closing note and the row is silent from then on. Budgets are never reset. Reports may
// come from several threads at once: each takes its unit of the budget atomically.
#include <cstdint>

// Row codes reported by the collision core. The table holds more (every code from 0 to 42 but 2);
// these are the ones the core itself reports.
enum QelcErrorCode : int16_t {
  kQelcErrorRegisterGeometryType = 21,  // a geometry type id outside the registry
  kQelcErrorOutOfModelPairs = 24,       // the broad phase cannot grow its pair table
  kQelcErrorOutOfPoolContacts = 27,     // the contact pool cannot give a pair its block
  kQelcErrorFindUnregisteredInteraction = 33,  // a pair lookup with a type id outside the table
  kQelcErrorRegisterInvalidInteraction = 35,   // an interaction registered for a type id outside the table
  kQelcErrorEndOfTable = 42,            // "No error": ends the table
};

// Severity of a row.
enum QelcErrorLevel : uint16_t {
  kQelcErrorLevelError = 0,
  kQelcErrorLevelWarning = 1,
  kQelcErrorLevelInfo = 2,
};

struct QelcErrorDescription {
  int16_t code;
  uint16_t level;        // QelcErrorLevel
  int16_t repeatBudget;  // reports left; silent below 1
  const char* text;
};

// The rows in code order, ending with the row of code 42.
extern QelcErrorDescription gQelcCoreErrorList[];

// Logs "Qelc: " + the row's text + suffix + "\n" (the fifth time with
// "\n[This message will not be repeated again!]" before the newline), at most 511 characters,
// and lowers the row's budget. A code the table lacks falls on the end row (empty text).
// Level 1 logs a warning, 2 information; level 0 logs an error and returns: a library does not
// end its host process. A null table is refused (debug message); a null suffix reads as empty.
void QelcError(QelcErrorDescription* table, int code, const char* suffix);
