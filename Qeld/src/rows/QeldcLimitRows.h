#pragma once
// The rows of a joint coordinate's limit record (QeldcLimit): a stop row when a stop is reached
// (with restitution), a lock row (with spring and plastic drag), a motor row (with its stop
// approach). Every builder runs QeldcAddLimitBlock once per limit record after its own rows.
// The position and velocity queries of a limit are in QeldcLimitCoordinates.h.
//
// Every function refuses (debug message, nothing written, 0 returned) null records, a row outside
// 0..15, parameters without a positive finite step, and a limit whose type, reference slot or
// axis index is out of range where it is measured.
#include <cstdint>

#include "QeldcLimitCoordinates.h"

struct QeldsInputRowFactors;
struct QeldcConstraintHeader;
struct QeldcConstraintParameters;
struct QeldcLimit;

// How far the (predicted, for a free coordinate) position lies beyond a stop: written into the
// limit's overshoot, negative below the lower stop.
int QeldcGetAxisOvershoot(QeldcLimit* limit, const QeldcConstraintParameters* params);

// The coordinate and its rate, then the overshoot's result: linear position := axis·d and the
// relative velocity of the attachment points along axis; rotational (position set beforehand
// by QeldcUpdateRotationalPosition) the relative angular velocity about the limit's axis;
// orbital the turn rate of body 1 about body 0 at distance along direction.
int QeldcUpdateLinearLimit(QeldcConstraintHeader* header, const QeldcConstraintParameters* params, QeldcLimit* limit,
                           const double axis[3], const double levers[][3], const double d[3]);
int QeldcUpdateRotationalLimit(QeldcConstraintHeader* header, const QeldcConstraintParameters* params,
                               QeldcLimit* limit, const double (*frames)[16]);
int QeldcUpdateOrbitalLimit(QeldcConstraintHeader* header, const QeldcConstraintParameters* params, QeldcLimit* limit,
                            const double (*frames)[16], double distance, const double direction[3]);

// Relative velocities of slots 0 and 1 (a slot without velocity block counts as at rest):
//   (v0 + ω0 × r0)·axis − (v1 + ω1 × r1)·axis,   (ω0 − ω1)·axis,
//   orbital: ((v1 − v0) × direction/distance − ω0)·axis, 0 below distance 1e-7.
double QeldcGetBodiesRelLinearVelocityAlong(const QeldcConstraintHeader* header, const double axis[3],
                                            const double levers[][3]);
double QeldcGetBodiesRelAngularVelocityAbout(const QeldcConstraintHeader* header, const double axis[3]);
double QeldcGetBodiesRelOrbitalVelocityAbout(const QeldcConstraintHeader* header, const double axis[3],
                                             double distance, const double direction[3]);

// True when the limit is measured this packing: its stops are on, it is locked or motorized,
// or it is asked for its position. False for a null limit (refused).
bool QeldcLimitNeedsUpdate(const QeldcLimit* limit);

// Non-zero when the limit needs a row this packing.
int QeldcLimitUpdateControlState(QeldcLimit* limit);

// Records row as the limit's driver row and fills its factors (stop, else lock, else motor);
// returns 0.
int QeldcLimitSetDriver(QeldsInputRowFactors* factors, const QeldcConstraintParameters* params, int row,
                        QeldcLimit* limit);

// The factors of one limit row (its Jacobian is the caller's); the equations are above each
// writer in the source. Bounce: the stop row (restitution, a motor's force at the stop);
// Bounce2: the stop row softened towards the lock spring (not used by the builders); Lock: the
// lock row (spring, plastic drag, kept inside the stops); Motor: a velocity-level row slowed
// before the stops; Spring: a row of the given compliance, damping, error, bounds and target.
void QeldcSetRowFactorsToLimitBounce(QeldsInputRowFactors* factors, const QeldcConstraintParameters* params, int row,
                                     QeldcLimit* limit);
void QeldcSetRowFactorsToLimitBounce2(QeldsInputRowFactors* factors, const QeldcConstraintParameters* params, int row,
                                      QeldcLimit* limit);
void QeldcSetRowFactorsToLock(QeldsInputRowFactors* factors, const QeldcConstraintParameters* params, int row,
                              QeldcLimit* limit);
void QeldcSetRowFactorsToMotor(QeldsInputRowFactors* factors, const QeldcConstraintParameters* params, int row,
                               QeldcLimit* limit);
void QeldcSetRowFactorsToSpring(QeldsInputRowFactors* factors, const QeldcConstraintParameters* params, int row,
                                double compliance, double damping, double positionError, double lower, double upper,
                                double velocity);

// The rotational position of the limit, unwrapped against its stored position: the angle of a
// in the plane of b and c, or, from the frames, about the limit's axis of its reference slot.
void QeldcUpdateRotationalPosition(QeldcConstraintHeader* header, QeldcLimit* limit, const double a[3],
                                   const double b[3], const double c[3]);
void QeldcUpdateRotationalPosition(QeldcConstraintHeader* header, QeldcLimit* limit, const double (*frames)[16]);

// The limit block of a builder for one limit record, from the next free local row `row`:
// gate, update, control state, then a stop/lock/motor row (Dot2 along the axis for a linear
// coordinate, axial for an angular one), and a second (lock) row for a locked coordinate
// resting on a stop. rowAxis null: the x axis of the reference slot's frame (d/|d| for a
// distance, whose coordinate is |d|). positionUpdated: the builder already updated an angular
// coordinate's position itself (else the frames overload does). secondRow false: a locked
// coordinate at a stop gets the stop row only. Returns the rows written (0, 1 or 2); a row that
// would lie beyond local row 15 is refused with a debug message.
int QeldcAddLimitBlock(QeldcConstraintHeader* header, QeldsInputRowFactors* factors, double** J, int row,
                       QeldcLimit* limit, const double (*frames)[16], const double levers[][3], const double d[3],
                       const QeldcConstraintParameters* params, const double* rowAxis = nullptr,
                       bool positionUpdated = false, bool secondRow = true);
