#pragma once
// The sum of distances (kind 21), a rope through up to six bodies whose weighted length is held
// at a target that may change at a given speed, and the coupled distance (kind 26), which keeps
// two attachment points level along a third body's axis. Their rows are built by
// QeldcAddSumDistance and QeldcAddCoupledDistance (QeldcGearJointRows.h). The high layer writes
// the sum of distances' fields directly; it has no operations besides its kinematic update.
//
// Operations: getters return 0 for a null constraint or one of another kind; setters change
// nothing there. NaN and ±inf are refused (debug message, nothing stored).
#include <cstdint>

struct QeldBaseConstraint;

constexpr int kQeldSumDistanceSegments = 5;

// Sum of distances (kind 21). Segment i runs from slot i's attachment point to slot i + 1's
// (through mid point i when its flag is set); an empty slot is a point fixed in the world.
struct QeldSumDistanceData {
  double lineCount[kQeldSumDistanceSegments];  // 1 each: strands along the segment, its weight
  double maxForce;                             // +DBL_MAX
  double minForce;                             // 0: the rope only pulls
  double distanceVelocity;                     // 0
  double distance;                             // 0: the target weighted length L
  double minDistance;                          // 0
  double maxDistance;                          // +DBL_MAX
  double responseTime;                         // 1/6 s
  double midPoints[kQeldSumDistanceSegments][3];  // world, (0, 0, 0)
  int32_t midPointFlags[kQeldSumDistanceSegments];  // 0
};

// Coupled distance (kind 26): slot 0 gives the axis, slots 1 and 2 the two points.
struct QeldCoupledDistanceData {
  double minForce;  // −DBL_MAX
  double maxForce;  // +DBL_MAX
};

// Kinematic update of the sum of distances: L += h·distance velocity, then clamped to
// [minimum, maximum] (the maximum checked first). A negative or non-finite h, and a length
// that would not be finite, are refused.
void QeldSumDistanceUpdateKinematic(QeldBaseConstraint* joint, double h);

// Stored as passed, not ordered against each other.
double QeldCoupledDistanceGetMinForce(const QeldBaseConstraint* joint);
double QeldCoupledDistanceGetMaxForce(const QeldBaseConstraint* joint);
void QeldCoupledDistanceSetMinForce(QeldBaseConstraint* joint, double f);
void QeldCoupledDistanceSetMaxForce(QeldBaseConstraint* joint, double f);

// ---- Kind-table hooks (QeldJointKinds.cpp) ----

// At creation: the kind's own kinematic update. At every reset: the defaults above.
void QeldSumDistanceAtCreation(QeldBaseConstraint* c);
void QeldSumDistanceAtReset(QeldBaseConstraint* c);
void QeldCoupledDistanceAtReset(QeldBaseConstraint* c);
