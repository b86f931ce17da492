#pragma once
// Geometric stiffness of the joints: how a joint's constraint forces Jᵀw, weighted by the
// multipliers of the last solve (w_k = lambdaScale[k]·λ_k), change with small translations and
// world-frame rotations of its two bodies. One 12x12 block per joint in the row store
// (QeldsConstraints::gsBlocks): index 6·slot + coordinate, linear 0 to 2, angular 3 to 5, world
// axes. The packer fills the blocks of the flagged joints; before the solve the damping update
// raises the damping of the position-level rows on which that stiffness is large.
//
// Supported kinds: 0 ball and socket, 1 hinge, 2 prismatic, 8 universal, 13 angular 3,
// 22 cylindrical. Every function adds into its block, never clears it, and adds nothing from a
// term whose weights lie below its threshold (|w| < 1, or a sum of |w| < 1 for three rows).
//
// Refused (debug message "<function>: <what>.\n", nothing added): null records, a header of
// another kind (kind functions), a constraint index the store does not hold, non-finite weights
// or inputs, and terms whose sum would not be finite.
#include <cstdint>

#include "QeldBaseConstraint.h"

class QelMemoryHandler;

// The kind views the per-kind functions take: the header, read with its limits and kind data.
using QeldcBSJoint = QeldcConstraintHeader;
using QeldcHinge = QeldcConstraintHeader;
using QeldcPrismatic = QeldcConstraintHeader;
using QeldcUniversal = QeldcConstraintHeader;
using QeldcAngular3 = QeldcConstraintHeader;
using QeldcCylindrical = QeldcConstraintHeader;

// The rule of gsApplyParams.
enum eGeometricStiffnessScalingType : int32_t {
  kScalingConstant = 0,
  kScalingAdaptive = 1,
};

// Whether the kind has geometric-stiffness terms (0, 1, 2, 8, 13 and 22).
bool gsIsSupported(const QeldcConstraintHeader& header);

// The terms of the constraint the packer just pushed as constraint `index` of the store: creates
// the store's geometric-stiffness storage when absent, adds the kind's terms into the block of
// that constraint, copies thresholdScale[k] to the store's scale of the constraint's row k and
// appends index to the store's list. An unsupported kind adds nothing and is not listed.
void gsConstraint(QeldsConstraints* rows, const QeldcConstraintHeader& header, int index);

// The kinds' terms (rows numbered as the kind's builder writes them). firstBlock is the
// constraint's first body block in the store; none of them reads it, nor the store.
void gsBallAndSocket(QeldsConstraints* rows, const QeldcBSJoint* joint, int firstBlock,
                     const GeometricStiffnessBcl& gs, double (&K)[12][12]);
void gsHinge(QeldsConstraints* rows, const QeldcHinge* joint, int firstBlock, const GeometricStiffnessBcl& gs,
             double (&K)[12][12]);
void gsPrismatic(QeldsConstraints* rows, const QeldcPrismatic* joint, int firstBlock,
                 const GeometricStiffnessBcl& gs, double (&K)[12][12]);
void gsUniversal(QeldsConstraints* rows, const QeldcUniversal* joint, int firstBlock,
                 const GeometricStiffnessBcl& gs, double (&K)[12][12]);
void gsAngular3(QeldsConstraints* rows, const QeldcAngular3* joint, int firstBlock, const GeometricStiffnessBcl& gs,
                double (&K)[12][12]);
void gsCylindrical(QeldsConstraints* rows, const QeldcCylindrical* joint, int firstBlock,
                   const GeometricStiffnessBcl& gs, double (&K)[12][12]);

// Sets the constraint's two arrays for its 16 rows:
//   kScalingConstant: thresholdScale[k] = thresholdScale, lambdaScale[k] = lambdaScale (h unused);
//   kScalingAdaptive: thresholdScale[k] = thresholdScale,
//     lambdaScale[k] = lambdaScale·max(ln(|λ_k| + 1e-7)/log10(1/h) − 4, 0.1).
// Refused: a null constraint, scales that are negative or not finite, another type (nothing
// changes), and for the adaptive rule a step that is not positive and finite or a scale that
// would not be finite.
void gsApplyParams(QeldBaseConstraint* c, double h, double thresholdScale, double lambdaScale,
                   eGeometricStiffnessScalingType type);

// The stiffness of the quaternion orientation lock (QeldcSetSphericalLock at the identity):
// qb0, qb1 the bodies' orientations, qa0, qa1 the attachment frames' orientations relative to
// their bodies, w the weights of the three rows, or of the y and z rows for the two-row lock.
// Adds ∂f_i/∂θ_j, f0 = J0ᵀ·w3 and f1 = −f0, into rows and columns 3–5 and 9–11 of K only.
// Nothing when |w0| + |w1| (+ |w2|) < 1.
void gsOrientationStiffness3(const double qb0[4], const double qb1[4], const double qa0[4], const double qa1[4],
                             const double w[3], double K[12][12]);
void gsOrientationStiffness2(const double qb0[4], const double qb1[4], const double qa0[4], const double qa1[4],
                             const double w[2], double K[12][12]);

// Before a partition's solve: raises the damping of each position-level row of the listed
// constraints whose geometric stiffness is large against its effective mass and the step, and
// writes its epsilon and gamma anew. h is the solve's step, memory the partition's pool (two
// scratch arrays "invMeff" and "Keff"). The mass-weighted rows (blockG) must be current.
void gsUpdateConstraintDamping(QeldsConstraints* rows, double h, QelMemoryHandler* memory);
