#pragma once
// Replaying captured solver problems (Zy::ZySolverData records) through a world's solver frames
// instead of its own bodies and constraints.
#include <vector>

struct QeldWorld;
namespace Zy {
class ZySolverData;
}

// Solves the records as one slice, record i in solver slot i, with grouping 0's solver settings,
// and gives each its result (made when missing): the solver, its statistics, the rows' lambda,
// index set and right-hand side, and per part the stabilised inverse mass matrix and the pose,
// velocity and world inertia after one step of the record's h. A primary record gets temporary
// bodies of its parts; a secondary record's parts name bodies of earlier primary records. The
// world's bodies, constraints and partition output stay untouched; its time step is the last
// record's h afterwards.
//
// Every record is checked first: a null record, one with a fault (ZySolverData::findFault), a
// time step that is not positive and finite or above kQeldWorldMaxTimeStep, a primary record
// after a secondary one, or a secondary part naming no part of an earlier primary record is
// refused with a debug message naming the record and the field; nothing is solved and nothing
// changes.
void QeldWorldStepSolverData(QeldWorld* world, const std::vector<Zy::ZySolverData*>& records);
