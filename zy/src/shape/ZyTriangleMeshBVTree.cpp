// The BV-tree triangle-mesh shape: the mesh data and the collision layer's mesh it links in place.
#include <Zy/ZyTriangleMeshBVTree>
#include <ZyFoundation/ZyLog.h>

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "CxTriangleMesh.h"
#include "QelCheck.h"
#include "QelcTriangleMesh.h"

namespace Zy {

namespace {

constexpr const char* kScope = "ZyTriangleMesh";

using HalfEdge = ZyTriangleMeshData::HalfEdge;
using Vec3 = ZyTriangleMeshData::Vec3;

// The collision layer reads the half-edges as its corner records and the face normals as three
// doubles per triangle, in place.
static_assert(sizeof(HalfEdge) == sizeof(CxTriangleMeshCorner), "half-edge and corner strides differ");
// build() hands the normals over as double(*)[3], which works only while a Vec3 has no padding and
// no further member.
static_assert(sizeof(Vec3) == 3 * sizeof(double), "face normals are read as three doubles");

// The range 0 to 3 covers each combination of two flag bits, so 4 or -1 is turned down.
bool isOption(int options) { return options >= 0 && options <= 3; }

// A neighbour index as the shape reports it: -1 for none.
int neighbour(uint32_t triangle) { return triangle == ZyTriangleMeshData::kNone ? -1 : static_cast<int>(triangle); }

// This is a cast and not a copy: p must point at three consecutive doubles, and they stay in the
// caller's memory.
Vec3* asVertex(double* p) { return reinterpret_cast<Vec3*>(p); }

}  // namespace

// A negative count is reported and then handled as 0, so the object is still set up. The collision
// mesh gets a capacity of at least 1 even when no triangles are expected.
ZyTriangleMeshBVTree::ZyTriangleMeshBVTree(int triangleCount, Options options) : mMeshData(new ZyTriangleMeshData()) {
  if (triangleCount < 0) {
    QelRefuseIn(kScope, "ZyTriangleMesh", "triangle count %d is negative.\n", triangleCount);
    triangleCount = 0;
  }
  createMesh(std::max(triangleCount, 1), options);
  if (triangleCount >= 1) mMeshData->reserveTriangles(static_cast<unsigned>(triangleCount));
}

ZyTriangleMeshBVTree::ZyTriangleMeshBVTree(const char* path, double scale, bool merge, double mergeTolerance,
                                           bool flip, Options options, int obbSubtreeHeight, ZyTriangleFilter* filter)
    : mMeshData(new ZyTriangleMeshData()) {
  loadFromFile(path, scale, merge, mergeTolerance, flip, options, filter);
  // A refused call made no mesh: the shape still has one, empty.
  if (!getQelcGeometry()) createMesh(1, options);
  // The height is kept on the collision mesh, so it has to follow loadFromFile, which replaces
  // that mesh, and come before the build.
  setOBBSubtreeHeight(obbSubtreeHeight);
  build();
}

// The mesh data goes first: the base then destroys the collision layer's mesh, which only linked
// its arrays.
ZyTriangleMeshBVTree::~ZyTriangleMeshBVTree() { delete mMeshData; }

// Replaces the collision mesh and leaves the mesh data alone. Settings made on the old collision
// mesh, such as the subtree height or the culling thresholds, are not carried over.
void ZyTriangleMeshBVTree::createMesh(int capacity, Options options) {
  if (!isOption(options)) {
    QelRefuseIn(kScope, "createMesh", "options %d are not a combination of the option flags.\n", int(options));
    options = kDefault;
  }
  mOptions = options;
  const int flags = options;
  // The old mesh has to go before its pointer is overwritten, or it would leak.
  QelcGeometryDestroy(getQelcGeometry());
  _setQelcGeometry(QelcTriangleMeshCreateWithOptions(capacity, &flags));
  _invalidateMassProperties();
}

// No copy is made: deformable or not, the caller gets this same object, so a change made through
// the clone shows in the original.
ZyGeometry* ZyTriangleMeshBVTree::clone() const {
  if (mOptions & kDeformable)
    LogDebug("ZyTriangleMesh::clone(): cloning of a deformable ZyTriangleMesh is not implemented, it will be shared.\n");
  return const_cast<ZyTriangleMeshBVTree*>(this);
}

// The built state is asked of the collision mesh and not stored here; a shape without one counts
// as not built.
bool ZyTriangleMeshBVTree::isBuilt() const {
  QelcGeometry* mesh = getQelcGeometry();
  return mesh && QelcTriangleMeshIsBuilt(mesh);
}

// A second call returns at once, so the arrays are not rebuilt under a collision mesh that already
// reads them. With no triangles nothing is built, and the result is false with a debug message.
bool ZyTriangleMeshBVTree::build() {
  if (isBuilt()) return true;
  QelcGeometry* mesh = getQelcGeometry();
  if (mesh) {
    // Connectivity comes before linking: the collision mesh reads the half-edges in place, so the
    // arrays must be complete and must not move afterwards.
    mMeshData->buildHalfEdges();
    const int count = static_cast<int>(mMeshData->getTriangleCount());
    auto& halfEdges = const_cast<ZyArray<HalfEdge>&>(mMeshData->getHalfEdges());
    auto& normals = const_cast<ZyArray<Vec3>&>(mMeshData->getFaceNormals());
    QelcTriangleMeshLinkData(mesh, halfEdges.data(), reinterpret_cast<double(*)[3]>(normals.data()), count);
    if (count > 0) QelcTriangleMeshBuild(mesh);
    _invalidateMassProperties();
  }
  // The state is asked for again, so a build that the collision layer gave up on comes back as
  // false.
  if (!isBuilt()) LogDebug("ZyTriangleMesh::build: Can't build the mesh.\n");
  return isBuilt();
}

bool ZyTriangleMeshBVTree::loadFromFile(const char* path, double scale, bool merge, double mergeTolerance, bool flip,
                                        Options options, ZyTriangleFilter* filter) {
  QEL_REFUSE_IN(kScope, !path, false, "path is null.\n");
  // Loading ends by replacing the collision mesh, so it is refused once that mesh is built or a
  // model uses the shape. Existing triangles are refused too, so a file is not mixed with them.
  QEL_REFUSE_IN(kScope, isBuilt() || getModelUserCount() > 0 || mMeshData->getTriangleCount() > 0, false,
                "the mesh already holds triangles.\n");
  // A tolerance of -1.0 stands for no merging: the vertex search finds nothing for it, not even an
  // equal point.
  const bool loaded = mMeshData->loadFromFile(path, scale, nullptr, merge ? mergeTolerance : -1.0, flip, filter);
  // This runs even when loading failed, so the shape has a collision mesh either way, sized to the
  // triangles read.
  createMesh(static_cast<int>(std::max<size_t>(mMeshData->getTriangleCount(), 1)), options);
  return loaded;
}

bool ZyTriangleMeshBVTree::saveToFile(const char* path, bool, double) const {
  QEL_REFUSE_IN(kScope, !path, false, "path is null.\n");
  return mMeshData->saveToFile(path, 0.0);
}

// True, with the debug message under the function's name, for a null corner or a tolerance that
// is not finite.
bool ZyTriangleMeshBVTree::refuseCorners(const char* function, const double* a, const double* b, const double* c,
                                         double tol) {
  // QelRefuseIn returns false after reporting, so the negation gives the true that means refused.
  if (!a || !b || !c) return !QelRefuseIn(kScope, function, "a corner is null.\n");
  if (!std::isfinite(tol)) return !QelRefuseIn(kScope, function, "merge tolerance %g is not finite.\n", tol);
  return false;
}

// The mesh keeps the caller's pointers, so the doubles must outlive it. False also comes back for
// a triangle dropped because its area is under the threshold.
bool ZyTriangleMeshBVTree::addByPointer(const char* function, double* a, double* b, double* c, double tol) {
  if (refuseCorners(function, a, b, c, tol)) return false;
  return mMeshData->addTriangle(asVertex(a), asVertex(b), asVertex(c), tol) != ZyTriangleMeshData::kNone;
}

// The coordinates are copied, so the caller's arrays may go after the call. A mesh begun with
// copied corners refuses corners by pointer and the reverse, so the two kinds of add call cannot
// be mixed.
bool ZyTriangleMeshBVTree::addByCopy(const char* function, const double* a, const double* b, const double* c,
                                     double tol) {
  if (refuseCorners(function, a, b, c, tol)) return false;
  return mMeshData->addTriangle(Vec3(a[0], a[1], a[2]), Vec3(b[0], b[1], b[2]), Vec3(c[0], c[1], c[2]), tol) !=
         ZyTriangleMeshData::kNone;
}

// Tolerance 0.0 still merges: corners with exactly equal coordinates share one vertex. Passing
// __func__ makes a refusal name this method and not the helper.
bool ZyTriangleMeshBVTree::addTriangle(double* a, double* b, double* c) { return addByPointer(__func__, a, b, c, 0.0); }

bool ZyTriangleMeshBVTree::addMergedTriangle(double* a, double* b, double* c, double tol) {
  return addByPointer(__func__, a, b, c, tol);
}

bool ZyTriangleMeshBVTree::addTriangleByVertexCopy(const double* a, const double* b, const double* c) {
  return addByCopy(__func__, a, b, c, 0.0);
}

bool ZyTriangleMeshBVTree::addMergedTriangleByVertexCopy(const double* a, const double* b, const double* c,
                                                         double tol) {
  return addByCopy(__func__, a, b, c, tol);
}

// Meant for vertices moved in place after build(). Moving them changes volume and centre, so the
// mass properties are dropped as well.
void ZyTriangleMeshBVTree::deform() {
  QEL_REFUSE_IN(kScope, !isBuilt(), , "the mesh is not built.\n");
  QelcTriangleMeshDeform(getQelcGeometry());
  _invalidateMassProperties();
}

void ZyTriangleMeshBVTree::deformInBoundingBox(double minX, double minY, double minZ, double maxX, double maxY,
                                               double maxZ) {
  QEL_REFUSE_IN(kScope, !isBuilt(), , "the mesh is not built.\n");
  const double lo[3] = {minX, minY, minZ}, hi[3] = {maxX, maxY, maxZ};
  // A flat box with equal bounds passes. NaN, infinite or reversed bounds end the call before the
  // collision mesh is touched.
  for (int k = 0; k < 3; ++k)
    QEL_REFUSE_IN(kScope, !std::isfinite(lo[k]) || !std::isfinite(hi[k]) || lo[k] > hi[k], ,
                  "the box [%g, %g] on axis %d is not finite or empty.\n", lo[k], hi[k], k);
  QelcTriangleMeshDeformInBBox(getQelcGeometry(), minX, minY, minZ, maxX, maxY, maxZ);
  _invalidateMassProperties();
}

// The lowest height accepted is -1. Without a collision mesh the call has no effect and gives no
// message.
void ZyTriangleMeshBVTree::setOBBSubtreeHeight(int height) {
  QEL_REFUSE_IN(kScope, height < -1, , "height %d is below -1.\n", height);
  if (getQelcGeometry()) QelcTriangleMeshSetOBBSubtreeHeight(getQelcGeometry(), height);
}

// A refusal leaves both outputs as they were, so a caller that may hold an unbuilt mesh should set
// them beforehand.
void ZyTriangleMeshBVTree::getOBBDepth(int* minDepth, int* maxDepth) const {
  QEL_REFUSE_IN(kScope, !minDepth || !maxDepth, , "Output is null.\n");
  QEL_REFUSE_IN(kScope, !isBuilt(), , "the mesh is not built.\n");
  QelcTriangleMeshGetDepth(getQelcGeometry(), minDepth, maxDepth);
}

void ZyTriangleMeshBVTree::setMeshMeshContactCullingThresholds(double distance, double cosine) {
  QEL_REFUSE_IN(kScope, !std::isfinite(distance) || !std::isfinite(cosine), ,
                "thresholds %g and %g must be finite.\n", distance, cosine);
  if (getQelcGeometry()) QelcTriangleMeshSetContactCullingThresholds(getQelcGeometry(), distance, cosine);
}

void ZyTriangleMeshBVTree::getMeshMeshContactCullingThresholds(double* distance, double* cosine) const {
  QEL_REFUSE_IN(kScope, !distance || !cosine, , "Output is null.\n");
  // Without a collision mesh neither output is written.
  if (getQelcGeometry()) QelcTriangleMeshGetContactCullingThresholds(getQelcGeometry(), distance, cosine);
}

void ZyTriangleMeshBVTree::getOrientedBoundingBox(double transform[4][4], double* ex, double* ey, double* ez) const {
  QEL_REFUSE_IN(kScope, !transform || !ex || !ey || !ez, , "Output is null.\n");
  QEL_REFUSE_IN(kScope, !isBuilt(), , "the mesh is not built.\n");
  double half[3];
  QelcTriangleMeshGetOBB(getQelcGeometry(), transform, half);
  *ex = half[0];
  *ey = half[1];
  *ez = half[2];
}

int ZyTriangleMeshBVTree::getTriangleCount() const { return static_cast<int>(mMeshData->getTriangleCount()); }

// True means refused, so callers leave at once. With 12 triangles, 0 to 11 pass, while 12 and -1
// are reported under the caller's name.
bool ZyTriangleMeshBVTree::refuseTriangle(const char* function, int t) const {
  if (t >= 0 && t < getTriangleCount()) return false;
  QelRefuseIn(kScope, function, "triangle %d is outside the %d triangles.\n", t, getTriangleCount());
  return true;
}

void ZyTriangleMeshBVTree::getTriangleNormal(int t, double* normal) const {
  QEL_REFUSE_IN(kScope, !normal, , "Output is null.\n");
  if (refuseTriangle(__func__, t)) return;
  const Vec3& n = mMeshData->getFaceNormals()[t];
  for (int k = 0; k < 3; ++k) normal[k] = n[k];
}

void ZyTriangleMeshBVTree::getTriangleNormal(int t, Vector3* normal) const {
  QEL_REFUSE_IN(kScope, !normal, , "Output is null.\n");
  if (refuseTriangle(__func__, t)) return;
  *normal = mMeshData->getFaceNormals()[t];
}

void ZyTriangleMeshBVTree::getTriangleVertexPtrs(int t, double** a, double** b, double** c) const {
  QEL_REFUSE_IN(kScope, !a || !b || !c, , "Output is null.\n");
  if (refuseTriangle(__func__, t)) return;
  // Corner k of triangle t is half-edge 3t + k, so triangle 2 reads 6, 7 and 8. The pointers lead
  // to the live vertices: writing through them moves the vertex for the triangles that share it.
  const ZyArray<HalfEdge>& h = mMeshData->getHalfEdges();
  *a = h[3 * t].vertex->data();
  *b = h[3 * t + 1].vertex->data();
  *c = h[3 * t + 2].vertex->data();
}

void ZyTriangleMeshBVTree::getAdjacentTriangleIndices(int t, int* n0, int* n1, int* n2) const {
  QEL_REFUSE_IN(kScope, !n0 || !n1 || !n2, , "Output is null.\n");
  // Unlike the getters above, a refused index still fills the outputs.
  if (refuseTriangle(__func__, t)) {
    *n0 = *n1 = *n2 = -1;  // no neighbour for a triangle that is not there
    return;
  }
  *n0 = neighbour(mMeshData->getTriangleNeighborIndex(t, 0));
  *n1 = neighbour(mMeshData->getTriangleNeighborIndex(t, 1));
  *n2 = neighbour(mMeshData->getTriangleNeighborIndex(t, 2));
}

void ZyTriangleMeshBVTree::setTriangleAreaThreshold(double area) {
  // The threshold is applied as triangles are added; those already in the mesh stay.
  QEL_REFUSE_IN(kScope, !_isSize(area), , "area %g must be finite and not negative.\n", area);
  mMeshData->setMinTriangleArea(area);
}

double ZyTriangleMeshBVTree::getTriangleAreaThreshold() const { return mMeshData->getMinTriangleArea(); }

void ZyTriangleMeshBVTree::setVertexArray(double* data, int count) {
  QEL_REFUSE_IN(kScope, !data, , "data is null.\n");
  QEL_REFUSE_IN(kScope, count < 0, , "count %d is negative.\n", count);
  // The array is referenced in place, and corners added later must point into it. The count is in
  // vertices, so data holds 3 * count doubles.
  mMeshData->setVertexArray(ZyFixedArray<Vec3>(asVertex(data), asVertex(data) + count));
}

void ZyTriangleMeshBVTree::getVertexArray(double** data, int* count) const {
  QEL_REFUSE_IN(kScope, !data || !count, , "Output is null.\n");
  const ZyFixedArray<Vec3>& vertices = mMeshData->getVertexArray();
  *data = vertices.begin() ? vertices.begin()->data() : nullptr;
  *count = static_cast<int>(vertices.size());
}

void ZyTriangleMeshBVTree::takeVertexOwnership() { mMeshData->takeVertexOwnership(); }

void ZyTriangleMeshBVTree::computeVerticesNormal(double cosThreshold) {
  // This check is stricter than the one in the mesh data, which turns down NaN alone.
  QEL_REFUSE_IN(kScope, !std::isfinite(cosThreshold), , "threshold %g is not finite.\n", cosThreshold);
  mMeshData->computeVertexNormals(cosThreshold);
}

}  // namespace Zy
