#pragma once
// The add-rows functions of the mechanisms that couple more than two bodies through one or two
// rows they write themselves (no row primitives but the distance row, no limit blocks, no
// friction rows): gear ratio, screw and differential (QeldcGearJointRows.cpp), winch and
// double winch (QeldcWinchJointRows.cpp), sum of distances and coupled distance
// (QeldcDistanceCouplingRows.cpp). The kinds and their data are in QeldGearJoints.h,
// QeldWinchJoints.h and QeldDistanceCouplings.h; the equations are above each builder in the
// sources.
//
// Each is refused (0, nothing pushed, debug message) for a null store or header, a header of
// another kind or with fewer bodies than the kind has, and for rows that would not be finite
// (kind data written with values that mean nothing). Parameters are needed as for every
// builder, except by the gear ratio, which then only brings its gear positions up to date.
#include "QeldsConstraints.h"

struct QeldcConstraintHeader;
struct QeldcConstraintParameters;

// One row, velocity level (position level in update mode 2); 0 rows inside the backlash.
int QeldcAddGearRatio(QeldsConstraints* rows, QeldcConstraintHeader* header, const QeldcConstraintParameters* params);
// One angular velocity-level row.
int QeldcAddScrewJoint(QeldsConstraints* rows, QeldcConstraintHeader* header,
                       const QeldcConstraintParameters* params);
// One angular velocity-level row.
int QeldcAddDifferential(QeldsConstraints* rows, QeldcConstraintHeader* header,
                         const QeldcConstraintParameters* params);

// The line row, and a drum row when the line is at its minimum or maximum length.
int QeldcAddWinchJoint(QeldsConstraints* rows, QeldcConstraintHeader* header,
                       const QeldcConstraintParameters* params);
// The span between the two line attachment points held at line length / line count. A line
// count <= 0 gives no row (debug message).
int QeldcAddDoubleWinchJoint(QeldsConstraints* rows, QeldcConstraintHeader* header,
                             const QeldcConstraintParameters* params);
// The winch's drum position from the header's attachment frames, when the drum has a solver
// body (QeldWinchJointUpdateDifferentialPosition calls it on the stepping thread).
void QeldcUpdateWinchPositions(QeldcConstraintHeader* header);
// Nothing to update: the double winch's attachment points are its kinematic update's.
void QeldcUpdateDoubleWinchPositions(QeldcConstraintHeader* header);

// One linear velocity-level row: the weighted rope length pulled to its target.
int QeldcAddSumDistance(QeldsConstraints* rows, QeldcConstraintHeader* header,
                        const QeldcConstraintParameters* params);
// One linear position-level row: the two points level along slot 0's primary axis.
int QeldcAddCoupledDistance(QeldsConstraints* rows, QeldcConstraintHeader* header,
                            const QeldcConstraintParameters* params);
