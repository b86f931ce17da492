#pragma once
// Products and linear solves on small dense row-major matrices. The solves take their scratch
// storage from QelMemoryAPI and release it before returning.

extern "C" {

// y[i] = Σ_j M[i·n + j]·x[j]; y must be distinct from x.
void QelMatrixMultiplyVectorNxN(const double* M, const double* x, double* y, int n);
// C = A·B with A p-by-q, B q-by-r, C p-by-r; C distinct from A and B.
void QelMatrixMultiply(const double* A, const double* B, double* C, int p, int q, int r);

// x = A⁻¹·b by QelMatrixNxNInvert; returns its result, x untouched on 0. A and b not modified.
int QelSolveAxEqualbNxN(const double* A, double* x, const double* b, int n);
// A·x = b for A with n rows of m entries, square or least squares (x = (AᵀA)⁻¹Aᵀb). The first
// row of A whose entries are all below 1e-14 in magnitude is removed first, in place in A and
// b (at most one per call). Returns 0 with x untouched when the system matrix is singular.
int QelSolveAxEqualbNxM(double* A, double* x, double* b, int n, int m);
}
