#pragma once
// The primitives every row builder writes its rows through. Each writes one or three rows at a
// local row number of the row factors (QeldsInputRowFactors): the Jacobian entries of bodies 0
// and 1, usually the position error with open bounds, and the row type; the result is the
// number of rows written. Only the entries named are written.
//
// Conventions: J = factors->J, J[i] + 6·k is body i's row k as (linear xyz, angular xyz);
// levers r0, r1 reach from each body's centre of mass to its own attachment point; d = p0 − p1;
// frames are the world attachment frames (rows 0..2 the axes, row 3 the position); open
// bounds are ∓DBL_MAX. With setRhs zero a primitive writes only the Jacobian and the type.
// Quaternions are (w, x, y, z). The source gives each primitive's C and J in full.
//
// Refused (logged at debug level, 0 returned, nothing written): null factors, row arrays or
// Jacobian blocks of bodies 0 and 1, rows outside the constraint's 16, null vectors, and rows
// that would not be finite (a NaN or infinite input).
#include <cstdint>

struct QeldsInputRowFactors;
struct QeldcConstraintHeader;

// Keeps a ⊥ b (angular):  C = a·b,  J0 = (0, a × b),  J1 = (0, b × a).
int QeldcSetDot1Constraint(QeldsInputRowFactors* factors, double** J, int row, const double a[3], const double b[3],
                           int setRhs);

// Keeps the separation along n at zero through one common point (linear):  C = d·n,
// J0 = (n, a × n), J1 = (−n, n × b); mode ≠ 0: a = r0, b = r1 + d; mode 0: a = r0 − d, b = r1.
int QeldcSetDot2Constraint(QeldsInputRowFactors* factors, double** J, int row, const double d[3], const double n[3],
                           const double levers[][3], int mode, int setRhs);

// Joins the two attachment points (three rows): mode < 0 along the world axes,
// C_k = d_k, J0 = (e_k, r0 × e_k), J1 = (−e_k, −r1 × e_k); mode ≥ 0 three Dot2 rows along the
// axes of frame F_mode with that mode.
int QeldcSetSphericalConstraint(QeldsInputRowFactors* factors, double** J, int row, const double (*frames)[16],
                                const double levers[][3], int mode, int setRhs);

// Holds |d| at length:  C = |d| − length,  u = d/|d| ((1, 0, 0) at |d| = 0),
// J0 = (u, r0 × u), J1 = (−u, −r1 × u).
int QeldcSetDistanceConstraint(QeldsInputRowFactors* factors, double** J, int row, const double d[3],
                               const double levers[][3], double length, int setRhs);

// The rate of the angle atan2(a·d, b·d) of d in the plane of a and b, carried by body `which`:
// s = b·d, c = a·d, g = (s·a − c·b)/(s² + c²), J0 = (g, r0' × g), J1 = (−g, −r1' × g). Writes
// only the Jacobian and the type; a zero row when s² + c² < 1e-14. The last argument is unused.
int QeldcSetDot1AngleConstraint(QeldsInputRowFactors* factors, double** J, int row, int which, const double a[3],
                                const double b[3], const double levers[][3], const double d[3], int unused);

// Rotation about axis:  J0 = (0, axis), J1 = (0, −axis); only the Jacobian and the type.
int QeldcSetAxialConstraint(QeldsInputRowFactors* factors, double** J, int row, const double axis[3]);

// Bounds and target velocity of the row, all finite and lower <= upper (else refused); returns 0.
int QeldcSetDriver(QeldsInputRowFactors* factors, int row, double lower, double upper, double velocity);

// Locks the relative orientation of two frames at the target relative rotation T (three rows):
// E = conj(Q1) ⊗ Q0, M = G(Q1 ⊗ T)·E(Q0)ᵀ, J0 angular = M rows (when presence[0]),
// J1 angular = −M rows (when presence[1]), C = 2·G(T)·E, target velocity G(T)·E(E)ᵀ·ω.
// errorOut (may be null) receives E.
int QeldcSetSphericalLock(QeldsInputRowFactors* factors, double** J, int row, const void* const presence[2],
                          const int useAttachment[2], const double* const attachmentQuaternions[2],
                          const double* const bodyQuaternions[2], const double target[4],
                          const double targetVelocity[3], double* errorOut);

// QeldcSetSphericalLock of the header's attachment frames 0 and 1 at the identity with no
// target velocity (presence = the velocity blocks, Q_i = q_i ⊗ a_i from the orientations and
// the attachment frames): the three relative rotations locked.
int QeldcSetAttachmentFramesLock(const QeldcConstraintHeader* header, QeldsInputRowFactors* factors, double** J,
                                 int row);

// Two rows that leave the rotation about the attachment frames' x axes free (Dot1 rows when a
// body spins fast, else the spherical lock without its x row); returns 2.
int QeldcAdd2AxesOrientationRows(const QeldcConstraintHeader* header, QeldsInputRowFactors* factors, double** J,
                                 int row, const double (*frames)[16]);
