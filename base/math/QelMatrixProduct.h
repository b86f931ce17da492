#pragma once
// Products of small dense blocks: 3x3 matrices, and 6x6 matrices taken as four 3x3 blocks.
// Storage is row-major with a row stride: entry (r, c) of a 3x3 is M[r·stride + c], so the same
// function reads nine packed doubles (stride 3), the tensor columns 0 to 2 of a 3x4 block
// (stride 4) or the rotation rows of a 4x4 transform (stride 4). A 6x6 is 36 packed doubles.
// Plain functions over caller-owned arrays; no allocation, no state, no logging.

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

// Copies the nine entries of a 3x3 between strides (e.g. packed into a 3x4 block); the other
// doubles of dst are left as they are.
void QelMatrix3Copy(const double* src, int srcStride, double* dst, int dstStride);

// Each 3x3 block B of the 6x6 M becomes Rᵀ·B·R (R as for QelMatrix3RotateTensor). out may be M.
void QelMatrix6x6RotateTensor(const double* R, const double* M, double* out);

// (outA, outB) = M·(a, b) for the 6-vector made of the 3-vectors a and b. The outputs may be
// the inputs.
void QelMatrix6x6MulVectorPair(const double* M, const double* a, const double* b, double* outA, double* outB);
}
