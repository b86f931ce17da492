#pragma once
// Inverses of small dense matrices (row-major doubles) and the 3x3 LU decomposition.
// A determinant or pivot is singular only when it is exactly 0.0: no tolerance is applied, and
// a NaN determinant is not treated as singular. The fixed-size functions use no heap memory.
#include <cstddef>

extern "C" {

// General 3x3 in place by the adjugate over the determinant; 0 (M unchanged) when singular.
int QelMatrix3Invert(double* M);
// Symmetric 3x3 in place; reads the lower triangle, plus (1, 2) once for the cofactor of
// (0, 0), and writes a symmetric result. 0 (M unchanged) when singular.
int QelMatrix3SymmetricInvert(double* M);
// The symmetric formulas without a singularity test (a zero determinant gives infinities):
// rows 0, 1, 2 of the inverse go to r0, r1, r2 (three doubles each, e.g. rows of a 3x4 block).
// M is not modified.
void QelMatrix3InvertTo3x4(const double* M, double* r0, double* r1, double* r2);

// Scaled partial pivoting: the permuted A equals L·U with L unit lower triangular. perm codes
// the row exchanges: 0 none, 1 (0↔1), 2 (0↔2), 3 (1↔2), 4 (0↔1 then 1↔2), 5 (0↔2 then 1↔2);
// scale receives the reciprocal row maxima (0 for an all-zero row). Never fails.
void QelMatrix3LUDecompose(double* L, double* U, const double* A, int* perm, double* scale);

// Symmetric 6x6 (36 doubles) in place by 3x3 blocks [[A, Cᵀ], [C, D]] (the upper-right block is
// not read). 0 (M unchanged) when A or the Schur complement D − C·A⁻¹·Cᵀ is singular, so it
// fails when A is singular even if the whole matrix is invertible.
int QelMatrix6x6SymmetricInvert(double* M);
// General 6x6 in place by Gauss-Jordan elimination with partial pivoting; 0 on a zero pivot,
// M then holding an unusable partial result.
int QelMatrix6x6Invert(double* M);
// B = A⁻¹ for an n-by-n A (not modified) by Gauss-Jordan with partial pivoting on a scratch
// copy; 0 on a zero pivot (B then unusable) or on bad arguments / no memory (B untouched).
int QelMatrixNxNInvert(const double* A, double* B, int n);

// Scratch of count doubles for the N-by-N functions, from QelMemoryAPI (release it with
// QelMemoryAPI->destroy). Null when the table refuses or when count doubles do not fit in a
// size_t, so a huge n cannot wrap into a small block that is then overrun.
double* QelMatrixScratchCreate(size_t count);
}
