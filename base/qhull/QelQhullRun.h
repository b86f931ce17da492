#pragma once
// One qhull run at a time per object, over the reentrant qhull inside libZyCore: the state is
// made on the first run and kept for the next, every run's memory is freed by release() (or by
// the next run, or the destructor), and qhull's messages go to the logger through the hooks of
// QelQhullHooks.cpp, its error stream to a sink that discards what it is given. The caller walks
// the result (facet and vertex lists, totvol, ...) through state() with qhull's own header,
// <libqhull_r/qhull_ra.h>, which this header does not need.
//
//   QelQhullRun hull;
//   if (hull.run(3, count, points, "qhull Qt") == 0) { qhT* qh = hull.state(); ... }
//   hull.releaseAndReport("MyFunction");
//
// Objects are independent: runs on different objects may go on on different threads at once.
struct qhT;

// What qhull still held after a release: bytes and pieces of long (QelI32) and short (QelI16)
// memory. All zero after a clean run.
struct QelQhullLeftover {
  int longBytes;
  int longPieces;
  int shortBytes;
  int shortPieces;
};

class QelQhullRun {
 public:
  QelQhullRun() = default;
  // Releases the last run and frees the state record.
  ~QelQhullRun();
  QelQhullRun(const QelQhullRun&) = delete;
  QelQhullRun& operator=(const QelQhullRun&) = delete;

  // Releases the previous run, then runs qhull (qh_new_qhull) over count points of the given
  // dimension, read in place (options that scale or rotate the input may rewrite them), with
  // options that begin with "qhull". Returns qhull's exit code, 0 on success (qh_ERRsingular 2
  // for a flat set, ...); -1 when refused (dimension below 1, negative count, null points with
  // a count, null options or options longer than 255 characters) or when the state record cannot
  // be had (logged).
  int run(int dimension, int count, double* points, const char* options);
  // Calls call(state, context) on the last run's state with qhull's error return set up, for
  // the qhull functions a caller uses after run() returned (qh_vertexneighbors, ...): qh_new_qhull
  // set that return up for its own frame only, so an error after it (memory running out) would
  // jump into a finished call. Here it jumps back to this call, which answers false; the run's
  // memory is still there for release(). True when call returned. Refused (false) for a null
  // call or without a live run. The jump skips call's frames: they must hold nothing that needs
  // destroying.
  bool callGuarded(void (*call)(qhT* qh, void* context), void* context);
  // The state of the last run, whatever its exit code, until it is released; null before.
  qhT* state() const { return mLive ? mState : nullptr; }
  // The last run's exit code; -1 before the first.
  int exitCode() const { return mExitCode; }
  // Frees everything qhull holds for the last run (qh_freeqhull of all memory, qh_memtotal,
  // qh_memfreeshort) and answers what it still held. Nothing to free gives zeros.
  QelQhullLeftover release();
  // release(), then at debug level "qhull internal warning (<label>, #1): did not free %d bytes
  // of QelI32 memory (%d pieces)\n" when long memory remained and the same with QelI16 for short
  // memory.
  void releaseAndReport(const char* label);

 private:
  qhT* mState = nullptr;  // from the memory table on the first run
  bool mLive = false;     // the state holds a run's memory
  int mExitCode = -1;
};
