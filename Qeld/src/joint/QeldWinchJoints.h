#pragma once
// The winch (kind 19), a line between two attachment points reeled by a drum, and the double
// winch (kind 20), a line wound between the pulleys of two bodies. Their rows are built by
// QeldcAddWinchJoint and QeldcAddDoubleWinchJoint (QeldcGearJointRows.h); the high layer writes
// several fields of their kind data directly.
//
// Operations: getters return 0 for a null constraint or one of another kind; setters change
// nothing there; setters answering a double return the value they replaced (0 when refused).
// NaN and ±inf are refused (debug message, nothing stored), and so is a negative length where
// only a length >= 0 means something.
#include <cstdint>

struct QeldBaseConstraint;

// Winch (kind 19). Slot 0 the drum, 1 and 2 the ends of the line (it runs from slot 2's
// attachment point to slot 1's), 3 the drum's reference body.
struct QeldWinchJointData {
  double ratio;                       // 1: line length per unit of drum position
  double maxTorque;                   // +DBL_MAX: the largest pull
  double minTorque;                   // 0: the largest push
  double differential;                // 0: rate of the position offset
  int32_t positional;                 // 1: the length follows the drum's position
  double drumPosition;                // 0, tracked by the builder and QeldcUpdateWinchPositions
  double positionOffset;              // 0
  double positionOffsetMeanLifetime;  // 1/6 s
  double distance;                    // 0: the current line length L
  double minDistance;                 // 0
  double maxDistance;                 // +DBL_MAX
  double lengthRateFactor;            // 1
  int32_t drumMotion;                 // 3 rotational (about x0), 0 linear (along x0)
  int32_t drumReferenceIndex;         // 0, or 3 with independent reference axes
};

// Double winch (kind 20). Slots 0 and 1 the pulleys: each slot's attachment point is the
// pulley's centre and its primary axis the pulley's axis. An empty slot is a pulley fixed in
// the world.
struct QeldDoubleWinchJointData {
  double radius[2];                      // 1 each
  double lineCount;                      // 1: strands spanning the two pulleys
  double maxForce;                       // +DBL_MAX
  double minForce;                       // 0
  double lineLengthVelocity;             // 0: reeling speed
  double lineLength;                     // 0
  double minLineLength;                  // 0
  double maxLineLength;                  // +DBL_MAX
  int32_t considerPulleyLinearVelocity;  // 1
  double lineAttachment[2][3];           // where the line leaves each pulley, world; (0, 0, 0)
};

// ---- Winch ----

double QeldWinchJointGetRatio(const QeldBaseConstraint* joint);
double QeldWinchJointSetRatio(QeldBaseConstraint* joint, double ratio);
double QeldWinchJointGetMaxTorque(const QeldBaseConstraint* joint);
double QeldWinchJointGetMinTorque(const QeldBaseConstraint* joint);
// Only a torque above 0 is stored (0, negative values and NaN are refused); the two are not
// ordered against each other.
void QeldWinchJointSetMaxTorque(QeldBaseConstraint* joint, double t);
void QeldWinchJointSetMinTorque(QeldBaseConstraint* joint, double t);
double QeldWinchJointSetDifferential(QeldBaseConstraint* joint, double v);
double QeldWinchJointGetDifferential(const QeldBaseConstraint* joint);
// Line lengths, not negative. The builder keeps the length within [minimum, maximum].
double QeldWinchJointSetDistance(QeldBaseConstraint* joint, double length);
double QeldWinchJointGetDistance(const QeldBaseConstraint* joint);
double QeldWinchJointSetMinDistance(QeldBaseConstraint* joint, double length);
double QeldWinchJointGetMinDistance(const QeldBaseConstraint* joint);
double QeldWinchJointSetMaxDistance(QeldBaseConstraint* joint, double length);
double QeldWinchJointGetMaxDistance(const QeldBaseConstraint* joint);
// Drum reference index 3 when flag is non-zero, else 0.
void QeldWinchJointUseIndependentReferenceAxes(QeldBaseConstraint* joint, int flag);
// Brings the drum position up to date (QeldcUpdateWinchPositions), then
// offset = distance/ratio − drum position (−drum position for ratio 0), so that the positional
// law gives the current length.
void QeldWinchJointUpdateDifferentialPosition(QeldBaseConstraint* joint);
// Kinematic update: with the positional flag set, offset += h·differential. A negative or
// non-finite h, and an offset that would not be finite, are refused.
void QeldWinchUpdateKinematic(QeldBaseConstraint* joint, double h);

// ---- Double winch ----

// The iterations of the line attachment search, one value for the process (5 at load). Set it
// before stepping: the updates read it without a lock. Below 1 the attachment points stay at
// the pulley centres.
void QeldDoubleWinchJointSetLineAttachmentIterationCount(int n);
int QeldDoubleWinchJointGetLineAttachmentIterationCount();
// Where the line leaves each pulley: with p_i the pulley centres, a_i their axes and r_i their
// radii, A_i = p_i, then iteration-count times
//   d = (A0 − A1)/|A0 − A1|   ((1, 0, 0) when zero),
//   A0 = p0 + r0·(a0 × d)/|a0 × d|,   A1 = p1 + r1·(a1 × d)/|a1 × d|   (both with this d).
// An axis along the line (|a_i × d| <= 1e-14) ends the search, logged at debug level; A0 of
// that iteration stays.
void QeldDoubleWinchUpdateLineAttachment(QeldBaseConstraint* joint);
// Kinematic update: the line attachment, then the line length from the pulleys' turns,
//   rate = (W0·a0)·r0 + line length velocity − (W1·a1)·r1,   L += rate·h/N,
// clamped to [minimum, maximum]; W_i is pulley i's angular velocity, corrected (when the flag
// says so) by the turn of the line that the pulleys' relative motion across it causes. A line
// count N <= 0 leaves the length as it is (debug message).
void QeldDoubleWinchUpdateKinematic(QeldBaseConstraint* joint, double h);

// ---- Kind-table hooks (QeldJointKinds.cpp) ----

// At creation: the kind's own kinematic update. At every reset: the defaults above.
void QeldWinchJointAtCreation(QeldBaseConstraint* c);
void QeldWinchJointAtReset(QeldBaseConstraint* c);
void QeldDoubleWinchJointAtCreation(QeldBaseConstraint* c);
void QeldDoubleWinchJointAtReset(QeldBaseConstraint* c);
