// The level set: CSG tree, change stamps and generations, the per-thread triangle caches with
// their edge angles, the collision layer's triangle-list callbacks and the mass properties.
#include <Zy/ZyFrame>
#include <Zy/ZyLevelSet>
#include <ZyFoundation/ZyLog.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "CxMassProp.h"
#include "QelCheck.h"
#include "QelMemoryAPI.h"
#include "QelcTriangleList.h"
#include "lsVec3.h"

namespace Zy {

namespace {

constexpr const char* kScope = "ZyLevelSet";
// A cosine or sine lies within -1 to 1, so -2 cannot be mistaken for a computed angle. An edge
// that finds no partner triangle keeps this value.
constexpr float kNoAngle = -2.0f;
// Bits of a triangulation's pending field: angles still to be found between triangles of the same
// cell, and angles still to be found against neighbouring cells. They are separate because a
// neighbour visited for its geometry gets the first kind computed but not the second.
constexpr uint8_t kPendingInside = 1;
constexpr uint8_t kPendingAcross = 2;

using MicroCell = ZyHashGrid3D::MicroCell;
using Triangulation = ZyLevelSet::MicroCellTriangulation;
using CacheData = ZyLevelSet::TriangleCache::TriangleCacheData;
static_assert(sizeof(CacheData) == 12, "a cache record is three 32-bit words");

// ---- CSG operations ----

void union8(float* a, const float* b) {
  // Negative values are inside, so the smaller one wins: a point inside either operand stays
  // inside.
  for (int k = 0; k < 8; ++k) a[k] = std::min(a[k], b[k]);
}
void subtraction8(float* a, const float* b) {
  // Negating b turns its inside into outside. With a = -1 and b = -0.5 the point is inside both,
  // and max(-1, 0.5) = 0.5 puts it outside the result.
  for (int k = 0; k < 8; ++k) a[k] = std::max(a[k], -b[k]);
}
void intersection8(float* a, const float* b) {
  for (int k = 0; k < 8; ++k) a[k] = std::max(a[k], b[k]);
}
// The single-corner forms must stay in step with the eight-corner forms above, because
// setOperationType installs them in pairs.
float union1(float a, float b) { return std::min(a, b); }
float subtraction1(float a, float b) { return std::max(a, -b); }
float intersection1(float a, float b) { return std::max(a, b); }

// ---- Cube geometry of the triangulation records ----

// End corners (micro-cell corner ids) of each cube edge, the vertex made on it stored at its index.
constexpr uint8_t kEdgeCorners[12][2] = {{2, 3}, {3, 1}, {1, 0}, {0, 2}, {6, 7}, {7, 5},
                                         {5, 4}, {4, 6}, {2, 6}, {3, 7}, {1, 5}, {0, 4}};
// Faces: +x, -x, +y, -y, +z, -z; bit of face f is 1 << f.
constexpr int kFaceOffset[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
// XOR with this bit flips a corner id along the axis of the face, since bit 0 of the id is x, bit
// 1 is y and bit 2 is z.
constexpr uint8_t kFaceAxisBit[6] = {1, 1, 2, 2, 4, 4};

// Faces touched by corner k. Corner 5 (binary 101) has high x, low y and high z, which gives 1 | 8
// | 16 = 25.
constexpr uint8_t cornerFaceMask(int k) {
  return static_cast<uint8_t>(((k & 1) ? 1 : 2) | ((k & 2) ? 4 : 8) | ((k & 4) ? 16 : 32));
}
// An edge lies on the faces that both of its end corners share. Edge 0 joins corners 2 (mask 38)
// and 3 (mask 37), so its mask is 36: +y and -z.
constexpr uint8_t edgeFaceMask(int e) { return cornerFaceMask(kEdgeCorners[e][0]) & cornerFaceMask(kEdgeCorners[e][1]); }

// A vertexCorner of 8 means the vertex is not on a corner. A vertex on a corner touches three
// faces instead of the two of its edge, so the corner's mask is added.
uint8_t vertexFaceMask(const Triangulation& t, int v) {
  uint8_t mask = edgeFaceMask(v);
  if (t.vertexCorner[v] != 8) mask |= cornerFaceMask(t.vertexCorner[v]);
  return mask;
}

// The edge joining corners a and b (either order); 12 for none.
int edgeOfCorners(int a, int b) {
  for (int e = 0; e < 12; ++e)
    if ((kEdgeCorners[e][0] == a && kEdgeCorners[e][1] == b) || (kEdgeCorners[e][0] == b && kEdgeCorners[e][1] == a))
      return e;
  return 12;
}

// Vertex v of t as the neighbour across face f stores it; 255 for none.
uint8_t mapAcrossFace(const Triangulation& t, const Triangulation& nt, int v, int f) {
  // A shared point has the same position in both cells except along the face's axis, where high
  // becomes low. Through +x, corner 3 becomes corner 2, and edge 1 (corners 3 and 1) becomes the
  // edge of corners 2 and 0, which is edge 3.
  const uint8_t bit = kFaceAxisBit[f];
  if (t.vertexCorner[v] != 8) return nt.cornerVertex[t.vertexCorner[v] ^ bit];
  const int e = edgeOfCorners(kEdgeCorners[v][0] ^ bit, kEdgeCorners[v][1] ^ bit);
  return e < 12 ? static_cast<uint8_t>(e) : 255;
}

using V3 = ZyMath::Vector3T<double>;
V3 vec(const double* p) { return V3(p[0], p[1], p[2]); }
lsVec3 ls(const V3& v) { return lsVec3{v[0], v[1], v[2]}; }

// cos = nu·nw, sin = (nu × nw)·e, e the unit edge from a to b.
void edgeAngle(const double* nu, const double* nw, const double* a, const double* b, float& c, float& s) {
  // Needs unit normals. Exchanging the normals and reversing the edge flips the sine's sign twice,
  // so both triangles at an edge get the same pair. For normals (0,0,1) and (1,0,0) and an edge
  // along +y, the cosine is 0 and the sine is 1.
  const V3 u = vec(nu), w = vec(nw);
  V3 e = vec(b) - vec(a);
  const double len = e.length();
  // An edge of no length is left as the zero vector, which gives a sine of 0 instead of a division
  // by zero.
  if (len > 0.0) e = e * (1.0 / len);
  c = static_cast<float>(u.dot(w));
  s = static_cast<float>(u.cross(w).dot(e));
}

// The first triangle of nt with b at some position c and a at c + 1.
int findMate(const Triangulation& nt, uint8_t a, uint8_t b) {
  // Two consistently wound triangles run along their common edge in opposite directions, so an
  // edge a to b here has to appear as b to a in the mate. An endpoint that could not be mapped
  // (255) can have no mate.
  if (a == 255 || b == 255) return -1;
  for (int w = 0; w < nt.triangleCount; ++w)
    for (int c = 0; c < 3; ++c)
      if (nt.triangles[w][c] == b) {
        if (nt.triangles[w][(c + 1) % 3] == a) return w;
        // The triangle has b but not followed by a, so its remaining corners are skipped and the
        // next triangle is tried.
        break;
      }
  return -1;
}

// Returns a writable reference straight into the macro cell's storage, so an assignment through it
// does not pass through the grid.
uint32_t& stampOf(const MicroCell* cell, size_t stampId, uint32_t vertex) {
  return *reinterpret_cast<uint32_t*>(cell->macroCell->vertexData[stampId].element(cell->vertexIndex[vertex]));
}

// Clears every row up to the maximum, not just the rows in use, so angles left by an earlier and
// larger triangulation cannot show through.
void clearAngles(Triangulation& t) {
  for (int i = 0; i < ZyLevelSet::kMaxTriangleCountPerCell; ++i)
    for (int k = 0; k < 3; ++k) t.edgeCosines[i][k] = t.edgeSines[i][k] = kNoAngle;
}

// The user data is the level set itself, put there by _createTriangleList. The callbacks are
// static and reach their object this way.
ZyLevelSet* levelSetOf(const QelcTriangleList* list) {
  return list ? static_cast<ZyLevelSet*>(QelcTriangleListGetUserData(list)) : nullptr;
}

}  // namespace

const float ZyLevelSet::kMaxDistanceFieldValue = FLT_MAX;

// ---- CSG nodes ----

void ZyLevelSet::CSGGeometry::traverse(const MicroCell* cell, float* values) const {
  const ZyHashGrid3D::DataArray& a = cell->macroCell->vertexData[mDataId];
  for (int k = 0; k < 8; ++k) std::memcpy(&values[k], a.element(cell->vertexIndex[k]), sizeof(float));
}

float ZyLevelSet::CSGGeometry::traverse(const MicroCell* cell, uint32_t vertex) const {
  float v;
  std::memcpy(&v, cell->macroCell->vertexData[mDataId].element(cell->vertexIndex[vertex]), sizeof(float));
  return v;
}

ZyLevelSet::CSGBoolean::CSGBoolean(eBooleanOpType type) : CSGNode(kBoolean), mOperation(kBooleanUnion) {
  setOperationType(type);
}

// A node owns its children, so deleting the root frees the whole tree. This relies on setChild
// refusing a node that already has a parent; otherwise a shared node would be deleted twice.
ZyLevelSet::CSGBoolean::~CSGBoolean() {
  delete mChildren[0];
  delete mChildren[1];
}

void ZyLevelSet::CSGBoolean::setOperationType(eBooleanOpType type) {
  switch (type) {
    case kBooleanUnion:
      mOp8 = union8;
      mOp1 = union1;
      break;
    case kBooleanSubtraction:
      mOp8 = subtraction8;
      mOp1 = subtraction1;
      break;
    case kBooleanIntersection:
      mOp8 = intersection8;
      mOp1 = intersection1;
      break;
    default:
      // Evaluating a node without functions would crash: such a node combines by union.
      LogError("ZyLevelSet::CSGBoolean::CONSTRUCTOR: given operation type is invalid.\n");
      // The local type is corrected too, because it is stored in mOperation after the switch and
      // has to match the functions installed.
      type = kBooleanUnion;
      mOp8 = union8;
      mOp1 = union1;
      break;
  }
  mOperation = type;
}

void ZyLevelSet::CSGBoolean::traverse(const MicroCell* cell, float* values) const {
  // A missing child reads as the widest band (outside).
  float b[8];
  // With the maximum as default, a subtraction lacking its second child gives max(a, -FLT_MAX) =
  // a, so the first is unchanged. An intersection lacking either child is outside everywhere.
  for (int k = 0; k < 8; ++k) values[k] = b[k] = kMaxDistanceFieldValue;
  if (mChildren[0]) mChildren[0]->traverse(cell, values);
  if (mChildren[1]) mChildren[1]->traverse(cell, b);
  mOp8(values, b);
}

float ZyLevelSet::CSGBoolean::traverse(const MicroCell* cell, uint32_t vertex) const {
  const float a = mChildren[0] ? mChildren[0]->traverse(cell, vertex) : kMaxDistanceFieldValue;
  const float b = mChildren[1] ? mChildren[1]->traverse(cell, vertex) : kMaxDistanceFieldValue;
  return mOp1(a, b);
}

ZyLevelSet::CSGNode* ZyLevelSet::CSGBoolean::getChild(unsigned id) const {
  if (id >= 2) {
    ZY_ASSERT(id < 2, "ZyLevelSet::CSGBoolean::getChild: given id must be 0 or 1.\n");
    return nullptr;
  }
  return mChildren[id];
}

bool ZyLevelSet::CSGBoolean::setChild(unsigned id, CSGNode* node) {
  if (id >= 2) {
    ZY_ASSERT(id < 2, "ZyLevelSet::CSGBoolean::setChild: given id must be 0 or 1.\n");
    return false;
  }
  QEL_REFUSE_IN("ZyLevelSet::CSGBoolean", !node, false, "given child node is null.\n");
  bool ancestor = false;
  // Walks from this node up to the root. Accepting this node or one of its ancestors as a child
  // would close a loop, and both traverse and the destructor would then recurse without end.
  for (const CSGNode* up = this; up && !ancestor; up = up->mParent) ancestor = up == node;
  QEL_REFUSE_IN("ZyLevelSet::CSGBoolean", ancestor, false, "a node cannot be a child of itself or of its subtree.\n");
  // A node already held in either slot is refused, so one child cannot fill both slots or be moved
  // between them without removeChild.
  if (node->mParent == this) {
    LogDebug("CSGBoolean::setChild: given child node is already a child of this node.\n");
    return false;
  }
  if (node->mParent) {
    LogDebug("CSGBoolean::setChild: given child node must be removed from its parent first.\n");
    return false;
  }
  // The previous child is detached, not deleted. From here on the tree no longer owns it, and
  // whoever still holds its pointer has to free it or attach it elsewhere.
  removeChild(id);
  mChildren[id] = node;
  node->mParent = this;
  return true;
}

void ZyLevelSet::CSGBoolean::removeChild(unsigned id) {
  if (id >= 2) {
    ZY_ASSERT(id < 2, "ZyLevelSet::CSGBoolean::removeChild: given id must be 0 or 1.\n");
    return;
  }
  if (mChildren[id]) mChildren[id]->mParent = nullptr;
  mChildren[id] = nullptr;
}

// ---- Triangle cache ----

void ZyLevelSet::initTriangulation(MicroCellTriangulation& t) {
  std::memset(&t, 0, sizeof(t));
  clearAngles(t);
  t.pending = kPendingInside | kPendingAcross;
}

ZyLevelSet::TriangleCache::TriangleCache(ZyHashGrid3D* grid)
    : mPool(sizeof(MicroCellTriangulation), 1000, alignof(MicroCellTriangulation)) {
  // These reservations only avoid early regrowth; none of them is a limit.
  mTriangulations.reserve(1000);
  mFreeSlots.reserve(50);
  mQueryResult.reserve(1000);
  mCells.reserve(64);
  const TriangleCacheData init = {0, -1, 0};
  // Every cache adds a record array of its own to the grid, so one cell has a separate record for
  // each thread's cache. New records are not valid and hold no slot (-1).
  mRecordArrayId = grid->_createCellDataArray(sizeof(TriangleCacheData), &init, "");
}

ZyLevelSet::TriangleCache::~TriangleCache() {
  // mTriangulations lists each triangulation obtained from the pool, whether its slot is free or
  // in use, so this one loop returns them all.
  for (MicroCellTriangulation* t : mTriangulations) mPool.put(t);
}

ZyLevelSet::TriangleCache::TriangleCacheData* ZyLevelSet::TriangleCache::getTriangleCacheData(
    const MicroCell* cell) const {
  return reinterpret_cast<TriangleCacheData*>(cell->macroCell->cellData[mRecordArrayId].element(cell->cellIndex));
}

// Only looks at the top of the free list and does not remove it. A cell that turns out to be empty
// can simply leave the slot there, and the next call returns the same triangulation. Null means
// the pool gave no memory.
ZyLevelSet::MicroCellTriangulation* ZyLevelSet::TriangleCache::nextAvailableTriangulationPtr() {
  if (mFreeSlots.empty()) {
    MicroCellTriangulation* t = mPool.get<MicroCellTriangulation>();
    if (!t) return nullptr;
    initTriangulation(*t);
    mFreeSlots.push_back(static_cast<uint32_t>(mTriangulations.size()));
    mTriangulations.push_back(t);
  }
  return mTriangulations[mFreeSlots.back()];
}

void ZyLevelSet::TriangleCache::takeNextAvailableTriangulation(TriangleCacheData& d) {
  // Must follow nextAvailableTriangulationPtr with no other change to the free list in between,
  // because it claims whichever slot is now on top, and that has to be the one just filled.
  ZY_DEBUG_ASSERT(!mFreeSlots.empty(), "ZyLevelSet::TriangleCache: no free triangulation.\n");
  d.slot = static_cast<int32_t>(mFreeSlots.back());
  mFreeSlots.pop_back();
}

void ZyLevelSet::TriangleCache::releaseTriangulation(TriangleCacheData& d) {
  // A record without a slot is left alone, which lets callers release without checking and keeps a
  // slot from entering the free list twice.
  if (d.slot < 0) return;
  mFreeSlots.push_back(static_cast<uint32_t>(d.slot));
  d.slot = -1;
}

void ZyLevelSet::TriangleCache::forgetAll(ZyHashGrid3D* grid) {
  const TriangleCacheData init = {0, -1, 0};
  // The records must be reset along with the free list. A record that kept its slot would share a
  // triangulation with the next cell that takes that slot.
  for (ZyHashGrid3D::MacroCell* m : grid->getMacroCells()) m->cellData[mRecordArrayId].reset(sizeof(init), &init);
  mFreeSlots.clear();
  // Pushes the highest slot first so that slot 0 ends on top: three triangulations give 2, 1, 0.
  // Counting down inside the condition lets an unsigned index stop after 0.
  for (size_t s = mTriangulations.size(); s-- > 0;) mFreeSlots.push_back(static_cast<uint32_t>(s));
  mQueryResult.clear();
}

// ---- Construction ----

ZyLevelSet::ZyLevelSet() {
  for (int a = 0; a < 3; ++a) {
    // An inverted box, with minimum above maximum, stands for empty until setBoundingBox supplies
    // a real one.
    mBoxMin[a] = DBL_MAX;
    mBoxMax[a] = -DBL_MAX;
  }
}

ZyLevelSet::ZyLevelSet(const uint32_t* counts, double h, uint32_t poolSize, const Vec3& origin) : ZyLevelSet() {
  mChangedMacroCells = new ZySet<ZyCoord3D>();
  // One fifth of the spacing h: 0.1 for h = 0.5. The caches come last because each adds an array
  // to the grid and so needs it to exist.
  setMergeVertexEpsilon(0.2 * h);
  _createTriangleList();
  _createGrid(counts, h, poolSize, origin);
  _createTriangleCaches();
}

ZyLevelSet::~ZyLevelSet() {
  for (TriangleCache* c : mCaches) delete c;
  delete mGrid;
  delete mRoot;
  delete mChangedMacroCells;
}

void ZyLevelSet::_createTriangleList() {
  QelcTriangleList* list = QelcTriangleListCreate2(
      triangleListSphereGenerator, triangleListAABBGenerator, triangleListLineSegGenerator, 0.0, 0.0, 0.0);
  if (!list) {
    LogError("ZyLevelSet::_createTriangleList: out of memory.\n");
    return;
  }
  QelcTriangleListSetByIndexGenerator(list, triangleListByIndexGenerator);
  QelcTriangleListSetUserData(list, this);
  QelcTriangleListSetComputeMassPropertiesFunction(list, triangleListMassPropertiesFunction);
  _setQelcGeometry(&list->header);
}

void ZyLevelSet::_createGrid(const uint32_t* counts, double h, uint32_t poolSize, const Vec3& origin) {
  mGrid = new ZyHashGrid3D(origin, counts, h, poolSize);
}

void ZyLevelSet::_createTriangleCaches() {
  growTriangleCaches();
  // One stamp array serves all caches: a change to a vertex is recorded once, and each cache
  // compares its own record against it.
  mStampArrayId = mGrid->_createVertexDataArray(sizeof(uint32_t), nullptr, "");
}

void ZyLevelSet::growTriangleCaches() {
  if (!mGrid) return;
  // At least one cache is made, so index 0 is there as the fallback for thread numbers out of
  // range. The number of caches can grow but does not shrink.
  const size_t wanted = static_cast<size_t>(std::max(1, ZyFrame::instance()->getMaxThreadCount()));
  while (mCaches.size() < wanted) mCaches.push_back(new TriangleCache(mGrid));
}

QelcTriangleList* ZyLevelSet::getTriangleList() const {
  QelcGeometry* g = getQelcGeometry();
  // The cast back works only while header is the first member of QelcTriangleList, since
  // _createTriangleList stored the address of that member.
  return g ? reinterpret_cast<QelcTriangleList*>(g) : nullptr;
}

// ---- Tree and fields ----

namespace {

// Every leaf of the tree names a value array of the level set.
bool leavesAreValueArrays(const ZyLevelSet::CSGNode* node, const ZyLevelSet& levelSet) {
  if (const auto* leaf = dynamic_cast<const ZyLevelSet::CSGGeometry*>(node)) return levelSet.isValueArray(leaf->getDataId());
  if (const auto* boolean = dynamic_cast<const ZyLevelSet::CSGBoolean*>(node))
    return leavesAreValueArrays(boolean->getChild(0), levelSet) && leavesAreValueArrays(boolean->getChild(1), levelSet);
  return true;  // null, or a node of the caller's own kind
}

}  // namespace

void ZyLevelSet::setCSGTree(CSGNode* root) {
  // Setting the current root again must stop here; going on would delete the tree that is about to
  // be kept.
  if (root == mRoot) return;
  // The level set deletes its root, so a node that also belongs to a parent would be freed by
  // both. Both checks run before the old tree is deleted, so a refused root changes nothing.
  QEL_REFUSE_IN(kScope, root && root->getParent(), , "the root is a child of another node.\n");
  QEL_REFUSE_IN(kScope, !leavesAreValueArrays(root, *this), , "a leaf names no value array of the grid.\n");
  delete mRoot;
  mRoot = root;
}

// The stamp array has four-byte elements just like a float array, so the stride cannot tell them
// apart and it is excluded by its id.
bool ZyLevelSet::isValueArray(size_t dataId) const {
  return mGrid && dataId < mGrid->getVertexDataArrayCount() && dataId != mStampArrayId &&
         mGrid->getVertexDataStride(dataId) == sizeof(float);
}

ZyLevelSet::CSGGeometry* ZyLevelSet::createCSGGeometry() const {
  QEL_REFUSE_IN(kScope, !mGrid, nullptr, "the level set has no grid.\n");
  return new CSGGeometry(_createDistanceFieldDataImplementation(mGrid));
}

ZyLevelSet::CSGGeometry* ZyLevelSet::createCSGGeometry(ZyGeometry* geometry, const ZyTransform& transform) {
  const size_t id = generateDistanceField(geometry, transform);
  // SIZE_MAX is the failure value of generateDistanceField; no node is made for it.
  return id == SIZE_MAX ? nullptr : new CSGGeometry(id);
}

size_t ZyLevelSet::generateDistanceField(ZyGeometry* geometry, const ZyTransform& transform) {
  QEL_REFUSE_IN(kScope, !mGrid, SIZE_MAX, "the level set has no grid.\n");
  QEL_REFUSE_IN(kScope, !geometry || !geometry->getQelcGeometry(), SIZE_MAX, "geometry is null or has no record.\n");
  ZyMath::BoundingBoxT<double> box;
  geometry->getBoundingBox(reinterpret_cast<const double(*)[4]>(transform.data()), &box.min[0], &box.max[0]);
  // Checked before the array is created, so a refused geometry does not leave an unused array in
  // the grid.
  QEL_REFUSE_IN(kScope, box.isEmpty() || !mGrid->isWithinCellRange(box.min) || !mGrid->isWithinCellRange(box.max),
                SIZE_MAX, "the geometry's box is empty, unbounded or outside the grid's cell range.\n");
  const size_t id = _createDistanceFieldDataImplementation(mGrid);
  updateDistanceField(id, kBooleanReplace, geometry, transform, box);
  return id;
}

bool ZyLevelSet::updateDistanceField(size_t dataId, eBooleanOpType op, ZyGeometry* geometry,
                                     const ZyTransform& transform, const ZyMath::BoundingBoxT<double>& box) {
  QEL_REFUSE_IN(kScope, !mGrid, false, "the level set has no grid.\n");
  QEL_REFUSE_IN(kScope, !geometry || !geometry->getQelcGeometry(), false, "geometry is null or has no record.\n");
  QEL_REFUSE_IN(kScope, !isValueArray(dataId), false, "data id %zu is not a value array.\n", dataId);
  QEL_REFUSE_IN(kScope, box.isEmpty() || !mGrid->isWithinCellRange(box.min) || !mGrid->isWithinCellRange(box.max),
                false, "the box is empty, unbounded or outside the grid's cell range.\n");
  _updateDistanceFieldImplementation(dataId, op, geometry, transform, box);
  return true;
}

// ---- Settings ----

void ZyLevelSet::setIsoLevel(double level) {
  QEL_REFUSE_IN(kScope, !std::isfinite(level), , "iso level must be finite.\n");
  mIsoLevel = level;
  // Cached triangles were cut at the old level, so they have to stop counting as current.
  flushCache();
}

void ZyLevelSet::setMergeVertexEpsilon(double epsilon) {
  QEL_REFUSE_IN(kScope, !std::isfinite(epsilon), , "merge vertex epsilon must be finite.\n");
  mMergeVertexEpsilon = epsilon;
  flushCache();
}

void ZyLevelSet::setComputeMateAngles(bool on) {
  mComputeMateAngles = on;
  flushCache();
}

void ZyLevelSet::flushCache() {
  // A cached record counts as current only if its stamp is above mPreviousGeneration. Flushing at
  // generation 5 gives previous 5 and current 6: records stamped 5 or lower are stale, and those
  // rebuilt from now on carry 6. Nothing is freed, and each cell is rebuilt when it is next asked
  // for.
  mPreviousGeneration = mGeneration;
  ++mGeneration;
}

void ZyLevelSet::setBoundingBox(const Vec3& minimum, const Vec3& maximum) {
  // All three axes are checked before the first is stored, so a refused box leaves the old one
  // whole.
  for (int a = 0; a < 3; ++a)
    QEL_REFUSE_IN(kScope, !std::isfinite(minimum[a]) || !std::isfinite(maximum[a]) || minimum[a] > maximum[a], ,
                  "the box must be finite and not inverted.\n");
  for (int a = 0; a < 3; ++a) {
    mBoxMin[a] = minimum[a];
    mBoxMax[a] = maximum[a];
  }
  // The triangle list has its own copy of the bounds to set, and the owners are told after both
  // agree.
  if (QelcTriangleList* list = getTriangleList()) QelcTriangleListSetBB(list, mBoxMin, mBoxMax);
  updateOwners();
}

void ZyLevelSet::getBoundingBox(Vec3& minimum, Vec3& maximum) const {
  minimum = Vec3(mBoxMin[0], mBoxMin[1], mBoxMin[2]);
  maximum = Vec3(mBoxMax[0], mBoxMax[1], mBoxMax[2]);
}

// ---- Changes ----

void ZyLevelSet::notifyDeformation(const MicroCell* cell, MicroCell::eVertexID vertex) {
  // Call this after changing a value at a corner. It marks the cells around the vertex as stale;
  // the generation moves on only in update, so many changes can share one step.
  QEL_REFUSE_IN(kScope, !ownCell(cell), ,
                "micro cell is null or not of this level set's grid.\n");
  QEL_REFUSE_IN(kScope, vertex > MicroCell::kVertex111, , "vertex id %u is not a corner.\n",
                static_cast<unsigned>(vertex));
  for (DeformationLog* log : mDeformationLogs) log->entries.insert(DeformationData{cell, vertex});
  mDeformed = true;
  // Records need a stamp above the vertex's. A change at generation 7 makes records stamped 7
  // stale; after update the generation is 8 and rebuilt records pass. A record rebuilt before
  // update still carries 7, so it is rebuilt again at the next query.
  stampOf(cell, mStampArrayId, vertex) = mGeneration;
  const ZyHashGrid3D::SurfaceEntry& entry = cell->macroCell->surfaceTable[cell->vertexIndex[vertex]];
  // The stamp was written directly into storage, so the grid is told about it here when the vertex
  // has a surface entry.
  if (entry.cell) mGrid->_notifyWriteAccess(entry.cell, entry.corner, mStampArrayId);
  mChangedMacroCells->insert(cell->macroCell->coordinate);
  // A vertex at a macro cell's corner can belong to eight macro cells: the cell's own and up to
  // seven others. All of them are recorded as changed, and the set drops repeats.
  ZyHashGrid3D::MacroCell* adjacent[7];
  uint32_t count = 0;
  mGrid->getAdjacentMacroCells(cell, vertex, adjacent, count);
  for (uint32_t k = 0; k < count; ++k) mChangedMacroCells->insert(adjacent[k]->coordinate);
  _invalidateMassProperties();
}

void ZyLevelSet::update() {
  // The frame's pool may have grown since the caches were made.
  growTriangleCaches();
  if (!mDeformed) return;
  // mPreviousGeneration stays as it is, unlike in flushCache, so cells whose corners did not
  // change keep their cached triangles.
  ++mGeneration;
  mDeformed = false;
  // The list holds the macro cells of the latest update that had changes; an update without any
  // returns earlier and leaves it in place.
  mModifiedMacroCells.clear();
  for (const ZyCoord3D& c : *mChangedMacroCells) mModifiedMacroCells.push_back(c);
  mChangedMacroCells->clear();
}

bool ZyLevelSet::addDeformationLog(DeformationLog* log) {
  QEL_REFUSE_IN(kScope, !log, false, "log is null.\n");
  for (DeformationLog* l : mDeformationLogs) QEL_REFUSE_IN(kScope, l == log, false, "log is already registered.\n");
  mDeformationLogs.push_back(log);
  return true;
}

bool ZyLevelSet::removeDeformationLog(DeformationLog* log) {
  // Iterates by reference because erase takes the address of the element inside the array. The
  // function returns at once, since erasing disturbs the loop.
  for (DeformationLog*& l : mDeformationLogs)
    if (l == log) {
      mDeformationLogs.erase(&l);
      return true;
    }
  return false;
}

// ---- State ----

void ZyLevelSet::saveState() {
  QEL_REFUSE_IN(kScope, !mGrid, , "the level set has no grid.\n");
  mGrid->saveState();
}

void ZyLevelSet::restoreState() {
  QEL_REFUSE_IN(kScope, !mGrid, , "the level set has no grid.\n");
  mGrid->restoreState();
  for (DeformationLog* log : mDeformationLogs) {
    // Entries logged before the restore no longer describe the grid's contents, so they are
    // dropped and the reset flag tells the log's reader so.
    log->entries.clear();
    log->reset = true;
  }
  // The restored cache records may name triangulations handed to other cells since the save:
  // start every cache afresh, and flush so nothing restored counts as current.
  for (TriangleCache* c : mCaches) c->forgetAll(mGrid);
  flushCache();
  _invalidateMassProperties();
}

// ---- Triangles ----

ZyLevelSet::MicroCellTriangulation* ZyLevelSet::triangulateIntoCache(const MicroCell* cell, size_t thread,
                                                                     bool across) {
  // The checked entry to triangulateCell, which itself has only a debug assertion for these
  // conditions.
  QEL_REFUSE_IN(kScope, !ownCell(cell) || mCaches.empty(), nullptr,
                "micro cell is null or not of this level set's grid.\n");
  if (thread >= mCaches.size()) {
    LogDebug("ZyLevelSet::triangulateIntoCache: thread index %zu has no triangle cache; cache 0 is used.\n", thread);
    thread = 0;
  }
  return triangulateCell(cell, thread, across);
}

// Returns the cell's triangles, rebuilding them only if stale, then adds the angles asked for.
// Null means that the cell has no surface or that memory ran out. The result belongs to the cache
// and may be overwritten when the cell is triangulated again.
ZyLevelSet::MicroCellTriangulation* ZyLevelSet::triangulateCell(const MicroCell* cell, size_t thread, bool across) {
  ZY_DEBUG_ASSERT(cell && thread < mCaches.size(), "ZyLevelSet::triangulateCell: bad cell or thread.\n");
  TriangleCache& c = *mCaches[thread];
  CacheData& r = *c.getTriangleCacheData(cell);
  MicroCellTriangulation* tri = nullptr;
  bool fresh = true;
  if (r.valid) {
    tri = c.retrieveCachedTriangulation(r);
    uint32_t s = 0;
    // The newest change among the eight corners decides, since any one of them can move the
    // surface inside the cell.
    for (uint32_t v = 0; v < 8; ++v) s = std::max(s, stampOf(cell, mStampArrayId, v));
    // The record must be newer than the last corner change and newer than the last flush. With a
    // newest corner stamp of 7 and a previous generation of 5, a record stamped 8 passes and one
    // stamped 7 does not.
    if (r.stamp > s && r.stamp > mPreviousGeneration) {
      // An empty cell is remembered as a valid record without a slot, so it is answered here
      // without triangulating again. Otherwise a current record goes on only to have missing
      // angles filled in.
      if (!mComputeMateAngles || !tri || tri->pending == 0) return tri;
      fresh = false;
    } else {
      // A cell that has a slot is rebuilt in place, in the same triangulation. One that was empty
      // borrows the top free one and claims it only if triangles come out.
      const bool hadSlot = r.slot >= 0;
      if (!hadSlot) tri = c.nextAvailableTriangulationPtr();
      if (!tri) return nullptr;
      _triangulateImplementation(cell, mIsoLevel, mMergeVertexEpsilon, mRoot, tri);
      ++c.mMade;
      r.valid = 1;
      r.stamp = mGeneration;
      if (tri->triangleCount == 0) {
        // Gives back the slot of a cell that used to have a surface. For one that had none this
        // does nothing, and the borrowed triangulation is still on the free list.
        c.releaseTriangulation(r);
        return nullptr;
      }
      if (!hadSlot) c.takeNextAvailableTriangulation(r);
      clearAngles(*tri);
    }
  } else {
    tri = c.nextAvailableTriangulationPtr();
    if (!tri) return nullptr;
    _triangulateImplementation(cell, mIsoLevel, mMergeVertexEpsilon, mRoot, tri);
    ++c.mMade;
    r.valid = 1;
    r.stamp = mGeneration;
    if (tri->triangleCount == 0) return nullptr;  // the record stays free for the next cell
    c.takeNextAvailableTriangulation(r);
    clearAngles(*tri);
  }
  if (fresh) {
    // New triangles have new normals, so both kinds of angle are due again. With angles switched
    // off the bits stay set.
    tri->pending = kPendingInside | kPendingAcross;
    if (!mComputeMateAngles) return tri;
  }
  if (tri->pending & kPendingInside) {
    tri->pending &= static_cast<uint8_t>(~kPendingInside);
    computeAnglesInside(*tri);
  }
  // Callers that pass false, such as computeAnglesAcross for its neighbours, stop here. That keeps
  // the work from spreading from neighbour to neighbour, and the bit stays set for a later query
  // of this cell itself.
  if (!across) return tri;
  if (tri->pending & kPendingAcross) {
    tri->pending &= static_cast<uint8_t>(~kPendingAcross);
    computeAnglesAcross(cell, thread, *tri);
  }
  return tri;
}

void ZyLevelSet::computeAnglesInside(MicroCellTriangulation& t) const {
  // Tests each pair of triangles once and looks for an edge they run along in opposite directions.
  // Pairs that share one vertex or none are skipped.
  for (int i = 0; i < t.triangleCount; ++i)
    for (int j = i + 1; j < t.triangleCount; ++j) {
      const uint8_t* ti = t.triangles[i];
      const uint8_t* tj = t.triangles[j];
      int p = -1, q = -1;
      for (int pp = 0; pp < 3 && p < 0; ++pp)
        for (int qq = 0; qq < 2; ++qq)
          if (ti[pp] == tj[qq]) {
            p = pp;
            q = qq;
            break;
          }
      if (p < 0) continue;
      int si, sj;
      // An edge is named by the position of its first vertex. For ti = (4, 7, 9) and tj = (7, 4,
      // 2), vertex 4 gives p = 0 and q = 1, and ti[1] = tj[0] = 7. So si = 0 (4 to 7) and sj = 0
      // (7 to 4).
      if (ti[(p + 1) % 3] == tj[(q + 2) % 3]) {
        si = p;
        sj = (q + 2) % 3;
      } else if (ti[(p + 2) % 3] == tj[(q + 1) % 3]) {
        si = (p + 2) % 3;
        sj = q;
      } else {
        continue;
      }
      float c, s;
      edgeAngle(t.normals[i], t.normals[j], t.vertices[ti[si]], t.vertices[ti[(si + 1) % 3]], c, s);
      // One pair of values serves both triangles, because the result does not depend on which side
      // the edge is seen from.
      t.edgeCosines[i][si] = t.edgeCosines[j][sj] = c;
      t.edgeSines[i][si] = t.edgeSines[j][sj] = s;
    }
}

void ZyLevelSet::computeAnglesAcross(const MicroCell* cell, size_t thread, MicroCellTriangulation& t) {
  const ZyHashGrid3D::MicroCellIterator it(cell);
  for (int u = 0; u < t.triangleCount; ++u)
    for (int k = 0; k < 3; ++k) {
      const uint8_t a = t.triangles[u][k];
      const uint8_t b = t.triangles[u][(k + 1) % 3];
      // An edge can continue in a neighbour only if both its ends lie on a common face of the
      // cube. No common face means that the edge runs through the interior, which
      // computeAnglesInside covers.
      const uint8_t faces = vertexFaceMask(t, a) & vertexFaceMask(t, b);
      if (!faces) continue;
      int f1 = -1, f2 = -1;
      // One common face means one possible neighbour. Two mean that the edge runs along an edge of
      // the cube, where three other cells meet.
      for (int f = 0; f < 6; ++f)
        if (faces & (1 << f)) (f1 < 0 ? f1 : f2) = f;
      int offsets[3][3];
      int tries = 0;
      if (f2 < 0) {
        std::memcpy(offsets[0], kFaceOffset[f1], sizeof(offsets[0]));
        tries = 1;
      } else {
        for (int x = 0; x < 3; ++x) {
          // The diagonal cell is tried first, then the two beside the faces. For +x and +z the
          // offsets are (1,0,1), (1,0,0) and (0,0,1).
          offsets[0][x] = kFaceOffset[f1][x] + kFaceOffset[f2][x];
          offsets[1][x] = kFaceOffset[f1][x];
          offsets[2][x] = kFaceOffset[f2][x];
        }
        tries = 3;
      }
      for (int o = 0; o < tries; ++o) {
        const MicroCell* n = it.get(offsets[o][0], offsets[o][1], offsets[o][2]);
        if (!n) continue;
        // Passing false keeps the neighbour from visiting its own neighbours in turn. The call may
        // take slots and lengthen the cache's list, but that list holds pointers, so t is not
        // moved.
        const MicroCellTriangulation* nt = triangulateCell(n, thread, false);
        if (!nt || nt->triangleCount == 0) continue;
        uint8_t ma, mb;
        if (f2 < 0) {
          ma = mapAcrossFace(t, *nt, a, f1);
          mb = mapAcrossFace(t, *nt, b, f1);
        } else {
          // Both vertices lie on corners here.
          if (t.vertexCorner[a] == 8 || t.vertexCorner[b] == 8) break;
          int flip = 0;
          // Each axis on which the neighbour is offset swaps high and low, whatever the sign.
          // Offset (1,0,1) gives flip 5, so corner 5 here is corner 0 of that cell.
          for (int x = 0; x < 3; ++x)
            if (offsets[o][x]) flip |= 1 << x;
          ma = nt->cornerVertex[t.vertexCorner[a] ^ flip];
          mb = nt->cornerVertex[t.vertexCorner[b] ^ flip];
        }
        const int w = findMate(*nt, ma, mb);
        // This neighbour has no triangle on the edge, so the next offset is tried; if none has
        // one, the angle is left untouched.
        if (w < 0) continue;
        // Only this cell's side is written. The neighbour finds its own angles when it is queried
        // with across set.
        edgeAngle(t.normals[u], nt->normals[w], t.vertices[a], t.vertices[b], t.edgeCosines[u][k], t.edgeSines[u][k]);
        break;
      }
    }
}

// ---- Collision layer callbacks ----

int ZyLevelSet::triangleListSphereGenerator(QelcModelPair* pair, const lsVec3* centre, QelcTriangleList* list,
                                            double radius) {
  QEL_REFUSE_IF(!centre, 0, "centre is null.\n");
  // Uses the cube around the sphere, so triangles outside the sphere near the cube's corners can
  // be returned too. The corners are local copies because the box generator changes the ones it is
  // given.
  lsVec3 lo{centre->x - radius, centre->y - radius, centre->z - radius};
  lsVec3 hi{centre->x + radius, centre->y + radius, centre->z + radius};
  return triangleListAABBGenerator(pair, &lo, &hi, list);
}

int ZyLevelSet::triangleListAABBGenerator(QelcModelPair*, lsVec3* min, lsVec3* max, QelcTriangleList* list) {
  ZY_ASSERT(list, "triangleListAABBGenerator: output trianglelist cannot be 0.\n");
  if (!list || !min || !max) return 0;
  ZyLevelSet* self = levelSetOf(list);
  if (!self || !self->mGrid || self->mCaches.empty()) return 0;
  const double eps = self->mMergeVertexEpsilon;
  // Widens the box in the caller's own variables: with an epsilon of 0.1, a minimum of 1.0 comes
  // back as 0.9.
  min->x -= eps;
  min->y -= eps;
  min->z -= eps;
  max->x += eps;
  max->y += eps;
  max->z += eps;
  size_t thread = list->threadIndex < 0 ? 0 : static_cast<size_t>(list->threadIndex);
  if (thread >= self->mCaches.size()) {
    LogDebug("ZyLevelSet::triangleListAABBGenerator: thread index %d has no triangle cache; cache 0 is used.\n",
             list->threadIndex);
    thread = 0;
  }
  TriangleCache& c = *self->mCaches[thread];
  // The scratch arrays belong to the thread's cache and are reused, so the previous query's result
  // is gone from here on.
  c.mQueryResult.clear();
  const Vec3 lo(min->x, min->y, min->z), hi(max->x, max->y, max->z);
  // Works in two passes: first triangulate and count, then write. The buffer is thus enlarged at
  // most once, before any entry is filled.
  size_t total = 0;
  self->mGrid->forEachMacroCell(lo, hi, [&](ZyHashGrid3D::MacroCell* m) {
    c.mCells.clear();
    m->getMicroCells(lo, hi, c.mCells);
    for (MicroCell* cell : c.mCells) {
      MicroCellTriangulation* tri = self->triangulateCell(cell, thread, true);
      if (tri && tri->triangleCount) {
        c.mQueryResult.push_back(tri);
        total += tri->triangleCount;
      }
    }
  });
  if (total > list->capacity) {
    // A fifth more than needed leaves room for later growth: 100 triangles reserve 120. Truncation
    // cannot drop below the total, as 3 gives 3.6 and then 3.
    const uint32_t capacity = static_cast<uint32_t>(static_cast<double>(total) * 1.2);
    void* buffer = QelMemoryAPI_resize(list->triangles, sizeof(QelcUserTriangle) * capacity);
    if (!buffer) {
      LogDebug("ZyLevelSet::triangleListAABBGenerator: out of memory.\n");
      // The list is not updated on failure, so the count it already had is what gets reported.
      return static_cast<int>(list->count);
    }
    QelcTriangleListSetList(list, static_cast<QelcUserTriangle*>(buffer), 0, capacity);
  }
  QelcUserTriangle* out = list->triangles;
  for (MicroCellTriangulation* tri : c.mQueryResult)
    for (int i = 0; i < tri->triangleCount; ++i, ++out) {
      for (int k = 0; k < 3; ++k) {
        // Entries point into the cached triangulations and copy nothing, so they hold only until
        // those cells are rebuilt or the cache is forgotten. The cast needs lsVec3 to be laid out
        // as three doubles.
        out->vertices[k] = reinterpret_cast<lsVec3*>(tri->vertices[tri->triangles[i][k]]);
        out->edgeCosines[k] = &tri->edgeCosines[i][k];
        out->edgeSines[k] = &tri->edgeSines[i][k];
      }
      out->normal = tri->normals[i];
      out->id = -1;
    }
  // The count is set after all entries are written; it also covers an empty result, where it
  // becomes 0.
  list->count = static_cast<uint32_t>(total);
  return static_cast<int>(total);
}

int ZyLevelSet::triangleListLineSegGenerator(QelcModelPair*, const lsVec3*, const lsVec3*, QelcTriangleList*) {
  LogDebug("ZyLevelSet::triangleListLineSegGenerator: not implemented.\n");
  return 0;
}

int ZyLevelSet::triangleListByIndexGenerator(QelcModelPair*, int, const int64_t*, QelcTriangleList*) {
  LogDebug("ZyLevelSet::triangleListByIndexGenerator: not implemented.\n");
  return 0;
}

void ZyLevelSet::triangleListMassPropertiesFunction(double* centre, double (*inertia)[3], double* volume,
                                                    const QelcTriangleList* list) {
  const ZyLevelSet* self = levelSetOf(list);
  QEL_REFUSE_IF(!self || !centre || !inertia || !volume, , "list, its level set and the outputs must not be null.\n");
  // The list's callback wants a plain array of doubles, so the centre goes through a local vector.
  Vec3 com;
  self->computeMassProperties(&com, inertia, volume);
  for (int a = 0; a < 3; ++a) centre[a] = com[a];
}

// ---- Mass properties ----

void ZyLevelSet::computeMassProperties(Vec3* com, double (*inertia)[3], double* volume) const {
  QEL_REFUSE_IN(kScope, !com || !inertia || !volume, , "outputs must not be null.\n");
  *com = Vec3();
  // Outputs are zeroed before the first early return, so a level set without grid, tree or surface
  // reports zeros rather than leaving the caller's old values.
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k) inertia[r][k] = 0.0;
  *volume = 0.0;
  if (!mGrid || !mRoot) return;
  ZyArray<V3> corners;
  corners.reserve(3000);
  V3 sum, normalSum;
  double area = 0.0;
  // Uses its own triangulation instead of a thread's cache, so this method leaves cached records
  // alone. The price is that every micro cell of the grid is triangulated on each call.
  MicroCellTriangulation scratch;
  for (ZyHashGrid3D::MacroCell* m : mGrid->getMacroCells())
    for (const MicroCell& cell : m->microCells) {
      initTriangulation(scratch);
      _triangulateImplementation(&cell, mIsoLevel, mMergeVertexEpsilon, mRoot, &scratch);
      for (int i = 0; i < scratch.triangleCount; ++i) {
        V3 p[3];
        for (int k = 0; k < 3; ++k) {
          p[k] = vec(scratch.vertices[scratch.triangles[i][k]]);
          sum += p[k];
          corners.push_back(p[k]);
        }
        // (|n|/2)·n/|n| is n/2.
        const V3 n = (p[1] - p[0]).cross(p[2] - p[1]);
        area += 0.5 * n.length();
        // Half the cross product is the triangle's area vector. Over a closed surface these
        // vectors cancel, which is what the check after the loop relies on.
        normalSum += n * 0.5;
      }
    }
  // No surface: nothing to measure (and no 0/0).
  if (corners.empty() || !(area > 0.0)) return;
  // The mean of all triangle corners, so a vertex counts once for each triangle using it. It is
  // only a nearby origin for the tetrahedra, not the centre of mass.
  const V3 centroid = sum * (1.0 / static_cast<double>(corners.size()));
  // Dividing by the area makes the limit independent of the mesh's size. An open mesh is only
  // reported, and the calculation goes on.
  if ((normalSum * (1.0 / area)).length() > 1e-7)
    LogDebug("ZyLevelSet::computeMassProperties: mesh volume seems not to be closed. Mass properties might be "
             "inaccurate.\n");
  const size_t count = corners.size() / 3;
  ZY_ASSERT(corners.size() >= 3 * count, "ZyLevelSet::computeMassProperties: internal error.\n");
  ZyArray<CxMassProp> parts;
  parts.resize(count);
  // Each triangle contributes one part, with its corners taken relative to the centroid; together
  // the parts make up the body.
  for (size_t t = 0; t < count; ++t)
    TetraMassProp(parts[t], ls(corners[3 * t] - centroid), ls(corners[3 * t + 1] - centroid),
                  ls(corners[3 * t + 2] - centroid));
  CxMassProp total;
  // The combined centroid is relative to the shifted origin, so the shift is added back below to
  // return to the level set's coordinates.
  buildInertiaTensor(parts.data(), static_cast<int>(count), total);
  *com = centroid + vec(total.centroid);
  // The mass is handed out as the volume, which means the inertia is that of a body of density
  // one; a caller with another density has to scale it.
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k) inertia[r][k] = total.inertia[r][k];
  *volume = total.mass;
}

}  // namespace Zy
