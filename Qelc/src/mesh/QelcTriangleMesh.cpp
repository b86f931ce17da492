// The triangle mesh's plain-function interface over the mesh record and its tree.
#include "QelcTriangleMesh.h"

#include <cmath>
#include <cstdio>

#include "BVTree.h"
#include "CxTriangleMesh.h"
#include "IxTriangleMeshLineSegment.h"
#include "QelCheck.h"
#include "QelcContact.h"
#include "QelcPrimitives.h"
#include "QelcTriangleMeshPairs.h"
#include "lsTransform.h"

namespace {

// The record behind a geometry, or null (debug message naming the caller).
CxTriangleMesh_* meshOf(QelcGeometry* geometry, const char* caller) {
  if (!geometry) {
    QelRefuse(caller, "Geometry is null.\n");
    return nullptr;
  }
  if (geometry->typeId != kQelcGeometryTriangleMesh) {
    QelRefuse(caller, "Geometry of type %d is not a triangle mesh.\n", geometry->typeId);
    return nullptr;
  }
  // The type id checked above is what makes this cast valid, so the other functions reach the
  // record through here first.
  return reinterpret_cast<CxTriangleMesh_*>(geometry);
}

// The mesh record when i names one of its triangles, else null (debug message).
CxTriangleMesh_* meshWithTriangle(QelcGeometry* geometry, int i, const char* caller) {
  CxTriangleMesh_* m = meshOf(geometry, caller);
  // A null m has already been reported by meshOf and passes straight through. With a triangleCount
  // of 0 every index is refused.
  if (m && (i < 0 || i >= m->triangleCount)) {
    QelRefuse(caller, "Triangle %d is outside [0, %d).\n", i, m->triangleCount);
    return nullptr;
  }
  return m;
}

bool finite(const lsVec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The root box of a built tree, or null (debug message) before the build.
const CxObb* rootBox(QelcGeometry* geometry, const char* caller) {
  CxTriangleMesh_* m = meshOf(geometry, caller);
  if (!m) return nullptr;
  if (!CxTriangleMeshIsBuilt(geometry)) {
    QelRefuse(caller, "The mesh is not built.\n");
    return nullptr;
  }
  // Points into the tree's own root node rather than at a copy, so callers read it at once and do
  // not keep it.
  return &m->tree->nodes[0].box;
}

// Row-vector layout, as in lsTransform: rows 0 to 2 are the box axes, row 3 is the centre, and the
// last column is 0, 0, 0, 1. All 16 entries are written, so the caller need not clear the matrix.
void writeMatrix(const CxObb& box, double (*matrix)[4]) {
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) matrix[r][c] = box.axes[3 * r + c];
    matrix[r][3] = 0.0;
    matrix[3][r] = box.center[r];
  }
  matrix[3][3] = 1.0;
}

}  // namespace

QelcGeometry* QelcTriangleMeshCreate(int capacity) { return CxTriangleMeshCreate(capacity, 0); }

QelcGeometry* QelcTriangleMeshCreateWithOptions(int capacity, const int* options) {
  // Only the first int behind options is read; a null pointer means option value 0.
  return CxTriangleMeshCreate(capacity, options ? *options : 0);
}

void QelcTriangleMeshLinkData(QelcGeometry* mesh, void* triangleData, double (*normals)[3], int count) {
  if (meshOf(mesh, __func__)) CxTriangleMeshLinkData(mesh, triangleData, normals, count);
}

int QelcTriangleMeshBuild(QelcGeometry* mesh) {
  CxTriangleMesh_* m = meshOf(mesh, __func__);
  if (!m) return 0;
  // A vertex that is not finite would give every box of the tree a NaN: the old build stays.
  for (int c = 0; c < 3 * m->triangleCount; ++c) {
    // Corners are stored three to a triangle and point at their vertices, so c / 3 gives the
    // triangle to report: corner 7 belongs to triangle 2.
    const lsVec3* v = m->corners[c].vertex;
    QEL_REFUSE_IF(!v || !finite(*v), 0, "Triangle %d has a vertex that is null or not finite.\n", c / 3);
  }
  return CxTriangleMeshBuild(mesh);
}

// The handle check comes first, so a null or foreign geometry answers 0 with a debug message
// instead of reaching the mesh code.
int QelcTriangleMeshIsBuilt(QelcGeometry* mesh) { return meshOf(mesh, __func__) && CxTriangleMeshIsBuilt(mesh); }

void QelcTriangleMeshSetDestroyCallback(QelcGeometry* mesh, void (*function)(void*), void* data) {
  if (!meshOf(mesh, __func__)) return;
  CxTriangleMeshSetDestroyCallbackFunction(mesh, function);
  CxTriangleMeshSetDestroyCallbackData(mesh, data);
}

const char* QelcTriangleMeshGetTypeName() { return "QelcTriangleMesh"; }

void QelcTriangleMeshGetOBB(QelcGeometry* mesh, double (*matrix)[4], double* halfExtents) {
  // The macro's second argument is the value to return, left empty in void functions. Both outputs
  // are checked before either is written.
  QEL_REFUSE_IF(!matrix || !halfExtents, , "Output is null.\n");
  const CxObb* box = rootBox(mesh, __func__);
  // On an unbuilt mesh the outputs keep whatever the caller had in them.
  if (!box) return;
  writeMatrix(*box, matrix);
  for (int k = 0; k < 3; ++k) halfExtents[k] = box->halfExtents[k];
}

QelcGeometry* QelcTriangleMeshCreateBoxFromOBB(QelcGeometry* mesh, double (*matrix)[4]) {
  // The new box carries only its side lengths, so the matrix is the caller's sole record of where
  // it sits and may not be null.
  QEL_REFUSE_NULL(matrix, nullptr, "matrix");
  const CxObb* box = rootBox(mesh, __func__);
  if (!box) return nullptr;
  writeMatrix(*box, matrix);
  // The box takes side lengths: twice the half extents.
  return QelcBoxCreate(2.0 * box->halfExtents[0], 2.0 * box->halfExtents[1], 2.0 * box->halfExtents[2]);
}

void QelcTriangleMeshSetContactCullingThresholds(QelcGeometry* mesh, double distance, double cosine) {
  CxTriangleMesh_* m = meshOf(mesh, __func__);
  if (!m) return;
  // Both values are checked before either is stored, so a refused call leaves the previous pair of
  // thresholds whole.
  QEL_REFUSE_IF(!std::isfinite(distance) || !std::isfinite(cosine), , "Threshold is not finite.\n");
  m->cullingDistance = distance;
  m->cullingCosine = cosine;
}

void QelcTriangleMeshGetContactCullingThresholds(QelcGeometry* mesh, double* distance, double* cosine) {
  CxTriangleMesh_* m = meshOf(mesh, __func__);
  if (!m) return;
  QEL_REFUSE_IF(!distance || !cosine, , "Output is null.\n");
  *distance = m->cullingDistance;
  *cosine = m->cullingCosine;
}

void QelcTriangleMeshTriangleMeshGetIntersectingTriangles(const QelcContact* contact, int* first, int* second) {
  QEL_REFUSE_IF(!contact || !first || !second, , "Contact or output is null.\n");
  *first = contact->index1;
  *second = contact->index2;
}

int QelcTriangleMeshPrimitiveGetIntersectingTriangle(const QelcContact* contact) {
  // -1 cannot be mistaken for a triangle, since valid indices start at 0.
  QEL_REFUSE_NULL(contact, -1, "contact");
  // The mesh-primitive pairs put the triangle in index1; the capsule pair, for one, moves its own
  // part number to index2 to keep this true.
  return contact->index1;
}

int QelcTriangleMeshRegisterType() {
  CxTriangleMeshRegisterType();
  QelcTriangleMeshLineSegmentRegisterInteraction();
  return 1;
}

// ---- Forwards ----

void QelcTriangleMeshDestroy(QelcGeometry* mesh) { CxTriangleMeshDestroy(mesh); }

int QelcTriangleMeshGetTypeId() { return CxTriangleMeshGetTypeId(); }

int QelcTriangleMeshGetTriangleCount(QelcGeometry* mesh) {
  // A refused handle and an empty mesh both give 0.
  return meshOf(mesh, __func__) ? CxTriangleMeshGetTriangleCount(mesh) : 0;
}

void QelcTriangleMeshGetTriangleVertexPtrs(QelcGeometry* mesh, int i, lsVec3** a, lsVec3** b, lsVec3** c) {
  // On a refused mesh or index the output pointers are left unwritten, so a caller that may pass a
  // bad index should preset them.
  if (meshWithTriangle(mesh, i, __func__)) CxTriangleMeshGetTriangleVertexPtrs(mesh, i, a, b, c);
}

void QelcTriangleMeshGetTriangleNormalPtr(QelcGeometry* mesh, int i, lsVec3** normal) {
  if (meshWithTriangle(mesh, i, __func__)) CxTriangleMeshGetTriangleNormalPtr(mesh, i, normal);
}

void QelcTriangleMeshGetTriangleNormal(QelcGeometry* mesh, int i, lsVec3* normal) {
  if (meshWithTriangle(mesh, i, __func__)) CxTriangleMeshGetTriangleNormal(mesh, i, normal);
}

int* QelcTriangleMeshGetAuxData(QelcGeometry* mesh, int** data) {
  return meshOf(mesh, __func__) ? CxTriangleMeshGetAuxData(mesh, data) : nullptr;
}

int QelcTriangleMeshGetAABB(QelcGeometry* mesh, const double* transform, double* minimum, double* maximum,
                            double* box) {
  return meshOf(mesh, __func__) ? CxTriangleMeshGetAABB(mesh, transform, minimum, maximum, box) : 0;
}

void QelcTriangleMeshGetBSphere(QelcGeometry* mesh, double* centre, double* radius) {
  if (meshOf(mesh, __func__)) CxTriangleMeshGetBSphere(mesh, centre, radius);
}

int QelcTriangleMeshGetMassProperties(QelcGeometry* mesh, double (*frame)[4], double (*inertia)[3], double* volume) {
  return meshOf(mesh, __func__) ? CxTriangleMeshGetMassProperties(mesh, frame, inertia, volume) : 0;
}

// ---- Refit ----

namespace {

// The tree of a built deformable mesh, or null (debug message naming the caller).
BVTree* deformableTree(QelcGeometry* geometry, const char* caller) {
  CxTriangleMesh_* m = meshOf(geometry, caller);
  if (!m) return nullptr;
  // Must precede the test below, which reads through m->tree.
  if (!CxTriangleMeshIsBuilt(geometry)) {
    QelRefuse(caller, "The mesh is not built.\n");
    return nullptr;
  }
  // Refitting needs both of these arrays, which a tree built without the deformable option lacks.
  if (!m->tree->nodeRanges || !m->tree->cornerVertexIds) {
    QelRefuse(caller, "The mesh was not built deformable (option 2).\n");
    return nullptr;
  }
  return m->tree;
}

}  // namespace

void QelcTriangleMeshDeform(QelcGeometry* mesh) {
  BVTree* tree = deformableTree(mesh, __func__);
  if (!tree) return;
  // Refits the existing boxes from the root down the tree instead of building a new one. The local
  // box and the normals are derived from the vertices too, so they are recomputed afterwards.
  tree->deform(&tree->nodes[0]);
  CxTriangleMeshComputeLocalAABB(mesh);
  CxTriangleMeshComputeNormal(mesh);
}

void QelcTriangleMeshDeformInBBox(QelcGeometry* mesh, double minX, double minY, double minZ, double maxX,
                                  double maxY, double maxZ) {
  BVTree* tree = deformableTree(mesh, __func__);
  if (!tree) return;
  const double bounds[6] = {minX, minY, minZ, maxX, maxY, maxZ};
  // Has to come before the ordering test: a NaN compares false there and would slip through, and
  // infinite bounds of opposite sign would make the centre NaN.
  for (double b : bounds) QEL_REFUSE_IF(!std::isfinite(b), , "Box bound is not finite.\n");
  QEL_REFUSE_IF(minX > maxX || minY > maxY || minZ > maxZ, , "Box minimum exceeds its maximum.\n");
  // Equal bounds are accepted and give a half extent of 0 on that axis.
  const lsVec3 halfExtents = {(maxX - minX) / 2, (maxY - minY) / 2, (maxZ - minZ) / 2};
  lsTransform pose = lsTransform::kIdentity;
  // The pose carries mesh coordinates into a frame centred on the box, hence the negated centre.
  // For x from 2 to 6 the half extent is 2 and the shift -4, so the range becomes -2 to 2.
  pose.m[3][0] = -(maxX + minX) / 2;
  pose.m[3][1] = -(maxY + minY) / 2;
  pose.m[3][2] = -(maxZ + minZ) / 2;
  tree->deformInBBox(&tree->nodes[0], halfExtents, pose);
  CxTriangleMeshComputeLocalAABB(mesh);
}

void QelcTriangleMeshSetOBBSubtreeHeight(QelcGeometry* mesh, int height) {
  CxTriangleMesh_* m = meshOf(mesh, __func__);
  if (!m) return;
  // -1 is the lowest value accepted. The height is only stored here; an existing tree is not
  // touched by this call.
  QEL_REFUSE_IF(height < -1, , "Height %d is below -1.\n", height);
  m->obbSubtreeHeight = height;
}

void QelcTriangleMeshGetDepth(QelcGeometry* mesh, int* minDepth, int* maxDepth) {
  QEL_REFUSE_IF(!minDepth || !maxDepth, , "Output is null.\n");
  // Called only for its checks: once it returns non-null, the cast and the access to nodes[0]
  // below are valid.
  if (!rootBox(mesh, __func__)) return;
  BVTree* tree = reinterpret_cast<CxTriangleMesh_*>(mesh)->tree;
  // The root counts as depth 0.
  tree->getDepth(minDepth, maxDepth, &tree->nodes[0], 0);
}

void printV3(char* label, const lsVec3& v) { std::printf("%s: %f %f %f \n", label, v.x, v.y, v.z); }

int QelcTriangleMeshPrimitivesRegisterInteractions() {
  // QelcTriangleMeshRegisterType registers this pair as well. The capsule and convex mesh pairs
  // are not covered here and have register functions of their own.
  QelcTriangleMeshLineSegmentRegisterInteraction();
  QelcTriangleMeshPlaneRegisterInteraction();
  QelcTriangleMeshSphereRegisterInteraction();
  QelcTriangleMeshBoxRegisterInteraction();
  QelcTriangleMeshCylinderRegisterInteraction();
  return 1;
}
