#pragma once
// What the constraint solvers share inside: their scratch from the partition's pool, and the
// force sums through which the iterative solves see every other constraint without the matrix.
//
// Body forces are body vectors (eight doubles per body index: force x, y, z, spare, torque x,
// y, z, spare). The store is trusted as the push left it.
#include <cstddef>

#include "QelMemoryHandler.h"
#include "QeldsConstraints.h"
#include "QeldsLCPInternal.h"

// count elements of T from the pool under tag, aligned (zeroed on request); null with the pool's
// own error logged when it cannot serve.
template <class T>
T* QeldsTakeScratch(QelMemoryHandler* pool, size_t count, const char* tag, bool zeroed = false) {
  const size_t bytes = sizeof(T) * (count > 0 ? count : 1);
  void* p = zeroed ? pool->create_aligned_zeroed(bytes, QeldsLCPAlignment(), tag)
                   : pool->create_aligned(bytes, QeldsLCPAlignment(), tag);
  return static_cast<T*>(p);
}

template <class T>
void QeldsGiveScratch(QelMemoryHandler* pool, T*& p) {
  if (p && pool) pool->destroy_aligned(p);
  p = nullptr;
}

// G row (or J row) . body vector v: linear part with v[0..2], angular part with v[4..6].
inline double QeldsRowDotBodyVector(const double* row, const double* v) {
  return row[0] * v[0] + row[1] * v[1] + row[2] * v[2] + row[3] * v[4] + row[4] * v[5] + row[5] * v[6];
}

// force = J^T lambda over block b's rows from `from` on (lambda indexed by store row). The sums
// run in locals: written through force, each would be stored and read back on every row, since
// force might alias the rows.
inline void QeldsBlockForce(const QeldsConstraints* R, int b, const double* lambda, int from, double* force) {
  double s[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
  const int f = R->blockFirstRow[b];
  const double* J = R->blockJ[b];
  for (int r = from; r < R->blockRows[b]; ++r) {
    const double l = lambda[f + r];
    const double* row = J + 6 * r;
    for (int k = 0; k < 6; ++k) s[k] += l * row[k];
  }
  force[0] = s[0], force[1] = s[1], force[2] = s[2], force[3] = 0.0;
  force[4] = s[3], force[5] = s[4], force[6] = s[5], force[7] = 0.0;
}

inline void QeldsAddBodyVector(double* acc, const double* v, double s) {
  for (int k = 0; k < 8; ++k) acc[k] += s * v[k];
}

// Every block force = J^T lambda (into the store's block forces); bodyForce = their sums per
// body (cleared first, rows->bodyCount bodies).
void QeldsSumBodyForces(QeldsConstraints* R, double* bodyForce);
// w = A lambda - rhs over every row, A = J M^-1 J^T + E taken through bodyForce = the sums of
// J^T lambda per body: w[r] = sum over r's blocks of G row . bodyForce[body] + eps lambda - rhs.
// Returns the residual error of rows 0 .. n-1, get_residual_error(n, lambda, lower, upper, w).
double QeldsResidualFromBodyForces(const QeldsConstraints* R, int n, const double* bodyForce, double* w);
// Every multiplier that is not finite becomes 0; returns how many did.
int QeldsClearNonFinite(int n, double* x);

// A contact point that is open (phi = -penetration > 0: a gap inside the contact margin) asks
// for no force unless the step closes it. Left free, its row demands w = 0 while the other
// corners of its face touch, which no rigid motion gives: the free rows' equations are
// inconsistent by about gamma phi / h^2, held only by the regularisation epsilon (6e-8 by
// default), so a gap of a micrometre already gives forces of some 1e4 N of either sign, and
// block pivoting from such an iterate flips hundreds of rows and runs out of iterations (its
// best iterate then pulls). Resting stacks have such points, their gaps growing with tilts of
// micro-radians. So the open normal rows start at their lower bound; a row the step does close
// is freed by the first index update. The solution is the same; only the start differs. (An
// adhesive contact, whose bound pulls, keeps the start it has.) Both direct solvers start so.
void QeldsStartOpenContactsAtBound(QeldsConstraints* R);
