#pragma once
// Advancing a rigid transform (layout of QelTransform.h) over a time step h from linear and
// angular velocities, as the collision layer does to predict where a moving frame will be.
// v and a are linear, w and alpha angular (world frame for the quaternion-based functions).
// Plain functions; no allocation, no state, no logging.

extern "C" {

// out.R = rotation of q (or of in's quaternion when q is null) turned by w over h;
// out.t = in.t + h·v. Column 3 of out and the caller's q are not written. out may be in.
void QelMatrix4TMUpdateFromVelocities(double* out, const double* v, const double* w, const double* in,
                                      const double* q, double h);

// As above with the frame turning about its centre of mass, v being that point's velocity;
// com is the frame origin's offset from the centre of mass in local axes (the centre of mass's
// local position negated): out.t ← out.t − com·in.R + com·out.R.
void QelMatrix4TMUpdateFromVelocitiesAroundCOM(double* out, const double* v, const double* w, const double* in,
                                               const double* q, const double* com, double h);

// The AroundCOM update with linear velocity v + (h/2)·a: the point moves by h·v + (h²/2)·a.
void QelMatrix4TMUpdateFromVelocitiesAndLinearAccelAroundCOM(double* out, const double* v, const double* a,
                                                             const double* w, const double* in, const double* q,
                                                             const double* com, double h);

// out.t = in.t + h·v + (h²/2)·a. When h or |w| + h·|alpha| is below eps the rest of in is
// copied; otherwise out.R = P·in.R with P the turn by (|w| + h·|alpha|)·h about u = w + h·alpha
// taken in the frame's own axes (P is orthonormal only when w and alpha are parallel), and
// column 3 = (0, 0, 0, 1).
void QelMatrix4TMUpdateFromVelocitiesAndAcceler(double* out, const double* v, const double* a, const double* w,
                                                const double* alpha, const double* in, double eps, double h);
}
