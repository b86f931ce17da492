#pragma once
// The two frames of a body (body frame and centre-of-mass frame), conversions of vectors and
// points between the frames of two bodies, inertia tensors of simple solids, and the softness
// of a constraint row. A null body stands for the world frame in every conversion; a null
// vector or output is refused with a debug message and nothing is written.

struct QeldBody;

// Centre-of-mass transform from the body transform, then the orientation quaternion.
void UpdateCOMTransform(QeldBody* body);
// Body transform from the centre-of-mass transform.
void UpdateBodyTransform(QeldBody* body);

// Directions and points between body frames.
void QeldConvertVector(const QeldBody* from, const double v[3], const QeldBody* to, double out[3]);
void QeldConvertPositionVector(const QeldBody* from, const double p[3], const QeldBody* to,
                               double out[3]);
// Directions and points between centre-of-mass frames.
void QeldConvertCOMVector(const QeldBody* from, const double v[3], const QeldBody* to,
                          double out[3]);
void QeldConvertCOMPositionVector(const QeldBody* from, const double p[3], const QeldBody* to,
                                  double out[3]);

// Solid sphere: 0.4·m·r² on the diagonal.
void QeldMakeInertiaTensorSphere(double mass, double radius, double I[3][3]);
// Solid box with full side lengths x, y, z.
void QeldMakeInertiaTensorBox(double mass, double x, double y, double z, double I[3][3]);

// gamma = 1/(1 + c·d/h), epsilon = c·gamma/h² for a compliance (softness) c and damping d.
void QeldConvertSoftnessDampingToEpsilonGamma(double softness, double damping, double* epsilon,
                                              double* gamma, double h);
// The same with c = 1/stiffness; a stiffness of DBL_MAX is rigid (c = 0).
void QeldConvertStiffnessDampingToEpsilonGamma(double stiffness, double damping, double* epsilon,
                                               double* gamma, double h);
