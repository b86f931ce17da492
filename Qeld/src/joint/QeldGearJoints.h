#pragma once
// The gear ratio (kind 16), the screw joint (18) and the differential (25): kinds that couple
// the rates of gears, each measured against its own reference body, through one row
// (QeldcGearJointRows.h). Their kind data follows the pattern of the kind table
// (QeldJointKinds.h): the high layer writes several fields directly, the rest through the
// operations below.
//
// A gear member is a slot pair: the gear body and the body it is measured against. Its motion
// is 3 (rotation about the gear's primary axis, the default) or 0 (translation along it); the
// reference index names the slot whose primary axis the reference body is driven along.
//
// Operations: getters return 0 for a null constraint or one of another kind; setters change
// nothing there; setters answering a double return the value they replaced (0 when refused).
// NaN and ±inf, and an update mode outside 0..2, are refused (debug message, nothing stored).
#include <cstdint>

struct QeldBaseConstraint;
struct QeldcConstraintHeader;
struct QeldcGearTrack;

// Gear ratio (kind 16). Slots 0 and 1 the two gears, 2 and 3 their reference bodies. The row
// holds rate0 + ratio·rate1 at the differential (each rate relative to the gear's reference).
struct QeldGearRatioData {
  double ratio;                       // 1
  double maxTorque;                   // +DBL_MAX
  double minTorque;                   // −DBL_MAX
  double positionOffset;              // the differential reference position, 0
  double positionOffsetMeanLifetime;  // 1/6 s: how fast update mode 1 pulls the offset back
  double backlash;                    // 0; dead band of update modes 1 and 2
  double differential;                // 0: prescribed rate0 + ratio·rate1; update mode 1 moves the offset at −it
  int32_t motion[2];                  // 3 rotational, 0 linear
  int32_t referenceIndex[2];          // 0 and 1, or 2 and 3 with independent reference axes
  int32_t updateMode;                 // 0 rates only, 1 offset tracked at velocity level, 2 position level
  double position[2];                 // the gears' part reference positions (QeldcUpdateGearPositions)
  int32_t engage;                     // non-zero: gears in contact (both rotational)
};

// Screw joint (kind 18). Slot 0 the screw, 1 the nut, 2 and 3 their references: the screw's
// turn and ratio (pitch) times the nut's travel are held at the differential.
struct QeldScrewJointData {
  double ratio;         // 1
  double maxTorque;     // +DBL_MAX
  double minTorque;     // −DBL_MAX
  double differential;  // 0
  int32_t rotationReferenceIndex;     // 0, or 2 with independent reference axes
  int32_t translationReferenceIndex;  // 1, or 3
};

// Differential (kind 25). Slots 0 to 2 three gears, 3 to 5 their references: the
// ratio-weighted sum of the three rates is held at 0.
struct QeldDifferentialJointData {
  double ratio[3];                    // 1 each
  double minTorque;                   // −DBL_MAX
  double maxTorque;                   // +DBL_MAX
  int32_t referenceIndex[3];          // 0, 1, 2, or 3, 4, 5 with independent reference axes
  int32_t motion[3];                  // 3 each
  int32_t positional;                 // non-zero: the summed positions are pulled to −offset
  double position[3];                 // part reference positions (QeldcUpdateDifferentialGearPositions)
  double positionOffset;              // 0
  double positionOffsetMeanLifetime;  // 1/6 s
};

// ---- Gear ratio ----

double QeldGearRatioGetRatio(const QeldBaseConstraint* joint);
double QeldGearRatioSetRatio(QeldBaseConstraint* joint, double ratio);
double QeldGearRatioGetMaxTorque(const QeldBaseConstraint* joint);
double QeldGearRatioGetMinTorque(const QeldBaseConstraint* joint);
// The larger of the two becomes the maximum, the other the minimum.
void QeldGearRatioSetMinMaxTorque(QeldBaseConstraint* joint, double t1, double t2);
// A maximum below the minimum swaps roles: minimum = t, maximum = the old minimum.
void QeldGearRatioSetMaxTorque(QeldBaseConstraint* joint, double t);
// A minimum above the maximum swaps roles: minimum = the old maximum, maximum = t.
void QeldGearRatioSetMinTorque(QeldBaseConstraint* joint, double t);
double QeldGearRatioSetDifferential(QeldBaseConstraint* joint, double v);
double QeldGearRatioGetDifferential(const QeldBaseConstraint* joint);
void QeldGearRatioSetUpdateMode(QeldBaseConstraint* joint, int mode);
int QeldGearRatioGetUpdateMode(const QeldBaseConstraint* joint);
// Reference indices (2, 3) when flag is non-zero, else (0, 1).
void QeldGearRatioUseIndependentReferenceAxes(QeldBaseConstraint* joint, int flag);
// Brings the gear positions up to date, then offset = −(ratio·position1 + position0): the
// current pose has no error.
void QeldGearRatioResetPositions(QeldBaseConstraint* joint);
// Brings the gear positions up to date and returns ratio·position1 + position0 + offset.
double QeldGearRatioGetPositionError(QeldBaseConstraint* joint);
// Kinematic update: in update mode 1, offset −= h·differential, so that the error stays put
// while the gears turn at the differential; other modes change nothing. A negative or
// non-finite h, and an offset that would not be finite, are refused.
void QeldGearRatioUpdateKinematic(QeldBaseConstraint* joint, double h);

// ---- Screw joint ----

double QeldScrewJointGetRatio(const QeldBaseConstraint* joint);
double QeldScrewJointSetRatio(QeldBaseConstraint* joint, double ratio);
double QeldScrewJointGetMaxTorque(const QeldBaseConstraint* joint);
double QeldScrewJointGetMinTorque(const QeldBaseConstraint* joint);
// The ordering rules of the gear ratio's.
void QeldScrewJointSetMaxTorque(QeldBaseConstraint* joint, double t);
void QeldScrewJointSetMinTorque(QeldBaseConstraint* joint, double t);
double QeldScrewJointSetDifferential(QeldBaseConstraint* joint, double v);
double QeldScrewJointGetDifferential(const QeldBaseConstraint* joint);
// Reference indices (2, 3) when flag is non-zero, else (0, 1).
void QeldScrewJointUseIndependentReferenceAxes(QeldBaseConstraint* joint, int flag);

// ---- Differential ----

// Ratio i (0, 1 or 2; another index is refused).
double QeldDifferentialJointGetRatio(const QeldBaseConstraint* joint, int i);
void QeldDifferentialJointSetRatios(QeldBaseConstraint* joint, double r0, double r1, double r2);
double QeldDifferentialJointGetMaxTorque(const QeldBaseConstraint* joint);
double QeldDifferentialJointGetMinTorque(const QeldBaseConstraint* joint);
// The ordering rules of the gear ratio's.
void QeldDifferentialJointSetMaxTorque(QeldBaseConstraint* joint, double t);
void QeldDifferentialJointSetMinTorque(QeldBaseConstraint* joint, double t);
// Reference indices (3, 4, 5) when flag is non-zero, else (0, 1, 2).
void QeldDifferentialJointUseIndependentReferenceAxes(QeldBaseConstraint* joint, int flag);
// Brings the three positions up to date, then offset = −(ratio0·position0 + ratio1·position1 +
// ratio2·position2).
void QeldDifferentialJointResetPositions(QeldBaseConstraint* joint);
// Kinematic update: the differential has no rate of its own, so nothing moves.
void QeldDifferentialUpdateKinematic(QeldBaseConstraint* joint, double h);

// ---- The gear tracks of the position updates (QeldcBuilderHelpers.h) ----

// Points the track at the motions, positions and engage flag of the kind data behind a header
// of that kind and returns 1; 0 (refused) for a null argument or a header of another kind.
int QeldGearRatioGetGearTrack(QeldcConstraintHeader* header, QeldcGearTrack* track);
int QeldDifferentialGetGearTrack(QeldcConstraintHeader* header, QeldcGearTrack* track);

// ---- Kind-table hooks (QeldJointKinds.cpp) ----

// At creation: the kind's own kinematic update. At every reset: the defaults above.
void QeldGearRatioAtCreation(QeldBaseConstraint* c);
void QeldGearRatioAtReset(QeldBaseConstraint* c);
void QeldScrewJointAtReset(QeldBaseConstraint* c);
void QeldDifferentialJointAtCreation(QeldBaseConstraint* c);
void QeldDifferentialJointAtReset(QeldBaseConstraint* c);
