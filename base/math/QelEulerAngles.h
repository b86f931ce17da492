#pragma once
// Euler angles (e1, e2, e3) in radians of a 3x3 rotation or of the rotation part of a rigid
// transform (rows of four doubles): R = Rx(e1)·Ry(e2)·Rz(e3) with the makers of QelMatrix3.h.

extern "C" {

// Row 0 = (c2c3, −c2s3, −s2); row 1 = (c1s3 − s1s2c3, c1c3 + s1s2s3, −s1c2);
// row 2 = (s1s3 + c1s2c3, s1c3 − c1s2s3, c1c2).
void QelMatrix3FromEulerAngles(double* M, double e1, double e2, double e3);
// The same nine values into the rotation part of T; translation and column 3 untouched.
void QelMatrix4TMSetRotationFromEulerAngles(double* T, double e1, double e2, double e3);

// Inverse of the above, out = (e1, e2, e3). e2 = −asin(M02) with the argument clamped to
// [−1, 1]; within about 0.3 degrees of e2 = ±90 (gimbal lock) e1 is 0 and the first angle is
// folded into e3.
void QelMatrix3GetEulerAngles(const double* M, double* out);
void QelMatrix4TMGetEulerAngles(const double* T, double* out);
}
