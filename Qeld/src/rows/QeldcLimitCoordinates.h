#pragma once
// The current value and rate of a limit's coordinate, measured from the world attachment
// frames F_i (attachment frame composed with the body's centre-of-mass transform). Each stores
// what it returns in the limit record. The unwrapped rotational positions and the bodies'
// relative velocities that these and the limit rows share are declared in QeldcLimitRows.h.
struct QeldcConstraintHeader;
struct QeldcLimit;

// The check of every measure of a limit, in the caller's name: the type is linear, angular or
// distance, the reference slot is 0 or 1 and, except for a distance, the axis index is 0, 1 or 2
// (a row of the slot's frame). Refused
// (logged, false) otherwise.
bool QeldcLimitMeasuresValidAxis(const QeldcLimit* limit, const char* function);

// The angle of a in the plane of b and c, atan2(a·c, a·b), moved by whole turns to within π
// of previous, so that a coordinate turning on past ±π stays continuous. Null vectors are
// refused and previous is returned.
double QeldcUpdateRotationalPosition(double previous, const double* a, const double* b, const double* c);

// The queries below refuse a null header or limit and a limit that fails the check above (0,
// nothing stored).

// (p0 − p1)·a, a the limit's axis of the reference slot's frame.
double QeldcConstraintGetLimitLinearPosition(QeldcConstraintHeader* header, QeldcLimit* limit);
// The angle about the limit's axis, unwrapped against the stored position (which becomes the
// previous position).
double QeldcConstraintGetLimitRotationalPosition(QeldcConstraintHeader* header, QeldcLimit* limit);
// |p0 − p1|.
double QeldcConstraintGetLimitDistancePosition(QeldcConstraintHeader* header, QeldcLimit* limit);
// The rate of the coordinate from the bodies' velocities; 0 when neither of the first two
// slots has a solver body.
double QeldcConstraintLimitGetCurrentVelocity(QeldcConstraintHeader* header, QeldcLimit* limit);
