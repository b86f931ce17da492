// The convex geometry: record, bounding sphere, and its registry functions over the polyhedron's
// support walk and facets.
#include "CxConvex.h"

#include <ZyFoundation/ZyLog.h>

#include <atomic>
#include <cmath>
#include <type_traits>

#include "CnvPolyhedron.h"
#include "CxMassProp.h"
#include "QelCheck.h"
#include "QelMemoryAPI.h"
#include "QelScalar.h"
#include "QelcPrimitivesInternal.h"
#include "lsTransform.h"
#include "lsVec3Math.h"

namespace {

// -1 until registered under the current framework; reset by the term action the registration arms.
std::atomic<int16_t> sTypeId{kQelcGeometryNone};

// The record behind a geometry, or null (debug message naming the caller) for null or another type.
template <class G>
auto convexOf(G* geometry, const char* caller) {
  return qelprim::recordOf<CxConvex>(geometry, kQelcGeometryConvex, "convex", caller);
}

const lsTransform& transformOf(const double* transform) { return *reinterpret_cast<const lsTransform*>(transform); }

// Why a polyhedron and radius cannot make a convex, or null when they can.
const char* refusalOf(const CnvPolyhedron* polyhedron, double roundingRadius) {
  if (!polyhedron) return "Polyhedron is null.\n";
  if (polyhedron->vertexCount < 1 || !polyhedron->vertices) return "Polyhedron has no vertices.\n";
  if (!(roundingRadius >= 0.0) || !std::isfinite(roundingRadius)) return "The rounding radius must be finite and >= 0.\n";
  return nullptr;
}

void computeBoundingSphere(CxConvex* c) {
  const CnvPolyhedron* p = c->polyhedron;
  lsVec3 sum = {0.0, 0.0, 0.0};
  for (int i = 0; i < p->vertexCount; ++i) sum = lsv::add(sum, p->vertices[i].position);
  const lsVec3 centre = lsv::scale(sum, 1.0 / p->vertexCount);
  double largest = 0.0;
  for (int i = 0; i < p->vertexCount; ++i) largest = std::fmax(largest, lsv::distance(p->vertices[i].position, centre));
  c->boundingCentre[0] = centre.x;
  c->boundingCentre[1] = centre.y;
  c->boundingCentre[2] = centre.z;
  c->boundingRadius = largest + c->roundingRadius;
}

void setPolyhedron(CxConvex* c, CnvPolyhedron* polyhedron, double roundingRadius) {
  c->polyhedron = polyhedron;
  c->roundingRadius = roundingRadius;
  computeBoundingSphere(c);
  for (CnvPolyhedronVertex*& start : c->walkStarts) start = &polyhedron->vertices[0];
}

// The support value along a local direction, walked from one of the stored starts.
double supportValue(const CxConvex* c, int start, const lsVec3& direction) {
  double value = 0.0;
  support_function(c->polyhedron, nullptr, &c->walkStarts[start]->position, &value, &direction);
  return value;
}

// The world box on the first axisCount world axes. The local direction of world axis j is column
// j of the rotation, (R0j, R1j, R2j); walk 2j goes against it, walk 2j + 1 along it:
//   box[2j] = t_j - s(-j) - rounding,   box[2j + 1] = t_j + s(+j) + rounding.
void worldBox(const CxConvex* c, const double* transform, int axisCount, double* box) {
  const lsTransform& tm = transformOf(transform);
  for (int j = 0; j < axisCount; ++j) {
    const lsVec3 along = {tm.m[0][j], tm.m[1][j], tm.m[2][j]};
    const double below = supportValue(c, 2 * j, lsv::scale(along, -1.0));
    const double above = supportValue(c, 2 * j + 1, along);
    box[2 * j] = tm.m[3][j] - below - c->roundingRadius;
    box[2 * j + 1] = tm.m[3][j] + above + c->roundingRadius;
  }
}

void destroyGeometry(QelcGeometry* geometry) { CxConvexDestroy(geometry); }

}  // namespace

// ---- Records ----

QelcGeometry* CxConvexCreate(CnvPolyhedron* polyhedron, double roundingRadius) {
  const char* refusal = refusalOf(polyhedron, roundingRadius);
  QEL_REFUSE_IF(refusal, nullptr, "%s", refusal);
  auto* c = reinterpret_cast<CxConvex*>(
      QelcPrimitiveAllocate(sizeof(CxConvex), sTypeId, CxConvexRegisterType, kQelcGeometryConvex, __func__));
  if (!c) return nullptr;
  setPolyhedron(c, polyhedron, roundingRadius);
  return &c->header;
}

QelcGeometry* CxConvexCreateSphyl(double radius, double halfLength) {
  QEL_REFUSE_IF(!(radius >= 0.0) || !std::isfinite(radius) || !(halfLength >= 0.0) || !std::isfinite(halfLength),
                nullptr, "The radius %g and half length %g must be finite and >= 0.\n", radius, halfLength);
  CnvPolyhedron* segment = cnvCreateLineSegment(halfLength);
  if (!segment) return nullptr;
  QelcGeometry* g = CxConvexCreate(segment, radius);
  if (!g) cnvFreeHull(segment);
  return g;
}

QelcGeometry* CxConvexCreateFromVertices(const lsVec3* points, int count, char* errorText, double roundingRadius) {
  QEL_REFUSE_IF(!(roundingRadius >= 0.0) || !std::isfinite(roundingRadius), nullptr,
                "The rounding radius must be finite and >= 0.\n");
  CnvPolyhedron* hull = cnvComputeHull(count, points, 1, errorText);
  if (!hull) return nullptr;
  QelcGeometry* g = CxConvexCreate(hull, roundingRadius);
  // The caller never saw the hull: it is ours to free when no record took it.
  if (!g) cnvFreeHull(hull);
  return g;
}

int CxConvexSetPolyhedron(QelcGeometry* geometry, CnvPolyhedron* polyhedron, double roundingRadius) {
  CxConvex* c = convexOf(geometry, __func__);
  if (!c) return 0;
  const char* refusal = refusalOf(polyhedron, roundingRadius);
  QEL_REFUSE_IF(refusal, 0, "%s", refusal);
  setPolyhedron(c, polyhedron, roundingRadius);
  return 1;
}

void CxConvexComputeBoundingSphere(QelcGeometry* geometry) {
  if (CxConvex* c = convexOf(geometry, __func__)) computeBoundingSphere(c);
}

void CxConvexDestroy(QelcGeometry* geometry) {
  if (!geometry) return;
  CxConvex* c = convexOf(geometry, __func__);
  if (!c) return;
  cnvFreeHull(c->polyhedron);
  QelMemoryAPI->destroy(c);
}

// ---- Type ----

int16_t CxConvexGetTypeId() { return sTypeId.load(std::memory_order_relaxed); }

int CxConvexMeshGetTypeId() { return CxConvexGetTypeId(); }

int CxConvexRegisterType() {
  return QelcPrimitiveRegisterType(sTypeId, QelcForgetTypeId<sTypeId>, kQelcGeometryConvex, "Convex",
                                   destroyGeometry, CxConvexGetAABB, CxConvexGetXYAABB, CxConvexGetBSphere,
                                   CxConvexMaximumPoint, CxConvexGetMassProperties, CxConvexGetPointInVolume);
}

// ---- Registry functions ----

int CxConvexGetAABB(const QelcGeometry* geometry, const double* transform, double* min, double* max, double* box) {
  const CxConvex* c = convexOf(geometry, __func__);
  if (!c) return 0;
  QEL_REFUSE_NULL(transform, 0, "Transform");
  QEL_REFUSE_IF(!min || !max || !box, 0, "Output is null.\n");
  worldBox(c, transform, 3, box);
  qelprim::splitBox(box, min, max);
  return 1;
}

void CxConvexUpdateAABB(const QelcGeometry* geometry, const double* transform, double* box) {
  const CxConvex* c = convexOf(geometry, __func__);
  if (!c) return;
  QEL_REFUSE_NULL(transform, , "Transform");
  QEL_REFUSE_NULL(box, , "Output");
  worldBox(c, transform, 3, box);
}

void CxConvexGetXYAABB(const QelcGeometry* geometry, const double* transform, double* xy) {
  const CxConvex* c = convexOf(geometry, __func__);
  if (!c) return;
  QEL_REFUSE_NULL(transform, , "Transform");
  QEL_REFUSE_NULL(xy, , "Output");
  worldBox(c, transform, 2, xy);
}

void CxConvexGetBSphere(const QelcGeometry* geometry, double* centre, double* radius) {
  const CxConvex* c = convexOf(geometry, __func__);
  if (!c) return;
  QEL_REFUSE_IF(!centre || !radius, , "Output is null.\n");
  for (int k = 0; k < 3; ++k) centre[k] = c->boundingCentre[k];
  *radius = c->boundingRadius;
}

void CxConvexMaximumPoint(const QelcGeometry* geometry, const double* transform, const double* direction,
                          double* point) {
  const CxConvex* c = convexOf(geometry, __func__);
  if (!c) return;
  QEL_REFUSE_IF(!transform || !direction, , "Input is null.\n");
  QEL_REFUSE_NULL(point, , "Output");
  const lsTransform& tm = transformOf(transform);
  lsVec3 local;
  tm.inverseTransformWithoutTranslate(lsVec3{direction[0], direction[1], direction[2]}, local);
  double value = 0.0;
  const lsVec3* vertex = support_function(c->polyhedron, nullptr, nullptr, &value, &local);
  lsVec3 world;
  tm.transform(*vertex, world);
  point[0] = world.x;
  point[1] = world.y;
  point[2] = world.z;
}

// Each polygon p_0 … p_(n-1) is fanned into the tetrahedra (origin, p_0 - c, p_k - c, p_(k-1) - c),
// k = 2 … n - 1, c the bounding centre. The rings run clockwise seen from outside, so this order
// makes a(b × c) positive for a closed hull and the records sum to the solid:
//   volume = Σ V_k,   centre of mass = c + Σ V_k·g_k / volume.
int CxConvexGetMassProperties(const QelcGeometry* geometry, double (*frame)[4], double (*inertia)[3],
                              double* volume) {
  const CxConvex* c = convexOf(geometry, __func__);
  if (!c) return 0;
  QEL_REFUSE_IF(!frame || !inertia || !volume, 0, "Output is null.\n");
  const CnvPolyhedron* p = c->polyhedron;
  int triangleCount = 0;
  for (int f = 0; f < p->facetCount; ++f)
    if (p->facets[f].vertexCount >= 3) triangleCount += p->facets[f].vertexCount - 2;
  CxMassProp* parts = nullptr;
  if (triangleCount > 0) {
    parts = static_cast<CxMassProp*>(QelMemoryAPI->create(sizeof(CxMassProp) * static_cast<size_t>(triangleCount)));
    if (!parts) {
      Zy::LogError("CxConvexGetMassProperties: Allocation failed for %d mass records.\n", triangleCount);
      return 0;
    }
  }
  const lsVec3 centre = {c->boundingCentre[0], c->boundingCentre[1], c->boundingCentre[2]};
  int n = 0;
  for (int f = 0; f < p->facetCount; ++f) {
    const CnvFacet& facet = p->facets[f];
    if (facet.vertexCount < 3) continue;
    const lsVec3 first = lsv::sub(facet.ring[0].position, centre);
    for (int k = 2; k < facet.vertexCount; ++k)
      TetraMassProp(parts[n++], first, lsv::sub(facet.ring[k].position, centre),
                    lsv::sub(facet.ring[k - 1].position, centre));
  }
  CxMassProp total;
  buildInertiaTensor(parts, n, total);
  QelMemoryAPI->destroy(parts);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) frame[i][j] = i == j ? 1.0 : 0.0;
  frame[3][0] = centre.x + total.centroid[0];
  frame[3][1] = centre.y + total.centroid[1];
  frame[3][2] = centre.z + total.centroid[2];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) inertia[i][j] = total.inertia[i][j];
  *volume = total.mass;
  return 1;
}

bool CxConvexGetPointInVolume(const QelcGeometry* geometry, const double* transform, const double* point) {
  const CxConvex* c = convexOf(geometry, __func__);
  if (!c) return false;
  QEL_REFUSE_IF(!transform || !point, false, "Input is null.\n");
  // NaN passes every facet test and would read as inside.
  QEL_REFUSE_IF(!QelIsFinite3(point), false, "The point is not finite.\n");
  lsVec3 q;
  transformOf(transform).inverseTransform(lsVec3{point[0], point[1], point[2]}, q);
  const CnvPolyhedron* p = c->polyhedron;
  for (int f = 0; f < p->facetCount; ++f) {
    const CnvFacet& facet = p->facets[f];
    if (facet.vertexCount < 1) continue;
    if (lsv::dot(lsv::sub(q, facet.ring[0].position), facet.normal) > 0.0) return false;
  }
  return true;
}
