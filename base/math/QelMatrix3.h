#pragma once
// 3x3 matrices of the low layer: nine doubles, row-major, entry (r, c) at 3r + c.
// Vectors are row vectors (p·M), so a product A·B applies A first.
// Plain functions over caller-owned arrays; no allocation, no state, no logging.

extern "C" {

double QelMatrix3Trace(const double* M);

// Exchanges columns i and j (0 to 2) in place; an index above 2 leaves M unchanged.
void QelMatrix3SwapColumns(double* M, unsigned int i, unsigned int j);

// Rx = rows (1, 0, 0), (0, c, −s), (0, s, c).
void QelMatrix3MakeRotationX(double* M, double angle);
// Ry = rows (c, 0, −s), (0, 1, 0), (s, 0, c): −s sits at (0, 2), unlike Rx and Rz.
void QelMatrix3MakeRotationY(double* M, double angle);
// Rz = rows (c, −s, 0), (s, c, 0), (0, 0, 1).
void QelMatrix3MakeRotationZ(double* M, double angle);

// 1 when every entry equals the identity's by the equality test with tolerance tol.
int QelMatrix3IsIdentity(const double* M, double tol);
// 1 when M·Mᵀ is the identity within tol and |det(M) − 1| < tol (a proper rotation).
int QelMatrix3IsValidOrientationMatrix(const double* M, double tol);
}
