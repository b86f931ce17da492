// On-demand intersection and distance queries: through the universe's bridge for everything a
// geometry touches, on a temporary model pair for two given geometries.
#include <Zy/ZyIntersect>

#include <Zy/ZyBridge>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyCollisionPairRequest>
#include <Zy/ZyConvexMesh>
#include <Zy/ZyFrame>
#include <Zy/ZyHeightField>
#include <Zy/ZyIntersectResult>
#include <Zy/ZyPart>
#include <Zy/ZySphere>
#include <Zy/ZyTriangleMeshBVTree>
#include <Zy/ZyTriangleMeshUVGrid>
#include <Zy/ZyUniverse>

#include <cfloat>
#include <cmath>

#include "QelCheck.h"
#include "QelScalar.h"
#include "QelcContact.h"
#include "QelcInteractions.h"
#include "QelcModel.h"
#include "QelcModelPair.h"

namespace Zy {

namespace {

constexpr const char* kScope = "ZyIntersect";
// The radius of the probe sphere that measures point distances to mesh-like shapes.
constexpr double kProbeRadius = 1e-7;

static_assert(sizeof(ZyDistanceRequest) == sizeof(QelcDistanceRequest), "the request is passed on unchanged");
static_assert(sizeof(ZyDistanceResult::Vector3) == 3 * sizeof(double), "points are three doubles");

double timeStep() {
  const ZyFrame* frame = ZyFrame::currentInstance();
  return frame ? frame->getTimeStep() : 0.0;
}

// The bridge's single-geometry test of cg, the subscriber told which geometry it hears about.
int detect(ZyBridge* bridge, ZyCollisionGeometry* cg, ZyIntersect::IntersectSubscriber* subscriber) {
  if (subscriber) subscriber->geometry = cg;
  return bridge->detectCollisions(cg, timeStep(), subscriber);
}

// The collision layer may have exchanged the pair's models: the first argument on the first
// model keeps the order. The geometries themselves decide, since two of one part (or of none)
// share a part.
void convert(const QelcModelPair& pair, const ZyCollisionGeometry* first, const QelcDistanceResult& r,
             ZyDistanceResult* result) {
  ZyCollisionGeometry* a = QelcModelGetCollisionGeometry(pair.modelA);
  ZyCollisionGeometry* b = QelcModelGetCollisionGeometry(pair.modelB);
  const bool inOrder = a == first || (b != first && (a ? a->getPart() : nullptr) == first->getPart());
  const lsVec3& pa = r.point0;
  const lsVec3& pb = r.point1;
  result->geometry1 = inOrder ? a : b;
  result->geometry2 = inOrder ? b : a;
  result->point1 = inOrder ? ZyDistanceResult::Vector3(pa.x, pa.y, pa.z) : ZyDistanceResult::Vector3(pb.x, pb.y, pb.z);
  result->point2 = inOrder ? ZyDistanceResult::Vector3(pb.x, pb.y, pb.z) : ZyDistanceResult::Vector3(pa.x, pa.y, pa.z);
  result->feature1 = inOrder ? r.featureId0 : r.featureId1;
  result->feature2 = inOrder ? r.featureId1 : r.featureId0;
  result->distance = r.distance;
  result->distanceUpperBound = r.distanceUpperBound;
}

// The distance of two geometries on a temporary pair: exact (falling back to approximate) without
// a request, approximate with one. DBL_MAX in result and as the answer when none ran.
double pairDistance(ZyCollisionGeometry* cg1, ZyCollisionGeometry* cg2, const ZyDistanceRequest* request,
                    ZyDistanceResult* result) {
  QelcModel* a = cg1->getQelcModel();
  QelcModel* b = cg2->getQelcModel();
  if (!a || !b) {
    result->distance = DBL_MAX;
    return DBL_MAX;
  }
  QelcModelPair pair;
  QelcModelPairReset(&pair, a, b);
  QelcHello(&pair);
  QelcDistanceResult r{};
  int ran = 0;
  if (request) {
    QelcDistanceRequest q{request->acceptDistance, request->maxDistance, request->relativeTolerance};
    ran = QelcApproximateDistance(&pair, &q, &r);
  } else {
    r.distance = r.distanceUpperBound = DBL_MAX;
    r.featureId0 = r.featureId1 = -1;
    ran = QelcDistance(&pair, &r);
  }
  if (ran)
    convert(pair, cg1, r, result);
  else
    result->distance = DBL_MAX;
  QelcGoodbye(&pair);
  return result->distance;
}

// The least distance over the geometry pairs of two parts; the first of equal minima stays.
double partDistance(const ZyPart* p1, const ZyPart* p2, const ZyDistanceRequest* request, ZyDistanceResult* result) {
  result->distance = DBL_MAX;
  for (ZyCollisionGeometry* g1 : p1->getCollisionGeometries())
    for (ZyCollisionGeometry* g2 : p2->getCollisionGeometries()) {
      ZyDistanceResult scratch;
      if (pairDistance(g1, g2, request, &scratch) < result->distance) *result = scratch;
    }
  return result->distance;
}

// +1 when the local point lies on or above the height field's surface under the closest point
// (on the normal's side of its triangle), -1 below; 0 when no triangle lies there.
double heightFieldSide(const ZyHeightField& field, const ZyTransform& pose, const ZyMath::Vector3T<double>& point,
                       const ZyMath::Vector3T<double>& closest) {
  const ZyMath::Vector3T<double> p = pose.inverseTransformPoint(point);
  const ZyMath::Vector3T<double> c = pose.inverseTransformPoint(closest);
  double n[3] = {0.0, 0.0, 0.0};
  const double h = field.getElevation(c[0], c[1], n, DBL_MAX);
  if (h == -DBL_MAX) return 0.0;
  // side = (p - a) · n with a the surface point under the closest point
  const double side = (p[0] - c[0]) * n[0] + (p[1] - c[1]) * n[1] + (p[2] - h) * n[2];
  return side >= 0.0 ? 1.0 : -1.0;
}

// +1 when the point lies on the side triangle t of the mesh faces (its winding), -1 behind it:
//   side = (p - a) · ((b - a) × (c - b)), p in the mesh's frame
// The side of the point against triangle t (local vertices a, b, c): +1 in front of or on the
// plane of n = (b - a) x (c - b), -1 behind; 0 for a triangle that cannot be read.
double triangleSide(const double* a, const double* b, const double* c, const ZyTransform& pose,
                    const ZyMath::Vector3T<double>& point) {
  if (!a || !b || !c) return 0.0;
  using V = ZyMath::Vector3T<double>;
  const V va(a[0], a[1], a[2]), vb(b[0], b[1], b[2]), vc(c[0], c[1], c[2]);
  const V n = (vb - va).cross(vc - vb);
  return (pose.inverseTransformPoint(point) - va).dot(n) >= 0.0 ? 1.0 : -1.0;
}

double meshSide(const ZyTriangleMeshBVTree& mesh, int t, const ZyTransform& pose, const ZyMath::Vector3T<double>& point) {
  double *a = nullptr, *b = nullptr, *c = nullptr;
  mesh.getTriangleVertexPtrs(t, &a, &b, &c);
  return triangleSide(a, b, c, pose, point);
}

double terrainSide(const ZyTriangleMeshUVGrid& terrain, int t, const ZyTransform& pose,
                   const ZyMath::Vector3T<double>& point) {
  double *a = nullptr, *b = nullptr, *c = nullptr;
  terrain.getTriangleVertexPointers(t, &a, &b, &c);
  return triangleSide(a, b, c, pose, point);
}

}  // namespace

// --- universe queries ---

bool ZyIntersect::intersect(ZyPart* part, IntersectSubscriber* subscriber, bool updateTransitions) {
  QEL_REFUSE_IN(kScope, !part, false, "collision geometry is NULL\n");
  ZyUniverse* universe = part->getUniverse();
  QEL_REFUSE_IN(kScope, !universe || !universe->getBridge(), false,
                "This method requires the part to be added to the universe.\n");
  ZyBridge* bridge = universe->getBridge();
  if (updateTransitions) bridge->updateTransitions();
  bool touched = false;
  for (ZyCollisionGeometry* cg : part->getCollisionGeometries()) {
    const int status = detect(bridge, cg, subscriber);
    if (status == 1) return true;
    if (status == 2) touched = true;
  }
  return touched;
}

bool ZyIntersect::intersect(ZyCollisionGeometry* geometry, IntersectSubscriber* subscriber, bool updateTransitions) {
  QEL_REFUSE_IN(kScope, !geometry, false, "collision geometry is NULL\n");
  if (subscriber) subscriber->geometry = geometry;
  ZyPart* part = geometry->getPart();
  ZyUniverse* universe = part ? part->getUniverse() : nullptr;
  QEL_REFUSE_IN(kScope, !universe || !universe->getBridge(), false,
                "This method requires the collision geometry to be added to the universe.\n");
  ZyBridge* bridge = universe->getBridge();
  if (updateTransitions) bridge->updateTransitions();
  return detect(bridge, geometry, subscriber) != 0;
}

// --- pair query ---

bool ZyIntersect::intersectPair(const ZyCollisionGeometry* cg1, const ZyCollisionGeometry* cg2,
                                ZyIntersectResult* result) {
  return intersectPair(cg1, cg2, nullptr, result);
}

bool ZyIntersect::intersectPair(const ZyCollisionGeometry* cg1, const ZyCollisionGeometry* cg2,
                                ZyCollisionPairRequest* request, ZyIntersectResult* result) {
  QEL_REFUSE_IN(kScope, !cg1 || !cg2, false, "collision geometry is NULL\n");
  QelcModel* a = cg1->getQelcModel();
  QelcModel* b = cg2->getQelcModel();
  if (!a || !b) return false;
  QelcModelPair pair;
  QelcModelPairReset(&pair, a, b);
  if (!QelcNearby(&pair)) return false;
  QelcIntersectResult* r = result ? result->getQelcIntersectResult() : nullptr;
  if (!r) return true;
  if (request)
    QelcHelloWithRequest(&pair, request->getRequest());
  else
    QelcHello(&pair);
  QelcIntersectResultReset(r);
  QelcIntersect(&pair, r);
  QelcGoodbye(&pair);
  // The result keeps no pointer to the temporary pair.
  r->pair = nullptr;
  return r->contactCount > 0;
}

// --- distances ---

double distance(ZyCollisionGeometry* cg1, ZyCollisionGeometry* cg2, ZyDistanceResult* result) {
  QEL_REFUSE_IN("Zy", !cg1 || !cg2, DBL_MAX, "collision geometry is null.\n");
  QEL_REFUSE_IN("Zy", !result, DBL_MAX, "Output is null.\n");
  return pairDistance(cg1, cg2, nullptr, result);
}

double distance(const ZyPart* p1, const ZyPart* p2, ZyDistanceResult* result) {
  QEL_REFUSE_IN("Zy", !p1 || !p2, DBL_MAX, "part is null.\n");
  QEL_REFUSE_IN("Zy", !result, DBL_MAX, "Output is null.\n");
  return partDistance(p1, p2, nullptr, result);
}

double approximateDistance(ZyCollisionGeometry* cg1, ZyCollisionGeometry* cg2, const ZyDistanceRequest* request,
                           ZyDistanceResult* result) {
  QEL_REFUSE_IN("Zy", !cg1 || !cg2, DBL_MAX, "collision geometry is null.\n");
  QEL_REFUSE_IN("Zy", !request, DBL_MAX, "Input is null.\n");
  QEL_REFUSE_IN("Zy", !result, DBL_MAX, "Output is null.\n");
  return pairDistance(cg1, cg2, request, result);
}

double approximateDistance(const ZyPart* p1, const ZyPart* p2, const ZyDistanceRequest* request,
                           ZyDistanceResult* result) {
  QEL_REFUSE_IN("Zy", !p1 || !p2, DBL_MAX, "part is null.\n");
  QEL_REFUSE_IN("Zy", !request, DBL_MAX, "Input is null.\n");
  QEL_REFUSE_IN("Zy", !result, DBL_MAX, "Output is null.\n");
  return partDistance(p1, p2, request, result);
}

double distancePointSurface(ZyCollisionGeometry* cg, const ZyMath::Vector3T<double>& point,
                            ZyMath::Vector3T<double>* closest) {
  QEL_REFUSE_IN("Zy", !cg, DBL_MAX, "collision geometry is null.\n");
  QEL_REFUSE_IN("Zy", !QelIsFinite3(point.data()), DBL_MAX, "the point (%g, %g, %g) is not finite.\n", point[0], point[1],
                point[2]);
  const ZyGeometry* shape = cg->getGeometry();
  QEL_REFUSE_IN("Zy", !shape, 0.0, "cg with name '%s' does not have a geometry.\n", cg->getName());
  if (!cg->getQelcModel()) return DBL_MAX;

  const bool field = shape->isOfExactClassType(ZyHeightField::getStaticClassType());
  const bool mesh = shape->isOfExactClassType(ZyTriangleMeshBVTree::getStaticClassType());
  const bool terrain = shape->isOfExactClassType(ZyTriangleMeshUVGrid::getStaticClassType());
  if (!field && !mesh && !terrain && !shape->isOfExactClassType(ZyConvexMesh::getStaticClassType())) {
    double d = DBL_MAX;
    return QelcPointSurfaceDistance(cg->getQelcModel(), point.data(), &d, closest ? closest->data() : nullptr) ? d
                                                                                                            : DBL_MAX;
  }

  // Mesh-like shapes: the distance of a tiny sphere at the point, plus its radius.
  ZyCollisionGeometry probe(new ZySphere(kProbeRadius));
  ZyTransform at;
  at.setTranslation(point);
  probe.setTransformAbsolute(at);
  const ZyDistanceRequest request;
  ZyDistanceResult r;
  approximateDistance(&probe, cg, &request, &r);
  if (r.distance == DBL_MAX) return DBL_MAX;
  double d = r.distance + kProbeRadius;
  const bool second = r.geometry2 == cg;
  const ZyMath::Vector3T<double>& onSurface = second ? r.point2 : r.point1;
  // Height fields and meshes are signed by the side of the surface the point lies on.
  if (field || mesh || terrain) {
    const int feature = second ? r.feature2 : r.feature1;
    if (feature == -1) return d;
    const ZyTransform& pose = cg->getTransformAbsolute();
    const double side =
        field ? heightFieldSide(*static_cast<const ZyHeightField*>(shape), pose, point, onSurface)
        : mesh ? meshSide(*static_cast<const ZyTriangleMeshBVTree*>(shape), feature, pose, point)
               : terrainSide(*static_cast<const ZyTriangleMeshUVGrid*>(shape), feature, pose, point);
    if (side == 0.0) return d;
    d *= side;
  }
  if (closest) *closest = onSurface;
  return d;
}

}  // namespace Zy
