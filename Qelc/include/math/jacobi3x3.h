#pragma once
// Cyclic Jacobi eigen-solver for symmetric 3x3 matrices (rows of three doubles, row-major).

// The Jacobi rotation (cosine c, sine s) that zeroes A[p][q] of a symmetric A: the symmetric
// Schur decomposition of Golub and Van Loan. c = 1, s = 0 when A[p][q] is already 0.
void sym_schur2(const double A[3][3], int p, int q, double& s, double& c);
// M = M·J: for each row r, (M[r][p], M[r][q]) = (c·M[r][p] − s·M[r][q], s·M[r][p] + c·M[r][q]).
void jacobi_update_cols(double M[3][3], int p, int q, double c, double s);
// M = Jᵀ·M: for each column k, (M[p][k], M[q][k]) = (c·M[p][k] − s·M[q][k], s·M[p][k] + c·M[q][k]).
void jacobi_update_rows(double M[3][3], int p, int q, double c, double s);

// Diagonalises the symmetric A in place, accumulating the rotations into V (not reset; pass the
// identity). Each sweep rotates the pairs (1, 0), (2, 0), (2, 1); it stops once
// sqrt(A10² + A20² + A21²) <= 0.001 (absolute) or after maxSweeps sweeps, at least one. On
// return A's diagonal holds the eigenvalues (unsorted), V's columns the matching eigenvectors,
// Vᵀ·A_in·V = A_out. Returns the number of sweeps.
int jacobi3x3(double A[3][3], double V[3][3], int maxSweeps);
