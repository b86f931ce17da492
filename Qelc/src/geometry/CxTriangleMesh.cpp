// The triangle mesh: record, corner storage (linked or its own), build, triangle accessors and its
// registry functions.
#include "CxTriangleMesh.h"

#include <ZyFoundation/ZyLog.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>

#include "BVTree.h"
#include "CxMassProp.h"
#include "QelCheck.h"
#include "QelMemoryAPI.h"
#include "QelScalar.h"
#include "QelcPrimitivesInternal.h"
#include "TriangleGeometry.h"
#include "lsVec3Math.h"

namespace {

// -1 until registered under the current framework; reset by the term action the registration arms.
std::atomic<int16_t> sTypeId{kQelcGeometryNone};

// Widened half extents of the world box: a flat or point-like mesh still gets a box of some width.
constexpr double kBoxMargin = 1e-14;

// The record behind a geometry, or null (debug message naming the caller) for null or another type.
template <class G>
auto meshOf(G* geometry, const char* caller) {
  return qelprim::recordOf<CxTriangleMesh_>(geometry, kQelcGeometryTriangleMesh, "triangle mesh", caller);
}

size_t cornerBytes(int triangles) { return 3 * sizeof(CxTriangleMeshCorner) * static_cast<size_t>(triangles); }

bool ownsCorners(const CxTriangleMesh_* m) { return m->corners && m->corners == m->ownedCorners; }

// Moves the corners into an array of the mesh's own for capacity triangles (capacity >= count).
// The mesh's own array is resized; linked corners are copied and left as they are. False (error
// logged, mesh unchanged) when memory runs out.
bool growCorners(CxTriangleMesh_* m, int capacity, const char* caller) {
  CxTriangleMeshCorner* grown;
  if (ownsCorners(m)) {
    grown = static_cast<CxTriangleMeshCorner*>(QelMemoryAPI->resize(m->ownedCorners, cornerBytes(capacity)));
  } else {
    grown = static_cast<CxTriangleMeshCorner*>(QelMemoryAPI->create(cornerBytes(capacity)));
    if (grown && m->triangleCount > 0) std::memcpy(grown, m->corners, cornerBytes(m->triangleCount));
    if (grown && m->ownedCorners) QelMemoryAPI->destroy(m->ownedCorners);
  }
  if (!grown) {
    Zy::LogError("%s: Allocation failed for the corners of %d triangles.\n", caller, capacity);
    return false;
  }
  m->corners = m->ownedCorners = grown;
  m->capacity = capacity;
  return true;
}

void destroyTree(CxTriangleMesh_* m) {
  if (!m->tree) return;
  m->tree->~BVTree();
  QelMemoryAPI->destroy(m->tree);
  m->tree = nullptr;
}

// Areas, flags and tree fit the count they were made for: when the count changes they go, and the
// mesh reads as unbuilt until the next build.
void forgetBuild(CxTriangleMesh_* m) {
  QelMemoryAPI->destroy(m->areas);
  QelMemoryAPI->destroy(m->auxData);
  m->areas = nullptr;
  m->auxData = nullptr;
  destroyTree(m);
}

bool hasTriangle(const CxTriangleMesh_* m, int i) { return i >= 0 && i < m->triangleCount; }

const lsVec3& vertexOf(const CxTriangleMesh_* m, int i, int corner) { return *m->corners[3 * i + corner].vertex; }

// v scaled by the power of two that brings its largest component into [1, 2): exact, so the
// direction is kept, and a cross product of two such vectors neither overflows nor underflows.
lsVec3 scaledToUnitRange(const lsVec3& v) {
  const double largest = std::fmax(std::fabs(v.x), std::fmax(std::fabs(v.y), std::fabs(v.z)));
  if (!(largest > 0.0) || !std::isfinite(largest)) return v;
  const int e = std::ilogb(largest);
  return {std::scalbn(v.x, -e), std::scalbn(v.y, -e), std::scalbn(v.z, -e)};
}

// n = (p1 - p0) × (p2 - p0) / |(p1 - p0) × (p2 - p0)|, the edges scaled first; zero (no area, or
// edges that are not finite) stays zero.
lsVec3 unitNormalOf(const CxTriangleMesh_* m, int i) {
  static constexpr double kZero[3] = {0.0, 0.0, 0.0};
  const lsVec3& p0 = vertexOf(m, i, 0);
  const lsVec3 e1 = scaledToUnitRange(lsv::sub(vertexOf(m, i, 1), p0));
  const lsVec3 e2 = scaledToUnitRange(lsv::sub(vertexOf(m, i, 2), p0));
  lsVec3 n;
  lsVec3::cross(e1, e2, n);
  QelVector3NormalizeOr(&n.x, kZero);
  return n;
}

double areaOf(const CxTriangleMesh_* m, int i) { return triArea(vertexOf(m, i, 0), vertexOf(m, i, 1), vertexOf(m, i, 2)); }

bool isBuilt(const CxTriangleMesh_* m) { return m->normals && m->tree && m->tree->nodes; }

void computeAreas(CxTriangleMesh_* m) {
  for (int i = 0; i < m->triangleCount; ++i) m->areas[i] = areaOf(m, i);
}

void computeLocalBox(CxTriangleMesh_* m) {
  lsVec3 lo = {1e20, 1e20, 1e20}, hi = {-1e20, -1e20, -1e20};
  for (int k = 0; k < 3 * m->triangleCount; ++k) {
    const lsVec3& p = *m->corners[k].vertex;
    lo = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z)};
    hi = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z)};
  }
  // No corner: a box of no size at the origin rather than the inverted start values.
  if (m->triangleCount == 0) lo = hi = {0.0, 0.0, 0.0};
  const lsVec3 half = lsv::scale(lsv::sub(hi, lo), 0.5), centre = lsv::scale(lsv::add(hi, lo), 0.5);
  m->halfExtents[0] = half.x, m->halfExtents[1] = half.y, m->halfExtents[2] = half.z;
  m->centre[0] = centre.x, m->centre[1] = centre.y, m->centre[2] = centre.z;
  m->boundingRadius = lsv::length(half);
}

// The stored local box through the transform, straight from its centre c and half extents h (no
// detour through the corners, which would round twice): on world axis j
//   centre_j = c·column j of the rows + t_j,   half width w_j = Σ_i h_i·|R_ij| + margin.
void worldBox(const CxTriangleMesh_* m, const double* transform, double* box) {
  double centre[3], half[3];
  qelprim::toWorld(transform, m->centre, centre);
  qelprim::orientedHalfWidths(transform, m->halfExtents, 3, half);
  for (int j = 0; j < 3; ++j) {
    box[2 * j] = centre[j] - (half[j] + kBoxMargin);
    box[2 * j + 1] = centre[j] + (half[j] + kBoxMargin);
  }
}

void identityFrame(double (*frame)[4]) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) frame[i][j] = i == j ? 1.0 : 0.0;
}

void destroyGeometry(QelcGeometry* geometry) { CxTriangleMeshDestroy(geometry); }

}  // namespace

// ---- Records ----

QelcGeometry* CxTriangleMeshCreate(int capacity, int flags) {
  const int room = capacity < 1 ? 1 : capacity;
  auto* corners = static_cast<CxTriangleMeshCorner*>(QelMemoryAPI->create(cornerBytes(room)));
  if (!corners) {
    Zy::LogError("CxTriangleMeshCreate: Allocation failed for the corners of %d triangles.\n", room);
    return nullptr;
  }
  auto* m = reinterpret_cast<CxTriangleMesh_*>(QelcPrimitiveAllocate(
      sizeof(CxTriangleMesh_), sTypeId, CxTriangleMeshRegisterType, kQelcGeometryTriangleMesh, __func__));
  if (!m) {
    QelMemoryAPI->destroy(corners);
    return nullptr;
  }
  // Everything after the header cleared: no arrays, tree, callback or thresholds yet.
  constexpr size_t kFields = offsetof(CxTriangleMesh_, tree);
  std::memset(reinterpret_cast<char*>(m) + kFields, 0, sizeof(CxTriangleMesh_) - kFields);
  m->corners = m->ownedCorners = corners;
  m->capacity = room;
  m->minArea = 1e-14;
  m->options = flags;
  m->obbSubtreeHeight = -1;
  return &m->header;
}

void CxTriangleMeshDestroy(QelcGeometry* mesh) {
  if (!mesh) return;
  CxTriangleMesh_* m = meshOf(mesh, __func__);
  if (!m) return;
  forgetBuild(m);
  QelMemoryAPI->destroy(m->extra);
  QelMemoryAPI->destroy(m->ownedCorners);
  if (m->destroyCallback) m->destroyCallback(m->destroyCallbackData);
  QelMemoryAPI->destroy(m);
}

void CxTriangleMeshLinkData(QelcGeometry* mesh, void* corners, double (*normals)[3], int count) {
  CxTriangleMesh_* m = meshOf(mesh, __func__);
  if (!m) return;
  QEL_REFUSE_IF(count < 0, , "The triangle count %d is negative.\n", count);
  QEL_REFUSE_IF(!corners && count > 0, , "Corners are null for %d triangles.\n", count);
  auto* linked = static_cast<CxTriangleMeshCorner*>(corners);
  if (count != m->triangleCount) forgetBuild(m);
  if (m->ownedCorners && m->ownedCorners != linked) {
    QelMemoryAPI->destroy(m->ownedCorners);
    m->ownedCorners = nullptr;
  }
  m->corners = linked;
  m->normals = reinterpret_cast<lsVec3*>(normals);
  m->triangleCount = count;
  // Linked corners hold exactly the count: the next added triangle moves them to an array of
  // the mesh's own.
  m->capacity = count < 1 ? 1 : count;
}

void CxTriangleMeshSetMinAreaEpsilon(QelcGeometry* mesh, double area) {
  CxTriangleMesh_* m = meshOf(mesh, __func__);
  if (!m) return;
  QEL_REFUSE_IF(!(area >= 0.0) || !std::isfinite(area), , "The minimum area %g must be finite and >= 0.\n", area);
  m->minArea = area;
}

int CxTriangleMeshAddTriangle(QelcGeometry* mesh, lsVec3* p0, lsVec3* p1, lsVec3* p2) {
  CxTriangleMesh_* m = meshOf(mesh, __func__);
  if (!m) return 0;
  QEL_REFUSE_IF(!p0 || !p1 || !p2, 0, "Vertex is null.\n");
  QEL_REFUSE_IF(!QelIsFinite3(&p0->x) || !QelIsFinite3(&p1->x) || !QelIsFinite3(&p2->x), 0,
                "Vertex is not finite.\n");
  if (m->minArea > triArea(*p0, *p1, *p2)) {
    Zy::LogDebug("QelcTriangleMeshAddTriangle(): degenerate triangle ignored: \n [(%g, %g, %g), (%g, %g, %g), (%g, %g, %g)]\n",
                 p0->x, p0->y, p0->z, p1->x, p1->y, p1->z, p2->x, p2->y, p2->z);
    return 0;
  }
  if (m->triangleCount >= m->capacity || !ownsCorners(m)) {
    QEL_REFUSE_IF(m->capacity > INT_MAX / 2, 0, "The capacity %d cannot double.\n", m->capacity);
    const int doubled = m->triangleCount >= m->capacity ? 2 * m->capacity : m->capacity;
    if (!growCorners(m, doubled > m->triangleCount ? doubled : m->triangleCount + 1, __func__)) return 0;
  }
  lsVec3* vertices[3] = {p0, p1, p2};
  for (int k = 0; k < 3; ++k) m->corners[3 * m->triangleCount + k] = {vertices[k], -1, -2.0f, -2.0f, 0};
  ++m->triangleCount;
  forgetBuild(m);
  // Linked normals hold the linked count only: the added triangle has none there.
  m->normals = nullptr;
  return 1;
}

int CxTriangleMeshResize(QelcGeometry* mesh, int capacity) {
  CxTriangleMesh_* m = meshOf(mesh, __func__);
  if (!m) return 0;
  QEL_REFUSE_IF(capacity < 1 || capacity < m->triangleCount, 0,
                "The capacity %d must be at least 1 and the triangle count %d.\n", capacity, m->triangleCount);
  return growCorners(m, capacity, __func__) ? 1 : 0;
}

// ---- Build ----

int CxTriangleMeshBuild(QelcGeometry* mesh) {
  CxTriangleMesh_* m = meshOf(mesh, __func__);
  if (!m) return 0;
  forgetBuild(m);
  const size_t n = static_cast<size_t>(m->triangleCount);
  if (n > 0) {
    m->areas = static_cast<double*>(QelMemoryAPI->create(n * sizeof(double)));
    m->auxData = static_cast<int*>(QelMemoryAPI->create(n * sizeof(int)));
    if (!m->areas || !m->auxData) {
      QelMemoryAPI->destroy(m->areas);
      QelMemoryAPI->destroy(m->auxData);
      m->areas = nullptr;
      m->auxData = nullptr;
      Zy::LogError("CxTriangleMeshBuild: Allocation failed for the areas and flags of %zu triangles.\n", n);
      return 0;
    }
    for (size_t i = 0; i < n; ++i) m->auxData[i] = 1;
  }
  computeAreas(m);
  computeLocalBox(m);
  return CxTriangleMeshBuildBVTree(mesh);
}

int CxTriangleMeshBuildBVTree(QelcGeometry* mesh) {
  CxTriangleMesh_* m = meshOf(mesh, __func__);
  if (!m) return 0;
  destroyTree(m);
  void* memory = QelMemoryAPI->create(sizeof(BVTree));
  if (!memory) {
    Zy::LogError("CxTriangleMeshBuildBVTree: Allocation failed for a tree.\n");
    return 0;
  }
  m->tree = new (memory) BVTree;
  m->tree->ssrNodes = m->options & 1;
  m->tree->keepVertexIndex = m->options & 2;
  m->tree->setMesh(mesh);
  m->tree->setOBBSubtreeHeight(m->obbSubtreeHeight);
  m->tree->build();
  // Single-precision defaults, widened.
  m->cullingDistance = static_cast<double>(0.01f) * m->boundingRadius;
  m->cullingCosine = static_cast<double>(0.8f);
  return m->triangleCount == 0 || m->tree->nodes ? 1 : 0;
}

void CxTriangleMeshComputeNormal(QelcGeometry* mesh) {
  CxTriangleMesh_* m = meshOf(mesh, __func__);
  if (!m) return;
  QEL_REFUSE_IF(!m->normals && m->triangleCount > 0, , "No normal array is linked.\n");
  for (int i = 0; i < m->triangleCount; ++i) m->normals[i] = unitNormalOf(m, i);
}

void CxTriangleMeshComputeArea(QelcGeometry* mesh) {
  CxTriangleMesh_* m = meshOf(mesh, __func__);
  if (!m) return;
  QEL_REFUSE_IF(!m->areas && m->triangleCount > 0, , "The mesh has no area array before it is built.\n");
  computeAreas(m);
}

void CxTriangleMeshComputeLocalAABB(QelcGeometry* mesh) {
  if (CxTriangleMesh_* m = meshOf(mesh, __func__)) computeLocalBox(m);
}

bool CxTriangleMeshIsBuilt(const QelcGeometry* mesh) {
  const CxTriangleMesh_* m = meshOf(mesh, __func__);
  return m && isBuilt(m);
}

// ---- Triangles ----

int CxTriangleMeshGetTriangleCount(const QelcGeometry* mesh) {
  const CxTriangleMesh_* m = meshOf(mesh, __func__);
  return m ? m->triangleCount : 0;
}

void CxTriangleMeshGetTriangleVertexPtrs(const QelcGeometry* mesh, int i, lsVec3** p0, lsVec3** p1, lsVec3** p2) {
  const CxTriangleMesh_* m = meshOf(mesh, __func__);
  if (!m) return;
  QEL_REFUSE_IF(!p0 || !p1 || !p2, , "Output is null.\n");
  *p0 = m->corners[3 * i].vertex;
  *p1 = m->corners[3 * i + 1].vertex;
  *p2 = m->corners[3 * i + 2].vertex;
}

void CxTriangleMeshGetTriangleVertexPtr(const QelcGeometry* mesh, int i, lsVec3** p0) {
  const CxTriangleMesh_* m = meshOf(mesh, __func__);
  if (!m) return;
  QEL_REFUSE_NULL(p0, , "Output");
  *p0 = m->corners[3 * i].vertex;
}

void CxTriangleMeshGetTriangleVertices(const QelcGeometry* mesh, int i, lsVec3* a, lsVec3* b, lsVec3* c) {
  const CxTriangleMesh_* m = meshOf(mesh, __func__);
  if (!m) return;
  QEL_REFUSE_IF(!a || !b || !c, , "Output is null.\n");
  *a = vertexOf(m, i, 0);
  *b = vertexOf(m, i, 1);
  *c = vertexOf(m, i, 2);
}

void CxTriangleMeshGetTriangleNormalPtr(const QelcGeometry* mesh, int i, lsVec3** normal) {
  const CxTriangleMesh_* m = meshOf(mesh, __func__);
  if (!m) return;
  QEL_REFUSE_NULL(normal, , "Output");
  *normal = m->normals ? &m->normals[i] : nullptr;
}

void CxTriangleMeshSetTriangleNormal(QelcGeometry* mesh, int i, const lsVec3* normal) {
  CxTriangleMesh_* m = meshOf(mesh, __func__);
  if (!m) return;
  QEL_REFUSE_NULL(normal, , "Normal");
  QEL_REFUSE_IF(!m->normals, , "No normal array is linked.\n");
  QEL_REFUSE_IF(!hasTriangle(m, i), , "The triangle %d is not in [0, %d).\n", i, m->triangleCount);
  QEL_REFUSE_IF(!QelIsFinite3(&normal->x), , "Normal is not finite.\n");
  m->normals[i] = *normal;
}

void CxTriangleMeshGetTriangleNormal(const QelcGeometry* mesh, int i, lsVec3* normal) {
  const CxTriangleMesh_* m = meshOf(mesh, __func__);
  if (!m) return;
  QEL_REFUSE_NULL(normal, , "Output");
  *normal = isBuilt(m) ? m->normals[i] : unitNormalOf(m, i);
}

double CxTriangleMeshGetTriangleArea(const QelcGeometry* mesh, int i) {
  const CxTriangleMesh_* m = meshOf(mesh, __func__);
  if (!m) return 0.0;
  return isBuilt(m) && m->areas ? m->areas[i] : areaOf(m, i);
}

void CxTriangleMeshGetEdgeAngles(const QelcGeometry* mesh, int i, lsVec3* cosines, lsVec3* sines) {
  const CxTriangleMesh_* m = meshOf(mesh, __func__);
  if (!m) return;
  QEL_REFUSE_IF(!cosines || !sines, , "Output is null.\n");
  const CxTriangleMeshCorner* c = &m->corners[3 * i];
  *cosines = {c[0].edgeCosine, c[1].edgeCosine, c[2].edgeCosine};
  *sines = {c[0].edgeSine, c[1].edgeSine, c[2].edgeSine};
}

int CxTriangleMeshGetAdjacentTriangleIndex(const QelcGeometry* mesh, int i, int e) {
  const CxTriangleMesh_* m = meshOf(mesh, __func__);
  if (!m) return -1;
  QEL_REFUSE_IF(!hasTriangle(m, i), -1, "The triangle %d is not in [0, %d).\n", i, m->triangleCount);
  QEL_REFUSE_IF(e < 0 || e > 2, -1, "The edge %d is not 0, 1 or 2.\n", e);
  const int twin = m->corners[3 * i + e].twin;
  // A border edge has no twin; truncating -1/3 would name triangle 0.
  return twin < 0 ? -1 : twin / 3;
}

int* CxTriangleMeshGetAuxData(const QelcGeometry* mesh, int** flags) {
  const CxTriangleMesh_* m = meshOf(mesh, __func__);
  if (!m) return nullptr;
  if (flags) *flags = m->auxData;
  return m->auxData;
}

BVTree* CxTriangleMeshGetBVTreePtr(const QelcGeometry* mesh) {
  const CxTriangleMesh_* m = meshOf(mesh, __func__);
  return m ? m->tree : nullptr;
}

void CxTriangleMeshSetDestroyCallbackFunction(QelcGeometry* mesh, CxTriangleMeshDestroyCallback fn) {
  if (CxTriangleMesh_* m = meshOf(mesh, __func__)) m->destroyCallback = fn;
}

void CxTriangleMeshSetDestroyCallbackData(QelcGeometry* mesh, void* data) {
  if (CxTriangleMesh_* m = meshOf(mesh, __func__)) m->destroyCallbackData = data;
}

// ---- Type ----

int16_t CxTriangleMeshGetTypeId() { return sTypeId.load(std::memory_order_relaxed); }

int CxTriangleMeshRegisterType() {
  return QelcPrimitiveRegisterType(sTypeId, QelcForgetTypeId<sTypeId>, kQelcGeometryTriangleMesh, "TriangleMesh",
                                   destroyGeometry, CxTriangleMeshGetAABB, CxTriangleMeshGetXYAABB,
                                   CxTriangleMeshGetBSphere, CxTriangleMeshMaximumPoint,
                                   CxTriangleMeshGetMassProperties, CxTriangleMeshGetPointInVolume);
}

// ---- Registry functions ----

int CxTriangleMeshGetAABB(const QelcGeometry* geometry, const double* transform, double* min, double* max,
                          double* box) {
  const CxTriangleMesh_* m = meshOf(geometry, __func__);
  if (!m) return 0;
  QEL_REFUSE_NULL(transform, 0, "Transform");
  QEL_REFUSE_IF(!min || !max || !box, 0, "Output is null.\n");
  worldBox(m, transform, box);
  qelprim::splitBox(box, min, max);
  return 1;
}

void CxTriangleMeshUpdateAABB(const QelcGeometry* geometry, const double* transform, double* box) {
  const CxTriangleMesh_* m = meshOf(geometry, __func__);
  if (!m) return;
  QEL_REFUSE_NULL(transform, , "Transform");
  QEL_REFUSE_NULL(box, , "Output");
  worldBox(m, transform, box);
}

void CxTriangleMeshGetXYAABB(const QelcGeometry* geometry, const double* transform, double* xy) {
  const CxTriangleMesh_* m = meshOf(geometry, __func__);
  if (!m) return;
  QEL_REFUSE_NULL(transform, , "Transform");
  QEL_REFUSE_NULL(xy, , "Output");
  double box[6];
  worldBox(m, transform, box);
  for (int k = 0; k < 4; ++k) xy[k] = box[k];
}

void CxTriangleMeshGetBSphere(const QelcGeometry* geometry, double* centre, double* radius) {
  const CxTriangleMesh_* m = meshOf(geometry, __func__);
  if (!m) return;
  QEL_REFUSE_IF(!centre || !radius, , "Output is null.\n");
  for (int k = 0; k < 3; ++k) centre[k] = m->centre[k];
  *radius = m->boundingRadius;
}

void CxTriangleMeshMaximumPoint(const QelcGeometry* geometry, const double* transform, const double* direction,
                                double* point) {
  const CxTriangleMesh_* m = meshOf(geometry, __func__);
  if (!m) return;
  QEL_REFUSE_IF(!transform || !direction, , "Input is null.\n");
  QEL_REFUSE_NULL(point, , "Output");
  // The centre as the world box carries it, plus radius·direction.
  double centre[3];
  qelprim::toWorld(transform, m->centre, centre);
  for (int j = 0; j < 3; ++j) point[j] = centre[j] + m->boundingRadius * direction[j];
}

// The surface is fanned into the tetrahedra (origin, p0 - c, p1 - c, p2 - c), c the mean of the
// 3n corners; outward winding makes each volume a·(b × c)/6 positive and the records sum to the
// solid: volume = Σ V_t, centre of mass = c + Σ V_t·g_t / volume. The surface counts as closed
// when the area-weighted normals cancel: |Σ a_t·n_t| / Σ a_t <= 1e-7.
int CxTriangleMeshGetMassProperties(const QelcGeometry* geometry, double (*frame)[4], double (*inertia)[3],
                                    double* volume) {
  const CxTriangleMesh_* m = meshOf(geometry, __func__);
  if (!m) return 0;
  QEL_REFUSE_IF(!frame || !inertia || !volume, 0, "Output is null.\n");
  const int n = m->triangleCount;
  identityFrame(frame);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) inertia[i][j] = 0.0;
  *volume = 0.0;
  // No surface, no solid: nothing to average.
  if (n == 0) return 1;
  auto* parts = static_cast<CxMassProp*>(QelMemoryAPI->create(sizeof(CxMassProp) * static_cast<size_t>(n)));
  if (!parts) {
    Zy::LogError("CxTriangleMeshGetMassProperties: Allocation failed for %d mass records.\n", n);
    return 0;
  }
  lsVec3 sum = {0.0, 0.0, 0.0}, weightedNormal = {0.0, 0.0, 0.0};
  double area = 0.0;
  for (int k = 0; k < 3 * n; ++k) sum = lsv::add(sum, *m->corners[k].vertex);
  for (int i = 0; i < n; ++i) {
    lsVec3 normal;
    CxTriangleMeshGetTriangleNormal(geometry, i, &normal);
    const double a = CxTriangleMeshGetTriangleArea(geometry, i);
    area += a;
    weightedNormal = lsv::along(weightedNormal, a, normal);
  }
  if (lsv::length(weightedNormal) / area > 1e-7)
    Zy::LogDebug("TriangleMesh: mesh volume seems not to be closed. Mass properties might be inacurate.\n");
  const lsVec3 c = lsv::scale(sum, 1.0 / (3.0 * n));
  for (int i = 0; i < n; ++i)
    TetraMassProp(parts[i], lsv::sub(vertexOf(m, i, 0), c), lsv::sub(vertexOf(m, i, 1), c),
                  lsv::sub(vertexOf(m, i, 2), c));
  CxMassProp total;
  buildInertiaTensor(parts, n, total);
  QelMemoryAPI->destroy(parts);
  frame[3][0] = c.x + total.centroid[0];
  frame[3][1] = c.y + total.centroid[1];
  frame[3][2] = c.z + total.centroid[2];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) inertia[i][j] = total.inertia[i][j];
  *volume = total.mass;
  return 1;
}

bool CxTriangleMeshGetPointInVolume(const QelcGeometry* geometry, const double* transform, const double* point) {
  const CxTriangleMesh_* m = meshOf(geometry, __func__);
  if (!m) return false;
  QEL_REFUSE_IF(!transform || !point, false, "Input is null.\n");
  // NaN fails both bound tests and would read as inside.
  QEL_REFUSE_IF(!QelIsFinite3(point), false, "The point is not finite.\n");
  double box[6];
  worldBox(m, transform, box);
  for (int k = 0; k < 3; ++k)
    if (point[k] < box[2 * k] || point[k] > box[2 * k + 1]) return false;
  return true;
}
