#pragma once
// Reading back a solver problem that Zy::ZySolverData::printContent wrote, so that a dumped
// problem can be replayed (Zy::ZyUniverse::stepSolverData). The result block of a dump is not
// read. Values come back as printed: three decimals, so a replay of a read problem is close to
// the original one, not equal; "inf" and "-inf" are ±DBL_MAX exactly.
#include <string>

namespace Zy {

class ZySolverData;

// A new record (the caller's) with the given time step and, like after a reset, slice key
// 2147483647, primary 1 and coupling iterations 1. A file that cannot be opened, text that is
// not such a dump, and a record with a fault (ZySolverData::findFault) give null with a debug
// message "ZySolverDataRead: <file>:<line>: <what>.\n".
ZySolverData* ZySolverDataRead(const char* fileName, double timeStep);
// The same over text in memory; name stands for the file in the messages.
ZySolverData* ZySolverDataReadText(const std::string& text, const char* name, double timeStep);

}  // namespace Zy
