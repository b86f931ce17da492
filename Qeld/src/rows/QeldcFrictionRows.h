#pragma once
// Dry friction of a joint: one velocity-level row per active friction record of the header
// (three linear directions, then three angular ones, of the attachment frames). Bounds are the
// record's maximum force, scaled by its static friction scale while the direction stuck in the
// last step; softness is the record's kinetic loss (epsilon = loss/h).
namespace Zy {
class ZyConstraintFriction;
}
struct QeldsInputRowFactors;
struct QeldcConstraintHeader;
struct QeldcConstraintParameters;

// Appends the friction rows from local row `row`; returns the number written. Each record's row
// index is set to its row, or to 0 when it has none. A constraint takes at most 16 rows and no
// more than its row capacity (all 16 for a negative one): rows beyond are dropped with a debug
// message. Refused (0, nothing written): null arguments, a negative row, a body count outside
// 2..6, parameters without a positive finite step; a record with a NaN bound, a negative or
// non-finite loss or static scale, or a part reference index outside the bodies gets no row,
// with a debug message.
int QeldcAddFriction(QeldcConstraintHeader* header, QeldsInputRowFactors* factors, double** J, int row,
                     const double (*frames)[16], const double levers[][3], const QeldcConstraintParameters* params);

// The factors of one friction row (its Jacobian is the caller's): bounds ±maximum force, times
// the static friction scale when the record's row of the last build (row index ≥ 1) did not end
// at a bound (a maximum force of DBL_MAX or more stays open, ±DBL_MAX, whatever the scale); no
// position error or target; epsilon = loss/h, gamma = 0; type 16 | 32 in place of the level
// bits; the record's row index := row.
void setFrictionRow(const QeldcConstraintHeader* header, Zy::ZyConstraintFriction* friction,
                    QeldsInputRowFactors* factors, const QeldcConstraintParameters* params, int row);
