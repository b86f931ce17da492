// The deformable terrain: its triangle list and callbacks, building the bins, edits, and the
// terrain's own queries (elevation, surface normal, triangles in a box).
#include <Zy/ZyLineSegIntersect>
#include <Zy/ZyTriangleBin>
#include <Zy/ZyTriangleMeshData>
#include <Zy/ZyTriangleMeshUVGrid>
#include <ZyFoundation/ZyLog.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>

#include "CxTriangleNE.h"
#include "IxTriangleMeshLineSegment.h"
#include "QelCheck.h"
#include "QelMemoryAPI.h"
#include "QelScalar.h"
#include "QelcBoxTriangleKernels.h"
#include "QelcModel.h"
#include "QelcModelPair.h"
#include "QelcTriangleList.h"

namespace Zy {

namespace {

constexpr const char* kScope = "ZyTriangleMeshUVGrid";
// The elevation probe reaches this far beyond a cell's height range, and finds the border cell
// of a point this close outside the grid.
constexpr double kElevationReach = 0.01;
// Segments shorter than this (squared) report nothing.
constexpr double kShortSegment2 = 1e-7;

using Vec3 = ZyMath::Vector3T<double>;

// A list passed in wins; without one the list is the geometry of the pair's second model. The cast
// holds because the constructor registers the list through its header. The result is null when
// both sources are missing, which the callbacks assert against before they touch the list.
QelcTriangleList* listOf(QelcModelPair* pair, QelcTriangleList* list) {
  if (list || !pair || !pair->modelB) return list;
  return reinterpret_cast<QelcTriangleList*>(pair->modelB->geometry);
}

// The root bin when it holds binned triangles, else null.
ZyTriangleBin* binOf(const QelcTriangleList* list) {
  // The user data is the bins pointer set by the constructor and renewed by setZyTriangleBin. The
  // destructor sets it to null, so a query through a list that outlives the terrain gets null here
  // and reports no triangles.
  auto* bin = static_cast<ZyTriangleBin*>(list->userData);
  return bin && bin->getTriangleCount() > 0 && bin->hasCells() ? bin : nullptr;
}

// The callbacks' slot: a negative one is 0; one beyond the bins' slots is turned away.
bool slotOf(const QelcTriangleList* list, const ZyTriangleBin& bin, const char* function, int& slot) {
  slot = list->threadIndex < 0 ? 0 : list->threadIndex;
  if (slot < bin.getThreadCount()) return true;
  LogDebug("ZyTriangleMeshUVGrid::%s: thread slot %d beyond the %d the bins were built for.\n", function, slot,
           bin.getThreadCount());
  return false;
}

// Room for needed records, with 10 % headroom; false (list as it was) when out of memory.
bool growList(QelcTriangleList* list, int needed, const char* function) {
  if (needed <= static_cast<int>(list->capacity)) return true;
  // The product is cut down to an integer: 25 needed records give 27.5 and so room for 27, while 5
  // give 5.5 and stay at 5. Small requests may therefore get no headroom at all.
  const uint32_t capacity = static_cast<uint32_t>(static_cast<int>(static_cast<float>(needed) * 1.1f));
  void* buffer = QelMemoryAPI->resize(list->triangles, sizeof(QelcUserTriangle) * size_t(capacity));
  if (!buffer) {
    LogDebug("ZyTriangleMeshUVGrid::%s: out of memory for %u triangles.\n", function, capacity);
    return false;
  }
  // The resize may have moved the records, so the list must take the new pointer and capacity
  // together. The count restarts at 0, and callers set it again after filling the buffer.
  QelcTriangleListSetList(list, static_cast<QelcUserTriangle*>(buffer), 0, capacity);
  return true;
}

// The per-thread list of root cells a query reaches, reused from call to call.
ZyArray<int>& cellScratch() {
  // Each thread has one array, and every call empties it. A caller must be done with its cells
  // before anything on the same thread asks for the scratch again, so a query takes it once and
  // hands it on by reference.
  thread_local ZyArray<int> cells;
  cells.clear();
  return cells;
}

// Root cells that [min, max] reaches whose height range meets it along up; the sum of their
// counts.
int collectCells(const ZyTriangleBin& bin, const double* min, const double* max, ZyArray<int>& cells) {
  // The sum adds up whole cell lists, so a triangle listed in two reached cells counts twice. It
  // is meant for sizing a buffer before triSearch fills it, not as a number of hits. A box that
  // misses the grid gives 0 and leaves cells empty.
  int i0, i1, j0, j1;
  if (!bin.cellRange(min, max, i0, i1, j0, j1)) return 0;
  const int up = bin.getUpAxis();
  int sum = 0;
  for (int j = j0; j <= j1; ++j)
    for (int i = i0; i <= i1; ++i) {
      // Cells are numbered row by row along u: with 10 cells in u, i = 3 and j = 2 give cell 23.
      // The other queries here compute the same index.
      const int cell = j * bin.getNU() + i;
      // Both comparisons are strict, so a box that just touches a cell's height range keeps the
      // cell. The count is tested first, which means the height range of an empty cell plays no
      // part.
      if (bin.getCount(cell) < 1 || bin.getCellMin(cell) > max[up] || bin.getCellMax(cell) < min[up]) continue;
      cells.push_back(cell);
      sum += bin.getCount(cell);
    }
  return sum;
}

// Cell index of x on an axis, a point just outside the grid taking the border cell.
int cellNear(double x, double reach, double origin, double size, int n) {
  // The index is not clamped. With a reach of 0.01, an x of -0.005 whose index is negative is
  // looked up again at 0.005, but a point farther out still yields an index outside 0 .. n - 1.
  // Callers must check the range before they use the result.
  auto at = [&](double p) { return ZyTriangleBin::cellIndex(p, origin, size); };
  int i = at(x);
  if (i < 0)
    i = at(x + reach);
  else if (i >= n)
    i = at(x - reach);
  return i;
}

}  // namespace

// ---- Parameters ----

void ZyTriangleMeshUVGrid::Parameters::setAxes(int u, int v) {
  if (u == v || u < 0 || u > 2 || v < 0 || v > 2) {
    LogWarn("ZyTriangleMeshUVGrid::Parameters::setAxes: chosen axes [u=%d, v=%d] are invalid and will be corrected.\n",
            u, v);
    // Clamping can make the two axes equal, so equality is tested after it. For example u = 3, v =
    // 2 clamps to 2 and 2, v then moves on to (2 + 1) % 3 = 0, and the up axis becomes 1.
    u = std::clamp(u, 0, 2);
    v = std::clamp(v, 0, 2);
    if (u == v) v = (v + 1) % 3;
    LogWarn("ZyTriangleMeshUVGrid::Parameters::setAxes: corrected axes to [u=%d, v=%d].\n", u, v);
  }
  uAxis = u;
  vAxis = v;
  // The three axis numbers add up to 3, so the remaining one is 3 - u - v: u = 0 and v = 1 leave
  // 2. This holds because u and v are distinct and within 0 .. 2 by now.
  upAxis = 3 - u - v;
}

// ---- Construction ----

ZyTriangleMeshUVGrid::ZyTriangleMeshUVGrid(unsigned reserve) {
  QelcTriangleList* list = QelcTriangleListCreate2(triBinTriListGeneratorSphereCB, triBinTriListGeneratorAABBCB,
                                                   triBinTriListGeneratorLineSegCB, 0.0, 0.0, 0.0);
  mMesh = new ZyTriangleMeshData();
  if (reserve > 0) mMesh->reserveTriangles(reserve);
  mParameters = new Parameters();
  mBin = new ZyTriangleBin(this);
  // Mesh, parameters and bins are made before this return, so methods that use them directly work
  // even when the list could not be created. Only the wiring of the list is skipped.
  if (!list) return;
  QelcTriangleListSetByIndexGenerator(list, triBinTriListGeneratorByIndexCB);
  QelcTriangleListSetComputeMassPropertiesFunction(list, triBinTriListMassPropertiesCB);
  // The list starts without a buffer and with capacity 0; growList allocates one when a query
  // first needs room.
  QelcTriangleListSetList(list, nullptr, 0, 0);
  QelcTriangleListSetUserData(list, mBin);
  _setQelcGeometry(&list->header);
}

ZyTriangleMeshUVGrid::~ZyTriangleMeshUVGrid() {
  // The link to the bins is cut before they are deleted. The list itself is not released here, and
  // a callback that still ran on it would otherwise follow a pointer to freed bins.
  if (QelcTriangleList* list = getTriangleList()) QelcTriangleListSetUserData(list, nullptr);
  delete mBin;
  mBin = nullptr;
  delete mMesh;
  mMesh = nullptr;
  delete mParameters;
  mParameters = nullptr;
}

// The result is this very object with its const removed, not a new one. Deforming or rebuilding
// the "clone" therefore changes the original too.
ZyGeometry* ZyTriangleMeshUVGrid::clone() const {
  LogDebug("ZyTriangleMeshUVGrid::clone(): cloning of a ZyTriangleMeshUVGrid is not implemented, it will be shared.\n");
  return const_cast<ZyTriangleMeshUVGrid*>(this);
}

QelcTriangleList* ZyTriangleMeshUVGrid::getTriangleList() const {
  return reinterpret_cast<QelcTriangleList*>(getQelcGeometry());
}

bool ZyTriangleMeshUVGrid::setExternalVertices(double (*vertices)[3], double** corners, int vertexCount,
                                               int triangleCount) {
  QEL_REFUSE_IN(kScope, !vertices || !corners, false, "Input is null.\n");
  QEL_REFUSE_IN(kScope, vertexCount < 0 || triangleCount < 0, false, "the counts (%d, %d) must not be negative.\n",
                vertexCount, triangleCount);
  // The arrays are viewed in place as Vec3, which relies on a Vec3 being exactly three consecutive
  // doubles. The corner array must hold three vertex pointers per triangle.
  auto* begin = reinterpret_cast<Vec3*>(vertices);
  if (!mMesh->setVertexArray(ZyFixedArray<Vec3>(begin, begin + vertexCount))) return false;
  auto** c = reinterpret_cast<Vec3**>(corners);
  // Widening the count before multiplying keeps the product out of int: 800 million triangles have
  // 2.4 billion corners, more than an int holds.
  return mMesh->createFromTriangles(ZyFixedArray<Vec3*>(c, c + 3 * size_t(triangleCount)), -1.0, nullptr);
}

void ZyTriangleMeshUVGrid::takeVertexOwnership() { mMesh->takeVertexOwnership(); }

// ---- Building ----

bool ZyTriangleMeshUVGrid::createTerrain(const Parameters& p, const Progress* progress) {
  // All refusals come before the parameters or the bins are touched, so a refused call leaves the
  // earlier terrain as it was. Once init has started, a failure no longer has that guarantee.
  QEL_REFUSE_IN(kScope, !std::isfinite(p.binMargin) || p.binMargin < 0.0, false,
                "the bin margin %g must be finite and not negative.\n", p.binMargin);
  QEL_REFUSE_IN(kScope, p.maxDepth < 0 || p.maxTrianglesPerCell < 0, false,
                "the depth %d and the triangles per cell %d must not be negative.\n", p.maxDepth,
                p.maxTrianglesPerCell);
  // Cell indices (and twice them) must stay within int, in the root and in a child.
  constexpr int64_t kMaxCells = INT_MAX / 2;
  // The product is formed in 64 bits so that it can't overflow before it is compared. A grid of
  // 40000 by 40000 has 1.6 billion cells, which fits an int but exceeds the limit of 1073741823
  // and is refused.
  QEL_REFUSE_IN(kScope, int64_t(p.uCellCount) * p.vCellCount > kMaxCells, false,
                "the cell counts (%d, %d) make more than %lld cells.\n", p.uCellCount, p.vCellCount,
                static_cast<long long>(kMaxCells));
  QEL_REFUSE_IN(kScope, p.maxDepth > 0 && int64_t(p.subdivisionCount) * p.subdivisionCount > kMaxCells, false,
                "the subdivision count %d makes more than %lld cells.\n", p.subdivisionCount,
                static_cast<long long>(kMaxCells));
  QelcTriangleList* list = getTriangleList();
  QEL_REFUSE_IN(kScope, !list, false, "the terrain has no triangle list.\n");
  // Counts below 1 are said, and the build then fails like any other: the old grid is gone too.
  if (p.uCellCount < 1 || p.vCellCount < 1)
    LogDebug("ZyTriangleMeshUVGrid::createTerrain: the cell counts (%d, %d) must be at least 1.\n", p.uCellCount,
             p.vCellCount);
  // The overload without parameters passes *mParameters itself, hence the address test. The copy
  // must come before init, which is given nothing but the progress object.
  if (&p != mParameters) *mParameters = p;
  if (mParameters->binMargin > 0.0) QelcTriangleListSetGenerator(list, triBinTriListGeneratorCellCB);
  if (mBin->init(progress) != 0) return false;
  // The buffer size gets 20 % on top of the largest bin, so a largest bin of 50 gives 60. The
  // maximum below keeps a bigger size from setInitialTriangleBufferSize or from an earlier build.
  const int buffer = static_cast<int>(1.2 * mBin->computeBinMaxSize());
  mTriangleBufferSize = std::max(mTriangleBufferSize, buffer);
  QelcTriangleListSetBB(list, mBin->getBBMin(), mBin->getBBMax());
  // Segments are stepped by the shorter cell side: cells of 2 by 0.5 give a step of 0.5.
  list->segmentStepLength = std::min(mBin->getCellSizeU(), mBin->getCellSizeV());
  updateOwners();
  ++mVersion;
  return true;
}

bool ZyTriangleMeshUVGrid::createTerrain(const Progress* progress) { return createTerrain(*mParameters, progress); }

bool ZyTriangleMeshUVGrid::createTerrain(int u, int v, int nU, int nV, int maxDepth, int subdivisionCount,
                                         int maxTrianglesPerCell, double binMargin, const Progress* progress) {
  // Starting from the stored parameters keeps every field that has no argument here. The axes are
  // corrected on the copy, so the stored set stays unchanged if the build is refused.
  Parameters p = *mParameters;
  p.uCellCount = nU;
  p.vCellCount = nV;
  p.setAxes(u, v);
  p.maxDepth = maxDepth;
  p.subdivisionCount = subdivisionCount;
  p.maxTrianglesPerCell = maxTrianglesPerCell;
  p.binMargin = binMargin;
  return createTerrain(p, progress);
}

void ZyTriangleMeshUVGrid::setMaxDepth(int depth) {
  // The depth is only a parameter that the next createTerrain reads. Once triangles are binned,
  // changing it would make the stored value disagree with the grid in use.
  if (mBin->getTriangleCount() > 0) {
    LogDebug("ZyTriangleMeshUVGrid::setMaxDepth: terrain is built already");
    return;
  }
  QEL_REFUSE_IN(kScope, depth < 0, , "the depth %d is negative.\n", depth);
  mParameters->maxDepth = depth;
}

int ZyTriangleMeshUVGrid::getMaxDepth() const { return mParameters->maxDepth; }

void ZyTriangleMeshUVGrid::_updateBB() {
  if (QelcTriangleList* list = getTriangleList()) QelcTriangleListSetBB(list, mBin->getBBMin(), mBin->getBBMax());
}

// ---- Deformation ----

void ZyTriangleMeshUVGrid::setTriangleHeightAndNormal(int t, double h0, double h1, double h2, double* normal) {
  // The limit is the number of binned triangles, not the mesh's, so nothing is accepted while the
  // bins are empty. The empty macro argument is the return value of a void function. The normal is
  // optional and is checked only when given.
  QEL_REFUSE_IN(kScope, t < 0 || t >= getTriangleCount(), , "triangle %d is not in the terrain.\n", t);
  QEL_REFUSE_IN(kScope, !std::isfinite(h0) || !std::isfinite(h1) || !std::isfinite(h2), ,
                "the heights (%g, %g, %g) are not finite.\n", h0, h1, h2);
  QEL_REFUSE_IN(kScope, normal && !QelIsFinite3(normal), , "the normal is not finite.\n");
  mBin->setTriangleHeightAndNormal(t, h0, h1, h2, normal);
}

void ZyTriangleMeshUVGrid::deform() {
  QelcTriangleList* list = getTriangleList();
  if (!list) return;
  // The list's own box arrays are handed to the bins, so no separate call to set the bounds
  // follows. Mass properties are computed from the triangles and have to be invalidated once these
  // have moved.
  mBin->deform(list->boxMin, list->boxMax);
  _invalidateMassProperties();
}

void ZyTriangleMeshUVGrid::removeTriangleFromGrid(int t) { mBin->removeTriangleFromGrid(t, true); }

void ZyTriangleMeshUVGrid::setTriangleAngles(int t, int corner, double cos, double sin) {
  QEL_REFUSE_IN(kScope, t < 0 || t >= static_cast<int>(mMesh->getTriangleCount()) || corner < 0 || corner > 2, ,
                "corner %d of triangle %d is not in the mesh.\n", corner, t);
  mMesh->setTriangleAngles(t, corner, static_cast<float>(cos), static_cast<float>(sin));
}

void ZyTriangleMeshUVGrid::flattenOrphanEdges(bool flat) { mMesh->flattenOrphanEdges(flat); }

void ZyTriangleMeshUVGrid::computeVerticesNormal(double cosThreshold) { mMesh->computeVertexNormals(cosThreshold); }

// ---- Access ----

int ZyTriangleMeshUVGrid::getTriangleCount() const { return mBin->getTriangleCount(); }

void ZyTriangleMeshUVGrid::getTriangle(int t, double* a, double* b, double* c, double* normal) const {
  QEL_REFUSE_IN(kScope, t < 0 || t >= static_cast<int>(mMesh->getTriangleCount()), , "triangle %d is not in the mesh.\n",
                t);
  QEL_REFUSE_IN(kScope, !a || !b || !c || !normal, , "Output is null.\n");
  const auto& edges = mMesh->getHalfEdges();
  double* out[3] = {a, b, c};
  // Triangle t owns half-edges 3t to 3t + 2, and half-edge 3t + k holds corner k: triangle 5 reads
  // half-edges 15, 16 and 17. The caller gets copies, unlike getTriangleVertexPointers.
  for (int k = 0; k < 3; ++k) std::copy(edges[3 * t + k].vertex->data(), edges[3 * t + k].vertex->data() + 3, out[k]);
  const Vec3& n = mMesh->getFaceNormals()[t];
  std::copy(n.data(), n.data() + 3, normal);
}

void ZyTriangleMeshUVGrid::getTriangleVertexPointers(int t, double** a, double** b, double** c) const {
  QEL_REFUSE_IN(kScope, t < 0 || t >= static_cast<int>(mMesh->getTriangleCount()), , "triangle %d is not in the mesh.\n",
                t);
  QEL_REFUSE_IN(kScope, !a || !b || !c, , "Output is null.\n");
  // The pointers lead straight to the mesh's vertices. Writing through them moves the vertex for
  // every triangle that shares it and does not pass through the bins, whose cell height ranges the
  // queries rely on.
  const auto& edges = mMesh->getHalfEdges();
  *a = edges[3 * t].vertex->data();
  *b = edges[3 * t + 1].vertex->data();
  *c = edges[3 * t + 2].vertex->data();
}

void ZyTriangleMeshUVGrid::getTriangleVertexAndNormalPointers(int t, double** a, double** b, double** c,
                                                              double** normal) const {
  QEL_REFUSE_IN(kScope, !normal, , "Output is null.\n");
  getTriangleVertexPointers(t, a, b, c);
  // The call above returns nothing, so a refused t can't be noticed here. The range is tested
  // again before the normal array is indexed.
  if (t >= 0 && t < static_cast<int>(mMesh->getTriangleCount())) *normal = mMesh->getFaceNormalArray()[t].data();
}

bool ZyTriangleMeshUVGrid::getTriangleInfo(int t, double* a, double* b, double* c, double* normal, int neighbours[3],
                                           double cos[3], double sin[3]) const {
  // Negative numbers are turned away before the conversion to unsigned, which would make -1 into
  // 4294967295. The upper limit is left to the mesh's method, and the tag functions below do the
  // same.
  QEL_REFUSE_IN(kScope, t < 0, false, "triangle %d is not in the mesh.\n", t);
  return mMesh->getTriangleInfo(static_cast<uint32_t>(t), reinterpret_cast<Vec3*>(a), reinterpret_cast<Vec3*>(b),
                                reinterpret_cast<Vec3*>(c), reinterpret_cast<Vec3*>(normal), neighbours, cos, sin);
}

unsigned ZyTriangleMeshUVGrid::getTriangleTag(int t) const {
  // The failure value has the same bits as a tag of -1 passed to setTriangleTag, so a caller who
  // uses that tag can't tell the two apart.
  QEL_REFUSE_IN(kScope, t < 0, 0xFFFFFFFFu, "triangle %d is not in the mesh.\n", t);
  return mMesh->getTriangleTag(static_cast<uint32_t>(t));
}

bool ZyTriangleMeshUVGrid::setTriangleTag(int t, int tag) {
  QEL_REFUSE_IN(kScope, t < 0, false, "triangle %d is not in the mesh.\n", t);
  return mMesh->setTriangleTag(static_cast<uint32_t>(t), static_cast<uint32_t>(tag));
}

bool ZyTriangleMeshUVGrid::getVerticesNormal(int t, double* n0, double* n1, double* n2) const {
  QEL_REFUSE_IN(kScope, t < 0 || t >= static_cast<int>(mMesh->getTriangleCount()), false,
                "triangle %d is not in the mesh.\n", t);
  QEL_REFUSE_IN(kScope, !n0 || !n1 || !n2, false, "Output is null.\n");
  // Vertex normals are stored per corner, three for each triangle, and are computed here on first
  // demand. Although the method is const, that first call changes the mesh. The threshold of 0.0
  // is the cosine of 90 degrees; call computeVerticesNormal beforehand to use another one.
  if (mMesh->getVertexNormals().size() < 3 * mMesh->getTriangleCount()) {
    mMesh->computeVertexNormals(0.0);
    LogDebug("The vertex normals were not computed @see ZyTriangleMeshUVGrid::computeVertexNormals to choose the "
             "hard-edge threshold.\n");
  }
  double* out[3] = {n0, n1, n2};
  for (int k = 0; k < 3; ++k) {
    const Vec3& n = mMesh->getVertexNormals()[3 * t + k];
    std::copy(n.data(), n.data() + 3, out[k]);
  }
  return true;
}

int ZyTriangleMeshUVGrid::getUpAxis() const { return mParameters->upAxis; }

ZyTriangleBin* ZyTriangleMeshUVGrid::getZyTriangleBin() { return mBin; }

const ZyTriangleBin* ZyTriangleMeshUVGrid::getZyTriangleBin() const { return mBin; }

void ZyTriangleMeshUVGrid::setZyTriangleBin(ZyTriangleBin* bin) {
  QEL_REFUSE_IN(kScope, !bin, , "Input is null.\n");
  if (bin == mBin) return;
  // The terrain owns its bins, so the old ones are deleted and the new ones will be deleted by the
  // destructor. The early return above keeps the current bins from being deleted when they are set
  // again. The list's user data must follow, or the callbacks would use the freed object.
  delete mBin;
  mBin = bin;
  if (QelcTriangleList* list = getTriangleList()) QelcTriangleListSetUserData(list, mBin);
}

void ZyTriangleMeshUVGrid::getCellSize(double* u, double* v) const {
  QEL_REFUSE_IN(kScope, !u || !v, , "Output is null.\n");
  *u = mBin->getCellSizeU();
  *v = mBin->getCellSizeV();
}

void ZyTriangleMeshUVGrid::getNumCellGrid(int& nU, int& nV) const {
  nU = mBin->getNU();
  nV = mBin->getNV();
}

int ZyTriangleMeshUVGrid::getCellTriangleCount(int i, int j) const { return mBin->getCellTriangleCount(i, j); }

void ZyTriangleMeshUVGrid::getCellTriangleCountStatistics(int& average, int& min, int& max, int& total,
                                                          int& cells) const {
  // The minimum starts at the largest int so that the first count can lower it. With no cells
  // counted, it is reset to 0 below, which also avoids a division by zero. The average is an
  // integer division: 7 triangles in 2 cells give 3.
  min = 2147483647;
  average = max = total = cells = 0;
  mBin->getCellTriangleCountStatistics(total, min, max, cells);
  if (cells == 0) {
    min = average = 0;
    return;
  }
  average = total / cells;
}

bool ZyTriangleMeshUVGrid::getCellInfo(int i, int j, CellInfo& info) const {
  QEL_REFUSE_IN(kScope, i < 0 || i >= mBin->getNU() || j < 0 || j >= mBin->getNV(), false,
                "cell (%d, %d) is not in the grid.\n", i, j);
  return mBin->getCellInfo(i, j, info);
}

void ZyTriangleMeshUVGrid::setInitialTriangleBufferSize(int size) {
  QEL_REFUSE_IN(kScope, size < 0, , "the size %d is negative.\n", size);
  // This may also lower the size, but the next successful createTerrain raises it again to at
  // least 1.2 times its largest bin.
  mTriangleBufferSize = size;
}

// ---- Callbacks ----

int ZyTriangleMeshUVGrid::triBinTriListGeneratorSphereCB(QelcModelPair* pair, const lsVec3* centre,
                                                         QelcTriangleList* list, double radius) {
  // The sphere is replaced by the box around it, so triangles near the box corners may be reported
  // although they miss the sphere. For radius 1 the point (0.9, 0.9, 0.9) from the centre is
  // inside the box but about 1.56 away.
  lsVec3 lo = {centre->x - radius, centre->y - radius, centre->z - radius};
  lsVec3 hi = {centre->x + radius, centre->y + radius, centre->z + radius};
  return triBinTriListGeneratorAABBCB(pair, &lo, &hi, list);
}

int ZyTriangleMeshUVGrid::triBinTriListGeneratorAABBCB(QelcModelPair* pair, lsVec3* min, lsVec3* max,
                                                       QelcTriangleList* list) {
  list = listOf(pair, list);
  ZY_ASSERT(list, "triBinTriListGeneratorAABBCB: input trianglelist cannot be 0.\n");
  // The count is cleared before the first early return, so a query that finds nothing never shows
  // the triangles of the previous one.
  list->count = 0;
  ZyTriangleBin* bin = binOf(list);
  if (!bin) return 0;
  const double* lo = &min->x;
  const double* hi = &max->x;
  ZyArray<int>& cells = cellScratch();
  const int sum = collectCells(*bin, lo, hi, cells);
  int slot;
  // The room must be secured before the search, because triSearch gets the raw buffer without its
  // capacity. The buffer pointer is read from the list afterwards, since growing may have replaced
  // it.
  if (!slotOf(list, *bin, __func__, slot) || !growList(list, sum, __func__)) return 0;
  // The result may come from several cells, so no single cell id applies; the cell callback is the
  // one that stores a real id.
  list->currentCellId = -1;
  list->count = 0;
  int n = 0;
  bin->triSearch(lo, hi, cells, list->triangles, n, slot);
  list->count = static_cast<uint32_t>(n);
  return n;
}

int ZyTriangleMeshUVGrid::triBinTriListGeneratorCellCB(QelcModelPair* pair, const lsVec3* centre,
                                                       QelcTriangleList* list, double radius) {
  list = listOf(pair, list);
  ZY_ASSERT(list, "triBinTriListGeneratorCellCB: input trianglelist cannot be 0.\n");
  list->count = 0;
  ZyTriangleBin* bin = binOf(list);
  if (!bin) return 0;
  const double c[3] = {centre->x, centre->y, centre->z};
  const int u = bin->getUAxis(), v = bin->getVAxis(), up = bin->getUpAxis();
  // The sphere's radius serves as the reach for a centre off the grid. An index that is still
  // outside is caught by the range test below.
  const int i = cellNear(c[u], radius, bin->getUOrigin(), bin->getCellSizeU(), bin->getNU());
  const int j = cellNear(c[v], radius, bin->getVOrigin(), bin->getCellSizeV(), bin->getNV());
  if (i < 0 || i >= bin->getNU() || j < 0 || j >= bin->getNV()) return 0;
  const int cell = j * bin->getNU() + i;
  // A sphere entirely above the cell finds nothing: radius 0.5 at height 10 has its lowest point
  // at 9.5, over a cell that tops out at 9. A sphere below the cell is not dismissed.
  if (c[up] - radius > bin->getCellMax(cell)) return 0;
  const int n = bin->getCount(cell);
  if (!growList(list, n, __func__)) return 0;
  ZyTriangleMeshData& mesh = *bin->getTerrain()->getMeshData();
  const int* ids = bin->getList(cell);
  // The whole cell is copied without testing triangles against the sphere, and neighbouring cells
  // are not read. No search runs, which is why this callback needs no thread slot.
  for (int k = 0; k < n; ++k) mesh.copyTriangle(ids[k], &list->triangles[k]);
  list->count = static_cast<uint32_t>(n);
  if (n > 0) list->currentCellId = cell;
  return n;
}

int ZyTriangleMeshUVGrid::triBinTriListGeneratorLineSegCB(QelcModelPair* pair, const lsVec3* start,
                                                          const lsVec3* end, QelcTriangleList* list) {
  list = listOf(pair, list);
  ZY_ASSERT(list, "triBinTriListGeneratorLineSegCB: input trianglelist cannot be 0.\n");
  list->count = 0;
  ZyTriangleBin* bin = binOf(list);
  if (!bin) return 0;
  const double s[3] = {start->x, start->y, start->z}, e[3] = {end->x, end->y, end->z};
  double lo[3], hi[3], dir[3];
  for (int k = 0; k < 3; ++k) lo[k] = std::min(s[k], e[k]), hi[k] = std::max(s[k], e[k]), dir[k] = e[k] - s[k];
  int i0, i1, j0, j1;
  if (!bin->cellRange(lo, hi, i0, i1, j0, j1)) return 0;
  const double length2 = dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2];
  // The limit applies to the squared length, so segments under about 0.00032 are skipped. This
  // also keeps the division by the length below away from zero.
  if (length2 < kShortSegment2) return 0;
  const double length = std::sqrt(length2);
  for (double& d : dir) d /= length;
  const int u = bin->getUAxis(), v = bin->getVAxis(), up = bin->getUpAxis();
  ZyArray<int>& cells = cellScratch();
  int sum = 0;
  for (int j = j0; j <= j1; ++j)
    for (int i = i0; i <= i1; ++i) {
      const int cell = j * bin->getNU() + i;
      if (bin->getCount(cell) < 1 || bin->getCellMin(cell) > hi[up] || bin->getCellMax(cell) < lo[up]) continue;
      // The cell's box is rebuilt from the grid and the cell's height range: with origin 10 and
      // cell size 2, column 3 spans 16 to 18 along u.
      double cmin[3], cmax[3];
      cmin[u] = bin->getUOrigin() + i * bin->getCellSizeU(), cmax[u] = cmin[u] + bin->getCellSizeU();
      cmin[v] = bin->getVOrigin() + j * bin->getCellSizeV(), cmax[v] = cmin[v] + bin->getCellSizeV();
      cmin[up] = bin->getCellMin(cell), cmax[up] = bin->getCellMax(cell);
      // The segment's bounding box covers a full block of cells, but a diagonal segment crosses
      // few of them. This test drops the rest before their triangles are counted and searched.
      if (!ZyLineSegIntersectAABB(cmin, cmax, s, dir, length)) continue;
      cells.push_back(cell);
      sum += bin->getCount(cell);
    }
  int slot;
  if (!slotOf(list, *bin, __func__, slot) || !growList(list, sum, __func__)) return 0;
  list->currentCellId = -1;
  int n = 0;
  bin->triSearch(lo, hi, s, e, cells, list->triangles, n, slot);
  list->count = static_cast<uint32_t>(n);
  return n;
}

int ZyTriangleMeshUVGrid::triBinTriListGeneratorByIndexCB(QelcModelPair* pair, int count, const int64_t* ids,
                                                          QelcTriangleList* list) {
  list = listOf(pair, list);
  ZY_ASSERT(list, "triBinTriListGeneratorByIndexCB: input trianglelist cannot be 0.\n");
  if (!growList(list, count, __func__)) return 0;
  ZyTriangleBin* bin = binOf(list);
  if (!bin) return 0;
  list->count = 0;
  if (count <= 0 || !ids) return 0;
  ZyTriangleMeshData& mesh = *bin->getTerrain()->getMeshData();
  int n = 0;
  // Indices out of range are skipped and the results are packed. With at least 8 triangles, the
  // ids 4, -1, 7 fill records 0 and 1, so a record's position need not match the position of its
  // id.
  for (int k = 0; k < count; ++k)
    if (ids[k] >= 0 && ids[k] < bin->getTriangleCount()) mesh.copyTriangle(static_cast<int>(ids[k]), &list->triangles[n++]);
  list->count = static_cast<uint32_t>(n);
  return n;
}

void ZyTriangleMeshUVGrid::triBinTriListMassPropertiesCB(double* centre, double (*inertia)[3], double* volume,
                                                         const QelcTriangleList* list) {
  // Without a built mesh: zero mass properties rather than the caller's stale ones.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) inertia[i][j] = 0.0;
  *volume = 0.0;
  // The centre stays at the origin when there are no bins. The user data is read directly rather
  // than through binOf, because only the terrain's mesh is needed here, not a built grid.
  Vec3 c(0.0, 0.0, 0.0);
  const auto* bin = list ? static_cast<const ZyTriangleBin*>(list->userData) : nullptr;
  if (bin && bin->getTerrain()) bin->getTerrain()->getMeshData()->computeMassProperties(&c, inertia, volume);
  std::copy(c.data(), c.data() + 3, centre);
}

// ---- Queries ----

double ZyTriangleMeshUVGrid::getElevation(double u, double v, double* normal, int* triangle, double ceiling) const {
  const QelcTriangleList* list = getTriangleList();
  const ZyTriangleBin* bin = list ? binOf(list) : nullptr;
  if (!bin) return -DBL_MAX;
  const int i = cellNear(u, kElevationReach, bin->getUOrigin(), bin->getCellSizeU(), bin->getNU());
  const int j = cellNear(v, kElevationReach, bin->getVOrigin(), bin->getCellSizeV(), bin->getNV());
  if (i < 0 || i >= bin->getNU() || j < 0 || j >= bin->getNV()) return -DBL_MAX;
  const int cell = j * bin->getNU() + i;
  const int up = bin->getUpAxis();
  if (triangle) *triangle = -1;
  if (bin->getCount(cell) < 1) return -DBL_MAX;
  // The probe runs down through the cell's height range plus the reach: a cell from 2 to 5 is
  // probed from 5.01 to 1.99. A ceiling of 4 starts it at 4 instead, so ground above the ceiling
  // is not found.
  const double top = std::min(ceiling, bin->getCellMax(cell) + kElevationReach);
  const double bottom = bin->getCellMin(cell) - kElevationReach;
  // The negated comparison also returns for a ceiling that is not a number, which a plain top <
  // bottom would let through.
  if (!(top >= bottom)) return -DBL_MAX;
  double from[3], to[3];
  // u and v go to the two other axes in ascending order.
  const int a0 = up == 0 ? 1 : 0, a1 = up == 2 ? 1 : 2;
  from[a0] = to[a0] = u;
  from[a1] = to[a1] = v;
  from[up] = top;
  to[up] = bottom;
  const lsVec3 dir = {to[0] - from[0], to[1] - from[1], to[2] - from[2]};
  const double length = top - bottom;
  // The starting value lies beyond the segment's end at 1.0, so the final test fails unless a hit
  // has brought it down. It is carried through the loop, and each accepted triangle replaces the
  // hit and the normal stored before.
  double best = static_cast<double>(1.1f);
  int hit = -1;
  lsVec3 point{};
  const auto& edges = mMesh->getHalfEdges();
  const int* ids = bin->getList(cell);
  for (int k = 0; k < bin->getCount(cell); ++k) {
    const int t = ids[k];
    const auto& n = mMesh->getFaceNormals()[t];
    const lsVec3 nt = {n[0], n[1], n[2]};
    auto corner = [&](int c) { return *reinterpret_cast<const lsVec3*>(edges[3 * t + c].vertex->data()); };
    double distance;
    if (!IxTriangleLineSegment(corner(0), corner(1), corner(2), nt, from, to, dir, length, &best, &point, &distance))
      continue;
    hit = t;
    if (normal) std::copy(n.data(), n.data() + 3, normal);
  }
  if (triangle) *triangle = hit;
  return hit >= 0 && best <= 1.0 ? (&point.x)[up] : -DBL_MAX;
}

// The argument value has two roles: it is returned for a null point or a terrain not yet created,
// and otherwise it is the ceiling of the probe. A probe that finds no ground returns -DBL_MAX, not
// value.
double ZyTriangleMeshUVGrid::getElevation(const double* point, double* normal, int* triangle, double value) const {
  QEL_REFUSE_IN(kScope, !point, value, "Input is null.\n");
  const int up = mBin->getUpAxis();
  if (up == -1) {
    LogDebug("ZyTriangleMeshUVGrid::getElevation: terrain not created.");
    return value;
  }
  const int a0 = up == 0 ? 1 : 0, a1 = up == 2 ? 1 : 2;
  return getElevation(point[a0], point[a1], normal, triangle, value);
}

double ZyTriangleMeshUVGrid::getMinMaxElevation(double* min, double* max, double* lowest, double* highest) const {
  QEL_REFUSE_IN(kScope, !min || !max, -DBL_MAX, "Input is null.\n");
  QEL_REFUSE_IN(kScope, !lowest || !highest, -DBL_MAX, "Output is null.\n");
  *lowest = DBL_MAX;
  *highest = -DBL_MAX;
  const QelcTriangleList* list = getTriangleList();
  const ZyTriangleBin* bin = list ? binOf(list) : nullptr;
  if (!bin) return *highest;
  const int up = bin->getUpAxis();
  // The height is opened up completely so that only u and v select cells. This overwrites the up
  // component in the caller's own arrays. If no cell is reached, lowest stays above highest, which
  // tells the caller that nothing was found.
  min[up] = -DBL_MAX;
  max[up] = DBL_MAX;
  int i0, i1, j0, j1;
  if (!bin->cellRange(min, max, i0, i1, j0, j1)) return *highest;
  for (int j = j0; j <= j1; ++j)
    for (int i = i0; i <= i1; ++i) {
      const int cell = j * bin->getNU() + i;
      *lowest = std::min(*lowest, bin->getCellMin(cell));
      *highest = std::max(*highest, bin->getCellMax(cell));
    }
  return *highest;
}

double ZyTriangleMeshUVGrid::getMinMaxElevation(const double* point, double radius, double* lowest,
                                                double* highest) const {
  QEL_REFUSE_IN(kScope, !point, -DBL_MAX, "Input is null.\n");
  double min[3], max[3];
  // The radius gives a square around the point in u and v, not a circle. The up components set
  // here are replaced by the overload.
  for (int k = 0; k < 3; ++k) min[k] = point[k] - radius, max[k] = point[k] + radius;
  return getMinMaxElevation(min, max, lowest, highest);
}

bool ZyTriangleMeshUVGrid::getSurfaceNormal(int t, const double (&point)[3], double (&normal)[3],
                                            double hardEdgeCosine) const {
  QEL_REFUSE_IN(kScope, t < 0 || t >= static_cast<int>(mMesh->getTriangleCount()), false,
                "triangle %d is not in the mesh.\n", t);
  const auto& edges = mMesh->getHalfEdges();
  double corner[3][3];
  getVerticesNormal(t, corner[0], corner[1], corner[2]);
  // Corner k meets edges k and k + 2 (mod 3); a hard one makes the corner take the face normal.
  const Vec3& face = mMesh->getFaceNormals()[t];
  Vec3 n[3], p[3];
  for (int k = 0; k < 3; ++k) {
    const bool hard = edges[3 * t + k].cosine < hardEdgeCosine || edges[3 * t + (k + 2) % 3].cosine < hardEdgeCosine;
    n[k] = hard ? face : Vec3(corner[k][0], corner[k][1], corner[k][2]);
    p[k] = *edges[3 * t + k].vertex;
  }
  const Vec3 at(point[0], point[1], point[2]);
  // Barycentric weights from the sub-triangle areas.
  const double area2 = (p[0] - p[1]).cross(p[0] - p[2]).length();
  if (area2 == 0.0) return false;
  // Each weight is the area of the sub-triangle opposite its corner over the whole; the factor 2
  // cancels. For corners (0,0), (1,0), (0,1) and the point (0.25, 0.5), wb is 0.25, wc is 0.5 and
  // the first corner gets 0.25. Lengths carry no sign, so the point is expected to lie in the
  // triangle.
  const double wb = (p[0] - at).cross(p[0] - p[2]).length() / area2;
  const double wc = (p[0] - at).cross(p[0] - p[1]).length() / area2;
  Vec3 blended = n[0] * (1.0 - wb - wc) + n[1] * wb + n[2] * wc;
  blended.normalize();
  std::copy(blended.data(), blended.data() + 3, normal);
  return true;
}

void ZyTriangleMeshUVGrid::getTriangles(const ZyOBB& box, ZyArray<unsigned long>& out) const {
  const QelcTriangleList* list = getTriangleList();
  ZyTriangleBin* bin = list ? binOf(list) : nullptr;
  if (!bin) return;
  const ZyTransform& frame = box.transform;
  Vec3 axis[3], centre(frame(3, 0), frame(3, 1), frame(3, 2));
  double half[3];
  for (int k = 0; k < 3; ++k) {
    axis[k] = Vec3(frame(k, 0), frame(k, 1), frame(k, 2));
    half[k] = 0.5 * box.dims[k];
  }
  double lo[3], hi[3];
  for (int k = 0; k < 3; ++k) {
    // This is the half extent of the upright box around the turned one. Half sizes of 1 and 1
    // turned by 45 degrees about the third axis reach 0.707 + 0.707 = 1.414 along each of the
    // first two.
    const double reach = std::fabs(axis[0][k]) * half[0] + std::fabs(axis[1][k]) * half[1] +
                         std::fabs(axis[2][k]) * half[2];
    lo[k] = centre[k] - reach;
    hi[k] = centre[k] + reach;
  }
  ZyArray<int>& cells = cellScratch();
  const int sum = collectCells(*bin, lo, hi, cells);
  if (sum < 1) return;
  auto* buffer = static_cast<QelcUserTriangle*>(QelMemoryAPI->create(sizeof(QelcUserTriangle) * size_t(sum)));
  if (!buffer) {
    LogDebug("ZyTerrain::getTriangles: internal error: insufficient memory for triangle data.");
    return;
  }
  int n = 0;
  bin->triSearch(lo, hi, cells, buffer, n, 0);
  // The output is emptied only here, so the earlier returns leave the caller's array as it was.
  out.clear();
  out.reserve(n);
  const lsVec3 h = {half[0], half[1], half[2]};
  for (int k = 0; k < n; ++k) {
    lsVec3 local[3];
    for (int c = 0; c < 3; ++c) {
      const lsVec3& p = *buffer[k].vertices[c];
      // Corners are taken relative to the centre and projected onto the box axes. In that frame
      // the box is upright and centred at the origin, so the overlap test needs just its half
      // sizes.
      const Vec3 d(p.x - centre[0], p.y - centre[1], p.z - centre[2]);
      local[c] = {d.dot(axis[0]), d.dot(axis[1]), d.dot(axis[2])};
    }
    CxTriangleNE tri;
    QelcTriangleNEInit(&tri, &local[0], &local[1], &local[2]);
    QelcTriangleNEBuild(&tri);
    if (OverlapOBBTri(h, tri)) out.push_back(static_cast<unsigned long>(buffer[k].id));
  }
  QelMemoryAPI->destroy(buffer);
}

void ZyTriangleMeshUVGrid::intersectWithAABB(double* min, double* max, ZyArray<int>* out) const {
  QEL_REFUSE_IN(kScope, !min || !max, , "Input is null.\n");
  QEL_REFUSE_IN(kScope, !out, , "Output is null.\n");
  QEL_REFUSE_IN(kScope, !QelIsFinite3(min) || !QelIsFinite3(max), , "the box is not finite.\n");
  const QelcTriangleList* list = getTriangleList();
  if (!list) return;
  // A list of our own on slot 0 with a buffer of its own, released afterwards.
  QelcTriangleList scratch;
  QelcTriangleListInit(&scratch);
  // The copy has to bring along the user data, since the callback finds the bins through it. The
  // pair passed below is null, so this list is the one the callback works on.
  QelcTriangleListShallowCopy(&scratch, list);
  scratch.threadIndex = 0;
  lsVec3 lo = {min[0], min[1], min[2]}, hi = {max[0], max[1], max[2]};
  const int n = triBinTriListGeneratorAABBCB(nullptr, &lo, &hi, &scratch);
  // Ids are appended to whatever out already holds, unlike getTriangles, which empties its output
  // first. The records are read through scratch because the callback may have given it a new
  // buffer.
  for (int k = 0; k < n; ++k) out->push_back(static_cast<int>(scratch.triangles[k].id));
  QelMemoryAPI->destroy(scratch.triangles);
}

}  // namespace Zy
