#pragma once
// The diagonal blocks of a list of constraints, each constraint's own LCP solved exactly while
// every other constraint enters as known force: the iterative solver keeps one per constraint,
// the hybrid solver one per contact with friction.
//
// A block of up to 16 rows is a dense row-major array, read by the block solve from the last
// index with the boxed Keller solver behind it; the dense blocks lie one after the other in list
// (sweep) order in one array, and each entry carries what the sweep reads of its constraint. A
// constraint of more than 16 rows becomes a band Cholesky block (bvbCholRRT) solved by
// cycle_detect_lcp_solver, and the first such block of an owner is logged at error level.
// Every array and block lives in the partition's pool from setup to cleanup.
#include "QeldsLCP.h"
#include "smv_boxed_keller.h"
#include "smv_matrix.h"

class bvbCholRRT;

class QeldsConstraintBlocks {
 public:
  static constexpr int kDenseRows = smv_matrix::kCapacity;

  // A block too large for the dense storage.
  struct BandBlock {
    bvbCholRRT* matrix;
    problem_data scratch;  // of cycle_detect_lcp_solver
    double* x;             // multipliers and right-hand side, padded to whole tiles
    double* b;
  };

  // One entry of the sweep: a constraint, its blocks and rows in the store.
  struct Entry {
    int constraint;
    int blocks;
    int firstBlock;
    int row;
    int rows;
    int dense;      // offset of its rows x rows array in denseA, -1 for a band block
    int band;       // its band block, -1 for a dense one
    bool friction;  // its second row is a scaled friction row
  };

  QeldsConstraintBlocks() = default;
  QeldsConstraintBlocks(const QeldsConstraintBlocks&) = delete;
  QeldsConstraintBlocks& operator=(const QeldsConstraintBlocks&) = delete;

  // The blocks of the listed constraints (count entries of list; a null list stands for
  // constraints 0 .. count-1), built as smv_matrix::calcJinvMJT(rows, c) builds one. owner names the
  // solver in the message. False (with the block set empty) when the pool cannot serve.
  bool setup(QeldsConstraints* rows, const int* list, int count, QelMemoryPool* pool, const char* tag,
             const char* owner);
  void cleanup();

  // One Gauss-Seidel step on entry i: the constraint's rows take the pull of every other
  // constraint through the body force sums, r = rhs - G (bodyForce - own block forces); its LCP
  // is solved exactly for its multipliers; with scaleBox and a scaled friction second row its
  // boxes are rescaled from the new normal multiplier, and the block solved again with them
  // while a friction row depends on the box that moved; its block forces J^T lambda and the body
  // sums follow. *change (when given) receives the largest |change| of its multipliers.
  // Returns the LCP result.
  int relax(int i, const double* rhs, double* bodyForce, QeldsLCPSolverParameters* p, bool scaleBox, double* change);

  int constraintOf(int listIndex) const { return list ? list[listIndex] : listIndex; }

  int count = 0;                // entries
  const int* list = nullptr;    // not owned
  Entry* entries = nullptr;
  double* denseA = nullptr;     // the dense blocks, in entry order
  BandBlock* band = nullptr;
  int bandCount = 0;

 private:
  bool setupBand(int c, int* filter);
  void buildDense(const Entry& e);
  int solveOwn(const Entry& e, double* x, const double* r, QeldsLCPSolverParameters* p);
  int rescaleBoxes(const Entry& e, double* x, const double* r, QeldsLCPSolverParameters* p, int result);

  QeldsConstraints* mRows = nullptr;
  QelMemoryPool* mPool = nullptr;
  int* mStoreRows = nullptr;  // identity over the store's rows: a band block's row map starts inside it
  bool mReportedBand = false;  // kept across steps: the error is logged once per owner
  smv_boxed_keller_solver mKeller;  // the dense blocks' solver, reused from block to block
};
