#pragma once
// The frame every row builder (QeldcAdd<Kind>) runs in:
//
//   QeldcRowFrame f;
//   if (!QeldcBeginConstraint(rows, header, &f)) return 0;
//   ... write rows 0, 1, ... through f.factors and f.J (the row primitives) ...
//   return QeldcEndConstraint(rows, header, &f.factors, n, params);
//
// The begin step gives the world attachment frames, levers and separation, and points the row
// factors at the store's next free row (the constraint's local row 0) with one cleared Jacobian
// block of 16 rows per body. The end step gives every row its final softness, moves bodies the
// partition does not solve into the target velocities, folds a body listed twice, restores the
// warm-start data and pushes the rows into the store.
//
// Softness of a row with compliance c and damping d at step h (the rule of the whole layer):
//   gamma = 1/(1 + c·d/h),   epsilon = c·gamma/h²;   a velocity-level (loss) row with loss L:
//   epsilon = L/h, gamma = 0.   Damping DBL_MAX means gamma = 0 (no position correction).
//
// A builder writes only its constraint's header, its frame and the rows of the partition that
// packs it: no lock, no allocation.
#include <cstdint>

#include "QeldBaseConstraint.h"
#include "QeldsConstraints.h"

struct QeldcConstraintParameters;

// The row type word, one per row (QeldsInputRowFactors::rowFlags). A row is linear or angular
// (which defaults it takes) and position level (stabilised) or velocity level (kinetic loss).
enum QeldcRowType : uint32_t {
  kQeldcRowLinear = 2,
  kQeldcRowAngular = 4,
  kQeldcRowPosition = 8,
  kQeldcRowVelocity = 16,
  kQeldcRowOwnFactors = 32,  // the builder set epsilon and gamma; the end step only floors them
  kQeldcRowWarmStart = 64,   // with warm starting on, lambda, solver mode and bounds of the last solve

  kQeldcRowLinearPosition = 10,
  kQeldcRowAngularPosition = 12,
  kQeldcRowLinearLoss = 18,
  kQeldcRowAngularLoss = 20,
  // What the position primitives clear before setting 10 or 12, and the loss rows before 48.
  kQeldcRowFamilyMask = 30,
  kQeldcRowLevelMask = 24,
};

// The row result flags kept in the header (QeldcConstraintHeader::rowFlags). 1, 2 and 4 are
// written by the unpacking from the solved lambda; 8 by the end step.
enum QeldcRowResult : uint32_t {
  kQeldcRowAtBound = 1,
  kQeldcRowAtUpperBound = 2,
  kQeldcRowAtLowerBound = 4,
  kQeldcRowSoftnessFloor = 8,  // the row's own epsilon was raised to the default
};

// A builder's working state, on its own stack (about 7 KB).
struct QeldcRowFrame {
  double frames[kQeldConstraintMaxBodies][16];  // F_i, world attachment frames
  double levers[kQeldConstraintMaxBodies][3];   // r_i = p(F_i) − centre of mass of body i
  double separation[3];                         // d = p(F_0) − p(F_1)
  double* J[kQeldConstraintMaxBodies];          // = factors.J: J[i] + 6·k is body i's row k
  QeldsInputRowFactors factors;                 // local row k is store row rowCount + k
  double blocks[kQeldConstraintMaxBodies][kQeldConstraintMaxRows * 6];

  // Where the rows go when the store has fewer than 16 free rows: the end step copies them
  // into the store when the rows actually written fit, so that a kind whose declared capacity
  // is short of what it writes never writes past the store's arrays.
  struct Spare {
    double phi[kQeldConstraintMaxRows];
    double velocity[kQeldConstraintMaxRows];
    double lower[kQeldConstraintMaxRows];
    double upper[kQeldConstraintMaxRows];
    double epsilon[kQeldConstraintMaxRows];
    double gamma[kQeldConstraintMaxRows];
    int rowFlags[kQeldConstraintMaxRows];
    double lambda[kQeldConstraintMaxRows];
    int indexState[kQeldConstraintMaxRows];
  } spare;
};

// The builder preamble:
//   F_i = A_i·T_i (attachment frame A_i in the centre-of-mass frame, T_i the body's centre-of-
//   mass transform), r_i = p(F_i) − p(T_i); a slot without T: F_i = A_i, r_i = p(A_i).
//   d = p(F_0) − p(F_1).
// The factors point at the store's row count; the 16 rows from there (or the spare rows) and
// the Jacobian blocks are cleared. Refused (false, nothing written) for a null store, header or
// frame, and for a body count outside 0..6.
bool QeldcBeginConstraint(QeldsConstraints* rows, const QeldcConstraintHeader* header, QeldcRowFrame* frame);

// Final softness of rows 0..rowCount−1, then the push; returns rowCount when the rows were
// pushed, else 0 (no rows, the constraint is still to be packed by another partition, or every
// body is absent or external). See the source for the steps. Refused (0, nothing pushed): null
// records or row arrays, a row count outside 0..16, a body count outside 0..6, parameters
// without a positive finite step, and rows that do not fit the store. A debug build also
// reports (ZY_DEBUG_ASSERT) more rows than the kind reserves (header rowCapacity, 16 when
// negative); they are still pushed while the store has room.
int QeldcEndConstraint(QeldsConstraints* rows, QeldcConstraintHeader* header, QeldsInputRowFactors* factors,
                       int rowCount, const QeldcConstraintParameters* params);
