/*
 * Stores a symmetric matrix as 4 x 4 tiles inside a block band, builds it from constraint rows,
 * factors it in place and solves with the factor. A build measures its band, reserves it, clears
 * the diagonal tiles and adds the row products, with min_col bounding each block row on the left.
 * Factoring overwrites those entries and mirrors the factor above the diagonal, up to max_col, for
 * the backward pass. The flags carry the state between calls: solves need a factor, an owed one is
 * made on first use, and each build drops it.
 */
#include "bvbCholRRT.h"

#include <ZyFoundation/ZyLog.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "QelCheck.h"
#include "QelMemoryHandler.h"
#include "QeldsConstraints.h"
#include "QeldsUsesAVX.h"
#include "kernel_bvb_inl_rrt.h"

namespace {

// Largest dimension whose padded sizes (N, and M rounded up to 12 then 16) still fit an int.
constexpr int kMaxDimension = 1 << 30;

inline int roundUp(int v, int m) { return (v + m - 1) / m * m; }

}  // namespace

// Frees nothing; the owner has to call destroy() first to hand the arrays back to the memory
// handler.
bvbCholRRT::~bvbCholRRT() = default;

// A block row needs its diagonal tile and B tiles on either side. Once 2B + 1 reaches nb the full
// square is no larger and is used instead: nb = 5 takes 15 tiles for B = 1 and all 25 for B = 2.
size_t bvbCholRRT::bandTiles(int nb, int B) {
  const size_t rows = static_cast<size_t>(nb);
  return 2 * static_cast<size_t>(B) + 1 >= rows ? rows * rows : rows * (2 * static_cast<size_t>(B) + 1);
}

bool bvbCholRRT::allocate(int n) { return allocateArrays(n, true, __func__); }

bool bvbCholRRT::allocateWithoutUnitCache(int n) { return allocateArrays(n, false, __func__); }

bool bvbCholRRT::allocateArrays(int n, bool unitCache, const char* function) {
  // Cleared ahead of the checks, so a refused call leaves the matrix marked as not allocated.
  flags = 0;
  if (n < 0 || n > kMaxDimension)
    return QelRefuseIn("bvbCholRRT", function, "dimension %d is outside 0 .. %d.\n", n, kMaxDimension);
  if (!memory) return QelRefuseIn("bvbCholRRT", function, "no memory handler set.\n");
  // n = 10 gives 3 block rows, N = 12 and M = 16. n = 13 gives 4 block rows and N = 16, which goes
  // up to 24 and then to M = 32.
  const int nb = static_cast<int>(std::ceil(n / 4.0));
  const int N = 4 * nb;
  const int M = roundUp(roundUp(N, 12), 16);
  dimension = n;
  block_rows = nb;
  padded_dimension = N;
  inverse_stride = M;
  G = grid = inv_d = x0 = inverse = nullptr;
  min_col = max_col = column_solved = nullptr;
  grid_tiles = 0;
  band = 0;
  tile_stride = 0;
  if (n == 0) {  // an empty matrix needs no storage
    flags = kLCPMatrixAllocated;
    return true;
  }

  const size_t alignment = QeldsUsesAVX() ? 32 : 16;
  const size_t d = sizeof(double);
  // The diagonal only: the builds reserve their band before they fill it.
  const size_t tiles = bandTiles(nb, 0);
  grid = static_cast<double*>(memory->create_aligned(d * 16 * tiles, alignment, "G"));
  inv_d = static_cast<double*>(memory->create_aligned(d * N, alignment, "inv_d"));
  min_col = static_cast<int*>(memory->create_aligned(sizeof(int) * nb, alignment, "min_col"));
  max_col = static_cast<int*>(memory->create_aligned(sizeof(int) * nb, alignment, "max_col"));
  x0 = static_cast<double*>(memory->create_aligned(d * N, alignment, "x0"));
  // Without the cache both pointers stay null, which is why later clears test column_solved first.
  if (unitCache) {
    // d stands first so that the product is formed in size_t; M * M on its own could overflow an
    // int.
    inverse = static_cast<double*>(memory->create_aligned(d * M * M + 64, alignment, "inverse"));
    column_solved = static_cast<int*>(memory->create_aligned(sizeof(int) * N, alignment, "column_solved"));
  }
  // One test after all the requests is enough, because releaseArrays skips null pointers and
  // returns whichever arrays were obtained.
  if (!grid || !inv_d || !min_col || !max_col || !x0 || (unitCache && (!inverse || !column_solved))) {
    Zy::ZyAssertImplementation("Qelds/src/bvbCholRRT", 168, "all arrays allocated",
                               "bvbCholRRT::allocate(%i): Out of memory\n", n);
    releaseArrays();
    dimension = block_rows = padded_dimension = inverse_stride = 0;
    return false;  // flags stay 0: every operation refuses the matrix
  }
  grid_tiles = tiles;
  // Sets G and the stride, without which resetEnvelope could not address a tile.
  setLayout(0);
  // A valid empty envelope from the start, so that setElement may follow allocate directly.
  resetEnvelope();
  if (column_solved) std::memset(column_solved, 0, sizeof(int) * N);
  flags = kLCPMatrixAllocated;
  return true;
}

// G and the stride for a band of B tiles over the current grid (see the header).
void bvbCholRRT::setLayout(int B) {
  if (2 * static_cast<size_t>(B) + 1 >= static_cast<size_t>(block_rows)) {
    band = std::max(block_rows - 1, 0);
    tile_stride = static_cast<unsigned long>(block_rows);
    G = grid;
  } else {
    band = B;
    tile_stride = 2 * static_cast<unsigned long>(B);
    G = grid + 16 * static_cast<size_t>(B);
  }
}

// Moves the matrix to a wider grid; the band never shrinks here. A failed request leaves the old
// grid and layout in use. With keep false the new tiles are not initialised, so the caller has to
// reset or fill them before they are read.
bool bvbCholRRT::reserveBand(int B, bool keep) {
  if (B <= band) return true;
  const size_t tiles = bandTiles(block_rows, B);
  const size_t alignment = QeldsUsesAVX() ? 32 : 16;
  double* wider = static_cast<double*>(memory->create_aligned(sizeof(double) * 16 * tiles, alignment, "G band"));
  if (!wider) {
    Zy::LogError("bvbCholRRT::reserveBand: out of memory for a band of %d tiles on %d block rows (%zu bytes).\n", B,
                 block_rows, sizeof(double) * 16 * tiles);
    return false;
  }
  double* oldGrid = grid;
  const double* oldG = G;
  const unsigned long oldStride = tile_stride;
  grid = wider;
  grid_tiles = tiles;
  // From here tile() addresses the new grid, so the copy below depends on the old base and stride
  // saved above.
  setLayout(B);
  if (keep) {
    // Every tile a kernel reads: the envelope and the upper copy of each block row.
    for (int I = 0; I < block_rows; ++I)
      std::memcpy(tile(I, min_col[I]), oldG + (static_cast<size_t>(I) * oldStride + min_col[I]) * 16,
                  sizeof(double) * 16 * static_cast<size_t>(max_col[I] - min_col[I] + 1));
  }
  if (oldGrid) memory->destroy_aligned(oldGrid);
  return true;
}

// Leaves the sizes and flags to the callers: destroy() clears the flags, a failed allocation the
// sizes.
void bvbCholRRT::releaseArrays() {
  if (memory) {
    if (column_solved) memory->destroy_aligned(column_solved);
    if (grid) memory->destroy_aligned(grid);
    if (inv_d) memory->destroy_aligned(inv_d);
    if (x0) memory->destroy_aligned(x0);
    if (min_col) memory->destroy_aligned(min_col);
    if (max_col) memory->destroy_aligned(max_col);
    if (inverse) memory->destroy_aligned(inverse);
  }
  G = grid = inv_d = x0 = inverse = nullptr;
  min_col = max_col = column_solved = nullptr;
  grid_tiles = 0;
  band = 0;
  tile_stride = 0;
}

void bvbCholRRT::destroy() {
  releaseArrays();
  flags = 0;
}

// Shrinks each block row to its diagonal tile and clears only that one. Tiles outside the envelope
// may still hold old numbers; extendEnvelope zeroes them when it takes them in, so a reset touches
// one tile per block row.
void bvbCholRRT::resetEnvelope() {
  for (int I = 0; I < block_rows; ++I) {
    min_col[I] = max_col[I] = I;
    std::memset(tile(I, I), 0, sizeof(double) * 16);
  }
  patch_diagonal_elements();
}

// Every build starts here: the tiles hold A again, so no factor is left, made or owed (a solve is
// refused until the next factorisation instead of reading the entries, or an old factor, as L).
void bvbCholRRT::reset_sparse_maps() {
  if (!isAllocated()) return;
  flags &= ~(kLCPMatrixFactorized | kLCPMatrixFactorOwed);
  // The cached columns of the inverse belong to the entries being dropped.
  if (column_solved) std::memset(column_solved, 0, sizeof(int) * padded_dimension);
  resetEnvelope();
}

// Padding rows n .. N-1 get a unit diagonal, so the padded matrix stays non-singular and the
// padding of a solution keeps its right-hand side.
void bvbCholRRT::patch_diagonal_elements() {
  if (block_rows == 0) return;
  double* last = tile(block_rows - 1, block_rows - 1);
  // For n = 10 and N = 12, k takes 2 and 3 and sets last[10] and last[15], both on the tile's
  // diagonal. Without padding k starts at 4 and nothing is written.
  for (int k = dimension + 4 - padded_dimension; k < 4; ++k) last[5 * k] = 1.0;
}

// Element access after a failed allocate (or destroy) finds no tile grid: refused, not a crash.
// The elements of a factorised matrix are its factor's: one that is owed is made first.
bool bvbCholRRT::hasStorage(const char* function) {
  // An empty matrix is flagged as allocated but has a null G, so it is refused here too.
  if (!(G && isAllocated())) return QelRefuseIn("bvbCholRRT", function, "the matrix has no storage (not allocated).\n");
  settleFactor();
  return true;
}

// Takes column block C into the envelope of block row R. Returns false, with the envelope
// unchanged, when the wider band cannot be had.
bool bvbCholRRT::extendEnvelope(int R, int C) {
  if (C >= min_col[R]) return true;
  // Widened at least twofold, so that a fill element by element moves the tiles a few times only.
  if (R - C > band && !reserveBand(std::max(R - C, 2 * band), true)) return false;
  // Only tiles C to min_col[R] - 1 are new, and they may hold leftovers. min_col is updated last
  // because this clear and the copy in reserveBand both need its old value.
  std::memset(tile(R, C), 0, sizeof(double) * 16 * static_cast<size_t>(min_col[R] - C));
  min_col[R] = C;
  return true;
}

void bvbCholRRT::setElement(int i, int j, double v) {
  if (!hasStorage(__func__)) return;
  ZY_DEBUG_ASSERT(i >= 0 && j >= 0 && i < padded_dimension && j < padded_dimension,
                  "bvbCholRRT::setElement: (%d, %d) is outside the matrix.\n", i, j);
  // An entry outside the envelope already reads as zero, so storing one would only widen the
  // envelope and add work to the factorisation.
  if (v == 0.0) return;
  // Only the lower triangle is stored: (2, 9) and (9, 2) both go to row 9, column 2, in tile (2,
  // 0).
  const int r = std::max(i, j), c = std::min(i, j);
  if (extendEnvelope(r / 4, c / 4)) entry(r, c) = v;
}

double bvbCholRRT::getElement(int i, int j) {
  if (!hasStorage(__func__)) return 0.0;
  ZY_DEBUG_ASSERT(i >= 0 && j >= 0 && i < padded_dimension && j < padded_dimension,
                  "bvbCholRRT::getElement: (%d, %d) is outside the matrix.\n", i, j);
  const int r = std::max(i, j), c = std::min(i, j);
  // Left of the envelope a tile may hold leftovers or lie outside the band, so the zero comes from
  // min_col and not from storage.
  if (c / 4 < min_col[r / 4]) return 0.0;
  return entry(r, c);
}

// Factoring replaces the entries in place, so both accessors read the same tiles.
double bvbCholRRT::getElementFactor(int i, int j) { return getElement(i, j); }

// The reference points into the grid. A later element that widens the band moves the tiles and
// frees the old grid, so the reference must not be kept across such calls.
double& bvbCholRRT::getElementRef(int i, int j) {
  // Somewhere harmless to write when the matrix has no entry to hand out.
  static thread_local double sink;
  if (!hasStorage(__func__)) {
    sink = 0.0;
    return sink;
  }
  ZY_DEBUG_ASSERT(j >= 0 && i < padded_dimension && j / 4 <= i / 4,
                  "bvbCholRRT::getElementRef: (%d, %d) is not in the stored lower part.\n", i, j);
  if (!extendEnvelope(i / 4, j / 4)) {
    sink = 0.0;
    return sink;
  }
  return entry(i, j);
}

double bvbCholRRT::getDiagInv(int i) {
  if (!hasStorage(__func__)) return 0.0;
  ZY_DEBUG_ASSERT(i >= 0 && i < padded_dimension, "bvbCholRRT::getDiagInv: row %d is outside the matrix.\n", i);
  // Returns the diagonal value stored in the tile as it stands; inv_d is not consulted.
  return entry(i, i);
}

// Adds G_b J_j^T into A for every block b and every earlier-or-equal block j of the same body:
//   A(p_b(r), p_j(c)) += G_b[r] . J_j[c],
// where position(block, k) is the matrix row of the block's k-th row, or -1 when it is left out.
// The first walked block with a kept row has the smallest position of the body's rows, so one
// envelope extension per row of b covers every entry the walk adds.
template <class Position>
void bvbCholRRT::accumulateBlocks(const QeldsConstraints* R, Position position) {
  for (int b = 0; b < R->blockCount; ++b) {
    const int nrB = R->blockRows[b];
    int firstKeptB = 0;
    while (firstKeptB < nrB && position(b, firstKeptB) < 0) ++firstKeptB;
    if (firstKeptB == nrB) continue;
    const double* Gb = R->blockG[b];
    bool extended = false;
    const int h = R->bodyFirstBlock[R->blockBodyIndex[b]];
    ZY_DEBUG_ASSERT(h >= 0, "bvbCholRRT::calcJinvMJT: block %d is missing from its body's list.\n", b);
    // Stopping once j passes b relies on the body's list being in ascending block order. A later
    // block adds its pair with b when its own turn comes, so each pair is visited once and lands
    // in the lower part.
    for (int j = h; j != -1 && j <= b; j = R->blockNext[j]) {
      const int nrJ = R->blockRows[j];
      if (!extended) {
        int firstKeptJ = 0;
        while (firstKeptJ < nrJ && position(j, firstKeptJ) < 0) ++firstKeptJ;
        if (firstKeptJ == nrJ) continue;
        const int C = position(j, firstKeptJ) / 4;
        for (int r = firstKeptB; r < nrB; ++r) {
          const int p = position(b, r);
          // The result can be ignored because the build has reserved the band found by bandOf, so
          // no new storage is needed here.
          if (p >= 0) extendEnvelope(p / 4, C);
        }
        extended = true;
      }
      const double* Jj = R->blockJ[j];
      for (int r = firstKeptB; r < nrB; ++r) {
        const int p = position(b, r);
        if (p < 0) continue;
        for (int c = 0; c < nrJ; ++c) {
          const int q = position(j, c);
          // Adds to what is there, so the epsilon that the build placed on the diagonal survives.
          if (q >= 0) entry(p, q) += dot6(Gb + 6 * r, Jj + 6 * c);
        }
      }
    }
  }
}

// Finds the largest distance, in tiles, from a kept row back to the first column its body couples
// it to. It follows the same walk as accumulateBlocks and the two must stay in step, since the
// build relies on this reserve. A row 9 whose body starts at row 2 gives 9 / 4 - 2 / 4 = 2.
template <class Position>
int bvbCholRRT::bandOf(const QeldsConstraints* R, Position position) {
  int B = 0;
  for (int b = 0; b < R->blockCount; ++b) {
    const int nrB = R->blockRows[b];
    const int h = R->bodyFirstBlock[R->blockBodyIndex[b]];
    for (int j = h; j != -1 && j <= b; j = R->blockNext[j]) {
      int firstKeptJ = 0;
      while (firstKeptJ < R->blockRows[j] && position(j, firstKeptJ) < 0) ++firstKeptJ;
      if (firstKeptJ == R->blockRows[j]) continue;
      const int C = position(j, firstKeptJ) / 4;
      for (int r = 0; r < nrB; ++r) {
        const int p = position(b, r);
        if (p >= 0) B = std::max(B, p / 4 - C);
      }
      // The first block with a kept row has the smallest column, so the rest of the list cannot
      // widen the band.
      break;
    }
  }
  return B;
}

// Estimates the factoring work from the row store alone, with the formula of factorWork(), so no
// matrix has to be built. minCol belongs to the caller, needs (rowCount + 3) / 4 entries and
// returns the envelope. A block row 5 reaching back to column block 3 counts 32 * 3 * 3 = 288.
double bvbCholRRT::factorWorkOf(const QeldsConstraints* R, int* minCol) {
  QEL_REFUSE_NULL(R, 0.0, "Row store");
  QEL_REFUSE_NULL(minCol, 0.0, "Output");
  const int nb = (R->rowCount + 3) / 4;
  for (int I = 0; I < nb; ++I) minCol[I] = I;
  for (int b = 0; b < R->blockCount; ++b) {
    const int h = R->bodyFirstBlock[R->blockBodyIndex[b]];
    // A body with no list, or with an empty first block, gives no column to reach back to.
    if (h < 0 || R->blockRows[h] < 1) continue;
    // The body's first block holds its smallest row: every row of b reaches back to it.
    const int C = R->blockFirstRow[h] / 4;
    for (int r = 0; r < R->blockRows[b]; ++r) {
      const int I = (R->blockFirstRow[b] + r) / 4;
      minCol[I] = std::min(minCol[I], C);
    }
  }
  double work = 0.0;
  for (int I = 0; I < nb; ++I) {
    const double reach = I - minCol[I] + 1.0;
    work += 32.0 * reach * reach;
  }
  return work;
}

int bvbCholRRT::bandOf(const QeldsConstraints* R) {
  QEL_REFUSE_NULL(R, 0, "Row store");
  return bandOf(R, [R](int b, int k) { return R->blockFirstRow[b] + k; });
}

bool bvbCholRRT::calcJinvMJT(void* rows) {
  const QeldsConstraints* R = storeOfDimension(rows, "bvbCholRRT", __func__);
  if (!R) return false;
  auto position = [R](int b, int k) { return R->blockFirstRow[b] + k; };
  // Comes before the reset, so a failure returns with the old matrix and its flags intact, and the
  // reset then clears the diagonal tiles of whichever grid is in use.
  if (!reserveBand(bandOf(R, position), false)) return false;
  reset_sparse_maps();
  // Assigns and does not add, so it has to follow the reset and precede accumulateBlocks, whose
  // sums it would wipe out. It runs to dimension, which may exceed rowCount; storeOfDimension has
  // already held that within rowCapacity.
  for (int i = 0; i < dimension; ++i) entry(i, i) = R->epsilon[i];
  for (int i = dimension; i < padded_dimension; ++i) entry(i, i) = 1.0;
  accumulateBlocks(R, position);
  return true;
}

// filter gives each store row its matrix position, or -1 to leave it out. A position below
// dimension that no row maps to keeps a zero row and a zero diagonal.
bool bvbCholRRT::calcJinvMJT_withVariableFilter(void* rows, const int* filter) {
  if (!checkAllocated("bvbCholRRT", __func__)) return false;
  const QeldsConstraints* R = static_cast<const QeldsConstraints*>(rows);
  bool valid = R && (filter || R->rowCount == 0);
  // Testing valid in the loop condition ends the loop before a null store or filter is read.
  for (int i = 0; valid && i < R->rowCount; ++i) valid = filter[i] >= -1 && filter[i] < dimension;
  QEL_REFUSE_IN("bvbCholRRT", !valid, false, "null input or a position outside the matrix.\n");
  auto position = [R, filter](int b, int k) { return filter[R->blockFirstRow[b] + k]; };
  if (!reserveBand(bandOf(R, position), false)) return false;
  reset_sparse_maps();
  for (int i = 0; i < R->rowCount; ++i)
    if (filter[i] >= 0) entry(filter[i], filter[i]) = R->epsilon[i];
  for (int i = dimension; i < padded_dimension; ++i) entry(i, i) = 1.0;
  accumulateBlocks(R, position);
  return true;
}

// Here the filter works by block: the kept rows of a block take consecutive positions from that of
// its first row, and entries after the second are not read.
bool bvbCholRRT::calcJinvMJT_withContactFilter(void* rows, const int* filter) {
  if (!checkAllocated("bvbCholRRT", __func__)) return false;
  const QeldsConstraints* R = static_cast<const QeldsConstraints*>(rows);
  // Rows of block b kept by the filter: all when the second row has a position, else the first.
  auto keptRows = [R, filter](int b) {
    const int first = R->blockFirstRow[b], n = R->blockRows[b];
    if (filter[first] < 0) return 0;
    return (n > 1 && filter[first + 1] >= 0) ? n : 1;
  };
  bool valid = R && (filter || R->blockCount == 0);
  for (int b = 0; valid && b < R->blockCount; ++b) {
    const int kept = keptRows(b);
    // Three kept rows starting at position 8 occupy 8, 9 and 10, so the dimension has to be at
    // least 11.
    valid = kept == 0 || filter[R->blockFirstRow[b]] + kept <= dimension;
  }
  QEL_REFUSE_IN("bvbCholRRT", !valid, false, "null input or a position outside the matrix.\n");
  // With three rows and filter entries 8 and 9 for the first two, k = 0, 1, 2 gives 8, 9, 10; with
  // 8 and -1 only k = 0 has a place.
  auto position = [R, filter, keptRows](int b, int k) {
    return k < keptRows(b) ? filter[R->blockFirstRow[b]] + k : -1;
  };
  if (!reserveBand(bandOf(R, position), false)) return false;
  reset_sparse_maps();
  for (int b = 0; b < R->blockCount; ++b) {
    const int first = R->blockFirstRow[b], kept = keptRows(b);
    for (int k = 0; k < kept; ++k) entry(filter[first] + k, filter[first] + k) = R->epsilon[first + k];
  }
  for (int i = dimension; i < padded_dimension; ++i) entry(i, i) = 1.0;
  accumulateBlocks(R, position);
  return true;
}

// Envelope statistics of the built matrix, as percentages of n^2 (n = the store's row count):
// env counts 4 (max_col - min_col) per row, zeros the exact zeros among those columns.
void bvbCholRRT::calcStatistics(void* rows) {
  QeldsConstraints* R = static_cast<QeldsConstraints*>(rows);
  if (!R || !R->lcpProfiling) return;
  const int n = R->rowCount;
  // Zero rows would divide by zero in the scale, and more rows than padded_dimension would index
  // past min_col and max_col.
  if (n == 0 || !isAllocated() || n > padded_dimension) {
    R->envelopeFill = R->envelopeZeros = 0.0;
    return;
  }
  double env = 0.0, zeros = 0.0;
  for (int r = 0; r < n; ++r) {
    const int I = r / 4;
    if (max_col[I] > min_col[I]) env += 4.0 * (max_col[I] - min_col[I]);
    for (int c = 4 * min_col[I]; c < 4 * max_col[I]; ++c)
      if (getElement(r, c) == 0.0) zeros += 1.0;
  }
  // For n = 8 with min_col[1] = 0, before factoring, rows 4 to 7 count 4 columns each: 16 of 64,
  // which is 25 percent.
  const double scale = 100.0 / (static_cast<double>(n) * n);
  R->envelopeFill = scale * env;
  R->envelopeZeros = scale * zeros;
}

// Counts the lower envelope with its diagonal tiles; the mirrored copy above the diagonal is not
// included.
size_t bvbCholRRT::envelopeTiles() const {
  if (!isAllocated() || !min_col) return 0;
  size_t tiles = 0;
  for (int I = 0; I < block_rows; ++I) tiles += static_cast<size_t>(I - min_col[I] + 1);
  return tiles;
}

// The reach is squared, so long block rows dominate: a purely diagonal matrix counts 32 per block
// row, while a single reach of 10 counts 3200.
double bvbCholRRT::factorWork() const {
  if (!isAllocated() || !min_col) return 0.0;
  double work = 0.0;
  for (int I = 0; I < block_rows; ++I) {
    const double reach = I - min_col[I] + 1.0;
    work += 32.0 * reach * reach;
  }
  return work;
}

bool bvbCholRRT::factorize() {
  if (!checkAllocated("bvbCholRRT", __func__)) return false;
  // A finished factor must not go through the kernel again, as its entries would be taken for
  // those of A. An owed factor carries both flags and still has to run.
  if (!(flags & kLCPMatrixFactorized) || (flags & kLCPMatrixFactorOwed)) {
    kernel_bvb_inl_rrt_factorize(G, tile_stride, block_rows, inv_d, min_col);
    flags = (flags | kLCPMatrixFactorized) & ~kLCPMatrixFactorOwed;
  }
  copy_transpose_factor();
  return true;
}

// Sets both flags and computes nothing. A matrix that is rebuilt before anything reads its factor
// therefore never pays for the factorisation, because the reset drops the debt.
bool bvbCholRRT::factorizeOnFirstNeed() {
  if (!checkAllocated("bvbCholRRT", __func__)) return false;
  if (!(flags & kLCPMatrixFactorized)) flags |= kLCPMatrixFactorized | kLCPMatrixFactorOwed;
  return true;
}

// Both bits are required, so a matrix nobody asked to factor is left alone. factorize() clears the
// owed bit and does not call back here, so repeated calls cost one test.
void bvbCholRRT::settleFactor() {
  constexpr int kOwed = kLCPMatrixFactorized | kLCPMatrixFactorOwed;
  if ((flags & kOwed) == kOwed) factorize();
}

// Block row J gets L^T in one contiguous band J .. max_col[J]: tile (J,I) = L(I,J)^T, and zeros
// for the block rows in between whose envelope does not reach column block J.
void bvbCholRRT::copy_transpose_factor() {
  for (int I = 1; I < block_rows; ++I) {
    for (int J = min_col[I]; J < I; ++J) {
      // If max_col[0] is 0 and block row 3 is the next to reach column block 0, tiles (0, 1) and
      // (0, 2) are zeroed and max_col[0] becomes 3.
      if (max_col[J] < I) {
        std::memset(tile(J, max_col[J] + 1), 0, sizeof(double) * 16 * static_cast<size_t>(I - 1 - max_col[J]));
        max_col[J] = I;
      }
      const double* src = tile(I, J);
      double* dst = tile(J, I);
      for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) dst[4 * r + c] = src[4 * c + r];
    }
  }
}

bool bvbCholRRT::checkFactorized(const char* function) {
  if (!checkAllocated("bvbCholRRT", function)) return false;
  // Has to precede the flag test's use by the solves: afterwards the factorised flag means that
  // the tiles really hold the factor.
  settleFactor();
  return (flags & kLCPMatrixFactorized) || QelRefuseIn("bvbCholRRT", function, "the matrix is not factorized.\n");
}

bool bvbCholRRT::solve(double* x) {
  if (!checkFactorized(__func__) || !checkVector(x, "bvbCholRRT", __func__)) return false;
  kernel_bvb_inl_rrt_solve(G, tile_stride, block_rows, inv_d, min_col, max_col, x, 0);
  return true;
}

bool bvbCholRRT::solveFromStartingRow(double* x, int k) {
  if (!checkFactorized(__func__) || !checkVector(x, "bvbCholRRT", __func__)) return false;
  // The test on padded_dimension lets an empty matrix through, where any k from 0 up is accepted
  // and there is nothing to solve.
  QEL_REFUSE_IN("bvbCholRRT", k < 0 || (k >= padded_dimension && padded_dimension > 0), false,
                "row %d is outside the matrix.\n", k);
  kernel_bvb_inl_rrt_solve(G, tile_stride, block_rows, inv_d, min_col, max_col, x, k);
  return true;
}

bool bvbCholRRT::solveForward(double* x, int k) {
  if (!checkFactorized(__func__) || !checkVector(x, "bvbCholRRT", __func__)) return false;
  QEL_REFUSE_IN("bvbCholRRT", k < 0 || (k >= padded_dimension && padded_dimension > 0), false,
                "row %d is outside the matrix.\n", k);
  kernel_bvb_inl_rrt_forward(G, tile_stride, block_rows, inv_d, min_col, x, k);
  return true;
}

bool bvbCholRRT::solveForwardColumns(double* X, size_t ldx, int count, const int* rows) {
  if (!checkFactorized(__func__)) return false;
  // Returns before the pointer checks, so an empty batch may pass null arrays.
  if (count <= 0) return true;
  QEL_REFUSE_IN("bvbCholRRT", !X || !rows || ldx < static_cast<size_t>(padded_dimension) || ldx % 4 != 0, false,
                "null input or a column stride below the padded dimension.\n");
  // All starting rows are checked before the kernel runs, so a refusal leaves every column of X
  // unchanged.
  for (int c = 0; c < count; ++c)
    QEL_REFUSE_IN("bvbCholRRT", rows[c] < 0 || (rows[c] >= padded_dimension && padded_dimension > 0), false,
                  "row %d is outside the matrix.\n", rows[c]);
  kernel_bvb_inl_rrt_forward_columns(G, tile_stride, block_rows, inv_d, min_col, X, ldx, count, rows);
  return true;
}

bool bvbCholRRT::solveBackward(double* x) {
  if (!checkFactorized(__func__) || !checkVector(x, "bvbCholRRT", __func__)) return false;
  // Takes max_col where the forward pass takes min_col, since it reads the transposed copy above
  // the diagonal.
  kernel_bvb_inl_rrt_backward(G, tile_stride, block_rows, inv_d, max_col, x);
  return true;
}

bool bvbCholRRT::solveUnit(double* x, int k) {
  if (!checkFactorized(__func__) || !checkVector(x, "bvbCholRRT", __func__)) return false;
  // An empty matrix gets no exemption here, because x[k] is written below.
  QEL_REFUSE_IN("bvbCholRRT", k < 0 || k >= padded_dimension, false, "column %d is outside the matrix.\n", k);
  // x has to hold padded_dimension doubles, not just dimension: for n = 10 twelve are cleared.
  // Everything before k is then zero, which is why the solve can start at row k.
  std::memset(x, 0, sizeof(double) * padded_dimension);
  x[k] = 1.0;
  kernel_bvb_inl_rrt_solve(G, tile_stride, block_rows, inv_d, min_col, max_col, x, k);
  return true;
}

bool bvbCholRRT::multiply(const double* x, double* y) {
  // An unfactorised matrix is refused: the product is formed from the factor in the tiles and the
  // copy above the diagonal that factorize() makes.
  if (!checkFactorized(__func__) || !checkVector(x, "bvbCholRRT", __func__) ||
      !checkVector(y, "bvbCholRRT", __func__))
    return false;
  kernel_bvb_inl_rrt_multiply(G, tile_stride, block_rows, padded_dimension, min_col, max_col, x, y);
  return true;
}

void bvbCholRRT::factor_dense(double* a, int m) {
  QEL_REFUSE_IN("bvbCholRRT", m > 0 && !a, , "null array.\n");
  ldltFactor(a, m);
}

void bvbCholRRT::solve_dense(double* a, double* b, int m) {
  // The scratch is the matrix's own x0 with padded_dimension entries, which sets the limit on m.
  // Solves on one matrix share it and must not overlap.
  QEL_REFUSE_IN("bvbCholRRT", !isAllocated() || m > padded_dimension, , "%d rows do not fit the matrix's scratch.\n",
                m);
  QEL_REFUSE_IN("bvbCholRRT", m > 0 && (!a || !b), , "null array.\n");
  ldltSolve(a, b, m, x0);
}

const char* bvbCholRRT::get_name() { return "block vb chol with tiling using inline functs"; }

// Copies the contents into this matrix's own storage; the memory handler is not copied and has to
// be set here beforehand.
bvbCholRRT& bvbCholRRT::operator=(const bvbCholRRT& other) {
  if (this == &other) return *this;
  QEL_REFUSE_IN("bvbCholRRT", !other.isAllocated(), *this, "the source matrix is not allocated.\n");
  // A copy reads the factor: the source makes what it owes once, for itself and the copy.
  const_cast<bvbCholRRT&>(other).settleFactor();
  if (dimension != other.dimension || !isAllocated()) {
    // allocate overwrites the array pointers without freeing them, so the old arrays are released
    // first.
    destroy();
    if (!allocate(other.dimension)) return *this;
  }
  if (block_rows == 0) {
    flags = other.flags;
    return *this;
  }
  if (!reserveBand(other.band, false)) {
    // The old contents are no longer wanted and the new ones do not fit, so the matrix is marked
    // as not allocated.
    flags = 0;
    return *this;
  }
  // Columns cached for the previous contents would be wrong for the new ones, and the source's
  // cache is not copied.
  if (column_solved) std::memset(column_solved, 0, sizeof(int) * padded_dimension);
  patch_diagonal_elements();
  flags = other.flags;
  // inv_d is filled by the factorisation, so before one there is nothing in it to copy.
  if (flags & kLCPMatrixFactorized) std::memcpy(inv_d, other.inv_d, sizeof(double) * padded_dimension);
  std::memcpy(min_col, other.min_col, sizeof(int) * block_rows);
  std::memcpy(max_col, other.max_col, sizeof(int) * block_rows);
  // Copied row by row because the two grids may have different bands and strides. min_col and
  // max_col must already be copied, as they give the start and length of each run.
  for (int I = 0; I < block_rows; ++I)
    std::memcpy(tile(I, min_col[I]), other.tile(I, min_col[I]),
                sizeof(double) * 16 * static_cast<size_t>(max_col[I] - min_col[I] + 1));
  return *this;
}
