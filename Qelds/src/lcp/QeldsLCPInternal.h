#pragma once
// Checks and helpers the LCP functions share; not part of the installed interface.
#include <cstddef>

class QelMemoryPool;
struct QeldsLCPSolverParameters;

// True when the arrays of a problem of n rows have a meaning; otherwise the first fault is refused
// in function's name ("<function>: <what is wrong>.\n", debug level) and false is returned: a null
// array, a right-hand side that is not finite, a bound that is NaN or an infinity (the unbounded
// sides are -DBL_MAX and DBL_MAX), lo > hi.
bool QeldsLCPAcceptProblem(const char* function, int n, const double* x, const double* b, const double* lo,
                           const double* hi);

// Scratch alignment of the solvers: 32 bytes with the AVX kernels, else 16.
size_t QeldsLCPAlignment();

// n rounded up to a multiple of 4, at least 4 (the pool serves no empty array).
inline int QeldsLCPPadded(int n) { return n < 4 ? 4 : (n + 3) / 4 * 4; }

// Takes from pool what one call of the LCP functions on n rows with p's limits takes (its hash
// tables and its iterate) and gives it back: a caller that ran a smaller problem in place of
// this one reaches the same high mark in the pool.
void QeldsLCPTouchCallScratch(QelMemoryPool* pool, int n, const QeldsLCPSolverParameters* p);
