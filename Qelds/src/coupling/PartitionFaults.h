#pragma once
// What every coupler asks of a partition slot before it solves it this step, and what a slot that
// is not solved hands the world. A slot can be solved with a usable time step, a row store, a
// solver frame, a memory pool, an LCP function and a constraint solver.
class StepperData;
struct QeldsConstraints;

// h finite and positive, and 1/h^2 finite: the stepper divides by h and h^2.
bool QeldsUsableTimeStep(double h);
// Whether the slot can be solved this step; nothing is said.
bool QeldsPartitionSolvable(const StepperData* sd);
// The same, saying why not for the partition at that position of the partition list: an error
// once while the cause lasts (the slot's reportedFault and reportedFaultValue keep what was
// said), and a debug refusal every step for a time step without meaning.
bool QeldsPartitionSolvableThisStep(StepperData* sd, unsigned position);
// No multiplier and no block force: what the world unpacks from a partition that is not solved.
void QeldsClearPartitionResults(QeldsConstraints* rows);
