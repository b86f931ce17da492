/*
 * Turns an error code and an optional suffix into one log line, using a table of rows that pair a
 * code with a severity, a text and a count of reports left. The table is data and state at once:
 * QelcError finds the row by a linear search, spends one unit of that row's count, and only then
 * formats and logs. Because the count lives in the row, the table must stay writable, and threads
 * reporting the same row meet only on that field. Nothing here refills a count.
 */
#include "QelcError.h"

#include <ZyFoundation/ZyLog.h>

#include <atomic>
#include <cstdio>

#include "QelCheck.h"

namespace {
// Reports each row starts with. The type matches the atomic_ref<int16_t> through which QelcError
// counts it down.
constexpr int16_t kBudget = 5;
constexpr size_t kMessageSize = 512;  // 511 characters and the terminator
}  // namespace

// Every text exactly as the collision layer has always printed it, "()," and ",." included.
QelcErrorDescription gQelcCoreErrorList[] = {
    {0, 0, kBudget, ""},
    {1, 1, kBudget, ""},
    {3, 0, kBudget, "Function called with null pointer as argument "},
    {4, 0, kBudget, "object not of correct derived type: expecting object of type "},
    {5, 0, kBudget, "Allocation failed for object of type: "},
    {6, 0, kBudget, "Assertion failed: "},
    {7, 1, kBudget,
     "Invalid use of QelcModelSetTransform(),: This QelcModel's transform is automatically updated from a "
     "QeldBody transform "},
    {8, 0, kBudget, "Invalid QelcModelID."},
    {9, 0, kBudget, "Invalid QelcSpaceID."},
    {10, 0, kBudget, "Invalid QelcGeometryID."},
    {11, 0, kBudget, "Invalid QelcSpacePairID."},
    {12, 0, kBudget, "Invalid QelcModelPair pointer."},
    {13, 0, kBudget, "Invalid QelcIntersectResult pointer."},
    {14, 0, kBudget, "QelcModelPair contains null model pointer(s),."},
    {15, 0, kBudget, "Invalid QelcDtBridgeID."},
    {16, 0, kBudget, "Invalid QelcRwWorldID."},
    {17, 0, kBudget, "Invalid QelcRwBSPID."},
    {18, 0, kBudget, "Expected non null transform pointer."},
    {19, 0, kBudget, "SpaceUpdate called on unbuilt space.  Invoke SpaceBuild(),"},
    {20, 0, kBudget, "Attempt to SetBody(), without Initializing dynamics bridge (BridgeInit(),),"},
    {21, 0, kBudget, "Failed to register new geometry type. Ensure sufficient number of geometries in QelcInit()."},
    {22, 0, kBudget, "Invalid Intersect Result. Output contact array pointer must exist."},
    {23, 0, kBudget, "Invalid Intersect Request (%s),."},
    {24, 0, kBudget,
     "Out of memory for QelcModelPairs in QelcSpace. Resizing not implemented. Please use a larger number of pairs "
     "in QelcAxisSortCreate."},
    {25, 0, kBudget,
     "Out of memory for QelcModels in QelcSpace. Resizing not implemented. Please use a larger number of models in "
     "QelcAxisSortCreate."},
    {26, 1, kBudget, "Ran out of memory for PairData objects."},
    {27, 1, kBudget, "Internal error: Ran out of contact in pool, "},
    {28, 1, kBudget, "TriangleMesh has no triangles, cannot build triangle mesh."},
    {29, 0, kBudget, "TriangleMesh is not built - the function QelcTriangleMeshBuild(mesh), shoud be called."},
    {30, 1, kBudget,
     "No intersection function available for this pair combination. Pair will be ignored. This could also be due "
     "to an invalid Request for the given pair: "},
    {31, 1, kBudget, "Invalid Request "},
    {32, 1, kBudget,
     "Attempt to register an interaction involving an unregistered geometry type. Interaction ignored. Pair "
     "combination was "},
    {33, 1, kBudget,
     "Attempt to find an interaction involving an unregistered geometry type. Empty interaction will be used for "
     "debug version, but release version will produce undefined behaviour."},
    {34, 1, kBudget, "Unimplemented case in QelcSafeTime in "},
    {35, 1, kBudget,
     "Attempt to register an interaction involving an invalid geometry type. Failure to register geometry type "
     "before registering interactions?"},
    {36, 1, kBudget,
     "Attempt to use a state-modification function while QelcSpaceIsChanging() is false. Call "
     "QelcSpaceBeginChanges() first. Function name: "},
    {37, 1, kBudget,
     "Attempt to use a state-query function while QelcSpaceIsChanging() is true. Call QelcSpaceEndChanges() "
     "first. Function name: "},
    {38, 1, kBudget, "QelcModelDestroy: model being destroyed while still in an QelcSpace."},
    {39, 1, kBudget, "QelcBoxBox: internal error due to invalid transform."},
    {40, 1, kBudget, "QelcGeometryGetMassProperties: Inertia tensor matrix is non-symmetric."},
    {41, 1, kBudget, "QelcTerm: QelcQelcFramework already terminated."},
    {kQelcErrorEndOfTable, 0, kBudget, "No error"},
};

// The table must end with a kQelcErrorEndOfTable row, since the search has no other bound. A code
// without a row, such as 2 in the core table, lands on that end row, so all unknown codes draw on
// one shared budget.
void QelcError(QelcErrorDescription* table, int code, const char* suffix) {
  QEL_REFUSE_NULL(table, , "Table");
  QelcErrorDescription* row = table;
  while (row->code != code && row->code != kQelcErrorEndOfTable) ++row;
  // Code 0 and the end row print the suffix alone.
  const char* text = row->code >= 1 && row->code <= 41 && row->text ? row->text : "";
  // Worlds on several threads may report one row at once: a report claims one unit of the budget
  // atomically, so a row is printed at most its budget's worth of times and the closing note
  // goes with exactly the last of them.
  std::atomic_ref<int16_t> budget(row->repeatBudget);
  // Holds the budget as it was before this report's claim; the loop and the closing note both
  // depend on that.
  int16_t left = budget.load();
  // A failed exchange reloads left with the current value, so the check below runs again on fresh
  // data; a spurious failure of the weak form just takes another turn.
  do {
    // Leaving before the subtraction keeps the budget from going below 0. From 5, five calls see
    // 5, 4, 3, 2 and 1, and the sixth sees 0 and logs nothing.
    if (left < 1) return;
  } while (!budget.compare_exchange_weak(left, static_cast<int16_t>(left - 1)));

  char message[kMessageSize];
  const char* note = left == 1 ? "\n[This message will not be repeated again!]" : "";
  // The row's text is an argument, not the format, so the %s in row 23 is printed as it stands.
  // Output beyond 511 characters is cut, and the note and newline go first because they come last.
  std::snprintf(message, sizeof message, "Qelc: %s%s%s\n", text, suffix ? suffix : "", note);

  // A fatal row is logged as an error and the call returns: ending the process is the host's
  // decision, not the library's.
  switch (row->level) {
    // Passed through "%s" so that percent signs in a suffix are not read as format directives.
    case kQelcErrorLevelError: Zy::LogError("%s", message); break;
    case kQelcErrorLevelWarning: Zy::LogWarn("%s", message); break;
    case kQelcErrorLevelInfo: Zy::LogInfo("%s", message); break;
    // A level outside the three logs nothing, though the report has already used up a unit of the
    // budget.
    default: break;
  }
}
