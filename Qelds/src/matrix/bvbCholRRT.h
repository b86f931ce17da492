#pragma once
// Block variable-band Cholesky: the partition matrix A = J M^-1 J^T + E held as 4x4 tiles in a
// per-block-row envelope, factored in place as A = L L^T by the tile kernels and solved by block
// substitution. Block row I keeps tiles min_col[I] .. I (lower part of A, then L) and, after
// factorize, tiles I+1 .. max_col[I] holding L(K,I)^T so that the backward substitution streams
// contiguous tiles. Rows n .. N-1 pad the matrix to N = 4 nb with a unit diagonal.
//
// Every vector handed to solve, solveUnit, solveFromStartingRow and multiply holds N doubles,
// with zeros in the padding rows.
//
// Storage follows the band, not N x N: with B the widest reach of a block row left of its
// diagonal (I - min_col[I]), block row I keeps the 2B+1 tiles I-B .. I+B (the upper copy reaches
// no farther), so the grid holds nb (2B+1) tiles. Tile (I,J) sits at (I 2B + J) x 16 from
// G = grid + 16 B, which is the kernels' addressing with tile_stride 2B. A band as wide as the
// matrix takes the square grid instead (stride nb, G = grid). allocate reserves the diagonal;
// the builds reserve the band of their rows before filling; an element beyond the band widens it
// (the tiles are moved to a wider grid).
#include <cstddef>

#include "LCPMatrix.h"

struct QeldsConstraints;

class bvbCholRRT : public LCPMatrix {
 public:
  bvbCholRRT() = default;
  ~bvbCholRRT() override;
  bvbCholRRT& operator=(const bvbCholRRT& other);

  bool allocate(int n) override;
  void destroy() override;
  // Empties the envelope for a new build: the matrix is then not factorised (no factor is left,
  // made or owed).
  void reset_sparse_maps() override;
  void setElement(int i, int j, double v) override;
  double getElement(int i, int j) override;
  double getElementFactor(int i, int j) override;
  double& getElementRef(int i, int j) override;
  bool calcJinvMJT(void* rows) override;
  void calcStatistics(void* rows) override;
  bool factorize() override;
  bool multiply(const double* x, double* y) override;
  bool solve(double* x) override;
  bool solveUnit(double* x, int k) override;
  bool solveFromStartingRow(double* x, int k) override;
  void factor_dense(double* a, int m) override;
  void solve_dense(double* a, double* b, int m) override;
  double getDiagInv(int i) override;
  const char* get_name() override;

  // factorize() for a matrix whose factor a caller may never read: the same factorisation, made
  // by the first operation that reads the factor (a solve, a product, an element, a copy of the
  // matrix); the flags read factorised from here on. An active-set solve that rebuilds A on a
  // part of its rows only thus never pays for the whole one. That first read writes the matrix
  // (a copy's source too): a matrix with a factor owed is read from one thread at a time, as a
  // partition's matrix is by its own work unit; one handed to several threads at once is
  // factorize()d first.
  bool factorizeOnFirstNeed();

  // As allocate, for a matrix that is only built, factored and solved (the free rows' block of
  // an active-set iteration): no cache of unit solutions, inverse and column_solved stay null.
  bool allocateWithoutUnitCache(int n);
  // Envelope figures of the built or factored matrix: the stored lower tiles (those of L) and
  // the multiply-adds of its factorisation, 32 (r + 1)^2 per block row reaching r tiles left.
  size_t envelopeTiles() const;
  double factorWork() const;

  // The halves of solve on the factored matrix (A = L L^T): x := L^-1 x from row k's block
  // (earlier entries zero), and x := L^-T x. Refused like solveFromStartingRow.
  bool solveForward(double* x, int k);
  // solveForward on count vectors of padded length at X + ldx c, vector c from row rows[c]'s
  // block (ldx a multiple of 4, at least the padded dimension).
  bool solveForwardColumns(double* X, size_t ldx, int count, const int* rows);
  bool solveBackward(double* x);

  void patch_diagonal_elements();
  void copy_transpose_factor();
  // A restricted to the rows with filter[row] >= 0, each at position filter[row].
  bool calcJinvMJT_withVariableFilter(void* rows, const int* filter);
  // Every block keeps its first row at filter[first row]; a block of several rows keeps all of
  // them, at consecutive positions, when its second row has a position.
  bool calcJinvMJT_withContactFilter(void* rows, const int* filter);

  int block_size = 4;
  int tile_size = 16;
  int block_rows = 0;        // nb = ceil(n / 4)
  int padded_dimension = 0;  // N = 4 nb
  double* G = nullptr;       // tile (0,0) in the kernels' addressing (inside grid, see above)
  double* inv_d = nullptr;   // 1 / (L(i,i) + 1e-14) per padded row
  double* x0 = nullptr;      // scratch of solve_dense
  int* min_col = nullptr;
  int* max_col = nullptr;
  unsigned long tile_stride = 0;
  int band = 0;              // B, in tiles; nb - 1 or more for the square grid
  double* grid = nullptr;    // the allocation behind G
  size_t grid_tiles = 0;

  // Tiles the grid holds for a band of B tiles on nb block rows.
  static size_t bandTiles(int nb, int B);
  // B of calcJinvMJT(rows): the widest reach, in tiles, of a block row left of its diagonal.
  static int bandOf(const QeldsConstraints* rows);
  // factorWork() of calcJinvMJT(rows) before the build, from the envelope the rows' blocks make:
  // minCol (ceil(rows / 4) ints) gets each block row's first tile column.
  static double factorWorkOf(const QeldsConstraints* rows, int* minCol);

 private:
  double* tile(int I, int J) const { return G + (static_cast<unsigned long>(I) * tile_stride + J) * 16; }
  double& entry(int r, int c) const { return tile(r / 4, c / 4)[(r % 4) * 4 + (c % 4)]; }
  // Grows block row R's envelope to tile column C, zeroing the tiles it newly covers.
  // False (logged at error level) when the grid cannot be widened to reach it.
  bool extendEnvelope(int R, int C);
  bool allocateArrays(int n, bool unitCache, const char* function);
  // Makes the grid hold a band of at least B tiles, keeping the stored tiles when keep is set.
  bool reserveBand(int B, bool keep);
  void setLayout(int B);
  // Widest reach left of the diagonal of the build by position (see accumulateBlocks).
  template <class Position>
  static int bandOf(const QeldsConstraints* rows, Position position);
  void resetEnvelope();
  void releaseArrays();
  template <class Position>
  void accumulateBlocks(const QeldsConstraints* rows, Position position);
  // Refuse, as "bvbCholRRT::<function>: ...", a matrix that is not allocated and factorised, or
  // one without its tile grid; a factor that is owed is made first. Callers pass __func__.
  bool checkFactorized(const char* function);
  // Makes the factorisation that factorizeOnFirstNeed left owed.
  void settleFactor();
  bool hasStorage(const char* function);
};
