// Triangle bins: building the cell lists (a counting pass, one entry block, a filling pass),
// subdividing crowded cells, the duplicate-free searches and the height refresh after edits.
#include <Zy/ZyFrame>
#include <Zy/ZyLineSegIntersect>
#include <Zy/ZyTriangleBin>
#include <Zy/ZyTriangleMeshData>
#include <Zy/ZyTriangleMeshUVGrid>
#include <ZyFoundation/ZyLog.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "QelCheck.h"
#include "QelcTriangleList.h"
#include "TriangleGeometry.h"

namespace Zy {

namespace {

// A cell's square is grown by this beyond margin and half size, so that a triangle on a border
// lands in both cells.
constexpr double kBorderGrowth = 1e-7;

// Never below 1, so the per-thread arrays sized from it have at least one slot.
int frameThreadCount() {
  const int n = ZyFrame::instance()->getMaxThreadCount();
  return n < 1 ? 1 : n;
}

// A request for zero elements still allocates one, so a null result means out of memory and
// nothing else. The block comes from calloc and must go back through std::free or std::realloc,
// not delete.
template <class T>
T* allocCleared(size_t n) {
  return static_cast<T*>(std::calloc(n ? n : 1, sizeof(T)));
}

int cellOf(double x, double o, double s) { return ZyTriangleBin::cellIndex(x, o, s); }

// The segment p + t·(q − p), t in [0, 1], against the square [lo, hi] in (u, v): slab test.
bool segSquare(const double* p, const double* q, const double* lo, const double* hi) {
  // [t0, t1] is the part of the segment still inside the slabs seen so far. For p = (0, 0), q =
  // (4, 2) and the square from (1, 0) to (2, 1), u gives 0.25 to 0.5 and v gives 0 to 0.5, so 0.25
  // to 0.5 remains and it is a hit. Touching counts as a hit.
  double t0 = 0.0, t1 = 1.0;
  for (int k = 0; k < 2; ++k) {
    const double d = q[k] - p[k];
    // A segment with no extent on this axis would divide by zero below. It lies in the slab for
    // every t or for none, so only its fixed coordinate is compared.
    if (d == 0.0) {
      if (p[k] < lo[k] || p[k] > hi[k]) return false;
      continue;
    }
    double a = (lo[k] - p[k]) / d, b = (hi[k] - p[k]) / d;
    if (a > b) std::swap(a, b);
    t0 = std::max(t0, a);
    t1 = std::min(t1, b);
    if (t0 > t1) return false;
  }
  return true;
}

// Twice the signed area of a, b, p: positive when p is to the left of the direction a to b, zero
// when the three are collinear.
double cross2(const double* a, const double* b, const double* p) {
  return (b[0] - a[0]) * (p[1] - a[1]) - (b[1] - a[1]) * (p[0] - a[0]);
}

// Triangle t owns the three consecutive half-edges from 3 * t. The results point into the mesh and
// are not copies, so reading through them after an edit gives the edited corner.
void corners(const ZyTriangleMeshData& mesh, int t, const ZyTriangleBin::Vec3* c[3]) {
  const auto& edges = mesh.getHalfEdges();
  for (int k = 0; k < 3; ++k) c[k] = edges[3 * t + k].vertex;
}

}  // namespace

int ZyTriangleBin::cellIndex(double x, double origin, double size) {
  // A grid with no extent on an axis has cells of size zero. Every coordinate then falls in cell 0
  // instead of dividing by zero.
  if (!(size > 0.0)) return 0;
  // Far outside, or not a number: an index beyond either side of any grid, never an overflow.
  constexpr double kFar = 1 << 30;
  // Rounds down, not towards zero: with origin 5 and size 1, x = 7.5 gives 2 and x = 4.9 gives -1.
  // A plain cast would put 4.9 in cell 0.
  const double c = std::floor((x - origin) / size);
  // Written as a negated comparison so that NaN, which fails every comparison, also takes this
  // branch.
  if (!(c > -kFar)) return -static_cast<int>(kFar);
  return c < kFar ? static_cast<int>(c) : static_cast<int>(kFar);
}

// Both boxes start inverted, so the first point merged into them becomes both minimum and maximum.
// An inverted changed region also means that no edit is pending.
ZyTriangleBin::ZyTriangleBin() {
  for (int k = 0; k < 3; ++k) {
    mMin[k] = mChangedMin[k] = DBL_MAX;
    mMax[k] = mChangedMax[k] = -DBL_MAX;
  }
}

ZyTriangleBin::ZyTriangleBin(ZyTriangleMeshUVGrid* grid) : ZyTriangleBin() { mGrid = grid; }

ZyTriangleBin::ZyTriangleBin(ZyTriangleMeshUVGrid* grid, int up, int u, int v, int depth) : ZyTriangleBin() {
  mGrid = grid;
  mDepth = depth;
  _initializeAxes(up, u, v);
}

ZyTriangleBin::~ZyTriangleBin() {
  deleteChildren();
  freeArrays();
}

void ZyTriangleBin::_initializeAxes(int up, int u, int v) {
  mUp = up;
  if (u != -1 && v != -1) {
    mU = u;
    mV = v;
    return;
  }
  // Indexed by the up axis: up 1 gives u = 0 and v = 2. The row is used when either u or v is -1,
  // so a single given axis is replaced as well.
  static const int kDefaults[3][2] = {{2, 1}, {0, 2}, {0, 1}};
  mU = kDefaults[up][0];
  mV = kDefaults[up][1];
}

// The pointers in mLists lead into mEntries, so both go together. Every pointer is nulled, which
// makes a second call harmless. The grid dimensions are left as they are.
void ZyTriangleBin::freeArrays() {
  std::free(mCounts);
  std::free(mLists);
  std::free(mEntries);
  std::free(mHeights);
  mCounts = nullptr;
  mLists = nullptr;
  mEntries = nullptr;
  mHeights = nullptr;
  mEntryTotal = 0;
  // The shared slots belong to the root; sub-bins only point at them.
  if (mDepth == 0) {
    std::free(mMarks);
    std::free(mStamps);
  }
  mMarks = nullptr;
  mStamps = nullptr;
}

// Walks mNU * mNV slots, so it must run while those still hold the dimensions mChildren was
// allocated with.
void ZyTriangleBin::deleteChildren() {
  if (!mChildren) return;
  for (int c = 0; c < mNU * mNV; ++c) delete mChildren[c];
  std::free(mChildren);
  mChildren = nullptr;
}

void ZyTriangleBin::setBB(const double* min, const double* max) {
  for (int k = 0; k < 3; ++k) {
    mMin[k] = min[k];
    mMax[k] = max[k];
  }
  // From now on init() starts from this box instead of an inverted one. It still grows the box by
  // every triangle, so the given bounds are a least extent and not a clip.
  mBoundsGiven = true;
}

// Places the values by the axes in force at the time of the call, so mU, mV and mUp must be set
// first.
void ZyTriangleBin::setBB(double uMin, double vMin, double upMin, double uMax, double vMax, double upMax) {
  double lo[3], hi[3];
  lo[mU] = uMin, lo[mV] = vMin, lo[mUp] = upMin;
  hi[mU] = uMax, hi[mV] = vMax, hi[mUp] = upMax;
  setBB(lo, hi);
}

void ZyTriangleBin::_resetTerrainParameters() {
  ZY_ASSERT(mDepth == 0, "ZyTriangleBin::_resetTerrainParameters: this is only accessible to the root tri bin");
  const ZyTriangleMeshUVGrid::Parameters& p = *mGrid->getTerrainParameters();
  _initializeAxes(p.upAxis, p.uAxis, p.vAxis);
  mNU = p.uCellCount;
  mNV = p.vCellCount;
  mMargin = p.binMargin;
}

// Builds the whole structure again from the mesh. Returns 0 when built or when progress stopped it
// before subdividing, 1 for a wrong bin or bad parameters, 2 when memory runs out and 3 when there
// is nothing to bin.
int ZyTriangleBin::init(const Progress* progress) {
  if (mDepth != 0 || !mGrid) {
    LogDebug("ZyTriangleBin::init: this is only accessible to the root tri bin\n");
    return 1;
  }
  // The old children go first: _resetTerrainParameters() below may change mNU and mNV, which
  // deleteChildren() needs in order to find them all.
  deleteChildren();
  freeArrays();
  mTriangleCount = 0;
  mThreadCount = frameThreadCount();
  mStamps = allocCleared<uint16_t>(mThreadCount);
  if (!mStamps) return 2;
  _resetTerrainParameters();
  if (mNU < 1 || mNV < 1) return 1;
  const size_t cells = static_cast<size_t>(mNU) * mNV;
  mCounts = allocCleared<int>(cells);
  mLists = allocCleared<int*>(cells);
  if (!mCounts || !mLists) return 2;

  ZyTriangleMeshData& mesh = *mGrid->getMeshData();
  const int n = static_cast<int>(mesh.getTriangleCount());
  if (!mBoundsGiven)
    for (int k = 0; k < 3; ++k) mMin[k] = DBL_MAX, mMax[k] = -DBL_MAX;
  for (int t = 0; t < n; ++t) {
    const Vec3* c[3];
    corners(mesh, t, c);
    for (const Vec3* p : c)
      for (int k = 0; k < 3; ++k) mMin[k] = std::min(mMin[k], (*p)[k]), mMax[k] = std::max(mMax[k], (*p)[k]);
  }
  if (n == 0) {
    freeArrays();
    // freeArrays() has just released the stamps. growThreadSlots() clears only the slots beyond
    // mThreadCount, so the first mThreadCount slots must exist already zeroed, even for an empty
    // bin.
    mStamps = allocCleared<uint16_t>(mThreadCount);
    return 3;
  }
  mTriangleCount = n;
  // Each thread has a row of marks with one entry per triangle. The mark of triangle t for a
  // thread is at thread * mMarkStride + t.
  mMarkStride = n;
  mUOrigin = mMin[mU];
  mVOrigin = mMin[mV];
  // The cells divide the box exactly: 0 to 10 in 5 cells gives size 2. The coordinate 10 then has
  // index 5, one past the end, which is why the users of cellIndex() clamp the upper index.
  mCellU = (mMax[mU] - mMin[mU]) / mNU;
  mCellV = (mMax[mV] - mMin[mV]) / mNV;
  mInvCellU = mCellU > 0.0 ? 1.0 / mCellU : 0.0;
  mInvCellV = mCellV > 0.0 ? 1.0 / mCellV : 0.0;

  const int binned = allocateAndAddTris();
  if (binned != 0) {
    freeArrays();
    mTriangleCount = 0;
    mStamps = allocCleared<uint16_t>(mThreadCount);
    return binned;
  }
  mMarks = allocCleared<uint16_t>(static_cast<size_t>(mTriangleCount) * mThreadCount);
  mesh.buildHalfEdges();
  // Reads the cell lists, so it has to follow allocateAndAddTris(). It must also precede the
  // subdivision, which uses each cell's height range to choose the child's axes.
  computeCellHeight();
  if (!mMarks || !mHeights) {
    mTriangleCount = 0;  // nothing is served without marks and heights
    return 2;
  }
  // A true result from progress stops the build here. The bin is complete at this level and
  // answers searches from its own lists.
  if (progress && (*progress)(0)) return 0;
  const ZyTriangleMeshUVGrid::Parameters& p = *mGrid->getTerrainParameters();
  if (mDepth >= p.maxDepth) return 0;
  if (p.subdivisionCount < 1) return 1;
  mChildren = allocCleared<ZySubTriBin*>(cells);
  if (!mChildren) return 2;
  // The result is not passed on: a cell whose child could not be built keeps serving its own list,
  // so the root stays usable.
  subdivideTerrain(progress);
  return 0;
}

// Makes room for more threads after the frame's thread count has risen; it never shrinks. Both
// arrays may move, so no search may be running on this bin or its children meanwhile. Sub-bins
// leave the work to the root, which owns the arrays.
bool ZyTriangleBin::growThreadSlots() {
  if (mDepth != 0) return true;
  const int n = frameThreadCount();
  if (n <= mThreadCount) return true;
  uint16_t* stamps = static_cast<uint16_t*>(std::realloc(mStamps, n * sizeof(uint16_t)));
  if (!stamps) return false;
  mStamps = stamps;
  // Zero is the right start for both arrays. nextStamp() increments before use, so no search runs
  // with stamp 0 and a zero mark never reads as already visited.
  std::fill(mStamps + mThreadCount, mStamps + n, uint16_t(0));
  bool grown = true;
  if (mMarks) {
    // Rows are stored thread after thread, so more threads only append rows: the old ones keep
    // their place and contents, and only the part from here on needs clearing.
    const size_t old = static_cast<size_t>(mMarkStride) * mThreadCount;
    uint16_t* marks = static_cast<uint16_t*>(std::realloc(mMarks, static_cast<size_t>(mMarkStride) * n * 2));
    grown = marks != nullptr;
    if (grown) {
      mMarks = marks;
      std::fill(mMarks + old, mMarks + static_cast<size_t>(mMarkStride) * n, uint16_t(0));
    }
  }
  // If the marks could not grow, the old count stays and marksUsable() goes on refusing the new
  // threads. The longer stamp array does no harm, and the next attempt clears its tail again.
  if (grown) mThreadCount = n;
  // The stamps may have moved either way.
  _setRootDataRecursive(mGrid, mMarks, mStamps, mMarkStride, mThreadCount);
  return grown;
}

// Each child holds its own copies of these pointers and sizes, so every level must be updated
// whenever the root's arrays move.
void ZyTriangleBin::_setRootDataRecursive(ZyTriangleMeshUVGrid* grid, uint16_t* marks, uint16_t* stamps,
                                          int markStride, int threadCount) {
  mGrid = grid;
  mMarks = marks;
  mStamps = stamps;
  mMarkStride = markStride;
  mThreadCount = threadCount;
  if (!mChildren) return;
  for (int c = 0; c < mNU * mNV; ++c)
    if (mChildren[c]) mChildren[c]->_setRootDataRecursive(grid, marks, stamps, markStride, threadCount);
}

// Enters the triangle mBinning into each cell whose grown square it meets in (u, v). The counting
// and the filling pass run this same test, so the filling pass writes exactly as many entries as
// were counted.
void ZyTriangleBin::addTri(double** c, bool countOnly) {
  double uMin = DBL_MAX, uMax = -DBL_MAX, vMin = DBL_MAX, vMax = -DBL_MAX;
  double p[3][2];
  for (int k = 0; k < 3; ++k) {
    p[k][0] = c[k][mU];
    p[k][1] = c[k][mV];
    uMin = std::min(uMin, p[k][0]), uMax = std::max(uMax, p[k][0]);
    vMin = std::min(vMin, p[k][1]), vMax = std::max(vMax, p[k][1]);
  }
  // The candidates come from the triangle's bounding box widened by the margin and clamped to the
  // grid. A triangle wholly outside gives an empty range and the loops do nothing.
  const int i0 = std::max(0, cellOf(uMin - mMargin, mUOrigin, mCellU));
  const int i1 = std::min(mNU - 1, cellOf(uMax + mMargin, mUOrigin, mCellU));
  const int j0 = std::max(0, cellOf(vMin - mMargin, mVOrigin, mCellV));
  const int j1 = std::min(mNV - 1, cellOf(vMax + mMargin, mVOrigin, mCellV));
  const double orient = cross2(p[0], p[1], p[2]);
  // Half the side of the tested square. With cells 2 wide and a margin of 0.5 this is 1.5 plus the
  // growth, so the cell from 6 to 8 tests roughly 5.5 to 8.5.
  const double hu = mMargin + 0.5 * mCellU + kBorderGrowth, hv = mMargin + 0.5 * mCellV + kBorderGrowth;
  for (int j = j0; j <= j1; ++j)
    for (int i = i0; i <= i1; ++i) {
      const double centre[2] = {mUOrigin + (i + 0.5) * mCellU, mVOrigin + (j + 0.5) * mCellV};
      const double lo[2] = {centre[0] - hu, centre[1] - hv}, hi[2] = {centre[0] + hu, centre[1] + hv};
      bool inside = false;
      // The centre test is needed for a triangle that encloses the whole square, where no edge
      // meets it. Every other overlap has an edge inside or crossing the square. A triangle with
      // no area in (u, v) has no interior and relies on the edge tests alone.
      if (orient != 0.0) {
        // The sign makes the three tests independent of the winding of the triangle.
        const double s = orient > 0.0 ? 1.0 : -1.0;
        inside = s * cross2(p[0], p[1], centre) > 0.0 && s * cross2(p[1], p[2], centre) > 0.0 &&
                 s * cross2(p[2], p[0], centre) > 0.0;
      }
      if (!inside && !segSquare(p[0], p[1], lo, hi) && !segSquare(p[1], p[2], lo, hi) &&
          !segSquare(p[2], p[0], lo, hi))
        continue;
      // Cells are numbered row by row along u. Elsewhere the inverse is used: i = cell % mNU and j
      // = cell / mNU.
      const int cell = j * mNU + i;
      if (countOnly)
        ++mCounts[cell];
      else
        mLists[cell][mCounts[cell]++] = mBinning;
    }
}

// The root bins the whole mesh, a sub-bin only the triangles in its parent cell's list. mBinning
// carries the mesh-wide index to addTri(), so lists at every depth hold the same kind of index.
void ZyTriangleBin::addTris(bool countOnly) {
  const ZyTriangleMeshData& mesh = *mGrid->getMeshData();
  const int n = mParentList ? mTriangleCount : static_cast<int>(mesh.getTriangleCount());
  for (int k = 0; k < n; ++k) {
    mBinning = mParentList ? mParentList[k] : k;
    const Vec3* c[3];
    corners(mesh, mBinning, c);
    double* pts[3] = {const_cast<double*>(c[0]->data()), const_cast<double*>(c[1]->data()),
                      const_cast<double*>(c[2]->data())};
    addTri(pts, countOnly);
  }
}

// Needs mCounts and mLists allocated and the origin, cell sizes and margin set. Returns 0, 2 when
// memory runs out, or 3 when no triangle meets any cell.
int ZyTriangleBin::allocateAndAddTris() {
  const int cells = mNU * mNV;
  std::fill(mCounts, mCounts + cells, 0);
  addTris(true);
  int total = 0;
  for (int c = 0; c < cells; ++c) total += mCounts[c];
  if (total == 0) return 3;
  std::free(mEntries);
  mEntries = allocCleared<int>(total);
  if (!mEntries) return 2;
  mEntryTotal = total;
  // Each cell gets a slice of the one block: counts 2, 0, 3 give offsets 0, 2, 2. An empty cell
  // shares its address with the next one, so a list may only be read together with its count.
  int offset = 0;
  for (int c = 0; c < cells; ++c) {
    mLists[c] = mEntries + offset;
    offset += mCounts[c];
  }
  // In the filling pass the counts serve as write positions. They start at zero and end at the
  // counted values again.
  std::fill(mCounts, mCounts + cells, 0);
  addTris(false);
  return 0;
}

// Takes the full extent of each listed triangle, including the parts outside the cell, so the
// range may be larger than strictly needed. An empty cell gets an inverted range, DBL_MAX to
// -DBL_MAX, which the height tests reject for ordinary boxes.
void ZyTriangleBin::cellHeightOf(int cell, double& lo, double& hi) const {
  const ZyTriangleMeshData& mesh = *mGrid->getMeshData();
  lo = DBL_MAX;
  hi = -DBL_MAX;
  for (int k = 0; k < mCounts[cell]; ++k) {
    const Vec3* c[3];
    corners(mesh, mLists[cell][k], c);
    for (const Vec3* p : c) lo = std::min(lo, (*p)[mUp]), hi = std::max(hi, (*p)[mUp]);
  }
}

void ZyTriangleBin::computeCellHeight() {
  const int cells = mNU * mNV;
  std::free(mHeights);
  mHeights = allocCleared<double>(2 * static_cast<size_t>(cells));
  if (!mHeights) return;
  for (int c = 0; c < cells; ++c) {
    double lo, hi;
    cellHeightOf(c, lo, hi);
    // Limits the range to the bin's box. An empty cell is left out so that its range stays
    // inverted.
    if (mCounts[c] > 0) {
      lo = std::max(lo, mMin[mUp]);
      hi = std::min(hi, mMax[mUp]);
    }
    mHeights[2 * c] = lo;
    mHeights[2 * c + 1] = hi;
  }
}

int ZyTriangleBin::subdivideTerrain(const Progress* progress) {
  const int limit = mGrid->getTerrainParameters()->maxTrianglesPerCell;
  int result = 0;
  for (int c = 0; c < mNU * mNV; ++c)
    if (mCounts[c] > limit) {
      const int r = makeSubdivision(c, c % mNU, c / mNU, progress);
      // Carries on with the other cells after a failure and remembers it. ZySubTriBin::init()
      // returns this result, so a failure deep down discards each sub-bin above it until a cell of
      // the root falls back to its own list.
      if (r != 0) result = r;
    }
  return result;
}

// Replaces the search of one crowded cell by a child grid laid across the cell's two longest
// sides, with the shortest as its up axis. The cell keeps its own list, which serves as the
// child's input and as the fallback.
int ZyTriangleBin::makeSubdivision(int cell, int i, int j, const Progress* progress) {
  const int N = mGrid->getTerrainParameters()->subdivisionCount;
  const double su = mCellU, sv = mCellV, sh = mHeights[2 * cell + 1] - mHeights[2 * cell];
  int longest = mUp, second = mUp;
  double lenLongest = sh, lenSecond = sh;
  // (a, la) the larger cell side (u only when strictly larger), (b, lb) the other; all strict.
  auto pick = [&](int a, double la, int b, double lb) {
    if (la > sh) {
      longest = a, lenLongest = la;
      if (lb > sh) second = b, lenSecond = lb;
    } else {
      second = a, lenSecond = la;
    }
  };
  if (su > sv)
    pick(mU, su, mV, sv);
  else
    pick(mV, sv, mU, su);
  // The axis numbers 0, 1 and 2 add up to 3, so the remaining axis is what is left over.
  const int third = 3 - longest - second;
  ZY_ASSERT(longest != second && third >= 0 && third <= 2 && third != longest && third != second,
            "ZyTriangleBin::makeSubdivision: Error computing u,v axes of new subdivision level.\n");
  // Keeps the child's cells roughly square. Sides u = 4, v = 2 and height 3 make u the longest and
  // up the second; with N = 8 that gives 3 * 8 / 4 = 6 cells along the second axis. At least one
  // cell is kept when the second side is very short.
  const int nV = lenLongest > 0.0 ? std::max(1, static_cast<int>(lenSecond * N / lenLongest)) : 1;

  double lo[3], hi[3];
  lo[mU] = mUOrigin + i * mCellU, hi[mU] = lo[mU] + mCellU;
  lo[mV] = mVOrigin + j * mCellV, hi[mV] = lo[mV] + mCellV;
  lo[mUp] = mHeights[2 * cell], hi[mUp] = mHeights[2 * cell + 1];

  // The axes are passed here as u, v, up, while the base constructor takes up first. The setters
  // below must all run before init(), which bins the triangles at once.
  ZySubTriBin* child = new ZySubTriBin(mGrid, longest, second, third, mDepth + 1);
  child->setAlreadyTestedTrianglesArrays(mMarks, mStamps, mMarkStride, mThreadCount);
  child->setBB(lo, hi);
  // The child borrows this cell's list and does not copy it at this point. It is read while the
  // child is being binned.
  child->setParentList(mLists[cell], mCounts[cell]);
  child->setOrigin(lo[longest], lo[second], (hi[longest] - lo[longest]) / N, (hi[second] - lo[second]) / nV);
  const int r = child->init(mMargin, N, nV, progress);
  if (r == 2) {
    delete child;
    return 2;
  }
  mChildren[cell] = child;
  return 0;
}

// Returns -1 when no cells have been built, which differs from 0 for cells that are all empty.
int ZyTriangleBin::computeBinMaxSize() const {
  if (!mCounts || mNU * mNV < 1) return -1;
  return *std::max_element(mCounts, mCounts + mNU * mNV);
}

bool ZyTriangleBin::cellRange(const double* min, const double* max, int& i0, int& i1, int& j0, int& j1) const {
  i0 = cellOf(min[mU], mUOrigin, mCellU);
  i1 = cellOf(max[mU], mUOrigin, mCellU);
  j0 = cellOf(min[mV], mVOrigin, mCellV);
  j1 = cellOf(max[mV], mVOrigin, mCellV);
  // The rejection must come before the clamping. On a grid of 10 cells the range -3 to 2 becomes 0
  // to 2, but -3 to -1 would be clamped to the valid cell 0 if it were not refused first. An
  // inverted box, such as a changed region with no edits, is refused here too.
  if (i1 < 0 || j1 < 0 || i0 >= mNU || j0 >= mNV || i0 > i1 || j0 > j1) return false;
  i0 = std::max(i0, 0), j0 = std::max(j0, 0);
  i1 = std::min(i1, mNU - 1), j1 = std::min(j1, mNV - 1);
  return true;
}

// ---- Queries ----

bool ZyTriangleBin::marksUsable(int thread) const {
  return mMarks && mStamps && thread >= 0 && thread < mThreadCount;
}

// Starts a new search for this thread. Raising the stamp makes all of its earlier marks stale at
// once, without clearing the row.
void ZyTriangleBin::nextStamp(int thread) {
  ZY_DEBUG_ASSERT(marksUsable(thread), "ZyTriangleBin::nextStamp: slot %d outside the marks.\n", thread);
  // The 16-bit stamp wraps to 0 after 65535 searches. Old marks could then match new stamps, so
  // the row is cleared and counting starts again at 1.
  if (++mStamps[thread] != 0) return;
  uint16_t* row = mMarks + static_cast<size_t>(thread) * mMarkStride;
  std::fill(row, row + mMarkStride, uint16_t(0));
  mStamps[thread] = 1;
}

// Appends to buffer from position count on. The caller must provide room for all the triangles the
// search may find, since no capacity is passed in.
void ZyTriangleBin::extractTriBin(const double* min, const double* max, int cell, QelcUserTriangle* buffer,
                                  int& count, int thread) {
  ZyTriangleMeshData& mesh = *mGrid->getMeshData();
  const uint16_t stamp = mStamps[thread];
  uint16_t* row = mMarks + static_cast<size_t>(thread) * mMarkStride;
  const int* list = mLists[cell];
  for (int k = 0; k < mCounts[cell]; ++k) {
    const int t = list[k];
    if (row[t] == stamp) continue;
    // Marked before the box test, so a triangle that fails it is not tested again from another
    // cell. This holds because the box is the same for all cells of one search.
    row[t] = stamp;
    const Vec3* c[3];
    corners(mesh, t, c);
    if (QuickDisjointAABBTri(min, max, c[0]->data(), c[1]->data(), c[2]->data())) continue;
    mesh.copyTriangle(t, &buffer[count++]);
  }
}

void ZyTriangleBin::coarseTriSearch(const double* min, const double* max, int cell, QelcUserTriangle* buffer,
                                    int& count, int thread) {
  extractTriBin(min, max, cell, buffer, count, thread);
}

// The segment itself is not used here: a grid without subdivision returns the triangles that pass
// the test against the box.
void ZyTriangleBin::coarseTriSearch(const double* min, const double* max, const double*, const double*, int cell,
                                    QelcUserTriangle* buffer, int& count, int thread) {
  extractTriBin(min, max, cell, buffer, count, thread);
}

void ZyTriangleBin::hierarchicalTriSearch(const double* min, const double* max, int cell, QelcUserTriangle* buffer,
                                          int& count, int thread) {
  ZySubTriBin* child = getChild(cell);
  // When the box covers the cell in u and v, descending into the child would spare nothing, so the
  // cell's own list is used. The box need not cover the cell's height, since each triangle is
  // still tested against it.
  if (child && !isCoveringTheEntireCell(min, max, cell))
    child->getCellArrayAndHierarchicalTriSearch(min, max, buffer, count, thread);
  else
    extractTriBin(min, max, cell, buffer, count, thread);
}

void ZyTriangleBin::hierarchicalTriSearch(const double* min, const double* max, const double* start,
                                          const double* end, int cell, QelcUserTriangle* buffer, int& count,
                                          int thread) {
  ZySubTriBin* child = getChild(cell);
  if (child && !isCoveringTheEntireCell(min, max, cell))
    child->getCellArrayAndHierarchicalTriSearchForLineSeg(min, max, start, end, buffer, count, thread);
  else
    extractTriBin(min, max, cell, buffer, count, thread);
}

void ZyTriangleBin::triSearch(const double* min, const double* max, const ZyArray<int>& cells,
                              QelcUserTriangle* buffer, int& count, int thread) {
  triSearch(min, max, nullptr, nullptr, cells, buffer, count, thread);
}

// A null start is the box search.
void ZyTriangleBin::triSearch(const double* min, const double* max, const double* start, const double* end,
                              const ZyArray<int>& cells, QelcUserTriangle* buffer, int& count, int thread) {
  // Once for the whole search and not per cell: the shared stamp is what keeps a triangle listed
  // in several cells or sub-bins from being returned twice. Two searches running at once must
  // therefore use different thread slots.
  nextStamp(thread);
  const bool deep = mGrid->getTerrainParameters()->maxDepth > 0;
  for (int cell : cells)
    if (!deep)
      coarseTriSearch(min, max, cell, buffer, count, thread);
    else if (start)
      hierarchicalTriSearch(min, max, start, end, cell, buffer, count, thread);
    else
      hierarchicalTriSearch(min, max, cell, buffer, count, thread);
}

bool ZyTriangleBin::isCoveringTheEntireCell(const double* min, const double* max, int cell) const {
  const int i = cell % mNU, j = cell / mNU;
  const double u0 = mUOrigin + i * mCellU, v0 = mVOrigin + j * mCellV;
  return min[mU] < u0 && max[mU] > u0 + mCellU && min[mV] < v0 && max[mV] > v0 + mCellV;
}

// Compares the share of the cell's volume that lies in the box with ratio. A cell of 2 by 2 by 1
// overlapped over 2 by 1.8 by 1 gives 3.6 / 4 = 0.9. A cell without volume, such as one over level
// ground, gives false.
bool ZyTriangleBin::isCoveringAlmostTheEntireCell(const double* min, const double* max, int cell,
                                                  double ratio) const {
  const int i = cell % mNU, j = cell / mNU;
  const double lo[3] = {mUOrigin + i * mCellU, mVOrigin + j * mCellV, mHeights[2 * cell]};
  const double hi[3] = {lo[0] + mCellU, lo[1] + mCellV, mHeights[2 * cell + 1]};
  const int axes[3] = {mU, mV, mUp};
  double overlap = 1.0, volume = 1.0;
  for (int k = 0; k < 3; ++k) {
    overlap *= std::max(0.0, std::min(hi[k], max[axes[k]]) - std::max(lo[k], min[axes[k]]));
    volume *= hi[k] - lo[k];
  }
  return volume > 0.0 && overlap / volume > ratio;
}

// ---- Edits ----

void ZyTriangleBin::setTriangleHeightAndNormal(int t, double h0, double h1, double h2, double* normal) {
  QEL_REFUSE_IN("ZyTriangleBin", mDepth != 0 || !mGrid || t < 0 || t >= mTriangleCount, ,
                "triangle %d is not in the grid of this bin.\n", t);
  ZyTriangleMeshData& mesh = *mGrid->getMeshData();
  // t's corners are shared: every triangle around them moves with them, so their whole extents
  // join the region, before the edit (a cell whose triangles all left its old range must still
  // be refreshed) and after it.
  mMoved.clear();
  // An index that occurs twice in mMoved does no harm, as merging the same triangle into the
  // region again changes nothing.
  mMoved.push_back(static_cast<unsigned>(t));
  for (int k = 0; k < 3; ++k) mesh.getNeighborTriangleIndicesAtVertex(static_cast<uint32_t>(3 * t + k), mMoved);
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) mesh.setTriangleHeightAndNormal(mUp, t, h0, h1, h2, normal);
    for (unsigned m : mMoved) {
      const Vec3* c[3];
      corners(mesh, static_cast<int>(m), c);
      for (const Vec3* p : c)
        for (int k = 0; k < 3; ++k)
          mChangedMin[k] = std::min(mChangedMin[k], (*p)[k]), mChangedMax[k] = std::max(mChangedMax[k], (*p)[k]);
    }
  }
  // Only the mesh has changed so far. The cell heights, the sub-bins, the triangle angles and the
  // corner normals follow when deform() is called, so several edits can share one refresh.
  mChanged.push_back(t);
}

// Looks through all descendants, because a deeper level may bin along an axis that this level uses
// as its up axis.
bool ZyTriangleBin::binsAlong(int axis) const {
  if (mU == axis || mV == axis) return true;
  if (mChildren)
    for (int c = 0; c < mNU * mNV; ++c)
      if (mChildren[c] && mChildren[c]->binsAlong(axis)) return true;
  return false;
}

void ZyTriangleBin::deformRegion(const double* rmin, const double* rmax, int moving) {
  if (!hasCells() || !mHeights) return;
  // A cell lists every triangle within the margin and the border growth of it.
  const double reach = mMargin + kBorderGrowth;
  // The widened box is a local copy. Children receive the original region and add the reach along
  // their own axes.
  double lo[3] = {rmin[0], rmin[1], rmin[2]}, hi[3] = {rmax[0], rmax[1], rmax[2]};
  lo[mU] -= reach, lo[mV] -= reach;
  hi[mU] += reach, hi[mV] += reach;
  int i0, i1, j0, j1;
  if (!cellRange(lo, hi, i0, i1, j0, j1)) return;
  for (int j = j0; j <= j1; ++j)
    for (int i = i0; i <= i1; ++i) {
      const int cell = j * mNU + i;
      // The region holds the extents from before and after the edit, so a cell that listed a moved
      // triangle still overlaps it by its old range. The other cells are skipped.
      if (mHeights[2 * cell] > rmax[mUp] || mHeights[2 * cell + 1] < rmin[mUp]) continue;
      // Taken straight from the triangles and not limited to mMin and mMax, which edits do not
      // update. It has to come before the rebuild below, as makeSubdivision() reads the new range.
      cellHeightOf(cell, mHeights[2 * cell], mHeights[2 * cell + 1]);
      ZySubTriBin* child = getChild(cell);
      if (!child) continue;
      if (!child->binsAlong(moving)) {
        static_cast<ZyTriangleBin*>(child)->deformRegion(rmin, rmax, moving);
        continue;
      }
      // Its cells were chosen by the old heights: the child is built anew over the new range
      // (on failure the cell serves its whole list).
      delete child;
      // Cleared before the rebuild, because makeSubdivision() stores a child only on success and a
      // failure would otherwise leave a pointer to the deleted one.
      mChildren[cell] = nullptr;
      makeSubdivision(cell, i, j, nullptr);
    }
}

// Applies all edits queued since the last call. It may move the marks and replace sub-bins, so no
// search may run at the same time. listMin and listMax are optional, and only their up component
// is written.
void ZyTriangleBin::deform(double* listMin, double* listMax) {
  if (!mGrid) return;  // a bin not yet given a terrain
  growThreadSlots();
  deformRegion(mChangedMin, mChangedMax, mUp);
  if (hasCells() && mHeights) {
    double lo = DBL_MAX, hi = -DBL_MAX;
    for (int c = 0; c < mNU * mNV; ++c)
      if (mCounts[c] > 0) lo = std::min(lo, mHeights[2 * c]), hi = std::max(hi, mHeights[2 * c + 1]);
    // lo stays above hi when no cell holds a triangle, and the caller's bounds are then left
    // alone.
    if (lo <= hi && listMin && listMax) {
      listMin[mUp] = lo;
      listMax[mUp] = hi;
    }
  }
  ZyTriangleMeshData& mesh = *mGrid->getMeshData();
  const bool cornerNormals = !mesh.getVertexNormals().empty();
  for (int t : mChanged) {
    mesh.updateTriangleAngles(t);
    if (cornerNormals)
      for (int k = 0; k < 3; ++k) mesh.updateVertexNormal(t, k);
  }
  mChanged.clear();
  // Back to an inverted region, so a call without new edits finds no cells to refresh.
  for (int k = 0; k < 3; ++k) mChangedMin[k] = DBL_MAX, mChangedMax[k] = -DBL_MAX;
}

// Takes the triangle out of the cell lists only; the mesh, the marks and the cell heights stay as
// they were. Sub-bins have lists of their own, so with recursive false they still return it.
void ZyTriangleBin::removeTriangleFromGrid(int t, bool recursive) {
  if (!hasCells()) return;
  for (int c = 0; c < mNU * mNV; ++c) {
    if (recursive && getChild(c)) getChild(c)->removeTriangleFromGrid(t, true);
    int* list = mLists[c];
    for (int k = 0; k < mCounts[c]; ++k)
      if (list[k] == t) {
        // The last entry fills the gap, so the order within a list is not kept. A triangle is
        // entered at most once per cell, hence the break.
        list[k] = list[--mCounts[c]];
        --mEntryTotal;
        break;
      }
  }
}

// ---- Statistics ----

int ZyTriangleBin::getCellTriangleCount(int i, int j) const {
  if (i < 0 || i >= mNU) {
    LogDebug("ZyTriangleBin::getCellTriangleCount: invalid uCell index. \n");
    return 0;
  }
  if (j < 0 || j >= mNV) {
    LogDebug("ZyTriangleBin::getCellTriangleCount: invalid vCell index. \n");
    return 0;
  }
  return mCounts ? mCounts[j * mNU + i] : 0;
}

// Adds to the values passed in, so the caller must set them first: total and cells to 0, min high
// and max low. Only cells without a child are counted, and a triangle listed in several cells
// counts once in each.
void ZyTriangleBin::getCellTriangleCountStatistics(int& total, int& min, int& max, int& cells) const {
  if (!hasCells()) return;
  for (int c = 0; c < mNU * mNV; ++c) {
    if (const ZySubTriBin* child = getChild(c)) {
      child->getCellTriangleCountStatistics(total, min, max, cells);
      continue;
    }
    if (mCounts[c] < 1) continue;
    ++cells;
    total += mCounts[c];
    min = std::min(min, mCounts[c]);
    max = std::max(max, mCounts[c]);
  }
}

// Also answers for subdivided and empty cells. For a cell that was empty when built, the height
// range in info is inverted.
bool ZyTriangleBin::getCellInfo(int i, int j, ZyTriangleMeshUVGridCellInfo& info) const {
  if (!hasCells() || !mHeights || i < 0 || i >= mNU || j < 0 || j >= mNV) return false;
  const int cell = j * mNU + i;
  info.min[mU] = mUOrigin + i * mCellU, info.max[mU] = info.min[mU] + mCellU;
  info.min[mV] = mVOrigin + j * mCellV, info.max[mV] = info.min[mV] + mCellV;
  info.min[mUp] = mHeights[2 * cell], info.max[mUp] = mHeights[2 * cell + 1];
  info.level = mDepth;
  info.triangleCount = mCounts[cell];
  return true;
}

// Appends the non-empty cells at the finest level: a subdivided cell is represented by its child's
// cells and not by itself.
void ZyTriangleBin::getCellInfo(ZyArray<ZyTriangleMeshUVGridCellInfo>& out) const {
  if (!hasCells()) return;
  for (int j = 0; j < mNV; ++j)
    for (int i = 0; i < mNU; ++i) {
      const int cell = j * mNU + i;
      ZyTriangleMeshUVGridCellInfo info;
      if (const ZySubTriBin* child = getChild(cell))
        child->getCellInfo(out);
      else if (mCounts[cell] > 0 && getCellInfo(i, j, info))
        out.push_back(info);
    }
}

// ---- Sub-bins ----

ZySubTriBin::ZySubTriBin(ZyTriangleMeshUVGrid* grid, int u, int v, int up, int depth)
    : ZyTriangleBin(grid, up, u, v, depth) {}

// The marks and stamps belong to the root, so the pointers are dropped before the base destructor
// runs.
ZySubTriBin::~ZySubTriBin() {
  mMarks = nullptr;
  mStamps = nullptr;
}

void ZySubTriBin::deform(const double* regionMin, const double* regionMax) {
  // Passes the terrain's up axis and not this bin's own mUp, which may differ: edits move corners
  // along the terrain's axis.
  deformRegion(regionMin, regionMax, mGrid->getTerrainParameters()->upAxis);
}

// A sub-bin is handed its cell sizes here, where the root derives them from its bounds in init().
void ZySubTriBin::setOrigin(double uOrigin, double vOrigin, double cellU, double cellV) {
  mUOrigin = uOrigin;
  mVOrigin = vOrigin;
  mCellU = cellU;
  mCellV = cellV;
  mInvCellU = cellU > 0.0 ? 1.0 / cellU : 0.0;
  mInvCellV = cellV > 0.0 ? 1.0 / cellV : 0.0;
}

void ZySubTriBin::setAlreadyTestedTrianglesArrays(uint16_t* marks, uint16_t* stamps, int markStride,
                                                  int threadCount) {
  mMarks = marks;
  mStamps = stamps;
  mMarkStride = markStride;
  mThreadCount = threadCount;
}

void ZySubTriBin::addTri(int triangle, bool countOnly) {
  const ZyTriangleMeshData& mesh = *mGrid->getMeshData();
  const Vec3* c[3];
  corners(mesh, triangle, c);
  double* pts[3] = {const_cast<double*>(c[0]->data()), const_cast<double*>(c[1]->data()),
                    const_cast<double*>(c[2]->data())};
  mBinning = triangle;
  ZyTriangleBin::addTri(pts, countOnly);
}

int ZySubTriBin::initBins(bool countOnly) {
  for (int k = 0; k < mTriangleCount; ++k) addTri(mParentList[k], countOnly);
  return 0;
}

// Expects the axes, shared arrays, box, parent list and origin to be set already, as
// makeSubdivision() does. Uses the same result codes as the root. Arrays allocated before a
// failure are left for the destructor.
int ZySubTriBin::init(double margin, int nU, int nV, const Progress* progress) {
  mMargin = margin;
  mNU = nU;
  mNV = nV;
  const size_t cells = static_cast<size_t>(nU) * nV;
  mCounts = allocCleared<int>(cells);
  mLists = allocCleared<int*>(cells);
  if (!mCounts || !mLists) return 2;
  const int binned = allocateAndAddTris();
  if (binned != 0) return binned;
  computeCellHeight();
  if (!mHeights) return 2;
  // Stopping here returns 0, so the parent keeps this bin as an undivided level.
  if (progress && (*progress)(static_cast<unsigned long>(mDepth))) return 0;
  const ZyTriangleMeshUVGrid::Parameters& p = *mGrid->getTerrainParameters();
  if (mDepth >= p.maxDepth) return 0;
  mChildren = allocCleared<ZySubTriBin*>(cells);
  if (!mChildren) return 2;
  return subdivideTerrain(progress);
}

// Continues a search begun by triSearch() and takes no new stamp. A new one would forget the
// triangles already returned from other cells.
void ZySubTriBin::getCellArrayAndHierarchicalTriSearch(const double* min, const double* max,
                                                       QelcUserTriangle* buffer, int& count, int thread) {
  int i0, i1, j0, j1;
  if (!cellRange(min, max, i0, i1, j0, j1)) return;
  for (int j = j0; j <= j1; ++j)
    for (int i = i0; i <= i1; ++i) {
      const int cell = j * mNU + i;
      // The count is tested first, so empty cells drop out before their height range is read.
      if (mCounts[cell] < 1 || mHeights[2 * cell] > max[mUp] || mHeights[2 * cell + 1] < min[mUp]) continue;
      hierarchicalTriSearch(min, max, cell, buffer, count, thread);
    }
}

void ZySubTriBin::getCellArrayAndHierarchicalTriSearchForLineSeg(const double* min, const double* max,
                                                                 const double* start, const double* end,
                                                                 QelcUserTriangle* buffer, int& count, int thread) {
  int i0, i1, j0, j1;
  if (!cellRange(min, max, i0, i1, j0, j1)) return;
  double dir[3] = {end[0] - start[0], end[1] - start[1], end[2] - start[2]};
  const double length = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
  // The cell test below takes a unit direction and a length. A segment of zero length keeps a zero
  // direction instead of dividing by zero.
  if (length > 0.0)
    for (double& d : dir) d /= length;
  for (int j = j0; j <= j1; ++j)
    for (int i = i0; i <= i1; ++i) {
      const int cell = j * mNU + i;
      if (mCounts[cell] < 1 || mHeights[2 * cell] > max[mUp] || mHeights[2 * cell + 1] < min[mUp]) continue;
      double lo[3], hi[3];
      lo[mU] = mUOrigin + i * mCellU, hi[mU] = lo[mU] + mCellU;
      lo[mV] = mVOrigin + j * mCellV, hi[mV] = lo[mV] + mCellV;
      lo[mUp] = mHeights[2 * cell], hi[mUp] = mHeights[2 * cell + 1];
      // The box of a slanted segment covers many cells that the segment misses: a diagonal over 10
      // by 10 cells has all 100 in its box but runs only through those along the diagonal.
      if (!ZyLineSegIntersectAABB(lo, hi, start, dir, length)) continue;
      hierarchicalTriSearch(min, max, start, end, cell, buffer, count, thread);
    }
}

}  // namespace Zy
