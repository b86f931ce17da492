#pragma once
// Products of small dense blocks: 3x3 matrices, and 6x6 matrices taken as four 3x3 blocks.
// Storage is row-major with a row stride: entry (r, c) of a 3x3 is M[r·stride + c], so the same
// function reads nine packed doubles (stride 3), the tensor columns 0 to 2 of a 3x4 block
// (stride 4) or the rotation rows of a 4x4 transform (stride 4). A 6x6 is 36 packed doubles.
// Plain functions over caller-owned arrays; no allocation, no state, no logging (except the
// refusal of a bad transp value).

extern "C" {

// out = M·v. out must not be v.
void QelMatrix3MulVector(const double* M, int stride, const double* v, double* out);
// out = Mᵀ·v, which is v·M for v as a row vector (the library's p·M). out must not be v.
void QelMatrix3TransposeMulVector(const double* M, int stride, const double* v, double* out);

// out = Rᵀ·X·R with R the rotation of a 4x4 transform (rows 0 to 2, stride 4): a tensor of the
// transform's own frame in the outer frame. X and out carry their own strides; out may be X.
void QelMatrix3RotateTensor(const double* R, const double* X, int xStride, double* out, int outStride);

// out = [l]×·X·[l]×, so that out·v = l × (X·(l × v)), with [l]× = rows (0, −l2, l1),
// (l2, 0, −l0), (−l1, l0, 0). out is nine packed doubles and must not overlap X.
void QelMatrix3SkewSandwich(const double* l, const double* X, int xStride, double* out);

// The cross-product matrix of v = (a, b, c), rows (0, -c, b), (c, 0, -a), (-b, a, 0) written
// ld doubles apart, so that out·u = v × u.
void make_hat_matrix(double* out, unsigned long ld, const double v[3]);

// C = alpha·op(A)·op(B) + beta·C on 3x3 blocks with row strides lda, ldb, ldc; N takes the
// operand as it is, T its transpose (mmNT is alpha·A·Bᵀ + beta·C). With beta 0 the old C is
// not read, so it may hold anything. C may be A or B: the product is formed before C is written.
void QelMatrix3x3_mmNN(double alpha, const double* A, unsigned long lda, const double* B, unsigned long ldb,
                       double beta, double* C, unsigned long ldc);
void QelMatrix3x3_mmNT(double alpha, const double* A, unsigned long lda, const double* B, unsigned long ldb,
                       double beta, double* C, unsigned long ldc);
void QelMatrix3x3_mmTN(double alpha, const double* A, unsigned long lda, const double* B, unsigned long ldb,
                       double beta, double* C, unsigned long ldc);
void QelMatrix3x3_mmTT(double alpha, const double* A, unsigned long lda, const double* B, unsigned long ldb,
                       double beta, double* C, unsigned long ldc);

// How QelMatrix3x3_mm takes an operand.
typedef enum { QelTransposed = 0, QelAsIs = 1 } transp;
// Dispatches on ta and tb to the four forms above; a value other than 0 or 1 is refused (debug
// message, C left as it is).
void QelMatrix3x3_mm(transp ta, transp tb, double alpha, const double* A, unsigned long lda, const double* B,
                     unsigned long ldb, double beta, double* C, unsigned long ldc);

// Copies the nine entries of a 3x3 between strides (e.g. packed into a 3x4 block); the other
// doubles of dst are left as they are.
void QelMatrix3Copy(const double* src, int srcStride, double* dst, int dstStride);

// Each 3x3 block B of the 6x6 M becomes Rᵀ·B·R (R as for QelMatrix3RotateTensor). out may be M.
void QelMatrix6x6RotateTensor(const double* R, const double* M, double* out);

// (outA, outB) = M·(a, b) for the 6-vector made of the 3-vectors a and b. The outputs may be
// the inputs.
void QelMatrix6x6MulVectorPair(const double* M, const double* a, const double* b, double* outA, double* outB);
}
