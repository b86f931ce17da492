#pragma once
// Checks and helpers the LCP functions share; not part of the installed interface.
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "QelMemoryHandler.h"
#include "QelMemoryPool.h"
#include "QelScalar.h"
#include "bvbCholRRT.h"

struct QeldsLCPSolverParameters;
struct problem_data;

// allocate_temp with a dense block of denseRows rows (padded) instead of n; inputs trusted. A
// failed allocation is reported at error level in function's name.
bool QeldsLCPAllocateScratch(problem_data* pd, int n, int denseRows, QelMemoryPool* pool, const char* function);

// True when the arrays of a problem of n rows have a meaning; otherwise the first fault is refused
// in function's name ("<function>: <what is wrong>.\n", debug level) and false is returned: a null
// array, a right-hand side that is not finite, a bound that is NaN or an infinity (the unbounded
// sides are -DBL_MAX and DBL_MAX), lo > hi.
bool QeldsLCPAcceptProblem(const char* function, int n, const double* x, const double* b, const double* lo,
                           const double* hi);

// The complementarity error of one row with multiplier x, slack w and bounds lo, hi (the rule of
// get_residual_error, which sums the squares):
//   lo finite, hi unbounded:  e = min(w, x - lo)
//   lo unbounded, hi finite:  e = min(-w, hi - x)
//   both unbounded:           e = w
//   both finite:              e = |min(max(w, 0), x - lo)| + |min(max(-w, 0), hi - x)|
inline double QeldsLCPRowError(double x, double lo, double hi, double w) {
  const bool loInf = lo == -DBL_MAX, hiInf = hi == DBL_MAX;
  if (!loInf && hiInf) return QelMinNumber(w, x - lo);
  if (loInf && !hiInf) return QelMinNumber(-w, hi - x);
  if (loInf && hiInf) return w;
  return std::fabs(QelMinNumber(QelMaxNumber(w, 0.0), x - lo)) + std::fabs(QelMinNumber(QelMaxNumber(-w, 0.0), hi - x));
}

// Scratch alignment of the solvers: 32 bytes with the AVX kernels, else 16.
size_t QeldsLCPAlignment();

// n rounded up to a multiple of 4, at least 4 (the pool serves no empty array).
inline int QeldsLCPPadded(int n) { return n < 4 ? 4 : (n + 3) / 4 * 4; }

// Takes from pool what one call of the LCP functions on n rows of a store of that many rows on
// bodies bodies with p's limits takes (its hash tables, its iterate, the free rows' arrays) and
// gives it back: a caller that ran a smaller problem in place of this one reaches the same high
// mark in the pool.
void QeldsLCPTouchCallScratch(QelMemoryPool* pool, int n, int bodies, const QeldsLCPSolverParameters* p);

// Which way an iteration of the active-set functions computes the iterate of its index set:
// chosen per iteration by the estimated cost (the library's only setting), or always the tight
// block, or always the free rows' band where the problem allows it, factored anew each time
// (kFreeRows) or, where few rows changed state since the last factorisation, that factor with
// the changed rows bordered on (kKeptFreeRows). Tests compare them.
enum class QeldsActiveSetRoute : int { kByCost = 0, kTightBlock = 1, kFreeRows = 2, kKeptFreeRows = 3 };
void QeldsLCPSetActiveSetRoute(QeldsActiveSetRoute route);
QeldsActiveSetRoute QeldsLCPGetActiveSetRoute();

// Memory of a scratch array that a call does not use (the dense tight block), lent to a matrix
// or problem built inside it; what does not fit comes from the pool. Nothing is given back one
// by one.
class QeldsLCPLentRegion : public QelMemoryHandler {
 public:
  QeldsLCPLentRegion(void* begin, size_t bytes, QelMemoryPool* pool)
      : mBegin(static_cast<char*>(begin)), mTop(mBegin), mEnd(mBegin + bytes), mPool(pool) {}
  void* create(size_t size, const char* name) override { return create_aligned(size, 16, name); }
  void* create_aligned(size_t size, size_t alignment, const char* name) override {
    const uintptr_t a = alignment > 1 ? alignment : 1;
    char* p = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(mTop) + a - 1) / a * a);
    if (!mBegin || p > mEnd || size > static_cast<size_t>(mEnd - p)) {
      mSpilled = true;
      return mPool->create_aligned(size, alignment, name);
    }
    mTop = p + size;
    return p;
  }
  // Everything lent so far is free again (what came from the pool stays the pool's).
  void rewind() {
    mTop = mBegin;
    mSpilled = false;
  }
  // Whether something since the last rewind came from the pool, at the pool's level of then.
  bool spilled() const { return mSpilled; }
  void* create_aligned_zeroed(size_t size, size_t alignment, const char* name) override {
    void* p = create_aligned(size, alignment, name);
    if (p) std::memset(p, 0, size);
    return p;
  }
  void destroy(void*) override {}
  void destroy_aligned(void*) override {}
  size_t extra_bytes_needed() override { return 0; }  // the pool counts its own

  template <class T>
  T* take(size_t count, const char* name) {
    return static_cast<T*>(create_aligned(sizeof(T) * count, QeldsLCPAlignment(), name));
  }

 private:
  char* mBegin;
  char* mTop;
  char* mEnd;
  QelMemoryPool* mPool;
  bool mSpilled = false;
};

// The free rows' factor of one LCP call carried to the next call of the same standard solve: the
// scaled-box re-solves of a partition share the row store's matrix and change only bounds, so the
// free set of one call's last iteration is, within a few rows, that of the next call's first, and
// the next call borders that factor instead of building and factoring anew. The factor lives in
// a region of the standard solve's pool level (sized for the store's band); one that spilled
// into a call's pool level is not carried, and the carry stops for the rest of the solve.
struct QeldsLCPCarriedFactor {
  const void* blocks = nullptr;  // the row store whose rows the factor is of
  bvbCholRRT factor{};
  QeldsLCPLentRegion region{nullptr, 0, nullptr};
  int* storeRows = nullptr;  // position in the factor -> row of the store
  int capacity = 0;          // storeRows' room
  int count = 0;             // rows of the factor
  bool valid = false;        // factor holds A_FF for the rows of storeRows
  bool usable = false;       // a call may build into the region
};
